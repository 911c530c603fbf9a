// server_kid: the central server's helper. It delivers one-byte wake-up
// notices to the clients' second connections and starts version-control
// daemons, on orders that the server writes over a pipe.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "client_server.h"
#include "peer_account.h"
#include "qn_daemon.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_parent_watch.h"
#include "serve_loop.h"
#include "server_startup.h"
#include "sock_transfer.h"
#include "wire_scan.h"

namespace {

// Order codes the server writes over the pipe.
enum {
  KID_NOTICE = 26,
  KID_START_DAEMONS = 45,
};

enum {
  // How long a notice may wait for a client that does not read.
  KID_NOTICE_WAIT_MS = 1000,
  // How long the next order of a run may take to come, and how long a run
  // of orders may keep the connections waiting.
  KID_NEXT_ORDER_MS = 2,
  KID_ORDER_RUN_MS = 50,
};

// Exit statuses of the helper.
enum {
  KID_EXIT_PIPE = 1,
  KID_EXIT_SELECT = SERVE_SELECT_FAILED,
  KID_EXIT_ODD_ORDER = 25,
  KID_EXIT_PARENT_GONE = -1,
};

const char Unidentified[] = "UNIDENTIFIED-CLIENT";
// Well within the server's wait for an answer.
const int Notice_wait_seconds = 5;
const char Pipe_problem[] = "*** Server_kid ... problem receiving";

struct connection_t {
  int connected;
  char *id_string;
  int isWwwServer;
  int identified;  // its IDENTIFY or WWW_IDENTIFY was taken
  int odd_told;    // a request of an unknown code was reported
  // Who the peer is, whatever identity it names: its IPv4 address (network
  // order, 0 when unknown) and the account the kernel names for its end of
  // the connection (looked up when it identifies; -1 when none is found).
  in_addr_t peer_addr;
  long peer_uid;
};

connection_t *Connection = nullptr;
int Num_connected = 0;
int Pipe_in = -1;
int Pipe_out = -1;
// The idle wait: 60 seconds at first, 10 after activity, longer step by step
// while nothing happens.
int Timeout = 60;
int Idle_ticks = 0;
volatile sig_atomic_t Vcsd_debug = 0;

// The debug flag for new daemons changes at once; the rest is reported by
// the loop.
void sig_catcher(int sig)
{
  if (sig == SIGUSR1)
    Vcsd_debug = Vcsd_debug ? 0 : 1;
  qn_note_signal(sig);
}

void report_signals()
{
  while (int sig = qn_next_noted_signal()) {
    switch (sig) {
    case SIGHUP:
      dprintf("(Kid) Asked to HUP.  Nah!\n");
      break;
    case SIGUSR1:
      dprintf("(Kid) Asked to Toggle Debug.\n");
      break;
    case SIGPIPE:
      eprintf("(Kid) Broken pipe.\n");
      break;
    case SIGTERM:
      dprintf("(Kid) Caught and ignored SIGTERM.\n");
      break;
    default:
      eprintf("(Kid) Unknown signal - %d\n", sig);
      break;
    }
  }
}

void free_slot(int sock)
{
  shutdown(sock, SHUT_RDWR);
  close(sock);
  Connection[sock].connected = 0;
  Connection[sock].isWwwServer = 0;
  Connection[sock].identified = 0;
  Connection[sock].odd_told = 0;
  Connection[sock].peer_addr = 0;
  Connection[sock].peer_uid = -1;
  free(Connection[sock].id_string);
  Connection[sock].id_string = nullptr;
  Num_connected--;
}

void close_kid_connection(int sock, const char *text)
{
  eprintf("(Kid) Disconnecting socket %d - %s\n", sock, text);
  free_slot(sock);
}

[[noreturn]] void start_failed(const char *prog)
{
  if (errno == ENOENT)
    cprintf("+++ execvp... '%s' command not found\n", prog);
  else
    eperror(prog);
  _exit(KID_EXIT_PARENT_GONE);
}

// The installation's own daemon, before whatever PATH finds first; empty
// when it has none that can run.
std::string installed_daemon()
{
  const char *home = getenv("QUARN_HOME");
  if (home == nullptr || *home == '\0')
    return "";
  std::string path = std::string(home) + "/bin/qn_vcsd";
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0)
    return "";
  return path;
}

