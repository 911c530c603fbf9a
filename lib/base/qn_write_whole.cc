// Writing all of a buffer to a descriptor.
#include "qn_write_whole.h"

#include <unistd.h>

#include <cerrno>

bool qn_write_whole(int fd, const void *bytes, size_t len)
{
  const char *from = static_cast<const char *>(bytes);
  while (len > 0) {
    const ssize_t n = write(fd, from, len);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      // A return of 0 leaves errno unset by write(), so EIO supplies a cause here; after -1 the
      // errno of write() stands.
      if (n == 0)
        errno = EIO;
      return false;
    }
    from += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}
