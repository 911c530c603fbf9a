// Web session requests of the web program.
#include "qn_z_funcs.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client_answers.h"
#include "client_server.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_release.h"
#include "qn_server_conn.h"

namespace {

// Each request here is one conversation on the connection from server_socket(): a request code,
// then its arguments, then the answers, in a fixed order that the server must match. QN_CHECK_STEP
// ends a function at the first failed step, so the steps after it are not run. The two local
// helpers receive the numbers and texts of the answers.
const char Module[] = "qn_z_funcs";

int recv_number(int sock, int32_t *value)
{
  // The kind of the received item is dropped; callers get only the number and the transfer code.
  info_type_t nature;
  return qn_recv_num(sock, &nature, value);
}

// A received text into *out (freed first); "" when the step failed.
int recv_text(int sock, char **out)
{
  // Since the old text is freed, *out must be null or a heap text on entry.
  free(*out);
  *out = nullptr;
  int r = qn_recv_string(sock, out);
  // A failed receive still leaves a text that the caller can free, while r keeps the failure.
  if (r != 0 || *out == nullptr) {
    free(*out);
    *out = qn_strdup("");
  }
  return r;
}

} // namespace

int qn_z_connection()
{
  const char *who = "qn_z_connection";
  int sock = server_socket();
  QN_CHECK_STEP(qn_send_request_code(sock, Z_CONNECTION), who);
  int32_t answer = 0;
  QN_CHECK_STEP(recv_number(sock, &answer), who);
  return answer;
}

int qn_z_disconnect(int slot)
{
  const char *who = "qn_z_disconnect";
  int sock = server_socket();
  QN_CHECK_STEP(qn_send_request_code(sock, Z_DISCONNECT), who);
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, slot), who);
  int32_t answer = 0;
  QN_CHECK_STEP(recv_number(sock, &answer), who);
  return answer;
}

int qn_z_identify(const char *program, const char *host, int pid, const char *user, char *zid, size_t zid_size,
                  int lm_minutes, int active_minutes, char **error)
{
  const char *who = "qn_z_identify";
  if (zid != nullptr && zid_size > 0)
    zid[0] = '\0';
  *error = nullptr;
  const char *prog = program != nullptr && *program != '\0' ? program : "Mystery-guest";
  char identity[1024];
  // With host "web1", user "ann", no program and pid 42 this gives "web1 ann Mystery-guest 42, "
  // followed by the release and " 0". snprintf cuts a longer identity to 1023 bytes.
  snprintf(identity, sizeof identity, "%s %s %s %d, %s %d", host != nullptr ? host : "(unknown)",
           user != nullptr ? user : "", prog, pid, QN_RELEASE, 0);

  int sock = server_socket();
  QN_CHECK_STEP(qn_send_request_code(sock, Z_IDENTIFY), who);
  QN_CHECK_STEP(qn_send_string(sock, identity), who);
  int32_t number = 0;
  QN_CHECK_STEP(recv_number(sock, &number), who);
  // Zero means refused, and the reasons follow instead of the session steps. The 1 returned equals
  // Z_LOGIN_REQUIRED, but *error stays null when the identity was accepted.
  if (number == 0) {
    QN_CHECK_STEP(recv_text(sock, error), who);
    return 1;
  }
  QN_CHECK_STEP(qn_send_string(sock, user != nullptr ? user : ""), who);
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, lm_minutes), who);
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, active_minutes), who);
  int32_t status = 0;
  QN_CHECK_STEP(recv_number(sock, &status), who);
  char *id = nullptr;
  // The code is kept in r and checked only after id is freed, because QN_CHECK_STEP would return
  // past the free.
  int r = recv_text(sock, &id);
  if (r == 0 && zid != nullptr && zid_size > 0)
    snprintf(zid, zid_size, "%s", id);
  free(id);
  QN_CHECK_STEP(r, who);
  return status;
}

int qn_z_verify_zid(const char *zid, char **user, int *slot, char **fs_file)
{
  const char *who = "qn_z_verify_zid";
  *user = nullptr;
  *fs_file = nullptr;
  *slot = 0;
  int sock = server_socket();
  QN_CHECK_STEP(qn_send_request_code(sock, Z_VERIFY_ZID), who);
  QN_CHECK_STEP(qn_send_string(sock, zid != nullptr ? zid : ""), who);
  int32_t result = 0, number = 0;
  QN_CHECK_STEP(recv_number(sock, &result), who);
  QN_CHECK_STEP(recv_text(sock, user), who);
  // The slot number waits in a local until the last text has arrived, so a failure leaves *slot at
  // 0, though *user may already hold a text to free.
  QN_CHECK_STEP(recv_number(sock, &number), who);
  QN_CHECK_STEP(recv_text(sock, fs_file), who);
  *slot = number;
  return result;
}

int z_store_file(int slot, const char *path, int kind, char **name)
{
  const char *who = "z_store_file";
  *name = nullptr;
  int sock = server_socket();
  QN_CHECK_STEP(qn_send_request_code(sock, Z_STORE_FILE), who);
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, slot), who);
  QN_CHECK_STEP(qn_send_string(sock, path != nullptr ? path : ""), who);
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, kind), who);
  // A refusal by the server also ends in 0; only an empty *name shows it.
  QN_CHECK_STEP(recv_text(sock, name), who);
  return 0;
}
