#include "agent_listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_host.h"

namespace {

const char Fn[] = "acceptor_socket_init():";

struct app_kind_t {
  int type;
  const char *name;     // as the debug note names the GUI
  const char *port_var; // replaces the computed starting port
  int offset;           // from the base port
};

const app_kind_t App_kinds[] = {
  {QN_APP_ISSUES, "Issues", "QUARN_ISSUES_PORT", 0},
  {QN_APP_VERSIONS, "Versions", "QUARN_VERSIONS_PORT", 200},
  {QN_APP_THREADS, "Threads", "QUARN_THREADS_PORT", 400},
};

// The GUI cannot work without its agent.
[[noreturn]] void fatal(const char *call, const char *what)
{
  eperror(call);
  eprintf("%s FATAL ERROR - %s failed\n", Fn, what);
  exit(QN_EXIT_FAILURE);
}

int new_listener_socket()
{
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0)
    fatal("acceptor_socket_init(): socket", "socket()");
  // The agent this GUI starts must not inherit the listener.
  fcntl(sock, F_SETFD, FD_CLOEXEC);
  // A GUI started again finds its port while the connection of the one
  // before lingers; a live listener still holds it.
  int one = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  return sock;
}

} // namespace

int acceptor_socket_init(int app_type, int base_port, const char *hostname, int *port, int *listen_sock,
                         char *addr_text)
{
  (void)hostname;
  const app_kind_t *kind = nullptr;
  for (const app_kind_t &k : App_kinds)
    if (k.type == app_type)
      kind = &k;
  if (kind == nullptr) {
    eprintf("Invalid application type.\n");
    exit(QN_EXIT_FATAL);
  }
  dprintf("%s INFO Creating acceptor for %s [%s] ...\n", Fn, kind->name,
          get_client_mode() == QN_MODE_REMOTE ? "QN_MODE_REMOTE" : "QN_MODE_LOCAL");
  const char *setting = getenv(kind->port_var);
  const int first = setting != nullptr ? atoi(setting) : base_port + kind->offset;

  if (ip_address_list() == nullptr)
    get_ip_addresses(nullptr);
  // Only the address the agent is told is listened on: no other host
  // interface offers the GUI's agent port.
  struct in_addr *selected = get_selected_internet_addr();
  if (selected == nullptr) {
    eprintf("%s FATAL ERROR - no address of this host is selected\n", Fn);
    exit(QN_EXIT_FAILURE);
  }
  sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr = *selected;
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, selected, text, sizeof text);

  const int last = first + QN_ACCEPTOR_TRIES - 1;
  int sock = -1;
  for (int p = first; p <= last; p++) {
    if (sock < 0)
      sock = new_listener_socket();
    addr.sin_port = htons(static_cast<uint16_t>(p));
    // A port outside 1..65535 counts as a failed bind.
    if (p < 1 || p > 65535 || bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
      dprintf("%s INFO bind() failed for port# [%d]\n", Fn, p);
      continue;
    }
    if (listen(sock, 1) != 0) {
      // Two GUIs started at once may both bind the same free port (each
      // with SO_REUSEADDR); the one that listens first has it. The other
      // goes on to the next port with a fresh socket, as a bound socket
      // cannot be bound again.
      if (errno != EADDRINUSE)
        fatal("listen", "listen()");
      dprintf("%s INFO listen() lost port# [%d] to another listener\n", Fn, p);
      close(sock);
      sock = -1;
      continue;
    }
    snprintf(addr_text, INET_ADDRSTRLEN, "%s", text);
    *port = p;
    *listen_sock = sock;
    return 0;
  }
  eprintf("%s FATAL ERROR - Unable to bind() on ports [%d]..[%d]\n", Fn, first, last);
  exit(QN_EXIT_FAILURE);
}
