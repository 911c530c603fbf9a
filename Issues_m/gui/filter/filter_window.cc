// The Issues Filter window.
#include "filter_window.h"

#include <Xm/Xm.h>
#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>
#include <Xm/Separator.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "busy_cursor.h"
#include "equal_space_row.h"
#include "filter_dialogs.h"
#include "filter_setups.h"
#include "form_builder.h"
#include "gui_client.h"
#include "help_window.h"
#include "issue_list_line.h"
#include "issues_globals.h"
#include "issues_filter.h"
#include "list_filter.h"
#include "lists_and_choices.h"
#include "main_view.h"
#include "menu_items.h"
#include "panel_items.h"
#include "qn_attr_types.h"
#include "time_dialogs.h"
#include "win_toolbox.h"
#include "window_frame.h"

// Builds one Motif window per group and turns its controls into a filtered, sorted main list.
// IssuesCreateFilterAndSort makes the frame, menus, buttons and an empty panel, and
// populate_filter_form later binds the filter engine and, on a first call, fills that panel. After
// that the callbacks drive it: edits and toggles lead to count_em, Ok runs my_do_filter, and the
// sorter reads ranks and options back through sort_view. The functions share Issues_filter, the
// chain of panel items kept in the panel form's user data, and the Text_changed flag. The window
// must exist before it is filled, and callbacks that find Issues_filter NULL do nothing.
issues_filter_form_t *Issues_filter = nullptr;

namespace {

// A text filter field was edited while matching waits for the field to be
// left: the shown count is stale.
bool Text_changed = false;

// Motif's create functions take a plain char * for a widget name, though they do not write to it,
// so string literals need this cast.
char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

// NULL for a missing window or panel, which ends the loops over the chain before their first step.
panel_item_t *panel_chain(const issues_filter_form_t *fw)
{
  return fw != nullptr && fw->f2 != nullptr ? static_cast<panel_item_t *>(QnGetUserData(fw->f2)) : nullptr;
}

// True also when there is no main window, so a caller needs one test for both reasons not to act.
bool main_busy()
{
  return main_view_shell() == nullptr || is_busy(main_view_shell());
}

// A toggle that was not built counts as off.
bool toggle_on(Widget w)
{
  return w != nullptr && XmToggleButtonGetState(w);
}

// A menu entry named (and so labelled) by its text; mnemonic 0 and
// accelerator NULL for none.
Widget entry(Widget menu, WidgetClass kind, const char *name, const char *label, char mnemonic,
             const char *accelerator, const char *accelerator_text, XtCallbackProc callback,
             XtPointer client_data = nullptr)
{
  return menu_entry(menu, kind, name, mnemonic, accelerator, accelerator_text, callback, client_data, label);
}

Widget button(Widget row, const char *name, XtCallbackProc callback)
{
  Widget b = XmCreatePushButton(row, name_of(name), nullptr, 0);
  XtAddCallback(b, XmNactivateCallback, callback, nullptr);
  XtManageChild(b);
  return b;
}

// The window's icon: a funnel over a short spout, as on the filter button.
bool funnel(int x, int y)
{
  // The cone's half width shrinks from 26 at the top to 6 at the neck, in integer steps. At y =
  // 22, half is 26 - 14 * 20 / 28 = 16, so the two-pixel walls fall on columns 16, 17, 47 and 48.
  // The spout below keeps 6, which joins it to the cone without a step.
  const int size = 64, top = 8, neck = 36, bottom = 56;
  const int mid = size / 2;
  if (y < top || y > bottom)
    return false;
  if (y <= neck) {
    const int half = 26 - (y - top) * 20 / (neck - top);
    const int d = x - mid < 0 ? mid - x : x - mid;
    return d == half || d == half - 1 || y == top || y == top + 1;
  }
  const int d = x - mid < 0 ? mid - x : x - mid;
  return d == 6 || d == 5 || y == bottom;
}

Pixmap Icon_pix = None;

// The pixmap is made once, in the colours of the first widget passed, and shared by the windows
// built later for other groups. Freeing it with one window would leave the next with a dead icon.
Pixmap icon_pixmap(Widget w)
{
  if (Icon_pix != None)
    return Icon_pix;
  const int size = 64, row = size / 8;
  std::string bits(static_cast<size_t>(row * size), '\0');
  // X bitmap data holds eight pixels to a byte, lowest bit leftmost. Pixel (10, 1) is bit 2 of
  // byte 1 * 8 + 10 / 8 = 9.
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++)
      if (funnel(x, y))
        bits[static_cast<size_t>(y * row + x / 8)] |= static_cast<char>(1 << (x % 8));
  Pixel fg = 0, bg = 0;
  XtVaGetValues(w, XmNforeground, &fg, XmNbackground, &bg, nullptr);
  Icon_pix = XCreatePixmapFromBitmapData(XtDisplay(w), RootWindowOfScreen(XtScreen(w)), bits.data(), size, size, fg,
                                         bg, DefaultDepthOfScreen(XtScreen(w)));
  return Icon_pix;
}

