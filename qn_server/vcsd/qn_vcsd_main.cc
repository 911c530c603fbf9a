// qn_vcsd: one member of the central server's pool of version-control
// daemons. Started by server_kid with its first port, the server's address,
// the server's and server_kid's ports and the debug flag; it listens, joins
// the server and tells it the port it listens on.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client_server.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_parent_watch.h"
#include "qn_session.h"
#include "qn_tmpdir.h"
#include "server_startup.h"
#include "sock_transfer.h"
#include "vcsd_confine.h"
#include "vcsd_state.h"

int Our_pid = 0;

namespace {

mode_t Tmp_dir_perms = 0;

char Ignore_inode_env[] = "QUARN_IGNORE_INODE=";
char Projectdir_env[] = "PROJECTDIR=";

[[noreturn]] void usage(const char *prog)
{
  eprintf("usage: %s <port> <server address> <server port> <server_kid port> <debug>\n", prog);
  exit(VCSD_EXIT_FAILURE);
}

// A decimal argument; anything else ends the start-up.
int number_arg(const char *text, const char *prog)
{
  char *end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < INT_MIN || v > INT_MAX) {
    eprintf("%s: '%s' is not a number\n", prog, text);
    usage(prog);
  }
  return static_cast<int>(v);
}

// Connects to the server and its helper, identifies and registers the port.
void vcs_connect_server(const char *server_addr, int server_port, int kid_port)
{
  // The daemon may run on another file system view of the universe.
  putenv(Ignore_inode_env);
  int ret = connect_server(server_addr, server_port, kid_port, 0);
  if (ret != 0)
    qn_error_out(ret, "vcs_connect_server()");
  // Commands the daemon runs must not hold its server connections open.
  fcntl(server_socket(), F_SETFD, FD_CLOEXEC);
  fcntl(server_kid_socket(), F_SETFD, FD_CLOEXEC);

  char *err_msg = nullptr;
  ret = qn_identify("qn_vcsd", &err_msg);
  if (ret != 0) {
    eprintf("%s\n", err_msg != nullptr ? err_msg : "");
    free(err_msg);
    exit(VCSD_EXIT_GONE);
  }
  ret = send_vcs_daemon_info();
  if (ret != 0)
    qn_check_ret("qn_vcsd_main", __LINE__, "vcs_daemon_info", ret);
}

} // namespace

int send_vcs_daemon_info()
{
  int sock = server_socket();
  int ret = send_request(sock, request_t{SET_VCS_DAEMON_INFO, 0, 0, 0});
  if (ret == 0)
    ret = qn_send_num(sock, NUMERIC_RESPONSE, Vcs_daemon_port);
  if (ret == 0)
    ret = flush_send_buffer();
  return ret;
}

void report_signals()
{
  while (int sig = qn_next_noted_signal()) {
    switch (sig) {
    case SIGHUP:
      dprintf("Vcsd [%d]: Asked to HUP.  Nah!\n", Our_pid);
      break;
    case SIGUSR1:
      dprintf("Vcsd [%d]: Asked to Toggle Debug.\n", Our_pid);
      toggle_debug();
      break;
    case SIGPIPE:
      eprintf("Vcsd [%d]: Broken pipe.\n", Our_pid);
      break;
    case SIGTERM:
      dprintf("Vcsd [%d]: Asked to TERM, bye!\n", Our_pid);
      exit(VCSD_EXIT_OK);
    default:
      eprintf("Vcsd [%d]: Unknown signal - %d\n", Our_pid, sig);
      break;
    }
  }
}

void save_tmp_dir_perms()
{
  Tmp_dir_perms = 0;
  const char *dir = getenv("QUARN_TMP");
  struct stat st;
  if (dir == nullptr || stat(dir, &st) != 0) {
    eprintf("Vcs Daemon [%d] stat failure.\n", Our_pid);
    return;
  }
  Tmp_dir_perms = st.st_mode & 07777;
}

void set_tmp_dir_perms(int restore)
{
  if (Tmp_dir_perms == 0)
    return;
  const char *dir = getenv("QUARN_TMP");
  // The store tool runs under the daemon's own account: nobody else needs
  // the work directory, which holds every client's files.
  mode_t mode = restore ? Tmp_dir_perms : Tmp_dir_perms & 0700;
  if (dir == nullptr || chmod(dir, mode) != 0)
    eprintf("Vcs Daemon [%d] tmpdir chmod failure.\n", Our_pid);
}

int main(int argc, char **argv)
{
  qn_watch_parent();
  set_debug(0);
  platform_test();
  Our_pid = static_cast<int>(getpid());
  char *prog = basename(argc > 0 ? argv[0] : "qn_vcsd");
  init_exceptions(prog);
  static const int sigs[] = {SIGPIPE, SIGHUP, SIGTERM, SIGUSR1};
  qn_watch_signals(sigs, sizeof sigs / sizeof sigs[0], qn_note_signal);

  if (argc < 6)
    usage(prog);
  const int port = number_arg(argv[1], prog);
  const char *server_addr = argv[2];
  const int server_port = number_arg(argv[3], prog);
  const int kid_port = number_arg(argv[4], prog);
  set_debug(number_arg(argv[5], prog) != 0);
  free(prog);

  int ret = init_params(argc, argv);
  if (ret != 0)
    qn_error_out(ret, My_name);
  // Clients reach the daemon where they reach its server, nowhere else.
  ret = init_sockets(QN_WHO_VCS_DAEMON, port, server_addr);
  if (ret != 0)
    qn_error_out(ret, My_name);

  if (getenv("PROJECTDIR") != nullptr)
    putenv(Projectdir_env);
  // A daemon killed in the middle of a command left its work directory.
  remove_dead_work_dirs(1);
  const char *tmp = set_quarn_tmp(Our_pid, 0);
  if (chdir(tmp) != 0) {
    eprintf("Vcs daemon [%d]: Unable to change directory to %s\n", Our_pid, tmp);
    exit(VCSD_EXIT_GONE);
  }
  // TMP, TEMP and TMPDIR, those that are set, name the work directory too.
  tmpdir_control();
  save_tmp_dir_perms();

  vcs_connect_server(server_addr, server_port, kid_port);
  keep_startup_env();
  // The file service runs as this daemon's account for borrowers of any.
  set_qn_layer_policy(daemon_layer_policy);
  serve_vcs_clients();
}
