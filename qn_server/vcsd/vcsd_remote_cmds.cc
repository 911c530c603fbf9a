// The remote command exchanges of the daemon. The command line runs as the
// client sent it when the daemon serves the borrower as itself; for any
// other borrower only a line the rules of vcsd_confine.h allow runs, and a
// refused one is answered as a command that failed, the reason in its log.
// The user of the run is the one the daemon was lent to, whatever user the
// request names. Settings from the peer pass the same filter as KID_PUTENV,
// and like those they end with the borrower's connection.
#include "vcsd_remote.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client_server.h"
#include "command_log.h"
#include "item_env.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "sock_transfer.h"
#include "vcsd_confine.h"
#include "vcsd_state.h"

namespace {

const char Source[] = "exec_remote_cmd.c";

void check_ret(int line, const char *who, int r)
{
  eprintf("CHECK_RET in %s, line %d: %s, ret=%d\n", Source, line, who, r);
}

// The three strings both requests end with; 0 or the failed receive's code.
int recv_cmd_group_user(int sock, const char *who, std::string *cmd, std::string *group, std::string *user)
{
  std::string *const to[] = {cmd, group, user};
  for (std::string *s : to) {
    char *text = nullptr;
    int r = qn_recv_string(sock, &text);
    if (r != 0) {
      free(text);
      check_ret(__LINE__, who, r);
      return r;
    }
    *s = text != nullptr ? text : "";
    free(text);
  }
  return 0;
}

// A file's text for the answer, or the line that says why it cannot be had.
std::string text_or_error(const char *path, const char *what)
{
  char *text = nullptr;
  int got = qn_file_read(path, &text, 0, QN_MODE_LOCAL);
  std::string out;
  if (got != 0)
    out = std::string("do_remote_cmd: ") + what + " " + (got < 0 ? "open" : "read") + " error - " + path + "\n";
  else
    out = text != nullptr ? text : "";
  free(text);
  return out;
}

} // namespace

int do_remote_cmd(int sock, const char *request, const std::string &cmd, const std::string &group)
{
  create_log_file();
  setenv("QUARN_USER", borrower().user.c_str(), 1);
  char pid[16];
  snprintf(pid, sizeof pid, "%d", Our_pid);
  setenv("QUARN_PID", pid, 1);

  int status;
  if (qn_set_group(group.c_str()) != 0) {
    // A name too long for the group's paths: the command would run with
    // the group of an earlier request.
    append_to_log("do_remote_cmd: group name too long; the command was not run");
    status = 1;
  } else if (std::string why = command_refusal(request, cmd, group.c_str()); !why.empty()) {
    append_to_log(("do_remote_cmd: " + std::string(request) + " refused: " + why + "; the command was not run").c_str());
    status = 1;
  } else {
    append_to_log("Executing Command...");
    status = do_cmd(cmd.c_str());
  }

  const char *tmp = getenv("QUARN_TMP");
  const std::string notice = std::string(tmp != nullptr ? tmp : ".") + "/Quarn_notice." + pid + "." +
                             std::to_string(status);
  struct stat st;
  const bool noticed = stat(notice.c_str(), &st) == 0;
  int r = qn_send_num(sock, NUMERIC_RESPONSE, status);
  if (r == 0)
    r = qn_send_string(sock, text_or_error(log_filename(), "Log File").c_str());
  if (r == 0)
    r = qn_send_num(sock, NUMERIC_RESPONSE, noticed ? 1 : 0);
  if (r == 0 && noticed)
    r = qn_send_string(sock, text_or_error(notice.c_str(), "Quarn Notice File").c_str());
  unlink(log_filename());
  unlink(notice.c_str());
  return r;
}

int handle_exec_remote_cmd(int sock)
{
  std::string cmd, group, user;
  if (int r = recv_cmd_group_user(sock, "handle_exec_remote_cmd", &cmd, &group, &user))
    return r;
  return do_remote_cmd(sock, "EXEC_REMOTE_CMD", cmd, group);
}

int handle_exec_remote_script(int sock)
{
  const char *who = "handle_exec_remote_script";
  char **settings = nullptr;
  int32_t count = 0;
  int r = qn_recv_null_string_array(sock, &settings, &count);
  if (r != 0) {
    qn_free_string_array(settings);
    check_ret(__LINE__, who, r);
    return r;
  }
  for (int32_t i = 0; settings != nullptr && i < count; i++)
    if (settings[i] != nullptr)
      dprintf("%s env var [%s]", who, settings[i]);
  std::string cmd, group, user;
  r = recv_cmd_group_user(sock, who, &cmd, &group, &user);
  if (r == 0) {
    put_peer_env(settings, count);
    dprintf("%s cmd[%s]", who, cmd.c_str());
    dprintf("%s group[%s]", who, group.c_str());
    dprintf("%s user[%s]", who, user.c_str());
  }
  qn_free_string_array(settings);
  if (r != 0)
    return r;
  // The client learns at once that its parameters arrived; the answer
  // follows when the command has ended.
  r = qn_send_num(sock, SUCCESS_RESPONSE, 0);
  if (r == 0)
    r = flush_send_buffer();
  dprintf("%s param rcv ack [%d]", who, r);
  if (r != 0)
    return r;
  return do_remote_cmd(sock, "WWW_EXEC_REMOTE_SCRIPT", cmd, group);
}
