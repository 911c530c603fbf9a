// The start-up, exit handler, daemon exchange and shared steps of the issue
// command-line tools.
#include "issue_tool.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "actions_table.h"
#include "access_lists.h"
#include "activity_reasons.h"
#include "attr_kinds.h"
#include "client_server.h"
#include "command_log.h"
#include "issue_sections.h"
#include "issue_work_files.h"
#include "qn_client_mode.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_path_expand.h"
#include "qn_perform.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "qn_shell_quote.h"
#include "qn_server_status.h"
#include "qn_tmpdir.h"
#include "issue_number.h"
#include "vcs_steps.h"

// Starts a command-line issue tool, ties it to the server and one issues group, and supplies the
// steps such tools share: checking names, splitting an issue into panes, talking to the daemon,
// running scripts and mailing. tool_begin must come first, since tool_connect builds the work
// directory from Own_pid and tool_path needs the starting directory. tool_connect then fills the
// group, attribute and state globals that later helpers read, and moves into the work directory,
// where relative file names land. From the moment the log exists, an exit handler dumps it to
// standard output and removes the pane files.
std::string my_name;
const char *const Separator[2] = {QN_PROBLEM_SEPARATOR, QN_SOLUTION_SEPARATOR};
// An empty string means there is no file for that pane. tool_split fills both entries,
// tool_store_panes reads them and do_exit unlinks whatever they still name.
std::string Pane_files[2];
// putenv keeps a pointer to this buffer instead of copying it, so it must outlive every call of
// tool_script.
char Action_env[64];
list_attr_desc_t *State_info = nullptr;
int Num_possible_states = 0;
int Issue_group_num = -1;
attr_desc_t **Attr_desc = nullptr;
int Num_attr = 0;
int Own_pid = 0;
int Parent_pid = 0;

namespace {

// The tool that runs, for the exit handler's banner.
const issue_tool_t *Tool = nullptr;
// The per-process work directory.
std::string Work_dir;
// Where the tool was started, for the paths its command line names.
std::string Start_dir;

// The whole log onto standard output, read here rather than through a
// shell, so that no path is ever a command line.
void copy_log_to_stdout()
{
  FILE *in = fopen(log_filename(), "r");
  if (in == nullptr)
    return;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0)
    if (fwrite(buf, 1, n, stdout) != n)
      break;
  fclose(in);
  fflush(stdout);
}

// Runs through atexit, so it also covers the exit calls in the later part of tool_connect.
// Standard error has been redirected into the log by then, which is why it is flushed before the
// log is read back.
void do_exit()
{
  disconnect_server();
  dprintf("\n\n**** Dumping Log File ****\n\n");
  fflush(stdout);
  fflush(stderr);
  std::string banner = std::string("*********** End of ") + Tool->name + " log file ***************";
  append_to_log(banner.c_str());
  copy_log_to_stdout();
  unlink(log_filename());
  for (std::string &f : Pane_files)
    if (!f.empty())
      unlink(f.c_str());
}

// The group of the run: QUARN_GROUP exactly, or the first main issues
// group. A group that is not an issues group holds no issues to work on.
int choose_group(char **groups, int num)
{
  // A variable that is set but empty still counts as a wanted name, so it does not fall back to
  // the first main group.
  const char *wanted = getenv("QUARN_GROUP");
  for (int i = 0; i < num && groups != nullptr && groups[i] != nullptr; i++) {
    if (wanted != nullptr) {
      if (strcmp(groups[i], wanted) == 0 && is_issues_group(groups[i]))
        return i;
    } else if (is_main_issues_group(groups[i])) {
      return i;
    }
  }
  tool_say(wanted != nullptr ? "ERROR!  Invalid setting for QUARN_GROUP.\n" : "HEY! There's no issues group!\n");
  // Leaving here instead of returning an error lets tool_connect index the group array without a
  // check.
  exit(QN_INVALID_GROUP);
}

} // namespace

void tool_say(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  vprintf(fmt, ap);
  va_end(ap);
  fflush(stdout);
}

