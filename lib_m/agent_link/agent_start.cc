// The agent's start, locally or through the central server, the wait for
// its connection, the check of whoever connects, and the handshake.
#include "agent_link.h"
#include "agent_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent_listener.h"
#include "client_server.h"
#include "peer_account.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_server_conn.h"
#include "qn_session.h"
#include "sock_transfer.h"

namespace {

const int Connect_wait_seconds = 60;

int Acceptor_socket = -1;
int Socket = 0;
// A locally started agent (0: none, or one on the server's host).
pid_t Kid_pid = 0;
bool Exit_handler_set = false;

using Clock = std::chrono::steady_clock;

void close_listener()
{
  if (Acceptor_socket < 0)
    return;
  shutdown(Acceptor_socket, SHUT_RDWR);
  close(Acceptor_socket);
  Acceptor_socket = -1;
}

// The dotted address of one end of a connection; "" when it is unknown.
std::string end_address(int sock, bool peer, int *port = nullptr)
{
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  int ret = peer ? getpeername(sock, reinterpret_cast<sockaddr *>(&sa), &len)
                 : getsockname(sock, reinterpret_cast<sockaddr *>(&sa), &len);
  char text[INET_ADDRSTRLEN];
  if (ret != 0 || sa.sin_family != AF_INET || inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text) == nullptr)
    return "";
  if (port != nullptr)
    *port = ntohs(sa.sin_port);
  return text;
}

// Who may connect: on this host, a socket of this program's own account on
// the address the agent was told to leave from; through the server, a peer
// on the central server's address.
struct expected_peer_t {
  bool remote;
  std::string address;
};

// Why a connection is not this program's agent; "" when it may be.
std::string refusal(int sock, const expected_peer_t &expected)
{
  const std::string address = end_address(sock, true);
  if (address.empty())
    return "its address is unknown";
  if (address != expected.address)
    return "it does not come from " + std::string(expected.remote ? "the central server's" : "this host's") +
           " address " + expected.address;
  if (!expected.remote) {
    const long owner = peer_socket_owner(sock);
    if (owner != static_cast<long>(geteuid()))
      return owner < 0 ? "its socket's account is unknown"
                       : "its socket belongs to account " + std::to_string(owner) + ", not this program's";
  }
  return "";
}

// The agent's connection, or -1 when none came before the deadline.
// Whoever else connects is turned away and the wait goes on.
int wait_for_agent(const char *fn, int port, const expected_peer_t &expected, Clock::time_point deadline)
{
  dprintf("%s(): INFO waiting for the agent on port [%d]\n", fn, port);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
      return -1;
    pollfd p{Acceptor_socket, POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      eperror(fn);
      return -1;
    }
    if (n == 0)
      return -1;
    int sock = accept4(Acceptor_socket, nullptr, nullptr, SOCK_CLOEXEC);
    if (sock < 0)
      continue;
    const std::string why = refusal(sock, expected);
    if (why.empty())
      return sock;
    int peer_port = 0;
    const std::string from = end_address(sock, true, &peer_port);
    eprintf("%s(): closed a connection from %s:%d on the agent's port [%d]: %s\n", fn,
            from.empty() ? "?" : from.c_str(), peer_port, port, why.c_str());
    close(sock);
  }
}

// The handshake after the accept; 0, or the code of the step that failed
// (reported). The agent has what is left of the wait for its process id.
int handshake(int sock, bool remote, Clock::time_point deadline, int32_t *agent_pid)
{
  const char *fn = "handshake_with_kid";
  info_type_t nature;
  {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now()).count();
    qn_wait_limit limit(left > 1 ? static_cast<int>(left) : 1);
    if (int r = qn_recv_num(sock, &nature, agent_pid)) {
      qn_check_ret(fn, __LINE__, "qn_recv_num agent pid", r);
      return r;
    }
  }
  if (int r = qn_send_num(sock, NUMERIC_RESPONSE, static_cast<int32_t>(getpid()))) {
    qn_check_ret(fn, __LINE__, "qn_send_num my pid", r);
    return r;
  }
  if (remote) {
    if (int r = qn_send_null_string(sock, getenv("DISPLAY"))) {
      qn_check_ret(fn, __LINE__, "qn_send_null_string DISPLAY", r);
      return r;
    }
  }
  const request_t buffer_on{BUFFER_DATA_REQ, 0, 0, 0};
  if (server_socket() > 0) {
    if (int r = send_request(server_socket(), buffer_on)) {
      qn_check_ret(fn, __LINE__, "send_request BUFFER_DATA_REQ server", r);
      return r;
    }
  }
  if (int r = send_request(sock, buffer_on)) {
    qn_check_ret(fn, __LINE__, "send_request BUFFER_DATA_REQ kid", r);
    return r;
  }
  buffer_send_data_enable();
  if (!remote)
    return 0;
  // The header itself still travels plain; what follows is scrambled.
  if (int r = send_request(sock, request_t{ENCRYPT_DATA_REQ, 0, 0, 0})) {
    qn_check_ret(fn, __LINE__, "send_request ENCRYPT_DATA_REQ", r);
    return r;
  }
  encrypt_data_enable(sock);
  if (getenv("QUARN_COMPRESS") != nullptr) {
    const request_t compress_on{COMPRESS_DATA_REQ, 0, 0, 0};
    if (server_socket() > 0) {
      if (int r = send_request(server_socket(), compress_on)) {
        qn_check_ret(fn, __LINE__, "send_request COMPRESS_DATA_REQ server", r);
        return r;
      }
    }
    if (int r = send_request(sock, compress_on)) {
      qn_check_ret(fn, __LINE__, "send_request COMPRESS_DATA_REQ kid", r);
      return r;
    }
    compress_data_enable(sock);
  }
  return 0;
}

