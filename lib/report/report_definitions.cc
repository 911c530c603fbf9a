// The reader of saved report entries: one entry by kind and name from the
// report definitions file of a locale, into the engine's records and tables.
#include "report_definitions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr_kinds.h"
#include "qn_client_mode.h"
#include "qn_db_files.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_info_file.h"
#include "qn_owned.h"
#include "report_def_lines.h"
#include "report_state.h"
#include "table_text.h"
#include "time_range.h"

namespace {

const char Who[] = "get_rpt_setup";
const char Settings_key[] = "Report.";
// This does not begin with Settings_key: after "Report" comes an "O" and not a dot. The two heads
// can therefore be tested in either order.
const char Column_key[] = "ReportOrder.";

bool starts_with(std::string_view text, std::string_view head)
{
  // substr stops at the end of text, so a text shorter than head simply compares unequal.
  return text.substr(0, head.size()) == head;
}

// ---------------------------------------------------------------- settings keys

template <typename Record> struct int_key {
  // Ties a key, colon included, to the record field it sets. The reset functions walk the same
  // tables as set_known, so a row added to a table is both read and cleared before each load.
  const char *key;
  int Record::*field;
};
template <typename Record> struct text_key {
  const char *key;
  char *Record::*field;
};

const int_key<rpt_format_t> Format_ints[] = {
    {"Report.Numeric_values:", &rpt_format_t::numeric_values},
    {"Report.Attr_names:", &rpt_format_t::attr_names},
    {"Report.Sequence:", &rpt_format_t::seq},
    {"Report.Summary.Count:", &rpt_format_t::count},
    {"Report.Summary.Sum:", &rpt_format_t::sum},
    {"Report.Summary.Min:", &rpt_format_t::min},
    {"Report.Summary.Max:", &rpt_format_t::max},
    {"Report.Summary.Avg:", &rpt_format_t::avg},
    {"Report.Summary.StateAvg:", &rpt_format_t::state_avg},
    {"Report.Summary.Total:", &rpt_format_t::total},
    {"Report.ChartWidth:", &rpt_format_t::chart_width},
    {"Report.ChartHeight:", &rpt_format_t::chart_height},
};
const text_key<rpt_format_t> Format_texts[] = {
    {"Report.Record_delim:", &rpt_format_t::rs}, {"Report.Field_delim:", &rpt_format_t::fs},
    {"Report.Item_delim:", &rpt_format_t::is},   {"Report.Value_delim:", &rpt_format_t::vs},
    {"Report.Title:", &rpt_format_t::title},     {"Report.Header:", &rpt_format_t::header},
    {"Report.Footer:", &rpt_format_t::footer},   {"Report.Date_format:", &rpt_format_t::date_format},
};
// Not in Format_texts because report_format is a fixed array inside the record and not a char
// pointer that rpt_set_text could replace.
const char Format_kind_key[] = "Report.Format:";

const int_key<rpt_definition_t> Definition_ints[] = {
    {"Report.FormatLocale:", &rpt_definition_t::format_locale},
    {"Report.FilterLocale:", &rpt_definition_t::filter_locale},
};
// "Report.Format:" here is the same text as Format_kind_key. The two do not clash because
// read_settings looks only at the keys of the entry's own kind.
const text_key<rpt_definition_t> Definition_texts[] = {
    {"Report.Report_title:", &rpt_definition_t::report_title},
    {"Report.Report_description:", &rpt_definition_t::report_description},
    {"Report.Format:", &rpt_definition_t::format_label},
};
const char Definition_filter_key[] = "Report.Filter:";

const int_key<rpt_filter_attr_t> Filter_ints[] = {
    {"Report.CaseMatch:", &rpt_filter_attr_t::case_match},
    {"Report.InvertOrder:", &rpt_filter_attr_t::invert_order},
    {"Report.SortByModDate:", &rpt_filter_attr_t::sort_by_date},
    {"Report.MatchTyping:", &rpt_filter_attr_t::match_typing},
    {"Report.Ignore_Binary:", &rpt_filter_attr_t::ignore_binary},
    {"Report.Binary:", &rpt_filter_attr_t::binary},
    {"Report.Use_RegEx:", &rpt_filter_attr_t::use_regex},
    {"Report.CheckedIn:", &rpt_filter_attr_t::checked_in},
    {"Report.CheckedOut:", &rpt_filter_attr_t::checked_out},
    {"Report.CheckedOutByMe:", &rpt_filter_attr_t::by_me},
    {"Report.CheckedOutByWho:", &rpt_filter_attr_t::by_who},
    {"Report.Trunk:", &rpt_filter_attr_t::trunk},
    {"Report.Branch:", &rpt_filter_attr_t::branch},
    {"Report.Modified:", &rpt_filter_attr_t::modified},
};
const text_key<rpt_filter_attr_t> Filter_texts[] = {
    {"Report.RegEx:", &rpt_filter_attr_t::pattern},
    {"Report.ByWho:", &rpt_filter_attr_t::who},
    {"Report.ModDate:", &rpt_filter_attr_t::mod_date},
};

// Sets the field the key names; false when the record has no such key.
template <typename Record, size_t NI, size_t NT>
bool set_known(Record &record, const int_key<Record> (&ints)[NI], const text_key<Record> (&texts)[NT],
               std::string_view key, const std::string &value, int number)
{
  // Keys are compared whole, with their colon, so "Report.Summary.Count" without it is not known.
  // An int field takes the number the caller has already parsed, a text field the value as it
  // stands.
  for (const auto &k : ints)
    if (key == k.key) {
      record.*k.field = number;
      return true;
    }
  for (const auto &k : texts)
    if (key == k.key) {
      rpt_set_text(&(record.*k.field), value.c_str());
      return true;
    }
  return false;
}

// ---------------------------------------------------------------- records

void reset_format()
{
  // The loops clear what the key tables can set. format, mod_date and report_format are in neither
  // table and have to be cleared by name, or a value from an earlier load would stay.
  rpt_format_t &f = rpt_format_settings;
  for (const auto &k : Format_ints)
    f.*k.field = 0;
  f.format = 0;
  for (const auto &k : Format_texts)
    rpt_set_text(&(f.*k.field), "");
  rpt_set_text(&f.mod_date, "");
  f.report_format[0] = '\0';
}

// definition_locale is not in Definition_ints. It stays 0 unless read_settings later meets a line
// it knows.
void reset_definition()
{
  rpt_definition_t &d = rpt_definition_settings;
  rpt_set_text(&d.file_name, "");
  for (const auto &k : Definition_texts)
    rpt_set_text(&(d.*k.field), "");
  rpt_set_text(&d.filter_label, "");
  d.definition_locale = d.format_locale = d.filter_locale = 0;
}

// slots is the larger of the attribute count and the entry's attribute lines. The arrays get at
// least one element, so a filter without attributes still asks for a block of nonzero size.
void reset_filter(int slots)
{
  rpt_filter_attr_t &f = rpt_filter_settings;
  for (const auto &k : Filter_ints)
    f.*k.field = 0;
  f.available = 0;
  rpt_set_text(&f.filename, "");
  for (const auto &k : Filter_texts)
    rpt_set_text(&(f.*k.field), "");
  free(f.types);
  free(f.values);
  f.types = static_cast<int *>(qn_calloc(slots > 0 ? slots : 1, sizeof(int)));
  f.values = static_cast<attr_val_t *>(qn_calloc(slots > 0 ? slots : 1, sizeof(attr_val_t)));
}

// ---------------------------------------------------------------- entry lines

struct entry_line {
  // The three are views into the fetched file text and hold good only while that text lives. extra
  // is the line's fourth field and is used for attribute lines alone.
  std::string_view key, value, extra;
};

// The keyed lines whose first field is exactly the prefix and that name a
// setting, in file order.
std::vector<entry_line> entry_lines(std::string_view text, const std::string &prefix)
{
  std::vector<entry_line> out;
  for (const rpt_line_fields &f : rpt_keyed_lines(text, prefix))
    if (!f.field[1].empty())
      out.push_back({f.field[1], f.field[2], f.field[3]});
  return out;
}

bool is_attribute_key(std::string_view key)
{
  // get_rpt_setup counts lines with this to size the tables, so it must agree with the branches of
  // read_entry that turn a line into an attribute.
  return !starts_with(key, Settings_key) && !starts_with(key, Column_key);
}

std::string cut_colon(std::string_view text)
{
  // Only one colon goes: "Status:" gives "Status" and "a::" gives "a:".
  if (!text.empty() && text.back() == ':')
    text.remove_suffix(1);
  return std::string(text);
}

// ---------------------------------------------------------------- temporary file

// The file the filter's values are written into for the Info-file reader;
// removed when it goes.
class ValueFile {
 public:
  explicit ValueFile(int mode) : mode_(mode) {}
  // The stream is closed before the file is removed. name_ is set only when open() succeeded, so
  // nothing is removed that this object did not create.
  ~ValueFile()
  {
    close();
    if (name_ != nullptr)
      qn_remove(name_, mode_);
    free(name_);
  }
  ValueFile(const ValueFile &) = delete;
  ValueFile &operator=(const ValueFile &) = delete;

