// The steps every outgoing connection of a client takes: the local
// address it leaves from, the connect itself, and the race of an address
// list.
#include "connect_steps.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_host.h"

namespace {

// An empty string stands for no selected address; qn_bind_selected turns it back into a null
// pointer for the bind.
std::string selected_client_ip()
{
  const char *ip = get_selected_internet_addr_new();
  return ip != nullptr ? ip : "";
}

sockaddr_in address_of(const in_addr &addr, int port)
{
  sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr = addr;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  return sa;
}

std::vector<std::string> split_list(const char *list)
{
  std::vector<std::string> out;
  std::string cur;
  for (const char *p = list; ; p++) {
    // The terminator is handled like a comma, so the last name is stored before the loop ends.
    // Empty items are dropped: "a,,b," gives "a" and "b". Spaces are kept as part of a name.
    if (*p == ',' || *p == '\0') {
      if (!cur.empty())
        out.push_back(cur);
      cur.clear();
      if (*p == '\0')
        break;
    } else {
      cur += *p;
    }
  }
  return out;
}

int sock_timeout_seconds()
{
  const char *value = getenv("QUARN_SOCK_CONN_TIMEOUT");
  if (value == nullptr || *value == '\0')
    return QN_SOCK_CONN_TIMEOUT;
  // 0 is accepted and makes the select a poll that does not wait; a negative number falls back to
  // the default.
  int seconds = atoi(value);
  return seconds >= 0 ? seconds : QN_SOCK_CONN_TIMEOUT;
}

} // namespace

void qn_no_delay(int sock)
{
  int one = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool qn_binding_wanted()
{
  return get_client_mode() == QN_MODE_REMOTE || isUsingAltClientIpAddr();
}

int qn_bind_selected(int sock, std::string *ip)
{
  *ip = selected_client_ip();
  return bindClientIpToSock(sock, ip->empty() ? nullptr : ip->c_str());
}

int qn_connect_to(int sock, const in_addr &addr, int port)
{
  qn_no_delay(sock);
  sockaddr_in sa = address_of(addr, port);
  return connect(sock, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
}

bool qn_first_address(const char *host, in_addr *addr)
{
  struct hostent *entry = getNetworkHostInfo(host);
  if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr)
    return false;
  // Copied out, so that the caller does not depend on how long the lookup's entry stays valid.
  // Four bytes are taken: the entry is treated as IPv4.
  memcpy(addr, entry->h_addr_list[0], sizeof *addr);
  return true;
}

int connect_first_answering(const char *fn, const char *list, int port, int unreachable, const char *connect_text,
                            int *sock_out, in_addr *addr_out)
{
  *sock_out = 0;
  if (list == nullptr || strchr(list, ',') == nullptr) {
    eprintf("%s ERROR multiple server IPs were NOT specified; [%s]\n", fn, list ? list : "(null)");
    return 1;
  }
  std::vector<std::string> hosts = split_list(list);
  // Counted after the empty items are dropped: 20 names pass, 21 are refused before any socket is
  // opened.
  if (hosts.size() > QN_MAX_SERVER_ADDRS) {
    eprintf("%s ERROR more than %d server IPs specified; [%s]\n", fn, QN_MAX_SERVER_ADDRS, list);
    return unreachable;
  }
  const int timeout = sock_timeout_seconds();
  const bool bind_it = qn_binding_wanted();

  struct entry_t {
    // -1 marks an entry without an open socket, because its name did not resolve or its socket was
    // closed; the later loops skip it.
    int sock = -1;
    int flags = 0;
    in_addr addr{};
  };
  std::vector<entry_t> entries(hosts.size());
  // Closes the open sockets except keep. No open descriptor is -1, so close_all(-1) closes them
  // all, as the error returns need.
  auto close_all = [&entries](int keep) {
    for (entry_t &e : entries) {
      if (e.sock >= 0 && e.sock != keep && close(e.sock) != 0)
        eprintf("connect_mult_server(): ERROR - close() failed for sock: [%d]; errno: [%d]\n", e.sock, errno);
      if (e.sock != keep)
        e.sock = -1;
    }
  };

  fd_set wset;
  FD_ZERO(&wset);
  // Stays -1 when no name resolves; the wait is then skipped and the function ends with
  // `unreachable`.
  int maxfd = -1;
  for (size_t i = 0; i < hosts.size(); i++) {
    entry_t &e = entries[i];
    if (!qn_first_address(hosts[i].c_str(), &e.addr)) {
      eprintf("%s INFO getNetworkHostInfo() failed for [%s]\n", fn, hosts[i].c_str());
      continue;
    }
    e.sock = socket(AF_INET, SOCK_STREAM, 0);
    // An fd_set has no room for a descriptor of FD_SETSIZE or more, and FD_SET would write outside
    // it. The entry already holds such a socket, so close_all releases it with the others.
    if (e.sock < 0 || e.sock >= FD_SETSIZE) {
      eprintf("%s ERROR - socket() failed, errno: [%d]\n", fn, errno);
      eperror("*** connect_mult_server(): Getting the primary server socket");
      close_all(-1);
      return QN_SOCKET_ERROR;
    }
    e.flags = fcntl(e.sock, F_GETFL, 0);
    if (e.flags < 0 || fcntl(e.sock, F_SETFL, e.flags | O_NONBLOCK) < 0)
      eprintf("%s ERROR - fcntl failed to make non-blocking socket; errno: [%d]\n", fn, errno);
    std::string ip;
    if (bind_it)
      qn_bind_selected(e.sock, &ip);
    // On a non-blocking socket connect returns at once, normally with EINPROGRESS, so its result
    // settles nothing here; the outcome is judged after the select.
    qn_connect_to(e.sock, e.addr, port);
    FD_SET(e.sock, &wset);
    if (e.sock > maxfd)
      maxfd = e.sock;
  }

  if (maxfd >= 0) {
    timeval tv{timeout, 0};
    // select rewrites wset to hold just the ready sockets, which is what the loop below tests. A
    // connect reports its end as writability, whether it succeeded or failed.
    int n = select(maxfd + 1, nullptr, &wset, nullptr, &tv);
    if (n == 0) {
      eprintf("%s ERROR no server answered within %d seconds; [%s]\n", fn, timeout, list);
      close_all(-1);
      return 2;
    }
    if (n < 0) {
      eprintf("%s ERROR in select()\n", fn);
      eperror("select");
      close_all(-1);
      return 3;
    }
  }

  // The list order decides among the connections complete when the wait ended.
  int winner = -1;
  // With the list "a,b,c" and both b and c connected at this point, b is kept and c is closed by
  // close_all.
  for (entry_t &e : entries) {
    if (winner >= 0 || e.sock < 0 || !FD_ISSET(e.sock, &wset))
      continue;
    if (fcntl(e.sock, F_SETFL, e.flags) < 0)
      eprintf("%s ERROR - fcntl() failed reverting to blocking socket; errno: [%d]\n", fn, errno);
    char sip[64], cip[64];
    int sport = 0, cport = 0;
    // Writability alone does not prove a connection, so a socket wins only when its two ends can
    // be read.
    if (getConnectionInfo(e.sock, 1, sip, cip, &sport, &cport) == 0) {
      winner = e.sock;
      *addr_out = e.addr;
    } else {
      dprintf("%s INFO getConnectionInfo() FAILED\n", fn);
    }
  }
  close_all(winner);
  if (winner < 0) {
    eprintf("%s ERROR unable to connect to server: [%s]\n", fn, list);
    eperror(connect_text);
    return unreachable;
  }
  *sock_out = winner;
  return 0;
}
