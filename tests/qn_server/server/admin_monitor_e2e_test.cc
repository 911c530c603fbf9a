// The administration monitor against the real central server, login
// manager and server_kid: its subscription, the notices it gets as clients
// come and go, and administration mode.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server_rig.h"
#include "web_client.h"

using namespace qntest;
using namespace webtest;

namespace {

class AdminMonitor : public ::testing::Test {
 protected:
  void SetUp() override
  {
    rig.group("++ISSUES++");
    rig.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_TRUE(rig.start_lm()) << rig.lm().out() << rig.lm().err();
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
    ASSERT_TRUE(wait_until([&] { return rig.kid_port() != 0; }));
    // The daemons join before the monitor does: each arrival is a notice.
    ASSERT_TRUE(rig.daemons_connected(2)) << rig.server().err();
    ASSERT_TRUE(wait_until([&] {
      const std::vector<std::string> active = gimme_clients(port()).lists[0];
      return std::none_of(active.begin(), active.end(), [](const std::string &id) {
        return id.find("qn_vcsd") != std::string::npos || id.find("<app>") != std::string::npos;
      });
    })) << rig.server().err();
  }
  void TearDown() override
  {
    for (const char *mark : {"ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer"})
      EXPECT_EQ(rig.server().err().find(mark), std::string::npos) << rig.server().err();
  }
  int port() { return rig.server_port(); }

  // GIMME_ADMIN_MODE: the mode, and the user ("<null>" for none).
  static std::pair<int, std::string> admin_mode(WireClient &c)
  {
    int mode = -1;
    char *user = nullptr;
    if (c.request(GIMME_ADMIN_MODE) != 0 || c.recv_num(&mode) != 0 || qn_recv_null_string(c.sock(), &user) != 0)
      return {-1, "<failed>"};
    std::string shown = user != nullptr ? user : "<null>";
    free(user);
    return {mode, shown};
  }

  // The next notice, which must be DB_COUNT; its lists.
  static client_lists_t count_notice(WireClient &m)
  {
    notice_t n = next_notice(m);
    EXPECT_EQ(n.byte, 68);
    return n.lists;
  }

  ServerRig rig;
};

int remote_disconnect(WireClient &c, int minutes)
{
  int answer = -1;
  if (c.request(REMOTE_DISCONNECT) != 0 || c.send_num(minutes) != 0 || c.recv_num(&answer) != 0)
    return -1;
  return answer;
}

} // namespace

// One monitor at a time: it gets DB_COUNT and the three lists when it
// subscribes and at every arrival, departure, web login and logout, and
// reconnect entry.
TEST_F(AdminMonitor, NoticesFollowTheClients)
{
  {
    WireClient c;
    ASSERT_TRUE(c.open(port()));
    EXPECT_EQ(admin_mode(c), (std::pair<int, std::string>{0, "<null>"}));
  }
  WireClient m;
  ASSERT_TRUE(m.open(port()));
  ASSERT_EQ(admin_subscribe(m, "admin"), 1);
  count_notice(m);
  EXPECT_EQ(admin_mode(m), (std::pair<int, std::string>{0, "admin"}));

  {
    WireClient second;
    ASSERT_TRUE(second.open(port()));
    EXPECT_EQ(admin_subscribe(second, "other"), 0);
    EXPECT_TRUE(second.closed_by_peer());
  }
  EXPECT_EQ(admin_mode(m), (std::pair<int, std::string>{0, "admin"}));

  // An arrival, and its departure.
  const std::string id = identity("Issues", 51, "fay");
  {
    WireClient c;
    ASSERT_TRUE(c.open(port()));
    ASSERT_GT(c.identify(id), 0);
    EXPECT_TRUE(listed(count_notice(m).lists[0], id));
  }
  EXPECT_FALSE(listed(count_notice(m).lists[0], id));

  // A web login and logout.
  WireClient web;
  ASSERT_TRUE(web.open(port()));
  const std::string web_id = web_identity(42, "ann");
  login_t l = z_identify(web, web_id, "ann", 60, 1440);
  ASSERT_EQ(l.status, 0);
  EXPECT_TRUE(listed(count_notice(m).lists[0], web_id));
  ASSERT_EQ(z_verify(web, l.zid).result, 0);
  ASSERT_EQ(z_disconnect(web, 1), 0);
  EXPECT_FALSE(listed(count_notice(m).lists[0], web_id));

  // A reconnect entry, and the client taking it back.
  const std::string away = identity("Issues", 52, "gus");
  {
    WireClient c;
    ASSERT_TRUE(c.open(port()));
    ASSERT_GT(c.identify(away), 0);
    EXPECT_TRUE(listed(count_notice(m).lists[0], away));
    ASSERT_EQ(remote_disconnect(c, 5), 0);
  }
  EXPECT_TRUE(listed(count_notice(m).lists[1], away));
  client_lists_t after = count_notice(m);
  EXPECT_TRUE(listed(after.lists[1], away));
  EXPECT_FALSE(listed(after.lists[0], away));
  WireClient back;
  ASSERT_TRUE(back.open(port()));
  ASSERT_GT(back.identify(away), 0);
  EXPECT_FALSE(listed(count_notice(m).lists[1], away));
  EXPECT_TRUE(listed(count_notice(m).lists[0], away));
  EXPECT_TRUE(monitor_quiet(m));
}