void popdown_shell(Widget shell)
{
  if (shell != nullptr)
    XtPopdown(shell);
}

// A type not listed here can be ranked, so a new attribute type gets a sort menu unless it is
// added to the cases.
bool rankable(int type)
{
  switch (type) {
  case X_OF_MANY:
  case CHECK_BOX:
  case X_OF_MANY_LIST:
  case TEXT_PANE:
  case LABEL:
    return false;
  default:
    return true;
  }
}

// XmText and XmTextField are separate widget classes, each with its own getter. Any other control,
// or none, counts as not editable.
bool editable_text(Widget w)
{
  if (w == nullptr)
    return false;
  if (XmIsTextField(w))
    return XmTextFieldGetEditable(w);
  if (XmIsText(w))
    return XmTextGetEditable(w);
  return false;
}

// Used while matching waits: it blanks the left footer at once, since the count there no longer
// fits the text, and leaves the recount to lost_focus.
void text_changed(Widget, XtPointer, XtPointer)
{
  if (Issues_filter != nullptr)
    QnSetLeftFooter(Issues_filter->f1, "");
  Text_changed = true;
}

// Leaving a field without having edited it costs no recount, because the flag is tested first.
void lost_focus(Widget, XtPointer, XtPointer)
{
  if (!Text_changed)
    return;
  Text_changed = false;
  count_em();
}

// The typing rule of the text fields from the "Match while typing" toggle.
void apply_typing_rule(issues_filter_form_t *fw)
{
  const bool at_once = toggle_on(fw->b_match_type);
  for (panel_item_t *p = panel_chain(fw); p != nullptr; p = p->next) {
    if (p->hide || !editable_text(p->widget_id))
      continue;
    // All three callbacks come off before the new ones go on, so the rule can be applied any
    // number of times without a field counting twice per edit. Xt removes a callback only when
    // procedure and client data both match, so these NULLs must agree with the ones used when
    // adding.
    XtRemoveCallback(p->widget_id, XmNvalueChangedCallback, count_em, nullptr);
    XtRemoveCallback(p->widget_id, XmNvalueChangedCallback, text_changed, nullptr);
    XtRemoveCallback(p->widget_id, XmNlosingFocusCallback, lost_focus, nullptr);
    if (at_once) {
      XtAddCallback(p->widget_id, XmNvalueChangedCallback, count_em, nullptr);
    } else {
      XtAddCallback(p->widget_id, XmNvalueChangedCallback, text_changed, nullptr);
      XtAddCallback(p->widget_id, XmNlosingFocusCallback, lost_focus, nullptr);
    }
  }
  Text_changed = false;
}

// What the issue sorter asks of the window when it sorts.
void sort_view(issue_sort_view_t *view)
{
  // The view gets pointers into these vectors, so they are static to outlive the call. The next
  // call refills them, which makes an earlier view's pointers stale.
  static std::vector<const attr_desc_t *> descs;
  static std::vector<int> ranks;
  descs.clear();
  ranks.clear();
  const issues_filter_form_t *fw = Issues_filter;
  // Every panel item gets a place in both vectors, hidden ones too, so descs[i] and ranks[i]
  // describe the same item. Rank 0 stands for an item that is not ranked, the same value
  // reset_filter puts in the menus.
  for (panel_item_t *p = panel_chain(fw); p != nullptr; p = p->next) {
    descs.push_back(p->attr_desc);
    ranks.push_back(p->sort_menu != nullptr && !p->hide ? QnGetOneOfMany(p->sort_menu) : 0);
  }
  view->count = static_cast<int>(descs.size());
  view->descs = descs.data();
  view->ranks = ranks.data();
  view->invert = fw != nullptr && toggle_on(fw->b_sort_order);
  view->by_mod_date = fw != nullptr && toggle_on(fw->b_sort_by_mod_date);
}

