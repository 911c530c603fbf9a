// Full-text search of many files, the word modes and the case folding of
// regular expressions.
#include "text_match.h"

// The BSD-style one-at-a-time interface of the C library's regex.
#define _REGEX_RE_COMP
#include <regex.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_owned.h"

volatile sig_atomic_t Terminate_match = 0;

namespace {

bool is_letter(char c)
{
  return isalpha(static_cast<unsigned char>(c)) != 0;
}
char upper(char c)
{
  return static_cast<char>(toupper(static_cast<unsigned char>(c)));
}
char lower(char c)
{
  return static_cast<char>(tolower(static_cast<unsigned char>(c)));
}

// "[=" and "[." open a name inside a bracket expression in the default
// syntax ("[:" does not: that syntax has no class names).
bool opens_name(const std::string &e, size_t i)
{
  return e[i] == '[' && i + 1 < e.size() && (e[i + 1] == '=' || e[i + 1] == '.');
}

// Where the bracket expression whose body starts at `at` ends (its closing
// ']'), or npos when it is not closed. A ']' first in the body is one of its
// characters, and a name runs to its own "=]" or ".]".
size_t bracket_end(const std::string &e, size_t at)
{
  size_t i = at;
  if (i < e.size() && e[i] == '^')
    i++;
  if (i < e.size() && e[i] == ']')
    i++;
  while (i < e.size() && e[i] != ']') {
    if (opens_name(e, i)) {
      char kind = e[i + 1];
      size_t close = e.find(std::string{kind, ']'}, i + 2);
      if (close == std::string::npos)
        return std::string::npos;
      i = close + 2;
    } else {
      i++;
    }
  }
  return i < e.size() ? i : std::string::npos;
}

// The body of a bracket expression with its letters in both cases. Names
// of equivalence classes and collating elements stay as written; a range of letters of one case gets the same range
// in the other case beside it ("a-z" gives "A-Za-z"), for a range from an
// upper-case to a lower-case letter runs backwards and does not compile.
std::string fold_bracket_body(const std::string &body)
{
  std::string out;
  size_t i = 0;
  if (i < body.size() && body[i] == '^')
    out += body[i++];
  while (i < body.size()) {
    char c = body[i];
    if (opens_name(body, i)) {
      size_t close = body.find(std::string{body[i + 1], ']'}, i + 2);
      size_t end = close == std::string::npos ? body.size() : close + 2;
      out.append(body, i, end - i);
      i = end;
      continue;
    }
    bool range = i + 2 < body.size() && body[i + 1] == '-';
    if (range) {
      char hi = body[i + 2];
      bool same_case = is_letter(c) && is_letter(hi) &&
                       ((islower(static_cast<unsigned char>(c)) && islower(static_cast<unsigned char>(hi))) ||
                        (isupper(static_cast<unsigned char>(c)) && isupper(static_cast<unsigned char>(hi))));
      if (same_case)
        out += std::string{upper(c), '-', upper(hi), lower(c), '-', lower(hi)};
      else
        out.append(body, i, 3);
      i += 3;
      continue;
    }
    if (is_letter(c)) {
      out += upper(c);
      out += lower(c);
    } else {
      out += c;
    }
    i++;
  }
  return out;
}

std::string fold_case(const std::string &e)
{
  std::string out;
  out.reserve(e.size() * 4);
  size_t i = 0;
  while (i < e.size()) {
    char c = e[i];
    if (c == '\\') {
      // "\w", "\b", "\(" keep their meaning: the escaped character is not
      // a letter to fold.
      out.append(e, i, i + 1 < e.size() ? 2 : 1);
      i += 2;
      continue;
    }
    if (c == '[') {
      size_t end = bracket_end(e, i + 1);
      if (end != std::string::npos) {
        out += '[';
        out += fold_bracket_body(e.substr(i + 1, end - i - 1));
        out += ']';
        i = end + 1;
        continue;
      }
      // Not closed: the expression does not compile whatever is done.
      out.append(e, i, std::string::npos);
      break;
    }
    if (is_letter(c)) {
      out += '[';
      out += upper(c);
      out += lower(c);
      out += ']';
    } else {
      out += c;
    }
    i++;
  }
  return out;
}

bool is_blank(char c)
{
  return c == ' ' || c == '\t';
}

char *copy_text(const char *text)
{
  return text != nullptr ? qn_strdup(text) : nullptr;
}

// The entry's file: "<dir>/<name>.<ext>", or "<name>.<ext>" without a dir.
std::string entry_path(const char *directory, const char *name, const char *ext)
{
  std::string path;
  if (directory != nullptr && directory[0] != '\0')
    path = std::string(directory) + "/";
  path += name != nullptr ? name : "";
  if (ext != nullptr && ext[0] != '\0')
    path += std::string(".") + ext;
  return path;
}

// Opening a directory, a pipe or a device for reading is no way to read a
// text: a pipe would block the search.
bool is_special(mode_t mode_bits, int mode)
{
  return qn_S_ISDIR(mode_bits, mode) || qn_S_ISFIFO(mode_bits, mode) || qn_S_ISCHR(mode_bits, mode) ||
         qn_S_ISBLK(mode_bits, mode);
}

// The whole file as a zero-terminated text, or NULL after its message.
char *read_entry_file(const std::string &path, int mode)
{
  struct qn_stat st;
  memset(&st, 0, sizeof st);
  if (qn_stat(path.c_str(), &st, mode) != 0) {
    dprintf("text_match(): Stat error on %s\n", path.c_str());
    return nullptr;
  }
  if (is_special(st.st_mode, mode) || st.st_size < 0 || st.st_size == INT_MAX) {
    eprintf("text_match(): Unable to open %s\n", path.c_str());
    return nullptr;
  }
  FILE *fp = qn_fopen(path.c_str(), "r", mode);
  if (fp == nullptr) {
    eprintf("text_match(): Unable to open %s\n", path.c_str());
    return nullptr;
  }
  qn_owned_text buf(static_cast<char *>(qn_malloc(st.st_size + 1)));
  size_t want = static_cast<size_t>(st.st_size);
  size_t got = want > 0 ? qn_fread(buf.get(), 1, want, fp, mode) : 0;
  qn_fclose(fp, mode);
  if (got < want) {
    eprintf("text_match(): Read error - %s.\n", path.c_str());
    return nullptr;
  }
  buf.get()[got] = '\0';
  return buf.release();
}

// A word of a pattern. Words of ordinary characters only are searched as
// they stand, which is what the compiled word would find, without the
// regular-expression machinery; every other word is compiled each time it
// is tried, for the compiled expression is process-wide.
class Word {
 public:
  Word(const std::string &raw, bool ignore_case)
  {
    plain_ = is_plain(raw);
    if (!plain_) {
      expression_ = ignore_case ? fold_case(raw) : raw;
      return;
    }
    for (char c : raw) {
      bool fold = ignore_case && is_letter(c);
      one_ += fold ? upper(c) : c;
      other_ += fold ? lower(c) : c;
    }
  }
  // 1 when the text (of length len) holds a match, 0 when not, -1 when the
  // word does not compile.
  int search_in(const char *text, size_t len) const
  {
    if (!plain_)
      return search_expression(expression_.c_str(), text);
    return holds(text, len) ? 1 : 0;
  }

