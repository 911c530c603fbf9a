// The table probe of the Issues build in remote mode: starts the GUI's agent
// (which connects back on loopback), does the start-up handshake, and runs
// the steps (tables_probe_steps.h) with every file coming through the agent.
//   qn_issues_tables_probe --kid PROGRAM [-debug] -group GROUP -remote STEP...
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "client_server.h"
#include "qn_file.h"
#include "sock_transfer.h"
#include "tables_probe_steps.h"

namespace {

// The agent's socket after the handshake, or -1.
int start_agent(const char *kid)
{
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (ls < 0 || bind(ls, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(ls, 1) != 0 ||
      getsockname(ls, reinterpret_cast<sockaddr *>(&a), &len) != 0)
    return -1;
  std::string port = std::to_string(ntohs(a.sin_port));
  const char *universe = getenv("QUARN_UNIVERSE_DIR");
  pid_t pid = fork();
  if (pid == 0) {
    close(ls);
    execl(kid, kid, "127.0.0.1", port.c_str(), universe != nullptr ? universe : ".", debug() ? "1" : "0",
          "127.0.0.1", static_cast<char *>(nullptr));
    _exit(127);
  }
  pollfd p{ls, POLLIN, 0};
  int s = pid > 0 && poll(&p, 1, 20000) == 1 ? accept(ls, nullptr, nullptr) : -1;
  close(ls);
  if (s < 0)
    return -1;
  timeval tv{20, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  info_type_t nature;
  int32_t agent_pid = 0;
  if (qn_recv_num(s, &nature, &agent_pid) != 0 || qn_send_num(s, NUMERIC_RESPONSE, getpid()) != 0)
    return -1;
  return s;
}

} // namespace

int main(int argc, char **argv)
{
  if (argc < 3 || strcmp(argv[1], "--kid") != 0)
    return 2;
  const char *kid = argv[2];
  argv[2] = argv[0];
  argc -= 2;
  argv += 2;
  if (!probe::start(&argc, argv))
    return 3;
  // This program plays the Issues GUI: its remote calls go to the agent.
  qn_install_remote_layer();
  int sock = start_agent(kid);
  if (sock < 0) {
    fprintf(stderr, "probe: the agent did not start\n");
    return 3;
  }
  set_kid_socket(sock);
  int ret = probe::run_steps(1, argc, argv);
  close(sock);
  // The agent ends when it sees the connection closed.
  while (wait(nullptr) > 0) {
  }
  return ret;
}
