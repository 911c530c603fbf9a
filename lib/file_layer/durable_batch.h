#ifndef DURABLE_BATCH_H
#define DURABLE_BATCH_H

// Files replaced together. Each new file is written beside its destination
// (named as qn_replace_temp_name names it); sync_all then flushes all of
// them to disk, starting the write-back of every file before waiting on any,
// so that the file system can make them durable in one journal commit
// instead of one commit each; each is then put in its destination's place
// by the caller, in its own order. Files not placed are removed when the
// batch ends.
//
// A file that only grows takes its new bytes as an append instead: one
// write at its end, flushed with the others, so that growing a long record
// file costs what the new record costs. Placing an append keeps it; an
// append not placed when the batch ends is taken back.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// What a file held before an append: whether it existed, and its length.
struct append_origin {
  bool existed = false;
  off_t size = 0;
};

// Puts a file back as it was before an append: cut back to its old length
// through a copy beside it, flushed and renamed over it (never shortened in
// place), or removed when the append made it. 0, or -1 with errno set.
int take_back_append(const std::string &path, const append_origin &origin);

class DurableBatch {
 public:
  DurableBatch() = default;
  ~DurableBatch();
  DurableBatch(const DurableBatch &) = delete;
  DurableBatch &operator=(const DurableBatch &) = delete;

  // Makes a new exclusive file beside path, mode 0666 less the creation
  // mask. Its index, or -1 with errno set. A file is written whole before
  // the next one is made: only the newest files are held open.
  int open_beside(const std::string &path);
  // The same with the new file's name given: it is made exclusively at
  // tmp, which must lie in path's directory.
  int open_as(const std::string &path, const std::string &tmp);
  // Appends the bytes to the file at path in one write, making the file
  // (mode 0666 less the creation mask) when there is none. A link, or a
  // file of more than one name, is grown through a new copy beside it
  // instead, as open_beside makes them, which its placing renames over it.
  // Its index, or -1 with errno set (EISDIR: no regular file) and the file
  // as it was.
  int append(const std::string &path, const std::string &bytes);
  // What the file of an append held before it.
  const append_origin &origin(size_t i) const { return files_[i].origin; }
  // Writes the bytes at the end of file i; false with errno set.
  bool write(size_t i, const std::string &bytes);
  int fd(size_t i) const { return files_[i].fd; }
  const std::string &temp_name(size_t i) const { return files_[i].tmp; }
  const std::string &destination(size_t i) const { return files_[i].path; }
  size_t size() const { return files_.size(); }
  // Removes the files from i on (the newest first), taking their appends
  // back.
  void drop_from(size_t i);
  // Flushes every file to disk and closes it; ok[i] tells whether file i is
  // whole on disk. True when all are.
  bool sync_all(std::vector<bool> *ok);
  // Puts file i in its destination's place: a regular file there swaps
  // names with it and is left to remove_later (later_removal.h), anything
  // else is renamed over; an append is kept where it is. False with errno
  // set (the file is then removed).
  bool rename_into_place(size_t i);
  // Puts file i in its destination's place, keeping what was there (a
  // regular file) under the name backup: the two swap names, and the old
  // file then takes the backup's name, which must be free. Without a file
  // at the destination the new one takes the name, which must be free.
  // *had_old tells which. False with errno set, the destination as it was
  // and file i still unplaced.
  bool exchange_into_place(size_t i, const std::string &backup, bool *had_old);

 private:
  struct staged {
    std::string path;
    std::string tmp;
    int fd = -1;
    bool placed = false;
    bool failed = false;
    // The bytes were appended to path itself (tmp is then empty); origin
    // is the file of an append as it was.
    bool in_place = false;
    append_origin origin;
  };
  int add(staged f);
  int grow_through_copy(const std::string &path, const std::string &bytes);
  void drop(staged &f);
  // The file's descriptor, opened again for reading when it was closed; -1
  // when it cannot be.
  int sync_fd(staged &f, bool *reopened);
  std::vector<staged> files_;
};

#endif
