// The life of an issue window: opening an existing issue, composing a new
// one, the OK/Apply/Reset/Cancel controls, the return to review and the
// window's reaction to the list refreshes.
#include <Xm/Xm.h>
#include <Xm/ToggleB.h>
#include <X11/Shell.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access_lists.h"
#include "agent_link.h"
#include "app_resources.h"
#include "busy_cursor.h"
#include "form_builder.h"
#include "group_setting.h"
#include "issues_startup.h"
#include "issue_form.h"
#include "issues_globals.h"
#include "list_filter.h"
#include "main_window.h"
#include "notices.h"
#include "panel_items.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_fmt.h"
#include "qn_info_file.h"
#include "qn_reservations.h"
#include "qn_shell_quote.h"
#include "state_permissions.h"
#include "table_text.h"
#include "text_panes.h"
#include "time_dialogs.h"
#include "win_toolbox.h"

namespace {

const char New_issue_name[] = "Under Construction";

// The item being opened while its texts are fetched.
file_summary_t *this_item = nullptr;
// 1 while a close is under way (its prompt runs a local event loop).
int Closing = 0;

Widget main_shell()
{
  return Issues_main_w1 != nullptr ? Issues_main_w1->w1 : nullptr;
}

issue_form_t *open_window_for(const char *name)
{
  if (name == nullptr)
    return nullptr;
  for (issue_form_t *ip = Issue_form_list; ip != nullptr; ip = ip->next)
    if (ip->issue_name != nullptr && strcmp(ip->issue_name, name) == 0 && ip->shell != nullptr)
      return ip;
  return nullptr;
}

// XMapRaised also brings back an iconified window, and the flush sends the request at once instead
// of waiting for the event loop. XtWindow needs a realized shell.
void raise_window(issue_form_t *ip)
{
  XtPopup(ip->shell, XtGrabNone);
  if (XtIsRealized(ip->shell)) {
    XMapRaised(XtDisplay(ip->shell), XtWindow(ip->shell));
    XFlush(XtDisplay(ip->shell));
  }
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

void sensitive(Widget w, bool on)
{
  if (w != nullptr)
    XtSetSensitive(w, on ? True : False);
}

void set_titles(issue_form_t *ip, const std::string &title, const char *icon, const std::string &find_title)
{
  QnSetTitle(ip->shell, title.c_str());
  XtVaSetValues(ip->shell, XtNiconName, icon, nullptr);
  // The find dialog survives in a cached window, so its title would otherwise still name the
  // previous issue.
  if (ip->find_dialog != nullptr && ip->find_dialog->p1 != nullptr)
    QnSetTitle(ip->find_dialog->p1, find_title.c_str());
}

// Tries the open itself, so a missing file and one that may not be read both give false.
bool readable(const std::string &path)
{
  FILE *fp = qn_fopen(path.c_str(), "r", get_client_mode());
  if (fp == nullptr)
    return false;
  qn_fclose(fp, get_client_mode());
  return true;
}

// "Activity" when the issue has an activity file, "Objects" when it has an
// objects file, beside "Activity" or, with that hidden, beside "Attach".
void show_activity_and_objects(issue_form_t *ip)
{
  const char *group = qn_group_name();
  // The record comes first because display_old_issue() calls this before it has set issue_name.
  const std::string name = ip->item != nullptr && ip->item->filename != nullptr ? ip->item->filename
                           : ip->issue_name != nullptr                          ? ip->issue_name
                                                                                : "";
  const bool activity = readable(std::string(qn_activity_dir(group)) + "/" + name);
  const bool objects = readable(std::string(qn_objects_dir(group)) + "/" + name);
  set_managed(ip->activity_button, activity);
  if (objects)
    XtVaSetValues(ip->objects_button, XmNrightWidget, activity ? ip->activity_button : ip->attachments_button,
                  nullptr);
  set_managed(ip->objects_button, objects);
}

bool may_modify(issue_form_t *ip)
{
  // orig_blessings counts states from 1 and the permission lookup from 0, so state 3 is asked for
  // as 2. It holds the state of the last panel fill, so call this after item_to_panel().
  return qn_permitted_from(Attr, ip->form_status.orig_blessings - 1) != 0 &&
         user_on_access_list("Issue_modify") != 0;
}

void both_panes_read_only(issue_form_t *ip)
{
  for (Widget t : ip->text)
    if (t != nullptr)
      QnTextDisallowEdits(t);
}

// Runs once for a widget tree, since a cached window keeps its panel. The sensitivity callbacks
// need the items that populate_from_attrs() makes, so they come after it.
void populate_panel(issue_form_t *ip)
{
  set_allow_x_y(1);
  set_time_range_cb(reinterpret_cast<XtPointer>(ShowTimeEntry));
  populate_from_attrs(ip->work_area, Attr, Attr_num, POPULATE_STATE_COLUMN);
  attach_sensitivity_callbacks(ip->work_area, Attr);
}

void focus_first_field(issue_form_t *ip)
{
  for (auto *item = static_cast<panel_item_t *>(QnGetUserData(ip->work_area)); item != nullptr; item = item->next)
    if (item->widget_id != nullptr && !item->hide) {
      QnSetFocus(item->widget_id);
      return;
    }
}

// A template of the group's tables reflowed as a pane text; "" when the
// group has none or it cannot be read.
char *template_text(const char *name)
{
  const std::string path = std::string(qn_table_dir()) + "/" + name;
  const int mode = get_client_mode();
  std::string text;
  whole_file_t got = read_whole_file(path.c_str(), text, mode, true);
  if (got != WHOLE_FILE_READ) {
    // A template that does not exist is normal and gives an empty pane in silence; a message
    // appears when the file exists but could not be opened or read.
    struct qn_stat st;
    if (got != WHOLE_FILE_NOT_OPENED || qn_stat(path.c_str(), &st, mode) == 0)
      eprintf("create_new_issue(): Unable to read [%s].\n", path.c_str());
    return qn_strdup("");
  }
  char *flowed = qn_fmt(text.c_str(), 80, 8, 202, QN_FMT_MEMORY);
  // An empty or failed reflow falls back to the raw text. Whichever branch returns, the caller
  // owns the result and frees it as pane_text.
  if (flowed != nullptr && *flowed != '\0')
    return flowed;
  free(flowed);
  return qn_strdup(text.c_str());
}

// The site's PRELOAD script run through the agent: the values it leaves
// in the preset file go into the new item.
void preload(issue_form_t *ip)
{
  const char *file = getenv("QUARN_PRELOAD");
  const char *group = getenv("QUARN_GROUP");
  if (Scripts.before_script[0] == '\0' || file == nullptr || group == nullptr)
    return;
  // The two paths may hold anything; the script is the site's own command.
  const std::string command = "QUARN_PRELOAD=" + shell_quote(file) + ";export QUARN_PRELOAD;" +
                              "QUARN_GROUP=" + shell_quote(group) + ";export QUARN_GROUP;" +
                              Scripts.before_script;
  const int result = qn_socket_system(command.c_str());
  dprintf("%s returned %d\n", command.c_str(), result);
  if (result == 0)
    qn_load_attr_file(Attr, ip->item, file);
  // Removed after a failure too, so that values left by this run cannot get into the next new
  // issue.
  qn_remove(file, get_client_mode());
}

void scroll_panel_to_start(issue_form_t *ip)
{
  Widget bars[2] = {nullptr, nullptr};
  QnGetScrollBars(ip->sw, &bars[0], &bars[1]);
  const char *lines[2] = {"Setting hsb\n", "Setting vsb\n"};
  for (int i = 0; i < 2; i++) {
    if (bars[i] == nullptr)
      continue;
    int minimum = 0, slider = 0, increment = 0, page = 0;
    QnScrollBarGetValues(bars[i], &minimum, &slider, &increment, &page);
    dprintf("%s", lines[i]);
    QnScrollBarSetValues(bars[i], minimum, slider, increment, page, True);
  }
}

} // namespace

// The result does not report success: 0 means that an open window was raised, while 1 covers a bad
// item, a failed read and a newly shown issue alike.
int get_and_display(file_summary_t *item)
{
  if (item == nullptr || item->filename == nullptr)
    return 1;
  if (issue_form_t *open = open_window_for(item->filename)) {
    raise_window(open);
    return 0;
  }
  this_item = item;
  busy(1);
  char *pane_text[2] = {nullptr, nullptr};
  if (get_latest_text(item->filename, pane_text) != 0) {
    std::string text = std::string("Failure reading \"latest\" files for Issue [") + item->filename + "].\n" +
                       "\nPlease contact your local Quarn administrator.\n";
    notice_continue(main_shell(), text.c_str());
    busy(0);
    return 1;
  }
  display_old_issue(pane_text, this_item);
  busy(0);
  return 1;
}

void display_old_issue(char **pane_text, file_summary_t *item)
{
  // Checked here too for callers that do not come through get_and_display(). The window already
  // holds its own texts, so the ones passed in are freed.
  if (issue_form_t *open = open_window_for(item->filename)) {
    raise_window(open);
    free(pane_text[0]);
    free(pane_text[1]);
    return;
  }
  int is_new = 0;
  issue_form_t *ip = IssuesCreateForm(&is_new);
  if (!is_new)
    reset_controls(ip);

  set_titles(ip, std::string("Issue ") + item->filename, item->filename, std::string("Find - ") + item->filename);
  ip->status = ISSUE_BEING_REVIEWED;
  // False for the last argument sets the toggle without running its callback, which would treat
  // the change as the user's.
  XmToggleButtonSetState(ip->review_toggle, True, False);
  XmToggleButtonSetState(ip->modify_toggle, False, False);
  for (Widget w : {ip->review_toggle, ip->modify_toggle, ip->s_edit})
    sensitive(w, true);

  // Has to precede show_activity_and_objects(), which takes the file name from the item. The
  // record stays the list's, so the window must not free it.
  ip->item = item;
  ip->owns_item = 0;
  show_activity_and_objects(ip);
  sensitive(ip->print_button, true);
  for (Widget b : {ip->ok_button, ip->apply_button, ip->reset_button})
    sensitive(b, false);
  both_panes_read_only(ip);

  if (is_new)
    populate_panel(ip);
  // restrict_other_forms() reached only the windows open when editing began, so one opened later
  // has to look at Constipated itself.
  sensitive(ip->s_edit, Constipated == 0);
  sensitive(ip->attachments_button, Constipated == 0);
  // Needed for a cached window last used to compose an issue, where create_new_issue() disabled
  // this item.
  enable_state_item(ip->work_area);

  ip->pane_text[0] = pane_text[0];
  ip->pane_text[1] = pane_text[1];
  load_text_areas(ip, ip->pane_text);
  // A copy of its own, since a refresh frees records and note_changed_issue_windows() finds the
  // new one by this name.
  ip->issue_name = qn_strdup(item->filename);
  item_to_panel(ip, item);

  if (!may_modify(ip)) {
    set_managed(ip->s_edit, false);
    set_managed(ip->no_mod_label, true);
    dprintf("display_old_issue: This user not permitted to modify\n");
    dprintf("   '%s'.\n", (std::string("Issue ") + item->filename).c_str());
  }
  XtPopup(ip->shell, XtGrabNone);
  focus_first_field(ip);
}

void create_new_issue()
{
  if (Constipated) {
    notice_continue(main_shell(), "Sorry, but I won't let you do that\nuntil you finish the form you are already\n"
                                  "working on.  Try again later.");
    return;
  }
  busy(1);
  int is_new = 0;
  issue_form_t *ip = IssuesCreateForm(&is_new);
  if (is_new) {
    populate_panel(ip);
  } else {
    if (App_resource.adjust_sb)
      scroll_panel_to_start(ip);
    reset_controls(ip);
  }

  ip->issue_name = qn_strdup(New_issue_name);
  set_titles(ip, "New Issue...", "New", "Find - New Issue");
  ip->status = ISSUE_BEING_CREATED;
  // Overrides reset_controls(): the box is shown for a new issue whatever the Issue_modify list
  // says, with both toggles fixed on Modify.
  set_managed(ip->s_edit, true);
  set_managed(ip->no_mod_label, false);
  sensitive(ip->review_toggle, false);
  sensitive(ip->modify_toggle, false);
  for (Widget b : {ip->ok_button, ip->apply_button, ip->reset_button, ip->attachments_button})
    sensitive(b, true);
  sensitive(ip->print_button, false);
  XmToggleButtonSetState(ip->review_toggle, False, False);
  XmToggleButtonSetState(ip->modify_toggle, True, False);

  for (int n = 0; n < 2; n++)
    if (ip->text[n] != nullptr)
      set_text_mode(ip->text[n], n);
  // The templates become the stored texts, so Reset returns the panes to them. The headers go in
  // after the texts are loaded.
  ip->pane_text[0] = template_text("Problem_template");
  ip->pane_text[1] = template_text("Solution_template");
  load_text_areas(ip, ip->pane_text);
  addTextPaneModHeaders(ip);

  ip->item = nullptr;
  // Order matters: the record is made, the preload script fills in its values, and item_to_panel()
  // then shows them. Reset later shows the same record again.
  make_new_item(&ip->item, Attr, Attr_num);
  ip->owns_item = 1;
  preload(ip);
  item_to_panel(ip, ip->item);
  disable_state_item(ip->work_area);

  XtPopup(ip->shell, XtGrabNone);
  focus_first_field(ip);
  restrict_other_forms(ip->s_edit, 1);
  Constipated = 1;
  busy(0);
}

void popup_issue_named(const char *issue_name)
{
  if (issue_name == nullptr) {
    eprintf("popup_issue() - NULL name passed.\n");
    return;
  }
  for (int i = 0; Summary != nullptr && i < Summary_num; i++)
    if (Summary[i] != nullptr && Summary[i]->filename != nullptr && strcmp(Summary[i]->filename, issue_name) == 0) {
      get_and_display(Summary[i]);
      return;
    }
  eprintf("popup_issue - Invalid issue name passed - %s\n", issue_name);
}

// A timer callback that owns its client data: the name must come from the heap, because it is
// freed here after use.
void popup_issue(XtPointer client_data, XtIntervalId *)
{
  char *name = static_cast<char *>(client_data);
  popup_issue_named(name);
  free(name);
}

void popup_new_issue(XtPointer, XtIntervalId *)
{
  create_new_issue();
}

void apply_issue_form(Widget w, XtPointer client_data, XtPointer)
{
  auto *ip = static_cast<issue_form_t *>(client_data);
  if (ip == nullptr || is_busy(ip->shell))
    return;
  // Ok and Apply share this callback; the pressed widget tells which one it was and goes on as
  // dismiss.
  const int dismiss = w == ip->ok_button ? 1 : 0;
  switch (ip->status) {
  case ISSUE_BEING_CREATED:
    // Set before the submission starts, so that a second press or a close in the meantime meets
    // FORM_IN_FLUX and does nothing to the issue.
    ip->status = FORM_IN_FLUX;
    introduce_new_issue(ip, dismiss);
    break;
  case ISSUE_BEING_MODIFIED:
    ip->status = FORM_IN_FLUX;
    if (modify_old_issue(ip, dismiss) != 0)
      notice_continue(ip->form, "Problems during issue modification");
    break;
  case FORM_IN_FLUX:
    eprintf("apply_issue_form: Huh... Where'd this come from ");
    eprintf("... FORM_IN_FLUX\a\n");
    break;
  case ISSUE_BEING_REVIEWED:
    eprintf("apply_issue_form: Huh... How'd we get here?! ");
    eprintf("... ISSUE_BEING_REVIEWED\a\n");
    break;
  default:
    eprintf("apply_issue_form: Huh... Where'd this come from ");
    eprintf("... FORM_STATUS was %d\a\n", ip->status);
    break;
  }
  hideIssueFileAttachPanel();
}

void reset_issue_form(Widget, XtPointer client_data, XtPointer)
{
  auto *ip = static_cast<issue_form_t *>(client_data);
  if (ip == nullptr)
    return;
  item_to_panel(ip, ip->item);
  load_text_areas(ip, ip->pane_text);
  // After the stored texts, because the change headers are added behind them.
  reset_text_headers(ip);
  resetIssueFileAttachPanel();
}

void IssuesFormDestroy(Widget, XtPointer client_data, XtPointer)
{
  auto *ip = static_cast<issue_form_t *>(client_data);
  // FORM_IN_FLUX covers a window being submitted or already cached. Closing covers a second close
  // that arrives while the prompt below runs its event loop.
  if ((ip != nullptr && ip->status == FORM_IN_FLUX) || Closing) {
    dprintf("IssuesFormDestroy() - Double destroy...ignoring\n");
    return;
  }
  if (ip == nullptr || ip->shell == nullptr || !XtIsWidget(ip->shell))
    return;
  Closing = 1;
  if (ip->status == ISSUE_BEING_MODIFIED &&
      notice_prompt(ip->shell,
                    "You may have made modifications to the form...\nDismissing this form will result in the loss "
                    "of those changes.",
                    "Yes, dismiss the form", "No, don't dismiss the form") == 0) {
    // Cleared on this way out as well, or no window could be closed any more.
    Closing = 0;
    return;
  }
  if (ip->status == ISSUE_BEING_CREATED) {
    Constipated = 0;
    restrict_other_forms(nullptr, 0);
    oob_refresh();
  } else if (ip->status == ISSUE_BEING_MODIFIED) {
    Constipated = 0;
    // An existing issue was locked on the server for the modification, so this branch has a step
    // that a new issue does not need.
    qn_mod_complete();
    restrict_other_forms(nullptr, 0);
    oob_refresh();
  }
  // The panes live on in the cache, so the pointer would stay valid but name a window no longer
  // open.
  if (Current_text != nullptr && (Current_text == ip->text[0] || Current_text == ip->text[1]))
    Current_text = nullptr;
  resetIssueFileAttachPanel();
  if (Time_entry_p1 != nullptr && Time_entry_p1->p1 != nullptr)
    XtPopdown(Time_entry_p1->p1);
  ReleaseIssueForm(ip);
  Closing = 0;
}

void back_to_review(issue_form_t *ip, int refresh)
{
  XmToggleButtonSetState(ip->review_toggle, True, False);
  XmToggleButtonSetState(ip->modify_toggle, False, False);
  for (Widget b : {ip->ok_button, ip->apply_button, ip->reset_button})
    sensitive(b, false);
  issueIsAtReview(ip->issue_name);
  ip->status = ISSUE_BEING_REVIEWED;
  clear_mod_headers(ip);
  restrict_other_forms(nullptr, 0);
  Constipated = 0;
  if (refresh) {
    item_to_panel(ip, ip->item);
    // The state may have changed with the submission, so the permission is worked out again from
    // the newly filled panel.
    if (!may_modify(ip)) {
      set_managed(ip->s_edit, false);
      set_managed(ip->m_complaint_1, false);
      set_managed(ip->no_mod_label, true);
    }
    show_activity_and_objects(ip);
  }
  both_panes_read_only(ip);
  load_text_areas(ip, ip->pane_text);
  oob_refresh();
}

void note_changed_issue_windows()
{
  // A modified issue: the window of it that did not make the change
  // complains, the one that did forgets that it did; the mark is spent
  // either way, so that the next refresh does not complain again. The
  // rebuild noted where it read them: only those, no second pass over all
  // the items (unless it read another array).
  const int *at = nullptr;
  const int known = filter_modified_items(Summary, Summary_num, &at);
  // A copy: a complaint shown may start another rebuild.
  const std::vector<int> where(at, at + (known > 0 ? known : 0));
  // A count of zero or more says how many positions were noted; a negative one means that the
  // whole of Summary is scanned. With known 2 and positions 4 and 9, just those two records are
  // visited.
  const int walk = known >= 0 ? known : Summary != nullptr ? Summary_num : 0;
  for (int n = 0; n < walk; n++) {
    const int i = known >= 0 ? where[static_cast<size_t>(n)] : n;
    // Checked on each turn because Summary may have been rebuilt, and be shorter, since the
    // positions were copied.
    if (i < 0 || i >= Summary_num)
      continue;
    file_summary_t *item = Summary[i];
    if (item == nullptr || item->merge_result != MODIFIED)
      continue;
    for (issue_form_t *ip = Issue_form_list; ip != nullptr; ip = ip->next) {
      if (ip->owns_item || ip->issue_name == nullptr || item->filename == nullptr ||
          strcmp(ip->issue_name, item->filename) != 0)
        continue;
      if (ip->form_status.guilt)
        ip->form_status.guilt = 0;
      else
        show_complaints(ip);
      break;
    }
    item->merge_result = ORIGINAL;
  }
  for (issue_form_t *ip = Issue_form_list; ip != nullptr; ip = ip->next) {
    if (ip->owns_item && ip->status == ISSUE_BEING_REVIEWED && ip->issue_name != nullptr) {
      // A new issue's window, once the list holds the issue: from now on it
      // follows the list's record like any other, its own copy gone. The
      // refresh that brought it is the window's own change.
      const int index = qn_summary_index(Summary, ip->issue_name);
      // Not found means the refresh has not brought the issue yet; the window keeps its own record
      // until a later one does.
      if (index >= 0) {
        qn_free_summary_item(Attr, ip->item);
        ip->item = Summary[index];
        ip->owns_item = 0;
        ip->form_status.guilt = 0;
      }
      continue;
    }
    // Leaves out a new issue that is still being composed or submitted, as its record is not in
    // the list yet.
    if (ip->owns_item || ip->issue_name == nullptr)
      continue;
    // The refresh freed the records it replaced: the window follows its
    // issue to the new one.
    const int index = qn_summary_index(Summary, ip->issue_name);
    // ip->item may point at freed memory by now, so it is replaced without being read, here by
    // null; the window stays open.
    if (index < 0) {
      dprintf("note_changed_issue_windows(): [%s] is no longer in the list\n", ip->issue_name);
      ip->item = nullptr;
      continue;
    }
    file_summary_t *item = Summary[index];
    // A record marked as new does not pass the first loop's test for MODIFIED, so the guilt mark
    // is cleared here.
    if (item->merge_result == NEW_GUY)
      ip->form_status.guilt = 0;
    ip->item = item;
  }
}

void ShowActivity(Widget, XtPointer client_data, XtPointer)
{
  Show_activity(static_cast<issue_form_t *>(client_data), Activity_p1);
}

void ShowObjects(Widget, XtPointer client_data, XtPointer)
{
  Show_objects(static_cast<issue_form_t *>(client_data), Objects_p1);
}

void showFileAttachments(Widget, XtPointer client_data, XtPointer)
{
  // Goes busy first, before the panel work for this window starts.
  issuesIsBusy(1, "showFileAttachments");
  show_FileAttachments(static_cast<issue_form_t *>(client_data), FileAttachments_p1);
}
