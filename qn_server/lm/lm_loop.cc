// The login manager's select loop: accepts, hands readable connections to
// the dispatcher, and waits longer the longer nothing happens.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "lm_state.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_host.h"
#include "qn_parent_watch.h"
#include "qn_time.h"
#include "server_startup.h"

connection_t *Connection = nullptr;
int Num_connected = 0;
int Num_dururuvoz_monitor = 0;

namespace {

// After 12 idle time-outs at one step the wait moves to the next.
const int Idle_ticks_per_step = 12;
const int Busy_timeout = 10;
const int First_timeout = 60;

// The highest socket that may be open: the passes look no further.
int Highest_socket = 0;

void accept_connection()
{
  int sock = accept_table_socket("serve_lm_clients(): Accepting", "serve_lm_clients():");
  if (sock < 0)
    return;
  // Answers go out item by item; none should wait for the peer's ack.
  qn_no_delay(sock);
  char sip[64] = {}, cip[64] = {};
  int sport = 0, cport = 0;
  if (getConnectionInfo(sock, 0, sip, cip, &sport, &cport) == 0)
    dprintf("serve_lm_clients(): S @[%s][%d] <-> C @[%s][%d]; sock [%d]\n", sip, sport, cip, cport, sock);
  else
    dprintf("serve_lm_clients(): getConnectionInfo() FAILED\n");
  if (sock > Highest_socket)
    Highest_socket = sock;
  lm_open_connection(sock);
}

} // namespace

int serve_lm_clients()
{
  Connection = static_cast<connection_t *>(qn_calloc(Max_files_open, sizeof(connection_t)));
  Num_connected = 0;
  Num_dururuvoz_monitor = 0;
  int timeout = First_timeout;
  int idle_ticks = 0;

  for (;;) {
    fd_set rset, eset;
    FD_ZERO(&rset);
    FD_ZERO(&eset);
    FD_SET(Acceptor_socket, &rset);
    FD_SET(Acceptor_socket, &eset);
    int top = Acceptor_socket;
    // A noted signal wakes the loop; it is no activity.
    const int wake = qn_noted_signal_fd();
    if (wake >= 0 && wake < Max_files_open) {
      FD_SET(wake, &rset);
      top = wake > top ? wake : top;
    }
    for (int sock = 0; sock <= Highest_socket; sock++) {
      if (Connection[sock].connected) {
        FD_SET(sock, &rset);
        FD_SET(sock, &eset);
        top = sock > top ? sock : top;
      }
    }
    Highest_socket = top;
    timeval tv{timeout, 0};
    int ready = select(top + 1, &rset, nullptr, &eset, &tv);
    const int select_errno = errno;
    const bool woken = ready > 0 && wake >= 0 && FD_ISSET(wake, &rset);
    if (woken)
      qn_drain_wake(wake);
    handle_gentle_signals();
    if (woken && --ready == 0)
      continue;
    if (ready == 0) {
      dprintf("serve_lm_clients(): %s (tick)\n", qn_timestring(-1));
      if (++idle_ticks % Idle_ticks_per_step == 0)
        timeout = longer_idle_timeout(timeout);
      continue;
    }
    if (ready < 0) {
      if (select_errno == EINTR)
        continue;
      errno = select_errno;
      eperror("Within select!");
      return 5;
    }
    timeout = Busy_timeout;
    idle_ticks = 0;

    if (FD_ISSET(Acceptor_socket, &eset)) {
      eprintf("serve_lm_clients(): !?!? An exception on the Acceptor!?!?\n");
      return 6;
    }
    if (FD_ISSET(Acceptor_socket, &rset)) {
      accept_connection();
      ready--;
    }
    for (int sock = 0; sock <= top && ready > 0; sock++) {
      if (sock != Acceptor_socket && sock != wake && FD_ISSET(sock, &rset)) {
        ready--;
        if (Connection[sock].connected)
          handle_lm_incoming(sock);
      }
    }
    for (int sock = 0; sock <= top; sock++)
      if (sock != Acceptor_socket && sock != wake && FD_ISSET(sock, &eset) && Connection[sock].connected)
        handle_exception(sock);
  }
}
