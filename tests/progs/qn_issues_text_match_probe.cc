// Searches pane files the way a remote Issues GUI does: through its agent.
// Listens on loopback, starts the agent, does the start-up handshake, turns
// the client mode to remote and runs one text_match; prints "= <name>" per
// match and "= end".
//
//   qn_issues_text_match_probe AGENT DIR EXT PATTERN IGNORE_CASE TYPE NAME...
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client_server.h"
#include "peer_listen.h"
#include "qn_file.h"
#include "sock_transfer.h"
#include "text_match.h"

namespace {

// The agent's connection after the handshake, or -1.
int start_agent(const char *agent)
{
  int ls = peer_listen(0);
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (ls < 0 || getsockname(ls, reinterpret_cast<sockaddr *>(&a), &len) != 0)
    return -1;
  std::string port = std::to_string(ntohs(a.sin_port));
  const char *universe = getenv("QUARN_UNIVERSE_DIR");
  pid_t pid = fork();
  if (pid == 0) {
    close(ls);
    execl(agent, agent, "127.0.0.1", port.c_str(), universe != nullptr ? universe : ".", "0", "127.0.0.1",
          static_cast<char *>(nullptr));
    _exit(127);
  }
  // Waits while the agent lives, at most 20 s.
  bool ready = false;
  for (int waited = 0; pid > 0 && waited < 20000 && !ready; waited += 100) {
    pollfd p{ls, POLLIN, 0};
    ready = poll(&p, 1, 100) == 1;
    if (!ready && waitpid(pid, nullptr, WNOHANG) == pid)
      break;
  }
  int s = ready ? accept(ls, nullptr, nullptr) : -1;
  close(ls);
  info_type_t nature;
  int32_t agent_pid = 0;
  if (s < 0 || qn_recv_num(s, &nature, &agent_pid) != 0 || qn_send_num(s, NUMERIC_RESPONSE, getpid()) != 0)
    return -1;
  timeval tv{20, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return s;
}

} // namespace

int main(int argc, char **argv)
{
  if (argc < 7) {
    fprintf(stderr, "usage: %s AGENT DIR EXT PATTERN IGNORE_CASE TYPE NAME...\n", argv[0]);
    return 2;
  }
  // This program plays the Issues GUI: its remote calls go to the agent.
  qn_install_remote_layer();
  int sock = start_agent(argv[1]);
  if (sock < 0) {
    fprintf(stderr, "probe: no agent\n");
    return 3;
  }
  set_kid_socket(sock);
  request_t req{};
  req.nature = BUFFER_DATA_REQ;
  send_request(sock, req);
  buffer_send_data_enable();
  init_remote_stat_fields();
  set_client_mode(QN_MODE_REMOTE);

  std::vector<match_list_t> entries(static_cast<size_t>(argc - 7));
  std::vector<match_list_t *> list;
  for (size_t i = 0; i < entries.size(); i++) {
    entries[i].name = argv[7 + i];
    entries[i].text = argv[7 + i];
    list.push_back(&entries[i]);
  }
  list.push_back(nullptr);
  match_list_t **found = nullptr;
  text_match(argv[2], list.data(), argv[4], atoi(argv[5]), atoi(argv[6]), argv[3], &found);
  for (int i = 0; found[i] != nullptr; i++)
    printf("= %s\n", found[i]->name);
  printf("= end\n");
  free_match_list(found);

  flush_send_buffer();
  close(sock);
  // The agent ends when its connection closes.
  int status;
  while (wait(&status) > 0) {
  }
  return 0;
}