  bool open()
  {
    name_ = qn_tempnam(nullptr, "QNCHT", mode_);
    // Exclusive: a name handed out earlier may have been taken since.
    fp_ = name_ != nullptr ? qn_fopen(name_, "wx", mode_) : nullptr;
    if (fp_ == nullptr) {
      // With the name dropped the destructor removes nothing. The exclusive open may have failed
      // because the file belongs to someone else.
      free(name_);
      name_ = nullptr;
      return false;
    }
    return true;
  }
  bool is_open() const { return fp_ != nullptr; }
  const char *name() const { return name_; }
  int lines() const { return lines_; }
  void add(const std::string &label, const std::string &value)
  {
    // An empty label would shift the value into the label's field.
    if (label.empty())
      return;
    // The call stands before "&& written_", so later lines are still tried after a failure, yet
    // one failure keeps written_ false for good. The file must be open here.
    written_ = qn_fprintf(mode_, fp_, "ATTRIBUTE\t%s\t%s\n", label.c_str(), value.c_str()) > 0 && written_;
    lines_++;
  }
  // False when a line could not be written whole.
  bool close()
  {
    // A second call finds fp_ null and returns the same result, so the destructor may close again
    // after read_entry has. A file never opened counts as written.
    if (fp_ != nullptr)
      written_ = qn_fclose(fp_, mode_) == 0 && written_;
    fp_ = nullptr;
    return written_;
  }
 private:
  int mode_;
  char *name_ = nullptr;
  FILE *fp_ = nullptr;
  int lines_ = 0;
  bool written_ = true;
};

// The engine's descriptors switched to the types their filter values are
// read as, for as long as this lives.
class ReadingTypes {
 public:
  // The first n descriptors must exist, which engine_attr_count ensures. The old types are kept by
  // index, so Rpt_Attr_desc must not be reordered while this lives.
  explicit ReadingTypes(int n)
  {
    for (int i = 0; i < n; i++) {
      saved_.push_back(Rpt_Attr_desc[i]->type);
      Rpt_Attr_desc[i]->type = static_cast<attr_type_t>(rpt_value_type(Rpt_Attr_desc[i]->type));
    }
  }
  ~ReadingTypes()
  {
    for (size_t i = 0; i < saved_.size(); i++)
      Rpt_Attr_desc[i]->type = saved_[i];
  }
  ReadingTypes(const ReadingTypes &) = delete;
  ReadingTypes &operator=(const ReadingTypes &) = delete;
 private:
  std::vector<attr_type_t> saved_;
};

// Descriptors the engine may use: the first Rpt_Num_attr that exist.
int engine_attr_count()
{
  // Rpt_Num_attr alone may exceed the descriptors present, so the smaller number bounds the loops
  // that read them.
  int n = attr_desc_count(Rpt_Attr_desc);
  return n < Rpt_Num_attr ? n : Rpt_Num_attr;
}

const attr_desc_t *engine_attr(std::string_view label)
{
  for (int i = 0; i < engine_attr_count(); i++)
    if (Rpt_Attr_desc[i]->label != nullptr && label == Rpt_Attr_desc[i]->label)
      return Rpt_Attr_desc[i];
  return nullptr;
}

// The value an attribute line gives its attribute. A check box without a
// number is not tested, as 2 or more says; 0 would keep unchecked items only.
std::string attribute_value(std::string_view label, std::string_view extra)
{
  // The fourth field "*:" loses its colon, then counts as no value. For a check box that becomes
  // "2", for other types it stays empty.
  std::string value = cut_colon(extra);
  if (value == "*")
    value.clear();
  const attr_desc_t *d = engine_attr(label);
  if (value.empty() && d != nullptr && d->type == CHECK_BOX)
    value = "2";
  return value;
}

// Fills Rpt_info from the value file, with the filter's ranges.
void read_filter_values(const ValueFile &values)
{
  int n = engine_attr_count();
  Rpt_State_info = nullptr;
  // The loop does not stop at the first match, so with several STATE attributes the last one's
  // l_info is used. Without one, Rpt_State_info stays null.
  for (int i = 0; i < n; i++)
    if (Rpt_Attr_desc[i]->type == STATE)
      Rpt_State_info = Rpt_Attr_desc[i]->l_info;

  free_rpt_info();
  file_summary_t *info = nullptr;
  {
    // The inner block ends before the time stamp loop on purpose. That loop and
    // set_rpt_filter_time_val test for TIME_STAMP, which needs the descriptors' own types back in
    // place.
    ReadingTypes reading(n);
    make_new_item(&info, Rpt_Attr_desc, Rpt_Num_attr);
    rpt_set_text(&info->filename, values.name());
    rpt_set_text(&info->sortname, values.name());
    // An empty file has no values to give, only a warning.
    if (values.lines() > 0)
      qn_read_file_info(Rpt_State_info, Rpt_Attr_desc, Rpt_Num_attr, info, values.name());
    rpt_keep_info(info);
  }
  for (int i = 0; i < n && info->attr_val != nullptr; i++)
    if (Rpt_Attr_desc[i]->type == TIME_STAMP)
      set_rpt_filter_time_val(i, info->attr_val[i].text_string);
}

struct load_state {
  int kind;
  int mark; // locale mark of the name asked for
  std::string prefix;
  // Doubles as the next free row of Rpt_output, as attributes does for Rpt_Attr_order.
  int columns = 0;
  int attributes = 0;
};

void read_output_column(load_state &s, std::string_view key, int number)
{
  // "ReportOrder.Status:" gives the label "Status". Columns take rows in file order, and a label
  // that comes twice takes two rows.
  std::string label = cut_colon(key.substr(strlen(Column_key)));
  if (s.columns >= rpt_output_room()) {
    eprintf("%s: %s has more than %d output columns; '%s' is skipped.\n", Who, s.prefix.c_str(), rpt_output_room(),
            label.c_str());
    return;
  }
  rpt_output_order_t &c = Rpt_output[s.columns++];
  rpt_set_text(&c.label, label.c_str());
  c.type = number;
}

void read_format_kind(std::string_view value)
{
  char *field = rpt_format_settings.report_format;
  // One byte is set aside for the terminator. The value is a view without one, hence the precision
  // in the message and the explicit '\0' after the copy.
  size_t room = sizeof rpt_format_settings.report_format - 1;
  if (value.size() > room)
    eprintf("%s: report format '%.*s' is longer than %zu characters; it is cut.\n", Who,
            static_cast<int>(value.size()), value.data(), room);
  size_t n = value.size() < room ? value.size() : room;
  memcpy(field, value.data(), n);
  field[n] = '\0';
}

// A settings line of the entry's kind; false when the key is not one.
bool read_settings(const load_state &s, std::string_view key, const std::string &value, int number)
{
  switch (s.kind) {
  case RPT_FORMAT:
    if (key == Format_kind_key) {
      read_format_kind(value);
      return true;
    }
    return set_known(rpt_format_settings, Format_ints, Format_texts, key, value, number);
  case RPT_DEFINITION: {
    bool known = set_known(rpt_definition_settings, Definition_ints, Definition_texts, key, value, number);
    if (!known && key == Definition_filter_key) {
      rpt_set_text(&rpt_definition_settings.filter_label, value.c_str());
      rpt_definition_settings.filter_locale = number;
      known = true;
    }
    // The mark is stored only once a known line has been read, so a definition that is not in the
    // file keeps locale 0.
    if (known)
      rpt_definition_settings.definition_locale = s.mark;
    return known;
  }
  // Stands for filters alone, since get_rpt_setup has turned away kinds out of range.
  default:
    return set_known(rpt_filter_settings, Filter_ints, Filter_texts, key, value, number);
  }
}

// Reads the entry's lines into the records and tables; false when the value
// file was needed and could not be made.
bool read_entry(load_state &s, const std::vector<entry_line> &lines, int slots)
{
  // The file is created, written, closed and removed under this one mode.
  int mode = get_client_mode();
  ValueFile values(mode);
  std::vector<std::string> given; // labels of the attribute lines
  for (const entry_line &line : lines) {
    std::string value(line.value);
    int number = read_int(value.c_str());
    // The order of the tests sorts the lines: known settings first, then "Report." keys the kind
    // does not know, which are only reported, then output columns. What is left is an attribute in
    // a filter and is ignored in the other kinds.
    if (read_settings(s, line.key, value, number))
      continue;
    if (starts_with(line.key, Settings_key)) {
      std::string key(line.key);
      eprintf("%s: found out-dated filter entry %s.\n", Who, key.c_str());
    } else if (starts_with(line.key, Column_key)) {
      read_output_column(s, line.key, number);
    } else if (s.kind == RPT_FILTER) {
      // The file is made at the first attribute line, so loading a format or a definition never
      // creates one.
      if (!values.is_open()) {
        if (!values.open()) {
          dprintf("Could not create temporary file.\n");
          return false;
        }
        dprintf("Saving attributes to %s.\n", values.name());
      }
      std::string label = cut_colon(line.key);
      // An attribute line carries two things: with value "2" and extra "High", the sort value is 2
      // and the filter tests for "High".
      values.add(label, attribute_value(label, line.extra));
      // Noted even when add() skipped the line, so that the check box pass below leaves this label
      // alone.
      given.push_back(label);
      if (s.attributes < slots) {
        rpt_attr_order_t &o = Rpt_Attr_order[s.attributes++];
        rpt_set_text(&o.label, label.c_str());
        o.sort_val = number;
      }
    }
  }
  if (s.kind != RPT_FILTER)
    return true;

  // No attribute line has been seen, so the file is not open yet and open() runs once at most.
  // Each attribute is listed without a value, check boxes with "2", in descriptor order and with
  // sort value 0.
  if (s.attributes == 0) {
    dprintf("No report file attributes found?\n");
    if (!values.open()) {
      dprintf("Could not create temporary file.\n");
      return false;
    }
    for (int i = 0; i < engine_attr_count() && i < slots; i++) {
      const char *label = Rpt_Attr_desc[i]->label != nullptr ? Rpt_Attr_desc[i]->label : "";
      values.add(label, attribute_value(label, ""));
      rpt_set_text(&Rpt_Attr_order[i].label, label);
      Rpt_Attr_order[i].sort_val = 0;
    }
  } else {
    // A check box the filter gives no line (one added to the group after
    // the filter was saved) is not tested either.
    for (int i = 0; i < engine_attr_count(); i++) {
      const attr_desc_t *d = Rpt_Attr_desc[i];
      if (d->type == CHECK_BOX && d->label != nullptr &&
          std::find(given.begin(), given.end(), d->label) == given.end())
        values.add(d->label, "2");
    }
  }
  // A file that lost lines would give a filter that tests less.
  if (!values.close()) {
    dprintf("Could not create temporary file.\n");
    return false;
  }
  // Must come after close(), because the reader opens the file by name and would miss lines still
  // in the buffer. values removes the file when this function returns.
  read_filter_values(values);

  rpt_filter_attr_t &f = rpt_filter_settings;
  // A sum and not a flag: checked_out and trunk at 1 each give 2. Zero means that none of the six
  // was chosen.
  f.available = f.checked_in + f.checked_out + f.by_me + f.by_who + f.trunk + f.branch;
  Rpt_output_size = s.columns;
  return true;
}

// Report_locale as it was, whatever way the load ends.
class LocaleKept {
 public:
  // Has to be made before Report_locale is changed. The destructor then restores it on the early
  // returns too.
  LocaleKept() : saved_(Report_locale) {}
  ~LocaleKept() { Report_locale = saved_; }
  LocaleKept(const LocaleKept &) = delete;
  LocaleKept &operator=(const LocaleKept &) = delete;
 private:
  int saved_;
};

} // namespace

