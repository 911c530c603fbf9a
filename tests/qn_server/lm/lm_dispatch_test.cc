// The login manager's request dispatch: subscription check, the served
// codes, old codes, unknown codes and bad input, the stop request.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>

#include "client_server.h"
#include "qn_lm_fixture.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

// Starts a login manager for each test and talks to it as a client would: open a connection, send
// a request code with its items, read the numbers or strings that come back. The fixture starts
// one with default settings in SetUp, while the console tests build their own because they set
// environment variables before the start. A connection count doubles as a probe that a connection
// is still served and that its byte stream is still in step. Effects that show up outside an
// answer, such as log text, a dropped connection or the process ending, are mostly polled with
// wait_until.
class LoginManagerDispatch : public ::testing::Test {
 protected:
  void SetUp() override
  {
    lm_ = std::make_unique<LoginManager>(u_);
    ASSERT_TRUE(lm_->start()) << lm_->out() << lm_->err();
  }
  // Valid only after SetUp has created the login manager.
  int port() const { return lm_->port(); }
  // HOW_MANY_OTHER_CLIENTS on a connection: the login manager still serves it.
  static int how_many(LmConnection &c)
  {
    // Returns -1 when the request or the read fails, so a lost connection fails a comparison with
    // any real count. Despite the request's name, the count includes the asking connection: a lone
    // client reads 1.
    int n = -1;
    if (c.request(HOW_MANY_OTHER_CLIENTS) != 0 || c.recv_num(&n) != 0)
      return -1;
    return n;
  }
  // Declared before lm_, which is built from it, so it is destroyed after the login manager.
  TempUniverse u_;
  std::unique_ptr<LoginManager> lm_;
};

} // namespace

TEST_F(LoginManagerDispatch, SubscribeChecksTheVersion)
{
  struct row_t {
    const char *name;
    std::string identity;
    int answer;
    // Substrings the refusal text must contain; empty for the accepted row, which gets no text
    // check.
    std::vector<std::string> reason_parts;
  };
  const row_t rows[] = {
    {"current version", lm_identity("quarn"), 0, {}},
    {"older version", lm_identity("quarn", "v5.3"), 1, {"v5.4", "v5.3", "ALL platforms."}},
    {"no version", "host /univ quarn 12", 1, {"No version", "ALL platforms."}},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh connection for each row, because a refused subscription ends the connection.
    LmConnection c;
    ASSERT_TRUE(c.open(port()));
    // Starts at -1 so that the check for 0 fails if no second number is delivered.
    int second = -1;
    std::string reason;
    EXPECT_EQ(c.subscribe(r.identity, &second, &reason), r.answer);
    if (r.answer == 0) {
      EXPECT_EQ(second, 0);
      EXPECT_EQ(how_many(c), 1);
      std::vector<std::string> list = c.clients();
      // Guards the index below: the subscriber's own entry is expected second in the list.
      ASSERT_GE(list.size(), 2u);
      EXPECT_EQ(list[1], r.identity);
    } else {
      for (const std::string &part : r.reason_parts)
        EXPECT_NE(reason.find(part), std::string::npos) << reason;
      EXPECT_TRUE(c.closed_by_peer());
    }
  }
  // The rows' connections, refused and accepted, must no longer be counted, so a new one sees only
  // itself.
  LmConnection after;
  ASSERT_TRUE(after.open(port()));
  EXPECT_EQ(how_many(after), 1);
}

// Whatever one connection sends, only that connection ends.
TEST_F(LoginManagerDispatch, BadInputEndsOnlyThatConnection)
{
  struct row_t {
    const char *name;
    std::function<void(LmConnection &)> send;
    // True when the login manager must close by itself. False when it may still be waiting for the
    // rest of a request, so the test ends the connection from its own side.
    bool closed_at_once;
  };
  const row_t rows[] = {
    {"unknown code 999", [](LmConnection &c) { c.request(999); }, true},
    {"unknown code 1500", [](LmConnection &c) { c.request(1500); }, true},
    {"VALIDATE_USER without its items", [](LmConnection &c) { c.request(VALIDATE_USER); }, false},
    {"truncated header",
     [](LmConnection &c) {
       // The length is given explicitly because the bytes include zeros. Shutting down only the
       // sending side marks the end of input, while the receiving side stays open to observe the
       // close.
       send(c.sock(), "\0\0\004", 3, 0);
       shutdown(c.sock(), SHUT_WR);
     },
     true},
    {"SUBSCRIBE with a number for its identity",
     [](LmConnection &c) {
       c.request(SUBSCRIBE);
       // A number goes out where the subscription expects a string.
       c.send_num(7);
     },
     false},
    {"IDENTIFY announcing a 2 GB string",
     [](LmConnection &c) {
       c.request(IDENTIFY);
       // Announces 2147483647 bytes and sends none of them.
       qn_send_num(c.sock(), STRING_RESPONSE, 0x7fffffff);
     },
     false},
  };
  LmConnection other;
  ASSERT_TRUE(other.open(port()));
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    LmConnection c;
    ASSERT_TRUE(c.open(port()));
    // Reads 2, for other and c, which shows that the login manager has taken up c before the bad
    // input goes out.
    EXPECT_EQ(how_many(other), 2);
    r.send(c);
    if (r.closed_at_once) {
      EXPECT_TRUE(c.closed_by_peer());
    }
    c.close();
    // Polled because the login manager notices the close in its own time; the count falls from 2
    // to 1 once c is dropped, and other is still being answered.
    EXPECT_TRUE(wait_until([&] { return how_many(other) == 1; }, 5000));
  }
  EXPECT_TRUE(lm_->running());
}

