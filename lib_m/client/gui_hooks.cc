/*
 * Keeps the program's callbacks and puts do-nothing functions in place of null members, so callers
 * can call either hook unchecked.
 */
#include "gui_hooks.h"

namespace {

void no_start_step() {}
void no_busy(int) {}

gui_hooks_t Hooks = {no_start_step, no_busy};

} // namespace

void set_gui_hooks(const gui_hooks_t &hooks)
{
  Hooks.start_client_init = hooks.start_client_init != nullptr ? hooks.start_client_init : no_start_step;
  Hooks.busy = hooks.busy != nullptr ? hooks.busy : no_busy;
}

const gui_hooks_t &gui_hooks()
{
  return Hooks;
}
