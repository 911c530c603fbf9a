// Saving and deleting entries of the report definitions files, and the
// in-use test of formats and filters.
#include "report_save.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "qn_attr_types.h"
#include "qn_client_mode.h"
#include "qn_db_files.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_owned.h"
#include "report_def_lines.h"
#include "report_definitions.h"
#include "report_engine.h"
#include "report_filter.h"

size_t BfrLen = 0;
size_t BfrSize = 0;
size_t ChunkSize = 0;

namespace {

using owned_text = qn_owned_text;

// The first step of every growth doubles this.
constexpr size_t First_chunk = 1000;

char *append(char *buf, const char *str, size_t n)
{
  bool grow = buf == nullptr;
  while (BfrLen + n + 1 > BfrSize) {
    ChunkSize *= 2;
    BfrSize += ChunkSize;
    grow = true;
  }
  if (grow)
    buf = static_cast<char *>(qn_realloc(buf, BfrSize));
  memcpy(buf + BfrLen, str, n);
  BfrLen += n;
  buf[BfrLen] = '\0';
  return buf;
}

// The output text of one save or delete, grown by bufcat's rule. It is
// made in the memory of the fetched text, whose backup is already stored:
// the kept lines only move towards the front, so no second copy of a whole
// file is made and the lines before the first one left out stay where they
// are.
class Output {
 public:
  // Takes over the old text (NULL: an empty one).
  explicit Output(owned_text old)
  {
    old_length_ = old != nullptr ? strlen(old.get()) : 0;
    BfrSize = old_length_ + First_chunk;
    ChunkSize = First_chunk;
    BfrLen = 0;
    buf_.reset(static_cast<char *>(qn_realloc(old.release(), static_cast<int>(BfrSize))));
  }

  // Copies the old text's lines in order, each followed by a line break,
  // leaving out empty lines and those for which keep(line) is false. Called
  // once, before anything is added.
  template <typename Keep>
  void keep_old_lines(Keep keep)
  {
    char *b = buf_.get();
    const std::string_view old(b, old_length_);
    // Kept lines next to each other move as one run, with their line ends.
    size_t run = 0;
    size_t at = 0;
    std::string_view line;
    for (size_t start = 0; rpt_next_line(old, &at, &line); start = at) {
      if (!line.empty() && keep(line))
        continue;
      move_run(run, start);
      run = at;
    }
    move_run(run, old_length_);
    // The old text's last line had no line end.
    if (BfrLen > 0 && b[BfrLen - 1] != '\n')
      b[BfrLen++] = '\n';
    b[BfrLen] = '\0';
  }

  void add(std::string_view text) { buf_.reset(append(buf_.release(), text.data(), text.size())); }
  void line(std::string_view text)
  {
    add(text);
    add("\n");
  }
  const char *text() const { return buf_.get(); }

 private:
  // The old text's bytes [from, to) go to the end of the output.
  void move_run(size_t from, size_t to)
  {
    if (to <= from)
      return;
    if (BfrLen != from)
      memmove(buf_.get() + BfrLen, buf_.get() + from, to - from);
    BfrLen += to - from;
  }

  owned_text buf_;
  size_t old_length_ = 0;
};

// TAB, CR and LF as blanks: a plain text stays one field of one line.
std::string plain(std::string_view text)
{
  std::string out(text);
  for (char &c : out)
    if (c == '\t' || c == '\r' || c == '\n')
      c = ' ';
  return out;
}

// TAB and LF as their two-character escapes, CR as a blank.
std::string escaped(std::string_view text)
{
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += ' ';
    else
      out += c;
  }
  return out;
}

void set_message(const char *format, const std::string &value)
{
  snprintf(Rpt_error_msg, sizeof Rpt_error_msg, format, value.c_str());
}

// A name is one field of one line and makes a key.
bool valid_name(const char *name)
{
  if (name == nullptr || name[0] == '\0' || strpbrk(name, "\t\r\n") != nullptr) {
    snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "A report name must not be empty or hold a TAB or a line break.");
    return false;
  }
  return true;
}

// The file a save or delete changes, as fetched.
struct Fetched {
  std::string full, relative;
  owned_text text; // NULL: the file does not exist
};

// Fetches the file Report_locale chooses; false with the message set when
// it cannot be read. Only a file that the server cannot open and that does
// not exist is missing: any other failure would lose the file's entries.
bool fetch(Fetched *f)
{
  if (!rpt_definition_paths(&f->full, &f->relative)) {
    snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "USER names no personal report definitions file.");
    return false;
  }
  char *buf = nullptr;
  int r = qn_get_db_file(f->relative.c_str(), &buf);
  if (r == 0) {
    f->text.reset(buf);
    return true;
  }
  free(buf);
  struct qn_stat st {};
  if (r == 1 && qn_stat(f->full.c_str(), &st, get_client_mode()) != 0)
    return true;
  set_message("Unable to read file [%s]; it was left as it was.", f->relative);
  return false;
}

