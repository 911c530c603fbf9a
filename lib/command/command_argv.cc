// File commands of the command log, run from an argument vector.
#include "command_argv.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command_log.h"
#include "qn_diag.h"
#include "qn_shell_quote.h"

// Runs a command given as an argument vector, with its output appended to the command log between
// a header line and an outcome line. Both runners create the log if none is named yet, wait for
// the child and turn its wait status into a result with command_outcome. One forks and executes
// argv[0] as a path; the other spawns, searches PATH and reports start failures itself.
extern char **environ;

int do_cmd_argv(const char *const *argv)
{
  if (log_filename()[0] == '\0')
    create_log_file();
  std::string line;
  for (int i = 0; argv[i] != nullptr; i++) {
    if (i > 0)
      line += ' ';
    // The quoting serves only the logged line; execv gets the raw arguments.
    line += shell_quote(argv[i]);
  }
  append_to_log(line.c_str());
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // O_APPEND puts each write at the end of the log. If the open fails, the command keeps the
    // output descriptors it inherited.
    int fd = open(log_filename(), O_WRONLY | O_APPEND | O_NOFOLLOW);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      // If fd is already 1 or 2, closing it would take away the output just set up.
      if (fd > STDERR_FILENO)
        close(fd);
    }
    execv(argv[0], const_cast<char *const *>(argv));
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which then sees exit code 127.
    _exit(127);
  }
  int status = 0;
  int result;
  char outcome[64];
  if (pid < 0) {
    eperror("fork");
    result = QN_CMD_UNKNOWN;
    snprintf(outcome, sizeof outcome, "UNKNOWN - %d", -1);
  } else {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
      ;
    // A child killed by signal 9 gives 3, the same as exit code 3; the logged "SIGNALED - 9" tells
    // them apart.
    result = command_outcome(status, outcome, sizeof outcome);
  }
  append_to_log(outcome);
  return result;
}

int do_cmd_argv_shown(const char *shown_line, const char *const *argv)
{
  if (log_filename()[0] == '\0')
    create_log_file();
  append_to_log(shown_line);
  fflush(nullptr);
  // The log on a descriptor above the standard ones, so that it can be
  // put under both of them in the child.
  int log_fd = open(log_filename(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  // If log_fd were 1, the duplicate gets the lowest free number from 3 up. Should fcntl fail,
  // log_fd is -1 and the command inherits this process's output.
  if (log_fd >= 0 && log_fd <= STDERR_FILENO) {
    int high = fcntl(log_fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(log_fd);
    log_fd = high;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (log_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, log_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, log_fd, STDERR_FILENO);
  }
  // Started without a fork of this process: no copy of its memory is made.
  pid_t pid = -1;
  int err = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv), environ);
  if (err == ENOEXEC) {
    // The script becomes an argument of the shell: {"./job", "a"} turns into {"/bin/sh", "./job",
    // "a"}. The same file actions are used again, so they are destroyed only afterwards.
    std::vector<const char *> sh{"/bin/sh"};
    for (int i = 0; argv[i] != nullptr; i++)
      sh.push_back(argv[i]);
    sh.push_back(nullptr);
    err = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char *const *>(sh.data()), environ);
  }
  posix_spawn_file_actions_destroy(&actions);

  int result;
  char outcome[64];
  // No child exists here, so nothing is waited for; a permission error, for example, gives 126.
  if (err != 0) {
    const std::string why = std::string(argv[0]) + ": " + (err == ENOENT ? "not found" : strerror(err)) + "\n";
    if (log_fd >= 0 && write(log_fd, why.data(), why.size()) < 0)
      eprintf("%s", why.c_str());
    result = err == ENOENT ? 127 : 126;
    snprintf(outcome, sizeof outcome, "EXITED - %d", result);
  } else {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
      ;
    result = command_outcome(status, outcome, sizeof outcome);
    if (!WIFEXITED(status))
      eperror(outcome);
  }
  if (log_fd >= 0)
    close(log_fd);
  append_to_log(outcome);
  dprintf("do_cmd:  RET = %d\n", result);
  return result;
}
