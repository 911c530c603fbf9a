// The form builder's settings, its resources, the attachment rules of one
// item, and the makers of captions and inputs.
#include "form_builder.h"

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <cstddef>
#include <vector>

#include "find_text.h"
#include "form_builder_p.h"
#include "toolbox_strings.h"

namespace {

// Defaults used when the resource database names no value for a widget. XtRImmediate stores the
// number itself, cast to a pointer, rather than reading it through an address. The -1 of x and y
// means "not placed", which keeps 0 usable as a real offset. Each entry's size must match the type
// of its field in widget_res_t, since Xt writes that many bytes at the offset.
XtResource Widget_res[] = {
    {const_cast<char *>("hide"), const_cast<char *>("Hide"), XtRInt, sizeof(int), offsetof(widget_res_t, hide),
     XtRImmediate, reinterpret_cast<XtPointer>(0)},
    {const_cast<char *>("adjustToEdge"), const_cast<char *>("AdjustToEdge"), XtRBoolean, sizeof(Boolean),
     offsetof(widget_res_t, adjust_to_edge), XtRImmediate, reinterpret_cast<XtPointer>(True)},
    {const_cast<char *>("stackTopOffset"), const_cast<char *>("StackTopOffset"), XtRInt, sizeof(int),
     offsetof(widget_res_t, stack_top_offset), XtRImmediate, reinterpret_cast<XtPointer>(-5)},
    {const_cast<char *>("stackLeftOffset"), const_cast<char *>("StackLeftOffset"), XtRInt, sizeof(int),
     offsetof(widget_res_t, stack_left_offset), XtRImmediate, reinterpret_cast<XtPointer>(-13)},
    {const_cast<char *>("x"), const_cast<char *>("X"), XtRPosition, sizeof(Position), offsetof(widget_res_t, x),
     XtRImmediate, reinterpret_cast<XtPointer>(-1)},
    {const_cast<char *>("y"), const_cast<char *>("Y"), XtRPosition, sizeof(Position), offsetof(widget_res_t, y),
     XtRImmediate, reinterpret_cast<XtPointer>(-1)},
};

// A caption: the label and a colon, right-aligned (a blank for no label).
Widget make_caption(Widget parent, const char *label, WidgetClass cls)
{
  // The name and the text differ: label "Owner" gives a widget "OwnerLabel" showing "Owner:",
  // while a null or empty label gives " Label" showing a single blank without a colon.
  const std::string name = shown_label(label) + "Label";
  const std::string text = label != nullptr && *label != '\0' ? std::string(label) + ":" : std::string(" ");
  XmString s = qn_xmstring(text.c_str());
  Widget w = XtVaCreateWidget(name.c_str(), cls, parent, XmNlabelString, s, XmNalignment, XmALIGNMENT_END, nullptr);
  XmStringFree(s);
  manage(w);
  return w;
}

Widget make_text_field(Widget parent, const char *label, const char *text, int nHeight, int nWidth)
{
  // Each size is passed on only when positive, so a 0 leaves the resource out of the argument list
  // and its value to resource files or the widget's default.
  std::vector<Arg> args;
  Arg a;
  if (nWidth > 0) {
    XtSetArg(a, XmNcolumns, static_cast<short>(nWidth));
    args.push_back(a);
  }
  if (nHeight > 0) {
    XtSetArg(a, XmNrows, static_cast<short>(nHeight));
    args.push_back(a);
  }
  Widget w = XtCreateWidget(shown_label(label).c_str(), xmTextFieldWidgetClass, parent, args.data(),
                            static_cast<Cardinal>(args.size()));
  manage(w);
  if (text != nullptr && *text != '\0')
    XmTextFieldSetString(w, const_cast<char *>(text));
  return w;
}

// The caption of a text field beside it, its right side to the form.
Widget captioned_text_field(Widget parent, Widget caption, const char *label, const char *text, int nHeight,
                            int nWidth, Widget previous)
{
  Position x = -1, y = -1;
  position_widget(caption, previous, &x, &y);
  Widget w = make_text_field(parent, label, text, nHeight, nWidth);
  // The order matters: position_widget yields the y that attach_to_label needs, and
  // center_label_and_widget then overwrites the field's top with the caption's. With the default
  // offsets under a previous item, the field goes from 10 to the caption's 12; the left offset of
  // 5 stays.
  attach_to_label(caption, w, previous, x, y);
  center_label_and_widget(caption, w);
  return w;
}

void find_text_cb(Widget w, XtPointer client_data, XtPointer)
{
  // The client data is the text widget that attach_textattr_menu registered; w is the menu entry.
  ShowFindText(w, static_cast<Widget>(client_data));
}

void textattr_focus_cb(Widget w, XtPointer, XtPointer)
{
  TextattrFocus(w);
}

// Button 3 on the text: the focus goes there and the menu pops up at the
// pointer; other buttons do nothing here.
void textattr_show_menu(Widget w, XtPointer menu, XEvent *event, Boolean *)
{
  // The handler is registered for ButtonPressMask, which delivers presses of any button, so the
  // button has to be checked here.
  if (event->type != ButtonPress || event->xbutton.button != Button3)
    return;
  XmProcessTraversal(w, XmTRAVERSE_CURRENT);
  // The position is taken from the button event and must be set before the menu is managed,
  // because managing a popup menu is what posts it.
  XmMenuPosition(static_cast<Widget>(menu), &event->xbutton);
  XtManageChild(static_cast<Widget>(menu));
}

} // namespace