// The refill the window hands its saved-filter dialogs.
int refill_current_filter_menu(const char *id)
{
  // Issues_filter is read when a dialog calls, not when it was opened, so the refill reaches the
  // window of the current group.
  return Issues_filter != nullptr ? refill_filter_menu(Issues_filter, id) : -1;
}

// Runs as the panel form is destroyed and uses nothing but its widget argument. Xt can put off
// destruction until the running callback returns, by which time the window's record has been
// freed.
void release_panel(Widget form, XtPointer, XtPointer)
{
  destroy_panel_items(form);
}

// Closing from the window manager takes the same path as Cancel: the window is popped down, not
// destroyed, and IssuesFilterDisplay can show it again.
void window_closed(Widget, XtPointer, XtPointer)
{
  IssuesFilterCancel(nullptr, nullptr, nullptr);
}

void help_cb(Widget w, XtPointer, XtPointer call_data)
{
  ShowHelp(w, const_cast<char *>("Issues_filter.help"), call_data);
}

} // namespace

issues_filter_form_t *IssuesCreateFilterAndSort(Widget parent)
{
  if (Issues_filter != nullptr) {
    // A change of group: the old group's window goes, with its dialogs.
    pop_down_filter_dialogs();
    // The dialogs sit over this shell, so their records must be dropped before it is destroyed, or
    // they would hold widgets that no longer exist.
    forget_filter_dialogs(Issues_filter->shell);
    if (Time_range_p1 != nullptr)
      XtPopdown(Time_range_p1->p1);
    XtPopdown(Issues_filter->shell);
    XtDestroyWidget(Issues_filter->shell);
    free(Issues_filter);
    Issues_filter = nullptr;
  }
  // Zeroed memory leaves the widgets this window lacks, such as t_name, as NULL, which
  // populate_filter_form then hands on. It comes from calloc, so it is released with free.
  auto *fw = static_cast<issues_filter_form_t *>(calloc(1, sizeof(issues_filter_form_t)));
  Issues_filter = fw;

  Arg shell_args[2];
  XtSetArg(shell_args[0], XmNiconName, "Filter");
  XtSetArg(shell_args[1], XtNiconic, False);
  const window_frame frame = make_window_frame(
      parent, {.shell_class = applicationShellWidgetClass, .title = "Issues Filter", .shell_args = shell_args,
               .num_shell_args = 2, .form_name = "IssueFilter", .icon = icon_pixmap, .menu_bar_name = "menuBar",
               .closed = window_closed});
  fw->shell = frame.shell;
  fw->f1 = frame.form;
  Widget bar = frame.menu_bar;
  Widget cascade = nullptr;
  Widget file = add_pulldown(bar, "File", "FilterFilePulldown", 'F', &cascade);
  entry(file, xmPushButtonWidgetClass, "Reset...", nullptr, 'R', "Ctrl<Key>r", "Ctrl+r", reset_filter);
  fw->b_save = entry(file, xmPushButtonWidgetClass, "SaveFilter", "Save Filter", 'S', "Ctrl<Key>s", "Ctrl+s",
                     save_setup);
  entry(file, xmPushButtonWidgetClass, "Save Filter As...", nullptr, 0, nullptr, nullptr, save_setup_as);
  fw->b_modify =
      entry(file, xmPushButtonWidgetClass, "Modify/Delete Filters...", nullptr, 0, nullptr, nullptr, mod_filter);
  XtManageChild(XmCreateSeparator(file, name_of("Separator"), nullptr, 0));
  entry(file, xmPushButtonWidgetClass, "Close", nullptr, 'C', nullptr, nullptr, IssuesFilterCancel);

  Widget options = add_pulldown(bar, "Options", "FilterOptionsPulldown", 'O', &cascade);
  fw->b_sort_order = entry(options, xmToggleButtonWidgetClass, "InvertSortOrder", "Invert sort order", 'I',
                           "Ctrl<Key>i", "Ctrl+i", OptionToggled);
  fw->b_sort_by_mod_date = entry(options, xmToggleButtonWidgetClass, "SortByModificationDate",
                                 "Sort by modification date", 'm', "Ctrl<Key>m", "Ctrl+m", OptionToggled);
  fw->b_case = entry(options, xmToggleButtonWidgetClass, "CaseInsensitiveMatching", "Case insensitive matching", 'C',
                     "Ctrl<Key>c", "Ctrl+c", OptionToggled);
  fw->b_match_type = entry(options, xmToggleButtonWidgetClass, "MatchWhileTyping", "Match while typing", 't',
                           "Ctrl<Key>t", "Ctrl+t", OptionToggled);
  // In a menu, Motif hides the indicator of a toggle that is off unless this is set.
  for (Widget t : {fw->b_sort_order, fw->b_sort_by_mod_date, fw->b_case, fw->b_match_type})
    XtVaSetValues(t, XmNvisibleWhenOff, True, nullptr);

  // Radio behaviour keeps the saved filters in this menu to one selected at a time.
  Arg radio[1];
  XtSetArg(radio[0], XmNradioBehavior, True);
  fw->filter_menu = XmCreatePulldownMenu(bar, name_of("FilterPullDown"), radio, 1);
  // Shared by the cascade button and the scrolled window below; the latter fills 11 of the 12
  // places, so adding more than one resource there needs a larger array.
  Arg args[12];
  Cardinal n = 0;
  XtSetArg(args[n], XmNsubMenuId, fw->filter_menu), n++;
  XtSetArg(args[n], XmNmnemonic, static_cast<KeySym>('i')), n++;
  fw->cb_filter = XmCreateCascadeButton(bar, name_of("Filter"), args, n);
  XtManageChild(fw->cb_filter);

  Widget help_cascade = nullptr;
  Widget help = add_pulldown(bar, "Help", "FilterHelpPulldown", 'H', &help_cascade);
  entry(help, xmPushButtonWidgetClass, "On Filter", nullptr, 'O', nullptr, nullptr, help_cb);
  // Motif places the help widget at the far end of the menu bar.
  XtVaSetValues(bar, XmNmenuHelpWidget, help_cascade, nullptr);
  XtManageChild(bar);

  // Footers along the bottom, the buttons and a separator above them.
  const window_t *footers = make_window_footers(fw->f1, "FilterCount", "FilterOptions");
  fw->message_text = footers->left_footer;
  Widget row = make_window_button_row(fw->f1, "buttons", fw->message_text, 5);
  button(row, "Ok", IssuesFilterOk);
  fw->b_apply = button(row, "Apply", IssuesFilterApply);
  Widget cancel = button(row, "Cancel", IssuesFilterCancel);
  XtManageChild(row);
  // Return triggers Apply, which filters and leaves the window open; Escape triggers Cancel.
  XtVaSetValues(fw->f1, XmNdefaultButton, fw->b_apply, XmNcancelButton, cancel, nullptr);
  Widget sep = make_window_separator(fw->f1, row, 5);

  // Built after the bar and the separator because it attaches to both. It takes the space left
  // between them, so resizing the window resizes the panel.
  n = 0;
  XtSetArg(args[n], XmNscrollingPolicy, XmAUTOMATIC), n++;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, bar), n++;
  XtSetArg(args[n], XmNtopOffset, 5), n++;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNbottomWidget, sep), n++;
  XtSetArg(args[n], XmNbottomOffset, 5), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 5), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightOffset, 5), n++;
  fw->sw = XmCreateScrolledWindow(fw->f1, name_of("FilterScrolledWindow"), args, n);
  fw->f2 = XmCreateForm(fw->sw, name_of("FilterForm"), nullptr, 0);
  XtAddCallback(fw->f2, XmNdestroyCallback, release_panel, nullptr);
  XtManageChild(fw->f2);
  XtManageChild(fw->sw);
  XtManageChild(fw->f1);
  set_filter_footer(fw);
  XtRealizeWidget(fw->shell);
  return fw;
}

