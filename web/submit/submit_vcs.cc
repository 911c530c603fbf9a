// The version-control exchange of a web submission.
#include "submit_vcs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_server.h"
#include "page.h"
#include "qn_diag.h"
#include "qn_exit_codes.h"
#include "qn_write_whole.h"
#include "rules.h"
#include "vcs_file_transfer.h"
#include "vcs_steps.h"

namespace {

// Runs single commands over a daemon connection that the caller has borrowed and must give back.
// Each command is a filled record sent with the issue file and mail list; 49 and 50 then read an
// answer, while 51 reads none. The answer has to be taken in strict order, as status, version, log
// and notice share one stream and a skipped item would be read as the next. Broken steps come back
// as nonzero codes, after which the position in the stream is unknown.
const char Module[] = "html_submit";

// The record sends USER as the user name; the session check made it the
// web user. The name field holds 64 characters.
bool fill(vcs_request_t *req, int cmd, int operation, const char *issue_name, const char *title)
{
  if (!vcs_fill_request(req, cmd, 0, 0, issue_name, "", "", title, Module))
    return false;
  req->operation = operation;
  req->pid = getpid();
  const char *user = getenv("USER");
  // A longer user name is cut to the field and still terminated; without USER an empty name is
  // sent.
  snprintf(req->user_name, sizeof req->user_name, "%s", user != nullptr ? user : "");
  return true;
}

// The first failing step is logged and its code returned, leaving the command half sent. A NULL
// mail list still goes out as an empty string, because the string is part of every command.
int send_command(int sock, const vcs_request_t &req, const char *issue_file, const char *email)
{
  int r = send_request(sock, request_t{VCS_COMMAND, 0, 0, 0});
  if (r != 0) {
    qn_check_ret(Module, __LINE__, "send_request error", r);
    return r;
  }
  if ((r = send_vcs_request(sock, &req)) != 0) {
    qn_check_ret(Module, __LINE__, "send_vcs_request error", r);
    return r;
  }
  if ((r = send_vcs_file(sock, issue_file, 0, 0)) != 0) {
    qn_check_ret(Module, __LINE__, "send_vcs_file error", r);
    return r;
  }
  if ((r = qn_send_string(sock, email != nullptr ? email : "")) != 0) {
    qn_check_ret(Module, __LINE__, "qn_send_string, error sending email", r);
    return r;
  }
  return 0;
}

std::string vantik_file(const std::string &name)
{
  const char *dir = getenv("QN_VK_TMP");
  return std::string(dir != nullptr ? dir : ".") + "/" + name;
}

// A file of this run in the web working directory, made afresh: whatever
// stood under the name (a link, another run's leftover) is replaced, never
// written through.
bool write_fresh(const std::string &path, const char *text, bool append)
{
  // With append, an existing file is kept and added to. Otherwise the name is unlinked first and
  // O_EXCL makes the open fail if something reappears there in between.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_EXCL);
  if (!append)
    unlink(path.c_str());
  int fd = open(path.c_str(), flags, 0660);
  if (fd < 0)
    return false;
  const bool ok = qn_write_whole(fd, text, strlen(text));
  // close comes first in the expression, so the descriptor is released even after a failed write.
  return close(fd) == 0 && ok;
}

// The log text of the command, into the debug file while VK_LOG is on.
void keep_log(const char *log)
{
  if (!Settings.log || log == nullptr)
    return;
  // The process id gives each run its own file, in which the logs of successive commands collect.
  const std::string path = vantik_file("QN_VK_DEBUG." + std::to_string(getpid()));
  if (!write_fresh(path, log, true))
    eprintf("%s: cannot write %s\n", Module, path.c_str());
}

// Status, the new version (50 with status 0), the log; then the notice
// after a failure. refused is the result of a failure without a notice.
int exchange(int sock, const vcs_request_t &req, const char *issue_file, const char *email, int refused,
             char *version, int version_size)
{
  if (int r = send_command(sock, req, issue_file, email))
    return r;
  info_type_t nature;
  int32_t status = 0;
  if (int r = qn_recv_num(sock, &nature, &status)) {
    qn_check_ret(Module, __LINE__, "qn_recv_num, error receiving response", r);
    return r;
  }
  // A version is in the stream only after status 0 and only for a command that makes one;
  // perform_intro passes NULL so that none is awaited.
  if (version != nullptr && status == 0) {
    char *made = nullptr;
    if (int r = qn_recv_string(sock, &made)) {
      free(made);
      qn_check_ret(Module, __LINE__, "qn_recv_string, error receiving version", r);
      return r;
    }
    snprintf(version, static_cast<size_t>(version_size), "%s", made != nullptr ? made : "");
    free(made);
  }
  char *log = nullptr;
  if (int r = qn_recv_string(sock, &log)) {
    free(log);
    qn_check_ret(Module, __LINE__, "qn_recv_string, error receiving log file", r);
    return r;
  }
  // Kept before the status is examined, so the log of a failed command is saved too.
  keep_log(log);
  free(log);
  if (status == 0)
    return 0;
  // With status 3, a notice number of 7 returns 3, no notice returns refused, and a receive broken
  // with code 5 arrives as -5 and is returned as 5.
  const int notice = recv_vk_notice(sock, status);
  if (notice < 0)
    return -notice;
  return notice == 0 ? refused : status;
}

} // namespace

int recv_vk_notice(int sock, int status)
{
  info_type_t nature;
  int32_t notice = 0;
  if (int r = qn_recv_num(sock, &nature, &notice)) {
    qn_check_ret(Module, __LINE__, "qn_recv_num: error receiving notice file", r);
    return -r;
  }
  // Zero means no text follows, so nothing more may be read.
  if (notice == 0)
    return 0;
  char *text = nullptr;
  if (int r = qn_recv_string(sock, &text)) {
    free(text);
    qn_check_ret(Module, __LINE__, "qn_recv_string: error receiving notice file", r);
    return -r;
  }
  const std::string path = vantik_file("Quarn_notice." + std::to_string(getpid()) + "." + std::to_string(status));
  if (!write_fresh(path, text != nullptr ? text : "", false)) {
    // Removes a partly written notice so that it cannot be shown as whole. The number is still
    // returned, because the notice did arrive.
    unlink(path.c_str());
    page_error(("Quarn Notice File open/write error - " + path).c_str());
  }
  free(text);
  return notice;
}

int perform_intro(int sock, const char *issue_name, const char *issue_file, const char *email, int operation)
{
  vcs_request_t req;
  // A record that cannot be filled is reported like a refusal, before anything has been sent.
  if (!fill(&req, 49, operation, issue_name, ""))
    return QN_VCS_ENTER_FAILED;
  return exchange(sock, req, issue_file, email, QN_VCS_ENTER_FAILED, nullptr, 0);
}

int perform_increment(int sock, const char *issue_name, const char *issue_file, const char *email, int operation,
                      char *version, int version_size)
{
  vcs_request_t req;
  if (!fill(&req, 50, operation, issue_name, "Nada"))
    return QN_VCS_DELTA_FAILED;
  return exchange(sock, req, issue_file, email, QN_VCS_DELTA_FAILED, version, version_size);
}

int vk_after_scripts(int sock, const char *issue_name, const char *issue_file, const char *email, int operation)
{
  vcs_request_t req;
  if (!fill(&req, 51, operation, issue_name, ""))
    return 1;
  // Zero says only that the request was sent, not that the scripts ran, so the caller must let the
  // daemon finish reading before disconnecting.
  return send_command(sock, req, issue_file, email);
}
