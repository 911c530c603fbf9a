// The login manager's client registry, server directory and monitor feed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client_server.h"
#include "qn_lm_fixture.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

class LoginManagerRegistry : public ::testing::Test {
 protected:
  void SetUp() override
  {
    lm_ = std::make_unique<LoginManager>(u_);
    ASSERT_TRUE(lm_->start()) << lm_->out() << lm_->err();
  }
  int port() const { return lm_->port(); }
  // A central server's connection whose claim to the universe the login
  // manager checked; its stand-in greeted the check.
  void open_server(LmConnection &c, const std::string &universe = "/u/reg")
  {
    stand_ins_.push_back(std::make_unique<ServerStandIn>());
    ASSERT_TRUE(c.open(port()));
    ASSERT_TRUE(become_server(c, *stand_ins_.back(), universe));
  }
  // A proved announcement whose first address greets (a stand-in there).
  void announce(LmConnection &c, const char *universe, const std::string &more_hosts, int kid, int inode,
                int *port = nullptr)
  {
    stand_ins_.push_back(std::make_unique<ServerStandIn>());
    ServerStandIn &s = *stand_ins_.back();
    ASSERT_EQ(c.announce(universe, s.address() + more_hosts, s.port(), kid, inode), 0);
    ASSERT_EQ(c.prove(universe), 0);
    ASSERT_TRUE(s.answer());
    ASSERT_EQ(c.sync(), 0);
    if (port != nullptr)
      *port = s.port();
  }
  struct where_t {
    int served = -1;
    std::string hosts;
    int port = 0, kid = 0, inode = 0;
  };
  static where_t where(LmConnection &c, const char *universe)
  {
    where_t w;
    bool is_null = false;
    if (c.request(GET_DB_SERVER_INFO) != 0 || c.send_null_string(universe) != 0 || c.recv_num(&w.served) != 0)
      return where_t{};
    if (w.served == 1 && (c.recv_null_string(&w.hosts, &is_null) != 0 || c.recv_num(&w.port) != 0 ||
                          c.recv_num(&w.kid) != 0 || c.recv_num(&w.inode) != 0))
      return where_t{};
    return w;
  }
  TempUniverse u_;
  std::unique_ptr<LoginManager> lm_;
  std::vector<std::unique_ptr<ServerStandIn>> stand_ins_;
};

const char Issues_client[] = "host1 alice Issues 4242 v5.4 0 9 qn_server";

} // namespace

TEST_F(LoginManagerRegistry, RegisterListAndRemove)
{
  LmConnection server, asker;
  open_server(server);
  ASSERT_TRUE(asker.open(port()));
  ASSERT_EQ(asker.subscribe(lm_identity("quarn")), 0);

  EXPECT_GT(server.identify(Issues_client), 0);
  std::vector<std::string> list = asker.clients();
  auto at = std::find(list.begin(), list.end(), lm_server_identity("/u/reg"));
  ASSERT_NE(at, list.end());
  ASSERT_NE(at + 1, list.end());
  EXPECT_EQ(*(at + 1), Issues_client);
  int pid = 0;
  ASSERT_EQ(asker.request(GET_PID), 0);
  ASSERT_EQ(asker.recv_num(&pid), 0);
  EXPECT_EQ(list[0], "localhost " + std::to_string(pid));

  ASSERT_EQ(server.de_register(Issues_client), 0);
  ASSERT_EQ(server.sync(), 0);
  list = asker.clients();
  EXPECT_EQ(std::count(list.begin(), list.end(), Issues_client), 0);
  // An unknown identity changes nothing and ends nothing.
  ASSERT_EQ(server.de_register("nobody"), 0);
  EXPECT_GT(server.identify(Issues_client), 0);
}

