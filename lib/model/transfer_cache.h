#ifndef TRANSFER_CACHE_H
#define TRANSFER_CACHE_H

// The two process-wide transfer caches that carry a batch of item summaries
// as one data block: the send cache a batch is appended to, and the receive
// cache a block is decoded from.
//
// On the wire a cache is {DATA_RESPONSE n}; when n > 0 {DATA_RESPONSE c}
// (non-zero: compressed) and, when compressed, {DATA_RESPONSE m}; then the
// n plain or m compressed bytes.

#include <cstddef>

enum {
  // Base size of the send cache and the smallest step it grows by;
  // QUARN_SERVER_CACHE raises it.
  QN_CACHE_BASE_SIZE = 102400,
  // Largest slice sent at once; QUARN_SERVER_XFER_SIZE sets it when above
  // QN_CACHE_BASE_SIZE.
  QN_CACHE_MAX_SEND = 10485760,
  // Largest block either cache holds; a peer announcing more is refused
  // before anything is allocated.
  QN_MAX_CACHE_BLOCK = 1 << 30,
};

// Empties the send cache (allocating it at first use). 0.
int qn_init_cache();
// Sends the send cache as one block: 0, or the transfer code of the failing
// step (806 when an append was refused because the cache was full).
int qn_put_cache(int sock);
// Receives one block into the receive cache and reads from its start: 0, or
// the transfer code (803 for a refused size or a failed expansion).
int qn_get_cache(int sock);

// Used by the encoders and decoders of what a cache carries.

// Appends bytes to the send cache; 0, or 806 when the cache would pass
// QN_MAX_CACHE_BLOCK (nothing is appended, and qn_put_cache refuses).
int qn_cache_append(const void *bytes, size_t len);
// Room for len more bytes at the end of the send cache, to be filled at
// once: the bytes count as held. NULL (nothing reserved) when the cache
// would pass QN_MAX_CACHE_BLOCK; qn_put_cache then refuses.
unsigned char *qn_cache_reserve(size_t len);
// The next len bytes of the received block, or NULL when fewer are left
// (nothing is consumed then).
const unsigned char *qn_cache_take(size_t len);
// The next NUL-terminated text of the received block and, when len is
// given, its length (NULL when no NUL is left in it; nothing is consumed
// then).
const char *qn_cache_take_text(size_t *len = nullptr);
// Bytes of the received block: all of them, and those not yet taken.
size_t qn_cache_received_size();
size_t qn_cache_left();

#endif