void tool_begin(int argc, char **argv)
{
  Parent_pid = static_cast<int>(getppid());
  Own_pid = static_cast<int>(getpid());
  my_name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  // If the directory cannot be read, Start_dir stays empty and tool_path hands relative names back
  // unchanged.
  char here[4096];
  if (getcwd(here, sizeof here) != nullptr)
    Start_dir = here;
  if (chdir("/tmp") != 0) {
    tool_say("Unable to change directories to %s.\n", "/tmp");
    exit(QN_EXIT_FAILURE);
  }
  setenv("QUARN_PID", std::to_string(Parent_pid).c_str(), 1);
}

// Needed because tool_begin has already left the user's directory: started in /home/u, "a.txt"
// becomes "/home/u/a.txt", while "/etc/a" stays as it is. Null gives "".
std::string tool_path(const char *arg)
{
  if (arg == nullptr || arg[0] == '/' || arg[0] == '\0' || Start_dir.empty())
    return arg != nullptr ? arg : "";
  return Start_dir + "/" + arg;
}

// Compacts argv in place: {"tool", "-debug", "7"} with a count of 3 becomes {"tool", "7"} with a
// count of 2. Entry 0 is kept whatever it says.
void tool_take_debug(int *argc, char **argv)
{
  int kept = 0;
  for (int i = 0; i < *argc; i++) {
    if (i > 0 && strcmp(argv[i], "-debug") == 0) {
      set_debug(1);
      continue;
    }
    argv[kept++] = argv[i];
  }
  argv[kept] = nullptr;
  *argc = kept;
}

void tool_usage(const char *args)
{
  fprintf(stderr, "%s: USAGE...\n", my_name.c_str());
  printf("   %s %s\n", my_name.c_str(), args);
  fflush(stdout);
}

void tool_prepare()
{
  tmpdir_control();
  Pane_files[0].clear();
  Pane_files[1].clear();
}

// Returns only with a usable session; a refused user or a failed identification ends the process.
// The order matters: the work directory comes before the log, the log before the exit handler, and
// the group before the access check and the attributes.
void tool_connect(const issue_tool_t &tool)
{
  Tool = &tool;
  vcs_set_unit(tool.name);
  determine_quarn_user();
  // A client killed before its end left its work directory behind.
  remove_dead_work_dirs(0);
  set_quarn_tmp(Own_pid, 0);

  // The start-up call gets an argument list holding just the tool's name, so the user's own
  // arguments never reach it.
  int argc = 1;
  char *argv[] = {const_cast<char *>(tool.name), nullptr};
  char *prog = nullptr, *host = nullptr, *ip = nullptr, *rc = nullptr, *universe = nullptr;
  int port = 0, kid_port = 0, inode = 0;
  int r = get_psyched(&argc, argv, &prog, &host, &ip, &rc, &universe, &port, &kid_port, &inode);
  if (r != QN_SERVER_FILE_OK) {
    server_handle_errcode(r);
    exit(r);
  }

  // Read only after set_quarn_tmp.
  const char *tmp = getenv("QUARN_TMP");
  Work_dir = tmp != nullptr ? tmp : "/tmp";
  create_log_file();
  append_to_log((std::string("*********** Start of ") + tool.name + " log file ***************").c_str());
  atexit(do_exit);
  if (freopen(log_filename(), "a", stderr) == nullptr)
    tool_say("Unable to write the error output into %s\n", log_filename());

  // The address points into strings from get_psyched, so they are freed only after the connection
  // attempt.
  const char *address = ip != nullptr ? ip : host;
  if ((r = connect_server(address != nullptr ? address : "", port, kid_port, inode)) != 0)
    qn_error_out(r, "connect_server()");
  if ((r = qn_dir_prep()) != 0)
    qn_error_out(r, "qn_dir_prep()");
  free(prog);
  free(host);
  free(ip);
  free(rc);
  free(universe);

  char *err = nullptr;
  if (qn_identify(tool.name, &err) != 0) {
    tool_say("***** - %s\n%s\n\n", my_name.c_str(), err != nullptr ? err : "");
    free(err);
    exit(QN_EXIT_FAILURE);
  }

  char **groups = nullptr;
  int num = 0;
  if ((r = qn_read_groups(&groups, &num)) != 0)
    qn_error_out(r, "qn_read_groups()");
  Issue_group_num = choose_group(groups, num);
  // The name is copied because the array that holds it is freed on the next line.
  std::string group = groups[Issue_group_num];
  qn_free_string_array(groups);
  if ((r = qn_subscribe(Issue_group_num)) != 0)
    qn_error_out(r, "qn_subscribe()");
  qn_set_group(group.c_str());

  if (!user_on_access_list(tool.operation)) {
    tool_say("Sorry, based on the Access_list you are not\n");
    tool_say("%s", tool.refusal);
    exit(QN_EXIT_FAILURE);
  }

  if (chdir(Work_dir.c_str()) != 0) {
    tool_say("Unable to change directories to %s.\n", Work_dir.c_str());
    exit(QN_EXIT_FAILURE);
  }
  load_action_scripts(set_actions);
  if ((r = qn_get_attr_desc_array(&Attr_desc, &Num_attr)) != 0)
    qn_error_out(r, "qn_get_attr_desc_array()");
  State_info = attr_state_list(Attr_desc);
  Num_possible_states = State_info != nullptr && State_info->num_choices > 0 ? State_info->num_choices : 0;
}

