// qn_issue_submit: turns a mail into a new issue of an issues group. The
// body becomes the problem text, the subject the title, an attribute file
// sets the values, the sender's approval opens the first state; the issue
// takes the group's next free number.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "command_log.h"
#include "issue_file_lines.h"
#include "issue_sections.h"
#include "issue_tool.h"
#include "issue_work_files.h"
#include "item_env.h"
#include "mail_attrs.h"
#include "qn_attr_desc.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_info_file.h"
#include "qn_perform.h"
#include "qn_reservations.h"
#include "state_permissions.h"
#include "table_text.h"
#include "vcsd_borrow.h"

namespace {

const issue_tool_t Tool = {"qn_issue_submit", "Issue_create", "allowed to create an issue.\n"};
const char Usage_args[] = "<filename> <subject> <who> <attr_file> <EMAIL|<forward_string>> [-debug]";
const char Email_note[] = "Provided via command line (e-mail)";
const unsigned Baton_wait = 5;
const long Day = 86400;

std::string meat_filename;
std::string meat_arg; // as the command line gave it, for messages
std::string subject;
std::string who;
std::string attr_filename;
std::string attr_arg;
int approval_mode = APPROVAL_EMAIL;
std::string forward_string;
file_summary_t *array[2];
// The new issue.
file_summary_t *Item = nullptr;
// The mail body, open from start-up on.
FILE *Body = nullptr;
// The mail list of a new issue, from the Permissions table.
std::string Extra;

int process_cmdline_lcl(int argc, char **argv)
{
  tool_take_debug(&argc, argv);
  if (argc < 6) {
    tool_usage(Usage_args);
    return QN_INVALID_CMD_LINE;
  }
  meat_arg = argv[1];
  meat_filename = tool_path(argv[1]);
  subject = argv[2];
  who = argv[3];
  attr_arg = argv[4];
  attr_filename = tool_path(argv[4]);
  if (strcmp(argv[5], "EMAIL") == 0) {
    approval_mode = APPROVAL_EMAIL;
    forward_string.clear();
  } else {
    approval_mode = APPROVAL_FORWARDED;
    forward_string = argv[5];
  }
  return 0;
}

int perform_intro(int sock, int scramble, const char *issue, const char *source)
{
  return tool_vcs_exchange(sock, scramble, "perform_intro", VCS_CMD_INTRODUCE, issue, "", "", "", source, false);
}

void set_name(file_summary_t *item, const char *name)
{
  free(item->filename);
  free(item->sortname);
  item->filename = qn_strdup(name);
  item->sortname = sortname(name);
}

// The title: the subject, cut to the first text field's length.
void set_title(file_summary_t *item)
{
  for (int i = 0; i < Num_attr && Attr_desc[i] != nullptr; i++) {
    const attr_desc_t *d = Attr_desc[i];
    if (d->type != TEXT_FIELD)
      continue;
    std::string title = subject;
    if (d->t_info != nullptr && d->t_info->max_len > 0 && title.size() > static_cast<size_t>(d->t_info->max_len))
      title.resize(static_cast<size_t>(d->t_info->max_len));
    free(item->attr_val[i].text_string);
    item->attr_val[i].text_string = qn_strdup(title.c_str());
    return;
  }
}

// The sender's approval opens the first state; no other state holds one.
void set_approvals(file_summary_t *item)
{
  for (int i = 0; item->blessed_version != nullptr && i < Num_possible_states; i++) {
    free(item->blessed_version[i]);
    item->blessed_version[i] = nullptr;
  }
  if (Num_possible_states == 0) {
    free(item->blessed_version);
    item->blessed_version = nullptr;
    item->num_states = 0;
    return;
  }
  char approval[QN_APPROVAL_SIZE];
  make_approval_string(approval, who.c_str(), approval_mode);
  item->blessed_version[0] = qn_strdup(approval);
  item->num_states = 1;
}

// Preloading time stamps get their value; a required one still unset ends
// the run once every one has been looked at.
void check_time_stamps(file_summary_t *item)
{
  int status = 0;
  const time_t now = time(nullptr);
  for (int i = 0; i < Num_attr && Attr_desc[i] != nullptr; i++) {
    const attr_desc_t *d = Attr_desc[i];
    if (d->type != TIME_STAMP || d->time_info == nullptr || item->attr_val[i].time_stamp != 0)
      continue;
    if (d->time_info->preload)
      item->attr_val[i].time_stamp = now + static_cast<time_t>(d->time_info->inc) * Day;
    if (d->time_info->required && item->attr_val[i].time_stamp == 0) {
      tool_say("The required time stamp field %s is not set.\n", d->label);
      status = QN_TIME_STAMP_REQ;
    }
  }
  if (status != 0)
    exit(status);
}

// Takes the group's next free number under the baton: the issue's name.
std::string take_number(file_summary_t *item)
{
  int highest = 0;
  if (qn_highest_issue_request(&highest) != 0)
    highest = 0;
  for (int candidate = highest + 1;;) {
    char name[QN_ISSUENAME_SIZE];
    make_issuename_string(name, candidate, qn_group_name());
    set_name(item, name);
    array[0] = item;
    array[1] = nullptr;
    int result = QN_INTRO_OTHER;
    if (qn_intro_request(array, Attr_desc, Num_attr, &result) != 0) {
      tool_say("Requesting\n");
      exit(QN_INTRO_REQUEST_FAILED);
    }
    switch (result) {
    case QN_INTRO_ACCEPTED:
      return name;
    case QN_INTRO_DENIED:
      append_to_log("Another client introduces an item of the group; asking again.");
      sleep(Baton_wait);
      continue;
    case QN_INTRO_NOT_UNIQUE:
      candidate++;
      continue;
    case QN_INTRO_NOT_WRITABLE:
      tool_db_write_error();
      exit(QN_DB_WRITE_ERROR);
    default:
      // Going on would introduce under an answer nobody understood.
      tool_say("Requesting\n");
      exit(QN_INTRO_REQUEST_FAILED);
    }
  }
}

// A line of the mail that reads as a pane's separator would start that
// pane: the problem text would end there and the rest of the mail become
// the solution text (or start the problem text again). Once the file is
// formatted (which splits long lines, and so could make one), the text
// between the file's own problem separator and its own solution separator
// (the last) is guarded as every pane is: such a line is shown with a blank
// before it, text of the problem pane. 0, or 113 when the file cannot be
// rewritten.
int guard_body(const std::string &path)
{
  std::string text;
  if (read_whole_file(path.c_str(), text, QN_MODE_LOCAL, false) != WHOLE_FILE_READ)
    return QN_WRITE_INFO_FAILED;
  const std::string problem = std::string(Separator[0]) + "\n", solution = std::string("\n") + Separator[1] + "\n";
  const size_t open = text.rfind(problem, 0) == 0 ? 0 : text.find("\n" + problem);
  const size_t from = open == std::string::npos ? std::string::npos : text.find('\n', open + 1) + 1;
  const size_t to = text.rfind(solution);
  if (from == std::string::npos || to == std::string::npos || to + 1 < from)
    return 0;
  const std::string body = text.substr(from, to + 1 - from);
  const std::string guarded = guard_separator_lines(body);
  if (guarded == body)
    return 0;
  const std::string out = text.substr(0, from) + guarded + text.substr(to + 1);
  const std::string tmp = path + ".guarded";
  FILE *fp = fopen(tmp.c_str(), "w");
  bool ok = fp != nullptr && fwrite(out.data(), 1, out.size(), fp) == out.size();
  ok = fp != nullptr && fclose(fp) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return QN_WRITE_INFO_FAILED;
  }
  return 0;
}

