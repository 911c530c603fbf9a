// File-system steps shared by the sub-commands.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "vcs_store.h"

int rename_noreplace(const std::string &from, const std::string &to)
{
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
    return -1;
  // A file system without the flag. Every caller holds CSSC's locks on both
  // names, so no CSSC command makes the target in between.
  const int there = path_exists(to);
  if (there != 0) {
    if (there == 1)
      errno = EEXIST;
    return -1;
  }
  return rename(from.c_str(), to.c_str());
}

void sync_dir(const std::string &dir)
{
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  fsync(fd);
  close(fd);
}

int path_exists(const std::string &path)
{
  struct stat st;
  errno = 0;
  if (lstat(path.c_str(), &st) == 0)
    return 1;
  return errno == ENOENT ? 0 : -1;
}