// Converts the name to a number and back, and accepts it only if the result is identical. Another
// spelling that yields the same number is therefore refused.
int tool_issue_name_ok(const char *name)
{
  if (name == nullptr || strlen(name) >= QN_ISSUENAME_SIZE)
    return 0;
  int number = convert_issue_number(name);
  if (number <= 0)
    return 0;
  char own[QN_ISSUENAME_SIZE];
  make_issuename_string(own, number, qn_group_name());
  return strcmp(own, name) == 0 ? 1 : 0;
}

const char *tool_first_state()
{
  return Num_possible_states > 0 && State_info->choice_string[0] != nullptr ? State_info->choice_string[0]
                                                                            : "Submitted";
}

// The result depends on whether the daemon's log arrived. Without it, the raw result is returned
// and the source file stays. With it, the source is removed on request even after a failure, and
// any nonzero result becomes the one refusal code chosen from cmd.
int tool_vcs_exchange(int sock, int scramble, const char *fn, int cmd, const char *issue, const char *rev,
                      const char *rev2, const char *title, const char *source, bool remove_source)
{
  const int refused = cmd == VCS_CMD_MODIFY_OLD ? QN_VCS_DELTA_FAILED : QN_VCS_ENTER_FAILED;
  if (vcs_no_daemon(sock, fn))
    return QN_VCSD_CONNECT_FAILURE;
  vcs_request_t req;
  if (!vcs_fill_request(&req, cmd, 0, 0, issue, rev, rev2, title, fn))
    return refused;
  int r = vcs_command(sock, scramble, &req, source, 0, nullptr, 0);
  if (!vcs_log_arrived())
    return r;
  if (remove_source)
    unlink(source);
  return r == 0 ? 0 : refused;
}

// Each argument is quoted into one word, but the script text is not, so it may carry options of
// its own. The action reaches the script through the environment.
int tool_script(const char *script, const char *action, std::initializer_list<const char *> args)
{
  // The buffer leaves 50 characters for the action after the 13 of "QUARN_ACTION="; a longer one
  // is cut.
  snprintf(Action_env, sizeof Action_env, "QUARN_ACTION=%s", action);
  putenv(Action_env);
  std::string line = script;
  for (const char *a : args)
    line += " " + shell_quote(a != nullptr ? a : "");
  return do_cmd(line.c_str());
}

void tool_mail(const char *command, const char *issue, const char *list, const char *version, int pid)
{
  std::string line = std::string(command) + " " + shell_quote(issue) + " " + shell_quote(list) + " " +
                     shell_quote(version) + " " + shell_quote(std::to_string(pid).c_str());
  do_cmd(line.c_str());
}

