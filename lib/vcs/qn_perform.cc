// Operation sequences on a borrowed version-control daemon.
#include "qn_perform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "command_argv.h"
#include "command_log.h"
#include "qn_client_mode.h"
#include "qn_file.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_shell_quote.h"
#include "revision_log.h"
#include "vcs_steps.h"
#include "sock_transfer.h"
#include "vcs_file_transfer.h"

namespace {

// The unit named in the exchange's CHECK_RET lines.
const char *Module = "qn_perform";
// Sent by perform_bump and perform_delta, through comment_of, when the caller gives no title.
// perform_branch does not use it, so an empty branch title stays empty.
const char No_comment[] = "NO COMMENT SUPPLIED";

// Whether the last exchange got as far as the daemon's log text.
bool Log_arrived = false;

// The directory for working copies and script files, read from the environment at each call. An
// empty QUARN_TMP counts as unset. Callers add the "/" themselves.
std::string tmp_dir()
{
  const char *tmp = getenv("QUARN_TMP");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

const char *comment_of(const char *title)
{
  return title != nullptr && *title != '\0' ? title : No_comment;
}

// The destination of a get or check-out goes before the file comes, removed
// in this process: 0 when it is gone or was never there, else 1 with the
// reason in the command log.
int remove_dest(const char *path)
{
  if (unlink(path) == 0 || errno == ENOENT)
    return 0;
  // Saved at once, because building the message may allocate and change errno before strerror
  // reads it.
  const int err = errno;
  append_to_log((std::string("cannot remove '") + path + "': " + strerror(err)).c_str());
  return 1;
}

} // namespace

void vcs_set_unit(const char *unit)
{
  Module = unit;
}

// Speaks of the latest vcs_command only: each call clears the flag first, so one that stops early
// leaves 0 here.
int vcs_log_arrived()
{
  return Log_arrived ? 1 : 0;
}

int vcs_fetch(int sock, int encrypt, vcs_request_t *r, const char *dest, int is_binary, int mode, int readonly)
{
  make_local_dir(dest);
  // The old file goes before anything is sent, so a file found at dest afterwards came with this
  // command. It also lets recv_vcs_file treat dest as new, writing the pieces as they arrive
  // instead of holding the whole file in memory.
  if (int rc = remove_dest(dest))
    return rc;
  int rc = vcs_command(sock, encrypt, r, nullptr, 0, dest, is_binary);
  // A failed command can still leave a file: a write that broke off, or a whole file whose log
  // text never came. Its mode is set too, while rc still reports the failure.
  if (rc == 0 || access(dest, F_OK) == 0)
    vcs_set_local_mode(dest, mode, readonly != 0);
  return rc;
}

// A refusal by the daemon and a broken exchange end differently. After a non-zero status the log
// text is still read, so the connection is ready for the next command. A transfer error returns at
// once, with the rest of the exchange unread.
int vcs_command(int sock, int encrypt, vcs_request_t *request, const char *send_file, int send_binary,
                const char *recv_file, int recv_binary)
{
  Log_arrived = false;
  // A file that cannot be read is found before the header leaves: once the
  // record is sent the daemon waits for the file, and a connection that
  // serves further commands would be out of step.
  if (send_file != nullptr) {
    struct qn_stat st;
    if (int rs = qn_stat(send_file, &st, get_client_mode())) {
      append_to_log((std::string("File stat error - ") + send_file).c_str());
      return rs;
    }
  }
  int r = send_request(sock, request_t{VCS_COMMAND, encrypt != 0 ? 1 : 0, 0, 0});
  if (r != 0) {
    qn_check_ret(Module, __LINE__, "send_request error", r);
    return r;
  }
  // Switched on only after send_request, so the header that tells the daemon about scrambling goes
  // out before it starts.
  if (encrypt != 0)
    encrypt_data_enable(sock);
  // The destructor switches scrambling off on each return below, including those in the middle of
  // the exchange. A new early return needs no code of its own for this.
  struct scramble_off {
    bool on;
    ~scramble_off()
    {
      if (on)
        encrypt_data_disable();
    }
  } off{encrypt != 0};

  r = send_vcs_request(sock, request);
  if (r != 0) {
    qn_check_ret(Module, __LINE__, "send_vcs_request error", r);
    return r;
  }
  if (send_file != nullptr && (r = send_vcs_file(sock, send_file, send_binary, 0)) != 0)
    return r;
  info_type_t nature;
  int32_t status = 0;
  r = qn_recv_num(sock, &nature, &status);
  if (r != 0) {
    qn_check_ret(Module, __LINE__, "qn_recv_num, error receiving response", r);
    return r;
  }
  char *write_err = nullptr;
  // The daemon's file is read only after status 0. A local write failure is kept in write_err and
  // not acted on yet, because the log text still has to be taken off the connection.
  if (status == 0 && recv_file != nullptr)
    recv_vcs_file(sock, recv_file, recv_binary, &write_err);
  char *log = nullptr;
  r = qn_recv_string(sock, &log);
  if (r != 0) {
    free(write_err);
    qn_check_ret(Module, __LINE__, "qn_recv_string, error receiving log file", r);
    return r;
  }
  // Set whatever the status was: it means the exchange ran to its end, not that the command
  // succeeded. perform_delta relies on it before removing the source.
  Log_arrived = true;
  append_to_log(log);
  free(log);
  // write_err can only be set after status 0, so returning 1 here hides no error of the daemon.
  if (write_err != nullptr) {
    append_to_log(write_err);
    free(write_err);
    return 1;
  }
  return status;
}

void make_local_dir(const char *dir_name)
{
  if (dir_name == nullptr)
    return;
  std::string path = dir_name;
  // The search starts at 1 to pass over a leading "/". "/a/b/c.txt" makes "/a" and then "/a/b";
  // the last component has no slash after it and is taken as the file.
  for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
    std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0775) != 0 && errno != EEXIST)
      dprintf("make_local_dir: %s: %s\n", part.c_str(), strerror(errno));
  }
}

