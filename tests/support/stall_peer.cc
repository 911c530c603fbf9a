#include "stall_peer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "client_server.h"
#include "qn_test_support.h"

namespace qntest {

namespace {

// A peer that takes no byte for this long is stuck, not just slow.
const int Stuck_ms = 3000;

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

int pipeline_until_blocked(int fd, const std::string &request, int most)
{
  int whole = 0;
  size_t off = 0;
  while (whole < most) {
    ssize_t n = send(fd, request.data() + off, request.size() - off, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      off += static_cast<size_t>(n);
      if (off == request.size()) {
        off = 0;
        whole++;
      }
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      break;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, Stuck_ms) != 1)
      break;
  }
  return whole;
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
