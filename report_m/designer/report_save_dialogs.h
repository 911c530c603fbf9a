#ifndef REPORT_SAVE_DIALOGS_H
#define REPORT_SAVE_DIALOGS_H
// The Save dialogs of the report designer: a name and a file (Database or
// User) for the content of the Format or the Filter window.
#include <X11/Intrinsic.h>

struct rpt_save_w1_objects {
  Widget w1;         // the dialog shell
  Widget p1;         // its form
  Widget t_name;     // "Name:"
  Widget b_database; // "Database"
  Widget b_personal; // "User"
  int type;          // 0 definition, 1 filter, 2 format
  int kept_locale;   // Report_locale when the dialog was shown
  Widget parent;     // the window that asked
};

extern rpt_save_w1_objects *Rpt_define_save;
extern rpt_save_w1_objects *Rpt_filter_save;
extern rpt_save_w1_objects *Rpt_format_save;

rpt_save_w1_objects *show_rpt_save(Widget parent, int type);
rpt_save_w1_objects *create_rpt_save(Widget parent, int type);

void ReportDefineSaveOk(Widget w, XtPointer client_data, XtPointer call_data);
void ReportFilterSaveOk(Widget w, XtPointer client_data, XtPointer call_data);
void ReportFormatSaveOk(Widget w, XtPointer client_data, XtPointer call_data);
void ReportDefineSaveCancel(Widget w, XtPointer client_data, XtPointer call_data);
void ReportFilterSaveCancel(Widget w, XtPointer client_data, XtPointer call_data);
void ReportFormatSaveCancel(Widget w, XtPointer client_data, XtPointer call_data);

#endif
