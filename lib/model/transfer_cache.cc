// The send and receive caches for batches of item summaries.
#include "transfer_cache.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "client_server.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_lzo.h"
#include "qn_owned.h"
#include "sock_transfer.h"

namespace {

// Collects outgoing bytes in one growing buffer and sends them as a block, and receives such a
// block into a second buffer that is read from front to back. Both buffers are shared by all
// callers, so there is one batch per direction at a time. To send, qn_init_cache empties the
// buffer, qn_cache_reserve and qn_cache_append fill it, and qn_put_cache transmits it without
// emptying it. To receive, qn_get_cache loads a block, and the take functions return pointers into
// it that the next qn_get_cache invalidates.
const char Module[] = "transfer_cache";

// Send cache.
char *Put_cache_head = nullptr;
char *Put_cache = nullptr;
int Put_cache_size = 0;
int Put_current_cache_size = 0;
int Put_cache_base_size = QN_CACHE_BASE_SIZE;
int Max_cache_send = QN_CACHE_MAX_SEND;
// An append was refused since the last qn_init_cache: the batch is not
// whole and must not be sent.
bool Put_cache_overflow = false;

// Receive cache: the buffer keeps the size of the largest block received.
char *Get_cache_head = nullptr;
char *Get_cache = nullptr;
int Get_cache_size = 0;
int Get_cache_len = 0; // bytes of the current block

// A positive decimal setting, or 0 when unset or not a number in range.
long env_number(const char *name)
{
  const char *v = getenv(name);
  if (v == nullptr || *v == '\0')
    return 0;
  char *end = nullptr;
  errno = 0;
  long n = strtol(v, &end, 10);
  // Requiring end to move rejects text without digits, but digits followed by other characters are
  // accepted: "64k" gives 64.
  if (errno != 0 || end == v || n <= 0 || n > INT_MAX)
    return 0;
  return n;
}

void read_settings()
{
  long slice = env_number("QUARN_SERVER_XFER_SIZE");
  // A setting can only raise the slice above the base size; smaller values are ignored.
  if (slice > QN_CACHE_BASE_SIZE)
    Max_cache_send = static_cast<int>(slice);
  long base = env_number("QUARN_SERVER_CACHE");
  if (base > QN_CACHE_BASE_SIZE && base <= QN_MAX_CACHE_BLOCK)
    Put_cache_base_size = static_cast<int>(base);
}

} // namespace

int qn_init_cache()
{
  // The settings are read only here, when the buffer is first made, so later changes to the
  // environment have no effect.
  if (Put_cache_head == nullptr) {
    read_settings();
    Put_cache_head = static_cast<char *>(qn_calloc(Put_cache_base_size, 1));
    Put_cache_size = Put_cache_base_size;
  }
  Put_cache = Put_cache_head;
  Put_current_cache_size = 0;
  Put_cache_overflow = false;
  return 0;
}

// The returned pointer holds only until the next reservation, which may move the buffer.
unsigned char *qn_cache_reserve(size_t len)
{
  if (Put_cache_head == nullptr)
    qn_init_cache();
  // Comparing with the room left avoids adding to len, which could wrap, and makes the cast to int
  // below lossless.
  if (len > static_cast<size_t>(QN_MAX_CACHE_BLOCK - Put_current_cache_size)) {
    eprintf("qn_cache_reserve: ERROR - cache would pass %d bytes; %zu bytes refused\n", QN_MAX_CACHE_BLOCK, len);
    Put_cache_overflow = true;
    return nullptr;
  }
  int needed = Put_current_cache_size + static_cast<int>(len);
  if (needed > Put_cache_size) {
    // Growing by a further base size spares a reallocation for every small append. The cap cannot
    // cut below needed, which passed the limit check above.
    int64_t grown = std::min<int64_t>(int64_t{needed} + Put_cache_base_size, QN_MAX_CACHE_BLOCK);
    Put_cache_size = static_cast<int>(grown);
    Put_cache_head = static_cast<char *>(qn_realloc(Put_cache_head, Put_cache_size));
    // The reallocation may have moved the buffer, so the write position is rebuilt from the byte
    // count.
    Put_cache = Put_cache_head + Put_current_cache_size;
    dprintf("Increasing cache size to %d.\n", Put_cache_size);
  }
  auto *at = reinterpret_cast<unsigned char *>(Put_cache);
  Put_cache += len;
  Put_current_cache_size = needed;
  return at;
}

int qn_cache_append(const void *bytes, size_t len)
{
  unsigned char *at = qn_cache_reserve(len);
  if (at == nullptr)
    return QN_ZERO_SEND;
  if (len > 0)
    memcpy(at, bytes, len);
  return 0;
}

