/*
 * Starts an agent process, connects it back to its GUI and serves that one connection until the
 * GUI goes, the idle limit passes or a request ends it. init_kid_of_client must run first: it
 * settles the mode, environment and working directory and returns the socket. serve_client then
 * waits in select and calls handle_request when data arrives, which offers the code to the file
 * layer before looking it up in a table. Action requests go out through the caller's hooks, while
 * whole-file copies and environment lookups are done here.
 */
#include "agent_runtime.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <csignal>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "agent_file_service.h"
#include "client_server.h"
#include "item_env.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_parent_watch.h"
#include "qn_tmpdir.h"
#include "sock_transfer.h"

// While set, serve_client waits without a timeout, so an agent whose GUI runs an external program
// is not ended for idleness.
int gIsClientSleeping = 0;

namespace {

const char Req_prefix[] = "(Kid) handle_request(): ";
// One select timeout lasts one hour, so a count of timeouts compares directly with the hours from
// kid_idle_hours.
const int Idle_wait_seconds = 3600;

// The environment keeps pointing into these.
char Display_env[1024];
char Pid_env[64];
char Remote_env[] = "QUARN_REMOTE_KID=1";

// Set at start-up from the argument count; serve_client reads it to decide whether a parent
// process is watched.
int Remote_mode = 0;

[[noreturn]] void usage(const char *prog)
{
  eprintf("usage: %s <gui address> <gui port> <universe> <debug> <bind address> [<user> <group>]\n",
          prog != nullptr ? prog : "kid_of_client");
  exit(QN_EXIT_FAILURE);
}

// Remote mode: nothing reads the terminal, and output goes to a debug file
// only while debugging.
void redirect_standard_streams()
{
  int in = open("/dev/null", O_RDONLY);
  if (in >= 0) {
    dup2(in, STDIN_FILENO);
    // If descriptor 0 was closed at start, open returns 0 itself, and closing it would undo the
    // redirection.
    if (in != STDIN_FILENO)
      close(in);
  }
  int out = -1;
  if (debug()) {
    const char *tmp = getenv("QUARN_TMP");
    char path[4096];
    snprintf(path, sizeof path, "%s/kid_of_client.debug.%d", tmp != nullptr ? tmp : "/tmp",
             static_cast<int>(getpid()));
    out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  if (out < 0)
    out = open("/dev/null", O_WRONLY);
  if (out >= 0) {
    // Text still buffered belongs to the old streams; after dup2 it would land in the new target.
    fflush(stdout);
    fflush(stderr);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    // A descriptor of 1 or 2 is now a standard stream itself and must stay open.
    if (out > STDERR_FILENO)
      close(out);
  }
}

void log_connection(int sock)
{
  if (!debug())
    return;
  sockaddr_in me, peer;
  socklen_t ml = sizeof me, pl = sizeof peer;
  if (getsockname(sock, reinterpret_cast<sockaddr *>(&me), &ml) != 0 ||
      getpeername(sock, reinterpret_cast<sockaddr *>(&peer), &pl) != 0) {
    eprintf("init_kid_of_client(): getConnectionInfo() FAILED\n");
    return;
  }
  char a[INET_ADDRSTRLEN], b[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &me.sin_addr, a, sizeof a);
  inet_ntop(AF_INET, &peer.sin_addr, b, sizeof b);
  dprintf("init_kid_of_client(): local [%s:%d] remote [%s:%d]\n", a, ntohs(me.sin_port), b, ntohs(peer.sin_port));
}

// A failed step of the handshake leaves the agent without a GUI.
[[noreturn]] void handshake_failed(const char *step, int ret)
{
  qn_check_ret("init_kid_of_client", __LINE__, step, ret);
  eprintf("(kid_of_client) Within select!\n");
  exit(QN_KID_EXIT_IDLE);
}

int on_heartbeat(int, const agent_hooks_t *)
{
  return 0;
}

int on_handle_qn_request(int, const agent_hooks_t *hooks)
{
  hooks->handle_qn_request();
  return 0;
}

int on_buffer(int, const agent_hooks_t *)
{
  // Replies may gather in memory from here on; the flush after each request in serve_client sends
  // them.
  buffer_send_data_enable();
  return 0;
}

int on_buffer_off(int, const agent_hooks_t *)
{
  buffer_send_data_disable();
  return 0;
}

int on_encrypt(int sock, const agent_hooks_t *)
{
  encrypt_data_enable(sock);
  return 0;
}

int on_encrypt_off(int, const agent_hooks_t *)
{
  encrypt_data_disable();
  return 0;
}

int on_rel_vcs_daemon(int, const agent_hooks_t *hooks)
{
  hooks->disconnect_from_vcs_daemon();
  return 0;
}

int on_get_file(int sock, const agent_hooks_t *)
{
  do_get_file_remote(sock);
  return 0;
}

int on_put_file(int sock, const agent_hooks_t *)
{
  do_put_file_remote(sock);
  return 0;
}

int on_kid_putenv(int sock, const agent_hooks_t *)
{
  return recv_kid_env(sock);
}

int on_compress(int sock, const agent_hooks_t *)
{
  compress_data_enable(sock);
  return 0;
}

int on_compress_off(int sock, const agent_hooks_t *)
{
  compress_data_disable(sock);
  return 0;
}

int on_starting_ext_app(int, const agent_hooks_t *)
{
  gIsClientSleeping = 1;
  return 0;
}

int on_stopping_ext_app(int, const agent_hooks_t *)
{
  gIsClientSleeping = 0;
  return 0;
}

int on_get_environment(int sock, const agent_hooks_t *)
{
  return do_get_environment(sock);
}

// A new request needs a row in the table below and a handler of this signature; handle_request
// runs the first row whose code matches.
struct runtime_handler_t {
  int code;
  const char *name;  // logged on debug output; nullptr for the switches
  int (*handler)(int sock, const agent_hooks_t *hooks);
};

// The runtime's own requests; the remote file layer is offered every code first.
const runtime_handler_t Runtime_handlers[] = {
  {HEARTBEAT, "HEARTBEAT", on_heartbeat},
  {GET_ENVIRONMENT, "GET_ENVIRONMENT", on_get_environment},
  {HANDLE_QN_REQUEST_FMT, "HANDLE_QN_REQUEST_FMT", on_handle_qn_request},
  {BUFFER_DATA_REQ, nullptr, on_buffer},
  {BUFFER_DATA_OFF_REQ, nullptr, on_buffer_off},
  {ENCRYPT_DATA_REQ, nullptr, on_encrypt},
  {ENCRYPT_DATA_OFF_REQ, nullptr, on_encrypt_off},
  {REL_VCS_DAEMON, "REL_VCS_DAEMON", on_rel_vcs_daemon},
  {GET_FILE_REMOTE, "GET_FILE_REMOTE", on_get_file},
  {PUT_FILE_REMOTE, "PUT_FILE_REMOTE", on_put_file},
  {KID_PUTENV, "KID_PUTENV", on_kid_putenv},
  {COMPRESS_DATA_REQ, nullptr, on_compress},
  {COMPRESS_DATA_OFF_REQ, nullptr, on_compress_off},
  {STARTING_EXT_APP_EXE, "STARTING_EXT_APP_EXE", on_starting_ext_app},
  {STOPPING_EXT_APP_EXE, "STOPPING_EXT_APP_EXE", on_stopping_ext_app},
};

} // namespace

int kid_idle_hours()
{
  // An unset, zero, negative or non-numeric value gives 1 hour, since atoi returns 0 for text
  // without a number; 30 gives the ceiling of 12.
  const char *value = getenv("QUARN_KID_TIMEOUT");
  int hours = value != nullptr ? atoi(value) : 0;
  if (hours <= 0)
    return 1;
  return hours > 12 ? 12 : hours;
}

int init_kid_of_client(int argc, char **argv, int *remote, char *universe_env, char **workdir, int *parent_pid)
{
  platform_test();
  // Five arguments (argc 6) start a local agent, seven (argc 8) a remote one. argc 7 would be a
  // user without the group that argv[7] supplies below.
  if (argc < 6 || argc == 7)
    usage(argc > 0 ? argv[0] : nullptr);
  init_exceptions(argv[0]);
  // A file too big for the user's limit is a write error to report, not
  // the end of the agent.
  signal(SIGXFSZ, SIG_IGN);
  Remote_mode = argc > 6 ? 1 : 0;
  *remote = Remote_mode;
  // Must precede redirect_standard_streams, which asks debug() whether output goes to a file or to
  // /dev/null.
  set_debug(atoi(argv[4]));
  // A locally started agent belongs to its GUI; the remote launcher may end
  // long before the GUI does, so there the closed connection is the sign.
  if (!Remote_mode)
    qn_watch_parent();

  if (Remote_mode) {
    dprintf("Starting Quarn remote process\n");
    override_quarn_user(argv[6], argv[7]);
    putenv(Remote_env);
    redirect_standard_streams();
  }
  initialize_io_funcs();

  // The caller's buffer has to last as long as the process, because putenv keeps the pointer.
  snprintf(universe_env, QN_UNIVERSE_ENV_SIZE, "QUARN_UNIVERSE_DIR=%s", argv[3]);
  putenv(universe_env);
  int ret = qn_dir_prep();
  if (ret != 0)
    qn_error_out(ret, "init_phase1: qn_dir_prep()");

  sockaddr_in gui;
  memset(&gui, 0, sizeof gui);
  gui.sin_family = AF_INET;
  gui.sin_port = htons(static_cast<uint16_t>(atoi(argv[2])));
  if (inet_pton(AF_INET, argv[1], &gui.sin_addr) != 1) {
    eprintf("init_kid_of_client(): kid of client: problems converting ip-address for\n");
    eprintf("    '%s'\n", argv[1]);
    exit(QN_EXIT_FAILURE);
  }

  int sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) {
    eprintf("init_kid_of_client():  issues_kid unable to get a socket\n");
    exit(QN_KID_EXIT_GONE);
  }
  // Commands the agent starts must not inherit the GUI connection, or it could stay open after the
  // agent has ended.
  fcntl(sock, F_SETFD, FD_CLOEXEC);

