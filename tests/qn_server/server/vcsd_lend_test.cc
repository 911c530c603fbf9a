// Whom a version-control daemon serves, with the real server, login manager,
// server_kid and qn_vcsd: the server tells a daemon of each lend on the
// daemon's own connection (every grant path, byte for byte), and the daemon
// admits only its borrower's address, one connection at a time, and starts
// each borrower afresh.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "daemon_program.h"
#include "hex_text.h"
#include "private_network.h"
#include "qn_session.h"
#include "server_rig.h"
#include "sock_transfer.h"

using namespace qntest;

namespace {

std::string be32(uint32_t v)
{
  std::string out(4, '\0');
  for (int i = 0; i < 4; i++)
    out[i] = static_cast<char>(v >> (24 - 8 * i));
  return out;
}

std::string header_bytes(int32_t code)
{
  return be32(static_cast<uint32_t>(code)) + std::string(20, '\0');
}

std::string item_bytes(int32_t kind, int32_t num)
{
  return be32(static_cast<uint32_t>(kind)) + be32(static_cast<uint32_t>(num)) + std::string(8, '\0');
}

// The lend record naming these addresses, the borrower's user and whether
// it runs as root or the owner here, as the daemon receives it.
std::string lend_bytes(const std::vector<std::string> &from, const std::string &user = "tester", int privileged = 1)
{
  std::string out = header_bytes(VCSD_LEND) + item_bytes(NUMERIC_RESPONSE, static_cast<int32_t>(from.size()));
  for (const std::string &a : from)
    out += item_bytes(STRING_RESPONSE, static_cast<int32_t>(a.size() + 1)) + a + std::string(1, '\0');
  out += item_bytes(STRING_RESPONSE, static_cast<int32_t>(user.size() + 1)) + user + std::string(1, '\0');
  return out + item_bytes(NUMERIC_RESPONSE, privileged);
}

const std::string Return_bytes = header_bytes(VCSD_RETURN);

// Exactly n bytes, or what came within the bound.
std::string read_exact(int fd, size_t n)
{
  std::string out;
  char buf[512];
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1)
      break;
    ssize_t r = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (r <= 0)
      break;
    out.append(buf, static_cast<size_t>(r));
  }
  return out;
}

bool silent(int fd, int ms)
{
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 0;
}

// The peer closed the connection without sending a byte.
bool closed_unanswered(int fd, int ms = 10000)
{
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) != 1)
    return false;
  char b;
  ssize_t n = recv(fd, &b, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Connects and identifies as a command-line client.
bool join(WireClient &c, int port)
{
  static int next_pid = 8100;
  return c.open(port) && c.identify(identity("quarn", next_pid++)) > 0;
}

// The grant: the port (-1 when no answer came), and the address.
int grant(WireClient &c, std::string *addr = nullptr)
{
  int port = -1;
  std::string text;
  if (c.recv_num(&port) != 0 || c.recv_string(&text) != 0)
    return -1;
  if (addr != nullptr)
    *addr = text;
  return port;
}

int borrow(WireClient &c, std::string *addr = nullptr)
{
  return c.request(REQ_VCS_DAEMON) == 0 ? grant(c, addr) : -1;
}

// INIT_STAT_REQ answered with its 21 numbers.
bool init_stat_served(int d)
{
  if (send_request(d, request_t{INIT_STAT_REQ, 0, 0, 0}) != 0)
    return false;
  for (int i = 0; i < 21; i++) {
    info_type_t nature;
    int32_t n;
    if (qn_recv_num(d, &nature, &n) != 0)
      return false;
  }
  return silent(d, 100);
}

int daemon_connection(int port)
{
  int d = connect_loopback(port);
  timeval tv{10, 0};
  if (d >= 0)
    setsockopt(d, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return d;
}

std::string listed(const std::string &env_text, const std::string &name)
{
  std::istringstream in(env_text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + "=", 0) == 0)
      return line.substr(name.size() + 1);
  return "(unset)";
}

class VcsdLend : public ::testing::Test {
 protected:
  // The server with a pool of `daemons` real daemons that cannot grow.
  void start(int daemons)
  {
    rig.group("alpha");
    rig.env.set("QUARN_VCSD_STARTUP", std::to_string(daemons));
    rig.env.set("QUARN_FILE", "from-start-up");
    program = std::make_unique<DaemonProgram>(rig, daemons > 0);
    ASSERT_TRUE(rig.start_lm()) << rig.lm().err();
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
    ASSERT_TRUE(wait_until([&] { return rig.kid_port() != 0; }));
    if (daemons == 0)
      return;
    ASSERT_TRUE(wait_until([&] { return rig.daemon_pids().size() == static_cast<size_t>(daemons); }));
    program->take_away();
    // Every daemon has registered with the server, so that which one a
    // request gets depends on no daemon still joining.
    ASSERT_EQ(rig.daemons_ready(daemons).size(), static_cast<size_t>(daemons)) << rig.server().err();
  }
  bool refused(const std::string &from, const std::string &why, size_t after)
  {
    const std::string line = "]: refused connection from " + from + ": " + why + "\n";
    return wait_until([&] { return rig.server().err().find(line, after) != std::string::npos; }, 10000);
  }

  ServerRig rig;
  std::unique_ptr<DaemonProgram> program;
};

} // namespace

