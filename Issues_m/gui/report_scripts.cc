// The report scripts menus from the group's Reports table.
#include "report_scripts.h"

#include <Xm/Xm.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/Text.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "agent_actions.h"
#include "busy_cursor.h"
#include "error_log.h"
#include "gui_client.h"
#include "issues_startup.h"
#include "issue_submission.h"
#include "item_env.h"
#include "printing.h"
#include "progress_window.h"
#include "qn_browser.h"
#include "qn_session.h"
#include "qn_shell_quote.h"
#include "qn_sum_types.h"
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

// Turns the Reports table into menu entries and runs the script behind an entry on the selected
// issues. load_report_menu fills Report, and report_callback finds its entry there by the label of
// the pressed button. A run is a chain driven by the agent's answers: do_next sends a request,
// report_success takes in the output and calls do_next again, until Done or User_terminated leads
// to report_complete. The run's state lives in file-level variables that report_callback resets,
// and every run must end in report_complete, which clears the busy state.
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
  // A NUL byte inside s also ends the word, because strchr matches the terminator of enders.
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
  // Blanks and control characters both sort below '!'. The unsigned cast keeps bytes above 127
  // from comparing as negative and being dropped from the start of a label.
  while (at < raw.size() && static_cast<unsigned char>(raw[at]) < '!')
    at++;
  const std::string line = raw.substr(at);
  if (line.empty() || line[0] == '#')
    return REPORT_LINE_SKIPPED;
  at = 0;
  *label = word(line, &at, "\t");
  // The label ends only at a tab, so it may contain spaces, and this matches only when the whole
  // label is the word.
  if (*label == "SEPARATOR")
    return REPORT_LINE_SEPARATOR;
  skip_blanks(line, &at);
  const std::string cmd = word(line, &at, " \t");
  if (cmd.empty())
    return REPORT_LINE_NO_COMMAND;
  // The >= keeps room for the terminating NUL, so the snprintf below never cuts a command.
  if (cmd.size() >= sizeof entry->cmd)
    return REPORT_LINE_TOO_LONG;
  skip_blanks(line, &at);
  // Up to two options follow, parted by a comma or blanks. "Summary<TAB>sumrep name,print" gives
  // the command "sumrep", first "name" and second "print", hence REPORT_LIST_FILE, print 1 and the
  // shown label "Summary *".
  const std::string first = word(line, &at, " ,\t");
  if (at < line.size() && line[at] == ',')
    at++;
  skip_blanks(line, &at);
  const std::string second = word(line, &at, " \t");
  auto has = [&](const char *option) {
    return first.find(option) != std::string::npos || second.find(option) != std::string::npos;
  };
  // Options match as substrings, and "name" wins when "env" is given too. With neither, the script
  // runs once per issue.
  entry->name_only = has("name") ? REPORT_LIST_FILE : has("env") ? REPORT_ENVIRONMENT : REPORT_PER_ISSUE;
  entry->print = has("print") ? 1 : 0;
  const std::string shown = *label + (entry->print ? " *" : "");
  snprintf(entry->label, sizeof entry->label, "%s", shown.c_str());
  snprintf(entry->cmd, sizeof entry->cmd, "%s", cmd.c_str());
  return REPORT_LINE_ENTRY;
}

void load_report_menu()
{
  // Emptied before any early exit, so a table that cannot be opened leaves no entries and both
  // cascades are hidden at the end.
  Report_index = 0;
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr || rec->reports_pull_down == nullptr)
    return;
  // The Text Match dialog may not exist; its menu is then left out.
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
        // Repeats the cut made in parse_report_line, counting the " *" suffix: a label of 78
        // characters fits alone but is cut when the entry prints.
        if (label.size() + (entry.print ? 2 : 0) >= sizeof entry.label)
          eprintf("Warning: the report label in line %d of %s is cut to 79 characters.\n", line_no, file.c_str());
        Report[Report_index] = entry;
        Widget item = QnCreateMenuItem(rec->reports_pull_down, entry.label, report_callback, nullptr);
        // The label must stay equal to Report[].label, since report_callback looks the entry up by
        // it. Of two entries with the same label, the first one's command runs for both.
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