// The issue file in the work directory: the Info form, the body as the
// problem text and the solution template; then formatted, and the mail's
// own separator lines made text. 0, 104 or 113.
int write_issue_file(file_summary_t *item, const std::string &path, FILE *body)
{
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, body)) > 0)
    text.append(buf, n);
  fclose(body);
  FILE *fp = fopen(path.c_str(), "w");
  if (fp == nullptr) {
    tool_say("HUH!  Unable to open a file for '%s'\n", item->filename);
    return QN_OPEN_OUTPUT_FILE_FAILED;
  }
  if (qn_write_file_info(State_info, Attr_desc, Num_attr, item, fp) != 0) {
    fclose(fp);
    return QN_WRITE_INFO_FAILED;
  }
  fprintf(fp, "\n%s\n", Separator[0]);
  fwrite(text.data(), 1, text.size(), fp);
  fprintf(fp, "\n%s\n", Separator[1]);
  tool_solution_template(fp);
  if (fclose(fp) != 0)
    return QN_WRITE_INFO_FAILED;
  // A work copy in the tool's own work directory, sent to the daemon and
  // removed: it needs no flush to disk.
  qn_fmt_issue(path.c_str(), QN_FMT_ISSUE_CUT, false);
  return guard_body(path);
}

} // namespace

