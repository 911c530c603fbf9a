// qn_issue_modify: applies an edited issue file to one issue of an issues
// group. An issue the group does not have yet (or a terminated one) first
// gets a placeholder under its name, so that a mailed-in issue always
// arrives under the name it carries.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "activity_reasons.h"
#include "attr_kinds.h"
#include "qn_attr_desc.h"
#include "access_lists.h"
#include "command_log.h"
#include "issue_tool.h"
#include "issue_work_files.h"
#include "item_env.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_info_file.h"
#include "qn_perform.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "qn_version.h"
#include "revision_log.h"
#include "state_permissions.h"
#include "table_text.h"
#include "vcsd_borrow.h"

namespace {

const issue_tool_t Tool = {"qn_issue_modify", "Issue_modify", "allowed to modify an issue.\n"};
const char Usage_args[] = "<new-issue-file> <Innn-mmm> <n.m> [NEW|MODIFY] [-debug]";
const char Intro_note[] = "Provided via command line (e-mail)";
const int Default_retry_count = 100;
const unsigned Baton_wait = 3;
const unsigned Reserved_wait = 5;

std::string new_issue_file;
std::string c_issue_number;
std::string version_number;
std::string modify_type;
file_summary_t *array[2];
// The issue as it is at start (or the placeholder introduced), as it is
// when the reservation is asked for, and as the new issue file gives it.
file_summary_t *Candidate = nullptr;
file_summary_t *Current = nullptr;
file_summary_t *New_item = nullptr;

// What the new issue file may change: the attributes it has lines for, and
// whether it names the states the issue reached. Everything else of the
// record is the server's.
struct file_keys_t {
  std::set<std::string> attributes;
  bool states = false;
};
file_keys_t File_keys;

int process_cmdline_lcl(int argc, char **argv)
{
  tool_take_debug(&argc, argv);
  // The version goes into a record field and is compared as a revision:
  // anything else would check in against a version nobody meant.
  if (argc < 5 || !is_revision_id(argv[3]) || strlen(argv[3]) >= QN_RID_SIZE) {
    tool_usage(Usage_args);
    return QN_INVALID_CMD_LINE;
  }
  new_issue_file = tool_path(argv[1]);
  c_issue_number = argv[2];
  version_number = argv[3];
  modify_type = strcmp(argv[4], "NEW") == 0 ? "NEW" : "MODIFY";
  return 0;
}

file_summary_t *named_item(const char *name)
{
  auto *item = static_cast<file_summary_t *>(qn_calloc(1, sizeof(file_summary_t)));
  item->filename = qn_strdup(name);
  item->sortname = sortname(name);
  item->time_checked_in = -1;
  return item;
}

void set_name(file_summary_t *item, const char *name)
{
  free(item->filename);
  free(item->sortname);
  item->filename = qn_strdup(name);
  item->sortname = sortname(name);
}

// Reads the issue's Info file into the item: 1 read, 0 not.
int get_info(const char *name, file_summary_t *item)
{
  set_name(item, name);
  const std::string path = std::string(qn_info_dir()) + "/" + name;
  if (access(path.c_str(), F_OK) != 0)
    return 0;
  return qn_read_file_info(State_info, Attr_desc, Num_attr, item, path.c_str()) == 0 ? 1 : 0;
}

int perform_intro(int sock, int scramble, const char *issue, const char *source)
{
  return tool_vcs_exchange(sock, scramble, "perform_intro", VCS_CMD_INTRODUCE, issue, "", "", "", source, true);
}

int perform_modify_new(int sock, int scramble, const char *issue, const char *source)
{
  return tool_vcs_exchange(sock, scramble, "perform_modify_new", VCS_CMD_MODIFY_NEW, issue, "", "", "", source,
                           true);
}

int perform_modify_old(int sock, int scramble, const char *issue, const char *version, const char *latest,
                       const char *title, const char *source)
{
  return tool_vcs_exchange(sock, scramble, "perform_modify_old", VCS_CMD_MODIFY_OLD, issue, version, latest, title,
                           source, true);
}

// QUARN_RETRY_COUNT as a decimal number; a text that is none is named in
// the command log and the default holds.
int retry_limit()
{
  const char *text = getenv("QUARN_RETRY_COUNT");
  if (text == nullptr || *text == '\0')
    return Default_retry_count;
  long long value = 0;
  bool ok = true;
  for (const char *p = text; *p != '\0' && ok; p++) {
    ok = isdigit(static_cast<unsigned char>(*p)) != 0;
    value = value * 10 + (*p - '0');
    ok = ok && value <= 1000000000;
  }
  if (ok)
    return static_cast<int>(value);
  fprintf(stderr, "QUARN_RETRY_COUNT '%s' is not a decimal number; the limit is %d.\n", text, Default_retry_count);
  return Default_retry_count;
}

// The new issue file must be an issue file whose Info form reads, before
// anything is asked of the server: a refused file must not leave a
// placeholder behind.
// The keys of the file's Info form, read the way the Info reader reads them.
file_keys_t read_file_keys(const std::string &text)
{
  file_keys_t keys;
  for (std::string_view line : split_runs(text, "\n")) {
    if (line.substr(0, strlen(QN_INFO_TERMINATOR)) == QN_INFO_TERMINATOR)
      break;
    std::vector<std::string_view> f = split_runs(line, "\t");
    if (f.empty() || line[0] == '#')
      continue;
    if (f[0] == "STATE")
      keys.states = true;
    else if (f[0] == "ATTRIBUTE" && f.size() > 1)
      keys.attributes.insert(std::string(f[1]));
  }
  return keys;
}

// The number of states the issue is to have reached: the file's when it
// names them, else the issue's own.
int target_states(const file_summary_t *current)
{
  return File_keys.states ? New_item->num_states : current->num_states;
}

// Whether the Info form carries the attribute as an ATTRIBUTE line at all.
bool written_as_line(const attr_desc_t *d)
{
  const int type = d->type;
  return type != STATE && type != LABEL && type != TEXT_PANE && type != STATE_TEXT && type != BINARY;
}

// The record sent with the update: the server's item as it stands (the
// current item, read after the reservation was asked for), with the values
// of the attributes the file has lines for and the state it moves to. The
// file cannot terminate the issue, check it out, give it an owner or a
// count of attachments: a terminated issue comes back alive, as the tool
// brings every mailed-in issue under its name. A state reached anew gets the
// approval of the user who runs the tool, as in the Issues GUI.
file_summary_t *record_to_send(file_summary_t *current, file_summary_t *from_file)
{
  auto *sent = static_cast<file_summary_t *>(qn_calloc(1, sizeof(file_summary_t)));
  copy_item(current, sent, Attr_desc, Num_attr);
  for (int i = 0; i < Num_attr && Attr_desc[i] != nullptr; i++) {
    const attr_desc_t *d = Attr_desc[i];
    if (written_as_line(d) && d->label != nullptr && File_keys.attributes.count(d->label) != 0 &&
        sent->attr_val != nullptr && from_file->attr_val != nullptr)
      std::swap(sent->attr_val[i], from_file->attr_val[i]);
  }
  set_ft_index(sent, Attr_desc);
  sent->is_terminated = 0;
  const int to = target_states(current);
  if (sent->blessed_version != nullptr && to != current->num_states) {
    const char *user = getenv("USER");
    record_state_approvals(sent, current->num_states, to, Num_possible_states, user != nullptr ? user : "");
    sent->num_states = static_cast<short>(to);
  }
  return sent;
}

file_summary_t *read_new_item()
{
  bool separated = false;
  if (FILE *fp = fopen(new_issue_file.c_str(), "r")) {
    std::string line;
    int c;
    while (!separated && (c = fgetc(fp)) != EOF) {
      if (c != '\n') {
        if (line.size() <= strlen(Separator[0]))
          line += static_cast<char>(c);
        continue;
      }
      separated = line == Separator[0];
      line.clear();
    }
    separated = separated || line == Separator[0];
    fclose(fp);
  }
  std::string text;
  if (separated && read_whole_file(new_issue_file.c_str(), text, QN_MODE_LOCAL, false) == WHOLE_FILE_READ)
    File_keys = read_file_keys(text);
  if (!separated) {
    tool_say("ERROR - '%s' is not an issue file: it has no line \"%s\".\n", new_issue_file.c_str(), Separator[0]);
    exit(QN_EXIT_FAILURE);
  }
  file_summary_t *item = New_item = named_item(c_issue_number.c_str());
  if (int r = qn_read_file_info(State_info, Attr_desc, Num_attr, item, new_issue_file.c_str()))
    qn_error_out(r, "qn_read_file_info()");
  set_name(item, c_issue_number.c_str());
  return item;
}

// The placeholder's issue file in the work directory: 0 or 104.
int write_placeholder(file_summary_t *item, const std::string &path)
{
  FILE *fp = fopen(path.c_str(), "w");
  if (fp == nullptr) {
    tool_say("HUH!  Unable to open a file for '%s'\n", c_issue_number.c_str());
    return QN_OPEN_OUTPUT_FILE_FAILED;
  }
  qn_write_file_info(State_info, Attr_desc, Num_attr, item, fp);
  fprintf(fp, "\n%s\n", Separator[0]);
  fprintf(fp, "%s \n", "TBD");
  fprintf(fp, "\n%s\n", Separator[1]);
  tool_solution_template(fp);
  fclose(fp);
  return 0;
}

// A fresh item under the issue's name, titled "Title TBD".
file_summary_t *placeholder()
{
  file_summary_t *item = nullptr;
  make_new_item(&item, Attr_desc, Num_attr);
  for (int i = 0; i < Num_attr && Attr_desc[i] != nullptr; i++)
    if (Attr_desc[i]->type == TEXT_FIELD) {
      free(item->attr_val[i].text_string);
      item->attr_val[i].text_string = qn_strdup("Title TBD");
      break;
    }
  set_name(item, c_issue_number.c_str());
  return item;
}

// Asks for the group's baton until it is granted (0) or the name turns out
// to exist (1); every other outcome ends the run.
int request_introduction(file_summary_t *item)
{
  for (;;) {
    if (!qn_permitted(Attr_desc, 0, 0, nullptr))
      qn_error_out(QN_EXIT_FAILURE, "qn_permitted() -> DENIED");
    array[0] = item;
    array[1] = nullptr;
    int result = QN_INTRO_OTHER;
    int r = qn_intro_request(array, Attr_desc, Num_attr, &result);
    if (r != 0) {
      tool_say("Requesting - ret = %d,  result = %d\n", r, result);
      exit(QN_INTRO_REQUEST_FAILED);
    }
    switch (result) {
    case QN_INTRO_ACCEPTED:
      return 0;
    case QN_INTRO_DENIED:
      append_to_log("Another client introduces an item of the group; asking again.");
      sleep(Baton_wait);
      continue;
    case QN_INTRO_NOT_WRITABLE:
      tool_db_write_error();
      exit(QN_DB_WRITE_ERROR);
    case QN_INTRO_NOT_UNIQUE:
      tool_say("Requested issue exists.\n");
      return 1;
    default:
      // Going on would introduce under an answer nobody understood.
      tool_say("Requesting - ret = %d,  result = %d\n", r, result);
      exit(QN_INTRO_REQUEST_FAILED);
    }
  }
}

// The introduction check: the issue as it is, or the placeholder introduced
// (and entered in the version store, whose daemon *sock keeps).
file_summary_t *candidate_item(int *sock)
{
  for (;;) {
    file_summary_t *candidate = Candidate = named_item(c_issue_number.c_str());
    const int found = get_info(c_issue_number.c_str(), candidate);
    if (found && !candidate->is_terminated)
      return candidate;
    qn_free_summary_item(Attr_desc, candidate);
    candidate = Candidate = placeholder();
    const bool missing = !found;
    if (missing) {
      // A placeholder is a new issue: the one who brings it must be allowed
      // to create issues, not only to modify them.
      if (!user_on_access_list("Issue_create")) {
        tool_say("Sorry, based on the Access_list you are not\n");
        tool_say("allowed to create an issue.\n");
        exit(QN_EXIT_FAILURE);
      }
      if (request_introduction(candidate) != 0) {
        qn_free_summary_item(Attr_desc, candidate);
        continue;
      }
    }
    const std::string hash = std::string(c_issue_number) + "#" + std::to_string(Own_pid);
    if (int r = write_placeholder(candidate, hash))
      exit(r);
    *sock = vcs_daemon_connect();
    if (int r = perform_intro(*sock, 0, c_issue_number.c_str(), hash.c_str())) {
      if (*sock != 0)
        vcs_daemon_disconnect(*sock);
      exit(r);
    }
    if (missing)
      if (int r = tool_intro_complete(candidate, Intro_note))
        exit(r);
    return candidate;
  }
}

// Reserves the issue; the current item and the transition's mail list.
file_summary_t *reserve(std::string *mail_list)
{
  const int limit = retry_limit();
  for (int counter = 0;;) {
    file_summary_t *current = Current = named_item(c_issue_number.c_str());
    if (!get_info(c_issue_number.c_str(), current)) {
      tool_say("ERROR -  Unable to find %s in the issue list.\n", c_issue_number.c_str());
      exit(QN_INVALID_ISSUE);
    }
    const char *latest = current->latest_version != nullptr ? current->latest_version : "";
    if (ver_gt(latest, version_number.c_str())) {
      tool_say("Issue was changed locally, change rejected (L) %s  (V) %s\n", latest, version_number.c_str());
      unlink(new_issue_file.c_str());
      exit(QN_ISSUE_VERSION_ERROR);
    }
    char *extra = nullptr;
    const int permitted = qn_permitted(Attr_desc, current->num_states - 1, target_states(current) - 1, &extra);
    *mail_list = tool_mail_list(extra);
    free(extra);
    if (!permitted)
      qn_error_out(QN_EXIT_FAILURE, "qn_permitted() -> DENIED");

    array[0] = current;
    array[1] = nullptr;
    int result = 0;
    int r = qn_mod_request(array, Attr_desc, Num_attr, &result);
    if (r != 0) {
      tool_say("allow_modify:  Failure in qn_mod_request - ret = %d,  result = %d\n", r, result);
      exit(QN_MOD_REQUEST_FAILED);
    }
    switch (result) {
    case 0:
      return current;
    case -1:
      if (++counter > limit) {
        tool_say("I'm tired of waiting.  Exiting.\n");
        exit(QN_ISSUE_LOCKED);
      }
      append_to_log("The issue is reserved by another client; asking again.");
      qn_free_summary_item(Attr_desc, current);
      sleep(Reserved_wait);
      continue;
    case -2:
      tool_say("allow_modify: result == -2\n");
      exit(QN_ISSUE_FILE_MISSING);
    case -3:
      tool_db_write_error();
      exit(QN_DB_WRITE_ERROR);
    default:
      tool_say("Unknown error.\n");
      exit(QN_UNKOWN_ERROR);
    }
  }
}

} // namespace