void start_vcs_daemon(int count, const char *server_addr, int server_port, int start_port)
{
  for (int i = 0; i < count; i++) {
    char port[16], sport[16], kport[16], dbg[16];
    snprintf(port, sizeof port, "%d", start_port + i);
    snprintf(sport, sizeof sport, "%d", server_port);
    snprintf(kport, sizeof kport, "%d", Server_kid_port);
    snprintf(dbg, sizeof dbg, "%d", static_cast<int>(Vcsd_debug));
    char prog[] = "qn_vcsd";
    char *args[] = {prog, port, const_cast<char *>(server_addr), sport, kport, dbg, nullptr};
    dprintf("(Kid) Starting %s %s %s %s %s %s\n", prog, port, server_addr, sport, kport, dbg);
    const std::string own = installed_daemon();
    pid_t pid = fork();
    if (pid < 0) {
      eprintf("Oh, oh, fork failed.  Exiting...\n");
      eperror("FORK FAILED");
      exit(KID_EXIT_PIPE);
    }
    if (pid == 0) {
      for (int sig = 1; sig <= 64; sig++)
        signal(sig, SIG_DFL);
      if (!own.empty())
        execv(own.c_str(), args);
      else
        execvp(prog, args);
      start_failed(prog);
    }
  }
}

// The daemons run on their own; only their exit records are collected.
void reap_daemons()
{
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// Sends the notice byte. A client that does not read holds the server,
// which waits for the answer: once its socket would block it gets about a
// second, then the notice is dropped with one line.
void send_notice_byte(int sock, char byte)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(KID_NOTICE_WAIT_MS);
  for (;;) {
    ssize_t n = send(sock, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n == 1)
      return;
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      char text[80];
      snprintf(text, sizeof text, "(Kid) Notice to socket %d", sock);
      eperror(text);
      return;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      eprintf("(Kid) Notice to socket %d dropped: the client does not read\n", sock);
      return;
    }
    pollfd p{sock, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
}

// Whether the connection is the client the notice is for: the identity the
// server knows it by, and the same peer as the client's server connection
// (the address, and for a peer of the server's host the same account), so
// that a connection that only names another client's identity, or one of
// another account, hears nothing of it.
bool notice_is_for(const connection_t &c, const qn_request_t &req)
{
  if (!c.connected || !c.identified || c.id_string == nullptr || strcmp(c.id_string, req.filename) != 0)
    return false;
  if (req.mode == 0 || c.peer_addr != static_cast<in_addr_t>(req.mode))
    return false;
  return req.auto_flag == 0 || (req.option >= 0 && c.peer_uid == req.option);
}

int handle_parent(qn_request_t *req, int *answer)
{
  switch (req->action) {
  case KID_START_DAEMONS:
    req->title[sizeof req->title - 1] = '\0';
    start_vcs_daemon(req->option, req->title, req->auto_flag, req->is_binary);
    *answer = 0;
    return 0;
  case KID_NOTICE: {
    req->filename[sizeof req->filename - 1] = '\0';
    // The server waits for the answer only so long: a client that keeps
    // its window shut is let go (by the loop) before that.
    qn_wait_limit limit(Notice_wait_seconds);
    *answer = 1;
    for (int fd = 0; fd < Max_files_open; fd++) {
      connection_t &c = Connection[fd];
      if (!notice_is_for(c, *req))
        continue;
      if (c.isWwwServer) {
        qn_send_num(fd, WWW_OOB_RESPONSE, static_cast<int32_t>(time(nullptr)));
        flush_send_buffer();
      } else {
        send_notice_byte(fd, req->rev[0]);
      }
      *answer = 0;
    }
    return 0;
  }
  default:
    eprintf("(SKD) Parent sending odd requests: %d\n", req->action);
    return KID_EXIT_ODD_ORDER;
  }
}

void identify(int sock, int www)
{
  const char *name = www ? "WWW_IDENTIFY" : "IDENTIFY";
  char *id = nullptr;
  int ret = qn_recv_string(sock, &id);
  // A peer past the time limit is dropped and reported by the loop.
  if (ret == QN_WAIT_LIMIT_PASSED) {
    free(id);
    return;
  }
  if (ret != 0) {
    free(id);
    eprintf("(Kid) - %s; Error receiving id string from client on socket %d\n", name, sock);
    close_kid_connection(sock, name);
    return;
  }
  free(Connection[sock].id_string);
  Connection[sock].id_string = id;
  Connection[sock].identified = 1;
  Connection[sock].peer_uid = peer_socket_owner(sock);
  if (www)
    Connection[sock].isWwwServer = 1;
  dprintf("(Kid) %s <%s>\n", name, id);
  if (qn_send_num(sock, NUMERIC_RESPONSE, sock) != 0) {
    eprintf("(Kid) - %s; Sending response on %d\n", name, sock);
    char text[1100];
    snprintf(text, sizeof text, "%s - %.1000s", name, id);
    close_kid_connection(sock, text);
  }
}

void handle_incoming(int sock)
{
  request_t req;
  int ret = recv_request(sock, &req);
  if (ret == QN_WAIT_LIMIT_PASSED)
    return;
  if (ret != 0) {
    if (ret != QN_NOTHING_RECEIVED) {
      char text[64];
      snprintf(text, sizeof text, "(Kid) handle_incoming, socket %d", sock);
      eperror(text);
    }
    free_slot(sock);
    dprintf("(SKD) handle_incoming: %d is dead!\n", sock);
    return;
  }
  switch (req.nature) {
  case IDENTIFY:
    identify(sock, 0);
    break;
  case WWW_IDENTIFY:
    identify(sock, 1);
    break;
  default:
    dprintf("(Kid) HUH?!  %d\n", static_cast<int>(req.nature));
    // Once a connection: a peer sending noise must not fill the log.
    if (!Connection[sock].odd_told) {
      Connection[sock].odd_told = 1;
      eprintf("(Kid) handle_incoming: The client on socket %d just\n", sock);
      eprintf("(Kid) sent a bizzarre request... %d\n", static_cast<int>(req.nature));
    }
    break;
  }
}

// A notice connection sends nothing but its identity.
bool request_whole(int, const unsigned char *bytes, size_t n)
{
  wire_scan s(bytes, n);
  request_t req;
  if (s.header(&req) && (req.nature == IDENTIFY || req.nature == WWW_IDENTIFY))
    s.string();
  return s.whole();
}

void accept_client(int sock)
{
  Num_connected++;
  Connection[sock].connected = 1;
  Connection[sock].isWwwServer = 0;
  Connection[sock].identified = 0;
  Connection[sock].odd_told = 0;
  free(Connection[sock].id_string);
  Connection[sock].id_string = qn_strdup(Unidentified);
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  Connection[sock].peer_addr =
      getpeername(sock, reinterpret_cast<sockaddr *>(&peer), &len) == 0 && peer.sin_family == AF_INET
          ? peer.sin_addr.s_addr
          : 0;
  Connection[sock].peer_uid = -1;
}

[[noreturn]] void pipe_failed()
{
  eprintf("(Kid) %s\n", Pipe_problem);
  exit(KID_EXIT_PIPE);
}

// One order from the server, answered over the other pipe.
int take_order()
{
  qn_request_t order;
  if (read_all(Pipe_in, reinterpret_cast<char *>(&order), sizeof order) != static_cast<int>(sizeof order))
    pipe_failed();
  int answer = 0;
  int ret = handle_parent(&order, &answer);
  if (ret != 0)
    return ret;
  if (write_all(Pipe_out, reinterpret_cast<char *>(&answer), sizeof answer) != static_cast<int>(sizeof answer))
    eprintf("(Kid) Unable to answer the server\n");
  return 0;
}

// The server writes its orders one after the other (a notice to every
// client of a group): the next one is taken straight from the pipe when it
// comes within a moment, instead of after a wait over every connection. A
// run is bounded, so that clients are not kept waiting behind it.
int take_orders()
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(KID_ORDER_RUN_MS);
  for (;;) {
    if (int ret = take_order())
      return ret;
    pollfd p{Pipe_in, POLLIN, 0};
    if (std::chrono::steady_clock::now() >= end || poll(&p, 1, KID_NEXT_ORDER_MS) != 1)
      return 0;
  }
}

