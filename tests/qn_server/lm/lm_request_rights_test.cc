// What the login manager serves a peer of another host.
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
#include <memory>
#include <string>
#include <vector>

#include "client_server.h"
#include "private_network.h"
#include "qn_lm_fixture.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

const char Lm_address[] = "10.77.0.1";
const char Remote_address[] = "10.77.0.2";

class LoginManagerFromElsewhere : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (!net.unavailable().empty())
      GTEST_SKIP() << net.unavailable();
    lm = std::make_unique<LoginManager>(u);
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

  PrivateNetwork net;
  TempUniverse u;
  std::unique_ptr<LoginManager> lm;
  LmConnection local;
};

} // namespace

// A peer of another host may neither stop the login manager nor switch its
// debug output, and may announce a server only at the address it comes from;
// once it has, it is a central server and may do both.
TEST_F(LoginManagerFromElsewhere, AdministrationOnlyFromItsHostOrAServer)
{
  LmConnection outsider;
  ASSERT_TRUE(open_remote(outsider));
  int answer = -1;
  ASSERT_EQ(outsider.request(QUARN_LM_DOWN), 0);
  ASSERT_EQ(outsider.recv_num(&answer), 0);
  EXPECT_EQ(answer, 1);
  ASSERT_EQ(outsider.request(QUARN_TOGGLE_DEBUG), 0);
  ASSERT_EQ(outsider.sync(), 0);
  EXPECT_TRUE(wait_until([&] { return lm->err().find("QUARN_TOGGLE_DEBUG refused") != std::string::npos; }));
  EXPECT_EQ(lm->out().find("Golly!"), std::string::npos);

  auto announce = [&](const std::string &hosts) {
    ASSERT_EQ(outsider.request(SET_DB_SERVER_INFO), 0);
    ASSERT_EQ(outsider.send_null_string("/u/far"), 0);
    ASSERT_EQ(outsider.send_null_string(hosts.c_str()), 0);
    ASSERT_EQ(outsider.send_num(7000), 0);
    ASSERT_EQ(outsider.send_num(7001), 0);
    ASSERT_EQ(outsider.send_num(99), 0);
    ASSERT_EQ(outsider.sync(), 0);
  };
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
  announce("127.0.0.1");
  EXPECT_EQ(served_at(), "");
  announce(std::string("10.255.255.1,") + Remote_address);
  EXPECT_EQ(served_at(), std::string("10.255.255.1,") + Remote_address);

  ASSERT_EQ(outsider.request(QUARN_TOGGLE_DEBUG), 0);
  ASSERT_EQ(outsider.sync(), 0);
  EXPECT_TRUE(wait_until([&] { return lm->out().find("Golly!") != std::string::npos; })) << lm->out();
  local.close();
  ASSERT_TRUE(wait_until([&] { return how_many(outsider) == 1; }));
  ASSERT_EQ(outsider.request(QUARN_LM_DOWN), 0);
  ASSERT_EQ(outsider.recv_num(&answer), 0);
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(wait_until([&] { return !lm->running(); }));
}
