// The writers every report shape shares: markup, fields, headings, the
// lines with meta tags, and the escaping and quoting that keep a value
// inside its field.
#include "report_writer.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "qn_diag.h"
#include "qn_dirs.h"
#include "report_filter.h"
#include "report_state.h"

namespace {

// Goes through "%s" so that a percent sign in the mark, as in the span mark's "%d", is stored as
// it stands; a mark too long for the array is cut and still terminated.
void set_mark(char (&mark)[RPT_MARK_SIZE], const char *text)
{
  snprintf(mark, sizeof mark, "%s", text);
}

// A local time by a strftime format.
std::string time_text(time_t t, const char *fmt)
{
  // strftime returns 0 when the text does not fit, and the buffer's contents are then unspecified,
  // so both failures give an empty text.
  struct tm tmv;
  char buf[256];
  if (localtime_r(&t, &tmv) == nullptr || strftime(buf, sizeof buf, fmt, &tmv) == 0)
    return "";
  return buf;
}

// A std::string or string_view must not be built from a null pointer, so settings that may be
// unset pass through here.
const char *or_empty(const char *text)
{
  return text != nullptr ? text : "";
}

// Every occurrence of `c` in `text` doubled, appended to out.
void append_doubled(std::string &out, std::string_view text, std::string_view c)
{
  // An empty text is found at every position without moving `at` on, so the loop below would never
  // end.
  if (c.empty()) {
    out.append(text);
    return;
  }
  size_t at = 0;
  for (size_t hit = text.find(c); hit != std::string_view::npos; hit = text.find(c, at)) {
    // Copies up to and including the occurrence, adds it once more, and goes on behind it, so that
    // the added copy is not found again: a'b with ' gives a''b.
    out.append(text.substr(at, hit + c.size() - at));
    out.append(c);
    at = hit + c.size();
  }
  out.append(text.substr(at));
}

bool holds(std::string_view text, std::string_view part)
{
  // An empty part is found in every text; without the first test a format with an empty delimiter
  // would have every field quoted.
  return !part.empty() && text.find(part) != std::string_view::npos;
}

} // namespace

bool rpt_format_is_html()
{
  return strcmp(rpt_format_settings.report_format, "HTML") == 0;
}

void rpt_set_marks(rpt_marks_t *marks, bool html)
{
  set_mark(marks->heading_start, html ? "<TH>" : "");
  set_mark(marks->heading_end, html ? "</TH>" : "");
  set_mark(marks->row_start, html ? "<TR>" : "");
  set_mark(marks->row_end, html ? "</TR>" : "");
  set_mark(marks->field_start, html ? "<TD>" : "");
  set_mark(marks->field_end, html ? "</TD>" : "");
  set_mark(marks->span_start, html ? "<TD COLSPAN=%d>" : "");
  set_mark(marks->pane_start, html ? "<PRE>" : "");
  set_mark(marks->pane_end, html ? "</PRE>" : "");
  set_mark(marks->blank, html ? "&nbsp;" : "");
}

