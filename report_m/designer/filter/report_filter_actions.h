#ifndef REPORT_FILTER_ACTIONS_H
#define REPORT_FILTER_ACTIONS_H

// What the Report Filter window does: its openings, its buttons and menu
// entries, the choice of a saved filter from its Open menus, and the Save
// and Delete dialogs' parts for filters. Each does nothing before the
// window exists.

#include <X11/Intrinsic.h>

// Opens the window on the saved filter name of the locale or, with an empty
// name, on a new one. Nothing while the window is already open.
void report_filter_display(const char *name, int locale);
// The openers of the Definition window: Edit > "New Filter...", Edit >
// "Filter <name>..." (the filter selected in the Definition window's list,
// else a new one) and a double click in that list (call_data: the list's
// callback record). Nothing while the Definition window is busy or this
// window is open.
void NewReportFilterDisplay(Widget w, XtPointer client_data, XtPointer call_data);
void EditReportFilterDisplay(Widget w, XtPointer client_data, XtPointer call_data);
void ReportFilterDisplay(Widget w, XtPointer client_data, XtPointer call_data);

// A saved filter chosen from the window's Open menu (a toggle's value-
// changed callback; client data: the address of the entry's locale).
void rpt_filter_sel_cb(Widget w, XtPointer client_data, XtPointer call_data);

// Buttons and menu entries: Save, Save As..., Delete > Database... / User...
// (client data: the address of the locale), Reset and Cancel (Close).
void rpt_filter_save_setup(Widget w, XtPointer client_data, XtPointer call_data);
void rpt_filter_save_setup_as(Widget w, XtPointer client_data, XtPointer call_data);
void mod_rpt_filter(Widget w, XtPointer client_data, XtPointer call_data);
void reset_rpt_filter(Widget w, XtPointer client_data, XtPointer call_data);
void ReportFilterCancel(Widget w, XtPointer client_data, XtPointer call_data);

// The Save dialog for filters over the window (its shell), and its Ok and
// Cancel; the Delete dialog's Delete for filters (client data: the dialog's
// record).
void show_rpt_filter_save(Widget parent);
void ReportFilterSaveOk(Widget w, XtPointer client_data, XtPointer call_data);
void ReportFilterSaveCancel(Widget w, XtPointer client_data, XtPointer call_data);
void ReportFilterModDelete(Widget w, XtPointer client_data, XtPointer call_data);

#endif
