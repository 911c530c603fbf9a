// CSSC's lock protocol: while a command works on s.<name> it holds z.<name>
// in the same directory, made exclusively and holding its process id as
// decimal text. The tool takes the same lock, so that no CSSC command writes
// a file while it is moved or copied.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "vcs_store.h"

namespace {

// The process id a lock file holds: 0 when the file is gone, -1 when it
// holds no number (CSSC writes the id just after making the file).
long lock_holder(const std::string &path)
{
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT ? 0 : -1;
  char buf[32];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0)
    return -1;
  buf[n] = '\0';
  char *end = nullptr;
  long pid = strtol(buf, &end, 10);
  if (end == buf || pid <= 0)
    return -1;
  return pid;
}

bool process_gone(long pid)
{
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void pause_a_little()
{
  struct timespec t = {0, 100 * 1000 * 1000};
  nanosleep(&t, nullptr);
}

} // namespace

int store_lock::take(const store_args &a)
{
  const std::string p = path();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(a.lock_wait);
  int quick_retries = 0;
  for (;;) {
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd >= 0) {
      held_ = true;
      const std::string pid = std::to_string(getpid());
      bool written = write(fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
      written = close(fd) == 0 && written;
      if (!written) {
        int e = errno;
        release();
        errno = e;
        return store_fail_errno(a, p);
      }
      return 0;
    }
    if (errno != EEXIST)
      return store_fail_errno(a, p);

    const long holder = lock_holder(p);
    if (holder == 0 || (holder > 0 && process_gone(holder))) {
      if (holder > 0) {
        if (unlink(p.c_str()) != 0 && errno != ENOENT)
          return store_fail_errno(a, p);
        fprintf(stderr, "%s: %s: removed the lock of process %ld, which has ended\n", a.sub, p.c_str(), holder);
      }
      // Taken again at once, unless others keep racing for it.
      if (++quick_retries < 100)
        continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      if (holder > 0)
        return store_fail(a, p, "locked by running process " + std::to_string(holder));
      return store_fail(a, p, "locked");
    }
    pause_a_little();
  }
}

void store_lock::moved(const std::string &from_prefix, const std::string &to_prefix)
{
  if (dir_ == from_prefix)
    dir_ = to_prefix;
  else if (dir_.compare(0, from_prefix.size() + 1, from_prefix + "/") == 0)
    dir_ = to_prefix + dir_.substr(from_prefix.size());
}

void store_lock::release()
{
  if (!held_)
    return;
  unlink(path().c_str());
  held_ = false;
}

int wait_for_cssc_lock(const store_args &a, const std::string &dir, const std::string &base)
{
  const std::string p = dir + "/z." + base;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(a.lock_wait);
  for (;;) {
    const long holder = lock_holder(p);
    if (holder == 0)
      return 0;
    if (holder > 0 && process_gone(holder)) {
      if (unlink(p.c_str()) != 0 && errno != ENOENT)
        return store_fail_errno(a, p);
      fprintf(stderr, "%s: %s: removed the lock of process %ld, which has ended\n", a.sub, p.c_str(), holder);
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      if (holder > 0)
        return store_fail(a, p, "locked by running process " + std::to_string(holder));
      return store_fail(a, p, "locked");
    }
    pause_a_little();
  }
}
