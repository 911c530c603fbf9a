// The login-manager connection: its status file, SUBSCRIBE and
// ADMIN_SUBSCRIBE against the real login manager and against peers that
// greet wrongly.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "client_server.h"
#include "qn_dirs.h"
#include "qn_lm_connect.h"
#include "qn_lm_fixture.h"
#include "greeter.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

// Runs the library's single, process-wide login-manager connection against a temporary universe.
// SetUp() points the environment at that universe, and a test then writes a status file or starts
// a login manager or a greeter, connects, and inspects the outcome. What the login manager
// recorded is read through a second, independent connection that asks for its client list.
// disconnect_lm() drops the connection and the remembered status file, so it separates the rows
// within a test as well as the tests.
class LmConnect : public ::testing::Test {
 protected:
  void SetUp() override
  {
    setenv("QUARN_HOME", u_.home.c_str(), 1);
    setenv("QUARN_UNIVERSE_DIR", u_.universe.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", u_.license.c_str(), 1);
    // Must follow the three variables, since it works from them. A test that changes one of them
    // later, as SubscribeToTheLoginManager does, has to call it again.
    ASSERT_EQ(qn_dir_prep(), 0);
  }
  // The login manager outlives the library's connection to it, which is
  // closed first (its end then leaves no TIME_WAIT on the login manager's port).
  void TearDown() override
  {
    // disconnect_lm() may write to standard error. The capture keeps that out of the test output,
    // and the text is dropped unread.
    testing::internal::CaptureStderr();
    disconnect_lm();
    testing::internal::GetCapturedStderr();
    lm_.reset();
  }
  // Creates the login manager without starting it, so that a test can still change its environment
  // first. The fixture keeps ownership; the reference is valid until TearDown() or another
  // make_lm().
  LoginManager &make_lm()
  {
    lm_ = std::make_unique<LoginManager>(u_);
    return *lm_;
  }
  std::string status_path() const { return u_.license + "/License_status"; }
  // Declared before lm_ and so destroyed after it: the directories outlast the login manager that
  // uses them.
  TempUniverse u_;
  std::unique_ptr<LoginManager> lm_;
};

// Splits at runs of white space, so a blank inside a field yields an extra word and moves every
// later field along by one.
std::vector<std::string> words(const std::string &line)
{
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string w;
  while (in >> w)
    out.push_back(w);
  return out;
}

// The client-list line of the process's own identity (its fourth word).
// The identity another process subscribes with to read the client list.
const char Lister[] = "qntesthost /tmp/universe lister 1 v5.4 0";

// Finds this process by its pid in the fourth word; the size test guards that access. The result
// is empty when no line matches, and callers check for exactly six words, which also catches a
// field that still holds a blank.
std::vector<std::string> own_line(const std::vector<std::string> &list)
{
  for (const std::string &line : list) {
    std::vector<std::string> w = words(line);
    if (w.size() >= 6 && w[3] == std::to_string(getpid()))
      return w;
  }
  return {};
}

} // namespace

TEST_F(LmConnect, StatusFileReader)
{
  struct row_t {
    const char *name;
    const char *content;  // NULL: no file
    // 101 means the file could not be opened, 102 that it was read but lacked a usable port or
    // host. In both cases the outputs must come back as null and 0.
    int result;
    const char *host;
    int port;
  };
  const row_t rows[] = {
    {"colon and tab", "QUARN_PORT_NUMBER:16151\nLICENSE_HOST_IP\t10.0.0.1,10.0.0.2\n", 0, "10.0.0.1,10.0.0.2", 16151},
    {"as the login manager writes it",
     "LICENSE_HOST_IP:\t127.0.0.1\nLICENSE_HOSTNAME:\tvm\nQUARN_PORT_NUMBER:\t16162\n#\n# Invoked x\n#\n", 0,
     "127.0.0.1", 16162},
    {"last line without newline", "QUARN_PORT_NUMBER:\t7\n\nLICENSE_HOST_IP:\t127.0.0.1", 0, "127.0.0.1", 7},
    {"comments only", "# LICENSE_HOST_IP:\t1.2.3.4\n#\n", 102, nullptr, 0},
    {"key without value", "QUARN_PORT_NUMBER:\nLICENSE_HOST_IP:\t1.2.3.4\n", 102, nullptr, 0},
    {"no file", nullptr, 101, nullptr, 0},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    remove(status_path().c_str());
    if (r.content != nullptr)
      write_file(status_path(), r.content);
    testing::internal::CaptureStderr();
    // Makes the library forget the values of the previous row; otherwise it would answer from
    // memory and not open the new file.
    disconnect_lm();
    testing::internal::GetCapturedStderr();
    // Both outputs start with values that are never expected, so the checks for null and 0 prove
    // that get_lm_info() sets them on failure too.
    char *host = reinterpret_cast<char *>(1);
    int port = -1;
    EXPECT_EQ(get_lm_info(&host, &port), r.result);
    EXPECT_EQ(port, r.port);
    if (r.host == nullptr) {
      EXPECT_EQ(host, nullptr);
    } else {
      EXPECT_STREQ(host, r.host);
    }
  }
}

