// The central server's pool of version-control daemons with the real
// server, login manager, server_kid and qn_vcsd: growth when few are idle,
// the queue, its time-out, idle shrinking, and what holders may do.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "daemon_program.h"
#include "server_rig.h"
#include "sock_transfer.h"

using namespace qntest;

namespace {

size_t occurrences(const std::string &text, const std::string &what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

// The first port a daemon was started with.
int first_port_of(int pid)
{
  std::string cmdline = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  size_t z = cmdline.find('\0');
  return z == std::string::npos ? 0 : atoi(cmdline.c_str() + z + 1);
}

// Connects and identifies as a command-line client: only identified
// clients may borrow a daemon.
bool join_server(WireClient &c, int port, std::string id = "")
{
  static int next_pid = 7000;
  if (id.empty())
    id = identity("quarn", next_pid++);
  return c.open(port) && c.identify(id) > 0;
}

void receive_bound(WireClient &c, int seconds)
{
  timeval tv{seconds, 0};
  setsockopt(c.sock(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// The answer to REQ_VCS_DAEMON: the port (-1 when none came) and address.
int grant(WireClient &c, std::string *addr = nullptr)
{
  int port = -1;
  std::string text;
  if (c.recv_num(&port) != 0 || c.recv_string(&text) != 0)
    return -1;
  if (addr)
    *addr = text;
  return port;
}

int borrow(WireClient &c, std::string *addr = nullptr)
{
  return c.request(REQ_VCS_DAEMON) == 0 ? grant(c, addr) : -1;
}

// Whether a lent daemon serves its borrower: STAT_REQ on the universe.
bool served_by(int port, const std::string &dir)
{
  int d = connect_loopback(port);
  if (d < 0)
    return false;
  timeval tv{10, 0};
  setsockopt(d, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  bool ok = send_request(d, request_t{STAT_REQ, 0, 0, 0}) == 0 && qn_send_null_string(d, dir.c_str()) == 0;
  int32_t fields[12] = {-1};
  for (int32_t &f : fields) {
    info_type_t nature;
    ok = ok && qn_recv_num(d, &nature, &f) == 0;
  }
  close(d);
  return ok && fields[0] == 0 && S_ISDIR(static_cast<mode_t>(fields[3]));
}

class VcsdPool : public ::testing::Test {
 protected:
  // The server with debug output, the given settings, and qn_vcsd for
  // server_kid or not.
  void start(const std::vector<std::pair<std::string, std::string>> &settings, bool startable = true)
  {
    rig.group("alpha");
    rig.env.set("QUARN_DEBUG_ALL", "1");
    for (const auto &[k, v] : settings)
      rig.env.set(k, v);
    program = std::make_unique<DaemonProgram>(rig, startable);
    ASSERT_TRUE(rig.start_lm()) << rig.lm().err();
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
    ASSERT_TRUE(wait_until([&] { return rig.kid_port() != 0; }));
  }
  // Once the first daemons run, orders for more start none.
  void no_growth(size_t first_batch)
  {
    ASSERT_TRUE(wait_until([&] { return rig.daemon_pids().size() == first_batch; }));
    program->take_away();
  }
  size_t out_lines(const std::string &text) { return occurrences(rig.server().out(), text); }
  size_t err_lines(const std::string &text) { return occurrences(rig.server().err(), text); }
  // Daemons that registered, counted while nothing has been given back: each
  // registration looks for a queued client and finds none.
  size_t joined() { return out_lines("No pending requests for Vcs Daemon.\n"); }
  size_t growths(int count)
  {
    return out_lines("start_vcs_daemons: starting [" + std::to_string(count) + "] daemons\n");
  }
  size_t queued() { return err_lines("    ...queuing request.\n"); }
  static std::string pool_line(int connected, int available)
  {
    return "request_vcsd(): Num Vcs Daemons connected [" + std::to_string(connected) + "], available [" +
           std::to_string(available) + "]\n";
  }

  ServerRig rig;
  std::unique_ptr<DaemonProgram> program;
};

} // namespace

// With default settings the first request leaves three idle and orders
// nothing; the second leaves two and orders four more at once, on the ports
// after the highest daemon's. The next growth comes only after four further
// requests.
TEST_F(VcsdPool, GrowsWhenFewAreIdle)
{
  start({});
  ASSERT_TRUE(wait_until([&] { return joined() == 4; })) << rig.server().out();
  EXPECT_EQ(rig.daemon_pids().size(), 4u);
  ASSERT_EQ(growths(4), 1u);

  std::vector<std::unique_ptr<WireClient>> holders;
  auto next_borrow = [&] {
    holders.push_back(std::make_unique<WireClient>());
    WireClient &c = *holders.back();
    return join_server(c, rig.server_port()) ? borrow(c) : -1;
  };
  ASSERT_GT(next_borrow(), 0);
  EXPECT_TRUE(rig.server().wait_for_out(pool_line(4, 3)));
  ASSERT_GT(next_borrow(), 0);
  EXPECT_TRUE(rig.server().wait_for_out(pool_line(4, 2)));
  ASSERT_TRUE(wait_until([&] { return growths(4) == 2; })) << rig.server().out();
  EXPECT_EQ(out_lines(pool_line(4, 3)), 1u);

  const int kid = rig.kid_port();
  for (int port = kid + 5; port <= kid + 8; port++)
    EXPECT_TRUE(wait_until([&] { return out_lines("(Kid) Starting qn_vcsd " + std::to_string(port) + " ") == 1; }))
        << port;
  ASSERT_TRUE(wait_until([&] { return joined() == 8; })) << rig.server().out();
  EXPECT_TRUE(wait_until([&] { return rig.daemon_pids().size() == 8; }));

  // Idle besides the one lent: 5, 4, 3, 2; the counter is not due yet.
  for (int available = 5; available >= 2; available--) {
    ASSERT_GT(next_borrow(), 0);
    EXPECT_TRUE(rig.server().wait_for_out(pool_line(8, available)));
  }
  // The server has finished with that request once it answers the next.
  int now = 0;
  ASSERT_EQ(holders.back()->request(SERVER_TIME), 0);
  ASSERT_EQ(holders.back()->recv_num(&now), 0);
  EXPECT_EQ(growths(4), 2u);
  ASSERT_GT(next_borrow(), 0);
  EXPECT_TRUE(rig.server().wait_for_out(pool_line(8, 1)));
  EXPECT_TRUE(wait_until([&] { return growths(4) == 3; }));
}

// A request with no daemon idle waits. It is granted the daemon that its
// holder gives back, or that a holder's disconnect frees, or one that
// registers; the grant works: the daemon serves the client.
TEST_F(VcsdPool, QueuedRequestGetsTheNextFreeDaemon)
{
  start({{"QUARN_VCSD_STARTUP", "2"}});
  no_growth(2);
  ASSERT_TRUE(wait_until([&] { return joined() == 2; })) << rig.server().out();

  WireClient a, b, c, d, e;
  for (WireClient *w : {&a, &b, &c, &d, &e})
    ASSERT_TRUE(join_server(*w, rig.server_port()));
  const int pa = borrow(a), pb = borrow(b);
  ASSERT_GT(pa, 0);
  ASSERT_GT(pb, 0);

  ASSERT_EQ(c.request(REQ_VCS_DAEMON), 0);
  ASSERT_TRUE(wait_until([&] { return queued() == 1; })) << rig.server().err();
  EXPECT_EQ(err_lines("*** There are no Vcs Daemons available.\n"), 1u);
  ASSERT_EQ(b.request(REL_VCS_DAEMON), 0);
  std::string addr;
  EXPECT_EQ(grant(c, &addr), pb);
  EXPECT_EQ(addr, "127.0.0.1");
  EXPECT_TRUE(served_by(pb, rig.universe));

  ASSERT_EQ(d.request(REQ_VCS_DAEMON), 0);
  ASSERT_TRUE(wait_until([&] { return queued() == 2; })) << rig.server().err();
  a.close();
  EXPECT_EQ(grant(d), pa);

  ASSERT_EQ(e.request(REQ_VCS_DAEMON), 0);
  ASSERT_TRUE(wait_until([&] { return queued() == 3; })) << rig.server().err();
  PortBlock own(1);
  Process by_hand({bin("qn_vcsd"), std::to_string(own.base()), "127.0.0.1", std::to_string(rig.server_port()),
                   std::to_string(rig.kid_port()), "0"},
                  rig.env);
  ASSERT_TRUE(by_hand.start());
  receive_bound(e, 30);
  ASSERT_EQ(grant(e), own.base()) << by_hand.err();
  EXPECT_TRUE(served_by(own.base(), rig.universe));
  EXPECT_TRUE(rig.server().running());
}

// The grant names the address the client reached the server on, which
// need not be the server's first published one nor the client's own: on an
// immediate grant, on a queued one, and for a client that comes on the
// descriptor of one that reached the server elsewhere.
TEST_F(VcsdPool, GrantNamesTheAddressTheClientReachedTheServerOn)
{
  // The server listens on each address it publishes.
  start({{"QUARN_VCSD_STARTUP", "2"}, {"QUARN_ALT_DB_SERVER_IP_ADDRS", "127.0.0.1,127.0.0.3,127.0.0.4,127.0.0.5"}});
  no_growth(2);
  ASSERT_TRUE(wait_until([&] { return joined() == 2; })) << rig.server().out();
  auto join_via = [&](WireClient &c, const std::string &to, int pid) {
    return c.open_from("127.0.0.2", to, rig.server_port()) && c.identify(identity("quarn", pid)) > 0;
  };

  WireClient far;
  ASSERT_TRUE(join_via(far, "127.0.0.3", 7301));
  std::string addr;
  ASSERT_GT(borrow(far, &addr), 0);
  EXPECT_EQ(addr, "127.0.0.3");
  ASSERT_EQ(far.request(REL_VCS_DAEMON), 0);
  const std::string gone = "disconnect_socket(): sock [" + std::to_string(far.welcome()) + "] is dead!\n";
  far.close();
  ASSERT_TRUE(rig.server().wait_for_out(gone));

  WireClient near, other, waiting;
  ASSERT_TRUE(join_server(near, rig.server_port()));
  ASSERT_GT(borrow(near, &addr), 0);
  EXPECT_EQ(addr, "127.0.0.1");
  ASSERT_TRUE(join_via(other, "127.0.0.4", 7302));
  ASSERT_GT(borrow(other, &addr), 0);
  EXPECT_EQ(addr, "127.0.0.4");

  ASSERT_TRUE(join_via(waiting, "127.0.0.5", 7303));
  ASSERT_EQ(waiting.request(REQ_VCS_DAEMON), 0);
  ASSERT_TRUE(wait_until([&] { return queued() == 1; })) << rig.server().err();
  ASSERT_EQ(near.request(REL_VCS_DAEMON), 0);
  EXPECT_GT(grant(waiting, &addr), 0);
  EXPECT_EQ(addr, "127.0.0.5");
}

// With no daemon that server_kid can start, a request is refused with port 0
// once it has waited longer than the time-out. Every request that finds the
// pool low with the counter due orders more; the first starts from
// server_kid's port + 1, as no daemon is connected.
TEST_F(VcsdPool, QueuedRequestTimesOut)
{
  start({{"QUARN_VCSD_STARTUP", "2"}, {"QUARN_VCSD_REQ_TO", "6"}}, false);
  const std::string first = "(Kid) Starting qn_vcsd " + std::to_string(rig.kid_port() + 1) + " ";
  ASSERT_TRUE(wait_until([&] { return out_lines(first) == 1; })) << rig.server().out();

  std::vector<std::unique_ptr<WireClient>> clients;
  const std::string id = identity("quarn", 6001);
  for (int i = 0; i < 6; i++) {
    clients.push_back(std::make_unique<WireClient>());
    ASSERT_TRUE(join_server(*clients.back(), rig.server_port(), i == 0 ? id : ""));
  }
  receive_bound(*clients[0], 30);

  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(clients[0]->request(REQ_VCS_DAEMON), 0);
  ASSERT_TRUE(wait_until([&] { return growths(4) == 1; })) << rig.server().out();
  EXPECT_EQ(err_lines("*** There are no Vcs Daemons connected.\n"), 1u);
  EXPECT_TRUE(wait_until([&] { return out_lines(first) == 2; })) << rig.server().out();
  // Four more requests before the counter is due again; the fifth orders.
  for (size_t i = 1; i < clients.size(); i++) {
    ASSERT_EQ(clients[i]->request(REQ_VCS_DAEMON), 0);
    ASSERT_TRUE(wait_until([&] { return queued() == i + 1; })) << rig.server().err();
  }
  EXPECT_TRUE(wait_until([&] { return growths(4) == 2; })) << rig.server().out();

  std::string addr;
  EXPECT_EQ(grant(*clients[0], &addr), 0);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  EXPECT_GE(waited, 5.9);
  // Woken for the time-out, not at the loop's next ten-second tick.
  EXPECT_LT(waited, 9.0);
  EXPECT_TRUE(rig.server().wait_for_err("Client [" + id +
                                        "] had a pending request for Vcs Daemon cancelled due to timeout.\n"));
  for (size_t i = 1; i < clients.size(); i++) {
    receive_bound(*clients[i], 30);
    EXPECT_EQ(grant(*clients[i]), 0) << i;
  }
  EXPECT_EQ(growths(4), 2u);
}

// Surplus daemons that idle beyond the limit are let go in idle passes; the
// start-up count stays, and the surplus processes end. Takes over two
// minutes, the least idle limit.
TEST_F(VcsdPool, SurplusIdleDaemonsAreLetGo)
{
  start({{"QUARN_VCSD_STARTUP", "2"}, {"QUARN_VCSD_IDLE_TO", "2"}});
  ASSERT_TRUE(wait_until([&] { return joined() == 2; })) << rig.server().out();
  WireClient a;
  ASSERT_TRUE(join_server(a, rig.server_port()));
  ASSERT_GT(borrow(a), 0);
  ASSERT_TRUE(wait_until([&] { return joined() == 6; })) << rig.server().out();
  ASSERT_TRUE(wait_until([&] { return rig.daemon_pids().size() == 6; }));
  ASSERT_EQ(a.request(REL_VCS_DAEMON), 0);
  a.close();

  EXPECT_TRUE(wait_until([&] { return rig.daemon_pids().size() == 2; }, 300000, 500)) << rig.server().out();
  EXPECT_EQ(out_lines("<VCSD IDLE TO DISCONNECT>"), 4u);
  WireClient b;
  ASSERT_TRUE(join_server(b, rig.server_port()));
  EXPECT_GT(borrow(b), 0);
  EXPECT_TRUE(rig.server().wait_for_out(pool_line(2, 1)));
}

// A holder that asks again gets a daemon and gives the first back: after its
// release every daemon is idle again.
TEST_F(VcsdPool, HolderAskingAgainHoldsOne)
{
  start({});
  ASSERT_TRUE(wait_until([&] { return joined() == 4; })) << rig.server().out();
  WireClient x, y;
  ASSERT_TRUE(join_server(x, rig.server_port()));
  ASSERT_TRUE(join_server(y, rig.server_port()));
  ASSERT_GT(borrow(x), 0);
  ASSERT_GT(borrow(x), 0);
  ASSERT_EQ(x.request(REL_VCS_DAEMON), 0);
  ASSERT_GT(borrow(y), 0);
  EXPECT_TRUE(wait_until([&] { return out_lines(pool_line(4, 3)) == 3; })) << rig.server().out();
  EXPECT_EQ(out_lines(pool_line(4, 2)), 0u);
  EXPECT_EQ(err_lines("Attempting to release"), 0u);
  EXPECT_EQ(growths(4), 1u);
}

// A lent daemon that dies leaves the pool and the client count.
TEST_F(VcsdPool, LentDaemonThatDiesLeavesThePool)
{
  start({{"QUARN_VCSD_STARTUP", "2"}});
  no_growth(2);
  ASSERT_TRUE(wait_until([&] { return joined() == 2; })) << rig.server().out();
  WireClient a, b;
  ASSERT_TRUE(join_server(a, rig.server_port()));
  ASSERT_TRUE(join_server(b, rig.server_port()));
  const int pa = borrow(a);
  ASSERT_GT(pa, 0);
  int victim = 0;
  for (int pid : rig.daemon_pids())
    if (first_port_of(pid) == pa)
      victim = pid;
  ASSERT_GT(victim, 0);
  // Other connections (the login manager's check of the server) may have
  // ended before: count from here.
  const auto dead_before = out_lines("] is dead!\n");
  kill(victim, SIGKILL);
  ASSERT_TRUE(wait_until([&] { return !pid_alive(victim); }));

  // b finds one daemon left, and a and b are the clients.
  ASSERT_TRUE(wait_until([&] { return out_lines("] is dead!\n") == dead_before + 1; })) << rig.server().out();
  ASSERT_GT(borrow(b), 0);
  EXPECT_TRUE(rig.server().wait_for_out(pool_line(1, 0)));
  int n = -1;
  ASSERT_EQ(b.request(HOW_MANY_OTHER_CLIENTS), 0);
  ASSERT_EQ(b.recv_num(&n), 0);
  EXPECT_EQ(n, 2);
}

// A release from a client that holds nothing gives one log line and no
// answer: the client's next request is answered as usual.
TEST_F(VcsdPool, ReleaseWithoutDaemonOnlyLogs)
{
  start({{"QUARN_VCSD_STARTUP", "2"}}, false);
  WireClient z;
  const std::string id = identity("quarn", 6101);
  ASSERT_TRUE(join_server(z, rig.server_port(), id));
  const size_t before = rig.server().err().size();
  ASSERT_EQ(z.request(REL_VCS_DAEMON), 0);
  const std::string line = "Attempting to release Vcs Daemon not active for [" + id + "]\n";
  ASSERT_TRUE(rig.server().wait_for_err(line));
  int now = 0;
  ASSERT_EQ(z.request(SERVER_TIME), 0);
  ASSERT_EQ(z.recv_num(&now), 0);
  EXPECT_LE(std::abs(now - static_cast<int>(time(nullptr))), 5);
  std::string added = rig.server().err().substr(before);
  added = std::regex_replace(added, std::regex("\n\\*\\*\\*\\*\\*  [^\n]* \\*\\*\\*\\*\\*\n"), "");
  EXPECT_EQ(added, line);
}

// A client that asks and goes before its answer, or while it is queued,
// leaves the daemon it was given to the pool; the server serves on.
TEST_F(VcsdPool, ClientGoneBeforeTheAnswerLeavesItsDaemon)
{
  start({{"QUARN_VCSD_STARTUP", "2"}});
  no_growth(2);
  ASSERT_TRUE(wait_until([&] { return joined() == 2; })) << rig.server().out();
  // Closed with a reset, so that the answer itself fails.
  auto reset = [](WireClient &w) {
    linger hard{1, 0};
    setsockopt(w.sock(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    w.close();
  };
  auto dead = [&](WireClient &w) {
    return "disconnect_socket(): sock [" + std::to_string(w.welcome()) + "] is dead!\n";
  };

  WireClient gone, b, c, queued_gone, e;
  for (WireClient *w : {&gone, &b, &c, &queued_gone, &e})
    ASSERT_TRUE(join_server(*w, rig.server_port()));
  ASSERT_EQ(gone.request(REQ_VCS_DAEMON), 0);
  reset(gone);
  ASSERT_TRUE(rig.server().wait_for_out(pool_line(2, 1)));
  ASSERT_TRUE(rig.server().wait_for_out(dead(gone)));
  ASSERT_GT(borrow(b), 0);
  ASSERT_GT(borrow(c), 0);

  // Queued, then gone while b gives its daemon back: e gets it.
  ASSERT_EQ(queued_gone.request(REQ_VCS_DAEMON), 0);
  ASSERT_TRUE(wait_until([&] { return queued() == 1; })) << rig.server().err();
  reset(queued_gone);
  ASSERT_EQ(b.request(REL_VCS_DAEMON), 0);
  ASSERT_TRUE(rig.server().wait_for_out(dead(queued_gone)));
  EXPECT_GT(borrow(e), 0) << rig.server().err();
  EXPECT_TRUE(rig.server().running());
}

// The four settings: a value outside its range, or no number, leaves the
// default; one inside is taken. Seen in the settings' debug line, the first
// order and the growth a request causes.
TEST_F(VcsdPool, Settings)
{
  struct Row {
    const char *name;
    std::vector<std::pair<std::string, std::string>> env;
    std::string line;
    int first_batch, growth;
  };
  const std::string defaults = "startup [4] increment [4] idle time-out [600] s request time-out [30] s";
  const Row rows[] = {
      {"outside the ranges",
       {{"QUARN_VCSD_STARTUP", "101"}, {"QUARN_VCSD_INCREMENT", "12"}, {"QUARN_VCSD_IDLE_TO", "1"},
        {"QUARN_VCSD_REQ_TO", "5"}},
       defaults, 4, 4},
      {"inside the ranges",
       {{"QUARN_VCSD_STARTUP", "3"}, {"QUARN_VCSD_INCREMENT", "3"}, {"QUARN_VCSD_IDLE_TO", "5"},
        {"QUARN_VCSD_REQ_TO", "7"}},
       "startup [3] increment [3] idle time-out [300] s request time-out [7] s", 3, 3},
      {"not numbers",
       {{"QUARN_VCSD_STARTUP", "many"}, {"QUARN_VCSD_INCREMENT", "x"}, {"QUARN_VCSD_IDLE_TO", ""},
        {"QUARN_VCSD_REQ_TO", "-"}},
       defaults, 4, 4},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ServerRig r;
    r.group("alpha");
    r.env.set("QUARN_DEBUG_ALL", "1");
    for (const auto &[k, v] : row.env)
      r.env.set(k, v);
    DaemonProgram none(r, false);
    ASSERT_TRUE(r.start_lm()) << r.lm().err();
    ASSERT_TRUE(r.start_server()) << r.server().err();
    auto starting = [&](int n) {
      return occurrences(r.server().out(), "start_vcs_daemons: starting [" + std::to_string(n) + "] daemons\n");
    };
    EXPECT_TRUE(r.server().wait_for_out("initial_vcsd_count(): " + row.line + "\n")) << r.server().out();
    EXPECT_TRUE(wait_until([&] { return starting(row.first_batch) == 1; })) << r.server().out();
    WireClient c;
    ASSERT_TRUE(join_server(c, r.server_port()));
    ASSERT_EQ(c.request(REQ_VCS_DAEMON), 0);
    EXPECT_TRUE(wait_until([&] { return starting(row.growth) == (row.growth == row.first_batch ? 2u : 1u); }))
        << r.server().out();
  }
}
