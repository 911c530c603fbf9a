// The request loop, dispatch, connection table and client registration of
// the real central server, with the real login manager and server_kid.
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "daemon_program.h"
#include "server_rig.h"
#include "sock_transfer.h"

using namespace qntest;

namespace {

// The inode of the server's end of the loopback connection whose client end
// is sock, from the kernel's table of TCP sockets ("" when not found).
std::string server_end_inode(int sock, int server_port)
{
  sockaddr_in me{};
  socklen_t len = sizeof me;
  if (getsockname(sock, reinterpret_cast<sockaddr *>(&me), &len) != 0)
    return "";
  char local[8], remote[8];
  snprintf(local, sizeof local, ":%04X", server_port);
  snprintf(remote, sizeof remote, ":%04X", ntohs(me.sin_port));
  auto ends_with = [](const std::string &s, const char *tail) {
    return s.size() >= strlen(tail) && s.compare(s.size() - strlen(tail), std::string::npos, tail) == 0;
  };
  std::istringstream table(read_file("/proc/self/net/tcp"));
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream f(line);
    std::string slot, here, there, state, queues, timer, retransmits, uid, timeout, inode;
    f >> slot >> here >> there >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (ends_with(here, local) && ends_with(there, remote))
      return inode;
  }
  return "";
}

// What a descriptor of a process refers to.
std::string fd_target(pid_t pid, int fd)
{
  char buf[256];
  std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

class ServerDispatch : public ::testing::Test {
 protected:
  void SetUp() override
  {
    rig.group("alpha");
    rig.group("++ISSUES++");
    ASSERT_TRUE(rig.start_lm({{"QUARN_SHOW_HEARTBEAT", "1"}}));
    rig.env.set("QUARN_SHOW_HEARTBEAT", "1");
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
    ASSERT_TRUE(wait_until([&] { return rig.kid_port() != 0; }));
    // The first daemons have joined, and the pool does not grow later:
    // connections and counts are the test's.
    ASSERT_TRUE(wait_until([&] { return rig.daemon_pids().size() == 4; }));
    daemon_program.take_away();
    ASSERT_EQ(rig.daemons_ready().size(), 4u) << rig.server().err();
  }
  // The login manager's registrations.
  std::vector<std::string> lm_clients()
  {
    LmConnection lm;
    if (!lm.open(rig.lm().port()) || lm.subscribe(lm_identity("quarn")) != 0)
      return {};
    return lm.clients();
  }
  bool lm_has(const std::string &text)
  {
    std::vector<std::string> l = lm_clients();
    return std::find(l.begin(), l.end(), text) != l.end();
  }
  std::vector<std::vector<std::string>> gimme_clients(WireClient &c)
  {
    std::vector<std::vector<std::string>> out(3);
    EXPECT_EQ(c.request(GIMME_CLIENTS), 0);
    for (auto &l : out)
      EXPECT_EQ(c.recv_array(&l), 0);
    return out;
  }
  ServerRig rig;
  DaemonProgram daemon_program{rig, true};
};

} // namespace