std::string tool_mail_list(const char *extra)
{
  // The expansion takes a writable buffer, so extra is copied first, cut to fit if necessary.
  std::vector<char> list(QN_EXPAND_BUF_SIZE, '\0');
  snprintf(list.data(), list.size(), "%s", extra != nullptr ? extra : "");
  char out[QN_EXPAND_BUF_SIZE] = "";
  expand_email_addr(list.data(), out, QN_MODE_LOCAL);
  return out;
}

int tool_copy(const std::string &from, const std::string &to)
{
  // Working copies in the private work directory: no need to make them
  // durable, but a cut one must not stay.
  int r = copy_file(from.c_str(), to.c_str());
  if (r == 0)
    return 0;
  unlink(to.c_str());
  tool_say("CMD:  copy_file %s %s\n", from.c_str(), to.c_str());
  tool_say("RET: %d\n", r);
  // Callers get one fixed code; the copy's own result appears only in the printed message.
  return QN_COPY_FAILED;
}

// Splits a temporary copy, so disect never works on the source itself. The copy goes at once,
// while the pane files stay for tool_store_panes.
int tool_split(const char *issue, const char *source)
{
  const std::string copy = issue_tmp_name(issue);
  if (int r = tool_copy(source, copy))
    return r;
  char *panes[2] = {nullptr, nullptr};
  disect(copy.c_str(), &panes[0], &panes[1]);
  for (int i = 0; i < 2; i++) {
    Pane_files[i] = panes[i] != nullptr ? panes[i] : "";
    free(panes[i]);
  }
  unlink(copy.c_str());
  return 0;
}

// A pane that fails is reported and the other is still tried; the caller is not told.
void tool_store_panes(const char *issue)
{
  for (int pane = 0; pane < 2; pane++)
    if (!Pane_files[pane].empty() && write_text(issue, Pane_files[pane].c_str(), pane) == -1)
      tool_say("Unable to read %s", Pane_files[pane].c_str());
}

// Without a template nothing is added. The output stream stays open for the caller.
void tool_solution_template(FILE *fp)
{
  const std::string path = std::string(qn_table_dir()) + "/Solution_template";
  FILE *in = fopen(path.c_str(), "r");
  if (in == nullptr)
    return;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0)
    fwrite(buf, 1, n, fp);
  fclose(in);
}

int tool_intro_complete(file_summary_t *item, const char *note)
{
  char **reasons = nullptr;
  make_reasons(13, tool_first_state(), "1.1", note, &reasons);
  char *no_issues[] = {nullptr};
  item->time_checked_in = -1;
  // The call takes a null-terminated list, so the single item is wrapped in one; the item still
  // belongs to the caller.
  file_summary_t *one[2] = {item, nullptr};
  int r = qn_intro_complete(one, Attr_desc, Num_attr, reasons, no_issues);
  qn_free_string_array(reasons);
  if (r == 0)
    return 0;
  tool_say("Error %d occured during qn_intro_complete()\n", r);
  return QN_INTRO_COMPLETE_FAILED;
}

void tool_db_write_error()
{
  // Starts as null so that the fallback text is used, and the final free is harmless, when the
  // lookup supplies nothing.
  char *text = nullptr;
  if (qn_get_error_strings("Database write error", &text) == 0 && text != nullptr)
    tool_say("%s\n", text);
  else
    tool_say("%s\n", "Database write error");
  free(text);
}

// Matches by prefix in the current directory, so it relies on tool_connect having entered the work
// directory. An empty issue name matches nothing, otherwise every entry would qualify.
void tool_remove_issue_files(const char *issue)
{
  DIR *d = opendir(".");
  if (d == nullptr)
    return;
  const size_t n = strlen(issue);
  // Names are gathered first so that the directory does not change while it is being read.
  std::vector<std::string> names;
  while (struct dirent *e = readdir(d))
    if (n > 0 && strncmp(e->d_name, issue, n) == 0)
      names.push_back(e->d_name);
  closedir(d);
  for (const std::string &name : names)
    unlink(name.c_str());
}
