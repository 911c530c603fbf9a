// The daemon's loop: the library's serving loop without a listener, over
// the tool's request connection and the two monitored connections. Every
// pass (at least one a second) sends the heartbeats that are due and runs
// both monitoring steps; a notice is read as it arrives, a request of the
// tool is served whole before the next is read.
#include "quarn_d.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "admin_requests.h"
#include "client_server.h"
#include "db_admin.h"
#include "lm_admin.h"
#include "qn_diag.h"
#include "qn_lm_connect.h"
#include "serve_loop.h"

namespace {

const int Default_heartbeat_seconds = 1200;

serve_hooks_t Hooks;
// When the last heartbeat went to each peer; 0: the next pass sends one.
time_t Lm_heartbeat = 0;
time_t Db_heartbeat = 0;

int monitored(int sock)
{
  return sock > 0 ? sock : -1;
}

int before_wait(int *seconds)
{
  *seconds = 1;
  Hooks.extras[0] = Client_socket;
  Hooks.extras[1] = monitored(Quarn_lm_sock);
  Hooks.extras[2] = monitored(Quarn_server_sock);
  return 0;
}

int after_wait(const serve_pass_t &pass)
{
  const int period = admin_heartbeat_seconds();
  if (Quarn_lm_sock > 0 && pass.now - Lm_heartbeat >= period) {
    do_lm_admin_cmd(LM_monitor_sock, ADMIN_HEARTBEAT, stderr);
    if (lm_socket() != Quarn_lm_sock)
      set_lm_sock(Quarn_lm_sock);
    Lm_heartbeat = pass.now;
  }
  if (Quarn_server_sock > 0 && pass.now - Db_heartbeat >= period) {
    do_db_admin_cmd(ADMIN_HEARTBEAT, stderr);
    Db_heartbeat = pass.now;
  }
  reap_children();
  check_lm_status();
  if (Quarn_lm_sock <= 0)
    Lm_heartbeat = 0;
  check_db_status();
  if (Quarn_server_sock <= 0)
    Db_heartbeat = 0;
  return 0;
}

// The tool's request connection: a request, or the tool gone.
void serve_tool(int sock)
{
  char byte;
  ssize_t n = recv(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
    return;
  if (n <= 0) {
    dprintf("Apparently the parent has passed away.\n");
    dprintf("Child exiting...\n");
    exit(QUARN_D_EXIT_FATAL);
  }
  handle_request(sock);
}

int readable(int fd)
{
  if (fd == Client_socket)
    serve_tool(fd);
  else if (fd == Quarn_lm_sock)
    check_lm_status();
  else if (fd == Quarn_server_sock)
    check_db_status();
  return 0;
}

bool no_connection(int)
{
  return false;
}

void nothing_accepted(int) {}

} // namespace

int admin_heartbeat_seconds()
{
  static int seconds = 0;
  if (seconds != 0)
    return seconds;
  seconds = Default_heartbeat_seconds;
  if (const char *v = getenv("QUARN_ADMIN_HEARTBEAT_SECONDS")) {
    char *end = nullptr;
    long n = strtol(v, &end, 10);
    if (end != v && *end == '\0' && n >= 1 && n <= Default_heartbeat_seconds)
      seconds = static_cast<int>(n);
    else
      eprintf("QUARN_ADMIN_HEARTBEAT_SECONDS: expected 1 to %d seconds, got '%s'; using %d.\n",
              Default_heartbeat_seconds, v, Default_heartbeat_seconds);
  }
  return seconds;
}

void serve_admin_client(int sock)
{
  Client_socket = sock;
  Hooks = serve_hooks_t{
    .name = "(quarn_d)",
    .listener = -1,
    .table_size = 0,
    .wakes = {-1, -1},
    .extras = {sock, -1, -1},
    .is_open = no_connection,
    .wait = before_wait,
    .tick = after_wait,
    .accepted = nothing_accepted,
    .readable = readable,
    .identified = nullptr,
    .drop = nullptr,
    .whole = nullptr,
  };
  int status = serve_loop(Hooks);
  exit(status == SERVE_SELECT_FAILED ? QUARN_D_EXIT_SELECT : QUARN_D_EXIT_FATAL);
}
