// Claims to serve a universe. A connection that announces a database server
// (SET_DB_SERVER_INFO) is taken at its word only once the login manager has
// connected back to the announced address and port and was greeted there as
// a central server greets; until then clients are not sent there and its
// identity as a central server is not listed. A universe that a checked,
// live registration holds is given to no other claim.
//
// The check waits for the greeting, without blocking on the connect, at
// most 2 s after the claim came: that is the longest a claim holds the
// other clients. A central server announces itself when it is about to go
// back to its loop, so that the greeting follows at once.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "client_server.h"
#include "lm_state.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "server_startup.h"

namespace {

using clock_type = std::chrono::steady_clock;

// How long a claimed server has to greet the connection back.
const std::chrono::milliseconds Greeting_wait(2000);

// The socket of the connection whose checked registration holds the
// universe, other than sock; -1 when none does.
int other_holder(const char *universe, int sock)
{
  for (int s = 0; s < Max_files_open && s < QN_LM_MAX_CONNECTIONS; s++) {
    const connection_t &c = Connection[s];
    if (s != sock && c.connected && c.server_db != nullptr && strcmp(universe, c.server_db) == 0)
      return s;
  }
  return -1;
}

// NULL when the connection back is greeted as a central server greets (the
// welcome, then one number) before the deadline, else why not. The whole
// greeting is read: a close with bytes unread would reset the server's end,
// which the server reports as an error.
const char *greeted(int probe, clock_type::time_point deadline)
{
  unsigned char greeting[2 * INFO_WIRE_SIZE];
  size_t got = 0;
  while (got < sizeof greeting) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    if (left <= 0)
      return "no greeting within 2 s on the connection back";
    pollfd p{probe, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR)
      return strerror(errno);
    if (ready <= 0)
      continue;
    ssize_t n = recv(probe, greeting + got, sizeof greeting - got, MSG_DONTWAIT);
    if (n > 0)
      got += static_cast<size_t>(n);
    else if (n == 0)
      return "the connection back was closed before a greeting";
    else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
      return strerror(errno);
  }
  info_t first;
  decode_info(greeting, &first);
  return first.nature == WELCOME_ABOARD ? nullptr : "the connection back was not greeted as a central server greets";
}

// NULL when the announced server greets at the first announced address
// (the one clients try first) and the port, else why not.
const char *check_back(const char *hosts, int port)
{
  const clock_type::time_point deadline = clock_type::now() + Greeting_wait;
  const std::string all = hosts != nullptr ? hosts : "";
  const std::string first = all.substr(0, all.find(','));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (port < 1 || port > 65535 || inet_pton(AF_INET, first.c_str(), &to.sin_addr) != 1)
    return "no address and port to connect back to";
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (probe < 0)
    return strerror(errno);
  const char *why = nullptr;
  if (connect(probe, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 && errno != EINPROGRESS)
    why = strerror(errno);
  else
    why = greeted(probe, deadline);
  close(probe);
  return why;
}

} // namespace

void lm_claim_server(int sock, const char *universe, const char *hosts, int port, int kid_port, int inode)
{
  const char *why = nullptr;
  char held[96];
  if (universe == nullptr || *universe == '\0') {
    why = "it names no universe";
  } else if (const int holder = other_holder(universe, sock); holder >= 0) {
    snprintf(held, sizeof held, "the checked server on socket [%d] serves it", holder);
    why = held;
  } else {
    why = check_back(hosts, port);
  }
  if (why != nullptr) {
    eprintf("set_db_server_info(): the claim of socket [%d] to serve [%s] at [%s] port [%d] is refused: %s\n", sock,
            universe != nullptr ? universe : "(null)", hosts != nullptr ? hosts : "(null)", port, why);
    return;
  }
  connection_t &c = Connection[sock];
  free(c.server_db);
  free(c.server_host);
  c.server_db = qn_strdup(universe);
  c.server_host = qn_strdup(hosts != nullptr ? hosts : "");
  c.server_port = port;
  c.server_kid_port = kid_port;
  c.inode = inode;
  dprintf("set_db_server_info(): socket [%d] serves [%s]\n", sock, universe);
  lm_show_server_identity(sock);
  lm_notify_dururuvoz();
}
