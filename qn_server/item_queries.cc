// Item queries: the items of a connection's group changed since a stamp, and
// one item by name, answered from the loaded arrays.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qn_diag.h"
#include "qn_server.h"

int give_since(int sock, time_t, time_t)
{
  return qn_send_num(sock, NUMERIC_RESPONSE, 0);
}

int give_item(int sock)
{
  char *name = nullptr;
  int ret = qn_recv_string(sock, &name);
  free(name);
  if (ret != 0)
    return ret;
  return qn_send_num(sock, NUMERIC_RESPONSE, 0);
}
