// The issue window's widget tree, the list of open windows, the cache of
// closed ones, and the button sets its states show.
#include "issue_window.h"

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PanedW.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrollBar.h>
#include <Xm/ScrolledW.h>
#include <Xm/ToggleB.h>
#include <X11/Shell.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access_lists.h"
#include "app_resources.h"
#include "drawn_pictures.h"
#include "equal_space_row.h"
#include "gui_client.h"
#include "help_window.h"
#include "issue_text_panes.h"
#include "issues_globals.h"
#include "notices.h"
#include "panel_items.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_errors.h"
#include "qn_sum_types.h"
#include "win_toolbox.h"

issue_form_t *Issue_form_list = nullptr;

namespace {

void no_button(Widget, XtPointer, XtPointer) {}

issue_window_buttons_t Buttons = {no_button, no_button, no_button, no_button,
                                  no_button, no_button, no_button, no_button};

form_list_t *Form_list = nullptr;

// Shared by every window, made once.
Pixmap Icon_pix = None;
Pixmap Pilbo_pix = None;

constexpr int Icon_size = 64;
constexpr int Pilbo_size = 32;

char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

// The window's icon: a page with its corner folded and lines of text.
bool page(int x, int y, int size)
{
  const int left = 10, right = size - 11, top = 4, bottom = size - 5, fold = 14;
  if (x < left || x > right || y < top || y > bottom)
    return false;
  // Cuts off the corner above the diagonal. At size 64 the fold starts at x 39: the point (50, 10)
  // gives 11 > 6 and lies outside, while (50, 15) gives 11 = 11 and is drawn as the slanted edge.
  if (x - (right - fold) > y - top)
    return false;
  if (x == left || y == bottom || x == right || y == top || x - (right - fold) == y - top)
    return true;
  if (x == right - fold && y - top <= fold)
    return true;
  if (y == top + fold && x >= right - fold)
    return true;
  return y > top + fold + 2 && (y - top) % 5 == 0 && x > left + 4 && x < right - 4;
}

// The complaint's icon: a warning triangle with an exclamation mark.
bool warning(int x, int y, int size)
{
  const int top = 2, bottom = size - 3, mid = size / 2;
  if (y < top || y > bottom)
    return false;
  // Half the triangle's width grows linearly from 0 at the top to mid - 1 at the bottom: at size
  // 32 row 11 gives 9 * 15 / 27 = 5, so x 11 to 21 lies inside.
  const int half = (y - top) * (mid - 1) / (bottom - top);
  const int dx = x > mid ? x - mid : mid - x;
  if (dx > half)
    return false;
  if (dx >= half - 1 || y >= bottom - 1)
    return true;
  return dx <= 1 && ((y > top + 8 && y < bottom - 8) || (y > bottom - 6 && y < bottom - 3));
}

// The button comes back unmanaged, so the caller decides whether it shows; Activity and Objects
// depend on this.
Widget button(Widget parent, const char *name, XtCallbackProc callback, XtPointer client_data, Arg *args = nullptr,
              Cardinal n = 0)
{
  Widget b = XmCreatePushButton(parent, name_of(name), args, n);
  if (callback != nullptr)
    XtAddCallback(b, XmNactivateCallback, callback, client_data);
  return b;
}

// A button along the top edge, its right side against the widget (or the
// form's edge when none).
Widget top_button(Widget form, const char *name, Widget right_of, int offset, XtCallbackProc callback,
                  issue_form_t *ip)
{
  Arg args[5];
  Cardinal n = 0;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNtopOffset, 5), n++;
  if (right_of != nullptr) {
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_WIDGET), n++;
    XtSetArg(args[n], XmNrightWidget, right_of), n++;
  } else {
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  }
  XtSetArg(args[n], XmNrightOffset, offset), n++;
  return button(form, name, callback, ip, args, n);
}

