// Moving an issue to another state from the shell.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "access_check.h"
#include "action_scripts.h"
#include "activity_reasons.h"
#include "client_server.h"
#include "command_log.h"
#include "issue_cmds.h"
#include "issue_text_file.h"
#include "item_env.h"
#include "op_frame.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_info_file.h"
#include "qn_perform.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "qn_shell_quote.h"
#include "revision_log.h"
#include "state_permissions.h"
#include "vcsd_borrow.h"

namespace {

int Mod_requested = 0;

// The run's end: a granted reservation is completed whatever the status.
[[noreturn]] void do_exit(int status)
{
  if (Mod_requested)
    qn_mod_complete();
  Mod_requested = 0;
  append_to_log("*********** End of promote log file ***************");
  if (status != 0) {
    fprintf(stderr, "An error occurred during this operation.  Log info is in the file:\n");
    fprintf(stderr, "\t%s\n", log_filename());
  } else if (debug()) {
    fprintf(stderr, "Debug output is in the file:\n\t%s\n", log_filename());
  } else {
    unlink(log_filename());
  }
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

} // namespace

void promote_issue(int index, const char *state)
{
  file_summary_t *item = Summary[index];
  const char *tmp = getenv("QUARN_TMP");
  if (tmp != nullptr && chdir(tmp) != 0)
    perror(tmp);

  int target = -1;
  for (int i = 0; i < Num_possible_states && target < 0; i++)
    if (strcmp(State_info[i], state) == 0)
      target = i;
  if (target < 0) {
    fprintf(stderr, "Invalid state - '%s'\n", state);
    refuse();
  }

  char *extra = nullptr;
  int allowed = qn_permitted(Attr, item->num_states - 1, target, &extra);
  const std::string mail = extra != nullptr ? extra : "";
  free(extra);
  if (!allowed) {
    fprintf(stderr, "Sorry, you are not permitted to promote Issue %s\nto the '%s' state.\n", item->filename, state);
    refuse();
  }

  file_summary_t *one[2] = {item, nullptr};
  int result = 0;
  if (qn_mod_request(one, Attr, Attr_num, &result) != 0) {
    fprintf(stderr, "allow_modify: Failure in qn_mod_request.");
    refuse();
  }
  switch (result) {
  case 0:
    break;
  case -3: {
    char *text = nullptr;
    if (qn_get_error_strings("Database write error", &text) == 0 && text != nullptr)
      fprintf(stderr, "%s\n", text);
    else
      fprintf(stderr, "Database write error\n");
    free(text);
    refuse();
  }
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

  if (item->blessed_version != nullptr) {
    const char *user = getenv("USER");
    record_state_approvals(item, item->num_states, target + 1, Num_possible_states, user != nullptr ? user : "");
    item->num_states = static_cast<short>(target + 1);
  }

  append_to_log("*********** Start of promote_issue log file ***************");
  item_to_env(0, item, Attr);
  const std::string issue_file = issue_tmp_name(item->filename);
  const std::string safety = issue_file + "TMP";
  int sock = vcs_daemon_connect();
  auto give_back = [&] {
    if (sock != 0)
      vcs_daemon_disconnect(sock);
    sock = 0;
  };
  auto fail = [&](int status) {
    give_back();
    unlink(issue_file.c_str());
    do_exit(status);
  };
  const int mode = static_cast<int>(qn_convert_mode(item->mode, QN_MODE_LOCAL) & 0111);
  if (perform_get(sock, 0, item->filename, issue_file.c_str(), item->latest_version, item->is_binary, mode, 0,
                  item->expand_keywords, "") != 0) {
    fprintf(stderr, "Unable to get issue [%s].\n", item->filename);
    fail(1);
  }

  std::string panes[2];
  std::string error;
  int generated = generate_issue_file(item, issue_file, issue_rewrite_t(), panes, &error);
  for (const std::string &f : panes)
    if (!f.empty())
      unlink(f.c_str());
  if (generated != 0) {
    fprintf(stderr, "%s", error.c_str());
    fprintf(stderr, "Unable to create temporary issue file.\n");
    fail(1);
  }

  if (Scripts.modify.before[0] != '\0') {
    set_quarn_action("PROMOTE_BEFORE");
    if (copy_whole_file(issue_file, safety) != 0) {
      fprintf(stderr, "Unable to create temporary issue file.\n");
      fail(1);
    }
    int status = do_cmd(script_line(Scripts.modify.before, issue_file, mail).c_str());
    unlink(issue_file.c_str());
    if (status != 0) {
      give_back();
      if (notice_file(status))
        unlink(log_filename());
      else
        fprintf(stderr, "Error returned by MODIFY.BEFORE.\n");
      unlink(safety.c_str());
      fail(1);
    }
    // The script reads the issue text; what it changed there is dropped.
    if (rename(safety.c_str(), issue_file.c_str()) != 0) {
      fprintf(stderr, "Unable to create temporary issue file.\n");
      fail(1);
    }
  }

  int stored = perform_increment(sock, 0, item->filename, mail.c_str(), issue_file.c_str());
  give_back();
  if (stored != 0) {
    fprintf(stderr, "Unable to update issue [%s].\n", item->filename);
    fail(1);
  }

  char rid[QN_RID_SIZE] = "";
  char delta[QN_RID_SIZE] = "";
  get_rid(rid, delta, log_filename());
  free(item->latest_version);
  item->latest_version = qn_strdup(rid);
  item->time_checked_in = -1;
  char **reasons = nullptr;
  make_reasons(23, State_info[target], rid, "===", &reasons);
  char *no_issues[] = {nullptr};
  int r = qn_mod_update(item, Attr, Attr_num, reasons, no_issues);
  qn_free_string_array(reasons);
  if (r != 0) {
    if (debug()) {
      fprintf(stderr, "ERROR DURING THIS MOD!\n");
      fprintf(stderr, "Error in ret from: qn_mod_update()\n");
      fprintf(stderr, "Please contact your Quarn Admin.\n");
      fprintf(stderr, "Error code: %d\n", r);
    }
    fail(1);
  }

  if (Scripts.modify.after[0] != '\0') {
    set_quarn_action("PROMOTE_AFTER");
    do_cmd(script_line(Scripts.modify.after, issue_file, mail).c_str());
  }
  unlink(issue_file.c_str());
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