// The accepted agent becomes the program's agent socket.
void take_agent(int sock)
{
  Socket = sock;
  set_kid_socket(sock);
  // A request leaves in pieces; none may wait for the agent's
  // acknowledgement of the one before.
  qn_no_delay(sock);
}

// The child: default signal actions, only the standard streams (the GUI's
// display and server connections are not the agent's), then the agent.
[[noreturn]] void become_agent(char *const argv[], pid_t gui)
{
  for (int sig = 1; sig <= 64; sig++)
    signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  close_range(3, ~0U, 0);
  execvp(argv[0], argv);
  const int err = errno;
  if (err == ENOENT) {
    printf("+++ execvp... '%s' command not found\n", argv[0]);
    fflush(stdout);
  } else {
    errno = err;
    perror(argv[0]);
  }
  // The GUI cannot work without its agent.
  kill(gui, SIGKILL);
  _exit(255);
}

} // namespace

void qn_adopt_agent_socket(int sock)
{
  take_agent(sock);
}

int agent_listen_socket()
{
  return Acceptor_socket;
}

int agent_socket()
{
  return Socket;
}

void close_agent_sockets()
{
  if (Socket > 0) {
    // The descriptor's next owner must not be scrambled.
    encrypt_data_disable();
    close(Socket);
    Socket = 0;
    set_kid_socket(0);
  }
  close_listener();
}

void kill_the_kid()
{
  if (Kid_pid > 0)
    kill(Kid_pid, SIGKILL);
}

int qn_fork_socket_daemon(const char *kid, const char *universe_dir, int type, int base_port, int debug_flag)
{
  const char *fn = "qn_fork_socket_daemon";
  int port = 0;
  char address[64] = "";
  acceptor_socket_init(type, base_port, nullptr, &port, &Acceptor_socket, address);

  std::vector<std::string> words{kid, address, std::to_string(port), universe_dir != nullptr ? universe_dir : "",
                                 std::to_string(debug_flag), address};
  std::vector<char *> argv;
  for (std::string &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);

  // Nothing buffered may be written twice, by the GUI and by the child.
  fflush(nullptr);
  const pid_t gui = getpid();
  const auto deadline = Clock::now() + std::chrono::seconds(Connect_wait_seconds);
  const pid_t pid = fork();
  if (pid < 0) {
    eprintf("Oh, oh, fork failed.  Exiting...\n");
    close_listener();
    perror("FORK FAILED");
    exit(QN_EXIT_FAILURE);
  }
  if (pid == 0)
    become_agent(argv.data(), gui);

  Kid_pid = pid;
  if (!Exit_handler_set) {
    atexit(kill_the_kid);
    Exit_handler_set = true;
  }
  const int sock = wait_for_agent(fn, port, expected_peer_t{false, address}, deadline);
  if (sock < 0) {
    eprintf("Kid did not connect!\n");
    close_listener();
    exit(QN_EXIT_FAILURE);
  }
  take_agent(sock);
  int32_t reported = 0;
  if (int r = handshake(sock, false, deadline, &reported)) {
    eprintf("%s(): the handshake with the agent failed [%d]\n", fn, r);
    close_agent_sockets();
    exit(QN_EXIT_FAILURE);
  }
  // The process this program started is the one it may end; the agent's
  // word for its id is only noted.
  if (reported != static_cast<int32_t>(pid))
    dprintf("%s(): INFO the agent says its process id is [%d]; started as [%d]\n", fn, reported,
            static_cast<int>(pid));
  return static_cast<int>(pid);
}

int qn_fork_remote_socket_daemon(const char *kid, const char *universe_dir, int type, int base_port,
                                 int debug_flag, const char *bind_ip)
{
  const char *fn = "qn_fork_remote_socket_daemon";
  int port = 0;
  char address[64] = "";
  acceptor_socket_init(type, base_port, nullptr, &port, &Acceptor_socket, address);
  // The agent comes from the server's host, as this program reaches it.
  const std::string server_address = server_socket() > 0 ? end_address(server_socket(), true) : "";

  int code = qn_spawn_remote_kid(kid, address, port, universe_dir != nullptr ? universe_dir : "", debug_flag,
                                 bind_ip != nullptr ? bind_ip : "");
  if (code != 0) {
    dprintf("%s(): INFO the server did not start the agent [%d]\n", fn, code);
    close_listener();
    return 0;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(Connect_wait_seconds);
  const int sock = wait_for_agent(fn, port, expected_peer_t{true, server_address}, deadline);
  if (sock < 0) {
    eprintf("Kid did not connect!\n");
    close_listener();
    return 0;
  }
  take_agent(sock);
  int32_t reported = 0;
  if (int r = handshake(sock, true, deadline, &reported)) {
    eprintf("%s(): the handshake with the agent failed [%d]\n", fn, r);
    close_agent_sockets();
    return 0;
  }
  return static_cast<int>(reported);
}
