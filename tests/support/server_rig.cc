/*
 * Runs the login manager and the central server as real processes over a temporary universe, and
 * speaks the server's wire protocol to them. ServerRig starts them, the login manager first if a
 * test wants one, since start_server then waits for the registration there; it reads the ports
 * from the status file and finds the kid and the daemons through /proc. A WireClient holds raw
 * sockets of its own to the server and the kid, whereas join_server and leave_server connect this
 * whole process through the client library.
 */
#include "server_rig.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "private_network.h"
#include "qn_connect.h"
#include "qn_server_conn.h"
#include "qn_session.h"

namespace qntest {

ServerRig::ServerRig(const std::string &universe_leaf)
{
  universe = universe_leaf.empty() ? u.universe : u.root() + "/" + universe_leaf;
  make_dirs(universe + "/DOMAIN_01");
  env = u.env();
  env.set("QUARN_UNIVERSE_DIR", universe).set("QUARN_ALTERNATE_HOSTNAME", "localhost");
  write_file(universe + "/DB_Compatibility", "# capabilities\nVCSD\n");
  std::error_code ec;
  std::filesystem::create_symlink(bin("quarn"), u.home + "/bin/quarn", ec);
}

ServerRig::~ServerRig()
{
  stop_server();
  if (lm_)
    lm_->stop();
}

bool ServerRig::start_lm(const std::vector<std::pair<std::string, std::string>> &lm_env,
                         const std::vector<std::string> &options)
{
  lm_ = std::make_unique<LoginManager>(u);
  for (const auto &[k, v] : lm_settings)
    lm_->env().set(k, v);
  for (const auto &[k, v] : lm_env)
    lm_->env().set(k, v);
  return lm_->start(options);
}

namespace {

// Whether a connection to the port was closed by its peer and is not yet
// let go by the listener's program (CLOSE_WAIT in the kernel's table).
bool peer_closed_connection(int port)
{
  std::istringstream table(read_file("/proc/self/net/tcp"));
  std::string line;
  std::getline(table, line);
  // The table writes ports as four hex digits: 8080 gives :1F90, which matches the last five
  // characters of a local address such as 0100007F:1F90.
  char local_port[8];
  snprintf(local_port, sizeof local_port, ":%04X", port);
  while (std::getline(table, line)) {
    char local[64] = {}, remote[64] = {};
    unsigned state = 0;
    if (sscanf(line.c_str(), " %*u: %63s %63s %x", local, remote, &state) == 3 && state == 0x08 &&
        std::string(local).size() > 5 && std::string(local).substr(std::string(local).size() - 5) == local_port)
      return true;
  }
  return false;
}

} // namespace

bool ServerRig::start_server(int timeout_ms)
{
  std::vector<std::string> argv{bin("qn_server")};
  argv.insert(argv.end(), server_options.begin(), server_options.end());
  server_ = std::make_unique<Process>(argv, env, u.root());
  if (!server_->start())
    return false;
  // Waiting also ends when the server dies, so a failed start returns early instead of using up
  // the timeout.
  if (!wait_until(
          [this] { return server_->out().find("ready to serve!") != std::string::npos || !server_->running(); },
          timeout_ms) ||
      !server_->running())
    return false;
  if (lm_ && lm_->running()) {
    // The login manager checks the server's announcement by connecting
    // back. Once it has, and the server has let that connection go, a
    // test's connections get the server's sockets in their order.
    wait_until(
        [this] {
          // Each try asks over a new connection whether the universe is served; any failure on the
          // way just means another try.
          LmConnection c;
          int served = -1;
          return c.open(lm_->port()) && c.request(GET_DB_SERVER_INFO) == 0 &&
                 c.send_null_string(universe.c_str()) == 0 && c.recv_num(&served) == 0 && served == 1;
        },
        timeout_ms);
    wait_until([this] { return !peer_closed_connection(server_port()); }, timeout_ms);
  }
  // The two waits above do not decide the result: a server that still runs counts as started.
  return server_->running();
}

RunResult ServerRig::run_server(const Env &e, int timeout_ms)
{
  // A separate run whose result is returned; server_, env and server_options play no part in it.
  return run({bin("qn_server")}, e, timeout_ms, "", u.root());
}

void ServerRig::stop_server()
{
  if (server_)
    server_->stop(5000);
}

std::string ServerRig::group(const std::string &name)
{
  std::string g = universe + "/DOMAIN_01/" + name;
  for (const char *sub : {"Archive", "History", "Info", "Tables", "Latest"})
    make_dirs(g + "/" + sub);
  // A table already there is kept, so a test can write its own before calling this, and a second
  // call does not overwrite it.
  if (!file_exists(g + "/Tables/Attributes"))
    write_file(g + "/Tables/Attributes", name.rfind("++ISSUES++", 0) == 0 ? "TEXT_FIELD\tTitle\t40\n" : "");
  // No report scripts (the Issues program asks about a missing table).
  if (!file_exists(g + "/Tables/Reports"))
    write_file(g + "/Tables/Reports", "");
  return g;
}

namespace {

int status_value(const std::string &file, const std::string &key)
{
  std::string text = read_file(file);
  size_t at = text.find(key + ":\t");
  // The 2 skips the colon and the tab. A missing key gives 0, which callers that wait take as not
  // written yet.
  return at == std::string::npos ? 0 : atoi(text.c_str() + at + key.size() + 2);
}

} // namespace

int ServerRig::server_port() const
{
  return status_value(status_file(), "QUARN_PORT_NUMBER");
}

int ServerRig::kid_port() const
{
  return status_value(status_file(), "QUARN_KID_NUMBER");
}

std::vector<int> children_named(int parent, const std::string &name)
{
  std::vector<int> out;
  DIR *d = opendir("/proc");
  while (struct dirent *e = d ? readdir(d) : nullptr) {
    int pid = atoi(e->d_name);
    if (pid <= 0)
      continue;
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The name stands in parentheses and may hold some itself, so the fields are read from after
    // the last one: in 42 (server_kid) S 7, the state is S and the parent 7.
    size_t close_paren = stat.rfind(')');
    char state;
    int ppid = 0;
    if (close_paren == std::string::npos || sscanf(stat.c_str() + close_paren + 1, " %c %d", &state, &ppid) != 2)
      continue;
    if (ppid == parent && stat.find("(" + name + ")") != std::string::npos && pid_alive(pid))
      out.push_back(pid);
  }
  if (d)
    closedir(d);
  return out;
}

namespace {

// Whether the process holds an established TCP connection to the port on
// this host.
bool connected_to(int pid, int port)
{
  const std::string proc = "/proc/" + std::to_string(pid);
  std::set<std::string> inodes;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(proc + "/fd", ec)) {
    // A descriptor can go away between listing and reading; ec then skips it. A link
    // socket:[12345] has 14 characters, so substr(8, 5) yields the inode 12345.
    std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && target.rfind("socket:[", 0) == 0)
      inodes.insert(target.substr(8, target.size() - 9));
  }
  // Rows: sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
  for (const char *table : {"/net/tcp", "/net/tcp6"}) {
    std::istringstream rows(read_file(proc + table));
    std::string row;
    std::getline(rows, row);
    while (std::getline(rows, row)) {
      std::istringstream f(row);
      std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
      if (!(f >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode))
        continue;
      size_t colon = remote.rfind(':');
      // State 01 is ESTABLISHED, and the port is hexadecimal. The inode ties the row to the
      // process, as the table lists the sockets of its whole network namespace.
      if (state == "01" && colon != std::string::npos &&
          strtol(remote.c_str() + colon + 1, nullptr, 16) == port && inodes.count(inode) != 0)
        return true;
    }
  }
  return false;
}

} // namespace

