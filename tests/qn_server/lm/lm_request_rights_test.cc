// Who may send each request of the login manager: every row of its dispatch
// table sent by a peer of another host, and each right at its boundary.
//
// The login manager takes a peer for one of its own host when it connects
// from a loopback address or from an address the login manager publishes
// (its host name's addresses, here only 127.0.0.1 as the fixture sets it).
// The tests run it in a private network whose lo also carries 10.77.0.1 and
// 10.77.0.2, and connect from the second to the first: the login manager
// sees a peer of another host, and no byte leaves the namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "client_server.h"
#include "private_network.h"
#include "qn_cipher.h"
#include "qn_lm_fixture.h"
#include "qn_test_support.h"
#include "request_rights.h"
#include "request_rights_rig.h"

using namespace qntest;
using namespace rightstest;

namespace {

const row_t Rows[] = {
#define QN_LM_REQUEST(code, name, serve, right, refusal) {code, name, QN_RIGHT_##right, QN_REFUSE_##refusal},
#include "lm_request_table.def"
#undef QN_LM_REQUEST
};

const char Lm_address[] = "10.77.0.1";
const char Remote_address[] = "10.77.0.2";

class LoginManagerFromElsewhere : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (!net.unavailable().empty())
      GTEST_SKIP() << net.unavailable();
    lm = std::make_unique<LoginManager>(u);
    // It listens on the addresses it announces: this host's and the one
    // the other host reaches it on.
    lm->env().set("QUARN_ALT_LM_SERVER_IP_ADDRS", std::string("127.0.0.1,") + Lm_address);
    ASSERT_TRUE(lm->start()) << lm->out() << lm->err();
    ASSERT_TRUE(local.open(lm->port()));
    ASSERT_EQ(local.subscribe(lm_identity("quarn")), 0);
  }
  bool open_remote(LmConnection &c) { return c.open_from(Remote_address, Lm_address, lm->port()); }
  // HOW_MANY_OTHER_CLIENTS on a connection: the login manager still serves it.
  static int how_many(LmConnection &c)
  {
    int n = -1;
    return c.request(HOW_MANY_OTHER_CLIENTS) == 0 && c.recv_num(&n) == 0 ? n : -1;
  }
  size_t refusals(const char *name) { return occurrences(lm->err(), std::string(name) + " refused to ["); }
  bool refused_once_more(const char *name, size_t before)
  {
    return wait_until([&] { return refusals(name) == before + 1; }, 5000);
  }

  PrivateNetwork net;
  TempUniverse u;
  std::unique_ptr<LoginManager> lm;
  LmConnection local;
};

} // namespace

// Every row, sent with no arguments and with garbage by a peer that never
// subscribed: the login manager answers or closes that one connection, serves
// the others and stays up; a row it must not serve such a peer is refused.
TEST_F(LoginManagerFromElsewhere, EveryRequestOfTheTable)
{
  // An item announcing a 2 GB string, then bytes that make no request.
  std::string garbage(INFO_WIRE_SIZE, '\0');
  const uint32_t kind = htonl(STRING_RESPONSE), size = htonl(0x7fffffffu);
  memcpy(&garbage[0], &kind, 4);
  memcpy(&garbage[4], &size, 4);
  garbage += std::string(40, '\xa5');

  for (const row_t &r : Rows) {
    for (const bool with_garbage : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + " (" + std::to_string(r.code) + ")" +
                   (with_garbage ? " with garbage" : " with no arguments"));
      const size_t before = refusals(r.name);
      LmConnection c;
      ASSERT_TRUE(open_remote(c));
      ASSERT_EQ(c.request(r.code), 0);
      if (with_garbage) {
        ASSERT_EQ(send(c.sock(), garbage.data(), garbage.size(), MSG_NOSIGNAL), static_cast<ssize_t>(garbage.size()));
      }
      // Nothing more comes: a request waiting for an item reads the end.
      shutdown(c.sock(), SHUT_WR);
      const outcome_t o = drain(c.sock());
      EXPECT_TRUE(o.closed);
      if (r.right != QN_RIGHT_ANYONE) {
        const bool answers = r.refusal == QN_REFUSE_ANSWER_1 || r.refusal == QN_REFUSE_ANSWER_1_CLOSE;
        EXPECT_EQ(o.bytes, answers ? numeric_item(1) : "");
        EXPECT_TRUE(refused_once_more(r.name, before)) << lm->err();
      }
      EXPECT_EQ(how_many(local), 1);
      ASSERT_TRUE(lm->running()) << lm->err();
    }
  }

  // A row refused in step is its header alone and answers nothing: the
  // connection goes on with the next request.
  for (const row_t &r : Rows) {
    if (r.refusal != QN_REFUSE_KEEP)
      continue;
    SCOPED_TRACE(r.name);
    LmConnection c;
    ASSERT_TRUE(open_remote(c));
    const int before = static_cast<int>(time(nullptr));
    ASSERT_EQ(c.request(r.code), 0);
    int t = -1;
    ASSERT_EQ(c.request(SERVER_TIME), 0);
    ASSERT_EQ(c.recv_num(&t), 0);
    EXPECT_GE(t, before);
    EXPECT_LE(t, static_cast<int>(time(nullptr)) + 1);
  }
  EXPECT_EQ(lm->out().find("Golly!"), std::string::npos);
}

