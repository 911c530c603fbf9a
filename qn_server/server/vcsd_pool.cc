// The pool of version-control daemons as far as start-up and the connection
// table need it: the first batch ordered from server_kid, the counters, and
// lending an idle daemon to one client at a time.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qn_diag.h"
#include "qn_host.h"
#include "qn_server.h"
#include "server_startup.h"
#include "sock_transfer.h"

namespace {

// Lends daemon connections to clients by marks in the shared Connection table. A slot with a
// nonzero vcsd_port is a daemon: its vcsd_active is 1 while lent, and vcsd_idle holds the time it
// was given back. In a client's slot vcsd_active is the daemon's slot number and vcsd_req_pending
// the time its request was queued. A request is met from an idle daemon or queued; a release hands
// the daemon on to a queued client, and two time-out checks cancel old requests and disconnect
// surplus idle daemons.
int Vcsd_startup_count = 4;
int Vcsd_increment = 4;
time_t Vcsd_idle_to = 600;
time_t Vcsd_req_to = 30;
int Num_vcsd_connected = 0;
int Total_vcsd_count = 0;

// A value outside low to high is replaced by fallback, not clamped, and text without a leading
// number counts as 0: for QUARN_VCSD_STARTUP (2 to 100) both "200" and "many" leave 4.
int setting(const char *name, int low, int high, int fallback)
{
  const char *v = getenv(name);
  if (v == nullptr)
    return fallback;
  int n = atoi(v);
  return n >= low && n <= high ? n : fallback;
}

// The answer is two messages, port then address, so a failed first send ends it. Port 0 is the
// answer to a request that timed out.
void send_req_response(int client, int port)
{
  if (qn_send_num(client, NUMERIC_RESPONSE, port) != 0) {
    disconnect_socket(client, "REQ_VCS_DAEMON");
    return;
  }
  char server_ip[64] = "", client_ip[64] = "";
  int sp = 0, cp = 0;
  const char *addr = This_host_ipaddr != nullptr ? This_host_ipaddr : "";
  if (getConnectionInfo(client, 0, server_ip, client_ip, &sp, &cp) == 0)
    addr = server_ip;
  else
    eprintf("%s INFO getConnectionInfo() FAILED\n", "send_req_response():");
  dprintf("%s sock: [%d] port: [%d] IP: [%s] \n", "send_req_response():", client, port, addr);
  if (qn_send_string(client, addr) != 0)
    disconnect_socket(client, "REQ_VCS_DAEMON");
}

void lend(int client, int daemon)
{
  send_req_response(client, Connection[daemon].vcsd_port);
  Connection[daemon].vcsd_active = 1;
  Connection[daemon].vcsd_idle = 0;
  Connection[client].vcsd_active = daemon;
}

} // namespace

int initial_vcsd_count()
{
  Vcsd_startup_count = setting("QUARN_VCSD_STARTUP", 2, 100, Vcsd_startup_count);
  Vcsd_increment = setting("QUARN_VCSD_INCREMENT", 2, 10, Vcsd_increment);
  int idle = setting("QUARN_VCSD_IDLE_TO", 2, 1 << 20, 0);
  // The setting is in minutes, the variable in seconds: 5 becomes 300. The fallback 0 lies below
  // the allowed range and so marks an unset or refused value, which keeps the 600 s.
  if (idle > 0)
    Vcsd_idle_to = static_cast<time_t>(idle) * 60;
  int req = setting("QUARN_VCSD_REQ_TO", 6, 1 << 30, 0);
  if (req > 0)
    Vcsd_req_to = req;
  return Vcsd_startup_count;
}

void start_vcs_daemons(int count, int first_port)
{
  dprintf("start_vcs_daemons: starting [%d] daemons\n", count);
  qn_request_t order;
  memset(&order, 0, sizeof order);
  order.action = 45;
  order.option = count;
  // The order borrows general request fields: option carries the count, title this host's address,
  // auto_flag the server's port and is_binary the first daemon port.
  snprintf(order.title, sizeof order.title, "%s", This_host_ipaddr ? This_host_ipaddr : "");
  order.auto_flag = Server_port;
  order.is_binary = first_port;
  int ret = qn_do_this_now(&order);
  dprintf("start_vcs_daemons: qn_do_this_now returned %d\n", ret);
  Total_vcsd_count += count;
}

