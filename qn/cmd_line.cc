// The dispatcher of command-form runs: prepares the process for one
// operation on one item of one group, runs the command and, when it fails,
// points the user at what went wrong.
#include "cmd_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "action_scripts.h"
#include "actions_table.h"
#include "cmd_table.h"
#include "command_log.h"
#include "issue_number.h"
#include "item_names.h"
#include "op_frame.h"
#include "qn_attr_desc.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_session.h"
#include "revision_log.h"

namespace {

// Runs one quarn command from start to finish. do_cmd_line passes its arguments to
// prepare_and_run, then uses the result and the log file to decide what the user is told. The
// preparation fills process-wide state in a fixed order, groups first, then the subscription, the
// attribute descriptions and the item's summary, because later stages read what earlier ones left.
// The handler gets the rest in a cmd_run_t, and its result becomes that of the run. Some failures
// return a code and so reach the closing message, while others exit at once.
const char Deleted_suffix[] = "/Archive/Delete";

// Reads the description file whole into Desc: 0, or the failing result.
int read_description(const char *path)
{
  struct qn_stat st;
  // The stat comes before the read so that a file that cannot be reached is reported with the
  // system's reason through perror.
  int r = qn_stat(path, &st, QN_MODE_LOCAL);
  if (r != 0) {
    perror("Getting description file");
    return r;
  }
  char *text = nullptr;
  r = qn_file_read(path, &text, 0, QN_MODE_LOCAL);
  if (r < 0) {
    fprintf(stderr, "Unable to open description file: %s\n", path);
    return -1;
  }
  // Desc takes over the buffer, which is why it is not freed here. A read that succeeds without
  // giving a buffer leaves an empty string instead of null.
  Desc = text != nullptr ? text : qn_strdup("");
  return 0;
}

// The commands whose -v names a version (or, for bump, a release) that the
// command hands on to the version store.
bool takes_version_id(const char *cmd)
{
  for (const char *name : {"branch", "terminate", "bump", "promote"})
    if (strcmp(cmd, name) == 0)
      return true;
  return false;
}

// A release, or a version of at most four numeric parts, short enough for
// a version field.
bool version_text_ok(const char *version)
{
  const size_t length = strlen(version);
  // One byte of the field is kept for the closing null, so a text of exactly QN_RID_SIZE
  // characters is refused.
  if (length == 0 || length >= QN_RID_SIZE)
    return false;
  // parts is the number of dots plus one, and digit tells whether the current part has a digit
  // yet. "4.2" ends with two parts and is accepted; "4..2" fails at its second dot, "4." ends
  // without a digit, and "1.2.3.4.5" has five parts.
  int parts = 1;
  bool digit = false;
  for (const char *p = version; *p != '\0'; p++) {
    if (*p == '.') {
      if (!digit)
        return false;
      parts++;
      digit = false;
    } else if (*p >= '0' && *p <= '9') {
      digit = true;
    } else {
      return false;
    }
  }
  return digit && parts <= 4;
}

// Takes the choices of the first STATE attribute that has list information. Both globals are reset
// first, so a group without such an attribute does not keep earlier values. State_info borrows
// from Attr and must not outlive it.
void find_states()
{
  State_info = nullptr;
  Num_possible_states = 0;
  for (int i = 0; i < Attr_num && Attr[i] != nullptr; i++)
    if (Attr[i]->type == STATE && Attr[i]->l_info != nullptr) {
      State_info = Attr[i]->l_info->choice_string;
      Num_possible_states = Attr[i]->l_info->num_choices;
      return;
    }
}

// The preparation and the command: the command's result.
int prepare_and_run(const char *cmd, const char *group_arg, const char *file, const char *dir, const char *title,
                    const char *version, int overwrite, const char *email, const char *desc_file, const char *issues,
                    int binary, int expand_keywords, int to_stdout, const char *locale, const char *new_name,
                    int no_query, const char *state, const char *attr_pair, int multiples, const char *file2,
                    const char *version2, const char *profile, const char *remote_home)
{
  // Looked up first, so that an unknown command returns before the environment or the globals are
  // changed.
  cmd_handler_t handler = find_cmd_handler(cmd);
  if (handler == nullptr) {
    fprintf(stderr, "Bad command entered: %s\n", cmd);
    return 1;
  }
  const bool report = strcmp(cmd, "report") == 0;
  std::string file_text = file != nullptr ? file : "";

  // The buffer holds the length of the file text plus a null, so filename_proper must not produce
  // a longer result than its input.
  std::vector<char> proper(file_text.size() + 1);
  filename_proper(file_text.c_str(), proper.data());
  setenv("QUARN_FILE", proper.data(), 1);
  if (qn_dir_prep() != 0)
    qn_error_out(QN_ENV_MISSING, "qn_dir_prep()");
  // A failure here exits directly and so bypasses the log handling and closing message in
  // do_cmd_line.
  if (!report && set_quarn_issues(issues) != 0)
    exit(1);
  if (qn_read_groups(&Group, &Num_groups) != 0) {
    fprintf(stderr, "Unable to read groups!.\n");
    fprintf(stderr, "Please contact your Quarn Admin.\n");
    exit(255);
  }
  if (desc_file != nullptr)
    if (int r = read_description(desc_file))
      return r;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) {
    fprintf(stderr, "Error reading the directory name: %s.\n", strerror(errno));
    exit(255);
  }

