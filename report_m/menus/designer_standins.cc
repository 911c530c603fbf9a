// Stands in for the Definition window's "Open" menu callback until the
// window exists: a pick says only which entry it was.
#include "designer_later.h"

#include <Xm/ToggleB.h>

#include <cstdlib>

#include "qn_diag.h"
#include "report_engine.h"
#include "win_toolbox.h"

namespace {

void picked(const char *kind, Widget w, XtPointer client_data, XtPointer call_data)
{
  auto *cbs = static_cast<XmToggleButtonCallbackStruct *>(call_data);
  if (cbs == nullptr || !cbs->set)
    return;
  const int *locale = static_cast<const int *>(client_data);
  char *name = QnGetLabelString(w);
  dprintf("%s() - no window yet for the %s entry '%s'\n", kind,
          locales[locale != nullptr && *locale == RPT_LOCALE_DATABASE ? 1 : 0], name != nullptr ? name : "");
  free(name);
}

} // namespace

void rpt_definition_sel_cb(Widget w, XtPointer client_data, XtPointer call_data)
{
  picked("rpt_definition_sel_cb", w, client_data, call_data);
}