// A registration goes only for its whole identity (with or without the two
// words the server adds): a part of one, or one that another identity
// holds inside it, takes no other client's registration.
TEST_F(LoginManagerRegistry, DeRegistrationNamesAWholeIdentity)
{
  LmConnection server, asker;
  open_server(server);
  ASSERT_TRUE(asker.open(port()));
  ASSERT_EQ(asker.subscribe(lm_identity("quarn")), 0);
  const std::string decoy = "xhost1 alice Issues 4242 v5.4 0 3 qn_server";
  const std::string longer = "host1 alice Issues 42420 v5.4 0 4 qn_server";
  const std::string own = "host1 alice Issues 42 v5.4 0 5 qn_server";
  for (const std::string &id : {decoy, longer, own})
    ASSERT_GT(server.identify(id), 0) << id;
  auto listed = [&](const std::string &id) {
    std::vector<std::string> list = asker.clients();
    return std::count(list.begin(), list.end(), id);
  };
  struct row_t {
    const char *name;
    std::string sent;
  } const parts[] = {
      {"a user", "alice"},
      {"a middle part", "alice Issues 4242"},
      {"the identity less its host's first letter", "host1 alice Issues 4242 v5.4 0"},
      {"a beginning", "host1 alice Issues 42"},
      {"the identity with one added word", "host1 alice Issues 42 v5.4 0 5"},
      {"an empty text", ""},
  };
  for (const row_t &row : parts) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(server.de_register(row.sent), 0);
    ASSERT_EQ(server.sync(), 0);
    for (const std::string &id : {decoy, longer, own})
      EXPECT_EQ(listed(id), 1) << id;
  }
  // An identity that is no client's, though the decoy holds it inside.
  ASSERT_EQ(server.de_register("host1 alice Issues 4242 v5.4 0"), 0);
  ASSERT_EQ(server.sync(), 0);
  EXPECT_EQ(listed(decoy), 1);
  EXPECT_EQ(listed(longer), 1);
  EXPECT_EQ(listed(own), 1);
  // A client's own identity, as the server sends it, takes its own.
  ASSERT_EQ(server.de_register("host1 alice Issues 42 v5.4 0"), 0);
  ASSERT_EQ(server.sync(), 0);
  EXPECT_EQ(listed(own), 0);
  EXPECT_EQ(listed(decoy), 1);
  ASSERT_EQ(server.de_register(decoy), 0);
  ASSERT_EQ(server.sync(), 0);
  EXPECT_EQ(listed(decoy), 0);
  EXPECT_EQ(listed(longer), 1);
}

TEST_F(LoginManagerRegistry, RegistrationRefusals)
{
  struct row_t {
    const char *name;
    const char *identity;
    int positive;
  };
  const row_t rows[] = {
    {"eight tokens", Issues_client, 1},
    {"six tokens", "host alice quarn 12 v5.4 0", 1},
    {"two tokens", "host alice", 0},
    {"four tokens, no version", "host alice Issues 12", 0},
  };
  LmConnection server;
  open_server(server);
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    int number = server.identify(r.identity);
    EXPECT_EQ(number > 0, r.positive == 1) << number;
    EXPECT_GE(number, 0);
  }
}

// 1024 registrations fit on one connection; the next is refused with 0 and
// the login manager goes on serving everyone.
TEST_F(LoginManagerRegistry, TableFullRefusesTheNext)
{
  LmConnection server, other;
  open_server(server);
  ASSERT_TRUE(other.open(port()));
  ASSERT_EQ(other.subscribe(lm_identity("quarn")), 0);
  for (int i = 0; i < 1024; i++) {
    int number = server.identify("host user quarn " + std::to_string(i) + " v5.4 0 9 srv");
    ASSERT_GT(number, 0) << i;
  }
  EXPECT_EQ(server.identify("host user quarn 99999 v5.4 0 9 srv"), 0);
  EXPECT_TRUE(wait_until([&] { return lm_->err().find("The database is full.") != std::string::npos; }));
  EXPECT_EQ(other.clients().size(), 1u + 2u + 1024u);
  // The refused connection itself is still served.
  ASSERT_EQ(server.de_register("host user quarn 5 v5.4 0 9 srv"), 0);
  EXPECT_GT(server.identify("host user quarn 99999 v5.4 0 9 srv"), 0);
}

TEST_F(LoginManagerRegistry, ServerDirectory)
{
  LmConnection server, client;
  ASSERT_TRUE(server.open(port()));
  ASSERT_TRUE(client.open(port()));

  EXPECT_EQ(where(client, "/u/one").served, 0);
  EXPECT_EQ(where(client, nullptr).served, 0);
  int one = 0;
  announce(server, "/u/one", ",10.1.2.3", 7002, 4711, &one);
  where_t w = where(client, "/u/one");
  EXPECT_EQ(w.served, 1);
  EXPECT_EQ(w.hosts, "127.0.0.1,10.1.2.3");
  EXPECT_EQ(w.port, one);
  EXPECT_EQ(w.kid, 7002);
  EXPECT_EQ(w.inode, 4711);

  // A connection announces one universe: a later claim of the listed
  // connection is refused, and its entry stays.
  ServerStandIn later;
  ASSERT_EQ(server.announce("/u/two", later.address(), later.port(), 6102, 816), 0);
  EXPECT_EQ(server.prove("/u/two"), 1);
  EXPECT_FALSE(later.waiting(200));
  EXPECT_EQ(where(client, "/u/two").served, 0);
  w = where(client, "/u/one");
  EXPECT_EQ(w.served, 1);
  EXPECT_EQ(w.port, one);
  EXPECT_EQ(w.inode, 4711);

  // The entry lives with its connection.
  server.close();
  EXPECT_TRUE(wait_until([&] { return where(client, "/u/one").served == 0; }));
}

