// Saved definitions run by name, and the temporary report file names.
#include "report_run.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qn_diag.h"
#include "qn_file.h"
#include "qn_group_kinds.h"
#include "report_definitions.h"
#include "report_engine.h"
#include "report_filter.h"

namespace {

// Room for 20 names at first; the list doubles as it fills.
constexpr size_t First_room = 20;
// The list lives until the process ends (never destroyed at exit), so that
// names a program leaves to the end, when the server ended its connection,
// are still held.
std::vector<char *> &Report_files = *new std::vector<char *>;

const char *locale_word(int locale)
{
  return locale == RPT_LOCALE_DATABASE ? locales[RPT_LOCALE_DATABASE] : locales[RPT_LOCALE_USER];
}

// Loads one entry by a copy of its name (the reader cuts the name in
// place); false with the caller's message when it is not found.
bool load(const char *app, const char *name, int kind, int locale, const char *what)
{
  std::vector<char> id;
  std::string text = name != nullptr ? name : "";
  id.assign(text.begin(), text.end());
  id.push_back('\0');
  if (get_rpt_setup(app, id.data(), kind, locale) == 0)
    return true;
  snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "Could not find %s report %sfor '%s'.\n", locale_word(locale), what,
           text.c_str());
  return false;
}

} // namespace

int generate_report_from_cmd_line(const char *report_name, const char *group_name, const char *locale_string,
                                  const char *report_file_name)
{
  const char *app = is_issues_group(group_name) ? "Issues" : is_file_group(group_name) ? "Versions" : "Threads";
  int locale = locale_string != nullptr && (locale_string[0] == 'd' || locale_string[0] == 'D') ? RPT_LOCALE_DATABASE
                                                                                               : RPT_LOCALE_USER;
  if (!load(app, report_name, RPT_DEFINITION, locale, "definition "))
    return 1;
  // The definition's texts outlive the loads of the other kinds.
  std::string format = rpt_definition_settings.format_label != nullptr ? rpt_definition_settings.format_label : "";
  std::string filter = rpt_definition_settings.filter_label != nullptr ? rpt_definition_settings.filter_label : "";
  int format_locale = rpt_definition_settings.format_locale;
  int filter_locale = rpt_definition_settings.filter_locale;
  if (!load(app, format.c_str(), RPT_FORMAT, format_locale, "format definition "))
    return 1;
  if (!load(app, filter.c_str(), RPT_FILTER, filter_locale, "filter definition "))
    return 1;
  get_rpt_filter_selections();
  std::vector<char> file;
  std::string name = report_file_name != nullptr ? report_file_name : "";
  file.assign(name.begin(), name.end());
  file.push_back('\0');
  return rpt_filter(0, report_file_name != nullptr ? file.data() : nullptr) == 1 ? 0 : 1;
}

char *new_report_file_name()
{
  char *name = qn_tempnam(nullptr, "QNRPT", QN_MODE_LOCAL);
  if (name == nullptr)
    return nullptr;
  if (Report_files.capacity() == 0)
    Report_files.reserve(First_room);
  else if (Report_files.size() == Report_files.capacity())
    Report_files.reserve(Report_files.capacity() * 2);
  Report_files.push_back(name);
  return name;
}

void delete_temp_report_files()
{
  for (char *name : Report_files) {
    qn_remove(name, QN_MODE_LOCAL);
    free(name);
  }
  Report_files.clear();
  Report_files.shrink_to_fit();
}
