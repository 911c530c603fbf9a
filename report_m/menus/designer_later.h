#ifndef DESIGNER_LATER_H
#define DESIGNER_LATER_H

// The report designer's windows that the menus call and that are not built
// yet: the selection callbacks of their "Open" menus. Until a window exists
// its callback stands in (designer_standins.cc); the window's unit, once
// built, takes the declaration from here into a header of its own and the
// stand-in goes.
//
// Each is a toggle's value-changed callback whose client data is the
// address of the entry's locale (ilocales) and acts only when the toggle
// became set.

#include <X11/Intrinsic.h>

void rpt_definition_sel_cb(Widget w, XtPointer client_data, XtPointer call_data);
void rpt_filter_sel_cb(Widget w, XtPointer client_data, XtPointer call_data);
void rpt_format_sel_cb(Widget w, XtPointer client_data, XtPointer call_data);

#endif
