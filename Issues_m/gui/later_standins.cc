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

void ReportDefineDisplay(Widget, XtPointer, XtPointer)
{
  not_yet("ReportDefineDisplay()");
}

// The report filter applied to the main list (report_program.h): until
// it exists the report engine sees the list as it is.
void my_do_rpt_filter(int) {}

