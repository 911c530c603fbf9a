#ifndef FILTER_DIALOGS_H
#define FILTER_DIALOGS_H

// The saved-filter dialogs of the Issues Filter window: "Save Filter" stores
// the window's settings under a name, "Filter Modification" renames a saved
// filter, moves the start-up default or deletes it. Each is built once, over
// the filter window's shell; opening one pops the other down.

#include <X11/Intrinsic.h>

// The longest filter name.
enum { QN_FILTER_NAME_MAX = 32 };

typedef struct {
  Widget w1, p1, t_name, b_default;
} filter_save_w1_objects;

typedef struct {
  Widget w1, p1, l_filters, t_name, b_default, b_modify, b_delete;
} filter_mod_w1_objects;

// The dialogs of the Filter window last asked for them; NULL until first
// shown. Each database's window keeps its own.
extern filter_save_w1_objects *Filter_save;
extern filter_mod_w1_objects *Filter_mod;

// What the Filter window hands its dialogs: its "Filter" pulldown refilled
// with the saved filter id selected (NULL: the default); -1 when there is no
// Filter window, else 1 when the group has saved filters and 0 when not.
typedef int (*filter_menu_refill_fn)(const char *id);

// The dialogs over the Filter window's shell (parent), for the window's
// "Filter" pulldown of saved filters (menu), which their changes refill
// through refill.
void show_filter_save(Widget parent, Widget menu, filter_menu_refill_fn refill);
void show_mod_filter(Widget parent, Widget menu, filter_menu_refill_fn refill);
// Both dialogs popped down (those that exist).
void pop_down_filter_dialogs();
// The records of the dialogs over that Filter window's shell forgotten: the
// window is going.
void forget_filter_dialogs(Widget parent);

void FilterSaveOk(Widget w, XtPointer client_data, XtPointer call_data);
void FilterSaveCancel(Widget w, XtPointer client_data, XtPointer call_data);
void FilterModSelect(Widget w, XtPointer client_data, XtPointer call_data);
void FilterModModify(Widget w, XtPointer client_data, XtPointer call_data);
void FilterModDelete(Widget w, XtPointer client_data, XtPointer call_data);
void FilterModCancel(Widget w, XtPointer client_data, XtPointer call_data);

// A new copy (free()) of the label of the saved filter selected in the
// pulldown; "" when none is.
char *current_filter_name(Widget menu);

#endif
