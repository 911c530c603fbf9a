// User validation and the password file's requests.
#include "lm_user_requests.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "client_server.h"
#include "lm_connections.h"
#include "lm_os_accounts.h"
#include "lm_peers.h"
#include "lm_server_units.h"
#include "login_throttle.h"
#include "passwd_file.h"
#include "passwd_remote.h"
#include "qn_cipher.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_passwd.h"
#include "received_text.h"
#include "server_startup.h"

namespace {

const char Module[] = "lm_user_requests";
const char Guest[] = "guest";

// Frees the loaded list on every way out of the handler, the return after a failed load included.
struct list_owner {
  passwd_list_t *list = nullptr;
  ~list_owner() { free_passwd_list(&list); }
};

int answer(int sock, int32_t value, const char *what)
{
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, value), what);
  return 0;
}

// The item's type tag is received but dropped; only the transfer status reaches the caller.
int recv_number(int sock, int32_t *value)
{
  info_type_t nature;
  return qn_recv_num(sock, &nature, value);
}

// All four conditions must hold: the environment variable is set, the mode is the Quarn password
// file alone, that file has no users, and the name is exactly "guest". Adding the first user to
// the file therefore ends guest access.
bool guest_allowed(int mode, int users, const char *user)
{
  return getenv("QUARN_ALLOW_GUEST") != nullptr && mode == USE_QN_PASSWD && users == 0 && strcmp(user, Guest) == 0;
}

// One user of the password file, wiped when it goes.
struct found_user {
  passwd_t entry{};
  int found = 0;
  int users = 0;
  ~found_user() { explicit_bzero(&entry, sizeof entry); }
  // A nonzero return means the file could not be searched. An unknown user is no failure: the call
  // returns 0 and found stays 0, so callers must test both.
  int find(const char *user) { return find_passwd_user(qn_passwd_file(), user, &entry, &found, &users); }
};

bool os_accounts_used(int mode)
{
  return mode == USE_LOCAL_PASSWORD_FILE || mode == USE_BOTH_PASSWORD_FILES;
}

} // namespace

// Asks the operating system's accounts first when the mode uses them, then the Quarn password
// file. Callers must read the result and *password_matched separately, since a matching password
// can still end in ACCT_LOCKED or USER_PWD_MUST_CHANGE.
int validate_user(const char *user, const char *passwd, int *password_matched)
{
  const char *fn = "validate_user()";
  int matched_here = 0;
  int *matched = password_matched != nullptr ? password_matched : &matched_here;
  *matched = 0;
  if (user == nullptr || passwd == nullptr)
    return INVALID_INPUT;
  const int mode = get_password_mode();
  dprintf("%s password mode [%d]\n", fn, mode);
  if (os_accounts_used(mode)) {
    int result = validate_user_local(user, passwd);
    // With both sources in use, only INVALID_USER falls through to the Quarn file. A wrong
    // password for an existing local account is final, so an entry of the same name in the file
    // cannot override it.
    if (mode == USE_LOCAL_PASSWORD_FILE || result != INVALID_USER) {
      *matched = result == USER_PWD_VALID;
      return result;
    }
    dprintf("%s: no local account for [%s]; check in qn_passwd file\n", fn, user);
  }
  found_user file;
  if (int r = file.find(user))
    return r;
  // This return comes before any password comparison and leaves *matched at 0, so do_validate_user
  // records no proved user for a guest.
  if (guest_allowed(mode, file.users, user)) {
    dprintf("%s: guest account allowed\n", fn);
    return USER_PWD_VALID;
  }
  if (!file.found)
    return INVALID_USER;
  // Set before the lock test so that a locked account still reports whether the password was
  // right. Only the first QN_PASSWD_TEXT_MAX characters are compared.
  const passwd_t *entry = &file.entry;
  *matched = strncmp(entry->passwd, passwd, QN_PASSWD_TEXT_MAX) == 0;
  if (entry->locked) {
    dprintf("validate_user() Account for user [%s] is locked\n", user);
    return ACCT_LOCKED;
  }
  if (!*matched) {
    dprintf("validate_user() Invalid password specified for user [%s]\n", user);
    return INVALID_PWD;
  }
  // A num_days of 0 turns aging off, whatever the expiration holds. Otherwise the password has
  // expired once the expiration lies before the current time; passwd_must_change asks for a new
  // one regardless of aging.
  if ((entry->num_days != 0 && entry->expiration < time(nullptr)) || entry->passwd_must_change)
    return USER_PWD_MUST_CHANGE;
  return USER_PWD_VALID;
}

// Follows the same order of sources as validate_user. In the mode with both sources, only status
// 1, an unknown user, moves the search on to the Quarn file; other local results are returned as
// they are.
int user_group(const char *user, char **group)
{
  if (group == nullptr)
    return 2;
  *group = nullptr;
  if (user == nullptr)
    return 1;
  const int mode = get_password_mode();
  if (os_accounts_used(mode)) {
    int result = get_group_local(user, group);
    if (mode == USE_LOCAL_PASSWORD_FILE || result != 1)
      return result;
  }
  found_user file;
  if (int r = file.find(user))
    return r;
  if (guest_allowed(mode, file.users, user)) {
    dprintf("%s: set group to guest.\n", "user_group()");
    *group = qn_strdup(Guest);
    return 0;
  }
  if (!file.found)
    return 1;
  *group = qn_strdup(file.entry.group);
  return 0;
}

