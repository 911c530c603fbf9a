// The daemon as administration monitor of the login manager and of the
// selected universe's central server: it connects when their status files
// come or change, reads the notices they push and forwards every notice
// byte to the tool on the out-of-band connection.
#include "qn_owned.h"
#include "quarn_d.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "admin_tool.h"
#include "client_server.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_lm_connect.h"
#include "qn_server_status.h"
#include "qn_session.h"
#include "sock_transfer.h"
#include "tool_user.h"

int Quarn_lm_sock = QUARN_D_NEVER_CONNECTED;
int Quarn_server_sock = QUARN_D_NO_UNIVERSE;
int LM_monitor_sock = 0;
int lm_pwd_mode = 0;
char **lm_clients = nullptr;
int lm_num_clients = 0;
char **db_aclients = nullptr;
char **db_dclients = nullptr;
char **db_iclients = nullptr;
int db_num_aclients = 0;
int db_num_dclients = 0;
int db_num_iclients = 0;

namespace {

const char Module[] = "quarn_d";

// A notice the tool does not take is tried this often, a step apart.
const int Notice_tries = 100;
const int Notice_step_ms = 100;

// Whether a notice found the tool's connection full and had to wait: the
// next ones are tried once each until the tool's end has taken all that was
// sent (the send queue is empty), so that a tool that never reads its
// out-of-band connection cannot hold its own requests for seconds at every
// notice. A byte the kernel still squeezes in now and then is no sign that
// the tool reads again.
bool Notices_stalled = false;

// The change time of a Server_status already reported as malformed.
struct timespec Reported_bad_status = {0, 0};

using owned_text = qn_owned_text;

// Whether the monitored connection has something to read now.
bool readable_now(int sock, const char *what)
{
  for (;;) {
    pollfd p{sock, POLLIN, 0};
    int n = poll(&p, 1, 0);
    if (n >= 0)
      return n > 0;
    if (errno == EINTR)
      continue;
    char text[64];
    snprintf(text, sizeof text, "(quarn_d) Within select [%s]!", what);
    eperror(text);
    exit(QUARN_D_EXIT_SELECT);
  }
}

// One byte of a peer: 1 a byte, 0 the peer closed (or the connection
// broke), -1 nothing after all.
int read_notice_byte(int sock, unsigned char *byte)
{
  ssize_t n = recv(sock, byte, 1, MSG_DONTWAIT);
  if (n == 1)
    return 1;
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
    return -1;
  return 0;
}

// A notice of the login manager: the byte, five client counts the daemon
// reads past, and the client list.
void read_lm_notice()
{
  unsigned char byte = 0;
  int got = read_notice_byte(Quarn_lm_sock, &byte);
  if (got < 0)
    return;
  if (got == 0) {
    dprintf("check_lm_status: the login manager closed the connection\n");
    disconnect_lm();
    return;
  }
  notify_client(byte);
  int ret = 0;
  for (int i = 0; i < 5 && ret == 0; i++) {
    info_type_t nature;
    int32_t count = 0;
    ret = qn_recv_num(Quarn_lm_sock, &nature, &count);
  }
  free_clients(&lm_clients);
  int32_t count = 0;
  if (ret == 0)
    ret = qn_recv_string_array(Quarn_lm_sock, &lm_clients, &count);
  lm_num_clients = ret == 0 ? count : 0;
  if (ret != 0) {
    // The rest of the stream can no longer be told apart.
    qn_check_ret(Module, __LINE__, "login-manager notice", ret);
    disconnect_lm();
  }
}

// A notice of the central server: the byte and, after DB_COUNT, its three
// client lists.
void read_server_notice()
{
  unsigned char byte = 0;
  int got = read_notice_byte(Quarn_server_sock, &byte);
  if (got < 0)
    return;
  if (got == 0) {
    dprintf("check_db_status: the server closed the connection\n");
    disconnect_server();
    return;
  }
  notify_client(byte);
  if (byte != DB_COUNT)
    return;
  free_clients(&db_aclients);
  free_clients(&db_dclients);
  free_clients(&db_iclients);
  db_num_aclients = db_num_dclients = db_num_iclients = 0;
  int32_t active = 0, gone = 0, idle = 0;
  int ret = qn_recv_string_array(Quarn_server_sock, &db_aclients, &active);
  if (ret == 0)
    ret = qn_recv_string_array(Quarn_server_sock, &db_dclients, &gone);
  if (ret == 0)
    ret = qn_recv_string_array(Quarn_server_sock, &db_iclients, &idle);
  if (ret != 0) {
    qn_check_ret(Module, __LINE__, "server notice", ret);
    disconnect_server();
    return;
  }
  db_num_aclients = active;
  db_num_dclients = gone;
  db_num_iclients = idle;
}

// Subscribes to the login manager at the first address of its status file
// that accepts; the tool's user is proved first, so that the subscription
// already carries that identity.
void connect_lm_monitor()
{
  char *hosts = nullptr;
  int port = 0;
  int ret = get_lm_info(&hosts, &port);
  if (ret != 0) {
    lm_handle_errcode(ret);
    return;
  }
  // disconnect_lm, also that of the proof, forgets the status file's values.
  const std::string list = hosts != nullptr ? hosts : "";
  if (tool_proof_pending())
    prove_tool_user(list.c_str(), port);
  ret = QN_LM_UNREACHABLE;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos)
      end = list.size();
    const std::string address = list.substr(start, end - start);
    start = end + 1;
    if (address.empty())
      continue;
    int number = 0, mode = 0;
    ret = dururuvoz_connect_lm(QUARN_D_PROG_ID, address.c_str(), port, 1, &mode, &number);
    if (ret == 0) {
      lm_pwd_mode = mode;
      LM_monitor_sock = number;
      return;
    }
    // A refused or half-made subscription is no monitor connection.
    if (lm_socket() != 0)
      disconnect_lm();
  }
  eprintf("%s: the login manager at [%s] port %d could not be reached (%d)\n", QUARN_D_PROG_ID, list.c_str(), port,
          ret);
}