 private:
  // Nothing that any syntax of the library reads as an operator.
  static bool is_plain(const std::string &w)
  {
    if (w.empty())
      return false;
    for (char c : w)
      if (c < 0x20 || c > 0x7e || strchr("\\.[]*+?^${}|()", c) != nullptr)
        return false;
    return true;
  }
  bool holds(const char *text, size_t len) const
  {
    size_t m = one_.size();
    for (size_t i = 0; i + m <= len; i++) {
      if (text[i] != one_[0] && text[i] != other_[0])
        continue;
      size_t j = 1;
      while (j < m && (text[i + j] == one_[j] || text[i + j] == other_[j]))
        j++;
      if (j == m)
        return true;
    }
    return false;
  }

  bool plain_ = false;
  std::string expression_;
  // Per position, the two characters that match there.
  std::string one_, other_;
};

// A pattern split into its words by the match type.
class Pattern {
 public:
  Pattern(const char *pattern, int ignore_case, int match_type) : type_(match_type)
  {
    std::string expression = pattern != nullptr && pattern[0] != '\0' ? pattern : ".*";
    if (match_type == MATCH_WHOLE) {
      words_.emplace_back(expression, ignore_case != 0);
      return;
    }
    // Splitting before folding gives the words that folding first would:
    // folding adds no blanks, and a bracket expression with a blank in it
    // leaves an unclosed first word either way.
    size_t at = 0;
    for (;;) {
      while (at < expression.size() && is_blank(expression[at]))
        at++;
      if (at >= expression.size())
        break;
      size_t end = at;
      while (end < expression.size() && !is_blank(expression[end]))
        end++;
      words_.emplace_back(expression.substr(at, end - at), ignore_case != 0);
      at = end;
    }
  }