TEST_F(LoginManagerDispatch, OldCodesAreServedWithWarnings)
{
  LmConnection c;
  ASSERT_TRUE(c.open(port()));
  int n = -1;
  ASSERT_EQ(c.request(401), 0);
  ASSERT_EQ(c.recv_num(&n), 0);
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(wait_until([&] {
    // One snapshot for all three searches, so they are judged against the same text.
    const std::string e = lm_->err();
    return e.find("LM HOW_MANY_OTHER_CLIENTS [401] request is INVALID") != std::string::npos &&
           e.find("Potential Server/Client version mismatch") != std::string::npos &&
           e.find("Connect info for client making invalid request") != std::string::npos;
  })) << lm_->err();

  // The old subscription is the new one.
  int answer = -1;
  ASSERT_EQ(c.request(403), 0);
  ASSERT_EQ(c.send_string(lm_identity("old")), 0);
  ASSERT_EQ(c.recv_num(&answer), 0);
  EXPECT_EQ(answer, 0);
  // A subscription is answered with two numbers; this takes the second off the connection without
  // checking its value.
  ASSERT_EQ(c.recv_num(&answer), 0);
}

// The old VALIDATE_USER validates nobody; the password string such a
// client sends before its next request is read and dropped.
TEST_F(LoginManagerDispatch, OldValidateUserAndStrayPassword)
{
  LmConnection c;
  ASSERT_TRUE(c.open(port()));
  int answer = -1;
  ASSERT_EQ(c.request(510), 0);
  ASSERT_EQ(c.send_string("user password"), 0);
  ASSERT_EQ(c.recv_num(&answer), 0);
  EXPECT_EQ(answer, 5);

  // A bare string with no request code before it. It must draw no answer, and the count that
  // follows must be read as a request of its own.
  ASSERT_EQ(c.send_string("stray password"), 0);
  EXPECT_TRUE(c.quiet(300));
  EXPECT_EQ(how_many(c), 1);
  // Without a stray string the next request is served at once.
  EXPECT_EQ(how_many(c), 1);
}

TEST_F(LoginManagerDispatch, SimpleAnswers)
{
  // An empty password file must be reported as 0, the same as the table's last row expects. It is
  // written after the login manager has started, as is the later 70-byte version that turns the
  // answer into 1, so the answer follows the file's current state.
  write_file(u_.license + "/qn_pwd_file", "");
  struct row_t {
    const char *name;
    int code;
    std::function<bool(int)> check;
  };
  // Taken before any request, as the lower bound for SERVER_TIME; the upper bound is read after
  // the answer, with one second of slack.
  const time_t before = time(nullptr);
  const row_t rows[] = {
    {"SERVER_TIME", SERVER_TIME, [&](int v) { return v >= before && v <= time(nullptr) + 1; }},
    {"GET_PID", GET_PID, [](int v) { return v > 0; }},
    {"HOW_MANY_MAX_CLIENTS", HOW_MANY_MAX_CLIENTS, [](int v) { return v == 1024; }},
    {"QUARN_GET_AUTOLOGIN", QUARN_GET_AUTOLOGIN, [](int v) { return v == 0; }},
    {"GET_PWD_MODE", GET_PWD_MODE, [](int v) { return v == 0; }},
    {"PASSWD_FILE_EXISTS, empty file", PASSWD_FILE_EXISTS, [](int v) { return v == 0; }},
  };
  LmConnection c;
  ASSERT_TRUE(c.open(port()));
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    int v = -1;
    ASSERT_EQ(c.request(r.code), 0);
    ASSERT_EQ(c.recv_num(&v), 0);
    EXPECT_TRUE(r.check(v)) << v;
  }
  write_file(u_.license + "/qn_pwd_file", std::string(70, 'x'));
  int v = -1;
  ASSERT_EQ(c.request(PASSWD_FILE_EXISTS), 0);
  ASSERT_EQ(c.recv_num(&v), 0);
  EXPECT_EQ(v, 1);

  std::string text;
  ASSERT_EQ(c.request(GET_LM_INFO), 0);
  ASSERT_EQ(c.recv_string(&text), 0);
  EXPECT_EQ(text, "127.0.0.1");

  // Requests without an answer leave nothing on the connection.
  ASSERT_EQ(c.request(HEARTBEAT), 0);
  // None of these requests is answered. ADMIN_HEARTBEAT also carries a number, sent once as the
  // welcome value and once as 5000. If any of them had produced a number, the count below would
  // read that instead of 1.
  ASSERT_EQ(c.request(CHECK_CONNECTIONS), 0);
  ASSERT_EQ(c.request(ADMIN_HEARTBEAT), 0);
  ASSERT_EQ(c.send_num(c.welcome()), 0);
  ASSERT_EQ(c.request(ADMIN_HEARTBEAT), 0);
  ASSERT_EQ(c.send_num(5000), 0);
  EXPECT_EQ(how_many(c), 1);
}