// Left unmanaged: the labels share the top left corner with the Review/Modify box, and
// reset_controls() and show_complaints() choose what appears there.
Widget label(Widget form, const char *name, int top, int left)
{
  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNtopOffset, top), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, left), n++;
  return XmCreateLabel(form, name_of(name), args, n);
}

void help_cb(Widget w, XtPointer, XtPointer call_data)
{
  ShowHelp(w, const_cast<char *>("Issues_form.help"), call_data);
}

// The main form's name: the group's own name after "++ISSUES++" and its
// separator addresses the forms of each group by resource.
std::string form_name()
{
  const char *group = qn_group_name();
  std::string name = "IssueForm";
  // sizeof counts the terminating null, and that extra one skips the separator, so "++ISSUES++", a
  // separator and "tools" give "IssueFormtools". The length test keeps the pointer inside the
  // string; a group with nothing after the separator stays "IssueForm".
  if (group != nullptr && strcmp(group, Issues_Group_Spec) != 0 && strlen(group) > sizeof(Issues_Group_Spec))
    name += group + sizeof(Issues_Group_Spec);
  return name;
}

// Builds the tree once for a window, which keeps it through the cache. The form attachments name
// sibling widgets, so a sibling must exist before the one attached to it.
void build_window(issue_form_t *ip)
{
  Arg args[12];
  Cardinal n = 0;
  // Without this the shell would destroy itself when the window manager closes it. The close
  // callback has to decide, since the window may stay open or go into the cache with its widgets
  // intact.
  XtSetArg(args[n], XmNdeleteResponse, XmDO_NOTHING), n++;
  XtSetArg(args[n], XtNiconic, False), n++;
  ip->shell = XtAppCreateShell(App_name, App_class, topLevelShellWidgetClass, display, args, n);
  Atom delete_window = XmInternAtom(display, name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(ip->shell, delete_window, Buttons.close, ip);

  n = 0;
  XtSetArg(args[n], XmNmarginWidth, 0), n++;
  XtSetArg(args[n], XmNmarginHeight, 0), n++;
  Widget form = XmCreateForm(ip->shell, name_of(form_name().c_str()), args, n);
  ip->form = form;

  if (Icon_pix == None)
    Icon_pix = ink_picture(form, Icon_size, page);
  if (Pilbo_pix == None)
    Pilbo_pix = ink_picture(form, Pilbo_size, warning);
  QnCreateIconWindow(ip->shell, Icon_pix);

  n = 0;
  XtSetArg(args[n], XmNorientation, XmHORIZONTAL), n++;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNtopOffset, 5), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 5), n++;
  ip->s_edit = XmCreateRadioBox(form, name_of("s_edit"), args, n);
  ip->review_toggle = XmCreateToggleButton(ip->s_edit, name_of("Review"), nullptr, 0);
  ip->modify_toggle = XmCreateToggleButton(ip->s_edit, name_of("Modify"), nullptr, 0);
  for (Widget t : {ip->review_toggle, ip->modify_toggle}) {
    // Switching a radio box changes both toggles, so this callback runs for the one going off as
    // well as for the one going on.
    XtAddCallback(t, XmNvalueChangedCallback, Buttons.review_modify, ip);
    XtManageChild(t);
  }
  XtSetSensitive(ip->s_edit, False);
  XtManageChild(ip->s_edit);

  ip->no_mod_label = label(form, "No modifications permitted", 10, 20);
  ip->m_complaint_1 = label(form, "This form has been modified recently", 10, 5);
  n = 0;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNtopOffset, 1), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNleftWidget, ip->m_complaint_1), n++;
  XtSetArg(args[n], XmNleftOffset, 5), n++;
  XtSetArg(args[n], XmNlabelType, XmPIXMAP), n++;
  XtSetArg(args[n], XmNlabelPixmap, Pilbo_pix), n++;
  ip->m_pilbo = XmCreateLabel(form, name_of("PilboTheIcon"), args, n);

  ip->print_button = top_button(form, "Print", nullptr, 15, Buttons.print, ip);
  XtSetSensitive(ip->print_button, False);
  XtManageChild(ip->print_button);
  ip->attachments_button = top_button(form, "Attach", ip->print_button, 10, Buttons.attachments, ip);
  XtManageChild(ip->attachments_button);
  // Not managed here: show_activity_and_objects() shows this button and the next when the issue
  // has the matching file.
  ip->activity_button = top_button(form, "Activity", ip->attachments_button, 10, Buttons.activity, ip);
  ip->objects_button = top_button(form, "Objects", ip->activity_button, 10, Buttons.objects, ip);

  n = 0;
  XtSetArg(args[n], XmNheight, 30), n++;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNbottomOffset, 5), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 5), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightOffset, 5), n++;
  Widget row = XmCreateEqualSpaceRow(form, name_of("apply"), args, n);
  ip->ok_button = button(row, "Ok", Buttons.apply, ip);
  ip->apply_button = button(row, "Apply", Buttons.apply, ip);
  ip->reset_button = button(row, "Reset", Buttons.reset, ip);
  Widget cancel = button(row, "Cancel", Buttons.close, ip);
  Widget help = button(row, "Help", help_cb, nullptr);
  for (Widget b : {ip->ok_button, ip->apply_button, ip->reset_button})
    XtSetSensitive(b, False);
  for (Widget b : {ip->ok_button, ip->apply_button, ip->reset_button, cancel, help})
    XtManageChild(b);
  XtManageChild(row);
  // XmNcancelButton makes the Esc key press Cancel, which closes the window; the ignore_esc
  // resource leaves the key without that effect.
  if (!App_resource.ignore_esc)
    XtVaSetValues(form, XmNcancelButton, cancel, nullptr);

  n = 0;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, ip->print_button), n++;
  XtSetArg(args[n], XmNtopOffset, 5), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 5), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightOffset, 5), n++;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  // Leaves room for the button row below: its height of 30 plus its own bottom offset of 5.
  XtSetArg(args[n], XmNbottomOffset, 35), n++;
  Widget pane = XmCreatePanedWindow(form, name_of("FormPane"), args, n);

  n = 0;
  XtSetArg(args[n], XmNscrollingPolicy, XmAUTOMATIC), n++;
  XtSetArg(args[n], XmNpaneMinimum, 100), n++;
  ip->sw = XmCreateScrolledWindow(pane, name_of("FormWorkArea"), args, n);
  Widget horizontal = nullptr, vertical = nullptr;
  QnGetScrollBars(ip->sw, &horizontal, &vertical);
  for (Widget bar : {horizontal, vertical})
    if (bar != nullptr)
      XtVaSetValues(bar, XmNtraversalOn, False, nullptr);
  n = 0;
  XtSetArg(args[n], XmNverticalSpacing, 0), n++;
  ip->work_area = XmCreateForm(ip->sw, name_of("WorkForm"), args, n);
  XtManageChild(ip->work_area);
  XtManageChild(ip->sw);
  build_text_panes(ip, pane);
  XtManageChild(pane);
  XtManageChild(form);
}

