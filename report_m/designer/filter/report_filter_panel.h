#ifndef REPORT_FILTER_PANEL_H
#define REPORT_FILTER_PANEL_H

// The Report Filter window's attribute panel: a value and a sort rank per
// attribute of the current group, built for the descriptors the program
// hands over (report_host.h) and built again when the current group's
// attributes are no longer those it was built for. Saved filters are read
// and written through the report definitions files of the locale
// Report_locale chooses.

#include <X11/Intrinsic.h>

#include "report_filter_form.h"

// The panel's form in the panel's scrolled window; its items go with it.
Widget make_rpt_filter_panel_form(Widget scrolled_window);
// 1 while the attribute panel stands for the current group's attributes
// (their kinds and labels, in order).
int rpt_filter_panel_fits();
// Builds the attribute panel for the current group's attributes and fills
// the Open menus. Called with 1 when the designer's windows are made (the
// engine is bound to the program's items then); the openers call it again
// (with 0) when the group's attributes changed since.
void populate_rpt_form(int first_time);
// The saved filters of one locale (id's entry marked; none when null) in
// its Open pulldown, its cascade shown and its Delete entry sensitive
// exactly when there are any; Report_locale is kept. True then.
bool fill_rpt_filter_open_menu(rpt_filter_form_t *form, int locale, const char *id);

#endif
