// The per-process command log and the shell-command runner that writes to it.
#include "command_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "qn_shell_quote.h"
#include "qn_time.h"

namespace {

char Log_file_name[QN_LOG_NAME_SIZE];

// Owner read and write, everybody else read, in the bits of the host that
// keeps the log.
mode_t log_mode(int mode)
{
  return static_cast<mode_t>(qn_S_IRUSR(mode) | qn_S_IWUSR(mode) | qn_S_IRGRP(mode) | qn_S_IROTH(mode));
}

bool set_name(const char *name)
{
  if (strlen(name) >= sizeof Log_file_name)
    return false;
  snprintf(Log_file_name, sizeof Log_file_name, "%s", name);
  return true;
}

// A new log file on this host, made exclusively so that no file or link
// planted under the name is written through. Empty when none could be made.
std::string make_local_log()
{
  const char *dir = qn_getenv("QUARN_TMP", QN_MODE_LOCAL);
  if (dir == nullptr || *dir == '\0')
    dir = "/tmp";
  std::string name = std::string(dir) + "/QUARNXXXXXX";
  if (name.size() >= sizeof Log_file_name)
    return "";
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    return "";
  fchmod(fd, 0644);
  close(fd);
  return name;
}

void stat_report(const char *who)
{
  struct qn_stat st;
  if (qn_stat(Log_file_name, &st, get_client_mode()) != 0) {
    eperror(Log_file_name);
    eprintf("%s(): qn_stat failed for %s\n", who, Log_file_name);
    return;
  }
  eprintf("%s: file: %s stat info inode: %x uid: %x gid: %x size: %d ", who, Log_file_name,
          static_cast<unsigned>(st.st_ino), static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid),
          static_cast<int>(st.st_size));
  // qn_timestring answers in one static buffer.
  std::string a = qn_timestring(st.qn_st_atime);
  std::string m = qn_timestring(st.qn_st_mtime);
  std::string c = qn_timestring(st.qn_st_ctime);
  eprintf("access: %s modified: %s chng: %s\n", a.c_str(), m.c_str(), c.c_str());
}

} // namespace

void create_log_file()
{
  const int mode = get_client_mode();
  bool named = false;
  if (mode == QN_MODE_REMOTE) {
    const char *dir = getenv("QUARN_TMP");
    char *name = qn_tempnam(dir != nullptr && *dir != '\0' ? dir : "/tmp", "QUARN", mode);
    named = name != nullptr && set_name(name);
    free(name);
  } else {
    std::string name = make_local_log();
    named = !name.empty() && set_name(name.c_str());
  }
  if (!named) {
    snprintf(Log_file_name, sizeof Log_file_name, "./QUARN_LOG.%d", static_cast<int>(getpid()));
    if (mode == QN_MODE_LOCAL) {
      // An existing file of that name is appended to as it is.
      int fd = open(Log_file_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd >= 0) {
        fchmod(fd, 0644);
        close(fd);
      }
    }
  }
  dprintf("create_log_file:  generated %s\n", Log_file_name);
}

const char *log_filename()
{
  return Log_file_name;
}

void append_to_log(const char *text)
{
  if (text == nullptr)
    text = "";
  dprintf("append_to_log: str=%s\n", text);
  const int mode = get_client_mode();
  FILE *fp = qn_fopen(Log_file_name, "a+", mode);
  if (fp == nullptr) {
    eperror(Log_file_name);
    eprintf("append_to_log(): Unable to open '%s'\n", Log_file_name);
    stat_report("append_to_log");
    return;
  }
  qn_fprintf(mode, fp, "\n****- '%s'\n", text);
  qn_fclose(fp, mode);
  if (qn_chmod(Log_file_name, log_mode(mode), mode) != 0) {
    dprintf("append_to_log: qn_cmod failed for file: %s\n", Log_file_name);
    eperror(Log_file_name);
  }
}

void log_cmd(const char *cmd_line, int result)
{
  if (cmd_line == nullptr)
    cmd_line = "";
  FILE *fp = qn_fopen(Log_file_name, "a+", QN_MODE_LOCAL);
  if (fp == nullptr) {
    const char *name = Log_file_name[0] != '\0' ? Log_file_name : "NULL";
    eperror(name);
    cprintf("log_cmd: Unable to open '%s' (mode: a+)\n", name);
    eprintf("log_cmd: Unable to open '%s' (mode: a+)\n", name);
    return;
  }
  dprintf("\n****- '%s'\n", cmd_line);
  dprintf("Returned: %d\n", result);
  qn_fprintf(QN_MODE_LOCAL, fp, "\n****- '%s'\nReturned: %d\n", cmd_line, result);
  qn_fclose(fp, QN_MODE_LOCAL);
}

int command_outcome(int status, char *outcome, size_t size)
{
  if (WIFEXITED(status)) {
    snprintf(outcome, size, "EXITED - %d", WEXITSTATUS(status));
    return WEXITSTATUS(status);
  }
  if (WIFSTOPPED(status)) {
    snprintf(outcome, size, "STOPPED - %d", WSTOPSIG(status));
    return QN_CMD_STOPPED;
  }
  if (WIFSIGNALED(status)) {
    snprintf(outcome, size, "SIGNALED - %d", WTERMSIG(status));
    return QN_CMD_SIGNALED;
  }
  snprintf(outcome, size, "UNKNOWN - %d", status);
  return QN_CMD_UNKNOWN;
}

int do_cmd(const char *cmd_line)
{
  if (cmd_line == nullptr)
    cmd_line = "";
  // The caller chooses the log first (create_log_file): before any, the
  // name is empty, the output has nowhere to go and the shell refuses the
  // line, so the command is not run.
  append_to_log(cmd_line);
  std::string line = std::string("(") + cmd_line + ") >>" + shell_quote(Log_file_name) + " 2>&1";
  const int status = qn_system(line.c_str(), get_client_mode());

  char outcome[64];
  const int result = command_outcome(status, outcome, sizeof outcome);
  if (!WIFEXITED(status))
    eperror(outcome);
  append_to_log(outcome);
  dprintf("do_cmd:  RET = %d\n", result);
  return result;
}
