#include "qn_remote_env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client_server.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"

namespace {

env_table_t Env_table[] = {
  {"QUARN_UNIVERSE_DIR", nullptr, nullptr},
  {"QUARN_HOME", nullptr, nullptr},
  {"QUARN_LICENSE_DIR", nullptr, nullptr},
  {"QUARN_TMP", nullptr, nullptr},
  {"QUARN_HELP_DIR", nullptr, nullptr},
  {nullptr, nullptr, nullptr},
};

} // namespace

int retrieve_env(env_table_t *env_info)
{
  const char *fn = "retrieve_env";
  const char *local = env_info->local_env_setting != nullptr ? env_info->local_env_setting : "";
  dprintf("%s env[%s] local[%s]\n", fn, env_info->env_param, local);
  // No monitor hold: this runs at start-up, before the monitor is switched on.
  const int sock = kid_sock();
  request_t req{};
  req.nature = GET_ENVIRONMENT;
  int ret = send_request(sock, req);
  if (ret != 0) {
    qn_check_ret(fn, __LINE__, "send_request", ret);
    return ret;
  }
  ret = qn_send_null_string(sock, env_info->env_param);
  if (ret != 0) {
    qn_check_ret(fn, __LINE__, "qn_send_null_string", ret);
    return ret;
  }
  char *value = nullptr;
  ret = qn_recv_null_string(sock, &value);
  if (ret != 0) {
    free(value);
    qn_check_ret(fn, __LINE__, "qn_recv_null_string", ret);
    return ret;
  }
  size_t size = strlen(env_info->env_param) + (value != nullptr ? strlen(value) : 0) + 2;
  auto *setting = static_cast<char *>(qn_malloc(static_cast<int>(size)));
  snprintf(setting, size, "%s=%s", env_info->env_param, value != nullptr ? value : "");
  free(value);
  // The environment keeps pointing into the buffer from now on.
  putenv(setting);
  env_info->env_setting = setting;
  dprintf("%s env[%s] setting[%s]\n", fn, env_info->env_param, setting);
  return 0;
}

int qn_sync_remote_env()
{
  dprintf("qn_sync_remote_env()\n");
  int result = 0;
  for (env_table_t *e = Env_table; e->env_param != nullptr; e++) {
    dprintf("qn_sync_remote_env() Processing [%s]\n", e->env_param);
    if (e->local_env_setting == nullptr) {
      const char *v = getenv(e->env_param);
      e->local_env_setting = qn_strdup(v != nullptr ? v : "");
    }
    if (e->env_setting == nullptr)
      result |= retrieve_env(e);
  }
  return result;
}

char *qn_get_local_env(const char *env_param)
{
  if (env_param == nullptr)
    return nullptr;
  for (env_table_t *e = Env_table; e->env_param != nullptr; e++)
    if (strcmp(e->env_param, env_param) == 0)
      return e->local_env_setting;
  return nullptr;
}