std::string rpt_html_escape(std::string_view text)
{
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the & of an entity just written is not escaped a second time:
  // a<b&c gives a&lt;b&amp;c.
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

bool rpt_is_blank(const char *text)
{
  if (text == nullptr)
    return true;
  for (const char *p = text; *p != '\0'; p++)
    if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r')
      return false;
  return true;
}

std::string rpt_strrep(std::string_view line, std::string_view string, std::string_view replace)
{
  if (string.empty())
    return std::string(line);
  std::string out;
  out.reserve(line.size());
  if (!replace.empty()) {
    size_t at = 0;
    for (size_t hit = line.find(string); hit != std::string_view::npos; hit = line.find(string, at)) {
      out.append(line.substr(at, hit - at));
      out.append(replace);
      at = hit + string.size();
    }
    out.append(line.substr(at));
    return out;
  }
  // A removal inserts nothing, so the text on both sides of it may join into
  // a new occurrence: drop each occurrence as soon as its end is reached.
  for (char c : line) {
    // Checking the end of the output after each character also catches an occurrence formed by an
    // earlier removal: taking "ab" out of "aabb" leaves "a" after the third character, and the
    // last b completes "ab" again, so nothing remains.
    out.push_back(c);
    if (out.size() >= string.size() && std::string_view(out).substr(out.size() - string.size()) == string)
      out.resize(out.size() - string.size());
  }
  return out;
}

int strrep(char *temp_line, char *line, const char *string, const char *replace, size_t size)
{
  if (temp_line == nullptr || line == nullptr || size == 0)
    return -1;
  std::string r = rpt_strrep(line, or_empty(string), or_empty(replace));
  const std::string &kept = r.size() < size ? r : std::string(line);
  // The result is built apart from both buffers, so either may be overwritten now. Each copy
  // includes the terminator, which is why a result of exactly `size` characters does not fit.
  memmove(line, kept.c_str(), kept.size() + 1);
  if (temp_line != line)
    memcpy(temp_line, kept.c_str(), kept.size() + 1);
  return r.size() < size ? 0 : -1;
}

std::string rpt_meta_tags(std::string_view line, bool html)
{
  const char *user = getenv("USER");
  // One clock reading for the three time tags.
  time_t now = time(nullptr);
  const struct {
    const char *tag;
    std::string text;
  } tags[] = {
      {"<<QUARN_REPORT_TITLE>>", or_empty(rpt_definition_settings.report_title)},
      {"<<QUARN_REPORT_DESCRIPTION>>", or_empty(rpt_definition_settings.report_description)},
      {"<<QUARN_USER>>", or_empty(user)},
      {"<<QUARN_GROUP>>", or_empty(qn_group_name())},
      {"<<QUARN_UNIVERSE>>", or_empty(qn_universe_dir())},
      {"<<TODAY>>", time_text(now, "%c")},
      {"<<DATE>>", time_text(now, "%m/%d/%Y")},
      {"<<TIME>>", time_text(now, "%H:%M")},
  };
  std::string out(line);
  // Tags are replaced one after the other over the whole line, so the order of the table matters:
  // in delimited text a title that contains <<DATE>> has it replaced in turn. With html set the
  // inserted title is escaped first, and its <<DATE>> no longer matches.
  for (const auto &t : tags)
    if (out.find(t.tag) != std::string::npos)
      out = rpt_strrep(out, t.tag, html ? rpt_html_escape(t.text) : t.text);
  return out;
}

int replace_meta_tags(char *line, size_t size)
{
  if (line == nullptr || size == 0)
    return -1;
  std::string r = rpt_meta_tags(line, rpt_format_is_html());
  if (r.size() >= size)
    return -1;
  memcpy(line, r.c_str(), r.size() + 1);
  return 0;
}

void rpt_convert_delimiters()
{
  rpt_format_t &f = rpt_format_settings;
  for (char **d : {&f.rs, &f.fs, &f.vs, &f.is}) {
    std::string text = rpt_strrep(or_empty(*d), "\\t", "\t");
    text = rpt_strrep(text, "\\n", "\n");
    // An unset delimiter becomes an empty text, and one without escapes is left untouched. A
    // writer copies the delimiters when it is constructed, so the conversion has to come first.
    if (*d == nullptr || text != *d)
      rpt_set_text(d, text.c_str());
  }
}

const char *rpt_kind_word()
{
  if (is_issues_program())
    return "issue";
  if (is_threads_program())
    return "thread";
  return "file";
}

void rpt_folder_marks(file_summary_t **items, int n, int i)
{
  if (items == nullptr || i < 0 || i >= n || items[i] == nullptr)
    return;
  file_summary_t *folder = items[i];
  if (!folder->is_dir || folder->open == 0)
    return;
  folder->open = 1;
  // The folder's entries follow it; an item at its level or above ends them.
  for (int k = i + 1; k < n && items[k] != nullptr && items[k]->level > folder->level; k++)
    if (items[k]->level == folder->level + 1 && items[k]->open == 0)
      items[k]->open = 2;
}

// ---------------------------------------------------------------- RptWriter

RptWriter::RptWriter(FILE *fp) : fp_(fp), html_(rpt_format_is_html()), seq_(rpt_format_settings.seq ? 1 : 0)
{
  rpt_set_marks(&marks_, html_);
  // These views point into this object's own marks_, so a copied writer would refer to the marks
  // of the original; that is why copying is deleted.
  row_start_ = marks_.row_start;
  row_end_ = marks_.row_end;
  field_start_ = marks_.field_start;
  field_end_ = marks_.field_end;
  heading_start_ = marks_.heading_start;
  heading_end_ = marks_.heading_end;
  pane_start_ = marks_.pane_start;
  pane_end_ = marks_.pane_end;
  blank_ = marks_.blank;
  const rpt_format_t &f = rpt_format_settings;
  fs_ = or_empty(f.fs);
  rs_ = or_empty(f.rs);
  vs_ = or_empty(f.vs);
  is_ = or_empty(f.is);
  // An empty delimiter counts as one byte here and adds nothing to the table. Longer delimiters
  // cannot be tested byte by byte, and needs_quotes searches for them instead.
  one_byte_delims_ = fs_.size() <= 1 && rs_.size() <= 1;
  for (const std::string *d : {&fs_, &rs_})
    if (d->size() == 1)
      quote_byte_[static_cast<unsigned char>((*d)[0])] = true;
  for (unsigned char c : {'\r', '\n', '"'})
    quote_byte_[c] = true;
}

bool RptWriter::finish()
{
  // A failure stays in ok_ for good, and the held text is dropped even then. The destructor calls
  // this too, so the file must stay open until the writer is gone or a last finish() has emptied
  // the buffer.
  if (!out_.empty() && fwrite(out_.data(), 1, out_.size(), fp_) != out_.size())
    ok_ = false;
  out_.clear();
  return ok_;
}

void RptWriter::raw(std::string_view text)
{
  if (text.empty())
    return;
  out_.append(text);
  if (out_.size() >= 65536)
    finish();
  // The view need not end in a zero byte, so its length is passed along.
  if (debugging)
    qn_dprintf("%.*s", static_cast<int>(text.size()), text.data());
}

void RptWriter::row_end()
{
  raw(row_end_);
  raw(rs_);
}

void RptWriter::line(const char *text)
{
  if (text == nullptr || text[0] == '\0')
    return;
  raw(rpt_meta_tags(text, html_));
  raw("\n");
}

// Appends one value to the content without writing it. The blank mark replaces a blank value
// altogether, so in delimited text, where that mark is empty, a value of spaces leaves nothing
// between its value delimiters.
void RptWriter::add_value(std::string &content, std::string_view value, bool pane)
{
  content += vs_;
  if (pane)
    content += pane_start_;
  bool blank = true;
  for (char c : value)
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
      blank = false;
      break;
    }
  if (blank)
    content += blank_;
  else if (html_)
    content += rpt_html_escape(value);
  else
    append_doubled(content, value, vs_);
  if (pane)
    content += pane_end_;
  content += vs_;
}

