// A form from attribute descriptors: one item per attribute, laid out in
// descriptor order, its chain in the form's user data.
#include "form_builder.h"

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "form_builder_p.h"
#include "win_toolbox.h"

namespace {

// Filled by XtGetApplicationResources through the byte offsets and sizes in the table below, so a
// field's type can change only together with its table entry.
struct populate_res_t {
  int initial_offset;
  int populate_offset;
  int label_width_increment;
  Boolean resize_labels;
};

// With XtRImmediate the default is the value itself cast to a pointer, not an address: 10, 10, 15
// and True apply when the resource database sets nothing else.
XtResource Populate_res[] = {
    {const_cast<char *>("initialOffset"), const_cast<char *>("InitialOffset"), XtRInt, sizeof(int),
     offsetof(populate_res_t, initial_offset), XtRImmediate, reinterpret_cast<XtPointer>(10)},
    {const_cast<char *>("populateOffset"), const_cast<char *>("PopulateOffset"), XtRInt, sizeof(int),
     offsetof(populate_res_t, populate_offset), XtRImmediate, reinterpret_cast<XtPointer>(10)},
    {const_cast<char *>("labelWidthIncrement"), const_cast<char *>("LabelWidthIncrement"), XtRInt, sizeof(int),
     offsetof(populate_res_t, label_width_increment), XtRImmediate, reinterpret_cast<XtPointer>(15)},
    {const_cast<char *>("resizeLabels"), const_cast<char *>("ResizeLabels"), XtRBoolean, sizeof(Boolean),
     offsetof(populate_res_t, resize_labels), XtRImmediate, reinterpret_cast<XtPointer>(True)},
};


// A missing l_info or a negative count comes back as 0, so callers can divide and loop without
// checks of their own.
int num_choices(const attr_desc_t *d)
{
  return d->l_info != nullptr && d->l_info->num_choices > 0 ? d->l_info->num_choices : 0;
}

char **choices(const attr_desc_t *d)
{
  return d->l_info != nullptr ? d->l_info->choice_string : nullptr;
}

// The count is passed on unchecked, and callers take 0 or less as "not given".
int num_rows(const attr_desc_t *d)
{
  return d->l_info != nullptr ? d->l_info->num_rows : 0;
}

// Rows of a box of choices: as the descriptor says, else one per six.
int default_rows(const attr_desc_t *d)
{
  // The division drops the remainder: 5 choices give 1 row, 6 give 2 and 13 give 3.
  return num_rows(d) > 0 ? num_rows(d) : num_choices(d) / 6 + 1;
}

// The "y" a caption was placed at in this call, -1 when none.
Position placed_y(Widget caption)
{
  if (!form_settings().allow_x_y)
    return -1;
  const widget_res_t res = read_widget_res(caption);
  return res.y >= 0 ? res.y : -1;
}

// The code is stored in the user data pointer itself, nothing is allocated; populate_from_attrs
// reads it back to tell LABEL fields from captions.
void set_type_code(Widget w, int type)
{
  QnSetUserData(w, reinterpret_cast<XtPointer>(static_cast<intptr_t>(type)));
}

// Carries the layout state from one item to the next: the widget the next field is placed after,
// and the widest caption met so far.
struct builder {
  Widget panel;
  int flag;
  Widget previous = nullptr;
  Dimension widest = 0;