TEST_F(LoginManagerRegistry, MonitorFeed)
{
  LmConnection quiet_admin, monitor, server;
  ASSERT_TRUE(quiet_admin.open(port()));
  int mode = -1;
  ASSERT_EQ(quiet_admin.admin_subscribe(lm_identity("quarn_d"), 0, &mode), 0);
  EXPECT_EQ(mode, 0);

  ASSERT_TRUE(monitor.open(port()));
  ASSERT_EQ(monitor.admin_subscribe(lm_identity("quarn_d"), 1), 0);
  MonitorMessage m;
  ASSERT_TRUE(read_monitor_message(monitor, &m));
  EXPECT_EQ(m.byte, 67);
  EXPECT_EQ(m.connections, 1);  // the quiet administration connection; monitors are not counted
  EXPECT_EQ(m.issues + m.versions + m.threads + m.others, 0);
  ASSERT_GE(m.clients.size(), 3u);
  EXPECT_EQ(m.clients[2], lm_identity("quarn_d"));

  // A checked server is news for the monitors.
  open_server(server);
  ASSERT_TRUE(read_monitor_message(monitor, &m));
  EXPECT_TRUE(monitor.quiet(300));
  const char *const registrations[] = {
    Issues_client,
    "host2 bob /opt/q/bin/versions 1 v5.4 0 10 srv",
    "host2 bob Tallyport(Issues) 2 v5.4 0 11 srv",
    "host2 bob Threads 3 v5.4 0 12 srv",
    "host2 bob quarn 4 v5.4 0 13 srv",
  };
  for (const char *r : registrations) {
    EXPECT_GT(server.identify(r), 0);
    ASSERT_TRUE(read_monitor_message(monitor, &m));
  }
  EXPECT_EQ(m.connections, 2);
  EXPECT_EQ(m.issues, 2);
  EXPECT_EQ(m.versions, 1);
  EXPECT_EQ(m.threads, 1);
  EXPECT_EQ(m.others, 1);
  EXPECT_NE(std::find(m.clients.begin(), m.clients.end(), Issues_client), m.clients.end());

  // So is a server of another universe, and its end.
  LmConnection other;
  ASSERT_TRUE(other.open(port()));
  announce(other, "/u/one", "", 2, 3);
  ASSERT_TRUE(read_monitor_message(monitor, &m));
  other.close();
  ASSERT_TRUE(read_monitor_message(monitor, &m));

  // A server that goes takes its registrations along, and monitors hear of it.
  server.close();
  ASSERT_TRUE(read_monitor_message(monitor, &m));
  EXPECT_EQ(m.connections, 1);
  EXPECT_EQ(m.issues + m.versions + m.threads + m.others, 0);
  EXPECT_EQ(std::find(m.clients.begin(), m.clients.end(), Issues_client), m.clients.end());
  EXPECT_TRUE(quiet_admin.quiet(100));
}

TEST_F(LoginManagerRegistry, AdminSubscribeRefusesAnotherVersion)
{
  LmConnection c;
  ASSERT_TRUE(c.open(port()));
  std::string reason;
  EXPECT_EQ(c.admin_subscribe(lm_identity("quarn_d", "v5.3"), 1, nullptr, &reason), 1);
  EXPECT_NE(reason.find("v5.3"), std::string::npos) << reason;
  EXPECT_TRUE(c.closed_by_peer());
}

// Only a central server whose claim was checked registers many clients;
// any other connection, also one that only subscribed as a central server,
// registers one at most, and all connections together hold 4096 at most.
TEST_F(LoginManagerRegistry, RegistrationsAreBounded)
{
  auto registration = [](int n) { return "host user quarn " + std::to_string(n) + " v5.4 0 9 srv"; };
  LmConnection plain, pretender;
  ASSERT_TRUE(plain.open(port()));
  ASSERT_EQ(plain.subscribe(lm_identity("quarn")), 0);
  ASSERT_TRUE(pretender.open(port()));
  ASSERT_EQ(pretender.subscribe(lm_server_identity("/u/pretended")), 0);
  for (LmConnection *c : {&plain, &pretender}) {
    EXPECT_GT(c->identify(registration(1)), 0);
    EXPECT_EQ(c->identify(registration(2)), 0);
  }
  EXPECT_TRUE(wait_until([&] {
    return lm_->err().find("Only a central server registers more than one client.\n") != std::string::npos;
  }));

  std::unique_ptr<LmConnection> servers[4];
  int registered = 2;
  for (int k = 0; k < 4; k++) {
    servers[k] = std::make_unique<LmConnection>();
    open_server(*servers[k], "/u/s" + std::to_string(k));
    for (int i = 0; i < 1024 && registered < 4096; i++, registered++)
      ASSERT_GT(servers[k]->identify(registration(1000 * k + i)), 0) << k << " " << i;
  }
  EXPECT_EQ(servers[3]->identify(registration(99999)), 0);
  EXPECT_TRUE(wait_until([&] { return lm_->err().find("The database is full.") != std::string::npos; }));
  // A place given back is taken again.
  ASSERT_EQ(plain.de_register(registration(1)), 0);
  EXPECT_GT(servers[3]->identify(registration(99999)), 0);
}
