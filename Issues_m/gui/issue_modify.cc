// A modification of an existing issue (issue_modify.h).
#include "issue_modify.h"

#include <Xm/Protocols.h>
#include <Xm/Xm.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "activity_reasons.h"
#include "agent_actions.h"
#include "busy_cursor.h"
#include "client_server.h"
#include "error_log.h"
#include "issues_startup.h"
#include "issue_form.h"
#include "issue_snapshot.h"
#include "issue_submission.h"
#include "issues_globals.h"
#include "item_env.h"
#include "list_filter.h"
#include "notices.h"
#include "pending_attach.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_group_kinds.h"
#include "qn_info_file.h"
#include "qn_path_expand.h"
#include "qn_reservations.h"
#include "qn_server_time.h"
#include "qn_session.h"
#include "qn_socket_monitor.h"
#include "state_permissions.h"
#include "text_panes.h"
#include "win_toolbox.h"

namespace {

// History actions of a modification.
enum { ACTION_STATE_CHANGE = 23, ACTION_ALTERED = 27 };
// The agent's modify and after-script actions.
enum { ACT_MODIFY = 25, ACT_AFTER = 32 };
// The agent's answer for a modification handed to a slave site's remote
// before-script.
const int Handed_to_remote = -999;

issue_form_t *mod_ip = nullptr;
file_summary_t *p_issue_item = nullptr;
file_summary_t *item_save = nullptr;
file_summary_t *array[2] = {nullptr, nullptr};
int Dismiss_it = 0;
char Dest[MOD_DEST_SIZE];
// The window's stored pane texts from before the attempt: a failed attempt
// gives them back, so that what the window calls stored stays so.
char *Saved_panes[2] = {nullptr, nullptr};

void drop_saved_panes(bool restore)
{
  give_saved_panes_back(mod_ip, Saved_panes, restore);
}

// An attempt that ends before anything reached the agent: the window stays
// in modify status with the user's edits, the issue stays reserved.
int end_early(issue_form_t *ip)
{
  ip->status = ISSUE_BEING_MODIFIED;
  give_submission_close_back(ip);
  busy(0);
  return 0;
}

} // namespace

int fit_destinations(char *list)
{
  return fit_destinations(list, MOD_DEST_SIZE);
}

int fit_destinations(char *list, size_t room)
{
  if (strlen(list) < room)
    return 0;
  // The last separator that leaves a whole address before it.
  size_t cut = 0;
  for (char *at = strstr(list, ", "); at != nullptr && static_cast<size_t>(at - list) < room;
       at = strstr(at + 2, ", "))
    cut = static_cast<size_t>(at - list);
  list[cut] = '\0';
  return 1;
}

void cleanup_tmp_item()
{
  if (item_save != nullptr) {
    qn_free_summary_item(Attr, item_save);
    item_save = nullptr;
  }
}

int modify_old_issue(issue_form_t *ip, int dismiss)
{
  const char *fn = "modify_old_issue():";
  busy(1);
  Dismiss_it = dismiss;
  hold_submission_close(ip);

  if (verify_time_stamps(ip->work_area) != 0)
    return end_early(ip);

  mod_ip = ip;
  p_issue_item = ip->item;
  if (p_issue_item == nullptr) {
    eprintf("%s the window has no issue\n", fn);
    return end_early(ip);
  }
  // Both records below take their values from the issue or the form: they
  // need no time from the server.
  if (item_save == nullptr)
    make_new_item_at(&item_save, Attr, Attr_num, 0);
  copy_item(p_issue_item, item_save, Attr, Attr_num);

  char *extra = nullptr;
  if (!qn_permitted(Attr, ip->form_status.orig_blessings - 1, ip->form_status.new_blessings - 1, &extra)) {
    dprintf("modify_old_issue: Not Permitted!?\n");
    free(extra);
    notice_continue(ip->shell, "Sorry, you are not allowed to modify an Issue at the chosen state.");
    cleanup_tmp_item();
    return end_early(ip);
  }

  file_summary_t *scratch = nullptr;
  make_new_item_at(&scratch, Attr, Attr_num, 0);
  panel_to_item(ip, scratch);
  const bool untitled = title_is_blank(submission_title(scratch));
  qn_free_summary_item(Attr, scratch);
  if (untitled) {
    free(extra);
    notice_continue(ip->form, "Sorry, but you must keep the title field filled.");
    cleanup_tmp_item();
    return end_early(ip);
  }
  panel_to_item(ip, p_issue_item);
  // The window's item is the list's own: its row no longer shows it.
  held_item_changed();

  const char *user = getenv("USER");
  record_state_approvals(p_issue_item, ip->form_status.orig_blessings, p_issue_item->num_states,
                         Num_possible_states, user != nullptr ? user : "");
  time_t now = 0;
  qn_get_server_time(&now);
  free(p_issue_item->latest_version);
  p_issue_item->latest_version = qn_strdup("TBD");
  p_issue_item->last_modified_sec = now;
  array[0] = p_issue_item;
  array[1] = nullptr;

  // The panes as they will be stored: read from the window and reflowed.
  take_window_panes(ip, Saved_panes);

  const std::string snapshot = issue_snapshot_path(p_issue_item->filename);
  dprintf("%s Creating issue snapshot [%s]\n", fn, snapshot.c_str());
  std::string why;
  if (write_issue_snapshot(snapshot, p_issue_item, ip->pane_text, &why) != 0) {
    eprintf("%s Unable to open '%s' for WRITE \n", fn, snapshot.c_str());
    // Nothing has left the program: the issue is as it was.
    copy_item(item_save, p_issue_item, Attr, Attr_num);
    held_item_changed();
    cleanup_tmp_item();
    drop_saved_panes(true);
    array[0] = nullptr;
    free(extra);
    const std::string text = "The issue cannot be modified: its snapshot\n" + snapshot + "\ncannot be written (" +
                             why + ").";
    notice_continue(ip->shell, text.c_str());
    return end_early(ip);
  }

  ip->form_status.guilt = 1;
  export_issue_to_agent(p_issue_item);

  submission_destinations(fn, p_issue_item->filename, extra, Dest);
  free(extra);

  if (peformBeforeScriptPrep(p_issue_item->filename) != 0)
    dprintf("%s WARNING - peformBeforeScriptPrep failed for issue [%s]\n", fn, p_issue_item->filename);

  perform_procs(mod_success, mod_failure);
  perform(ACT_MODIFY, p_issue_item->filename, Dest, 1, 0, 1);
  return 0;
}