int do_validate_user(int sock)
{
  const char *who = "VALIDATE_USER";
  ReceivedText user, passwd(true);
  QN_CHECK_STEP(user.receive(sock), who);
  QN_CHECK_STEP(passwd.receive(sock), who);
  user.unscramble();
  passwd.unscramble();
  int matched = 0;
  const int result = validate_user(user.get(), passwd.get(), &matched);
  // What a later SET_USER_PW_INFO on this connection may change.
  char *proved = Connection[sock].validated_user;
  // Cleared before each new result is stored, so a failed attempt also drops the user proved
  // earlier on this connection. The match is what counts, not the result: a user told
  // USER_PWD_MUST_CHANGE is recorded and can go on to SET_USER_PW_INFO. The field has 17 bytes and
  // strncat adds a terminator beyond its limit, so QN_PASSWD_TEXT_MAX must not exceed 16.
  proved[0] = '\0';
  if (matched)
    strncat(proved, user.get(), QN_PASSWD_TEXT_MAX);
  // A failure's answer waits, longer each time; a central server that
  // proved itself relays for its clients and holds their answers itself,
  // and this host's own account and root could read the file anyway.
  if (login_check_failed(result) && !lm_admin_peer(sock)) {
    // Nothing is sent at this point; the 0 tells the caller that the request was taken, while the
    // result waits with the held failure.
    login_hold_failure(sock, who, user.get(), result);
    return 0;
  }
  return answer(sock, result, who);
}

int send_user_group(int sock)
{
  const char *fn = "send_user_group()";
  ReceivedText user;
  QN_CHECK_STEP(user.receive(sock), "GET_USER_GROUP");
  dprintf("%s user[%s]\n", fn, user.get());
  char *group = nullptr;
  // An unknown user and a failed lookup both end as an empty string on the wire, so the client
  // always gets one answer but cannot tell the two apart.
  if (user_group(user.get(), &group) != 0) {
    dprintf("%s bad status\n", fn);
    free(group);
    group = nullptr;
  } else {
    dprintf("%s group[%s]\n", fn, group);
  }
  int r = qn_send_string(sock, group != nullptr ? group : "");
  free(group);
  QN_CHECK_STEP(r, "GET_USER_GROUP");
  return 0;
}

// Whoever proved the user's password on this connection may change it; a
// central server that proved itself relays for its own clients. Only a peer
// that may administer users changes the group with it.
int do_set_pw_info(int sock)
{
  const char *who = "SET_USER_PW_INFO";
  ReceivedText user, passwd(true), group;
  QN_CHECK_STEP(user.receive(sock), who);
  QN_CHECK_STEP(passwd.receive(sock), who);
  QN_CHECK_STEP(group.receive(sock), who);
  user.unscramble();
  passwd.unscramble();
  const connection_t &c = Connection[sock];
  // The test for an empty record comes first; without it, an empty user name would match a
  // connection that has proved nobody. The comparison uses the same length limit as the stored
  // copy, so a longer name still matches its own record.
  const bool proved = c.validated_user[0] != '\0' &&
                      strncmp(c.validated_user, user.get(), QN_PASSWD_TEXT_MAX) == 0;
  if (c.server_db == nullptr && !proved) {
    eprintf("%s: %s refused to [%s] on socket [%d]: no validation of [%s] on this connection\n", My_name, who,
            c.id_string != nullptr ? c.id_string : "NULL", sock, user.get());
    return answer(sock, 1, who);
  }
  // The list is loaded once and also handed to set_user_pw, so the group decision and the change
  // rest on the same reading of the file.
  list_owner users;
  if (load_passwd_file_local(qn_passwd_file(), &users.list) != 0)
    return answer(sock, 1, who);
  const passwd_t *entry = find_passwd_entry(users.list, user.get());
  char kept_group[QN_PASSWD_FIELD_SIZE] = {};
  if (entry != nullptr && !lm_admin_peer(sock)) {
    // The precision ends the copy at QN_PASSWD_TEXT_MAX characters, even if the stored field has
    // no terminator within them.
    snprintf(kept_group, sizeof kept_group, "%.*s", static_cast<int>(QN_PASSWD_TEXT_MAX), entry->group);
    // A differing group does not refuse the request: the password change goes ahead with the
    // stored group, and the log notes it.
    if (strncmp(kept_group, group.get(), QN_PASSWD_TEXT_MAX) != 0)
      eprintf("%s: %s from socket [%d] keeps the group of [%s]\n", My_name, who, sock, user.get());
  }
  const char *new_group = kept_group[0] != '\0' ? kept_group : group.get();
  return answer(sock, set_user_pw(users.list, user.get(), passwd.get(), new_group), who);
}

int do_set_user_info(int sock)
{
  const char *who = "SET_USER_INFO";
  ReceivedText user, passwd(true), group;
  // These arrive as aging, locked, must_change, after the three strings, and items_of in
  // lm_request_shapes.cc counts on the same sequence. set_user takes them in another order, with
  // must_change ahead of the group, so match them by name when either side changes.
  int32_t aging = 0, locked = 0, must_change = 0;
  QN_CHECK_STEP(user.receive(sock), who);
  QN_CHECK_STEP(passwd.receive(sock), who);
  QN_CHECK_STEP(group.receive(sock), who);
  QN_CHECK_STEP(recv_number(sock, &aging), who);
  QN_CHECK_STEP(recv_number(sock, &locked), who);
  QN_CHECK_STEP(recv_number(sock, &must_change), who);
  user.unscramble();
  passwd.unscramble();
  return answer(sock, set_user(nullptr, user.get(), passwd.get(), must_change, group.get(), aging, locked), who);
}

int serve_user_list(int sock)
{
  return send_passwd_file_remote(sock);
}
