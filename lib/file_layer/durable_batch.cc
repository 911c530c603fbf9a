// Several replacement files made durable together.
#include "durable_batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "later_removal.h"
#include "qn_write_whole.h"
#include "replace_temp_name.h"

namespace {

// Files held open at once; older ones are opened again to be flushed.
const size_t Open_files = 16;

} // namespace

DurableBatch::~DurableBatch()
{
  drop_from(0);
}

void DurableBatch::drop(staged &f)
{
  if (f.fd >= 0)
    close(f.fd);
  f.fd = -1;
  if (!f.placed && !f.tmp.empty())
    unlink(f.tmp.c_str());
  f.tmp.clear();
}

int DurableBatch::open_beside(const std::string &path)
{
  staged f;
  f.path = path;
  for (int attempt = 0; attempt < 100 && f.fd < 0; attempt++) {
    f.tmp = qn_replace_temp_name(path, attempt);
    f.fd = open(f.tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (f.fd < 0 && errno != EEXIST)
      return -1;
  }
  if (f.fd < 0)
    return -1;
  if (files_.size() >= Open_files) {
    staged &old = files_[files_.size() - Open_files];
    if (old.fd >= 0 && close(old.fd) != 0)
      old.failed = true;
    old.fd = -1;
  }
  files_.push_back(std::move(f));
  return static_cast<int>(files_.size() - 1);
}

int DurableBatch::open_as(const std::string &path, const std::string &tmp)
{
  staged f;
  f.path = path;
  f.tmp = tmp;
  f.fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (f.fd < 0) {
    f.tmp.clear();
    return -1;
  }
  if (files_.size() >= Open_files) {
    staged &old = files_[files_.size() - Open_files];
    if (old.fd >= 0 && close(old.fd) != 0)
      old.failed = true;
    old.fd = -1;
  }
  files_.push_back(std::move(f));
  return static_cast<int>(files_.size() - 1);
}

bool DurableBatch::write(size_t i, const std::string &bytes)
{
  return qn_write_whole(files_[i].fd, bytes);
}

void DurableBatch::drop_from(size_t i)
{
  for (size_t k = i; k < files_.size(); k++)
    drop(files_[k]);
  if (i < files_.size())
    files_.resize(i);
}

int DurableBatch::sync_fd(staged &f, bool *reopened)
{
  *reopened = f.fd < 0;
  if (f.fd >= 0)
    return f.fd;
  return f.tmp.empty() ? -1 : open(f.tmp.c_str(), O_RDONLY | O_CLOEXEC);
}

bool DurableBatch::sync_all(std::vector<bool> *ok)
{
  // Write-back of every file is under way before the first wait: the
  // flushes that follow find their blocks placed in the same transaction.
  bool reopened = false;
  for (staged &f : files_) {
    int fd = sync_fd(f, &reopened);
    if (fd >= 0)
      sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (reopened && fd >= 0)
      close(fd);
  }
  ok->assign(files_.size(), false);
  bool all = true;
  for (size_t i = 0; i < files_.size(); i++) {
    staged &f = files_[i];
    int fd = sync_fd(f, &reopened);
    bool good = !f.failed && fd >= 0 && fsync(fd) == 0;
    if (fd >= 0 && close(fd) != 0)
      good = false;
    f.fd = -1;
    (*ok)[i] = good;
    all = all && good;
  }
  return all;
}

bool DurableBatch::rename_into_place(size_t i)
{
  staged &f = files_[i];
  // Renaming over a file frees the old one's blocks on the spot. The names
  // are swapped instead, and the old file, now under the copy's name (which
  // a crash leaves as a known leftover), is removed by the worker.
  struct stat st;
  if (lstat(f.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      renameat2(AT_FDCWD, f.tmp.c_str(), AT_FDCWD, f.path.c_str(), RENAME_EXCHANGE) == 0) {
    f.placed = true;
    remove_later(f.tmp);
    return true;
  }
  if (rename(f.tmp.c_str(), f.path.c_str()) == 0) {
    f.placed = true;
    return true;
  }
  int e = errno;
  drop(f);
  errno = e;
  return false;
}

bool DurableBatch::exchange_into_place(size_t i, const std::string &backup, bool *had_old)
{
  staged &f = files_[i];
  struct stat st;
  *had_old = lstat(f.path.c_str(), &st) == 0;
  if (!*had_old) {
    if (renameat2(AT_FDCWD, f.tmp.c_str(), AT_FDCWD, f.path.c_str(), RENAME_NOREPLACE) != 0)
      return false;
    f.placed = true;
    return true;
  }
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  if (renameat2(AT_FDCWD, f.tmp.c_str(), AT_FDCWD, f.path.c_str(), RENAME_EXCHANGE) != 0)
    return false;
  if (renameat2(AT_FDCWD, f.tmp.c_str(), AT_FDCWD, backup.c_str(), RENAME_NOREPLACE) != 0) {
    int e = errno;
    // The old file goes back under its own name.
    renameat2(AT_FDCWD, f.tmp.c_str(), AT_FDCWD, f.path.c_str(), RENAME_EXCHANGE);
    errno = e;
    return false;
  }
  f.placed = true;
  return true;
}