  int accepts(const char *text) const
  {
    if (text == nullptr)
      text = "";
    size_t len = strlen(text);
    if (type_ == MATCH_WHOLE)
      return words_.front().search_in(text, len) == 1 ? 1 : 0;
    int matched = 0;
    for (const Word &w : words_) {
      int r = w.search_in(text, len);
      if (r < 0)
        return 0;
      if (type_ == MATCH_ALL_WORDS) {
        if (r == 0)
          return 0;
        matched = 1;
      } else if (type_ == MATCH_ANY_WORD) {
        if (r == 1)
          return 1;
      } else {
        eprintf("match_exp() - Invalid type - %d\n", type_);
        return 0;
      }
    }
    return type_ == MATCH_ALL_WORDS ? matched : 0;
  }

 private:
  int type_;
  std::vector<Word> words_;
};

} // namespace

// The library holds one compiled expression per process and every search
// with one goes through here: the expression it holds is not compiled again
// (a filter tests every item of a list against the same one).
int search_expression(const char *expression, const char *text)
{
  static std::string held;
  static bool compiled = false;
  if (expression == nullptr || text == nullptr)
    return 0;
  if (!compiled || held != expression) {
    compiled = false;
    if (re_comp(expression) != nullptr)
      return -1;
    held = expression;
    compiled = true;
  }
  return re_exec(text) == 1 ? 1 : 0;
}


void terminate_match()
{
  Terminate_match = 1;
}

void clear_terminate_match()
{
  Terminate_match = 0;
}

void make_case_insensitive(char **expression)
{
  if (expression == nullptr || *expression == nullptr)
    return;
  std::string folded = fold_case(*expression);
  free(*expression);
  *expression = qn_strdup(folded.c_str());
}

int match_exp(const char *pattern, const char *text, int ignore_case, int match_type)
{
  return Pattern(pattern, ignore_case, match_type).accepts(text);
}

int text_match(const char *directory, match_list_t **entries, const char *pattern, int ignore_case, int match_type,
               const char *ext, match_list_t ***result)
{
  std::vector<match_list_t *> found;
  int mode = get_client_mode();
  const Pattern wanted(pattern, ignore_case, match_type);
  for (int i = 0; entries != nullptr && entries[i] != nullptr && !Terminate_match; i++) {
    const match_list_t *e = entries[i];
    qn_owned_text text(read_entry_file(entry_path(directory, e->name, ext), mode));
    if (text == nullptr || !wanted.accepts(text.get()))
      continue;
    auto *copy = static_cast<match_list_t *>(qn_calloc(1, sizeof(match_list_t)));
    copy->name = copy_text(e->name);
    copy->text = copy_text(e->text);
    found.push_back(copy);
  }
  auto *out = static_cast<match_list_t **>(qn_calloc(static_cast<int>(found.size()) + 1, sizeof(match_list_t *)));
  for (size_t i = 0; i < found.size(); i++)
    out[i] = found[i];
  if (result != nullptr)
    *result = out;
  else
    free_match_list(out);
  return 0;
}

void free_match_list(match_list_t **list)
{
  for (int i = 0; list != nullptr && list[i] != nullptr; i++) {
    free(list[i]->name);
    free(list[i]->text);
    free(list[i]);
  }
  free(list);
}
