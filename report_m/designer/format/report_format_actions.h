#ifndef REPORT_FORMAT_ACTIONS_H
#define REPORT_FORMAT_ACTIONS_H

// What the Report Format window does: its openings, its buttons and menu
// entries, the choice of a saved format from its Open menus, and the Save
// and Delete dialogs' parts for formats. Each does nothing before the
// window exists.

#include <X11/Intrinsic.h>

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
// Delete > Database... / User... (client data: the address of the locale).
void mod_rpt_format(Widget w, XtPointer client_data, XtPointer call_data);
// The output kind toggles: a toggle that became set applies its preset.
void rpt_format_format_sel_cb(Widget w, XtPointer client_data, XtPointer call_data);
// An "Open" menu entry became set: loads that saved format (asking first
// when the window holds unsaved changes).
void rpt_format_sel_cb(Widget w, XtPointer client_data, XtPointer call_data);

// The Save dialog for formats over the window (its shell), and its Ok and
// Cancel; the Delete dialog's Delete for formats (client data: the
// dialog's record).
void show_rpt_format_save(Widget parent);
void ReportFormatSaveOk(Widget w, XtPointer client_data, XtPointer call_data);
void ReportFormatSaveCancel(Widget w, XtPointer client_data, XtPointer call_data);
void ReportFormatModDelete(Widget w, XtPointer client_data, XtPointer call_data);

#endif
