#include "stall_peer.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "client_server.h"
#include "qn_test_support.h"

namespace qntest {

namespace {

// A peer that is not stuck by then fails the stall.
const int Pipeline_bound_ms = 120000;
// While fd takes nothing and the peer is not yet stuck, it is looked at
// again this often.
const int Look_again_ms = 50;

} // namespace

int connect_small_window(int port)
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int size = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

Dripper::Dripper(int fd, int gap_ms) : thread_([this, fd, gap_ms] { run(fd, gap_ms); }) {}

Dripper::~Dripper()
{
  stop_ = true;
  thread_.join();
}

void Dripper::run(int fd, int gap_ms)
{
  for (;;) {
    for (int slept = 0; slept < gap_ms; slept += 50) {
      if (stop_)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (send(fd, "\0", 1, MSG_NOSIGNAL) != 1)
      return;
  }
}

int peer_send_buffer_full(int fd)
{
  sockaddr_in self{}, peer{};
  socklen_t len = sizeof self;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&self), &len) != 0 || self.sin_family != AF_INET)
    return -1;
  len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0)
    return -1;
  int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0)
    return -1;
  // The peer's socket, named from its side, with its memory figures.
  struct {
    nlmsghdr h;
    inet_diag_req_v2 r;
  } req{};
  req.h.nlmsg_len = sizeof req;
  req.h.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  req.h.nlmsg_flags = NLM_F_REQUEST;
  req.r.sdiag_family = AF_INET;
  req.r.sdiag_protocol = IPPROTO_TCP;
  req.r.idiag_ext = 1 << (INET_DIAG_SKMEMINFO - 1);
  req.r.idiag_states = ~0u;
  req.r.id.idiag_sport = peer.sin_port;
  req.r.id.idiag_dport = self.sin_port;
  req.r.id.idiag_src[0] = peer.sin_addr.s_addr;
  req.r.id.idiag_dst[0] = self.sin_addr.s_addr;
  req.r.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  req.r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  int full = -1;
  alignas(nlmsghdr) char buf[8192];
  ssize_t got = -1;
  if (sendto(nl, &req, sizeof req, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof req))
    got = recv(nl, buf, sizeof buf, 0);
  close(nl);
  int left = static_cast<int>(got);
  for (nlmsghdr *h = reinterpret_cast<nlmsghdr *>(buf); got > 0 && NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY)
      break;
    auto *m = static_cast<inet_diag_msg *>(NLMSG_DATA(h));
    int attrs = static_cast<int>(h->nlmsg_len) - static_cast<int>(NLMSG_LENGTH(sizeof *m));
    for (rtattr *a = reinterpret_cast<rtattr *>(m + 1); RTA_OK(a, attrs); a = RTA_NEXT(a, attrs)) {
      if (a->rta_type != INET_DIAG_SKMEMINFO || RTA_PAYLOAD(a) < (SK_MEMINFO_WMEM_QUEUED + 1) * sizeof(uint32_t))
        continue;
      const auto *mem = static_cast<const uint32_t *>(RTA_DATA(a));
      full = mem[SK_MEMINFO_WMEM_QUEUED] >= mem[SK_MEMINFO_SNDBUF] ? 1 : 0;
    }
    break;
  }
  return full;
}

int pipeline_until_blocked(int fd, const std::string &request, int unread)
{
  if (unread < 0)
    unread = fd;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Pipeline_bound_ms);
  int whole = 0;
  size_t off = 0;
  // Once the peer's send buffer toward `unread` is over its size nothing
  // drains it: the answers to the requests it has yet to read stay. When fd
  // then takes nothing, a window of such requests waits in the peer.
  bool full = false;
  // When another connection is the one not read, the answers on fd are
  // read and dropped, so that only that one holds the peer.
  auto drain = [&] {
    char buf[65536];
    while (unread != fd && recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
  };
  while (std::chrono::steady_clock::now() < end) {
    ssize_t n = send(fd, request.data() + off, request.size() - off, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      off += static_cast<size_t>(n);
      if (off == request.size()) {
        off = 0;
        if (++whole % 256 == 0)
          drain();
      }
      continue;
    }
    // A peer that closed the connection has ended the stall itself.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      return whole;
    if (n < 0 && errno == EINTR)
      continue;
    drain();
    if (full)
      return whole;
    full = peer_send_buffer_full(unread) == 1;
    if (full)
      continue;
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, Look_again_ms);
  }
  return 0;
}

bool closed_by_peer(int fd, int timeout_ms)
{
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[65536];
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0)
      return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) != 1)
      return false;
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
      return true;
  }
}

long answered_after(int port, const std::function<bool(int sock)> &exchange,
                    std::chrono::steady_clock::time_point start)
{
  int sock = connect_loopback(port);
  if (sock < 0)
    return -1;
  timeval tv{Stall_answer_bound_ms / 1000 + 10, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  bool ok = exchange(sock);
  long ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  close(sock);
  return ok ? ms : -1;
}

std::string request_header(int code, int num, long sec, long inc)
{
  request_t r{static_cast<request_type_t>(code), num, sec, inc};
  unsigned char wire[REQUEST_WIRE_SIZE];
  encode_request(&r, wire);
  return std::string(reinterpret_cast<char *>(wire), sizeof wire);
}

} // namespace qntest
