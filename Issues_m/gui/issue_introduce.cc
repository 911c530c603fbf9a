// A new issue's submission (issue_introduce.h).
#include "issue_introduce.h"

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "activity_reasons.h"
#include "agent_actions.h"
#include "app_context.h"
#include "busy_cursor.h"
#include "client_server.h"
#include "error_log.h"
#include "issue_fields.h"
#include "issue_form.h"
#include "issue_modify.h"
#include "issue_snapshot.h"
#include "issue_submission.h"
#include "issue_text_panes.h"
#include "issues_globals.h"
#include "issues_startup.h"
#include "notices.h"
#include "pending_attach.h"
#include "qn_attr_desc.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_group_kinds.h"
#include "qn_path_expand.h"
#include "qn_reservations.h"
#include "qn_server_time.h"
#include "qn_session.h"
#include "state_permissions.h"
#include "text_panes.h"
#include "win_toolbox.h"

namespace {

// The history action of a new issue, and the agent's create and
// after-script actions.
enum { ACTION_INTRODUCE = 13, ACT_CREATE = 13, ACT_AFTER = 32 };
// The agent's answer for a submission handed to a slave site's remote
// before-script.
const int Handed_to_remote = -999;

issue_form_t *Intro_ip = nullptr;
file_summary_t *Array[2] = {nullptr, nullptr};
int Dismiss_it = 0;
char Dest[MOD_DEST_SIZE];
// The window's issue as it was before the form was read into it: an attempt
// that ends without the issue gives it back, so that Reset shows what it
// showed before.
file_summary_t *Item_save = nullptr;
// The window's pane texts from before the attempt (its templates): a failed
// attempt gives them back, so that Reset shows what it showed before.
char *Saved_panes[2] = {nullptr, nullptr};

void sensitive(Widget w, bool on)
{
  if (w != nullptr)
    XtSetSensitive(w, on ? True : False);
}

void drop_saved_panes(issue_form_t *ip, bool restore)
{
  give_saved_panes_back(ip, Saved_panes, restore);
}

void keep_item(file_summary_t *item)
{
  // The copy takes every value from the item: it needs no time from the
  // server.
  if (Item_save == nullptr)
    make_new_item_at(&Item_save, Attr, Attr_num, 0);
  copy_item(item, Item_save, Attr, Attr_num);
}

void give_item_back(file_summary_t *item)
{
  if (Item_save != nullptr && item != nullptr)
    copy_item(Item_save, item, Attr, Attr_num);
}

void drop_kept_item()
{
  if (Item_save != nullptr) {
    qn_free_summary_item(Attr, Item_save);
    Item_save = nullptr;
  }
}

// An attempt that ends before the agent was asked: the window stays in
// create status with the user's entries.
void end_early(issue_form_t *ip)
{
  give_item_back(ip->item);
  drop_kept_item();
  ip->status = ISSUE_BEING_CREATED;
  Array[0] = nullptr;
  Intro_ip = nullptr;
  give_submission_close_back(ip);
  busy(0);
}

// Gives the baton back without an issue.
void abandon_introduction()
{
  file_summary_t *none[1] = {nullptr};
  if (int r = qn_intro_complete(none, Attr, Attr_num, nullptr, nullptr))
    eprintf("introduce_new_issue: abandoning the introduction - [%d]\n", r);
}

// A pause between two requests for the baton. The wait stays modal (no
// input, no timers, no other socket is served: the server's answer is what
// the program waits for), but the windows are drawn again when uncovered,
// and a test's request for a widget dump is served.
void pause_with_windows_drawn(Display *dpy, int ms)
{
  XtAppContext ctx = get_app_context();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    XEvent ev;
    while (XCheckMaskEvent(dpy, ExposureMask, &ev) || XCheckTypedEvent(dpy, GraphicsExpose, &ev))
      XtDispatchEvent(&ev);
    while (ctx != nullptr && (XtAppPending(ctx) & XtIMSignal) != 0)
      XtAppProcessEvent(ctx, XtIMSignal);
    XFlush(dpy);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0)
      return;
    struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left));
  }
}

void set_issue_name(file_summary_t *item, const char *name)
{
  free(item->filename);
  item->filename = qn_strdup(name);
  free(item->sortname);
  item->sortname = sortname(name);
}

// The window reads as the new issue's: in review, its name in the titles.
void show_as_new_issue(issue_form_t *ip, const char *name)
{
  free(ip->issue_name);
  ip->issue_name = qn_strdup(name);
  back_to_review(ip, 1);
  for (Widget w : {ip->modify_toggle, ip->review_toggle, ip->print_button, ip->activity_button})
    sensitive(w, true);
  enable_state_item(ip->work_area);
  QnSetTitle(ip->shell, (std::string("Issue ") + name + "  (new)").c_str());
  XtVaSetValues(ip->shell, XmNiconName, name, nullptr);
  if (ip->find_dialog != nullptr && ip->find_dialog->p1 != nullptr)
    QnSetTitle(ip->find_dialog->p1, (std::string("Find - ") + name).c_str());
}

} // namespace

