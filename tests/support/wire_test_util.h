#ifndef WIRE_TEST_UTIL_H
#define WIRE_TEST_UTIL_H

// Small helpers of the wire tests: a connected socket pair whose far end the
// test reads and writes raw, and hex texts for expected bytes.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "hex_text.h"
#include "sock_transfer.h"

namespace wiretest {

using qntest::hex;
using qntest::unhex;

// Two connected stream sockets: the library works on near, the test looks
// at the bytes on far.
struct SocketPair {
  int near_end = -1;
  int far_end = -1;
  SocketPair()
  {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0) {
      near_end = sv[0];
      far_end = sv[1];
    }
  }
  ~SocketPair()
  {
    close_far();
    if (near_end >= 0)
      close(near_end);
  }
  void close_far()
  {
    if (far_end >= 0)
      close(far_end);
    far_end = -1;
  }
  SocketPair(const SocketPair &) = delete;
  SocketPair &operator=(const SocketPair &) = delete;
};

// Leaves the process-wide transfer switches off when a test ends, whatever
// it turned on.
struct SwitchesOff {
  ~SwitchesOff()
  {
    buffer_send_data_disable();
    encrypt_data_disable();
    compress_data_disable(0);
    unsetenv("QUARN_SEND_BACKOFF_MS");
  }
};

// Everything that can be read from fd now, without waiting.
inline std::string drain(int fd)
{
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0)
      break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Reads exactly n bytes (blocking).
inline std::string read_exact(int fd, size_t n)
{
  std::string out;
  char buf[65536];
  while (out.size() < n) {
    size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
    ssize_t r = recv(fd, buf, want, 0);
    if (r <= 0)
      break;
    out.append(buf, static_cast<size_t>(r));
  }
  return out;
}

inline bool write_raw(int fd, const std::string &bytes)
{
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The 16 bytes of an item header as they travel.
inline std::string header(int32_t nature, int32_t num)
{
  std::string out(16, '\0');
  uint32_t n = static_cast<uint32_t>(nature), v = static_cast<uint32_t>(num);
  for (int i = 0; i < 4; i++) {
    out[i] = static_cast<char>(n >> (24 - 8 * i));
    out[4 + i] = static_cast<char>(v >> (24 - 8 * i));
  }
  return out;
}

inline void set_nonblocking(int fd)
{
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace wiretest

#endif
