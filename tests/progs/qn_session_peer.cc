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
#include "peer_listen.h"

namespace {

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

  int ls = peer_listen(atoi(port));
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
