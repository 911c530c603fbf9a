#ifndef FILTER_SETUP_FILE_H
#define FILTER_SETUP_FILE_H

// The line file under the saved filter setups (filter_setups.h), without
// widgets: its paths, its keys, its fields, reading it whole and rewriting
// it whole. Local files only.

#include <string>
#include <string_view>
#include <vector>

namespace filter_setup_file {

// "<home>/.quarn-init", with ".<QUARN_USER>" when that is set and not empty.
std::string file_path();
inline std::string backup_path(const std::string &file) { return file + ".BAK"; }
inline std::string temp_path(const std::string &file) { return file + ".TMP"; }

// The text with CR, LF and TAB turned into blanks.
std::string blanked(std::string_view text);

// "P.G.filter.id:" for a named setup (id not empty), "P.G.filter:" else.
std::string setup_key(const std::string &prog, const std::string &group, const std::string &id);
// "P.G.FILTER_LABEL:" and "P.G.FILTER_DEFAULT:".
std::string label_key(const std::string &prog, const std::string &group);
std::string default_key(const std::string &prog, const std::string &group);

// The TAB-separated field n (from 0) of a line; false when the line has
// fewer fields. A line without any TAB has none that a reader takes.
bool field(std::string_view line, int n, std::string_view *out);
// Field 0, or "" for a line without a TAB.
std::string_view first_field(std::string_view line);
inline bool is_comment(std::string_view line) { return !line.empty() && line[0] == '#'; }

// The file's bytes whole; false when it cannot be opened for reading.
bool read_text(const std::string &path, std::string *text);
// The same without a copy: a view of the text, valid until the next read or
// rewrite of a file here. A file unchanged since this process last read or
// rewrote it is not read again.
bool current_text(const std::string &path, std::string_view *text);

// Calls f with each line of the text, whatever its length, without its
// newline; a last line without one is a line too, and empty lines are left
// out.
template <class F> void each_line(std::string_view text, F f)
{
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos)
      nl = text.size();
    if (nl > at)
      f(text.substr(at, nl - at));
    at = nl + 1;
  }
}

// What a rewrite does with one line of the old text.
enum line_fate { KEEP_LINE, DROP_LINE, REPLACE_LINE };

// Appends the lines of the text (as each_line gives them, each ending in a
// newline) to out, as f decides for each: kept, dropped, or replaced by the
// text it sets (a newline follows it). Runs of kept lines are copied at once.
template <class F> void copy_lines(std::string_view text, std::string *out, F f)
{
  size_t at = 0, run = 0;
  std::string replacement;
  auto flush = [&](size_t end) {
    out->append(text.substr(run, end - run));
  };
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    const bool unended = nl == std::string_view::npos;
    if (unended)
      nl = text.size();
    if (nl == at) {
      flush(at);
      run = at = nl + 1;
      continue;
    }
    const line_fate fate = f(text.substr(at, nl - at), &replacement);
    if (fate != KEEP_LINE || unended) {
      flush(fate == KEEP_LINE ? nl : at);
      if (fate == REPLACE_LINE)
        out->append(replacement);
      if (fate != DROP_LINE)
        out->push_back('\n');
      run = nl + 1;
    }
    at = nl + 1;
  }
  if (run < text.size())
    flush(text.size());
}

// The lines of the file as each_line gives them; false when the file
// cannot be opened for reading.
bool read_lines(const std::string &path, std::vector<std::string> *lines);

// Replaces the file with the text (lines ending in newlines). The text goes
// to the temporary beside it, is flushed, synced and renamed over the file;
// before that rename the file as it is becomes the backup (a hard link to
// it, or a copy where no link can be made; an empty backup when there is no
// file and no backup yet). Nothing changes when a step fails:
//   no temporary, or a write to it fails:
//     "<op>: Unable to write file [<file>].\n" and the abort line
//   no backup: "<op>: Unable to create temporary file [<backup>].\n" and
//     the abort line
// on the error output (abort_line is given without its newline). 0, or -1.
int rewrite(const std::string &path, const std::string &text, const char *op, const char *abort_line);
// The same, taking over the text as the file's known text when it succeeds:
// *text then holds a spare buffer of unspecified contents, to be reused.
int rewrite_taking(const std::string &path, std::string *text, const char *op, const char *abort_line);

} // namespace filter_setup_file

#endif
