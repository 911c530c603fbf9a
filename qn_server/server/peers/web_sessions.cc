// Web sessions and reconnect entries: each slot of the table (web_slots.h)
// a web login that the web program shows back with every page request, or a
// client that left for a while and may come back under its old number. The
// slots keep their login-manager registrations, which lapse, and the web
// program's filter-and-sort and option files under the universe's Vantik
// directory.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "admin_monitor.h"
#include "connection_table.h"
#include "lm_link.h"
#include "make_dir.h"
#include "peer_identity.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "replacement_file.h"
#include "server_startup.h"
#include "sock_transfer.h"
#include "web_sessions.h"
#include "web_slots.h"

namespace {

const char Separator[] = "*=*=*=*=*=";
const size_t Separator_len = sizeof Separator - 1;
// The read-back works on a copy of at most this many characters.
const size_t Zid_copy = 1023;
const size_t Path_max = 4095;
const int Check_interval = 60;
// The web program writes into Vantik under its own account; the users'
// saved files are the server's alone.
const mode_t Vantik_mode = 01777;
const mode_t User_dir_mode = 0755;
const mode_t Session_file_mode = 0644;

time_t Next_z_check = 0;

std::string Vantik_dir;
std::string User_dir;

void set_dirs()
{
  Vantik_dir = std::string(qn_universe_dir()) + "/Vantik";
  User_dir = Vantik_dir + "/user";
}

int send_num(int sock, int32_t value)
{
  return qn_send_num(sock, NUMERIC_RESPONSE, value);
}

// The two directories as made, not links planted in their place: files go
// into them under the server's account.
bool real_dir(const std::string &path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int make_vantik_dirs()
{
  if (Vantik_dir.size() > Path_max || User_dir.size() > Path_max)
    return 1;
  int ret = make_dir(Vantik_dir.c_str(), Vantik_mode);
  if (ret == 0)
    ret = make_dir(User_dir.c_str(), User_dir_mode);
  if (ret == 0 && (!real_dir(Vantik_dir) || !real_dir(User_dir)))
    ret = 1;
  if (ret != 0)
    eprintf("The web session directory %s cannot be made.\n", User_dir.c_str());
  return ret;
}

// Copies a regular file to a destination in Vantik. A link or other file
// planted at the destination is replaced, never written through.
bool store_copy(const std::string &from, const std::string &to)
{
  int fd = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    eprintf("Error opening %s for read.\n", from.c_str());
    return false;
  }
  struct stat st;
  std::string bytes;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char chunk[8192];
  while (ok) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      ok = false;
    if (n <= 0)
      break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  if (!ok) {
    eprintf("Unable to read from [%s]\n", from.c_str());
    return false;
  }
  struct stat old;
  if (lstat(to.c_str(), &old) == 0 && !S_ISREG(old.st_mode) && unlink(to.c_str()) != 0) {
    eprintf("Unable to write to [%s]\n", to.c_str());
    return false;
  }
  ReplacementFile out(to.c_str(), 1);
  if (!out.write(bytes.data(), bytes.size()) || !out.commit()) {
    eprintf("Unable to write to [%s]\n", to.c_str());
    return false;
  }
  chmod(to.c_str(), Session_file_mode);
  return true;
}

// Where Z_STORE_FILE may read: a file inside Vantik, by real path.
bool inside_vantik(const char *path, std::string *real)
{
  if (path == nullptr || path[0] == '\0')
    return false;
  char *dir = realpath(Vantik_dir.c_str(), nullptr);
  char *file = realpath(path, nullptr);
  bool inside = dir != nullptr && file != nullptr && strncmp(file, dir, strlen(dir)) == 0 &&
                file[strlen(dir)] == '/';
  if (inside)
    *real = file;
  free(dir);
  free(file);
  return inside;
}

// user*=*=*=*=*=slot*=*=*=*=*=time, then 128 random bits: the first three
// alone could be guessed.
std::string make_zid(const char *user, int slot, time_t when)
{
  unsigned char random[16];
  size_t got = 0;
  while (got < sizeof random) {
    ssize_t n = getrandom(random + got, sizeof random - got, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got += static_cast<size_t>(n);
  }
  char hex[2 * sizeof random + 1] = "";
  for (size_t i = 0; i < sizeof random; i++)
    snprintf(hex + 2 * i, 3, "%02x", random[i]);
  return std::string(user) + Separator + std::to_string(slot) + Separator +
         std::to_string(static_cast<long long>(when)) + Separator + hex;
}

time_t span(int minutes)
{
  return static_cast<time_t>(minutes) * 60;
}

} // namespace

int open_session(const char *identity, const char *user, int lm_minutes, int active_minutes, std::string *zid)
{
  int slot = free_slot();
  if (slot == 0)
    return 0;
  z_connection_t &z = Z_Connection[slot];
  z.connected = z.active = slot;
  z.id_string = qn_strdup(identity);
  z.zuser = qn_strdup(user);
  z.zts = time(nullptr);
  z.z_lm_to = span(lm_minutes);
  z.z_active_to = span(active_minutes);
  z.reconnect_num = 0;
  z.z_fs_fname = qn_strdup(("filter_sort." + std::to_string(slot)).c_str());
  if (make_vantik_dirs() == 0) {
    std::string saved = User_dir + "/filter_sort." + user;
    int fd = open(saved.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Session_file_mode);
    if (fd >= 0)
      close(fd);
    store_copy(saved, Vantik_dir + "/" + z.z_fs_fname);
  }
  *zid = make_zid(user, slot, z.zts);
  z.zid = qn_strdup(zid->c_str());
  return slot;
}

void alloc_z_connection_table()
{
  if (Z_Connection != nullptr) {
    for (int i = 0; i < Z_TABLE_SIZE; i++)
      clear_slot(Z_Connection[i]);
    free(Z_Connection);
  }
  Z_Connection = static_cast<z_connection_t *>(qn_calloc(Z_TABLE_SIZE, sizeof(z_connection_t)));
  Next_z_check = 0;
}

void do_z_init()
{
  set_dirs();
  int removed = 0;
  if (DIR *d = opendir(Vantik_dir.c_str())) {
    while (struct dirent *e = readdir(d)) {
      if (e->d_name[0] == '.')
        continue;
      std::string path = Vantik_dir + "/" + e->d_name;
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && unlink(path.c_str()) == 0)
        removed++;
    }
    closedir(d);
  }
  dprintf("Remove Issue Vantik storage area [%d]\n", removed);
  // The web program counts failed logins there from its first run on.
  if (Vantik_dir.size() <= Path_max && make_dir(Vantik_dir.c_str(), Vantik_mode) != 0)
    eprintf("The web working directory %s cannot be made.\n", Vantik_dir.c_str());
}

