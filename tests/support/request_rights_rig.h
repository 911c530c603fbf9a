#ifndef REQUEST_RIGHTS_RIG_H
#define REQUEST_RIGHTS_RIG_H

// What the tests of who may send each request of a server share: a row of
// its dispatch table, what a connection got until the server ended it, and
// the numeric item a refusal answers with.

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "client_server.h"
#include "request_rights.h"

namespace rightstest {

struct row_t {
  int code;
  const char *name;
  request_right_t right;
  request_refusal_t refusal;
};

struct outcome_t {
  std::string bytes;
  bool closed = false;
};

inline outcome_t drain(int sock, int timeout_ms = 10000)
{
  outcome_t o;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    pollfd p{sock, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1)
      return o;
    char buf[4096];
    ssize_t n = recv(sock, buf, sizeof buf, 0);
    if (n > 0) {
      o.bytes.append(buf, static_cast<size_t>(n));
      continue;
    }
    // A close with unread bytes on the server's side arrives as a reset.
    o.closed = n == 0 || errno == ECONNRESET;
    return o;
  }
}

inline std::string numeric_item(int value)
{
  std::string item(INFO_WIRE_SIZE, '\0');
  const uint32_t kind = htonl(NUMERIC_RESPONSE), v = htonl(static_cast<uint32_t>(value));
  memcpy(&item[0], &kind, 4);
  memcpy(&item[4], &v, 4);
  return item;
}

inline size_t occurrences(const std::string &text, const std::string &part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

} // namespace rightstest

#endif
