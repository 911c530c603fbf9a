// VCS_COMMAND: one operation on one file of one group, carried out with the
// version-store tool in the daemon's work directory (where the working copy
// is <base>), and answered with a status, the command's items and the text
// of its command log.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive_lock.h"
#include "client_server.h"
#include "command_log.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_version.h"
#include "issue_file_lines.h"
#include "revision_log.h"
#include "sock_transfer.h"
#include "vcs_file_transfer.h"
#include "vcsd_confine.h"
#include "vcsd_issue_scripts.h"
#include "vcsd_state.h"
#include "vcsd_version.h"

namespace {

// How long a job waits for a settle of its archive to end.
const int Archive_lock_wait_ms = 60000;

// The issue texts reflowed here are the daemon's own work copies: the tool
// reads them at once, they are removed after, and a daemon that dies leaves
// its work directory to be cleared. Flushing them would only make each
// request wait for the disk, behind every other writer of it.
const bool Work_copy_on_disk = false;

// Command codes.
enum {
  VCS_DELTA = 10,
  VCS_EDIT = 11,
  VCS_GET = 12,
  VCS_INTRO = 13,
  VCS_UNEDIT = 15,
  VCS_REVERT = 16,
  VCS_BRANCH = 18,
  VCS_BUMP = 37,
  VCS_DUMPVER = 42,
  VCS_INCREMENT = 46,
  VCS_MODIFY_NEW = 47,
  VCS_MODIFY_OLD = 48,
  VCS_VK_INTRO = 49,
  VCS_VK_INCREMENT = 50,
  VCS_AFTER_ISSUES = 51,
  VCS_GET_56 = 56,
};

// What one request works on.
struct job {
  int sock;
  const vcs_request_t &req;
  std::string archive;  // the group's archive directory
  std::string folder;   // the file's folder, "." at the top
  std::string base;     // its last component: the working copy
  std::string tmp;      // the work directory
  // A receive failed inside the exchange: the connection is out of step.
  bool broken = false;
  // The exchange cannot go on after this answer: the connection ends.
  bool end_after = false;
  // A file sent whole, removed once the answer is out.
  std::string sent;

