#include "qn_test_support.h"
#include "owner_reaper.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <fcntl.h>
#include <glob.h>
#include <netinet/in.h>
#include <poll.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace fs = std::filesystem;

namespace qntest {

std::string bin_dir()
{
  return QN_TEST_BIN_DIR;
}

std::string bin(const std::string &program)
{
  return bin_dir() + "/" + program;
}

std::string source_dir()
{
  return QN_TEST_SOURCE_DIR;
}

std::string cssc_dir()
{
  glob_t g{};
  std::string dir = "/usr/lib/cssc";
  if (glob("/usr/lib/*-linux-gnu*/cssc/prs", 0, nullptr, &g) == 0 && g.gl_pathc > 0)
    dir = std::filesystem::path(g.gl_pathv[0]).parent_path().string();
  globfree(&g);
  return dir;
}

// ---------------------------------------------------------------- Env

static std::string current_user()
{
  struct passwd *pw = getpwuid(getuid());
  if (pw != nullptr && pw->pw_name != nullptr)
    return pw->pw_name;
  const char *u = getenv("USER");
  return u ? u : "nobody";
}

Env::Env()
{
  const char *path = getenv("PATH");
  vars_["PATH"] = bin_dir() + ":" + (path ? path : "/usr/local/bin:/usr/bin:/bin");
  const char *home = getenv("HOME");
  vars_["HOME"] = home ? home : "/";
  std::string user = current_user();
  vars_["USER"] = user;
  vars_["LOGNAME"] = user;
  vars_["LANG"] = "C";
  const char *asan = getenv("ASAN_OPTIONS");
  if (asan != nullptr)
    vars_["ASAN_OPTIONS"] = asan;
  const char *ubsan = getenv("UBSAN_OPTIONS");
  if (ubsan != nullptr)
    vars_["UBSAN_OPTIONS"] = ubsan;
}

Env Env::inherit()
{
  Env e;
  e.vars_.clear();
  for (char **p = environ; *p != nullptr; p++) {
    const char *eq = strchr(*p, '=');
    if (eq != nullptr)
      e.vars_[std::string(*p, static_cast<size_t>(eq - *p))] = eq + 1;
  }
  return e;
}

Env &Env::set(const std::string &name, const std::string &value)
{
  vars_[name] = value;
  return *this;
}

Env &Env::unset(const std::string &name)
{
  vars_.erase(name);
  return *this;
}

bool Env::has(const std::string &name) const
{
  return vars_.count(name) != 0;
}

std::string Env::get(const std::string &name) const
{
  auto it = vars_.find(name);
  return it == vars_.end() ? std::string() : it->second;
}

std::vector<std::string> Env::entries() const
{
  std::vector<std::string> out;
  for (const auto &[k, v] : vars_)
    out.push_back(k + "=" + v);
  return out;
}

// ---------------------------------------------------------------- files

static std::string temp_base()
{
  const char *t = getenv("TMPDIR");
  return (t != nullptr && *t != '\0') ? t : "/tmp";
}

TempDir::TempDir(const std::string &prefix)
{
  std::string templ = temp_base() + "/" + prefix + ".XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed under " + temp_base() + ": " + strerror(errno));
  path_ = buf.data();
}

TempDir::~TempDir()
{
  std::error_code ec;
  // Make everything removable first: tests chmod files and directories.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(path_, ec);
}

