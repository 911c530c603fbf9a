// The access probe in the Issues build, working remotely: it listens on
// loopback, starts the agent, which connects back, and then runs the
// commands of access_probe.h with the process in remote client mode, so the
// tables come through the agent.
//   qn_issues_access_probe --kid PROGRAM [--kid-env NAME=VALUE]... -- COMMAND...
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "access_probe.h"
#include "client_server.h"
#include "qn_file.h"
#include "sock_transfer.h"

namespace {

// The GUI's side of the agent's start-up; the agent's socket, or -1.
int start_agent(const std::string &kid, const std::vector<std::string> &kid_env)
{
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (ls < 0 || bind(ls, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(ls, 1) != 0 ||
      getsockname(ls, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    perror("probe: listen");
    return -1;
  }
  std::string port = std::to_string(ntohs(a.sin_port));
  const char *universe = getenv("QUARN_UNIVERSE_DIR");
  pid_t pid = fork();
  if (pid == 0) {
    close(ls);
    for (const std::string &e : kid_env)
      putenv(strdup(e.c_str()));
    execl(kid.c_str(), kid.c_str(), "127.0.0.1", port.c_str(), universe != nullptr ? universe : ".", "0",
          "127.0.0.1", static_cast<char *>(nullptr));
    perror("probe: exec");
    _exit(127);
  }
  bool ready = false;
  for (int waited = 0; pid > 0 && waited < 20000 && !ready; waited += 100) {
    pollfd p{ls, POLLIN, 0};
    ready = poll(&p, 1, 100) == 1;
    if (!ready && waitpid(pid, nullptr, WNOHANG) == pid)
      break;
  }
  int s = ready ? accept(ls, nullptr, nullptr) : -1;
  close(ls);
  if (s < 0) {
    fprintf(stderr, "probe: the agent did not connect\n");
    return -1;
  }
  timeval tv{20, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  info_type_t nature;
  int32_t agent_pid = 0;
  if (qn_recv_num(s, &nature, &agent_pid) != 0 || qn_send_num(s, NUMERIC_RESPONSE, getpid()) != 0) {
    fprintf(stderr, "probe: handshake failed\n");
    close(s);
    return -1;
  }
  return s;
}

} // namespace

int main(int argc, char **argv)
{
  std::string kid;
  std::vector<std::string> kid_env;
  int i = 1;
  for (; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--kid" && i + 1 < argc) {
      kid = argv[++i];
    } else if (a == "--kid-env" && i + 1 < argc) {
      kid_env.push_back(argv[++i]);
    } else if (a == "--") {
      i++;
      break;
    } else {
      fprintf(stderr, "probe: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (!access_probe::prepare())
    return 3;
  // This program plays the Issues GUI: its remote calls go to the agent.
  qn_install_remote_layer();
  int sock = start_agent(kid, kid_env);
  if (sock < 0)
    return 3;
  set_kid_socket(sock);
  set_client_mode(QN_MODE_REMOTE);
  int r = access_probe::run(argc, argv, i);
  close(sock);
  // The agent notices the closed connection and ends.
  int status;
  while (wait(&status) > 0) {
  }
  return r;
}
