#ifndef TYPED_TEXT_H
#define TYPED_TEXT_H

// Text as users type it, for the formatter benchmarks: paragraphs typed as
// one long line, some indented with blanks or a tab, tabs between some
// words, short lines and empty lines between. The same seed gives the same
// text.

#include <cstdio>
#include <string>

inline std::string typed_text(size_t size, unsigned seed)
{
  static const char *const Words[] = {"the",     "printer", "on",      "third",  "floor",   "jams",  "whenever",
                                      "a",       "long",    "report",  "is",     "sent",    "from",  "accounting",
                                      "system",  "late",    "in",      "day",    "restart", "helps", "only",
                                      "briefly", "queue",   "entries", "remain", "stuck",   "until", "noon"};
  std::string text;
  text.reserve(size + 1024);
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  while (text.size() < size) {
    unsigned kind = next(10);
    if (kind == 0) {
      text += "\n";
      continue;
    }
    if (kind == 1)
      text += "    ";
    else if (kind == 2)
      text += "\t";
    unsigned words = kind == 3 ? 3 + next(6) : 20 + next(120);
    for (unsigned w = 0; w < words; w++) {
      text += Words[next(sizeof Words / sizeof Words[0])];
      text += w + 1 < words ? (next(15) == 0 ? "\t" : " ") : "\n";
    }
  }
  return text;
}

// Writes the text to a new file; false when it could not be written whole.
inline bool write_text_file(const std::string &path, const std::string &text)
{
  FILE *fp = fopen(path.c_str(), "w");
  if (fp == nullptr)
    return false;
  bool ok = fwrite(text.data(), 1, text.size(), fp) == text.size();
  return fclose(fp) == 0 && ok;
}

#endif
