#ifndef REPORT_DESIGNER_H
#define REPORT_DESIGNER_H

// What the report designer's windows call of each other: the Definition
// window (report_define_window.*), the Format window, the Filter window and
// the Save and Delete dialogs. Each window keeps its record type in a
// header of its own; here they are only named, so that no window depends on
// another's layout. The flags Filter_form_active and Format_form_active
// (1 while that window is open) and Report_locale live in the report
// engine (report_engine.h).
//
// Locales: 0 User, 1 Database, -1 none (words from `locales`, stable
// addresses from `ilocales`). Report types of the definitions file:
// 0 format, 1 filter, 2 definition.

#include <X11/Intrinsic.h>

#include "report_engine.h"
#include "report_save.h"

struct rpt_define_form_t;
struct rpt_format_form_t;
struct rpt_filter_form_t;

// The three windows, made once by init_report_ui; NULL before.
extern rpt_define_form_t *Rpt_define;
extern rpt_format_form_t *Rpt_format;
extern rpt_filter_form_t *Rpt_filter;

// ---- the Definition window

// The main window's "Create/Modify...": opens the Definition window, the
// first time making all three windows (init_report_ui). Does nothing while
// the invoking widget's window is busy.
void ReportDefineDisplay(Widget w, XtPointer client_data, XtPointer call_data);
// Makes the Format window, the Filter window and the Definition window, in
// this order, fills the Filter window's panel (populate_rpt_form(1)) and
// refreshes the engine (my_do_rpt_filter(1)); the program is busy meanwhile.
void init_report_ui();
// Makes the Definition window (a top-level shell of the application).
rpt_define_form_t *CreateReportDefine(Widget parent);
// Recomputes which of the Definition window's buttons and menu entries are
// sensitive from its list selections, the two window-open flags, the
// current definition and the user's access; every window that changes
// what it reads calls it. Nothing before the window exists.
void set_define_buttons();
// The current definition's toggle is the only one set in its locale's Open
// pulldown; the other locale's pulldown has none set.
void reset_rpt_define_menu();
// The Definition window's current entry (name at most 63 characters; ""
// when none) and its locale.
void set_current_define(const char *name, int locale);
const char *get_current_define();
int get_current_define_locale();
// The name under which the definition was loaded or last saved ("" when
// none; at most 63 characters).
const char *current_rpt_define_name();
void set_rpt_define_name(const char *name);
// The locale of the definition the Definition window shows (its Save
// stores into that file); -1 none.
extern int Define_form_locale;
// The Definition window's title, description and selected rows, for the
// writer (save_rpt_setup, type 2).
void get_rpt_define_values(rpt_definition_values_t *values);
// A Definition window line of a saved definition (load_rpt_setup).
void rpt_define_load_line(const char *id, const char *key, const char *value, int number, const char *extra);

// ---- shared by the windows (report_designer.cc)

// Fills the writer's record from the window of report_type and stores the
// entry under id in the file Report_locale chooses (save_rpt_setup).
int save_rpt_window_setup(char *id, int report_type);
// Loads the saved entry id (decorations cut) of report_type from the file
// Report_locale chooses into its window: the window's *_load_begin, one
// *_load_line per line of the entry (key: the setting key; value: the third
// field; number: its integer value, negative taken as 0; extra: the fourth
// field or ""), then *_load_end. -1 when the file cannot be fetched (the
// window is left as it was), else 0.
int load_rpt_setup(const char *id, int report_type);
// Appends the formats and the current group's filters of the file
// Report_locale chooses to the two lists, each sorted, Database names with
// " *", the locale as row data. -1 when the file cannot be fetched
// ("No init file: %s found.\n" in Rpt_error_msg), else 0.
int populate_rpt_list_options(Widget format_list, Widget filter_list);
// Empties both lists and fills them from the Database file, then the
// personal one; Report_locale is kept. The personal pass's result.
int repopulate_rpt_list_options(Widget format_list, Widget filter_list);
// Fills a list with the sorted names of one report type of the file
// Report_locale chooses, the locale as row data.
int load_rpt_list(Widget list, int report_type);
// Selects the first row whose text without decoration is name; its row
// (from 1) or 0.
int SetListItem(Widget list, const char *name);
// Deletes the first row whose text without decoration is name and whose
// row data is locale; the number of rows left.
int RemoveListItem(Widget list, const char *name, int locale);
// The sensitivity of the "Open" and "Delete" cascades of the three windows
// (the Filter and Format windows' only while they are open).
void set_rpt_cascade_menus();
// Runs the report engine over the program's items into a new report file:
// with First_time 0 and show_results set the report of the loaded settings
// is written and shown; with First_time 1 the engine only takes the items
// again. A refusal shows the engine's message over the Definition window.
// The engine's result.
int do_rpt_filter(int First_time, int show_results);

