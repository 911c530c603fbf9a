// Test program: the send cache under the settings of its environment
// (QUARN_SERVER_CACHE, QUARN_SERVER_XFER_SIZE are read once per process).
//   qn_cache_probe grow <bytes>...   debug on; appends blocks of the given
//                                    sizes to a fresh cache
//   qn_cache_probe slices <bytes>    sends a cache of that many bytes over a
//                                    packet socket to a counting child, which
//                                    prints "record <size>" per send
// Prints "result <code>" at the end.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qn_diag.h"
#include "sock_transfer.h"
#include "transfer_cache.h"

namespace {

int grow(int argc, char **argv)
{
  set_debug(1);
  qn_init_cache();
  for (int i = 2; i < argc; i++) {
    std::string block(static_cast<size_t>(atoi(argv[i])), 'g');
    if (int r = qn_cache_append(block.data(), block.size()))
      return r;
  }
  return 0;
}

// Each send on a packet socket arrives as one record, so the child sees
// exactly how the cache was cut.
int slices(long bytes)
{
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) {
    perror("socketpair");
    return 1;
  }
  int big = 4 << 20;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    close(sv[0]);
    std::vector<char> buf(static_cast<size_t>(bytes) + 4096);
    for (;;) {
      ssize_t n = recv(sv[1], buf.data(), buf.size(), 0);
      if (n <= 0)
        break;
      printf("record %zd\n", n);
    }
    fflush(stdout);
    _exit(0);
  }
  close(sv[1]);
  qn_init_cache();
  std::string block(static_cast<size_t>(bytes), '\0');
  for (size_t i = 0; i < block.size(); i++)
    block[i] = static_cast<char>(i * 7);
  int r = qn_cache_append(block.data(), block.size());
  if (r == 0)
    r = qn_put_cache(sv[0]);
  close(sv[0]);
  waitpid(child, nullptr, 0);
  return r;
}

} // namespace

int main(int argc, char **argv)
{
  if (argc < 3) {
    fprintf(stderr, "usage: qn_cache_probe grow <bytes>... | slices <bytes>\n");
    return 2;
  }
  std::string mode = argv[1];
  int r = 2;
  if (mode == "grow")
    r = grow(argc, argv);
  else if (mode == "slices")
    r = slices(atol(argv[2]));
  printf("result %d\n", r);
  return 0;
}
