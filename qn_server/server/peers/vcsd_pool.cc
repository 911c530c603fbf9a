// The pool of version-control daemons: batches ordered from server_kid, an
// idle daemon lent to one client at a time, requests queued while none is
// idle and refused when they wait too long, growth when few are left, and
// surplus daemons let go when they have idled too long. One user holds at
// most half the pool's largest size: the user's further requests wait for
// one of its own loans to end, while other users' are served.
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "connection_table.h"
#include "peer_identity.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_host.h"
#include "server_helper_pipe.h"
#include "server_startup.h"
#include "sock_transfer.h"
#include "vcsd_pool.h"

char *This_host_ipaddr = nullptr;

namespace {

int Vcsd_startup_count = 4;
int Vcsd_increment = 4;
time_t Vcsd_idle_to = 600;
time_t Vcsd_req_to = 30;
int Num_vcsd_connected = 0;
int Total_vcsd_count = 0;
// Requests since the pool last grew. Starting high lets the first request
// that finds the pool low grow it at once.
int requests_since_started_more = 1000;
// Start-up's first port (server_kid's port + 1): a growth with no daemon
// connected starts there again rather than at a port nobody may bind.
int First_vcsd_port = 0;
// One past the highest socket a daemon has registered on: the lending scan
// stops there instead of walking the whole table on every request.
int Daemon_scan_end = 0;
// Whether a client may be queued. Set when one is; cleared by a scan that
// finds none. The loop's passes and every release then skip the scan while
// nobody waits, which is nearly always.
bool Queue_maybe = false;
// The line about a full pool was written; written again once it shrank.
bool Told_full = false;

// The loans one user may hold at once.
int user_share()
{
  const int half = vcsd_pool_max() / 2;
  return half > 0 ? half : 1;
}

const char *loan_user(int sock)
{
  const char *user = acting_user(sock);
  return user != nullptr ? user : "";
}

// The daemons lent to connections acting for the user.
int loans_of(const char *user)
{
  int n = 0;
  for (int i = 0; i < Max_files_open; i++) {
    const connection_t &c = Connection[i];
    if (c.connected && c.vcsd_port == 0 && c.vcsd_active > 0 && strcmp(loan_user(i), user) == 0)
      n++;
  }
  return n;
}

// Whether the user behind the connection holds its share of the pool.
bool at_share(int sock)
{
  return loans_of(loan_user(sock)) >= user_share();
}

int setting(const char *name, int low, int high, int fallback)
{
  const char *v = getenv(name);
  if (v == nullptr)
    return fallback;
  int n = atoi(v);
  return n >= low && n <= high ? n : fallback;
}

// The port and the address leave in one write: sent apart, the address
// would wait for the client's delayed acknowledgement of the port. own is
// this server's address on the client's connection when it is known
// already; otherwise it is looked up here.
void send_req_response(int client, int port, const char *own = nullptr)
{
  const char *addr = This_host_ipaddr != nullptr ? This_host_ipaddr : "";
  dprintf("%s sock: [%d] port: [%d] IP: [%s] \n", "send_req_response():", client, port, addr);
  dprintf("%s Obtaining VCS daemon connect info ... \n", "send_req_response():");
  // A client on another network reaches the daemon the way it reached us.
  char server_ip[64] = "", client_ip[64] = "";
  int sp = 0, cp = 0;
  if (own != nullptr && *own != '\0')
    addr = own;
  else if (getConnectionInfo(client, 0, server_ip, client_ip, &sp, &cp) == 0)
    addr = server_ip;
  else
    eprintf("%s INFO getConnectionInfo() FAILED\n", "send_req_response():");
  // A number item, then a string item: its header and the text with its NUL.
  const size_t text = strlen(addr) + 1;
  unsigned char fixed[2 * INFO_WIRE_SIZE + 64];
  std::vector<unsigned char> large;
  unsigned char *wire = fixed;
  if (text > sizeof fixed - 2 * INFO_WIRE_SIZE) {
    large.resize(2 * INFO_WIRE_SIZE + text);
    wire = large.data();
  }
  const info_t number{NUMERIC_RESPONSE, port, 0}, address{STRING_RESPONSE, static_cast<int32_t>(text), 0};
  encode_info(&number, wire);
  encode_info(&address, wire + INFO_WIRE_SIZE);
  memcpy(wire + 2 * INFO_WIRE_SIZE, addr, text);
  if (send_all(client, wire, static_cast<int32_t>(2 * INFO_WIRE_SIZE + text), 0) != 0)
    disconnect_socket(client, "REQ_VCS_DAEMON");
}

// The daemon's side of a lend travels on its own server connection before
// the borrower is answered, so the daemon knows whom to admit by the time
// the borrower can connect. One write each: the daemon reads a record whole.
int send_lend_bytes(int daemon, const unsigned char *wire, size_t len)
{
  int ret = send_all(daemon, wire, static_cast<int32_t>(len), 0);
  if (ret == 0)
    ret = flush_send_buffer();
  return ret;
}

// Appends one item's wire form at *at.
void put_item(unsigned char *wire, size_t *at, info_type_t kind, int32_t num)
{
  const info_t item{kind, num, 0};
  encode_info(&item, wire + *at);
  *at += INFO_WIRE_SIZE;
}

// The dotted address of one end of a connection into text (of
// INET_ADDRSTRLEN bytes); false when it is unknown.
bool end_address(int sock, bool peer, char *text)
{
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  int ret = peer ? getpeername(sock, reinterpret_cast<sockaddr *>(&sa), &len)
                 : getsockname(sock, reinterpret_cast<sockaddr *>(&sa), &len);
  text[0] = '\0';
  return ret == 0 && sa.sin_family == AF_INET && inet_ntop(AF_INET, &sa.sin_addr, text, INET_ADDRSTRLEN) != nullptr;
}

enum lend_t {
  LENT,
  CLIENT_GONE, // the daemon stays idle
  DAEMON_GONE, // the client holds nothing
};

// Marked lent before the answer: an answer that fails ends the client's
// connection, and that end gives the daemon back. A daemon that cannot be
// told of its lend leaves the pool.
lend_t lend(int client, int daemon)
{
  Connection[daemon].vcsd_active = 1;
  Connection[daemon].vcsd_idle = 0;
  Connection[client].vcsd_active = daemon;
  int ret = send_vcsd_lend(daemon, client);
  if (ret == QN_LEND_NO_BORROWER) {
    Connection[daemon].vcsd_active = 0;
    Connection[daemon].vcsd_idle = time(nullptr);
    Connection[client].vcsd_active = 0;
    disconnect_socket(client, "REQ_VCS_DAEMON");
    return CLIENT_GONE;
  }
  if (ret != 0) {
    eprintf("lend(): Vcs Daemon on [%d] did not take its lend record; it leaves the pool.\n", daemon);
    disconnect_socket(daemon, "VCSD LEND");
    return DAEMON_GONE;
  }
  send_req_response(client, Connection[daemon].vcsd_port, Connection[client].own_address);
  return LENT;
}

// More daemons when few are idle, but not before the last growth had time to
// join: at least Vcsd_increment requests lie between two growths.
// The pool never grows past its largest size (QUARN_VCSD_MAX): requests
// beyond it wait for a daemon to come free.
void grow_when_low(int available, int highest_port)
{
  const int room = vcsd_pool_max() - Total_vcsd_count;
  if (available <= 2 && requests_since_started_more >= Vcsd_increment && room > 0) {
    requests_since_started_more = 0;
    int first = highest_port > 0 ? highest_port + 1 : (First_vcsd_port > 0 ? First_vcsd_port : 1);
    start_vcs_daemons(room < Vcsd_increment ? room : Vcsd_increment, first);
    return;
  }
  if (available <= 2 && room <= 0 && !Told_full) {
    eprintf("*** The Vcs Daemon pool holds %d daemons, its largest size (QUARN_VCSD_MAX).\n", Total_vcsd_count);
    Told_full = true;
  }
  if (++requests_since_started_more > 10000)
    requests_since_started_more = 1000;
}

} // namespace

