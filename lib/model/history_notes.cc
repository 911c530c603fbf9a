// Readers of the notes in History files.
#include "history_notes.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "history_actions.h"
#include "qn_chooser_path.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "table_text.h"

namespace {

// Replays an item's History file from top to bottom, so the last matching entry supplies the
// directory, title and description. Both public readers pick header lines by action word and
// version, then let read_notes take the "#" lines that follow from the same Lines cursor into a
// Notes. Linked issues differ from the rest: they add up across entries until an un-check-out
// clears or restores them. At the end give copies the result out, and it does so with the defaults
// when the file could not be opened.
constexpr std::string_view Title_key = "##TITLE:";
constexpr std::string_view Workdir_key = "##NOTES: CHECKED OUT TO:";
constexpr std::string_view Issue_key = "##ISSUE:";
constexpr std::string_view Un_check_out = "UN-CHECK-OUT";
// The writer puts two blanks after the title's colon, one after the
// working directory's.
constexpr size_t Title_text_at = 10;
// Counted from where the key is found, not from the start of the line: 24 characters of key and
// one blank.
constexpr size_t Workdir_text_at = 25;

struct Notes {
  std::string dir;
  bool have_dir = false;
  int absolute = 0;
  std::string title;
  std::vector<std::string> issues;
  std::vector<std::string> desc;

  // The issues are left alone on purpose, as they carry over from one entry to the next.
  void drop_entry()
  {
    dir.clear();
    have_dir = false;
    absolute = 0;
    title.clear();
    desc.clear();
  }
};

bool starts(std::string_view s, std::string_view prefix)
{
  return s.substr(0, prefix.size()) == prefix;
}

// string_view::substr throws when the start lies past the end, so a line cut short after its key
// yields empty text instead.
std::string_view from(std::string_view s, size_t at)
{
  return at < s.size() ? s.substr(at) : std::string_view();
}

// Tab-separated fields; empty fields count.
std::vector<std::string_view> fields(std::string_view line)
{
  // The last field runs to the end of the line, so "a", two tabs and "b" give three fields, and an
  // empty line gives one empty field.
  std::vector<std::string_view> out;
  for (;;) {
    size_t tab = line.find('\t');
    out.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos)
      return out;
    line.remove_prefix(tab + 1);
  }
}

// The lines of a file read whole: only a real line end is dropped, and a
// line is whole however long it is.
class Lines {
 public:
  // Only a view is kept, so the text must outlive this object and every line taken from it.
  explicit Lines(std::string_view text) : text_(text) {}
  bool next(std::string_view &line)
  {
    if (pos_ >= text_.size())
      return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos)
      end = text_.size();
    line = text_.substr(pos_, end - pos_);
    // Steps over the line end; after a last line without one this passes the end of the text,
    // which the test above accepts. A text that ends in a line end yields no extra empty line.
    pos_ = end + 1;
    return true;
  }
 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// The line must not be empty, since the last branch cuts off its first character; read_notes
// passes only lines that begin with "#".
void note_line(std::string_view line, Notes &n)
{
  if (starts(line, Title_key)) {
    n.title = from(line, Title_text_at);
    // Description lines gathered before the title are discarded.
    n.desc.clear();
  } else if (size_t at = line.find(Workdir_key); at != std::string_view::npos) {
    std::string_view dir = from(line, at + Workdir_text_at);
    // A leading "!" marks the directory as absolute and is not part of it: "!/a/b" is stored as
    // /a/b with absolute 1. A lone "!" leaves no directory, and give then falls back to the base
    // directory with absolute 0.
    n.absolute = starts(dir, "!") ? 1 : 0;
    if (n.absolute)
      dir.remove_prefix(1);
    n.dir = dir;
    n.have_dir = !dir.empty();
  } else if (starts(line, Issue_key)) {
    size_t tab = line.find('\t');
    std::string_view rest = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    // The text after the first tab is split at runs of blanks. "A x open" becomes A, five blanks
    // and open; "A open" gives the same, and "A" alone keeps the blanks with no state.
    std::vector<std::string_view> words = split_runs(rest, " ");
    if (words.empty())
      return;
    std::string issue(words[0]);
    issue += "     ";
    if (words.size() >= 3)
      issue += words[2];
    else if (words.size() == 2)
      issue += words[1];
    n.issues.push_back(issue);
  } else if (line.find("##NOTES") == std::string_view::npos && line.find("##AUDIT") == std::string_view::npos) {
    n.desc.emplace_back(line.substr(1));
  }
}