form_settings_t &form_settings()
{
  // One instance for the whole process, built on first use; the setters, the layout functions and
  // manage all work on this same object.
  static form_settings_t settings;
  return settings;
}

widget_res_t read_widget_res(Widget w)
{
  widget_res_t res{};
  // Looks the names up as resources of w by its place in the widget tree, so "x" and "y" are what
  // a resource file asks for, not the widget's current geometry. All six fields are filled for any
  // w; each caller uses the ones that concern it.
  XtGetApplicationResources(w, &res, Widget_res, XtNumber(Widget_res), nullptr, 0);
  return res;
}

Widget form_child(Widget input)
{
  if (input == nullptr)
    return nullptr;
  Widget parent = XtParent(input);
  // The parent alone is not enough: another kind of input placed directly in a scrolled window is
  // still returned itself, since only lists and multi-line texts are attached through their
  // window.
  if (parent != nullptr && XmIsScrolledWindow(parent) && (XmIsList(input) || XmIsText(input)))
    return parent;
  return input;
}

void manage(Widget w)
{
  // While deferring is set the widget stays unmanaged in pending, so code that runs during a build
  // cannot take XtIsManaged as a sign that a widget will be shown.
  form_settings_t &s = form_settings();
  if (s.deferring)
    s.pending.push_back(w);
  else
    XtManageChild(w);
}

void unmanage(Widget w)
{
  form_settings_t &s = form_settings();
  // Taking the widget out of the queue is what keeps a hidden item hidden; left there, it would be
  // managed with the others at the end of the build. One entry is removed per call, so a widget
  // should be queued only once.
  for (auto at = s.pending.begin(); at != s.pending.end(); ++at)
    if (*at == w) {
      s.pending.erase(at);
      break;
    }
  if (XtIsManaged(w))
    XtUnmanageChild(w);
}

std::string shown_label(const char *label)
{
  return label != nullptr && *label != '\0' ? std::string(label) : std::string(" ");
}

void set_allow_x_y(int flag)
{
  form_settings().allow_x_y = flag;
}

void set_allow_hide(int flag)
{
  form_settings().allow_hide = flag;
}

void set_populate_offset(int offset)
{
  form_settings().left_offset = offset;
}

void set_time_range_cb(XtPointer cb)
{
  form_settings().time_range_cb = reinterpret_cast<XtCallbackProc>(cb);
}

// ---------------------------------------------------------------- layout

void center_label_and_widget(Widget label, Widget w)
{
  unsigned char attachment = XmATTACH_NONE;
  Widget top = nullptr;
  int offset = 0;
  // Copies the caption's top attachment as it stands now, so the caption must have been through
  // position_widget first. The left offset is not touched and stays as attach_to_label set it.
  XtVaGetValues(label, XmNtopAttachment, &attachment, XmNtopWidget, &top, XmNtopOffset, &offset, nullptr);
  XtVaSetValues(form_child(w), XmNtopAttachment, attachment, XmNtopWidget, top, XmNtopOffset, offset,
                XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, label, nullptr);
}

Dimension label_width(Widget w)
{
  XmString s = nullptr;
  XmFontList fonts = nullptr;
  XtVaGetValues(w, XmNlabelString, &s, XmNfontList, &fonts, nullptr);
  // Measured with the label's own font list; a missing string or font list counts as width 0. The
  // string handed back by XtVaGetValues is a copy, hence the free below.
  Dimension width = s != nullptr && fonts != nullptr ? XmStringWidth(fonts, s) : 0;
  if (s != nullptr)
    XmStringFree(s);
  return width;
}