// Without a Filter window the engine is still bound, with NULL controls. Without a main list the
// binding fails and neither the panel nor the dragging setting is touched.
void populate_filter_form(int first_time)
{
  issues_filter_form_t *fw = Issues_filter;
  const filter_controls_t controls = {fw != nullptr ? fw->f1 : nullptr, fw != nullptr ? fw->f2 : nullptr,
                                      fw != nullptr ? fw->t_name : nullptr, fw != nullptr ? fw->b_case : nullptr};
  if (!bind_list_filter(controls, first_time))
    return;
  if (first_time && fw != nullptr)
    fill_filter_window(fw);
  follow_dnd_setting();
}

Widget create_filter_menu(Widget form, Widget control)
{
  static const char *const ranks[] = {"1st", "2nd", "3rd", "4th"};
  return create_sort_rank_menu(form, control, ranks, 0);
}

// "Save Filter As..." is not touched, so a group with no saved filters can still store its first
// one.
void set_saved_filter_entries(issues_filter_form_t *fw, int found)
{
  show_saved_entries(fw->cb_filter, fw->b_modify, found != 0);
  XtSetSensitive(fw->b_save, found ? True : False);
}

// This updates the menu and its entries but leaves the window's settings alone: the id returned in
// chosen is not loaded, unlike in fill_filter_window.
int refill_filter_menu(issues_filter_form_t *fw, const char *id)
{
  // The entry keeps a filter's name only while one is selected.
  QnSetLabelString(fw->b_save, "Save Filter");
  char chosen[QN_FILTER_SETUP_ID_SIZE] = "";
  const int r = populate_filter_menu(App_name, id, fw->filter_menu, fw->b_save, chosen);
  const int found = r == 0 ? 1 : 0;
  set_saved_filter_entries(fw, found);
  return found;
}

