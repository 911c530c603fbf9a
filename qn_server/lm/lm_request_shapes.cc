// The items each request to the login manager carries ahead of its first
// answer, as its handler reads them: the serving loop hands a connection to
// the dispatcher only once they have all come. A request missing here is
// its header alone.
#include "client_server.h"
#include "lm_connections.h"
#include "lm_request_shapes.h"
#include "wire_scan.h"

namespace {

// The old protocol's VALIDATE_USER, and how far below today's the other
// old codes lie.
const int Old_validate_user = 510;
const int Old_code_offset = 700;

void items_of(int code, wire_scan &s)
{
  if (code < 1000 && code != Old_validate_user)
    code += Old_code_offset;
  switch (code) {
  case Old_validate_user:
  case SUBSCRIBE:
  case IDENTIFY:
  case DE_REGISTER:
  case GET_USER_GROUP:
  case ADMIN_SUBSCRIBE:
    s.string();
    break;
  case GET_DB_SERVER_INFO:
    s.null_string();
    break;
  case SET_DB_SERVER_INFO:
    s.null_string() && s.null_string() && s.num() && s.num() && s.num();
    break;
  case VALIDATE_USER:
    s.string() && s.string();
    break;
  case SET_USER_PW_INFO:
    s.string() && s.string() && s.string();
    break;
  case SET_USER_INFO:
    s.string() && s.string() && s.string() && s.num() && s.num() && s.num();
    break;
  case ADMIN_HEARTBEAT:
    s.num();
    break;
  default:
    break;
  }
}

} // namespace

bool lm_request_whole(int sock, const unsigned char *bytes, size_t n)
{
  wire_scan s(bytes, n);
  // An old client may send its password again ahead of a request; that
  // string is all the dispatcher takes then.
  if (Connection[sock].mnLegacyClient) {
    wire_scan peek(bytes, n);
    info_t first;
    if (!peek.item(&first))
      return false;
    if (first.nature == STRING_RESPONSE) {
      s.string();
      return s.whole();
    }
  }
  request_t req;
  if (s.header(&req))
    items_of(req.nature, s);
  return s.whole();
}