// Every grant path sends the lend record before the borrower's answer, and
// every way a daemon comes back sends the return: a request, a release, a
// queued request granted on a release and on a registration, a holder that
// asks again, a borrower that goes away. The record names the address the
// borrower's connection came from.
TEST_F(VcsdLend, EveryGrantAndReturnReachesTheDaemon)
{
  start(0);
  WireClient daemon;
  ASSERT_TRUE(daemon.open(rig.server_port()));
  ASSERT_EQ(daemon.identify(identity("qn_vcsd", 4401)), 1);
  ASSERT_EQ(daemon.request(SET_VCS_DAEMON_INFO), 0);
  ASSERT_EQ(daemon.send_num(40001), 0);
  const int d = daemon.sock();

  WireClient a, b;
  ASSERT_TRUE(join(a, rig.server_port()));
  ASSERT_TRUE(b.open_from("127.0.0.2", "127.0.0.1", rig.server_port()));
  ASSERT_GT(b.identify(identity("quarn", 8001)), 0);

  ASSERT_EQ(borrow(a), 40001);
  EXPECT_EQ(hex(read_exact(d, lend_bytes({"127.0.0.1"}).size())), hex(lend_bytes({"127.0.0.1"})));
  // b waits; a's release gives the daemon back and lends it to b at once.
  ASSERT_EQ(b.request(REQ_VCS_DAEMON), 0);
  ASSERT_TRUE(rig.server().wait_for_err("    ...queuing request.\n"));
  ASSERT_EQ(a.request(REL_VCS_DAEMON), 0);
  EXPECT_EQ(grant(b), 40001);
  EXPECT_EQ(hex(read_exact(d, Return_bytes.size() + lend_bytes({"127.0.0.2"}).size())),
            hex(Return_bytes + lend_bytes({"127.0.0.2"})));
  // A holder that asks again gives its daemon back first.
  EXPECT_EQ(borrow(b), 40001);
  EXPECT_EQ(hex(read_exact(d, Return_bytes.size() + lend_bytes({"127.0.0.2"}).size())),
            hex(Return_bytes + lend_bytes({"127.0.0.2"})));
  // A borrower that goes away gives it back.
  b.close();
  EXPECT_EQ(hex(read_exact(d, Return_bytes.size())), hex(Return_bytes));

  // A request queued while no daemon is idle is granted when one registers.
  ASSERT_EQ(borrow(a), 40001);
  EXPECT_EQ(hex(read_exact(d, lend_bytes({"127.0.0.1"}).size())), hex(lend_bytes({"127.0.0.1"})));
  WireClient c, second;
  ASSERT_TRUE(join(c, rig.server_port()));
  ASSERT_EQ(c.request(REQ_VCS_DAEMON), 0);
  ASSERT_TRUE(wait_until([&] {
    std::string err = rig.server().err();
    return err.find("    ...queuing request.\n") != err.rfind("    ...queuing request.\n");
  }));
  ASSERT_TRUE(second.open(rig.server_port()));
  ASSERT_EQ(second.identify(identity("qn_vcsd", 4402)), 1);
  ASSERT_EQ(second.request(SET_VCS_DAEMON_INFO), 0);
  ASSERT_EQ(second.send_num(40002), 0);
  EXPECT_EQ(grant(c), 40002);
  EXPECT_EQ(hex(read_exact(second.sock(), lend_bytes({"127.0.0.1"}).size())), hex(lend_bytes({"127.0.0.1"})));
  EXPECT_TRUE(silent(d, 200));
}

