#ifndef QN_TEST_SUPPORT_H
#define QN_TEST_SUPPORT_H

// What every end-to-end test needs: a private installation and universe tree,
// free loopback ports, and child processes with their own environment whose
// output, status and lifetime the test controls.

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qntest {

// Directory of the built programs and test programs.
std::string bin_dir();
std::string bin(const std::string &program);
// Top of the source tree (fixtures live under tests/).
std::string source_dir();
// Where the distribution installs the CSSC programs.
std::string cssc_dir();

// An environment for a child: starts from a small clean base (PATH with the
// build's bin directory first, HOME, USER, LOGNAME, LANG=C) unless told to
// copy the test's own.
class Env {
 public:
  Env();
  static Env inherit();
  Env &set(const std::string &name, const std::string &value);
  Env &unset(const std::string &name);
  bool has(const std::string &name) const;
  std::string get(const std::string &name) const;
  std::vector<std::string> entries() const;
 private:
  std::map<std::string, std::string> vars_;
};

// A directory made under $TMPDIR (or /tmp), removed with all it holds.
class TempDir {
 public:
  explicit TempDir(const std::string &prefix = "qntest");
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &relative) const { return path_ + "/" + relative; }
 private:
  std::string path_;
};

// Notes that this process moved into a network namespace of its own (a
// test's PrivateNetwork): port blocks then stay in it.
void note_private_network();
// As root, moves this process into a network namespace of its own, once
// (a port block does so before its first claim); elsewhere, or when it runs
// in one already (its own, or the one of the test that started it with the
// test's environment), nothing changes. Children started from then on run
// there.
void enter_private_network();

// A block of consecutive loopback ports no other test of this machine holds
// while the block lives. Servers that retry 11 higher get room for that.
class PortBlock {
 public:
  explicit PortBlock(int count = 24);
  ~PortBlock();
  PortBlock(const PortBlock &) = delete;
  PortBlock &operator=(const PortBlock &) = delete;
  int base() const { return base_; }
  int count() const { return count_; }
 private:
  int base_ = 0;
  int count_ = 0;
  std::vector<std::string> claims_;
};

// Holds a port on every local address, as a running server would. Bound
// only, a connect there is refused and a bind fails; listening, it may take
// over a port where a closed connection of an earlier test lingers.
class HeldPort {
 public:
  explicit HeldPort(int port, bool listening = false);
  ~HeldPort();
  HeldPort(const HeldPort &) = delete;
  HeldPort &operator=(const HeldPort &) = delete;
  bool ok() const { return ok_; }
 private:
  int fd_ = -1;
  bool ok_ = false;
};

// A temporary installation: QUARN_HOME with bin/ and scripts/ (holding the
// version-store tool qn_sccs and the site script qn_vcs), a universe
// with DOMAIN_01/, the license directory, the temporary base and a home
// directory for the user. Ports for the central server and login manager.
class TempUniverse {
 public:
  TempUniverse();
  const std::string &root() const { return dir_.path(); }
  std::string home;      // QUARN_HOME
  std::string universe;  // QUARN_UNIVERSE_DIR
  std::string license;   // QUARN_LICENSE_DIR
  std::string tmp;       // QUARN_TMP
  std::string user_home; // HOME
  int port() const { return server_ports_.base(); }
  int lm_port() const { return lm_ports_.base(); }
  // The environment children of this universe run with.
  Env env() const;
  // Points this process's own library calls at the universe (its four
  // directories; universe_dir in place of the universe when given).
  void use_here(const std::string &universe_dir = "") const;
  // Makes <universe>/DOMAIN_01/<group> with its usual sub-directories.
  std::string make_group(const std::string &group) const;
 private:
  TempDir dir_;
  PortBlock server_ports_;
  PortBlock lm_ports_;
};

// Writes a whole file (made with its directories), and reads one.
void write_file(const std::string &path, const std::string &text, int mode = 0644);
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);
void make_dirs(const std::string &path, int mode = 0755);

// A child program. Standard output and standard error go to files that the
// test reads at any time; the child runs in its own process group, which is
// killed when the object goes.
class Process {
 public:
  Process(std::vector<std::string> argv, Env env, std::string workdir = "");
  ~Process();
  Process(const Process &) = delete;
  Process &operator=(const Process &) = delete;

  bool start(const std::string &stdin_text = "");
  pid_t pid() const { return pid_; }
  bool running();
  // Waits for the end; false when it is still running after the bound.
  bool wait(int timeout_ms = 30000);
  // Exit status when it exited, -1 otherwise.
  int exit_status() const;
  // The signal that ended it, 0 when it exited.
  int term_signal() const;
  std::string out() const;
  std::string err() const;
  // Waits until the standard output (or error) holds the text.
  bool wait_for_out(const std::string &text, int timeout_ms = 20000) const;
  bool wait_for_err(const std::string &text, int timeout_ms = 20000) const;
  void signal(int sig);
  // SIGTERM, a bounded wait, then SIGKILL to the process and its group;
  // also to every pid handed to adopt().
  void stop(int grace_ms = 3000);
  // A further process this test owns (a daemon that left the group).
  void adopt(pid_t pid);
 private:
  std::vector<std::string> argv_;
  Env env_;
  std::string workdir_;
  TempDir io_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
  bool group_left_ = false;  // members of its group lived on when it was reaped
  std::vector<pid_t> adopted_;
};

struct RunResult {
  int status = -1;  // exit status, -1 when killed by a signal or timed out
  int signal = 0;   // terminating signal
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs a program to its end (killed after the bound).
RunResult run(const std::vector<std::string> &argv, const Env &env, int timeout_ms = 60000,
              const std::string &stdin_text = "", const std::string &workdir = "");

// Polls until pred() holds; false after the bound.
bool wait_until(const std::function<bool()> &pred, int timeout_ms = 20000, int step_ms = 20);

// Whether a process with this pid exists (and is no zombie).
bool pid_alive(pid_t pid);

// The processor time (user and system) a process has used, in seconds;
// -1 when it cannot be read.
double cpu_seconds(pid_t pid);

// One byte of urgent (out-of-band) data on a connection.
bool send_urgent_byte(int sock);

// A loopback TCP connection for raw-byte checks.
int connect_loopback(int port, int timeout_ms = 5000);

// An unprivileged account other than root ("nobody"); false when this
// process cannot act as another account (it is not root).
bool other_account(uid_t *uid, gid_t *gid);
// A loopback TCP connection whose socket belongs to that account: a child
// switched to it makes the connection and hands it over. -1 when that
// cannot be done.
int connect_loopback_as(uid_t uid, gid_t gid, int port, int timeout_ms = 5000);
// A connection accepted within the wait on a listener (peer_listen.h),
// every read from it bounded by read_timeout_s seconds; -1 when none came.
int accept_within(int listener, int timeout_ms = 20000, int read_timeout_s = 10);

} // namespace qntest

#endif