int qn_put_cache(int sock)
{
  const char *who = "qn_put_cache";
  if (Put_cache_overflow) {
    eprintf("%s: ERROR - the batch did not fit the cache; nothing sent\n", who);
    return QN_ZERO_SEND;
  }
  int n = Put_current_cache_size;
  // The order on the wire is size, compression flag, packed length if the flag is set, then the
  // bytes; qn_get_cache reads the same sequence. An empty batch is just the size 0.
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, n), who);
  if (n == 0)
    return 0;

  // Unlike a plain data block, a cache of any size is offered to compression.
  qn_owned<unsigned char> packed;
  unsigned packed_len = 0;
  int compressed = 0;
  if (get_compress_status(sock)) {
    unsigned char *out = nullptr;
    compressed = qn_compress(static_cast<unsigned>(n), Put_cache_head, &packed_len, &out);
    packed.reset(out);
    if (compressed)
      dprintf("cache compression passed [%d] [%d]\n", n, static_cast<int>(packed_len));
    else
      dprintf("cache compression failed [%d]\n", n);
  }
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, compressed), who);
  const char *bytes = Put_cache_head;
  int len = n;
  if (compressed) {
    len = static_cast<int>(packed_len);
    bytes = reinterpret_cast<const char *>(packed.get());
    QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, len), who);
  }
  for (int sent = 0; sent < len;) {
    // With 2500 bytes and a limit of 1000, the slices are 1000, 1000 and 500.
    int slice = std::min(len - sent, Max_cache_send);
    QN_CHECK_STEP(send_all(sock, bytes + sent, slice, 0), who);
    sent += slice;
  }
  return 0;
}

int qn_get_cache(int sock)
{
  const char *who = "qn_get_cache";
  Get_cache = Get_cache_head;
  // Stays 0 until a block is complete, so after any failure the take functions find nothing.
  Get_cache_len = 0;
  info_type_t nature;
  int32_t n = 0;
  QN_CHECK_STEP(qn_recv_num(sock, &nature, &n), who);
  if (n == 0)
    return 0;
  if (n < 0 || n > QN_MAX_CACHE_BLOCK) {
    eprintf("%s: Wrong size: %d\n", who, n);
    qn_check_ret(Module, __LINE__, who, QN_WRONG_SIZE);
    return QN_WRONG_SIZE;
  }
  int32_t flag = 0;
  QN_CHECK_STEP(qn_recv_num(sock, &nature, &flag), who);
  int32_t m = 0;
  if (flag != 0) {
    QN_CHECK_STEP(qn_recv_num(sock, &nature, &m), who);
    // A packed length above the compressor's bound for n bytes cannot be genuine, and it is
    // refused before memory is allocated for it.
    if (m < 1 || static_cast<unsigned>(m) > qn_compress_bound(static_cast<unsigned>(n))) {
      eprintf("%s: Wrong size: %d, %d\n", who, m, n);
      qn_check_ret(Module, __LINE__, who, QN_WRONG_SIZE);
      return QN_WRONG_SIZE;
    }
  }
  if (n > Get_cache_size) {
    // The old contents are not needed, so the buffer is freed and made anew instead of being
    // copied by a reallocation.
    free(Get_cache_head);
    Get_cache_head = static_cast<char *>(qn_malloc(n));
    Get_cache_size = n;
  }
  Get_cache = Get_cache_head;
  if (flag == 0) {
    QN_CHECK_STEP(recv_all(sock, Get_cache_head, n, 0), who);
    Get_cache_len = n;
    return 0;
  }
  qn_owned<unsigned char> packed(static_cast<unsigned char *>(qn_malloc(m)));
  QN_CHECK_STEP(recv_all(sock, packed.get(), m, 0), who);
  // Goes in as the room available and comes back as the bytes produced, which must equal the
  // announced size.
  unsigned expanded = static_cast<unsigned>(n);
  int ok = qn_decompress(&expanded, Get_cache_head, static_cast<unsigned>(m), packed.get());
  if (!ok || expanded != static_cast<unsigned>(n)) {
    // Nothing of a block that did not expand whole is decoded.
    eprintf("Decompress failed [%d], [%d]\n", static_cast<int>(expanded), n);
    qn_check_ret(Module, __LINE__, who, QN_WRONG_SIZE);
    return QN_WRONG_SIZE;
  }
  Get_cache_len = n;
  return 0;
}

const unsigned char *qn_cache_take(size_t len)
{
  // A refused take leaves the position unchanged. A length of 0 succeeds even at the end of the
  // block.
  if (len > qn_cache_left())
    return nullptr;
  const char *p = Get_cache;
  Get_cache += len;
  return reinterpret_cast<const unsigned char *>(p);
}

const char *qn_cache_take_text(size_t *len)
{
  size_t left = qn_cache_left();
  if (left == 0)
    return nullptr;
  // The search is limited to the bytes left, so a text without its NUL cannot run on into remains
  // of an earlier, larger block.
  const void *nul = memchr(Get_cache, '\0', left);
  if (nul == nullptr)
    return nullptr;
  const char *text = Get_cache;
  // Steps past the NUL: for "ab" the position moves 3 bytes and *len becomes 2.
  Get_cache = static_cast<char *>(const_cast<void *>(nul)) + 1;
  if (len != nullptr)
    *len = static_cast<size_t>(Get_cache - text) - 1;
  return text;
}

size_t qn_cache_received_size()
{
  return static_cast<size_t>(Get_cache_len);
}

size_t qn_cache_left()
{
  if (Get_cache_head == nullptr)
    return 0;
  return static_cast<size_t>(Get_cache_len - (Get_cache - Get_cache_head));
}
