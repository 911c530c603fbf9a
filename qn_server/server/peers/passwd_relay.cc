// User and password requests of clients without a login-manager connection,
// relayed over the server's own connection to the login manager, and the
// metrics login that borrows a version-control daemon. The server keeps no
// user data: it unscrambles what the client sent, and the library's request
// functions scramble it again for the login manager. No password is written
// to any output; a user name only in the line of a failed check, whose
// answer waits (login_throttle.h).
#include <cstdlib>
#include <cstring>

#include "access_lists.h"
#include "connection_rights.h"
#include "connection_table.h"
#include "lm_link.h"
#include "login_throttle.h"
#include "passwd_file.h"
#include "passwd_relay.h"
#include "peer_identity.h"
#include "qn_cipher.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_lm_connect.h"
#include "qn_passwd.h"
#include "received_text.h"
#include "sock_transfer.h"
#include "vcsd_pool.h"

namespace {

const char Module[] = "passwd_comm_funcs";

// Answers of TALLY_PORT for the validation results, and for a user the
// access list leaves out.
enum {
  TALLY_INVALID_USER = 309,
  TALLY_INVALID_PWD = 310,
  TALLY_INVALID_INPUT = 311,
  TALLY_NOT_LISTED = 312,
  TALLY_MUST_CHANGE = 325,
  TALLY_ACCT_LOCKED = 326,
};

int recv_number(int sock, int32_t *value)
{
  info_type_t nature;
  return qn_recv_num(sock, &nature, value);
}

int answer(int sock, int32_t value, const char *who)
{
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, value), who);
  return 0;
}

// A user name and password the library's senders could have sent: a name,
// and neither longer than its 16-character field. Anything else would be
// cut to another user's name or password on the way on.
bool credentials_refused(const ReceivedText &user, const ReceivedText &passwd, int sock, const char *who)
{
  if (!user.empty() && !user.oversized() && !passwd.oversized())
    return false;
  eprintf("%s: refused on socket [%d]: a user name must be 1 to %d characters, a password at most %d\n", who, sock,
          QN_CREDENTIAL_TEXT_MAX, QN_CREDENTIAL_TEXT_MAX);
  return true;
}

// After a password check on the connection: true when it failed and its
// answer is held, so that the handler sends nothing now. Root, the
// server's account and the universe owner on this host are not held: they
// could read the password file and its key anyway.
bool held_failure(int sock, const char *who, const char *user, int result, int32_t answer)
{
  if (!login_check_failed(result) || peer_is_privileged(sock))
    return false;
  login_hold_failure(sock, who, user, answer);
  return true;
}

// Only a connection that acts for a proved user, or a peer of this host
// under the server's account or root, is heard at all; what it may change
// is decided after.
bool may_change_users(int sock, const char *who)
{
  const char *why = lacks_right(sock, QN_RIGHT_PROVED);
  if (why == nullptr || lacks_right(sock, QN_RIGHT_HOST) == nullptr)
    return true;
  eprintf("%s: refused on socket [%d]: %s\n", who, sock, why);
  return false;
}

// The user this connection proved, "" when none.
const char *proved_user(int sock)
{
  return Connection[sock].validated_user;
}

// The access-list operation a SET_USER_INFO performs: removing a user,
// changing one the login manager knows, or adding one.
const char *user_operation(const char *user, const char *group)
{
  if (group != nullptr && strcmp(group, QN_DELETE_ME_GROUP) == 0)
    return "Remove_user";
  char *stored = nullptr;
  const bool known = relay_user_group(user, &stored) == 0;
  free(stored);
  return known ? "Modify_user" : "Add_user";
}

// Whoever proved the user's password on this connection may change it, and
// a peer that administers users may change anyone's. Only the latter
// changes the group with it: for others the stored group is sent on.
int set_passwd_for(int sock, const char *user, const char *passwd, const char *group, const char *who)
{
  lm_call_limit limit;
  const bool proved = strcmp(proved_user(sock), user) == 0;
  const bool admin = peer_granted(sock, "Modify_user");
  if (!proved && !admin) {
    eprintf("%s: refused on socket [%d]: the user's password was not proved on this connection\n", who, sock);
    return 1;
  }
  if (admin)
    return lm_relay([&] { return qn_set_passwd(user, passwd, group); });
  char *stored = nullptr;
  int result = relay_user_group(user, &stored);
  if (result == 0) {
    if (group == nullptr || strcmp(stored, group) != 0)
      eprintf("%s: the request from socket [%d] keeps the user's group\n", who, sock);
    result = lm_relay([&] { return qn_set_passwd(user, passwd, stored); });
  } else if (!lm_transfer_failure(result)) {
    result = 1;
  }
  free(stored);
  return result;
}