void make_dirs(const std::string &path, int mode)
{
  std::error_code ec;
  fs::create_directories(path, ec);
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

void write_file(const std::string &path, const std::string &text, int mode)
{
  fs::path p(path);
  if (p.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
  }
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f)
    throw std::runtime_error("cannot write " + path);
  f << text;
  f.close();
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::string read_file(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool file_exists(const std::string &path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// ---------------------------------------------------------------- ports

static bool port_free(int port)
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  // No address reuse: a port a server could not bind (one in TIME_WAIT
  // among them) must count as busy.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Claims are files named after the block's base in one directory shared by
// every test process of the machine; a claim whose owner is gone is stale.
static const char *claim_dir()
{
  static std::string dir = temp_base() + "/qntest-ports";
  mkdir(dir.c_str(), 01777);
  return dir.c_str();
}

static bool take_claim(const std::string &file)
{
  for (int attempt = 0; attempt < 2; attempt++) {
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      std::string pid = std::to_string(getpid());
      if (write(fd, pid.data(), pid.size()) < 0) {
        // an empty claim still holds the block
      }
      close(fd);
      return true;
    }
    std::string owner = read_file(file);
    pid_t p = static_cast<pid_t>(atoi(owner.c_str()));
    if (p > 0 && kill(p, 0) == 0)
      return false;
    unlink(file.c_str());
  }
  return false;
}

// As root, a test process that needs ports moves into a network namespace
// of its own, once, before it claims any: its programs, and only they, use
// its loopback ports, so tests running side by side (and the connections of
// earlier tests lingering in TIME_WAIT) never take each other's ports. The
// programs it starts inherit the namespace. Elsewhere the claims below keep
// tests apart on the shared loopback.
static bool Own_network = false;

void note_private_network()
{
  Own_network = true;
}

// The namespace a test moved into, named in its environment for the test
// programs it starts itself: they share it (they serve that test's
// programs, or those serve them) instead of making their own.
static const char Network_mark[] = "QNTEST_OWN_NETWORK";

static std::string network_id()
{
  struct stat st;
  if (stat("/proc/self/ns/net", &st) != 0)
    return "";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

void enter_private_network()
{
  // A test that made its own network (PrivateNetwork) keeps it, and so does
  // a test program started in the network of the test that started it.
  if (Own_network || geteuid() != 0)
    return;
  Own_network = true;
  const char *mark = getenv(Network_mark);
  if (mark != nullptr && *mark != '\0' && network_id() == mark)
    return;
  if (unshare(CLONE_NEWNET) != 0)
    return;
  setenv(Network_mark, network_id().c_str(), 1);
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq ifr{};
  strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  if (fd < 0 || ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) {
    if (fd >= 0)
      close(fd);
    throw std::runtime_error("private network: cannot read the loopback interface");
  }
  ifr.ifr_flags |= IFF_UP;
  int ret = ioctl(fd, SIOCSIFFLAGS, &ifr);
  close(fd);
  if (ret != 0)
    throw std::runtime_error("private network: cannot bring the loopback interface up");
}

PortBlock::PortBlock(int count) : count_(count)
{
  enter_private_network();
  // Below the usual ephemeral range, so outgoing connections never sit on
  // the ports the servers search. Claims are per slot of 64 ports; a block
  // holds every slot it spans.
  std::random_device rd;
  std::mt19937 gen(rd() ^ static_cast<unsigned>(getpid()));
  const int low = 20000, high = 32000, slot = 64;
  const int span = (count + slot - 1) / slot;
  const int slots = (high - low) / slot - span;
  std::uniform_int_distribution<int> pick(0, slots);
  for (int attempt = 0; attempt < 500; attempt++) {
    int first = pick(gen);
    std::vector<std::string> taken;
    for (int i = 0; i < span; i++) {
      std::string file = std::string(claim_dir()) + "/" + std::to_string(low + (first + i) * slot);
      if (!take_claim(file))
        break;
      taken.push_back(file);
    }
    int base = low + first * slot;
    bool all_free = static_cast<int>(taken.size()) == span;
    for (int p = base; p < base + count && all_free; p++)
      all_free = port_free(p);
    if (all_free) {
      base_ = base;
      claims_ = taken;
      return;
    }
    for (const auto &f : taken)
      unlink(f.c_str());
  }
  throw std::runtime_error("no free block of loopback ports");
}

PortBlock::~PortBlock()
{
  for (const auto &f : claims_)
    unlink(f.c_str());
}

HeldPort::HeldPort(int port, bool listening)
{
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listening) {
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ok_ = bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && (!listening || listen(fd_, 1) == 0);
}

HeldPort::~HeldPort()
{
  if (fd_ >= 0)
    close(fd_);
}

// ---------------------------------------------------------------- universe

TempUniverse::TempUniverse() : dir_("qnuniv")
{
  home = dir_.file("home");
  universe = dir_.file("universe");
  license = dir_.file("license");
  tmp = dir_.file("tmp");
  user_home = dir_.file("user");
  for (const auto &d : {home + "/bin", home + "/scripts", universe + "/DOMAIN_01", license, tmp, user_home})
    make_dirs(d);
  // The version-store tool and the site script that names it, and the
  // remote agent launcher, as installed.
  if (symlink(bin("qn_sccs").c_str(), (home + "/bin/qn_sccs").c_str()) != 0)
    throw std::runtime_error("cannot install qn_sccs in " + home);
  for (const char *script : {"qn_vcs", "qn_remote_kid"})
    write_file(home + "/scripts/" + script, read_file(source_dir() + "/scripts/" + script), 0755);
  // The Issues program's tool-bar pictures.
  for (const char *glyph : {"b_new.xpm", "b_filter.xpm", "b_num.xpm", "b_text.xpm", "b_date.xpm", "b_date.xpm.set",
                            "b_days.xpm", "b_days.xpm.set"})
    write_file(home + "/glyphs/" + glyph, read_file(source_dir() + "/Issues_m/gui/glyphs/" + glyph));
  // The toolkit's default row glyphs.
  for (const char *glyph : {"file.xbm", "folder_closed.xbm", "folder_open.xbm", "folder_up.xbm", "file_unknown.xbm",
                            "empty.xbm", "paperclip.xbm"})
    write_file(home + "/glyphs/" + glyph, read_file(source_dir() + "/lib_m/widgets/glyphs/" + glyph));
}

void TempUniverse::use_here(const std::string &universe_dir) const
{
  setenv("QUARN_UNIVERSE_DIR", (universe_dir.empty() ? universe : universe_dir).c_str(), 1);
  setenv("QUARN_HOME", home.c_str(), 1);
  setenv("QUARN_LICENSE_DIR", license.c_str(), 1);
  setenv("QUARN_TMP", tmp.c_str(), 1);
}

Env TempUniverse::env() const
{
  Env e;
  e.set("QUARN_HOME", home)
      .set("QUARN_UNIVERSE_DIR", universe)
      .set("QUARN_LICENSE_DIR", license)
      .set("QUARN_TMP", tmp)
      .set("HOME", user_home)
      .set("QUARN_PORT", std::to_string(port()))
      .set("QUARN_LM_PORT", std::to_string(lm_port()))
      .set("QUARN_ALT_DB_SERVER_IP_ADDRS", "127.0.0.1");
  return e;
}

std::string TempUniverse::make_group(const std::string &group) const
{
  std::string g = universe + "/DOMAIN_01/" + group;
  for (const char *sub : {"Archive", "History", "Info", "Tables", "Latest", "Glyphs"})
    make_dirs(g + "/" + sub);
  // No report scripts (the Issues program asks about a missing table).
  if (!file_exists(g + "/Tables/Reports"))
    write_file(g + "/Tables/Reports", "");
  return g;
}

// ---------------------------------------------------------------- processes

Process::Process(std::vector<std::string> argv, Env env, std::string workdir)
    : argv_(std::move(argv)), env_(std::move(env)), workdir_(std::move(workdir)), io_("qnproc")
{
}

Process::~Process()
{
  stop(1000);
}

bool Process::start(const std::string &stdin_text)
{
  std::string in_path = io_.file("stdin");
  write_file(in_path, stdin_text);
  std::string out_path = io_.file("stdout");
  std::string err_path = io_.file("stderr");

  std::vector<std::string> envs = with_owner_mark(env_.entries());
  std::vector<char *> envp;
  for (auto &s : envs)
    envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char *> args;
  for (auto &s : argv_)
    args.push_back(s.data());
  args.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0)
    return false;
  if (pid == 0) {
    setpgid(0, 0);
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0)
      _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd = 3; fd < 1024; fd++)
      close(fd);
    if (!workdir_.empty() && chdir(workdir_.c_str()) != 0)
      _exit(126);
    ::signal(SIGPIPE, SIG_DFL);
    execve(args[0], args.data(), envp.data());
    // A bare name is looked up on the child's PATH.
    if (strchr(args[0], '/') == nullptr) {
      std::string path = env_.get("PATH");
      std::stringstream ss(path);
      std::string dir;
      while (std::getline(ss, dir, ':')) {
        std::string full = dir + "/" + args[0];
        execve(full.c_str(), args.data(), envp.data());
      }
    }
    _exit(127);
  }
  setpgid(pid, pid);
  pid_ = pid;
  reaped_ = false;
  return true;
}