void free_z_user(int slot, int notify)
{
  if (Z_Connection == nullptr || !valid_slot(slot))
    return;
  z_connection_t &z = Z_Connection[slot];
  dprintf("zuid[%d] user[%s] has expired\n", slot, z.zuser ? z.zuser : "null");
  // A later session in this slot is not the one those connections proved.
  for (int i = 0; Connection != nullptr && i < Max_files_open; i++)
    if (Connection[i].z_slot == slot)
      Connection[i].z_slot = 0;
  if (z.z_fs_fname != nullptr)
    unlink((Vantik_dir + "/" + z.z_fs_fname).c_str());
  clear_slot(z);
  if (notify)
    notify_dururuvoz();
}

void free_all_z_users()
{
  if (Z_Connection == nullptr)
    return;
  for (int i = 1; i < Z_TABLE_SIZE; i++) {
    z_connection_t &z = Z_Connection[i];
    if (z.connected) {
      de_register_client(z.id_string);
      z.connected = 0;
    }
    if (z.active)
      free_z_user(i, 0);
  }
}

void check_z_connect_status()
{
  if (Z_Connection == nullptr)
    return;
  time_t now = time(nullptr);
  if (now < Next_z_check)
    return;
  Next_z_check = now + Check_interval;
  int in_use = 0;
  for (int i = 1; i < Z_TABLE_SIZE; i++) {
    z_connection_t &z = Z_Connection[i];
    if (z.active)
      in_use++;
    if (z.connected && z.zts + z.z_lm_to < now) {
      de_register_client(z.id_string);
      z.connected = 0;
      notify_dururuvoz();
    }
    if (z.active && z.zts + z.z_active_to < now)
      free_z_user(i, 1);
  }
  dprintf("Checking z connection tables [%d]\n", in_use);
}