void set_managed(Widget w, bool managed)
{
  if (w == nullptr)
    return;
  if (managed)
    XtManageChild(w);
  else
    XtUnmanageChild(w);
}

} // namespace

// Widgets keep the pointers they were given when built, so a later call changes the callbacks of
// new windows only.
void set_issue_window_buttons(const issue_window_buttons_t &buttons)
{
  auto pick = [](XtCallbackProc given) { return given != nullptr ? given : no_button; };
  Buttons.apply = pick(buttons.apply);
  Buttons.reset = pick(buttons.reset);
  Buttons.close = pick(buttons.close);
  Buttons.review_modify = pick(buttons.review_modify);
  Buttons.print = pick(buttons.print);
  Buttons.attachments = pick(buttons.attachments);
  Buttons.activity = pick(buttons.activity);
  Buttons.objects = pick(buttons.objects);
}

XtCallbackProc issue_window_close()
{
  return Buttons.close;
}

// ---- the list primitives

issue_form_t *AllocIssueFormNode()
{
  // The fields have to start as zero: the code tests widgets, texts and links for null, and status
  // 0 makes restrict_other_forms() pass over the window.
  return static_cast<issue_form_t *>(qn_calloc(1, static_cast<int>(sizeof(issue_form_t))));
}

issue_form_t *AddIssueFormNode(issue_form_t *node, issue_form_t *list)
{
  if (node == nullptr)
    return list;
  node->prev = nullptr;
  node->next = list;
  if (list != nullptr)
    list->prev = node;
  return node;
}

