#include "owner_reaper.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace qntest {

const char *const Owner_mark_name = "QUARN_TEST_OWNER";

namespace {

// The watcher runs in a copy of a test process that may hold other threads
// (a sanitizer's, a library's): it uses system calls and the stack only.

struct linux_dirent64 {
  unsigned long long d_ino;
  long long d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// The number a name spells, -1 when it is not all digits.
long digits_value(const char *s)
{
  if (*s == '\0')
    return -1;
  long v = 0;
  for (; *s != '\0'; s++) {
    if (*s < '0' || *s > '9')
      return -1;
    v = v * 10 + (*s - '0');
  }
  return v;
}

// "/proc/<pid>/<leaf>" into buf.
void proc_path(char *buf, size_t size, long pid, const char *leaf)
{
  char num[24];
  int n = 0;
  do {
    num[n++] = static_cast<char>('0' + pid % 10);
    pid /= 10;
  } while (pid > 0 && n < 23);
  size_t at = 0;
  for (const char *p = "/proc/"; *p != '\0' && at + 1 < size; p++)
    buf[at++] = *p;
  while (n > 0 && at + 1 < size)
    buf[at++] = num[--n];
  if (at + 1 < size)
    buf[at++] = '/';
  for (const char *p = leaf; *p != '\0' && at + 1 < size; p++)
    buf[at++] = *p;
  buf[at] = '\0';
}

// Whether one NUL-separated entry of the file is exactly the mark.
bool environ_holds(long pid, const char *mark, size_t len)
{
  char path[64];
  proc_path(path, sizeof path, pid, "environ");
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char buf[4096];
  size_t pos = 0;     // place in the current entry
  bool same = true;   // the current entry matches so far
  bool found = false;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    for (ssize_t i = 0; i < n && !found; i++) {
      char c = buf[i];
      if (c == '\0') {
        found = same && pos == len;
        pos = 0;
        same = true;
        continue;
      }
      if (same && (pos >= len || c != mark[pos]))
        same = false;
      pos++;
    }
    if (found)
      break;
  }
  if (!found && pos > 0)
    found = same && pos == len;
  close(fd);
  return found;
}

// The parent and state of a process from its stat line; false when it is
// gone.
bool parent_and_state(long pid, long *ppid, char *state)
{
  char path[64];
  proc_path(path, sizeof path, pid, "stat");
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0)
    return false;
  buf[n] = '\0';
  // The command name may hold anything; the fields follow its last ')'.
  char *p = nullptr;
  for (ssize_t i = n - 1; i >= 0; i--)
    if (buf[i] == ')') {
      p = buf + i;
      break;
    }
  if (p == nullptr || p[1] != ' ' || p[2] == '\0')
    return false;
  *state = p[2];
  p += 3;
  while (*p == ' ')
    p++;
  long v = 0;
  while (*p >= '0' && *p <= '9')
    v = v * 10 + (*p++ - '0');
  *ppid = v;
  return true;
}

constexpr int Most_owned = 8192;

bool listed(const long *pids, int count, long pid)
{
  for (int i = 0; i < count; i++)
    if (pids[i] == pid)
      return true;
  return false;
}

// One pass over the process list: every process not yet held that carries
// the mark or whose parent is held is stopped and added. The count of
// processes added.
int freeze_pass(const char *mark, size_t len, long *held, int *count)
{
  int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0)
    return 0;
  const long self = getpid();
  int added = 0;
  alignas(8) char buf[8192];
  for (;;) {
    long n = syscall(SYS_getdents64, dir, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    for (long off = 0; off < n;) {
      auto *d = reinterpret_cast<linux_dirent64 *>(buf + off);
      off += d->d_reclen;
      long pid = digits_value(d->d_name);
      if (pid <= 1 || pid == self || listed(held, *count, pid))
        continue;
      long ppid = 0;
      char state = '?';
      if (!parent_and_state(pid, &ppid, &state) || state == 'Z' || state == 'X')
        continue;
      if (!listed(held, *count, ppid) && !environ_holds(pid, mark, len))
        continue;
      if (*count >= Most_owned)
        continue;
      kill(static_cast<pid_t>(pid), SIGSTOP);
      held[(*count)++] = pid;
      added++;
    }
  }
  close(dir);
  return added;
}

void pause_ms(long ms)
{
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Stops everything this test owns (nothing can start another process while
// stopped), then kills it all; again until a pass finds nothing, which also
// catches a process that was being started during a pass.
void sweep(const char *mark, size_t len)
{
  static long held[Most_owned];
  for (int round = 0; round < 50; round++) {
    int count = 0;
    while (freeze_pass(mark, len, held, &count) > 0) {
    }
    if (count == 0)
      return;
    for (int i = 0; i < count; i++)
      kill(static_cast<pid_t>(held[i]), SIGKILL);
    pause_ms(20);
  }
}

[[noreturn]] void watch(int read_fd, const char *mark)
{
  setsid();
  prctl(PR_SET_NAME, "qntest-reaper");
  // Nothing of the test's output stays open here, so that whoever runs the
  // test does not wait for this process.
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
  }
  if (read_fd != 3) {
    dup2(read_fd, 3);
    read_fd = 3;
  }
  if (syscall(SYS_close_range, 4U, ~0U, 0U) != 0)
    for (int fd = 4; fd < 65536; fd++)
      close(fd);
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; sig++)
    sigaction(sig, &sa, nullptr);
  sa.sa_handler = SIG_IGN;
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU})
    sigaction(sig, &sa, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  for (;;) {
    char c;
    ssize_t n = read(read_fd, &c, 1);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
  }
  sweep(mark, strlen(mark));
  _exit(0);
}