void mod_success(qn_response_t *response)
{
  mod_done(1, response);
}

void mod_failure(qn_response_t *response)
{
  if (item_save != nullptr && p_issue_item != nullptr) {
    copy_item(item_save, p_issue_item, Attr, Attr_num);
    held_item_changed();
  }
  mod_done(0, response);
}

void mod_done(int succeeded, qn_response_t *response)
{
  issue_form_t *ip = mod_ip;
  file_summary_t *item = p_issue_item;
  if (int r = qn_release_vcs_daemon())
    eprintf("mod_done(): release vcs daemon - [%d]\n", r);
  display_error_log("Modifying an existing issue", response, ip != nullptr ? ip->shell : nullptr, nullptr);

  bool recorded = false;
  char **reasons = nullptr;
  if (succeeded && item != nullptr && ip != nullptr) {
    free(item->latest_version);
    item->latest_version = qn_strdup(response != nullptr ? response->sccs_rid : "");
    const int action =
        item->num_states != ip->form_status.orig_blessings ? ACTION_STATE_CHANGE : ACTION_ALTERED;
    const char *state = "Submitted";
    if (Num_possible_states > 0 && Possible_states != nullptr && item->num_states >= 1 &&
        item->num_states <= Num_possible_states)
      state = Possible_states[item->num_states - 1];
    make_reasons(action, state, item->latest_version, "===", &reasons);
    item->time_checked_in = -1;
    if (processPendingFileAttach() != 0)
      dprintf("mod_done(): processPendingFileAttach failed for issue [%s]\n", item->filename);
    item->numFileAttach = static_cast<short>(countAssocFileAttachments(item));
    held_item_changed();
    char *no_issues[] = {nullptr};
    const int r = qn_mod_update(item, Attr, Attr_num, reasons, no_issues);
    if (r != 0) {
      const std::string text = std::string("ERROR DURING THIS MOD!\n") + "Error in ret from: qn_mod_update()\n" +
                               "Please contact your Quarn Admin.\n" + "Error code: " + std::to_string(r) + "\n";
      notice_continue(QnMainWin(), text.c_str());
    } else {
      recorded = true;
      for (int n = 0; n < 2; n++)
        write_latest_text(item->filename, ip->pane_text[n] != nullptr ? ip->pane_text[n] : "", n);
    }
  } else {
    array[0] = nullptr;
  }
  qn_free_string_array(reasons);
  cleanup_tmp_item();
  // Nothing was recorded: no refresh will bring this program's own change,
  // so the next one another program makes must not be taken for it.
  if (!recorded && ip != nullptr)
    ip->form_status.guilt = 0;
  drop_saved_panes(!succeeded);

  if (succeeded && item != nullptr) {
    perform_procs(nullptr, nullptr);
    perform(ACT_AFTER, item->filename, Dest, 1);
  }
  clear_issue_export();
  if (ip == nullptr) {
    busy(0);
    return;
  }
  give_submission_close_back(ip);
  const int flag = response != nullptr ? response->flag : 1;
  if (flag == Handed_to_remote)
    Dismiss_it = 1;
  mod_ip = nullptr;
  p_issue_item = nullptr;
  array[0] = nullptr;

  if (succeeded || flag == Handed_to_remote) {
    if (Dismiss_it) {
      back_to_review(ip, 0);
      busy(0);
      IssuesFormDestroy(ip->ok_button, ip, nullptr);
      qn_mod_complete();
    } else {
      back_to_review(ip, 1);
      qn_mod_complete();
      busy(0);
    }
  } else {
    ip->status = ISSUE_BEING_MODIFIED;
    busy(0);
    XRaiseWindow(XtDisplay(ip->shell), XtWindow(ip->shell));
  }
}