  std::string group = group_arg != nullptr ? group_arg : "";
  if (is_thread_cmd(cmd)) {
    if (is_issues_group(group.c_str())) {
      fprintf(stderr, "Invalid group for operation.\n");
      return -1;
    }
    // A thread command may name the plain group; the marker is added unless the name already
    // denotes a threads or projects group. This has to happen before the lookup below, which
    // compares whole names.
    if (!is_projects_group(group.c_str()) && !is_threads_group(group.c_str()))
      group += threads_group_id();
  }
  int deleted = 0;
  if (strcmp(cmd, "get") == 0) {
    std::string first = group.substr(0, group.find('/'));
    // A get from "tools/Archive/Delete" becomes a get from "tools" with deleted set. Only the text
    // before the first slash is kept, so "tools/lib/Archive/Delete" does not match and stays
    // unchanged.
    if (group == first + Deleted_suffix) {
      group = first;
      deleted = 1;
    }
  }

  int index = -1;
  for (int i = 0; i < Num_groups; i++)
    if (Group[i] != nullptr && group == Group[i]) {
      index = i;
      break;
    }
  if (index < 0) {
    fprintf(stderr, "Invalid group '%s' specified.\n", group.c_str());
    return -1;
  }
  if (qn_subscribe(index) != 0) {
    fprintf(stderr, "Unable to subscribe to specified group.\n");
    return -1;
  }
  // Reached only after the subscription succeeded. The group is recorded for this process and,
  // through QUARN_GROUP, for the programs it starts.
  qn_set_group(group.c_str());
  setenv("QUARN_GROUP", group.c_str(), 1);
  load_action_scripts(set_buttons);
  if (qn_get_attr_desc_array(&Attr, &Attr_num) != 0)
    qn_error_out(QN_RECV_FAILED, "qn_get_attr_desc_array()");
  // Must follow the fetch above, since it searches the Attr array just filled.
  find_states();

  if (version != nullptr && takes_version_id(cmd) && !version_text_ok(version)) {
    fprintf(stderr, "Illegal version specified - %s\n", version);
    return 1;
  }

  std::string name = file_text;
  if (is_issues_group(group.c_str()) && !report) {
    int number = convert_issue_number(file_text.c_str());
    if (number == 0) {
      fprintf(stderr, "Invalid issue number '%s' specified.\n", file_text.c_str());
      return 1;
    }
    char display[QN_ISSUENAME_SIZE];
    make_issuename_string(display, number, group.c_str());
    name = display;
  } else if (version != nullptr && !deleted) {
    std::string v = version;
    size_t d1 = v.find('.');
    size_t d2 = d1 == std::string::npos ? d1 : v.find('.', d1 + 1);
    if (d2 != std::string::npos) {
      size_t d3 = v.find('.', d2 + 1);
      name = file_text + "@" + v.substr(0, d3);
    }
  }