// A daemon admits only its borrower's address, one connection at a time,
// and nobody once it is given back; a daemon lent to nobody admits nobody.
TEST_F(VcsdLend, DaemonServesOnlyItsBorrower)
{
  start(2);
  WireClient b;
  ASSERT_TRUE(join(b, rig.server_port()));
  std::string addr;
  const int port = borrow(b, &addr);
  ASSERT_GT(port, 0) << rig.server().err();
  ASSERT_EQ(addr, "127.0.0.1");

  size_t mark = rig.server().err().size();
  int foreign = connect_from("127.0.0.2", "127.0.0.1", port);
  ASSERT_GE(foreign, 0);
  EXPECT_TRUE(closed_unanswered(foreign));
  close(foreign);
  EXPECT_TRUE(refused("127.0.0.2", "wrong address", mark)) << rig.server().err();

  int own = daemon_connection(port);
  ASSERT_GE(own, 0);
  EXPECT_TRUE(init_stat_served(own));

  mark = rig.server().err().size();
  int second = daemon_connection(port);
  ASSERT_GE(second, 0);
  EXPECT_TRUE(closed_unanswered(second));
  close(second);
  EXPECT_TRUE(refused("127.0.0.1", "busy", mark)) << rig.server().err();
  EXPECT_TRUE(init_stat_served(own));

  // The other daemon is lent to nobody: REQ_VCS_DAEMON from another client
  // would find it, a bare connection does not.
  WireClient other;
  ASSERT_TRUE(join(other, rig.server_port()));
  const int idle_port = borrow(other);
  ASSERT_GT(idle_port, 0);
  ASSERT_NE(idle_port, port);
  ASSERT_EQ(other.request(REL_VCS_DAEMON), 0);
  // Answered after the release: the daemon has been given back by now.
  int now = 0;
  ASSERT_EQ(other.request(SERVER_TIME), 0);
  ASSERT_EQ(other.recv_num(&now), 0);
  mark = rig.server().err().size();
  int stranger = daemon_connection(idle_port);
  ASSERT_GE(stranger, 0);
  EXPECT_TRUE(closed_unanswered(stranger));
  close(stranger);
  EXPECT_TRUE(refused("127.0.0.1", "not lent", mark)) << rig.server().err();

  // Given back: the borrower's open connection ends, and a new one is refused.
  ASSERT_EQ(b.request(REL_VCS_DAEMON), 0);
  EXPECT_TRUE(closed_unanswered(own));
  close(own);
  mark = rig.server().err().size();
  int after = daemon_connection(port);
  ASSERT_GE(after, 0);
  EXPECT_TRUE(closed_unanswered(after));
  close(after);
  EXPECT_TRUE(refused("127.0.0.1", "not lent", mark)) << rig.server().err();
  EXPECT_EQ(rig.daemon_pids().size(), 2u);
}

