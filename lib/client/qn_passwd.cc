// User and password requests of a client.
#include "qn_passwd.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <sys/socket.h>
#include <sys/time.h>

#include "client_server.h"
#include "qn_cipher.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_lm_connect.h"
#include "qn_owned.h"
#include "qn_server_conn.h"

// A caller must never read a lost connection as a validation result.
static_assert(static_cast<int>(INVALID_INPUT) < static_cast<int>(QN_SEND_FAILED));

namespace {

const char Module[] = "qn_passwd";

const char No_server_line[] = "Neither the quarn_lm nor database server is running.";

using owned_text = qn_owned_text;

// The login manager's connection, else the central server's, which relays.
int passwd_socket()
{
  if (int sock = lm_socket())
    return sock;
  return server_socket();
}

// The lines are the program's own: their line ends stand in the format,
// where the log writer keeps them.
int no_connection(const char *first_line)
{
  eprintf("%s\n", first_line);
  eprintf("%s\n", No_server_line);
  return 1;
}

int wait_seconds()
{
  const char *v = getenv("QUARN_PASSWD_REQ_TO");
  if (v == nullptr || *v == '\0')
    return QN_PASSWD_WAIT_DEFAULT;
  char *end = nullptr;
  long n = strtol(v, &end, 10);
  if (*end != '\0' || n < 1 || n > 3600) {
    eprintf("QUARN_PASSWD_REQ_TO: expected 1 to 3600 seconds, got '%s'; using %d.\n", v, QN_PASSWD_WAIT_DEFAULT);
    return QN_PASSWD_WAIT_DEFAULT;
  }
  return static_cast<int>(n);
}

// Bounds every receive of an answer; the socket's own wait comes back
// afterwards, and a shorter one set by the caller stays in force.
class AnswerWait {
 public:
  explicit AnswerWait(int sock) : sock_(sock)
  {
    socklen_t len = sizeof old_;
    if (getsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &old_, &len) != 0)
      return;
    timeval bound{wait_seconds(), 0};
    if ((old_.tv_sec != 0 || old_.tv_usec != 0) && timercmp(&old_, &bound, <))
      return;
    changed_ = setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) == 0;
  }
  ~AnswerWait()
  {
    if (changed_)
      setsockopt(sock_, SOL_SOCKET, SO_RCVTIMEO, &old_, sizeof old_);
  }
  AnswerWait(const AnswerWait &) = delete;
  AnswerWait &operator=(const AnswerWait &) = delete;

 private:
  int sock_;
  timeval old_{};
  bool changed_ = false;
};

// A user name or password as it travels: its first 16 characters in a
// zero-filled field, each scrambled (a zero byte stays zero, so the field
// stays a C text). Wiped when it goes out of scope.
class CredentialField {
 public:
  explicit CredentialField(const char *text)
  {
    size_t n = text != nullptr ? strnlen(text, QN_CREDENTIAL_TEXT_MAX) : 0;
    if (n > 0)
      memcpy(bytes_, text, n);
    encrypt_socket_data(bytes_, static_cast<int>(n));
  }
  ~CredentialField() { explicit_bzero(bytes_, sizeof bytes_); }
  CredentialField(const CredentialField &) = delete;
  CredentialField &operator=(const CredentialField &) = delete;
  const char *text() const { return bytes_; }

 private:
  char bytes_[QN_CREDENTIAL_TEXT_MAX + 1] = {};
};

int send_header(int sock, request_type_t code)
{
  return send_request(sock, request_t{code, 0, 0, 0});
}

// The header and the two scrambled fields; the fields are wiped on return,
// whatever happened to the send.
int send_credentials(int sock, request_t header, const char *user, const char *password)
{
  CredentialField user_field(user);
  CredentialField password_field(password);
  if (int r = send_request(sock, header))
    return r;
  if (int r = qn_send_string(sock, user_field.text()))
    return r;
  return qn_send_string(sock, password_field.text());
}

int recv_number(int sock, int32_t *value, const char *who)
{
  AnswerWait wait(sock);
  info_type_t nature;
  int32_t number = 0;
  if (int r = qn_recv_num(sock, &nature, &number))
    return r;
  if (nature != NUMERIC_RESPONSE) {
    eprintf("%s: expected NUMERIC_RESPONSE, got %d\n", who, nature);
    return QN_WRONG_NATURE;
  }
  *value = number;
  return 0;
}

