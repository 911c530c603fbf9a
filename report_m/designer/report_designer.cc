// The report designer's start: its three windows made once, on the first
// "Create/Modify...".
#include "report_designer.h"

#include "busy_cursor.h"
#include "gui_hooks.h"
#include "report_current.h"
#include "report_define_window.h"
#include "report_filter_panel.h"
#include "report_filter_window.h"
#include "report_format_window.h"
#include "report_host.h"
#include "win_toolbox.h"

namespace {

// The top-level window of a widget (a menu entry's is the one its menu
// bar is in).
Widget top_shell(Widget w)
{
  while (w != nullptr && !XtIsTopLevelShell(w))
    w = XtParent(w);
  return w;
}

} // namespace

void init_report_ui()
{
  gui_hooks().busy(1);
  // The windows are shells of their own: the main window gives them only
  // its display, so a main window dropped later (a database switch) leaves
  // them and their dialogs whole.
  Widget parent = QnMainWin();
  Rpt_format = CreateReportFormat(parent);
  Rpt_filter = CreateReportFilterAndSort(parent);
  Rpt_define = CreateReportDefine(parent);
  populate_rpt_form(1);
  report_host().refresh(1);
  gui_hooks().busy(0);
}

void ReportDefineDisplay(Widget w, XtPointer, XtPointer)
{
  if (is_busy(top_shell(w)) || is_busy(QnMainWin()) != 0)
    return;
  if (Rpt_define == nullptr)
    init_report_ui();
  report_define_display();
}