TEST_F(LmConnect, StatusFileReadOncePerConnectionCycle)
{
  write_file(status_path(), "QUARN_PORT_NUMBER:\t100\nLICENSE_HOST_IP:\t127.0.0.1\n");
  char *host = nullptr;
  int port = 0;
  ASSERT_EQ(get_lm_info(&host, &port), 0);
  // With the file moved away, the next call can only succeed from remembered values. After
  // disconnect_lm() the file is looked for again and its absence gives 101.
  ASSERT_EQ(rename(status_path().c_str(), (status_path() + ".old").c_str()), 0);
  EXPECT_EQ(get_lm_info(&host, &port), 0);
  EXPECT_EQ(port, 100);
  EXPECT_STREQ(host, "127.0.0.1");
  testing::internal::CaptureStderr();
  disconnect_lm();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(get_lm_info(&host, &port), 101);
}

TEST_F(LmConnect, ErrorTexts)
{
  struct row_t {
    int code;
    std::vector<std::string> parts;
  };
  const row_t rows[] = {
    {101, {status_path(), "could not be opened", "configured properly"}},
    {102, {status_path(), "malformed", "Please contact your Quarn administrator.\n"}},
    {7, {"lm_handle_errcode: unknown error code [7]\n"}},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.code);
    testing::internal::CaptureStderr();
    lm_handle_errcode(r.code);
    const std::string err = testing::internal::GetCapturedStderr();
    // Only fragments are compared, so the wording between them is free to change, while the path
    // of the status file must appear for 101 and 102.
    for (const std::string &p : r.parts)
      EXPECT_NE(err.find(p), std::string::npos) << err;
  }
}

TEST_F(LmConnect, SubscribeToTheLoginManager)
{
  // Blanks in a universe path would shift the version out of its place.
  setenv("QUARN_UNIVERSE_DIR", (u_.universe + "/my universe").c_str(), 1);
  ASSERT_EQ(qn_dir_prep(), 0);
  LoginManager &lm = make_lm();
  ASSERT_TRUE(lm.start()) << lm.out() << lm.err();

  char *host = nullptr;
  int port = 0;
  ASSERT_EQ(get_lm_info(&host, &port), 0);
  // Starts non-null to show that a successful connect clears it; a caller may then test the reason
  // without having set it first.
  char *reason = reinterpret_cast<char *>(1);
  ASSERT_EQ(connect_lm("quarn", host, port, &reason), 0);
  EXPECT_EQ(reason, nullptr);
  EXPECT_GT(lm_socket(), 0);

  // Looks at the subscription from the login manager's side, since the return value of
  // connect_lm() does not show which identity was recorded.
  LmConnection other;
  ASSERT_TRUE(other.open(lm.port()));
  ASSERT_EQ(other.subscribe(Lister), 0);
  std::vector<std::string> w = own_line(other.clients());
  ASSERT_EQ(w.size(), 6u);
  EXPECT_EQ(w[1], u_.universe + "/my_universe");
  EXPECT_EQ(w[2], "quarn");
  EXPECT_EQ(w[4], "v5.4");
  EXPECT_EQ(w[5], "0");

  testing::internal::CaptureStderr();
  disconnect_lm();
  testing::internal::GetCapturedStderr();
  // Through an address list the first answering address is taken.
  ASSERT_EQ(connect_lm("quarn", "127.0.0.2,127.0.0.1", lm.port(), &reason), 0);
  EXPECT_EQ(own_line(other.clients()).size(), 6u);
}

TEST_F(LmConnect, SetLmSockWhileConnected)
{
  LoginManager &lm = make_lm();
  ASSERT_TRUE(lm.start()) << lm.out() << lm.err();
  char *reason = nullptr;
  ASSERT_EQ(connect_lm("quarn", "127.0.0.1", lm.port(), &reason), 0);
  const int sock = lm_socket();
  testing::internal::CaptureStderr();
  // The offset gives a number different from the live socket. The call must refuse it and keep the
  // old one, or the real connection would be lost and never closed.
  set_lm_sock(sock + 50);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("set_lm_sock(): Already have active lm connection.\n"), std::string::npos) << err;
  EXPECT_EQ(lm_socket(), sock);
}

