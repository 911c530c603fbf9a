#ifndef REPORT_FILTER_WINDOW_H
#define REPORT_FILTER_WINDOW_H

// The Report Filter window of the report designer: which items a report
// covers (a value per attribute of the current group), which columns it
// prints in which order (the "available" and "output" lists), the sort rank
// of each attribute and a few options. Made once with the designer's other
// windows and afterwards only shown and hidden; the attribute panel is
// made again when the current group's attributes are no longer those it was
// built for. Saved filters are read and written through the report
// definitions files of the locale Report_locale chooses.

#include <X11/Intrinsic.h>

#include <string>

#include "qn_attr_types.h"
#include "report_designer.h"
#include "report_save.h"

// The window's widgets. Option widgets of another group kind than the one
// the window was built for are null.
struct rpt_filter_form_t {
  Widget shell;
  Widget f1; // main form; its user data holds the footer pair
  // Issues groups.
  Widget b_invert_order, b_sort_by_mod_date;
  // File groups: the modified range's "Disable".
  Widget b_date_disable;
  Widget b_match_type;
  // File groups: file name pattern; thread groups: name pattern.
  Widget t_pattern;
  Widget t_checked_by;
  Widget t_trunk, t_branch;
  Widget t_mod_since;
  Widget s_regex;
  Widget s_availability;
  Widget b_case;
  Widget b_binary, b_ignore_binary;
  Widget f2; // the attribute panel's form; its user data is the panel chain
  Widget rpt_filter_menu;
  Widget cb_rpt_filter;
  Widget cb_rpt_database_filter, cb_rpt_personal_filter;
  Widget cb_delete;
  Widget rpt_database_filter_menu, rpt_personal_filter_menu;
  Widget b_reset;
  Widget b_save, mb_save, b_saveas;
  Widget b_modify_database, b_modify_personal;
  Widget b_all, b_clear;
  Widget b_checked_in, b_checked_out, b_by_me, b_by_who;
  Widget message_text;
  Widget l_available, l_output;
  Widget b_copy_up, b_copy_down, b_copy_right, b_copy_left;
  // Not shown: the group kind the window was built for (0 issues, 1 files,
  // 2 threads and projects) and the descriptors its panel was built from.
  int kind;
  attr_desc_t **panel_attrs;
  int panel_num_attrs;
};

enum { RPT_FILTER_ISSUES = 0, RPT_FILTER_FILES = 1, RPT_FILTER_THREADS = 2 };

extern rpt_filter_form_t *Rpt_filter;
// The locale of the filter chosen from the Open menu; -1 while the window
// is closed.
extern int Filter_form_locale;

// Makes the window (hidden) for the current group's kind; once.
rpt_filter_form_t *CreateReportFilterAndSort(Widget parent);
// Makes the Time Range dialog write the range it is given into text when
// button is pressed (the modified range of file groups).
void rpt_add_time_range_cb(Widget button, Widget text);
// 1 while the attribute panel stands for the current group's attributes
// (their kinds and labels, in order).
int rpt_filter_panel_fits();
// Builds the attribute panel for the current group's attributes and fills
// the Open menus. Called with 1 when the designer's windows are made; the
// openers call it again (with 0) when the group's attributes changed since.
void populate_rpt_form(int first_time);

// Opens the window on the saved filter name of the locale or, with an empty
// name, on a new one. Nothing while the window is already open.
void report_filter_display(const char *name, int locale);
// The openers of the Definition window: Edit > "New Filter...", Edit >
// "Filter <name>..." (the filter selected in the Definition window's list,
// else a new one) and a double click in that list (call_data: the list's
// callback record).
void NewReportFilterDisplay(Widget w, XtPointer client_data, XtPointer call_data);
void EditReportFilterDisplay(Widget w, XtPointer client_data, XtPointer call_data);
void ReportFilterDisplay(Widget w, XtPointer client_data, XtPointer call_data);

// The filter the window edits: an empty name is a new, unsaved one.
void set_current_filter(const char *name, int locale);
const char *get_current_filter();
int get_current_filter_locale();

// The current filter's toggle is the only one set in its locale's Open
// pulldown; the other pulldown's toggles are cleared.
void reset_rpt_filter_menu();
// The right footer: the options set, in words.
void set_rpt_filter_footer(rpt_filter_form_t *fw);
// The footer text for those options (issues groups use the first four,
// the others match_typing and regex).
std::string rpt_filter_footer_text(int kind, int case_match, int invert, int by_date, int match_typing, int regex);

// The columns of the group kind and attributes back in the available list,
// the output list empty.
void init_report_output_items();
// The group kind's options as before a saved filter is read.
void init_report_filter_toggles();
// Moves the first available column with this text to the end of the output
// list.
void CopyOneReportItemRight(const char *label);

// A saved filter read into the window (load_rpt_setup): begin suspends the
// count and puts the columns and options back, each line of the entry sets
// what it names, end counts again.
void rpt_filter_load_begin();
void rpt_filter_load_line(const char *id, const char *key, const char *value, int number, const char *extra);
void rpt_filter_load_end();
// The window's contents as a filter entry for the writer.
void get_rpt_filter_values(rpt_filter_values_t *values);
// The Open and Delete cascades while the window is open: sensitive when
// either locale has saved filters.
void rpt_filter_cascade_menus();

// A saved filter chosen from the window's Open menu (a toggle's value-
// changed callback; client data: the address of the entry's locale).
void rpt_filter_sel_cb(Widget w, XtPointer client_data, XtPointer call_data);

// Buttons and menu entries.
void rpt_filter_save_setup(Widget w, XtPointer client_data, XtPointer call_data);
void rpt_filter_save_setup_as(Widget w, XtPointer client_data, XtPointer call_data);
void mod_rpt_filter(Widget w, XtPointer client_data, XtPointer call_data);
void reset_rpt_filter(Widget w, XtPointer client_data, XtPointer call_data);
void clear_rpt_filter(Widget w, XtPointer client_data, XtPointer call_data);
void ReportFilterCancel(Widget w, XtPointer client_data, XtPointer call_data);
void CopyReportItemsRight(Widget w, XtPointer client_data, XtPointer call_data);
void CopyReportItemsLeft(Widget w, XtPointer client_data, XtPointer call_data);
void CopyReportItemsUp(Widget w, XtPointer client_data, XtPointer call_data);
void CopyReportItemsDown(Widget w, XtPointer client_data, XtPointer call_data);
void SetReportFilterAll(Widget w, XtPointer client_data, XtPointer call_data);
void ClearReportFilterAll(Widget w, XtPointer client_data, XtPointer call_data);

#endif
