// The Save Filter and Filter Modification dialogs.
#include "filter_dialogs.h"

#include <Xm/Xm.h>
#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "busy_cursor.h"
#include "equal_space_row.h"
#include "filter_setups.h"
#include "gui_client.h"
#include "help_window.h"
#include "lists_and_choices.h"
#include "list_filter.h"
#include "notices.h"
#include "win_toolbox.h"

// Lets the user save the current filter under a name, and rename, delete or mark saved filters as
// the startup default. Each dialog is built the first time it is shown and afterwards only hidden
// and shown again. Every parent shell has its own pair; the two globals hold the pair of the shell
// last asked for, and the button callbacks work on these globals. A show function therefore
// records the menu and its refill, then fetches the parent's pair, before it touches a dialog.
// After a change to the saved filters, the callbacks run the refill so that the Filter pulldown
// follows.
filter_save_w1_objects *Filter_save = nullptr;
filter_mod_w1_objects *Filter_mod = nullptr;

namespace {

// Motif's create functions take names as plain char pointers, so string literals need this cast.
char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

// A dialog shell over the parent with its form "MainForm"; the window
// manager's close runs cancel.
Widget dialog(Widget parent, const char *name, const char *title, XtCallbackProc cancel, Widget *form)
{
  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNtitle, title), n++;
  // The shell does nothing by itself on a close request; otherwise it would be unmapped without
  // going through cancel.
  XtSetArg(args[n], XmNdeleteResponse, XmDO_NOTHING), n++;
  XtSetArg(args[n], XmNallowShellResize, True), n++;
  Widget shell = XmCreateDialogShell(parent, name_of(name), args, n);
  Atom delete_window = XmInternAtom(XtDisplay(shell), name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(shell, delete_window, cancel, nullptr);
  n = 0;
  // The form stays up until a callback unmanages it, so a refused name leaves the dialog open for
  // another try. It is returned unmanaged, for the caller to fill before it is shown.
  XtSetArg(args[n], XmNautoUnmanage, False), n++;
  XtSetArg(args[n], XmNmarginWidth, 5), n++;
  XtSetArg(args[n], XmNmarginHeight, 5), n++;
  *form = XmCreateForm(shell, name_of("MainForm"), args, n);
  return shell;
}

void attach_below(Widget w, Widget above, int offset)
{
  // A null above marks the top row, which hangs from the form's upper edge instead of from another
  // widget.
  if (above == nullptr)
    XtVaSetValues(w, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, offset, nullptr);
  else
    XtVaSetValues(w, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above, XmNtopOffset, offset, nullptr);
}

// "Name:" and the name field under above; the field.
Widget name_row(Widget form, Widget above, Widget *bottom)
{
  Widget label = XmCreateLabel(form, name_of("Name:"), nullptr, 0);
  attach_below(label, above, 10);
  XtVaSetValues(label, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, nullptr);
  XtManageChild(label);
  Widget field = XmCreateTextField(form, name_of("FilterName"), nullptr, 0);
  attach_below(field, above, 5);
  // Attached to the label and to the form's right edge, the field grows with the dialog.
  // XmNmaxLength limits what can be typed to QN_FILTER_NAME_MAX characters.
  XtVaSetValues(field, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, label, XmNleftOffset, 5,
                XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5, XmNcolumns, 40, XmNmaxLength,
                static_cast<int>(QN_FILTER_NAME_MAX), nullptr);
  XtManageChild(field);
  *bottom = field;
  return field;
}

Widget default_toggle(Widget form, Widget above)
{
  Widget t = XmCreateToggleButton(form, name_of("Use as startup default"), nullptr, 0);
  attach_below(t, above, 5);
  XtVaSetValues(t, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, nullptr);
  XtManageChild(t);
  return t;
}

// The separator and the equal-width button row under above; the row.
Widget button_row(Widget form, Widget above)
{
  Widget sep = XmCreateSeparator(form, name_of("Separator"), nullptr, 0);
  attach_below(sep, above, 5);
  XtVaSetValues(sep, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  XtManageChild(sep);
  Arg args[8];
  Cardinal n = 0;
  XtSetArg(args[n], XmNheight, 30), n++;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, sep), n++;
  XtSetArg(args[n], XmNtopOffset, 5), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  // Tying the last row to the form's bottom as well makes the form's height end just below the
  // buttons.
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  Widget row = XmCreateEqualSpaceRow(form, name_of("buttons"), args, n);
  XtManageChild(row);
  return row;
}

Widget button(Widget row, const char *name, XtCallbackProc callback, XtPointer client_data = nullptr)
{
  Widget b = XmCreatePushButton(row, name_of(name), nullptr, 0);
  XtAddCallback(b, XmNactivateCallback, callback, client_data);
  XtManageChild(b);
  return b;
}

// client_data is the help file's name given to button when the Help button was made.
void help_cb(Widget w, XtPointer client_data, XtPointer call_data)
{
  ShowHelp(w, client_data, call_data);
}

// The form is unmanaged rather than the shell popped down, since a Motif dialog shell appears and
// disappears with its managed child. A null or already hidden form is left alone.
void popdown(Widget form)
{
  if (form != nullptr && XtIsManaged(form))
    XtUnmanageChild(form);
}

// The name a field holds, or "" after the notice that refuses it.
std::string checked_name(Widget parent, Widget field)
{
  char *text = QnTextFieldGetString(field);
  std::string name = text != nullptr ? text : "";
  free(text);
  // An empty name is itself refused, so callers can take an empty result as the sign of refusal.
  if (name.empty()) {
    notice_continue(parent, "Please enter a name");
    return "";
  }
  // A pasted tab or line break would split the name's line in the file.
  if (name.find_first_of("\t\r\n") != std::string::npos) {
    notice_continue(parent, "A filter name cannot hold a tab or a line break.");
    return "";
  }
  return name;
}

// Rows count from 1, as in Motif lists; a row without text gives an empty string.
std::string row_text(Widget list, int row)
{
  char *text = QnGetPanelListStr(list, row);
  std::string s = text != nullptr ? text : "";
  free(text);
  return s;
}

// The Filter window the dialogs were last shown for: its pulldown of saved
// filters, and its refill.
Widget Menu = nullptr;

int no_refill(const char *)
{
  return -1;
}

// Never null, because shown_for replaces a null refill by no_refill; the callbacks call it without
// a test.
filter_menu_refill_fn Refill = no_refill;

void shown_for(Widget menu, filter_menu_refill_fn refill)
{
  Menu = menu;
  Refill = refill != nullptr ? refill : no_refill;
}

// Fills the modification dialog from the file and the Filter pulldown.
void load_mod_dialog(filter_mod_w1_objects *m)
{
  load_filter_list(App_name, m->l_filters);
  const int rows = QnSizeOfList(m->l_filters);
  // Both branches give a string this function must free.
  char *current = Menu != nullptr ? current_filter_name(Menu) : strdup("");
  int chosen = 0;
  // Looks for the filter now chosen in the pulldown, so the dialog opens on it. An empty current
  // name skips the search.
  for (int r = 1; r <= rows && current[0] != '\0'; r++)
    if (row_text(m->l_filters, r) == current)
      chosen = r;
  free(current);
  // With no match the first row is taken; 0 remains only for an empty list, which gets an empty
  // name and a cleared toggle.
  if (chosen == 0 && rows > 0)
    chosen = 1;
  QnSetString(m->t_name, chosen > 0 ? row_text(m->l_filters, chosen).c_str() : "");
  // False suppresses FilterModSelect, so the name and the toggle are set here directly.
  if (chosen > 0)
    XmListSelectPos(m->l_filters, chosen, False);
  // A list item's data of 1 marks the startup default. The test of chosen comes first so that row
  // 0 is never asked for.
  XmToggleButtonSetState(m->b_default, chosen > 0 && QnGetListData(m->l_filters, chosen) == 1 ? True : False, False);
}

int selected_row(const filter_mod_w1_objects *m)
{
  return QnListFirstSelected(m->l_filters);
}

// The dialogs of each database's Filter window, by the shell they stand
// over: the globals are those of the window last asked.
struct kept_dialogs {
  filter_save_w1_objects *save = nullptr;
  filter_mod_w1_objects *mod = nullptr;
};
// The entry of Current_parent may lag behind the globals, which are authoritative for that shell;
// it is written when another shell is asked for.
std::map<Widget, kept_dialogs> Kept;
Widget Current_parent = nullptr;

// Swaps the globals to the parent's pair. If shell A has only its save dialog and B is asked for,
// A's entry keeps that dialog and the globals become null, so B builds its own; asking for A again
// brings its dialog back.
void dialogs_of(Widget parent)
{
  if (parent == Current_parent)
    return;
  if (Current_parent != nullptr)
    Kept[Current_parent] = kept_dialogs{Filter_save, Filter_mod};
  // Testing with count first avoids adding an empty entry for a shell not seen before.
  const kept_dialogs k = Kept.count(parent) != 0 ? Kept[parent] : kept_dialogs{};
  Filter_save = k.save;
  Filter_mod = k.mod;
  Current_parent = parent;
}

} // namespace

