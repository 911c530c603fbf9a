// The saved entries as the designer's windows use them: one loaded into its
// window, the lists of saved names, and the report engine run over the
// program's items.
#include "report_entries.h"

#include <Xm/Xm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lists_and_choices.h"
#include "notices.h"
#include "qn_db_files.h"
#include "qn_owned.h"
#include "report_current.h"
#include "report_def_lines.h"
#include "report_definitions.h"
#include "report_engine.h"
#include "report_preview.h"
#include "report_run.h"
#include "win_toolbox.h"

namespace {

// The whole file Report_locale chooses; false when it cannot be fetched.
bool fetch(std::string *text, std::string *full, std::string *relative)
{
  // The buffer is owned from the moment the call returns, so it is freed on failure too. When the
  // paths cannot be made the file is not asked for at all, and a fetched file without a buffer
  // counts as empty text.
  char *buf = nullptr;
  const int fetched = rpt_definition_paths(full, relative) ? qn_get_db_file(relative->c_str(), &buf) : -1;
  qn_owned_text held(buf);
  if (fetched != 0)
    return false;
  *text = held != nullptr ? held.get() : "";
  return true;
}

// The names of the label lines of a kind, sorted.
std::vector<std::string> labels(const std::string &text, int report_type)
{
  std::vector<std::string> names;
  // The name is the second field, so a label line without one, or with an empty one, is skipped
  // and gives no blank row.
  for (const rpt_line_fields &f : rpt_keyed_lines(text, rpt_label_key(report_type)))
    if (f.count >= 2 && !f.field[1].empty())
      names.emplace_back(f.field[1]);
  // The order is by character code, so "Zebra" comes before "apple".
  std::sort(names.begin(), names.end());
  return names;
}

// A row's text without its locale decoration.
std::string bare(const char *text)
{
  // The strip works in place, so it gets a writable copy that includes the terminating null.
  std::vector<char> copy(text, text + strlen(text) + 1);
  strip_report_name(copy.data());
  return copy.data();
}

int locale_now()
{
  // A Report_locale of -1 counts as User, so row data written from here is 0 or 1.
  return Report_locale == RPT_LOCALE_DATABASE ? RPT_LOCALE_DATABASE : RPT_LOCALE_USER;
}

// The first row of list whose text names name (and whose row data is
// locale, unless any_locale); 0 none.
int row_naming(Widget list, const char *name, bool any_locale, int locale)
{
  // Both sides are stripped before comparing, so "Daily" finds the row "Daily *" and the reverse.
  const std::string wanted = bare(name);
  const int rows = QnSizeOfList(list);
  for (int row = 1; row <= rows; row++) {
    qn_owned_text text(QnGetPanelListStr(list, row));
    if (text != nullptr && bare(text.get()) == wanted && (any_locale || QnGetListData(list, row) == locale))
      return row;
  }
  return 0;
}

} // namespace

int load_rpt_setup(const char *id, int report_type, const rpt_entry_reader &reader)
{
  if (report_type < RPT_FORMAT || report_type > RPT_DEFINITION)
    return -1;
  std::string text, full, relative;
  if (!fetch(&text, &full, &relative))
    return -1;
  // The lookup uses the stripped name, while the reader receives the id as it was passed in,
  // decoration included.
  const std::string requested = id != nullptr ? id : "";
  const std::string name = bare(requested.c_str());
  // begin runs only after the fetch has succeeded. An id with no lines in the file still gets
  // begin and end and a result of 0, so the window is left as those two set it.
  if (reader.begin != nullptr)
    reader.begin();
  for (const rpt_line_fields &f : rpt_keyed_lines(text, rpt_entry_key(report_type, name.c_str()))) {
    const std::string key(f.count >= 2 ? f.field[1] : std::string_view());
    // The value ends at a TAB or a line break, whichever comes first.
    std::string value(f.count >= 3 ? f.field[2] : std::string_view());
    // Without either character the search gives npos and the whole field is kept. The number comes
    // from the cut text: "12" gives 12, "-3" gives 0, and text that is no number gives 0.
    value = value.substr(0, value.find_first_of("\t\n"));
    const int number = std::max(0, atoi(value.c_str()));
    const std::string extra(f.count >= 4 ? f.field[3] : std::string_view());
    // Unlike begin and end, line is called without a null check, so a reader must supply it.
    reader.line(requested.c_str(), key.c_str(), value.c_str(), number, extra.c_str());
  }
  if (reader.end != nullptr)
    reader.end();
  return 0;
}