  bool binary() const { return req.is_binary != 0; }
  std::string email;     // the address of an issue operation
  // The archive's lock is held for the job: a borrower found gone after
  // what it sent was read changes nothing.
  bool guarded = false;
  std::string in_tmp(const std::string &name) const { return tmp + "/" + name; }
  // The value of QUARN_PID for this request.
  int pid() const { return req.pid != 0 ? req.pid : Our_pid; }
  // The copy of an issue text handed to a script or kept for the mail.
  std::string issue_copy() const { return in_tmp(base + "#" + std::to_string(pid())); }
};

void logf(const char *fmt, const char *a = "", const char *b = "", int n = 0)
{
  char text[9000];
  snprintf(text, sizeof text, fmt, a, b, n);
  append_to_log(text);
}

const char *opt(const char *value)
{
  return value != nullptr && *value != '\0' ? value : nullptr;
}

void remove_file(const std::string &path)
{
  unlink(path.c_str());
}

// Whether the borrower ended its connection while its request waited or
// was read: it can record nothing this job would change, and the server
// may have brought the archive back to its records already. Said in the
// log; the exchange is over.
bool borrower_gone(job &j)
{
  if (!connection_ended(j.sock))
    return false;
  char text[200];
  snprintf(text, sizeof text, "Vcsd [%d]: VCS_COMMAND %d: the borrower has gone; the archive is left as it is\n",
           Our_pid, j.req.vcs_cmd);
  append_to_log(text);
  j.broken = true;
  return true;
}

// Whether a command may change the archive of a file group, the only kind
// the server brings back to its records. Reads need no lock, and the issue
// operations keep their own ways with a borrower that stops sending.
bool changes_archive(int cmd)
{
  switch (cmd) {
  case VCS_DELTA:
  case VCS_EDIT:
  case VCS_INTRO:
  case VCS_UNEDIT:
  case VCS_REVERT:
  case VCS_BRANCH:
  case VCS_BUMP:
    return true;
  default:
    return false;
  }
}

// Receives a file sent with the request. A transfer failure leaves the
// connection out of step; a local write failure is only this command's.
int receive(job &j, const std::string &path)
{
  char *err = nullptr;
  int r = recv_vcs_file(j.sock, path.c_str(), j.binary(), &err);
  if (err != nullptr) {
    append_to_log(err);
    free(err);
  }
  if (r != 0 && r != 1) {
    j.broken = true;
    remove_file(path);
  }
  if (r == 0 && j.guarded && borrower_gone(j)) {
    remove_file(path);
    return 1;
  }
  return r;
}

int send_ok(const job &j)
{
  return qn_send_num(j.sock, NUMERIC_RESPONSE, 0);
}

// Sends a file with the leading status 0; it is removed once the answer
// has left.
int send_result_file(job &j, const std::string &path, int binary)
{
  int r = send_vcs_file(j.sock, path.c_str(), binary, 1);
  if (r == 0)
    j.sent = path;
  else if (r >= QN_SEND_FAILED && r <= QN_WAIT_LIMIT_PASSED)
    j.broken = true;
  return r;
}

std::string new_version()
{
  char rid[QN_RID_SIZE], delta[QN_RID_SIZE];
  get_rid(rid, delta, log_filename());
  return rid;
}

// The bytes of version `from` stored again as the version the tool just
// made: expanded into the scratch copy, compressed, stored.
int copy_binary_version(const job &j, const char *from)
{
  const std::string made = new_version();
  std::string name(strlen(j.req.filename) + 1, '\0');
  filename_proper(j.req.filename, name.data());
  name.resize(strlen(name.c_str()));
  const std::string scratch = j.archive + "/BINARY/" + name;
  std::string packed;
  int r = get_binary_file(j.req.filename, scratch.c_str(), from, 0);
  if (r == 0)
    r = compress_file(scratch.c_str(), &packed);
  if (r == 0)
    r = put_binary_file(packed.c_str(), j.req.filename, made.c_str());
  return r;
}

int perform_delta(job &j)
{
  const char *rev = j.req.rev;
  const std::string delta = j.base + ".DELTA";
  int r = receive(j, delta);
  if (r != 0)
    return r;
  std::string packed;
  if (j.binary() && (r = compress_file(delta.c_str(), &packed)) != 0) {
    logf("Error compressing %s", j.in_tmp(delta).c_str());
    remove_file(delta);
    return r;
  }
  r = vcs_co(j.archive.c_str(), j.folder.c_str(), rev, nullptr, j.base.c_str());
  if (r != 0)
    return r;
  if (!j.binary() && (r = rename(delta.c_str(), j.base.c_str())) != 0) {
    logf("perform_delta rename %s %s - %d", delta.c_str(), j.base.c_str(), r);
    vcs_unco(j.archive.c_str(), j.folder.c_str(), rev, j.base.c_str());
    return r;
  }
  r = vcs_ci(j.archive.c_str(), j.folder.c_str(), j.req.title, rev, nullptr, j.base.c_str(), j.req.expand_keywords ? 1 : 0);
  if (r != 0) {
    vcs_unco(j.archive.c_str(), j.folder.c_str(), rev, j.base.c_str());
    return r;
  }
  if (j.binary()) {
    if ((r = put_binary_file(packed.c_str(), j.req.filename, new_version().c_str())) != 0)
      return r;
    remove_file(delta);
  }
  return send_ok(j);
}

int perform_edit(job &j)
{
  const std::string dest = j.in_tmp(j.base);
  remove_file(j.base);
  int r = vcs_get_edit(j.archive.c_str(), j.folder.c_str(), opt(j.req.rev), dest.c_str(), j.base.c_str());
  if (r != 0)
    return r;
  if (j.binary() && (r = get_binary_file(j.req.filename, dest.c_str(), new_version().c_str(), 0)) != 0)
    return r;
  return send_result_file(j, dest, j.binary());
}

int perform_get(job &j)
{
  const bool deleted = strcmp(j.req.rev2, "DELETED") == 0;
  const std::string archive = deleted ? j.archive + "/Delete/Archive" : j.archive;
  const std::string dest = j.in_tmp(j.base);
  remove_file(j.base);
  int r = vcs_get(archive.c_str(), j.folder.c_str(), opt(j.req.rev), j.req.expand_keywords, dest.c_str(),
                  j.base.c_str());
  if (r != 0)
    return r;
  if (j.binary()) {
    if ((r = get_binary_file(j.req.filename, dest.c_str(), new_version().c_str(), deleted)) != 0)
      return r;
  } else if (is_issues_group(qn_group_name()) && (r = qn_unfmt_issue(dest.c_str(), Work_copy_on_disk)) != 0) {
    logf("qn_unfmt_issue(%s) returned %s%d", dest.c_str(), "", r);
    return r;
  }
  return send_result_file(j, dest, j.binary());
}

int perform_intro(job &j)
{
  const std::string received = j.binary() ? j.base + ".BINARY" : j.base;
  int r = receive(j, received);
  if (r != 0)
    return r;
  if (!j.binary() && is_issues_group(qn_group_name()) &&
      (r = qn_fmt_issue(received.c_str(), QN_FMT_ISSUE_SPLIT, Work_copy_on_disk)) != 0) {
    logf("qn_fmt_issue(%s) returned %s%d", received.c_str(), "", r);
    return r;
  }
  std::string packed;
  if (j.binary()) {
    if ((r = create_binary_placeholder(j.tmp.c_str(), j.base.c_str())) != 0) {
      logf("create_binary_placeholder(%s/%s) returned %d\n", j.tmp.c_str(), j.base.c_str(), r);
      return r;
    }
    if ((r = compress_file(received.c_str(), &packed)) != 0) {
      remove_file(j.base);
      logf("Error compressing %s", j.in_tmp(received).c_str());
      remove_file(received);
      return r;
    }
  }
  r = vcs_enter(j.archive.c_str(), nullptr, j.folder.c_str(), j.base.c_str());
  if (r != 0)
    return r;
  if (j.binary()) {
    remove_file(j.base);
    if ((r = put_binary_file(packed.c_str(), j.req.filename, "1.1")) != 0)
      return r;
  }
  remove_file(received);
  remove_file("," + j.base);
  return send_ok(j);
}

int perform_unedit(job &j)
{
  int r = vcs_unco(j.archive.c_str(), j.folder.c_str(), j.req.rev, j.base.c_str());
  return r != 0 ? r : send_ok(j);
}

int perform_revert(job &j)
{
  const char *rev = j.req.rev, *latest = j.req.rev2;
  remove_file(j.base);
  int r = vcs_co(j.archive.c_str(), j.folder.c_str(), latest, nullptr, j.base.c_str());
  if (r != 0)
    return r;
  remove_file(j.base);
  r = vcs_get(j.archive.c_str(), j.folder.c_str(), rev, 0, nullptr, j.base.c_str());
  if (r == 0)
    r = vcs_ci(j.archive.c_str(), j.folder.c_str(), j.req.title, latest, nullptr, j.base.c_str(), 0);
  if (r != 0) {
    vcs_unco(j.archive.c_str(), j.folder.c_str(), latest, j.base.c_str());
    return r;
  }
  if (j.binary() && (r = copy_binary_version(j, rev)) != 0)
    return r;
  return send_ok(j);
}

int perform_branch(job &j)
{
  const char *rev = j.req.rev;
  int r = vcs_branch(j.archive.c_str(), j.folder.c_str(), rev, j.base.c_str());
  if (r != 0)
    return r;
  char rid[QN_RID_SIZE], delta[QN_RID_SIZE];
  get_rid(rid, delta, log_filename());
  r = vcs_ci(j.archive.c_str(), j.folder.c_str(), j.req.title, delta[0] != '\0' ? delta : rev, nullptr,
             j.base.c_str(), 2);
  if (r != 0) {
    vcs_unco(j.archive.c_str(), j.folder.c_str(), rev, j.base.c_str());
    return r;
  }
  if (j.binary() && (r = copy_binary_version(j, rev)) != 0)
    return r;
  return send_ok(j);
}

int perform_bump(job &j)
{
  const char *rev = j.req.rev, *major = j.req.rev2;
  remove_file(j.base);
  int r = vcs_co(j.archive.c_str(), j.folder.c_str(), rev, nullptr, j.base.c_str());
  if (r != 0)
    return r;
  r = vcs_ci(j.archive.c_str(), j.folder.c_str(), j.req.title, rev, major, j.base.c_str(), 1);
  if (r != 0) {
    // The check-out above made the edit that follows rev; the tool takes
    // back its own edit of the new release.
    vcs_unco(j.archive.c_str(), j.folder.c_str(), rev, j.base.c_str());
    return r;
  }
  if (j.binary() && (r = copy_binary_version(j, rev)) != 0)
    return r;
  return send_ok(j);
}

int perform_dumpver(job &j)
{
  const std::string dest = j.in_tmp(j.base);
  remove_file(j.base);
  int r = vcs_dumpver(j.archive.c_str(), j.folder.c_str(), dest.c_str(), j.base.c_str());
  if (r != 0)
    return r;
  return send_result_file(j, dest, 0);
}

int perform_increment_delta(job &j)
{
  const std::string delta = j.base + ".DELTA";
  int r = receive(j, delta);
  if (r != 0)
    return r;
  if (is_issues_group(qn_group_name()) &&
      (r = qn_fmt_issue(delta.c_str(), QN_FMT_ISSUE_SPLIT, Work_copy_on_disk)) != 0) {
    logf("qn_fmt_issue(%s) returned %s%d", delta.c_str(), "", r);
    return r;
  }
  remove_file(j.base);
  const bool bump = j.req.expand_keywords != 0;
  const char *rev = opt(j.req.rev);
  const char *major = bump ? opt(j.req.rev2) : nullptr;
  r = vcs_co(j.archive.c_str(), j.folder.c_str(), rev, nullptr, j.base.c_str());
  if (r != 0)
    return r;
  if (unlink(j.base.c_str()) != 0 && errno != ENOENT) {
    r = errno;
    logf("perform_increment_delta remove %s - %s%d", j.base.c_str(), "", r);
    vcs_unco(j.archive.c_str(), j.folder.c_str(), rev, j.base.c_str());
    return r;
  }
  if ((r = rename(delta.c_str(), j.base.c_str())) != 0) {
    logf("perform_increment_delta rename %s %s - %d", delta.c_str(), j.base.c_str(), r);
    vcs_unco(j.archive.c_str(), j.folder.c_str(), rev, j.base.c_str());
    return r;
  }
  r = vcs_ci(j.archive.c_str(), j.folder.c_str(), j.req.title, rev, major, j.base.c_str(), bump ? 1 : 0);
  if (r != 0) {
    vcs_unco(j.archive.c_str(), j.folder.c_str(), rev, j.base.c_str());
    return r;
  }
  return send_ok(j);
}

int perform_modify_new(job &j)
{
  // The file's own folder: a file below the top has its history there.
  vcs_rm(j.archive.c_str(), j.folder.c_str(), j.base.c_str());
  int r = receive(j, j.base);
  if (r != 0)
    return r;
  if ((r = qn_fmt_issue(j.base.c_str(), QN_FMT_ISSUE_SPLIT, Work_copy_on_disk)) != 0) {
    logf("qn_fmt_issue(%s) returned %s%d", j.base.c_str(), "", r);
    return r;
  }
  r = vcs_enter(j.archive.c_str(), nullptr, j.folder.c_str(), j.base.c_str());
  if (r != 0)
    return r;
  remove_file(j.base);
  remove_file("," + j.base);
  return send_ok(j);
}

int perform_modify_old(job &j)
{
  const int times = delta_ver(j.req.rev2, j.req.rev) + 1;
  const std::string modify = j.base + ".MODIFY";
  int r = receive(j, modify);
  if (r != 0)
    return r;
  if ((r = qn_fmt_issue(modify.c_str(), QN_FMT_ISSUE_SPLIT, Work_copy_on_disk)) != 0) {
    logf("qn_fmt_issue(%s) returned %s%d", modify.c_str(), "", r);
    return r;
  }
  for (int i = 0; i < times; i++) {
    remove_file(j.base);
    r = vcs_co(j.archive.c_str(), j.folder.c_str(), nullptr, nullptr, j.base.c_str());
    if (r != 0)
      return r;
    if (unlink(j.base.c_str()) != 0 && errno != ENOENT)
      logf("perform_modify_old remove %s - %s%d", j.base.c_str(), "", errno);
    if ((r = copy_file(modify.c_str(), j.base.c_str())) != 0)
      logf("CMD:  copy_file %s %s\nRET: %d\n", modify.c_str(), j.in_tmp(j.base).c_str(), r);
    if (r == 0)
      r = vcs_ci(j.archive.c_str(), j.folder.c_str(), j.req.title, nullptr, nullptr, j.base.c_str(), 0);
    if (r != 0) {
      vcs_unco(j.archive.c_str(), j.folder.c_str(), nullptr, j.base.c_str());
      return r;
    }
  }
  remove_file(j.base);
  remove_file(modify);
  remove_file("," + j.base);
  return send_ok(j);
}

// The address the issue operations end with. A failed receive is
// reported; the request is answered when it can be, and the connection
// ends.
int receive_email(job &j, std::string *email)
{
  char *text = nullptr;
  int r = qn_recv_string(j.sock, &text);
  if (r != 0) {
    eprintf("CHECK_RET in %s, line %d: %s, ret=%d\n", "vcs_commands.c", __LINE__,
            "qn_recv_string, error receiving email", r);
    j.end_after = true;
  } else {
    *email = text != nullptr ? text : "";
  }
  free(text);
  return r;
}

// Copies an issue text for a script or the mail command; on failure the
// copy is removed and the reason logged.
int copy_issue(const job &j, const std::string &from, const std::string &copy)
{
  int r = copy_file(from.c_str(), copy.c_str());
  if (r != 0) {
    logf("CMD:  copy_file %s %s\nRET: %d\n", j.in_tmp(from).c_str(), copy.c_str(), r);
    remove_file(copy);
  }
  return r;
}

// The operation's before-script on a copy of the text: its exit status (a
// non-zero one refuses the operation), or the copy's failure.
int issue_before(const job &j, const std::string &text)
{
  if (issue_before_script(j.req.operation) == nullptr)
    return 0;
  const std::string copy = j.issue_copy();
  int r = copy_issue(j, text, copy);
  if (r != 0)
    return r;
  r = run_issue_before(j.req.operation, copy.c_str(), j.email.c_str());
  remove_file(copy);
  return r;
}

int perform_vk_intro(job &j)
{
  int r = receive(j, j.base);
  if (j.broken)
    return r;
  if (int e = receive_email(j, &j.email)) {
    remove_file(j.base);
    return e;
  }
  if (r != 0)
    return r;
  load_issue_scripts();
  if ((r = issue_before(j, j.base)) != 0) {
    remove_file(j.base);
    return r;
  }
  const bool mail = !j.email.empty();
  const std::string copy = j.issue_copy();
  if (mail && (r = copy_issue(j, j.base, copy)) != 0) {
    remove_file(j.base);
    return r;
  }
  if ((r = qn_fmt_issue(j.base.c_str(), QN_FMT_ISSUE_SPLIT, Work_copy_on_disk)) != 0)
    logf("qn_fmt_issue(%s) returned %s%d", j.base.c_str(), "", r);
  if (r == 0)
    r = vcs_enter(j.archive.c_str(), nullptr, j.folder.c_str(), j.base.c_str());
  if (r != 0) {
    remove_file(copy);
    return r;
  }
  remove_file(j.base);
  remove_file("," + j.base);
  r = send_ok(j);
  if (mail) {
    run_issue_mail("qn_issue_intro_mail", j.req.filename, j.email.c_str(), "1.1", j.pid());
    remove_file(copy);
  }
  return r;
}

int perform_vk_increment_delta(job &j)
{
  const std::string delta = j.base + ".DELTA";
  int r = receive(j, delta);
  if (j.broken)
    return r;
  if (int e = receive_email(j, &j.email)) {
    remove_file(delta);
    return e;
  }
  if (r != 0)
    return r;
  remove_file(j.base);
  load_issue_scripts();
  if ((r = issue_before(j, delta)) != 0) {
    remove_file(delta);
    return r;
  }
  const char *rev = opt(j.req.rev);
  r = vcs_co(j.archive.c_str(), j.folder.c_str(), rev, nullptr, j.base.c_str());
  if (r != 0) {
    remove_file(delta);
    return r;
  }
  // From here on a failure undoes the check-out and leaves no copy.
  const std::string copy = j.issue_copy();
  auto undo = [&](int status) {
    vcs_unco(j.archive.c_str(), j.folder.c_str(), rev, j.base.c_str());
    remove_file(copy);
    remove_file(delta);
    return status;
  };
  if (unlink(j.base.c_str()) != 0 && errno != ENOENT) {
    r = errno;
    logf("perform_vk_increment_delta remove %s - %s%d", j.base.c_str(), "", r);
    return undo(r);
  }
  const bool mail = !j.email.empty();
  if (mail && (r = copy_issue(j, delta, copy)) != 0)
    return undo(r);
  if ((r = qn_fmt_issue(delta.c_str(), QN_FMT_ISSUE_SPLIT, Work_copy_on_disk)) != 0) {
    logf("qn_fmt_issue(%s) returned %s%d", delta.c_str(), "", r);
    return undo(r);
  }
  if ((r = rename(delta.c_str(), j.base.c_str())) != 0) {
    logf("perform_vk_increment_delta rename %s %s - %d", delta.c_str(), j.base.c_str(), r);
    return undo(r);
  }
  r = vcs_ci(j.archive.c_str(), j.folder.c_str(), j.req.title, rev, nullptr, j.base.c_str(), 0);
  if (r != 0)
    return undo(r);
  remove_file(j.base);
  const std::string version = new_version();
  r = send_ok(j);
  if (r == 0)
    r = qn_send_string(j.sock, version.c_str());
  if (mail) {
    run_issue_mail("qn_issue_mod_mail", j.req.filename, j.email.c_str(), version.c_str(), j.pid());
    remove_file(copy);
  }
  return r;
}

// Never answered: the after-script runs on its own, in the background.
int perform_after_issues(job &j)
{
  const std::string file = j.issue_copy();
  int r = receive(j, file);
  if (j.broken)
    return r;
  if (int e = receive_email(j, &j.email)) {
    // No answer can tell the client; the connection ends.
    j.broken = true;
    remove_file(file);
    return e;
  }
  if (r != 0)
    return r;
  load_issue_scripts();
  start_issue_after(j.req.operation, file.c_str(), j.email.c_str());
  return 0;
}

// Takes what the client sends after the record of a command that will not
// be carried out, so that the connection stays in step; false when that
// broke the exchange.
bool drain(job &j)
{
  const int cmd = j.req.vcs_cmd;
  const bool file = cmd == VCS_DELTA || cmd == VCS_INTRO || cmd == VCS_INCREMENT || cmd == VCS_MODIFY_NEW ||
                    cmd == VCS_MODIFY_OLD || cmd == VCS_VK_INTRO || cmd == VCS_VK_INCREMENT ||
                    cmd == VCS_AFTER_ISSUES;
  if (!file)
    return true;
  char name[64];
  snprintf(name, sizeof name, "vcsd_drained.%d", Our_pid);
  int r = receive(j, name);
  remove_file(name);
  if (r == 0 && (cmd == VCS_VK_INTRO || cmd == VCS_VK_INCREMENT || cmd == VCS_AFTER_ISSUES)) {
    char *email = nullptr;
    if (qn_recv_string(j.sock, &email) != 0)
      j.broken = true;
    free(email);
  }
  return !j.broken;
}

int perform(job &j)
{
  switch (j.req.vcs_cmd) {
  case VCS_DELTA:
    return perform_delta(j);
  case VCS_EDIT:
    return perform_edit(j);
  case VCS_GET:
  case VCS_GET_56:
    return perform_get(j);
  case VCS_INTRO:
    return perform_intro(j);
  case VCS_UNEDIT:
    return perform_unedit(j);
  case VCS_REVERT:
    return perform_revert(j);
  case VCS_BRANCH:
    return perform_branch(j);
  case VCS_BUMP:
    return perform_bump(j);
  case VCS_DUMPVER:
    return perform_dumpver(j);
  case VCS_INCREMENT:
    return perform_increment_delta(j);
  case VCS_MODIFY_NEW:
    return perform_modify_new(j);
  case VCS_MODIFY_OLD:
    return perform_modify_old(j);
  case VCS_VK_INTRO:
    return perform_vk_intro(j);
  case VCS_VK_INCREMENT:
    return perform_vk_increment_delta(j);
  case VCS_AFTER_ISSUES:
    return perform_after_issues(j);
  default: {
    char text[64];
    snprintf(text, sizeof text, "Unknown command [%d]\n", j.req.vcs_cmd);
    append_to_log(text);
    return 1;
  }
  }
}

void print_request(const vcs_request_t &r)
{
  if (!debug())
    return;
  dprintf(". ############\n");
  dprintf(". vcs_cmd [%d]\n", r.vcs_cmd);
  dprintf(". expand keywords [%d]\n", r.expand_keywords);
  dprintf(". is_binary [%d]\n", r.is_binary);
  dprintf(". operation [%d]\n", r.operation);
  dprintf(". pid [%d]\n", r.pid);
  dprintf(". group name [%s]\n", r.group_name);
  dprintf(". rev [%s]\n", r.rev);
  dprintf(". rev2 [%s]\n", r.rev2);
  dprintf(". title [%s]\n", r.title);
  dprintf(". filename [%s]\n", r.filename);
  dprintf(". user_name [%s]\n", r.user_name);
  dprintf(". ############\n");
}

// The answer's log text and, after a failed issue operation, its notice.
int send_log_and_notice(const job &j, int status)
{
  char *text = nullptr;
  int got = qn_file_read(log_filename(), &text, 0, QN_MODE_LOCAL);
  int r;
  if (got != 0) {
    char msg[5000];
    snprintf(msg, sizeof msg, "Vcsd [%d]: Log File %s error - %s\n", Our_pid, got < 0 ? "open" : "read",
             log_filename());
    r = qn_send_string(j.sock, msg);
  } else {
    r = qn_send_string(j.sock, text != nullptr ? text : "");
  }
  free(text);
  if (r != 0 || status == 0 || (j.req.vcs_cmd != VCS_VK_INTRO && j.req.vcs_cmd != VCS_VK_INCREMENT))
    return r;
  const char *pid = getenv("QUARN_PID");
  const std::string notice = j.in_tmp(std::string("Quarn_notice.") + (pid != nullptr ? pid : "0") + "." +
                                      std::to_string(status));
  struct stat st;
  if (stat(notice.c_str(), &st) != 0)
    return qn_send_num(j.sock, NUMERIC_RESPONSE, 0);
  if ((r = qn_send_num(j.sock, NUMERIC_RESPONSE, 1)) != 0)
    return r;
  text = nullptr;
  got = qn_file_read(notice.c_str(), &text, 0, QN_MODE_LOCAL);
  if (got != 0) {
    char msg[5000];
    snprintf(msg, sizeof msg, "Vcsd [%d]: Quarn Notice File %s error - %s\n", Our_pid, got < 0 ? "open" : "read",
             notice.c_str());
    r = qn_send_string(j.sock, msg);
  } else {
    r = qn_send_string(j.sock, text != nullptr ? text : "");
  }
  free(text);
  unlink(notice.c_str());
  return r;
}

char User_env[96];
char Logname_env[96];
char Pid_env[32];

// The user is the one the server lent the daemon to: the record's own
// user name is the client's word for it.
void export_client(const vcs_request_t &r)
{
  const char *user = borrower().user.c_str();
  snprintf(User_env, sizeof User_env, "QUARN_USER=%s", user);
  putenv(User_env);
  if (*user != '\0') {
    snprintf(Logname_env, sizeof Logname_env, "LOGNAME=%s", user);
    putenv(Logname_env);
  }
  snprintf(Pid_env, sizeof Pid_env, "QUARN_PID=%d", r.pid != 0 ? r.pid : Our_pid);
  putenv(Pid_env);
}

} // namespace