bool Process::running()
{
  if (pid_ <= 0 || reaped_)
    return false;
  int st;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = st;
    reaped_ = true;
    // With its group empty the number is free from now on, and may soon
    // be another test's process or group.
    group_left_ = kill(-pid_, 0) == 0;
    return false;
  }
  return r == 0;
}

bool Process::wait(int timeout_ms)
{
  return wait_until([this] { return !running(); }, timeout_ms, 10);
}

int Process::exit_status() const
{
  if (!reaped_ || !WIFEXITED(status_))
    return -1;
  return WEXITSTATUS(status_);
}

int Process::term_signal() const
{
  if (!reaped_ || !WIFSIGNALED(status_))
    return 0;
  return WTERMSIG(status_);
}

std::string Process::out() const
{
  return read_file(io_.file("stdout"));
}

std::string Process::err() const
{
  return read_file(io_.file("stderr"));
}

bool Process::wait_for_out(const std::string &text, int timeout_ms) const
{
  return wait_until([&] { return out().find(text) != std::string::npos; }, timeout_ms);
}

bool Process::wait_for_err(const std::string &text, int timeout_ms) const
{
  return wait_until([&] { return err().find(text) != std::string::npos; }, timeout_ms);
}

void Process::signal(int sig)
{
  if (pid_ > 0 && !reaped_)
    kill(pid_, sig);
}

void Process::adopt(pid_t pid)
{
  if (pid > 0)
    adopted_.push_back(pid);
}