int initial_vcsd_count()
{
  Vcsd_startup_count = setting("QUARN_VCSD_STARTUP", 2, 100, Vcsd_startup_count);
  Vcsd_increment = setting("QUARN_VCSD_INCREMENT", 2, 10, Vcsd_increment);
  int idle = setting("QUARN_VCSD_IDLE_TO", 2, 1 << 20, 0);
  if (idle > 0)
    Vcsd_idle_to = static_cast<time_t>(idle) * 60;
  int req = setting("QUARN_VCSD_REQ_TO", 6, 1 << 30, 0);
  if (req > 0)
    Vcsd_req_to = req;
  if (Vcsd_startup_count > vcsd_pool_max())
    Vcsd_startup_count = vcsd_pool_max();
  dprintf("initial_vcsd_count(): startup [%d] increment [%d] idle time-out [%ld] s request time-out [%ld] s\n",
          Vcsd_startup_count, Vcsd_increment, static_cast<long>(Vcsd_idle_to), static_cast<long>(Vcsd_req_to));
  return Vcsd_startup_count;
}

void start_vcs_daemons(int count, int first_port)
{
  dprintf("start_vcs_daemons: starting [%d] daemons\n", count);
  if (First_vcsd_port == 0)
    First_vcsd_port = first_port;
  qn_request_t order;
  memset(&order, 0, sizeof order);
  order.action = 45;
  order.option = count;
  snprintf(order.title, sizeof order.title, "%s", This_host_ipaddr ? This_host_ipaddr : "");
  order.auto_flag = Server_port;
  order.is_binary = first_port;
  int ret = qn_do_this_now(&order);
  dprintf("start_vcs_daemons: qn_do_this_now returned %d\n", ret);
  Total_vcsd_count += count;
}