// The title goes out as given. The script runs before the record is filled, so a non-zero result
// from it stops the branch before the daemon hears of it.
int perform_branch(int sock, int encrypt, const char *filename, const char *, const char *rev, int is_binary,
                   const char *title, const char *before)
{
  const char *fn = "perform_branch";
  if (vcs_no_daemon(sock, fn))
    return 1;
  if (int r = run_action_script(before, "BRANCH_BEFORE", {filename, rev}))
    return r;
  vcs_request_t req;
  if (!vcs_fill_request(&req, VCS_CMD_BRANCH, is_binary, 0, filename, rev, "", title, fn))
    return 1;
  return vcs_command(sock, encrypt, &req, nullptr, 0, nullptr, 0);
}

// The present version travels as the record's rev and new_major as its rev2. No file is sent.
int perform_bump(int sock, int encrypt, const char *filename, const char *ver, const char *new_major, int is_binary,
                 const char *title, const char *before)
{
  const char *fn = "perform_bump";
  if (vcs_no_daemon(sock, fn))
    return 1;
  // Only the script sees this path: "src/a.c" becomes "./src/a.c".
  std::string local = std::string("./") + (filename != nullptr ? filename : "");
  if (int r = run_action_script(before, "BUMP_BEFORE", {filename, ver, local.c_str(), "0"}))
    return r;
  vcs_request_t req;
  if (!vcs_fill_request(&req, VCS_CMD_BUMP, is_binary, 0, filename, ver, new_major, comment_of(title), fn))
    return 1;
  return vcs_command(sock, encrypt, &req, nullptr, 0, nullptr, 0);
}

int perform_delta(int sock, int encrypt, const char *filename, const char *src_file, const char *rev, int is_binary,
                  const char *title, const char *before)
{
  const char *fn = "perform_delta";
  if (vcs_no_daemon(sock, fn))
    return 1;
  // Runs before the backup and the sending, so a change the script makes to src_file is in both.
  if (int r = run_action_script(before, "CHECKIN_BEFORE", {filename, rev, src_file, "0"}))
    return r;
  vcs_request_t req;
  if (!vcs_fill_request(&req, VCS_CMD_CHECKIN, is_binary, 0, filename, rev, "", comment_of(title), fn))
    return 1;
  // The backup has to be in place before the exchange, because the source may be removed after it.
  // If it cannot be made, nothing is sent.
  if (int r = vcs_backup_copy_here(src_file != nullptr ? src_file : ""))
    return r;
  int r = vcs_command(sock, encrypt, &req, src_file, is_binary, nullptr, 0);
  // The source goes once the log text has come, also when the status is non-zero; the "..." backup
  // beside it remains. When the exchange breaks off earlier, the source stays.
  if (Log_arrived)
    unlink(src_file);
  return r;
}