// Administration mode closes every ordinary client and ends every web
// session and reconnect entry; the monitor and the daemons stay, and new
// clients are refused until it ends.
TEST_F(AdminMonitor, AdministrationMode)
{
  WireClient m;
  ASSERT_TRUE(m.open(port()));
  ASSERT_EQ(admin_subscribe(m, "admin"), 1);
  count_notice(m);

  const std::string id = identity("Issues", 51, "fay");
  WireClient client;
  ASSERT_TRUE(client.open(port()));
  ASSERT_GT(client.identify(id), 0);
  ASSERT_TRUE(client.open_kid(rig.kid_port(), id));
  count_notice(m);
  // A web-server agent, on both connections.
  const std::string agent_id = identity("IssueVantikAgent", 58, "www");
  WireClient www;
  ASSERT_TRUE(www.open(port()));
  ASSERT_GT(www.identify(agent_id, nullptr, WWW_IDENTIFY), 0);
  count_notice(m);
  const int www_kid = connect_loopback(rig.kid_port());
  ASSERT_GE(www_kid, 0);
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{www_kid};
  timeval bound{10, 0};
  setsockopt(www_kid, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  info_type_t nature;
  int32_t num = 0;
  ASSERT_EQ(send_request(www_kid, request_t{WWW_IDENTIFY, 0, 0, 0}), 0);
  ASSERT_EQ(qn_send_string(www_kid, agent_id.c_str()), 0);
  ASSERT_EQ(qn_recv_num(www_kid, &nature, &num), 0);
  WireClient web;
  ASSERT_TRUE(web.open(port()));
  const std::string web_id = web_identity(42, "ann");
  login_t l = z_identify(web, web_id, "ann", 60, 1440);
  ASSERT_EQ(l.status, 0);
  count_notice(m);
  const std::string away = identity("Issues", 53, "gus");
  {
    WireClient c;
    ASSERT_TRUE(c.open(port()));
    ASSERT_GT(c.identify(away), 0);
    count_notice(m);
    ASSERT_EQ(remote_disconnect(c, 5), 0);
  }
  count_notice(m);
  count_notice(m);

  ASSERT_EQ(m.request(ADMIN_MODE_ON), 0);
  EXPECT_EQ(client.kid_byte(), 65);
  EXPECT_TRUE(client.closed_by_peer());
  EXPECT_TRUE(web.closed_by_peer());
  ASSERT_EQ(qn_recv_num(www_kid, &nature, &num), 0);
  EXPECT_EQ(nature, WWW_OOB_RESPONSE);
  EXPECT_TRUE(www.closed_by_peer());
  // The closed clients' departures, then the mode.
  count_notice(m);
  const client_lists_t left = count_notice(m);
  EXPECT_FALSE(listed(left.lists[0], id));
  EXPECT_FALSE(listed(left.lists[0], agent_id));
  EXPECT_EQ(next_notice(m).byte, 70);
  EXPECT_TRUE(monitor_quiet(m));
  EXPECT_EQ(admin_mode(m), (std::pair<int, std::string>{1, "admin"}));
  // The daemons stay connected (a loan would let the pool grow: more
  // arrivals).
  EXPECT_TRUE(rig.daemons_connected(2));
  EXPECT_TRUE(monitor_quiet(m));

  EXPECT_TRUE(wait_until([&] { return lm_lists(rig, web_id) == 0 && lm_lists(rig, away) == 0; }, 5000));
  EXPECT_EQ(z_verify_once(port(), l.zid).result, 1);
  EXPECT_FALSE(file_exists(rig.universe + "/Vantik/filter_sort.1"));
  client_lists_t lists = gimme_clients(port());
  EXPECT_TRUE(lists.lists[1].empty());
  EXPECT_TRUE(lists.lists[2].empty());
  count_notice(m); // the lists' own client

  {
    WireClient late;
    ASSERT_TRUE(late.open(port()));
    std::string reason;
    EXPECT_EQ(late.identify(identity("Issues", 54, "u"), &reason), 0);
    EXPECT_NE(reason.find("The database server is in Admin Mode.  u is not allowed to connect."), std::string::npos)
        << reason;
    WireClient late_web;
    ASSERT_TRUE(late_web.open(port()));
    login_t refused = z_identify(late_web, web_identity(43, "bob"), "bob", 60, 1440);
    EXPECT_EQ(refused.number, 0);
    EXPECT_NE(refused.error.find("Admin Mode"), std::string::npos);
  }

  ASSERT_EQ(m.request(ADMIN_MODE_OFF), 0);
  EXPECT_EQ(next_notice(m).byte, 71);
  EXPECT_EQ(admin_mode(m).first, 0);
  {
    WireClient c;
    ASSERT_TRUE(c.open(port()));
    EXPECT_GT(c.identify(identity("Issues", 55, "u")), 0);
  }

  // The monitor's end ends the mode, without a notice to anybody.
  ASSERT_EQ(m.request(ADMIN_MODE_ON), 0);
  ASSERT_TRUE(wait_until([&] {
    WireClient c;
    return c.open(port()) && admin_mode(c).first == 1;
  }));
  m.close();
  ASSERT_TRUE(wait_until([&] {
    WireClient c;
    return c.open(port()) && admin_mode(c) == std::pair<int, std::string>{0, "<null>"};
  }));
  WireClient c;
  ASSERT_TRUE(c.open(port()));
  EXPECT_GT(c.identify(identity("Issues", 56, "u")), 0);
  WireClient m2;
  ASSERT_TRUE(m2.open(port()));
  EXPECT_EQ(admin_subscribe(m2, nullptr), 1);
  EXPECT_EQ(next_notice(m2).byte, 68);
  EXPECT_EQ(admin_mode(m2), (std::pair<int, std::string>{0, "<null>"}));
}

// The monitor never identifies: the sweep of connections that do not
// identify in time leaves it.
TEST_F(AdminMonitor, MonitorOutlivesTheSweepOfSilentNewcomers)
{
  WireClient m;
  ASSERT_TRUE(m.open(port()));
  ASSERT_EQ(admin_subscribe(m, "admin"), 1);
  count_notice(m);
  WireClient silent;
  ASSERT_TRUE(silent.open(port()));
  ASSERT_TRUE(silent.closed_by_peer(40000)) << rig.server().err();
  EXPECT_EQ(admin_mode(m), (std::pair<int, std::string>{0, "admin"}));
}