int send_vcsd_lend(int daemon, int borrower)
{
  // The borrower's address, read anew: a connection that has gone has none.
  char from[2][INET_ADDRSTRLEN];
  int count = end_address(borrower, true, from[0]) ? 1 : 0;
  // An agent the server started for this client runs here and connects
  // from this host's address on the client's connection.
  if (Connection[borrower].spawned_agent) {
    char *own = from[count];
    const char *known = Connection[borrower].own_address;
    if (known[0] != '\0')
      snprintf(own, INET_ADDRSTRLEN, "%s", known);
    if ((known[0] != '\0' || end_address(borrower, false, own)) && (count == 0 || strcmp(own, from[0]) != 0))
      count++;
  }
  if (count == 0) {
    eprintf("send_vcsd_lend(): the client on [%d] has gone: its address is unknown\n", borrower);
    return QN_LEND_NO_BORROWER;
  }
  // Then the user the borrower proved, and whether it runs as root or the
  // owner here: the daemon serves only such a borrower as itself.
  const std::string user = loan_user(borrower);
  const int32_t privileged = peer_is_privileged(borrower) ? 1 : 0;
  std::vector<unsigned char> wire(REQUEST_WIRE_SIZE + 5 * INFO_WIRE_SIZE + 2 * INET_ADDRSTRLEN + user.size() + 1);
  const request_t header{VCSD_LEND, 0, 0, 0};
  encode_request(&header, wire.data());
  size_t at = REQUEST_WIRE_SIZE;
  put_item(wire.data(), &at, NUMERIC_RESPONSE, count);
  auto put_text = [&](const char *text) {
    const size_t n = strlen(text) + 1;
    put_item(wire.data(), &at, STRING_RESPONSE, static_cast<int32_t>(n));
    memcpy(wire.data() + at, text, n);
    at += n;
  };
  for (int i = 0; i < count; i++)
    put_text(from[i]);
  put_text(user.c_str());
  put_item(wire.data(), &at, NUMERIC_RESPONSE, privileged);
  dprintf("send_vcsd_lend(): Vcs Daemon [%d] lent to [%d] user [%s]%s from [%s%s%s]\n", daemon, borrower,
          user.c_str(), privileged ? " (owner)" : "", from[0], count > 1 ? "," : "", count > 1 ? from[1] : "");
  return send_lend_bytes(daemon, wire.data(), at);
}

