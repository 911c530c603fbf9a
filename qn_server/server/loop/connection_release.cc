// The end of a connection, in order: what the client is told and what the
// login manager forgets first, while the identity is still known; then the
// socket; then what each unit keeps for the connection; the slot last.
#include <sys/socket.h>
#include <unistd.h>

#include "admin_monitor.h"
#include "client_notices.h"
#include "connection_release.h"
#include "connection_table.h"
#include "item_changes.h"
#include "lm_link.h"
#include "login_throttle.h"
#include "qn_diag.h"
#include "vcsd_pool.h"

namespace {

// A registered client's registration goes with it: 1 when it was
// de-registered. A web or reconnect entry's connection keeps its
// registration for the entry.
int release_registration(connection_t &c)
{
  if (c.id_string == nullptr)
    return 0;
  if (c.id_string[0] != '\0' && !c.z_connection && c.vcsd_port == 0 && c.identified == QN_ID_REGISTERED) {
    de_register_client(c.id_string);
    return 1;
  }
  c.z_connection = 0;
  return 0;
}

} // namespace

void release_connection(int sock, const char *reason)
{
  if (!valid_sock(sock) || Connection == nullptr)
    return;
  connection_t &c = Connection[sock];
  dprintf("disconnect_socket(): sock [%d] <%s>\n", sock, reason ? reason : "");
  if (c.id_string != nullptr && c.connected)
    ping_client(sock, OOB_EXIT);
  const int de_registered = release_registration(c);
  shutdown(sock, SHUT_RDWR);
  close(sock);
  c.connected = 0;
  c.compress_flag = 0;
  login_throttle_forget(sock);

  release_admin_monitor(sock);
  release_item_holds(sock);
  release_vcsd_connection(sock);
  clear_connection(sock);
  dprintf("disconnect_socket(): sock [%d] is dead!\n", sock);
  if (de_registered)
    notify_dururuvoz();
}
