// The Reports page, its runs and their results pages.
#include "reports_page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "access_lists.h"
#include "attribute_list.h"
#include "cgi_output.h"
#include "cgi_request.h"
#include "filter_engine.h"
#include "issue_data.h"
#include "page.h"
#include "page_links.h"
#include "qn_db_files.h"
#include "qn_dirs.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_shell_quote.h"
#include "qn_write_whole.h"
#include "report_definitions.h"
#include "report_engine.h"
#include "report_filter.h"
#include "report_run.h"
#include "reports_page_scripts.h"
#include "report_sorter.h"
#include "report_writer.h"
#include "rules.h"
#include "vcsd_borrow.h"
#include "vk_state.h"
#include "web_session.h"

namespace {

const char Script_field[] = "script_report";
const char Database_field[] = "database_report";
const char User_field[] = "user_report";
const char Issues_field[] = "issues";
const char All_field[] = "select_all";
const char None_field[] = "select_none";
// The button's text is also the value the browser sends back, which sent_as compares, so label and
// test change together.
const char All_value[] = "Select all";
const char None_value[] = "Unselect all";
const char Table_open[] = "<TABLE CELLSPACING=0 CELLPADDING=0>";
// A line of a report or log that is the engine's or runner's own note.
const char Hidden_prefix[] = "****- '";
const char Log_separator[] = "\n\t=======================================================\n\n";
// What exec_vk_script answers when no daemon could be borrowed.
constexpr int No_daemon = 125;

bool enhanced()
{
  return Page_mode == 'E';
}

const char *row_start()
{
  return enhanced() ? "<TR>\n" : "";
}

const char *row_end()
{
  return enhanced() ? "</TR>\n" : "<BR>";
}

std::string vantik_path(const std::string &name)
{
  // This is the program's own way to a run's file. The daemon is given the same name under
  // QN_SERVER_TMP by daemon_path_word, so both settings must lead to one directory for the log to
  // be read back.
  const char *dir = getenv("QN_VK_TMP");
  return std::string(dir != nullptr ? dir : ".") + "/" + name;
}

// A file of this run in the web working directory, made afresh and only by
// this run (whatever stood under the name, a link or a leftover, is removed,
// never written through), readable and writable by its owner and group: the
// daemon's scripts write the log. False when it cannot be made.
bool make_fresh(const std::string &path, const std::string &text)
{
  unlink(path.c_str());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
  if (fd < 0)
    return false;
  // fchmod sets the mode exactly, because the umask cuts the one given to open: 0660 under umask
  // 022 would become 0640.
  const bool ok = fchmod(fd, 0660) == 0 && qn_write_whole(fd, text);
  // close stands first in the test so that the descriptor is closed even after a failed write, and
  // its own error counts as a failure too.
  return close(fd) == 0 && ok;
}

// Calls each for every line of the file (its line end kept), however long.
template <typename F> void each_file_line(const char *path, F each)
{
  FILE *fp = qn_fopen(path, "r", QN_MODE_LOCAL);
  if (fp == nullptr)
    return;
  std::string line;
  char piece[1024];
  while (qn_fgets(piece, sizeof piece, fp, QN_MODE_LOCAL) != nullptr) {
    line += piece;
    // A piece holds at most 1023 characters, so a line of 3000 arrives in three pieces and is
    // passed on when its line end is reached. The test after the loop passes on a last line that
    // has none.
    if (line.back() != '\n')
      continue;
    each(line);
    line.clear();
  }
  if (!line.empty())
    each(line);
  qn_fclose(fp, QN_MODE_LOCAL);
}

bool shown_line(const std::string &line)
{
  return line.compare(0, sizeof Hidden_prefix - 1, Hidden_prefix) != 0;
}

// Whether the field was sent with exactly that value (case folded or not).
bool sent_as(const char *field, const char *value, bool fold)
{
  char text[64];
  // A missing field counts as not sent, as does any other status but CGI_FIELD_OK, so text is
  // compared only when it was filled.
  if (cgiFieldLine(field, text, sizeof text) != CGI_FIELD_OK)
    return false;
  return fold ? cgiSameNoCase(text, value) != 0 : strcmp(text, value) == 0;
}

// The summaries of Issue_table that pass the session's filter, in its order;
// this marks the others rejected.
std::vector<file_summary_t *> passing_issues()
{
  std::vector<file_summary_t *> out;
  // validate_filter changes the marks as well as giving an answer, so code that needs the marks as
  // they were must read them before calling this.
  for (int i = 0; i < Issue_count; i++)
    if (Issue_table[i] != nullptr && validate_filter(Issue_table[i], Attr_descs, Attr_count))
      out.push_back(Issue_table[i]);
  return out;
}

// One chooser row: its caption cell, then the SELECT with "---" first.
template <typename F> void put_chooser(const char *caption, const char *field, F options)
{
  page_printf("%s%s<B>%s</B> %s\n", row_start(), Value_cell.c_str(), caption, Value_cell_end.c_str());
  page_printf("%s<SELECT NAME=\"%s\" SIZE=\"1\">\n", Value_cell.c_str(), field);
  page_puts("<OPTION SELECTED VALUE=\"---\" >---\n");
  // options writes the choices between the SELECT tags, so each chooser supplies its own list. The
  // "---" ahead of them is what run_report takes as no choice.
  options();
  page_puts("</SELECT>\n");
  page_printf("%s%s\n", Value_cell_end.c_str(), row_end());
  if (enhanced())
    page_printf("%s<TD></TD>%s<BR><HR><BR>%s%s\n", row_start(), Value_cell.c_str(), Value_cell_end.c_str(),
                row_end());
  else
    page_printf("<BR><HR><BR>%s\n", row_end());
}

[[noreturn]] void fail(const char *message)
{
  // exit does not return and runs no destructors of local objects, so a caller must remove its
  // temporary files before calling this.
  error_page(message);
  exit(VK_EXIT_FATAL);
}

std::string pid_text()
{
  return std::to_string(getpid());
}

bool file_has_bytes(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

void append_text(const std::string &path, const char *text)
{
  // Without O_CREAT a log that has gone missing is not made again, and O_APPEND places the text
  // after what the scripts have written.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return;
  qn_write_whole(fd, text, strlen(text));
  close(fd);
}

int run_list_script_report(const std::string &command, const std::vector<file_summary_t *> &chosen)
{
  const std::string pid = pid_text();
  const std::string list_name = "QN_REPORT." + pid, log_name = "QN_REPORT_LOG." + pid;
  const std::string list = vantik_path(list_name), log = vantik_path(log_name);
  std::string names;
  for (const file_summary_t *issue : chosen)
    names += std::string(issue->filename) + "\n";
  if (!make_fresh(list, names))
    fail("Unable to open Reports file");
  // The log is made before the script runs, so the results page has a file to read even when no
  // output comes. On failure the list is removed first because fail does not return.
  if (!make_fresh(log, "")) {
    unlink(list.c_str());
    fail("Unable to open Reports file");
  }
  const std::string line = "qn_vk_script " + daemon_path_word(log_name) + " " + shell_quote(command.c_str()) + " " +
                           daemon_path_word(list_name) + " " + pid;
  const int status = exec_vk_script(line.c_str(), Session_user.c_str(), R_group, Settings.log);
  // The page is written before the files are removed, since put_report reads the log. A failed
  // script still gives VK_EXIT_OK here; its status shows on the page.
  put_report(log.c_str(), true, status);
  unlink(list.c_str());
  unlink(log.c_str());
  return VK_EXIT_OK;
}

int run_issue_script_reports(const std::string &command, const std::vector<file_summary_t *> &chosen)
{
  const std::string pid = pid_text();
  const std::string log_name = "QN_REPORT_LOG." + pid;
  const std::string log = vantik_path(log_name);
  if (!make_fresh(log, ""))
    fail("Unable to open Reports file");
  const size_t n = chosen.size();
  int failed = 0;
  for (size_t k = 0; k < n; k++) {
    // The marker follows the place in chosen: a single issue gets QN_START_END, while three get
    // QN_START, an empty marker and QN_END.
    const char *marker = n == 1 ? "QN_START_END" : k == 0 ? "QN_START" : k + 1 == n ? "QN_END" : "";
    file_summary_t *item = nullptr;
    // An issue gone since the page was made is left out.
    if (get_info(chosen[k]->filename, &item) != 1 || item == nullptr) {
      vk_debug("run_issue_script_reports: %s is gone; skipped", chosen[k]->filename);
      if (item != nullptr)
        qn_free_summary_item(Attr_descs, item);
      continue;
    }
    const std::string line = "qn_vk_script " + daemon_path_word(log_name) + " " + shell_quote(command.c_str()) +
                             " " + shell_quote(item->filename) + " " + shell_quote(item->latest_version) + " " + pid +
                             " " + shell_quote(marker);
    // line already holds copies of the name and version, so the summary can be freed before the
    // script runs.
    qn_free_summary_item(Attr_descs, item);
    const int status = exec_vk_script(line.c_str(), Session_user.c_str(), R_group, Settings.log);
    // The first failure is kept and the loop goes on: statuses 0, 3 and 5 report 3.
    if (status != 0 && failed == 0)
      failed = status;
    if (file_has_bytes(log))
      append_text(log, Log_separator);
  }
  put_report(log.c_str(), true, failed);
  unlink(log.c_str());
  return VK_EXIT_OK;
}

// A saved definition through the report engine over the issues the user may
// see. Ends the run on the engine's failure.
int run_definition(const std::string &label, int locale, const std::vector<file_summary_t *> &visible)
{
  vk_debug("Generating report from '%s'...", label.c_str());
  // The engine keeps the addresses of the list and its count: they live
  // as long as the run.
  static std::vector<file_summary_t *> list;
  static file_summary_t **items;
  static int visible_count;
  // The count is taken before the NULL is added, so it leaves the terminator out, and data() is
  // taken after, because push_back may move the elements.
  list = visible;
  visible_count = static_cast<int>(list.size());
  list.push_back(nullptr);
  items = list.data();

  free_rpt_info();
  prime_rpt_filter(rpt_filter_state_matcher, &items, &visible_count, &Attr_descs, &Attr_count);
  set_rpt_filter_sort_func(gen_rpt_issue_sorter);
  rpt_filter(1, nullptr);
  char *file = new_report_file_name();
  const int r = generate_report_from_cmd_line(label.c_str(), qn_group_name(), locale == 1 ? "Database" : "User", file);
  if (r != 0) {
    delete_temp_report_files();
    fail(Rpt_error_msg);
  }
  // HTML and chart reports go out raw through put_html, which adds no page header or footer of its
  // own; the rest is shown as preformatted text.
  if (rpt_format_is_html() || strstr(rpt_format_settings.report_format, "Chart") != nullptr)
    put_html(file);
  else
    put_report(file, true);
  delete_temp_report_files();
  return VK_EXIT_OK;
}

} // namespace

std::string daemon_path_word(const std::string &name)
{
  const char *tmp = getenv("QN_SERVER_TMP");
  const std::string dir = tmp != nullptr ? tmp : "";
  size_t end = 0;
  // A leading variable is left for the daemon's shell to expand while the rest is quoted:
  // "$HOME/tmp" with the name "QN_REPORT.7" gives end 5, so "$HOME" goes in double quotes and
  // "/tmp/QN_REPORT.7" through shell_quote, and the shell joins both into one word. A "$" with no
  // letter, digit or underscore after it, as in "${HOME}", sets end back to 0, and the whole path
  // is quoted.
  if (!dir.empty() && dir[0] == '$') {
    end = 1;
    while (end < dir.size() && (isalnum(static_cast<unsigned char>(dir[end])) || dir[end] == '_'))
      end++;
    if (end == 1)
      end = 0;
  }
  const std::string rest = dir.substr(end) + "/" + name;
  return (end > 0 ? "\"" + dir.substr(0, end) + "\"" : std::string()) + shell_quote(rest.c_str());
}

int load_summary_table()
{
  update_issue_table();
  expand_attribute_list();
  // The filters get local copies of the table pointer and count, which are dropped on return.
  // Callers walk Issue_table itself and rely on the marks left on its summaries.
  file_summary_t **table = Issue_table;
  int count = Issue_count;
  const std::string user_file = Session_fs_file.empty() ? "" : filter_working_file(Session_fs_file);
  load_page_filters(&table, &count, Attr_descs, Attr_count, R_group != nullptr ? R_group : "", Session_user.c_str(),
                    user_file);
  return 0;
}

int list_report_definitions(int locale, bool write, std::vector<std::string> *labels)
{
  std::vector<std::string> found;
  // Report_locale is set first because GetReportSaveFile is given no locale. The second call below
  // needs the relative name that the first one fills in, so their order matters.
  Report_locale = locale;
  char full[4096], relative[4096];
  char *text = nullptr;
  if (GetReportSaveFile(full, sizeof full, relative, sizeof relative) != 0 ||
      qn_get_db_file(relative, &text) != 0 || text == nullptr) {
    vk_debug("No init file: %s found.\n", relative);
    free(text);
    if (labels != nullptr)
      labels->clear();
    return -1;
  }
  const std::string key = std::string("*.") + qn_group_name() + ".REPORT_DEFINITION_LABEL:";
  for (const char *line = text; *line != '\0';) {
    const char *end = strchr(line, '\n');
    const std::string l(line, end != nullptr ? static_cast<size_t>(end - line) : strlen(line));
    line = end != nullptr ? end + 1 : line + l.size();
    if (l.empty() || l[0] == '#')
      continue;
    const size_t tab = l.find('\t');
    if (tab == std::string::npos || l.compare(0, tab, key) != 0)
      continue;
    const size_t next = l.find('\t', tab + 1);
    // For group "web", a line of "*.web.REPORT_DEFINITION_LABEL:", a tab, "Open issues", a tab and
    // more gives "Open issues". Without a second tab the label runs to the line's end.
    found.push_back(l.substr(tab + 1, next == std::string::npos ? std::string::npos : next - tab - 1));
  }
  free(text);
  // Labels sort by byte value, so in ASCII capitals come before small letters, whatever the
  // locale.
  std::sort(found.begin(), found.end(), [](const std::string &a, const std::string &b) {
    return strcmp(a.c_str(), b.c_str()) < 0;
  });
  if (write)
    for (const std::string &label : found)
      page_printf("<OPTION VALUE=\"%s\">%s\n", html_escape(label).c_str(), html_escape(label).c_str());
  if (labels != nullptr)
    *labels = found;
  return static_cast<int>(found.size());
}

int exec_vk_script(const char *command_line, const char *user, const char *group, bool logging)
{
  vk_debug("exec_vk_script: %s", command_line);
  const int sock = vcs_daemon_connect();
  // A descriptor of 0 means no daemon. No_daemon then travels back like a script's exit status and
  // is shown on the results page.
  if (sock == 0)
    return No_daemon;
  char *log = nullptr;
  const int code = exec_remote_cmd(sock, command_line, user, group, &log);
  vcs_daemon_disconnect(sock);
  const char *tmp = getenv("QUARN_TMP");
  const std::string dir = tmp != nullptr ? tmp : ".";
  // The results page shows the scripts' log; a notice the daemon handed
  // back is not left behind in the shared directory.
  unlink((dir + "/Quarn_notice." + pid_text() + "." + std::to_string(code)).c_str());
  if (logging && log != nullptr) {
    const std::string path = dir + "/QN_VK_DEBUG." + pid_text();
    qn_file_write(path.c_str(), log, strlen(log), 0, QN_MODE_LOCAL);
  }
  free(log);
  return code;
}

void put_report(const char *path, bool preformatted, int status)
{
  page_header(PAGE_REPORT_RESULTS);
  // A failed script must not look like an empty report.
  if (status != 0)
    page_printf("<H3>Script exited with status %d.</H3>\n", status);
  if (preformatted)
    page_puts("<PRE>\n");
  std::string out;
  each_file_line(path, [&](const std::string &line) {
    if (!shown_line(line))
      return;
    // Preformatted text is escaped so that a "<" in a script's output is not taken as markup;
    // otherwise the lines are passed through with their own markup.
    if (preformatted)
      html_escape_append(out, line.c_str());
    else
      out += line;
    if (out.size() >= 64 * 1024) {
      page_write(out.data(), out.size());
      out.clear();
    }
  });
  page_write(out.data(), out.size());
  if (preformatted)
    page_puts("</PRE>\n");
  page_puts("<HR>\n");
  put_cancel_form();
  page_footer(PAGE_REPORT_RESULTS);
}

void put_html(const char *path)
{
  std::string out;
  each_file_line(path, [&](const std::string &line) {
    if (!shown_line(line))
      return;
    out += line;
    if (out.size() >= 64 * 1024) {
      page_write(out.data(), out.size());
      out.clear();
    }
  });
  page_write(out.data(), out.size());
}

int rpt_form(int argc, char **argv)
{
  (void)argc;
  (void)argv;
  load_summary_table();
  // Read before the page begins, so that its error page is a whole page.
  load_report_scripts();
  page_header(PAGE_REPORT_SEL);
  page_puts("<H1 ALIGN=right>Report Selection<HR></H1>\n");
  page_puts("<CENTER>\n");
  page_printf("<FORM METHOD=\"POST\" ACTION=\"%s\">\n", html_escape(Settings.url).c_str());
  // Zcmd is changed before put_hidden_fields writes the Z fields, so the posted form asks for the
  // "report" command.
  snprintf(Zcmd, sizeof Zcmd, "%s", "report");
  put_hidden_fields();
  if (enhanced())
    page_printf("%s\n", Table_open);

  if (user_on_access_list("Issue_reports_view"))
    put_chooser("Database reports:", Database_field, [] { list_report_definitions(1, true); });
  if (user_on_access_list("User_reports"))
    put_chooser("User reports:", User_field, [] { list_report_definitions(0, true); });
  // The value sent back is the script's command, not its label, and run_report matches it against
  // the table it loads again.
  put_chooser("Script reports:", Script_field, [] {
    for (const report_script_t &s : Report_scripts)
      page_printf("<OPTION VALUE=\"%s\" >%s\n", html_escape(s.command).c_str(), html_escape(s.label).c_str());
  });

  // The two select buttons submit the form, and run_report sends the request back here to draw it
  // anew with the issues preselected or not. "Unselect all" wins if both are sent.
  const bool all = sent_as(All_field, All_value, true) && !sent_as(None_field, None_value, true);
  const char *selected = all ? "SELECTED" : " ";
  page_printf("%s%s%s", row_start(), enhanced() ? "<TD></TD>" : "", Value_cell.c_str());
  page_printf("<SELECT NAME=\"%s\" SIZE=\"5\" MULTIPLE>\n", Issues_field);
  std::string out;
  for (const file_summary_t *issue : passing_issues()) {
    const std::string name = html_escape(issue->filename);
    out += std::string("<OPTION ") + selected + " VALUE=\"" + name + "\" >" + name + "\n";
    if (out.size() >= 64 * 1024) {
      page_write(out.data(), out.size());
      out.clear();
    }
  }
  page_write(out.data(), out.size());
  page_puts("</SELECT>\n");
  page_printf("<INPUT TYPE=\"submit\" NAME=%s VALUE=\"%s\">\n", All_field, All_value);
  page_printf("<INPUT TYPE=\"submit\" NAME=%s VALUE=\"%s\">\n", None_field, None_value);
  page_printf("%s%s\n", Value_cell_end.c_str(), row_end());

  if (enhanced()) {
    page_printf("%s%s<BR><HR><BR>%s%s\n", row_start(), Wide_label_cell.c_str(), Label_cell_end.c_str(), row_end());
    page_puts("<TR>\n<TD COLSPAN=2 ALIGN=center>\n");
  } else {
    page_puts("<BR><HR><BR><BR>\n");
    page_puts("<CENTER>\n");
  }
  page_puts("<INPUT TYPE=\"submit\" VALUE=\"Submit\">\n");
  page_puts("<INPUT TYPE=\"reset\" VALUE=\"Reset\">\n");
  page_puts(enhanced() ? "</TD>\n</TR>\n</TABLE>\n" : "</CENTER>\n");
  page_puts("</FORM>\n");
  put_cancel_form();
  page_puts("</CENTER><BR>\n");
  page_footer(PAGE_REPORT_SEL);
  return VK_EXIT_OK;
}

int run_report(int argc, char **argv)
{
  // These buttons only redraw the form, so they are answered before a report choice is checked;
  // rpt_form loads the tables it needs itself.
  if (sent_as(All_field, All_value, false) || sent_as(None_field, None_value, false)) {
    snprintf(Zcmd, sizeof Zcmd, "%s", "rpt_form");
    return rpt_form(argc, argv);
  }
  load_summary_table();
  // The system filter decides what the user may see, and a saved definition
  // runs over that (with its own filter); the scripts run over what the
  // session's filter shows as well.
  std::vector<file_summary_t *> visible;
  // visible is gathered before passing_issues runs, because that call marks further issues as
  // rejected, and they would then be missing from a saved definition's run.
  for (int i = 0; i < Issue_count; i++)
    if (Issue_table[i] != nullptr && !Issue_table[i]->meRejectedByFilter)
      visible.push_back(Issue_table[i]);
  const std::vector<file_summary_t *> listed = passing_issues();
  load_report_scripts();

  int kinds = 0;
  int script = -1;
  {
    std::vector<const char *> commands;
    for (const report_script_t &s : Report_scripts)
      commands.push_back(s.command.c_str());
    // The choice counts only when it matches a command of the loaded table. commands holds
    // pointers into Report_scripts, so that list must not change meanwhile.
    if (!commands.empty() && cgiFieldRadioChoice(Script_field, commands.data(), static_cast<int>(commands.size()),
                                                 &script, -1) == CGI_FIELD_OK &&
        script >= 0)
      kinds++;
    else
      script = -1;
  }
  std::string label;
  int locale = -1;
  const struct {
    const char *right;
    const char *field;
    int locale;
  } saved[] = {{"Issue_reports_view", Database_field, 1}, {"User_reports", User_field, 0}};
  for (const auto &s : saved) {
    if (!user_on_access_list(s.right))
      continue;
    // A chooser left at "---" names no label: its file is not fetched.
    char sent[8];
    // Eight bytes are enough to recognise "---". A longer label matches none of these three cases
    // and goes on to the full comparison with the file's labels.
    const int got = cgiFieldLine(s.field, sent, sizeof sent);
    if (got == CGI_FIELD_NOT_FOUND || got == CGI_FIELD_EMPTY || (got == CGI_FIELD_OK && strcmp(sent, "---") == 0))
      continue;
    std::vector<std::string> labels;
    if (list_report_definitions(s.locale, false, &labels) <= 0)
      continue;
    std::vector<const char *> choices;
    for (const std::string &l : labels)
      choices.push_back(l.c_str());
    int k = -1;
    if (cgiFieldRadioChoice(s.field, choices.data(), static_cast<int>(choices.size()), &k, -1) == CGI_FIELD_OK &&
        k >= 0) {
      kinds++;
      // The label is copied out of the file's list by index, since labels goes out of scope with
      // this pass of the loop.
      label = labels[static_cast<size_t>(k)];
      locale = s.locale;
    }
  }
  // A script sent together with a user report makes kinds 2 and is refused before either one runs.
  if (kinds > 1)
    fail("Select only one of database/user/script report!");
  if (locale >= 0)
    return run_definition(label, locale, visible);
  if (script < 0)
    fail("No report selected!");

  std::vector<const char *> names;
  for (const file_summary_t *issue : listed)
    names.push_back(issue->filename);
  std::vector<int> flags(names.size() + 1, 0);
  int invalid = 0;
  // An empty list is tested before the field is read. One name that is not in the list makes
  // invalid positive and refuses the whole request rather than running the others.
  if (names.empty() ||
      cgiFieldCheckSet(Issues_field, names.data(), static_cast<int>(names.size()), flags.data(), &invalid) !=
          CGI_FIELD_OK ||
      invalid > 0)
    fail("No issues selected!");
  std::vector<file_summary_t *> chosen;
  for (size_t i = 0; i < listed.size(); i++)
    if (flags[i])
      chosen.push_back(listed[i]);
  const report_script_t &s = Report_scripts[static_cast<size_t>(script)];
  return s.names_only ? run_list_script_report(s.command, chosen) : run_issue_script_reports(s.command, chosen);
}
