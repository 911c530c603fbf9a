#ifndef QN_HEX_TEXT_H
#define QN_HEX_TEXT_H

// Bytes as upper-case hex text and back: how tests write and compare wire
// frames.

#include <string>

namespace qntest {

inline std::string hex(const std::string &bytes)
{
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Bytes from a hex text; whatever is not a hex digit (blanks) is ignored.
inline std::string unhex(const std::string &text)
{
  std::string out;
  int half = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else
      continue;
    if (half < 0) {
      half = v;
    } else {
      out += static_cast<char>(half * 16 + v);
      half = -1;
    }
  }
  return out;
}

} // namespace qntest

#endif
