#ifndef REPORT_DEFINE_WINDOW_H
#define REPORT_DEFINE_WINDOW_H

// The Report Definition window: a title, a description, one saved format
// and one saved filter, previewed, saved and opened from the definitions
// files. The window the report designer opens with (report_designer.h); it
// opens the Format and the Filter window.

#include <X11/Intrinsic.h>

#include "report_save.h"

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

// Makes the window (a top-level shell of the application) and installs
// what it lends the designer's other units (report_current.h).
rpt_define_form_t *CreateReportDefine(Widget parent);
// Shows the window (Rpt_define) refilled: no definition, filter or format
// open, the lists and Open menus from the definitions files.
void report_define_display();
// Recomputes which of the window's buttons and menu entries are sensitive
// from its list selections, the two window-open flags, the current
// definition and the user's access; every window that changes what it
// reads calls it (rpt_define_view().buttons). Nothing before the window
// exists.
void set_define_buttons();
// The current definition's toggle is the only one set in its locale's Open
// pulldown; the other locale's pulldown has none set.
void reset_rpt_define_menu();
// The window's title, description and selected rows, for the writer
// (save_rpt_setup, type 2).
void get_rpt_define_values(rpt_definition_values_t *values);
// A line of a saved definition into the window (load_rpt_setup).
void rpt_define_load_line(const char *id, const char *key, const char *value, int number, const char *extra);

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

// The Save dialog for definitions over the window (its shell; the Database
// locale only when the format and the filter selected are Database ones),
// and its Ok and Cancel; the Delete dialog's Delete for definitions (client
// data: the dialog's record).
void show_rpt_define_save(Widget parent);
void ReportDefineSaveOk(Widget w, XtPointer client_data, XtPointer call_data);
void ReportDefineSaveCancel(Widget w, XtPointer client_data, XtPointer call_data);
void ReportDefineModDelete(Widget w, XtPointer client_data, XtPointer call_data);

#endif
