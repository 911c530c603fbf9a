// The central server's side of the serving loop: it greets a new
// connection with two numbers, hands each readable one to the dispatcher,
// and between requests keeps the house: heartbeats to the login manager and
// its connection (opened again when it broke), daemon time-outs, silent
// clients, finished children, the helper's answer pipe (its end ends the
// server) and the idle wait. It knows nothing of requests.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "client_notices.h"
#include "connection_release.h"
#include "connection_table.h"
#include "heartbeats.h"
#include "later_removal.h"
#include "lm_link.h"
#include "login_throttle.h"
#include "peer_identity.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_host.h"
#include "qn_lm_connect.h"
#include "qn_time.h"
#include "request_dispatch.h"
#include "request_shapes.h"
#include "serve_loop.h"
#include "server_exit_signals.h"
#include "server_helper_pipe.h"
#include "server_loop.h"
#include "server_startup.h"
#include "sock_transfer.h"
#include "vcsd_pool.h"
#include "web_sessions.h"

namespace {

// The identity of a connection until it identifies.
const char Placeholder_id[] = "<host> <user> <app> 123 <version> 0";

time_t heartbeat_time = 0;

const int Heartbeat_interval = 1200;
const int Max_reaped_per_pass = 11;
// Requests of one connection served in one pass, at most.
const int Serve_turns = 4;

// The idle wait: 60 seconds at first, 10 after activity, longer step by step
// while nothing happens.
int Timeout = 60;
int Idle_ticks = 0;
// The loop's hooks: the wait hook renews the descriptors they watch.
serve_hooks_t Hooks;
const int Idle_ticks_per_step = 12;
// When finished children were last collected, and when the daemon requests
// were last looked at: both walk more than a request is worth.
time_t Last_reaped = 0;
time_t Last_pending_check = 0;

int longer_timeout(int seconds)
{
  switch (seconds) {
  case 10:
    return 60;
  case 60:
    return 300;
  case 300:
    return 600;
  default:
    return 1200;
  }
}

// A peer on one of this host's addresses (loopback, or the very address it
// reached us on).
int peer_is_local(int sock)
{
  struct sockaddr_in peer, self;
  socklen_t pl = sizeof peer, sl = sizeof self;
  if (getpeername(sock, reinterpret_cast<sockaddr *>(&peer), &pl) != 0 ||
      getsockname(sock, reinterpret_cast<sockaddr *>(&self), &sl) != 0 || peer.sin_family != AF_INET)
    return 0;
  if ((ntohl(peer.sin_addr.s_addr) >> 24) == 127)
    return 1;
  return peer.sin_addr.s_addr == self.sin_addr.s_addr ? 1 : 0;
}

void drop_new(int sock)
{
  shutdown(sock, SHUT_RDWR);
  close(sock);
}

in_addr_t peer_address(int sock)
{
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  if (getpeername(sock, reinterpret_cast<sockaddr *>(&peer), &len) != 0 || peer.sin_family != AF_INET)
    return 0;
  return peer.sin_addr.s_addr;
}

// One address of another host holds a bounded share of the table; peers of
// this host are bounded by the table alone.
bool host_has_room(int sock, in_addr_t addr, const char *client_ip)
{
  int held = 0;
  for (int i = 0; i < Max_files_open; i++) {
    const connection_t &c = Connection[i];
    if (i != sock && c.connected && !c.local_peer && c.peer_addr == addr)
      held++;
  }
  if (held < max_host_connections())
    return true;
  eprintf("serve_clients(): connection from [%s] refused: that address holds %d connections already "
          "(QUARN_MAX_HOST_CONNECTIONS)\n",
          client_ip, held);
  return false;
}

void accept_client(int sock)
{
  char server_ip[64] = "", client_ip[64] = "";
  int server_port = 0, client_port = 0;
  const bool ends_known = getConnectionInfo(sock, 0, server_ip, client_ip, &server_port, &client_port) == 0;
  if (!ends_known)
    eprintf("serve_clients(): getConnectionInfo() FAILED\n");
  else
    dprintf("serve_clients(): Acceptor [%d] server [%s:%d] client [%s:%d] new socket [%d]\n", Acceptor_socket,
            server_ip, server_port, client_ip, client_port, sock);

  const int local = peer_is_local(sock);
  const in_addr_t addr = peer_address(sock);
  if (!local && !host_has_room(sock, addr, ends_known ? client_ip : "?")) {
    qn_send_num(sock, SERVER_FULL, 0);
    flush_send_buffer();
    drop_new(sock);
    return;
  }
  if (qn_send_num(sock, WELCOME_ABOARD, sock) != 0 || flush_send_buffer() != 0) {
    dprintf("serve_clients(): INFO send() failure; Client aborted connection on [%d] prior to receipt of "
            "WELCOME_ABOARD msg\n",
            sock);
    drop_new(sock);
    return;
  }
  std::string status_path = std::string(qn_universe_dir()) + "/Server_status";
  struct stat st;
  int inode = 0;
  if (stat(status_path.c_str(), &st) != 0)
    eprintf("serve_clients(): Server_status stat error.\n");
  else
    inode = static_cast<int>(st.st_ino);
  if (qn_send_num(sock, NUMERIC_RESPONSE, inode) != 0 || flush_send_buffer() != 0) {
    dprintf("serve_clients(): INFO send() failure; Client aborted connection on [%d] prior to receipt of inode "
            "msg\n",
            sock);
    drop_new(sock);
    return;
  }

  // The server's own address is kept for the daemon grants, which name it
  // to the client.
  open_connection(sock, local, addr, ends_known ? server_ip : "", Placeholder_id);
  heartbeat(sock);
  login_throttle_forget(sock);
}

bool is_open(int sock)
{
  return Connection[sock].connected;
}

// The administration monitor subscribes without identifying and stays.
bool identified(int sock)
{
  return Connection[sock].identified != QN_ID_NONE || Connection[sock].dururuvoz_monitor;
}

void drop(int sock, const char *why)
{
  disconnect_socket(sock, why);
}

// Noted signals are acted on when their wake-up ends a wait, not before
// every wait: that would cost a read on every request.
int before_wait(int *seconds)
{
  check_active_connections();
  // At most once a second: a child ends rarely, a request comes often.
  if (time_t now = time(nullptr); now != Last_reaped) {
    Last_reaped = now;
    wait_for_children();
  }
  *seconds = kid_wait_seconds(z_wait(vcsd_wait(keep_lm_registration(silence_wait(Timeout)))));
  // The login-manager connection is a new descriptor after each reconnection.
  Hooks.extras[1] = lm_watch_fd();
  return 0;
}

int after_wait(const serve_pass_t &pass)
{
  heartbeat_lm(pass.now);
  check_kid_orders();
  // Its limits are whole seconds: within one second nothing new comes due.
  if (pass.now != Last_pending_check) {
    Last_pending_check = pass.now;
    check_vcsd_req_pending_to(pass.now);
  }
  if (pass.idle) {
    dprintf("serve_clients(): %s (tick) - No client requests\n", qn_timestring(pass.now));
    check_vcsd_idle_to(pass.now);
    if (++Idle_ticks % Idle_ticks_per_step == 0)
      Timeout = longer_timeout(Timeout);
  }
  // A noted signal is no client activity.
  if (pass.woken)
    act_on_signals();
  if (pass.busy) {
    Timeout = 10;
    Idle_ticks = 0;
  }
  return 0;
}

int serve_readable(int sock)
{
  if (sock == Hooks.extras[0]) {
    kid_answer_readable();
    return 0;
  }
  if (sock == Hooks.extras[1]) {
    lm_readable(sock);
    return 0;
  }
  handle_incoming(sock);
  flush_send_buffer();
  return 0;
}

// A failed password check's answer, held until now.
void release_answer(int sock)
{
  if (login_release(sock))
    disconnect_socket(sock, "failed password checks");
}

} // namespace

