#ifndef REPORT_DEFINE_WINDOW_H
#define REPORT_DEFINE_WINDOW_H

// The Report Definition window: a title, a description, one saved format
// and one saved filter, previewed, saved and opened from the definitions
// files. The entry point of the report designer (report_designer.h).

#include <X11/Intrinsic.h>

#include "report_designer.h"

struct rpt_define_form_t {
  Widget shell;
  Widget f1; // its user data: the footer pair (QnSetLeftFooter)
  Widget report_title;
  Widget report_description;
  Widget rpt_define_menu; // File > Open
  Widget l_format;        // rows: name (Database: "name *"), row data the locale
  Widget l_filter;
  Widget rpt_database_define_menu;
  Widget rpt_personal_define_menu;
  Widget cb_rpt_database_define;
  Widget cb_rpt_personal_define;
  Widget cb_rpt_define;
  Widget cb_delete;
  Widget b_preview, mb_preview;
  Widget b_save, mb_save;
  Widget b_saveas, mb_saveas;
  Widget b_modify_database, b_modify_personal;
  Widget b_format, b_filter;
  Widget message_text;
  Widget b_new_file_format, b_new_html_format, b_new_pie_format, b_new_bar_format;
  Widget b_new_filter;
  Widget b_new_format;
};

// The window's buttons and File menu entries (no arguments read); each
// does nothing while the main window is busy.
void ReportDefineSave(Widget w, XtPointer client_data, XtPointer call_data);
void ReportDefineSaveAs(Widget w, XtPointer client_data, XtPointer call_data);
void ReportDefinePreview(Widget w, XtPointer client_data, XtPointer call_data);
void ReportDefineCancel(Widget w, XtPointer client_data, XtPointer call_data);
// File > Delete > "Database..." / "User...": client data the address of
// the locale.
void ReportDefineDelete(Widget w, XtPointer client_data, XtPointer call_data);

// The "Open" menus' value-changed callback (client data the address of the
// entry's locale): loads the definition into the window.
void rpt_definition_sel_cb(Widget w, XtPointer client_data, XtPointer call_data);

#endif
