#ifndef ACCESS_TABLE_H
#define ACCESS_TABLE_H

// What the readers of the access tables (roles, permissions, promoters,
// field sensitivity, access lists) share: the lines of a table file and the
// universe and group a table was loaded for.

#include <string>
#include <vector>

// One line of a table file: its number in the file (from 1, every line
// counted) and its text trimmed at both ends. Lines are kept whole, however
// long.
struct access_line_t {
  int number;
  std::string text;
};

enum access_read_t {
  ACCESS_TABLE_READ,
  ACCESS_TABLE_MISSING,
  // The file is there but could not be read; reported under the caller's name.
  ACCESS_TABLE_UNREADABLE,
};

// Reads a table file through the qn layer in the process's client mode into
// its lines, without empty lines and "#" comments.
access_read_t read_access_table(const std::string &path, std::vector<access_line_t> &lines, const char *reader);

// The universe directory and group name a table was loaded for.
class access_table_key {
 public:
  // True when the current universe or group differs from the remembered pair
  // (or none is remembered); remembers the current pair.
  bool changed();
  // Nothing remembered: the next changed() is true.
  void forget() { valid_ = false; }
 private:
  bool valid_ = false;
  std::string universe_;
  std::string group_;
};

#endif