int send_vcsd_return(int daemon)
{
  unsigned char wire[REQUEST_WIRE_SIZE];
  const request_t header{VCSD_RETURN, 0, 0, 0};
  encode_request(&header, wire);
  return send_lend_bytes(daemon, wire, sizeof wire);
}

int request_vcsd(int sock, const request_t *)
{
  // A client holds one daemon at most: the one it still holds goes back
  // first, or it would stay lent with nobody to release it. (On a daemon's
  // own connection the field is its lent flag.)
  if (Connection[sock].vcsd_port == 0 && Connection[sock].vcsd_active != 0)
    release_vcsd(sock, nullptr);
  // A user that holds its share waits for one of its own loans to end,
  // whatever is idle: the rest of the pool is for the others.
  if (at_share(sock)) {
    eprintf("*** User [%s] holds %d Vcs Daemons, its share of the pool.\n", loan_user(sock), user_share());
    eprintf("    ...queuing request.\n");
    Connection[sock].vcsd_req_pending = time(nullptr);
    Queue_maybe = true;
    return 0;
  }
  int available = 0, highest_port = 0;
  // A daemon that cannot be told of its lend has left the pool: look again.
  for (;;) {
    int candidate = -1, count = 0;
    available = 0;
    highest_port = 0;
    const int end = Daemon_scan_end < Max_files_open ? Daemon_scan_end : Max_files_open;
    for (int i = 0; i < end; i++) {
      const connection_t &c = Connection[i];
      if (!c.connected || c.vcsd_port == 0)
        continue;
      count++;
      if (c.vcsd_port > highest_port)
        highest_port = c.vcsd_port;
      if (c.vcsd_active == 0) {
        if (candidate < 0)
          candidate = i;
        else
          available++;
      }
    }
    dprintf("request_vcsd(): Num Vcs Daemons connected [%d], available [%d]\n", count, available);
    if (candidate >= 0) {
      if (lend(sock, candidate) == DAEMON_GONE)
        continue;
    } else {
      eprintf(count > 0 ? "*** There are no Vcs Daemons available.\n" : "*** There are no Vcs Daemons connected.\n");
      eprintf("    ...queuing request.\n");
      Connection[sock].vcsd_req_pending = time(nullptr);
      Queue_maybe = true;
    }
    break;
  }
  grow_when_low(available, highest_port);
  return 0;
}

int release_vcsd(int sock, const request_t *)
{
  int daemon = Connection[sock].vcsd_active;
  if (daemon <= 0 || !valid_sock(daemon) || Connection[daemon].vcsd_port == 0) {
    const char *id = Connection[sock].id_string;
    eprintf("Attempting to release Vcs Daemon not active for [%s]\n", id ? id : "");
    Connection[sock].vcsd_active = 0;
    return 0;
  }
  Connection[sock].vcsd_active = 0;
  // The daemon ends whatever its borrower still has open before it is idle.
  if (send_vcsd_return(daemon) != 0) {
    eprintf("release_vcsd(): Vcs Daemon on [%d] did not take its return; it leaves the pool.\n", daemon);
    disconnect_socket(daemon, "VCSD RETURN");
    return 0;
  }
  Connection[daemon].vcsd_active = 0;
  Connection[daemon].vcsd_idle = time(nullptr);
  check_vcsd_req_pending(daemon);
  return 0;
}