TEST_F(LoginManagerDispatch, StopRequestOnlyFromTheLastClient)
{
  LmConnection monitor, a, b;
  ASSERT_TRUE(monitor.open(port()));
  ASSERT_EQ(monitor.admin_subscribe(lm_identity("quarn_d"), 1), 0);
  MonitorMessage m;
  // Takes the first message the monitor receives after subscribing.
  ASSERT_TRUE(read_monitor_message(monitor, &m));
  ASSERT_TRUE(a.open(port()));
  ASSERT_TRUE(b.open(port()));

  int answer = -1;
  // Refused with 1 while b is still connected; the process and its status file must both survive.
  ASSERT_EQ(a.request(QUARN_LM_DOWN), 0);
  ASSERT_EQ(a.recv_num(&answer), 0);
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(lm_->running());
  EXPECT_TRUE(file_exists(lm_->status_file()));

  b.close();
  // Waits until b is gone: the remaining 2 are a and the monitor. The stop is then granted with 0
  // although the monitor is still connected, so a monitor does not count as another client.
  ASSERT_TRUE(wait_until([&] { return how_many(a) == 2; }));
  ASSERT_EQ(a.request(QUARN_LM_DOWN), 0);
  ASSERT_EQ(a.recv_num(&answer), 0);
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(wait_until([&] { return !lm_->running(); }));
  // Checked only after the process has ended, so the removal of the file has had its chance to
  // happen.
  EXPECT_FALSE(file_exists(lm_->status_file()));
}

// With no client time-out set, an IDENTIFY from a central server cuts no
// idle connection, neither a client nor a monitor.
TEST_F(LoginManagerDispatch, NoIdleCutWithoutTimeOut)
{
  LmConnection idle, monitor, server;
  ASSERT_TRUE(idle.open(port()));
  ASSERT_EQ(idle.subscribe(lm_identity("quarn")), 0);
  ASSERT_TRUE(monitor.open(port()));
  ASSERT_EQ(monitor.admin_subscribe(lm_identity("quarn_d"), 1), 0);
  MonitorMessage m;
  // Drains the message that follows the subscription, so the read after identify has to receive a
  // new one.
  ASSERT_TRUE(read_monitor_message(monitor, &m));
  ASSERT_TRUE(server.open(port()));
  ASSERT_EQ(server.subscribe(lm_identity("/opt/quarn/bin/qn_server")), 0);

  // Leaves idle and monitor silent for 1.2 seconds before the identification arrives.
  usleep(1200 * 1000);
  EXPECT_GT(server.identify("host user Issues 42 v5.4 0 7 server"), 0);
  ASSERT_TRUE(read_monitor_message(monitor, &m));
  // The 3 are idle, monitor and server, so none was cut.
  EXPECT_EQ(how_many(idle), 3);
  EXPECT_TRUE(idle.quiet(100));
}

