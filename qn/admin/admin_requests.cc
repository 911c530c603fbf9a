// The dispatcher of the administration tool's requests: the row of the
// code, the right of the tool's user, then the handler or the refusal.
#include "admin_requests.h"

#include <cstdlib>

#include "admin_rights.h"
#include "attrval_files.h"
#include "client_server.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "quarn_d.h"
#include "serve_loop.h"
#include "table_editors.h"

namespace {

const admin_request_t Requests[] = {
#define QN_ADMIN_REQUEST(code, name, serve, right, operation, items, refusal) \
  {code, name, serve, #serve, ADMIN_RIGHT_##right, operation, items, ADMIN_REFUSE_##refusal},
#include "admin_request_table.def"
#undef QN_ADMIN_REQUEST
};

int Current_code = 0;

} // namespace

const admin_request_t *admin_requests(int *count)
{
  *count = static_cast<int>(sizeof Requests / sizeof Requests[0]);
  return Requests;
}

const admin_request_t *find_admin_request(int code)
{
  for (const admin_request_t &r : Requests)
    if (r.code == code)
      return &r;
  return nullptr;
}

int current_admin_request()
{
  return Current_code;
}

int handle_request(int sock)
{
  request_t req{};
  if (recv_request(sock, &req) != 0) {
    eprintf("*** %s ... problem receiving\n", get_prog_name());
    exit(QUARN_D_EXIT_FAILURE);
  }
  const admin_request_t *r = find_admin_request(req.nature);
  if (r == nullptr) {
    dprintf("HUH?!  %d\n", static_cast<int>(req.nature));
    eprintf("handle_request: The client on socket %d just\n", sock);
    eprintf("    sent a bizzarre request... %d\n", static_cast<int>(req.nature));
    return 0;
  }
  dprintf("handle_request: %s\n", r->name);
  Current_code = r->code;
  int ret = admin_right_holds(*r) ? r->serve(sock) : refuse_admin_request(sock, *r);
  Current_code = 0;
  // The loop's wait limit ran out inside the request: reported here, once.
  if (ret == QN_WAIT_LIMIT_PASSED)
    eprintf("handle_request: the tool on socket %d held %s past %d seconds; the request is dropped\n", sock, r->name,
            SERVE_REQUEST_LIMIT);
  return ret;
}
