#ifndef REPORT_PREVIEW_H
#define REPORT_PREVIEW_H

// Running a saved report definition from a menu entry over the main
// window's items, showing the finished report, and binding the report
// engine to the main window's item list.

#include <X11/Intrinsic.h>

// The activation callback of a "PREVIEW" menu entry; client data: the
// address of the entry's locale (ilocales).
void rpt_preview_pushbutton_cb(Widget w, XtPointer client_data, XtPointer call_data);

// Runs the definition named by the entry's label from the file of the
// locale: loads it, its format and its filter (each in its own locale),
// writes the report into a new temporary report file and shows it. The
// program is busy while the report is written and never left busy; the
// outcome is told in notices on the main window.
void preview_report(Widget entry, int locale);

// Shows the report file by its format's output kind: "File" in the editor
// QUARN_EDITOR names (run in the background with the path and the base
// name as two arguments) or, without one, in a "Report Output" browse
// window titled "Browse:  <path>"; "HTML", "Pie Chart" and "Bar Chart" in
// the web browser. A failure leaves its message in Rpt_error_msg.
void show_report_results(const char *file, const char *kind);

// Binds the report engine to the program's item list and descriptors
// (report_host.h) with the standard state matcher, sets Report_locale
// to -1 and refreshes the engine's view of the items.
void init_report_locales();

#endif
