// Running GNU CSSC's programs: by their own path (the distribution installs
// them off PATH), without a shell, with no terminal input and under a time
// limit kept here, so that a hung one fails its command instead of the
// caller. Also the two things read straight from CSSC's files: pending edits
// and header flags.
#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "vcs_store.h"

// Finds a CSSC program, runs it and collects its output and its end. run_cssc gets the path from
// cssc_program, starts the program with its output on pipes, reads these until they close and then
// has reap fetch the exit status. One deadline covers reading and reaping, and passing it kills
// the program's process group. pending_edits and sfile_flag start no program; they parse the
// item's p-file and s-file directly.
extern char **environ;

namespace {

// Where distributions put CSSC's programs.
const char *const Cssc_dirs[] = {
    "/usr/lib/cssc",
    "/usr/libexec/cssc",
    "/usr/local/libexec/cssc",
    "/usr/local/lib/cssc",
};

bool executable(const std::string &path)
{
  return access(path.c_str(), X_OK) == 0;
}

void pass_on(const char *bytes, size_t n)
{
  fwrite(bytes, 1, n, stdout);
  fflush(stdout);
}

// Waits for the child's end until the deadline; -1 when it has not ended.
// Where the kernel gives a descriptor for the process, its end wakes the
// wait at once; otherwise the child is looked at in growing intervals.
int reap(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    unique_fd held(pidfd);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p = {pidfd, POLLIN, 0};
      // The count is cut to whole milliseconds, so 0.4 ms left reads as 0; the added 1 makes poll
      // wait that rest out. Past the deadline the wait is 0, which still notices a child that has
      // already ended.
      int ready = poll(&p, 1, static_cast<int>(std::clamp<long long>(left.count() + 1, 0, 1000 * 1000)));
      if (ready < 0 && errno == EINTR)
        continue;
      if (ready == 0 && left.count() <= 0)
        return -1;
      // Either the child has ended or poll failed; the waitpid loop below settles both.
      if (ready != 0)
        break;
    }
  }
  // The pause doubles from 200 us until it passes 20000: 200, 400 and so on to 12800, then 25600
  // from there on.
  int delay_us = 200;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid)
      return status;
    if (r < 0 && errno != EINTR)
      return 0;
    // Tested after waitpid, so a child that has ended is reported with its status even when the
    // deadline has passed.
    if (std::chrono::steady_clock::now() >= deadline)
      return -1;
    usleep(delay_us);
    if (delay_us < 20000)
      delay_us *= 2;
  }
}

} // namespace

// A directory named in QUARN_CSSC_DIR is binding: a program missing there is an error and the
// usual places are not searched. An empty return means the failure has already gone through
// store_fail.
std::string cssc_program(const store_args &a, const char *name)
{
  const char *dir = getenv("QUARN_CSSC_DIR");
  if (dir != nullptr && *dir != '\0') {
    std::string path = std::string(dir) + "/" + name;
    if (executable(path))
      return path;
    store_fail(a, path, "CSSC program missing or not executable (QUARN_CSSC_DIR)");
    return "";
  }
  // g starts zeroed, so that globfree below is in order also when glob found nothing.
  glob_t g{};
  if (glob("/usr/lib/*-linux-gnu*/cssc", GLOB_ONLYDIR, nullptr, &g) == 0) {
    for (size_t i = 0; i < g.gl_pathc; i++) {
      std::string path = std::string(g.gl_pathv[i]) + "/" + name;
      if (executable(path)) {
        globfree(&g);
        return path;
      }
    }
  }
  globfree(&g);
  for (const char *d : Cssc_dirs) {
    std::string path = std::string(d) + "/" + name;
    if (executable(path))
      return path;
  }
  store_fail(a, name, "GNU CSSC's program not found; install cssc or set QUARN_CSSC_DIR");
  return "";
}