TEST_F(LmConnect, PeersThatRefuseOrGreetWrongly)
{
  struct row_t {
    const char *name;
    std::vector<std::string> greeter;  // empty: nothing listens
    const char *host;
    // -999 is a marker of this table, not a return code: it accepts anything from 800 to 807, as
    // the exact code for a peer that closes at once is not fixed here.
    int result;
    const char *reason;
    // Only a refusal that came with an answer leaves the socket open, so after such a result the
    // caller still has to disconnect. The other failures leave none behind.
    bool socket_kept;
  };
  const row_t rows[] = {
    {"refused identity", {"answer=7", "reason=go away"}, "127.0.0.1", 7, "go away", true},
    {"first item of another kind", {"first=302"}, "127.0.0.1", 802, nullptr, false},
    {"server full", {"first=300"}, "127.0.0.1", 1003, nullptr, false},
    {"closed at once", {"first=none"}, "127.0.0.1", -999, nullptr, false},
    {"nothing listening", {}, "127.0.0.1", 1006, nullptr, false},
    {"unknown host", {}, "no-such-host.invalid", 1000, nullptr, false},
    {"list, nothing listening", {}, "127.0.0.2,127.0.0.1", 1006, nullptr, false},
    {"no host", {}, nullptr, 1000, nullptr, false},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    // Fresh ports for each row, so that a row without a greeter does not reach the one started for
    // an earlier row.
    PortBlock ports(2);
    std::unique_ptr<Greeter> g;
    if (!r.greeter.empty()) {
      std::vector<std::string> args = r.greeter;
      args.push_back("port=" + std::to_string(ports.base()));
      g = std::make_unique<Greeter>(args);
      ASSERT_TRUE(g->start());
    }
    char *reason = nullptr;
    int ret = connect_lm("quarn", r.host, ports.base(), &reason);
    if (r.result == -999) {
      EXPECT_TRUE(ret >= 800 && ret <= 807) << ret;
    } else {
      EXPECT_EQ(ret, r.result);
    }
    if (r.reason != nullptr) {
      EXPECT_STREQ(reason, r.reason);
    } else {
      EXPECT_EQ(reason, nullptr);
    }
    // The reason text belongs to the caller. Rows without one pass null, which free() accepts.
    free(reason);
    EXPECT_EQ(lm_socket() > 0, r.socket_kept);
    testing::internal::CaptureStderr();
    disconnect_lm();
    testing::internal::GetCapturedStderr();
  }
}

TEST_F(LmConnect, MonitorSubscription)
{
  LoginManager &lm = make_lm();
  // Has to be set before start(), because a process receives its environment when it is launched.
  // The heartbeat lines searched for below depend on it.
  lm.env().set("QUARN_SHOW_HEARTBEAT", "1");
  ASSERT_TRUE(lm.start({"-P"})) << lm.out() << lm.err();
  // The blank must reach the login manager as an underscore, "a_b", or the words of the identity
  // would shift.
  setenv("USER", "a b", 1);
  int mode = -1, number = -1;
  ASSERT_EQ(dururuvoz_connect_lm("quarn_d", "127.0.0.1", lm.port(), 1, &mode, &number), 0);
  EXPECT_EQ(mode, 2);
  // The number is the login manager's own for this connection: a heartbeat
  // naming it is logged with this connection's identity.
  ASSERT_EQ(send_request(lm_socket(), request_t{ADMIN_HEARTBEAT, 0, 0, 0}), 0);
  ASSERT_EQ(qn_send_num(lm_socket(), NUMERIC_RESPONSE, number), 0);
  const std::string who = " a_b quarn_d " + std::to_string(getpid()) + " v5.4 0\n";
  EXPECT_TRUE(wait_until([&] {
    // Takes one copy of the growing output, so that both searches below work on the same text.
    const std::string out = lm.out();
    size_t at = out.find("  Amin heart beat - ");
    // Requires the identity to end exactly where the heartbeat line ends. If that line's newline
    // is at offset 90 and the identity has 30 characters, it must start at 90 + 1 - 30 = 61. A
    // line not yet complete does not match, and the wait goes on.
    return at != std::string::npos && out.find(who, at) == out.find('\n', at) + 1 - who.size();
  })) << lm.out();

  // As a monitor the connection is sent the login manager's notices.
  pollfd p{lm_socket(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  unsigned char byte = 0;
  ASSERT_EQ(recv(lm_socket(), &byte, 1, 0), 1);
  EXPECT_EQ(byte, 67);

  LmConnection other;
  ASSERT_TRUE(other.open(lm.port()));
  ASSERT_EQ(other.subscribe(Lister), 0);
  std::vector<std::string> w = own_line(other.clients());
  ASSERT_EQ(w.size(), 6u);
  EXPECT_EQ(w[1], "a_b");
  EXPECT_EQ(w[2], "quarn_d");

  testing::internal::CaptureStderr();
  disconnect_lm();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(dururuvoz_connect_lm("quarn_d", "127.0.0.2,127.0.0.1", lm.port(), 1, &mode, &number), 1000);
}

TEST_F(LmConnect, StatusFileChangeWatch)
{
  // Nothing has written a status file yet, so there is no change to report.
  EXPECT_EQ(lm_status_file(), 0);
  LoginManager &lm = make_lm();
  ASSERT_TRUE(lm.start()) << lm.out() << lm.err();
  EXPECT_EQ(lm_status_file(), 1);
  // A change is reported once: the call that returns 1 also takes note of the new state, and the
  // next returns 0 until the file is written again.
  EXPECT_EQ(lm_status_file(), 0);
  ASSERT_TRUE(lm.terminate());
  // Stopping the login manager does not count as a change; only the restart below is reported,
  // again exactly once.
  EXPECT_EQ(lm_status_file(), 0);
  ASSERT_TRUE(lm.start()) << lm.out() << lm.err();
  EXPECT_EQ(lm_status_file(), 1);
  EXPECT_EQ(lm_status_file(), 0);
}
