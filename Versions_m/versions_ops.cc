// The Versions agent's operations: every tool operation of the Versions GUI
// on versioned files, through the daemon the GUI borrowed.
#include "versions_ops.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command_argv.h"
#include "command_log.h"
#include "item_path_names.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_info_file.h"
#include "qn_perform.h"
#include "qn_shell_quote.h"
#include "revision_log.h"
#include "vcs_steps.h"

// Filled by set_buttons of the agent program. The index is a VSLOT_ value, and the Names table in
// perform_after follows the same order.
before_after_t Versions_slots[VSLOT_COUNT];

namespace {

// Made by check-ins and introductions on this host; action 31 switches it.
bool Make_backup = true;

// Command numbers for the daemon, used beside the VCS_CMD_ values. They equal the action numbers
// of the same two operations.
enum { CMD_REVERT = 16, CMD_DUMPVER = 42 };

// A comparison whose fetch or whose comparing program fails.
const int Diff_trouble = 2;

const char No_comment[] = "NO COMMENT SUPPLIED";

int sock()
{
  return agent_vcsd_socket();
}

// Hands out a pointer into the slot, not a copy, so a reload of the scripts changes the text
// behind it.
const char *before(int slot)
{
  return Versions_slots[slot].before_script;
}

int local_mode(const agent_call_t *call)
{
  return static_cast<int>(qn_convert_mode(call->req.mode, QN_MODE_LOCAL));
}

// A file of the agent's directory named for the GUI: "<dir>/<name>.<pid>".
std::string gui_file(const char *name)
{
  // With a GUI pid of 4120, diff_file1 becomes diff_file1.4120 in the agent's directory. The GUI
  // can form the same name from its own pid, and the agents of two GUIs do not collide.
  return std::string(agent_workdir()) + "/" + name + "." + std::to_string(agent_parent_pid());
}

// Scripts see only 0 or 1 here: an option of 3 is written as 1. The check-in command itself still
// carries the option unchanged.
void set_increment_release(int bump)
{
  setenv("QUARN_INCREMENT_RELEASE", bump != 0 ? "1" : "0", 1);
}

// fmt must contain exactly one %s and no other conversion. Messages longer than 2199 characters
// are cut by snprintf.
void logf(const char *fmt, const char *text)
{
  char line[2200];
  snprintf(line, sizeof line, fmt, text);
  append_to_log(line);
}

// The get or check-out that follows a check-in, an introduction or an undo
// on the same connection: its before-script runs, but its failure does not
// stop the command. The command's result.
int follow_up(agent_call_t *call, bool checkout, const char *item, const char *version, const char *dest,
              int is_binary)
{
  const char *fn = checkout ? "perform_edit" : "perform_get";
  if (vcs_no_daemon(sock(), fn))
    return 1;
  if (checkout)
    run_action_script(before(VSLOT_CHECKOUT), "CHECKOUT_BEFORE", {item, version, dest});
  else
    run_action_script(before(VSLOT_READONLY), "READONLY_BEFORE", {item, version, dest});
  vcs_request_t r;
  // A check-out sends neither the version nor the keyword setting; its version argument reaches
  // only the before-script. A get sends both.
  if (!vcs_fill_request(&r, checkout ? VCS_CMD_CHECKOUT : VCS_CMD_GET, is_binary,
                        checkout ? 0 : call->req.expand_keywords, item, checkout ? "" : version, "", "", fn))
    return 1;
  make_local_dir(dest);
  // An old file that cannot be removed ends a get, while a check-out goes on to the command
  // regardless.
  int rm = vcs_rm_f(dest);
  if (rm != 0 && !checkout)
    return rm;
  int rc = vcs_command(sock(), call->scramble, &r, nullptr, 0, dest, is_binary);
  // The mode is also set after a failed command if a file is present at dest, and the command's
  // result is still what the caller gets.
  if (rc == 0 || access(dest, F_OK) == 0)
    vcs_set_local_mode(dest, local_mode(call), !checkout);
  return rc;
}

// A plain get for a comparison: not binary, no mode, the READONLY
// before-script; 0 or the comparison's trouble result.
int fetch_for_compare(agent_call_t *call, const char *version, const std::string &dest, int keywords)
{
  // Both perform_get functions are global, so it is the argument list that selects this one and
  // not the handler that takes an agent_call_t.
  int r = ::perform_get(sock(), call->scramble, call->req.filename, dest.c_str(), version, 0, 0, 0, keywords,
                        before(VSLOT_READONLY));
  // diff3 and sdiff use exit status 1 for differences or conflicts and 2 for trouble, so a failed
  // fetch must not come back as 1.
  return r != 0 ? Diff_trouble : 0;
}

// A local file stands in for a stored version.
int link_input(const std::string &target, const std::string &input)
{
  // symlink refuses a name that already exists. It does not look at the target, though: a missing
  // local file shows up only when the comparing program opens the link.
  unlink(input.c_str());
  if (symlink(target.c_str(), input.c_str()) != 0) {
    logf("symlink to %s failed", target.c_str());
    return Diff_trouble;
  }
  return 0;
}

// The backup is made even with backups switched off, so that a copy exists while the command runs;
// this takes it away afterwards. A remote agent makes none.
void remove_backup(const std::string &backup)
{
  if (!agent_remote() && !Make_backup && !backup.empty())
    vcs_rm_f(backup.c_str());
}

} // namespace