int z_wait(int seconds)
{
  if (Z_Connection == nullptr)
    return seconds;
  bool in_use = false;
  for (int i = 1; i < Z_TABLE_SIZE && !in_use; i++)
    in_use = Z_Connection[i].active != 0;
  if (!in_use)
    return seconds;
  long left = static_cast<long>(Next_z_check - time(nullptr));
  if (left < 1)
    left = 1;
  return left < seconds ? static_cast<int>(left) : seconds;
}

int veryify_z_user(const char *zid, char **user, int *slot)
{
  *user = nullptr;
  *slot = 0;
  if (Z_Connection == nullptr) {
    *user = qn_strdup("");
    return Z_LOGIN_REQUIRED;
  }
  std::string copy = std::string(zid != nullptr ? zid : "").substr(0, Zid_copy);
  for (size_t at = copy.find(Separator); at != std::string::npos; at = copy.find(Separator, at))
    copy.replace(at, Separator_len, std::string(Separator_len, ' '));
  std::string name(copy.size() + 1, '\0');
  int n = 0, when = 0;
  int got = sscanf(copy.c_str(), "%s %d %d", name.data(), &n, &when);
  if (got < 1) {
    *user = qn_strdup("");
    return Z_LOGIN_REQUIRED;
  }
  *user = qn_strdup(name.c_str());
  if (got >= 2)
    *slot = n;
  if (got < 2 || !valid_slot(n) || !Z_Connection[n].active || Z_Connection[n].zid == nullptr ||
      strcmp(Z_Connection[n].zid, zid) != 0) {
    dprintf("veryify_z_user: not a valid connection - login required\n");
    return Z_LOGIN_REQUIRED;
  }
  z_connection_t &z = Z_Connection[n];
  if (!z.connected) {
    // A registration that cannot be renewed now is tried again at the
    // next check: the session itself is still good.
    std::string text = std::string(z.id_string) + " " + std::to_string(n) + " " + (My_name ? My_name : "");
    if (register_client_id(text.c_str()) > 0)
      z.connected = n;
  }
  return Z_SUCCESS;
}

int do_z_verify_zid(int sock, const request_t *)
{
  char *zid = nullptr;
  int ret = qn_recv_string(sock, &zid);
  if (ret != 0) {
    free(zid);
    qn_check_ret("web_sessions", __LINE__, "do_z_verify_zid", ret);
    return ret;
  }
  char *user = nullptr;
  int slot = 0;
  int result = veryify_z_user(zid, &user, &slot);
  free(zid);
  const char *fs_name = "";
  // What this connection may store and end from now on: the slot its id
  // names when the id is that slot's, else nothing.
  Connection[sock].z_slot = 0;
  if (result == Z_SUCCESS) {
    Z_Connection[slot].zts = time(nullptr);
    fs_name = Z_Connection[slot].z_fs_fname ? Z_Connection[slot].z_fs_fname : "";
    Connection[sock].z_slot = slot;
  }
  ret = send_num(sock, result);
  // A session id that is not good names nobody: the name in it is only the
  // peer's word.
  if (ret == 0)
    ret = qn_send_string(sock, result == Z_SUCCESS && user != nullptr ? user : "");
  if (ret == 0)
    ret = send_num(sock, slot);
  if (ret == 0)
    ret = qn_send_string(sock, fs_name);
  free(user);
  return ret;
}

