// One user holds at most half the daemon pool: a user of another host that
// asks for every daemon gets its share and waits for the rest, while a
// check-out on the server's host is served at once. The real login manager,
// server, server_kid, daemons and command-line client run in a private
// network whose lo also carries 10.77.0.1 (the server's address) and
// 10.77.0.2 (another host).
#include <gtest/gtest.h>
#include <poll.h>

#include <memory>
#include <string>
#include <vector>

#include "private_network.h"
#include "qn_passwd.h"
#include "server_rig.h"
#include "user_rig.h"

using namespace qntest;
using namespace usertest;

namespace {

const char Server_address[] = "10.77.0.1";
const char Remote_address[] = "10.77.0.2";
const char Alice_pw[] = "4lice-pw";

bool answered(WireClient &c)
{
  pollfd p{c.sock(), POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// The port of a grant that has come.
int grant(WireClient &c)
{
  int port = -1;
  std::string address;
  return c.recv_num(&port) == 0 && c.recv_string(&address) == 0 ? port : -1;
}

size_t occurrences(const std::string &text, const std::string &part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

} // namespace

TEST(VcsdShare, OneUserWaitsBeyondHalfThePoolAndOthersAreServed)
{
  PrivateNetwork net;
  if (!net.unavailable().empty())
    GTEST_SKIP() << net.unavailable();
  ServerRig rig;
  const std::string g = rig.group("G");
  make_dirs(g + "/Archive/SCCS");
  rig.group("++ISSUES++");
  rig.env.set("QUARN_ALT_DB_SERVER_IP_ADDRS", std::string("127.0.0.1,") + Server_address);
  // A pool of four at most, two at start; a waiting request is never
  // refused for its wait in this test.
  rig.env.set("QUARN_VCSD_MAX", "4");
  rig.env.set("QUARN_VCSD_STARTUP", "2");
  rig.env.set("QUARN_VCSD_INCREMENT", "2");
  rig.env.set("QUARN_VCSD_REQ_TO", "3600");
  ASSERT_TRUE(store_users(rig, {{"alice", Alice_pw, "staff"}}));
  ASSERT_TRUE(rig.start_lm()) << rig.lm().err();
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  ASSERT_TRUE(rig.daemons_connected(2)) << rig.server().err();

  const std::string work = rig.u.root() + "/work";
  write_file(work + "/a.c", "first\n");
  auto quarn = [&](const std::vector<std::string> &args) {
    std::vector<std::string> argv{bin("quarn")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, rig.env, 120000, "", work);
  };
  RunResult in = quarn({"-c", "intro", "-f", "a.c", "-g", "G"});
  ASSERT_EQ(in.status, 0) << in.err;

  // Alice asks for every daemon the pool may have, each on a connection of
  // its own.
  std::vector<std::unique_ptr<WireClient>> alice;
  for (int i = 0; i < 4; i++) {
    alice.push_back(std::make_unique<WireClient>());
    WireClient &c = *alice.back();
    ASSERT_TRUE(c.open_from(Remote_address, Server_address, rig.server_port()));
    ASSERT_EQ(validate(c, "alice", Alice_pw), USER_PWD_VALID);
    ASSERT_GT(c.identify(identity("quarn", 900 + i, "alice", "farhost")), 0);
    ASSERT_EQ(c.request(REQ_VCS_DAEMON), 0);
  }
  const std::string held = "*** User [alice] holds 2 Vcs Daemons, its share of the pool.\n";
  ASSERT_TRUE(wait_until([&] { return occurrences(rig.server().err(), held) == 2; })) << rig.server().err();
  std::vector<size_t> lent, waiting;
  for (size_t i = 0; i < alice.size(); i++) {
    if (!answered(*alice[i])) {
      waiting.push_back(i);
      continue;
    }
    EXPECT_GT(grant(*alice[i]), 0);
    lent.push_back(i);
  }
  ASSERT_EQ(lent.size(), 2u);

  // A check-out on the server's host is served while alice holds her share
  // and waits for more.
  RunResult co = quarn({"-c", "co", "-f", "a.c", "-g", "G", "-t", "mine"});
  EXPECT_EQ(co.status, 0) << co.err;
  EXPECT_EQ(read_file(work + "/a.c"), "first\n");
  for (size_t i : waiting)
    EXPECT_FALSE(answered(*alice[i])) << i;

  // One of her loans ends: one of her waiting requests has a daemon, the
  // other waits on.
  alice[lent[0]]->close();
  ASSERT_TRUE(wait_until([&] { return answered(*alice[waiting[0]]) || answered(*alice[waiting[1]]); }))
      << rig.server().err();
  const size_t served = answered(*alice[waiting[0]]) ? waiting[0] : waiting[1];
  EXPECT_GT(grant(*alice[served]), 0);
  EXPECT_FALSE(answered(*alice[served == waiting[0] ? waiting[1] : waiting[0]]));
}