int main(int argc, char **argv)
{
  tool_begin(argc, argv);
  if (int r = process_cmdline_lcl(argc, argv))
    return r;
  tool_prepare();
  Body = fopen(meat_filename.c_str(), "r");
  if (Body == nullptr) {
    tool_say("%s: Unable to open '%s'\n", my_name.c_str(), meat_arg.c_str());
    return QN_OPEN_INPUT_FILE_FAILED;
  }
  tool_connect(Tool);

  char *extra = nullptr;
  const int permitted = qn_permitted(Attr_desc, 0, 0, &extra);
  Extra = extra != nullptr ? extra : "";
  free(extra);
  if (!permitted)
    qn_error_out(QN_EXIT_FAILURE, "qn_permitted() -> DENIED");
  make_new_item(&Item, Attr_desc, Num_attr);
  set_title(Item);
  set_approvals(Item);
  free(Item->latest_version);
  Item->latest_version = qn_strdup("1.1");
  set_ft_index(Item, Attr_desc);

  FILE *attrs = fopen(attr_filename.c_str(), "r");
  if (attrs == nullptr) {
    tool_say("Unable to open attribute file - '%s'.\n", attr_arg.c_str());
    return QN_OPEN_INPUT_FILE_FAILED;
  }
  int r = read_mail_attrs(attrs, Item, Attr_desc);
  fclose(attrs);
  if (r != 0)
    return r;
  check_time_stamps(Item);

  const std::string issue = take_number(Item);
  const std::string issue_file = issue + "#" + std::to_string(Parent_pid);
  r = write_issue_file(Item, issue_file, Body);
  Body = nullptr;
  if (r != 0)
    return r;

  item_to_env(0, Item, Attr_desc);
  const std::string mail_list = tool_mail_list(Extra.c_str());

  const before_after_t &apply = scripts[ISSUE_ROW_CREATE][ISSUE_COL_LOCAL];
  const before_after_t &remote = scripts[ISSUE_ROW_CREATE][ISSUE_COL_REMOTE];
  if (apply.before_script[0] != '\0') {
    int status = tool_script(apply.before_script, "ISSUE_CREATE_BEFORE", {issue_file.c_str(), mail_list.c_str()});
    if (status != 0) {
      unlink(issue_file.c_str());
      notice_file(status);
      return status;
    }
  }
  if (remote.before_script[0] != '\0')
    tool_script(remote.before_script, "CREATE_REMOTE_BEFORE", {issue_file.c_str(), Tool.name});

  int sock = vcs_daemon_connect();
  r = perform_intro(sock, 0, issue.c_str(), issue_file.c_str());
  if (sock != 0)
    vcs_daemon_disconnect(sock);
  if (r != 0)
    return r;
  if ((r = tool_split(issue.c_str(), issue_file.c_str())) != 0)
    return r;

  if ((r = tool_intro_complete(Item, approval_mode == APPROVAL_EMAIL ? Email_note : forward_string.c_str())) != 0)
    return r;
  // Announced only once the group has it.
  if (!mail_list.empty())
    tool_mail("qn_issue_intro_mail", issue.c_str(), mail_list.c_str(), "1.1", Parent_pid);
  tool_store_panes(issue.c_str());

  if (apply.after_script[0] != '\0')
    tool_script(apply.after_script, "ISSUE_CREATE_AFTER", {issue_file.c_str(), mail_list.c_str()});
  if (remote.after_script[0] != '\0')
    tool_script(remote.after_script, "CREATE_REMOTE_AFTER", {issue_file.c_str(), Tool.name});

  tool_remove_issue_files(issue.c_str());
  unlink(issue_file.c_str());
  tool_say("ISSUE %s has been successfully introduced.\n", issue.c_str());
  return 0;
}