bool RptWriter::needs_quotes(const std::string &content) const
{
  // With a value delimiter, add_value and heading have already doubled it inside the text, and
  // HTML relies on escaping.
  if (html_ || !vs_.empty())
    return false;
  if (!one_byte_delims_)
    return holds(content, fs_) || holds(content, rs_) || content.find_first_of("\r\n\"") != std::string::npos;
  for (char c : content)
    if (quote_byte_[static_cast<unsigned char>(c)])
      return true;
  return false;
}

void RptWriter::framed(std::string_view start, const std::string &content, std::string_view end)
{
  raw(start);
  if (needs_quotes(content)) {
    // With a comma as field delimiter, the content a,b "c" is written as "a,b ""c""".
    std::string quoted = "\"";
    append_doubled(quoted, content, "\"");
    quoted += '"';
    raw(quoted);
  } else {
    raw(content);
  }
  raw(end);
}

void RptWriter::field(std::string_view value)
{
  content_.clear();
  add_value(content_, value, false);
  framed(field_start_, content_, field_end_);
}

void RptWriter::field_number(long long value)
{
  char buf[32];
  snprintf(buf, sizeof buf, "%lld", value);
  field(std::string_view(buf));
}

void RptWriter::field_values(const std::vector<std::string_view> &values)
{
  // The buffer is a member so that its memory is reused from field to field. The joined values are
  // framed once, so quotes, where needed, enclose the whole list and not each value.
  content_.clear();
  for (size_t k = 0; k < values.size(); k++) {
    if (k > 0)
      content_ += is_;
    add_value(content_, values[k], false);
  }
  if (values.empty())
    add_value(content_, "", false);
  framed(field_start_, content_, field_end_);
}

void RptWriter::pane_field(const char *text)
{
  content_.clear();
  add_value(content_, or_empty(text), true);
  framed(field_start_, content_, field_end_);
}

// Unlike field(""), this writes neither value delimiters nor the blank mark.
void RptWriter::bare_field()
{
  raw(field_start_);
  raw(field_end_);
}

void RptWriter::span_field(int columns, std::string_view text)
{
  char start[RPT_MARK_SIZE + 16];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The stored mark is the format string, so 5 columns give <TD COLSPAN=5>. In delimited text the
  // mark is empty, `columns` has no effect, and the result is one ordinary field.
  snprintf(start, sizeof start, marks_.span_start, columns);
#pragma GCC diagnostic pop
  content_.clear();
  add_value(content_, text, false);
  framed(start, content_, field_end_);
}

// Does not go through add_value, so an empty heading stays empty instead of getting the blank
// mark.
void RptWriter::heading(std::string_view text)
{
  content_.clear();
  content_ += vs_;
  if (html_)
    content_ += rpt_html_escape(text);
  else
    append_doubled(content_, text, vs_);
  content_ += vs_;
  framed(heading_start_, content_, heading_end_);
}
