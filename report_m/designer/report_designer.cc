// What the designer's windows share: loading a saved entry into its window,
// the Definition window's lists of saved formats and filters, the Open and
// Delete cascades of the three windows, storing a window's entry, and
// running the report engine over the program's items.
#include "report_designer.h"

#include <Xm/Xm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gui_client.h"
#include "lists_and_choices.h"
#include "notices.h"
#include "qn_db_files.h"
#include "qn_diag.h"
#include "qn_owned.h"
#include "report_def_lines.h"
#include "report_definitions.h"
#include "report_define_window.h"
#include "report_menus.h"
#include "report_preview.h"
#include "report_run.h"
#include "win_toolbox.h"

namespace {

// The whole file Report_locale chooses; false when it cannot be fetched.
bool fetch(std::string *text, std::string *full, std::string *relative)
{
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
  for (const rpt_line_fields &f : rpt_keyed_lines(text, rpt_label_key(report_type)))
    if (f.count >= 2 && !f.field[1].empty())
      names.emplace_back(f.field[1]);
  std::sort(names.begin(), names.end());
  return names;
}

// A row's text without its locale decoration.
std::string bare(const char *text)
{
  std::vector<char> copy(text, text + strlen(text) + 1);
  strip_report_name(copy.data());
  return copy.data();
}

int locale_now()
{
  return Report_locale == RPT_LOCALE_DATABASE ? RPT_LOCALE_DATABASE : RPT_LOCALE_USER;
}

} // namespace

int save_rpt_window_setup(char *id, int report_type)
{
  rpt_entry_t entry;
  switch (report_type) {
  case RPT_FORMAT:
    get_rpt_format_values(&entry.format);
    break;
  case RPT_FILTER:
    get_rpt_filter_values(&entry.filter);
    break;
  case RPT_DEFINITION:
    get_rpt_define_values(&entry.definition);
    break;
  default:
    snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "Unknown report type %d.", report_type);
    return -1;
  }
  return save_rpt_setup(id, report_type, &entry);
}

int load_rpt_setup(const char *id, int report_type)
{
  if (report_type < RPT_FORMAT || report_type > RPT_DEFINITION)
    return -1;
  std::string text, full, relative;
  if (!fetch(&text, &full, &relative))
    return -1;
  const std::string requested = id != nullptr ? id : "";
  const std::string name = bare(requested.c_str());
  if (report_type == RPT_FILTER)
    rpt_filter_load_begin();
  else if (report_type == RPT_FORMAT)
    rpt_format_load_begin();
  for (const rpt_line_fields &f : rpt_keyed_lines(text, rpt_entry_key(report_type, name.c_str()))) {
    const std::string key(f.count >= 2 ? f.field[1] : std::string_view());
    // The value ends at a TAB or a line break, whichever comes first.
    std::string value(f.count >= 3 ? f.field[2] : std::string_view());
    value = value.substr(0, value.find_first_of("\t\n"));
    const int number = std::max(0, atoi(value.c_str()));
    const std::string extra(f.count >= 4 ? f.field[3] : std::string_view());
    switch (report_type) {
    case RPT_FORMAT:
      rpt_format_load_line(requested.c_str(), key.c_str(), value.c_str(), number, extra.c_str());
      break;
    case RPT_FILTER:
      rpt_filter_load_line(requested.c_str(), key.c_str(), value.c_str(), number, extra.c_str());
      break;
    default:
      rpt_define_load_line(requested.c_str(), key.c_str(), value.c_str(), number, extra.c_str());
      break;
    }
  }
  if (report_type == RPT_FILTER)
    rpt_filter_load_end();
  else if (report_type == RPT_FORMAT)
    rpt_format_load_end();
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
    std::sort(rows.begin(), rows.end());
    QnListAppendRows(k.list, rows, std::vector<int>(rows.size(), locale));
  }
  return 0;
}

int repopulate_rpt_list_options(Widget format_list, Widget filter_list)
{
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
  QnClearList(list);
  std::string text, full, relative;
  if (!fetch(&text, &full, &relative)) {
    snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "No init file: %s found.\n", relative.c_str());
    return -1;
  }
  std::vector<std::string> rows = labels(text, report_type);
  QnListAppendRows(list, rows, std::vector<int>(rows.size(), locale_now()));
  return 0;
}

int SetListItem(Widget list, const char *name)
{
  if (list == nullptr || name == nullptr)
    return 0;
  const std::string wanted = bare(name);
  const int rows = QnSizeOfList(list);
  for (int row = 1; row <= rows; row++) {
    qn_owned_text text(QnGetPanelListStr(list, row));
    if (text != nullptr && bare(text.get()) == wanted) {
      QnSelect(list, row);
      return row;
    }
  }
  return 0;
}

int RemoveListItem(Widget list, const char *name, int locale)
{
  if (list == nullptr || name == nullptr)
    return 0;
  const std::string wanted = bare(name);
  const int rows = QnSizeOfList(list);
  for (int row = 1; row <= rows; row++) {
    qn_owned_text text(QnGetPanelListStr(list, row));
    if (text != nullptr && bare(text.get()) == wanted && QnGetListData(list, row) == locale) {
      QnListDeletePos(list, row);
      break;
    }
  }
  return QnSizeOfList(list);
}

void set_rpt_cascade_menus()
{
  if (Rpt_define != nullptr) {
    const Boolean any = GetMenuCount(Rpt_define->rpt_database_define_menu) > 0 ||
                        GetMenuCount(Rpt_define->rpt_personal_define_menu) > 0;
    XtSetSensitive(Rpt_define->cb_rpt_define, any);
    XtSetSensitive(Rpt_define->cb_delete, any);
  }
  rpt_filter_cascade_menus();
  rpt_format_cascade_menus();
}

int do_rpt_filter(int First_time, int show_results)
{
  // A refresh writes nothing, so it takes no file name.
  char *file = First_time ? nullptr : new_report_file_name();
  const int result = rpt_filter(First_time, file);
  if (result != 1) {
    notice_continue(Rpt_define != nullptr ? Rpt_define->shell : QnMainWin(), Rpt_error_msg);
    return result;
  }
  if (show_results && First_time == 0) {
    Rpt_error_msg[0] = '\0';
    const std::string kind = rpt_format_settings.report_format;
    show_report_results(file, kind.c_str());
    if (Rpt_error_msg[0] != '\0')
      notice_continue(QnMainWin(), Rpt_error_msg);
  }
  return result;
}
