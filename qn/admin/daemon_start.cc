// Start-up of quarn_d: the tool's address, its user, the connection back to
// it with the exchange of process ids, and the out-of-band connection.
#include "quarn_d.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "client_server.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_host.h"
#include "serve_loop.h"
#include "sock_transfer.h"
#include "tool_hosts.h"
#include "tool_user.h"

int Client_socket = -1;
int Client_oob_socket = -1;
int Parent_pid = 0;

namespace {

const char Module[] = "quarn_d";

// A connection to the tool; every failure ends the process.
int connect_to_tool(in_addr address, int port, const char *no_socket_text)
{
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    eprintf(no_socket_text, QUARN_D_PROG_ID);
    exit(QUARN_D_EXIT_FATAL);
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr = address;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  int ret;
  do
    ret = connect(sock, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
  while (ret != 0 && errno == EINTR);
  if (ret != 0) {
    eprintf("%s: unable to connect to parent\n", QUARN_D_PROG_ID);
    exit(QUARN_D_EXIT_FATAL);
  }
  qn_no_delay(sock);
  return sock;
}

void check_step(int ret, const char *step)
{
  if (ret == 0)
    return;
  if (ret == QN_WAIT_LIMIT_PASSED)
    eprintf("%s: the tool was silent for %d seconds: %s\n", QUARN_D_PROG_ID, SERVE_REQUEST_LIMIT, step);
  else
    qn_check_ret(Module, __LINE__, step, ret);
  exit(QUARN_D_EXIT_FATAL);
}

// One number of the tool, whatever its item kind, except a string's: its
// number is the length of the bytes behind it.
int32_t recv_number(int sock, const char *step)
{
  info_type_t nature;
  int32_t value = 0;
  int ret = qn_recv_num(sock, &nature, &value);
  if (ret == 0 && nature == STRING_RESPONSE)
    ret = QN_WRONG_NATURE;
  check_step(ret, step);
  return value;
}

// The tool's port as the command line or the tool gives it; 0 when it is
// none.
int port_value(const char *text)
{
  char *end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < 1 || v > 65535)
    return 0;
  return static_cast<int>(v);
}

// Later children inherit nothing of what started the daemon.
void close_standard_input()
{
  int fd = open("/dev/null", O_RDONLY);
  if (fd > 0) {
    dup2(fd, 0);
    close(fd);
  }
}

void show_ends(int sock)
{
  char server_ip[64] = {}, client_ip[64] = {};
  int server_port = 0, client_port = 0;
  if (getConnectionInfo(sock, 1, server_ip, client_ip, &server_port, &client_port) != 0) {
    eprintf("init_quarn_daemon(): getConnectionInfo() FAILED\n");
    return;
  }
  dprintf("init_quarn_daemon(): S @[%s][%d] <-> C @[%s][%d]; sock [%d]\n", server_ip, server_port, client_ip,
          client_port, sock);
}

} // namespace

int init_quarn_daemon(int, char **argv, const char **work_dir, int *parent_pid)
{
  init_exceptions(QUARN_D_PROG_ID);
  set_debug(atoi(argv[3]) != 0);
  // The directories can be prepared before a universe is selected.
  if (getenv("QUARN_UNIVERSE_DIR") == nullptr)
    setenv("QUARN_UNIVERSE_DIR", "NULL", 1);
  if (int ret = qn_dir_prep())
    qn_error_out(ret, "init_phase1: qn_dir_prep()");

  in_addr address{};
  if (inet_pton(AF_INET, argv[1], &address) != 1) {
    eprintf("%s: problems converting ip-address for\n", QUARN_D_PROG_ID);
    eprintf("    '%s'\n", argv[1]);
    exit(QUARN_D_EXIT_FAILURE);
  }
  if (!tool_host_allowed(address)) {
    eprintf("%s: will not connect back to %s\n", QUARN_D_PROG_ID, argv[1]);
    exit(QUARN_D_EXIT_FATAL);
  }
  const int port = port_value(argv[2]);
  if (port == 0) {
    eprintf("%s: '%s' is no port\n", QUARN_D_PROG_ID, argv[2]);
    exit(QUARN_D_EXIT_FATAL);
  }

  // The account this process runs as, until the tool's user is proved.
  determine_quarn_user();
  read_tool_credentials(0, SERVE_REQUEST_LIMIT * 1000);
  close_standard_input();

  const int sock = connect_to_tool(address, port, "%s: unable to get a socket\n");
  show_ends(sock);
  {
    // A tool that stops talking during the exchange ends the daemon.
    qn_wait_limit limit(SERVE_REQUEST_LIMIT);
    check_step(qn_send_num(sock, DATA_RESPONSE, static_cast<int32_t>(getpid())), "Send parent my pid");
    Parent_pid = recv_number(sock, "Recv pid of parent");
    *parent_pid = Parent_pid;
    char pid_text[32];
    snprintf(pid_text, sizeof pid_text, "%d", Parent_pid);
    setenv("QUARN_PID", pid_text, 1);

    const int32_t oob_port = recv_number(sock, "Recv oob port");
    if (oob_port < 1 || oob_port > 65535) {
      eprintf("%s: the tool's out-of-band port %d is out of range\n", QUARN_D_PROG_ID, oob_port);
      exit(QUARN_D_EXIT_FATAL);
    }
    Client_oob_socket = connect_to_tool(address, oob_port, "%s: unable to get the oob socket\n");
  }

  *work_dir = getenv("QUARN_TMP");
  if (*work_dir != nullptr && chdir(*work_dir) != 0) {
    char text[64];
    snprintf(text, sizeof text, "%s: chdir QUARN_TMP", QUARN_D_PROG_ID);
    eperror(text);
  }
  return sock;
}
