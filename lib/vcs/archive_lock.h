#ifndef ARCHIVE_LOCK_H
#define ARCHIVE_LOCK_H

// The lock of a group's archive directory (flock on the directory itself,
// so that the store gains no file). A daemon's job that may change the
// archive holds it shared from before it reads what its borrower sent
// until its tool runs have ended; the central server holds it alone while
// it brings an item's archive back to its record. So a job whose borrower
// died in it ends before the archive is settled, and a job that begins
// after the settle sees that its borrower has gone and changes nothing.
//
// A shared holder may leave the lock to its tool runs (kept_by_children):
// a daemon killed in the middle of a job then still holds the archive
// through the tool it started, until that ends too.

class archive_lock {
 public:
  archive_lock() = default;
  ~archive_lock() { release(); }
  archive_lock(const archive_lock &) = delete;
  archive_lock &operator=(const archive_lock &) = delete;

  // Takes the lock of the directory, waiting at most wait_ms: 0, or -1
  // with errno set (EWOULDBLOCK when the wait ran out).
  int take(const char *archive_dir, bool alone, int wait_ms, bool kept_by_children = false);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

#endif