void introduce_new_issue(issue_form_t *ip, int dismiss)
{
  const char *fn = "introduce_new_issue";
  Dismiss_it = dismiss;
  hold_submission_close(ip);
  // The display answers the queries of the windows' masks while the form
  // is checked and the server asked; they are read once the agent works on
  // the issue, or before the first pause, notice or end, whichever comes
  // first. Until then no event is dispatched.
  busy_begin();

  if (verify_time_stamps(ip->work_area) != 0) {
    end_early(ip);
    return;
  }
  file_summary_t *item = ip->item;
  if (item == nullptr) {
    eprintf("%s: the window has no issue\n", fn);
    end_early(ip);
    return;
  }
  Intro_ip = ip;
  keep_item(item);
  panel_to_item(ip, item);
  if (title_is_blank(submission_title(item))) {
    notice_continue(ip->form, "Sorry, but you must fill in the title line.");
    end_early(ip);
    return;
  }

  // The group's highest number is asked only when this program knows of
  // issues at all; a name already taken moves on to the next number. When
  // the first approval wants the server's time too, both requests go out
  // before either answer is awaited.
  const bool approve = Num_possible_states > 0 && item->blessed_version != nullptr;
  const bool ask_highest = Summary_num != 0;
  int number = 0;
  time_t now = 0;
  bool asked = true;
  if (approve && ask_highest)
    asked = qn_server_time_and_highest(&now, &number) == 0;
  else if (ask_highest)
    asked = qn_highest_issue_request(&number) == 0;
  else if (approve)
    qn_get_server_time(&now);

  for (int i = 0; item->blessed_version != nullptr && i < Num_possible_states; i++) {
    free(item->blessed_version[i]);
    item->blessed_version[i] = nullptr;
  }
  if (approve) {
    const char *user = getenv("USER");
    char approval[QN_APPROVAL_SIZE];
    make_approval_string_at(approval, user != nullptr ? user : "", APPROVAL_CLIENT, now);
    item->blessed_version[0] = qn_strdup(approval);
  }
  free(item->latest_version);
  item->latest_version = qn_strdup("1.1");
  set_ft_index(item, Attr);
  Array[0] = item;
  Array[1] = nullptr;

  if (!asked) {
    eprintf("%s: Requesting the highest issue number\n", fn);
    exit(1);
  }
  number++;
  Display *dpy = XtDisplay(ip->shell);
  for (;;) {
    char name[QN_ISSUENAME_SIZE];
    make_issuename_string(name, number, qn_group_name());
    set_issue_name(item, name);
    dprintf("%s: How about '%s'?\n", fn, name);
    int result = QN_INTRO_ACCEPTED;
    for (;;) {
      if (qn_intro_request(Array, Attr, Attr_num, &result) != 0) {
        eprintf("%s: Requesting\n", fn);
        exit(1);
      }
      if (result != QN_INTRO_DENIED)
        break;
      // Another program introduces an issue of the group: ask again
      // after a pause, the windows masked meanwhile.
      busy_finish();
      pause_with_windows_drawn(dpy, INTRO_RETRY_PAUSE_MS);
    }
    if (result == QN_INTRO_NOT_UNIQUE) {
      dprintf("%s: Hmmmm\n", fn);
      number++;
      continue;
    }
    if (result == QN_INTRO_NOT_WRITABLE) {
      char *text = nullptr;
      qn_get_error_strings("Database write error", &text);
      notice(ip->form, text != nullptr ? text : "Database write error");
      free(text);
      end_early(ip);
      return;
    }
    if (result != QN_INTRO_ACCEPTED) {
      // An answer the server does not give: nothing is taken for granted.
      eprintf("%s: unexpected answer to the introduction request\n", fn);
      abandon_introduction();
      notice_continue(ip->form, "The server gave an unexpected answer to the request\n"
                                "to introduce a new issue: nothing was introduced.");
      end_early(ip);
      return;
    }
    break;
  }

  // The panes as they will be stored: read from the window and reflowed.
  take_window_panes(ip, Saved_panes);
  const std::string snapshot = issue_snapshot_path(item->filename);
  dprintf("%s: Creating issue snapshot [%s]\n", fn, snapshot.c_str());
  std::string why;
  if (write_issue_snapshot(snapshot, item, ip->pane_text, &why) != 0) {
    eprintf("%s: unable to open '%s' for write \n", fn, snapshot.c_str());
    abandon_introduction();
    drop_saved_panes(ip, true);
    const std::string text = "The new issue cannot be introduced: its snapshot\n" + snapshot +
                             "\ncannot be written (" + why + ").";
    notice_continue(ip->shell, text.c_str());
    end_early(ip);
    return;
  }
  do_introduce(ip, item);
  // The agent has the request: the windows are masked while it works (an
  // attempt that already ended unmasked them instead).
  busy_finish();
}

