// The list refresh held back while the program is busy or an issue edited.
#include "held_refresh.h"

#include "app_context.h"
#include "busy_cursor.h"
#include "issues_globals.h"
#include "main_view.h"
#include "qn_diag.h"

namespace {

// Starts a list refresh from a timer or, when it must wait, notes it in Oob_pending for
// oob_refresh. The note is a flag, not a count, so several held changes end in one refresh.
int Oob_pending = 0;
int Ignore_oob = 0;

void no_refresh(XtPointer, XtIntervalId *) {}

// Never null, so it can go to a timer unchecked.
XtTimerCallbackProc Refresh = no_refresh;

} // namespace

void set_list_refresh(XtTimerCallbackProc refresh)
{
  Refresh = refresh != nullptr ? refresh : no_refresh;
}

void after_min_timeout(XtTimerCallbackProc proc, XtPointer client_data)
{
  XtAppAddTimeOut(get_app_context(), static_cast<unsigned long>(Min_timeout > 0 ? Min_timeout : 0), proc,
                  client_data);
}

void set_ignore_oob(int flag)
{
  Ignore_oob = flag;
}

void list_changed()
{
  dprintf("get_oob() - the list changed\n");
  Widget main = main_view_shell();
  const bool main_busy = main != nullptr && is_busy(main);
  // Constipated holds nothing back unless the flag is set too; a busy window is enough alone.
  if ((Constipated && Ignore_oob) || main_busy) {
    Oob_pending = 1;
    return;
  }
  after_min_timeout(Refresh, nullptr);
  Oob_pending = 0;
}

void oob_refresh()
{
  if (!Oob_pending)
    return;
  after_min_timeout(Refresh, nullptr);
  Oob_pending = 0;
}
