/*
 * Starts a real login manager for a test, speaks its wire protocol as a client, and plays the
 * server it connects back to. LoginManager::start runs an installed copy through a launcher, waits
 * for the ready message, reads the port from the status file and then looks the detached process
 * up in /proc. LmConnection needs its welcome read before requests go out, and its calls must
 * follow the order of the protocol. The two classes share a map from port to key file: start fills
 * it, prove reads it and stop removes the entry.
 */
#include "qn_lm_fixture.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "client_server.h"
#include "installation_key.h"
#include "private_network.h"

namespace qntest {

namespace {

const char Unshare[] = "/usr/bin/unshare";
const char Nsenter[] = "/usr/bin/nsenter";
const char Setpriv[] = "/usr/bin/setpriv";
// The launcher prints this when the login manager's first process is gone
// (it detached, or it failed); the status follows.
const char Launcher_mark[] = "qntest: launcher status ";

std::string real_path(const std::string &path)
{
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) != nullptr ? buf : path;
}

pid_t ppid_of(pid_t pid)
{
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The program name stands in parentheses and may itself hold spaces or parentheses, so parsing
  // begins after the last one: "42 (a) b) S 7" gives state S and parent 7.
  size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos)
    return -1;
  char state = 0;
  int ppid = -1;
  if (sscanf(stat.c_str() + close_paren + 1, " %c %d", &state, &ppid) != 2)
    return -1;
  return ppid;
}

std::vector<pid_t> all_pids()
{
  std::vector<pid_t> out;
  DIR *d = opendir("/proc");
  if (d == nullptr)
    return out;
  while (struct dirent *e = readdir(d)) {
    char *end = nullptr;
    long pid = strtol(e->d_name, &end, 10);
    // The whole name must be a number: "123" counts, "self" and "12x" do not.
    if (end != e->d_name && *end == '\0' && pid > 0)
      out.push_back(static_cast<pid_t>(pid));
  }
  closedir(d);
  return out;
}

// Whether a listener could bind the port as the login manager does, with
// no address reuse (a connection in TIME_WAIT there blocks it).
bool bindable(int port)
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

bool search_ports_free(int base)
{
  // The three ports lie 11 apart: for a base of 5000 these are 5000, 5011 and 5022.
  return bindable(base) && bindable(base + 11) && bindable(base + 22);
}

// The key file of each running login manager, by its port.
std::map<int, std::string> &key_files()
{
  // One map for the whole test process, so that a connection knowing nothing but its port can find
  // the key of the login manager behind it.
  static std::map<int, std::string> files;
  return files;
}

} // namespace

bool lm_private_namespace()
{
  // -1 means not tried yet. Being root with the tools installed is not enough, as a container may
  // still forbid new namespaces, so a trial run decides. The answer is kept because start, stop
  // and the others must all take the same branch.
  static int usable = -1;
  if (usable < 0) {
    usable = 0;
    if (geteuid() == 0 && access(Unshare, X_OK) == 0 && access(Nsenter, X_OK) == 0) {
      RunResult r = run({Unshare, "--pid", "--fork", "--mount-proc", "/bin/true"}, Env(), 20000);
      usable = r.status == 0 ? 1 : 0;
    }
  }
  return usable == 1;
}

// ---------------------------------------------------------------- LoginManager