TEST_F(ServerDispatch, GreetingBytesAndEarlyClose)
{
  int s = connect_loopback(rig.server_port());
  ASSERT_GE(s, 0);
  timeval tv{10, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  unsigned char b[32];
  ASSERT_EQ(recv(s, b, sizeof b, MSG_WAITALL), 32);
  auto be32 = [&](int off) {
    uint32_t v;
    memcpy(&v, b + off, 4);
    return static_cast<int>(ntohl(v));
  };
  struct stat st;
  ASSERT_EQ(stat(rig.status_file().c_str(), &st), 0);
  EXPECT_EQ(be32(0), 301);
  // The welcome number is the server's own descriptor of this connection.
  std::string inode = server_end_inode(s, rig.server_port());
  ASSERT_NE(inode, "");
  EXPECT_EQ(fd_target(rig.server().pid(), be32(4)), "socket:[" + inode + "]") << be32(4);
  EXPECT_EQ(be32(16), 302);
  EXPECT_EQ(static_cast<unsigned>(be32(20)), static_cast<unsigned>(st.st_ino));
  close(s);

  // A client that closes at once is gone from the table; an unidentified
  // one is listed with the placeholder identity.
  int early = connect_loopback(rig.server_port());
  close(early);
  WireClient c, asker;
  ASSERT_TRUE(c.open(rig.server_port()));
  ASSERT_TRUE(asker.open(rig.server_port()));
  ASSERT_EQ(asker.identify(identity("DururUvoz", 17)), 1);
  const std::vector<std::vector<std::string>> alone = {
    {"<host> <user> <app> 123 <version> 0", identity("DururUvoz", 17)}, {}, {}};
  std::vector<std::vector<std::string>> lists;
  EXPECT_TRUE(wait_until(
      [&] {
        lists = gimme_clients(asker);
        std::sort(lists[0].begin(), lists[0].end());
        return lists == alone;
      },
      10000))
      << lists[0].size() << " " << lists[1].size() << " " << lists[2].size();
}

TEST_F(ServerDispatch, IdentifyRegistersAndCloseDeRegisters)
{
  WireClient c;
  ASSERT_TRUE(c.open(rig.server_port()));
  std::string id = "h u prog 1234 v5.4 0";
  int n = c.identify(id);
  EXPECT_GT(n, 0);
  std::string reg = id + " " + std::to_string(c.welcome()) + " qn_server";
  EXPECT_TRUE(lm_has(reg));
  EXPECT_TRUE(wait_until([&] { return gimme_clients(c)[0] == std::vector<std::string>{id}; }));
  c.close();
  EXPECT_TRUE(wait_until([&] { return !lm_has(reg); }));
}

TEST_F(ServerDispatch, RefusalsAndErrorStrings)
{
  struct row_t {
    const char *name;
    std::string id;
    std::string text;
  };
  const row_t rows[] = {
    {"two tokens", "h u", "Bad program name passed to register_client().\nThis usually means that an invalid "
                          "application\nattempted to connect to the server."},
    {"four tokens", "h u prog 1", "No version passed to register_client()\n"},
    {"old version", "h u prog 1 v5.3 0", "Version mismatch - Server = v5.4, Client = v5.3\nPlease update your Quarn "
                                         "installation on ALL platforms."},
    {"too long", "h u prog 1 v5.4 " + std::string(1100, 'x'), "too long"},
  };
  // Another connection's refusal is not this one's to fetch.
  WireClient bystander;
  ASSERT_TRUE(bystander.open(rig.server_port()));
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    WireClient c;
    ASSERT_TRUE(c.open(rig.server_port()));
    std::string reason;
    EXPECT_EQ(c.identify(r.id, &reason), 0);
    EXPECT_EQ(reason.rfind("Error during program identification.\n", 0), 0u) << reason;
    EXPECT_NE(reason.find(r.text), std::string::npos) << reason;
    std::string text;
    ASSERT_EQ(bystander.request(GET_ERROR_STRINGS), 0);
    ASSERT_EQ(bystander.recv_string(&text), 0);
    EXPECT_EQ(text, "");
    ASSERT_EQ(c.request(GET_ERROR_STRINGS), 0);
    ASSERT_EQ(c.recv_string(&text), 0);
    EXPECT_NE(text.find(r.text), std::string::npos);
    ASSERT_EQ(c.request(GET_ERROR_STRINGS), 0);
    ASSERT_EQ(c.recv_string(&text), 0);
    EXPECT_EQ(text, "");
    // The connection stays open.
    int t = 0;
    ASSERT_EQ(c.request(SERVER_TIME), 0);
    EXPECT_EQ(c.recv_num(&t), 0);
  }
}

TEST_F(ServerDispatch, OwnProgramsNeedNoRegistration)
{
  size_t before = lm_clients().size();
  for (const char *prog : {"qn_vcsd", "DururUvoz"}) {
    SCOPED_TRACE(prog);
    WireClient c;
    ASSERT_TRUE(c.open(rig.server_port()));
    EXPECT_EQ(c.identify(identity(prog)), 1);
    c.close();
  }
  EXPECT_EQ(lm_clients().size(), before);

  // Without the login manager ordinary clients are refused; a daemon of this
  // host still gets in.
  ASSERT_TRUE(rig.lm().terminate());
  WireClient plain, daemon;
  ASSERT_TRUE(plain.open(rig.server_port()));
  std::string reason;
  EXPECT_EQ(plain.identify(identity("Issues"), &reason), 0);
  ASSERT_TRUE(daemon.open(rig.server_port()));
  EXPECT_EQ(daemon.identify(identity("qn_vcsd")), 1);
  EXPECT_TRUE(rig.server().running());
}