// The "#" lines of an entry, and the line that ends them: normally the
// empty line closing the entry, which is consumed whatever it holds.
void read_notes(Lines &lines, Notes &n)
{
  std::string_view line;
  while (lines.next(line) && !line.empty() && line[0] == '#')
    note_line(line, n);
}

// The item's History file read whole; the close's result, or -1 when it
// cannot be opened or read.
int read_history(const char *filename, std::string &text)
{
  std::string path = std::string(qn_history_dir()) + "/" + (filename != nullptr ? filename : "");
  int mode = get_client_mode();
  FILE *fp = qn_fopen(path.c_str(), "r", mode);
  if (fp == nullptr) {
    eprintf("ERROR IN OPEN OF: %s\n", path.c_str());
    return -1;
  }
  bool read = read_stream(fp, text, mode);
  // Closed before the read result is looked at, so a failed read does not leave the stream open.
  int r = qn_fclose(fp, mode);
  if (!read) {
    eprintf("ERROR IN READ OF: %s\n", path.c_str());
    return -1;
  }
  return r;
}

char **new_array(const std::vector<std::string> &items)
{
  // The extra slot is the closing NULL; the loop never writes it and relies on zeroed memory.
  auto **out = static_cast<char **>(qn_calloc(static_cast<int>(items.size()) + 1, sizeof(char *)));
  for (size_t i = 0; i < items.size(); i++)
    out[i] = qn_strdup(items[i].c_str());
  return out;
}

void give(const Notes &n, char **dir, int *absolute, char **title, char ***issues, char ***desc)
{
  if (dir != nullptr)
    *dir = qn_strdup(n.have_dir ? n.dir.c_str() : base_dir());
  if (absolute != nullptr)
    *absolute = n.have_dir ? n.absolute : 0;
  if (title != nullptr)
    *title = qn_strdup(n.title.c_str());
  if (issues != nullptr)
    *issues = new_array(n.issues);
  // An empty description is handed out as one empty line, so the array has at least one string.
  if (desc != nullptr)
    *desc = new_array(n.desc.empty() ? std::vector<std::string>{""} : n.desc);
}

bool is_change(std::string_view action)
{
  // The whole field must equal the word, unlike the prefix test in is_checkout, which also lets
  // CHECK-OUT-READONLY through by way of CHECK-OUT.
  for (const char *const *w = history_entry_words(HISTORY_CHANGE_ENTRY); *w != nullptr; w++)
    if (action == *w)
      return true;
  return false;
}

// A check-out entry, or one that ends or renews a check-out.
bool is_checkout(std::string_view line)
{
  for (const char *const *w = history_entry_words(HISTORY_CHECKOUT_ENTRY); *w != nullptr; w++)
    if (starts(line, *w))
      return true;
  return false;
}

} // namespace

int get_checkout_info(const char *filename, const char *version, char **dir, int *absolute, char **title,
                      char ***issues, char ***desc)
{
  std::string text;
  int r = read_history(filename, text);
  Notes n;
  std::string_view want = version != nullptr ? version : "";
  Lines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    if (line.empty() || line[0] == '#')
      continue;
    if (!is_checkout(line))
      continue;
    std::vector<std::string_view> f = fields(line);
    if (f.size() < 3 || f[2] != want)
      continue;
    // Tested before drop_entry, so undoing a check-out clears the issues but keeps the directory,
    // title and description read earlier. The "#" lines after it are skipped by the loop.
    if (line.find(Un_check_out) != std::string_view::npos) {
      n.issues.clear();
      continue;
    }
    n.drop_entry();
    read_notes(lines, n);
  }
  give(n, dir, absolute, title, issues, desc);
  return r;
}

int get_history_info(const char *filename, const char *version, char **dir, int *absolute, char **title,
                     char ***issues, char ***desc)
{
  std::string text;
  int r = read_history(filename, text);
  Notes n;
  std::vector<std::string> before_change;
  std::string_view want = version != nullptr ? version : "";
  Lines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    if (line.empty() || line[0] == '#')
      continue;
    if (line.find(Un_check_out) != std::string_view::npos) {
      n.issues = before_change;
      continue;
    }
    std::vector<std::string_view> f = fields(line);
    if (f.size() < 4 || !is_change(f[0]) || f[2] != want)
      continue;
    n.drop_entry();
    // The copy must be taken before read_notes adds this entry's issues. With A linked earlier and
    // B added here, a following un-check-out brings the list back to A alone. Only one step is
    // remembered, so a second un-check-out in a row changes nothing more.
    before_change = n.issues;
    read_notes(lines, n);
  }
  give(n, dir, absolute, title, issues, desc);
  return r;
}
