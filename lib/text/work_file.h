#ifndef WORK_FILE_H
#define WORK_FILE_H

// The working file of the text formatters: "QN_FMT.<pid>" in a directory,
// made by this process alone with mode 0600. A name already taken (by a
// file, or a link planted there) is never opened; the next free name
// "QN_FMT.<pid>.<n>" is used instead. Unless it replaces its target, the
// file is removed when the object goes.

#include <cstdio>
#include <string>

class WorkFile {
 public:
  // mode: QN_MODE_LOCAL or QN_MODE_REMOTE, for every call on the file.
  explicit WorkFile(int mode) : mode_(mode) {}
  ~WorkFile();
  WorkFile(const WorkFile &) = delete;
  WorkFile &operator=(const WorkFile &) = delete;

  // Makes the file in dir; false when no name could be made (path() then
  // names the first one tried).
  bool create(const std::string &dir);
  const std::string &path() const { return path_; }
  FILE *fp() const { return fp_; }

  // Writes the bytes; a failure is kept and reported by close and replace.
  void write(const std::string &bytes);
  // Flushes and closes; false when any write or the close failed. A local
  // file is also put on disk unless durable is false (a file read back and
  // removed at once needs no disk).
  bool close(bool durable = true);
  // Closes the file, gives it the permission bits of target (when target
  // exists) and renames it over target. 0; 1 when the text could not be
  // written whole (target untouched); else the rename's result.
  int replace(const std::string &target);
  // Removes the file (closing it first).
  void discard();

 private:
  int mode_;
  std::string path_;
  FILE *fp_ = nullptr;
  bool failed_ = false;
  bool exists_ = false;
};

// The directory part of a path ("." when it has none).
std::string dir_of(const std::string &path);

#endif
