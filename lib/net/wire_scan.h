#ifndef QN_WIRE_SCAN_H
#define QN_WIRE_SCAN_H

// Reading the bytes of a request as they wait in a socket, without taking
// them: whether the whole request has arrived. A serving loop asks before it
// hands a connection to its dispatcher, so that a peer that sends half a
// request holds nobody. Each step reads one wire item the way its receiver
// reads it; once a step runs past the bytes at hand the scan is short and
// every later step fails. A step whose item no receiver would take (a wrong
// kind, a bad size) marks the scan malformed: the request is handed over
// whole as it is, and its handler refuses it.

#include <cstddef>
#include <cstdint>

#include "client_server.h"

class wire_scan {
 public:
  wire_scan(const unsigned char *bytes, size_t n) : at_(bytes), left_(n) {}

  // The request header.
  bool header(request_t *req);
  // One item header of any kind.
  bool item(info_t *info);
  // A number item; its value in *value when given.
  bool num(int32_t *value = nullptr);
  // A string (qn_recv_string); a null string too with null_allowed.
  bool string(bool null_allowed = false);
  bool null_string() { return string(true); }
  // A count, then that many strings (qn_recv_string_array).
  bool strings();
  // A block of items after their count (qn_get_cache); none when the count
  // is 0.
  bool item_block(int32_t count);
  // The count, then its block.
  bool counted_items();
  // Raw bytes.
  bool bytes(size_t n);

  // The bytes at hand ended before the request did.
  bool short_of_bytes() const { return short_; }
  bool malformed() const { return malformed_; }
  // Whether what was scanned makes a request that may be served: all of it
  // is here, or it is malformed.
  bool whole() const { return !short_ || malformed_; }

 private:
  bool usable() const { return !short_ && !malformed_; }
  bool bad()
  {
    malformed_ = true;
    return false;
  }
  const unsigned char *at_;
  size_t left_;
  bool short_ = false;
  bool malformed_ = false;
};

#endif