  void item(panel_item_t *item, panel_item_t *previous_item);
};

// Each case creates the widgets for one type and then breaks to the common tail, which stores the
// type code and the widget and moves the layout state on; LABEL and the default case return early
// and do their own bookkeeping.
void builder::item(panel_item_t *item, panel_item_t *previous_item)
{
  const attr_desc_t *d = item->attr_desc;
  const int type = shown_type(d->type, flag);
  const char *label = d->label != nullptr ? d->label : "";
  Widget caption = nullptr;
  Widget input = nullptr;
  Widget coded = nullptr; // carries the type code

  switch (type) {
  case ONE_OF_MANY:
  case STATE:
    input = CreateRadioBox(panel, label, previous, default_rows(d), &caption);
    if (type == STATE && flag == POPULATE_STATE_COLUMN)
      XtVaSetValues(input, XmNorientation, XmVERTICAL, XmNnumColumns, 1, nullptr);
    populate_choices(input, choices(d), num_choices(d));
    break;
  case ONE_OF_MANY_STACK: {
    // The menu has to exist before the option menu that takes it as an argument. Without a row
    // count it is vertical and gets one column for every six choices, so 13 choices pass 3.
    Widget menu = num_rows(d) > 0 ? CreatePulldownMenu(panel, label, num_rows(d), XmHORIZONTAL)
                                  : CreatePulldownMenu(panel, label, num_choices(d) / 6 + 1, XmVERTICAL);
    populate_choices(menu, choices(d), num_choices(d));
    input = CreateOptionMenu(panel, label, previous, menu, &caption);
    WidgetList kids = nullptr;
    // The first choice starts as the selected one; an empty menu has no kids[0] to name.
    if (QnGetKids(menu, &kids) > 0)
      XtVaSetValues(input, XmNmenuHistory, kids[0], nullptr);
    // The type code goes on the pulldown menu, while widget_id still gets the option menu.
    coded = menu;
    break;
  }
  case X_OF_MANY:
    input = CreateRowColumn(panel, label, previous, default_rows(d), &caption);
    populate_choices(input, choices(d), num_choices(d));
    break;
  case TEXT_FIELD: {
    const text_attr_desc_t *t = d->t_info;
    const int max_len = t != nullptr ? t->max_len : 0;
    input = CreateLabelTextField(panel, label, "", t != nullptr ? t->nHeight : 0, t != nullptr ? t->nWidth : 0,
                                 previous, &caption);
    // TEXT attributes arrive here too in a filter panel, through shown_type. The field then holds
    // a pattern rather than a value, so the descriptor's length does not limit it.
    if (flag == POPULATE_FILTER_PANEL) {
      XtVaSetValues(input, XmNmaxLength, 4096, nullptr);
    } else if (max_len > 0) {
      // A length the descriptor leaves open (-1) keeps the field's own.
      XtVaSetValues(input, XmNmaxLength, max_len, nullptr);
      // A short field is as wide as its length rather than the form.
      if (max_len <= 59 && read_widget_res(input).adjust_to_edge && placed_y(caption) == -1)
        XtVaSetValues(input, XmNrightAttachment, XmATTACH_NONE, XmNcolumns, static_cast<short>(max_len),
                      nullptr);
    }
    break;
  }
  case CHECK_BOX: {
    input = CreateRowColumn(panel, label, previous, 1, &caption);
    XtVaSetValues(input, XmNborderWidth, 0, XmNorientation,
                  flag == POPULATE_FILTER_PANEL ? XmHORIZONTAL : XmVERTICAL, nullptr);
    Widget value = CreateToggle(input, " ");
    // The last argument False sets the toggle without calling its value-changed callbacks; a
    // descriptor without c_info starts unset.
    XmToggleButtonSetState(value, d->c_info != nullptr && d->c_info->dflt ? True : False, False);
    if (flag == POPULATE_FILTER_PANEL)
      XmToggleButtonSetState(CreateToggle(input, "Ignore"), True, False);
    break;
  }
  case LABEL: {
    input = CreateNamedLabel(panel, label, d->lbl_info != nullptr ? d->lbl_info->value : "", previous);
    // Done here because this case returns before the common tail; the code also keeps the caption
    // widening from resizing this label.
    set_type_code(input, LABEL);
    item->widget_id = input;
    item->hide = 0;
    if (flag == POPULATE_FILTER_PANEL) {
      // Nothing to filter on: not shown, and the next field stays under
      // the one before.
      unmanage(input);
      return;
    }
    // Its width is no caption's.
    if (!check_hide(input, input, item, previous_item))
      previous = input;
    return;
  }
  case TIME_STAMP: {
    const bool settable = d->time_info != nullptr && d->time_info->writable;
    if (settable || flag == POPULATE_FILTER_PANEL)
      input = CreateButtonTextField(panel, label, "", previous, &caption, form_settings().time_range_cb, item);
    else
      input = CreateLabelTextField(panel, label, "", 0, 0, previous, &caption);
    // Set by the time dialogs and the form's code only.
    XtVaSetValues(input, XmNeditable, False, XmNcursorPositionVisible, False, XmNrightAttachment, XmATTACH_NONE,
                  nullptr);
    if (flag == POPULATE_FILTER_PANEL)
      XtVaSetValues(input, XmNcolumns, 50, XmNmaxLength, 100, nullptr);
    break;
  }
  case X_OF_MANY_LIST:
  case ONE_OF_MANY_LIST:
    input = type == X_OF_MANY_LIST
                ? CreateXOfManyList(panel, label, previous, num_rows(d) > 0 ? num_rows(d) : 10, &caption)
                : CreateOneOfManyList(panel, label, previous, num_rows(d) > 0 ? num_rows(d) : 10, &caption);
    populate_list_choices(input, choices(d), num_choices(d));
    break;
  case TEXT: {
    input = CreateLabelText(panel, label, "", previous, &caption);
    XtVaSetValues(input, XmNmaxLength, 4096, nullptr);
    // For a TEXT attribute max_len is used as the number of visible rows, not as a limit on
    // characters.
    const int max_len = d->t_info != nullptr ? d->t_info->max_len : 0;
    if (max_len > 0 && read_widget_res(input).adjust_to_edge && placed_y(caption) == -1)
      XtVaSetValues(input, XmNrows, static_cast<short>(max_len), nullptr);
    attach_textattr_menu(input);
    break;
  }
  default:
    // TEXT_PANE, STATE_TEXT, BINARY and codes this form has no input for.
    item->hide = 0;
    return;
  }

  set_type_code(coded != nullptr ? coded : input, type);
  item->widget_id = input;
  // Returning here leaves previous and widest alone, so such an item neither shifts the next field
  // nor widens the captions.
  if (check_hide(caption, input, item, previous_item))
    return;
  widest = std::max(widest, label_width(caption));
  previous = form_child(input);
}

} // namespace

