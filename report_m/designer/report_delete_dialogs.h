#ifndef REPORT_DELETE_DIALOGS_H
#define REPORT_DELETE_DIALOGS_H

// The three small dialogs that delete a saved definition, filter or
// format of one locale from the definitions files, and then bring the
// designer's windows and the main window's report menus up to date.
// Dialog kinds: 0 definition, 1 filter, 2 format.

#include <X11/Intrinsic.h>

#include "report_designer.h"

struct rpt_mod_w1_objects {
  Widget w1;     // the dialog shell
  Widget p1;     // its form
  Widget l_rpt;  // the saved names, the locale as row data
  Widget t_name; // the chosen name (the deletion uses the selected row)
};

// Each made on first use and kept for both locales.
extern rpt_mod_w1_objects *Rpt_define_mod;
extern rpt_mod_w1_objects *Rpt_filter_mod;
extern rpt_mod_w1_objects *Rpt_format_mod;

// Builds the dialog of that kind as a child of parent.
rpt_mod_w1_objects *create_rpt_mod(Widget parent, int kind);

// Opens the dialog of the kind on the saved entries of locale (0 User, 1
// Database); the row of the entry the window has open is preselected.
void show_mod_rpt_define(Widget parent, int locale);
void show_mod_rpt_filter(Widget parent, int locale);
void show_mod_rpt_format(Widget parent, int locale);

// Pops the dialog of the kind down when it exists.
void popdown_rpt_mod(int kind);

// The dialogs' buttons and list.
void ReportDefineModDelete(Widget w, XtPointer client_data, XtPointer call_data);
void ReportFilterModDelete(Widget w, XtPointer client_data, XtPointer call_data);
void ReportFormatModDelete(Widget w, XtPointer client_data, XtPointer call_data);
void ReportModSelect(Widget w, XtPointer client_data, XtPointer call_data);
void ReportModCancel(Widget w, XtPointer client_data, XtPointer call_data);

#endif
