#ifndef REPORT_WRITER_H
#define REPORT_WRITER_H

// The pieces every report shape is written with: the markup of the loaded
// format, fields, headings, rows, the title, header and footer lines with
// their meta tags, the item kind word and the folder marks.
//
// Values are made safe where they are written. In "HTML" every value,
// heading and meta-tag text is escaped (& < > "); the format's own markup
// (marks, title, header and footer as stored) is written as it is. In every
// other format (delimited text) a field or heading whose content holds the
// field or record delimiter, CR, LF or '"' is written between double quotes
// with each '"' doubled when the format has no value delimiter; with one, a
// value delimiter inside a value is doubled. So a value can neither shift
// the columns nor split a row.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "qn_sum_types.h"

// Room of a markup mark, with its terminator.
enum { RPT_MARK_SIZE = 100 };

// The markup of one run, chosen by the format's output kind.
struct rpt_marks_t {
  char heading_start[RPT_MARK_SIZE];
  char heading_end[RPT_MARK_SIZE];
  char row_start[RPT_MARK_SIZE];
  char row_end[RPT_MARK_SIZE];
  char field_start[RPT_MARK_SIZE];
  char field_end[RPT_MARK_SIZE];
  char span_start[RPT_MARK_SIZE]; // a printf format of the number of columns
  char pane_start[RPT_MARK_SIZE];
  char pane_end[RPT_MARK_SIZE];
  char blank[RPT_MARK_SIZE]; // written for an empty value
};

// Whether the loaded format is "HTML".
bool rpt_format_is_html();
// The marks of "HTML" (html set) or of any other format.
void rpt_set_marks(rpt_marks_t *marks, bool html);

// The text with & < > " written as HTML entities.
std::string rpt_html_escape(std::string_view text);
// Whether a value is missing or only blanks and line ends: it is written as
// the blank mark.
bool rpt_is_blank(const char *text);

// Every occurrence of `string` in `line` replaced by `replace`, left to
// right; text a replacement inserted is not searched again, and a removal
// that joins an occurrence is removed too. An empty `string` replaces
// nothing.
std::string rpt_strrep(std::string_view line, std::string_view string, std::string_view replace);
// The same on C buffers of `size` bytes: the result goes into both
// temp_line and line (which may be the same buffer). 0, or -1 when the
// result does not fit (both then hold line as it was).
int strrep(char *temp_line, char *line, const char *string, const char *replace, size_t size);

// A title, header or footer line with its meta tags replaced, in this order,
// each as often as it occurs: <<QUARN_REPORT_TITLE>>,
// <<QUARN_REPORT_DESCRIPTION>>, <<QUARN_USER>>, <<QUARN_GROUP>>,
// <<QUARN_UNIVERSE>>, <<TODAY>> ("%c"), <<DATE>> ("%m/%d/%Y"), <<TIME>>
// ("%H:%M"). With html set the texts put in are escaped.
std::string rpt_meta_tags(std::string_view line, bool html);
// The same in place, in a buffer of `size` bytes, escaped when the loaded
// format is "HTML". 0, or -1 when the result does not fit (the line is then
// left as it was).
int replace_meta_tags(char *line, size_t size);

// Turns the escapes "\t" and "\n" (backslash and a letter) in the loaded
// format's record, field, value and item delimiters into TAB and newline;
// the format keeps the converted texts.
void rpt_convert_delimiters();

// "issue", "thread" or "file" by the current group's kind.
const char *rpt_kind_word();

// The folder marks of an open folder at index i of the n items: the folder's
// `open` mark becomes 1 and each following item one level deeper, up to the
// next item at the folder's level or above, whose mark is 0, gets 2.
void rpt_folder_marks(file_summary_t **items, int n, int i);

// Writes one report file with the loaded format's delimiters and the marks
// of its output kind. Separators are written by the caller (separator()),
// so a row's first field has none. Every text written also goes to the
// debug output. The file gets the text in large blocks, the last at
// finish() or when the writer goes.
class RptWriter {
 public:
  explicit RptWriter(FILE *fp);
  ~RptWriter() { finish(); }
  RptWriter(const RptWriter &) = delete;
  RptWriter &operator=(const RptWriter &) = delete;

  bool html() const { return html_; }
  const rpt_marks_t &marks() const { return marks_; }
  // Writes out what is held; false once any write failed.
  bool finish();
  // The sequence counter of the rows: 1 at the start when the format numbers
  // its rows, else 0 (no numbers).
  long long &sequence() { return seq_; }

  // Text written as it is: the caller's own markup.
  void raw(std::string_view text);
  // The field delimiter.
  void separator() { raw(fs_); }
  void row_start() { raw(row_start_); }
  // Row end mark and record delimiter.
  void row_end();
  // A title, header or footer line (nothing when empty): its meta tags
  // replaced, then a newline.
  void line(const char *text);

  // A field of one value between value delimiters (the blank mark when it
  // is blank).
  void field(std::string_view value);
  void field(const char *value) { field(std::string_view(value != nullptr ? value : "")); }
  void field_number(long long value);
  // A field of several values, each between value delimiters, joined by the
  // item delimiter; no values: the blank mark.
  void field_values(const std::vector<std::string_view> &values);
  // A text pane's field: its text inside the pane marks (the blank mark when
  // blank).
  void pane_field(const char *text);
  // A field with nothing between its marks.
  void bare_field();
  // The start mark of a field that is left open (no value, no end mark).
  void open_field() { raw(field_start_); }
  // A field that spans `columns` columns.
  void span_field(int columns, std::string_view text);
  // A heading of the label row.
  void heading(std::string_view text);

 private:
  // content: the text between a field's (or heading's) marks, made of
  // values framed by the value delimiter; the delimited-text quote applied.
  void framed(std::string_view start, const std::string &content, std::string_view end);
  void add_value(std::string &content, std::string_view value, bool pane);
  bool needs_quotes(const std::string &content) const;

  FILE *fp_;
  bool html_;
  bool ok_ = true;
  long long seq_;
  rpt_marks_t marks_;
  // The marks as the writers use them, measured once.
  std::string_view row_start_, row_end_, field_start_, field_end_, heading_start_, heading_end_, pane_start_,
      pane_end_, blank_;
  std::string fs_, rs_, vs_, is_;
  // Delimited text without a value delimiter: the bytes that make a field
  // quoted, when the field and record delimiters are one byte or none.
  bool one_byte_delims_ = false;
  bool quote_byte_[256] = {};
  std::string content_;
  std::string out_;
};

#endif
