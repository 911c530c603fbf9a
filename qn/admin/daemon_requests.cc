// The requests on the daemon's own state: the status of both monitored
// connections, the selection of the universe whose server is monitored,
// the end of the daemon; and the start and stop of the login manager and
// the central server, whose connections come and go through the two
// monitoring steps.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include "admin_requests.h"
#include "client_server.h"
#include "db_admin.h"
#include "lm_admin.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_lm_connect.h"
#include "qn_server_status.h"
#include "quarn_d.h"

namespace {

const char Module[] = "quarn_d_requests";

// The waits of the start and stop requests: this many monitoring steps, a
// second apart.
const int Wait_steps = 5;

const char Lm_program[] = "bin/quarn_lm";
const char Startup_program[] = "bin/qn_startup";

void one_second()
{
  struct timespec left = {1, 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR)
    reap_children();
}

// Runs the monitoring step until done() holds, at most Wait_steps times.
void wait_for(int (*step)(), bool (*done)())
{
  for (int i = 0; i < Wait_steps; i++) {
    reap_children();
    step();
    if (done())
      return;
    one_second();
  }
}

bool lm_connected()
{
  return lm_socket() != 0;
}

bool lm_gone()
{
  return lm_socket() == 0;
}

bool server_there()
{
  return server_socket() != 0;
}

// Started in the background, no shell between; reaped when it ends.
void start_program(const char *program)
{
  pid_t pid = start_installation_program(program, {}, nullptr);
  dprintf("start_program: %s [%d]\n", program, static_cast<int>(pid));
}

// A universe holds its domain directory; a directory without one is no
// universe to select.
bool has_domain(const std::string &universe)
{
  struct stat st;
  const std::string domain = universe + "/" + QN_DOMAIN_NAME;
  return stat(domain.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

void reap_children()
{
  int status;
  while (waitpid(-1, &status, WNOHANG) > 0)
    ;
}

int serve_lm_status(int sock)
{
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, Quarn_lm_sock), "QUARN_LM_STATUS_REQ");
  return 0;
}

int serve_db_status(int sock)
{
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, Quarn_server_sock), "QUARN_DB_STATUS_REQ");
  return 0;
}

// The next pass of the loop connects to the selected universe's server.
// A directory the library cannot take, or one without a domain directory
// (no universe), leaves the selection as it was.
int serve_db_select(int sock)
{
  const char *what = "QUARN_DB_SELECT";
  char *text = nullptr;
  int ret = qn_recv_string(sock, &text);
  const std::string universe = text != nullptr ? text : "";
  free(text);
  QN_CHECK_STEP(ret, what);

  const char *was = getenv("QUARN_UNIVERSE_DIR");
  const std::string before = was != nullptr ? was : "NULL";
  setenv("QUARN_UNIVERSE_DIR", universe.c_str(), 1);
  int prep = qn_dir_prep();
  const bool universe_there = prep == 0 && has_domain(universe);
  if (!universe_there) {
    if (prep != 0)
      eprintf("%s: the universe [%.80s...] cannot be selected (%d); the selection stays\n", what, universe.c_str(),
              prep);
    else
      eprintf("%s: [%.200s%s] holds no %s directory: no universe is selected\n", what, universe.c_str(),
              universe.size() > 200 ? "..." : "", QN_DOMAIN_NAME);
    setenv("QUARN_UNIVERSE_DIR", before.c_str(), 1);
    if (int again = qn_dir_prep())
      qn_error_out(again, "QUARN_DB_SELECT: qn_dir_prep()");
    QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, prep != 0 ? Quarn_server_sock : QUARN_D_SELECTED), what);
    return 0;
  }
  if (server_socket() != 0)
    disconnect_server();
  Quarn_server_sock = QUARN_D_SELECTED;
  db_reset_timestamp();
  dprintf("%s: [%s]\n", what, universe.c_str());
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, QUARN_D_SELECTED), what);
  return 0;
}

int serve_shutdown(int)
{
  dprintf("%s: Has been requested to terminate.\n", get_prog_name());
  if (lm_socket() != 0)
    disconnect_lm();
  if (server_socket() != 0)
    disconnect_server();
  exit(QUARN_D_EXIT_OK);
}

int serve_lm_up(int sock)
{
  if (!lm_connected()) {
    start_program(Lm_program);
    wait_for(check_lm_status, lm_connected);
  }
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, lm_socket()), "QUARN_LM_UP_REQ");
  return 0;
}

int serve_lm_down(int sock)
{
  // The login manager answers on a connection of the request's own; it
  // refuses while other clients are connected, and the connection then
  // stays.
  if (lm_connected())
    do_lm_admin_cmd(sock, QUARN_LM_DOWN, stderr);
  wait_for(check_lm_status, lm_gone);
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, lm_socket()), "QUARN_LM_DOWN");
  return 0;
}

// Before a universe is selected the server is not monitored: the wait
// ends without a connection.
int serve_db_up(int sock)
{
  const char *what = "QUARN_DB_UP_REQ";
  char *alias = nullptr;
  int ret = qn_recv_null_string(sock, &alias);
  free(alias);
  QN_CHECK_STEP(ret, what);
  if (!server_there()) {
    start_program(Startup_program);
    wait_for(check_db_status, server_there);
  }
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, server_socket()), what);
  return 0;
}

int serve_server_down(int sock)
{
  if (Quarn_server_sock > 0)
    do_db_admin_cmd(QUARN_SERVER_DOWN, stderr);
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, 1), "QUARN_SERVER_DOWN");
  return 0;
}

int serve_admin_mode(int)
{
  if (Quarn_server_sock > 0)
    do_db_admin_cmd(current_admin_request(), stderr);
  return 0;
}
