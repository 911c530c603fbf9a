// No peer holds the central server: a request whose peer stops, drips its
// bytes or never reads its answers is dropped within the server's limit
// while another client is answered; a login manager or a helper that stops
// answering holds it no longer than its own bound; idle connections that
// never identify give way to newcomers; and a peer's normal end is no error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "client_server.h"
#include "qn_client_mode.h"
#include "qn_connect.h"
#include "qn_host.h"
#include "qn_lm_connect.h"
#include "qn_passwd.h"
#include "server_rig.h"
#include "stall_peer.h"

using namespace qntest;
using Clock = std::chrono::steady_clock;

namespace {

std::string info(long modified, const std::string &title)
{
  return "LATEST_VERSION\t1.1\nLAST_MODIFIED\t" + std::to_string(modified) + "\tx\nTIME_CHECKED_IN\t-1\tx\n" +
         "CHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\n" +
         "NUM_BRANCHES\t0\nNUM_STATES\t0\nEXPAND_KEYWORDS\t1\nATTRIBUTE\tTitle\t\t" + title + "\n";
}

bool read_greeting(int sock)
{
  info_type_t k;
  int32_t n;
  return qn_recv_num(sock, &k, &n) == 0 && qn_recv_num(sock, &k, &n) == 0;
}

// The second client: the greeting, then SERVER_TIME answered.
bool server_time(int sock)
{
  info_type_t k;
  int32_t n = 0;
  return read_greeting(sock) && send_request(sock, request_t{SERVER_TIME, 0, 0, 0}) == 0 &&
         qn_recv_num(sock, &k, &n) == 0 && n > 0;
}

size_t count(const std::string &text, const std::string &part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

struct ServerStall {
  const char *name;
  int items;  // in the group "big"
  // Connects and stalls the server; the staller's socket, -1 on failure.
  std::function<int(ServerRig &)> start;
  int drip_gap_ms;  // and drips a byte this often (0: not)
};

int greeted(int sock)
{
  if (sock < 0 || !read_greeting(sock)) {
    if (sock >= 0)
      close(sock);
    return -1;
  }
  return sock;
}

const ServerStall Stalls[] = {
    {"HalfSentHeader", 0,
     [](ServerRig &rig) {
       int s = greeted(connect_loopback(rig.server_port()));
       std::string half = request_header(SERVER_TIME).substr(0, 10);
       return s >= 0 && send(s, half.data(), half.size(), 0) == 10 ? s : -1;
     },
     0},
    {"OneByteEveryTenSeconds", 0,
     [](ServerRig &rig) {
       int s = greeted(connect_loopback(rig.server_port()));
       return s >= 0 && send(s, "\0", 1, 0) == 1 ? s : -1;
     },
     10000},
    {"LargeAnswerNeverRead", 3000,
     [](ServerRig &rig) {
       int s = greeted(connect_small_window(rig.server_port()));
       if (s < 0)
         return -1;
       char **groups = nullptr;
       int32_t n = 0;
       info_type_t k;
       int32_t answer = -1;
       if (send_request(s, request_t{GIMME_GROUPS, 0, 0, 0}) != 0 || qn_recv_string_array(s, &groups, &n) != 0)
         return -1;
       int big = -1;
       for (int i = 0; i < n; i++)
         if (std::string(groups[i]) == "big")
           big = i;
       qn_free_string_array(groups);
       if (send_request(s, request_t{SUBSCRIBE, big, 0, 0}) != 0 || qn_recv_num(s, &k, &answer) != 0 || answer != 0)
         return -1;
       // Every item since the beginning, asked again until the server is
       // stuck sending.
       return pipeline_until_blocked(s, request_header(GIMME_SINCE)) > 0 ? s : -1;
     },
     0},
    {"AdministrationMonitorThatStopsReading", 0,
     [](ServerRig &rig) {
       int s = greeted(connect_small_window(rig.server_port()));
       info_type_t k;
       int32_t n = -1;
       std::string id = identity("DururUvoz");
       if (s < 0 || send_request(s, request_t{IDENTIFY, 0, 0, 0}) != 0 || qn_send_string(s, id.c_str()) != 0 ||
           qn_recv_num(s, &k, &n) != 0 || n != 1)
         return -1;
       if (send_request(s, request_t{ADMIN_SUBSCRIBE, 0, 0, 0}) != 0 || qn_recv_num(s, &k, &n) != 0 || n != 1 ||
           qn_send_null_string(s, "root") != 0)
         return -1;
       return pipeline_until_blocked(s, request_header(GIMME_CLIENTS)) > 0 ? s : -1;
     },
     0},
};

void PrintTo(const ServerStall &stall, std::ostream *os)
{
  *os << stall.name;
}

class ServerRequestLimit : public ::testing::TestWithParam<ServerStall> {};

} // namespace

TEST_P(ServerRequestLimit, StalledPeerIsDroppedWhileAnotherIsAnswered)
{
  const ServerStall &stall = GetParam();
  ServerRig rig;
  std::string big = rig.group("big");
  time_t now = time(nullptr);
  for (int i = 0; i < stall.items; i++)
    write_file(big + "/Info/item" + std::to_string(i) + ".c",
               info(now - 100, "item " + std::to_string(i) + std::string(200, 't')));
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server(120000)) << rig.server().out() << rig.server().err();
  ASSERT_TRUE(wait_until([&] { return rig.kid_port() != 0; }));
  // The load is done once a client is greeted. It identifies, so that
  // the sweep of connections that never do leaves it alone however long
  // the stall takes.
  WireClient first;
  ASSERT_TRUE(first.open(rig.server_port()));
  ASSERT_GT(first.identify(identity("Issues", 4000)), 0);