int request_vcsd(int sock, const request_t *)
{
  int candidate = -1, count = 0, available = 0;
  for (int i = 0; i < Max_files_open; i++) {
    const connection_t &c = Connection[i];
    if (!c.connected || c.vcsd_port == 0)
      continue;
    count++;
    if (c.vcsd_active == 0) {
      if (candidate < 0)
        candidate = i;
      else
        available++;
    }
  }
  dprintf("request_vcsd(): Num Vcs Daemons connected [%d], available [%d]\n", count, available);
  if (candidate >= 0) {
    lend(sock, candidate);
    return 0;
  }
  eprintf(count > 0 ? "*** There are no Vcs Daemons available.\n" : "*** There are no Vcs Daemons connected.\n");
  eprintf("    ...queuing request.\n");
  // The client has no answer yet; a later release or check_vcsd_req_pending_to sends it.
  Connection[sock].vcsd_req_pending = time(nullptr);
  return 0;
}

int release_vcsd(int sock, const request_t *)
{
  int daemon = Connection[sock].vcsd_active;
  // 0 means no daemon lent, so slot 0 is refused along with negative numbers.
  if (daemon <= 0 || !valid_sock(daemon) || Connection[daemon].vcsd_port == 0) {
    const char *id = Connection[sock].id_string;
    eprintf("Attempting to release Vcs Daemon not active for [%s]\n", id ? id : "");
    Connection[sock].vcsd_active = 0;
    return 0;
  }
  // The daemon must be marked idle before the queue is looked at: lend() sets these fields again
  // for the next client, and marking afterwards would wipe that out.
  Connection[daemon].vcsd_active = 0;
  Connection[daemon].vcsd_idle = time(nullptr);
  Connection[sock].vcsd_active = 0;
  check_vcsd_req_pending(daemon);
  return 0;
}

void check_vcsd_req_pending(int daemon)
{
  // The lowest waiting slot is served, not the longest waiting one, and one call serves one
  // client.
  for (int i = 0; i < Max_files_open; i++) {
    connection_t &c = Connection[i];
    if (!c.connected || c.vcsd_req_pending == 0)
      continue;
    c.vcsd_req_pending = 0;
    dprintf("Client [%s] had a pending request for Vcs Daemon.\n", c.id_string ? c.id_string : "");
    lend(i, daemon);
    return;
  }
  dprintf("No pending requests for Vcs Daemon.\n");
}

void check_vcsd_req_pending_to(time_t now)
{
  if (Connection == nullptr)
    return;
  for (int i = 0; i < Max_files_open; i++) {
    connection_t &c = Connection[i];
    // The limit itself still counts as in time: with 30 s, a request queued at 1000 is cancelled
    // from 1031 on.
    if (!c.connected || c.vcsd_req_pending == 0 || now - c.vcsd_req_pending <= Vcsd_req_to)
      continue;
    c.vcsd_req_pending = 0;
    send_req_response(i, 0);
    eprintf("Client [%s] had a pending request for Vcs Daemon cancelled due to timeout.\n",
            c.id_string ? c.id_string : "");
  }
}

void check_vcsd_idle_to(time_t now)
{
  if (Connection == nullptr)
    return;
  int idle = 0;
  for (int i = 0; i < Max_files_open; i++)
    if (Connection[i].connected && Connection[i].vcsd_idle != 0)
      idle++;
  // Idle daemons up to the start-up count are kept however long they idle: with 6 idle and a count
  // of 4, at most 2 are disconnected. A negative result skips the loop.
  int allowed = idle - Vcsd_startup_count;
  for (int i = 0; i < Max_files_open && allowed > 0; i++) {
    const connection_t &c = Connection[i];
    if (!c.connected || c.vcsd_idle == 0 || now - c.vcsd_idle <= Vcsd_idle_to)
      continue;
    disconnect_socket(i, "VCSD IDLE TO DISCONNECT");
    allowed--;
  }
}

void adjust_vcsd_connected_count(int delta)
{
  Num_vcsd_connected += delta;
  if (Num_vcsd_connected < 0)
    Num_vcsd_connected = 0;
}

void adjust_total_vcsd_count(int delta)
{
  Total_vcsd_count += delta;
}

int num_vcsd_connected()
{
  return Num_vcsd_connected;
}
