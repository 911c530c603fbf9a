// The login manager's side of the serving loop: it greets new connections,
// hands readable ones to the dispatcher, releases the ones that end, acts on
// noted signals, and waits longer the longer nothing happens.
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "lm_claims.h"
#include "lm_connections.h"
#include "lm_dispatch.h"
#include "lm_loop.h"
#include "lm_registry.h"
#include "lm_request_shapes.h"
#include "login_throttle.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_host.h"
#include "qn_time.h"
#include "serve_loop.h"
#include "server_startup.h"

namespace {

// After 12 idle time-outs at one step the wait moves to the next.
const int Idle_ticks_per_step = 12;
const int Busy_timeout = 10;
const int First_timeout = 60;

int Timeout = First_timeout;
int Idle_ticks = 0;

bool is_open(int sock)
{
  return Connection[sock].connected != 0;
}

// A connection has identified itself once it subscribed (as a program or
// an administration monitor) or registered a client.
bool identified(int sock)
{
  return Connection[sock].subscribed != 0 || Connection[sock].registered != 0;
}

void drop(int sock, const char *why)
{
  disconnect_lm_socket(sock, why);
}

void accept_connection(int sock)
{
  char sip[64] = {}, cip[64] = {};
  int sport = 0, cport = 0;
  if (getConnectionInfo(sock, 0, sip, cip, &sport, &cport) == 0)
    dprintf("serve_lm_clients(): S @[%s][%d] <-> C @[%s][%d]; sock [%d]\n", sip, sport, cip, cport, sock);
  else
    dprintf("serve_lm_clients(): getConnectionInfo() FAILED\n");
  lm_open_connection(sock);
}

int before_wait(int *seconds)
{
  *seconds = Timeout;
  return 0;
}

int after_wait(const serve_pass_t &pass)
{
  handle_gentle_signals();
  if (pass.idle) {
    dprintf("serve_lm_clients(): %s (tick)\n", qn_timestring(-1));
    if (++Idle_ticks % Idle_ticks_per_step == 0)
      Timeout = longer_idle_timeout(Timeout);
  }
  if (pass.busy) {
    Timeout = Busy_timeout;
    Idle_ticks = 0;
  }
  return 0;
}

int serve_readable(int sock)
{
  handle_lm_incoming(sock);
  return 0;
}

// A failed password check's answer, held until now.
void release_answer(int sock)
{
  if (login_release(sock))
    disconnect_lm_socket(sock, "failed password checks");
}

} // namespace

int release_lm_connection(int sock, const char *reason)
{
  connection_t &c = Connection[sock];
  if (!c.connected)
    return 0;
  dprintf("disconnect_lm_socket %d <%s>\n", sock, reason);
  const int removed = remove_all_clients(sock);
  shutdown(sock, SHUT_RDWR);
  close(sock);
  Num_connected--;
  // The slot leaves the table before the monitors are told, so the picture
  // they get no longer shows it and nothing is sent on the closed socket.
  c.connected = 0;
  if (c.dururuvoz_monitor) {
    c.dururuvoz_monitor = 0;
    Num_dururuvoz_monitor--;
    dprintf("Admin tool monitors [%d]\n", Num_dururuvoz_monitor);
  }
  if (c.server_db != nullptr || removed > 0)
    lm_notify_dururuvoz();
  free_client_list(sock);
  lm_forget_claim(sock);
  login_throttle_forget(sock);
  dprintf("disconnect_lm_socket() - %d has terminated.\n", sock);
  return 0;
}

void prepare_lm_connections()
{
  alloc_lm_connections();
  set_lm_connection_release(release_lm_connection);
}

int serve_lm_clients()
{
  prepare_lm_connections();
  serve_hooks_t hooks = {
    .name = "serve_lm_clients():",
    .listener = Acceptor_socket,
    .more_listeners = {More_acceptors[0], More_acceptors[1], More_acceptors[2]},
    .table_size = Max_files_open,
    // A noted signal wakes the loop; it is no activity.
    .wakes = {qn_noted_signal_fd(), -1},
    .extras = {-1, -1},
    .is_open = is_open,
    .wait = before_wait,
    .tick = after_wait,
    .accepted = accept_connection,
    .readable = serve_readable,
    .identified = identified,
    .drop = drop,
    .whole = lm_request_whole,
    .turns = 0,
    .held_until = login_held_until,
    .release = release_answer,
  };
  return serve_loop(hooks);
}
