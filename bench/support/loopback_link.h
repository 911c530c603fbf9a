#ifndef QN_BENCH_LOOPBACK_LINK_H
#define QN_BENCH_LOOPBACK_LINK_H

// Whole-buffer sends and receives on a plain socket, a file of a fixed
// pattern to send, and a loopback connection to a forked child that serves
// it: the frame of the transfer benchmarks.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace qnbench {

inline bool raw_send(int s, const char *p, size_t n)
{
  while (n > 0) {
    ssize_t r = send(s, p, n, MSG_NOSIGNAL);
    if (r <= 0)
      return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

inline bool raw_recv(int s, char *p, size_t n)
{
  while (n > 0) {
    ssize_t r = recv(s, p, n, 0);
    if (r <= 0)
      return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// A file of size bytes of a fixed pattern, written in blocks of block
// bytes; false when it could not be written whole.
inline bool write_pattern_file(const std::string &path, size_t size, size_t block_size)
{
  FILE *fp = fopen(path.c_str(), "wb");
  if (fp == nullptr)
    return false;
  std::vector<char> block(block_size);
  for (size_t i = 0; i < block.size(); i++)
    block[i] = static_cast<char>((i * 131) ^ (i >> 9));
  for (size_t done = 0; done < size; done += block.size())
    fwrite(block.data(), 1, std::min(block.size(), size - done), fp);
  return fclose(fp) == 0;
}

// A loopback listener on a port the kernel picks; the port through *port.
inline int listen_loopback(int *port, int backlog = 1)
{
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (ls < 0 || bind(ls, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(ls, backlog) != 0 ||
      getsockname(ls, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    if (ls >= 0)
      close(ls);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return ls;
}

// The child runs serve on its end of the connection and then ends; sock is
// the parent's end (-1 when the connection could not be made).
struct LoopbackLink {
  int sock = -1;
  pid_t child = -1;

  explicit LoopbackLink(const std::function<void(int)> &serve)
  {
    int port = 0;
    int ls = listen_loopback(&port);
    if (ls < 0)
      return;
    child = fork();
    if (child == 0) {
      close(ls);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port));
      int s = socket(AF_INET, SOCK_STREAM, 0);
      if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        _exit(1);
      serve(s);
      _exit(0);
    }
    sock = accept(ls, nullptr, nullptr);
    close(ls);
  }
  ~LoopbackLink()
  {
    if (sock >= 0)
      close(sock);
    if (child > 0)
      waitpid(child, nullptr, 0);
  }
  LoopbackLink(const LoopbackLink &) = delete;
  LoopbackLink &operator=(const LoopbackLink &) = delete;
};

// A child that runs serve on a loopback listener of a port the kernel picks
// and never returns; port is -1 when no listener could be made. The child
// is killed and waited for when the record ends.
struct LoopbackServer {
  pid_t child = -1;
  int port = -1;

  explicit LoopbackServer(const std::function<void(int listener)> &serve)
  {
    int picked = 0;
    const int ls = listen_loopback(&picked, 256);
    if (ls < 0)
      return;
    child = fork();
    if (child == 0) {
      serve(ls);
      _exit(0);
    }
    close(ls);
    port = child > 0 ? picked : -1;
  }
  ~LoopbackServer()
  {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
  LoopbackServer(const LoopbackServer &) = delete;
  LoopbackServer &operator=(const LoopbackServer &) = delete;
};

} // namespace qnbench

#endif