int main(int argc, char **argv)
{
  tool_begin(argc, argv);
  if (int r = process_cmdline_lcl(argc, argv))
    return r;
  tool_prepare();
  tool_connect(Tool);
  const char *issue = c_issue_number.c_str();
  // The name becomes paths, requests and script words: only a name the
  // group itself would write for its number is taken.
  if (!tool_issue_name_ok(issue)) {
    tool_say("ERROR -  Unable to find %s in the issue list.\n", issue);
    return QN_INVALID_ISSUE;
  }
  if (int r = tool_split(issue, new_issue_file.c_str()))
    return r;
  New_item = read_new_item();
  file_summary_t *new_item = New_item;

  int sock = 0;
  Candidate = candidate_item(&sock);

  std::string mail_list;
  Current = reserve(&mail_list);
  file_summary_t *current = Current;

  const std::string script_copy = std::string(issue) + ".SCRIPT." + std::to_string(Own_pid);
  const std::string hash = issue_tmp_name(issue);
  if (int r = tool_copy(new_issue_file, script_copy))
    return r;
  item_to_env(0, Candidate, Attr_desc);

  const before_after_t &modify = scripts[ISSUE_ROW_MODIFY][ISSUE_COL_LOCAL];
  if (modify.before_script[0] != '\0') {
    if (int r = tool_copy(script_copy, hash))
      return r;
    int status = tool_script(modify.before_script, "MODIFY_REMOTE_BEFORE", {script_copy.c_str(), mail_list.c_str()});
    unlink(hash.c_str());
    if (status != 0) {
      unlink(script_copy.c_str());
      notice_file(status);
      return status;
    }
  }

  if (sock == 0)
    sock = vcs_daemon_connect();
  std::string new_version;
  int r;
  if (version_number == "1.1" && modify_type == "NEW") {
    r = perform_modify_new(sock, 0, issue, new_issue_file.c_str());
    new_version = "1.1";
  } else {
    r = perform_modify_old(sock, 0, issue, version_number.c_str(), current->latest_version, "QN_ISSUE_MODIFY",
                           new_issue_file.c_str());
    char rid[QN_RID_SIZE] = "";
    char delta[QN_RID_SIZE] = "";
    get_rid(rid, delta, log_filename());
    new_version = rid;
  }
  if (sock != 0)
    vcs_daemon_disconnect(sock);
  if (r != 0)
    return r;

  file_summary_t *sent = record_to_send(current, new_item);
  const int old_state = current->num_states - 1;
  const int new_state = sent->num_states - 1;
  free(sent->latest_version);
  sent->latest_version = qn_strdup(new_version.c_str());
  char **reasons = nullptr;
  make_reasons(old_state == new_state ? 27 : 23, get_state(sent->num_states, Attr_desc, Num_attr),
               new_version.c_str(), "===", &reasons);
  sent->time_checked_in = -1;
  char *no_issues[] = {nullptr};
  int status = 0;
  r = qn_mod_update(sent, Attr_desc, Num_attr, reasons, no_issues);
  qn_free_string_array(reasons);
  qn_free_summary_item(Attr_desc, sent);
  if (r != 0) {
    tool_say("ERROR DURING THIS MOD!\n");
    tool_say("Error in ret from: qn_mod_update()\n");
    tool_say("Please contact your Quarn Admin.\n");
    tool_say("Error code: %d\n", r);
    // The store holds the new version while the server does not: the run
    // did not do what it was asked.
    status = QN_MOD_REQUEST_FAILED;
  } else {
    tool_store_panes(issue);
  }
  qn_mod_complete();

  if (modify.after_script[0] != '\0') {
    if (int c = tool_copy(script_copy, hash))
      return c;
    tool_script(modify.after_script, "MODIFY_REMOTE_AFTER", {script_copy.c_str(), mail_list.c_str()});
  }
  if (!mail_list.empty()) {
    if (int c = tool_copy(script_copy, hash))
      return c;
    tool_mail("qn_issue_mod_mail", issue, mail_list.c_str(), new_version.c_str(), Own_pid);
  }
  unlink(script_copy.c_str());
  unlink(hash.c_str());
  tool_remove_issue_files(issue);
  return status;
}