TEST_F(ServerDispatch, LoginManagerComingBackIsUsedAgain)
{
  ASSERT_TRUE(rig.lm().terminate());
  WireClient before;
  ASSERT_TRUE(before.open(rig.server_port()));
  EXPECT_EQ(before.identify(identity("Issues", 1)), 0);
  ASSERT_TRUE(rig.lm().start());
  WireClient after;
  ASSERT_TRUE(after.open(rig.server_port()));
  EXPECT_GT(after.identify(identity("Issues", 2)), 0);
  // The server told the new login manager where it serves.
  LmConnection lm;
  ASSERT_TRUE(lm.open(rig.lm().port()));
  ASSERT_EQ(lm.subscribe(lm_identity("quarn")), 0);
  ASSERT_EQ(lm.request(GET_DB_SERVER_INFO), 0);
  ASSERT_EQ(lm.send_null_string(rig.universe.c_str()), 0);
  int served = 0;
  ASSERT_EQ(lm.recv_num(&served), 0);
  EXPECT_EQ(served, 1);
}

// A login manager that comes back has the server's registration again
// within a pass of the loop, though no client asks anything meanwhile.
TEST_F(ServerDispatch, LoginManagerRestartIsJoinedUnasked)
{
  ASSERT_TRUE(rig.lm().terminate());
  EXPECT_TRUE(rig.server().wait_for_err("qn_server: The connection to the login manager was lost.\n", 10000))
      << rig.server().err();
  ASSERT_TRUE(rig.lm().start());
  LmConnection lm;
  ASSERT_TRUE(lm.open(rig.lm().port()));
  ASSERT_EQ(lm.subscribe(lm_identity("quarn")), 0);
  auto served = [&] {
    int found = -1;
    if (lm.request(GET_DB_SERVER_INFO) != 0 || lm.send_null_string(rig.universe.c_str()) != 0 ||
        lm.recv_num(&found) != 0)
      return false;
    if (found != 1)
      return false;
    std::string host;
    bool is_null = true;
    int port = 0, kid_port = 0, inode = 0;
    return lm.recv_null_string(&host, &is_null) == 0 && lm.recv_num(&port) == 0 && lm.recv_num(&kid_port) == 0 &&
           lm.recv_num(&inode) == 0 && host == "127.0.0.1" && port == rig.server_port() &&
           kid_port == rig.kid_port();
  };
  EXPECT_TRUE(wait_until(served, 20000, 200)) << rig.server().err();
  EXPECT_TRUE(rig.server().wait_for_err("qn_server: Connection to the login manager re-established.\n", 1000));
}

