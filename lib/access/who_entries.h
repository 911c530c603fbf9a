#ifndef WHO_ENTRIES_H
#define WHO_ENTRIES_H

// Walks the entries of a who-list or member list: the pieces between runs of
// commas and blanks, without copying them.

#include <string_view>

class who_entries {
 public:
  explicit who_entries(const char *text) : at_(text != nullptr ? text : "") {}
  // The next entry; false at the end.
  bool next(std::string_view &entry)
  {
    while (*at_ != '\0' && separator(*at_))
      at_++;
    if (*at_ == '\0')
      return false;
    const char *start = at_;
    while (*at_ != '\0' && !separator(*at_))
      at_++;
    entry = std::string_view(start, static_cast<size_t>(at_ - start));
    return true;
  }
 private:
  static bool separator(char c) { return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  const char *at_;
};

#endif