// What one borrower puts into a daemon's environment is gone for the next:
// its connection's end restores the daemon's start-up environment.
TEST_F(VcsdLend, SettingsDoNotOutliveTheirBorrower)
{
  start(2);
  TempDir out("qnlendenv");
  auto run_env = [&](int d, const std::string &file) {
    info_type_t nature;
    int32_t status = -1;
    return send_request(d, request_t{SYSTEM_REQ, 0, 0, 0}) == 0 &&
           qn_send_null_string(d, ("env > " + out.file(file)).c_str()) == 0 &&
           qn_recv_num(d, &nature, &status) == 0 && status == 0;
  };

  WireClient first;
  ASSERT_TRUE(join(first, rig.server_port()));
  const int port = borrow(first);
  ASSERT_GT(port, 0);
  int d = daemon_connection(port);
  ASSERT_GE(d, 0);
  const char *texts[] = {"QUARN_FILE=a b", "QUARN_ATTR_X=a b", nullptr};
  ASSERT_EQ(send_request(d, request_t{KID_PUTENV, 0, 0, 0}), 0);
  ASSERT_EQ(qn_send_string_array(d, texts), 0);
  ASSERT_TRUE(run_env(d, "first"));
  close(d);
  ASSERT_EQ(first.request(REL_VCS_DAEMON), 0);

  WireClient next;
  ASSERT_TRUE(join(next, rig.server_port()));
  // The lowest idle daemon is lent again: the same one.
  ASSERT_EQ(borrow(next), port);
  d = daemon_connection(port);
  ASSERT_GE(d, 0);
  const char *own[] = {"QUARN_ATTR_Y=b", nullptr};
  ASSERT_EQ(send_request(d, request_t{KID_PUTENV, 0, 0, 0}), 0);
  ASSERT_EQ(qn_send_string_array(d, own), 0);
  ASSERT_TRUE(run_env(d, "next"));
  close(d);

  const std::string was = read_file(out.file("first")), now = read_file(out.file("next"));
  EXPECT_EQ(listed(was, "QUARN_ATTR_X"), "a b");
  EXPECT_EQ(listed(now, "QUARN_ATTR_X"), "(unset)");
  EXPECT_EQ(listed(now, "QUARN_ATTR_Y"), "b");
  EXPECT_EQ(listed(now, "QUARN_FILE"), "from-start-up");
  EXPECT_EQ(listed(now, "QUARN_TMP"), listed(was, "QUARN_TMP"));
}