// The change time of Server_status, {0, 0} when it cannot be examined.
struct timespec status_time()
{
  struct stat st;
  std::string path = std::string(qn_universe_dir()) + "/Server_status";
  if (stat(path.c_str(), &st) != 0)
    return {0, 0};
  return st.st_ctim;
}

// A Server_status caught while the server writes it (malformed, or still
// without the ports) is read again in the next pass; one that is malformed
// is reported once.
void read_status_again(int code)
{
  if (code == QN_SERVER_FILE_MALFORMED) {
    struct timespec now = status_time();
    if (now.tv_sec != Reported_bad_status.tv_sec || now.tv_nsec != Reported_bad_status.tv_nsec) {
      server_report_errcode(code);
      Reported_bad_status = now;
    }
  }
  db_reset_timestamp();
}

// Connects to the server that Server_status names, identifies and asks to
// be its administration monitor. 0, or the transfer code of the answer.
int connect_server_monitor()
{
  char *host = nullptr, *ip = nullptr;
  int port = 0, kid_port = 0, inode = 0;
  int ret = process_server_file(QUARN_D_PROG_ID, &host, &ip, qn_universe_dir(), &port, &kid_port, &inode);
  owned_text host_text(host), ip_text(ip);
  if (ret == QN_SERVER_FILE_MALFORMED) {
    read_status_again(ret);
    return 0;
  }
  if (ret != QN_SERVER_FILE_OK) {
    server_report_errcode(ret);
    return 0;
  }
  if (port <= 0 || kid_port <= 0) {
    dprintf("check_db_status: Server_status names no ports yet\n");
    read_status_again(ret);
    return 0;
  }
  const char *address = ip != nullptr ? ip : host;
  ret = connect_server(address, port, kid_port, inode);
  if (ret != 0) {
    dprintf("check_db_status: connect_server(%s, %d, %d) failed (%d)\n", address ? address : "", port, kid_port,
            ret);
    disconnect_server();
    return 0;
  }
  char *refusal = nullptr;
  ret = qn_identify(QUARN_D_PROG_ID, &refusal);
  owned_text refusal_text(refusal);
  if (ret != 0) {
    eprintf("%s: the server refused the identification: %s\n", QUARN_D_PROG_ID, refusal ? refusal : "");
    disconnect_server();
    return 0;
  }
  const int sock = server_socket();
  info_type_t nature;
  int32_t accepted = 0;
  ret = send_request(sock, request_t{ADMIN_SUBSCRIBE, 0, 0, 0});
  if (ret == 0)
    ret = qn_recv_num(sock, &nature, &accepted);
  if (ret != 0) {
    qn_check_ret(Module, __LINE__, "ADMIN_SUBSCRIBE", ret);
    disconnect_server();
    return ret;
  }
  if (accepted == 0) {
    // The server has a monitor already and closes the connection.
    notify_client(DB_REJECT);
    return 0;
  }
  ret = qn_send_null_string(sock, getenv("USER"));
  if (ret == 0)
    ret = flush_send_buffer();
  if (ret != 0) {
    qn_check_ret(Module, __LINE__, "ADMIN_SUBSCRIBE user", ret);
    disconnect_server();
  }
  return 0;
}

