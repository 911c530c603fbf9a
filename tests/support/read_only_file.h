#ifndef READ_ONLY_FILE_H
#define READ_ONLY_FILE_H

// A file that cannot be written or replaced, also by root: its immutable
// flag, set for as long as the guard lives.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace qntest {

// Sets or clears a file's immutable flag, which stops even root from
// replacing it; false when this account or the file system cannot.
inline bool set_immutable(const std::string &path, bool on)
{
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0)
    return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

// A file that cannot be written for as long as this lives.
class ReadOnly {
 public:
  explicit ReadOnly(std::string path) : path_(std::move(path)) { ok_ = set_immutable(path_, true); }
  ~ReadOnly()
  {
    if (ok_)
      set_immutable(path_, false);
  }
  ReadOnly(const ReadOnly &) = delete;
  ReadOnly &operator=(const ReadOnly &) = delete;
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
};

} // namespace qntest

#endif
