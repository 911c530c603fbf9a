#ifndef PANEL_ITEMS_H
#define PANEL_ITEMS_H

// The fields of a form generated from a group's attribute descriptors (the
// issue form, the list filter's panel, the report filter's panel): one
// panel_item_t per attribute, in attribute order from the first, chained
// through next; the form's XmNuserData holds the first. Item k describes
// attribute k, also when it has no widget. Every reader and writer of such
// a form finds the widget of an attribute through the chain; readers treat
// hidden items as absent.

#include <X11/Intrinsic.h>

#include "qn_attr_types.h"

typedef struct _panel_item_t_ {
  // The attribute's input (radio box, row-column, option menu, text field,
  // scrolled text, list; the label itself for a LABEL attribute); NULL for a
  // TEXT_PANE attribute and for type codes without a widget.
  Widget widget_id;
  // The sort-order option menu a filter dialog may add beside the item.
  Widget sort_menu;
  // 1 when the form hides the item, else 0.
  int hide;
  // The attribute's descriptor, owned by the descriptor array.
  attr_desc_t *attr_desc;
  // Free for the form's owner.
  XtPointer ip;
  struct _panel_item_t_ *next;
} panel_item_t;

// A zeroed item (qn_calloc), appended at the end of the chain parent
// belongs to when parent is not NULL.
panel_item_t *new_panel_item(panel_item_t *parent);

// Frees the chain the form's user data holds and sets the user data back to
// NULL; the widgets and descriptors are not the chain's.
void destroy_panel_items(Widget form);

// A filter panel's sort menu for one field: an option menu at the form's
// left edge, level with control, of five entries, "---" (no rank) and then
// the four ranks' labels; top_offset below 0 leaves the offset to the form.
Widget create_sort_rank_menu(Widget form, Widget control, const char *const ranks[4], int top_offset);

#endif
