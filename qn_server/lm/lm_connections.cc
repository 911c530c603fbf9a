// The login manager's connection table and the hand-over of a connection's
// end to the loop's release.
#include "lm_connections.h"
#include "qn_errors.h"
#include "server_startup.h"

connection_t *Connection = nullptr;
int Num_connected = 0;
int Num_dururuvoz_monitor = 0;

namespace {

lm_connection_release_t Release = nullptr;

} // namespace

void alloc_lm_connections()
{
  Connection = static_cast<connection_t *>(qn_calloc(Max_files_open, sizeof(connection_t)));
  Num_connected = 0;
  Num_dururuvoz_monitor = 0;
}

void set_lm_connection_release(lm_connection_release_t release)
{
  Release = release;
}

int disconnect_lm_socket(int sock, const char *reason)
{
  return Release != nullptr ? Release(sock, reason) : 0;
}