// Checks in the local file filename2 and, on request, fetches it again. The before-script can stop
// it before the backup is made or anything is sent.
int perform_delta(agent_call_t *call)
{
  const qn_request_t &q = call->req;
  const char *fn = "perform_delta";
  if (vcs_no_daemon(sock(), fn))
    return 1;
  set_increment_release(q.option);
  const std::string autos = std::to_string(q.auto_flag);
  if (int r = run_action_script(before(VSLOT_CHECKIN), "CHECKIN_BEFORE", {q.filename, q.rev, q.filename2, autos.c_str()}))
    return r;
  vcs_request_t req;
  if (!vcs_fill_request(&req, VCS_CMD_CHECKIN, q.is_binary, q.option, q.filename, q.rev, "",
                        q.title[0] != '\0' ? q.title : No_comment, fn))
    return 1;
  // If the copy cannot be made, the check-in ends here with the file untouched and nothing sent.
  std::string backup;
  if (!agent_remote())
    if (int r = vcs_backup_copy_here(q.filename2, &backup))
      return r;
  int r = vcs_command(sock(), call->scramble, &req, q.filename2, q.is_binary, nullptr, 0);
  // On failure the local file is kept, so the user's changes are still there for another try.
  if (r != 0) {
    remove_backup(backup);
    return r;
  }
  unlink(q.filename2);
  remove_backup(backup);
  // After the check-in there is no local file left. Flag 1 brings it back with a get, 2 with a
  // check-out, and other values leave it gone.
  if (q.auto_flag == 1 || q.auto_flag == 2) {
    char rid[QN_RID_SIZE] = "", delta[QN_RID_SIZE] = "";
    // The request only knows the version from before the check-in, so the new one is taken from
    // the log and passed on as rid.
    get_rid(rid, delta, log_filename());
    // The check-in already stands at this point, so a failed follow-up is reported in flag2 while
    // the action itself returns 0.
    call->resp.flag2 = follow_up(call, q.auto_flag == 2, q.filename, rid, q.filename2, q.is_binary);
  }
  return 0;
}

int perform_edit(agent_call_t *call)
{
  const qn_request_t &q = call->req;
  return ::perform_edit(sock(), call->scramble, q.filename, q.filename2, q.rev, q.is_binary, local_mode(call),
                        before(VSLOT_CHECKOUT));
}

int perform_get(agent_call_t *call)
{
  const qn_request_t &q = call->req;
  return ::perform_get(sock(), call->scramble, q.filename, q.filename2, q.rev, q.is_binary, local_mode(call), 0,
                       q.expand_keywords, before(VSLOT_READONLY));
}

