// No peer holds server_kid: a client whose request stops or drips, and one
// that never reads its notices, are dropped within their limit while
// another client is answered and the server's orders are answered in time;
// idle connections that never identify give way to newcomers.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_server.h"
#include "kid_driver.h"
#include "qn_daemon.h"
#include "qn_test_support.h"
#include "stall_peer.h"

using namespace qntest;
using Clock = std::chrono::steady_clock;

namespace {

qn_request_t notice(const std::string &identity, char byte)
{
  return kid_notice(identity, byte);
}

bool identify(int sock, const std::string &identity, request_type_t code = IDENTIFY)
{
  info_type_t k;
  int32_t n = -1;
  return send_request(sock, request_t{code, 0, 0, 0}) == 0 && qn_send_string(sock, identity.c_str()) == 0 &&
         qn_recv_num(sock, &k, &n) == 0 && n > 0;
}

// A client connection whose receives give up after a bound.
int client(int port)
{
  int s = connect_loopback(port);
  timeval tv{20, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return s;
}

size_t count(const std::string &text, const std::string &part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

class KidFixture {
 public:
  KidFixture()
  {
    write_file(u.universe + "/Server_status",
               "SERVER_HOST_IP:\t127.0.0.1\nSERVER_HOSTNAME:\tlocalhost\nQUARN_PORT_NUMBER:\t1\n#\n");
    kid = std::make_unique<KidDriver>(u.env(), u.root());
    if (kid->pid() > 0 && kid->send_int(ports.base()))
      port = kid->recv_int();
  }
  TempUniverse u;
  PortBlock ports{12};
  std::unique_ptr<KidDriver> kid;
  int port = 0;
};

struct KidStall {
  const char *name;
  // Connects and stalls the helper; the staller's socket, -1 on failure.
  std::function<int(KidFixture &)> start;
  int drip_gap_ms;
};

void PrintTo(const KidStall &stall, std::ostream *os)
{
  *os << stall.name;
}

const KidStall Stalls[] = {
    {"HalfSentHeader",
     [](KidFixture &f) {
       int s = connect_loopback(f.port);
       std::string half = request_header(IDENTIFY).substr(0, 10);
       return s >= 0 && send(s, half.data(), half.size(), 0) == 10 ? s : -1;
     },
     0},
    {"OneByteEveryTenSeconds",
     [](KidFixture &f) {
       int s = connect_loopback(f.port);
       return s >= 0 && send(s, "\0", 1, 0) == 1 ? s : -1;
     },
     10000},
    {"NoticesNeverRead",
     [](KidFixture &f) {
       // A web agent's notice is a whole item; it fills a window sooner.
       const std::string id = "host deaf QuarnGroupServerKidAgent 300 v5.4 0";
       int s = connect_small_window(f.port);
       if (s < 0 || !identify(s, id, WWW_IDENTIFY))
         return -1;
       // Notices until one is not answered at once: the helper is stuck
       // sending to a client that does not read.
       for (int i = 0; i < 1000000; i++)
         if (!f.kid->order(notice(id, 'E')) || f.kid->recv_int(1000) == -99999)
           return s;
       return -1;
     },
     0},
};

class KidRequestLimit : public ::testing::TestWithParam<KidStall> {};

} // namespace

TEST_P(KidRequestLimit, StalledPeerIsDroppedWhileAnotherIsAnswered)
{
  const KidStall &stall = GetParam();
  KidFixture f;
  ASSERT_GT(f.port, 0) << f.kid->err();
  int member = client(f.port);
  ASSERT_TRUE(identify(member, "host alice Issues 100 v5.4 0"));

  int staller = stall.start(f);
  ASSERT_GE(staller, 0);
  auto t0 = Clock::now();
  std::unique_ptr<Dripper> drip;
  if (stall.drip_gap_ms > 0)
    drip = std::make_unique<Dripper>(staller, stall.drip_gap_ms);

  long ms = answered_after(
      f.port, [](int s) { return identify(s, "host bob Issues 200 v5.4 0"); }, t0);
  EXPECT_NE(ms, Not_answered);
  EXPECT_LE(ms, Stall_answer_bound_ms);
  EXPECT_TRUE(closed_by_peer(staller, 20000)) << f.kid->err();
  drip.reset();
  close(staller);
  // The server's orders are answered again (the one held, if any, first).
  if (std::string(stall.name) == "NoticesNeverRead") {
    EXPECT_NE(f.kid->recv_int(), -99999);
  }
  ASSERT_TRUE(f.kid->order(notice("host alice Issues 100 v5.4 0", 'E')));
  EXPECT_EQ(f.kid->recv_int(), 0);
  char byte = 0;
  EXPECT_EQ(recv(member, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'E');
  EXPECT_EQ(count(f.kid->err(), "Dropping socket "), 1u) << f.kid->err();
  EXPECT_NE(f.kid->err().find(": its peer held a transfer past the time limit\n"), std::string::npos) << f.kid->err();
  close(member);
}

INSTANTIATE_TEST_SUITE_P(Stalls, KidRequestLimit, ::testing::ValuesIn(Stalls),
                         [](const ::testing::TestParamInfo<KidStall> &info) {
                           return std::string(info.param.name);
                         });

// Idle connections that never identify cannot lock newcomers out: when no
// slot is left the oldest of them gives way, and an identified client
// keeps its place and its notices.
TEST(KidConnectionTable, OldestUnidentifiedConnectionGivesWayWhenTheTableIsFull)
{
  struct rlimit rl;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
  if (rl.rlim_max < 1200)
    GTEST_SKIP() << "this test needs 1200 descriptors";
  rl.rlim_cur = std::max<rlim_t>(rl.rlim_cur, 1200);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &rl), 0);

  KidFixture f;
  ASSERT_GT(f.port, 0) << f.kid->err();
  int member = client(f.port);
  ASSERT_TRUE(identify(member, "host alice Issues 100 v5.4 0"));
  std::vector<int> idle;
  for (int i = 0; i < 1030; i++) {
    int s = connect_loopback(f.port);
    ASSERT_GE(s, 0) << "idle connection " << i;
    idle.push_back(s);
  }
  int newcomer = client(f.port);
  EXPECT_TRUE(identify(newcomer, "host bob Issues 200 v5.4 0"));
  ASSERT_TRUE(f.kid->order(notice("host alice Issues 100 v5.4 0", 'E')));
  EXPECT_EQ(f.kid->recv_int(), 0);
  char byte = 0;
  EXPECT_EQ(recv(member, &byte, 1, 0), 1);
  EXPECT_TRUE(closed_by_peer(idle.front(), 5000));
  EXPECT_NE(f.kid->err().find("the oldest not identified, to make room for a new connection\n"), std::string::npos);
  EXPECT_EQ(f.kid->err().find("beyond the connection table"), std::string::npos);
  for (int s : idle)
    close(s);
  close(newcomer);
  close(member);
}