  sockaddr_in me;
  memset(&me, 0, sizeof me);
  me.sin_family = AF_INET;
  // Port 0 lets the system choose the local port. A failed bind is reported but not fatal: connect
  // then leaves from an address the system picks.
  me.sin_port = 0;
  if (inet_pton(AF_INET, argv[5], &me.sin_addr) != 1 ||
      bind(sock, reinterpret_cast<sockaddr *>(&me), sizeof me) != 0) {
    eperror("init_kid_of_client(): bind()");
    eprintf("init_kid_of_client(): bind to [%d] failed for IP [%s]\n", 0, argv[5]);
  }

  if (connect(sock, reinterpret_cast<sockaddr *>(&gui), sizeof gui) != 0) {
    eprintf("init_kid_of_client(): issues_kid unable to connect to Issues\n");
    exit(QN_KID_EXIT_GONE);
  }
  log_connection(sock);
  // The acknowledgement leaves on its own before the action's answer; the
  // answer must not wait for the GUI to acknowledge it.
  qn_no_delay(sock);

  // The order of the handshake is fixed: own pid out, GUI pid in, then in remote mode the GUI's
  // DISPLAY. A change on one side alone puts the stream out of step.
  ret = qn_send_num(sock, DATA_RESPONSE, static_cast<int32_t>(getpid()));
  if (ret != 0)
    handshake_failed("init_kid_of_client(): Send parent my pid", ret);
  info_type_t nature;
  int32_t gui_pid = 0;
  ret = qn_recv_num(sock, &nature, &gui_pid);
  if (ret != 0)
    handshake_failed("init_kid_of_client(): Recv pid of parent", ret);
  *parent_pid = gui_pid;