int do_z_store_file(int sock, const request_t *)
{
  info_type_t nature;
  int32_t slot = 0, kind = 0;
  char *path = nullptr;
  int ret = qn_recv_num(sock, &nature, &slot);
  if (ret == 0)
    ret = qn_recv_string(sock, &path);
  if (ret == 0)
    ret = qn_recv_num(sock, &nature, &kind);
  if (ret != 0) {
    free(path);
    qn_check_ret("web_sessions", __LINE__, "do_z_store_file", ret);
    return ret;
  }
  dprintf("%s: filename [%s] for user [%d]\n", "do_z_store_file", path ? path : "", slot);
  std::string name, source;
  if (!valid_slot(slot) || !Z_Connection[slot].active || Z_Connection[slot].zuser == nullptr) {
    eprintf("Z_STORE_FILE: slot %d holds no web session\n", slot);
  } else if (slot != Connection[sock].z_slot) {
    eprintf("Z_STORE_FILE: socket [%d] did not show the session id of slot %d\n", sock, slot);
  } else if (!inside_vantik(path, &source)) {
    eprintf("Z_STORE_FILE: [%s] is no file of %s\n", path ? path : "", Vantik_dir.c_str());
  } else {
    const z_connection_t &z = Z_Connection[slot];
    switch (kind) {
    case DEFAULT_FS_FILE:
      name = std::string("user/filter_sort.") + z.zuser;
      break;
    case CURRENT_FS_FILE:
      name = z.z_fs_fname;
      break;
    case VK_OPTIONS_FILE:
      name = std::string("user/vk.options.") + z.zuser;
      break;
    default:
      eprintf("Z_STORE_FILE: no file kind %d\n", kind);
      break;
    }
    // A copy that failed is logged and answered "": the web program must not
    // take a lost file for a stored one.
    if (!name.empty() && (make_vantik_dirs() != 0 || !store_copy(source, Vantik_dir + "/" + name)))
      name.clear();
  }
  free(path);
  return qn_send_string(sock, name.c_str());
}

int do_z_disconnect(int sock, const request_t *)
{
  info_type_t nature;
  int32_t slot = 0;
  int ret = qn_recv_num(sock, &nature, &slot);
  if (ret != 0) {
    qn_check_ret("web_sessions", __LINE__, "do_z_disconnect", ret);
    return ret;
  }
  if (!valid_slot(slot) || slot != Connection[sock].z_slot) {
    eprintf("Z_DISCONNECT: socket [%d] did not show the session id of slot %d\n", sock, slot);
    return send_num(sock, Z_LOGIN_REQUIRED);
  }
  if (Z_Connection[slot].active) {
    if (Z_Connection[slot].connected)
      de_register_client(Z_Connection[slot].id_string);
    Z_Connection[slot].connected = 0;
    free_z_user(slot, 1);
  }
  return send_num(sock, 0);
}

int add_z_table_entry(int sock, int minutes)
{
  const connection_t &c = Connection[sock];
  dprintf("Adding client [%s] to Z_Connection table\n", c.reconnect_id ? c.reconnect_id : "");
  if (c.reconnect_id == nullptr)
    return 0;
  int slot = free_slot();
  if (slot == 0) {
    notify_dururuvoz();
    return 0;
  }
  z_connection_t &z = Z_Connection[slot];
  z.connected = z.active = slot;
  z.zts = time(nullptr);
  z.z_lm_to = z.z_active_to = span(minutes);
  z.reconnect_num = c.reconnect_num;
  z.reconnect_id = qn_strdup(c.reconnect_id);
  z.id_string = qn_strdup(c.reconnect_id);
  notify_dururuvoz();
  return 1;
}

int check_z_table_entry(const char *identity)
{
  if (identity == nullptr || Z_Connection == nullptr)
    return 0;
  dprintf("Checking for client [%s] in Z_Connection table\n", identity);
  for (int i = 1; i < Z_TABLE_SIZE; i++) {
    const z_connection_t &z = Z_Connection[i];
    if (!z.active || z.reconnect_id == nullptr || strcmp(z.reconnect_id, identity) != 0)
      continue;
    dprintf("I got one!!!\n");
    int number = z.reconnect_num;
    free_z_user(i, 1);
    return number;
  }
  return 0;
}

int do_remote_disconnect(int sock, const request_t *)
{
  info_type_t nature;
  int32_t minutes = 0;
  int ret = qn_recv_num(sock, &nature, &minutes);
  if (ret != 0)
    return ret;
  connection_t &c = Connection[sock];
  // The registration passes to the entry: closing the connection must
  // neither de-register the client nor send it the exit notice. Without an
  // entry the close is an ordinary one.
  if (minutes >= 1 && add_z_table_entry(sock, session_minutes_cap(minutes))) {
    c.connected = 0;
    c.z_connection = 1;
  }
  ret = send_num(sock, 0);
  if (ret == 0)
    ret = flush_send_buffer();
  // The dispatcher ends only connected connections: this one is closed
  // here even when the answer failed.
  disconnect_socket(sock, "REMOTE DISCONNECT");
  notify_dururuvoz();
  return ret;
}