// A daemon given back and lent at once to a client of another address
// admits that client straight away: the records reach it first.
TEST_F(VcsdLend, DaemonLentAgainAdmitsTheNewBorrowerAtOnce)
{
  start(2);
  for (int round = 0; round < 10; round++) {
    SCOPED_TRACE(round);
    WireClient first, next;
    ASSERT_TRUE(join(first, rig.server_port()));
    const int port = borrow(first);
    ASSERT_GT(port, 0);
    int d = daemon_connection(port);
    ASSERT_GE(d, 0);
    ASSERT_TRUE(init_stat_served(d));
    ASSERT_EQ(first.request(REL_VCS_DAEMON), 0);
    ASSERT_TRUE(next.open_from("127.0.0.2", "127.0.0.1", rig.server_port()));
    ASSERT_GT(next.identify(identity("quarn", 8200 + round)), 0);
    ASSERT_EQ(borrow(next), port);
    int e = connect_from("127.0.0.2", "127.0.0.1", port);
    ASSERT_GE(e, 0);
    timeval tv{10, 0};
    setsockopt(e, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    EXPECT_TRUE(init_stat_served(e));
    EXPECT_TRUE(closed_unanswered(d));
    close(d);
    close(e);
  }
  EXPECT_EQ(rig.server().err().find("refused connection"), std::string::npos) << rig.server().err();
}

// An agent the server started for a client runs on the server's host and
// connects from the server's own address on that client's connection: the
// lend admits that address as well, once the server has started the agent,
// and only then.
TEST_F(VcsdLend, AgentStartedByTheServerIsAdmitted)
{
  write_file(rig.u.home + "/scripts/qn_remote_kid", "#!/bin/sh\nexit 0\n", 0755);
  start(2);
  WireClient gui;
  ASSERT_TRUE(gui.open_from("127.0.0.2", "127.0.0.1", rig.server_port()));
  ASSERT_GT(gui.identify(identity("Issues", 8301, "tester")), 0);

  // No agent started: the server's address is not the borrower's.
  int port = borrow(gui);
  ASSERT_GT(port, 0) << rig.server().err();
  size_t mark = rig.server().err().size();
  int d = daemon_connection(port);
  ASSERT_GE(d, 0);
  EXPECT_TRUE(closed_unanswered(d));
  close(d);
  EXPECT_TRUE(refused("127.0.0.1", "wrong address", mark)) << rig.server().err();
  ASSERT_EQ(gui.request(REL_VCS_DAEMON), 0);

  int started = -1;
  ASSERT_EQ(gui.request(SPAWN_REMOTE_KID), 0);
  ASSERT_EQ(gui.send_string("tester"), 0);
  // Back to the GUI, binding where it reached the server, on this universe.
  ASSERT_EQ(gui.send_string("qn_remote_kid\tissues_kid\t127.0.0.2\t1\t" + rig.universe + "\t0\t127.0.0.1"), 0);
  ASSERT_EQ(gui.recv_num(&started), 0);
  ASSERT_EQ(started, SPAWN_SUCCESS);
  ASSERT_EQ(borrow(gui), port);
  d = daemon_connection(port);
  ASSERT_GE(d, 0);
  EXPECT_TRUE(init_stat_served(d));
  close(d);
  // The client's own address is admitted as before.
  ASSERT_EQ(borrow(gui), port);
  int own = connect_from("127.0.0.2", "127.0.0.1", port);
  ASSERT_GE(own, 0);
  timeval tv{10, 0};
  setsockopt(own, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  EXPECT_TRUE(init_stat_served(own));
  close(own);
}

// Loans nobody connects on leave their records unread in an idle daemon,
// some hundred of them, more than it lets gather before reading: whom it
// admits is still the latest borrower, and the one before is refused.
TEST_F(VcsdLend, ManyUnusedLoansLeaveOnlyTheLatestBorrower)
{
  start(2);
  WireClient first, latest;
  ASSERT_TRUE(join(first, rig.server_port()));
  const int port = borrow(first);
  ASSERT_GT(port, 0) << rig.server().err();
  ASSERT_EQ(first.request(REL_VCS_DAEMON), 0);
  // About 80 bytes of records a loan: 500 loans are some 40 KB.
  for (int i = 0; i < 500; i++) {
    ASSERT_EQ(borrow(first), port) << i;
    ASSERT_EQ(first.request(REL_VCS_DAEMON), 0);
  }
  ASSERT_TRUE(latest.open_from("127.0.0.2", "127.0.0.1", rig.server_port()));
  ASSERT_GT(latest.identify(identity("quarn", 8401)), 0);
  ASSERT_EQ(borrow(latest), port);

  size_t mark = rig.server().err().size();
  int earlier = daemon_connection(port);
  ASSERT_GE(earlier, 0);
  EXPECT_TRUE(closed_unanswered(earlier));
  close(earlier);
  EXPECT_TRUE(refused("127.0.0.1", "wrong address", mark)) << rig.server().err();

  int own = connect_from("127.0.0.2", "127.0.0.1", port);
  ASSERT_GE(own, 0);
  timeval tv{10, 0};
  setsockopt(own, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  EXPECT_TRUE(init_stat_served(own));

  // Given back while connected: the connection ends at once.
  ASSERT_EQ(latest.request(REL_VCS_DAEMON), 0);
  EXPECT_TRUE(closed_unanswered(own));
  close(own);
  EXPECT_EQ(rig.daemon_pids().size(), 2u);
}