// Takes the library's connection as the daemon's record and tells the
// tool when it came or went. Never connected and disconnected are both no
// connection: the change between them is none.
void track(int now, int *record, int notice)
{
  if (now == *record || (now <= 0 && *record <= 0))
    return;
  *record = now;
  notify_client(notice);
}

} // namespace

int check_lm_status()
{
  if (Quarn_lm_sock > 0) {
    if (readable_now(Quarn_lm_sock, "lm"))
      read_lm_notice();
  } else if (lm_status_file()) {
    connect_lm_monitor();
  }
  track(lm_socket(), &Quarn_lm_sock, LM_CHANGE);
  return 0;
}

int check_db_status()
{
  if (Quarn_server_sock == QUARN_D_NO_UNIVERSE)
    return 0;
  int ret = 0;
  if (Quarn_server_sock > 0) {
    if (readable_now(Quarn_server_sock, "db"))
      read_server_notice();
  } else if (!tool_proof_pending() && db_status_file()) {
    // While the tool's user waits to be proved the server is not asked:
    // the monitor's identity there is that user's.
    ret = connect_server_monitor();
  }
  // The record stays -1, the selection's mark, until the first connection.
  track(server_socket(), &Quarn_server_sock, DB_CHANGE);
  return ret;
}

int notify_client(int byte)
{
  const unsigned char b = static_cast<unsigned char>(byte);
  int unread = 0;
  if (Notices_stalled && ioctl(Client_oob_socket, SIOCOUTQ, &unread) == 0 && unread == 0)
    Notices_stalled = false;
  int total = 0;
  for (int tries = 0; tries < Notice_tries; tries++) {
    int result = static_cast<int>(send(Client_oob_socket, &b, 1, MSG_DONTWAIT | MSG_NOSIGNAL));
    if (result == 1) {
      if (tries > 0)
        Notices_stalled = true;
      return 0;
    }
    if (result < 0 && errno == EINTR)
      continue;
    // The back-off is a wait for room, so that the byte leaves the moment
    // the tool reads; wouldSendBlock only tells a full connection from a
    // broken one.
    if (!wouldSendBlock(&result, &total, 0))
      break;
    if (Notices_stalled)
      break;
    pollfd p{Client_oob_socket, POLLOUT, 0};
    poll(&p, 1, Notice_step_ms);
  }
  Notices_stalled = true;
  dprintf("notify_client: the notice %d did not reach the tool\n", byte);
  return 0;
}

void free_clients(char ***list)
{
  if (*list == nullptr)
    return;
  qn_free_string_array(*list);
  *list = nullptr;
}
