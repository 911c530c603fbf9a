// The items each request carries ahead of its first answer, as its handler
// reads them. A request missing here is taken to be its header alone: it is
// served once the header has come, and a handler that reads more waits for
// it under the loop's limit.
#include "request_shapes.h"

#include "client_server.h"
#include "wire_scan.h"

namespace {

// The old IDENTIFY code.
const int Old_identify = 416;

void items_of(int code, wire_scan &s)
{
  switch (code) {
  case Old_identify:
  case IDENTIFY:
  case WWW_IDENTIFY:
  case Z_IDENTIFY:
  case Z_VERIFY_ZID:
  case POPUP_ISSUE:
  case NEW_ISSUE:
  case GIMME_ITEM:
  case DELETE_FILE:
  case GET_DB_FILE:
  case GET_FILE:
  case PUT_DB_FILE:
  case WWW_REMOVE_REMOTE_DIR:
  case GET_USER_GROUP:
    s.string();
    break;
  case NEW_FOLDER:
  case NEW_DIR:
  case COPY_FILE:
  case RENAME_FILE:
  case WWW_MAKE_REMOTE_DIR:
  case GIMME_THREADS:
  case VALIDATE_USER:
  case SPAWN_REMOTE_KID:
    s.string() && s.string();
    break;
  case UPLOAD_DB_FILE:
  case DOWNLOAD_DB_FILE:
    s.string() && s.num();
    break;
  case GET_ID_INFO:
  case Z_DISCONNECT:
  case REMOTE_DISCONNECT:
  case SET_VCS_DAEMON_INFO:
  case ADMIN_HEARTBEAT:
    s.num();
    break;
  case Z_STORE_FILE:
    s.num() && s.string() && s.num();
    break;
  case SET_USER_PW_INFO:
    s.string() && s.string() && s.string();
    break;
  case SET_USER_INFO:
    s.string() && s.string() && s.string() && s.num() && s.num() && s.num();
    break;
  case TALLY_PORT:
    s.null_string() && s.null_string();
    break;
  case MOD_REQUEST:
    s.counted_items();
    break;
  case MOD_UPDATE:
    s.item_block(1) && s.strings() && s.strings();
    break;
  case INTRODUCTION_COMPLETE: {
    int32_t count = 0;
    if (s.num(&count) && count != 0)
      s.item_block(count) && s.strings() && s.strings();
    break;
  }
  case RENAME_ID_INFO:
    s.num() && s.counted_items();
    break;
  default:
    break;
  }
}

} // namespace

bool request_whole(int, const unsigned char *bytes, size_t n)
{
  wire_scan s(bytes, n);
  request_t req;
  if (s.header(&req))
    items_of(req.nature, s);
  return s.whole();
}