// Stores the fetched bytes as the backup; false with the message set.
bool back_up(const Fetched &f)
{
  std::string bak = f.relative + ".BAK";
  if (qn_put_db_file(bak.c_str(), f.text != nullptr ? f.text.get() : "") != 0) {
    set_message("Unable to create temporary file [%s].", bak);
    return false;
  }
  return true;
}

int store(const Fetched &f, const Output &out)
{
  if (qn_put_db_file(f.relative.c_str(), out.text()) != 0) {
    set_message("Unable to write file [%s].\n", f.relative);
    return -1;
  }
  return 0;
}

// The lines of one entry, each "<key>\t<setting>:..." and a line end.
class EntryLines {
 public:
  EntryLines(Output &out, std::string key) : out_(out), key_(std::move(key)) {}
  void text(const char *setting, const std::string &value) { out_.line(key_ + "\t" + setting + ":\t" + value); }
  void toggle(const char *setting, int value) { number(setting, value != 0 ? 1 : 0); }
  void number(const char *setting, int value) { out_.line(key_ + "\t" + setting + ":\t" + std::to_string(value)); }
  void absent(const char *setting) { out_.line(key_ + "\t" + setting + ":"); }
  void raw(const std::string &rest) { out_.line(key_ + "\t" + rest); }

 private:
  Output &out_;
  std::string key_;
};

void format_lines(EntryLines &e, const rpt_format_values_t &v)
{
  const char *kind = v.file ? "File" : v.pie_chart ? "Pie Chart" : v.bar_chart ? "Bar Chart" : v.html ? "HTML" : nullptr;
  if (kind != nullptr)
    e.text("Report.Format", kind);
  else
    e.absent("Report.Format");
  e.toggle("Report.Numeric_values", v.numeric_values);
  e.toggle("Report.Attr_names", v.attr_names);
  e.toggle("Report.Sequence", v.sequence);
  e.toggle("Report.Summary.Count", v.count);
  e.toggle("Report.Summary.Sum", v.sum);
  e.toggle("Report.Summary.Min", v.min);
  e.toggle("Report.Summary.Max", v.max);
  e.toggle("Report.Summary.Avg", v.avg);
  e.toggle("Report.Summary.Total", v.total);
  e.toggle("Report.Summary.StateAvg", v.state_avg);
  e.text("Report.Record_delim", escaped(v.record_delim));
  e.text("Report.Field_delim", escaped(v.field_delim));
  e.text("Report.Item_delim", escaped(v.item_delim));
  e.text("Report.Value_delim", escaped(v.value_delim));
  e.text("Report.Title", escaped(v.title));
  e.text("Report.Header", escaped(v.header));
  e.text("Report.Footer", escaped(v.footer));
  e.text("Report.Date_format", escaped(v.date_format));
  e.text("Report.ChartWidth", plain(v.chart_width));
  e.text("Report.ChartHeight", plain(v.chart_height));
}

std::string attribute_value(const rpt_attribute_values_t &a)
{
  switch (a.type) {
  case TEXT_FIELD:
  case TIME_STAMP:
  case TEXT:
    return a.text.empty() ? "*" : plain(a.text);
  case LABEL:
  case TEXT_PANE:
    return "*";
  case CHECK_BOX:
    return std::to_string(a.toggle_bits) + ":";
  default: {
    std::string out;
    for (const std::string &choice : a.chosen)
      out += plain(choice) + ", ";
    return out;
  }
  }
}

void filter_lines(EntryLines &e, const rpt_filter_values_t &v)
{
  for (const rpt_column_values_t &c : v.columns)
    e.raw("ReportOrder." + plain(c.text) + ":\t" + std::to_string(c.code));
  e.toggle("Report.MatchTyping", v.match_typing);
  if (is_issues_program()) {
    e.toggle("Report.CaseMatch", v.case_match);
    e.toggle("Report.InvertOrder", v.invert_order);
    e.toggle("Report.SortByModDate", v.sort_by_mod_date);
  } else if (is_versions_program()) {
    e.toggle("Report.Use_RegEx", v.use_regex);
    e.toggle("Report.Ignore_Binary", v.ignore_binary);
    e.toggle("Report.Binary", v.binary);
    e.text("Report.RegEx", plain(v.regex));
    e.toggle("Report.CheckedIn", v.checked_in);
    e.toggle("Report.CheckedOut", v.checked_out);
    e.toggle("Report.CheckedOutByMe", v.checked_out_by_me);
    e.toggle("Report.CheckedOutByWho", v.checked_out_by_who);
    e.text("Report.ByWho", plain(v.by_who));
    e.toggle("Report.Trunk", v.trunk);
    e.toggle("Report.Branch", v.branch);
    e.toggle("Report.Modified", v.modified);
    e.text("Report.ModDate", plain(v.mod_date));
  } else {
    e.toggle("Report.Use_RegEx", v.use_regex);
  }
  for (const rpt_attribute_values_t &a : v.attributes) {
    int rank = a.has_sort_menu ? a.sort_rank : 0;
    e.raw(plain(a.label) + ":\t" + std::to_string(rank) + "\t" + attribute_value(a));
  }
}