bool is_open(int sock)
{
  return Connection[sock].connected != 0;
}

bool identified(int sock)
{
  return Connection[sock].identified != 0;
}

// The loop has written the line.
void drop(int sock, const char *)
{
  free_slot(sock);
}

int before_wait(int *seconds)
{
  *seconds = Timeout;
  return 0;
}

int after_wait(const serve_pass_t &pass)
{
  report_signals();
  if (qn_parent_gone())
    exit(KID_EXIT_PARENT_GONE);
  reap_daemons();
  if (pass.idle && ++Idle_ticks % 12 == 0)
    Timeout = longer_idle_timeout(Timeout);
  if (pass.busy) {
    Timeout = 10;
    Idle_ticks = 0;
  }
  return 0;
}

int serve_readable(int fd)
{
  if (fd == Pipe_in)
    return take_orders();
  handle_incoming(fd);
  return 0;
}

int serve()
{
  serve_hooks_t hooks = {
    .name = "(Kid)",
    .listener = Acceptor_socket,
    .table_size = Max_files_open,
    // Wake-ups of the parent watch and of a noted signal are no activity.
    .wakes = {qn_parent_watch_fd(), qn_noted_signal_fd()},
    .extras = {Pipe_in, -1},
    .is_open = is_open,
    .wait = before_wait,
    .tick = after_wait,
    .accepted = accept_client,
    .readable = serve_readable,
    .identified = identified,
    .drop = drop,
    .whole = request_whole,
  };
  return serve_loop(hooks);
}

