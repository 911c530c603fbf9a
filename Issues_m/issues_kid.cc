// issues_kid: the agent of the Issues GUI. It connects back to its GUI,
// serves the remote file layer, and carries out the GUI's issue operations:
// fetching an issue's stored text, creating and modifying issues with the
// group's scripts and the mail commands, after-scripts, user scripts and
// commands, a change of universe and path expansion.
//
// Files of one create or modify, F being the request's filename:
//   S  F#<GUI pid>    the GUI's snapshot, handed to the scripts and left
//                     holding the stored text
//   W  F#<agent pid>  the working copy that goes to the daemon
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "actions_table.h"
#include "agent_frame.h"
#include "agent_ops.h"
#include "agent_runtime.h"
#include "attach_xfer.h"
#include "command_log.h"
#include "issue_actions.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_perform.h"
#include "vcs_steps.h"
#include "qn_shell_quote.h"
#include "revision_log.h"

namespace {

enum {
  ACT_GET = 12,
  ACT_CREATE = 13,
  ACT_SCRIPT = 22,
  ACT_MODIFY = 25,
  ACT_CHANGE_DB = 30,
  ACT_AFTER = 32,
  ACT_SHELL = 54,
  ACT_GET_VERSIONS = 56,
};

// A create or modify handed to the remote before-script of a slave site.
const int Handed_to_remote = -999;

// The snapshot the after-script gets; removed once it has run.
std::string After_filename;

// The script of a row and column; "" for an operation without scripts.
const char *script_of(int row, int col, bool before)
{
  if (row != ISSUE_ROW_CREATE && row != ISSUE_ROW_MODIFY)
    return "";
  const before_after_t &slot = scripts[row][col];
  return before ? slot.before_script : slot.after_script;
}

bool no_daemon(const char *fn)
{
  if (agent_vcsd_socket() != 0)
    return false;
  append_to_log((std::string(fn) + "(): No Vcs Daemon Connection").c_str());
  return true;
}

// Copies a file; a failure is logged as the command it stands for.
int copy_logged(const std::string &from, const std::string &to)
{
  int r = copy_file(from.c_str(), to.c_str());
  if (r != 0) {
    std::string line = "CMD:  copy_file " + from + " " + to + "\n";
    log_cmd(line.c_str(), r);
  }
  return r;
}

// The snapshot and the working copy that becomes it are this user's alone:
// nobody else may rewrite an issue on its way to the store. A failed copy
// removes S; its result.
int private_copy(const std::string &s, const std::string &w)
{
  chmod(s.c_str(), 0600);
  int r = copy_logged(s, w);
  if (r != 0) {
    unlink(s.c_str());
    return r;
  }
  chmod(w.c_str(), 0600);
  return 0;
}

void remove_both(const std::string &s, const std::string &w)
{
  unlink(s.c_str());
  unlink(w.c_str());
}

// A site mail command with its four arguments, one word each; its result
// is not used.
void mail(const char *command, const char *f, const char *email, const char *rev)
{
  std::string pid = std::to_string(agent_parent_pid());
  std::string line = std::string(command) + " " + shell_quote(f) + " " + shell_quote(email) + " " + shell_quote(rev) +
                     " " + shell_quote(pid.c_str());
  do_cmd(line.c_str());
}

// Fetches a version as text into target, which is made 0774 (owner and
// group all, others read) after success.
int fetch(int scramble, int cmd, const char *f, const char *rev, const char *rev2, const std::string &target)
{
  if (no_daemon("perform_get"))
    return 1;
  unlink(target.c_str());
  agent_vcs_cmd_t c{cmd, f, rev, rev2, "", 0, 0};
  int r = agent_vcs_command(scramble, c, nullptr, target.c_str(), "perform_get");
  if (r != 0)
    return r;
  chmod(target.c_str(), 0774);
  return 0;
}

int perform_get(int scramble, const char *filename, const char *rev)
{
  return fetch(scramble, VCS_CMD_GET, filename, rev, "", agent_pid_name(filename, agent_parent_pid()));
}

int perform_get_versions(int scramble, const char *filename, const char *source_dir, const char *rev,
                         const char *been_deleted)
{
  char *base = basename(filename);
  std::string target = std::string(source_dir) + "/" + agent_pid_name(base, agent_parent_pid());
  free(base);
  return fetch(scramble, ACT_GET_VERSIONS, filename, rev, been_deleted, target);
}

int perform_intro(int scramble, const char *filename, const char *email, int row)
{
  if (no_daemon("perform_intro"))
    return 1;
  const std::string s = agent_pid_name(filename, agent_parent_pid());
  const std::string w = agent_pid_name(filename, getpid());
  if (int r = private_copy(s, w))
    return r;
  if (int r = run_action_script(script_of(row, ISSUE_COL_LOCAL, true), "ISSUE_CREATE_BEFORE", {s.c_str(), email})) {
    remove_both(s, w);
    return r;
  }
  const char *remote_before = script_of(row, ISSUE_COL_REMOTE, true);
  if (site_is_slave() && *remote_before != '\0') {
    if (int r = copy_logged(w, s)) {
      remove_both(s, w);
      return r;
    }
    int r = run_action_script(remote_before, "CREATE_REMOTE_BEFORE", {s.c_str(), email});
    remove_both(s, w);
    return r == 0 ? Handed_to_remote : r;
  }

  agent_vcs_cmd_t c{VCS_CMD_INTRODUCE, filename, "", "", "", 0, 0};
  if (int r = agent_vcs_command(scramble, c, w.c_str(), nullptr, "perform_intro"))
    return r;

  if (*email != '\0') {
    if (int r = copy_logged(w, s)) {
      remove_both(s, w);
      return r;
    }
    mail("qn_issue_intro_mail", filename, email, "1.1");
  }
  After_filename = s;
  const char *remote_after = script_of(row, ISSUE_COL_REMOTE, false);
  if (*remote_after != '\0') {
    int r = copy_logged(w, s);
    if (r == 0)
      r = run_action_script(remote_after, "CREATE_REMOTE_AFTER", {s.c_str(), email});
    if (r != 0) {
      remove_both(s, w);
      return r;
    }
  }
  if (*remote_before != '\0') {
    int r = copy_logged(w, s);
    if (r == 0)
      r = run_action_script(remote_before, "CREATE_REMOTE_BEFORE", {s.c_str(), email});
    if (r != 0) {
      remove_both(s, w);
      return r;
    }
  }
  rename(w.c_str(), s.c_str());
  return 0;
}

void unload_list()
{
  append_to_log("invoking unloadFileAttachXferList()...");
  unloadFileAttachXferList();
}

// The listed attachment files as the GUI sent them, then W over S.
int restore_and_copy(const std::string &w, const std::string &s)
{
  append_to_log("invoking duplicateFileAttachList()...");
  duplicateFileAttachList();
  return copy_logged(w, s);
}

int perform_increment(int scramble, const char *filename, const char *email, int row)
{
  const char *fn = "perform_increment():";
  if (no_daemon("perform_increment"))
    return 1;
  const std::string s = agent_pid_name(filename, agent_parent_pid());
  const std::string w = agent_pid_name(filename, getpid());
  if (int r = private_copy(s, w))
    return r;

  append_to_log("invoking loadFileAttachXferList()...");
  char *dir = dirname(filename);
  char *base = basename(filename);
  if (loadFileAttachXferList(dir, base, agent_parent_pid()) != 0) {
    char text[3 * 1100];
    snprintf(text, sizeof text, "%s: WARNING loadFileAttachXferList( %s, %s %d) failed; No file attach activity\n", fn,
             dir, base, agent_parent_pid());
    append_to_log(text);
    dprintf("%s", text);
  }
  free(dir);
  free(base);
  append_to_log("invoking backupFileAttachList()...");
  backupFileAttachList();
  append_to_log(("ppid_filename: [" + s + "] delta_filename: [" + w + "]\n").c_str());

  if (int r = run_action_script(script_of(row, ISSUE_COL_LOCAL, true), "ISSUE_MODIFY_BEFORE", {s.c_str(), email})) {
    remove_both(s, w);
    unload_list();
    return r;
  }
  const char *remote_before = script_of(row, ISSUE_COL_REMOTE, true);
  if (site_is_slave() && *remote_before != '\0') {
    int r = restore_and_copy(w, s);
    if (r == 0) {
      r = run_action_script(remote_before, "MODIFY_REMOTE_BEFORE", {s.c_str(), email});
      if (r == 0)
        r = Handed_to_remote;
    }
    remove_both(s, w);
    unload_list();
    return r;
  }

  agent_vcs_cmd_t c{VCS_CMD_SAVE_TEXT, filename, "", "", "Nada", 0, 0};
  if (int r = agent_vcs_command(scramble, c, w.c_str(), nullptr, "perform_increment"))
    return r;

  if (*email != '\0') {
    if (int r = restore_and_copy(w, s)) {
      remove_both(s, w);
      unload_list();
      return r;
    }
    char rid[QN_RID_SIZE] = "";
    char delta[QN_RID_SIZE] = "";
    get_rid(rid, delta, log_filename());
    mail("qn_issue_mod_mail", filename, email, rid);
  }
  After_filename = s;
  const char *remote_after = script_of(row, ISSUE_COL_REMOTE, false);
  if (*remote_after != '\0') {
    int r = restore_and_copy(w, s);
    if (r == 0)
      r = run_action_script(remote_after, "MODIFY_REMOTE_AFTER", {s.c_str(), email});
    if (r != 0) {
      remove_both(s, w);
      return r;
    }
  }
  if (*remote_before == '\0') {
    rename(w.c_str(), s.c_str());
    unload_list();
    return 0;
  }
  int r = restore_and_copy(w, s);
  if (r == 0)
    r = run_action_script(remote_before, "MODIFY_REMOTE_BEFORE", {s.c_str(), email});
  if (r == 0)
    rename(w.c_str(), s.c_str());
  else
    remove_both(s, w);
  unload_list();
  return r;
}

int perform_script(int scramble, const char *filename, const char *cmd)
{
  const bool fetched = *filename != '\0';
  if (fetched) {
    if (int r = perform_get(scramble, filename, ""))
      return r;
    // The command's output starts a log of its own.
    unlink(log_filename());
  }
  int r = do_cmd(cmd);
  if (fetched)
    unlink(agent_pid_name(filename, agent_parent_pid()).c_str());
  return r;
}

// The after-script, when the row has one, then the snapshot goes: it has
// served its create or modify, with or without a script.
int perform_after(const char *email, int row)
{
  const char *after = script_of(row, ISSUE_COL_LOCAL, false);
  if (*after != '\0')
    run_action_script(after, row == ISSUE_ROW_CREATE ? "ISSUE_CREATE_AFTER" : "ISSUE_MODIFY_AFTER",
                      {After_filename.c_str(), email});
  if (!After_filename.empty())
    unlink(After_filename.c_str());
  After_filename.clear();
  return 0;
}

int change_db(const char *universe)
{
  // A directory that does not fit the buffer is refused, not cut: a cut
  // path would switch to another universe. The agent stays where it is.
  if (strlen(universe) + sizeof "QUARN_UNIVERSE_DIR=" > QN_UNIVERSE_ENV_SIZE) {
    append_to_log("QN_CHANGE_DB: universe directory too long");
    return 1;
  }
  char *env = agent_universe_env();
  snprintf(env, QN_UNIVERSE_ENV_SIZE, "QUARN_UNIVERSE_DIR=%s", universe);
  putenv(env);
  int ret = qn_dir_prep();
  if (ret != 0)
    qn_error_out(ret, "QN_CHANGE_DB: qn_dir_prep()");
  agent_forget_group();
  return 0;
}

int run_get(agent_call_t *call)
{
  return perform_get(call->scramble, call->req.filename, call->req.rev);
}

int run_get_versions(agent_call_t *call)
{
  return perform_get_versions(call->scramble, call->req.filename, call->req.dir_name, call->req.rev, call->req.rev2);
}

int run_create(agent_call_t *call)
{
  return perform_intro(call->scramble, call->req.filename, call->req.title, call->req.operation);
}

int run_modify(agent_call_t *call)
{
  return perform_increment(call->scramble, call->req.filename, call->req.title, call->req.operation);
}

int run_script(agent_call_t *call)
{
  return perform_script(call->scramble, call->req.filename, call->req.dir_name);
}

int run_cmd(agent_call_t *call)
{
  return perform_cmd(call->req.dir_name, call->req.filename);
}

int run_change_db(agent_call_t *call)
{
  return change_db(call->req.dir_name);
}

int run_after(agent_call_t *call)
{
  return perform_after(call->req.title, call->req.operation);
}

int run_shell(agent_call_t *call)
{
  return do_cmd(call->req.filename);
}

const agent_action_t Actions[] = {
  {ACT_GET, run_get},         {ACT_CREATE, run_create},     {ACT_SCRIPT, run_script},
  {ACT_MODIFY, run_modify},   {QN_ACTION_CMD, run_cmd},     {ACT_CHANGE_DB, run_change_db},
  {ACT_AFTER, run_after},     {ACT_SHELL, run_shell},       {QN_ACTION_EXPAND, agent_expand_text},
  {ACT_GET_VERSIONS, run_get_versions},
};

void load_scripts()
{
  memset(scripts, 0, sizeof scripts);
  load_action_scripts(set_actions);
}

const agent_program_t Program = {"Issues_kid", "IKD: handle_qn_request()\n", Actions,
                                 sizeof Actions / sizeof Actions[0], load_scripts, 0};

} // namespace

int main(int argc, char **argv)
{
  agent_main(argc, argv, &Program);
}
