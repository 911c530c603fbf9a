#ifndef FORM_BUILDER_H
#define FORM_BUILDER_H

// Forms generated from a group's attribute descriptors: the issue form, the
// list filter's panel and the report filter's panel. One caption and one
// input per attribute in an XmForm, in descriptor order, captions
// right-aligned in one column with their inputs to the right; the chain of
// panel_item_t records (panel_items.h) goes into the form's user data, and
// each input (an option menu's pulldown) carries its attribute's type code
// in its own user data, a LABEL 98.
//
// Names sites address with resources: the caption "<label>Label" (a label,
// or a push button for a settable time stamp), the input "<label>", an
// option menu "<label>Menu" with its pulldown "<label>"; lists and
// multi-line texts sit in the scrolled window Motif makes for them. An
// empty label counts as a single blank.
//
// Resources read from each input: "hide" (int, 0; only while hiding is
// allowed), "adjustToEdge" (Boolean, True: the right side follows the
// form's); from an option menu "stackTopOffset" (-5) and "stackLeftOffset"
// (-13); from a caption "x" and "y" (Position, -1: absolute offsets, only
// in a call that allowed placement). From the form, once per call:
// "initialOffset" (10), "populateOffset" (10), "labelWidthIncrement" (15),
// "resizeLabels" (True: every caption as wide as the widest plus the
// increment, so that the colons line up).
//
// Nothing here reports anything: a type code without an input gives an
// item without widget.

#include <X11/Intrinsic.h>

#include "panel_items.h"
#include "qn_attr_types.h"

// flag: 0 an item form, 1 a filter panel (one-of-many kinds and STATE
// become x-of-many, TEXT a text field), 2 an item form whose STATE
// choices stand in one column.
enum { POPULATE_ITEM_FORM = 0, POPULATE_FILTER_PANEL = 1, POPULATE_STATE_COLUMN = 2 };
// The kind a form built with flag shows an attribute of the given type as:
// a filter panel asks for any of the choices and matches texts by pattern.
int shown_type(int type, int flag);
void populate_from_attrs(Widget panel, attr_desc_t **attr_array, int num_attr, int flag);

// Settings for the next calls. Placement ("x", "y") is allowed for one
// call only; hiding, the captions' left offset (5) and the time-stamp
// callback stay as set.
void set_allow_x_y(int flag);
void set_allow_hide(int flag);
void set_populate_offset(int offset);
// The activate callback (an XtCallbackProc) of settable time-stamp
// captions; its client data is the field's panel_item_t.
void set_time_range_cb(XtPointer cb);

// ---- layout

// Gives w the top attachment, top widget and top offset of the label and
// makes the label its left widget.
void center_label_and_widget(Widget label, Widget w);
// Pixel width of a label's text in its font list.
Dimension label_width(Widget w);
// When hiding is allowed and w's "hide" is non-zero: unmanages w (its
// scrolled window) and the label, marks the item hidden, returns 1. Else
// marks it shown and returns 0.
int check_hide(Widget label, Widget w, panel_item_t *item, panel_item_t *previous_item);
// Attaches a caption under previous (or the form's top); *x and *y get the
// caption's "x" and "y" where placement is allowed, else -1.
void position_widget(Widget label_widget, Widget previous, Position *x, Position *y);
// Attaches an input to the right of its caption, with x and y from
// position_widget.
void attach_to_label(Widget label_widget, Widget widget, Widget previous, Position x, Position y);

// ---- widget makers: each makes the caption (through *caption, where there
// is one) and returns the input.

Widget CreateLabelTextField(Widget parent, const char *label, const char *text, int nHeight, int nWidth,
                            Widget previous, Widget *caption);
// A scrolled multi-line text; the text widget.
Widget CreateLabelText(Widget parent, const char *label, const char *text, Widget previous, Widget *caption);
Widget CreateButtonTextField(Widget parent, const char *label, const char *text, Widget previous, Widget *button,
                             XtCallbackProc callback, XtPointer client_data);
Widget CreateNamedLabel(Widget parent, const char *name, const char *label_value, Widget previous);
Widget CreateRadioBox(Widget parent, const char *label, Widget previous, int rows, Widget *caption);
Widget CreateRowColumn(Widget parent, const char *label, Widget previous, int rows, Widget *caption);
Widget CreateOptionMenu(Widget parent, const char *label, Widget previous, Widget submenu, Widget *caption);
// No caption; orientation XmHORIZONTAL or XmVERTICAL.
Widget CreatePulldownMenu(Widget parent, const char *label, int rows, unsigned char orientation);
// Scrolled lists of rows visible rows, browse or multiple select.
Widget CreateList(Widget parent, const char *label, Widget previous, int rows, Widget *caption,
                  unsigned char policy);
Widget CreateOneOfManyList(Widget parent, const char *label, Widget previous, int rows, Widget *caption);
Widget CreateXOfManyList(Widget parent, const char *label, Widget previous, int rows, Widget *caption);
Widget CreateToggle(Widget parent, const char *label);
// One toggle per choice; in a radio box or radio pulldown the first is set.
void populate_choices(Widget rc, char **choices, int count);
// One item per choice; a browse-select list selects the first.
void populate_list_choices(Widget list, char **choices, int count);

// The button-3 menu "TextAttrMenu" of a multi-line text, whose "FindText"
// entry opens the Find Text dialog on it; gaining the focus makes the text
// the dialog's target.
void attach_textattr_menu(Widget text);

#endif