int ServerRig::kid_pid()
{
  if (!server_)
    return 0;
  std::vector<int> kids = children_named(server_->pid(), "server_kid");
  return kids.empty() ? 0 : kids.back();
}

std::vector<int> ServerRig::daemon_pids()
{
  int kid = kid_pid();
  return kid > 0 ? children_named(kid, "qn_vcsd") : std::vector<int>{};
}

bool ServerRig::daemons_connected(int count)
{
  return wait_until([&] {
    std::vector<int> pids = daemon_pids();
    // The number must match exactly; the list is read anew at each try, so daemons still starting
    // or ending only delay the answer.
    if (static_cast<int>(pids.size()) != count)
      return false;
    for (int pid : pids)
      if (!connected_to(pid, server_port()))
        return false;
    return true;
  });
}

bool ServerRig::settled(WireClient *own)
{
  if (!daemons_connected())
    return false;
  // With own, the same open connection asks each time; without it, each try opens a probe that
  // closes again at the end of the try.
  return wait_until([&] {
    WireClient probe;
    WireClient *c = own != nullptr ? own : &probe;
    if (own == nullptr && !probe.open(server_port()))
      return false;
    int n = 0;
    return c->request(HOW_MANY_OTHER_CLIENTS) == 0 && c->recv_num(&n) == 0 && n == 1;
  });
}