// A whole SET_USER_INFO from a peer of another host that no central server
// vouches for: the refusal is answered (1) before the connection closes,
// with its log line, and the password file stays as it was.
TEST_F(LoginManagerFromElsewhere, ARefusedUserChangeIsAnswered)
{
  const std::string pwd_file = u.license + "/qn_pwd_file";
  const bool had_file = file_exists(pwd_file);
  const std::string before = had_file ? read_file(pwd_file) : "";
  const size_t refused = refusals("SET_USER_INFO");
  LmConnection c;
  ASSERT_TRUE(open_remote(c));
  std::string user = "mallory1", password = "Takeover#1";
  encrypt_socket_data(user.data(), static_cast<int>(user.size()));
  encrypt_socket_data(password.data(), static_cast<int>(password.size()));
  ASSERT_EQ(c.request(SET_USER_INFO), 0);
  ASSERT_EQ(c.send_string(user), 0);
  ASSERT_EQ(c.send_string(password), 0);
  ASSERT_EQ(c.send_string("admins"), 0);
  ASSERT_EQ(c.send_num(0), 0);
  ASSERT_EQ(c.send_num(0), 0);
  ASSERT_EQ(c.send_num(0), 0);
  int answer = -1;
  ASSERT_EQ(c.recv_num(&answer), 0);
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(c.closed_by_peer());
  EXPECT_TRUE(refused_once_more("SET_USER_INFO", refused)) << lm->err();
  EXPECT_EQ(file_exists(pwd_file), had_file);
  if (had_file) {
    EXPECT_EQ(read_file(pwd_file), before);
  }
  EXPECT_EQ(how_many(local), 1);
}

// The client list is for subscribed connections, wherever they are.
TEST_F(LoginManagerFromElsewhere, ClientListNeedsASubscription)
{
  LmConnection stranger, client, monitor;
  ASSERT_TRUE(open_remote(stranger));
  const size_t before = refusals("GIMME_CLIENTS");
  ASSERT_EQ(stranger.request(GIMME_CLIENTS), 0);
  const outcome_t o = drain(stranger.sock());
  EXPECT_TRUE(o.closed);
  EXPECT_EQ(o.bytes, "");
  EXPECT_TRUE(refused_once_more("GIMME_CLIENTS", before));
  EXPECT_NE(lm->err().find("GIMME_CLIENTS refused to [UNIDENTIFIED-CLIENT] on socket ["), std::string::npos);

  ASSERT_TRUE(open_remote(client));
  ASSERT_EQ(client.subscribe(lm_identity("quarn")), 0);
  std::vector<std::string> list = client.clients();
  EXPECT_EQ(std::count(list.begin(), list.end(), lm_identity("quarn")), 2);
  ASSERT_TRUE(open_remote(monitor));
  ASSERT_EQ(monitor.admin_subscribe(lm_identity("quarn_d"), 0), 0);
  list = monitor.clients();
  EXPECT_EQ(std::count(list.begin(), list.end(), lm_identity("quarn_d")), 1);
}

