// The report scripts menus from the group's Reports table.
#include "report_scripts.h"

#include <Xm/Xm.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gui_hooks.h"
#include "issues_globals.h"
#include "lists_and_choices.h"
#include "main_window.h"
#include "notices.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_file.h"
#include "text_match_window.h"
#include "win_toolbox.h"

script_t Report[QN_MAX_REPORTS];
int Report_index = 0;

namespace {

bool blank_or_tab(char c)
{
  return c == ' ' || c == '\t';
}

// The word at *at, ended by any of the enders or the end; *at moves past it.
std::string word(const std::string &s, size_t *at, const char *enders)
{
  const size_t start = *at;
  while (*at < s.size() && strchr(enders, s[*at]) == nullptr)
    (*at)++;
  return s.substr(start, *at - start);
}

void skip_blanks(const std::string &s, size_t *at)
{
  while (*at < s.size() && blank_or_tab(s[*at]))
    (*at)++;
}

} // namespace

int parse_report_line(const std::string &raw, script_t *entry, std::string *label)
{
  size_t at = 0;
  while (at < raw.size() && static_cast<unsigned char>(raw[at]) < '!')
    at++;
  const std::string line = raw.substr(at);
  if (line.empty() || line[0] == '#')
    return REPORT_LINE_SKIPPED;
  at = 0;
  *label = word(line, &at, "\t");
  if (*label == "SEPARATOR")
    return REPORT_LINE_SEPARATOR;
  skip_blanks(line, &at);
  const std::string cmd = word(line, &at, " \t");
  if (cmd.empty())
    return REPORT_LINE_NO_COMMAND;
  if (cmd.size() >= sizeof entry->cmd)
    return REPORT_LINE_TOO_LONG;
  skip_blanks(line, &at);
  const std::string first = word(line, &at, " ,\t");
  if (at < line.size() && line[at] == ',')
    at++;
  skip_blanks(line, &at);
  const std::string second = word(line, &at, " \t");
  auto has = [&](const char *option) {
    return first.find(option) != std::string::npos || second.find(option) != std::string::npos;
  };
  entry->name_only = has("name") ? REPORT_LIST_FILE : has("env") ? REPORT_ENVIRONMENT : REPORT_PER_ISSUE;
  entry->print = has("print") ? 1 : 0;
  const std::string shown = *label + (entry->print ? " *" : "");
  snprintf(entry->label, sizeof entry->label, "%s", shown.c_str());
  snprintf(entry->cmd, sizeof entry->cmd, "%s", cmd.c_str());
  return REPORT_LINE_ENTRY;
}

void load_report_menu()
{
  Report_index = 0;
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr || rec->reports_pull_down == nullptr)
    return;
  Widget match_menu = Match_p1 != nullptr ? Match_p1->reports_pull_down : nullptr;
  const int mode = get_client_mode();
  const std::string file = std::string(qn_table_dir()) + "/Reports";
  FILE *fp = qn_fopen(file.c_str(), "r", mode);
  if (fp == nullptr) {
    const std::string message = "Error on open of report file " + file + ".";
    eprintf("%s\n", message.c_str());
    notice_continue(rec->w1, message.c_str());
  } else {
    const std::vector<std::pair<int, std::string>> lines = table_lines(fp, mode, file);
    qn_fclose(fp, mode);
    for (const auto &[line_no, line] : lines) {
      script_t entry{};
      std::string label;
      const int kind = parse_report_line(line, &entry, &label);
      if (kind == REPORT_LINE_SEPARATOR) {
        XtVaCreateManagedWidget("ReportSep", xmSeparatorWidgetClass, rec->reports_pull_down, nullptr);
        if (match_menu != nullptr)
          XtVaCreateManagedWidget("MatchSep", xmSeparatorWidgetClass, match_menu, nullptr);
      } else if (kind == REPORT_LINE_NO_COMMAND) {
        eprintf("Warning: No command associated with report label %s\n", label.c_str());
        eprintf("in file %s\n", file.c_str());
      } else if (kind == REPORT_LINE_TOO_LONG) {
        eprintf("Warning: a command longer than 1023 characters in line %d of %s: the line is skipped.\n", line_no,
                file.c_str());
      } else if (kind == REPORT_LINE_ENTRY) {
        if (Report_index >= QN_MAX_REPORTS) {
          eprintf("Warning: more than %d report scripts in %s: line %d and those after it are skipped.\n",
                  QN_MAX_REPORTS, file.c_str(), line_no);
          break;
        }
        if (label.size() + (entry.print ? 2 : 0) >= sizeof entry.label)
          eprintf("Warning: the report label in line %d of %s is cut to 79 characters.\n", line_no, file.c_str());
        Report[Report_index] = entry;
        Widget item = QnCreateMenuItem(rec->reports_pull_down, entry.label, report_callback, nullptr);
        QnSetLabelString(item, entry.label);
        if (match_menu != nullptr) {
          Widget m = QnCreateMenuItem(match_menu, entry.label, report_callback, reinterpret_cast<XtPointer>(1L));
          QnSetLabelString(m, entry.label);
        }
        Report_index++;
      }
    }
  }
  const bool any = Report_index > 0;
  for (Widget cascade : {rec->b_reports, Match_p1 != nullptr ? Match_p1->b_reports : nullptr})
    if (cascade != nullptr) {
      if (any)
        XtManageChild(cascade);
      else
        XtUnmanageChild(cascade);
    }
}

void report_callback(Widget w, XtPointer client_data, XtPointer)
{
  const bool from_match = client_data != nullptr;
  Widget list = from_match ? (Match_p1 != nullptr ? Match_p1->l_files : nullptr)
                           : (Issues_main_w1 != nullptr ? Issues_main_w1->l_issues : nullptr);
  if (list == nullptr || Issues_main_w1 == nullptr)
    return;
  if (QnListFirstSelected(list) <= 0) {
    notice_continue(Issues_main_w1->w1, "Please select the Issues for which you want reports generated");
    return;
  }
  char *label = QnGetLabelString(w);
  // The runs of the scripts through the agent are not built yet.
  dprintf("report_callback() - %s: the run is not built yet\n", label != nullptr ? label : "");
  free(label);
}
