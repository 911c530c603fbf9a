#ifndef REPORT_FILTER_WINDOW_H
#define REPORT_FILTER_WINDOW_H

// The Report Filter window of the report designer: which items a report
// covers (a value per attribute of the current group), which columns it
// prints in which order (the "available" and "output" lists), the sort rank
// of each attribute and a few options. Made once with the designer's other
// windows and afterwards only shown and hidden: its widgets
// (report_filter_form.h), its controls (report_filter_controls.h), its
// attribute panel (report_filter_panel.h), what it does
// (report_filter_actions.h) and its side of the report engine
// (report_filter_selections.h) are units of their own.

#include <X11/Intrinsic.h>

#include "report_filter_form.h"

// Makes the window (hidden) for the current group's kind, keeps it in
// Rpt_filter and installs what it lends the designer's other units; once (a
// second call returns the window made first).
rpt_filter_form_t *CreateReportFilterAndSort(Widget parent);
// Makes the Time Range dialog write the range it is given into text when
// button is pressed (the modified range of file groups).
void rpt_add_time_range_cb(Widget button, Widget text);

#endif