// A peer of another host may neither stop the login manager nor switch its
// debug output, also once it announced itself as a database server and
// subscribed as a monitor; a server of the installation there may announce
// itself only at the address it comes from.
TEST_F(LoginManagerFromElsewhere, AdministrationOnlyFromItsHost)
{
  LmConnection outsider;
  ASSERT_TRUE(open_remote(outsider));
  auto refused_stop_and_debug = [&] {
    const size_t stops = refusals("QUARN_LM_DOWN"), toggles = refusals("QUARN_TOGGLE_DEBUG");
    int answer = -1;
    ASSERT_EQ(outsider.request(QUARN_LM_DOWN), 0);
    ASSERT_EQ(outsider.recv_num(&answer), 0);
    EXPECT_EQ(answer, 1);
    ASSERT_EQ(outsider.request(QUARN_TOGGLE_DEBUG), 0);
    ASSERT_EQ(outsider.sync(), 0);
    EXPECT_TRUE(refused_once_more("QUARN_LM_DOWN", stops));
    EXPECT_TRUE(refused_once_more("QUARN_TOGGLE_DEBUG", toggles));
    EXPECT_EQ(lm->out().find("Golly!"), std::string::npos);
    EXPECT_TRUE(lm->running());
  };
  refused_stop_and_debug();

  // Its own server, which greets the login manager's check.
  ServerStandIn own(Remote_address);
  ASSERT_TRUE(own.ok());
  auto served_at = [&]() -> std::string {
    LmConnection asker;
    int served = -1;
    std::string hosts;
    bool is_null = true;
    if (!asker.open(lm->port()) || asker.request(GET_DB_SERVER_INFO) != 0 || asker.send_null_string("/u/far") != 0 ||
        asker.recv_num(&served) != 0)
      return "?";
    if (served == 0)
      return "";
    return asker.recv_null_string(&hosts, &is_null) == 0 ? hosts : "?";
  };
  ASSERT_EQ(outsider.announce("/u/far", "127.0.0.1", own.port(), own.port() + 1, 99), 0);
  EXPECT_EQ(outsider.prove("/u/far"), 1);
  ASSERT_EQ(outsider.sync(), 0);
  EXPECT_FALSE(own.waiting(200));
  EXPECT_EQ(served_at(), "");
  const std::string hosts = std::string(Remote_address) + ",10.255.255.1";
  ASSERT_EQ(outsider.announce("/u/far", hosts, own.port(), own.port() + 1, 99), 0);
  ASSERT_EQ(outsider.prove("/u/far"), 0);
  ASSERT_TRUE(own.answer());
  ASSERT_EQ(outsider.sync(), 0);
  EXPECT_EQ(served_at(), hosts);
  ASSERT_EQ(outsider.admin_subscribe(lm_identity("quarn_d"), 1), 0);
  MonitorMessage m;
  ASSERT_TRUE(read_monitor_message(outsider, &m));

  local.close();
  refused_stop_and_debug();
}

// Of the peers on this host only the login manager's own account and root
// may stop it or switch its debug output.
TEST(LoginManagerLocalPeer, AnotherAccountDoesNotAdminister)
{
  uid_t other = 0;
  gid_t other_group = 0;
  if (!other_account(&other, &other_group))
    GTEST_SKIP() << "acting as another account needs root";
  TempUniverse u;
  LoginManager lm(u);
  ASSERT_TRUE(lm.start()) << lm.out() << lm.err();
  LmConnection stranger;
  ASSERT_TRUE(stranger.adopt(connect_loopback_as(other, other_group, lm.port())));
  int answer = -1;
  ASSERT_EQ(stranger.request(QUARN_LM_DOWN), 0);
  ASSERT_EQ(stranger.recv_num(&answer), 0);
  EXPECT_EQ(answer, 1);
  ASSERT_EQ(stranger.request(QUARN_TOGGLE_DEBUG), 0);
  ASSERT_EQ(stranger.sync(), 0);
  EXPECT_TRUE(wait_until([&] { return lm.err().find("QUARN_TOGGLE_DEBUG refused") != std::string::npos; }));
  EXPECT_NE(lm.err().find("QUARN_LM_DOWN refused to [UNIDENTIFIED-CLIENT] on socket ["), std::string::npos);
  EXPECT_NE(lm.err().find("]: from another account of this host\n"), std::string::npos) << lm.err();
  EXPECT_EQ(lm.out().find("Golly!"), std::string::npos);
  EXPECT_TRUE(lm.running());

  LmConnection own;
  ASSERT_TRUE(own.open(lm.port()));
  stranger.close();
  int n = -1;
  ASSERT_TRUE(wait_until([&] { return own.request(HOW_MANY_OTHER_CLIENTS) == 0 && own.recv_num(&n) == 0 && n == 1; }));
  ASSERT_EQ(own.request(QUARN_LM_DOWN), 0);
  ASSERT_EQ(own.recv_num(&answer), 0);
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(wait_until([&] { return !lm.running(); }));
}