  if (Remote_mode) {
    char *display = nullptr;
    ret = qn_recv_null_string(sock, &display);
    if (ret != 0) {
      free(display);
      handshake_failed("init_kid_of_client(): Recv parent DISPLAY", ret);
    }
    // The prefix with its NUL takes 9 bytes, so 1015 characters still fit the 1024-byte buffer and
    // 1016 are refused. A null string leaves DISPLAY as it was.
    if (display != nullptr) {
      // A value that does not fit the buffer is refused, not cut.
      if (strlen(display) + sizeof "DISPLAY=" > sizeof Display_env) {
        eprintf("init_kid_of_client(): DISPLAY of %zu bytes refused\n", strlen(display));
      } else {
        snprintf(Display_env, sizeof Display_env, "DISPLAY=%s", display);
        putenv(Display_env);
      }
      free(display);
    }
  }
  snprintf(Pid_env, sizeof Pid_env, "QUARN_PID=%d", gui_pid);
  putenv(Pid_env);

  // A remote agent gets its directory from set_quarn_tmp with the GUI's pid; a local one takes the
  // inherited QUARN_TMP, or /tmp when that is unset.
  if (Remote_mode) {
    *workdir = const_cast<char *>(set_quarn_tmp(gui_pid, 1));
  } else {
    *workdir = getenv("QUARN_TMP");
    if (*workdir == nullptr)
      *workdir = const_cast<char *>("/tmp");
  }
  if (chdir(*workdir) != 0) {
    char text[4200];
    snprintf(text, sizeof text, "init_kid_of_client(): chdir [%s]", *workdir);
    eperror(text);
  }
  return sock;
}

