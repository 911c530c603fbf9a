// The requests on the daemon's own state: the status of both monitored
// connections, the selection of the universe whose server is monitored,
// and the end of the daemon.
#include <cstdlib>
#include <string>

#include "admin_requests.h"
#include "client_server.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_lm_connect.h"
#include "qn_startup_opts.h"
#include "quarn_d.h"

namespace {

const char Module[] = "quarn_d_requests";

} // namespace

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
// A directory the library cannot take leaves the selection as it was.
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
  if (int prep = qn_dir_prep()) {
    eprintf("%s: the universe [%.80s...] cannot be selected (%d); the selection stays\n", what, universe.c_str(),
            prep);
    setenv("QUARN_UNIVERSE_DIR", before.c_str(), 1);
    if (int again = qn_dir_prep())
      qn_error_out(again, "QUARN_DB_SELECT: qn_dir_prep()");
    QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, Quarn_server_sock), what);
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