void do_introduce(issue_form_t *ip, file_summary_t *item)
{
  const char *fn = "do_introduce";
  char *extra = nullptr;
  if (!qn_permitted(Attr, 0, 0, &extra)) {
    free(extra);
    eprintf("%s: Not Permitted!?\n", fn);
    // The agent will not see the snapshot: it goes here.
    qn_remove(issue_snapshot_path(item->filename).c_str(), get_client_mode());
    // The baton goes back before the user reads why.
    qn_response_t refused{};
    refused.flag = -1;
    intro_done(0, &refused);
    notice_continue(ip->form, "Sorry, you are not allowed to create new Issues.\nPlease contact your Quarn admin.");
    return;
  }

  ip->form_status.guilt = 1;
  export_issue_to_agent(item);
  submission_destinations("do_introduce:", item->filename, extra, Dest);
  free(extra);

  if (peformBeforeScriptPrep(item->filename) != 0)
    dprintf("%s: WARNING - peformBeforeScriptPrep failed for issue [%s]\n", fn, item->filename);
  const char *tmp = getenv("QUARN_TMP");
  perform_procs(intro_success, intro_failure);
  perform(ACT_CREATE, item->filename, tmp != nullptr ? tmp : "", Dest, 0, 0, 1);
}

void intro_success(qn_response_t *response)
{
  if (int r = qn_release_vcs_daemon())
    eprintf("intro_success(): release vcs daemon - [%d]\n", r);
  intro_done(1, response);
}

void intro_failure(qn_response_t *response)
{
  if (int r = qn_release_vcs_daemon())
    eprintf("intro_failure(): release vcs daemon - [%d]\n", r);
  intro_done(0, response);
}

void intro_done(int succeeded, qn_response_t *response)
{
  issue_form_t *ip = Intro_ip;
  file_summary_t *item = ip != nullptr ? ip->item : nullptr;
  display_error_log("Introducing a new issue", response, ip != nullptr ? ip->shell : nullptr, nullptr);
  if (item == nullptr)
    succeeded = 0;

  char **reasons = nullptr;
  if (succeeded) {
    const char *state =
        Num_possible_states > 0 && Possible_states != nullptr ? Possible_states[0] : "Submitted";
    make_reasons(ACTION_INTRODUCE, state, "1.1", "---", &reasons);
    item->time_checked_in = -1;
  } else {
    Array[0] = nullptr;
  }
  char *no_issues[] = {nullptr};
  int recorded = 1;
  const int r = qn_intro_complete(Array, Attr, Attr_num, reasons, no_issues, &recorded);
  // Whether the window now shows an issue of the group.
  bool introduced = succeeded != 0;
  if (r != 0) {
    const std::string text = std::string("ERROR DURING THIS INTRO!\n") + "Error in ret from: qn_intro_complete()\n" +
                             "Please contact your Quarn Admin.\n" + "Error code: " + std::to_string(r) + "\n";
    notice_continue(QnMainWin(), text.c_str());
  } else if (succeeded && !recorded) {
    // The server did not record the issue: nothing of it is stored here
    // either, and the window goes on composing it.
    const std::string text = std::string("ERROR DURING THIS INTRO!\n") +
                             "The server did not record the new issue (answer 0).\n" +
                             "Please contact your Quarn Admin.\n";
    notice_continue(QnMainWin(), text.c_str());
    introduced = false;
  } else if (succeeded) {
    for (int n = 0; n < 2; n++)
      write_latest_text(item->filename, ip->pane_text[n] != nullptr ? ip->pane_text[n] : "", n);
    if (processPendingFileAttach() != 0)
      dprintf("intro_done(): processPendingFileAttach failed for issue [%s]\n", item->filename);
  }
  qn_free_string_array(reasons);
  Array[0] = nullptr;
  // Nothing was recorded: no refresh will bring this program's own issue.
  if (!introduced && ip != nullptr)
    ip->form_status.guilt = 0;
  drop_saved_panes(ip, !introduced);

  if (succeeded) {
    perform_procs(nullptr, nullptr);
    perform(ACT_AFTER, item->filename, Dest, 0);
  }
  clear_issue_export();
  Intro_ip = nullptr;
  if (ip == nullptr) {
    drop_kept_item();
    busy(0);
    return;
  }

  const int flag = response != nullptr ? response->flag : 1;
  const bool ended = introduced || flag == Handed_to_remote;
  if (ended) {
    show_as_new_issue(ip, item->filename);
  } else {
    give_item_back(item);
    ip->status = ISSUE_BEING_CREATED;
    // The toggle is reached through its box, which a composing window
    // keeps insensitive until now.
    for (Widget w : {ip->s_edit, ip->modify_toggle, ip->apply_button, ip->reset_button})
      sensitive(w, true);
  }
  drop_kept_item();
  give_submission_close_back(ip);
  busy(0);
  if (flag == Handed_to_remote)
    Dismiss_it = 1;
  if (ended && Dismiss_it)
    IssuesFormDestroy(ip->ok_button, ip, nullptr);
}
