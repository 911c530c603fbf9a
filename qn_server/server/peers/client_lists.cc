// The client lists: the identities of the connections and web sessions that
// are registered, of the reconnect entries, and of the lapsed web sessions,
// as GIMME_CLIENTS and the administration monitor get them.
#include <cstdlib>

#include "client_lists.h"
#include "connection_table.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "server_startup.h"
#include "sock_transfer.h"
#include "web_slots.h"

namespace {

bool listed_active(const connection_t &c)
{
  return c.connected && c.id_string != nullptr && c.vcsd_port == 0 && !c.z_connection;
}

} // namespace

void count_clients(int *active, int *inactive)
{
  int a = 0;
  for (int i = 0; i < Max_files_open; i++)
    if (listed_active(Connection[i]))
      a++;
  *active = a + get_num_web_session_clients(1);
  *inactive = get_num_web_session_clients(0);
  dprintf("count_clients: active [%d] inactive vk [%d]\n", *active, *inactive);
}

void free_clients(char **array)
{
  if (array == nullptr)
    return;
  for (char **p = array; *p != nullptr; p++)
    free(*p);
  free(array);
}

int give_clients(int sock)
{
  int active = 0, inactive = 0;
  count_clients(&active, &inactive);
  char **lists[3];
  // Connections first, then the registered web sessions.
  char **sessions = get_web_session_clients(1);
  lists[0] = static_cast<char **>(qn_calloc(active + 1, sizeof(char *)));
  int n = 0;
  for (int i = 0; i < Max_files_open && n < active; i++)
    if (listed_active(Connection[i]))
      lists[0][n++] = qn_strdup(Connection[i].id_string);
  for (char **p = sessions; *p != nullptr && n < active; p++)
    lists[0][n++] = qn_strdup(*p);
  free_clients(sessions);
  lists[1] = get_disconnected_clients();
  lists[2] = get_web_session_clients(0);
  int ret = 0;
  for (char **list : lists) {
    if (ret == 0) {
      ret = qn_send_string_array(sock, list);
      if (ret != 0) {
        qn_check_ret("client_registry", __LINE__, "give_clients", ret);
      }
    }
    free_clients(list);
  }
  return ret;
}
