// Moving an issue to another state from the shell.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "access_check.h"
#include "action_scripts.h"
#include "client_server.h"
#include "command_log.h"
#include "issue_cmds.h"
#include "issue_steps.h"
#include "issue_text_file.h"
#include "op_frame.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_perform.h"
#include "qn_reservations.h"
#include "qn_shell_quote.h"
#include "state_permissions.h"

namespace {

int Mod_requested = 0;

// The run's end: a granted reservation is completed whatever the status.
[[noreturn]] void do_exit(int status)
{
  if (Mod_requested)
    qn_mod_complete();
  Mod_requested = 0;
  append_to_log("*********** End of promote log file ***************");
  settle_command_log(status, "");
  fflush(stdout);
  fflush(stderr);
  exit(status >= 256 ? 255 : status);
}

// A refusal before the reservation: the command log the frame chose has
// nothing to tell and goes.
[[noreturn]] void refuse()
{
  unlink(log_filename());
  fflush(stderr);
  exit(1);
}

std::string script_line(const char *script, const std::string &issue_file, const std::string &mail)
{
  return std::string(script) + " " + shell_quote(issue_file.c_str()) + " " + shell_quote(mail.c_str());
}

// The index of the named state; an unknown one is refused.
int target_state(const char *state)
{
  int target = -1;
  for (int i = 0; i < Num_possible_states && target < 0; i++)
    if (strcmp(State_info[i], state) == 0)
      target = i;
  if (target < 0) {
    fprintf(stderr, "Invalid state - '%s'\n", state);
    refuse();
  }
  return target;
}

// The mail list of a permitted move to target; a move the user may not
// make is refused.
std::string permitted_mail(const file_summary_t *item, int target, const char *state)
{
  char *extra = nullptr;
  int allowed = qn_permitted(Attr, item->num_states - 1, target, &extra);
  const std::string mail = extra != nullptr ? extra : "";
  free(extra);
  if (!allowed) {
    fprintf(stderr, "Sorry, you are not permitted to promote Issue %s\nto the '%s' state.\n", item->filename, state);
    refuse();
  }
  return mail;
}

// Reserves the item at the server; a reservation not granted is refused
// with the server's reason.
void reserve_or_refuse(file_summary_t *item)
{
  file_summary_t *one[2] = {item, nullptr};
  int result = 0;
  if (qn_mod_request(one, Attr, Attr_num, &result) != 0) {
    fprintf(stderr, "allow_modify: Failure in qn_mod_request.");
    refuse();
  }
  switch (result) {
  case 0:
    break;
  case -3:
    fprintf(stderr, "%s\n", database_write_error_text().c_str());
    refuse();
  case -2:
    fprintf(stderr, "allow_modify: result == -2\n");
    refuse();
  case -1:
    fprintf(stderr, "Sorry, this issue is being modified by another user.\n");
    refuse();
  default:
    fprintf(stderr, "Unknown error -3.\n");
    refuse();
  }
  Mod_requested = 1;
}

// The end of a run that failed once the issue text was fetched.
[[noreturn]] void fail(issue_work_t &run, int status)
{
  run.give_back();
  unlink(run.issue_file.c_str());
  do_exit(status);
}

// Rewrites the fetched issue text from the item; the pane files it leaves
// are not needed.
void rewrite_issue_file(issue_work_t &run)
{
  std::string panes[2];
  std::string error;
  int generated = generate_issue_file(run.item, run.issue_file, issue_rewrite_t(), panes, &error);
  for (const std::string &f : panes)
    if (!f.empty())
      unlink(f.c_str());
  if (generated != 0) {
    fprintf(stderr, "%s", error.c_str());
    fprintf(stderr, "Unable to create temporary issue file.\n");
    fail(run, 1);
  }
}

// Runs the before-script on a copy of the issue text, which then stands
// for the text again; a script that fails ends the run.
void run_before_script(issue_work_t &run, const std::string &mail)
{
  set_quarn_action("PROMOTE_BEFORE");
  if (copy_whole_file(run.issue_file, run.safety) != 0) {
    fprintf(stderr, "Unable to create temporary issue file.\n");
    fail(run, 1);
  }
  int status = do_cmd(script_line(Scripts.modify.before, run.issue_file, mail).c_str());
  unlink(run.issue_file.c_str());
  if (status != 0) {
    run.give_back();
    if (notice_file(status))
      unlink(log_filename());
    else
      fprintf(stderr, "Error returned by MODIFY.BEFORE.\n");
    unlink(run.safety.c_str());
    fail(run, 1);
  }
  // The script reads the issue text; what it changed there is dropped.
  if (rename(run.safety.c_str(), run.issue_file.c_str()) != 0) {
    fprintf(stderr, "Unable to create temporary issue file.\n");
    fail(run, 1);
  }
}

} // namespace

void promote_issue(int index, const char *state)
{
  file_summary_t *item = Summary[index];
  const char *tmp = getenv("QUARN_TMP");
  if (tmp != nullptr && chdir(tmp) != 0)
    perror(tmp);

  const int target = target_state(state);
  const std::string mail = permitted_mail(item, target, state);
  reserve_or_refuse(item);

  if (item->blessed_version != nullptr) {
    const char *user = getenv("USER");
    record_state_approvals(item, item->num_states, target + 1, Num_possible_states, user != nullptr ? user : "");
    item->num_states = static_cast<short>(target + 1);
  }

  append_to_log("*********** Start of promote_issue log file ***************");
  issue_work_t run = begin_issue_work(item);
  if (fetch_issue_text(run.sock, item, run.issue_file) != 0) {
    fprintf(stderr, "Unable to get issue [%s].\n", item->filename);
    fail(run, 1);
  }

  rewrite_issue_file(run);
  if (Scripts.modify.before[0] != '\0')
    run_before_script(run, mail);

  int stored = perform_increment(run.sock, 0, item->filename, mail.c_str(), run.issue_file.c_str());
  run.give_back();
  if (stored != 0) {
    fprintf(stderr, "Unable to update issue [%s].\n", item->filename);
    fail(run, 1);
  }

  int r = record_issue_version(item, 23, State_info[target], "===");
  if (r != 0) {
    if (debug()) {
      fprintf(stderr, "ERROR DURING THIS MOD!\n");
      fprintf(stderr, "Error in ret from: qn_mod_update()\n");
      fprintf(stderr, "Please contact your Quarn Admin.\n");
      fprintf(stderr, "Error code: %d\n", r);
    }
    fail(run, 1);
  }

  if (Scripts.modify.after[0] != '\0') {
    set_quarn_action("PROMOTE_AFTER");
    do_cmd(script_line(Scripts.modify.after, run.issue_file, mail).c_str());
  }
  unlink(run.issue_file.c_str());
  do_exit(0);
}

int cmd_promote_issue(const cmd_run_t &run)
{
  if (check_access(access_operation(run.cmd.c_str(), run.group.c_str())) != 0)
    return 1;
  if (run.state == nullptr || *run.state == '\0') {
    fprintf(stderr, "Please specify a state to promote to.\n");
    return 1;
  }
  promote_issue(0, run.state);
}