  int staller = stall.start(rig);
  ASSERT_GE(staller, 0);
  auto t0 = Clock::now();
  std::unique_ptr<Dripper> drip;
  if (stall.drip_gap_ms > 0)
    drip = std::make_unique<Dripper>(staller, stall.drip_gap_ms);

  long ms = answered_after(rig.server_port(), server_time, t0);
  EXPECT_NE(ms, Not_answered);
  EXPECT_LE(ms, Stall_answer_bound_ms);
  // Nothing of the staller's connection is read meanwhile: reading it would
  // let a server that is still working through its requests go on.
  EXPECT_TRUE(ended_unread(staller, 20000)) << rig.server().err();
  drip.reset();
  close(staller);
  EXPECT_TRUE(rig.server().running());
  EXPECT_EQ(count(rig.server().err(), "Dropping socket "), 1u) << rig.server().err();
  EXPECT_NE(rig.server().err().find(": its peer held a transfer past the time limit\n"), std::string::npos)
      << rig.server().err();
  // The first client is still served.
  int t = 0;
  EXPECT_EQ(first.request(SERVER_TIME), 0);
  EXPECT_EQ(first.recv_num(&t), 0);
  EXPECT_GT(t, 0);
}

INSTANTIATE_TEST_SUITE_P(Stalls, ServerRequestLimit, ::testing::ValuesIn(Stalls),
                         [](const ::testing::TestParamInfo<ServerStall> &info) {
                           return std::string(info.param.name);
                         });