// A selected format or filter: "<setting>:\t<name>\t<locale>", then its
// locale line; with none selected no value and the locale 0.
void selection_lines(EntryLines &e, const char *setting, const char *locale_setting, const std::string &row)
{
  if (row.empty()) {
    e.absent(setting);
    e.number(locale_setting, 0);
    return;
  }
  std::string name = row;
  int locale = strip_report_name(name.data());
  name.resize(strlen(name.c_str()));
  e.raw(std::string(setting) + ":\t" + plain(name) + "\t" + std::to_string(locale));
  e.number(locale_setting, locale);
}

void definition_lines(EntryLines &e, const rpt_definition_values_t &v)
{
  e.text("Report.Report_title", plain(v.title));
  e.text("Report.Report_description", plain(v.description));
  selection_lines(e, "Report.Format", "Report.FormatLocale", v.format_row);
  selection_lines(e, "Report.Filter", "Report.FilterLocale", v.filter_row);
}

bool known_kind(int report_type)
{
  if (report_type >= RPT_FORMAT && report_type <= RPT_DEFINITION)
    return true;
  snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "Unknown kind of report entry %d.", report_type);
  return false;
}

// Report_locale as it was, whatever way the test ends.
class LocaleKept {
 public:
  LocaleKept() : saved_(Report_locale) {}
  ~LocaleKept() { Report_locale = saved_; }
  LocaleKept(const LocaleKept &) = delete;
  LocaleKept &operator=(const LocaleKept &) = delete;

 private:
  int saved_;
};

} // namespace

char *bufcat(char *buf, const char *str)
{
  return append(buf, str != nullptr ? str : "", str != nullptr ? strlen(str) : 0);
}

int save_rpt_setup(char *id, int report_type, const rpt_entry_t *entry)
{
  if (!known_kind(report_type))
    return -1;
  if (id != nullptr)
    strip_report_name(id);
  if (!valid_name(id))
    return -1;
  if (entry == nullptr) {
    snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "No values to save for the report %s '%s'.",
             REPORT_TYPE[report_type], id);
    return -1;
  }
  Fetched f;
  if (!fetch(&f) || !back_up(f))
    return -1;

  const std::string entry_key = rpt_entry_key(report_type, id);
  const std::string label_key = rpt_label_key(report_type);
  const std::string_view name = id;
  Output out(std::move(f.text));
  out.keep_old_lines([&](std::string_view line) {
    if (rpt_first_field_is(line, entry_key))
      return false;
    if (!rpt_first_field_is(line, label_key))
      return true;
    rpt_line_fields fields = rpt_split_line(line);
    return fields.count < 2 || fields.field[1] != name;
  });
  out.line(label_key + "\t" + id);
  EntryLines e(out, entry_key);
  switch (report_type) {
  case RPT_FORMAT:
    format_lines(e, entry->format);
    break;
  case RPT_FILTER:
    filter_lines(e, entry->filter);
    break;
  default:
    definition_lines(e, entry->definition);
    break;
  }
  return store(f, out);
}

int delete_rpt_entry(const char *name, int type)
{
  if (!known_kind(type) || !valid_name(name))
    return -1;
  Fetched f;
  if (!fetch(&f) || !back_up(f))
    return -1;

  // The entry's lines by their whole first field: an entry whose name only
  // begins with this name ("a:b" after "a") is another entry.
  const std::string entry_key = rpt_entry_key(type, name);
  const std::string label_line = rpt_label_key(type) + "\t" + name;
  const std::string default_line = rpt_default_key(type) + "\t" + name;
  Output out(std::move(f.text));
  out.keep_old_lines([&](std::string_view line) {
    return line != label_line && line != default_line && !rpt_first_field_is(line, entry_key);
  });
  return store(f, out);
}

int find_rpt_setup(const char *id, int type)
{
  if (id == nullptr || (type != RPT_FORMAT && type != RPT_FILTER))
    return 0;
  std::string name = id;
  strip_report_name(name.data());
  name.resize(strlen(name.c_str()));
  std::string reference = std::string("Report.") + REPORT_TYPE[type] + ":";
  reference[7] = static_cast<char>(toupper(static_cast<unsigned char>(reference[7])));

  LocaleKept kept;
  const int wanted = Report_locale;
  for (int locale : {RPT_LOCALE_USER, RPT_LOCALE_DATABASE}) {
    Report_locale = locale;
    std::string full, relative;
    if (!rpt_definition_paths(&full, &relative))
      continue;
    char *buf = nullptr;
    int r = qn_get_db_file(relative.c_str(), &buf);
    owned_text text(r == 0 ? buf : nullptr);
    if (r != 0)
      free(buf);
    std::string_view all = text != nullptr ? std::string_view(text.get()) : std::string_view();
    size_t at = 0;
    std::string_view line;
    while (rpt_next_line(all, &at, &line)) {
      rpt_line_fields f = rpt_split_line(line);
      if (f.count < 4 || f.field[1] != reference || f.field[2] != name)
        continue;
      if (atoi(std::string(f.field[3]).c_str()) == wanted)
        return 1;
    }
  }
  return 0;
}
