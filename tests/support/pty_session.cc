// A child program on a pseudo-terminal of its own.
#include "pty_session.h"
#include "owner_reaper.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace qntest {

PtySession::PtySession(std::vector<std::string> argv, Env env, std::string workdir)
    : argv_(std::move(argv)), env_(std::move(env)), workdir_(std::move(workdir))
{
}

PtySession::~PtySession()
{
  // reap() comes first so that a child already collected gets no signal: its pid may belong to
  // another process by then. A child that outlives SIGTERM by three seconds is killed.
  if (pid_ > 0 && !reap()) {
    kill(pid_, SIGTERM);
    if (!wait(3000)) {
      kill(pid_, SIGKILL);
      wait(5000);
    }
  }
  if (master_ >= 0)
    close(master_);
}

bool PtySession::start()
{
  // The pointer arrays point into envs and argv_, so these strings must stay unchanged until
  // execve. Building them before the fork keeps memory allocation out of the child.
  std::vector<std::string> envs = with_owner_mark(env_.entries());
  std::vector<char *> envp;
  for (auto &s : envs)
    envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char *> args;
  for (auto &s : argv_)
    args.push_back(s.data());
  args.push_back(nullptr);

  winsize size{};
  size.ws_row = 24;
  size.ws_col = 200;
  pid_t pid = forkpty(&master_, nullptr, nullptr, &size);
  if (pid < 0)
    return false;
  if (pid == 0) {
    // Lines end as the program wrote them, without a carriage return.
    termios t{};
    if (tcgetattr(STDIN_FILENO, &t) == 0) {
      t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
      tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    // Descriptors inherited from the test, such as the master of another session, would otherwise
    // stay open in the program and keep that terminal alive.
    for (int fd = 3; fd < 1024; fd++)
      close(fd);
    if (!workdir_.empty() && chdir(workdir_.c_str()) != 0)
      _exit(126);
    ::signal(SIGPIPE, SIG_DFL);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // pump() reads until nothing is left; on a blocking descriptor its last read would hang.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  pid_ = pid;
  return true;
}

void PtySession::type(const std::string &text)
{
  const char *p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(master_, p, left);
    // EAGAIN means the terminal takes no more input for now. Reading output meanwhile lets a child
    // that is stuck writing go on and read its input.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      pump(10);
      continue;
    }
    if (n <= 0)
      return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void PtySession::end_input()
{
  termios t{};
  char eof = 4;
  if (tcgetattr(master_, &t) == 0)
    eof = static_cast<char>(t.c_cc[VEOF]);
  type(std::string(1, eof));
}

void PtySession::pump(int timeout_ms)
{
  if (master_ < 0)
    return;
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0)
    return;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      out_.append(buf, static_cast<size_t>(n));
      continue;
    }
    // Other results end the loop: EAGAIN when the output is drained, or an error once the child's
    // side is closed.
    if (n < 0 && errno == EINTR)
      continue;
    return;
  }
}

bool PtySession::expect(const std::string &text, int timeout_ms)
{
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // With "a: b: " in out_ and seen_ at 0, expect("b:") finds offset 3 and sets seen_ to 5, so
    // the same "b:" cannot satisfy a second call.
    size_t at = out_.find(text, seen_);
    if (at != std::string::npos) {
      seen_ = at + text.size();
      return true;
    }
    if (std::chrono::steady_clock::now() >= until)
      return false;
    pump(20);
    if (reap())
      pump(0);
  }
}

const std::string &PtySession::transcript()
{
  pump(0);
  return out_;
}

bool PtySession::echo_on() const
{
  termios t{};
  return tcgetattr(master_, &t) == 0 && (t.c_lflag & ECHO) != 0;
}

void PtySession::signal(int sig)
{
  if (pid_ > 0 && !reaped_)
    kill(pid_, sig);
}

bool PtySession::reap()
{
  if (pid_ <= 0 || reaped_)
    return reaped_;
  int st = 0;
  // WNOHANG gives 0 while the child runs, so status_ is set once, from a real end.
  if (waitpid(pid_, &st, WNOHANG) == pid_) {
    status_ = st;
    reaped_ = true;
  }
  return reaped_;
}

bool PtySession::wait(int timeout_ms)
{
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!reap()) {
    if (std::chrono::steady_clock::now() >= until)
      return false;
    // Output is read while waiting, since a child blocked on a full terminal would never exit.
    pump(20);
  }
  pump(0);
  return true;
}

int PtySession::exit_status() const
{
  return reaped_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

int PtySession::term_signal() const
{
  return reaped_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
}

} // namespace qntest
