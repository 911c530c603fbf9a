// The words of a client's identity text.
#include "identity_words.h"

// Only the space separates words, so a tab stays inside its word.
std::vector<std::string> identity_words(const char *text, size_t max)
{
  std::vector<std::string> out;
  const char *p = text != nullptr ? text : "";
  while (*p != '\0' && out.size() < max) {
    while (*p == ' ')
      p++;
    // Trailing blanks reach the end here; without this check they would add an empty word.
    if (*p == '\0')
      break;
    const char *start = p;
    while (*p != '\0' && *p != ' ')
      p++;
    out.emplace_back(start, static_cast<size_t>(p - start));
  }
  return out;
}
