// Heartbeat times of the login manager's connections, and the idle check
// against the client time-out setting.
#include <ctime>

#include "client_timeout.h"
#include "lm_connections.h"
#include "lm_heartbeats.h"
#include "lm_registry.h"
#include "server_startup.h"

namespace {

time_t Last_heartbeat_check = 0;

const int Heartbeat_check_interval = 10;

} // namespace

void heartbeat(int sock)
{
  if (sock >= 0 && sock < Max_files_open)
    Connection[sock].last_heartbeat = time(nullptr);
}

void check_for_heartbeats(int (*close_fn)(int, const char *))
{
  time_t now = time(nullptr);
  if (now - Last_heartbeat_check < Heartbeat_check_interval)
    return;
  Last_heartbeat_check = now;
  // Without the file no client is cut: the login manager cuts only when asked.
  const int timeout = read_client_timeout(0);
  if (timeout <= 0)
    return;
  for (int sock = 0; sock < Max_files_open; sock++) {
    connection_t &c = Connection[sock];
    if (!c.connected || c.group == -1 || c.dururuvoz_monitor)
      continue;
    if (lm_central_server(sock))
      continue;
    if (now - c.last_heartbeat > timeout)
      close_fn(sock, "dead process");
  }
}