// The connection table has 1024 slots, one per socket number: a connection
// that would land beyond it is closed at once, every other one is served
// and shown in the client list (also those above 255).
// Idle connections that never identify cannot lock newcomers out: when no
// slot of the table is left, the oldest of them gives way, and a connection
// that subscribed keeps its place.
TEST_F(LoginManagerDispatch, OldestUnidentifiedConnectionGivesWayWhenTheTableIsFull)
{
  struct rlimit rl;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
  if (rl.rlim_max < 1200)
    GTEST_SKIP() << "this test needs 1200 descriptors";
  // Raises the soft limit to at least 1200 and never lowers it. The test holds 1032 connections at
  // once, besides its other descriptors.
  rl.rlim_cur = std::max<rlim_t>(rl.rlim_cur, 1200);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &rl), 0);

  // Opened before all the idle ones, so it is the oldest connection of all; only its subscription
  // can keep it from giving way.
  LmConnection member;
  ASSERT_TRUE(member.open(port()));
  ASSERT_EQ(member.subscribe(lm_identity("quarn")), 0);
  std::vector<std::unique_ptr<LmConnection>> idle;
  // 1030 exceeds the 1024 slots, so room has to be made even before the newcomer connects.
  for (int i = 0; i < 1030; i++) {
    auto c = std::make_unique<LmConnection>();
    ASSERT_TRUE(c->open(port())) << "idle connection " << i;
    idle.push_back(std::move(c));
  }
  LmConnection newcomer;
  ASSERT_TRUE(newcomer.open(port()));
  ASSERT_EQ(newcomer.subscribe(lm_identity("quarn")), 0);
  // A lower bound rather than an exact count, since slots go by socket number and not every number
  // need belong to a client.
  EXPECT_GT(how_many(newcomer), 1000);
  EXPECT_GT(how_many(member), 1000);
  // The first idle connection is the oldest unidentified one, so it must be among those closed.
  EXPECT_TRUE(idle.front()->closed_by_peer());
  EXPECT_NE(lm_->err().find("the oldest not identified, to make room for a new connection\n"), std::string::npos);
  EXPECT_EQ(lm_->err().find("beyond the connection table"), std::string::npos) << lm_->err();
}

// The heartbeat line needs QUARN_SHOW_HEARTBEAT in the environment before the start. Debug text
// must be absent until the toggle, so that finding it later can be put down to the toggle.
TEST(LoginManagerConsole, DebugToggleAndHeartbeatLines)
{
  TempUniverse u;
  LoginManager lm(u);
  lm.env().set("QUARN_SHOW_HEARTBEAT", "1");
  ASSERT_TRUE(lm.start()) << lm.out() << lm.err();
  LmConnection c;
  ServerStandIn stand_in;
  ASSERT_TRUE(c.open(lm.port()));
  ASSERT_TRUE(become_server(c, stand_in, "/u/console"));
  ASSERT_EQ(c.request(HEARTBEAT), 0);
  ASSERT_EQ(c.sync(), 0);
  EXPECT_TRUE(wait_until([&] {
    return lm.out().find("  Server heart beat - " + lm_server_identity("/u/console") + "\n") != std::string::npos;
  })) << lm.out();
  EXPECT_EQ(lm.out().find("Golly!"), std::string::npos);

  ASSERT_EQ(c.request(QUARN_TOGGLE_DEBUG), 0);
  ASSERT_EQ(c.sync(), 0);
  EXPECT_TRUE(wait_until([&] { return lm.out().find("Golly!") != std::string::npos; })) << lm.out();
  EXPECT_TRUE(wait_until([&] { return lm.out().find("Activity on socket") != std::string::npos; }));
}

// While QUARN_DEBUG_ALL is set, the toggle request leaves debugging on.
TEST(LoginManagerConsole, DebugAllHoldsAgainstTheToggle)
{
  TempUniverse u;
  LoginManager lm(u);
  lm.env().set("QUARN_DEBUG_ALL", "");
  ASSERT_TRUE(lm.start()) << lm.out() << lm.err();
  LmConnection c;
  ASSERT_TRUE(c.open(lm.port()));
  // Two rounds, because a plain toggle would switch debugging off in one of them and that round's
  // line would be missing. With debugging held on, the total is 1 after the first round and 2
  // after the second.
  for (int round = 1; round <= 2; round++) {
    SCOPED_TRACE(round);
    ASSERT_EQ(c.request(QUARN_TOGGLE_DEBUG), 0);
    ASSERT_EQ(c.sync(), 0);
    // The handler's own debug line comes after the toggle.
    size_t golly = 0;
    const std::string out = lm.out();
    // Counts every occurrence by resuming the search one character past the last hit.
    for (size_t at = out.find("Golly!"); at != std::string::npos; at = out.find("Golly!", at + 1))
      golly++;
    EXPECT_EQ(golly, static_cast<size_t>(round)) << out;
  }
}