void heartbeat_lm(time_t now)
{
  if (now - heartbeat_time < Heartbeat_interval)
    return;
  heartbeat_time = now;
  lm_call_limit limit;
  request_t req{};
  req.nature = HEARTBEAT;
  int sock = lm_socket();
  int ret = sock > 0 ? send_request(sock, req) : QN_SEND_FAILED;
  if (ret != 0) {
    eprintf("heartbeat_lm() - send_request - %d\n", ret);
    Pipe_error = 1;
  }
}

void notify_clients()
{
  helper_exit_started();
  signal_clients(-1, OOB_EXIT);
}

void wait_for_children()
{
  for (int i = 0; i < Max_reaped_per_pass; i++) {
    pid_t pid = waitpid(-1, nullptr, WNOHANG);
    if (pid <= 0)
      break;
    dprintf("%s(): Forked child[%d] completed.\n", My_name, static_cast<int>(pid));
  }
}

int serve_clients()
{
  alloc_connection_table();
  alloc_z_connection_table();
  set_connection_release(release_connection);
  atexit(notify_clients);
  // Old copies of replaced files go to a remover process, off the path of
  // the requests that replaced them.
  defer_removals();
  Hooks = {
    .name = "serve_clients():",
    .listener = Acceptor_socket,
    .more_listeners = {More_acceptors[0], More_acceptors[1], More_acceptors[2]},
    .table_size = Max_files_open,
    .wakes = {server_signal_fd(), -1},
    .extras = {kid_answer_fd(), lm_watch_fd()},
    .is_open = is_open,
    .wait = before_wait,
    .tick = after_wait,
    .accepted = accept_client,
    .readable = serve_readable,
    .identified = identified,
    .drop = drop,
    .whole = request_whole,
    .turns = Serve_turns,
    .held_until = login_held_until,
    .release = release_answer,
  };
  return serve_loop(Hooks);
}