int check_hide(Widget label, Widget w, panel_item_t *item, panel_item_t *)
{
  // Cleared before the test, so an item without a widget, or one looked at while hiding is off, is
  // recorded as shown.
  item->hide = 0;
  if (!form_settings().allow_hide || w == nullptr || read_widget_res(w).hide == 0)
    return 0;
  // "hide" is read from the input itself, but a list or multi-line text disappears only when its
  // scrolled window is unmanaged. The label is compared with w because a LABEL item's widget is
  // its own label.
  unmanage(form_child(w));
  if (label != nullptr && label != w)
    unmanage(label);
  item->hide = 1;
  return 1;
}

void position_widget(Widget label_widget, Widget previous, Position *x, Position *y)
{
  const form_settings_t &s = form_settings();
  const widget_res_t res = read_widget_res(label_widget);
  *x = s.allow_x_y && res.x >= 0 ? res.x : -1;
  *y = s.allow_x_y && res.y >= 0 ? res.y : -1;
  // A placed y is measured from the top of the form and ignores previous. Otherwise the caption
  // goes 2 pixels lower than attach_to_label puts the input: with the default offset of 10, 12
  // against 10.
  if (*y >= 0)
    XtVaSetValues(label_widget, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, static_cast<int>(*y), nullptr);
  else if (previous != nullptr)
    XtVaSetValues(label_widget, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, previous, XmNtopOffset,
                  s.populate_offset + 2, nullptr);
  else
    XtVaSetValues(label_widget, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, s.initial_offset + 2, nullptr);
  // x and y are independent: a caption with only y set keeps the usual left offset, 5 unless
  // set_populate_offset changed it.
  XtVaSetValues(label_widget, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset,
                *x >= 0 ? static_cast<int>(*x) : s.left_offset, nullptr);
}

void attach_to_label(Widget label_widget, Widget widget, Widget previous, Position, Position y)
{
  const form_settings_t &s = form_settings();
  Widget child = form_child(widget);
  // A negative y means the item was not placed, so the input follows previous just as its caption
  // does. Only in this case is "adjustToEdge" consulted; a placed input gets no right attachment
  // here and keeps its own width.
  if (y < 0) {
    if (previous != nullptr)
      XtVaSetValues(child, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, previous, XmNtopOffset,
                    s.populate_offset, nullptr);
    else
      XtVaSetValues(child, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, s.initial_offset, nullptr);
    if (read_widget_res(widget).adjust_to_edge)
      XtVaSetValues(child, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 10, nullptr);
  } else {
    XtVaSetValues(child, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, static_cast<int>(y), nullptr);
  }
  // The input's left side hangs on the caption, which position_widget has already moved to any
  // requested x, so x needs no handling of its own here.
  XtVaSetValues(child, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, label_widget, XmNleftOffset, 5, nullptr);
}

// ---------------------------------------------------------------- makers

Widget CreateLabelTextField(Widget parent, const char *label, const char *text, int nHeight, int nWidth,
                            Widget previous, Widget *caption)
{
  Widget cap = make_caption(parent, label, xmLabelWidgetClass);
  *caption = cap;
  return captioned_text_field(parent, cap, label, text, nHeight, nWidth, previous);
}

Widget CreateButtonTextField(Widget parent, const char *label, const char *text, Widget previous, Widget *button,
                             XtCallbackProc callback, XtPointer client_data)
{
  Widget cap = make_caption(parent, label, xmPushButtonWidgetClass);
  // Without a callback the caption is still a push button, but pressing it runs nothing.
  if (callback != nullptr)
    XtAddCallback(cap, XmNactivateCallback, callback, client_data);
  *button = cap;
  return captioned_text_field(parent, cap, label, text, 0, 0, previous);
}

Widget CreateLabelText(Widget parent, const char *label, const char *text, Widget previous, Widget *caption)
{
  Widget cap = make_caption(parent, label, xmLabelWidgetClass);
  *caption = cap;
  Position x = -1, y = -1;
  position_widget(cap, previous, &x, &y);
  Arg a[1];
  XtSetArg(a[0], XmNeditMode, XmMULTI_LINE_EDIT);
  Widget w = XmCreateScrolledText(parent, const_cast<char *>(shown_label(label).c_str()), a, 1);
  XtManageChild(w);
  // Motif manages the scrolled window it makes.
  unmanage(XtParent(w));
  // Unmanaging first and then going through manage puts the window in the queue during a build;
  // outside one it is managed again at once. The text inside is managed directly, as it is a child
  // of the window and not of the form.
  manage(XtParent(w));
  if (text != nullptr && *text != '\0')
    XmTextSetString(w, const_cast<char *>(text));
  attach_to_label(cap, w, previous, x, y);
  return w;
}