// Adding, changing and removing users (locks and aging included) is for
// peers that administer users: the access-list operation is the one the
// request performs.
int set_user_for(int sock, const char *user, const char *passwd, const char *group, int32_t aging, int32_t locked,
                 int32_t must_change, const char *who)
{
  lm_call_limit limit;
  if (!peer_granted(sock, user_operation(user, group))) {
    eprintf("%s: refused on socket [%d]: not a peer that administers users\n", who, sock);
    return 1;
  }
  return lm_relay([&] { return qn_set_user(user, passwd, group, aging, locked, must_change); });
}

} // namespace

int do_validate_user(int sock, const request_t *)
{
  const char *who = "do_validate_user";
  ReceivedText user(true), passwd(true);
  QN_CHECK_STEP(user.receive(sock), who);
  QN_CHECK_STEP(passwd.receive(sock), who);
  user.unscramble();
  passwd.unscramble();
  int result = INVALID_INPUT;
  if (!credentials_refused(user, passwd, sock, who))
    result = lm_relay([&] { return qn_validate_user(user.get(), passwd.get()); });
  // What a later SET_USER_PW_INFO on this connection may change; any other
  // answer proves nobody.
  char *proved = Connection[sock].validated_user;
  proved[0] = '\0';
  if (result == USER_PWD_VALID || result == USER_PWD_MUST_CHANGE)
    strncat(proved, user.get(), QN_CREDENTIAL_TEXT_MAX);
  if (held_failure(sock, "VALIDATE_USER", user.get(), result, result))
    return 0;
  return answer(sock, result, who);
}

int send_user_group(int sock, const request_t *)
{
  const char *who = "send_user_group()";
  ReceivedText user;
  QN_CHECK_STEP(user.receive(sock), who);
  dprintf("%s user[%s]\n", who, user.get());
  char *group = nullptr;
  if (relay_user_group(user.get(), &group) != 0) {
    dprintf("%s bad status\n", who);
    free(group);
    group = nullptr;
  } else {
    dprintf("%s group[%s]\n", who, group);
  }
  int r = qn_send_string(sock, group != nullptr ? group : "");
  free(group);
  QN_CHECK_STEP(r, who);
  return 0;
}

int do_set_pw_info(int sock, const request_t *)
{
  const char *who = "do_set_pw_info";
  ReceivedText user(true), passwd(true), group;
  QN_CHECK_STEP(user.receive(sock), who);
  QN_CHECK_STEP(passwd.receive(sock), who);
  QN_CHECK_STEP(group.receive(sock), who);
  if (!may_change_users(sock, who))
    return answer(sock, 1, who);
  user.unscramble();
  passwd.unscramble();
  if (credentials_refused(user, passwd, sock, who))
    return answer(sock, INVALID_INPUT, who);
  return answer(sock, set_passwd_for(sock, user.get(), passwd.get(), group.get(), who), who);
}

int do_set_user_info(int sock, const request_t *)
{
  const char *who = "do_set_user_info";
  ReceivedText user(true), passwd(true), group;
  int32_t aging = 0, locked = 0, must_change = 0;
  QN_CHECK_STEP(user.receive(sock), who);
  QN_CHECK_STEP(passwd.receive(sock), who);
  QN_CHECK_STEP(group.receive(sock), who);
  QN_CHECK_STEP(recv_number(sock, &aging), who);
  QN_CHECK_STEP(recv_number(sock, &locked), who);
  QN_CHECK_STEP(recv_number(sock, &must_change), who);
  if (!may_change_users(sock, who))
    return answer(sock, 1, who);
  user.unscramble();
  passwd.unscramble();
  if (credentials_refused(user, passwd, sock, who))
    return answer(sock, INVALID_INPUT, who);
  return answer(sock, set_user_for(sock, user.get(), passwd.get(), group.get(), aging, locked, must_change, who),
                who);
}

