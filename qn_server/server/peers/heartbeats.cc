// Silent clients: the time of each connection's last request, the sweep
// that ends a subscribed client silent past the client time-out, and the
// loop's wait cut to the next such end.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "connection_table.h"
#include "heartbeats.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "server_startup.h"
#include "web_sessions.h"

// In seconds; -1 turns the time-out off, both in the sweep and in silence_wait.
int clientTimeout = -1;

namespace {

// Null until the first heartbeat() call; until then silence_wait and the sweep do nothing.
time_t *Heart = nullptr;
time_t Next_Heart_Check = 0;

const int Sweep_interval = 10;

} // namespace

// With a time-out of 60 and a last request 50 seconds ago, 11 seconds are left, so a wait of 30
// becomes 11. The extra second is there because the sweep ends a client only once its silence
// exceeds the time-out.
int silence_wait(int timeout)
{
  if (clientTimeout < 0 || Heart == nullptr)
    return timeout;
  time_t now = time(nullptr);
  long wait = timeout;
  for (int sock = 0; sock < Max_files_open; sock++) {
    const connection_t &c = Connection[sock];
    if (!c.connected || c.group == -1 || c.isClientRunningExtApp)
      continue;
    long left = static_cast<long>(Heart[sock] + clientTimeout + 1 - now);
    // Sweeps are at least this far apart, so an overdue client must not shorten the wait to
    // nothing and make the loop spin.
    if (left < Sweep_interval)
      left = Sweep_interval;
    if (left < wait)
      wait = left;
  }
  return static_cast<int>(wait);
}

void heartbeat(int sock)
{
  if (Heart == nullptr)
    Heart = static_cast<time_t *>(qn_calloc(Max_files_open + 1, sizeof(time_t)));
  if (sock >= 0 && sock <= Max_files_open)
    Heart[sock] = time(nullptr);
}

void check_for_heartbeats(void (*action)(int, const char *))
{
  time_t now = time(nullptr);
  if (Heart == nullptr || now < Next_Heart_Check)
    return;
  Next_Heart_Check = now + Sweep_interval;
  for (int sock = 0; sock < Max_files_open; sock++) {
    connection_t &c = Connection[sock];
    if (!c.connected) {
      // A subscribed connection still at 0 would look silent since the epoch, so heartbeat() has
      // to run for a reused slot before a sweep judges it.
      Heart[sock] = 0;
      continue;
    }
    if (c.isClientRunningExtApp) {
      // Keeps the time fresh, so that silence during the external program is not held against the
      // client once the flag drops.
      Heart[sock] = now + Sweep_interval;
      dprintf("check_for_heartbeats() Ignoring check for client [%s]\n", c.id_string ? c.id_string : "");
      continue;
    }
    if (c.id_string != nullptr && strstr(c.id_string, "qn_server") != nullptr)
      continue;
    // With a time-out of 60, 60 seconds of silence pass and 61 do not.
    if (clientTimeout == -1 || now - Heart[sock] <= clientTimeout || c.group == -1)
      continue;
    dprintf("check_for_heartbeats():  Found dead process.  Terminating [%s]\n",
            c.id_string ? c.id_string : "Unknown client");
    action(sock, "dead process");
    Heart[sock] = 0;
  }
}

// The sweep limits its own rate; check_z_connect_status is called every time.
void check_active_connections()
{
  check_for_heartbeats(disconnect_socket);
  check_z_connect_status();
}