  // These commands go on without an item lookup; for the others, an item that is not found ends
  // the run here.
  if (strcmp(cmd, "intro") != 0 && strcmp(cmd, "new_folder") != 0 && strcmp(cmd, "new_thread") != 0 && !report) {
    file_summary_t *item = nullptr;
    // A terminated branch is still the item terminate is told about.
    int r = deleted ? get_deleted_info(name.c_str(), &item, Attr, Attr_num)
                    : fetch_item(name.c_str(), &item, strcmp(cmd, "terminate") == 0);
    if (r != 0 || item == nullptr) {
      fprintf(stderr, "Bad file name specified.  File not found in group.\n");
      return -1;
    }
    // Two slots for one item: the zeroed second one closes the array with a null.
    Summary = static_cast<file_summary_t **>(qn_calloc(2, sizeof(file_summary_t *)));
    Summary[0] = item;
    Sum_num = 1;
  }

  create_log_file();

  // The std::string members are copies, but pointers such as version and title still refer to the
  // caller's arguments. run itself lasts only until the handler returns.
  cmd_run_t run;
  run.work_dir = cwd;
  run.dir = dir;
  // One trailing slash is dropped, except from the root itself, and a relative path is put under
  // the current directory: from /home/w, "src/" gives "/home/w/src". run.dir keeps the text as
  // given.
  if (dir != nullptr && *dir != '\0') {
    std::string d = dir;
    if (d.size() > 1 && d.back() == '/')
      d.pop_back();
    run.work_dir = d[0] == '/' ? d : std::string(cwd) + "/" + d;
  }
  Force_overwrite = overwrite;
  run.cmd = cmd;
  run.group = group;
  run.name = name;
  run.file = file_text;
  run.version = version;
  run.locale = locale;
  run.title = title;
  run.state = state;
  run.email = email;
  run.binary = binary;
  run.expand_keywords = expand_keywords;
  run.new_name = new_name;
  run.no_query = no_query;
  run.to_stdout = to_stdout;
  run.deleted = deleted;
  run.attr_pair = attr_pair;
  run.file2 = file2;
  run.version2 = version2;
  run.profile = profile;
  run.remote_home = remote_home;
  run.multiples = multiples;
  return handler(run);
}

} // namespace

int do_cmd_line(const char *cmd, const char *group, const char *file, const char *file2, const char *dir,
                const char *state, const char *title, const char *version, const char *version2, const char *new_name,
                int overwrite, const char *email, const char *desc_file, const char *issues, int binary,
                int expand_keywords, int to_stdout, int no_query, int multiples, const char *locale, int,
                const char *attr_pair, const char *profile, const char *remote_home)
{
  ignore_interrupts();
  // A null cmd is replaced because it goes on to strcmp and into a std::string, neither of which
  // accepts null.
  int r = prepare_and_run(cmd != nullptr ? cmd : "", group, file, dir, title, version, overwrite, email, desc_file,
                          issues, binary, expand_keywords, to_stdout, locale, new_name, no_query, state, attr_pair,
                          multiples, file2, version2, profile, remote_home);
  const char *log = log_filename();
  struct stat st;
  // Also guards st, whose size is read below only when stat has filled it.
  const bool have_log = log[0] != '\0' && stat(log, &st) == 0;
  if (r == 0) {
    if (have_log)
      unlink(log);
    return 0;
  }
  // When notice_file returns true for the result, the log is dropped and no further message is
  // printed here.
  if (notice_file(r)) {
    if (have_log)
      unlink(log);
  } else if (have_log && st.st_size > 0) {
    fprintf(stderr, "ERROR!  Please check the error log file ");
    fprintf(stderr, "for more details:\n\t\t%s\n", log);
  } else {
    // create_log_file makes the log at once, to own its name; a log that
    // nothing was written to is one that would not exist had only its name
    // been chosen, and it explains nothing.
    if (have_log)
      unlink(log);
    fprintf(stderr, "ERROR!  An error has occurred during the command 'quarn -c %s'.\n", cmd != nullptr ? cmd : "");
  }
  return r;
}