int recv_text(int sock, owned_text *text)
{
  AnswerWait wait(sock);
  char *received = nullptr;
  int r = qn_recv_string(sock, &received);
  text->reset(received);
  return r;
}

// Requests that carry nothing and are answered by one number.
int ask_number(request_type_t code, const char *first_line, const char *who, int *value)
{
  *value = 0;
  int sock = passwd_socket();
  if (sock == 0)
    return no_connection(first_line);
  QN_CHECK_STEP(send_header(sock, code), who);
  int32_t number = 0;
  QN_CHECK_STEP(recv_number(sock, &number, who), who);
  *value = number;
  dprintf("%s: [%d]\n", who, number);
  return 0;
}

// VALIDATE_USER on a connection: the user's password proved, answered by
// one number.
int validate_on(int sock, const char *user, const char *password, const char *who)
{
  if (sock == 0)
    return no_connection("Unable to validate user/password.");
  QN_CHECK_STEP(send_credentials(sock, request_t{VALIDATE_USER, 0, 0, 0}, user, password), who);
  int32_t result = 0;
  QN_CHECK_STEP(recv_number(sock, &result, who), who);
  dprintf("%s: validation result [%d]\n", who, result);
  return result;
}

} // namespace

int qn_validate_user(const char *user, const char *password)
{
  return validate_on(passwd_socket(), user, password, "qn_validate_user");
}

int qn_validate_user_at_server(const char *user, const char *password)
{
  return validate_on(server_socket(), user, password, "qn_validate_user_at_server");
}

int qn_passwd_file_exists(int *exists)
{
  return ask_number(PASSWD_FILE_EXISTS, "Unable to determine if passwd file exists.", "qn_passwd_file_exists",
                    exists);
}

int qn_user_group(const char *user, char **group)
{
  const char *who = "qn_user_group";
  int sock = passwd_socket();
  if (sock == 0)
    return no_connection("Unable to determine user group.");
  QN_CHECK_STEP(send_header(sock, GET_USER_GROUP), who);
  QN_CHECK_STEP(qn_send_string(sock, user), who);
  owned_text text;
  QN_CHECK_STEP(recv_text(sock, &text), who);
  dprintf("%s: group [%s]\n", who, text.get());
  bool empty = *text == '\0';
  *group = text.release();
  return empty ? 1 : 0;
}

int qn_GetLmInfo(char **addresses)
{
  const char *who = "qn_GetLmInfo";
  int sock = lm_socket();
  if (sock == 0) {
    eprintf("%s: Unable to obtain the quarn_lm information.\n", who);
    eprintf("%s: The quarn_lm does not seem to be running.\n", who);
    return 1;
  }
  QN_CHECK_STEP(send_header(sock, GET_LM_INFO), who);
  owned_text text;
  QN_CHECK_STEP(recv_text(sock, &text), who);
  dprintf("%s: [%s]\n", who, text.get());
  bool empty = *text == '\0';
  *addresses = text.release();
  return empty ? 1 : 0;
}

int qn_pwd_mode(int *mode)
{
  return ask_number(GET_PWD_MODE, "Unable to determine user group.", "qn_pwd_mode", mode);
}

int qn_set_passwd(const char *user, const char *password, const char *group)
{
  const char *who = "qn_set_passwd";
  int sock = passwd_socket();
  if (sock == 0)
    return no_connection("Unable to determine user group.");
  QN_CHECK_STEP(send_credentials(sock, request_t{SET_USER_PW_INFO, 0, 0, 0}, user, password), who);
  QN_CHECK_STEP(qn_send_string(sock, group), who);
  int32_t result = 0;
  QN_CHECK_STEP(recv_number(sock, &result, who), who);
  dprintf("%s: [%d]\n", who, result);
  return result;
}

int qn_set_user(const char *user, const char *password, const char *group, int aging_days, int locked,
                int must_change)
{
  const char *who = "qn_set_user";
  int sock = passwd_socket();
  if (sock == 0)
    return no_connection("Unable to determine user group.");
  const time_t now = time(nullptr);
  QN_CHECK_STEP(send_credentials(sock, request_t{SET_USER_INFO, 0, now, now}, user, password), who);
  QN_CHECK_STEP(qn_send_string(sock, group), who);
  for (int number : {aging_days, locked, must_change})
    QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, number), who);
  int32_t result = 0;
  QN_CHECK_STEP(recv_number(sock, &result, who), who);
  dprintf("%s: [%d]\n", who, result);
  return result;
}