// Copies a version through a temporary file in two exchanges on one connection: a get of filename
// at rev, then an introduction under new_name.
int perform_dup_thread(int sock, int encrypt, const char *filename, const char *, const char *rev,
                       const char *new_name, const char *before)
{
  const char *fn = "perform_dup_thread";
  if (vcs_no_daemon(sock, fn))
    return 1;
  if (int r = run_action_script(before, "DUP_BEFORE", {filename, "1.1"}))
    return r;
  vcs_request_t req;
  // Filled before the get, so a new_name too long for its field is refused before anything is
  // fetched.
  if (!vcs_fill_request(&req, VCS_CMD_INTRODUCE, 0, 0, new_name, "", "", "", fn))
    return 1;
  std::string copy = tmp_dir() + "/" + (new_name != nullptr ? new_name : "");
  // The null script keeps READONLY_BEFORE from running for this inner get; DUP_BEFORE has already
  // stood for the whole operation.
  if (int r = perform_get(sock, encrypt, filename, copy.c_str(), rev, 0, 0, 0, 1, nullptr))
    return r;
  int r = vcs_command(sock, encrypt, &req, copy.c_str(), 0, nullptr, 0);
  // Removed whether or not the introduction succeeded. Directories that vcs_fetch made for a
  // new_name with slashes stay.
  unlink(copy.c_str());
  return r;
}

int perform_edit(int sock, int encrypt, const char *filename, const char *dest_file, const char *rev, int is_binary,
                 int mode, const char *before)
{
  const char *fn = "perform_edit";
  if (vcs_no_daemon(sock, fn))
    return 1;
  if (int r = run_action_script(before, "CHECKOUT_BEFORE", {filename, rev, dest_file}))
    return r;
  vcs_request_t req;
  // The version goes along: a branch's check-out edits its own latest
  // delta, not the trunk's.
  if (!vcs_fill_request(&req, VCS_CMD_CHECKOUT, is_binary, 0, filename, rev, "", "", fn))
    return 1;
  // The last argument is the difference from perform_get: 0 leaves the write bits on, so the user
  // can edit the file.
  return vcs_fetch(sock, encrypt, &req, dest_file, is_binary, mode, 0);
}

int perform_get(int sock, int encrypt, const char *filename, const char *dest_file, const char *rev, int is_binary,
                int mode, int deleted, int expand_keywords, const char *before)
{
  const char *fn = "perform_get";
  if (vcs_no_daemon(sock, fn))
    return 1;
  if (int r = run_action_script(before, "READONLY_BEFORE", {filename, rev, dest_file}))
    return r;
  vcs_request_t req;
  // The second version field carries the word "DELETED" as a flag here, not a version.
  if (!vcs_fill_request(&req, VCS_CMD_GET, is_binary, expand_keywords, filename, rev, deleted ? "DELETED" : "", "", fn))
    return 1;
  return vcs_fetch(sock, encrypt, &req, dest_file, is_binary, mode, 1);
}

int perform_increment(int sock, int encrypt, const char *filename, const char *email, const char *pid_filename)
{
  const char *fn = "perform_increment";
  if (vcs_no_daemon(sock, fn))
    return 1;
  vcs_request_t req;
  if (!vcs_fill_request(&req, VCS_CMD_SAVE_TEXT, 0, 0, filename, "", "", "Promote", fn))
    return 1;
  if (int r = vcs_command(sock, encrypt, &req, pid_filename, 0, nullptr, 0))
    return r;
  if (email == nullptr || *email == '\0')
    return 0;
  // Must follow vcs_command, which has just added the daemon's text to the log that get_rid is
  // pointed at.
  char rid[QN_RID_SIZE] = "";
  char delta[QN_RID_SIZE] = "";
  get_rid(rid, delta, log_filename());
  std::string pid = std::to_string(getpid());
  std::string line = "qn_issue_mod_mail " + shell_quote(filename) + " " + shell_quote(email) + " " +
                     shell_quote(rid) + " " + shell_quote(pid.c_str());
  // The result is dropped on purpose of the return below: the text is already checked in, so a
  // failed mail does not make the operation fail.
  do_cmd(line.c_str());
  return 0;
}

