// Several replacement files made durable together.
#include "durable_batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "later_removal.h"
#include "qn_diag.h"
#include "qn_info_file.h"
#include "qn_write_whole.h"
#include "replace_temp_name.h"

namespace {

// Files held open at once; older ones are opened again to be flushed.
const size_t Open_files = 16;

// At most limit bytes of the file, following a link, and its permission
// bits; *existed false when there is none. 0, or -1 with errno set (EISDIR:
// no regular file).
int read_file_start(const std::string &path, off_t limit, std::string *bytes, mode_t *mode, bool *existed)
{
  bytes->clear();
  *existed = false;
  // Not blocking on a FIFO planted in the file's place.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT ? 0 : -1;
  struct stat st;
  int e = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EISDIR;
  char buf[65536];
  while (e == 0 && static_cast<off_t>(bytes->size()) < limit) {
    const size_t want = static_cast<size_t>(std::min<off_t>(limit - static_cast<off_t>(bytes->size()), sizeof buf));
    const ssize_t n = read(fd, buf, want);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      e = errno;
    if (n <= 0)
      break;
    bytes->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (e != 0) {
    errno = e;
    return -1;
  }
  *existed = true;
  *mode = st.st_mode & 07777;
  return 0;
}

} // namespace

int take_back_append(const std::string &path, const append_origin &origin)
{
  if (!origin.existed)
    return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : -1;
  std::string bytes;
  mode_t mode = 0;
  bool existed = false;
  if (read_file_start(path, origin.size, &bytes, &mode, &existed) != 0)
    return -1;
  DurableBatch batch;
  const int i = batch.open_beside(path);
  std::vector<bool> synced;
  if (i < 0 || !batch.write(0, bytes) || (existed && fchmod(batch.fd(0), mode) != 0) || !batch.sync_all(&synced) ||
      !batch.rename_into_place(0))
    return -1;
  return 0;
}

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
  if (!f.placed && f.in_place && take_back_append(f.path, f.origin) != 0)
    eprintf("DurableBatch: ERROR unable to take back what was appended to '%s'\n", f.path.c_str());
  f.in_place = false;
}

int DurableBatch::add(staged f)
{
  if (files_.size() >= Open_files) {
    staged &old = files_[files_.size() - Open_files];
    if (old.fd >= 0 && close(old.fd) != 0)
      old.failed = true;
    old.fd = -1;
  }
  files_.push_back(std::move(f));
  return static_cast<int>(files_.size() - 1);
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
  return add(std::move(f));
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
  return add(std::move(f));
}

int DurableBatch::grow_through_copy(const std::string &path, const std::string &bytes)
{
  std::string old;
  mode_t mode = 0;
  bool existed = false;
  if (read_file_start(path, std::numeric_limits<off_t>::max(), &old, &mode, &existed) != 0)
    return -1;
  const int i = open_beside(path);
  if (i < 0)
    return -1;
  const size_t at = static_cast<size_t>(i);
  files_[at].origin = {existed, static_cast<off_t>(old.size())};
  if (write(at, old) && write(at, bytes) && (!existed || fchmod(files_[at].fd, mode) == 0))
    return i;
  const int e = errno;
  drop_from(at);
  errno = e;
  return -1;
}

int DurableBatch::append(const std::string &path, const std::string &bytes)
{
  // Neither blocking on a FIFO planted in the file's place nor writing
  // through a link.
  const int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
  bool made = false;
  int fd = open(path.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    made = fd >= 0;
  }
  if (fd < 0)
    return errno == ELOOP ? grow_through_copy(path, bytes) : -1;
  struct stat st;
  const int e = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EISDIR;
  if (e != 0) {
    close(fd);
    errno = e;
    return -1;
  }
  // Another name of the file would see the append: such a file is
  // replaced by a copy instead, as every record file once was.
  if (st.st_nlink > 1) {
    close(fd);
    return grow_through_copy(path, bytes);
  }
  staged f;
  f.path = path;
  f.fd = fd;
  f.in_place = true;
  f.origin = {!made, made ? 0 : st.st_size};
  const int i = add(std::move(f));
  if (write(static_cast<size_t>(i), bytes))
    return i;
  const int failed = errno;
  drop_from(static_cast<size_t>(i));
  errno = failed;
  return -1;
}

bool DurableBatch::write(size_t i, const std::string &bytes)
{
  return qn_write_whole(files_[i].fd, bytes);
}

void DurableBatch::drop_from(size_t i)
{
  // The newest first: two appends to one file are taken back in turn.
  for (size_t k = files_.size(); k > i; k--)
    drop(files_[k - 1]);
  if (i < files_.size())
    files_.resize(i);
}

int DurableBatch::sync_fd(staged &f, bool *reopened)
{
  *reopened = f.fd < 0;
  if (f.fd >= 0)
    return f.fd;
  if (f.in_place)
    return open(f.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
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
  if (f.in_place) {
    f.placed = true;
    return true;
  }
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
