// The wire image of an info_t, which the record transfers and the buffered
// receive both read.
#include <cstddef>

#include "client_server.h"
#include "wire_bytes.h"

void encode_info(const info_t *info, unsigned char wire[INFO_WIRE_SIZE])
{
  put32(wire + offsetof(info_t, nature), static_cast<uint32_t>(info->nature));
  put32(wire + offsetof(info_t, num), static_cast<uint32_t>(info->num));
  put_time(wire + offsetof(info_t, time_stamp), info->time_stamp);
}

void decode_info(const unsigned char wire[INFO_WIRE_SIZE], info_t *info)
{
  info->nature = static_cast<info_type_t>(get32(wire + offsetof(info_t, nature)));
  info->num = static_cast<int32_t>(get32(wire + offsetof(info_t, num)));
  info->time_stamp = static_cast<time_t>(get32(wire + offsetof(info_t, time_stamp)));
}
