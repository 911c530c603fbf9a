// Stands in for the Filter window until it is built: it cannot be opened,
// so it is never open and holds no filter.
#include "report_designer.h"

#include <Xm/ToggleB.h>

#include <cstdlib>

#include "qn_diag.h"
#include "win_toolbox.h"

// Provides the names that the rest of the designer calls for filters, backed by no window.
// Rpt_filter starts out null and the creation function returns null, so callers must test for it;
// most other functions do nothing or return zero or empty values. Two of them log the request
// instead.
rpt_filter_form_t *Rpt_filter = nullptr;
int Filter_form_locale = -1;

rpt_filter_form_t *CreateReportFilterAndSort(Widget)
{
  return nullptr;
}

void report_filter_display(const char *name, int)
{
  dprintf("report_filter_display() - no window yet for '%s'\n", name != nullptr ? name : "");
}

void ReportFilterDisplay(Widget, XtPointer, XtPointer) {}
void EditReportFilterDisplay(Widget, XtPointer, XtPointer) {}
void NewReportFilterDisplay(Widget, XtPointer, XtPointer) {}

void rpt_filter_sel_cb(Widget w, XtPointer client_data, XtPointer call_data)
{
  // A radio menu also reports the entry being switched off, so only the one switched on is logged.
  auto *cbs = static_cast<XmToggleButtonCallbackStruct *>(call_data);
  if (cbs == nullptr || !cbs->set)
    return;
  // Null client data counts as the user locale.
  const int *locale = static_cast<const int *>(client_data);
  char *name = QnGetLabelString(w);
  dprintf("rpt_filter_sel_cb() - no window yet for the %s entry '%s'\n",
          locales[locale != nullptr && *locale == RPT_LOCALE_DATABASE ? 1 : 0], name != nullptr ? name : "");
  free(name);
}

void populate_rpt_form(int) {}
int get_form_rpt_filter_selections()
{
  return 0;
}
void get_rpt_filter_values(rpt_filter_values_t *values)
{
  *values = rpt_filter_values_t();
}
void rpt_filter_count_em() {}

void set_current_filter(const char *, int) {}
const char *get_current_filter()
{
  // A string literal, which the caller must not free.
  return "";
}
int get_current_filter_locale()
{
  return 0;
}
void reset_rpt_filter_menu() {}
void set_rpt_filter_footer(rpt_filter_form_t *) {}
void SaveFilterForm() {}
int FilterFormChanged()
{
  return 0;
}
void rpt_filter_cascade_menus() {}
void rpt_filter_load_begin() {}
void rpt_filter_load_line(const char *, const char *, const char *, int, const char *) {}
void rpt_filter_load_end() {}