namespace {

// The run in progress (one at a time: the program stays busy throughout).
int Names_only = REPORT_PER_ISSUE;
bool Print = false;
std::string Cmd;
std::vector<int> List; // indices into Summary, in selection order
int Num_items = 0;
// Position in List of the issue to send next; do_next advances it after sending.
int Curr_index = 0;
// Requests started so far, so it is 1 while the first one is being built.
int Rows_processed = 0;
// Set once the last request has been sent; the run ends at the do_next call that follows its
// answer.
bool Done = false;
bool User_terminated = false;
int Report_has_output = 0;
// Whether any run of the report produced output: what the user sees must
// not depend on the last run alone.
bool Any_output = false;
bool Walker_shown = false;
// Whether the agent holds a daemon borrowed for this report.
bool Daemon_borrowed = false;
std::string Temp_file;
std::string List_filename;
// Created at the start of a run and owned by it until report_complete shows or discards it.
browse_w1_objects *Win = nullptr;

// The window leaves the browse list before it is destroyed, so the list keeps no dead widget.
void discard_window(browse_w1_objects *b)
{
  if (b == nullptr)
    return;
  remove_from_browse_list(b->w1);
  XtDestroyWidget(b->w1);
  free(b);
}

// List holds indices, not pointers, and Summary can change between two requests, so bounds and
// pointers are checked at each lookup.
const file_summary_t *item_at(int index)
{
  if (index < 0 || index >= Summary_num || Summary == nullptr || Summary[index] == nullptr ||
      Summary[index]->filename == nullptr)
    return nullptr;
  return Summary[index];
}

void give_daemon_back()
{
  // The flag is cleared before the release, so a second call does nothing and a failed release is
  // reported but not retried.
  if (!Daemon_borrowed)
    return;
  Daemon_borrowed = false;
  if (int r = qn_release_vcs_daemon())
    eprintf("do_next(): release vcs daemon - [%d]\n", r);
}

// Tells the script where in the run it stands. Call it after Rows_processed is raised and before
// Curr_index advances. Three issues get "QN_START", "" and "QN_END"; a single one gets
// "QN_START_END". A user stop turns the current issue into the last.
const char *marker()
{
  const bool first = Rows_processed == 1;
  const bool last = Curr_index >= Num_items - 1;
  if (first)
    return last || User_terminated ? "QN_START_END" : "QN_START";
  return last || User_terminated ? "QN_END" : "";
}

} // namespace

void report_callback(Widget w, XtPointer client_data, XtPointer)
{
  const bool from_match = client_data != nullptr;
  Widget list = from_match ? (Match_p1 != nullptr ? Match_p1->l_files : nullptr)
                           : (Issues_main_w1 != nullptr ? Issues_main_w1->l_issues : nullptr);
  if (list == nullptr || Issues_main_w1 == nullptr)
    return;
  const int mode = get_client_mode();
  busy(1);
  // Made before the selection is checked, because the early exits below go through
  // report_complete, which discards it when there is no output.
  Win = browse_w1_objects_initialize(5);
  Report_has_output = 0;
  Any_output = false;
  Done = false;
  Curr_index = 0;
  User_terminated = false;
  Walker_shown = false;
  Daemon_borrowed = false;
  // A stop request left from earlier would otherwise end this run at its first issue.
  clear_terminate();
  List.clear();
  Names_only = REPORT_PER_ISSUE;
  Print = false;
  Cmd.clear();
  List_filename.clear();
  Temp_file.clear();

  for (int row = QnListFirstSelected(list); row > 0; row = QnListNextSelected(list, row)) {
    if (!from_match) {
      const int index = QnGetListData(list, row);
      // Rows without a usable item are passed over here, while such a row in the Text Match list
      // ends the whole run.
      if (item_at(index) != nullptr)
        List.push_back(index);
      continue;
    }
    // A result row reads "<name>  <title>".
    char *text = QnGetPanelListStr(list, row);
    char name[1024] = "", title[1024] = "";
    // The widths leave room for the NUL in the 1024-byte buffers. Both words are required, so a
    // row without a title counts as unparsable.
    const int words = text != nullptr ? sscanf(text, "%1023s %1023s", name, title) : 0;
    free(text);
    if (words < 2) {
      eprintf("report_callback() - Unable to parse line\n");
      report_complete();
      return;
    }
    const int index = qn_summary_index(Summary, name);
    if (item_at(index) == nullptr) {
      eprintf("report_callback() - Unable to determine row.\n");
      report_complete();
      return;
    }
    List.push_back(index);
  }
  Num_items = static_cast<int>(List.size());

  char *label = QnGetLabelString(w);
  for (int i = 0; label != nullptr && i < Report_index; i++)
    if (strcmp(Report[i].label, label) == 0) {
      Names_only = Report[i].name_only;
      Print = Report[i].print != 0;
      char expanded[4096] = "";
      // When the path cannot be expanded, the command is used as the table has it.
      if (qn_expand_path(Report[i].cmd, expanded, sizeof expanded) == 0)
        Cmd = expanded;
      else
        Cmd = Report[i].cmd;
      break;
    }
  free(label);

  char *out = qn_tempnam(getenv("QUARN_TMP"), "QN", mode);
  Temp_file = out != nullptr ? out : "QN_REPORT_OUT";
  free(out);
  Rows_processed = 0;

  if (Num_items == 0) {
    notice_continue(Issues_main_w1->w1, "Please select the Issues for which you want reports generated");
    report_complete();
    return;
  }
  if (Cmd.empty()) {
    // An entry no longer in the table (the table was read again meanwhile).
    eprintf("report_callback() - no report script for the entry.\n");
    report_complete();
    return;
  }
  // The gauge is for runs of several requests; a list-file run sends just one, whatever the
  // selection.
  if (Num_items > 1 && Names_only == REPORT_PER_ISSUE) {
    walker_guage_range(0, Num_items);
    walker_guage_value(0);
    walker_msg("Generating report...");
    walker_up();
    Walker_shown = true;
  }
  // One handler serves both outcomes; report_success tells them apart by the result of parsing the
  // response.
  perform_procs(report_success, report_success);
  do_next();
}

