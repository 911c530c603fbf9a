// Sub-commands that need no server.
#include "local_cmds.h"

#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "access_check.h"
#include "fmt_cmd.h"
#include "info_compare.h"
#include "lm_info.h"
#include "qn_dirs.h"
#include "qn_time.h"
#include "quarn_startup.h"
#include "quarn_version.h"

namespace {

// Programs started here get an argument vector: a path holding blanks or
// shell characters stays one path.
[[noreturn]] void exec_program(const std::string &path)
{
  // execv wants a null-terminated array of non-const pointers, which is all the cast is for; path
  // outlives the call.
  char *args[] = {const_cast<char *>(path.c_str()), nullptr};
  execv(path.c_str(), args);
  // Reached only when execv failed, since on success it does not return.
  fprintf(stderr, "quarn: cannot run %s: %s\n", path.c_str(), strerror(errno));
  // _exit skips the exit handlers and does not flush stdio buffers. In lm_up's child those buffers
  // are copies of the parent's, and their content would otherwise appear twice.
  _exit(QUARN_USAGE);
}

// The parent does not wait for its child, so QUARN_OK only says that the fork worked. If the
// program cannot be run, the child's message on standard error is the only sign.
int lm_up(int, char **, bool *handled)
{
  const char *home = getenv("QUARN_HOME");
  std::string path = std::string(home != nullptr ? home : "") + "/bin/quarn_lm";
  pid_t pid = fork();
  if (pid < 0) {
    fprintf(stderr, "Fork of quarn_lm failed.\n");
    *handled = false;
    return QUARN_USAGE;
  }
  if (pid == 0)
    exec_program(path);
  return QUARN_OK;
}

// Does not return on success: daemon() ends the calling process with status 0 and the detached
// child becomes qn_startup. The environment is checked beforehand because later failures no longer
// reach the caller's exit status.
int start_server(int, char **, bool *)
{
  const char *universe = getenv("QUARN_UNIVERSE_DIR");
  if (universe == nullptr) {
    fprintf(stderr, "The environment variable 'QUARN_UNIVERSE_DIR' must\n");
    fprintf(stderr, "be set to the database you wish to start.\n");
    return QUARN_USAGE;
  }
  std::string path = std::string(universe) + "/qn_startup";
  // Detached from the terminal; the working directory and the descriptors
  // stay, so the script's output still reaches the caller's streams.
  if (daemon(1, 1) != 0) {
    perror("quarn: start");
    return QUARN_USAGE;
  }
  fprintf(stderr, "Starting qn_startup\n");
  exec_program(path);
}

int whoami(int, char **, bool *)
{
  // The effective user counts, not the one who logged in. A user id without a password entry is
  // printed as a number.
  struct passwd *pw = getpwuid(geteuid());
  if (pw != nullptr && pw->pw_name != nullptr)
    printf("%s\n", pw->pw_name);
  else
    printf("%d\n", static_cast<int>(geteuid()));
  return QUARN_OK;
}

int time_now_or_of(int argc, char **argv, bool *)
{
  // Without an argument the current time is printed. Otherwise the text must fit the format, as
  // 2024/03/05,14:30:00 does.
  time_t t = argc < 3 ? time(nullptr) : qn_timeval(argv[2], "%Y/%m/%d,%T");
  printf("%ld\n", static_cast<long>(t));
  return QUARN_OK;
}

int fmt_time(int argc, char **argv, bool *)
{
  // Four words are the program, the sub-command, the value and the format, so a format holding
  // blanks must be quoted in the shell.
  if (argc != 4) {
    fprintf(stderr, "Usage: %s %s <time val> <time fmt>\n", quarn_prog(), argv[1]);
    return QUARN_USAGE;
  }
  // strtoll stops at the first character that is no digit: "12x" is taken as 12, and a text
  // without a number as 0.
  char *text = qn_fmt_time(static_cast<time_t>(strtoll(argv[2], nullptr, 10)), argv[3]);
  printf("%s\n", text != nullptr ? text : "");
  free(text);
  return QUARN_OK;
}

// The counterpart of fmt_time: it reads a time text by the given format and prints the number of
// seconds.
int time_val(int argc, char **argv, bool *)
{
  if (argc != 4) {
    fprintf(stderr, "Usage: %s %s <time string> <time fmt>\n", quarn_prog(), argv[1]);
    return QUARN_USAGE;
  }
  printf("%ld\n", static_cast<long>(qn_timeval(argv[2], argv[3])));
  return QUARN_OK;
}

// Login-manager and user administration: the directories, an access check
// when the row names an operation, then the login manager.
int lm_command(int argc, char **argv, const char *operation, bool needs_user)
{
  // argc includes the program and the sub-command, so "quarn passwd" has 2 and is refused before
  // any directory or connection is prepared.
  if (needs_user && argc < 3) {
    fprintf(stderr, "Invalid input.\n");
    fprintf(stderr, "Usage:  %s %s <user>\n", quarn_prog(), argv[1]);
    return QUARN_USAGE;
  }
  if (int r = qn_dir_prep())
    return r;
  if (operation != nullptr && check_access(operation) != 0)
    return QUARN_USAGE;
  // Only lm_down fills this in, and that goes through lm_shutdown, so the value is not looked at
  // here.
  int result = 0;
  return do_lm_cmd(argc, argv, &result);
}

// Separate from lm_command because it needs the login manager's answer: 1 is a refusal and is
// explained to the user, on top of the status that is returned.
int lm_shutdown(int argc, char **argv, bool *)
{
  if (int r = qn_dir_prep())
    return r;
  if (check_access("Quarn_lm_down") != 0)
    return QUARN_USAGE;
  int answer = 0;
  int status = do_lm_cmd(argc, argv, &answer);
  if (answer == 1) {
    fprintf(stderr, "There are clients connected to the login manager.\n");
    fprintf(stderr, "Request ignored.\n");
    fprintf(stderr, "Use '%s info' for details\n", quarn_prog());
  }
  return status;
}

int info(int argc, char **argv, bool *)
{
  // The report needs no universe of its own.
  setenv("QUARN_UNIVERSE_DIR", "NOT_NEEDED", 1);
  if (int r = qn_dir_prep())
    return r;
  int result = 0;
  // Every failure of the report is folded into QUARN_USAGE, whatever code the connection or the
  // transfer gave.
  return do_lm_cmd(argc, argv, &result) == 0 ? QUARN_OK : QUARN_USAGE;
}

int show_help(int, char **, bool *)
{
  help(stdout);
  return QUARN_OK;
}

enum match_t { EXACT, ANY_CASE };

// One row of the table. run returns the exit status, and may clear handled to have
// run_local_subcommand report the sub-command as not handled.
struct local_cmd_t {
  const char *name;
  match_t match;
  int (*run)(int argc, char **argv, bool *handled);
};

// op and user are pasted into the body as literals, so the lambda captures nothing and converts to
// the plain function pointer in run. A variable in their place would need a capture and not
// compile.
#define LM_CMD(op, user) [](int argc, char **argv, bool *) { return lm_command(argc, argv, op, user); }

// Rows that go to do_lm_cmd must use names run_lm_subcommand knows as well, because it looks at
// argv[1] again; a name missing there would end with 0 and do nothing.
const local_cmd_t Local_cmds[] = {
    {"version", EXACT, [](int, char **, bool *) { return display_version(stdout); }},
    {"help", EXACT, show_help},
    {"-help", EXACT, show_help},
    {"-h", EXACT, show_help},
    {"lm_down", ANY_CASE, lm_shutdown},
    {"lm_up", ANY_CASE, lm_up},
    {"whoami", ANY_CASE, whoami},
    {"compare", EXACT, [](int argc, char **argv, bool *) { return qn_compare(argc, argv); }},
    {"cmp", EXACT, [](int argc, char **argv, bool *) { return qn_compare(argc, argv); }},
    {"start", EXACT, start_server},
    {"up", EXACT, start_server},
    {"fmt", EXACT, [](int argc, char **argv, bool *) { return do_qn_fmt(argc, argv); }},
    {"qn_time", EXACT, time_now_or_of},
    {"qn_fmt_time", EXACT, fmt_time},
    {"qn_time_val", EXACT, time_val},
    {"add_user", ANY_CASE, LM_CMD("Add_user", false)},
    {"modify_user", ANY_CASE, LM_CMD("Modify_user", false)},
    {"lockout_user", ANY_CASE, LM_CMD("Lockout_user", false)},
    {"set_passwd_aging", ANY_CASE, LM_CMD("set_passwd_aging", false)},
    {"upgrade_password_file", ANY_CASE, LM_CMD("set_passwd_aging", false)},
    {"remove_user", ANY_CASE, LM_CMD("Remove_user", false)},
    {"passwd", ANY_CASE, LM_CMD(nullptr, true)},
    {"info", ANY_CASE, info},
    {"passwd_info", EXACT, LM_CMD(nullptr, false)},
    {"user_info", EXACT, LM_CMD(nullptr, true)},
};

} // namespace

// argv[1] must exist, as it is compared at once. *status is written only when a row matches, so
// the caller may rely on it whenever the result is true.
bool run_local_subcommand(int argc, char **argv, int *status)
{
  const char *name = argv[1];
  for (const local_cmd_t &c : Local_cmds) {
    bool match = c.match == EXACT ? strcmp(name, c.name) == 0 : strcasecmp(name, c.name) == 0;
    if (!match)
      continue;
    // Starts out true, so only a handler that wants to decline has to touch it; lm_up does so when
    // its fork fails.
    bool handled = true;
    *status = c.run(argc, argv, &handled);
    return handled;
  }
  return false;
}