Widget CreateNamedLabel(Widget parent, const char *name, const char *label_value, Widget previous)
{
  // Unlike make_caption, the value is shown without a colon and aligned to the left, and the
  // widget's name comes from name instead of from the text.
  XmString s = qn_xmstring(label_value != nullptr && *label_value != '\0' ? label_value : " ");
  Widget w = XtVaCreateWidget(shown_label(name).c_str(), xmLabelWidgetClass, parent, XmNlabelString, s,
                              XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
  XmStringFree(s);
  manage(w);
  Position x = -1, y = -1;
  position_widget(w, previous, &x, &y);
  return w;
}

namespace {

// A row-column of toggles packed in columns, horizontal: rows is its
// number of rows.
Widget choice_box(Widget parent, const char *label, Widget previous, int rows, Widget *caption, bool radio)
{
  Widget cap = make_caption(parent, label, xmLabelWidgetClass);
  *caption = cap;
  Position x = -1, y = -1;
  position_widget(cap, previous, &x, &y);
  Arg a[5];
  Cardinal n = 0;
  XtSetArg(a[n], XmNpacking, XmPACK_COLUMN), n++;
  XtSetArg(a[n], XmNorientation, XmHORIZONTAL), n++;
  // With horizontal column packing numColumns counts rows: six toggles and rows 2 give two rows of
  // three. Values below 1 become 1.
  XtSetArg(a[n], XmNnumColumns, static_cast<short>(rows > 0 ? rows : 1)), n++;
  XtSetArg(a[n], XmNborderWidth, 1), n++;
  if (radio)
    XtSetArg(a[n], XmNradioAlwaysOne, True), n++;
  const std::string name = shown_label(label);
  Widget w = radio ? XmCreateRadioBox(parent, const_cast<char *>(name.c_str()), a, n)
                   : XmCreateRowColumn(parent, const_cast<char *>(name.c_str()), a, n);
  manage(w);
  attach_to_label(cap, w, previous, x, y);
  return w;
}

} // namespace

Widget CreateRadioBox(Widget parent, const char *label, Widget previous, int rows, Widget *caption)
{
  return choice_box(parent, label, previous, rows, caption, true);
}

Widget CreateRowColumn(Widget parent, const char *label, Widget previous, int rows, Widget *caption)
{
  return choice_box(parent, label, previous, rows, caption, false);
}

Widget CreatePulldownMenu(Widget parent, const char *label, int rows, unsigned char orientation)
{
  Arg a[5];
  Cardinal n = 0;
  // Radio behavior gives the toggles made in this menu a one-of-many indicator, which
  // populate_choices looks at to decide whether to set the first one.
  XtSetArg(a[n], XmNradioBehavior, True), n++;
  XtSetArg(a[n], XmNradioAlwaysOne, True), n++;
  XtSetArg(a[n], XmNpacking, XmPACK_COLUMN), n++;
  XtSetArg(a[n], XmNnumColumns, static_cast<short>(rows > 0 ? rows : 1)), n++;
  XtSetArg(a[n], XmNorientation, orientation), n++;
  // The menu is returned unmanaged; CreateOptionMenu takes it as its submenu, and the option menu
  // posts it when needed.
  return XmCreatePulldownMenu(parent, const_cast<char *>(shown_label(label).c_str()), a, n);
}

Widget CreateOptionMenu(Widget parent, const char *label, Widget previous, Widget submenu, Widget *caption)
{
  Widget cap = make_caption(parent, label, xmLabelWidgetClass);
  *caption = cap;
  Position x = -1, y = -1;
  position_widget(cap, previous, &x, &y);
  const std::string name = shown_label(label) + "Menu";
  XmString empty = qn_xmstring("");
  Arg a[2];
  XtSetArg(a[0], XmNsubMenuId, submenu);
  XtSetArg(a[1], XmNlabelString, empty);
  Widget w = XmCreateOptionMenu(parent, const_cast<char *>(name.c_str()), a, 2);
  XmStringFree(empty);
  manage(w);
  attach_to_label(cap, w, previous, x, y);
  // The menu's own margins sit between it and its caption: its offsets
  // take them back.
  const widget_res_t res = read_widget_res(w);
  // Must follow attach_to_label, whose top offset is read back and adjusted: 10 with the default
  // -5 gives 5. The left offset is replaced, not adjusted, so the default -13 takes the place of
  // 5.
  int top = 0;
  XtVaGetValues(w, XmNtopOffset, &top, nullptr);
  XtVaSetValues(w, XmNleftOffset, res.stack_left_offset, XmNtopOffset, top + res.stack_top_offset, nullptr);
  return w;
}

Widget CreateList(Widget parent, const char *label, Widget previous, int rows, Widget *caption,
                  unsigned char policy)
{
  Widget cap = make_caption(parent, label, xmLabelWidgetClass);
  *caption = cap;
  Position x = -1, y = -1;
  position_widget(cap, previous, &x, &y);
  Arg a[2];
  XtSetArg(a[0], XmNvisibleItemCount, rows > 0 ? rows : 1);
  XtSetArg(a[1], XmNselectionPolicy, policy);
  Widget w = XmCreateScrolledList(parent, const_cast<char *>(shown_label(label).c_str()), a, 2);
  XtManageChild(w);
  // Motif manages the scrolled window it makes.
  unmanage(XtParent(w));
  // As in CreateLabelText, the window and not the list is the form's child, so it is the window
  // that waits in the queue during a build.
  manage(XtParent(w));
  attach_to_label(cap, w, previous, x, y);
  return w;
}

Widget CreateOneOfManyList(Widget parent, const char *label, Widget previous, int rows, Widget *caption)
{
  return CreateList(parent, label, previous, rows, caption, XmBROWSE_SELECT);
}

Widget CreateXOfManyList(Widget parent, const char *label, Widget previous, int rows, Widget *caption)
{
  return CreateList(parent, label, previous, rows, caption, XmMULTIPLE_SELECT);
}

Widget CreateToggle(Widget parent, const char *label)
{
  // Managed at once even during a build, so it never enters pending.
  return XtVaCreateManagedWidget(shown_label(label).c_str(), xmToggleButtonWidgetClass, parent, nullptr);
}

void populate_choices(Widget rc, char **choices, int count)
{
  // Returning here for an empty set is also what makes made[0] below valid.
  if (choices == nullptr || count <= 0)
    return;
  std::vector<Widget> made;
  made.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; i++)
    made.push_back(XtVaCreateWidget(shown_label(choices[i]).c_str(), xmToggleButtonWidgetClass, rc, nullptr));
  // Managing the toggles in one call lets the row-column lay itself out once instead of once per
  // choice.
  XtManageChildren(made.data(), static_cast<Cardinal>(made.size()));
  unsigned char indicator = XmN_OF_MANY;
  XtVaGetValues(made[0], XmNindicatorType, &indicator, nullptr);
  // Any indicator other than n-of-many means a radio parent, where one choice must be set from the
  // start. The final False keeps value-changed callbacks from running.
  if (indicator != XmN_OF_MANY)
    XmToggleButtonSetState(made[0], True, False);
}

