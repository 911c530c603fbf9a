// The command log.
#include "command_log.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "qn_time.h"

namespace {

constexpr size_t Log_name_size = 4096;
constexpr mode_t Log_mode = 0644;

// Empty until create_log_file runs, which do_cmd takes as no log yet. log_filename hands out this
// very buffer, so a later create_log_file changes what an earlier caller's pointer shows.
char Log_file_name[Log_name_size];

void set_log_name(const std::string &name)
{
  // A name longer than 4095 bytes is cut to fit and still ends in a NUL.
  snprintf(Log_file_name, sizeof Log_file_name, "%s", name.c_str());
}

// What a wait status says, as a result and an outcome entry.
int decode(int status, std::string &outcome)
{
  // -1 is not taken as a wait status, so each test excludes it before the macros take the value
  // apart. On Linux a status of 256 gives "EXITED - 1" and 1, while -1 falls through to "UNKNOWN -
  // -1" and 4.
  if (status != -1 && WIFEXITED(status)) {
    outcome = "EXITED - " + std::to_string(WEXITSTATUS(status));
    return WEXITSTATUS(status);
  }
  if (status != -1 && WIFSTOPPED(status)) {
    outcome = "STOPPED - " + std::to_string(WSTOPSIG(status));
    return 2;
  }
  if (status != -1 && WIFSIGNALED(status)) {
    outcome = "SIGNALED - " + std::to_string(WTERMSIG(status));
    return 3;
  }
  outcome = "UNKNOWN - " + std::to_string(status);
  return 4;
}

} // namespace

void create_log_file()
{
  const char *tmp = getenv("QUARN_TMP");
  // An empty QUARN_TMP counts as unset. The name that comes back is this function's to free, once
  // set_log_name has copied it.
  char *name = qn_tempnam(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", "QUARN", get_client_mode());
  if (name != nullptr)
    set_log_name(name);
  else
    set_log_name("./QUARN_LOG." + std::to_string(getpid()));
  free(name);
  dprintf("create_log_file:  generated %s\n", Log_file_name);
}

const char *log_filename()
{
  return Log_file_name;
}

void append_to_log(const char *text)
{
  dprintf("append_to_log: str=%s\n", text != nullptr ? text : "");
  int mode = get_client_mode();
  FILE *fp = qn_fopen(Log_file_name, "a+", mode);
  if (fp != nullptr) {
    qn_fprintf(mode, fp, "\n****- '%s'\n", text != nullptr ? text : "");
    qn_fclose(fp, mode);
    // Done at each append, so the mode does not depend on the umask the file was made under; a
    // failure is reported but the entry stays.
    if (qn_chmod(Log_file_name, Log_mode, mode) != 0) {
      dprintf("append_to_log: qn_cmod failed for file: %s\n", Log_file_name);
      eperror(Log_file_name);
    }
    return;
  }
  eperror(Log_file_name);
  eprintf("append_to_log(): Unable to open '%s'\n", Log_file_name);
  // The open failed, so the file's owner, size and times are printed to help show why.
  struct qn_stat st;
  if (qn_stat(Log_file_name, &st, mode) != 0) {
    eperror(Log_file_name);
    eprintf("append_to_log(): qn_stat failed for %s\n", Log_file_name);
    return;
  }
  std::string access = qn_timestring(st.qn_st_atime);
  std::string modified = qn_timestring(st.qn_st_mtime);
  eprintf("append_to_log: file: %s stat info inode: %x uid: %x gid: %x size: %d ", Log_file_name,
          static_cast<unsigned>(st.st_ino), static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid),
          static_cast<int>(st.st_size));
  eprintf("access: %s modified: %s chng: %s\n", access.c_str(), modified.c_str(), qn_timestring(st.qn_st_ctime));
}

void log_cmd(const char *cmd, int result)
{
  FILE *fp = qn_fopen(Log_file_name, "a+", QN_MODE_LOCAL);
  dprintf("\n****- '%s'\n", cmd != nullptr ? cmd : "");
  dprintf("Returned: %d\n", result);
  if (fp == nullptr) {
    const char *name = Log_file_name[0] != '\0' ? Log_file_name : "NULL";
    eperror(name);
    cprintf("log_cmd: Unable to open '%s' (mode: a+)\n", name);
    eprintf("log_cmd: Unable to open '%s' (mode: a+)\n", name);
    return;
  }
  fprintf(fp, "\n****- '%s'\n", cmd != nullptr ? cmd : "");
  fprintf(fp, "Returned: %d\n", result);
  fclose(fp);
}

int do_cmd(const char *cmd)
{
  // Without a log the redirection below would name no file and the shell
  // would refuse the whole line.
  if (Log_file_name[0] == '\0')
    create_log_file();
  append_to_log(cmd);
  // The parentheses put the whole of cmd under one redirection: for "a; b" the output of both goes
  // to the log, not only b's. append_to_log has closed the file by now, so the header stands
  // before the output.
  std::string line = "(" + std::string(cmd != nullptr ? cmd : "") + ") >>" + qn_shell_quote(Log_file_name) + " 2>&1";
  int status = qn_system(line.c_str(), get_client_mode());
  std::string outcome;
  int ret = decode(status, outcome);
  append_to_log(outcome.c_str());
  // A command that exits with a nonzero code is not reported here; its code just goes back to the
  // caller.
  if (status == -1 || !WIFEXITED(status))
    eperror(outcome.c_str());
  dprintf("do_cmd:  RET = %d\n", ret);
  return ret;
}

std::string qn_shell_quote(const char *text)
{
  std::string out = "'";
  for (const char *p = text != nullptr ? text : ""; *p != '\0'; p++) {
    if (*p == '\'')
      out += "'\\''";
    else
      out += *p;
  }
  return out + "'";
}