// Returns STORE_OK only for exit status 0. With capture, standard output goes to result->captured
// alone and error output to result->output; without it both go to result->output, which is also
// passed on as it arrives. result->status stays -1 unless the program exited by itself.
int run_cssc(const store_args &a, const char *prog, const std::vector<std::string> &args, cssc_result *result,
             bool capture)
{
  result->status = -1;
  result->output.clear();
  result->captured.clear();
  const std::string path = cssc_program(a, prog);
  if (path.empty())
    return STORE_FAILED;
  int out[2], cap[2] = {-1, -1};
  // Close-on-exec keeps the pipe's own descriptors out of the program; the copies made on 1 and 2
  // by dup2 do not carry the flag and stay open.
  if (pipe2(out, O_CLOEXEC) != 0)
    return store_fail_errno(a, "pipe");
  if (capture && pipe2(cap, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return store_fail_errno(a, "pipe");
  }
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(path.c_str()));
  for (const std::string &s : args)
    argv.push_back(const_cast<char *>(s.c_str()));
  argv.push_back(nullptr);
  fflush(stdout);
  fflush(stderr);
  // Started without a copy of this process; in its own process group, so
  // that a time-out stops whatever it started.
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, capture ? cap[1] : out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  // delta hands the working copy's name to diff as it is: a name that
  // begins with '-' would be taken for an option unless diff stops looking
  // for options at its first operand.
  std::vector<char *> env;
  // Static and writable because env holds a plain char pointer to it.
  static char posix_options[] = "POSIXLY_CORRECT=1";
  const std::string &last = args.empty() ? std::string() : args.back();
  const size_t slash = last.rfind('/');
  // Looks at the last argument's file name: "/a/s.-x.c" has its last slash at 2, so the comparison
  // starts at 3 and finds "s.-". In other cases env stays empty and the program gets the
  // environment unchanged.
  if (strcmp(prog, "delta") == 0 && last.compare(slash == std::string::npos ? 0 : slash + 1, 3, "s.-") == 0) {
    for (char **e = environ; *e != nullptr; e++)
      env.push_back(*e);
    env.push_back(posix_options);
    env.push_back(nullptr);
  }
  pid_t pid = -1;
  const int err = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), env.empty() ? environ : env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    close(out[0]);
    close(out[1]);
    if (capture) {
      close(cap[0]);
      close(cap[1]);
    }
    // posix_spawn returns its error number instead of setting errno, hence no store_fail_errno
    // here.
    return store_fail(a, path, "could not be run");
  }
  // The write end must be closed here, or the pipe would never report its end and the loop below
  // would run into the deadline.
  close(out[1]);
  unique_fd out_r(out[0]);
  unique_fd cap_r(-1);
  if (capture) {
    close(cap[1]);
    cap_r.fd = cap[0];
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(a.time_limit);
  bool timed_out = false;
  int open_pipes = capture ? 2 : 1;
  char buf[65536];
  // Both pipes are read in one loop, since a program blocked on one full pipe would never close
  // the other.
  while (open_pipes > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p[2] = {{out_r.fd, POLLIN, 0}, {cap_r.fd, POLLIN, 0}};
    int ready = poll(p, capture ? 2 : 1, static_cast<int>(std::min<long long>(left.count(), 1000 * 1000)));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready < 0)
      break;
    for (int i = 0; i < (capture ? 2 : 1); i++) {
      // poll skips negative descriptors, which is how a pipe that is closed or not in use drops
      // out. A bare hang-up also sets revents, and the read then returns 0.
      if (p[i].fd < 0 || p[i].revents == 0)
        continue;
      ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        close(p[i].fd);
        (i == 0 ? out_r.fd : cap_r.fd) = -1;
        open_pipes--;
        continue;
      }
      if (i == 0) {
        result->output.append(buf, static_cast<size_t>(n));
        pass_on(buf, static_cast<size_t>(n));
      } else {
        result->captured.append(buf, static_cast<size_t>(n));
      }
    }
  }
  int status = timed_out ? -1 : reap(pid, deadline);
  if (status == -1) {
    // The negative number addresses the whole group the child leads. The child has not been reaped
    // yet, so its process id cannot have passed to another process.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait needs no limit; it collects the child and leaves no
    // zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return store_fail(a, path, "did not end within " + std::to_string(a.time_limit) + " s; stopped");
  }
  if (WIFEXITED(status)) {
    result->status = WEXITSTATUS(status);
    // posix_spawn may report a failed exec as a child that exits with 127, so that status without
    // any output is taken as a program that did not start.
    if (result->status == 127 && result->output.empty())
      return store_fail(a, path, "could not be run");
    if (result->status != 0)
      return store_fail(a, path, "ended with status " + std::to_string(result->status));
    return STORE_OK;
  }
  return store_fail(a, path, std::string("ended by signal ") + std::to_string(WTERMSIG(status)));
}

// Reads one edit per line: "1.2 1.3 user1 ..." has spaces at 3, 7 and 13 and gives got 1.2, made
// 1.3 and user user1. A file that cannot be opened gives an empty list.
std::vector<pending_edit> pending_edits(const store_file &f)
{
  std::vector<pending_edit> out;
  std::ifstream in(f.p_file());
  for (std::string line; std::getline(in, line);) {
    pending_edit e;
    size_t a = line.find(' ');
    // Without a first space the search is skipped, because npos + 1 wraps to 0 and would start
    // again at the front.
    size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    if (b == std::string::npos)
      continue;
    size_t c = line.find(' ', b + 1);
    e.got = line.substr(0, a);
    e.made = line.substr(a + 1, b - a - 1);
    // With no third space the user name runs to the end of the line.
    e.user = line.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
    out.push_back(e);
  }
  return out;
}

bool sfile_flag(const store_file &f, char flag)
{
  std::ifstream in(f.s_file(), std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // Flag lines stand before this mark in an s-file, so the search ends here and does not read
    // the stored text.
    if (line.size() >= 2 && line[0] == '\001' && line[1] == 'T')
      break;
    if (line.size() >= 4 && line[0] == '\001' && line[1] == 'f' && line[2] == ' ' && line[3] == flag) {
      // Other flags count as set by being present; 'e' depends on its value, so "f e 1" is true
      // and "f e 0" false.
      if (flag != 'e')
        return true;
      return line.size() >= 6 && line.compare(4, 2, " 1") == 0;
    }
  }
  return false;
}
