// The administration daemon's user requests.
#include "lm_admin.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "client_server.h"
#include "lm_info.h"
#include "passwd_file.h"
#include "passwd_remote.h"
#include "qn_cipher.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_lm_connect.h"
#include "qn_owned.h"
#include "qn_time.h"
#include "received_text.h"
#include "user_cmds.h"

namespace {

const char Module[] = "lm_funcs";
const char Date_format[] = "%B %e, %Y";

enum { NO_LM_CONNECTION = 20 };

using owned_text = qn_owned_text;

// The process's login-manager connection (the administration daemon's
// monitor connection, on which notices arrive at any time), parked while
// one request goes over a connection of its own, and put back however the
// request ends.
class OwnConnection {
 public:
  OwnConnection() : parked_(take_lm_sock())
  {
    char *host = nullptr;
    int port = 0;
    if (get_lm_info(&host, &port) != 0 || host == nullptr)
      return;
    const std::string hosts = host;
    char *reason = nullptr;
    int ret = connect_lm(get_prog_name(), hosts.c_str(), port, &reason);
    owned_text why(reason);
    if (ret == 0) {
      ok_ = true;
      return;
    }
    eprintf("do_lm_admin_cmd: no connection of its own to the login manager at [%s] (%d)%s%s\n", hosts.c_str(), ret,
            why ? ": " : "", why ? why.get() : "");
  }
  ~OwnConnection()
  {
    if (lm_socket() != 0)
      disconnect_lm();
    if (parked_ != 0)
      set_lm_sock(parked_);
  }
  OwnConnection(const OwnConnection &) = delete;
  OwnConnection &operator=(const OwnConnection &) = delete;
  bool ok() const { return ok_; }

 private:
  int parked_;
  bool ok_ = false;
};

struct list_owner {
  passwd_list_t *list = nullptr;
  ~list_owner() { free_passwd_list(&list); }
};

int send_record(int sock, const passwd_t *u)
{
  char name[QN_PASSWD_FIELD_SIZE];
  memcpy(name, u->username, sizeof name);
  encrypt_socket_data(name, static_cast<int>(strlen(name)));
  owned_text date(qn_fmt_time(u->expiration, Date_format));
  const char *what = "QUARN_USER_LIST";
  QN_CHECK_STEP(qn_send_null_string(sock, name), what);
  QN_CHECK_STEP(qn_send_null_string(sock, ""), what);
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, u->passwd_must_change), what);
  QN_CHECK_STEP(qn_send_null_string(sock, u->group), what);
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, u->num_days), what);
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, u->locked), what);
  QN_CHECK_STEP(qn_send_null_string(sock, date.get()), what);
  return 0;
}

// The count, then every record; a list that could not be fetched is sent
// as no records.
int relay_user_list(int sock)
{
  list_owner users;
  const int loaded = load_passwd_file_remote(lm_socket(), &users.list);
  if (loaded != 0)
    free_passwd_list(&users.list);
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, passwd_list_count(users.list)), "QUARN_USER_LIST");
  for (const passwd_list_t *node = users.list; node != nullptr; node = node->next)
    if (int r = send_record(sock, node->entry))
      return r;
  return 0;
}

int add_or_modify(int sock, user_mode_t mode)
{
  const char *what = mode == USER_ADD_MODE ? "QUARN_ADD_USER" : "QUARN_MOD_USER";
  ReceivedText user, password(true), group, aging, lock, must_change;
  // All six are read, so that the tool's stream stays in step; an absent
  // one is a transfer error, never a question on the terminal.
  bool absent = false;
  for (ReceivedText *f : {&user, &password, &group, &aging, &lock, &must_change}) {
    QN_CHECK_STEP(f->receive_null(sock), what);
    absent = absent || f->get() == nullptr;
  }
  QN_CHECK_STEP(absent ? QN_WRONG_SIZE : 0, what);
  user.unscramble();
  password.unscramble();
  int status = modify_user(user.get(), group.get(), password.get(), must_change.get(), aging.get(), lock.get(), mode);
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, status), what);
  return 0;
}

int remove_request(int sock)
{
  const char *what = "QUARN_REMOVE_USER";
  ReceivedText user;
  QN_CHECK_STEP(user.receive_null(sock), what);
  QN_CHECK_STEP(user.get() == nullptr ? QN_WRONG_SIZE : 0, what);
  int status = remove_user(user.get());
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, status), what);
  return 0;
}

int heartbeat(int monitor)
{
  const char *what = "ADMIN_HEARTBEAT";
  const int lm = lm_socket();
  QN_CHECK_STEP(send_request(lm, request_t{ADMIN_HEARTBEAT, 0, 0, 0}), what);
  QN_CHECK_STEP(qn_send_num(lm, DATA_RESPONSE, monitor), what);
  return 0;
}

// The requests with an answer go over a connection of their own: on the
// process's connection a notice may come before the answer.
bool own_connection_request(int code)
{
  switch (code) {
  case QUARN_LM_DOWN:
  case QUARN_USER_LIST:
  case QUARN_ADD_USER:
  case QUARN_MOD_USER:
  case QUARN_REMOVE_USER:
    return true;
  default:
    return false;
  }
}

} // namespace

int do_lm_admin_cmd(int sock, int code, FILE *out)
{
  if (lm_socket() == 0)
    return NO_LM_CONNECTION;
  std::unique_ptr<OwnConnection> own;
  if (own_connection_request(code)) {
    own = std::make_unique<OwnConnection>();
    if (!own->ok())
      return NO_LM_CONNECTION;
  }
  switch (code) {
  case QUARN_LM_DOWN:
    lm_down();
    return 0;
  case QUARN_USER_LIST:
    return relay_user_list(sock);
  case QUARN_ADD_USER:
    return add_or_modify(sock, USER_ADD_MODE);
  case QUARN_MOD_USER:
    return add_or_modify(sock, USER_UPDATE_MODE);
  case QUARN_REMOVE_USER:
    return remove_request(sock);
  case ADMIN_HEARTBEAT:
    return heartbeat(sock);
  default:
    fprintf(out, "***** - %s\n\n", get_prog_name());
    fprintf(out, "do_lm_admin_cmd: Invalid command [%d]\n", code);
    fflush(out);
    return 0;
  }
}
