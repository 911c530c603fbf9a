// Web session requests of the web program.
#include "qn_z_funcs.h"

#include <cstdint>

#include "client_server.h"
#include "qn_diag.h"
#include "qn_server_conn.h"

int qn_z_connection()
{
  const char *fn = "qn_z_connection";
  int sock = server_socket();
  int r = send_request(sock, request_t{Z_CONNECTION, 0, 0, 0});
  if (r != 0) {
    qn_check_ret(fn, __LINE__, "send Z_CONNECTION", r);
    return r;
  }
  info_type_t nature;
  int32_t answer = 0;
  if ((r = qn_recv_num(sock, &nature, &answer)) != 0) {
    qn_check_ret(fn, __LINE__, "recv Z_CONNECTION", r);
    return r;
  }
  return answer;
}
