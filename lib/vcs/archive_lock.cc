// The shared and sole holds of a group's archive directory.
#include "archive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

int archive_lock::take(const char *archive_dir, bool alone, int wait_ms, bool kept_by_children)
{
  release();
  const int fd = open(archive_dir, O_RDONLY | O_DIRECTORY | (kept_by_children ? 0 : O_CLOEXEC));
  if (fd < 0)
    return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    if (flock(fd, (alone ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
      fd_ = fd;
      return 0;
    }
    const int e = errno;
    if ((e != EWOULDBLOCK && e != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      close(fd);
      errno = e;
      return -1;
    }
    // Holds last as long as one tool run: a short pause between looks.
    struct timespec t = {0, 5 * 1000 * 1000};
    nanosleep(&t, nullptr);
  }
}

void archive_lock::release()
{
  if (fd_ < 0)
    return;
  // Closing ends this holder's part; a tool run that was left it keeps it
  // until it ends.
  close(fd_);
  fd_ = -1;
}