void show_filter_save(Widget parent, Widget menu, filter_menu_refill_fn refill)
{
  shown_for(menu, refill);
  dialogs_of(parent);
  // Comes after dialogs_of, so it is this parent's modification dialog that goes down; the two are
  // not shown together.
  if (Filter_mod != nullptr)
    popdown(Filter_mod->p1);
  if (Filter_save == nullptr) {
    auto *s = static_cast<filter_save_w1_objects *>(calloc(1, sizeof(filter_save_w1_objects)));
    s->w1 = dialog(parent, "FilterSave", "Save Filter", FilterSaveCancel, &s->p1);
    Widget bottom = nullptr;
    s->t_name = name_row(s->p1, nullptr, &bottom);
    s->b_default = default_toggle(s->p1, bottom);
    Widget row = button_row(s->p1, s->b_default);
    button(row, "Ok", FilterSaveOk);
    Widget cancel = button(row, "Cancel", FilterSaveCancel);
    button(row, "Help", help_cb, const_cast<char *>("Issues_filter_save.help"));
    // Makes the Escape key act as the Cancel button.
    XtVaSetValues(s->p1, XmNcancelButton, cancel, nullptr);
    Filter_save = s;
  }
  // Nothing is reset here, so a dialog shown again still has the name and toggle it was left with.
  QnShowItem(Filter_save->w1);
}