// The relay never fails towards the client: a failed question answers the
// value the client function starts from.
int passwd_file_exists(int sock, const request_t *)
{
  int exists = 0;
  if (lm_relay([&] { return qn_passwd_file_exists(&exists); }) != 0)
    exists = 0;
  return answer(sock, exists, "passwd_file_exists");
}

int get_pwd_mode(int sock, const request_t *)
{
  int mode = 0;
  if (lm_relay([&] { return qn_pwd_mode(&mode); }) != 0)
    mode = 0;
  dprintf("Password mode [%d]\n", mode);
  return answer(sock, mode, "get_pwd_mode");
}

// An old client's one text: its user name and password joined by the first
// ':', scrambled as a whole as the two fields of today's request are.
int LEGACY_do_validate_user(int sock, const request_t *)
{
  const char *who = "LEGACY_do_validate_user()";
  dprintf("%s:\n", who);
  ReceivedText text(true);
  QN_CHECK_STEP(text.receive(sock), who);
  text.unscramble();
  const char *colon = strchr(text.get(), ':');
  int result = INVALID_INPUT;
  if (colon != nullptr) {
    std::string user(text.get(), static_cast<size_t>(colon - text.get()));
    const char *passwd = colon + 1;
    if (!user.empty() && user.size() <= QN_CREDENTIAL_TEXT_MAX && strlen(passwd) <= QN_CREDENTIAL_TEXT_MAX) {
      result = lm_relay([&] { return qn_validate_user(user.c_str(), passwd); });
    }
    const bool held = held_failure(sock, "VALIDATE_USER (old)", user.c_str(), result, result);
    explicit_bzero(user.data(), user.size());
    if (held)
      return 0;
  } else if (held_failure(sock, "VALIDATE_USER (old)", "", result, result)) {
    return 0;
  }
  return answer(sock, result, who);
}

// A metrics client logs in with its user name and password (null strings)
// and, when the access list lets that user, borrows a daemon as
// REQ_VCS_DAEMON does.
int do_tally_port(int sock, const request_t *req)
{
  const char *who = "do_tally_port";
  ReceivedText user, passwd(true);
  QN_CHECK_STEP(user.receive_null(sock), who);
  QN_CHECK_STEP(passwd.receive_null(sock), who);
  int result = INVALID_INPUT;
  if (!credentials_refused(user, passwd, sock, who))
    result = lm_relay([&] { return qn_validate_user(user.get(), passwd.get()); });
  int32_t refusal = 0;
  switch (result) {
  case USER_PWD_VALID:
    break;
  case INVALID_PWD:
    refusal = TALLY_INVALID_PWD;
    break;
  case USER_PWD_MUST_CHANGE:
    refusal = TALLY_MUST_CHANGE;
    break;
  case ACCT_LOCKED:
    refusal = TALLY_ACCT_LOCKED;
    break;
  case INVALID_INPUT:
    refusal = TALLY_INVALID_INPUT;
    break;
  default:
    // An unknown user, and a login manager that could not be asked.
    refusal = TALLY_INVALID_USER;
    break;
  }
  if (refusal != 0) {
    dprintf("%s: user [%s] not validated [%d]\n", who, user.get() != nullptr ? user.get() : "", result);
    if (held_failure(sock, "TALLY_PORT", user.get(), result, refusal))
      return 0;
    return answer(sock, refusal, who);
  }
  char *group = nullptr;
  if (relay_user_group(user.get(), &group) != 0) {
    free(group);
    group = nullptr;
  }
  // The lists may have been edited since the server last read them.
  reload_access_list();
  const int listed = named_user_on_access_list("TALLY_PORT", user.get(), group);
  free(group);
  dprintf("%s: user [%s] on the TALLY_PORT access list [%d]\n", who, user.get(), listed);
  if (!listed)
    return answer(sock, TALLY_NOT_LISTED, who);
  if (int r = answer(sock, 0, who))
    return r;
  // The grant leaves on its own write: the 0 must not wait behind it.
  QN_CHECK_STEP(flush_send_buffer(), who);
  return request_vcsd(sock, req);
}
