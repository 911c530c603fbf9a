// Whom a History record names: the user the connection proved, whatever
// its reason line says. The real login manager, server, server_kid and
// daemons run in a private network whose lo also carries 10.77.0.1 (the
// server's address) and 10.77.0.2 (another host); alice proves her password
// from the other host and writes "daemon" where her lines name the user,
// also in the version commands of her check-ins through a daemon.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "command_log.h"
#include "item_client.h"
#include "private_network.h"
#include "qn_dirs.h"
#include "qn_passwd.h"
#include "qn_perform.h"
#include "user_rig.h"

using namespace itemtest;
using namespace usertest;

namespace {

const char Server_address[] = "10.77.0.1";
const char Remote_address[] = "10.77.0.2";
const char Alice_pw[] = "4lice-pw";
const char Group[] = "alpha";

class HistoryUser : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (!net.unavailable().empty())
      GTEST_SKIP() << net.unavailable();
    src = rig.group(Group);
    make_dirs(src + "/Archive/SCCS");
    rig.group("++ISSUES++");
    // The daemons listen on the first address announced, where the other
    // host reaches the server.
    rig.env.set("QUARN_ALT_DB_SERVER_IP_ADDRS", std::string(Server_address) + ",127.0.0.1");
    ASSERT_TRUE(store_users(rig, {{"alice", Alice_pw, "staff"}}));
    ASSERT_TRUE(rig.start_lm()) << rig.lm().err();
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
    ASSERT_TRUE(rig.daemons_connected(4)) << rig.server().err();
    setenv("QUARN_TMP", rig.u.tmp.c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    ASSERT_EQ(qn_set_group(Group), 0);
    create_log_file();
    // What the version commands name as their user.
    setenv("USER", "daemon", 1);
  }
  void TearDown() override
  {
    if (!net.unavailable().empty())
      return;
    for (const char *mark : {"ERROR: AddressSanitizer", "runtime error:"})
      EXPECT_EQ(rig.server().err().find(mark), std::string::npos) << rig.server().err();
  }

  // The History file with the server's time of each record as <T>.
  std::string history(const std::string &name)
  {
    static const std::regex stamp("\t[0-9]{4}/[0-9]{2}/[0-9]{2},[0-9]{2}:[0-9]{2}:[0-9]{2}\n");
    return std::regex_replace(read_file(src + "/History/" + name), stamp, "\t<T>\n");
  }
  // A daemon lent to alice's connection, reached from her host; 0 none.
  int borrow(ItemClient &c)
  {
    int port = -1;
    std::string address;
    if (c.wire.request(REQ_VCS_DAEMON) != 0 || c.wire.recv_num(&port) != 0 || c.wire.recv_string(&address) != 0 ||
        port <= 0)
      return 0;
    const int sock = connect_from(Remote_address, address, port);
    return sock >= 0 ? sock : 0;
  }
  void give_back(ItemClient &c, int sock)
  {
    close(sock);
    c.wire.request(REL_VCS_DAEMON);
  }

  PrivateNetwork net;
  ServerRig rig;
  std::string src;
};

} // namespace

TEST_F(HistoryUser, RecordsNameTheProvedUser)
{
  ItemClient alice(Group, [&](WireClient &w) {
    return w.open_from(Remote_address, Server_address, rig.server_port()) &&
           validate(w, "alice", Alice_pw) == USER_PWD_VALID && w.identify(identity("quarn", 800, "alice", "farhost")) > 0;
  });
  ASSERT_TRUE(alice.ok()) << rig.server().err();
  const std::string work = rig.u.root() + "/work";
  write_file(work + "/n.c", "one\n");

  // An introduction through a daemon, completed with a line naming daemon.
  ASSERT_EQ(alice.intro_request({"n.c"}), QN_INTRO_ACCEPTED);
  int d = borrow(alice);
  ASSERT_GT(d, 0) << rig.server().err();
  ASSERT_EQ(perform_intro(d, 0, "n.c", "", work.c_str(), 0, 0, ""), 0) << read_file(log_filename());
  give_back(alice, d);
  ASSERT_EQ(alice.intro_complete({"n.c"}, {"INTRODUCE\tdaemon\t1.1\t", "#by me"}), 1) << alice.errors();
  EXPECT_EQ(history("n.c"), "INTRODUCE\talice\t1.1\t\t<T>\n#by me\n\n");

  // A check-in through a daemon: the version command names daemon too.
  ASSERT_EQ(alice.mod_request({"n.c"}), 0);
  d = borrow(alice);
  ASSERT_GT(d, 0);
  write_file(work + "/n.c", "two\n");
  ASSERT_EQ(perform_delta(d, 0, "n.c", (work + "/n.c").c_str(), "1.1", 0, "second", ""), 0)
      << read_file(log_filename());
  give_back(alice, d);
  file_summary_t *item = alice.copy_of("n.c");
  ASSERT_NE(item, nullptr);
  free(item->latest_version);
  item->latest_version = qn_strdup("1.2");
  Items hold = alice.hold({item});
  ASSERT_EQ(alice.mod_update(item, {"CHECK-IN\tdaemon\t1.2\t"}, {}), 1) << alice.errors();
  // A line without a user field gets one.
  ASSERT_EQ(alice.mod_update(item, {"EDIT_PROPS"}, {}), 1) << alice.errors();
  ASSERT_EQ(alice.mod_complete(), 0);
  EXPECT_EQ(history("n.c"), "INTRODUCE\talice\t1.1\t\t<T>\n#by me\n\n"
                            "CHECK-IN\talice\t1.2\t\t<T>\n\n"
                            "EDIT_PROPS\talice\t<T>\n\n");
  EXPECT_EQ(run({cssc_dir() + "/prs", "-d:I:", src + "/Archive/SCCS/s.n.c"}, Env()).out, "1.2\n");
}

// On the server's host the kernel names the account: its records name it.
TEST_F(HistoryUser, ALocalAccountsRecordsNameIt)
{
  uid_t uid = 0;
  gid_t gid = 0;
  if (!other_account(&uid, &gid))
    GTEST_SKIP() << "acting as another account needs root";
  const std::string account = getpwuid(uid)->pw_name;
  ItemClient local(Group, [&](WireClient &w) {
    return w.adopt(connect_loopback_as(uid, gid, rig.server_port())) &&
           w.identify(identity("quarn", 801, account, "localhost")) > 0;
  });
  ASSERT_TRUE(local.ok()) << rig.server().err();
  ASSERT_EQ(local.intro_request({"l.c"}), QN_INTRO_ACCEPTED);
  ASSERT_EQ(local.intro_complete({"l.c"}, {"INTRODUCE\troot\t1.1\t"}), 1) << local.errors();
  EXPECT_EQ(history("l.c"), "INTRODUCE\t" + account + "\t1.1\t\t<T>\n\n");
}