void FilterSaveOk(Widget, XtPointer, XtPointer)
{
  filter_save_w1_objects *s = Filter_save;
  if (s == nullptr)
    return;
  // The name is checked before the busy cursor is set, so a refusal has nothing to undo.
  const std::string name = checked_name(s->p1, s->t_name);
  if (name.empty())
    return;
  QN_FRAME_BUSY(s->w1, 1);
  // A negative result means the save failed; the dialog stays open with its input.
  if (save_filter_setup(App_name, name.c_str(), XmToggleButtonGetState(s->b_default) ? 1 : 0) < 0) {
    QN_FRAME_BUSY(s->w1, 0);
    return;
  }
  // The refill gets the new name, and only an answer above zero leads to loading the saved filter
  // and counting again.
  if (Refill(name.c_str()) > 0) {
    load_filter_setup(App_name, name.c_str());
    count_em();
  }
  QN_FRAME_BUSY(s->w1, 0);
  popdown(s->p1);
}

void FilterSaveCancel(Widget, XtPointer, XtPointer)
{
  if (Filter_save != nullptr)
    popdown(Filter_save->p1);
}

void show_mod_filter(Widget parent, Widget menu, filter_menu_refill_fn refill)
{
  shown_for(menu, refill);
  dialogs_of(parent);
  if (Filter_save != nullptr)
    popdown(Filter_save->p1);
  if (Filter_mod == nullptr) {
    auto *m = static_cast<filter_mod_w1_objects *>(calloc(1, sizeof(filter_mod_w1_objects)));
    m->w1 = dialog(parent, "FilterMod", "Filter Modification", FilterModCancel, &m->p1);
    Arg args[2];
    XtSetArg(args[0], XmNvisibleItemCount, 6);
    XtSetArg(args[1], XmNselectionPolicy, XmBROWSE_SELECT);
    m->l_filters = XmCreateScrolledList(m->p1, name_of("FilterList"), args, 2);
    // The list's parent is the scrolled window Motif puts around it. That window is the form's
    // child, so the attachments belong on it and the name row hangs below it.
    Widget sw = XtParent(m->l_filters);
    XtVaSetValues(sw, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 5, XmNleftAttachment, XmATTACH_FORM,
                  XmNleftOffset, 5, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5, nullptr);
    XtAddCallback(m->l_filters, XmNbrowseSelectionCallback, FilterModSelect, nullptr);
    XtManageChild(m->l_filters);
    Widget bottom = nullptr;
    m->t_name = name_row(m->p1, sw, &bottom);
    m->b_default = default_toggle(m->p1, bottom);
    Widget row = button_row(m->p1, m->b_default);
    m->b_modify = button(row, "Modify", FilterModModify);
    m->b_delete = button(row, "Delete", FilterModDelete);
    Widget cancel = button(row, "Cancel", FilterModCancel);
    button(row, "Help", help_cb, const_cast<char *>("Issues_filter_mod.help"));
    XtVaSetValues(m->p1, XmNcancelButton, cancel, nullptr);
    Filter_mod = m;
  }
  // Runs at each showing, not just the first, because filters may have been saved since.
  load_mod_dialog(Filter_mod);
  QnShowItem(Filter_mod->w1);
}

