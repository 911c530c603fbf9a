/*
 * Walks a read position over a request's bytes, and only bytes() moves it. Fixed-size headers are
 * decoded after bytes() has confirmed they are all there; the sizes of strings and blocks come out
 * of those headers and are range-checked before the data is skipped. Both failure flags stick, so
 * a caller may chain steps and ask whole() once at the end.
 */
#include "wire_scan.h"

#include "qn_lzo.h"
#include "transfer_cache.h"
#include "wire_bytes.h"

bool wire_scan::bytes(size_t n)
{
  if (!usable())
    return false;
  if (n > left_) {
    short_ = true;
    return false;
  }
  at_ += n;
  left_ -= n;
  return true;
}

bool wire_scan::header(request_t *req)
{
  const unsigned char *start = at_;
  if (!bytes(REQUEST_WIRE_SIZE))
    return false;
  decode_request(start, req);
  return true;
}

bool wire_scan::item(info_t *info)
{
  const unsigned char *start = at_;
  if (!bytes(INFO_WIRE_SIZE))
    return false;
  decode_info(start, info);
  return true;
}

bool wire_scan::num(int32_t *value)
{
  info_t info;
  if (!item(&info))
    return false;
  if (value != nullptr)
    *value = info.num;
  return true;
}

bool wire_scan::string(bool null_allowed)
{
  info_t info;
  if (!item(&info))
    return false;
  if (info.nature != STRING_RESPONSE || info.num < (null_allowed ? 0 : 1) || info.num > QN_MAX_WIRE_STRING)
    return bad();
  return bytes(static_cast<size_t>(info.num));
}

bool wire_scan::strings()
{
  int32_t count = 0;
  if (!num(&count))
    return false;
  if (count < 0 || count > QN_MAX_WIRE_ARRAY)
    return bad();
  for (int32_t i = 0; i < count; i++)
    if (!string())
      return false;
  return true;
}

bool wire_scan::item_block(int32_t count)
{
  if (count < 0 || count > QN_MAX_WIRE_ARRAY)
    return bad();
  if (count == 0)
    return usable();
  int32_t size = 0, packed = 0;
  if (!num(&size))
    return false;
  if (size == 0)
    return true;
  // A size out of range marks the scan malformed before the next number is read. A num() that
  // fails here has already left the scan unusable, so its failure is passed on without calling
  // bad().
  if (size < 0 || size > QN_MAX_CACHE_BLOCK || !num(&packed))
    return size < 0 || size > QN_MAX_CACHE_BLOCK ? bad() : false;
  if (packed == 0)
    return bytes(static_cast<size_t>(size));
  int32_t len = 0;
  if (!num(&len))
    return false;
  if (len < 1 || static_cast<unsigned>(len) > qn_compress_bound(static_cast<unsigned>(size)))
    return bad();
  return bytes(static_cast<size_t>(len));
}

bool wire_scan::counted_items()
{
  int32_t count = 0;
  return num(&count) && item_block(count);
}
