/*
 * Splits a command line into words in one pass from left to right, without running a shell.
 * plain_shell_words skips blanks, then joins adjacent pieces into one word until the next unquoted
 * blank; quoted_variable reads the "$NAME" pieces, and shown names the character that stopped the
 * reading. A failure can leave the words read so far in *words, so callers must go by the result.
 */
#include "shell_words.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

bool plain(char c)
{
  // strchr also finds the string's closing NUL, so plain('\0') is true; the caller must test for
  // the end of the line first.
  return isalnum(static_cast<unsigned char>(c)) != 0 || strchr("_./:=@%+,-", c) != nullptr;
}

bool name_char(char c, bool first)
{
  return c == '_' || isalpha(static_cast<unsigned char>(c)) != 0 || (!first && isdigit(static_cast<unsigned char>(c)) != 0);
}

// What follows an opening double quote: a variable and the closing quote.
// Moves *p past them and appends the value; false when the quotes hold
// anything else.
bool quoted_variable(const char **p, std::string *word)
{
  const char *at = *p;
  if (*at != '$' || !name_char(at[1], true))
    return false;
  const char *end = at + 2;
  while (name_char(*end, false))
    end++;
  // The name must run right up to the closing quote, so "$A/b" is refused.
  if (*end != '"')
    return false;
  const char *value = getenv(std::string(at + 1, static_cast<size_t>(end - at - 1)).c_str());
  *word += value != nullptr ? value : "";
  *p = end + 1;
  return true;
}

std::string shown(char c)
{
  if (c == '\n')
    return "a line end";
  if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
    return "a control character";
  return std::string("[") + c + "]";
}

} // namespace

bool plain_shell_words(const char *line, std::vector<std::string> *words, std::string *why)
{
  words->clear();
  why->clear();
  const char *p = line != nullptr ? line : "";
  for (;;) {
    while (*p == ' ' || *p == '\t')
      p++;
    if (*p == '\0')
      break;
    std::string word;
    while (*p != '\0' && *p != ' ' && *p != '\t') {
      if (plain(*p)) {
        word += *p++;
      } else if (*p == '\'') {
        const char *end = strchr(p + 1, '\'');
        if (end == nullptr) {
          *why = "a quote that is not closed";
          return false;
        }
        word.append(p + 1, static_cast<size_t>(end - p - 1));
        // Only this piece ends here, not the word: a'b c'd gives the one word ab cd.
        p = end + 1;
      } else if (*p == '\\' && p[1] != '\0' && p[1] != '\n') {
        word += p[1];
        p += 2;
      } else if (*p == '"') {
        p++;
        if (!quoted_variable(&p, &word)) {
          *why = "double quotes around anything but one variable";
          return false;
        }
      } else {
        *why = shown(*p) + " outside quotes";
        return false;
      }
    }
    // A bare '' gets here too and counts as a word with no characters.
    words->push_back(word);
  }
  if (words->empty()) {
    *why = "no command";
    return false;
  }
  return true;
}