// Takes the node off the list and frees its name, texts and headers, but not the node or its
// widgets, as it goes on living in the cache. The caller stores the returned head.
issue_form_t *ReleaseIssueFormNode(issue_form_t *node, issue_form_t *list)
{
  if (node == nullptr || list == nullptr)
    return list;
  // The name doubles as the sign that a window is in use. It is null after a release, so a second
  // release changes nothing; a window must be given a name before it can be released.
  if (node->issue_name == nullptr) {
    eprintf("Invalid node. Ignoring...\n");
    return list;
  }
  for (char *&text : node->pane_text) {
    free(text);
    // Nulled because the struct outlives the texts: free_form_cache() frees the same fields again,
    // and that is harmless on null.
    text = nullptr;
  }
  clear_mod_headers(node);
  free(node->issue_name);
  node->issue_name = nullptr;

  issue_form_t *head = list;
  // In a list A, B, C: releasing A makes B the head with no prev; releasing B joins A and C and
  // keeps head A; releasing the last remaining node gives null.
  if (node == list && node->next == nullptr) {
    head = nullptr;
  } else if (node == list) {
    head = node->next;
    head->prev = nullptr;
  } else {
    if (node->prev != nullptr)
      node->prev->next = node->next;
    if (node->next != nullptr)
      node->next->prev = node->prev;
  }
  node->next = nullptr;
  node->prev = nullptr;
  return head;
}

void add_to_heap(issue_form_t *ip)
{
  auto *cell = static_cast<form_list_t *>(qn_calloc(1, static_cast<int>(sizeof(form_list_t))));
  cell->ip = ip;
  cell->next = Form_list;
  Form_list = cell;
}

issue_form_t *get_used_form()
{
  if (Form_list == nullptr)
    return nullptr;
  form_list_t *top = Form_list;
  Form_list = top->next;
  issue_form_t *ip = top->ip;
  free(top);
  // Replaces the FORM_IN_FLUX left by the release, on which the close callback would do nothing. A
  // guilt mark left from the previous issue would swallow the first complaint for the next one.
  ip->status = ISSUE_BEING_REVIEWED;
  ip->form_status.guilt = 0;
  return ip;
}

int form_cache_size()
{
  int n = 0;
  for (form_list_t *c = Form_list; c != nullptr; c = c->next)
    n++;
  return n;
}

// ---- windows

issue_form_t *IssuesCreateForm(int *is_new)
{
  issue_form_t *ip = get_used_form();
  if (ip != nullptr) {
    *is_new = 0;
  } else {
    *is_new = 1;
    ip = AllocIssueFormNode();
    build_window(ip);
  }
  // The window is on the list without a name yet, so open_window_for() cannot find it until the
  // caller sets issue_name.
  Issue_form_list = AddIssueFormNode(ip, Issue_form_list);
  return ip;
}

void ReleaseIssueForm(issue_form_t *ip)
{
  if (ip == nullptr)
    return;
  // Set first, so that a close arriving during the release finds FORM_IN_FLUX and is ignored by
  // IssuesFormDestroy().
  ip->status = FORM_IN_FLUX;
  // A record of the window's own goes now; one from Summary belongs to the list and is merely
  // forgotten, since a refresh may free it while the window is cached.
  if (ip->owns_item) {
    qn_free_summary_item(Attr, ip->item);
    ip->owns_item = 0;
  }
  ip->item = nullptr;
  add_to_heap(ip);
  if (ip->shell != nullptr)
    XtPopdown(ip->shell);
  Issue_form_list = ReleaseIssueFormNode(ip, Issue_form_list);
}

