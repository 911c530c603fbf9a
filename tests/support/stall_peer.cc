#include "stall_peer.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>

#include "client_server.h"
#include "qn_test_support.h"

namespace qntest {

namespace {

// A peer that is not stuck by then fails the stall.
const int Pipeline_bound_ms = 120000;
// While requests are sent the peer is looked at this often, and it counts
// as stuck once this many looks in a row (a second) found it so: on a
// loaded machine a peer that is merely not scheduled reads nothing for a
// few tenths of a second.
const int Look_again_ms = 50;
const int Stuck_looks = 20;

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

namespace {

// TCP states as the kernel numbers them: the two in which the peer's end
// is still open for sending.
const int Tcp_established = 1;
const int Tcp_close_wait = 8;

// Why a look at the peer's end fails once the peer has reset it.
const char Peer_end_unknown[] = "the kernel does not know the peer's end (reset)";

// What the kernel tells of the peer's end of a loopback connection.
struct peer_end_t {
  int state = 0;
  // Bytes held for sending (with their overhead), and what the send
  // buffer may hold.
  long long queued = 0, sndbuf = 0;
  // Bytes that arrived and wait to be read, and bytes read so far.
  long long waiting = 0, taken = 0;
  // Bytes its program has handed to it for sending so far.
  long long written = 0;
};

// The peer's end of fd, named from its side; false when the kernel does not
// know it (the peer has reset it) or does not tell.
bool look_at_peer_end(int fd, peer_end_t *end, std::string *why)
{
  sockaddr_in self{}, peer{};
  socklen_t len = sizeof self;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&self), &len) != 0 || self.sin_family != AF_INET) {
    *why = "not an IPv4 socket";
    return false;
  }
  len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0) {
    *why = std::string("no peer: ") + strerror(errno);
    return false;
  }
  int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) {
    *why = std::string("no socket diagnostics: ") + strerror(errno);
    return false;
  }
  struct {
    nlmsghdr h;
    inet_diag_req_v2 r;
  } req{};
  req.h.nlmsg_len = sizeof req;
  req.h.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  req.h.nlmsg_flags = NLM_F_REQUEST;
  req.r.sdiag_family = AF_INET;
  req.r.sdiag_protocol = IPPROTO_TCP;
  req.r.idiag_ext = (1 << (INET_DIAG_SKMEMINFO - 1)) | (1 << (INET_DIAG_INFO - 1));
  req.r.idiag_states = ~0u;
  req.r.id.idiag_sport = peer.sin_port;
  req.r.id.idiag_dport = self.sin_port;
  req.r.id.idiag_src[0] = peer.sin_addr.s_addr;
  req.r.id.idiag_dst[0] = self.sin_addr.s_addr;
  req.r.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  req.r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  alignas(nlmsghdr) char buf[8192];
  ssize_t got = -1;
  if (sendto(nl, &req, sizeof req, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof req))
    got = recv(nl, buf, sizeof buf, 0);
  close(nl);
  *why = Peer_end_unknown;
  bool mem = false, info = false;
  int left = static_cast<int>(got);
  for (nlmsghdr *h = reinterpret_cast<nlmsghdr *>(buf); got > 0 && NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY)
      break;
    auto *m = static_cast<inet_diag_msg *>(NLMSG_DATA(h));
    end->state = m->idiag_state;
    end->waiting = m->idiag_rqueue;
    const long long unacked = m->idiag_wqueue;
    int attrs = static_cast<int>(h->nlmsg_len) - static_cast<int>(NLMSG_LENGTH(sizeof *m));
    for (rtattr *a = reinterpret_cast<rtattr *>(m + 1); RTA_OK(a, attrs); a = RTA_NEXT(a, attrs)) {
      if (a->rta_type == INET_DIAG_SKMEMINFO && RTA_PAYLOAD(a) >= (SK_MEMINFO_WMEM_QUEUED + 1) * sizeof(uint32_t)) {
        const auto *figures = static_cast<const uint32_t *>(RTA_DATA(a));
        end->queued = figures[SK_MEMINFO_WMEM_QUEUED];
        end->sndbuf = figures[SK_MEMINFO_SNDBUF];
        mem = true;
      }
      if (a->rta_type == INET_DIAG_INFO &&
          RTA_PAYLOAD(a) >= offsetof(tcp_info, tcpi_bytes_received) + sizeof(uint64_t)) {
        tcp_info ti{};
        memcpy(&ti, RTA_DATA(a), std::min(sizeof ti, static_cast<size_t>(RTA_PAYLOAD(a))));
        end->taken = static_cast<long long>(ti.tcpi_bytes_received) - end->waiting;
        end->written = static_cast<long long>(ti.tcpi_bytes_acked) + unacked;
        info = true;
      }
    }
    *why = mem && info ? "" : "the kernel does not tell the figures of the peer's end";
    break;
  }
  return mem && info;
}

// Whether the peer's end can take no more to send until this end reads:
// a sender waiting for room is woken only once the free part of its send
// buffer is at least half of what it holds.
bool cannot_send(const peer_end_t &end)
{
  return end.sndbuf - end.queued < end.queued / 2;
}

} // namespace

