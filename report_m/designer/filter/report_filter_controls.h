#ifndef REPORT_FILTER_CONTROLS_H
#define REPORT_FILTER_CONTROLS_H

// The Report Filter window's controls (Rpt_filter, report_current.h): which
// columns a report prints in which order (the "available" and "output"
// lists), the options of the group kind and the right footer that tells
// them, the attribute panel's values cleared, a saved filter read into the
// window and the window's contents as a filter entry for the writer. Each
// does nothing before the window exists.

#include <X11/Intrinsic.h>

#include <string>

#include "report_filter_form.h"
#include "report_save.h"

// The current filter's toggle is the only one set in its locale's Open
// pulldown; the other pulldown's toggles are cleared.
void reset_rpt_filter_menu();
// The right footer: the options set, in words.
void set_rpt_filter_footer(rpt_filter_form_t *form);
// The footer text for those options (issues groups use the first four,
// the others match_typing and regex).
std::string rpt_filter_footer_text(int kind, int case_match, int invert, int by_date, int match_typing, int regex);
// The Open and Delete cascades while the window is open: sensitive when
// either locale has saved filters.
void rpt_filter_cascade_menus();

// The columns of the group kind and attributes back in the available list,
// the output list empty.
void init_report_output_items();
// Moves the first available column with this text to the end of the output
// list.
void CopyOneReportItemRight(const char *label);
// The column buttons and lists: the selected rows moved to the other list
// or up or down the output list; every column into the output list, or
// back.
void CopyReportItemsRight(Widget w, XtPointer client_data, XtPointer call_data);
void CopyReportItemsLeft(Widget w, XtPointer client_data, XtPointer call_data);
void CopyReportItemsUp(Widget w, XtPointer client_data, XtPointer call_data);
void CopyReportItemsDown(Widget w, XtPointer client_data, XtPointer call_data);
void SetReportFilterAll(Widget w, XtPointer client_data, XtPointer call_data);
void ClearReportFilterAll(Widget w, XtPointer client_data, XtPointer call_data);

// The group kind's options as before a saved filter is read.
void init_report_filter_toggles();
// View > "Clear all": the columns, the panel's values and sort ranks and the
// options back to a new filter's, then counted.
void clear_rpt_filter(Widget w, XtPointer client_data, XtPointer call_data);
// Callbacks of the options: the footer and the count follow.
void ReportFilterOptionToggled(Widget w, XtPointer client_data, XtPointer call_data);
void ReportCheckedByTextEntered(Widget w, XtPointer client_data, XtPointer call_data);
void ReportCheckedByTextFocus(Widget w, XtPointer client_data, XtPointer call_data);
void ReportCheckedByToggled(Widget w, XtPointer client_data, XtPointer call_data);
void ReportDateDisableToggled(Widget w, XtPointer client_data, XtPointer call_data);
void ReportDateRangeChanged(Widget w, XtPointer client_data, XtPointer call_data);

// A saved filter read into the window: begin suspends the count and puts the
// columns and options back, each line of the entry sets what it names, end
// counts again. load_rpt_filter_entry reads the entry id of the file
// Report_locale chooses so (load_rpt_setup).
void rpt_filter_load_begin();
void rpt_filter_load_line(const char *id, const char *key, const char *value, int number, const char *extra);
void rpt_filter_load_end();
int load_rpt_filter_entry(const char *id);
// The window's contents as a filter entry for the writer, and that entry
// stored under id in the file Report_locale chooses (save_rpt_setup).
void get_rpt_filter_values(rpt_filter_values_t *values);
int save_rpt_filter_entry(char *id);

#endif
