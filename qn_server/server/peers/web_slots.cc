// The slot table of web sessions and reconnect entries, and the lists of
// the identities the slots hold.
#include <cstdlib>

#include "qn_diag.h"
#include "qn_errors.h"
#include "web_slots.h"

// Keeps the fixed table of slots and reports on it. Three predicates sort the slots in use into
// reconnect entries, registered sessions and lapsed sessions; lists and counts share them, so the
// two agree while the table is unchanged. With a null table, lists and counts come out empty, but
// free_slot needs it allocated.
z_connection_t *Z_Connection = nullptr;

bool valid_slot(int slot)
{
  // Slot 0 is excluded because free_slot returns 0 for "none", which leaves 1 to 1023.
  return slot >= 1 && slot < Z_TABLE_SIZE;
}

int free_slot()
{
  // Nothing is reserved here: until the caller sets active, another call returns the same slot.
  for (int i = 1; i < Z_TABLE_SIZE; i++)
    if (!Z_Connection[i].active)
      return i;
  return 0;
}

void clear_slot(z_connection_t &z)
{
  free(z.id_string);
  free(z.zuser);
  free(z.password);
  free(z.zid);
  free(z.z_fs_fname);
  free(z.reconnect_id);
  // Drops the freed pointers, so clearing twice is harmless, and zeroes active, which lets
  // free_slot offer the slot again.
  z = z_connection_t{};
}

namespace {

char **collect(bool (*wanted)(const z_connection_t &), char *z_connection_t::*field)
{
  if (Z_Connection == nullptr)
    return static_cast<char **>(qn_calloc(1, sizeof(char *)));
  int n = 0;
  for (int i = 1; i < Z_TABLE_SIZE; i++)
    if (wanted(Z_Connection[i]))
      n++;
  // The extra element stays NULL as the end mark: two matches give three elements.
  char **out = static_cast<char **>(qn_calloc(n + 1, sizeof(char *)));
  int k = 0;
  for (int i = 1; i < Z_TABLE_SIZE && k < n; i++)
    if (wanted(Z_Connection[i]))
      out[k++] = qn_strdup(Z_Connection[i].*field);
  return out;
}

bool disconnected_client(const z_connection_t &z)
{
  return z.active && z.reconnect_id != nullptr;
}

bool registered_session(const z_connection_t &z)
{
  return z.active && z.reconnect_num == 0 && z.connected && z.id_string != nullptr;
}

bool lapsed_session(const z_connection_t &z)
{
  // Differs from registered_session only in connected being 0.
  return z.active && z.reconnect_num == 0 && !z.connected && z.id_string != nullptr;
}

} // namespace

char **get_disconnected_clients()
{
  dprintf("Getting list of disconnected clients\n");
  return collect(disconnected_client, &z_connection_t::reconnect_id);
}

int get_num_disconnected_clients()
{
  dprintf("Getting count of disconnected clients\n");
  int n = 0;
  for (int i = 1; Z_Connection != nullptr && i < Z_TABLE_SIZE; i++)
    if (disconnected_client(Z_Connection[i]))
      n++;
  dprintf("I found [%d] disconnected clients!!!\n", n);
  return n;
}

char **get_web_session_clients(int registered)
{
  return collect(registered ? registered_session : lapsed_session, &z_connection_t::id_string);
}

int get_num_web_session_clients(int registered)
{
  int n = 0;
  for (int i = 1; Z_Connection != nullptr && i < Z_TABLE_SIZE; i++)
    if (registered ? registered_session(Z_Connection[i]) : lapsed_session(Z_Connection[i]))
      n++;
  return n;
}
