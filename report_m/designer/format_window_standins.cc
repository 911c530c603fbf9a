// Stands in for the Format window until it is built: it cannot be opened,
// so it is never open and holds no format.
#include "report_designer.h"

#include <Xm/ToggleB.h>

#include <cstdlib>

#include "qn_diag.h"
#include "win_toolbox.h"

// Lets the rest of the designer run without a Format window. The window pointer is null, creation
// returns null, the opening callbacks do nothing, and the queries answer with an empty name,
// locale 0 and default values. No state is kept, so set_current_format does not change what the
// getters return.
rpt_format_form_t *Rpt_format = nullptr;

rpt_format_form_t *CreateReportFormat(Widget)
{
  return nullptr;
}

// A null name is logged as an empty string.
void report_format_display(const char *name, int)
{
  dprintf("report_format_display() - no window yet for '%s'\n", name != nullptr ? name : "");
}

void ReportFormatDisplay(Widget, XtPointer, XtPointer) {}
void EditReportFormatDisplay(Widget, XtPointer, XtPointer) {}
void NewReportFormatDisplay(Widget, XtPointer, XtPointer) {}

// A radio menu also calls back for the entry being switched off, so only the one now set is
// logged. A missing locale counts as index 0.
void rpt_format_sel_cb(Widget w, XtPointer client_data, XtPointer call_data)
{
  auto *cbs = static_cast<XmToggleButtonCallbackStruct *>(call_data);
  if (cbs == nullptr || !cbs->set)
    return;
  const int *locale = static_cast<const int *>(client_data);
  char *name = QnGetLabelString(w);
  dprintf("rpt_format_sel_cb() - no window yet for the %s entry '%s'\n",
          locales[locale != nullptr && *locale == RPT_LOCALE_DATABASE ? 1 : 0], name != nullptr ? name : "");
  // The label text belongs to the caller.
  free(name);
}

void get_form_rpt_format_selections() {}
void get_rpt_format_values(rpt_format_values_t *values)
{
  *values = rpt_format_values_t();
}

void set_current_format(const char *, int) {}
const char *get_current_format()
{
  return "";
}
int get_current_format_locale()
{
  return 0;
}
void reset_rpt_format_menu() {}
void set_rpt_format_footer(rpt_format_form_t *) {}
void SaveFormatForm() {}
// Reports no unsaved changes.
int FormatFormChanged()
{
  return 0;
}
const char *GetReportFormatString()
{
  return "";
}
void rpt_format_cascade_menus() {}
void rpt_format_load_begin() {}
void rpt_format_load_line(const char *, const char *, const char *, int, const char *) {}
void rpt_format_load_end() {}
