// The connection table, indexed by socket: its slots, the hand-over of a
// connection's end to the loop's release, the refusal texts a client fetches
// and the per-connection compression switch.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <string>

#include "connection_table.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "server_startup.h"
#include "sock_transfer.h"

connection_t *Connection = nullptr;
int Num_connected = 0;
int Current_sock = -1;

namespace {

// The error text of the connection being served; a text collected outside
// any request has nobody to go to.
char **error_slot()
{
  static char *Orphan = nullptr;
  if (Connection != nullptr && valid_sock(Current_sock))
    return &Connection[Current_sock].error_text;
  return &Orphan;
}

} // namespace

void alloc_connection_table()
{
  Connection = static_cast<connection_t *>(qn_calloc(Max_files_open, sizeof(connection_t)));
  for (int i = 0; i < Max_files_open; i++)
    Connection[i].group = -1;
  Num_connected = 0;
}

int valid_sock(int sock)
{
  return sock >= 0 && sock < Max_files_open ? 1 : 0;
}

namespace {

connection_release_t Release = nullptr;

} // namespace

void set_connection_release(connection_release_t release)
{
  Release = release;
}

void disconnect_socket(int sock, const char *reason)
{
  if (Release != nullptr)
    Release(sock, reason);
}

namespace {

// The slot's texts freed and its fields emptied: what a release leaves and
// what a new connection starts from.
void empty_slot(connection_t &c)
{
  free(c.id_string);
  c.id_string = nullptr;
  free(c.reconnect_id);
  c.reconnect_id = nullptr;
  free(c.error_text);
  c.error_text = nullptr;
  c.z_connection = 0;
  c.identified = 0;
  c.group = -1;
  c.dururuvoz_monitor = 0;
  c.isWwwServer = 0;
  c.isClientRunningExtApp = 0;
  c.compress_flag = 0;
  c.spawned_agent = 0;
  c.local_peer = 0;
  c.peer_addr = 0;
  c.peer_uid = QN_PEER_UID_UNKNOWN;
  c.proved_user[0] = '\0';
  c.own_address[0] = '\0';
  c.validated_user[0] = '\0';
  c.z_slot = 0;
}

} // namespace

void clear_connection(int sock)
{
  empty_slot(Connection[sock]);
  Num_connected--;
}

void open_connection(int sock, int local_peer, in_addr_t peer_addr, const char *own_address, const char *id)
{
  connection_t &c = Connection[sock];
  empty_slot(c);
  c.connected = 1;
  c.local_peer = local_peer;
  c.peer_addr = peer_addr;
  // A dotted address fits the field whole; the bound says so to the compiler.
  snprintf(c.own_address, sizeof c.own_address, "%.*s", static_cast<int>(sizeof c.own_address - 1), own_address);
  c.id_string = qn_strdup(id);
  Num_connected++;
}

void clear_error_strings()
{
  char **slot = error_slot();
  free(*slot);
  *slot = nullptr;
}

void append_error_string(const char *text)
{
  if (text == nullptr)
    return;
  qn_cat_str(error_slot(), text);
}

void append_refusal(const char *fmt, ...)
{
  char text[8192];
  va_list ap, again;
  va_start(ap, fmt);
  va_copy(again, ap);
  vsnprintf(text, sizeof text, fmt, ap);
  qn_vdprintf(fmt, again);
  va_end(again);
  va_end(ap);
  append_error_string(text);
}

void get_error_strings(const char *message, char **out)
{
  char *text = *error_slot();
  if (text == nullptr || *text == '\0') {
    *out = qn_strdup(message);
    return;
  }
  std::string all = std::string(message) + "\n" + text;
  *out = qn_strdup(all.c_str());
}

int do_get_error_strings(int sock)
{
  char **slot = error_slot();
  int ret = qn_send_string(sock, *slot != nullptr ? *slot : "");
  if (ret != 0) {
    qn_check_ret("error_string_funcs", __LINE__, "do_send_error_strings", ret);
    return ret;
  }
  free(*slot);
  *slot = nullptr;
  return 0;
}

namespace {

int conn_compress_enable(int sock)
{
  if (Connection == nullptr || !valid_sock(sock))
    return 0;
  Connection[sock].compress_flag = 1;
  return 1;
}

int conn_compress_disable(int sock)
{
  if (Connection != nullptr && valid_sock(sock))
    Connection[sock].compress_flag = 0;
  return 0;
}

int conn_compress_status(int sock)
{
  if (Connection == nullptr || !valid_sock(sock))
    return 0;
  return Connection[sock].compress_flag;
}

} // namespace

const compress_switch_t Connection_compress_switch = {conn_compress_enable, conn_compress_disable,
                                                      conn_compress_status};
