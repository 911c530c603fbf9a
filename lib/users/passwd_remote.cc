// The user list: the login manager's answer and the client's reading of it.
#include "passwd_remote.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "client_server.h"
#include "passwd_file.h"
#include "qn_cipher.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_owned.h"
#include "qn_time.h"

namespace {

const char Module[] = "passwd_remote";
// Both ends format and parse with this one string, so a change must reach the two together. Only
// the day crosses the wire: an expiration at 15:30 on 3 May is sent as that date and loses its
// time of day.
const char Date_format[] = "%B %e, %Y";

using owned_text = qn_owned_text;

// Sends one user as seven items, in exactly the order load_passwd_file_remote reads them. The
// items carry no field names, so adding or moving one here means the same change there.
int send_user(int sock, const passwd_t *entry)
{
  const char *who = "send_passwd_file_remote";
  char name[QN_PASSWD_FIELD_SIZE];
  // The name is scrambled in place, so this works on a copy and leaves the list entry readable.
  // The length stops before the terminator, which keeps the copy a C string.
  memcpy(name, entry->username, sizeof name);
  encrypt_socket_data(name, static_cast<int>(strlen(name)));
  owned_text date(qn_fmt_time(entry->expiration, Date_format));
  QN_CHECK_STEP(qn_send_null_string(sock, name), who);
  QN_CHECK_STEP(qn_send_null_string(sock, ""), who);
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, entry->passwd_must_change), who);
  QN_CHECK_STEP(qn_send_null_string(sock, entry->group), who);
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, entry->num_days), who);
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, entry->locked), who);
  QN_CHECK_STEP(qn_send_null_string(sock, date.get()), who);
  return 0;
}

// A number item of the kind expected; a refusal of the whole request comes
// as a NUMERIC_RESPONSE in place of the first flag, which reads alike.
int recv_data_num(int sock, int32_t *value, bool flag)
{
  info_type_t nature;
  int32_t number = 0;
  if (int r = qn_recv_num(sock, &nature, &number))
    return r;
  // Only the first number of an answer is read with flag set; from the count onwards a
  // NUMERIC_RESPONSE is an error.
  if (nature != DATA_RESPONSE && !(flag && nature == NUMERIC_RESPONSE)) {
    eprintf("load_passwd_file_remote: expected DATA_RESPONSE, got %d\n", nature);
    return QN_WRONG_NATURE;
  }
  *value = number;
  return 0;
}

int recv_text(int sock, owned_text *text)
{
  char *received = nullptr;
  // The result is handed to its owner before the code is checked by the caller, so a buffer that
  // came with a failure is still freed.
  int r = qn_recv_null_string(sock, &received);
  text->reset(received);
  return r;
}

} // namespace

int send_passwd_file_remote(int sock)
{
  const char *who = "send_passwd_file_remote";
  passwd_list_t *list = nullptr;
  if (load_passwd_file_local(qn_passwd_file(), &list) != 0) {
    // Telling the client about the failure is itself a complete answer, hence 0 once the flag has
    // gone out.
    QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, 1), who);
    return 0;
  }
  // From here on errors are carried in r rather than left to QN_CHECK_STEP, so that the list and
  // its passwords are released on every path before the failure is reported.
  int r = qn_send_num(sock, DATA_RESPONSE, 0);
  if (r == 0)
    r = qn_send_num(sock, DATA_RESPONSE, passwd_list_count(list));
  for (passwd_list_t *node = list; node != nullptr && r == 0; node = node->next)
    r = send_user(sock, node->entry);
  free_passwd_list(&list);
  if (r != 0)
    qn_check_ret(Module, __LINE__, who, r);
  return r;
}

int load_passwd_file_remote(int lm_sock, passwd_list_t **list)
{
  const char *who = "load_passwd_file_remote";
  // The old list goes before anything is asked, so a failed request leaves the caller with an
  // empty list, not a stale one.
  free_passwd_list(list);
  QN_CHECK_STEP(send_request(lm_sock, request_t{QUARN_USER_LIST, 0, 0, 0}), who);
  int32_t flag = 0;
  QN_CHECK_STEP(recv_data_num(lm_sock, &flag, true), who);
  // Covers the server's 1 as well as a nonzero refusal code. No count follows either, so reading
  // on would wait for items that never come.
  if (flag != 0) {
    eprintf("Couldn't load the passwd file\n");
    return 1;
  }
  int32_t count = 0;
  QN_CHECK_STEP(recv_data_num(lm_sock, &count, false), who);
  if (count < 0) {
    eprintf("%s: the user count %d is not a count\n", who, count);
    return QN_WRONG_SIZE;
  }
  // Entries are made as their items arrive, never ahead from the count.
  passwd_list_t **tail = list;
  for (int32_t i = 0; i < count; i++) {
    owned_text name, passwd, group, date;
    int32_t must_change = 0, num_days = 0, locked = 0;
    QN_CHECK_STEP(recv_text(lm_sock, &name), who);
    QN_CHECK_STEP(recv_text(lm_sock, &passwd), who);
    QN_CHECK_STEP(recv_data_num(lm_sock, &must_change, false), who);
    QN_CHECK_STEP(recv_text(lm_sock, &group), who);
    QN_CHECK_STEP(recv_data_num(lm_sock, &num_days, false), who);
    QN_CHECK_STEP(recv_data_num(lm_sock, &locked, false), who);
    QN_CHECK_STEP(recv_text(lm_sock, &date), who);
    for (char *text : {name.get(), passwd.get()})
      if (text != nullptr)
        decrypt_socket_data(text, static_cast<int>(strlen(text)));
    // A missing or unreadable date ends up as 0, the value an entry has when aging is off.
    time_t expiration = date != nullptr ? qn_timeval(date.get(), Date_format) : 0;
    if (expiration < 0)
      expiration = 0;
    passwd_t entry;
    set_entry(&entry, name.get(), passwd.get(), group.get(), expiration, num_days, locked, must_change);
    // The entry has its own copy by now, so the received buffer can be wiped before its owner
    // frees it.
    if (passwd != nullptr)
      explicit_bzero(passwd.get(), strlen(passwd.get()));
    if (append_passwd_entry(tail, &entry) != 0)
      return 1;
    // Moves to the new node's empty next pointer, so the next append starts at the end of the list
    // and file order is kept.
    tail = &(*tail)->next;
  }
  return 0;
}

// Each mode ignores the other's argument: lm_sock is unused for mode 0, path for the rest. Only
// the remote branch is seen here to empty *list first.
int load_passwd_file(int lm_sock, const char *path, passwd_list_t **list, int mode)
{
  if (mode == 0)
    return load_passwd_file_local(path, list);
  return load_passwd_file_remote(lm_sock, list);
}