void check_vcsd_req_pending(int daemon)
{
  bool waiting = false;
  for (int i = 0; Queue_maybe && i < Max_files_open; i++) {
    connection_t &c = Connection[i];
    if (!c.connected || c.vcsd_req_pending == 0)
      continue;
    if (at_share(i)) {
      // Its turn comes when one of its user's loans ends.
      waiting = true;
      continue;
    }
    const time_t asked = c.vcsd_req_pending;
    c.vcsd_req_pending = 0;
    dprintf("Client [%s] had a pending request for Vcs Daemon.\n", c.id_string ? c.id_string : "");
    switch (lend(i, daemon)) {
    case LENT:
      return;
    case CLIENT_GONE:
      // The daemon is still idle: the next waiting client may have it.
      continue;
    case DAEMON_GONE:
      // The client waits for the next daemon.
      c.vcsd_req_pending = asked;
      return;
    }
  }
  Queue_maybe = waiting;
  dprintf(waiting ? "Pending requests for Vcs Daemon wait for their users' own loans.\n"
                  : "No pending requests for Vcs Daemon.\n");
}

void check_vcsd_req_pending_to(time_t now)
{
  if (Connection == nullptr || !Queue_maybe)
    return;
  bool waiting = false;
  for (int i = 0; i < Max_files_open; i++) {
    connection_t &c = Connection[i];
    if (!c.connected || c.vcsd_req_pending == 0)
      continue;
    if (now - c.vcsd_req_pending <= Vcsd_req_to) {
      waiting = true;
      continue;
    }
    // A refusal that fails ends the connection and its identity with it.
    std::string id = c.id_string ? c.id_string : "";
    send_req_response(i, 0);
    c.vcsd_req_pending = 0;
    eprintf("Client [%s] had a pending request for Vcs Daemon cancelled due to timeout.\n", id.c_str());
  }
  Queue_maybe = waiting;
}

int vcsd_wait(int seconds)
{
  if (Connection == nullptr || !Queue_maybe)
    return seconds;
  time_t now = time(nullptr);
  for (int i = 0; i < Max_files_open; i++) {
    const connection_t &c = Connection[i];
    if (!c.connected || c.vcsd_req_pending == 0)
      continue;
    long left = static_cast<long>(c.vcsd_req_pending + Vcsd_req_to + 1 - now);
    if (left < 1)
      left = 1;
    if (left < seconds)
      seconds = static_cast<int>(left);
  }
  return seconds;
}

void check_vcsd_idle_to(time_t now)
{
  if (Connection == nullptr)
    return;
  int idle = 0;
  for (int i = 0; i < Max_files_open; i++)
    if (Connection[i].connected && Connection[i].vcsd_idle != 0)
      idle++;
  int allowed = idle - Vcsd_startup_count;
  for (int i = 0; i < Max_files_open && allowed > 0; i++) {
    const connection_t &c = Connection[i];
    if (!c.connected || c.vcsd_idle == 0 || now - c.vcsd_idle <= Vcsd_idle_to)
      continue;
    disconnect_socket(i, "VCSD IDLE TO DISCONNECT");
    allowed--;
  }
}

void note_vcsd_socket(int sock)
{
  if (sock >= Daemon_scan_end)
    Daemon_scan_end = sock + 1;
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
  if (Total_vcsd_count < vcsd_pool_max())
    Told_full = false;
}

int num_vcsd_connected()
{
  return Num_vcsd_connected;
}

void release_vcsd_connection(int sock)
{
  connection_t &c = Connection[sock];
  if (c.vcsd_port != 0) {
    // A lent daemon that goes away is no longer the borrower's.
    if (c.vcsd_active) {
      for (int i = 0; i < Max_files_open; i++) {
        if (i != sock && Connection[i].vcsd_port == 0 && Connection[i].vcsd_active == sock)
          Connection[i].vcsd_active = 0;
      }
    }
    c.vcsd_port = 0;
    c.vcsd_active = 0;
    c.vcsd_idle = 0;
    c.vcsd_req_pending = 0;
    adjust_vcsd_connected_count(-1);
    adjust_total_vcsd_count(-1);
  } else {
    if (c.vcsd_active)
      release_vcsd(sock, nullptr);
    c.vcsd_req_pending = 0;
  }
}