// Appends the helper's port to the server's status file in one write.
void announce_port()
{
  char path[4200];
  snprintf(path, sizeof path, "%s/Server_status", qn_universe_dir());
  char line[64];
  int len = snprintf(line, sizeof line, "QUARN_KID_NUMBER:\t%d\n", Server_kid_port);
  int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 || write(fd, line, static_cast<size_t>(len)) != len) {
    char text[4300];
    snprintf(text, sizeof text, "(Kid) Unable to append to '%s'", path);
    eperror(text);
  }
  if (fd >= 0)
    close(fd);
}

int pipe_descriptor(const char *text)
{
  char *end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || v < 0 || v > 65535) {
    eprintf("(Kid) Bad pipe descriptor '%s'\n", text);
    exit(KID_EXIT_PIPE);
  }
  return static_cast<int>(v);
}

} // namespace

int main(int argc, char **argv)
{
  qn_watch_parent();
  platform_test();
  if (argc < 5) {
    eprintf("usage: %s <order pipe> <answer pipe> <universe> <debug>\n", argc > 0 ? argv[0] : "server_kid");
    return KID_EXIT_PIPE;
  }
  char *prog = basename(argv[0]);
  init_exceptions(prog);
  free(prog);
  static const int sigs[] = {SIGPIPE, SIGHUP, SIGUSR1, SIGTERM};
  qn_watch_signals(sigs, sizeof sigs / sizeof sigs[0], sig_catcher);
  set_debug(atoi(argv[4]));
  override_quarn_user("ROVADOR", "ROVADOR");

  Pipe_in = pipe_descriptor(argv[1]);
  Pipe_out = pipe_descriptor(argv[2]);
  // The daemons must not hold the server's pipes.
  fcntl(Pipe_in, F_SETFD, FD_CLOEXEC);
  fcntl(Pipe_out, F_SETFD, FD_CLOEXEC);

  int ret = init_params(argc, argv);
  if (ret != 0)
    qn_error_out(ret, My_name);

  dprintf("KID: Waiting for port...\n");
  int start_port = 0;
  if (read_all(Pipe_in, reinterpret_cast<char *>(&start_port), sizeof start_port) != static_cast<int>(sizeof start_port))
    pipe_failed();

  // Clients reach the helper where they reach the server, nowhere else.
  char *address = serving_address();
  if (address == nullptr)
    eprintf("(Kid) This host's address is unknown; listening on every address\n");
  ret = init_sockets(QN_WHO_SERVER_KID, start_port, address);
  free(address);
  if (ret != 0)
    qn_error_out(ret, My_name);
  announce_port();
  if (write_all(Pipe_out, reinterpret_cast<char *>(&Server_kid_port), sizeof Server_kid_port) !=
      static_cast<int>(sizeof Server_kid_port))
    eprintf("(Kid) Unable to send the port to the server\n");

  const char *tmp = getenv("QUARN_TMP");
  if (tmp == nullptr)
    tmp = "/tmp";
  if (chdir(tmp) != 0) {
    eprintf("KID: Unable to change directory to %s\n", tmp);
    exit(-1);
  }

  Connection = static_cast<connection_t *>(qn_calloc(Max_files_open, sizeof(connection_t)));
  Num_connected = 0;
  int status = serve();
  eprintf("(Kid) WOW! The loop broke... %d\n", status);
  exit(status);
}