void do_next()
{
  const int mode = get_client_mode();
  // Every regular end passes here, so a borrowed daemon is returned before the state is cleared.
  if (Done || User_terminated) {
    give_daemon_back();
    report_complete();
    return;
  }
  Rows_processed++;
  const file_summary_t *item = item_at(List[Curr_index]);
  if (item == nullptr) {
    // The item array changed under the run (a reload): nothing more to name.
    eprintf("do_next(): the issue of the report is gone; the report ends.\n");
    Done = true;
    do_next();
    return;
  }
  // A stop is noticed here but the current issue is still sent, marked as the end, so the script
  // can finish its output. With five issues and a stop seen at the third, the third goes out with
  // "QN_END" and the next call ends the run.
  User_terminated = terminated() != 0;
  clear_terminate();
  const char *where = marker();
  const int pid = static_cast<int>(getpid());

  // The values that come from the items, and the list file's path, are one
  // quoted word each: the shell hands them on and runs nothing they hold.
  std::string line;
  if (Names_only == REPORT_LIST_FILE) {
    const char *tmp = getenv("QUARN_TMP");
    char *name = qn_tempnam(tmp, "QN_LF", mode);
    // Without a temporary name, the process id sets the fallback name apart from that of other
    // running processes.
    List_filename =
        name != nullptr ? name : std::string(tmp != nullptr ? tmp : "") + "/QN_REPORT." + std::to_string(pid);
    free(name);
    FILE *fp = qn_fopen(List_filename.c_str(), "w", mode);
    if (fp == nullptr) {
      List_filename.clear();
      notice_continue(Issues_main_w1->w1, "Unable to open report list file.");
      report_complete();
      return;
    }
    for (int index : List)
      qn_fprintf(mode, fp, "%s\n", item_at(index)->filename);
    qn_fclose(fp, mode);
    line = Cmd + " " + shell_quote(List_filename.c_str()) + " " + std::to_string(pid);
  } else {
    // In the middle of a run the marker is empty and unquoted, so the script sees three arguments
    // instead of four.
    line = Cmd + " " + shell_quote(item->filename) + " " + shell_quote(item->latest_version) + " " +
           std::to_string(pid) + " " + where;
  }
  // Used only for the size of its dir_name field, which limits the command line; the >= below
  // counts the terminating NUL.
  qn_request_t probe;
  if (line.size() >= sizeof probe.dir_name) {
    // A cut command line would run something else.
    eprintf("do_next(): the command line of %zu characters does not fit the request; the report ends.\n",
            line.size());
    // Setting the flag and calling again takes the common exit above, which also returns the
    // daemon.
    User_terminated = true;
    do_next();
    return;
  }
  if (Walker_shown) {
    walker_guage_value(Rows_processed);
    walker_msg(item->filename);
  }
  const bool per_issue = Names_only == REPORT_PER_ISSUE;
  // The script reads this issue's attributes from the environment, so they must be exported before
  // the request is sent.
  if (Names_only == REPORT_ENVIRONMENT)
    export_issue_to_agent(const_cast<file_summary_t *>(item));
  dprintf("do_next(): [%s]\n", line.c_str());
  // Only the first request of a per-issue run asks for the daemon: three issues pass 1, 0, 0. It
  // is then kept until give_daemon_back.
  const bool borrow = per_issue && !Daemon_borrowed;
  perform(22, per_issue ? item->filename : "", line.c_str(), pid, borrow ? 1 : 0);
  Daemon_borrowed = Daemon_borrowed || borrow;
  // The list file already names every selected issue, so one request completes the run.
  if (Names_only == REPORT_LIST_FILE) {
    Done = true;
  } else {
    Curr_index++;
    if (Curr_index >= Num_items)
      Done = true;
  }
}