// Introduces a local file as a new item. The item's path comes from folder and filename, the file
// on disk from dir_name and filename, so the two places are independent.
int perform_intro(agent_call_t *call)
{
  const qn_request_t &q = call->req;
  const char *fn = "perform_intro";
  if (vcs_no_daemon(sock(), fn))
    return 1;
  const std::string item = vcs_join(q.folder, q.filename);
  const std::string src = std::string(q.dir_name) + "/" + q.filename;
  // The before-script can declare the file binary by creating this marker. It is removed after a
  // failed script too, or it would make the next introduction binary.
  const std::string marker = gui_file("QUARN_BINARY");
  int is_binary = q.is_binary;
  setenv("QUARN_ATTR_FILE", gui_file("Quarn_intro_attr").c_str(), 1);
  setenv("QUARN_INFO_FILE", q.filename2, 1);
  // The destructor resets the variable on each return below, the early ones included.
  // QUARN_INFO_FILE has no such reset and keeps its value.
  struct attr_off {
    ~attr_off() { setenv("QUARN_ATTR_FILE", "", 1); }
  } attr_off;

  const char *script = before(VSLOT_INTRODUCE);
  if (*script != '\0') {
    const std::string autos = std::to_string(q.auto_flag);
    if (int r = run_action_script(script, "INTRODUCE_BEFORE",
                                  {item.c_str(), "1.1", src.c_str(), autos.c_str(), is_binary ? "1" : "0"})) {
      unlink(marker.c_str());
      return r;
    }
    if (access(marker.c_str(), F_OK) == 0) {
      is_binary = 1;
      unlink(marker.c_str());
    }
  }
  vcs_request_t req;
  // is_binary is used from here on, not q.is_binary, so that the request, the transfer and the
  // follow-up agree with what the script decided.
  if (!vcs_fill_request(&req, VCS_CMD_INTRODUCE, is_binary, 0, item.c_str(), "", "", "", fn))
    return 1;
  std::string backup;
  if (!agent_remote())
    if (int r = vcs_backup_copy_here(src, &backup))
      return r;
  int r = vcs_command(sock(), call->scramble, &req, src.c_str(), is_binary, nullptr, 0);
  if (r != 0) {
    remove_backup(backup);
    return r;
  }
  unlink(src.c_str());
  remove_backup(backup);
  // A check-in has to look up its new version in the log; here the follow-up simply asks for 1.1.
  if (q.auto_flag == 1 || q.auto_flag == 2)
    call->resp.flag2 = follow_up(call, q.auto_flag == 2, item.c_str(), "1.1", src.c_str(), is_binary);
  return 0;
}

// Action 15 ends after the before-script, while 28 goes on to fetch rev into filename2. The
// script's third argument tells which one it is. Both need the daemon connection, although 15
// sends it nothing.
int perform_unedit(agent_call_t *call)
{
  const qn_request_t &q = call->req;
  if (vcs_no_daemon(sock(), "perform_unedit"))
    return 1;
  const bool reget = q.action == 28;
  if (int r = run_action_script(before(VSLOT_UNCHECKOUT), "UNCHECKOUT_BEFORE", {q.filename, q.rev, reget ? "1" : "0"}))
    return r;
  if (!reget)
    return 0;
  return follow_up(call, false, q.filename, q.rev, q.filename2, q.is_binary);
}

// No file travels in either direction. The version in rev2 is the one the script is told and the
// first one in the request; rev goes into the field after it.
int perform_revert(agent_call_t *call)
{
  const qn_request_t &q = call->req;
  const char *fn = "perform_revert";
  if (vcs_no_daemon(sock(), fn))
    return 1;
  if (int r = run_action_script(before(VSLOT_REVERT), "REVERT_BEFORE", {q.filename, q.rev2}))
    return r;
  vcs_request_t req;
  if (!vcs_fill_request(&req, CMD_REVERT, q.is_binary, 0, q.filename, q.rev2, q.rev, q.title, fn))
    return 1;
  return vcs_command(sock(), call->scramble, &req, nullptr, 0, nullptr, 0);
}

int perform_diff(agent_call_t *call)
{
  const qn_request_t &q = call->req;
  const std::string in1 = gui_file("diff_file1");
  const std::string in2 = gui_file("diff_file2");
  // A comparison with a local file leaves in2 as a symlink. It must be gone before a version is
  // fetched to that name, because writing through the link would change the user's file.
  unlink(in1.c_str());
  unlink(in2.c_str());
  if (int r = fetch_for_compare(call, q.rev, in1, q.expand_keywords))
    return r;
  // With auto_flag 0 the second side is the stored version rev2; otherwise it is the local file
  // filename2 in dir_name.
  if (q.auto_flag == 0) {
    if (int r = fetch_for_compare(call, q.rev2, in2, q.expand_keywords))
      return r;
  } else if (int r = link_input(std::string(q.dir_name) + "/" + q.filename2, in2)) {
    return r;
  }
  // Options other than 1 and 2 compare without one.
  const char *option = q.option == 1 ? " -s" : q.option == 2 ? " -l" : "";
  // In sdiff, -s leaves out equal lines and -l prints only their left column. The line needs a
  // shell for its redirection, so each file name is quoted.
  const std::string line = std::string("sdiff") + option + " -w180 " + shell_quote(in1.c_str()) + " " +
                           shell_quote(in2.c_str()) + " > " + shell_quote(gui_file("QN_DIFF").c_str());
  return do_cmd(line.c_str());
}

