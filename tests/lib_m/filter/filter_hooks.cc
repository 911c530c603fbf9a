// The program's side of the toolkit that the list filter calls: this test
// program's busy hook, which counts the calls by their flag, installed
// before the tests run.
#include "filter_hooks.h"

#include "gui_hooks.h"

int Busy_calls[2] = {0, 0};

namespace {

void count_busy(int flag)
{
  Busy_calls[flag != 0 ? 1 : 0]++;
}

const bool Installed = (set_gui_hooks({nullptr, count_busy}), true);

} // namespace
