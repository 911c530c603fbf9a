// No peer holds the login manager: a request whose peer stops, drips its
// bytes or never reads its answers, and a monitor that stops reading its
// feed, are dropped within their limit while another client is answered.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_server.h"
#include "qn_lm_fixture.h"
#include "qn_test_support.h"
#include "stall_peer.h"

using namespace qntest;
using Clock = std::chrono::steady_clock;

namespace {

// A raw connection with its welcome read; -1 on failure.
int welcomed(int sock)
{
  info_type_t k;
  int32_t n;
  if (sock >= 0 && qn_recv_num(sock, &k, &n) == 0 && k == WELCOME_ABOARD)
    return sock;
  if (sock >= 0)
    close(sock);
  return -1;
}

// The second client: the welcome, then HOW_MANY_OTHER_CLIENTS answered.
bool how_many(int sock)
{
  info_type_t k;
  int32_t n = -1;
  return welcomed(sock) >= 0 && send_request(sock, request_t{HOW_MANY_OTHER_CLIENTS, 0, 0, 0}) == 0 &&
         qn_recv_num(sock, &k, &n) == 0 && n >= 1;
}

bool subscribe(int sock, const std::string &identity)
{
  info_type_t k;
  int32_t answer = -1, second = -1;
  return send_request(sock, request_t{SUBSCRIBE, 0, 0, 0}) == 0 && qn_send_string(sock, identity.c_str()) == 0 &&
         qn_recv_num(sock, &k, &answer) == 0 && answer == 0 && qn_recv_num(sock, &k, &second) == 0;
}

size_t count(const std::string &text, const std::string &part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

struct LmStall {
  const char *name;
  // Connects and stalls the login manager: the staller's socket first, then
  // any socket the stall needs kept open; empty on failure.
  std::function<std::vector<int>(int port)> start;
  int drip_gap_ms;
};

void PrintTo(const LmStall &stall, std::ostream *os)
{
  *os << stall.name;
}

const LmStall Stalls[] = {
    {"HalfSentHeader",
     [](int port) -> std::vector<int> {
       int s = welcomed(connect_loopback(port));
       std::string half = request_header(HOW_MANY_OTHER_CLIENTS).substr(0, 10);
       if (s < 0 || send(s, half.data(), half.size(), 0) != 10)
         return {};
       return {s};
     },
     0},
    {"OneByteEveryTenSeconds",
     [](int port) -> std::vector<int> {
       int s = welcomed(connect_loopback(port));
       if (s < 0 || send(s, "\0", 1, 0) != 1)
         return {};
       return {s};
     },
     10000},
    {"ClientListNeverRead",
     [](int port) -> std::vector<int> {
       int s = welcomed(connect_small_window(port));
       if (s < 0 || !subscribe(s, lm_identity("quarn")))
         return {};
       if (pipeline_until_blocked(s, request_header(GIMME_CLIENTS)) <= 0)
         return {};
       return {s};
     },
     0},
    {"MonitorThatStopsReading",
     [](int port) -> std::vector<int> {
       int monitor = welcomed(connect_small_window(port));
       info_type_t k;
       int32_t answer = -1, mode = -1;
       std::string id = lm_identity("quarn_d");
       if (monitor < 0 || send_request(monitor, request_t{ADMIN_SUBSCRIBE, 0, 0, 0}) != 0 ||
           qn_send_string(monitor, id.c_str()) != 0 || qn_recv_num(monitor, &k, &answer) != 0 || answer != 0 ||
           qn_recv_num(monitor, &k, &mode) != 0 || qn_send_num(monitor, NUMERIC_RESPONSE, 1) != 0)
         return {};
       // Another connection registers and removes a client with a long
       // name, again and again: every change goes to the monitor.
       int changer = welcomed(connect_loopback(port));
       if (changer < 0 || !subscribe(changer, lm_identity("quarn")))
         return {};
       const std::string word(1000, 'w');
       std::string pair = request_header(IDENTIFY);
       std::string reg = "host user Issues 77 v5.4 0 " + word;
       pair += std::string(16, '\0');
       info_t h{STRING_RESPONSE, static_cast<int32_t>(reg.size() + 1), 0};
       unsigned char wire[INFO_WIRE_SIZE];
       encode_info(&h, wire);
       pair.replace(pair.size() - 16, 16, reinterpret_cast<char *>(wire), 16);
       pair += reg + '\0';
       pair += request_header(DE_REGISTER);
       h.num = static_cast<int32_t>(word.size() + 1);
       encode_info(&h, wire);
       pair += std::string(reinterpret_cast<char *>(wire), 16) + word + '\0';
       if (pipeline_until_blocked(changer, pair, monitor) <= 0)
         return {};
       return {monitor, changer};
     },
     0},
};

class LmRequestLimit : public ::testing::TestWithParam<LmStall> {};

} // namespace

TEST_P(LmRequestLimit, StalledPeerIsDroppedWhileAnotherIsAnswered)
{
  const LmStall &stall = GetParam();
  TempUniverse u;
  LoginManager lm(u);
  ASSERT_TRUE(lm.start()) << lm.out() << lm.err();
  LmConnection member;
  ASSERT_TRUE(member.open(lm.port()));
  ASSERT_EQ(member.subscribe(lm_identity("quarn")), 0);

  std::vector<int> socks = stall.start(lm.port());
  ASSERT_FALSE(socks.empty()) << lm.err();
  auto t0 = Clock::now();
  std::unique_ptr<Dripper> drip;
  if (stall.drip_gap_ms > 0)
    drip = std::make_unique<Dripper>(socks[0], stall.drip_gap_ms);

  long ms = answered_after(lm.port(), how_many, t0);
  EXPECT_NE(ms, Not_answered);
  EXPECT_LE(ms, Stall_answer_bound_ms);
  // Nothing of the staller's connection is read meanwhile: reading it would
  // let a login manager that is still working through its requests go on.
  EXPECT_TRUE(ended_unread(socks[0], 20000)) << lm.err();
  drip.reset();
  for (int s : socks)
    close(s);
  EXPECT_TRUE(lm.running());
  EXPECT_EQ(count(lm.err(), "Dropping socket "), 1u) << lm.err();
  EXPECT_NE(lm.err().find(": its peer held a transfer past the time limit\n"), std::string::npos) << lm.err();
  // The member is still served, and the list holds nobody else.
  EXPECT_TRUE(wait_until([&] { return member.clients().size() == 2u; }));
}

INSTANTIATE_TEST_SUITE_P(Stalls, LmRequestLimit, ::testing::ValuesIn(Stalls),
                         [](const ::testing::TestParamInfo<LmStall> &info) {
                           return std::string(info.param.name);
                         });

// A client that ends its connection between requests is no error in the
// login manager's output.
TEST(LmConnections, NormalEndOfAConnectionIsNoError)
{
  TempUniverse u;
  LoginManager lm(u);
  ASSERT_TRUE(lm.start()) << lm.out() << lm.err();
  {
    LmConnection c;
    ASSERT_TRUE(c.open(lm.port()));
    ASSERT_EQ(c.subscribe(lm_identity("quarn")), 0);
  }
  LmConnection after;
  ASSERT_TRUE(after.open(lm.port()));
  ASSERT_EQ(after.sync(), 0);
  EXPECT_EQ(lm.err().find("CHECK_RET"), std::string::npos) << lm.err();
  EXPECT_EQ(lm.err().find("ERROR on socket"), std::string::npos) << lm.err();
}