LoginManager::LoginManager(const TempUniverse &universe) : universe_(universe), env_(universe.env())
{
  env_.set("QUARN_ALT_LM_SERVER_IP_ADDRS", "127.0.0.1").set("QUARN_ALTERNATE_HOSTNAME", "localhost");
  base_port_ = universe.lm_port();
  // A block of 24 ports covers offsets 0 to 23 and so holds base + 22, the last port checked.
  // After 50 tries the latest block is used as it is.
  for (int i = 0; i < 50 && !search_ports_free(base_port_); i++) {
    own_ports_ = std::make_unique<PortBlock>(24);
    base_port_ = own_ports_->base();
  }
  env_.set("QUARN_LM_PORT", std::to_string(base_port_));
  binary_ = universe_.home + "/bin/quarn_lm";
  namespace fs = std::filesystem;
  fs::copy_file(bin("quarn_lm"), binary_, fs::copy_options::overwrite_existing);
  // The mode is set after the copy because writing to a file can clear its set-user-id bit.
  chmod(binary_.c_str(), 04755);
  // find_daemon() compares this path with /proc/<pid>/exe, which has symbolic links resolved, so
  // it must be resolved too. realpath needs the file to exist, hence after the copy.
  binary_ = real_path(binary_);
}

LoginManager::~LoginManager()
{
  stop();
}

std::string LoginManager::status_file() const
{
  return env_.get("QUARN_LICENSE_DIR") + "/License_status";
}

std::string LoginManager::key_file() const
{
  return env_.get("QUARN_LICENSE_DIR") + "/" + QN_INSTALLATION_KEY_FILE;
}

bool LoginManager::run_as(uid_t uid, gid_t gid)
{
  if (geteuid() != 0 || access(Setpriv, X_OK) != 0)
    return false;
  // These words go in front of the program's path at the next start(); a login manager already
  // running is not affected.
  run_as_ = {Setpriv, "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid), "--clear-groups"};
  return true;
}

bool LoginManager::start(const std::vector<std::string> &options, int timeout_ms)
{
  // An object holds one login manager at a time; a second start() ends the first one and forgets
  // its pid and port.
  stop();
  std::vector<std::string> argv;
  Env env = env_;
  if (lm_private_namespace()) {
    // The script names the program only through a variable: the count of
    // login managers must not take the shell's own command line for one.
    env.set("QN_LM_BIN", binary_);
    // The words are joined by spaces and the script expands the variable unquoted, so the shell
    // splits them again. When it is empty it vanishes and the program itself is the command.
    std::string run_as;
    for (const std::string &word : run_as_)
      run_as += word + " ";
    env.set("QN_LM_RUN_AS", run_as);
    // The shell is the first process of the namespace, and the kernel kills all others there when
    // that one ends. It therefore turns into a long sleep after printing the status, which keeps
    // the detached login manager alive. The last word, "sh", becomes $0, so that the options
    // appended below start at $1 and reach "$@".
    argv = {Unshare, "--pid", "--fork", "--mount-proc", "--kill-child", "/bin/sh", "-c",
            std::string("$QN_LM_RUN_AS \"$QN_LM_BIN\" \"$@\"; echo \"") + Launcher_mark + "$?\"; exec sleep 86400",
            "sh"};
  } else {
    // The detached login manager becomes this process's child again when
    // its first process ends, so that it is reaped here and no zombie of it
    // stays in the host's process list (where the next one would count it).
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    argv = run_as_;
    argv.push_back(binary_);
  }
  argv.insert(argv.end(), options.begin(), options.end());
  launcher_ = new Process(argv, env);
  if (!launcher_->start())
    return false;
  // In a namespace the launcher goes on sleeping, so the printed mark tells that the first process
  // ended; otherwise the launcher is that first process and its own end is the sign.
  bool ended = wait_until(
      [this] {
        if (lm_private_namespace())
          return launcher_->out().find(Launcher_mark) != std::string::npos;
        return !launcher_->running();
      },
      timeout_ms);
  if (!ended || out().find("quarn_lm ready to serve!") == std::string::npos)
    return false;
  std::string status = read_file(status_file());
  size_t at = status.find("QUARN_PORT_NUMBER:\t");
  if (at == std::string::npos)
    return false;
  // The login manager may have taken another port than base_port_, so the status file decides:
  // "QUARN_PORT_NUMBER:", a tab and 5011 give 5011.
  port_ = atoi(status.c_str() + at + strlen("QUARN_PORT_NUMBER:\t"));
  key_files()[port_] = key_file();
  // This wait has a bound of its own, so start() can take up to about twice timeout_ms.
  wait_until([this] { return (pid_ = find_daemon()) > 0; }, timeout_ms);
  return pid_ > 0;
}

pid_t LoginManager::find_daemon() const
{
  for (pid_t pid : all_pids()) {
    char buf[PATH_MAX] = {};
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // readlink writes no terminating zero, so the string is built from the length returned.
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0 || std::string(buf, n) != binary_ || !pid_alive(pid))
      continue;
    // The first process detaches and ends; the one that stays is the server.
    if (launcher_ != nullptr && pid == launcher_->pid())
      continue;
    return pid;
  }
  return 0;
}

