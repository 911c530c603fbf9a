#ifndef QN_WRITE_WHOLE_H
#define QN_WRITE_WHOLE_H

// Writing all of a buffer to a descriptor.

#include <cstddef>
#include <string>

// Writes the len bytes to fd, going on after an interrupted or partial
// write: true once all are written; false at the first failure, errno set
// (EIO when a write took nothing).
bool qn_write_whole(int fd, const void *bytes, size_t len);
inline bool qn_write_whole(int fd, const std::string &text)
{
  return qn_write_whole(fd, text.data(), text.size());
}

#endif
