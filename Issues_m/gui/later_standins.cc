// Stand-ins for the windows and operations start-up calls before their own
// units exist: each keeps start-up going with the least it can do.
#include "later_standins.h"

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Text.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui_hooks.h"
#include "issue_form.h"

#include "qn_diag.h"
#include "report_program.h"
#include "toolkit_later.h"
#include "win_toolbox.h"

// ---- the Issues program (later_standins.h)

// The windows not built yet say in the debug output that they were asked
// for, so that the entries that open them can be seen to work.
namespace {
void not_yet(const char *what)
{
  dprintf("%s - no window yet\n", what);
}
} // namespace

void ShowTextMatch(Widget, XtPointer, XtPointer)
{
  not_yet("ShowTextMatch()");
}
void ReportDefineDisplay(Widget, XtPointer, XtPointer)
{
  not_yet("ReportDefineDisplay()");
}

// ---- what the issue window calls

// What the attachment panel opens (attach_panel.h).
void viewIssueFileAttachmentCB(Widget, XtPointer, XtPointer)
{
  not_yet("viewIssueFileAttachmentCB()");
}
void exportIssueFileAttachmentCB(Widget, XtPointer, XtPointer)
{
  not_yet("exportIssueFileAttachmentCB()");
}
void historyIssueFileAttachmentCB(Widget, XtPointer, XtPointer)
{
  not_yet("historyIssueFileAttachmentCB()");
}
void doViewIssueFileAttachment(int, int)
{
  not_yet("doViewIssueFileAttachment()");
}
void FileAttachHistCancel(Widget, XtPointer, XtPointer) {}
void FileAttachViewerCancelCB(Widget, XtPointer, XtPointer) {}

match_p1_objects *Match_p1 = nullptr;

void fileAttachHist_ui_create(Widget) {}
void FileAttachViewer_ui_create(Widget) {}
void match_p1_objects_initialize(Widget) {}
void load_report_menu() {}

// The report filter applied to the main list (report_program.h): until
// it exists the report engine sees the list as it is.
void my_do_rpt_filter(int) {}

int loadAssocViewerList()
{
  return 0;
}