// ---- the Format window

rpt_format_form_t *CreateReportFormat(Widget parent);
// Opens the window on a saved format (name, locale) or, with "", a new one.
void report_format_display(const char *name, int locale);
// Definition window callbacks: the format list's default action (call
// data an XmListCallbackStruct), Edit > "Format <selected format>...",
// Edit > New Format > kind (client data the address of the kind 0..3:
// File, HTML, Pie Chart, Bar Chart). Nothing while the Definition window is
// busy or the Format window is open.
void ReportFormatDisplay(Widget w, XtPointer client_data, XtPointer call_data);
void EditReportFormatDisplay(Widget w, XtPointer client_data, XtPointer call_data);
void NewReportFormatDisplay(Widget w, XtPointer client_data, XtPointer call_data);
// The "Open" menus' value-changed callback (client data the address of the
// entry's locale).
void rpt_format_sel_cb(Widget w, XtPointer client_data, XtPointer call_data);
// Copies the window's controls into rpt_format_settings (the engine).
void get_form_rpt_format_selections();
// The window's controls, for the writer (save_rpt_setup, type 0).
void get_rpt_format_values(rpt_format_values_t *values);
void set_current_format(const char *name, int locale);
const char *get_current_format();
int get_current_format_locale();
void reset_rpt_format_menu();
void set_rpt_format_footer(rpt_format_form_t *form);
void SaveFormatForm();
int FormatFormChanged();
// The word of the set output kind toggle (File, Pie Chart, Bar Chart, HTML
// tested in this order); "" when none.
const char *GetReportFormatString();
// The Format window's part of set_rpt_cascade_menus.
void rpt_format_cascade_menus();
// The Format window's part of load_rpt_setup.
void rpt_format_load_begin();
void rpt_format_load_line(const char *id, const char *key, const char *value, int number, const char *extra);
void rpt_format_load_end();

// ---- the Filter window

rpt_filter_form_t *CreateReportFilterAndSort(Widget parent);
// Opens the window on a saved filter (name, locale) or, with "", a new one.
void report_filter_display(const char *name, int locale);
// Definition window callbacks: the filter list's default action (call
// data an XmListCallbackStruct), Edit > "Filter <selected filter>...",
// Edit > "New Filter...". Nothing while the Definition window is busy or
// the Filter window is open.
void ReportFilterDisplay(Widget w, XtPointer client_data, XtPointer call_data);
void EditReportFilterDisplay(Widget w, XtPointer client_data, XtPointer call_data);
void NewReportFilterDisplay(Widget w, XtPointer client_data, XtPointer call_data);
void rpt_filter_sel_cb(Widget w, XtPointer client_data, XtPointer call_data);
// Builds the attribute panel and fills the Open menus (first_time 1, once).
void populate_rpt_form(int first_time);
// Copies the window's controls into the engine's filter settings.
int get_form_rpt_filter_selections();
// The window's controls, for the writer (save_rpt_setup, type 1).
void get_rpt_filter_values(rpt_filter_values_t *values);
// The live count of matching items in the window's footer.
void rpt_filter_count_em();
void set_current_filter(const char *name, int locale);
const char *get_current_filter();
int get_current_filter_locale();
// Locale of the filter chosen from the Open menu; -1 while closed.
extern int Filter_form_locale;
void reset_rpt_filter_menu();
void set_rpt_filter_footer(rpt_filter_form_t *form);
void SaveFilterForm();
int FilterFormChanged();
// The Filter window's part of set_rpt_cascade_menus.
void rpt_filter_cascade_menus();
// The Filter window's part of load_rpt_setup.
void rpt_filter_load_begin();
void rpt_filter_load_line(const char *id, const char *key, const char *value, int number, const char *extra);
void rpt_filter_load_end();

// ---- the Save and Delete dialogs

// Save: the dialog of definitions, filters or formats over the window that
// asks (its shell), which stays busy while the dialog is shown.
void show_rpt_define_save(Widget parent);
void show_rpt_filter_save(Widget parent);
void show_rpt_format_save(Widget parent);
// Delete: the dialog of that kind for the locale (0 or 1).
void show_mod_rpt_define(Widget parent, int locale);
void show_mod_rpt_filter(Widget parent, int locale);
void show_mod_rpt_format(Widget parent, int locale);
// Pops down the Save dialog of dialog type (0 definition, 1 filter,
// 2 format), respectively the Delete dialog of that kind, when it exists.
void popdown_rpt_save(int type);
void popdown_rpt_mod(int kind);

#endif
