// The users of the installation's password file, listed and changed
// through the login manager by the client's administration unit.
#include <cstdio>

#include "admin_requests.h"
#include "admin_rights.h"
#include "client_server.h"
#include "lm_admin.h"
#include "qn_diag.h"
#include "quarn_d.h"

namespace {

const char Module[] = "quarn_d_users";

// do_lm_admin_cmd's answer when it has no login-manager connection; it
// has then read nothing.
const int No_login_manager = 20;

const admin_request_t &row_of(int code)
{
  return *find_admin_request(code);
}

} // namespace

// A failure of the unit is reported there, under the request's name.
int serve_user_list(int sock)
{
  int ret = do_lm_admin_cmd(sock, QUARN_USER_LIST, stderr);
  if (ret != No_login_manager)
    return ret;
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, 0), "QUARN_USER_LIST");
  return 0;
}

int serve_user_change(int sock)
{
  const int code = current_admin_request();
  int ret = do_lm_admin_cmd(sock, code, stderr);
  if (ret != No_login_manager)
    return ret;
  const admin_request_t &row = row_of(code);
  QN_CHECK_STEP(read_admin_items(sock, row.items), row.name);
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, 1), row.name);
  return 0;
}