void populate_list_choices(Widget list, char **choices, int count)
{
  if (choices == nullptr || count <= 0)
    return;
  std::vector<XmString> items;
  items.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; i++)
    items.push_back(qn_xmstring(shown_label(choices[i]).c_str()));
  // Position 0 appends at the end of the list. The list keeps its own copies, so the strings can
  // be freed right after.
  XmListAddItemsUnselected(list, items.data(), count, 0);
  for (XmString s : items)
    XmStringFree(s);
  unsigned char policy = XmSINGLE_SELECT;
  XtVaGetValues(list, XmNselectionPolicy, &policy, nullptr);
  // List positions count from 1, so this is the first item; False suppresses the selection
  // callback. A multiple-select list starts with nothing selected.
  if (policy == XmBROWSE_SELECT)
    XmListSelectPos(list, 1, False);
}

void attach_textattr_menu(Widget text)
{
  Arg a[1];
  // Posted by the handler below alone, which also moves the focus.
  XtSetArg(a[0], XmNpopupEnabled, XmPOPUP_DISABLED);
  Widget menu = XmCreatePopupMenu(text, const_cast<char *>("TextAttrMenu"), a, 1);
  XmString s = XmStringCreate(const_cast<char *>("Find text..."), const_cast<char *>("StandardFont"));
  Widget entry = XtVaCreateManagedWidget("FindText", xmPushButtonWidgetClass, menu, XmNlabelString, s, nullptr);
  XmStringFree(s);
  // The entry carries the text as client data, because the widget passed to its callback is the
  // menu entry and not the text.
  XtAddCallback(entry, XmNactivateCallback, find_text_cb, text);
  XtAddEventHandler(text, ButtonPressMask, False, textattr_show_menu, menu);
  XtAddCallback(text, XmNfocusCallback, textattr_focus_cb, nullptr);
}