int perform_branch(agent_call_t *call)
{
  const qn_request_t &q = call->req;
  return ::perform_branch(sock(), call->scramble, q.filename, "", q.rev, q.is_binary, q.title, before(VSLOT_BRANCH));
}

// Only the before-script of each of these actions runs here, and a nonzero result tells the GUI
// that it failed.
int perform_before(agent_call_t *call)
{
  const qn_request_t &q = call->req;
  switch (q.action) {
  case 21:
    // The variable has to be set before the script starts, since filename2 is not among its
    // arguments.
    setenv("QUARN_INFO_FILE", q.filename2, 1);
    return run_action_script(before(VSLOT_PROPS), "PROPS_BEFORE", {q.filename, q.rev});
  case 23:
    return run_action_script(before(VSLOT_PROMOTE), "PROMOTE_BEFORE", {q.filename, q.rev, q.filename2});
  case 24:
    return run_action_script(before(VSLOT_TERMINATE), "TERMINATE_BEFORE", {q.filename, q.rev});
  case 33:
    return run_action_script(before(VSLOT_NEW_FOLDER), "NEW_FOLDER_BEFORE", {q.filename});
  case 34:
    return run_action_script(before(VSLOT_RENAME), "RENAME_BEFORE", {q.filename, q.filename2});
  }
  return 1;
}

// Without a version the command runs directly. With one, that version of the item is fetched below
// the agent's directory first, and the command in dir_name runs only if the fetch succeeded.
int perform_script(agent_call_t *call)
{
  const qn_request_t &q = call->req;
  if (q.rev[0] == '\0')
    return perform_cmd(q.dir_name, q.filename);
  // The fetched tree lives below the agent's directory and is removed
  // whole afterwards: a path that leaves it is refused.
  if (!qn_item_path_ok(q.filename)) {
    logf("perform_script(): item path %s leaves the work directory", q.filename);
    return 1;
  }
  const std::string fetched = std::string(agent_workdir()) + "/" + q.filename;
  int r = follow_up(call, false, q.filename, q.rev, fetched.c_str(), q.is_binary);
  if (r == 0) {
    // The log of the answer holds the command's output only.
    unlink(log_filename());
    create_log_file();
    r = do_cmd(q.dir_name);
  }
  // The top directory of the fetched path is what gets removed: src/lib/a.c gives src. A name
  // without a slash makes find return npos, and substr then keeps the whole name.
  std::string first = q.filename;
  first = first.substr(0, first.find('/'));
  const std::string tree = std::string(agent_workdir()) + "/" + first;
  // This also runs after a failed fetch, which may have left directories behind. Its result is
  // ignored, so r still tells how the fetch or the command went.
  const char *rm[] = {"/bin/rm", "-rf", tree.c_str(), nullptr};
  do_cmd_argv(rm);
  return r;
}

// The setting holds for later check-ins and introductions, as long as this process lives. Copies
// made earlier are not touched.
int perform_backups(agent_call_t *call)
{
  Make_backup = call->req.option != 0;
  dprintf("%s creation of backup (...) files\n", Make_backup ? "Enabling" : "Disabling");
  return 0;
}