int perform_intro(int sock, int encrypt, const char *filename, const char *folder, const char *source_dir,
                  int is_binary, int auto_flag, const char *before)
{
  const char *fn = "perform_intro";
  if (vcs_no_daemon(sock, fn))
    return 1;
  std::string name = filename != nullptr ? filename : "";
  // With folder "src", name "a.c" and source_dir "/w", the item is "src/a.c" and the source
  // "/w/a.c". The folder is no part of the source path.
  std::string item = folder != nullptr && *folder != '\0' ? std::string(folder) + "/" + name : name;
  std::string src = std::string(source_dir != nullptr ? source_dir : "") + "/" + name;
  const std::string pid = std::to_string(getpid());
  // Set before the script starts so that it inherits the name; the process id keeps runs side by
  // side apart.
  setenv("QUARN_ATTR_FILE", (tmp_dir() + "/Quarn_intro_attr." + pid).c_str(), 1);
  if (before != nullptr && *before != '\0') {
    std::string autos = std::to_string(auto_flag);
    if (int r = run_action_script(before, "INTRODUCE_BEFORE",
                           {item.c_str(), "1.1", src.c_str(), autos.c_str(), is_binary ? "1" : "0"}))
      return r;
    // The script can turn the item binary by creating this file. It is looked for before the
    // record is filled, since is_binary goes into the record and also chooses how the source is
    // opened. Removing it keeps it from affecting a later introduction by this process.
    std::string marker = tmp_dir() + "/QUARN_BINARY." + pid;
    if (access(marker.c_str(), F_OK) == 0) {
      is_binary = 1;
      unlink(marker.c_str());
    }
  }
  vcs_request_t req;
  if (!vcs_fill_request(&req, VCS_CMD_INTRODUCE, is_binary, 0, item.c_str(), "", "", "", fn))
    return 1;
  if (int r = vcs_backup_copy_here(src))
    return r;
  // The source stays: until the server has recorded the item, the archive
  // the daemon made may yet be taken away, and the source is then the only
  // copy the user has. The caller removes it once the item is recorded.
  return vcs_command(sock, encrypt, &req, src.c_str(), is_binary, nullptr, 0);
}

int perform_thread_delta(int sock, int encrypt, const char *filename, const char *rev, const char *comment,
                         const char *before)
{
  const char *fn = "perform_thread_delta";
  if (vcs_no_daemon(sock, fn))
    return 1;
  // The text is read from a file of the item's name in the temporary directory, which must be
  // there once the script has ended.
  std::string local = tmp_dir() + "/" + (filename != nullptr ? filename : "");
  if (int r = run_action_script(before, "SAVE_BEFORE", {filename, rev, local.c_str()}))
    return r;
  vcs_request_t req;
  if (!vcs_fill_request(&req, VCS_CMD_SAVE_TEXT, 0, 0, filename, "", "", comment, fn))
    return 1;
  int r = vcs_command(sock, encrypt, &req, local.c_str(), 0, nullptr, 0);
  // Removed whatever the exchange returned; the earlier returns leave it in place.
  unlink(local.c_str());
  return r;
}

int perform_unedit(int, const char *filename, const char *rev, const char *before)
{
  return run_action_script(before, "UNCHECKOUT_BEFORE", {filename, rev, "0"});
}

// src_file comes before filename here, the other way round from perform_delta. The script is not
// told src_file, and the file is left in place.
int perform_new_thread(int sock, int encrypt, const char *src_file, const char *filename, const char *before)
{
  const char *fn = "perform_new_thread";
  if (vcs_no_daemon(sock, fn))
    return 1;
  if (int r = run_action_script(before, "THREAD_CREATE_BEFORE", {filename, "1.1"}))
    return r;
  vcs_request_t req;
  if (!vcs_fill_request(&req, VCS_CMD_INTRODUCE, 0, 0, filename, "", "", "", fn))
    return 1;
  return vcs_command(sock, encrypt, &req, src_file, 0, nullptr, 0);
}
