/*
 * Opens the listening TCP sockets of the server programs and works out the address a host
 * announces. init_sockets picks a row of the kinds table, settles the first port and the
 * addresses, and moves up through the ports until one can be bound on all of them. Only then does
 * it listen and publish the result in the shared port and acceptor variables. The host name and
 * alternate settings it reads must be filled beforehand by init_params.
 */
#include "server_startup.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_host.h"

namespace {

struct kind_t {
  int who;
  const char *label;  // as the debug line names the program
  int tries;
  int *port_var;
};

// The tries include the first port: the login manager, starting at 16151 with 10 tries in steps of
// 11, gives up after 16250.
const kind_t Kinds[] = {
  {QN_WHO_SERVER, "QN_SERVER", 1000, &Server_port},
  {QN_WHO_SERVER_KID, "KID", 1000, &Server_kid_port},
  {QN_WHO_LM, "LOGIN_MANAGER", 10, &LM_port},
  {QN_WHO_VCS_DAEMON, "VCS_DAEMON", 1000, &Vcs_daemon_port},
};

int port_setting(const char *name, int fallback)
{
  const char *value = getenv(name);
  return value != nullptr ? atoi(value) : fallback;
}

} // namespace

// Text that is no number becomes 0 through atoi and so falls back to the default, as does anything
// outside 1 to 8192. The setting is read again for each socket, so a bad value warns once per
// listener.
int listen_backlog()
{
  const char *value = getenv("QUARN_SOCK_LISTEN_BACKLOG");
  if (value == nullptr)
    return QN_DEFAULT_LISTEN_BACKLOG;
  int backlog = atoi(value);
  if (backlog < 1 || backlog > 8192) {
    eprintf("init_sockets(): WARNING - QUARN_SOCK_LISTEN_BACKLOG  parameter looks bogus [%d]\n", backlog);
    return QN_DEFAULT_LISTEN_BACKLOG;
  }
  return backlog;
}

// The host name must resolve even when the alternate list supplies the answer, since the lookup
// comes first. Either way the result is newly allocated: a list "a,b" gives "a".
char *serving_address()
{
  const char *name = gnUsingAltHostname ? gpAltHostname : This_hostname;
  struct hostent *he = name != nullptr ? getNetworkHostInfo(name) : nullptr;
  if (he == nullptr || he->h_addrtype != AF_INET || he->h_addr_list == nullptr || he->h_addr_list[0] == nullptr)
    return nullptr;
  if (gnUsingAltDbServerIpAddrs && gpAltDbServerIpAddrs != nullptr) {
    const char *list = gpAltDbServerIpAddrs;
    const char *comma = strchr(list, ',');
    size_t len = comma != nullptr ? static_cast<size_t>(comma - list) : strlen(list);
    auto *first = static_cast<char *>(qn_malloc(static_cast<int>(len + 1)));
    memcpy(first, list, len);
    first[len] = '\0';
    return first;
  }
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, he->h_addr_list[0], text, sizeof text);
  return qn_strdup(text);
}

