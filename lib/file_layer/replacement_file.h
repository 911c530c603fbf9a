#ifndef REPLACEMENT_FILE_H
#define REPLACEMENT_FILE_H

// A file received or written in parts replaces its destination whole: the
// bytes go into a new file beside it, which is flushed, synced and renamed
// over the destination only once all of them are written. A replacement
// dropped before its commit removes its file and leaves the destination as
// it was.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

class ReplacementFile {
 public:
  // A link at the destination keeps pointing where it did: its target is
  // replaced. binary opens with "wb" instead of "w".
  ReplacementFile(const char *destination, int binary);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile &) = delete;
  ReplacementFile &operator=(const ReplacementFile &) = delete;

  // Whether the new file could be made.
  bool open() const { return fp_ != nullptr; }
  // Appends bytes; false once any write has failed.
  bool write(const void *bytes, size_t n);
  bool ok() const { return ok_; }
  // The bytes written so far.
  size_t written() const { return written_; }
  // Puts the whole file in the destination's place with the permission bits
  // the destination had; false after a message when a write or any step of
  // the replacement failed (the new file is then removed).
  bool commit();

 private:
  struct closer {
    void operator()(FILE *fp) const;
  };
  std::string dest_;
  std::string tmp_;
  std::unique_ptr<FILE, closer> fp_;
  bool ok_ = true;
  size_t written_ = 0;
};

#endif