void fill_filter_window(issues_filter_form_t *fw)
{
  set_allow_hide(1);
  set_issue_sort_hook(sort_view);
  // The offset is a setting of the shared form builder, so it is changed for this panel alone and
  // must be put back right after.
  set_populate_offset(90);
  populate_from_attrs(fw->f2, Attr, Attr_num, POPULATE_FILTER_PANEL);
  // Back to the builder's own offset for the forms built later.
  set_populate_offset(5);

  // Runs after populate_from_attrs, which leaves the chain of items on the panel form. Hidden
  // items get no sort menu.
  for (panel_item_t *p = panel_chain(fw); p != nullptr; p = p->next) {
    if (p->hide)
      continue;
    p->sort_menu = nullptr;
    if (p->attr_desc != nullptr && p->widget_id != nullptr && rankable(p->attr_desc->type))
      p->sort_menu = create_filter_menu(fw->f2, p->widget_id);
  }

  // The default setup (the unnamed one without a default) whenever the
  // file exists.
  QnSetLabelString(fw->b_save, "Save Filter");
  char chosen[QN_FILTER_SETUP_ID_SIZE] = "";
  const int r = populate_filter_menu(App_name, nullptr, fw->filter_menu, fw->b_save, chosen);
  set_saved_filter_entries(fw, r == 0 ? 1 : 0);
  // A result above 0 shows no saved-filter entries yet still loads the unnamed setup; a negative
  // result loads nothing.
  if (r >= 0)
    load_filter_setup(App_name, chosen[0] != '\0' ? chosen : nullptr);

  // Counters are attached after the setup has been loaded, so putting its values into the controls
  // does not set them off one by one.
  for (panel_item_t *p = panel_chain(fw); p != nullptr; p = p->next)
    if (!p->hide && p->widget_id != nullptr && p->attr_desc != nullptr && p->attr_desc->type != LABEL)
      QnAttachCounter(p->widget_id, count_em);

  // Both calls read the option toggles, so they come after the setup is loaded, and the typing
  // rule adjusts the text fields' callbacks once the counters are attached.
  apply_typing_rule(fw);
  set_filter_footer(fw);
}

void IssuesFilterDisplay(Widget, XtPointer, XtPointer)
{
  if (main_busy() || Issues_filter == nullptr)
    return;
  QnShowItem(Issues_filter->shell);
}

// The filter runs while the window is still up, and the busy state covers the whole step.
// IssuesFilterApply does the same but leaves the window open.
void IssuesFilterOk(Widget, XtPointer, XtPointer)
{
  if (main_busy() || Issues_filter == nullptr)
    return;
  filter_busy(1);
  my_do_filter();
  pop_down_filter_dialogs();
  XtPopdown(Issues_filter->shell);
  main_view_raise();
  filter_busy(0);
}

// Nothing is undone: the controls keep what was entered, and the main list stays as it was last
// filtered.
void IssuesFilterCancel(Widget, XtPointer, XtPointer)
{
  if (main_busy() || Issues_filter == nullptr)
    return;
  pop_down_filter_dialogs();
  if (Time_range_p1 != nullptr)
    popdown_shell(Time_range_p1->p1);
  XtPopdown(Issues_filter->shell);
}

