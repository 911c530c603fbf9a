#ifndef LISTS_P_H
#define LISTS_P_H

// What the list and choice units share among themselves.

#include <X11/Intrinsic.h>

#include "lists_and_choices.h"

// Whether the widget is a Motif list (or of a subclass); anything else is
// taken for a toolkit list.
bool is_motif_list(Widget w);
// Scrolls a Motif list so that the row shows, moving the view as little as
// it can.
void MakePosVisible(Widget list, int row);

// The row data table of a Motif list (its user data), or null.
list_data_t *list_data_of(Widget list);

#endif
