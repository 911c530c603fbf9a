// A web login (Z_IDENTIFY): the web program's client is registered for the
// user it names, and a web session is opened for that user alone, for no
// longer than the longest session allowed.
#include <cstdlib>
#include <cstring>
#include <string>

#include "admin_monitor.h"
#include "client_registry.h"
#include "connection_table.h"
#include "heartbeats.h"
#include "identity_text.h"
#include "lm_link.h"
#include "peer_identity.h"
#include "qn_diag.h"
#include "server_startup.h"
#include "sock_transfer.h"
#include "web_login.h"
#include "web_sessions.h"

namespace {

int send_num(int sock, int32_t value)
{
  return qn_send_num(sock, NUMERIC_RESPONSE, value);
}

// The name becomes part of file names in Vantik/user.
bool valid_web_user(const char *user)
{
  if (user == nullptr || user[0] == '\0' || user[0] == '.' || strchr(user, '/') != nullptr ||
      strstr(user, "..") != nullptr)
    return false;
  for (const char *p = user; *p != '\0'; p++)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f)
      return false;
  return true;
}

// The identity's user word is the web user's name.
bool same_user(const char *identity, const char *user)
{
  char host[QN_IDENT_BUFFER], id_user[QN_IDENT_BUFFER], prog[QN_IDENT_BUFFER];
  int pid = 0;
  id_string_val(identity, host, id_user, prog, &pid);
  if (strcmp(id_user, user) == 0)
    return true;
  eprintf("Z_IDENTIFY: the web user [%s] is not the identity's user [%s]\n", user, id_user);
  return false;
}

// The registration of a login that gets no slot goes with it.
void withdraw(const char *identity, int how)
{
  if (identity != nullptr && how == QN_ID_REGISTERED)
    de_register_client(identity);
}

} // namespace

int do_z_identify(int sock, const request_t *)
{
  check_active_connections();
  int number = 0, how = QN_ID_NONE;
  char *identity = register_client(sock, My_name, &number, &how, 1);
  int ret = send_num(sock, number);
  if (ret != 0 || identity == nullptr) {
    if (ret == 0) {
      char *text = nullptr;
      get_error_strings("Error during program identification.", &text);
      ret = qn_send_string(sock, text);
      free(text);
      if (ret == 0)
        ret = flush_send_buffer();
    }
    withdraw(identity, how);
    free(identity);
    return ret;
  }
  char *user = nullptr;
  int32_t lm_minutes = 0, active_minutes = 0;
  info_type_t nature;
  ret = qn_recv_string(sock, &user);
  if (ret == 0)
    ret = qn_recv_num(sock, &nature, &lm_minutes);
  if (ret == 0)
    ret = qn_recv_num(sock, &nature, &active_minutes);
  if (ret != 0) {
    qn_check_ret("web_sessions", __LINE__, "do_z_identify", ret);
    withdraw(identity, how);
    free(identity);
    free(user);
    return ret;
  }
  int status = Z_SUCCESS;
  std::string zid;
  // The session is the user the identity proved, for no longer than the
  // longest session allowed. The connection acts for it only once it
  // showed the session id (Z_VERIFY_ZID).
  if (!valid_web_user(user) || !same_user(identity, user))
    status = Z_INVALID_USER;
  else if (open_session(identity, user, session_minutes_cap(lm_minutes), session_minutes_cap(active_minutes), &zid) ==
           0)
    status = Z_NO_SLOT;
  if (status != Z_SUCCESS) {
    eprintf("Z_IDENTIFY: no web session for [%s] (%d)\n", identity, status);
    withdraw(identity, how);
  }
  free(identity);
  free(user);
  ret = send_num(sock, status);
  if (ret == 0)
    ret = qn_send_string(sock, zid.c_str());
  if (ret == 0)
    ret = flush_send_buffer();
  if (status != Z_SUCCESS) {
    // Closed at once, without the exit notice and without de-registering:
    // the connection itself holds no registration.
    Connection[sock].connected = 0;
    Connection[sock].z_connection = 0;
    disconnect_socket(sock, "Z_IDENTIFY");
  }
  notify_dururuvoz();
  return ret;
}
