// Server time and group list requests over the process's server connection.
#include "qn_server_time.h"

#include <cstdint>
#include <cstdio>

#include "client_server.h"
#include "qn_diag.h"
#include "qn_server_conn.h"

namespace {

const char *const Module = "qn_server_time";

void check_ret(int line, const char *what, int ret)
{
  perror(nullptr);
  eprintf("CHECK_RET in %s, line %d: %s, ret=%d\n", Module, line, what, ret);
}

request_t make_request(request_type_t nature)
{
  request_t r{};
  r.nature = nature;
  return r;
}

} // namespace

int qn_get_server_time(time_t *num)
{
  if (server_status_flag()) {
    *num = time(nullptr);
    return 0;
  }
  int sock = server_socket();
  int ret = send_request(sock, make_request(SERVER_TIME));
  if (ret != 0) {
    check_ret(__LINE__, "qn_get_server_time", ret);
    return ret;
  }
  info_type_t nature;
  int32_t value = 0;
  ret = qn_recv_num(sock, &nature, &value);
  if (ret != 0) {
    check_ret(__LINE__, "qn_get_server_time", ret);
    return ret;
  }
  // Seconds travel in 32 bits; read without sign so that times past 2038
  // stay in order, as the time slots of requests do.
  *num = static_cast<time_t>(static_cast<uint32_t>(value));
  return 0;
}

int qn_get_groups(char ***group, int *num_groups)
{
  int sock = server_socket();
  int ret = send_request(sock, make_request(GIMME_GROUPS));
  if (ret != 0) {
    check_ret(__LINE__, "qn_get_groups", ret);
    return ret;
  }
  char **list = nullptr;
  int32_t count = 0;
  ret = qn_recv_string_array(sock, &list, &count);
  if (ret != 0) {
    check_ret(__LINE__, "qn_get_groups", ret);
    return ret;
  }
  *group = list;
  *num_groups = count;
  return 0;
}