// Shortens name in place and returns the locale mark. "Bugs (Database) *" loses " *" first, then "
// (Database)", which leaves "Bugs" and 1. "Bugs (Personal) *" also leaves "Bugs" but gives 0, as
// the personal mark outweighs the star. A name without marks, or null, gives 0.
int strip_report_name(char *name)
{
  if (name == nullptr)
    return 0;
  bool star = false, database = false, personal = false;
  if (char *p = strstr(name, " *")) {
    *p = '\0';
    star = true;
  }
  if (char *p = strstr(name, " (Database)")) {
    *p = '\0';
    database = true;
  }
  if (char *p = strstr(name, " (Personal)")) {
    *p = '\0';
    personal = true;
  }
  if (personal)
    return 0;
  return star || database ? 1 : 0;
}

int GetReportSaveFile(char *full_name, size_t full_size, char *relative_name, size_t relative_size)
{
  // Both results are emptied first, so a caller that gets -1 finds empty strings and no old paths.
  // A size of 0 writes nothing and ends in -1 below.
  if (full_size > 0)
    full_name[0] = '\0';
  if (relative_size > 0)
    relative_name[0] = '\0';
  std::string full, relative;
  if (!rpt_definition_paths(&full, &relative))
    return -1;
  // Equal length is too long as well, since the terminator needs a byte: a path of 20 characters
  // needs a size of 21. Both are checked before either is copied.
  if (full.size() >= full_size || relative.size() >= relative_size) {
    eprintf("GetReportSaveFile(): the path '%s' is too long.\n", full.c_str());
    return -1;
  }
  memcpy(full_name, full.c_str(), full.size() + 1);
  memcpy(relative_name, relative.c_str(), relative.size() + 1);
  return 0;
}

