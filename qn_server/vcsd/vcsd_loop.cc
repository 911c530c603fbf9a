// The daemon's select loop: accepts clients, hands ready sockets to the
// dispatcher, keeps the work directory, sends heartbeats to the server and
// ends when the parent is gone.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client_server.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_parent_watch.h"
#include "qn_server_conn.h"
#include "qn_tmpdir.h"
#include "server_startup.h"
#include "vcsd_state.h"

connection_t *Connection = nullptr;
int Num_connected = 0;

namespace {

time_t Last_heartbeat = 0;

// Makes the work directory again when it vanished; false when it cannot be
// made or entered.
bool keep_work_dir()
{
  const char *dir = getenv("QUARN_TMP");
  struct stat st;
  if (dir == nullptr || stat(dir, &st) == 0)
    return true;
  if (!recreate_quarn_tmp()) {
    eprintf("Vcs daemon: Unable to reset QUARN_TMP - %s\n", dir);
    return false;
  }
  if (chdir(dir) != 0) {
    eprintf("Vcs daemon (2): Unable to change directory to %s\n", dir);
    return false;
  }
  return true;
}

void heartbeat()
{
  time_t now = time(nullptr);
  if (now - Last_heartbeat < VCSD_HEARTBEAT_SECONDS)
    return;
  Last_heartbeat = now;
  int ret = send_request(server_socket(), request_t{HEARTBEAT, 0, 0, 0});
  if (ret != 0)
    eprintf("serve_vcs_clients() - send heartbeat - %d\n", ret);
}

// False when the accept failed: the pass ends there.
bool accept_client()
{
  char prefix[32];
  snprintf(prefix, sizeof prefix, "Vcsd [%d]:", Our_pid);
  int sock = accept_table_socket("Accepting", prefix);
  if (sock == -1)
    return false;
  if (sock < 0)
    return true;
  Num_connected++;
  Connection[sock].connected = 1;
  free(Connection[sock].id_string);
  Connection[sock].id_string = qn_strdup(VCSD_UNIDENTIFIED);
  return true;
}

// Empties a wake-up pipe; true when it was in the ready set.
bool drain_if_set(int fd, fd_set *rset)
{
  if (fd < 0 || !FD_ISSET(fd, rset))
    return false;
  qn_drain_wake(fd);
  return true;
}

void add(int fd, fd_set *set)
{
  if (fd >= 0 && fd < Max_files_open)
    FD_SET(fd, set);
}

} // namespace

void serve_vcs_clients()
{
  Connection = static_cast<connection_t *>(qn_calloc(Max_files_open, sizeof(connection_t)));
  Num_connected = 0;
  int timeout = VCSD_IDLE_WAIT;
  int status = VCSD_EXIT_OK;
  const int server = server_socket();
  const int watch = qn_parent_watch_fd();
  const int wake = qn_noted_signal_fd();

  for (;;) {
    if (!keep_work_dir()) {
      status = VCSD_EXIT_FAILURE;
      break;
    }
    // Checked before each wait, so the first one goes out at once.
    heartbeat();
    fd_set rset, eset;
    FD_ZERO(&rset);
    FD_ZERO(&eset);
    add(Acceptor_socket, &rset);
    add(Acceptor_socket, &eset);
    add(server, &rset);
    add(watch, &rset);
    add(wake, &rset);
    for (int fd = 0; fd < Max_files_open; fd++) {
      if (Connection[fd].connected) {
        FD_SET(fd, &rset);
        FD_SET(fd, &eset);
      }
    }
    timeval wait = {timeout, 0};
    int n = select(Max_files_open, &rset, nullptr, &eset, &wait);
    int select_errno = errno;
    // Wake-ups of the parent watch and the signal pipe are no activity.
    if (n > 0)
      n -= static_cast<int>(drain_if_set(watch, &rset)) + static_cast<int>(drain_if_set(wake, &rset));
    report_signals();
    if (qn_parent_gone())
      exit(VCSD_EXIT_GONE);
    if (n == 0)
      continue;
    if (n < 0) {
      if (select_errno == EINTR)
        continue;
      errno = select_errno;
      eperror("(Vcs daemon) Within select!");
      status = VCSD_EXIT_SELECT;
      break;
    }
    timeout = VCSD_BUSY_WAIT;

    if (FD_ISSET(Acceptor_socket, &eset))
      n--;
    if (FD_ISSET(Acceptor_socket, &rset)) {
      n--;
      if (!accept_client())
        continue;
    }
    for (int fd = 0; fd < Max_files_open && n > 0; fd++) {
      if (fd == Acceptor_socket || fd == watch || fd == wake)
        continue;
      if (fd != server && !Connection[fd].connected)
        continue;
      if (FD_ISSET(fd, &eset))
        n--;
      if (FD_ISSET(fd, &rset)) {
        n--;
        handle_vcs_incoming(fd);
      }
    }
  }
  eprintf("(Vcs daemon [%d]) WOW! The loop broke... %d\n", Our_pid, status);
  exit(status);
}
