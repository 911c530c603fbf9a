#ifndef QN_BENCH_VCSD_BENCH_H
#define QN_BENCH_VCSD_BENCH_H

// A version-control daemon lent by a rig's real server: the server's
// connection, identified as the command-line client, and the daemon's, both
// closed at the end.

#include "server_bench_rig.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "client_server.h"
#include "sock_transfer.h"

namespace qnbench {

struct VcsdLink {
  int server = -1;
  int daemon = -1;

  VcsdLink() = default;
  VcsdLink(const VcsdLink &) = delete;
  VcsdLink &operator=(const VcsdLink &) = delete;
  ~VcsdLink()
  {
    if (daemon >= 0)
      close(daemon);
    if (server >= 0)
      close(server);
  }

  // Once the rig's server greets: asks it for a daemon and connects to it,
  // without delay and with a bound on each answer's wait; false when a step
  // failed.
  bool open(ServerBenchRig &rig)
  {
    server = rig.wait_greeting();
    if (server < 0)
      return false;
    request_t r{};
    r.nature = IDENTIFY;
    info_type_t k;
    int32_t n = 0;
    if (send_request(server, r) != 0 || qn_send_string(server, "benchhost bench quarn 3000 v5.4 0") != 0 ||
        qn_recv_num(server, &k, &n) != 0 || n <= 0)
      return false;
    r.nature = REQ_VCS_DAEMON;
    char *addr = nullptr;
    if (send_request(server, r) != 0 || qn_recv_num(server, &k, &n) != 0 || qn_recv_string(server, &addr) != 0)
      return false;
    free(addr);
    daemon = n > 0 ? connect_port(n) : -1;
    if (daemon < 0)
      return false;
    int one = 1;
    setsockopt(daemon, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval tv{120, 0};
    setsockopt(daemon, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return true;
  }
};

} // namespace qnbench

#endif
