// Answers and passwords read from the terminal.
#include "term_input.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One byte of standard input: 1, 0 at end of input, -1 on an error.
int read_byte(char *c)
{
  for (;;) {
    ssize_t n = read(STDIN_FILENO, c, 1);
    if (n >= 0)
      return static_cast<int>(n);
    if (errno != EINTR)
      return -1;
  }
}

// ---- the echo of a password question

// Signals that end a process waiting at a question; the echo must be back
// before they do.
const int Guarded[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

termios Saved_term;
termios Quiet_term;
volatile sig_atomic_t Echo_off = 0;
struct sigaction Former[NSIG];
bool Installed[NSIG];

extern "C" void restore_and_resend(int sig)
{
  const int saved_errno = errno;
  const bool was_off = Echo_off != 0;
  if (was_off)
    tcsetattr(STDIN_FILENO, TCSANOW, &Saved_term);
  // The signal does what it did before, now, with the echo back.
  struct sigaction mine;
  sigaction(sig, &Former[sig], &mine);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  // Still running: the question goes on as it was.
  sigaction(sig, &mine, nullptr);
  if (was_off)
    tcsetattr(STDIN_FILENO, TCSANOW, &Quiet_term);
  errno = saved_errno;
}

void restore_at_exit()
{
  if (Echo_off) {
    tcsetattr(STDIN_FILENO, TCSANOW, &Saved_term);
    Echo_off = 0;
  }
}

// Switches the echo off for its lifetime.
class EchoOff {
 public:
  EchoOff()
  {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &Saved_term) != 0)
      return;
    static bool hooked = false;
    if (!hooked)
      hooked = atexit(restore_at_exit) == 0;
    Quiet_term = Saved_term;
    Quiet_term.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    Quiet_term.c_lflag |= ECHONL;
    for (int sig : Guarded) {
      struct sigaction now;
      Installed[sig] = false;
      if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_IGN)
        continue;
      struct sigaction sa;
      memset(&sa, 0, sizeof sa);
      sa.sa_handler = restore_and_resend;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      Installed[sig] = sigaction(sig, &sa, &Former[sig]) == 0;
    }
    Echo_off = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &Quiet_term) != 0) {
      Echo_off = 0;
      put_back_handlers();
      return;
    }
    active_ = true;
  }
  ~EchoOff()
  {
    if (!active_)
      return;
    // The terminal first: a signal in between still finds the flag set.
    tcsetattr(STDIN_FILENO, TCSANOW, &Saved_term);
    Echo_off = 0;
    put_back_handlers();
  }
  EchoOff(const EchoOff &) = delete;
  EchoOff &operator=(const EchoOff &) = delete;

 private:
  static void put_back_handlers()
  {
    for (int sig : Guarded)
      if (Installed[sig]) {
        sigaction(sig, &Former[sig], nullptr);
        Installed[sig] = false;
      }
  }
  bool active_ = false;
};

} // namespace

void clear_terminal()
{
  if (!isatty(STDOUT_FILENO))
    return;
  // Cursor home, then erase the screen.
  fputs("\033[H\033[2J", stdout);
  fflush(stdout);
}

void ask(const char *text)
{
  fputs(text, stdout);
  fflush(stdout);
}

bool read_answer(std::string *line)
{
  line->clear();
  bool any = false;
  char c;
  int n;
  while ((n = read_byte(&c)) == 1) {
    any = true;
    if (c == '\n')
      return true;
    if (line->size() < QN_ANSWER_KEEP_MAX)
      line->push_back(c);
  }
  return any;
}

enter_answer_t read_enter()
{
  std::string line;
  if (!read_answer(&line))
    return ANSWER_END;
  return line.empty() ? ANSWER_ENTER : ANSWER_OTHER;
}

void SecretLine::clear()
{
  explicit_bzero(buf_, sizeof buf_);
  len_ = 0;
  overflow_ = false;
}

bool SecretLine::read_line()
{
  clear();
  bool any = false;
  char c;
  while (read_byte(&c) == 1) {
    any = true;
    if (c == '\n')
      break;
    if (len_ < sizeof buf_ - 1)
      buf_[len_++] = c;
    else
      overflow_ = true;
  }
  c = 0;
  if (char *cr = static_cast<char *>(memchr(buf_, '\r', len_))) {
    explicit_bzero(cr, len_ - static_cast<size_t>(cr - buf_));
    len_ = static_cast<size_t>(cr - buf_);
    overflow_ = false;
  }
  return any;
}

bool ask_secret(const char *prompt, SecretLine *line)
{
  EchoOff quiet;
  ask(prompt);
  return line->read_line();
}
