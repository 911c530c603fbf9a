// Who may send each request of the central server: every row of its dispatch
// table sent by a peer of another host, and each right at its boundary.
//
// The server takes a peer for one of its own host when it connects from a
// loopback address or from the very address it reached the server on. The
// tests run the programs in a private network whose lo also carries
// 10.77.0.1 and 10.77.0.2, and connect from the second to the first: the
// server sees a peer of another host, and no byte leaves the namespace.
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
#include <string>
#include <vector>

#include "client_server.h"
#include "private_network.h"
#include "request_rights.h"
#include "request_rights_rig.h"
#include "server_rig.h"

using namespace qntest;
using namespace rightstest;

namespace {

const row_t Rows[] = {
#define QN_REQUEST(code, name, handler, ignored, right, refusal) {code, name, QN_RIGHT_##right, QN_REFUSE_##refusal},
#include "request_table.def"
#undef QN_REQUEST
};

const char Server_address[] = "10.77.0.1";
const char Remote_address[] = "10.77.0.2";

class RemotePeer : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (!net.unavailable().empty())
      GTEST_SKIP() << net.unavailable();
    rig.group("alpha");
    rig.group("++ISSUES++");
    // The server listens on the addresses it announces: this host's and the
    // one the other host reaches it on.
    rig.env.set("QUARN_ALT_DB_SERVER_IP_ADDRS", std::string("127.0.0.1,") + Server_address);
    ASSERT_TRUE(rig.start_lm());
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
    ASSERT_TRUE(wait_until([&] { return rig.kid_port() != 0; }));
    ASSERT_EQ(rig.daemons_ready().size(), 4u) << rig.server().err();
    // A registered client of this host, with its notice connection.
    ASSERT_TRUE(local.open(rig.server_port()));
    ASSERT_GT(local.identify(identity("Issues", 51)), 0);
    ASSERT_TRUE(local.open_kid(rig.kid_port(), identity("Issues", 51)));
  }
  void TearDown() override
  {
    if (!net.unavailable().empty())
      return;
    for (const char *mark : {"ERROR: AddressSanitizer", "runtime error:"})
      EXPECT_EQ(rig.server().err().find(mark), std::string::npos) << rig.server().err();
  }
  bool open_remote(WireClient &c) { return c.open_from(Remote_address, Server_address, rig.server_port()); }
  // The time, answered on c; -1 when no number came.
  static int server_time(WireClient &c)
  {
    int t = -1;
    return c.request(SERVER_TIME) == 0 && c.recv_num(&t) == 0 ? t : -1;
  }
  size_t refusals(int code)
  {
    return occurrences(rig.server().err(), "handle_incoming(): request " + std::to_string(code) + " refused on socket ");
  }
  bool refused_once_more(int code, size_t before)
  {
    return wait_until([&] { return refusals(code) == before + 1; }, 5000);
  }

  PrivateNetwork net;
  ServerRig rig;
  WireClient local;
};

} // namespace

// Every row, sent with no arguments and with garbage by a peer that never
// identified: the server answers or closes that one connection, serves the
// others and stays up; a row it must not serve such a peer is refused with
// nothing answered.
TEST_F(RemotePeer, EveryRequestOfTheTable)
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
      const size_t before = refusals(r.code);
      WireClient c;
      ASSERT_TRUE(open_remote(c));
      ASSERT_EQ(c.request(r.code), 0);
      if (with_garbage) {
        ASSERT_EQ(send(c.sock(), garbage.data(), garbage.size(), MSG_NOSIGNAL), static_cast<ssize_t>(garbage.size()));
      }
      // Nothing more comes: a handler waiting for an item reads the end.
      shutdown(c.sock(), SHUT_WR);
      const outcome_t o = drain(c.sock());
      EXPECT_TRUE(o.closed);
      if (r.right != QN_RIGHT_ANYONE) {
        EXPECT_EQ(o.bytes, "");
        EXPECT_TRUE(refused_once_more(r.code, before)) << rig.server().err();
      }
      EXPECT_GT(server_time(local), 0);
      ASSERT_TRUE(rig.server().running()) << rig.server().err();
    }
  }

  // A row refused in step is its header alone and answers nothing: the
  // connection goes on with the next request.
  for (const row_t &r : Rows) {
    if (r.refusal != QN_REFUSE_KEEP)
      continue;
    SCOPED_TRACE(r.name);
    WireClient c;
    ASSERT_TRUE(open_remote(c));
    const int before = static_cast<int>(time(nullptr));
    ASSERT_EQ(c.request(r.code), 0);
    const int t = server_time(c);
    EXPECT_GE(t, before);
    EXPECT_LE(t, static_cast<int>(time(nullptr)) + 1);
  }
}

