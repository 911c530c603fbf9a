// Test program: stands in for the central server's session answers.
//   qn_session_peer <time> [group...]
// Listens on 127.0.0.1 at QUARN_PORT and prints "listening" once it does.
// Serves one connection at a time: SERVER_TIME is answered with <time>,
// GIMME_GROUPS with the groups given. Every request code it reads is printed
// as "request <code>"; any other request ends the connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "client_server.h"
#include "qn_diag.h"
#include "sock_transfer.h"

namespace {

int listen_on(int port)
{
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0)
    return -1;
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(s, 4) != 0) {
    close(s);
    return -1;
  }
  return s;
}

} // namespace

int main(int argc, char **argv)
{
  const char *port = getenv("QUARN_PORT");
  if (argc < 2 || port == nullptr) {
    fprintf(stderr, "usage: QUARN_PORT=<port> qn_session_peer <time> [group...]\n");
    return 2;
  }
  int32_t now = static_cast<int32_t>(strtoll(argv[1], nullptr, 10));
  std::vector<const char *> groups(argv + 2, argv + argc);
  groups.push_back(nullptr);

  int ls = listen_on(atoi(port));
  if (ls < 0) {
    perror("listen");
    return 1;
  }
  printf("listening\n");
  fflush(stdout);
  for (;;) {
    int s = accept(ls, nullptr, nullptr);
    if (s < 0)
      continue;
    for (;;) {
      request_t req{};
      if (recv_request(s, &req) != 0)
        break;
      printf("request %d\n", static_cast<int>(req.nature));
      fflush(stdout);
      int r = 1;
      if (req.nature == SERVER_TIME)
        r = qn_send_num(s, NUMERIC_RESPONSE, now);
      else if (req.nature == GIMME_GROUPS)
        r = qn_send_string_array(s, groups.data());
      if (r == 0)
        r = flush_send_buffer();
      if (r != 0)
        break;
    }
    close(s);
  }
}