void Process::stop(int grace_ms)
{
  for (pid_t p : adopted_) {
    if (pid_alive(p))
      kill(p, SIGTERM);
  }
  if (pid_ > 0 && running()) {
    kill(pid_, SIGTERM);
    if (!wait(grace_ms)) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      wait(5000);
    }
  }
  if (pid_ > 0) {
    // Whatever the program left in its group goes too. While anything of
    // that group lives, its number is taken; a group empty when the
    // program was reaped, or a live process holding the number since, is
    // another test's by now.
    if (!reaped_ || (group_left_ && kill(pid_, 0) != 0))
      kill(-pid_, SIGKILL);
  }
  for (pid_t p : adopted_) {
    if (wait_until([p] { return !pid_alive(p); }, grace_ms))
      continue;
    kill(p, SIGKILL);
  }
  adopted_.clear();
}

RunResult run(const std::vector<std::string> &argv, const Env &env, int timeout_ms,
              const std::string &stdin_text, const std::string &workdir)
{
  RunResult r;
  Process p(argv, env, workdir);
  if (!p.start(stdin_text))
    return r;
  if (!p.wait(timeout_ms)) {
    r.timed_out = true;
    p.stop(500);
  }
  r.status = p.exit_status();
  r.signal = p.term_signal();
  r.out = p.out();
  r.err = p.err();
  return r;
}

bool wait_until(const std::function<bool()> &pred, int timeout_ms, int step_ms)
{
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (pred())
      return true;
    if (std::chrono::steady_clock::now() >= end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
  }
}

bool pid_alive(pid_t pid)
{
  if (pid <= 0 || kill(pid, 0) != 0)
    return false;
  // A zombie still answers kill(); its /proc state says Z.
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t close_paren = stat.rfind(')');
  if (close_paren != std::string::npos && close_paren + 2 < stat.size())
    return stat[close_paren + 2] != 'Z';
  return true;
}

double cpu_seconds(pid_t pid)
{
  // Fields 14 and 15, user and system time in clock ticks, counted after
  // the command name (which may hold blanks).
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos)
    return -1;
  std::istringstream in(stat.substr(close_paren + 1));
  std::string field;
  for (int i = 3; i <= 13 && in >> field; i++) {
  }
  long long utime = 0, stime = 0;
  if (!(in >> utime >> stime))
    return -1;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool send_urgent_byte(int sock)
{
  return send(sock, "!", 1, MSG_OOB | MSG_NOSIGNAL) == 1;
}

int connect_loopback(int port, int timeout_ms)
{
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
      return fd;
    close(fd);
    if (std::chrono::steady_clock::now() >= end)
      return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool other_account(uid_t *uid, gid_t *gid)
{
  const passwd *pw = getpwnam("nobody");
  *uid = pw != nullptr ? pw->pw_uid : 65534;
  *gid = pw != nullptr ? pw->pw_gid : 65534;
  return geteuid() == 0 && *uid != 0;
}

int connect_loopback_as(uid_t uid, gid_t gid, int port, int timeout_ms)
{
  if (geteuid() != 0)
    return -1;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    return -1;
  pid_t child = fork();
  if (child < 0) {
    close(pair[0]);
    close(pair[1]);
    return -1;
  }
  if (child == 0) {
    // The kernel gives a socket the account of the process that makes it.
    close(pair[0]);
    if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
      _exit(1);
    int fd = connect_loopback(port, timeout_ms);
    if (fd < 0)
      _exit(1);
    char byte = 0;
    iovec iov{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr *cm = CMSG_FIRSTHDR(&msg);
    cm->cmsg_level = SOL_SOCKET;
    cm->cmsg_type = SCM_RIGHTS;
    cm->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(cm), &fd, sizeof fd);
    _exit(sendmsg(pair[1], &msg, 0) == 1 ? 0 : 1);
  }
  close(pair[1]);
  char byte = 0;
  iovec iov{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  int fd = -1;
  if (recvmsg(pair[0], &msg, MSG_CMSG_CLOEXEC) == 1) {
    cmsghdr *cm = CMSG_FIRSTHDR(&msg);
    if (cm != nullptr && cm->cmsg_type == SCM_RIGHTS)
      memcpy(&fd, CMSG_DATA(cm), sizeof fd);
  }
  close(pair[0]);
  waitpid(child, nullptr, 0);
  return fd;
}

int accept_within(int listener, int timeout_ms, int read_timeout_s)
{
  pollfd p{listener, POLLIN, 0};
  if (listener < 0 || poll(&p, 1, timeout_ms) != 1)
    return -1;
  int fd = accept(listener, nullptr, nullptr);
  if (fd < 0)
    return -1;
  timeval tv{read_timeout_s, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

} // namespace qntest
