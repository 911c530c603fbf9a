// The version-store tool kept running in its serving mode for the server's
// archive moves.
#include "store_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive_lock.h"
#include "command_log.h"
#include "qn_diag.h"
#include "qn_shell_quote.h"
#include "vcs_tool.h"

namespace {

const char Greeting[] = "qn_sccs serve 1\n";
// How long a starting tool may take to greet, in milliseconds.
const int Greeting_wait = 10000;
// How long a settle waits for the daemons' jobs on its archive to end.
const int Settle_lock_wait_ms = 30000;

struct session {
  pid_t pid = -1;
  int fd = -1;
  std::string tool, group;
};
session Tool;
// A tool path that did not serve; it is run per command from then on.
std::string Refused_tool;

void stop_session()
{
  if (Tool.fd >= 0)
    close(Tool.fd);
  // The end of its input ends it; the server's loop reaps it.
  Tool = session{};
}

bool write_all(int fd, const std::string &bytes)
{
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// One line (without its newline) of at most max characters; false at the
// end, on an error or when the wait runs out (wait_ms < 0: no limit).
bool read_line(int fd, std::string &line, size_t max, int wait_ms)
{
  line.clear();
  for (;;) {
    if (wait_ms >= 0) {
      struct pollfd p = {fd, POLLIN, 0};
      int r = poll(&p, 1, wait_ms);
      if (r < 0 && errno == EINTR)
        continue;
      if (r <= 0)
        return false;
    }
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    if (c == '\n')
      return true;
    if (line.size() >= max)
      return false;
    line += c;
  }
}

bool is_own_tool(const std::string &tool)
{
  const size_t slash = tool.rfind('/');
  return tool.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, "qn_sccs") == 0;
}

// Starts the tool in its serving mode; false (and the tool noted as one that
// does not serve when it said so) when it cannot be had.
bool start_session(const std::string &tool, const std::string &group)
{
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    eperror("store_session(): socketpair");
    return false;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(sv[1], STDIN_FILENO);
    dup2(sv[1], STDOUT_FILENO);
    // It keeps none of the server's connections open.
    close_range(3, ~0U, 0);
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execl(tool.c_str(), tool.c_str(), "serve", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(sv[1]);
  if (pid < 0) {
    eperror("store_session(): fork");
    close(sv[0]);
    return false;
  }
  std::string line;
  if (!read_line(sv[0], line, 64, Greeting_wait) || line + "\n" != Greeting) {
    eprintf("store_session(): %s does not serve; it is run once per command\n", tool.c_str());
    Refused_tool = tool;
    close(sv[0]);
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
      ;
    return false;
  }
  Tool.pid = pid;
  Tool.fd = sv[0];
  Tool.tool = tool;
  Tool.group = group;
  return true;
}

// The command through the running tool, its output appended to the file
// out: the tool's exit status, or -1 (and the session gone) when the tool
// ended or spoke out of turn; *status then holds how it ended.
int run_in_session(const std::string &out, const std::vector<std::string> &args, int *status)
{
  std::string request = out + '\0' + std::to_string(args.size()) + '\0';
  for (const std::string &a : args)
    request += a + '\0';
  std::string answer;
  if (write_all(Tool.fd, request) && read_line(Tool.fd, answer, 16, -1)) {
    char *stop = nullptr;
    long v = strtol(answer.c_str(), &stop, 10);
    if (!answer.empty() && *stop == '\0' && v >= 0 && v <= 255)
      return static_cast<int>(v);
  }
  *status = 0;
  const pid_t pid = Tool.pid;
  stop_session();
  kill(pid, SIGKILL);
  while (waitpid(pid, status, 0) < 0 && errno == EINTR)
    ;
  return -1;
}

// The command through the running tool, logged as do_cmd logs it: the
// tool's exit status, QN_CMD_SIGNALED or QN_CMD_UNKNOWN.
int run_served(const std::string &line, const std::vector<std::string> &args)
{
  append_to_log(line.c_str());
  std::string request = std::string(log_filename()) + '\0' + std::to_string(args.size()) + '\0';
  for (const std::string &a : args)
    request += a + '\0';
  std::string answer;
  int result = -1;
  if (write_all(Tool.fd, request) && read_line(Tool.fd, answer, 16, -1)) {
    char *stop = nullptr;
    long v = strtol(answer.c_str(), &stop, 10);
    if (!answer.empty() && *stop == '\0' && v >= 0 && v <= 255)
      result = static_cast<int>(v);
  }
  char outcome[64];
  if (result >= 0) {
    snprintf(outcome, sizeof outcome, "EXITED - %d", result);
    append_to_log(outcome);
    dprintf("do_cmd:  RET = %d\n", result);
    return result;
  }
  // The tool ended (or spoke out of turn) in the middle of the command.
  int status = 0;
  const pid_t pid = Tool.pid;
  stop_session();
  kill(pid, SIGKILL);
  pid_t got;
  while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR)
    ;
  if (got == pid && WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL) {
    result = QN_CMD_SIGNALED;
    snprintf(outcome, sizeof outcome, "SIGNALED - %d", WTERMSIG(status));
  } else {
    result = QN_CMD_UNKNOWN;
    snprintf(outcome, sizeof outcome, "UNKNOWN - %d", status);
  }
  eperror(outcome);
  append_to_log(outcome);
  dprintf("do_cmd:  RET = %d\n", result);
  return result;
}

int run_apart(const char *sub, const char *group, const char *archive_dir, const char *base_dir, const char *dest,
              const char *name)
{
  return strcmp(sub, "cp") == 0 ? vcs_cp(group, archive_dir, base_dir, dest, name)
                                : vcs_mv(group, archive_dir, base_dir, dest, name);
}

} // namespace