int populate_rpt_list_options(Widget format_list, Widget filter_list)
{
  std::string text, full, relative;
  if (!fetch(&text, &full, &relative)) {
    snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "No init file: %s found.\n", full.c_str());
    return -1;
  }
  const int locale = locale_now();
  const struct {
    Widget list;
    int type;
  } kinds[] = {{format_list, RPT_FORMAT}, {filter_list, RPT_FILTER}};
  for (const auto &k : kinds) {
    if (k.list == nullptr)
      continue;
    std::vector<std::string> rows = labels(text, k.type);
    if (locale == RPT_LOCALE_DATABASE)
      for (std::string &r : rows)
        r += " *";
    // The suffix can change the order, so the rows are sorted again: "Day" precedes "Day (old)",
    // but "Day (old) *" precedes "Day *", because "(" sorts before "*".
    std::sort(rows.begin(), rows.end());
    // The second vector holds the same locale once for each row, which RemoveListItem later
    // compares to tell equal names apart.
    QnListAppendRows(k.list, rows, std::vector<int>(rows.size(), locale));
  }
  return 0;
}

int repopulate_rpt_list_options(Widget format_list, Widget filter_list)
{
  // populate_rpt_list_options only appends and reads one file per call, so the lists are cleared
  // once and the global locale is switched for each pass. A failed Database pass does not show in
  // the result.
  const int kept = Report_locale;
  if (format_list != nullptr)
    QnClearList(format_list);
  if (filter_list != nullptr)
    QnClearList(filter_list);
  Report_locale = RPT_LOCALE_DATABASE;
  populate_rpt_list_options(format_list, filter_list);
  Report_locale = RPT_LOCALE_USER;
  const int result = populate_rpt_list_options(format_list, filter_list);
  Report_locale = kept;
  return result;
}

int load_rpt_list(Widget list, int report_type)
{
  if (list == nullptr)
    return -1;
  // The list is emptied before the fetch, so a failure leaves it empty instead of showing old
  // names.
  QnClearList(list);
  std::string text, full, relative;
  if (!fetch(&text, &full, &relative)) {
    snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "No init file: %s found.\n", relative.c_str());
    return -1;
  }
  std::vector<std::string> rows = labels(text, report_type);
  // Names stay undecorated here, since a list filled this way holds a single locale.
  QnListAppendRows(list, rows, std::vector<int>(rows.size(), locale_now()));
  return 0;
}

int SetListItem(Widget list, const char *name)
{
  if (list == nullptr || name == nullptr)
    return 0;
  // The locale argument is ignored when any locale is accepted, so the first row with the name
  // wins.
  const int row = row_naming(list, name, true, 0);
  if (row != 0)
    QnSelect(list, row);
  return row;
}

int RemoveListItem(Widget list, const char *name, int locale)
{
  if (list == nullptr || name == nullptr)
    return 0;
  // A name that is not found deletes nothing, and the count returned is then simply the current
  // size.
  if (const int row = row_naming(list, name, false, locale); row != 0)
    QnListDeletePos(list, row);
  return QnSizeOfList(list);
}

int do_rpt_filter(int First_time, int show_results)
{
  // A refresh writes nothing, so it takes no file name.
  char *file = First_time ? nullptr : new_report_file_name();
  // Only a result of 1 is success; any other value is reported and returned as it is.
  const int result = rpt_filter(First_time, file);
  if (result != 1) {
    Widget over = rpt_define_view().shell;
    notice_continue(over != nullptr ? over : QnMainWin(), Rpt_error_msg);
    return result;
  }
  if (show_results && First_time == 0) {
    // The message is cleared first so that text found afterwards can only come from showing the
    // report. Such a failure is told to the user, but the function still returns 1.
    Rpt_error_msg[0] = '\0';
    const std::string kind = rpt_format_settings.report_format;
    show_report_results(file, kind.c_str());
    if (Rpt_error_msg[0] != '\0')
      notice_continue(QnMainWin(), Rpt_error_msg);
  }
  return result;
}