// A client that asks to go away and is gone before the answer: its
// connection is closed all the same and no longer counted.
TEST_F(ServerDispatch, RemoteDisconnectWithoutItsAnswerClosesTheConnection)
{
  WireClient counter, leaving;
  ASSERT_TRUE(counter.open(rig.server_port()));
  ASSERT_TRUE(leaving.open(rig.server_port()));
  ASSERT_GT(leaving.identify(identity("Issues", 50)), 0);
  auto clients = [&] {
    int n = -1;
    return counter.request(HOW_MANY_OTHER_CLIENTS) == 0 && counter.recv_num(&n) == 0 ? n : -1;
  };
  const int before = clients();
  const pid_t server = rig.server().pid();
  const int server_fd = leaving.welcome();
  const std::string server_end = fd_target(server, server_fd);
  ASSERT_EQ(server_end.rfind("socket:[", 0), 0u) << server_end;

  // The request waits in the stopped server while the client resets the
  // connection behind it: the answer cannot be sent.
  // Both items go out at once: the reset would drop what waits behind an
  // unacknowledged segment.
  int one = 1;
  ASSERT_EQ(setsockopt(leaving.sock(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one), 0);
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  ASSERT_EQ(leaving.request(REMOTE_DISCONNECT), 0);
  ASSERT_EQ(leaving.send_num(5), 0);
  ASSERT_EQ(flush_send_buffer(), 0);
  linger reset{1, 0};
  ASSERT_EQ(setsockopt(leaving.sock(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
  leaving.close();
  ASSERT_EQ(kill(server, SIGCONT), 0);

  EXPECT_TRUE(wait_until([&] { return fd_target(server, server_fd) != server_end; })) << rig.server().err();
  EXPECT_EQ(clients(), before - 1);
}

TEST_F(ServerDispatch, BizarreRequestEndsOnlyThatConnection)
{
  WireClient odd, other;
  ASSERT_TRUE(odd.open(rig.server_port()));
  ASSERT_TRUE(other.open(rig.server_port()));
  ASSERT_GT(odd.identify(identity("Issues", 77)), 0);
  ASSERT_EQ(odd.request(RE_READ_UNIVERSE), 0);
  EXPECT_TRUE(odd.closed_by_peer());
  std::string sock = std::to_string(odd.welcome());
  EXPECT_TRUE(rig.server().wait_for_err("handle_incoming(): The client on socket " + sock + " just\n"
                                        "    sent a bizzarre request... 1113\n"
                                        "Disconnect '" +
                                        identity("Issues", 77) + "' on socket " + sock + ".\n\n"))
      << rig.server().err();
  int t = 0;
  ASSERT_EQ(other.request(SERVER_TIME), 0);
  EXPECT_EQ(other.recv_num(&t), 0);
}

TEST_F(ServerDispatch, SmallRequests)
{
  WireClient c, d;
  ASSERT_TRUE(c.open(rig.server_port()));
  ASSERT_TRUE(d.open(rig.server_port()));
  ASSERT_GT(c.identify(identity("Issues", 5)), 0);
  int v = 0;
  time_t now = time(nullptr);
  ASSERT_EQ(c.request(SERVER_TIME), 0);
  ASSERT_EQ(c.recv_num(&v), 0);
  EXPECT_LE(std::abs(v - static_cast<int>(now)), 5);
  ASSERT_EQ(c.request(SERVER_INSTANCE), 0);
  ASSERT_EQ(c.recv_num(&v), 0);
  EXPECT_LE(v, static_cast<int>(now));
  EXPECT_GT(v, static_cast<int>(now) - 120);
  ASSERT_EQ(c.request(GET_PID), 0);
  ASSERT_EQ(c.recv_num(&v), 0);
  EXPECT_EQ(v, rig.server().pid());
  // This client and d; the daemons and closed connections do not count.
  EXPECT_TRUE(wait_until([&] { return c.request(HOW_MANY_OTHER_CLIENTS) == 0 && c.recv_num(&v) == 0 && v == 2; }))
      << v;

  ASSERT_EQ(c.request(WWW_TEMPNAM_REQ), 0);
  ASSERT_EQ(c.recv_num(&v), 0);
  EXPECT_EQ(v, 0);
  std::string name;
  ASSERT_EQ(c.recv_string(&name), 0);
  EXPECT_NE(name.find("/QNWWW"), std::string::npos) << name;

  // Threads of a loaded group only.
  rig.group("alpha##Threads");
  write_file(rig.universe + "/DOMAIN_01/alpha##Threads/Info/t2", "x");
  write_file(rig.universe + "/DOMAIN_01/alpha##Threads/Info/t1", "x");
  std::vector<std::string> threads;
  ASSERT_EQ(c.request(GIMME_THREADS), 0);
  ASSERT_EQ(c.send_string("alpha"), 0);
  ASSERT_EQ(c.send_string(""), 0);
  ASSERT_EQ(c.recv_array(&threads), 0);
  EXPECT_EQ(threads, (std::vector<std::string>{"t1", "t2"}));
  ASSERT_EQ(c.request(GIMME_THREADS), 0);
  ASSERT_EQ(c.send_string("../alpha"), 0);
  ASSERT_EQ(c.send_string(""), 0);
  ASSERT_EQ(c.recv_array(&threads), 0);
  EXPECT_TRUE(threads.empty());

  // The raw universe path and its NUL.
  ASSERT_EQ(d.request(GET_ENVIRONMENT), 0);
  std::string want = rig.universe + std::string(1, '\0');
  std::string got(want.size(), 'x');
  ASSERT_EQ(recv(d.sock(), got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(got.size()));
  EXPECT_EQ(got, want);

  // A client heartbeat shows with QUARN_SHOW_HEARTBEAT; the login manager
  // had the server's first heartbeat.
  ASSERT_EQ(c.request(HEARTBEAT), 0);
  EXPECT_TRUE(rig.server().wait_for_out("  Application heart beat - " + identity("Issues", 5) + "\n"));
  EXPECT_TRUE(wait_until([&] { return rig.lm().out().find("Server heart beat - ") != std::string::npos &&
                                                    rig.lm().out().find(" " + rig.universe + " qn_server") !=
                                                        std::string::npos; }))
      << rig.lm().out();

  ASSERT_EQ(c.request(QUARN_SERVER_DOWN), 0);
  ASSERT_TRUE(rig.server().wait(20000));
  EXPECT_EQ(rig.server().exit_status(), 1);
  EXPECT_NE(rig.server().err().find("QUARN SERVER ASKED TO GO DOWN... "), std::string::npos);
  EXPECT_FALSE(file_exists(rig.status_file()));
}

TEST_F(ServerDispatch, ServerEndingAConnectionWakesItsClient)
{
  WireClient victim, admin;
  ASSERT_TRUE(victim.open(rig.server_port()));
  std::string id = identity("Issues", 31);
  ASSERT_GT(victim.identify(id), 0);
  ASSERT_TRUE(victim.open_kid(rig.kid_port(), id));
  ASSERT_TRUE(admin.open(rig.server_port()));
  ASSERT_EQ(admin.request(ADMIN_SUBSCRIBE), 0);
  int v = -1;
  ASSERT_EQ(admin.recv_num(&v), 0);
  EXPECT_EQ(v, 1);
  ASSERT_EQ(qn_send_null_string(admin.sock(), "root"), 0);
  ASSERT_EQ(admin.request(ADMIN_MODE_ON), 0);
  EXPECT_EQ(victim.kid_byte(), 65);
  EXPECT_TRUE(victim.closed_by_peer());
  // Asked on a connection of its own: the monitor's carries its notices.
  WireClient asker;
  ASSERT_TRUE(asker.open(rig.server_port()));
  ASSERT_EQ(asker.request(GIMME_ADMIN_MODE), 0);
  ASSERT_EQ(asker.recv_num(&v), 0);
  EXPECT_EQ(v, 1);
  // In administration mode ordinary clients are refused.
  WireClient late;
  ASSERT_TRUE(late.open(rig.server_port()));
  std::string reason;
  EXPECT_EQ(late.identify(identity("Issues", 32, "bob"), &reason), 0);
  EXPECT_NE(reason.find("The database server is in Admin Mode.  bob is not allowed to connect."), std::string::npos);
}

TEST_F(ServerDispatch, BadInputEndsOnlyThatConnection)
{
  WireClient keep;
  ASSERT_TRUE(keep.open(rig.server_port()));
  ASSERT_GT(keep.identify(identity("Issues", 40)), 0);

  // A string item announcing 2^31 bytes, then a header cut short.
  {
    WireClient c;
    ASSERT_TRUE(c.open(rig.server_port()));
    ASSERT_EQ(c.request(IDENTIFY), 0);
    unsigned char item[16] = {0};
    uint32_t kind = htonl(STRING_RESPONSE), size = htonl(0x80000000u);
    memcpy(item, &kind, 4);
    memcpy(item + 4, &size, 4);
    ASSERT_EQ(send(c.sock(), item, sizeof item, 0), 16);
    // Refused before anything is allocated for it.
    int n = -1;
    std::string reason;
    ASSERT_EQ(c.recv_num(&n), 0);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(c.recv_string(&reason), 0);
    EXPECT_EQ(reason.rfind("Error during program identification.\n", 0), 0u);
  }
  {
    WireClient c;
    ASSERT_TRUE(c.open(rig.server_port()));
    unsigned char half[10] = {0, 0, 4, 0x5c};
    ASSERT_EQ(send(c.sock(), half, sizeof half, 0), 10);
    EXPECT_TRUE(c.closed_by_peer(30000));
  }
  // SUBSCRIBE outside the table is refused; later group requests stay safe.
  for (int g : {-5, 1000000}) {
    SCOPED_TRACE(g);
    int v = -1;
    ASSERT_EQ(keep.request(SUBSCRIBE, g), 0);
    ASSERT_EQ(keep.recv_num(&v), 0);
    EXPECT_NE(v, 0);
    ASSERT_EQ(keep.request(GET_HIGHEST_ISSUE_NUM), 0);
    ASSERT_EQ(keep.recv_num(&v), 0);
    EXPECT_EQ(v, 0);
  }
  // A heartbeat for a socket outside the table is ignored.
  ASSERT_EQ(keep.request(ADMIN_HEARTBEAT), 0);
  ASSERT_EQ(keep.send_num(5000), 0);
  int t = 0;
  ASSERT_EQ(keep.request(SERVER_TIME), 0);
  EXPECT_EQ(keep.recv_num(&t), 0);
  EXPECT_TRUE(rig.server().running());
}

// When a lent daemon's connection ends, its borrower holds nothing: a late
// release cannot free the daemon that took over the same connection slot.
TEST(ServerDaemons, DaemonThatGoesAwayIsNoLongerLent)
{
  ServerRig rig;
  rig.group("alpha");
  rig.env.set("QUARN_VCSD_STARTUP", "2");
  // No real daemon ever joins: the stand-ins below are the only ones.
  DaemonProgram no_daemons(rig, false);
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  ASSERT_TRUE(wait_until([&] { return rig.kid_port() != 0; }));

  auto borrow = [](WireClient &c) {
    int port = -1;
    std::string addr;
    EXPECT_EQ(c.request(REQ_VCS_DAEMON), 0);
    EXPECT_EQ(c.recv_num(&port), 0);
    EXPECT_EQ(c.recv_string(&addr), 0);
    return port;
  };
  auto join = [](WireClient &d, int port) {
    EXPECT_EQ(d.identify(identity("qn_vcsd", port)), 1);
    EXPECT_EQ(d.request(SET_VCS_DAEMON_INFO), 0);
    EXPECT_EQ(d.send_num(port), 0);
  };
  // Borrowers identify as a program that needs no registration.
  auto borrower = [&](WireClient &c) {
    return c.open(rig.server_port()) && c.identify(identity("QuarnGroupServerAgent", 100 + c.welcome())) == 1;
  };
  WireClient d1, c, d2, e;
  ASSERT_TRUE(d1.open(rig.server_port()));
  join(d1, 40001);
  ASSERT_TRUE(borrower(c));
  ASSERT_EQ(borrow(c), 40001);
  const int slot = d1.welcome();
  d1.close();
  // The next daemon gets the slot once the server has let the first go.
  ASSERT_TRUE(wait_until([&] {
    d2.close();
    return d2.open(rig.server_port()) && d2.welcome() == slot;
  }));
  join(d2, 40002);
  ASSERT_TRUE(borrower(e));
  ASSERT_EQ(borrow(e), 40002);

  ASSERT_EQ(c.request(REL_VCS_DAEMON), 0);
  EXPECT_TRUE(rig.server().wait_for_err("Attempting to release Vcs Daemon not active for [" +
                                        identity("QuarnGroupServerAgent", 100 + c.welcome()) + "]\n"));
  // e keeps its daemon: the next request finds none idle.
  const std::string none_idle = "*** There are no Vcs Daemons available.\n";
  auto count = [&] {
    std::string err = rig.server().err();
    size_t n = 0;
    for (size_t at = err.find(none_idle); at != std::string::npos; at = err.find(none_idle, at + 1))
      n++;
    return n;
  };
  const size_t before = count();
  WireClient f;
  ASSERT_TRUE(borrower(f));
  ASSERT_EQ(f.request(REQ_VCS_DAEMON), 0);
  EXPECT_TRUE(wait_until([&] { return count() == before + 1; })) << rig.server().err();
}

// A silent subscribed client is cut once the time-out has passed; one that
// runs an external program is not. The login manager reads the same setting:
// its silent client is cut at the next IDENTIFY after the limit, its monitor
// never. Takes the least time-out of 301 s.
TEST(ServerTimeout, SilentClientIsCutNearTheLimit)
{
  ServerRig rig;
  rig.group("alpha");
  write_file(rig.u.license + "/License.conf", "CLIENT_TIMEOUT=301\n");
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server());
  ASSERT_TRUE(wait_until([&] { return rig.kid_port() != 0; }));
  WireClient silent, busy;
  ASSERT_TRUE(silent.open(rig.server_port()));
  ASSERT_TRUE(busy.open(rig.server_port()));
  std::string sid = identity("Issues", 61), bid = identity("Issues", 62);
  ASSERT_GT(silent.identify(sid), 0);
  ASSERT_GT(busy.identify(bid), 0);
  ASSERT_TRUE(silent.open_kid(rig.kid_port(), sid));
  int v;
  for (WireClient *c : {&silent, &busy}) {
    ASSERT_EQ(c->request(SUBSCRIBE, 0), 0);
    ASSERT_EQ(c->recv_num(&v), 0);
  }
  ASSERT_EQ(busy.request(STARTING_EXT_APP_EXE), 0);
  LmConnection lm_silent, lm_monitor;
  ASSERT_TRUE(lm_silent.open(rig.lm().port()));
  ASSERT_EQ(lm_silent.subscribe(lm_identity("quarn")), 0);
  ASSERT_TRUE(lm_monitor.open(rig.lm().port()));
  ASSERT_EQ(lm_monitor.admin_subscribe(lm_identity("quarn_d"), 1), 0);
  time_t start = time(nullptr);
  EXPECT_EQ(silent.kid_byte(330 * 1000), 65);
  time_t cut = time(nullptr);
  EXPECT_GE(cut - start, 300);
  EXPECT_LE(cut - start, 301 + 12);
  EXPECT_TRUE(silent.closed_by_peer());
  ASSERT_EQ(busy.request(SERVER_TIME), 0);
  EXPECT_EQ(busy.recv_num(&v), 0);

  // The login manager's check runs at most once per 10 s: the IDENTIFY is
  // repeated until the silent client's time has certainly passed.
  LmConnection registrar;
  ASSERT_TRUE(registrar.open(rig.lm().port()));
  ASSERT_TRUE(wait_until(
      [&] {
        if (time(nullptr) - start <= 301 + 1)
          return false;
        // One registration at a time: a connection that is no central
        // server holds one at most.
        EXPECT_GT(registrar.identify("host user quarn 77 v5.4 0 7 probe"), 0);
        EXPECT_EQ(registrar.de_register("quarn 77 "), 0);
        return lm_silent.closed_by_peer(200);
      },
      30000));
  // The monitor hears of the changes and stays connected.
  EXPECT_FALSE(lm_monitor.closed_by_peer(500));
}

// While QUARN_DEBUG_ALL is set, the toggle request leaves debugging on.
TEST(ServerConsole, DebugAllHoldsAgainstTheToggle)
{
  ServerRig rig;
  rig.group("alpha");
  rig.env.set("QUARN_DEBUG_ALL", "");
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  WireClient c;
  ASSERT_TRUE(c.open(rig.server_port()));
  ASSERT_EQ(c.request(QUARN_TOGGLE_DEBUG), 0);
  int t = -1;
  ASSERT_EQ(c.request(SERVER_TIME), 0);
  ASSERT_EQ(c.recv_num(&t), 0);
  // The request after the toggle is still traced.
  const std::string trace = "Activity on socket [" + std::to_string(c.welcome()) + "] for [" +
                            std::to_string(SERVER_TIME) + "]";
  EXPECT_TRUE(wait_until([&] { return rig.server().out().find(trace) != std::string::npos; }, 5000))
      << rig.server().out();
}