// The type a form shows an attribute as: a filter panel asks for any of
// the choices and matches texts by pattern.
int shown_type(int type, int flag)
{
  if (flag != POPULATE_FILTER_PANEL)
    return type;
  switch (type) {
  case ONE_OF_MANY:
  case ONE_OF_MANY_STACK:
  case STATE:
    return X_OF_MANY;
  case ONE_OF_MANY_LIST:
    return X_OF_MANY_LIST;
  case TEXT:
    return TEXT_FIELD;
  default:
    return type;
  }
}

// Builds the whole form in one pass: read the resources, create the items with managing put off,
// hang the chain on the panel, even out the captions, then manage everything together. The
// settings it changes are shared through form_settings(), so they are put back at the end.
void populate_from_attrs(Widget panel, attr_desc_t **attr_array, int num_attr, int flag)
{
  populate_res_t res{};
  XtGetApplicationResources(panel, &res, Populate_res, XtNumber(Populate_res), nullptr, 0);
  form_settings_t &s = form_settings();
  s.initial_offset = res.initial_offset;
  s.populate_offset = res.populate_offset;

  s.deferring = true;
  s.pending.clear();
  builder b{panel, flag};
  panel_item_t *first = nullptr;
  panel_item_t *last = nullptr;
  // Stops at num_attr or at the first NULL entry, whichever comes first; a NULL array gives an
  // empty form and a NULL chain.
  for (int k = 0; attr_array != nullptr && k < num_attr && attr_array[k] != nullptr; k++) {
    panel_item_t *item = new_panel_item(last);
    if (first == nullptr)
      first = item;
    item->attr_desc = attr_array[k];
    // Here last is still the item before this one, so it may move on only after the call.
    b.item(item, last);
    last = item;
  }
  QnSetUserData(panel, first);

  if (res.resize_labels) {
    // Captions as wide as the widest: right-aligned, their colons line up.
    WidgetList kids = nullptr;
    const int n = QnGetKids(panel, &kids);
    // A widest caption of 80 with the default increment gives 95. The loop's width > 0 test
    // matters because a negative increment would wrap in the unsigned Dimension.
    const int width = b.widest + res.label_width_increment;
    for (int i = 0; i < n && width > 0; i++) {
      // XmIsLabel is also true for subclasses such as push buttons, so a button that is a direct
      // child of the panel is widened as well.
      if (!XmIsLabel(kids[i]))
        continue;
      const intptr_t code = reinterpret_cast<intptr_t>(QnGetUserData(kids[i]));
      if (code == LABEL || code == TEXT_PANE)
        continue;
      XtVaSetValues(kids[i], XmNrecomputeSize, False, XmNwidth, static_cast<Dimension>(width), nullptr);
    }
  }
  // One layout of the whole form.
  std::vector<Widget> pending;
  // The swap empties the shared list before anything is managed. XtManageChildren requires widgets
  // of one common parent, so the list may hold only siblings.
  pending.swap(s.pending);
  s.deferring = false;
  if (!pending.empty())
    XtManageChildren(pending.data(), static_cast<Cardinal>(pending.size()));
  // Placement by x and y holds for one form only; a caller has to switch it on again before the
  // next.
  s.allow_x_y = 0;
  s.initial_offset = 10;
  s.populate_offset = 10;
}