void serve_client(int sock, const agent_hooks_t *hooks)
{
  const int limit = kid_idle_hours();
  int idle = 0;
  for (;;) {
    fd_set ready;
    FD_ZERO(&ready);
    // FD_SET on a descriptor outside 0 to FD_SETSIZE - 1 would write outside the set, so such a
    // socket ends the agent.
    if (sock < 0 || sock >= FD_SETSIZE) {
      eprintf("(kid_of_client) Within select!\n");
      exit(QN_KID_EXIT_IDLE);
    }
    FD_SET(sock, &ready);
    int watch = Remote_mode ? -1 : qn_parent_watch_fd();
    if (watch >= 0 && watch < FD_SETSIZE)
      FD_SET(watch, &ready);
    // Built anew on each pass, like the set above, because select may change both.
    timeval wait = {Idle_wait_seconds, 0};
    // select wants the highest descriptor plus one: sock 5 and watch 7 give 8, and with watch at
    // -1 the socket alone counts.
    int n = select((sock > watch ? sock : watch) + 1, &ready, nullptr, nullptr, gIsClientSleeping ? nullptr : &wait);
    // Saved at once, as the parent check and its output may overwrite errno before it is examined.
    int select_errno = errno;
    if (!Remote_mode && qn_parent_gone()) {
      dprintf("Apparently the parent has passed away.\n");
      exit(QN_KID_EXIT_GONE);
    }
    if (n > 0 && watch >= 0 && FD_ISSET(watch, &ready)) {
      // A wake-up without a change of parent: drain it and wait again.
      qn_drain_wake(watch);
      // Both descriptors may be ready together; the request is then still served in this pass.
      if (!FD_ISSET(sock, &ready))
        continue;
    }
    if (n < 0) {
      if (select_errno == EINTR)
        continue;
      errno = select_errno;
      eperror("(kid_of_client) Within select!");
      exit(QN_KID_EXIT_IDLE);
    }
    if (n == 0) {
      // Counts timeouts in a row: with a limit of 2 the agent ends at the second quiet hour.
      // Signals and parent wake-ups neither raise nor reset the count; data on the socket resets
      // it.
      if (++idle >= limit) {
        dprintf("(kid_of_client) no activity [%d]", idle);
        eperror("(kid_of_client) Within select!");
        exit(QN_KID_EXIT_IDLE);
      }
      continue;
    }
    idle = 0;
    char byte;
    // MSG_PEEK leaves the byte in the stream for recv_request. A result of 0 means the GUI has
    // closed the connection, which is how a remote agent learns of its end.
    ssize_t peeked = recv(sock, &byte, 1, MSG_PEEK);
    if (peeked == 0) {
      dprintf("Apparently the parent has passed away.\n");
      dprintf("Child exiting...\n");
      exit(QN_KID_EXIT_GONE);
    }
    if (peeked < 0 && errno == EINTR)
      continue;
    handle_request(sock, hooks);
    flush_send_buffer();
  }
}