int perform_after(agent_call_t *call)
{
  // Indexed by slot, so the order must follow the VSLOT_ values. A slot added without a name here
  // would get a null pointer.
  static const char *const Names[VSLOT_COUNT] = {
    "CHECKOUT_AFTER", "CHECKIN_AFTER",  "READONLY_AFTER",  "BRANCH_AFTER",     "PROMOTE_AFTER",
    "INTRODUCE_AFTER", "REVERT_AFTER",  "UNCHECKOUT_AFTER", "TERMINATE_AFTER", "PROPS_AFTER",
    "UNKNOWN_AFTER",  "RENAME_AFTER",   "NEW_FOLDER_AFTER", "MERGE_CHECKIN_AFTER",
  };
  const qn_request_t &q = call->req;
  const int slot = q.operation;
  if (slot < 0 || slot >= VSLOT_COUNT)
    return 0;
  const char *script = Versions_slots[slot].after_script;
  const char *name = Names[slot];
  const std::string autos = std::to_string(q.auto_flag);
  // Each group of slots has its own argument list. The default covers check-out, read-only get,
  // terminate and delete. For a rename the second name comes from dir_name, while RENAME_BEFORE
  // takes it from filename2.
  switch (slot) {
  case VSLOT_CHECKIN:
  case VSLOT_INTRODUCE:
  case VSLOT_UNCHECKOUT:
    run_action_script(script, name, {q.filename, q.rev, q.dir_name, autos.c_str()});
    break;
  case VSLOT_BRANCH:
  case VSLOT_REVERT:
  case VSLOT_PROPS:
  case VSLOT_MERGE_CHECKIN:
    run_action_script(script, name, {q.filename, q.rev});
    break;
  case VSLOT_PROMOTE:
    run_action_script(script, name, {q.filename, q.rev, q.filename2});
    break;
  case VSLOT_RENAME:
    run_action_script(script, name, {q.filename, q.dir_name});
    break;
  case VSLOT_NEW_FOLDER:
    run_action_script(script, name, {q.filename});
    break;
  default:
    run_action_script(script, name, {q.filename, q.rev, q.dir_name});
    break;
  }
  return 0;
}

// The fields have other roles here: dir_name and filename2 form the item, and filename is the
// local file that receives the output.
int perform_dumpver(agent_call_t *call)
{
  const qn_request_t &q = call->req;
  const char *fn = "perform_dumpver";
  if (vcs_no_daemon(sock(), fn))
    return 1;
  const std::string item = vcs_join(q.dir_name, q.filename2);
  vcs_request_t req;
  if (!vcs_fill_request(&req, CMD_DUMPVER, 0, 0, item.c_str(), "", "", "", fn))
    return 1;
  return vcs_command(sock(), call->scramble, &req, nullptr, 0, q.filename, 0);
}

// Three inputs are squeezed into one request, so title carries the third version and folder the
// third local path.
int perform_merge_diff(agent_call_t *call)
{
  const qn_request_t &q = call->req;
  struct input_t {
    std::string file;
    const char *version;
    const char *local;
  };
  const input_t inputs[] = {
    {gui_file("diff3_file1"), q.rev, q.filename2},
    {gui_file("diff3_file2"), q.rev2, q.dir_name},
    {gui_file("diff3_file3"), q.title, q.folder},
  };
  // All three names are cleared before the first fetch, since an earlier run may have left
  // symlinks to local files under them.
  for (const input_t &in : inputs)
    unlink(in.file.c_str());
  for (const input_t &in : inputs) {
    // A nonempty version wins over the local path. Keywords stay unexpanded, as expanded ones
    // would differ between versions and show up as changes.
    int r = in.version[0] != '\0' ? fetch_for_compare(call, in.version, in.file, 0) : link_input(in.local, in.file);
    if (r != 0)
      return r;
  }
  // diff3 expects mine, older, yours. The third input therefore serves as the common ancestor, the
  // second as mine and the first as yours.
  const std::string line = "diff3 " + shell_quote(inputs[1].file.c_str()) + " " +
                           shell_quote(inputs[2].file.c_str()) + " " + shell_quote(inputs[0].file.c_str()) + " > " +
                           shell_quote(gui_file("QN_MERGE_DIFF").c_str());
  return do_cmd(line.c_str());
}

// Saves the merged file as text. Unlike perform_delta it makes no backup and has no follow-up get.
int perform_merge_delta(agent_call_t *call)
{
  const qn_request_t &q = call->req;
  const char *fn = "perform_merge_delta";
  if (vcs_no_daemon(sock(), fn))
    return 1;
  set_increment_release(q.option);
  const char *comment = q.title[0] != '\0' ? q.title : No_comment;
  if (int r = run_action_script(before(VSLOT_MERGE_CHECKIN), "MERGE_CHECKIN_BEFORE", {q.filename, q.rev, q.filename2}))
    return r;
  vcs_request_t req;
  if (!vcs_fill_request(&req, VCS_CMD_SAVE_TEXT, 0, q.option, q.filename, q.rev, "", comment, fn))
    return 1;
  int r = vcs_command(sock(), call->scramble, &req, q.filename2, 0, nullptr, 0);
  // The merged file is deleted only once the command has succeeded; after a failure it remains for
  // another attempt.
  if (r == 0)
    unlink(q.filename2);
  return r;
}
