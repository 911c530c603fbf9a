// The daemon's side of the serving loop: it takes clients in, hands ready
// sockets and the server connection to the dispatcher, keeps the work
// directory, sends heartbeats to the server and ends when the parent is gone.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "client_server.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_parent_watch.h"
#include "qn_server_conn.h"
#include "qn_tmpdir.h"
#include "serve_loop.h"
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

int Timeout = VCSD_IDLE_WAIT;

bool is_open(int sock)
{
  return Connection[sock].connected != 0;
}

bool identified(int sock)
{
  return Connection[sock].requested != 0;
}

void drop(int sock, const char *)
{
  drop_connection(sock);
}

void accept_client(int sock)
{
  if (!admit_client(sock))
    return;
  Num_connected++;
  Connection[sock].connected = 1;
  Connection[sock].requested = 0;
  free(Connection[sock].id_string);
  Connection[sock].id_string = qn_strdup(VCSD_UNIDENTIFIED);
}

int before_wait(int *seconds)
{
  if (!keep_work_dir())
    return VCSD_EXIT_FAILURE;
  // Checked before each wait, so the first one goes out at once.
  heartbeat();
  *seconds = Timeout;
  return 0;
}

int after_wait(const serve_pass_t &pass)
{
  report_signals();
  if (qn_parent_gone())
    exit(VCSD_EXIT_GONE);
  if (pass.busy)
    Timeout = VCSD_BUSY_WAIT;
  return 0;
}

int serve_readable(int sock)
{
  handle_vcs_incoming(sock);
  return 0;
}

} // namespace

void serve_vcs_clients()
{
  Connection = static_cast<connection_t *>(qn_calloc(Max_files_open, sizeof(connection_t)));
  Num_connected = 0;
  char name[32];
  snprintf(name, sizeof name, "Vcsd [%d]:", Our_pid);
  serve_hooks_t hooks = {
    .name = name,
    .listener = Acceptor_socket,
    .table_size = Max_files_open,
    // Wake-ups of the parent watch and the signal pipe are no activity.
    .wakes = {qn_parent_watch_fd(), qn_noted_signal_fd()},
    .extras = {server_socket(), -1},
    .is_open = is_open,
    .wait = before_wait,
    .tick = after_wait,
    .accepted = accept_client,
    .readable = serve_readable,
    .identified = identified,
    .drop = drop,
  };
  int status = serve_loop(hooks);
  eprintf("(Vcs daemon [%d]) WOW! The loop broke... %d\n", Our_pid, status);
  exit(status);
}