int pipeline_until_blocked(int fd, const std::string &request, int unread)
{
  if (unread < 0)
    unread = fd;
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(Pipeline_bound_ms);
  auto next_look = Clock::now();
  int whole = 0;
  size_t off = 0;
  // The looks in a row that found the peer stuck, the request bytes it had
  // read and the answer bytes it had written at the last look.
  int stuck_looks = 0;
  long long taken_before = -1, written_before = -1;
  // When another connection is the one not read, the answers on fd are
  // read and dropped, so that only that one holds the peer.
  auto drain = [&] {
    char buf[65536];
    while (unread != fd && recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
  };
  while (Clock::now() < end) {
    ssize_t n = send(fd, request.data() + off, request.size() - off, MSG_DONTWAIT | MSG_NOSIGNAL);
    const int err = errno;
    if (n > 0) {
      off += static_cast<size_t>(n);
      if (off == request.size()) {
        off = 0;
        if (++whole % 256 == 0)
          drain();
      }
      if (Clock::now() < next_look)
        continue;
    } else if (err == EINTR) {
      continue;
    } else if (err != EAGAIN && err != EWOULDBLOCK) {
      ADD_FAILURE() << "The peer ended the connection before it was seen stuck: " << strerror(err);
      return 0;
    }
    drain();
    const bool held_back = n <= 0;
    if (Clock::now() >= next_look) {
      // The peer is stuck when its end of `unread` can send no more until
      // that is read, while requests wait on fd that it does not take:
      // look after look, it has read nothing more of them and written
      // nothing more on `unread`. A peer that works through requests it
      // took in earlier reads none for a while, but it writes their
      // answers.
      next_look = Clock::now() + std::chrono::milliseconds(Look_again_ms);
      peer_end_t out, in;
      std::string why;
      if (!look_at_peer_end(unread, &out, &why) || !look_at_peer_end(fd, &in, &why)) {
        ADD_FAILURE() << "The peer's end cannot be looked at before it was seen stuck: " << why;
        return 0;
      }
      if (out.state != Tcp_established && out.state != Tcp_close_wait) {
        ADD_FAILURE() << "The peer closed the connection it should be stuck on before it was seen stuck (state "
                      << out.state << ")";
        return 0;
      }
      // Requests that cannot leave while the peer waits for them are held
      // back on this side: when fd is the unread connection, its receive
      // memory, over its size, drops the segments that carry the peer's
      // acknowledgements, and the requests are sent again ever more
      // slowly. A little of the answers is read then; the peer is not
      // holding on this connection yet, and it fills far faster than that.
      if (unread == fd && held_back && in.waiting < static_cast<long long>(request.size())) {
        char buf[4096];
        recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      }
      // Requests wait that the peer does not take: in its receive queue, or
      // held back on this side when its receive window is shut with little
      // queued (the kernel shrinks it under memory pressure, with many
      // stalled connections on the machine).
      const bool requests_wait = in.waiting >= static_cast<long long>(request.size()) || held_back;
      bool stuck = cannot_send(out) && requests_wait && in.taken == taken_before && out.written == written_before;
      stuck_looks = stuck ? stuck_looks + 1 : 0;
      taken_before = in.taken;
      written_before = out.written;
      if (stuck_looks >= Stuck_looks)
        return whole;
    }
    if (n <= 0) {
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_look - Clock::now()).count();
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, static_cast<int>(std::max<long long>(wait, 0)) + 1);
    }
  }
  ADD_FAILURE() << "The peer was not seen stuck within " << Pipeline_bound_ms / 1000 << " s";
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

bool ended_unread(int fd, int timeout_ms)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The end of the stream, or a reset, once it has reached this end.
    pollfd p{fd, POLLRDHUP, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
      return true;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0 && errno == ENOTCONN)
      return true;
    // Behind answers that were not read the peer's end shows that it has
    // closed, or the kernel knows it no more once it has reset.
    peer_end_t peer;
    std::string why;
    if (look_at_peer_end(fd, &peer, &why)) {
      if (peer.state != Tcp_established && peer.state != Tcp_close_wait)
        return true;
    } else if (why == Peer_end_unknown) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(Look_again_ms));
  }
}

long answered_after(int port, const std::function<bool(int sock)> &exchange,
                    std::chrono::steady_clock::time_point start)
{
  int sock = connect_loopback(port);
  if (sock < 0)
    return Not_answered;
  timeval tv{Stall_answer_bound_ms / 1000 + 10, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  bool ok = exchange(sock);
  long ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  close(sock);
  return ok ? ms : Not_answered;
}

std::string request_header(int code, int num, long sec, long inc)
{
  request_t r{static_cast<request_type_t>(code), num, sec, inc};
  unsigned char wire[REQUEST_WIRE_SIZE];
  encode_request(&r, wire);
  return std::string(reinterpret_cast<char *>(wire), sizeof wire);
}

} // namespace qntest
