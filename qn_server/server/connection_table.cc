// The connection table, indexed by socket: ending a connection and releasing
// all it held, the refusal texts a client fetches, the per-connection
// compression switch and the thread list of a group.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "login_throttle.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_server.h"
#include "server_startup.h"
#include "sock_transfer.h"

connection_t *Connection = nullptr;
int Num_connected = 0;
int Num_dururuvoz_monitor = 0;
int Admin_mode = 0;
char *Admin_user = nullptr;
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
  Num_dururuvoz_monitor = 0;
  Admin_mode = 0;
  free(Admin_user);
  Admin_user = nullptr;
  alloc_z_connection_table();
}

int valid_sock(int sock)
{
  return sock >= 0 && sock < Max_files_open ? 1 : 0;
}

void disconnect_socket(int sock, const char *reason)
{
  if (!valid_sock(sock) || Connection == nullptr)
    return;
  connection_t &c = Connection[sock];
  dprintf("disconnect_socket(): sock [%d] <%s>\n", sock, reason ? reason : "");
  int de_registered = 0;
  if (c.id_string != nullptr) {
    if (c.connected)
      ping_client(sock, OOB_EXIT);
    if (c.id_string[0] != '\0' && !c.z_connection && c.vcsd_port == 0 && c.identified == QN_ID_REGISTERED) {
      de_register_client(c.id_string);
      de_registered = 1;
    } else {
      c.z_connection = 0;
    }
  }
  shutdown(sock, SHUT_RDWR);
  close(sock);
  c.connected = 0;
  c.compress_flag = 0;
  login_throttle_forget(sock);

  if (c.dururuvoz_monitor) {
    Num_dururuvoz_monitor = 0;
    Admin_mode = 0;
    c.dururuvoz_monitor = 0;
    free(Admin_user);
    Admin_user = nullptr;
  }

  // What the connection held goes with it, in every group: the next
  // connection on this descriptor must not inherit it.
  drop_reservations(sock);
  for (int g = 0; g < num_groups(); g++)
    if (Groups[g].baton == sock) {
      drop_baton(g);
      dprintf("disconnect_socket(): %d dropped the baton.\n", sock);
    }

  if (c.vcsd_port != 0) {
    // A lent daemon that goes away is no longer the borrower's.
    if (c.vcsd_active) {
      for (int i = 0; i < Max_files_open; i++) {
        if (i != sock && Connection[i].vcsd_port == 0 && Connection[i].vcsd_active == sock)
          Connection[i].vcsd_active = 0;
      }
    }
    c.vcsd_port = 0;
    c.vcsd_active = 0;
    c.vcsd_idle = 0;
    c.vcsd_req_pending = 0;
    adjust_vcsd_connected_count(-1);
    adjust_total_vcsd_count(-1);
  } else {
    if (c.vcsd_active)
      release_vcsd(sock, nullptr);
    c.vcsd_req_pending = 0;
  }

  free(c.id_string);
  c.id_string = nullptr;
  free(c.reconnect_id);
  c.reconnect_id = nullptr;
  free(c.error_text);
  c.error_text = nullptr;
  c.identified = 0;
  c.group = -1;
  c.isWwwServer = 0;
  c.isClientRunningExtApp = 0;
  c.spawned_agent = 0;
  c.local_peer = 0;
  c.peer_addr = 0;
  c.peer_uid = QN_PEER_UID_UNKNOWN;
  c.proved_user[0] = '\0';
  c.own_address[0] = '\0';
  c.validated_user[0] = '\0';
  c.z_slot = 0;
  Num_connected--;
  dprintf("disconnect_socket(): sock [%d] is dead!\n", sock);
  if (de_registered)
    notify_dururuvoz();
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

int no_dots(const struct qn_direct *entry)
{
  return entry->d_name[0] != '.' ? 1 : 0;
}

int give_threads(int sock)
{
  char *group = nullptr, *thread = nullptr;
  int ret = qn_recv_string(sock, &group);
  if (ret == 0)
    ret = qn_recv_string(sock, &thread);
  if (ret != 0) {
    free(group);
    free(thread);
    return ret;
  }
  std::vector<std::string> names;
  // Only a group of this universe names a directory to list.
  if (group_index(group) >= 0) {
    std::string dir = std::string(qn_domain_dir()) + "/" + group + "##Threads/Info";
    struct qn_direct **list = nullptr;
    int n = qn_scandir(dir.c_str(), &list, no_dots, qn_alphasort, QN_MODE_LOCAL);
    for (int i = 0; i < n; i++) {
      std::string path = dir + "/" + list[i]->d_name;
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        continue;
      if (thread != nullptr && thread[0] != '\0' && strcmp(thread, list[i]->d_name) != 0)
        continue;
      names.push_back(list[i]->d_name);
      if (thread != nullptr && thread[0] != '\0')
        break;
    }
    if (n > 0)
      free_qn_scandir(n, list);
  } else {
    dprintf("give_threads(): '%s' is no group of this universe\n", group ? group : "");
  }
  free(group);
  free(thread);
  std::vector<const char *> array;
  for (const std::string &s : names)
    array.push_back(s.c_str());
  array.push_back(nullptr);
  return qn_send_string_array(sock, array.data());
}
