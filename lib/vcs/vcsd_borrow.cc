// Borrowing a version-control daemon and remote commands on it.
#include "vcsd_borrow.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_server.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_session.h"

namespace {

// Asks the server for a daemon, opens a socket to it, runs commands over that socket and gives the
// daemon back. The socket from connecting is handed to each remote command and last to the
// disconnect, with 0 standing for no connection.
const char Module[] = "vcsd_funcs";

} // namespace

int vcs_daemon_connect()
{
  int port = 0;
  char *ip = nullptr;
  int r = qn_request_vcs_daemon(&port, &ip);
  if (r != 0) {
    free(ip);
    eprintf("vcs_daemon_connect(): request vcs daemon - [%d]\n", r);
    return 0;
  }
  dprintf("Requested VCS Daemon on port [%d][%s]\n", port, ip != nullptr ? ip : "");
  if (port == 0) {
    free(ip);
    eprintf("Server has rejected the request for a Vcs Daemon!\n");
    return 0;
  }
  int sock = connect_vcs_daemon(ip != nullptr ? ip : "", port);
  if (sock <= 0) {
    eprintf("Vcs Daemon Connect Failure: ip[%s], port[%d]", ip != nullptr ? ip : "", port);
    // Folds a negative result into 0, so callers have one failure value to test.
    sock = 0;
  }
  free(ip);
  return sock;
}

void vcs_daemon_disconnect(int vcsd_socket)
{
  // A socket of 0 skips the closing, but the release below still runs.
  if (vcsd_socket > 0) {
    shutdown(vcsd_socket, SHUT_RDWR);
    close(vcsd_socket);
  }
  if (int r = qn_release_vcs_daemon())
    eprintf("vcs_daemon_disconnect(): release vcs daemon - [%d]\n", r);
}

int exec_remote_cmd(int vcsd_socket, const char *cmd_line, const char *user, const char *group, char **logfile)
{
  const char *who = "exec_remote_cmd";
  *logfile = nullptr;
  QN_CHECK_STEP(send_request(vcsd_socket, request_t{EXEC_REMOTE_CMD, 0, 0, 0}), who);
  // The strings go out as command line, group, user, which is not the parameter order. NULL is
  // sent as an empty string, so three strings follow every request.
  QN_CHECK_STEP(qn_send_string(vcsd_socket, cmd_line != nullptr ? cmd_line : ""), who);
  QN_CHECK_STEP(qn_send_string(vcsd_socket, group != nullptr ? group : ""), who);
  QN_CHECK_STEP(qn_send_string(vcsd_socket, user != nullptr ? user : ""), who);
  info_type_t nature;
  int32_t code = 0;
  QN_CHECK_STEP(qn_recv_num(vcsd_socket, &nature, &code), who);
  char *log = nullptr;
  if (qn_recv_string(vcsd_socket, &log) != 0)
    eprintf("%s: error receiving log file", who);
  *logfile = log;
  int32_t notice = 0;
  QN_CHECK_STEP(qn_recv_num(vcsd_socket, &nature, &notice), who);
  // The reply is the exit code, the log text and this number; only a nonzero one is followed by a
  // notice text.
  if (notice == 0)
    return code;
  char *text = nullptr;
  int r = qn_recv_string(vcsd_socket, &text);
  if (r != 0) {
    free(text);
    qn_check_ret(Module, __LINE__, who, r);
    return r;
  }
  const char *tmp = getenv("QUARN_TMP");
  // With QUARN_TMP unset or empty, pid 812 and exit code 3 give /tmp/Quarn_notice.812.3.
  std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/Quarn_notice." +
                     std::to_string(getpid()) + "." + std::to_string(code);
  // A failed write is only reported; the caller still gets the command's exit code.
  if (qn_file_write(path.c_str(), text != nullptr ? text : "", text != nullptr ? strlen(text) : 0, 0,
                    QN_MODE_LOCAL) != 0)
    eprintf("File open/write error - %s", path.c_str());
  free(text);
  return code;
}
