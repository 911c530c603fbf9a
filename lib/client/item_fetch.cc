// GIMME_ITEM on the server connection.
#include "item_fetch.h"

#include <cstdint>

#include "client_server.h"
#include "qn_diag.h"
#include "qn_server_conn.h"
#include "summary_netform.h"
#include "transfer_cache.h"

int fetch_item(const item_fetch_t &how, const char *name, file_summary_t **item, bool with_terminated)
{
  *item = nullptr;
  int sock = server_socket();
  int r = send_request(sock, request_t{GIMME_ITEM, 0, 0, 0});
  if (r != 0) {
    qn_check_ret(how.unit, __LINE__, "send get_info", r);
    return r;
  }
  if ((r = qn_send_string(sock, name)) != 0) {
    qn_check_ret(how.unit, __LINE__, "send issue_num", r);
    return r;
  }
  info_type_t nature;
  int32_t found = 0;
  if ((r = qn_recv_num(sock, &nature, &found)) != 0) {
    qn_check_ret(how.unit, __LINE__, "recv - get_info()", r);
    return r;
  }
  // A 0 here ends the exchange: neither the cache nor an item is read after it.
  if (found == 0)
    return 1;
  if ((r = qn_get_cache(sock)) != 0) {
    qn_check_ret(how.unit, __LINE__, "get_info", r);
    return r;
  }
  // Decoded into a local first, so that *item stays NULL when decoding fails.
  file_summary_t *got = nullptr;
  if ((r = qn_get_file_summary_item(sock, how.attr, how.attr_num, how.max_states, &got)) != 0) {
    qn_check_ret(how.unit, __LINE__, how.decode_step, r);
    return r;
  }
  // The item has been read in full by now, so dropping it leaves nothing of it on the connection.
  // It is freed here because the caller gets only NULL and 1.
  if (got->is_terminated && !with_terminated) {
    qn_free_summary_item(how.attr, got);
    return 1;
  }
  *item = got;
  return 0;
}
