#ifndef PTY_SESSION_H
#define PTY_SESSION_H

// A child program on a pseudo-terminal of its own, as a user at a terminal
// would run it: the test types lines, waits for what the program writes
// (standard output and error both reach the terminal) and reads the
// terminal's settings, as the echo of a password question.

#include <sys/types.h>

#include <string>
#include <vector>

#include "qn_test_support.h"

namespace qntest {

class PtySession {
 public:
  PtySession(std::vector<std::string> argv, Env env, std::string workdir = "");
  ~PtySession();
  PtySession(const PtySession &) = delete;
  PtySession &operator=(const PtySession &) = delete;

  bool start();
  pid_t pid() const { return pid_; }
  // Types the text (a line needs its "\n").
  void type(const std::string &text);
  // The terminal's end-of-input character (CTL-D) at the start of a line.
  void end_input();
  // Waits until the text appears after what earlier waits consumed; the
  // output up to its end is then consumed. False after the bound.
  bool expect(const std::string &text, int timeout_ms = 20000);
  // Everything the program wrote so far.
  const std::string &transcript();
  // Whether the terminal echoes what is typed.
  bool echo_on() const;
  void signal(int sig);
  // Waits for the end, reading the rest of the output; false when it is
  // still running after the bound.
  bool wait(int timeout_ms = 20000);
  // Exit status when it exited, -1 otherwise.
  int exit_status() const;
  int term_signal() const;

 private:
  // Reads what is there, waiting at most timeout_ms for the first bytes.
  void pump(int timeout_ms);
  bool reap();

  std::vector<std::string> argv_;
  Env env_;
  std::string workdir_;
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
  std::string out_;
  size_t seen_ = 0;
};

} // namespace qntest

#endif
