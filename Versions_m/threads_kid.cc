// threads_kid: the agent of the Threads GUI. It connects back to its GUI,
// serves the remote file layer, and carries out the GUI's thread and
// project operations: saving, fetching, creating, fetching two versions
// for a comparison, extracting a versioned file, and the group's before-,
// after- and double-click scripts and the user's commands.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "actions_table.h"
#include "agent_buttons.h"
#include "agent_frame.h"
#include "agent_ops.h"
#include "command_log.h"
#include "qn_client_mode.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_info_file.h"
#include "qn_perform.h"
#include "vcs_steps.h"

namespace {

enum { SLOT_COUNT = 6 };

// These numbers index Slots and also arrive from the GUI as req.operation in perform_after. The
// table in set_buttons repeats them as plain literals, so a renumbering has to be made in both
// places.
enum {
  SLOT_CREATE = 0,
  SLOT_SAVE = 1,
  SLOT_DOUBLE_CLICK = 2,
  SLOT_EXTRACT_FILE = 3,
  SLOT_EXTRACT_THREAD = 4,
  SLOT_EXTRACT_PROJECT = 5,
};

// Action numbers are a separate series from the slot numbers: a save is action 10 but slot 1. The
// after-scripts share the single action 32, with the slot carried in req.operation.
enum {
  ACT_SAVE = 10,
  ACT_GET = 12,
  ACT_CREATE = 13,
  ACT_DIFF = 17,
  ACT_AFTER = 32,
  ACT_DOUBLE_CLICK = 36,
  ACT_EXTRACT_FILE = 38,
  ACT_EXTRACT_THREAD = 39,
  ACT_EXTRACT_PROJECT = 40,
};

// Cleared by load_scripts and filled by set_buttons. The operations read the before_script of
// their slot; the after_script is read in perform_after alone.
before_after_t Slots[SLOT_COUNT];

// The environment keeps pointing into these.
char Increment_env[sizeof "QUARN_INCREMENT_RELEASE=" + 12];
// The sizeof of the literal already counts a terminating null, so a filename2 that fills its whole
// field still fits.
char Info_env[sizeof "QUARN_INFO_FILE=" + sizeof(qn_request_t::filename2)];

// Picks between the PROJECT_ and THREAD_ event names handed to run_action_script.
bool projects()
{
  return is_projects_group(qn_group_name()) != 0;
}

// True tells the caller to give up, which the operations here do by returning 1. A socket value of
// 0 counts as no connection.
bool no_daemon(const char *fn)
{
  if (agent_vcsd_socket() != 0)
    return false;
  append_to_log((std::string(fn) + "(): No Vcs Daemon Connection").c_str());
  return true;
}

// Fetches a version of the item as text into dir/item, made 0774 (owner
// and group all, others read) after success.
int perform_get(int scramble, const char *filename, const char *dir_name, const char *rev)
{
  if (no_daemon("perform_get"))
    return 1;
  const std::string target = std::string(dir_name) + "/" + filename;
  // The earlier copy goes first, so that after a failed fetch it cannot be mistaken for the
  // requested version.
  unlink(target.c_str());
  agent_vcs_cmd_t c{VCS_CMD_GET, filename, rev, "", "", 0, 0};
  if (int r = agent_vcs_command(scramble, c, nullptr, target.c_str(), "perform_get"))
    return r;
  // chmod sets the bits exactly as given, whereas a mode given at file creation would be cut by
  // the umask.
  chmod(target.c_str(), 0774);
  return 0;
}

// Saves a file of req.dir_name as a new version. A nonzero result of the before-script is returned
// as it is, and nothing has been sent by then.
int perform_merge_delta(const qn_request_t &req, int scramble)
{
  // This comes ahead of the before-script so that the variable is already set when the script
  // starts. The 12 spare bytes hold the longest int, -2147483648, which takes 11 characters.
  snprintf(Increment_env, sizeof Increment_env, "QUARN_INCREMENT_RELEASE=%d", req.option);
  putenv(Increment_env);
  if (no_daemon("perform_merge_delta"))
    return 1;
  const char *comment = req.title[0] != '\0' ? req.title : "NO COMMENT SUPPLIED";
  const std::string sent = std::string(req.dir_name) + "/" + req.filename;
  if (int r = run_action_script(Slots[SLOT_SAVE].before_script,
                               projects() ? "PROJECT_MODIFY_BEFORE" : "THREAD_MODIFY_BEFORE",
                               {req.filename, req.rev, sent.c_str()}))
    return r;
  agent_vcs_cmd_t c{VCS_CMD_SAVE_TEXT, req.filename, req.rev, req.rev2, comment, req.option, 0};
  bool log_arrived = false;
  // Removal of the sent file hangs on log_arrived and not on r: as long as no log has arrived, the
  // file stays on disk whatever the result was.
  int r = agent_vcs_command(scramble, c, sent.c_str(), nullptr, "perform_merge_delta", &log_arrived);
  if (log_arrived)
    unlink(sent.c_str());
  return r;
}

// Introduces an item from a file in the agent's own directory, not in req.dir_name, and leaves
// that file there afterwards. The script is told version 1.1, but the command itself carries no
// version.
int perform_intro(const qn_request_t &req, int scramble)
{
  snprintf(Info_env, sizeof Info_env, "QUARN_INFO_FILE=%s", req.filename2);
  putenv(Info_env);
  if (no_daemon("perform_intro"))
    return 1;
  if (int r = run_action_script(Slots[SLOT_CREATE].before_script,
                               projects() ? "PROJECT_CREATE_BEFORE" : "THREAD_CREATE_BEFORE", {req.filename, "1.1"}))
    return r;
  const std::string sent = std::string(agent_workdir()) + "/" + req.filename;
  agent_vcs_cmd_t c{VCS_CMD_INTRODUCE, req.filename, "", "", "", 0, 0};
  return agent_vcs_command(scramble, c, sent.c_str(), nullptr, "perform_intro");
}

// Two versions side by side for the GUI's comparison: left.<GUI pid> and
// right.<GUI pid> in the agent's directory.
int perform_diff(const qn_request_t &req, int scramble)
{
  // The request names two items: filename at rev becomes the left side, dir_name at rev2 the
  // right. Here dir_name holds an item name, not a directory.
  const std::string dir = agent_workdir();
  const std::string pid = std::to_string(agent_parent_pid());
  if (int r = perform_get(scramble, req.filename, dir.c_str(), req.rev))
    return r;
  // The first fetch has to be renamed before the second starts. When both sides are versions of
  // the same item they land on the same path, and perform_get would unlink the left one.
  if (rename((dir + "/" + req.filename).c_str(), (dir + "/left." + pid).c_str()) != 0)
    return -1;
  if (int r = perform_get(scramble, req.dir_name, dir.c_str(), req.rev2))
    return r;
  if (rename((dir + "/" + req.dir_name).c_str(), (dir + "/right." + pid).c_str()) != 0)
    return -1;
  return 0;
}

// Extracts one version to the path in filename2. The before-script runs first and can stop the
// extraction before a directory is made or an old copy removed.
int perform_get_threadfile(const qn_request_t &req, int scramble)
{
  const mode_t add = qn_convert_mode(req.mode, QN_MODE_LOCAL);
  if (no_daemon("perform_get_threadfile"))
    return 1;
  const char *dest = req.filename2;
  if (int r = run_action_script(Slots[SLOT_EXTRACT_FILE].before_script, "EXTRACT_FILE_BEFORE",
                               {req.filename, req.rev, dest}))
    return r;
  make_local_dir(dest);
  // An earlier extraction at dest is read-only because of the chmod below. Unlinking it needs
  // write permission on the directory only, not on the file.
  unlink(dest);
  // A nonzero option puts the word DELETED in the field that perform_merge_delta fills with rev2.
  agent_vcs_cmd_t c{VCS_CMD_GET, req.filename, req.rev, req.option != 0 ? "DELETED" : "", "", req.expand_keywords,
                    req.is_binary};
  int r = agent_vcs_command(scramble, c, nullptr, dest, "perform_get_threadfile");
  if (r == 0) {
    // A read-only copy with the stored execute bits.
    struct stat st;
    // The mask 07777 drops the file type bits of st_mode. A file on disk with 0644 and an add of
    // 0111 gives 0755, and without the write bits 0555. If stat fails, the mode is add plus read
    // permission for the owner.
    if (stat(dest, &st) == 0)
      chmod(dest, ((st.st_mode & 07777) | add) & ~static_cast<mode_t>(0222));
    else
      chmod(dest, add | 0400);
  }
  return r;
}

// Returns 0 in each case and drops the script's own result, so a failing after-script does not
// turn the action into a failure.
int perform_after(const qn_request_t &req)
{
  const int slot = req.operation;
  // The slot comes straight from the request, so the range test has to precede the indexing.
  if (slot < 0 || slot >= SLOT_COUNT || Slots[slot].after_script[0] == '\0')
    return 0;
  const char *after = Slots[slot].after_script;
  switch (slot) {
  case SLOT_CREATE:
    run_action_script(after, projects() ? "PROJECT_CREATE_AFTER" : "THREAD_CREATE_AFTER", {req.filename, req.rev});
    break;
  case SLOT_SAVE:
    run_action_script(after, projects() ? "PROJECT_MODIFY_AFTER" : "THREAD_MODIFY_AFTER", {req.filename, req.rev});
    break;
  case SLOT_DOUBLE_CLICK:
    run_action_script(after, "UNKNOWN_AFTER", {req.filename, req.rev});
    break;
  case SLOT_EXTRACT_FILE:
    // The destination is left out when empty, so the script gets three arguments instead of a
    // fourth empty one.
    if (req.filename2[0] != '\0')
      run_action_script(after, "EXTRACT_FILE_AFTER", {req.filename, req.rev, req.dir_name, req.filename2});
    else
      run_action_script(after, "EXTRACT_FILE_AFTER", {req.filename, req.rev, req.dir_name});
    break;
  case SLOT_EXTRACT_THREAD:
    run_action_script(after, "EXTRACT_THREAD_AFTER", {req.filename, req.rev, req.dir_name});
    break;
  case SLOT_EXTRACT_PROJECT:
    run_action_script(after, "EXTRACT_PROJECT_AFTER", {req.filename, req.rev, req.dir_name});
    break;
  }
  return 0;
}

// The run_ functions give the operations the one signature that the Actions table holds, and their
// return value is the result of the action.
int run_save(agent_call_t *call)
{
  return perform_merge_delta(call->req, call->scramble);
}

int run_get(agent_call_t *call)
{
  return perform_get(call->scramble, call->req.filename, call->req.dir_name, call->req.rev);
}

int run_create(agent_call_t *call)
{
  return perform_intro(call->req, call->scramble);
}

int run_diff(agent_call_t *call)
{
  return perform_diff(call->req, call->scramble);
}

// There are no fields of its own for a command: dir_name and filename carry the two arguments of
// perform_cmd.
int run_cmd(agent_call_t *call)
{
  return perform_cmd(call->req.dir_name, call->req.filename);
}

int run_after(agent_call_t *call)
{
  return perform_after(call->req);
}

// A double-click is nothing but its before_script, and the script's result becomes the action's
// result. The option is turned into text because script arguments are strings.
int run_double_click(agent_call_t *call)
{
  const qn_request_t &r = call->req;
  const std::string option = std::to_string(r.option);
  return run_action_script(Slots[SLOT_DOUBLE_CLICK].before_script, "DOUBLE_CLICK",
                          {r.filename, r.rev, r.rev2, option.c_str()});
}

int run_extract_file(agent_call_t *call)
{
  return perform_get_threadfile(call->req, call->scramble);
}

// Fetches nothing itself: the action runs the before-script and reports its result.
int run_extract_thread(agent_call_t *call)
{
  const qn_request_t &r = call->req;
  return run_action_script(Slots[SLOT_EXTRACT_THREAD].before_script, "EXTRACT_THREAD_BEFORE",
                          {r.filename, r.rev, r.dir_name});
}

int run_extract_project(agent_call_t *call)
{
  const qn_request_t &r = call->req;
  return run_action_script(Slots[SLOT_EXTRACT_PROJECT].before_script, "EXTRACT_PROJECT_BEFORE",
                          {r.filename, r.rev, r.dir_name});
}

// The entry count in Program is computed from this array, so a new action needs only its row here.
const agent_action_t Actions[] = {
  {ACT_SAVE, run_save},
  {ACT_GET, run_get},
  {ACT_CREATE, run_create},
  {ACT_DIFF, run_diff},
  {QN_ACTION_CMD, run_cmd},
  {ACT_AFTER, run_after},
  {ACT_DOUBLE_CLICK, run_double_click},
  {ACT_EXTRACT_FILE, run_extract_file},
  {ACT_EXTRACT_THREAD, run_extract_thread},
  {ACT_EXTRACT_PROJECT, run_extract_project},
  {QN_ACTION_EXPAND, agent_expand_text},
};

// Clearing first matters on a reload: set_buttons touches only the slots named in the file, and a
// script whose line is gone would otherwise stay in force.
void load_scripts()
{
  memset(Slots, 0, sizeof Slots);
  load_action_scripts(set_buttons);
}

const agent_program_t Program = {"Threads_kid", "Entered handle_qn_request\n", Actions,
                                 sizeof Actions / sizeof Actions[0], load_scripts, 1};

} // namespace

