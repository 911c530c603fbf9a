// Item queries: the items of a connection's group changed since a stamp, and
// one item by name, answered from the loaded arrays in one cache block.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qn_diag.h"
#include "qn_server.h"
#include "summary_netform.h"
#include "transfer_cache.h"

namespace {

int check(const char *what, int line, int ret)
{
  if (ret != 0) {
    qn_check_ret("item_queries", line, what, ret);
  }
  return ret;
}

bool newer(const file_summary_t *item, time_t sec, time_t inc)
{
  long long s = static_cast<int32_t>(sec), i = static_cast<int32_t>(inc);
  return s < item->last_modified_sec || (s == item->last_modified_sec && i < item->last_modified_inc);
}

} // namespace

// A connection that has not subscribed to a group is answered 0 items.
int give_since(int sock, time_t sec, time_t inc)
{
  int g = conn_group(sock);
  int count = 0;
  if (g >= 0)
    for (file_summary_t **p = Groups[g].items; *p != nullptr; p++)
      if (newer(*p, sec, inc))
        count++;
  int ret = qn_send_num(sock, NUMERIC_RESPONSE, count);
  if (ret != 0 || count == 0)
    return check("give_since", __LINE__, ret);
  const group_t &grp = Groups[g];
  qn_init_cache();
  for (file_summary_t **p = grp.items; *p != nullptr; p++)
    if (newer(*p, sec, inc))
      qn_put_file_summary_item(sock, grp.attr, grp.attr_num, *p);
  return check("give_since", __LINE__, qn_put_cache(sock));
}

int give_item(int sock)
{
  char *name = nullptr;
  int ret = qn_recv_string(sock, &name);
  if (ret != 0) {
    free(name);
    return check("give_item", __LINE__, ret);
  }
  int g = conn_group(sock);
  file_summary_t *found = nullptr;
  for (file_summary_t **p = g >= 0 ? Groups[g].items : nullptr; p != nullptr && *p != nullptr; p++) {
    if ((*p)->filename != nullptr && strcmp((*p)->filename, name) == 0) {
      found = *p;
      break;
    }
  }
  free(name);
  if (found == nullptr)
    return check("give_item", __LINE__, qn_send_num(sock, NUMERIC_RESPONSE, 0));
  ret = qn_send_num(sock, NUMERIC_RESPONSE, 1);
  if (ret != 0)
    return check("give_item", __LINE__, ret);
  qn_init_cache();
  qn_put_file_summary_item(sock, Groups[g].attr, Groups[g].attr_num, found);
  return check("give_item", __LINE__, qn_put_cache(sock));
}
