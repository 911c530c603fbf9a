// This benchmark process as a library client of a rig's server: the
// connection the client requests use, identified and subscribed to a group.
#ifndef BENCH_LIBRARY_CLIENT_H
#define BENCH_LIBRARY_CLIENT_H

#include <cstring>
#include <string>

#include "server_bench_rig.h"

#include "client_server.h"
#include "qn_attr_types.h"
#include "qn_connect.h"
#include "qn_group_kinds.h"
#include "qn_server_conn.h"
#include "qn_session.h"

namespace qnbench {

// Connects once the server greets (*sock, -1 when it did not) and
// identifies the connection by identity ("host user program pid version
// number") as the one the client requests use; false when a step failed.
inline bool connect_library_client(ServerBenchRig &rig, const std::string &identity, int *sock)
{
  const int s = rig.wait_greeting();
  *sock = s;
  if (s < 0)
    return false;
  // As the client library's connections are.
  qn_no_delay(s);
  request_t r{};
  r.nature = IDENTIFY;
  info_type_t k;
  int32_t n = 0;
  if (send_request(s, r) != 0 || qn_send_string(s, identity.c_str()) != 0 || qn_recv_num(s, &k, &n) != 0 || n <= 0)
    return false;
  set_db_sock(s, 0, n);
  return true;
}

// Connects once the server greets, identifies as program, subscribes to
// group and reads its attribute descriptors into *attr and *num_attr; false
// when a step failed.
inline bool join_group(ServerBenchRig &rig, const char *program, const char *group, attr_desc_t ***attr,
                       int *num_attr)
{
  int s = -1;
  if (!connect_library_client(rig, std::string("benchhost bench ") + program + " 4711 v5.4 0", &s))
    return false;
  char **groups = nullptr;
  int count = 0, index = -1;
  if (qn_read_groups(&groups, &count) != 0)
    return false;
  for (int i = 0; i < count; i++)
    if (strcmp(groups[i], group) == 0)
      index = i;
  qn_free_string_array(groups);
  return index >= 0 && qn_subscribe(index) == 0 && qn_get_attr_desc_array(attr, num_attr) == 0;
}

} // namespace qnbench

#endif