int handle_request(int sock, const agent_hooks_t *hooks)
{
  request_t req;
  if (recv_request(sock, &req) != 0) {
    eprintf("%s\n", "*** Issues_kid ... problem receiving");
    exit(QN_KID_EXIT_RECV);
  }
  int code = static_cast<int>(req.nature);
  // Served (1) and failed (2) both end here, as the layer has consumed the request in either case;
  // only 0 leaves the code for the table.
  if (handle_qn_layer(sock, code) != 0)
    return 0;
  for (const runtime_handler_t &h : Runtime_handlers) {
    if (h.code != code)
      continue;
    if (h.name != nullptr)
      dprintf("%s %s\n", Req_prefix, h.name);
    int ret = h.handler(sock, hooks);
    // Only GET_ENVIRONMENT passes its result on; the other requests count as handled whatever
    // their handler returned.
    return h.code == GET_ENVIRONMENT ? ret : 0;
  }
  eprintf("%s Client on socket %d just\n", Req_prefix, sock);
  eprintf("    sent a really bizzarre request... %d\n", code);
  return 0;
}

int do_get_environment(int sock)
{
  const char *fn = "do_get_environment";
  char *name = nullptr;
  int ret = qn_recv_null_string(sock, &name);
  if (ret != 0) {
    free(name);
    qn_check_ret(fn, __LINE__, "qn_recv_null_string name", ret);
    return ret;
  }
  // A null name is answered like an unset variable, with a null string. value points into the
  // environment, so name can be freed before the send.
  const char *value = name != nullptr ? getenv(name) : nullptr;
  free(name);
  ret = qn_send_null_string(sock, value);
  if (ret != 0) {
    qn_check_ret(fn, __LINE__, "qn_send_null_string value", ret);
    return ret;
  }
  return 0;
}

namespace {

// The path and binary flag that open a whole-file transfer.
int recv_transfer_target(int sock, const char *fn, char **path, int32_t *binary)
{
  // The caller frees *path on failure too, since the path may have arrived before the flag failed.
  int ret = qn_recv_string(sock, path);
  if (ret != 0) {
    qn_check_ret(fn, __LINE__, "qn_recv_string path", ret);
    return ret;
  }
  info_type_t nature;
  ret = qn_recv_num(sock, &nature, binary);
  if (ret != 0)
    qn_check_ret(fn, __LINE__, "qn_recv_num binary flag", ret);
  return ret;
}

} // namespace

namespace {

// A whole file between the GUI and this host: the path and binary flag, the
// open, the status, then the blocks in the transfer's direction.
int transfer_file(int sock, bool to_gui)
{
  const char *fn = to_gui ? "get_file_remote" : "put_file_remote";
  char *path = nullptr;
  int32_t binary = 0;
  int ret = recv_transfer_target(sock, fn, &path, &binary);
  if (ret != 0) {
    free(path);
    return ret;
  }
  const char *mode = to_gui ? (binary ? "rb" : "r") : (binary ? "wb" : "w");
  FILE *fp = qn_fopen(path, mode, QN_MODE_LOCAL);
  if (fp == nullptr) {
    eprintf("%s: Unable to open file [%s] for %s.\n", fn, path, to_gui ? "read" : "write");
    free(path);
    // Status 1 stands in place of the blocks: nothing more of the transfer is read or sent after
    // it.
    ret = qn_send_num(sock, NUMERIC_RESPONSE, 1);
    if (ret != 0)
      qn_check_ret(fn, __LINE__, "qn_send_num status", ret);
    return 1;
  }
  // Follows the exchange so that the single report at the end names the part that failed. A failed
  // transfer still passes through the close and the free first.
  const char *step = "qn_send_num status";
  ret = qn_send_num(sock, NUMERIC_RESPONSE, 0);
  if (ret == 0) {
    step = to_gui ? "send_file_chunks" : "recv_file_chunks";
    ret = to_gui ? send_file_chunks(sock, fp) : recv_file_chunks(sock, fp, fn);
  }
  // Buffered blocks reach the file only here.
  if (qn_fclose(fp, QN_MODE_LOCAL) != 0 && !to_gui)
    eprintf("%s: ERROR - writing [%s] failed: %s\n", fn, path, strerror(errno));
  free(path);
  if (ret != 0)
    qn_check_ret(fn, __LINE__, step, ret);
  return ret;
}

} // namespace

// From the GUI to this host: the file is opened for writing, which empties an existing one, before
// the status goes out and the blocks come in.
int do_put_file_remote(int sock)
{
  return transfer_file(sock, false);
}

// From this host to the GUI: the status goes first, so the GUI knows whether blocks will follow.
int do_get_file_remote(int sock)
{
  return transfer_file(sock, true);
}