// Returns 0 when the entry was found and read, else -1. Except for an unknown kind, the old
// records and tables are replaced either way, so -1 does not mean that the earlier setup is still
// there. id is edited in place when it carries locale marks.
int get_rpt_setup(const char *prog_name, char *id, int report_type, int locale)
{
  (void)prog_name;
  if (report_type < RPT_FORMAT || report_type > RPT_DEFINITION) {
    eprintf("%s: unknown kind of report entry %d.\n", Who, report_type);
    return -1;
  }
  LocaleKept kept;
  // Must be set before rpt_definition_paths, which picks the file by Report_locale and not by an
  // argument.
  Report_locale = locale;
  const char *kind = REPORT_TYPE[report_type];

  std::string full, relative;
  // On false, relative stays empty and nothing is fetched. The load still goes on, so the records
  // are reset before it ends in -1.
  bool named = rpt_definition_paths(&full, &relative);
  dprintf("Loading user defined %s setup from: %s\n", kind, relative.c_str());
  // A file that cannot be fetched reads as empty.
  qn_owned_text fetched;
  if (named) {
    // On success fetched takes over the buffer, which must outlive lines, as those are views into
    // it. On failure the buffer is freed here.
    char *buf = nullptr;
    if (qn_get_db_file(relative.c_str(), &buf) == 0)
      fetched.reset(buf);
    else
      free(buf);
  }
  std::string_view text = fetched != nullptr ? std::string_view(fetched.get()) : std::string_view();

  load_state s;
  s.kind = report_type;
  // Has to run before the key is built, because the entry is stored under the bare name. A null or
  // empty id selects the entry without a name.
  s.mark = id != nullptr && id[0] != '\0' ? strip_report_name(id) : 0;
  s.prefix = rpt_entry_key(report_type, id);

  std::vector<entry_line> lines = entry_lines(text, s.prefix);
  int slots = Rpt_Num_attr;
  switch (report_type) {
  case RPT_FORMAT:
    reset_format();
    break;
  case RPT_DEFINITION:
    reset_definition();
    break;
  default: {
    int attributes = 0;
    // A saved filter may have more attribute lines than there are attributes now. With 12
    // attributes and 15 such lines, slots becomes 15 and the output table is asked for 25 rows.
    for (const entry_line &line : lines)
      if (is_attribute_key(line.key))
        attributes++;
    if (attributes > slots)
      slots = attributes;
    reset_filter(slots);
    break;
  }
  }
  // Both tables are made anew before read_entry, which fills them from row 0.
  rpt_new_attr_order_table(slots);
  rpt_new_output_table(slots + 10);

  if (!read_entry(s, lines, slots))
    return -1;
  dprintf("Load of report %s setup complete.\n", kind);
  // An entry without lines counts as not found, even though a filter has by now been filled with
  // attributes that have no values.
  return lines.empty() ? -1 : 0;
}

void set_rpt_filter_time_val(int index, const char *str)
{
  // The bounds come first so that Rpt_Attr_desc[index] is read only when it exists. The room of
  // Time_stamp is a limit of its own, since the result is stored under the same index.
  if (index < 0 || index >= Rpt_Num_attr || index >= rpt_time_stamp_room() || index >= attr_desc_count(Rpt_Attr_desc) ||
      Rpt_Attr_desc[index]->type != TIME_STAMP) {
    eprintf("set_rpt_filter_time_val(): attribute %d is not a time stamp.\n", index);
    return;
  }
  Time_stamp[index] = parse_time_range(Rpt_Attr_desc[index], str, "set_rpt_filter_time_val");
}
