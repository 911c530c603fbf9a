// The send side of the item transfer cache: items appended in their network
// form, then sent as one data block, compressed when the connection asked
// for it.
#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vector>

#include "client_server.h"
#include "qn_diag.h"
#include "qn_lzo.h"
#include "sock_transfer.h"
#include "transfer_cache_link.h"

namespace {

// Builds one block of item data in a buffer shared by the whole process and sends it over a
// socket. qn_init_cache empties the buffer, each qn_put_file_summary_item appends a record, and
// qn_put_cache sends the lot. Sending does not empty the buffer, so the next block has to start
// with qn_init_cache again. Records carry no tags or lengths: the order of the put calls is the
// format.
std::vector<unsigned char> Cache;
const size_t Max_cache_send = 10485760;

void put(const void *p, size_t n)
{
  const unsigned char *b = static_cast<const unsigned char *>(p);
  Cache.insert(Cache.end(), b, b + n);
}

void put32(uint32_t v)
{
  v = htonl(v);
  put(&v, 4);
}

void put16(uint16_t v)
{
  v = htons(v);
  put(&v, 2);
}

// A time takes eight bytes: its low 32 bits in network order, then a zero word.
void put_time(time_t t)
{
  put32(static_cast<uint32_t>(t));
  put32(0);
}

// The ending zero byte is sent too, as it is what separates texts; a null pointer goes out as an
// empty text.
void put_text(const char *s)
{
  put(s != nullptr ? s : "", strlen(s != nullptr ? s : "") + 1);
}

} // namespace

int qn_init_cache()
{
  Cache.clear();
  return 0;
}

int qn_put_file_summary_item(int, attr_desc_t **attr, int num_attr, file_summary_t *item)
{
  put_time(item->last_modified_sec);
  put_time(item->last_modified_inc);
  put_time(item->time_checked_in);
  put32(static_cast<uint32_t>(item->merge_result));
  put32(static_cast<uint32_t>(item->reserved));
  put32(static_cast<uint32_t>(item->level));
  put32(static_cast<uint32_t>(item->id));
  put32(item->mode);
  put32(item->checksum);
  const qn_boolean_t flags[8] = {item->is_dir,          item->is_a_branch, item->is_terminated,
                                 item->checked_out,     item->is_binary,   item->expand_keywords,
                                 item->meRejectedByFilter, 0};
  put(flags, 8);
  put16(static_cast<uint16_t>(item->num_branches));
  put16(static_cast<uint16_t>(item->num_states));
  put16(static_cast<uint16_t>(item->fta_index));
  put16(static_cast<uint16_t>(item->ftc_index));
  // These two bytes go as they lie in memory, without the htons of the 16-bit numbers around them.
  put(&item->open, 2);
  put16(static_cast<uint16_t>(item->numFileAttach));
  put_text(item->filename);
  put_text(item->sortname);
  put_text(item->latest_version);
  // The owner is present only for a checked-out item, so a reader has to go by the checked_out
  // flag sent earlier.
  if (item->checked_out)
    put_text(item->owner);
  // A missing array still yields num_states empty texts, which keeps the record in step with the
  // count sent above.
  for (int i = 0; i < item->num_states; i++)
    put_text(item->blessed_version != nullptr ? item->blessed_version[i] : nullptr);
  for (int i = 0; i < num_attr && attr[i] != nullptr; i++) {
    // An item without values gets zeros and empty texts of the same shape, so that the fields
    // after them stay in place.
    const attr_val_t *v = item->attr_val != nullptr ? &item->attr_val[i] : nullptr;
    switch (attr[i]->type) {
    case ONE_OF_MANY:
    case ONE_OF_MANY_STACK:
    case ONE_OF_MANY_LIST:
      put16(static_cast<uint16_t>(v ? v->oom_index : 0));
      break;
    case X_OF_MANY:
    case X_OF_MANY_LIST: {
      // One byte per choice, counted from the attribute's description and not from the item; the
      // reader needs the same description to know how many follow.
      int n = attr[i]->l_info != nullptr ? attr[i]->l_info->num_choices : 0;
      for (int c = 0; c < n; c++) {
        qn_boolean_t f = v && v->xom_selected ? v->xom_selected[c] : 0;
        put(&f, 1);
      }
      break;
    }
    case TEXT_FIELD:
    case LABEL:
    case TEXT:
    case TEXT_PANE:
      put_text(v ? v->text_string : nullptr);
      break;
    case CHECK_BOX: {
      qn_boolean_t f = v ? v->checked : 0;
      put(&f, 1);
      break;
    }
    case TIME_STAMP:
      put_time(v ? v->time_stamp : 0);
      break;
    default:
      break;
    }
  }
  return 0;
}

// Sends the unpacked size, a flag for compression, the packed size if compressed, then the bytes.
// 1000 bytes packed to 400 go as 1000, 1, 400 and 400 bytes; unpacked as 1000, 0 and 1000 bytes.
// An empty cache sends just the size 0.
int qn_put_cache(int sock)
{
  int32_t n = static_cast<int32_t>(Cache.size());
  int ret = qn_send_num(sock, DATA_RESPONSE, n);
  if (ret != 0 || n == 0)
    return ret;
  unsigned char *packed = nullptr;
  unsigned packed_len = 0;
  bool compressed = false;
  if (get_compress_status(sock)) {
    // A packed form that is no smaller is dropped and the plain bytes are sent.
    if (qn_compress(static_cast<unsigned>(n), Cache.data(), &packed_len, &packed) == 1 && packed != nullptr &&
        packed_len < static_cast<unsigned>(n)) {
      dprintf("cache compression passed [%d] [%d]\n", n, packed_len);
      compressed = true;
    } else {
      dprintf("cache compression failed [%d]\n", n);
    }
  }
  ret = qn_send_num(sock, DATA_RESPONSE, compressed ? 1 : 0);
  if (ret == 0 && compressed)
    ret = qn_send_num(sock, DATA_RESPONSE, static_cast<int32_t>(packed_len));
  const unsigned char *bytes = compressed ? packed : Cache.data();
  size_t len = compressed ? packed_len : Cache.size();
  // Large blocks go in slices of at most 10 MiB, so 25 MiB takes sends of 10, 10 and 5; the first
  // failed send ends the loop.
  for (size_t off = 0; ret == 0 && off < len;) {
    size_t slice = len - off < Max_cache_send ? len - off : Max_cache_send;
    ret = send_all(sock, bytes + off, static_cast<int32_t>(slice), 0);
    off += slice;
  }
  free(packed);
  return ret;
}