void FilterModSelect(Widget, XtPointer, XtPointer)
{
  filter_mod_w1_objects *m = Filter_mod;
  if (m == nullptr || QnSizeOfList(m->l_filters) == 0)
    return;
  // Without a selection the first row is used; the list is known to have one from the test above.
  int row = selected_row(m);
  if (row <= 0)
    row = 1;
  XmToggleButtonSetState(m->b_default, QnGetListData(m->l_filters, row) == 1 ? True : False, False);
  QnSetString(m->t_name, row_text(m->l_filters, row).c_str());
}

void FilterModModify(Widget, XtPointer, XtPointer)
{
  filter_mod_w1_objects *m = Filter_mod;
  if (m == nullptr)
    return;
  const int row = selected_row(m);
  if (row <= 0)
    return;
  // The old name comes from the list row, as the field may already hold the edited one.
  const std::string old_name = row_text(m->l_filters, row);
  const std::string new_name = checked_name(m->p1, m->t_name);
  if (new_name.empty())
    return;
  QN_FRAME_BUSY(m->w1, 1);
  // Only a real rename is compared with the list, since an unchanged name would match its own row.
  // With filters a and b, renaming b to a is refused, while keeping b and changing just the toggle
  // goes through.
  if (new_name != old_name)
    for (int r = 1; r <= QnSizeOfList(m->l_filters); r++)
      if (row_text(m->l_filters, r) == new_name) {
        notice_continue(m->p1, "Filter name already in use.");
        QN_FRAME_BUSY(m->w1, 0);
        return;
      }
  modify_filter(App_name, old_name.c_str(), new_name.c_str(), XmToggleButtonGetState(m->b_default) ? 1 : 0);
  // A null name tells the refill that no newly saved filter is involved.
  Refill(nullptr);
  // The reload selects afresh: the pulldown's current filter if it is listed, else the first row.
  load_mod_dialog(m);
  QN_FRAME_BUSY(m->w1, 0);
}

void FilterModDelete(Widget, XtPointer, XtPointer)
{
  filter_mod_w1_objects *m = Filter_mod;
  if (m == nullptr)
    return;
  const int row = selected_row(m);
  if (row <= 0)
    return;
  QN_FRAME_BUSY(m->w1, 1);
  delete_filter(App_name, row_text(m->l_filters, row).c_str());
  Refill(nullptr);
  load_mod_dialog(m);
  // With the last filter gone there is nothing left to modify, so the dialog closes.
  if (QnSizeOfList(m->l_filters) == 0)
    popdown(m->p1);
  QN_FRAME_BUSY(m->w1, 0);
}

void FilterModCancel(Widget, XtPointer, XtPointer)
{
  if (Filter_mod != nullptr)
    popdown(Filter_mod->p1);
}

// Reaches the pair in the globals only; pairs kept for other shells are not touched. change_db
// calls it just before it pops down the Filter window being left.
void pop_down_filter_dialogs()
{
  if (Filter_save != nullptr)
    popdown(Filter_save->p1);
  if (Filter_mod != nullptr)
    popdown(Filter_mod->p1);
}

void forget_filter_dialogs(Widget parent)
{
  // Brings the parent's pair into the globals and stores the previous shell's pair, so the frees
  // below hit the right records.
  dialogs_of(parent);
  // Only the records are freed; the dialog widgets are not destroyed here.
  free(Filter_save);
  free(Filter_mod);
  Filter_save = nullptr;
  Filter_mod = nullptr;
  Kept.erase(parent);
  // With no current parent, the next request stores nothing and looks its pair up again, even for
  // a new shell at the same address.
  Current_parent = nullptr;
}

// Returns the label of the first managed toggle that is set, or an empty string. The caller frees
// the result in either case.
char *current_filter_name(Widget menu)
{
  WidgetList kids = nullptr;
  const int count = menu != nullptr ? QnGetKids(menu, &kids) : 0;
  for (int i = 0; i < count; i++) {
    // A hidden entry may still be set and must not count as the choice.
    if (!XtIsManaged(kids[i]))
      continue;
    // Toggles can be widgets or gadgets, and each kind has its own call for reading the state.
    if ((XmIsToggleButton(kids[i]) && XmToggleButtonGetState(kids[i])) ||
        (XmIsToggleButtonGadget(kids[i]) && XmToggleButtonGadgetGetState(kids[i])))
      return QnGetLabelString(kids[i]);
  }
  return strdup("");
}
