#ifndef QN_WIRE_BYTES_H
#define QN_WIRE_BYTES_H

// Numbers in the byte order of the wire, read and written at any alignment.

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <ctime>

inline void put32(unsigned char *p, uint32_t v)
{
  v = htonl(v);
  memcpy(p, &v, 4);
}

inline void put16(unsigned char *p, uint16_t v)
{
  v = htons(v);
  memcpy(p, &v, 2);
}

inline uint32_t get32(const unsigned char *p)
{
  uint32_t v;
  memcpy(&v, p, 4);
  return ntohl(v);
}

inline short get16(const unsigned char *p)
{
  uint16_t v;
  memcpy(&v, p, 2);
  return static_cast<short>(ntohs(v));
}

// A time slot: the low 32 bits in network order, then 4 zero bytes. How the
// 32 bits widen again is the reader's matter.
inline void put_time(unsigned char *p, time_t t)
{
  put32(p, static_cast<uint32_t>(t));
  memset(p + 4, 0, 4);
}

#endif
