// The Issues program's busy state.
#include "program_busy.h"

#include <X11/IntrinsicP.h>
#include <X11/ShellP.h>

#include "busy_cursor.h"
#include "held_refresh.h"
#include "main_view.h"

int Is_busy = 0;

namespace {

void no_windows(std::vector<Widget> *) {}

busy_windows_fn Add_windows = no_windows;

// Every window of the program, to be made busy or free together; the main
// window first, when it is wanted.
std::vector<Widget> program_shells(bool with_main = true)
{
  std::vector<Widget> shells;
  if (with_main)
    shells.push_back(main_view_shell());
  Add_windows(&shells);
  return shells;
}

} // namespace

void set_busy_windows(busy_windows_fn add_windows)
{
  Add_windows = add_windows != nullptr ? add_windows : no_windows;
}

void busy_but_hidden_main()
{
  Widget main = main_view_shell();
  const bool hidden = main != nullptr && XtIsShell(main) && !reinterpret_cast<ShellWidget>(main)->shell.popped_up;
  if (!hidden) {
    busy(1);
    return;
  }
  if (Is_busy != 0)
    return;
  Is_busy = 1;
  const std::vector<Widget> shells = program_shells(false);
  QN_FRAMES_BUSY(shells.data(), static_cast<int>(shells.size()), 1);
}

void busy(int flag)
{
  if ((flag != 0) == (Is_busy != 0))
    return;
  Is_busy = flag;
  // Every window at once: made busy, they wait for the display once.
  const std::vector<Widget> shells = program_shells();
  QN_FRAMES_BUSY(shells.data(), static_cast<int>(shells.size()), flag);
  if (!Is_busy)
    oob_refresh();
}

void busy_begin()
{
  if (Is_busy != 0)
    return;
  Is_busy = 1;
  const std::vector<Widget> shells = program_shells();
  QN_FRAMES_BUSY_BEGIN(shells.data(), static_cast<int>(shells.size()));
}

void busy_finish()
{
  QN_FRAMES_BUSY_FINISH();
}
