// Issue files split for the version store and joined again.
#include "issue_file_lines.h"

#include <cstring>
#include <string>

#include "qn_client_mode.h"
#include "qn_diag.h"
#include "reflow.h"
#include "table_text.h"
#include "work_file.h"

namespace {

// Shortens the long key lines of an issue file and joins split ones again. Both entry points read
// the whole file into memory, convert the string and hand it to rewrite, which swaps the file
// through a working copy. Splitting and joining walk the text by the same rules for line starts
// and piece length, so a change to one needs the same change in the other. What cutting drops is
// not brought back by the join.
constexpr size_t Piece = 500;
constexpr size_t Longest_key_line = 16384;
constexpr size_t Separator_length = sizeof QN_ISSUE_SEPARATOR - 1;
constexpr size_t Break_length = sizeof QN_ISSUE_BREAK - 1;

// The offset must not exceed the text's size, or compare throws; a tail shorter than the separator
// simply does not match.
bool separator_at(const std::string &text, size_t at)
{
  return text.compare(at, Separator_length, QN_ISSUE_SEPARATOR) == 0;
}

// Key lines split or cut; from the separator line on, the text reflowed.
std::string split_text(const std::string &text, int type)
{
  std::string out;
  out.reserve(text.size() + text.size() / 64);
  std::string piece;
  bool line_start = true;
  for (size_t i = 0; i < text.size(); i++) {
    // Only a whole line begins the free text, so the join, which looks at
    // whole lines too, finds the same separator.
    if (line_start && separator_at(text, i)) {
      Reflow reflow(80, 8, false, out);
      reflow.feed(text.data() + i, text.size() - i);
      reflow.finish();
      return out;
    }
    char c = text[i];
    if (c == '\n') {
      out += piece;
      out += '\n';
      piece.clear();
      line_start = true;
      continue;
    }
    line_start = false;
    piece += c;
    // A key line of 1200 characters becomes 500 and the mark, 500 and the mark, then 200.
    // line_start stays false after a mark, so a piece that happens to begin like the separator
    // does not end the key lines.
    if (type == QN_FMT_ISSUE_SPLIT && piece.size() == Piece) {
      out += piece;
      out += QN_ISSUE_BREAK "\n";
      piece.clear();
    } else if (type == QN_FMT_ISSUE_CUT && piece.size() == Longest_key_line) {
      out += piece;
      out += '\n';
      piece.clear();
      size_t end = text.find('\n', i + 1);
      // The loop's own step passes the line end, which was already written above; without one, i
      // ends past the text and the loop stops.
      i = end == std::string::npos ? text.size() : end;
      line_start = true;
    }
  }
  if (!piece.empty()) {
    out += piece;
    out += '\n';
  }
  return out;
}

std::string join_text(const std::string &text)
{
  std::string out;
  out.reserve(text.size());
  size_t piece = 0;
  bool line_start = true;
  for (size_t i = 0; i < text.size(); i++) {
    if (line_start && separator_at(text, i)) {
      out.append(text, i, std::string::npos);
      break;
    }
    char c = text[i];
    out += c;
    if (c == '\n') {
      piece = 0;
      line_start = true;
      continue;
    }
    line_start = false;
    if (++piece == Piece && text.compare(i + 1, Break_length, QN_ISSUE_BREAK) == 0) {
      size_t after = i + 1 + Break_length;
      // The mark counts only when it ends its line, so key text that merely holds it at this place
      // is kept.
      if (after == text.size() || text[after] == '\n') {
        i = after; // the loop steps over the line end
        piece = 0;
      }
    }
  }
  return out;
}

int rewrite(const char *fn, const char *filename, const std::string &text, int mode, bool durable)
{
  WorkFile work(mode);
  if (!work.create(dir_of(filename))) {
    eprintf("%s: Unable to open [%s] for write; [%s] is left as it was.\n", fn, work.path().c_str(), filename);
    return 1;
  }
  work.write(text);
  if (!work.close(durable)) {
    eprintf("%s: Unable to write [%s]; [%s] is left as it was.\n", fn, work.path().c_str(), filename);
    return 1;
  }
  // replace calls close with its default, but the file is closed by now, so no disk flush is added
  // when durable is false.
  int r = work.replace(filename);
  if (r != 0) {
    cprintf("qn_rename() - returned %d\n", r);
    eprintf("%s: Unable to replace [%s]; it is left as it was.\n", fn, filename);
  }
  return r;
}

} // namespace

int qn_fmt_issue(const char *filename, int type, bool durable)
{
  const char *fn = "qn_fmt_issue()";
  if (type != QN_FMT_ISSUE_SPLIT && type != QN_FMT_ISSUE_CUT) {
    eprintf("%s: Unexpected format type [%d].\n", fn, type);
    return 1;
  }
  if (filename == nullptr || *filename == '\0')
    return 1;
  int mode = get_client_mode();
  std::string text;
  if (read_whole_file(filename, text, mode, true) != WHOLE_FILE_READ)
    return 1;
  return rewrite(fn, filename, split_text(text, type), mode, durable);
}

int qn_unfmt_issue(const char *filename, bool durable)
{
  if (filename == nullptr || *filename == '\0')
    return 1;
  std::string text;
  if (read_whole_file(filename, text, QN_MODE_LOCAL, true) != WHOLE_FILE_READ)
    return 1;
  return rewrite("qn_unfmt_issue()", filename, join_text(text), QN_MODE_LOCAL, durable);
}
