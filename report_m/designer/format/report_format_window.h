#ifndef REPORT_FORMAT_WINDOW_H
#define REPORT_FORMAT_WINDOW_H

// The Report Format window: one report format (output kind, options and
// summaries, delimiters, adornments, date format, chart size) edited in a
// top-level shell built once and afterwards shown and hidden. It opens from
// the Definition window, loads saved formats from its "Open" menus, stores
// them through the definitions writer, and lends its unsaved settings to the
// engine while the Definition window previews with it open.

#include <X11/Intrinsic.h>

#include "report_designer.h"
#include "report_format_rules.h"

struct rpt_format_form_t {
  Widget shell;
  Widget p1;
  Widget c1;
  Widget record_delim, field_delim, item_delim, value_delim;
  Widget b_attr_names, b_numeric_values, b_count, b_min, b_max, b_sum, b_total, b_avg, b_state_avg, b_seq;
  Widget b_file_format, b_pie_chart_format, b_bar_chart_format, b_html_format;
  Widget title, header, footer;
  Widget date_format_menu;
  Widget date_format;
  Widget rpt_format_menu;
  Widget cb_rpt_format;
  Widget cb_rpt_database_format, cb_rpt_personal_format;
  Widget cb_delete;
  Widget rpt_database_format_menu, rpt_personal_format_menu;
  Widget es_row;
  Widget b_save, mb_save;
  Widget b_saveas;
  Widget b_modify_database, b_modify_personal;
  Widget b_apply, b_cancel, b_reset, b_help;
  Widget s_format;
  Widget message_text;
  Widget chart_width, chart_height;
};

// Builds the window (hidden) as a top-level shell of the application of
// parent and keeps it in Rpt_format. Once only; a second call returns the
// window made first.
rpt_format_form_t *CreateReportFormat(Widget parent);

// Opens the window on the saved format name of the locale, or on a new one
// when name is empty or null.
void report_format_display(const char *name, int locale);

// The Definition window's entries: New Format (client data: the address of
// the kind 0 File, 1 HTML, 2 Pie Chart, 3 Bar Chart), Edit > Format (the
// format list's selected row) and the format list's double click (the
// activated row). Each does nothing while the Definition window is busy or
// this window is open.
void NewReportFormatDisplay(Widget w, XtPointer client_data, XtPointer call_data);
void EditReportFormatDisplay(Widget w, XtPointer client_data, XtPointer call_data);
void ReportFormatDisplay(Widget w, XtPointer client_data, XtPointer call_data);

// The window's actions.
void ReportFormatCancel(Widget w, XtPointer client_data, XtPointer call_data);
void rpt_format_save_setup(Widget w, XtPointer client_data, XtPointer call_data);
void rpt_format_save_setup_as(Widget w, XtPointer client_data, XtPointer call_data);
void rpt_format_reset(Widget w, XtPointer client_data, XtPointer call_data);
void rpt_format_clear(Widget w, XtPointer client_data, XtPointer call_data);
// Delete > Database... / User... (client data: the address of the locale).
void mod_rpt_format(Widget w, XtPointer client_data, XtPointer call_data);
// The output kind toggles: a toggle that became set applies its preset.
void rpt_format_format_sel_cb(Widget w, XtPointer client_data, XtPointer call_data);
// An "Open" menu entry became set: loads that saved format (asking first
// when the window holds unsaved changes).
void rpt_format_sel_cb(Widget w, XtPointer client_data, XtPointer call_data);

// The presets of the output kinds (the date format stays).
void set_file_format_form_items();
void set_html_format_form_items();
void set_chart_format_form_items();

// The snapshot and the change test against it.
void SaveFormatForm();
int FormatFormChanged();

// Sets the marks of both "Open" pulldowns to the current format.
void reset_rpt_format_menu();
// Rewrites the right footer's option summary and clears the left footer.
void set_rpt_format_footer(rpt_format_form_t *form);

// Copies the window into the engine's rpt_format_settings: the kind word,
// the chart size as integers, the toggles and the ten texts as they stand.
void get_form_rpt_format_selections();

// The date format: "%c" with the menu on "Default"; the menu on the row of
// a format text ("Custom" when none matches); a menu entry's activation
// (client data: the row index) writing its format into the text.
void set_default_date_format();
void set_date_format_menu(const char *format);
void set_date_format(Widget w, XtPointer client_data, XtPointer call_data);

const char *GetReportFormatString();
void set_current_format(const char *name, int locale);
const char *get_current_format();
int get_current_format_locale();

// The window's controls as one state, and the state put into them.
rpt_format_state_t rpt_format_window_state();
void set_rpt_format_window_state(const rpt_format_state_t &state);

#endif