void report_success(qn_response_t *response)
{
  const int delimiter = Names_only == REPORT_LIST_FILE && Num_items > 1 ? 1 : 0;
  const int r = parse_response_log_file(response, Temp_file.c_str(), delimiter, 0);
  // A failure drops the whole report: clearing Any_output makes report_complete ignore even the
  // text earlier issues produced.
  if (r < 0) {
    Report_has_output = 0;
    Any_output = false;
    give_daemon_back();
    report_complete();
    return;
  }
  Report_has_output = r;
  Any_output = Any_output || r > 0;
  do_next();
}

// The single end of a run, for early exits as well as finished ones, so each step copes with parts
// that were never set up. It must run once per report_callback to balance busy(1).
void report_complete()
{
  const int mode = get_client_mode();
  if (Walker_shown && Walker_p1 != nullptr)
    walker_down();
  Walker_shown = false;
  // Ownership moves to the local pointer; below, the window is either discarded or handed to
  // handleReportText.
  browse_w1_objects *b = Win;
  Win = nullptr;
  if (Any_output && !Temp_file.empty()) {
    if (Print) {
      print_file(Issues_main_w1 != nullptr ? Issues_main_w1->w1 : nullptr, Temp_file.c_str(),
                 mode == QN_MODE_REMOTE ? 1 : 0);
      discard_window(b);
    } else {
      handleReportText(b, Temp_file.c_str());
    }
  } else {
    discard_window(b);
  }
  if (Names_only == REPORT_LIST_FILE && !List_filename.empty())
    qn_remove(List_filename.c_str(), mode);
  List_filename.clear();
  if (Names_only == REPORT_ENVIRONMENT)
    clear_issue_export();
  List.clear();
  Num_items = 0;
  // Removed only now because print_file and handleReportText above take the file by its name.
  if (!Temp_file.empty())
    qn_remove(Temp_file.c_str(), mode);
  Temp_file.clear();
  Report_has_output = 0;
  Any_output = false;
  busy(0);
}

int load_text(const char *file, char **text)
{
  *text = nullptr;
  const int mode = get_client_mode();
  FILE *fp = qn_fopen(file, "r", mode);
  if (fp == nullptr)
    return 1;
  std::string all;
  char buf[4096];
  while (qn_fgets(buf, sizeof buf, fp, mode) != nullptr)
    all += buf;
  qn_fclose(fp, mode);
  // Covers an empty file and a read that fails at once; a later read error returns the text
  // gathered so far.
  if (all.empty())
    return 3;
  *text = static_cast<char *>(malloc(all.size() + 1));
  if (*text == nullptr)
    return 2;
  // The extra byte copies the terminating NUL. The caller frees the buffer.
  memcpy(*text, all.c_str(), all.size() + 1);
  return 0;
}

// Takes over win: it is either shown or, for HTML, destroyed and freed, so the caller must not use
// it afterwards.
void handleReportText(browse_w1_objects *win, const char *file)
{
  if (win == nullptr)
    return;
  char *text = nullptr;
  const int r = load_text(file, &text);
  // The window is still shown, without text, when loading fails, and its busy state is lifted so
  // that it can be closed.
  if (r != 0) {
    if (r == 1)
      eprintf("Unable to open text %s \n", file);
    QnShowItem(win->w1);
    QnSetFocus(win->b_cancel);
    QN_FRAME_BUSY(win->w1, 0);
    return;
  }
  // Only the first six characters count, in either case: "<HTML>" goes to the browser, but a
  // leading blank or a doctype line makes the output plain text.
  if (strncasecmp(text, "<html>", 6) == 0) {
    browse_text(text);
    free(text);
    discard_window(win);
    return;
  }
  // The text goes in before the window maps: it is laid out once.
  XmTextSetString(win->tp_browse, text);
  free(text);
  QnShowItem(win->w1);
  QnSetFocus(win->b_cancel);
  QN_FRAME_BUSY(win->w1, 0);
}
