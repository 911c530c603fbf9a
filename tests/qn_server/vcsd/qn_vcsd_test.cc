// The version-control daemon against a test listener that acts as the
// central server and server_kid: it listens on its server's address,
// identifies on both connections as "qn_vcsd", registers its port, sends a
// heartbeat, serves only the client it is lent to (saying nothing on
// connecting), and ends with its server connection or its parent.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client_server.h"
#include "qn_cipher.h"
#include "qn_daemon.h"
#include "kid_driver.h"
#include "hex_text.h"
#include "private_network.h"
#include "peer_listen.h"
#include "qn_test_support.h"
#include "sock_transfer.h"
#include "stall_peer.h"

using namespace qntest;

namespace {

const char Test_user[] = "vcsd_tester";

std::string request_bytes(int32_t code, int32_t num = 0)
{
  std::string out(24, '\0');
  for (int i = 0; i < 4; i++) {
    out[i] = static_cast<char>(static_cast<uint32_t>(code) >> (24 - 8 * i));
    out[4 + i] = static_cast<char>(static_cast<uint32_t>(num) >> (24 - 8 * i));
  }
  return out;
}

std::string number_bytes(int32_t n)
{
  std::string out(16, '\0');
  uint32_t kind = NUMERIC_RESPONSE, v = static_cast<uint32_t>(n);
  for (int i = 0; i < 4; i++) {
    out[i] = static_cast<char>(kind >> (24 - 8 * i));
    out[4 + i] = static_cast<char>(v >> (24 - 8 * i));
  }
  return out;
}

std::string read_exact(int fd, size_t n)
{
  std::string out;
  char buf[4096];
  while (out.size() < n) {
    ssize_t r = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (r <= 0)
      break;
    out.append(buf, static_cast<size_t>(r));
  }
  return out;
}

// Nothing arrives within the wait.
bool silent(int fd, int ms)
{
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 0;
}

// The peer closed the connection without sending a byte.
bool closed_unanswered(int fd, int ms = 10000)
{
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) != 1)
    return false;
  char b;
  ssize_t n = recv(fd, &b, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// A connection whose receives give up after ten seconds.
int bounded(int fd)
{
  timeval tv{10, 0};
  if (fd > 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// STAT_REQ of a directory answered with success and a directory's mode.
bool stat_served(int c, const std::string &dir)
{
  if (send_request(c, request_t{STAT_REQ, 0, 0, 0}) != 0 || qn_send_null_string(c, dir.c_str()) != 0)
    return false;
  int32_t fields[12];
  for (int32_t &f : fields) {
    info_type_t nature;
    if (qn_recv_num(c, &nature, &f) != 0)
      return false;
  }
  return fields[0] == 0 && S_ISDIR(static_cast<mode_t>(fields[3]));
}

class Listener {
 public:
  explicit Listener(int port) : fd_(peer_listen(port)) {}
  ~Listener()
  {
    if (fd_ >= 0)
      close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // A connection within the wait (-1 when none came), with a bound on
  // every read from it.
  int accept_one(int ms = 20000) { return accept_within(fd_, ms); }
 private:
  int fd_ = -1;
};

// Holds a port so that a listener cannot have it.
class BusyPort {
 public:
  explicit BusyPort(int port) : l_(port) {}
  bool ok() const { return l_.ok(); }
 private:
  Listener l_;
};

// The central server and server_kid as the daemon meets them.
class FakeServer {
 public:
  FakeServer() : ports_(2), server_(ports_.base()), kid_(ports_.base() + 1) {}
  ~FakeServer()
  {
    for (int fd : {s_, k_})
      if (fd >= 0)
        close(fd);
  }
  bool ok() const { return server_.ok() && kid_.ok(); }
  int port() const { return ports_.base(); }
  int kid_port() const { return ports_.base() + 1; }
  int s() const { return s_; }

  // The daemon's command line: its first port and the four other words.
  std::vector<std::string> argv(int first_port) const
  {
    return {bin("qn_vcsd"), std::to_string(first_port), "127.0.0.1", std::to_string(port()),
            std::to_string(kid_port()), "0"};
  }

  // Greets the daemon, takes its identity on both connections (answering
  // the given numbers) and returns it; empty when a step failed.
  std::string greet_and_identify(int32_t server_answer = 3, const std::string &reason = "")
  {
    s_ = server_.accept_one();
    k_ = kid_.accept_one();
    if (s_ < 0 || k_ < 0)
      return "";
    // The inode is not the daemon's concern: it never compares it.
    if (qn_send_num(s_, WELCOME_ABOARD, 3) != 0 || qn_send_num(s_, NUMERIC_RESPONSE, 0x5eed) != 0)
      return "";
    std::string id = take_identity(s_);
    if (id.empty() || qn_send_num(s_, NUMERIC_RESPONSE, server_answer) != 0)
      return "";
    if (server_answer == 0)
      return qn_send_string(s_, reason.c_str()) == 0 ? id : "";
    std::string kid_id = take_identity(k_);
    if (kid_id != id || qn_send_num(k_, NUMERIC_RESPONSE, 9) != 0)
      return "";
    return id;
  }

  // The registration and the first heartbeat, byte for byte.
  std::string registration() { return read_exact(s_, 24 + 16 + 24); }

  void close_server_connection()
  {
    close(s_);
    s_ = -1;
  }

  // The lend record: the addresses the borrower may connect from, its user
  // and whether it runs as root or the owner here.
  bool lend(const std::vector<std::string> &from = {"127.0.0.1"}, const std::string &user = Test_user,
            int privileged = 1)
  {
    std::vector<const char *> array;
    for (const std::string &a : from)
      array.push_back(a.c_str());
    array.push_back(nullptr);
    return send_request(s_, request_t{VCSD_LEND, 0, 0, 0}) == 0 && qn_send_string_array(s_, array.data()) == 0 &&
           qn_send_string(s_, user.c_str()) == 0 && qn_send_num(s_, NUMERIC_RESPONSE, privileged) == 0;
  }
  bool give_back() { return send_request(s_, request_t{VCSD_RETURN, 0, 0, 0}) == 0; }

 private:
  static std::string take_identity(int fd)
  {
    request_t req{};
    char *id = nullptr;
    if (recv_request(fd, &req) != 0 || req.nature != IDENTIFY || req.num != 0 || qn_recv_string(fd, &id) != 0) {
      free(id);
      return "";
    }
    std::string out = id;
    free(id);
    return out;
  }

  PortBlock ports_;
  Listener server_;
  Listener kid_;
  int s_ = -1;
  int k_ = -1;
};

std::vector<std::string> words(const std::string &text)
{
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;)
    out.push_back(w);
  return out;
}

Env daemon_env(const TempUniverse &u)
{
  Env env = u.env();
  env.set("USER", Test_user);
  return env;
}

std::string work_dir(const TempUniverse &u, pid_t pid)
{
  return u.tmp + "/QNTMP_" + std::string(Test_user) + "." + std::to_string(pid);
}

TEST(QnVcsd, StartsRegistersServesAndEndsWithTheServer)
{
  TempUniverse u;
  FakeServer server;
  ASSERT_TRUE(server.ok());
  PortBlock own(1);
  Process vcsd(server.argv(own.base()), daemon_env(u));
  ASSERT_TRUE(vcsd.start());

  std::string id = server.greet_and_identify();
  ASSERT_FALSE(id.empty()) << vcsd.err();
  std::vector<std::string> w = words(id);
  ASSERT_EQ(w.size(), 6u) << id;
  EXPECT_EQ(w[1], Test_user);
  EXPECT_EQ(w[2], "qn_vcsd");
  EXPECT_EQ(w[3], std::to_string(vcsd.pid()));
  EXPECT_EQ(w[4], "v5.4");
  EXPECT_EQ(w[5], "0");
  EXPECT_EQ(hex(server.registration()),
            hex(request_bytes(SET_VCS_DAEMON_INFO) + number_bytes(own.base()) + request_bytes(HEARTBEAT)));
  EXPECT_TRUE(file_exists(work_dir(u, vcsd.pid())));

  // The client it is lent to gets nothing on connecting, and is served.
  ASSERT_TRUE(server.lend());
  int c = bounded(connect_loopback(own.base()));
  ASSERT_GT(c, 0);
  EXPECT_TRUE(silent(c, 300));
  EXPECT_TRUE(stat_served(c, u.universe));
  EXPECT_TRUE(silent(server.s(), 100)); // a client's request is no business of the server

  // The server lets the daemon go; the client still connected is counted.
  server.close_server_connection();
  ASSERT_TRUE(vcsd.wait(20000));
  EXPECT_EQ(vcsd.exit_status(), 0) << vcsd.err();
  EXPECT_NE(vcsd.err().find("Vcsd [" + std::to_string(vcsd.pid()) + "]: handle_vcs_incoming(), [1] Clients still connected!\n"),
            std::string::npos)
      << vcsd.err();
  EXPECT_FALSE(file_exists(work_dir(u, vcsd.pid())));
  close(c);
}

// A busy first port moves the listener 11 higher, and that port is the one
// the server is told.
TEST(QnVcsd, BusyPortMovesElevenHigher)
{
  TempUniverse u;
  FakeServer server;
  ASSERT_TRUE(server.ok());
  PortBlock own(12);
  BusyPort busy(own.base());
  ASSERT_TRUE(busy.ok());
  Process vcsd(server.argv(own.base()), daemon_env(u));
  ASSERT_TRUE(vcsd.start());
  ASSERT_FALSE(server.greet_and_identify().empty()) << vcsd.err();
  std::string reg = server.registration();
  EXPECT_EQ(hex(reg.substr(24, 16)), hex(number_bytes(own.base() + 11)));
  int c = connect_loopback(own.base() + 11);
  EXPECT_GT(c, 0);
  if (c > 0)
    close(c);
  server.close_server_connection();
  ASSERT_TRUE(vcsd.wait(20000));
  EXPECT_EQ(vcsd.exit_status(), 0);
}

TEST(QnVcsd, EndsWhenItsParentIsGone)
{
  TempUniverse u;
  FakeServer server;
  ASSERT_TRUE(server.ok());
  PortBlock own(1);
  std::vector<std::string> argv = server.argv(own.base());
  argv.insert(argv.begin(), {bin("qn_parent_probe"), "run"});
  Process parent(argv, daemon_env(u));
  ASSERT_TRUE(parent.start());
  ASSERT_TRUE(parent.wait_for_out("child "));
  ASSERT_TRUE(wait_until([&] { return parent.out().find('\n') != std::string::npos; }));
  pid_t pid = static_cast<pid_t>(std::stol(parent.out().substr(6)));
  parent.adopt(pid);
  ASSERT_FALSE(server.greet_and_identify().empty()) << parent.err();
  ASSERT_EQ(server.registration().size(), 64u);
  parent.signal(SIGKILL);
  EXPECT_TRUE(wait_until([&] { return !pid_alive(pid); }));
  EXPECT_TRUE(wait_until([&] { return !file_exists(work_dir(u, pid)); }));
}

TEST(QnVcsd, EndsOnTerm)
{
  TempUniverse u;
  FakeServer server;
  ASSERT_TRUE(server.ok());
  PortBlock own(1);
  Process vcsd(server.argv(own.base()), daemon_env(u));
  ASSERT_TRUE(vcsd.start());
  ASSERT_FALSE(server.greet_and_identify().empty()) << vcsd.err();
  ASSERT_EQ(server.registration().size(), 64u);
  vcsd.signal(SIGTERM);
  ASSERT_TRUE(vcsd.wait(20000));
  EXPECT_EQ(vcsd.exit_status(), 0) << vcsd.err();
}

TEST(QnVcsd, RefusedIdentification)
{
  TempUniverse u;
  FakeServer server;
  ASSERT_TRUE(server.ok());
  PortBlock own(1);
  Process vcsd(server.argv(own.base()), daemon_env(u));
  ASSERT_TRUE(vcsd.start());
  ASSERT_FALSE(server.greet_and_identify(0, "No more daemons").empty()) << vcsd.err();
  ASSERT_TRUE(vcsd.wait(20000));
  EXPECT_EQ(vcsd.exit_status(), 255);
  EXPECT_NE(vcsd.err().find("No more daemons\n"), std::string::npos) << vcsd.err();
}

TEST(QnVcsd, NoServerToJoin)
{
  TempUniverse u;
  PortBlock closed(2);
  PortBlock own(1);
  Process vcsd({bin("qn_vcsd"), std::to_string(own.base()), "127.0.0.1", std::to_string(closed.base()),
                std::to_string(closed.base() + 1), "0"},
               daemon_env(u));
  ASSERT_TRUE(vcsd.start());
  ASSERT_TRUE(vcsd.wait(20000));
  EXPECT_EQ(vcsd.exit_status(), 1001 & 0xff);
  EXPECT_NE(vcsd.err().find("vcs_connect_server()"), std::string::npos) << vcsd.err();
}

// The real helper starts the real daemon from PATH; the daemon identifies on
// the helper's own port, and the helper admits it.
TEST(QnVcsd, StartedByTheRealServerKid)
{
  TempUniverse u;
  PortBlock ports(3); // the central server, server_kid's first port, the daemon
  Listener central(ports.base());
  ASSERT_TRUE(central.ok());
  KidDriver kid(daemon_env(u));
  ASSERT_TRUE(kid.send_int(ports.base() + 1));
  int kid_port = kid.recv_int();
  ASSERT_GT(kid_port, 0) << kid.err();
  ASSERT_TRUE(kid.start_daemons(1, ports.base() + 2, ports.base())) << kid.err();

  int s = central.accept_one();
  ASSERT_GE(s, 0) << kid.err();
  ASSERT_EQ(qn_send_num(s, WELCOME_ABOARD, 3), 0);
  ASSERT_EQ(qn_send_num(s, NUMERIC_RESPONSE, 0), 0);
  request_t req{};
  char *id = nullptr;
  ASSERT_EQ(recv_request(s, &req), 0);
  ASSERT_EQ(req.nature, IDENTIFY);
  ASSERT_EQ(qn_recv_string(s, &id), 0);
  std::vector<std::string> w = words(id);
  free(id);
  ASSERT_EQ(w.size(), 6u);
  EXPECT_EQ(w[2], "qn_vcsd");
  ASSERT_EQ(qn_send_num(s, NUMERIC_RESPONSE, 4), 0);
  // Registered only after server_kid has answered the daemon's IDENTIFY.
  EXPECT_EQ(hex(read_exact(s, 24 + 16 + 24)),
            hex(request_bytes(SET_VCS_DAEMON_INFO) + number_bytes(ports.base() + 2) + request_bytes(HEARTBEAT)))
      << kid.err();
  pid_t daemon = static_cast<pid_t>(std::stol(w[3]));
  close(s);
  EXPECT_TRUE(wait_until([&] { return !pid_alive(daemon); }));
}

TEST(QnVcsd, CommandLineNeedsFiveWords)
{
  TempUniverse u;
  struct Case {
    const char *name;
    std::vector<std::string> args;
  } cases[] = {
      {"four words", {"17000", "127.0.0.1", "16152", "16153"}},
      {"a port that is no number", {"17x", "127.0.0.1", "16152", "16153", "0"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{bin("qn_vcsd")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = run(argv, daemon_env(u));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("usage: qn_vcsd <port> <server address> <server port> <server_kid port> <debug>\n"),
              std::string::npos)
        << r.err;
  }
}

// A client's raw request header: a daemon reads headers plain whichever
// way the exchange before was scrambled.
bool send_header(int c, int32_t code, int32_t num)
{
  std::string h = request_bytes(code, num);
  return send(c, h.data(), h.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(h.size());
}

bool send_texts(int c, const std::vector<std::string> &texts)
{
  std::vector<const char *> array;
  for (const std::string &t : texts)
    array.push_back(t.c_str());
  array.push_back(nullptr);
  return qn_send_string_array(c, array.data()) == 0;
}

// Runs a command in the daemon; its status, or -1000 when the exchange failed.
int32_t daemon_system(int c, const std::string &cmd)
{
  info_type_t nature;
  int32_t status = -1000;
  if (!send_header(c, SYSTEM_REQ, 0) || qn_send_null_string(c, cmd.c_str()) != 0 ||
      qn_recv_num(c, &nature, &status) != 0)
    return -1000;
  return status;
}

// The value of one variable in an `env` listing, "(unset)" when absent.
std::string listed(const std::string &env_text, const std::string &name)
{
  std::istringstream in(env_text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + "=", 0) == 0)
      return line.substr(name.size() + 1);
  return "(unset)";
}

// A registered daemon with one client connected.
struct ServedDaemon {
  TempUniverse u;
  FakeServer server;
  PortBlock own{1};
  Process vcsd{server.argv(own.base()), daemon_env(u)};
  int c = -1;

  bool start()
  {
    if (!server.ok() || !vcsd.start() || server.greet_and_identify().empty() || server.registration().size() != 64u)
      return false;
    return server.lend() && (c = bounded(connect_loopback(own.base()))) > 0;
  }
  // The next connection of the borrower, once the daemon has dropped c.
  bool reconnect()
  {
    if (c > 0)
      close(c);
    c = bounded(connect_loopback(own.base()));
    return c > 0;
  }
  ~ServedDaemon()
  {
    encrypt_data_disable();
    if (c > 0)
      close(c);
  }
};

// Runs a command in the daemon; the sixteen bytes of its answer as they
// arrived, empty when the exchange failed. The command travels scrambled
// when this process scrambles the connection.
std::string raw_system(int c, const std::string &cmd)
{
  if (!send_header(c, SYSTEM_REQ, 0) || qn_send_null_string(c, cmd.c_str()) != 0)
    return "";
  std::string answer = read_exact(c, INFO_WIRE_SIZE);
  return answer.size() == INFO_WIRE_SIZE ? answer : "";
}

std::string scrambled(std::string bytes)
{
  encrypt_socket_data(bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

// KID_PUTENV's header number switches the connection's scrambling for what
// follows, until the next of the daemon's own requests: the answers of the
// file layer in between come scrambled or plain (byte for byte). Only the
// names the item variables use are taken.
TEST(QnVcsd, PutenvFollowsTheScramblingFlagAndTakesOnlyItemNames)
{
  ServedDaemon d;
  ASSERT_TRUE(d.start()) << d.vcsd.err();
  TempDir out("qnvcsdenv");

  ASSERT_TRUE(send_header(d.c, KID_PUTENV, 1));
  encrypt_data_enable(d.c);
  ASSERT_TRUE(send_texts(d.c, {"QUARN_ATTR_S=scrambled=yes", "QUARN_STATE_Open=1.2"}));
  // The file layer's requests keep the scrambling as it is.
  EXPECT_EQ(hex(raw_system(d.c, "env > " + out.file("scrambled"))), hex(scrambled(number_bytes(0)))) << d.vcsd.err();

  ASSERT_TRUE(send_header(d.c, KID_PUTENV, 0));
  encrypt_data_disable();
  ASSERT_TRUE(send_texts(d.c, {"QUARN_ATTR_P=plain\nmore", "PATH=/evil", "LD_PRELOAD=/evil.so", "IFS=x",
                               "QUARN_HOME=/evil"}));
  EXPECT_EQ(hex(raw_system(d.c, "env > " + out.file("plain"))), hex(number_bytes(0))) << d.vcsd.err();

  std::string first = read_file(out.file("scrambled")), second = read_file(out.file("plain"));
  EXPECT_EQ(listed(first, "QUARN_ATTR_S"), "scrambled=yes");
  EXPECT_EQ(listed(first, "QUARN_STATE_Open"), "1.2");
  EXPECT_EQ(listed(second, "QUARN_ATTR_S"), "scrambled=yes");
  EXPECT_EQ(listed(second, "QUARN_ATTR_P"), "plain");
  EXPECT_EQ(listed(second, "PATH"), listed(first, "PATH"));
  EXPECT_EQ(listed(second, "LD_PRELOAD"), "(unset)");
  EXPECT_EQ(listed(second, "IFS"), listed(first, "IFS"));
  EXPECT_EQ(listed(second, "QUARN_HOME"), d.u.home);
  for (const char *name : {"PATH", "LD_PRELOAD", "IFS", "QUARN_HOME"})
    EXPECT_NE(d.vcsd.err().find("recv_kid_env(): variable [" + std::string(name) + "] refused\n"), std::string::npos)
        << name << "\n" << d.vcsd.err();
}

// A code the daemon does not serve, the server's own lend codes among them,
// is reported and answered with nothing; the connection goes on serving and
// the server hears nothing of it.
TEST(QnVcsd, UnknownCodesAreReportedAndTheConnectionServes)
{
  ServedDaemon d;
  ASSERT_TRUE(d.start()) << d.vcsd.err();
  for (int32_t code : std::vector<int32_t>{HEARTBEAT, VCSD_LEND, VCSD_RETURN, SET_VCS_DAEMON_INFO, 0}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(send_header(d.c, code, 0));
    const std::string line = "           sent a bizzarre request... " + std::to_string(code) + "\n";
    ASSERT_TRUE(d.vcsd.wait_for_err("Vcsd [" + std::to_string(d.vcsd.pid()) +
                                    "]: handle_vcs_incoming: The client on socket ") &&
                d.vcsd.wait_for_err(line))
        << d.vcsd.err();
    EXPECT_TRUE(stat_served(d.c, d.u.universe));
  }
  EXPECT_TRUE(silent(d.server.s(), 100));
  EXPECT_TRUE(d.vcsd.running());
}

// Bad input from a client ends that client's connection only: the daemon
// stays, still lent, and the borrower's next connection is served.
TEST(QnVcsd, BadInputEndsOnlyThatConnection)
{
  ServedDaemon d;
  ASSERT_TRUE(d.start()) << d.vcsd.err();
  struct Row {
    const char *name;
    std::string bytes;
    bool half_close;  // the client stops sending (the daemon reads an end)
    const char *line; // the daemon's line, or nothing
  };
  const std::string header = request_bytes(KID_PUTENV, 0);
  // One string item of the three announced: "abc" and its end byte.
  std::string one_text = number_bytes(4) + std::string("abc", 4);
  one_text[3] = static_cast<char>(STRING_RESPONSE & 0xff);
  one_text[2] = static_cast<char>(STRING_RESPONSE >> 8);
  const Row rows[] = {
      {"a short header", request_bytes(STAT_REQ).substr(0, 10), true, nullptr},
      {"KID_PUTENV announcing 20 million entries", header + number_bytes(20000000), false,
       "recv_kid_env(), error receiving\n"},
      {"KID_PUTENV cut short", header + number_bytes(3) + one_text, true, "recv_kid_env(), error receiving\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const size_t before = d.vcsd.err().size();
    ASSERT_EQ(send(d.c, row.bytes.data(), row.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(row.bytes.size()));
    if (row.half_close)
      shutdown(d.c, SHUT_WR);
    EXPECT_TRUE(closed_unanswered(d.c));
    if (row.line != nullptr) {
      EXPECT_TRUE(wait_until([&] { return d.vcsd.err().find(row.line, before) != std::string::npos; }))
          << d.vcsd.err();
    }
    ASSERT_TRUE(d.reconnect());
    EXPECT_TRUE(stat_served(d.c, d.u.universe)) << d.vcsd.err();
  }
  EXPECT_TRUE(d.vcsd.running());
}

// A borrower that closes its connection and at once opens the next is
// served on the new one, though the daemon was busy when both happened.
TEST(QnVcsd, BorrowerMayConnectAgainAtOnce)
{
  ServedDaemon d;
  ASSERT_TRUE(d.start()) << d.vcsd.err();
  TempDir out("qnvcsdagain");
  ASSERT_TRUE(send_header(d.c, SYSTEM_REQ, 0));
  ASSERT_EQ(qn_send_null_string(d.c, ("touch " + out.file("started") + "; sleep 1").c_str()), 0);
  ASSERT_TRUE(wait_until([&] { return file_exists(out.file("started")); }));
  ASSERT_TRUE(d.reconnect());
  EXPECT_TRUE(stat_served(d.c, d.u.universe)) << d.vcsd.err();
  EXPECT_EQ(d.vcsd.err().find("refused connection"), std::string::npos) << d.vcsd.err();
}

// A lend record that names no usable address is ignored: the daemon stays
// unlent and refuses every connection. A connection that comes before its
// lend record waits for it; one whose record never comes is refused once
// the wait is over. A lend may name more than one address.
TEST(QnVcsd, LendRecords)
{
  ServedDaemon d;
  ASSERT_TRUE(d.start()) << d.vcsd.err();
  ASSERT_TRUE(stat_served(d.c, d.u.universe));
  ASSERT_TRUE(d.server.give_back());
  EXPECT_TRUE(closed_unanswered(d.c));
  close(d.c);
  d.c = -1;
  const std::string pid = std::to_string(d.vcsd.pid());

  struct Row {
    const char *name;
    std::vector<std::string> from;
    std::string line;
  };
  const Row rows[] = {
      {"no dotted address", {"127.0.0.1x"}, "lend record ignored: bad address [127.0.0.1x]\n"},
      {"an over-long address", {std::string(5000, '7')},
       "lend record ignored: bad address [" + std::string(40, '7') + "...]\n"},
      {"no address", {}, "lend record ignored: 0 addresses\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const size_t before = d.vcsd.err().size();
    ASSERT_TRUE(d.server.lend(row.from));
    // An idle daemon reads its lend records when a client comes.
    int c = connect_loopback(d.own.base());
    ASSERT_GT(c, 0);
    EXPECT_TRUE(closed_unanswered(c));
    close(c);
    const std::string line = "Vcsd [" + pid + "]: " + row.line;
    EXPECT_TRUE(wait_until([&] { return d.vcsd.err().find(line, before) != std::string::npos; })) << d.vcsd.err();
    EXPECT_NE(d.vcsd.err().find("Vcsd [" + pid + "]: refused connection from 127.0.0.1: not lent\n", before),
              std::string::npos)
        << d.vcsd.err();
  }

  // The server connection carries the lend records and nothing else: a
  // request of the file layer on it is not served; the idle daemon finds
  // it when the next client comes.
  const size_t before_request = d.vcsd.err().size();
  ASSERT_EQ(send_request(d.server.s(), request_t{SYSTEM_REQ, 0, 0, 0}), 0);

  // The record comes half a second after the connection.
  int early = bounded(connect_loopback(d.own.base()));
  ASSERT_GT(early, 0);
  EXPECT_TRUE(d.vcsd.wait_for_err("Vcsd [" + pid + "]: request 1159 on the server connection ignored\n"));
  EXPECT_EQ(d.vcsd.err().find("bizzarre", before_request), std::string::npos);
  EXPECT_TRUE(silent(d.server.s(), 200));
  usleep(500 * 1000);
  ASSERT_TRUE(d.server.lend({"10.9.8.7", "127.0.0.1"}));
  EXPECT_TRUE(stat_served(early, d.u.universe)) << d.vcsd.err();
  close(early);
  EXPECT_TRUE(d.vcsd.running());
}

// The work directory is the owner's alone while requests run in it; removed
// while the daemon idles, it is made again at the next wake-up, and commands
// run in it as before.
TEST(QnVcsd, WorkDirectoryStaysPrivateAndComesBack)
{
  ServedDaemon d;
  ASSERT_TRUE(d.start()) << d.vcsd.err();
  TempDir out("qnvcsdwork");
  const std::string dir = work_dir(d.u, d.vcsd.pid());
  ASSERT_EQ(daemon_system(d.c, "stat -c %a \"$QUARN_TMP\" > " + out.file("mode") + "; pwd > " + out.file("pwd")), 0);
  EXPECT_EQ(read_file(out.file("mode")), "700\n");
  EXPECT_EQ(read_file(out.file("pwd")), dir + "\n");

  ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
  ASSERT_FALSE(file_exists(dir));
  // The wait after the first activity is ten seconds.
  EXPECT_TRUE(wait_until([&] { return file_exists(dir); }, 15000, 100)) << d.vcsd.err();
  ASSERT_EQ(daemon_system(d.c, "stat -c %a . > " + out.file("mode") + "; pwd > " + out.file("pwd")), 0);
  EXPECT_EQ(read_file(out.file("mode")), "700\n");
  EXPECT_EQ(read_file(out.file("pwd")), dir + "\n");
}

// A daemon killed in the middle of a command leaves its work directory;
// the next one to start removes those of processes that have gone, whatever
// they hold, with a line each, and leaves alone those of live processes,
// of other users and what is no work directory.
TEST(QnVcsd, WorkDirectoriesOfGoneDaemonsAreRemovedAtStart)
{
  ServedDaemon d;
  // A process that has gone, and its id.
  pid_t gone = fork();
  if (gone == 0)
    _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string dead = work_dir(d.u, gone);
  make_dirs(dead + "/QN_REMOTE");
  write_file(dead + "/left.DELTA", "half a check-in\n");
  const std::string live = work_dir(d.u, getpid());
  make_dirs(live);
  const std::string other_user = d.u.tmp + "/QNTMP_someone." + std::to_string(gone);
  make_dirs(other_user);
  const std::string not_one = work_dir(d.u, gone) + "x";
  make_dirs(not_one);
  ASSERT_TRUE(d.start()) << d.vcsd.err();
  EXPECT_FALSE(file_exists(dead));
  EXPECT_TRUE(file_exists(live));
  EXPECT_TRUE(file_exists(other_user));
  EXPECT_TRUE(file_exists(not_one));
  EXPECT_TRUE(d.vcsd.wait_for_err("Removed the work directory [" + dead + "] of a process that has gone\n"))
      << d.vcsd.err();
  EXPECT_TRUE(file_exists(work_dir(d.u, d.vcsd.pid())));
}

// The daemon listens on its server's address only.
TEST(QnVcsd, ListensOnItsServersAddressOnly)
{
  ServedDaemon d;
  ASSERT_TRUE(d.start()) << d.vcsd.err();
  int elsewhere = connect_from("127.0.0.2", "127.0.0.2", d.own.base(), 300);
  EXPECT_LT(elsewhere, 0);
  if (elsewhere >= 0)
    close(elsewhere);
  EXPECT_TRUE(stat_served(d.c, d.u.universe));
}

// ---------------------------------------------------------------- limits

// A client's STAT of the universe on a new connection, answered.
bool stat_answered(int sock, const std::string &path)
{
  if (!send_header(sock, STAT_REQ, 0) || qn_send_null_string(sock, path.c_str()) != 0)
    return false;
  for (int i = 0; i < 12; i++) {
    info_type_t nature;
    int32_t field;
    if (qn_recv_num(sock, &nature, &field) != 0)
      return false;
  }
  return true;
}

size_t count(const std::string &text, const std::string &part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

// FOPEN of a path; the slot index answered, or -1000 when the exchange
// failed. go 0 gives the slot back at once; ready keeps it.
int32_t fopen_slot(int c, const std::string &path, const char *mode, int32_t open_mode)
{
  info_type_t nature;
  int32_t index = -1000;
  if (!send_header(c, FOPEN_FILE, 0) || qn_send_null_string(c, path.c_str()) != 0 ||
      qn_send_null_string(c, mode) != 0 || qn_send_num(c, NUMERIC_RESPONSE, open_mode) != 0 ||
      qn_recv_num(c, &nature, &index) != 0)
    return -1000;
  return index;
}

struct VcsdStall {
  const char *name;
  // Stalls the daemon on the borrower's connection (the borrower's first
  // one ended); that connection, -1 on failure.
  std::function<int(ServedDaemon &)> start;
  int drip_gap_ms;
};

void PrintTo(const VcsdStall &stall, std::ostream *os)
{
  *os << stall.name;
}

// The borrower's next connection, served once, so that the daemon has
// admitted it before it stalls.
int borrower_connection(ServedDaemon &d)
{
  close(d.c);
  d.c = -1;
  int s = connect_small_window(d.own.base());
  if (s < 0)
    return -1;
  bounded(s);
  if (!stat_answered(s, d.u.universe)) {
    close(s);
    return -1;
  }
  return s;
}

const VcsdStall Stalls[] = {
    {"HalfSentHeader",
     [](ServedDaemon &d) {
       int s = borrower_connection(d);
       std::string half = request_bytes(STAT_REQ).substr(0, 10);
       return s >= 0 && send(s, half.data(), half.size(), 0) == 10 ? s : -1;
     },
     0},
    {"OneByteEveryTenSeconds",
     [](ServedDaemon &d) {
       int s = borrower_connection(d);
       return s >= 0 && send(s, "\0", 1, 0) == 1 ? s : -1;
     },
     10000},
    {"FileOf32MegabytesNeverRead",
     [](ServedDaemon &d) {
       const std::string path = d.u.universe + "/big.bin";
       write_file(path, std::string(32 << 20, 'z'));
       int s = borrower_connection(d);
       if (s < 0 || fopen_slot(s, path, "r", 1) <= 0 || qn_send_num(s, NUMERIC_RESPONSE, 1) != 0)
         return -1;
       return s;
     },
     0},
};

class VcsdRequestLimit : public ::testing::TestWithParam<VcsdStall> {};

// The daemon serves one connection of its borrower at a time: one that
// stalls it is dropped within the limit, and the borrower's next connection
// is answered at once after.
TEST_P(VcsdRequestLimit, StalledBorrowerIsDroppedAndItsNextConnectionAnswered)
{
  const VcsdStall &stall = GetParam();
  ServedDaemon d;
  ASSERT_TRUE(d.start()) << d.vcsd.err();
  close(d.c);
  d.c = -1;
  int staller = stall.start(d);
  ASSERT_GE(staller, 0) << d.vcsd.err();
  auto t0 = std::chrono::steady_clock::now();
  std::unique_ptr<Dripper> drip;
  if (stall.drip_gap_ms > 0)
    drip = std::make_unique<Dripper>(staller, stall.drip_gap_ms);

  EXPECT_TRUE(closed_by_peer(staller, Stall_answer_bound_ms)) << d.vcsd.err();
  const std::string universe = d.u.universe;
  long ms = answered_after(d.own.base(), [&](int s) { return stat_answered(s, universe); }, t0);
  EXPECT_NE(ms, Not_answered) << d.vcsd.err();
  EXPECT_LE(ms, Stall_answer_bound_ms);
  drip.reset();
  close(staller);
  EXPECT_TRUE(d.vcsd.running());
  EXPECT_EQ(count(d.vcsd.err(), "Dropping socket "), 1u) << d.vcsd.err();
  EXPECT_NE(d.vcsd.err().find(": its peer held a transfer past the time limit\n"), std::string::npos)
      << d.vcsd.err();
  EXPECT_EQ(d.vcsd.err().find("refused connection"), std::string::npos) << d.vcsd.err();
  // Still lent: the borrower is served again.
  ASSERT_TRUE(d.reconnect());
  EXPECT_TRUE(stat_answered(d.c, universe));
}

INSTANTIATE_TEST_SUITE_P(Stalls, VcsdRequestLimit, ::testing::ValuesIn(Stalls),
                         [](const ::testing::TestParamInfo<VcsdStall> &info) {
                           return std::string(info.param.name);
                         });

// The files a client left open are closed when its connection ends: the
// table of open files does not run out for the next clients.
TEST(QnVcsd, FilesLeftOpenAreClosedWithTheirConnection)
{
  ServedDaemon d;
  ASSERT_TRUE(d.start()) << d.vcsd.err();
  const std::string path = d.u.universe + "/kept.txt";
  write_file(path, "kept\n");
  int one = 1;
  setsockopt(d.c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int taken = 0;
  for (int i = 0; i < 600; i++) {
    int32_t index = fopen_slot(d.c, path, "r", 0);
    ASSERT_NE(index, -1000) << d.vcsd.err();
    if (index <= 0)
      break;
    // Go, then ready: the slot stays this client's.
    ASSERT_EQ(qn_send_num(d.c, NUMERIC_RESPONSE, 1), 0);
    ASSERT_EQ(qn_send_num(d.c, NUMERIC_RESPONSE, 1), 0);
    taken++;
  }
  EXPECT_EQ(taken, 511);
  close(d.c);
  d.c = connect_loopback(d.own.base());
  ASSERT_GT(d.c, 0);
  timeval tv{10, 0};
  setsockopt(d.c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  int32_t index = fopen_slot(d.c, path, "r", 0);
  EXPECT_GT(index, 0) << d.vcsd.err();
  ASSERT_EQ(qn_send_num(d.c, NUMERIC_RESPONSE, 0), 0);
  ASSERT_TRUE(stat_answered(d.c, d.u.universe));
  // Every descriptor the first client held is back, and the slot just
  // given back too.
  int open_files = 0;
  std::string fd_dir = "/proc/" + std::to_string(d.vcsd.pid()) + "/fd";
  for (const auto &e : std::filesystem::directory_iterator(fd_dir)) {
    std::error_code ec;
    if (std::filesystem::read_symlink(e.path(), ec).string() == path)
      open_files++;
  }
  EXPECT_EQ(open_files, 0);
}

// Connections of strangers cannot crowd the borrower out: each is refused
// and closed as it comes, none keeps a slot, and the borrower keeps its
// connection and is served on its next one.
TEST(QnVcsd, StrangersCannotCrowdOutTheBorrower)
{
  struct rlimit rl;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
  if (rl.rlim_max < 1200)
    GTEST_SKIP() << "this test needs 1200 descriptors";
  rl.rlim_cur = std::max<rlim_t>(rl.rlim_cur, 1200);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &rl), 0);

  ServedDaemon d;
  ASSERT_TRUE(d.start()) << d.vcsd.err();
  ASSERT_TRUE(stat_answered(d.c, d.u.universe));
  std::vector<int> strangers;
  for (int i = 0; i < 1030; i++) {
    int s = connect_loopback(d.own.base());
    ASSERT_GE(s, 0) << "connection " << i;
    strangers.push_back(s);
  }
  EXPECT_TRUE(closed_by_peer(strangers.front(), 5000));
  EXPECT_TRUE(closed_by_peer(strangers.back(), 20000));
  const std::string busy = "Vcsd [" + std::to_string(d.vcsd.pid()) + "]: refused connection from 127.0.0.1: busy\n";
  EXPECT_EQ(count(d.vcsd.err(), busy), strangers.size());
  for (int s : strangers)
    close(s);
  EXPECT_TRUE(stat_answered(d.c, d.u.universe));
  ASSERT_TRUE(d.reconnect());
  EXPECT_TRUE(stat_answered(d.c, d.u.universe)) << d.vcsd.err();
  EXPECT_EQ(d.vcsd.err().find("to make room for a new connection"), std::string::npos);
  EXPECT_EQ(d.vcsd.err().find("beyond the connection table"), std::string::npos);
}

// A daemon's clients never identify themselves: a connection counts once it
// has sent a request. The borrower's connection that never does is closed
// when the time to identify is over, and the borrower's next one is served.
TEST(QnVcsd, SilentBorrowerConnectionIsClosedInTime)
{
  ServedDaemon d;
  ASSERT_TRUE(d.start()) << d.vcsd.err();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(closed_unanswered(d.c, 45000)) << d.vcsd.err();
  auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0);
  EXPECT_GE(waited.count(), 28);
  EXPECT_NE(d.vcsd.err().find(": not identified within 30 s\n"), std::string::npos) << d.vcsd.err();
  ASSERT_TRUE(d.reconnect());
  EXPECT_TRUE(stat_answered(d.c, d.u.universe)) << d.vcsd.err();
  EXPECT_TRUE(d.vcsd.running());
}

} // namespace