int LoginManager::launcher_status() const
{
  if (launcher_ == nullptr)
    return -1;
  if (!lm_private_namespace())
    return launcher_->exit_status();
  std::string o = launcher_->out();
  size_t at = o.find(Launcher_mark);
  // atoi stops at the line's end: the mark followed by "0" gives 0. Without the mark the first
  // process has not ended yet, and the result is -1.
  return at == std::string::npos ? -1 : atoi(o.c_str() + at + strlen(Launcher_mark));
}

bool LoginManager::running() const
{
  return pid_ > 0 && pid_alive(pid_);
}

std::string LoginManager::out() const
{
  return launcher_ != nullptr ? launcher_->out() : "";
}

std::string LoginManager::err() const
{
  return launcher_ != nullptr ? launcher_->err() : "";
}

RunResult LoginManager::run_beside(const std::vector<std::string> &argv, const Env &env, int timeout_ms)
{
  if (!lm_private_namespace() || launcher_ == nullptr)
    return run(argv, env, timeout_ms);
  // The namespace's first process is the launcher's only child.
  pid_t init = 0;
  for (pid_t pid : all_pids())
    if (ppid_of(pid) == launcher_->pid())
      init = pid;
  // Joining both the process and the mount namespace gives the program the pids and the /proc that
  // the login manager sees.
  std::vector<std::string> full = {Nsenter, "-t", std::to_string(init), "-p", "-m", "--"};
  full.insert(full.end(), argv.begin(), argv.end());
  return run(full, env, timeout_ms);
}

bool LoginManager::terminate(int timeout_ms)
{
  if (!running())
    return true;
  kill(pid_, SIGTERM);
  bool ended = wait_until([this] { return !pid_alive(pid_); }, timeout_ms);
  // Without a namespace the detached process was handed to this one as subreaper, so its zombie is
  // collected here. The launcher and its output stay until stop().
  if (ended && !lm_private_namespace())
    waitpid(pid_, nullptr, WNOHANG);
  return ended;
}