void set_buttons(const char *button, const char *before, const char *after)
{
  struct id_slot_t {
    const char *id;
    int slot;
  };
  // Several ids share a slot: SAVE.SAVE and SAVE.APPLY both store into slot 1, so a later line for
  // one is stored over an earlier line for the other. READONLY.APPLY goes to slot 3, the
  // extraction of a file.
  static const id_slot_t Ids[] = {
    {"CREATE.APPLY", 0},         {"THREAD_CREATE.APPLY", 0}, {"PROJECT_CREATE.APPLY", 0},
    {"CREATE_THREAD.APPLY", 0},  {"SAVE.SAVE", 1},           {"SAVE.APPLY", 1},
    {"THREAD_MODIFY.APPLY", 1},  {"PROJECT_MODIFY.APPLY", 1}, {"DOUBLE_CLICK", 2},
    {"DOUBLE-CLICK", 2},         {"READONLY.APPLY", 3},      {"EXTRACT_THREAD.APPLY", 4},
    {"EXTRACT_PROJECT.APPLY", 5},
  };
  for (const id_slot_t &s : Ids) {
    if (strcasecmp(button, s.id) != 0)
      continue;
    agent_store_script(Slots[s.slot].before_script, before);
    agent_store_script(Slots[s.slot].after_script, after);
    return;
  }
}

int main(int argc, char **argv)
{
  vcs_set_unit("threads_kid");
  agent_main(argc, argv, &Program);
}
