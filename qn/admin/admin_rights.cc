// The rights of the tool's user and the refusals of requests it may not
// send.
#include "admin_rights.h"

#include <pwd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "access_check.h"
#include "admin_attr_defs.h"
#include "attrval_files.h"
#include "access_lists.h"
#include "client_server.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_lm_connect.h"
#include "quarn_d.h"
#include "roles.h"
#include "tool_user.h"

namespace {

const char Module[] = "quarn_d_rights";
const char Admin_role[] = "%QUARN_ADMIN";

} // namespace

int read_admin_items(int sock, const char *items)
{
  bool absent = false;
  for (const char *p = items; *p != '\0'; p++) {
    int ret = 0;
    if (*p == 'n') {
      info_type_t nature;
      int32_t value = 0;
      ret = qn_recv_num(sock, &nature, &value);
    } else if (*p == 'D') {
      int issues = 0, count = 0;
      group_attr_table *defs = nullptr;
      ret = recv_group_attr_info(sock, &issues, &defs, &count);
      free_group_attr_info(&defs, &count);
    } else if (*p == 'C') {
      std::vector<choice_file_t> files;
      ret = recv_choice_files(sock, &files);
    } else {
      char *text = nullptr;
      ret = qn_recv_null_string(sock, &text);
      absent = absent || (*p == 's' && ret == 0 && text == nullptr);
      free(text);
    }
    if (ret != 0)
      return ret;
  }
  return absent ? QN_WRONG_SIZE : 0;
}

namespace {

int refusal_value(admin_refusal_t refusal)
{
  switch (refusal) {
  case ADMIN_REFUSE_ZERO:
    return 0;
  case ADMIN_REFUSE_ONE:
    return 1;
  case ADMIN_REFUSE_MINUS_ONE:
    return -1;
  case ADMIN_REFUSE_NOT_RUN:
    return 256;
  case ADMIN_REFUSE_LM_SOCKET:
    return lm_socket();
  case ADMIN_REFUSE_DB_SOCKET:
    return server_socket();
  case ADMIN_REFUSE_EDITOR_ZERO:
  case ADMIN_REFUSE_NOT_VERIFIED:
  case ADMIN_REFUSE_NOTHING:
    break;
  case ADMIN_REFUSE_EDITOR_THREE:
    return 3;
  }
  return 0;
}

// The kind and number of the refusal's answer items.
int refusal_items(admin_refusal_t refusal, info_type_t *nature)
{
  *nature = DATA_RESPONSE;
  switch (refusal) {
  case ADMIN_REFUSE_NOTHING:
    return 0;
  case ADMIN_REFUSE_EDITOR_ZERO:
  case ADMIN_REFUSE_EDITOR_THREE:
    *nature = NUMERIC_RESPONSE;
    return 1;
  case ADMIN_REFUSE_NOT_VERIFIED:
    *nature = NUMERIC_RESPONSE;
    return 2;
  default:
    return 1;
  }
}

// The tables as they are now: a rule or role written since the last
// request counts.
void read_tables_again()
{
  reload_roles();
  reload_access_list();
}

bool account_owns_universe(const char *user)
{
  struct stat st;
  if (stat(qn_universe_dir(), &st) != 0)
    return false;
  struct passwd *pw = getpwnam(user);
  return pw != nullptr && pw->pw_uid == st.st_uid;
}

} // namespace

const char *refused_user()
{
  const char *user = proved_tool_user();
  return user != nullptr ? user : "a tool user nobody proved";
}

bool tool_may(const char *operation)
{
  if (proved_tool_user() == nullptr)
    return false;
  read_tables_again();
  return check_access(operation) == 0;
}

bool tool_is_administrator()
{
  const char *user = proved_tool_user();
  if (user == nullptr)
    return false;
  read_tables_again();
  return user_in_role(Admin_role) == 1 || account_owns_universe(user);
}

bool tool_owns_lm_dir()
{
  const char *user = proved_tool_user();
  struct stat st;
  if (user == nullptr || stat(qn_license_dir(), &st) != 0)
    return false;
  struct passwd *pw = getpwnam(user);
  return pw != nullptr && pw->pw_uid == st.st_uid;
}

bool admin_right_holds(const admin_request_t &row)
{
  switch (row.right) {
  case ADMIN_RIGHT_ANYONE:
    return true;
  case ADMIN_RIGHT_PROVED:
    return proved_tool_user() != nullptr;
  case ADMIN_RIGHT_ACCESS:
    return tool_may(row.operation);
  case ADMIN_RIGHT_ROLE:
    return tool_is_administrator();
  }
  return false;
}

int refuse_admin_request(int sock, const admin_request_t &row)
{
  eprintf("%s: %s refused for %s\n", QUARN_D_PROG_ID, row.name, refused_user());
  QN_CHECK_STEP(read_admin_items(sock, row.items), row.name);
  info_type_t nature;
  const int items = refusal_items(row.refusal, &nature);
  for (int i = 0; i < items; i++)
    QN_CHECK_STEP(qn_send_num(sock, nature, refusal_value(row.refusal)), row.name);
  return 0;
}