int handle_vcs_command(int sock)
{
  vcs_request_t req{};
  int r = recv_vcs_request(sock, &req);
  if (r != 0) {
    dprintf("Vcsd [%d]: VCS_COMMAND - request unreadable - %d\n", Our_pid, r);
    return r;
  }
  const char *tmp = getenv("QUARN_TMP");
  job j{sock, req, "", "", "", tmp != nullptr ? tmp : ".", false, false, "", ""};
  std::string refusal = path_refusal("group name", req.group_name, false);
  if (refusal.empty())
    refusal = path_refusal("file name", req.filename, true);
  if (refusal.empty() && qn_set_group(req.group_name) != 0)
    refusal = "group name too long";
  struct stat st;
  if (refusal.empty() && (stat(qn_group_dir(), &st) != 0 || !S_ISDIR(st.st_mode)))
    refusal = std::string("no group ") + req.group_name;

  set_tmp_dir_perms(0);
  create_log_file();
  print_request(req);
  export_client(req);

  int status;
  archive_lock guard;
  if (refusal.empty()) {
    j.archive = qn_archive_dir();
    const std::string name = req.filename;
    const size_t slash = name.rfind('/');
    j.folder = slash == std::string::npos ? "." : name.substr(0, slash);
    j.base = slash == std::string::npos ? name : name.substr(slash + 1);
    // Held until the tool runs have ended, and left to them: a settle of
    // the archive waits for a job that may still change it. An archive
    // not made yet has nothing to settle.
    if (changes_archive(req.vcs_cmd)) {
      if (guard.take(j.archive.c_str(), false, Archive_lock_wait_ms, true) == 0)
        j.guarded = true;
      else if (errno != ENOENT)
        refusal = std::string("the archive stays locked: ") + strerror(errno);
    }
  }
  if (!refusal.empty()) {
    char text[300];
    snprintf(text, sizeof text, "Vcsd [%d]: VCS_COMMAND %d refused: %s\n", Our_pid, req.vcs_cmd, refusal.c_str());
    append_to_log(text);
    status = 1;
    drain(j);
  } else if (j.guarded && borrower_gone(j)) {
    status = 1;
  } else {
    status = perform(j);
  }
  guard.release();

  int ret = 0;
  if (j.broken) {
    eprintf("Vcsd [%d]: VCS_COMMAND %d on socket %d: the exchange broke off - %d\n", Our_pid, req.vcs_cmd, sock,
            status);
    ret = status != 0 ? status : 1;
  } else if (req.vcs_cmd != VCS_AFTER_ISSUES) {
    if (status != 0 && (r = qn_send_num(sock, NUMERIC_RESPONSE, status)) != 0) {
      dprintf("Vcsd [%d]: VCS_COMMAND - Error\n", Our_pid);
      ret = r;
    } else if ((r = send_log_and_notice(j, status)) != 0) {
      ret = r;
    }
  }
  if (!j.sent.empty()) {
    // Removing a large file takes a while; the client need not wait for it.
    flush_send_buffer();
    remove_file(j.sent);
  }
  if (ret == 0 && j.end_after) {
    // The answer leaves before the connection is closed.
    flush_send_buffer();
    ret = status != 0 ? status : 1;
  }
  unlink(log_filename());
  set_tmp_dir_perms(1);
  return ret;
}