std::string start_time_of_self()
{
  std::ifstream in("/proc/self/stat");
  std::string line;
  std::getline(in, line);
  size_t close_paren = line.rfind(')');
  if (close_paren == std::string::npos)
    return "0";
  std::istringstream fields(line.substr(close_paren + 2));
  std::string field;
  // State is the first field after the name; start time the 20th.
  for (int i = 0; i < 20 && fields >> field; i++) {
  }
  return field.empty() ? "0" : field;
}

struct Watch {
  pid_t owner = 0;     // the process the mark and pipe are for
  int write_fd = -1;   // ends when that process ends
  pid_t watcher = 0;
  std::string mark;
};

Watch &the_watch()
{
  static Watch w;
  return w;
}

void arm(Watch &w)
{
  // A forked child that starts programs gets its own watcher; the end of
  // its parent's pipe is not its to hold.
  if (w.write_fd >= 0)
    close(w.write_fd);
  w.write_fd = -1;
  w.watcher = 0;
  w.owner = getpid();

  unsigned long long nonce = 0;
  if (getrandom(&nonce, sizeof nonce, 0) != static_cast<ssize_t>(sizeof nonce))
    nonce = static_cast<unsigned long long>(time(nullptr)) ^ static_cast<unsigned long long>(clock());
  char hex[24];
  snprintf(hex, sizeof hex, "%016llx", nonce);
  w.mark = std::string(Owner_mark_name) + "=" + std::to_string(w.owner) + ":" + start_time_of_self() + ":" + hex;

  int fds[2], back[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return;
  if (pipe2(back, O_CLOEXEC) != 0) {
    close(fds[0]);
    close(fds[1]);
    return;
  }
  const char *mark = w.mark.c_str();
  fflush(nullptr);
  // Two forks: the watcher is nobody's child here, so nothing of this
  // process waits for it or kills it along with this process's own. Were
  // this process a subreaper just now, the watcher would become its child.
  int subreaper = 0;
  prctl(PR_GET_CHILD_SUBREAPER, &subreaper);
  if (subreaper != 0)
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  pid_t middle = fork();
  if (middle == 0) {
    close(fds[1]);
    close(back[0]);
    pid_t watcher = fork();
    if (watcher == 0) {
      close(back[1]);
      watch(fds[0], mark);
    }
    int32_t v = watcher;
    ssize_t ignored = write(back[1], &v, sizeof v);
    (void)ignored;
    _exit(0);
  }
  close(fds[0]);
  close(back[1]);
  if (middle < 0) {
    close(fds[1]);
    close(back[0]);
    if (subreaper != 0)
      prctl(PR_SET_CHILD_SUBREAPER, 1);
    return;
  }
  int32_t v = 0;
  while (read(back[0], &v, sizeof v) < 0 && errno == EINTR) {
  }
  close(back[0]);
  while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (subreaper != 0)
    prctl(PR_SET_CHILD_SUBREAPER, 1);
  w.write_fd = fds[1];
  w.watcher = v > 0 ? v : 0;
}

} // namespace

const std::string &owner_mark()
{
  Watch &w = the_watch();
  if (w.owner != getpid())
    arm(w);
  return w.mark;
}

std::vector<std::string> with_owner_mark(std::vector<std::string> entries)
{
  const std::string prefix = std::string(Owner_mark_name) + "=";
  std::vector<std::string> out;
  out.reserve(entries.size() + 1);
  for (std::string &e : entries)
    if (e.compare(0, prefix.size(), prefix) != 0)
      out.push_back(std::move(e));
  out.push_back(owner_mark());
  return out;
}

int owner_watcher_pid()
{
  Watch &w = the_watch();
  return w.owner == getpid() ? w.watcher : 0;
}

std::vector<int> pids_with_mark(const std::string &mark)
{
  std::vector<int> pids;
  DIR *d = opendir("/proc");
  if (d == nullptr)
    return pids;
  while (dirent *e = readdir(d)) {
    long pid = digits_value(e->d_name);
    long ppid = 0;
    char state = '?';
    if (pid <= 0 || !parent_and_state(pid, &ppid, &state) || state == 'Z' || state == 'X')
      continue;
    if (environ_holds(pid, mark.c_str(), mark.size()))
      pids.push_back(static_cast<int>(pid));
  }
  closedir(d);
  return pids;
}

} // namespace qntest