void LoginManager::stop()
{
  if (running()) {
    kill(pid_, SIGTERM);
    if (!wait_until([this] { return !pid_alive(pid_); }, 3000))
      kill(pid_, SIGKILL);
  }
  // The check for a positive pid_ matters: waitpid(0) would wait for any child in the process
  // group, such as the launcher. Blocking is fine here, as SIGKILL has been sent if SIGTERM did
  // not do.
  if (pid_ > 0 && !lm_private_namespace())
    waitpid(pid_, nullptr, 0);
  pid_ = 0;
  // The entry goes before port_ is cleared, since port_ is its key.
  key_files().erase(port_);
  port_ = 0;
  if (launcher_ != nullptr) {
    // The namespace's first process ignores SIGTERM from outside; killing
    // the launcher takes the whole namespace down (--kill-child).
    if (lm_private_namespace())
      launcher_->signal(SIGKILL);
    launcher_->stop(1000);
    // A sanitizer report of the login manager fails the test that ran it.
    const std::string e = launcher_->err();
    for (const char *mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
      if (e.find(mark) != std::string::npos)
        ADD_FAILURE() << "quarn_lm: " << e;
    delete launcher_;
    launcher_ = nullptr;
  }
}

// ---------------------------------------------------------------- LmConnection

LmConnection::~LmConnection()
{
  close();
}

bool LmConnection::open(int port, int timeout_ms)
{
  close();
  // Kept for prove(), which looks up the installation key by this port.
  port_ = port;
  sock_ = connect_loopback(port, timeout_ms);
  return greeted();
}

bool LmConnection::open_from(const std::string &from, const std::string &to, int port)
{
  close();
  port_ = port;
  sock_ = connect_from(from, to, port);
  return greeted();
}

// The connection owns the socket from here on: close() and the destructor close it.
bool LmConnection::adopt(int sock)
{
  close();
  sock_ = sock;
  return greeted();
}

bool LmConnection::greeted(bool connected)
{
  if (!connected) {
    close();
    return false;
  }
  if (sock_ < 0)
    return false;
  int one = 1;
  // Requests go out as several small messages; without this the kernel could hold one back until
  // the previous one is acknowledged.
  setsockopt(sock_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval tv{10, 0};
  // A send or receive that makes no progress for ten seconds fails instead of blocking on.
  setsockopt(sock_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(sock_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  info_t info;
  if (recv_response(sock_, &info) != 0)
    return false;
  welcome_kind_ = info.nature;
  welcome_ = info.num;
  return true;
}

void LmConnection::close()
{
  if (sock_ < 0)
    return;
  // When the login manager closed first, its end would wait in TIME_WAIT
  // and keep a later test's listener off that port; a reset ends it.
  pollfd p{sock_, POLLIN | POLLRDHUP, 0};
  char byte;
  // A hang-up flag or an end of file seen by peeking shows that the peer closed first. Unread data
  // without a hang-up leaves the ordinary close in place.
  if (poll(&p, 1, 0) == 1 &&
      ((p.revents & (POLLRDHUP | POLLHUP)) != 0 || recv(sock_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)) {
    // Lingering switched on with a time of zero makes close send a reset instead of the normal
    // ending.
    linger l{1, 0};
    setsockopt(sock_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  ::close(sock_);
  sock_ = -1;
}

int LmConnection::request(int code, int num)
{
  return send_request(sock_, request_t{static_cast<request_type_t>(code), num, 0, 0});
}

int LmConnection::send_num(int value)
{
  return qn_send_num(sock_, NUMERIC_RESPONSE, value);
}

int LmConnection::send_string(const std::string &text)
{
  return qn_send_string(sock_, text.c_str());
}

int LmConnection::send_null_string(const char *text)
{
  return qn_send_null_string(sock_, text);
}

int LmConnection::recv_num(int *value)
{
  info_type_t nature;
  int32_t v = 0;
  int r = qn_recv_num(sock_, &nature, &v);
  *value = v;
  return r;
}

int LmConnection::recv_string(std::string *text)
{
  // The receive call allocates the string and it is freed here; a null one becomes an empty text.
  char *s = nullptr;
  int r = qn_recv_string(sock_, &s);
  *text = s != nullptr ? s : "";
  free(s);
  return r;
}

int LmConnection::recv_null_string(std::string *text, bool *is_null)
{
  char *s = nullptr;
  int r = qn_recv_null_string(sock_, &s);
  *is_null = s == nullptr;
  *text = s != nullptr ? s : "";
  free(s);
  return r;
}

int LmConnection::recv_array(std::vector<std::string> *lines)
{
  char **array = nullptr;
  int32_t count = 0;
  int r = qn_recv_string_array(sock_, &array, &count);
  lines->clear();
  for (int i = 0; array != nullptr && i < count; i++)
    lines->push_back(array[i]);
  qn_free_string_array(array);
  return r;
}

int LmConnection::subscribe(const std::string &identity, int *second, std::string *reason)
{
  int answer = -1;
  if (request(SUBSCRIBE) != 0 || send_string(identity) != 0 || recv_num(&answer) != 0)
    return -1;
  int extra = 0;
  std::string text;
  // What follows depends on the answer: a number after 0, a text after anything else. It is read
  // even when the caller passed no pointer for it, or the next receive would start in the middle
  // of this reply.
  if (answer == 0 ? recv_num(&extra) != 0 : recv_string(&text) != 0)
    return -1;
  if (second != nullptr)
    *second = extra;
  if (reason != nullptr)
    *reason = text;
  return answer;
}

int LmConnection::admin_subscribe(const std::string &identity, int flag, int *mode, std::string *reason)
{
  int answer = -1;
  if (request(ADMIN_SUBSCRIBE) != 0 || send_string(identity) != 0 || recv_num(&answer) != 0)
    return -1;
  // A refusal ends the exchange with a text. After an acceptance the mode arrives first and the
  // flag is sent back, so these two steps cannot be swapped.
  if (answer != 0) {
    std::string text;
    if (recv_string(&text) != 0)
      return -1;
    if (reason != nullptr)
      *reason = text;
    return answer;
  }
  int m = -1;
  if (recv_num(&m) != 0 || send_num(flag) != 0)
    return -1;
  if (mode != nullptr)
    *mode = m;
  return 0;
}

int LmConnection::identify(const std::string &registration)
{
  int number = -1;
  if (request(IDENTIFY) != 0 || send_string(registration) != 0 || recv_num(&number) != 0)
    return -1;
  return number;
}

int LmConnection::announce(const std::string &universe, const std::string &hosts, int port, int kid, int inode)
{
  // The fields go out in a fixed order, and the first failure skips the rest and is returned.
  int r = request(SET_DB_SERVER_INFO);
  if (r == 0)
    r = send_null_string(universe.c_str());
  if (r == 0)
    r = send_null_string(hosts.c_str());
  if (r == 0)
    r = send_num(port);
  if (r == 0)
    r = send_num(kid);
  if (r == 0)
    r = send_num(inode);
  return r;
}

int LmConnection::prove(const std::string &universe, std::string *text)
{
  auto file = key_files().find(port_);
  qn_installation_key key;
  std::string said;
  if (file != key_files().end() && read_installation_key(file->second, &key, &said) != 0)
    ADD_FAILURE() << "the installation key " << file->second << ": " << said;
  // Without a key of its login manager, a key of all zeros: a proof that fails.
  const int r = prove_db_server(sock_, key, universe.c_str(), &said);
  if (text != nullptr)
    *text = said;
  // Answers from 0 to QN_PROOF_NOT_ACCEPTED pass through; a result outside that range is a failed
  // transfer and becomes -1.
  return r >= 0 && r <= QN_PROOF_NOT_ACCEPTED ? r : -1;
}

int LmConnection::de_register(const std::string &pattern)
{
  // No answer is read; a sync() afterwards shows that the request was served.
  int r = request(DE_REGISTER);
  return r != 0 ? r : send_string(pattern);
}

int LmConnection::sync()
{
  int n = 0;
  // The count in the reply is dropped; its arrival is what matters.
  int r = request(HOW_MANY_OTHER_CLIENTS);
  return r != 0 ? r : recv_num(&n);
}

std::vector<std::string> LmConnection::clients()
{
  std::vector<std::string> lines;
  // A failed transfer also gives an empty list, so a caller cannot tell it from having no clients.
  if (request(GIMME_CLIENTS) != 0 || recv_array(&lines) != 0)
    lines.clear();
  return lines;
}

int LmConnection::recv_byte(int timeout_ms)
{
  pollfd p{sock_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) != 1)
    return -1;
  // Unsigned, so that a byte of 0xFF comes back as 255 and not as the -1 of a failure.
  unsigned char b = 0;
  return recv(sock_, &b, 1, 0) == 1 ? b : -1;
}

bool LmConnection::closed_by_peer(int timeout_ms)
{
  return wait_until(
      [this] {
        pollfd p{sock_, POLLIN, 0};
        if (poll(&p, 1, 50) != 1)
          return false;
        char buf[4096];
        // Data still arriving is read and thrown away until the end of file shows. An error such
        // as a reset counts as closed too.
        ssize_t n = recv(sock_, buf, sizeof buf, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
      },
      timeout_ms, 0);
}

bool LmConnection::quiet(int timeout_ms)
{
  pollfd p{sock_, POLLIN, 0};
  // A peer that closes makes the socket readable, so that is not quiet either.
  return poll(&p, 1, timeout_ms) == 0;
}

bool read_monitor_message(LmConnection &monitor, MonitorMessage *m, int timeout_ms)
{
  // timeout_ms bounds the wait for the notice byte alone; the fields after it fall under the
  // socket's own receive timeout. They are read in wire order, and after a failure the later ones
  // keep their old values.
  m->byte = monitor.recv_byte(timeout_ms);
  if (m->byte < 0)
    return false;
  return monitor.recv_num(&m->connections) == 0 && monitor.recv_num(&m->issues) == 0 &&
         monitor.recv_num(&m->versions) == 0 && monitor.recv_num(&m->threads) == 0 &&
         monitor.recv_num(&m->others) == 0 && monitor.recv_array(&m->clients) == 0;
}

// ---------------------------------------------------------------- ServerStandIn

ServerStandIn::ServerStandIn(const std::string &address) : address_(address)
{
  // Close-on-exec keeps programs started by the test from inheriting the listener, which would
  // hold its port open.
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  if (fd_ < 0 || inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
      bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd_, 16) != 0) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
    return;
  }
  // The port was left at 0 in the bind, so the kernel chose a free one and it has to be asked for.
  socklen_t len = sizeof a;
  getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
  port_ = ntohs(a.sin_port);
}

ServerStandIn::~ServerStandIn()
{
  for (int fd : kept_)
    ::close(fd);
  if (fd_ >= 0)
    ::close(fd_);
}

int ServerStandIn::waiting(int timeout_ms)
{
  pollfd p{fd_, POLLIN, 0};
  // poll tells that the listener is ready, not how many wait: 1 means at least one connection.
  return fd_ >= 0 && poll(&p, 1, timeout_ms) == 1 ? 1 : 0;
}

bool ServerStandIn::answer(bool greet, int timeout_ms)
{
  if (!waiting(timeout_ms))
    return false;
  int c = accept(fd_, nullptr, nullptr);
  if (c < 0)
    return false;
  if (!greet) {
    // Kept open until the destructor, so the peer sees neither a greeting nor an end of file.
    kept_.push_back(c);
    return true;
  }
  bool sent = qn_send_num(c, WELCOME_ABOARD, c) == 0 && qn_send_num(c, NUMERIC_RESPONSE, 4711) == 0;
  ::close(c);
  return sent;
}

std::string lm_server_identity(const std::string &universe)
{
  // For universe "/u" and process 4242 this gives "qntesthost /u qn_server 4242 v5.4 0".
  return "qntesthost " + universe + " qn_server " + std::to_string(getpid()) + " v5.4 0";
}

bool become_server(LmConnection &c, ServerStandIn &stand_in, const std::string &universe, int kid, int inode)
{
  return stand_in.ok() && c.subscribe(lm_server_identity(universe)) == 0 &&
         c.announce(universe, stand_in.address(), stand_in.port(), kid, inode) == 0 && c.prove(universe) == 0 &&
         stand_in.answer() && c.sync() == 0;
}

std::string lm_identity(const std::string &program, const std::string &version)
{
  return "qntesthost /tmp/universe " + program + " " + std::to_string(getpid()) + " " + version + " 0";
}

} // namespace qntest