void free_form_cache()
{
  while (Form_list != nullptr) {
    form_list_t *cell = Form_list;
    Form_list = cell->next;
    issue_form_t *ip = cell->ip;
    // The chain of panel items hangs from the work area's user data, so it has to go while that
    // widget still exists.
    if (ip->work_area != nullptr)
      destroy_panel_items(ip->work_area);
    free(ip->find_dialog);
    free(ip->issue_name);
    for (char *text : ip->pane_text)
      free(text);
    clear_mod_headers(ip);
    // The window itself is never shown again: its widgets go with it.
    if (ip->shell != nullptr)
      XtDestroyWidget(ip->shell);
    free(ip);
    free(cell);
  }
}

int close_issue_windows(Widget notice_parent)
{
  // Checks all windows before releasing the first, so a refusal leaves everything open.
  // FORM_IN_FLUX also counts as being edited here.
  for (issue_form_t *ip = Issue_form_list; ip != nullptr; ip = ip->next)
    if (ip->status != ISSUE_BEING_REVIEWED) {
      std::string text = std::string("Issue ") + (ip->issue_name != nullptr ? ip->issue_name : "") +
                         " is being modified.  Please complete the modification and try again.";
      notice_continue(notice_parent, text.c_str());
      return 1;
    }
  // Each release moves the list head on, which ends the loop; the windows then lie in the cache
  // and are destroyed with it.
  while (Issue_form_list != nullptr)
    ReleaseIssueForm(Issue_form_list);
  free_form_cache();
  return 0;
}

void restrict_other_forms(Widget this_edit, int flag)
{
  for (issue_form_t *ip = Issue_form_list; ip != nullptr; ip = ip->next) {
    // A null this_edit exempts no window by its box. A window being composed is left out in both
    // directions, as its controls are set by create_new_issue().
    if (ip->status == 0 || ip->status == ISSUE_BEING_CREATED || ip->s_edit == this_edit)
      continue;
    XtSetSensitive(ip->s_edit, flag ? False : True);
    XtSetSensitive(ip->attachments_button, flag ? False : True);
    dprintf("%s Making attach btn for [%s] [%s]\n", "restrict_other_forms():",
            ip->issue_name != nullptr ? ip->issue_name : "", flag ? "inactive" : "active");
  }
}

void reset_controls(issue_form_t *ip)
{
  set_managed(ip->print_button, true);
  set_managed(ip->objects_button, false);
  set_managed(ip->activity_button, false);
  // Here the access list alone decides; display_old_issue() afterwards also checks the issue's
  // state and may swap the box for the label.
  const bool may_modify = user_on_access_list("Issue_modify") != 0;
  set_managed(ip->s_edit, may_modify);
  set_managed(ip->no_mod_label, !may_modify);
  set_managed(ip->m_complaint_1, false);
  set_managed(ip->m_pilbo, false);
}

void show_complaints(issue_form_t *ip)
{
  // With the Review/Modify box gone, no modification can be started through it from the outdated
  // view. Attach stays, and reset_controls() undoes the change when the window is reused.
  for (Widget w : {ip->s_edit, ip->objects_button, ip->activity_button, ip->print_button, ip->no_mod_label})
    set_managed(w, false);
  set_managed(ip->m_complaint_1, true);
  set_managed(ip->m_pilbo, true);
}

void issue_form_shells(std::vector<Widget> *shells)
{
  for (issue_form_t *ip = Issue_form_list; ip != nullptr; ip = ip->next) {
    if (ip->shell == nullptr) {
      eprintf("busy() - NULL shell in list.\n");
      continue;
    }
    shells->push_back(ip->shell);
  }
}