int store_move(const char *sub, const char *group, const char *archive_dir, const char *base_dir, const char *dest,
               const char *name)
{
  const std::string tool = get_server_vcs_path(group);
  if (!is_own_tool(tool) || tool == Refused_tool)
    return run_apart(sub, group, archive_dir, base_dir, dest, name);
  // The same line vcs_mv would run; a value or line too long is refused there.
  const char *base = vcs_arg(VCS_ARG_BASE, base_dir);
  std::string line = shell_quote(tool.c_str()) + " -d " + shell_quote(archive_dir) + (base != nullptr ? base : "");
  const char *to = vcs_arg(VCS_ARG_NEW_NAME, dest);
  if (base == nullptr || to == nullptr)
    return run_apart(sub, group, archive_dir, base_dir, dest, name);
  line += to;
  line += std::string(" ") + sub + " " + shell_quote(name);
  if (line.size() > VCS_CMD_LINE_MAX)
    return run_apart(sub, group, archive_dir, base_dir, dest, name);

  std::vector<std::string> args = {"-d", archive_dir};
  if (base_dir != nullptr)
    args.insert(args.end(), {"-p", base_dir});
  if (dest != nullptr)
    args.insert(args.end(), {"-n", dest});
  args.insert(args.end(), {sub, name});
  if (Tool.fd >= 0 && (Tool.tool != tool || Tool.group != group))
    stop_session();
  if (Tool.fd < 0 && !start_session(tool, group))
    return run_apart(sub, group, archive_dir, base_dir, dest, name);
  if (log_filename()[0] == '\0')
    create_log_file();
  return run_served(line, args);
}

int store_settle(const char *group, const char *archive_dir, const char *folder, const char *base,
                 const char *version, bool checked_out, std::string *changes)
{
  changes->clear();
  const std::string tool = get_server_vcs_path(group);
  if (!is_own_tool(tool) || tool == Refused_tool)
    return 0;
  if (Tool.fd >= 0 && (Tool.tool != tool || Tool.group != group))
    stop_session();
  if (Tool.fd < 0 && !start_session(tool, group))
    return 0;
  // The tool's lines come back in a file of their own.
  const char *tmp = getenv("QUARN_TMP");
  std::string out = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/QN_SETTLE.XXXXXX";
  std::vector<char> name(out.begin(), out.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    eperror("store_settle(): mkstemp");
    return QN_CMD_UNKNOWN;
  }
  close(fd);
  out = name.data();
  std::vector<std::string> args = {"-d", archive_dir};
  if (folder != nullptr && *folder != '\0')
    args.insert(args.end(), {"-p", folder});
  if (version != nullptr)
    args.insert(args.end(), {"-r", version});
  if (version != nullptr && checked_out)
    args.push_back("-o");
  args.insert(args.end(), {"settle", base});
  // A daemon's job that may still change the archive (its borrower may
  // have died in it) ends first; jobs that begin later find their borrower
  // gone, or wait for this settle.
  archive_lock alone;
  if (alone.take(archive_dir, true, 0) != 0 && errno == EWOULDBLOCK) {
    eprintf("store_settle(): %s: waiting for a daemon's job on the archive to end\n", archive_dir);
    alone.take(archive_dir, true, Settle_lock_wait_ms);
  }
  if (!alone.held() && errno != ENOENT) {
    eprintf("store_settle(): %s stays locked by a daemon's job: %s\n", archive_dir, strerror(errno));
    unlink(out.c_str());
    return QN_CMD_UNKNOWN;
  }
  int status = 0;
  int result = run_in_session(out, args, &status);
  // A tool that had gone (killed, or ended) is started again once; settle
  // looks at the store afresh, so a second run is safe.
  if (result < 0 && start_session(tool, group))
    result = run_in_session(out, args, &status);
  FILE *fp = fopen(out.c_str(), "r");
  char line[4096];
  while (fp != nullptr && fgets(line, sizeof line, fp) != nullptr) {
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\n')
      line[--n] = '\0';
    if (n == 0)
      continue;
    if (!changes->empty())
      *changes += "; ";
    *changes += line;
  }
  if (fp != nullptr)
    fclose(fp);
  unlink(out.c_str());
  alone.release();
  if (result < 0)
    return WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL ? QN_CMD_SIGNALED : QN_CMD_UNKNOWN;
  return result;
}
