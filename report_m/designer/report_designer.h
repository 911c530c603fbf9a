#ifndef REPORT_DESIGNER_H
#define REPORT_DESIGNER_H

// The report designer's start: the main window's "Create/Modify..." and the
// making of its windows. The designer's windows are the Definition window
// (report_define_window.h), the Filter window (filter/) and the Format
// window (format/), each made once and afterwards only shown and hidden;
// what they share is in report_current.h, report_entries.h and the Save and
// Delete dialogs (report_save_dialogs.h, report_delete_dialogs.h). The flags
// Filter_form_active and Format_form_active (1 while that window is open)
// and Report_locale live in the report engine (report_engine.h).
//
// Locales: 0 User, 1 Database, -1 none (words from `locales`, stable
// addresses from `ilocales`). Report types of the definitions file:
// 0 format, 1 filter, 2 definition.

#include <X11/Intrinsic.h>

// The main window's "Create/Modify...": opens the Definition window, the
// first time making all three windows (init_report_ui). Does nothing while
// the invoking widget's window or the main window is busy.
void ReportDefineDisplay(Widget w, XtPointer client_data, XtPointer call_data);
// Makes the Format window, the Filter window and the Definition window, in
// this order, fills the Filter window's panel (populate_rpt_form(1)) and
// refreshes the engine (the program's report refresh with 1); the program
// is busy meanwhile.
void init_report_ui();

#endif
