#ifndef ACCESS_TABLE_H
#define ACCESS_TABLE_H

// What the readers of the access tables (roles, permissions, promoters,
// field sensitivity, access lists) share: the lines of a table file and the
// universe and group a table was loaded for.

#include <cstring>
#include <string>
#include <string_view>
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

// The same file's bytes as they are, for a reader that walks them itself.
access_read_t read_access_text(const std::string &path, std::string &text, const char *reader);

// Calls each(number, line) for the lines of a table's text that
// read_access_table keeps, with the same numbers and texts: a line ends at
// a newline and at its first NUL, loses the blanks and control characters
// at both ends, and is passed over when that leaves it empty or it begins
// with '#'. The views point into text.
template <typename Each>
void for_each_table_line(std::string_view text, Each each)
{
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  int number = 0;
  const char *at = text.data();
  const char *const end = at + text.size();
  while (at < end) {
    const char *newline = static_cast<const char *>(memchr(at, '\n', static_cast<size_t>(end - at)));
    const char *stop = newline != nullptr ? newline : end;
    number++;
    const char *nul = static_cast<const char *>(memchr(at, '\0', static_cast<size_t>(stop - at)));
    const char *b = at, *e = nul != nullptr ? nul : stop;
    at = stop + 1;
    while (e > b && blank(e[-1]))
      e--;
    while (b < e && blank(*b))
      b++;
    if (b == e || *b == '#')
      continue;
    each(number, std::string_view(b, static_cast<size_t>(e - b)));
  }
}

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