void reset_filter(Widget, XtPointer, XtPointer)
{
  issues_filter_form_t *fw = Issues_filter;
  if (fw == nullptr)
    return;
  // Counting is held off while the controls are cleared, so the reset ends in one count instead of
  // one for each control changed.
  disable_count_em();
  for (panel_item_t *p = panel_chain(fw); p != nullptr; p = p->next) {
    // Comes before the checks below, so a rank is cleared even for an item whose control is
    // skipped.
    if (p->sort_menu != nullptr)
      QnSetOneOfMany(p->sort_menu, 0);
    Widget w = p->widget_id;
    if (w == nullptr || p->attr_desc == nullptr)
      continue;
    WidgetList kids = nullptr;
    // The case is chosen by the type the filter panel shows, which can differ from the attribute's
    // own type.
    const int kind = shown_type(p->attr_desc->type, POPULATE_FILTER_PANEL);
    switch (kind) {
    case TEXT_FIELD:
    case TIME_STAMP:
      QnSetString(w, "");
      break;
    // The cleared state here is not all off: the first toggle goes off and the second on. Notify
    // is False, so no callbacks run.
    case CHECK_BOX:
      if (QnGetKids(w, &kids) >= 2) {
        XmToggleButtonSetState(kids[0], False, False);
        XmToggleButtonSetState(kids[1], True, False);
      }
      break;
    case X_OF_MANY_LIST:
      QnDeselectAll(w);
      break;
    case LABEL:
    case TEXT_PANE:
      break;
    // The toggles of the remaining types are switched off; the class check passes over other
    // children, on which the toggle call would not be valid.
    default: {
      const int count = QnGetKids(w, &kids);
      for (int i = 0; i < count; i++)
        if (XmIsToggleButton(kids[i]))
          XmToggleButtonSetState(kids[i], False, False);
      break;
    }
    }
  }
  enable_count_em();
  // Clearing the text fields may have raised the flag through text_changed. Dropping it keeps the
  // next loss of focus from repeating the count made here.
  Text_changed = false;
  count_em();
}

// The first phrase starts with a capital and later ones are joined in lower case: date sort with
// case off gives "Date sort, case insensitive". With no option on, the footer is blank.
void set_filter_footer(issues_filter_form_t *fw)
{
  std::string text;
  const bool invert = toggle_on(fw->b_sort_order), date = toggle_on(fw->b_sort_by_mod_date);
  if (invert && date)
    text = "Inverse sort, date sort";
  else if (invert)
    text = "Inverse sort";
  else if (date)
    text = "Date sort";
  if (toggle_on(fw->b_case))
    text += text.empty() ? "Case insensitive" : ", case insensitive";
  if (toggle_on(fw->b_match_type))
    text += text.empty() ? "Match while typing" : ", match while typing";
  QnSetRightFooter(fw->f1, text.c_str());
}

// The two sort options change just the footer here; the sorter picks them up through sort_view
// when it next sorts. A change of case rule recounts at once unless the main window is busy.
void OptionToggled(Widget w, XtPointer, XtPointer)
{
  issues_filter_form_t *fw = Issues_filter;
  if (fw == nullptr)
    return;
  set_filter_footer(fw);
  if (w == fw->b_case && !main_busy())
    count_em();
  else if (w == fw->b_match_type)
    apply_typing_rule(fw);
}

// With a saved filter selected, the settings go straight under its name without a dialog. With
// none selected the name is "", and the dialog asks for one. The name is a copy owned here, so it
// is freed on both paths.
void save_setup(Widget, XtPointer, XtPointer)
{
  issues_filter_form_t *fw = Issues_filter;
  if (fw == nullptr || main_busy())
    return;
  char *name = current_filter_name(fw->filter_menu);
  if (name[0] != '\0')
    save_filter_setup(App_name, name, 0);
  else
    show_filter_save(fw->shell, fw->filter_menu, refill_current_filter_menu);
  free(name);
}

// Asks for a name even when a saved filter is selected, so the settings can be stored under
// another one.
void save_setup_as(Widget, XtPointer, XtPointer)
{
  if (Issues_filter == nullptr || main_busy())
    return;
  show_filter_save(Issues_filter->shell, Issues_filter->filter_menu, refill_current_filter_menu);
}

void mod_filter(Widget, XtPointer, XtPointer)
{
  if (Issues_filter != nullptr)
    show_mod_filter(Issues_filter->shell, Issues_filter->filter_menu, refill_current_filter_menu);
}