// Each right at its boundary: the strongest peer of another host that still
// lacks it is refused and changes nothing. (Peers that hold the rights are
// served in peer_proof_test.)
TEST_F(RemotePeer, EachRightAtItsBoundary)
{
  // The client list is for administrators, daemon loans for proved users.
  for (int code : {GIMME_CLIENTS, REQ_VCS_DAEMON}) {
    SCOPED_TRACE(code);
    const size_t before = refusals(code);
    WireClient stranger;
    ASSERT_TRUE(open_remote(stranger));
    ASSERT_EQ(stranger.request(code), 0);
    const outcome_t o = drain(stranger.sock());
    EXPECT_TRUE(o.closed);
    EXPECT_EQ(o.bytes, "");
    EXPECT_TRUE(refused_once_more(code, before));
  }
  // A program that this host's server account runs without registration
  // (the administration monitor) is not admitted from elsewhere by its name:
  // the identity is one of another host that proved nothing.
  WireClient agent;
  ASSERT_TRUE(open_remote(agent));
  std::string why;
  EXPECT_EQ(agent.identify(identity("DururUvoz", 61), &why), 0);
  EXPECT_NE(why.find("only after it proved that user's password"), std::string::npos) << why;

  // Stopping the server, debug output, notices to every client and
  // administration mode are for administrators. Its connection goes on.
  for (int code : {QUARN_TOGGLE_DEBUG, QUARN_SERVER_DOWN, EVERYBODY_OOB, ADMIN_MODE_ON}) {
    SCOPED_TRACE(code);
    const size_t before = refusals(code);
    ASSERT_EQ(agent.request(code), 0);
    EXPECT_GT(server_time(agent), 0);
    EXPECT_TRUE(refused_once_more(code, before));
  }
  EXPECT_TRUE(rig.server().running());
  EXPECT_GT(server_time(local), 0);
  EXPECT_EQ(local.kid_byte(300), -1);
  EXPECT_EQ(rig.server().out().find("Activity on socket"), std::string::npos) << rig.server().out();
  // Nor may it take the administration monitor's place: it is answered as
  // a second monitor is.
  {
    const size_t before = refusals(ADMIN_SUBSCRIBE);
    ASSERT_EQ(agent.request(ADMIN_SUBSCRIBE), 0);
    const outcome_t o = drain(agent.sock());
    EXPECT_TRUE(o.closed);
    EXPECT_EQ(o.bytes, numeric_item(0));
    EXPECT_TRUE(refused_once_more(ADMIN_SUBSCRIBE, before));
  }

  // A daemon's name does not make a peer of another host a daemon of this
  // host, nor admit it.
  WireClient registered;
  ASSERT_TRUE(open_remote(registered));
  EXPECT_EQ(registered.identify(identity("qn_vcsd", 62)), 0);
  const size_t joins = refusals(SET_VCS_DAEMON_INFO);
  ASSERT_EQ(registered.request(SET_VCS_DAEMON_INFO), 0);
  ASSERT_EQ(registered.send_num(40000), 0);
  const outcome_t o = drain(registered.sock());
  EXPECT_TRUE(o.closed);
  EXPECT_EQ(o.bytes, "");
  EXPECT_TRUE(refused_once_more(SET_VCS_DAEMON_INFO, joins));
  EXPECT_NE(rig.server().err().find(": not a daemon of this host\n"), std::string::npos);

  // Administration mode, switched on by the monitor of this host, stays on
  // when an admitted program from elsewhere asks to leave it.
  WireClient monitor;
  ASSERT_TRUE(monitor.open(rig.server_port()));
  int answer = -1;
  ASSERT_EQ(monitor.request(ADMIN_SUBSCRIBE), 0);
  ASSERT_EQ(monitor.recv_num(&answer), 0);
  ASSERT_EQ(answer, 1);
  ASSERT_EQ(qn_send_null_string(monitor.sock(), "root"), 0);
  ASSERT_EQ(monitor.request(ADMIN_MODE_ON), 0);
  EXPECT_EQ(local.kid_byte(), 65);
  WireClient late;
  ASSERT_TRUE(open_remote(late));
  EXPECT_EQ(late.identify(identity("DururUvoz", 63)), 0);
  const size_t before = refusals(ADMIN_MODE_OFF);
  ASSERT_EQ(late.request(ADMIN_MODE_OFF), 0);
  EXPECT_GT(server_time(late), 0);
  EXPECT_TRUE(refused_once_more(ADMIN_MODE_OFF, before));
  // Asked on a connection of its own: the monitor's carries its notices.
  WireClient asker;
  ASSERT_TRUE(asker.open(rig.server_port()));
  ASSERT_EQ(asker.request(GIMME_ADMIN_MODE), 0);
  ASSERT_EQ(asker.recv_num(&answer), 0);
  EXPECT_EQ(answer, 1);
}

// Of the peers on this host only the server's own account and root
// administer it: another account's loopback connection is refused, and the
// server goes on.
TEST(LocalPeer, AnotherAccountDoesNotAdminister)
{
  uid_t other = 0;
  gid_t other_group = 0;
  if (!other_account(&other, &other_group))
    GTEST_SKIP() << "acting as another account needs root";
  ServerRig rig;
  rig.group("alpha");
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
  auto refusals = [&](int code) {
    return occurrences(rig.server().err(), "handle_incoming(): request " + std::to_string(code) + " refused on socket ");
  };
  WireClient stranger;
  ASSERT_TRUE(stranger.adopt(connect_loopback_as(other, other_group, rig.server_port())));
  for (int code : {QUARN_TOGGLE_DEBUG, QUARN_SERVER_DOWN, EVERYBODY_OOB, ADMIN_MODE_ON}) {
    SCOPED_TRACE(code);
    const size_t before = refusals(code);
    ASSERT_EQ(stranger.request(code), 0);
    int t = -1;
    ASSERT_EQ(stranger.request(SERVER_TIME), 0);
    ASSERT_EQ(stranger.recv_num(&t), 0);
    EXPECT_TRUE(wait_until([&] { return refusals(code) == before + 1; }, 5000)) << rig.server().err();
  }
  EXPECT_NE(rig.server().err().find(": from another account of this host\n"), std::string::npos);
  EXPECT_TRUE(rig.server().running());
  EXPECT_EQ(rig.server().out().find("Activity on socket"), std::string::npos);

  WireClient own;
  ASSERT_TRUE(own.open(rig.server_port()));
  ASSERT_EQ(own.request(QUARN_TOGGLE_DEBUG), 0);
  int t = -1;
  ASSERT_EQ(own.request(SERVER_TIME), 0);
  ASSERT_EQ(own.recv_num(&t), 0);
  EXPECT_TRUE(wait_until([&] { return rig.server().out().find("Activity on socket") != std::string::npos; }));
}
