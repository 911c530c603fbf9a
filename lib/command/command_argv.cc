// File commands of the command log, run from an argument vector.
#include "command_argv.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "command_log.h"
#include "qn_diag.h"
#include "qn_shell_quote.h"

int do_cmd_argv(const char *const *argv)
{
  if (log_filename()[0] == '\0')
    create_log_file();
  std::string line;
  for (int i = 0; argv[i] != nullptr; i++) {
    if (i > 0)
      line += ' ';
    line += shell_quote(argv[i]);
  }
  append_to_log(line.c_str());
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(log_filename(), O_WRONLY | O_APPEND | O_NOFOLLOW);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      if (fd > STDERR_FILENO)
        close(fd);
    }
    execv(argv[0], const_cast<char *const *>(argv));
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
    if (WIFEXITED(status)) {
      result = WEXITSTATUS(status);
      snprintf(outcome, sizeof outcome, "EXITED - %d", result);
    } else if (WIFSIGNALED(status)) {
      result = QN_CMD_SIGNALED;
      snprintf(outcome, sizeof outcome, "SIGNALED - %d", WTERMSIG(status));
    } else {
      result = QN_CMD_UNKNOWN;
      snprintf(outcome, sizeof outcome, "UNKNOWN - %d", status);
    }
  }
  append_to_log(outcome);
  return result;
}
