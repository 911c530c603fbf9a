#ifndef QN_PEER_LISTEN_H
#define QN_PEER_LISTEN_H

// The listening socket of a test peer: the given IPv4 address (loopback by
// default) and port, address reuse on. -1 when it cannot be made.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

inline int peer_listen(int port, const char *ip = "127.0.0.1", int backlog = 4)
{
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0)
    return -1;
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, ip, &a.sin_addr) != 1 || bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      listen(s, backlog) != 0) {
    close(s);
    return -1;
  }
  return s;
}

#endif
