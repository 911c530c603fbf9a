/*
 * Moves the calling thread into a network namespace of its own, gives the loopback there one alias
 * per requested address, and moves the thread back on destruction. Tests can then use connect_from
 * to reach a server from a chosen source address. When a setup step fails, the reason is kept in
 * why_.
 */
#include "private_network.h"
#include "qn_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace qntest {

namespace {

// Accepts dotted IPv4 text, not host names. The port stays 0, which lets the kernel choose one
// when the address is bound.
bool to_address(const std::string &text, sockaddr_in *out)
{
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  return inet_pton(AF_INET, text.c_str(), &out->sin_addr) == 1;
}

// Sets one interface request (address or mask) on a label of lo.
bool set_on(int fd, const std::string &label, unsigned long what, const sockaddr_in &value)
{
  ifreq ifr{};
  // The zeroed request supplies the terminator when a label fills the buffer.
  strncpy(ifr.ifr_name, label.c_str(), IFNAMSIZ - 1);
  memcpy(&ifr.ifr_addr, &value, sizeof value);
  return ioctl(fd, what, &ifr) == 0;
}

} // namespace

PrivateNetwork::PrivateNetwork(const std::vector<std::string> &addresses) : addresses_(addresses)
{
  if (geteuid() != 0) {
    why_ = "a private network namespace needs root";
    return;
  }
  // Opened before unshare, since afterwards this path would name the new namespace and the way
  // back would be lost.
  home_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  if (home_ < 0 || unshare(CLONE_NEWNET) != 0) {
    why_ = std::string("no private network namespace: ") + strerror(errno);
    return;
  }
  note_private_network();
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr{};
  strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  // A new namespace starts with lo down. The current flags are read first so that the others
  // survive the change.
  bool ok = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  sockaddr_in mask{};
  to_address("255.255.255.255", &mask);
  for (size_t i = 0; ok && i < addresses_.size(); i++) {
    sockaddr_in a;
    const std::string label = "lo:" + std::to_string(i + 1);
    // The address goes first because setting it also resets the mask; the first failure ends the
    // loop.
    ok = to_address(addresses_[i], &a) && set_on(fd, label, SIOCSIFADDR, a) && set_on(fd, label, SIOCSIFNETMASK, mask);
  }
  if (!ok)
    why_ = std::string("the private network's lo did not come up: ") + strerror(errno);
  if (fd >= 0)
    close(fd);
}

PrivateNetwork::~PrivateNetwork()
{
  if (home_ < 0)
    return;
  // This affects the calling thread alone, so the object must be destroyed on the thread that
  // created it.
  setns(home_, CLONE_NEWNET);
  close(home_);
}

int connect_from(const std::string &from, const std::string &to, int port, int timeout_ms)
{
  sockaddr_in src, dst;
  if (!to_address(from, &src) || !to_address(to, &dst))
    return -1;
  dst.sin_port = htons(static_cast<uint16_t>(port));
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Each attempt takes a fresh socket, as one whose connect failed cannot be reused portably.
    // Even a zero timeout gets one attempt.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&src), sizeof src) == 0 &&
        connect(fd, reinterpret_cast<sockaddr *>(&dst), sizeof dst) == 0)
      return fd;
    if (fd >= 0)
      close(fd);
    if (std::chrono::steady_clock::now() >= end)
      return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

} // namespace qntest