// A login manager that stops answering holds an IDENTIFY no longer than
// the server's bound for its calls: the client is refused, the login
// manager counts as down, and other clients are answered meanwhile.
TEST(ServerLmCallLimit, LoginManagerThatStopsAnsweringCountsAsDown)
{
  ServerRig rig;
  rig.group("alpha");
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
  WireClient before;
  ASSERT_TRUE(before.open(rig.server_port()));
  ASSERT_GT(before.identify(identity("Issues", 4001)), 0);

  ASSERT_EQ(kill(rig.lm().pid(), SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{rig.lm().pid()};
  WireClient refused;
  ASSERT_TRUE(refused.open(rig.server_port()));
  timeval tv{30, 0};
  setsockopt(refused.sock(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  auto t0 = Clock::now();
  ASSERT_EQ(refused.request(IDENTIFY), 0);
  ASSERT_EQ(refused.send_string(identity("Issues", 4002)), 0);
  long ms = answered_after(rig.server_port(), server_time, t0);
  EXPECT_NE(ms, Not_answered);
  EXPECT_LE(ms, Stall_answer_bound_ms);
  int n = -1;
  std::string reason;
  ASSERT_EQ(refused.recv_num(&n), 0);
  EXPECT_EQ(n, 0);
  ASSERT_EQ(refused.recv_string(&reason), 0);
  EXPECT_NE(reason.find("The login manager refused the registration of this client."), std::string::npos) << reason;
  EXPECT_TRUE(rig.server().running());
}

// A helper's peer that starts a request and drips it holds the helper no
// longer: the helper takes the server's notices at once and delivers them,
// the server goes on serving, and the dripping peer is dropped after the
// limit with the helper's one line.
TEST(ServerHelperLimit, PeerDrippingARequestToTheHelperHoldsNoNotice)
{
  ServerRig rig;
  rig.group("alpha");
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
  ASSERT_TRUE(wait_until([&] { return rig.kid_port() != 0; }));
  WireClient client;
  ASSERT_TRUE(client.open(rig.server_port()));
  const std::string id = identity("Issues", 4100);
  ASSERT_GT(client.identify(id), 0);
  ASSERT_TRUE(client.open_kid(rig.kid_port(), id));

  // The helper's peer starts a request and drips it.
  int staller = connect_loopback(rig.kid_port());
  ASSERT_GE(staller, 0);
  ASSERT_EQ(send(staller, "\0", 1, 0), 1);
  Dripper drip(staller, 10000);
  WireClient notifier;
  ASSERT_TRUE(notifier.open(rig.server_port()));
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(notifier.request(EVERYBODY_OOB), 0);
    EXPECT_EQ(client.kid_byte(2000), 'E') << i;
  }
  long ms = answered_after(rig.server_port(), server_time, Clock::now());
  EXPECT_NE(ms, Not_answered);
  EXPECT_LE(ms, 1000);
  EXPECT_TRUE(closed_by_peer(staller, 20000));
  EXPECT_EQ(rig.server().err().find("no answer from server_kid"), std::string::npos) << rig.server().err();
  EXPECT_TRUE(rig.server().running());
}

// A helper that takes no order at all (stopped) cannot block the server on
// its full order pipe: notices to more clients than the pipe holds orders
// for leave the server serving within its bound.
TEST(ServerHelperLimit, StoppedHelperNeverBlocksTheServerOnAFullPipe)
{
  ServerRig rig;
  rig.group("alpha");
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
  ASSERT_TRUE(wait_until([&] { return rig.kid_pid() != 0; }));
  std::vector<std::unique_ptr<WireClient>> clients;
  for (int i = 0; i < 16; i++) {
    clients.push_back(std::make_unique<WireClient>());
    ASSERT_TRUE(clients.back()->open(rig.server_port()));
    ASSERT_GT(clients.back()->identify(identity("Issues", 4300 + i)), 0);
  }
  const pid_t kid = rig.kid_pid();
  ASSERT_EQ(kill(kid, SIGSTOP), 0);
  struct resume {
    pid_t pid;
    ~resume() { kill(pid, SIGCONT); }
  } resume_kid{kid};

  auto t0 = Clock::now();
  WireClient notifier;
  ASSERT_TRUE(notifier.open(rig.server_port()));
  ASSERT_EQ(notifier.request(EVERYBODY_OOB), 0);
  long ms = answered_after(rig.server_port(), server_time, t0);
  EXPECT_NE(ms, Not_answered);
  EXPECT_LE(ms, Stall_answer_bound_ms);
  EXPECT_NE(rig.server().err().find("qn_do_this_now(): no answer from server_kid within 10 s"), std::string::npos)
      << rig.server().err();
  kill(kid, SIGCONT);
  // Once the helper goes on, the server goes on serving.
  EXPECT_NE(answered_after(rig.server_port(), server_time, Clock::now()), Not_answered);
  EXPECT_TRUE(rig.server().running());
}

// Idle connections that never identify cannot lock newcomers out: when no
// slot is left the oldest of them gives way, and an identified client
// keeps its place.
TEST(ServerConnectionTable, OldestUnidentifiedConnectionGivesWayWhenTheTableIsFull)
{
  struct rlimit rl;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
  if (rl.rlim_max < 1200)
    GTEST_SKIP() << "this test needs 1200 descriptors";
  rl.rlim_cur = std::max<rlim_t>(rl.rlim_cur, 1200);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &rl), 0);

  ServerRig rig;
  rig.group("alpha");
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
  WireClient member;
  ASSERT_TRUE(member.open(rig.server_port()));
  ASSERT_GT(member.identify(identity("Issues", 4200)), 0);
  std::vector<int> idle;
  for (int i = 0; i < 1030; i++) {
    int s = connect_loopback(rig.server_port());
    ASSERT_GE(s, 0) << "idle connection " << i;
    idle.push_back(s);
  }
  WireClient newcomer;
  ASSERT_TRUE(newcomer.open(rig.server_port()));
  EXPECT_GT(newcomer.identify(identity("Issues", 4201)), 0);
  int t = 0;
  EXPECT_EQ(member.request(SERVER_TIME), 0);
  EXPECT_EQ(member.recv_num(&t), 0);
  EXPECT_GT(t, 0);
  EXPECT_TRUE(closed_by_peer(idle.front(), 5000));
  EXPECT_NE(rig.server().err().find("the oldest not identified, to make room for a new connection\n"),
            std::string::npos);
  EXPECT_EQ(rig.server().err().find("beyond the connection table"), std::string::npos);
  for (int s : idle)
    close(s);
}

// A client that ends its connection between requests is no error in the
// server's output.
TEST(ServerConnectionTable, NormalEndOfAConnectionIsNoError)
{
  ServerRig rig;
  rig.group("alpha");
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
  {
    WireClient c;
    ASSERT_TRUE(c.open(rig.server_port()));
    ASSERT_GT(c.identify(identity("Issues", 4300)), 0);
  }
  // The first connection's end came before this one: it has been served by
  // the time this one is answered.
  WireClient after;
  ASSERT_TRUE(after.open(rig.server_port()));
  int t = 0;
  ASSERT_EQ(after.request(SERVER_TIME), 0);
  ASSERT_EQ(after.recv_num(&t), 0);
  EXPECT_EQ(rig.server().err().find("CHECK_RET"), std::string::npos) << rig.server().err();
  EXPECT_EQ(rig.server().err().find("Success"), std::string::npos) << rig.server().err();
}

// A remote client keeps the connection on which the login manager told it
// where its universe is served, and asks it things long after (a password
// typed at leisure): the connection identifies itself, so the sweep of
// silent connections leaves it alone.
TEST(ServerConnectionTable, RemoteClientKeepsItsLoginManagerConnection)
{
  ServerRig rig;
  rig.group("alpha");
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
  set_alt_host_ip_addrs("127.0.0.1");
  set_client_mode(QN_MODE_REMOTE);
  struct Local {
    ~Local()
    {
      testing::internal::CaptureStderr();
      disconnect_lm();
      testing::internal::GetCapturedStderr();
      set_client_mode(QN_MODE_LOCAL);
      free_ip_addresses();
    }
  } local;
  char *host = nullptr, *ip = nullptr;
  int port = 0, kid = 0, inode = 0;
  testing::internal::CaptureStderr();
  int ret = get_remote_connect_info("127.0.0.1", rig.lm().port(), rig.universe.c_str(), &host, &ip, &port, &kid,
                                    &inode);
  testing::internal::GetCapturedStderr();
  free(host);
  free(ip);
  ASSERT_EQ(ret, 0);
  ASSERT_GT(lm_socket(), 0);
  timeval tv{10, 0};
  setsockopt(lm_socket(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

  std::this_thread::sleep_for(std::chrono::seconds(35));
  int mode = -1;
  EXPECT_EQ(qn_pwd_mode(&mode), 0) << rig.lm().err();
  EXPECT_GE(mode, 0);
  EXPECT_EQ(rig.lm().err().find("not identified within"), std::string::npos) << rig.lm().err();
}