int init_sockets(int who, int start_port, const char *address)
{
  const kind_t *kind = nullptr;
  for (const kind_t &k : Kinds)
    if (k.who == who)
      kind = &k;
  const char *host = This_hostname != nullptr ? This_hostname : "";
  if (kind == nullptr) {
    dprintf("init_sockets(): UNKNOWN on [%s]\n", host);
    eprintf("Fatal application ID. (init_sockets)\n");
    exit(255);
  }

  // start_port counts only for the helper and the daemon; the other two kinds replace it with
  // their setting or default.
  int port = start_port;
  if (who == QN_WHO_SERVER)
    port = port_setting("QUARN_PORT", QN_DEFAULT_SERVER_PORT);
  else if (who == QN_WHO_LM)
    port = port_setting("QUARN_LM_PORT", QN_DEFAULT_LM_PORT);
  dprintf("init_sockets(): %s on [%s]; starting port [%d]\n", kind->label, host, port);

  // The addresses listened on: each of the list, or every address.
  std::vector<in_addr> on;
  const std::string list = address != nullptr ? address : "";
  for (size_t at = 0; address != nullptr && at <= list.size();) {
    size_t comma = list.find(',', at);
    const std::string one = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    // One past the end stops the loop, while a trailing comma leaves at equal to the size, so one
    // more, empty entry is read and refused.
    at = comma == std::string::npos ? list.size() + 1 : comma + 1;
    in_addr a;
    if (inet_pton(AF_INET, one.c_str(), &a) != 1) {
      eprintf("init_sockets(): %s [%s] is no address; listening on every address\n", kind->label, one.c_str());
      on.clear();
      break;
    }
    on.push_back(a);
  }
  if (on.size() > QN_MAX_LISTEN_ADDRS) {
    eprintf("init_sockets(): %s [%s] names more than %d addresses; listening on every address\n", kind->label,
            address, QN_MAX_LISTEN_ADDRS);
    on.clear();
  }
  if (on.empty())
    on.push_back(in_addr{htonl(INADDR_ANY)});

  std::vector<int> socks;
  auto close_all = [&socks] {
    for (int fd : socks)
      close(fd);
    socks.clear();
  };
  int tries = 0;
  for (;;) {
    tries++;
    int err = 0;
    // A port outside 1..65535 counts as a failed bind.
    if (port <= 0 || port >= 65536)
      err = EINVAL;
    for (size_t i = 0; err == 0 && i < on.size(); i++) {
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) {
        eperror("+++ Getting Acceptor_socket");
        close_all();
        Acceptor_socket = -1;
        return QN_SOCKET_ERROR;
      }
      // Recorded before the bind, so that close_all also closes a socket whose bind fails.
      socks.push_back(fd);
      // A restart after a crash or a stop finds its port again although old
      // connections of it linger in TIME_WAIT; a live listener still holds it.
      int one = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      struct sockaddr_in addr;
      memset(&addr, 0, sizeof addr);
      addr.sin_family = AF_INET;
      addr.sin_addr = on[i];
      addr.sin_port = htons(static_cast<uint16_t>(port));
      if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        err = errno;
    }
    if (err == 0)
      break;
    // All addresses must share one port, so a failure on one gives up the sockets already bound on
    // the others.
    close_all();
    // An announced address that is not this host's (one behind a
    // translating router) cannot be bound: every address serves instead.
    if (err == EADDRNOTAVAIL && !(on.size() == 1 && on[0].s_addr == htonl(INADDR_ANY))) {
      // The same port is tried again without using up a try. This happens at most once, because
      // the list then holds only the wildcard address.
      tries--;
      eprintf("init_sockets(): %s [%s] is no address of this host; listening on every address\n", kind->label,
              address);
      on.assign(1, in_addr{htonl(INADDR_ANY)});
      continue;
    }
    if (tries >= kind->tries) {
      Acceptor_socket = -1;
      return who == QN_WHO_LM ? QN_NO_LM_PORT : QN_NO_FREE_PORT;
    }
    port += QN_PORT_STEP;
  }

  if (who == QN_WHO_SERVER)
    cprintf("\ninit_sockets: (QN_SERVER) Communications connection established...\n\n");
  else if (who == QN_WHO_LM)
    cprintf("\ninit_sockets: (LOGIN_MANAGER) Listening on [%s], port [%d]...\n\n", host, port);
  *kind->port_var = port;

  for (int fd : socks) {
    if (listen(fd, listen_backlog()) != 0) {
      eperror("init_sockets(): +++ Trying to listen");
      close_all();
      Acceptor_socket = -1;
      return QN_SOCKET_ERROR;
    }
  }
  Acceptor_socket = socks[0];
  // Unused slots are reset to -1: two addresses leave the second socket in slot 0 and -1 in the
  // other two.
  for (size_t i = 0; i < QN_MAX_LISTEN_ADDRS - 1; i++)
    More_acceptors[i] = i + 1 < socks.size() ? socks[i + 1] : -1;
  return 0;
}

// Any value that is not a step, 3600 included, comes back unchanged.
int longer_idle_timeout(int seconds)
{
  switch (seconds) {
  case 10:
    return 60;
  case 60:
    return 300;
  case 300:
    return 600;
  case 600:
    return 3600;
  default:
    return seconds;
  }
}