std::vector<int> ServerRig::daemons_ready(int count)
{
  // A request finds an idle daemon or waits for the next one to join. The
  // borrowers are identified programs that need no registration, so the
  // login manager's list stays the test's.
  std::vector<WireClient> clients(static_cast<size_t>(count));
  std::vector<int> ports;
  // All daemons are borrowed before one is given back, so that no daemon answers for two clients.
  // On a failure the clients' destructors close the connections.
  for (WireClient &c : clients) {
    int port = 0;
    std::string addr;
    if (!c.open(server_port()) || c.identify(identity("QuarnGroupServerAgent", 9000 + c.welcome())) != 1)
      return {};
    // The server refuses a request still queued after 30 s.
    timeval tv{40, 0};
    setsockopt(c.sock(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (c.request(REQ_VCS_DAEMON) != 0 || c.recv_num(&port) != 0 ||
        c.recv_string(&addr) != 0 || port <= 0)
      return {};
    ports.push_back(port);
  }
  for (WireClient &c : clients)
    if (c.request(REL_VCS_DAEMON) != 0)
      return {};
  return ports;
}

// ---------------------------------------------------------------- WireClient

namespace {

void bound(int sock)
{
  // Turns a server that never answers into a failed call instead of a hanging test.
  timeval tv{10, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

} // namespace

WireClient::~WireClient()
{
  close();
}

bool WireClient::open(int port)
{
  sock_ = connect_loopback(port);
  return greeted();
}

bool WireClient::open_from(const std::string &from, const std::string &to, int port)
{
  sock_ = connect_from(from, to, port);
  return greeted();
}

bool WireClient::adopt(int sock)
{
  // This object takes over the socket and closes it later; earlier sockets, the kid's included,
  // are closed first.
  close();
  sock_ = sock;
  return greeted();
}

bool WireClient::greeted()
{
  if (sock_ < 0)
    return false;
  bound(sock_);
  info_type_t nature;
  int32_t num;
  // The server speaks first, with two numbers: the welcome, whose kind is kept as well, and then
  // the inode. Left unread, they would be taken for the first request's answer.
  if (qn_recv_num(sock_, &nature, &num) != 0)
    return false;
  welcome_kind_ = nature;
  welcome_ = num;
  if (qn_recv_num(sock_, &nature, &num) != 0)
    return false;
  inode_ = num;
  return true;
}

void WireClient::close()
{
  if (sock_ >= 0)
    ::close(sock_);
  if (kid_ >= 0)
    ::close(kid_);
  sock_ = kid_ = -1;
}

int WireClient::request(int code, int num, long sec, long inc)
{
  request_t r{};
  r.nature = static_cast<request_type_t>(code);
  r.num = num;
  r.time_stamp_sec = sec;
  r.time_stamp_inc = inc;
  return send_request(sock_, r);
}

int WireClient::send_num(int value)
{
  return qn_send_num(sock_, NUMERIC_RESPONSE, value);
}

int WireClient::send_string(const std::string &text)
{
  return qn_send_string(sock_, text.c_str());
}

int WireClient::recv_num(int *value)
{
  info_type_t nature;
  int32_t num = 0;
  int ret = qn_recv_num(sock_, &nature, &num);
  *value = num;
  return ret;
}

int WireClient::recv_string(std::string *text)
{
  char *s = nullptr;
  int ret = qn_recv_string(sock_, &s);
  *text = s ? s : "";
  free(s);
  return ret;
}

int WireClient::recv_array(std::vector<std::string> *lines)
{
  char **a = nullptr;
  int32_t n = 0;
  int ret = qn_recv_string_array(sock_, &a, &n);
  lines->clear();
  for (int i = 0; a != nullptr && i < n; i++)
    lines->push_back(a[i] ? a[i] : "");
  qn_free_string_array(a);
  return ret;
}

// Returns the server's number, with 0 for a refusal, or -1 when sending or receiving failed.
int WireClient::identify(const std::string &id, std::string *reason, int code)
{
  if (request(code) != 0 || send_string(id) != 0)
    return -1;
  int n = -1;
  if (recv_num(&n) != 0)
    return -1;
  if (n == 0) {
    // The refusal's text is read even if the caller does not want it; left in the stream, it would
    // be taken for the next answer.
    std::string text;
    if (recv_string(&text) != 0)
      return -1;
    if (reason)
      *reason = text;
  }
  return n;
}

bool WireClient::closed_by_peer(int timeout_ms)
{
  pollfd p{sock_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) != 1)
    return false;
  char buf[256];
  for (;;) {
    ssize_t n = recv(sock_, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0)
      return true;
    // What the peer sent before closing has been read and dropped by now. If nothing is left and
    // the connection is still open, recv fails with EAGAIN and the answer is false.
    if (n < 0)
      return errno == ECONNRESET;
  }
}

bool WireClient::open_kid(int port, const std::string &id)
{
  kid_ = connect_loopback(port);
  if (kid_ < 0)
    return false;
  bound(kid_);
  // Unlike in greeted, nothing is read before the request goes out. Any number in answer counts as
  // success; its value is not looked at.
  request_t r{};
  r.nature = IDENTIFY;
  info_type_t nature;
  int32_t num = 0;
  return send_request(kid_, r) == 0 && qn_send_string(kid_, id.c_str()) == 0 && qn_recv_num(kid_, &nature, &num) == 0;
}

int WireClient::kid_byte(int timeout_ms)
{
  pollfd p{kid_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) != 1)
    return -1;
  // Unsigned, so the byte 0xFF comes back as 255 and stays apart from the -1 for a timeout, a
  // close or an error.
  unsigned char b;
  return recv(kid_, &b, 1, 0) == 1 ? b : -1;
}

std::string join_server(ServerRig &rig, const char *program)
{
  if (!wait_until([&] { return rig.kid_port() != 0; }))
    return "server_kid did not start";
  struct stat st;
  if (stat(rig.status_file().c_str(), &st) != 0)
    return "no " + rig.status_file();
  int r = connect_server("127.0.0.1", rig.server_port(), rig.kid_port(), static_cast<int>(st.st_ino));
  if (r != 0)
    return "connect_server: " + std::to_string(r);
  char *err = nullptr;
  r = qn_identify(program, &err);
  std::string why = r != 0 ? "qn_identify: " + std::to_string(r) + " " + (err != nullptr ? err : "") : "";
  free(err);
  timeval tv{60, 0};
  setsockopt(server_socket(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return why;
}

void leave_server()
{
  // Keeps what the disconnect writes to stderr out of the test's output. Only one capture can be
  // open at a time, so do not call this while the test captures stderr itself.
  testing::internal::CaptureStderr();
  disconnect_server();
  testing::internal::GetCapturedStderr();
}

std::string identity(const std::string &program, int pid, const std::string &user, const std::string &host,
                     const std::string &version)
{
  // Yields, for example, hostA tester Issues 42 1.0 0: host, user, program, pid and version, in
  // that order, then a fixed 0.
  return host + " " + user + " " + program + " " + std::to_string(pid) + " " + version + " 0";
}

} // namespace qntest
