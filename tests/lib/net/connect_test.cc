// Connections to the central server and server_kid, the login manager's
// directory of servers, and version-control daemon sockets.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "client_server.h"
#include "qn_connect.h"
#include "qn_host.h"
#include "qn_lm_connect.h"
#include "qn_lm_fixture.h"
#include "greeter.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

// Descriptor 0 counts as not open, because the connection functions report 0 for "no socket". For
// other numbers, F_GETFD fails once the descriptor is closed.
bool open_fd(int fd)
{
  return fd > 0 && fcntl(fd, F_GETFD) != -1;
}

// Holds a variable set, or unset for a null value, until the end of the scope. An empty string
// still sets it. The destructor removes the variable and does not bring back an earlier value.
// Only the name's pointer is kept, so the name must outlive the object.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value) : name_(name)
  {
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() { unsetenv(name_); }
 private:
  const char *name_;
};

} // namespace

TEST(ConnectServer, GreetingAndInode)
{
  struct row_t {
    const char *name;
    std::vector<std::string> greeter;  // empty: nothing listens
    const char *host;
    int inode;
    // Being set is what counts, not the value: with the empty string, inode 999 is accepted from a
    // server that announces 1234.
    const char *ignore_inode;          // QUARN_IGNORE_INODE, NULL: unset
    int result;                        // -999: some transfer code
    // Tells about both sockets and does not follow from the result: after a wrong inode (-1) or a
    // full server (1003) they are still open, and the caller has to disconnect.
    bool sockets_open;
    int number;                        // expected connection number afterwards, -1: not checked
  };
  // The order of the rows matters. A first item of 302 brings no connection number, so that row
  // expects the 44 left by the row before it, not its own 77; disconnecting does not reset the
  // number.
  const row_t rows[] = {
    {"matching inode", {"num=42", "inode=1234"}, "127.0.0.1", 1234, nullptr, 0, true, 42},
    {"other inode", {"num=43", "inode=1234"}, "127.0.0.1", 999, nullptr, -1, true, 43},
    {"other inode, check off", {"num=44", "inode=1234"}, "127.0.0.1", 999, "", 0, true, 44},
    {"first item no welcome", {"first=302", "num=77", "inode=1234"}, "127.0.0.1", 1234, nullptr, 0, true, 44},
    {"server full", {"first=300", "inode=1"}, "127.0.0.1", 1, nullptr, 1003, true, -1},
    {"closed before the welcome", {"first=none"}, "127.0.0.1", 1, nullptr, -999, false, -1},
    {"closed before the inode", {"num=5", "inode=none"}, "127.0.0.1", 1, nullptr, -999, false, -1},
    {"closed before the inode, check off", {"num=5", "inode=none"}, "127.0.0.1", 1, "1", -999, false, -1},
    {"nothing listening", {}, "127.0.0.1", 1, nullptr, 1001, false, -1},
    {"unknown host", {}, "no-such-host.invalid", 1, nullptr, 1001, false, -1},
    {"no host", {}, nullptr, 1, nullptr, 1001, false, -1},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    PortBlock ports(4);
    // Stays null for rows without greeter arguments, so that nothing listens on the row's ports.
    std::unique_ptr<Greeter> g;
    if (!r.greeter.empty()) {
      std::vector<std::string> args = r.greeter;
      args.push_back("port=" + std::to_string(ports.base()));
      args.push_back("kid=" + std::to_string(ports.base() + 1));
      g = std::make_unique<Greeter>(args);
      ASSERT_TRUE(g->start());
    }
    ScopedEnv ignore("QUARN_IGNORE_INODE", r.ignore_inode);
    int ret = connect_server(r.host, ports.base(), ports.base() + 1, r.inode);
    // Where the peer closes early, the exact transfer code is left open: any from 800 to 807 will
    // do.
    if (r.result == -999) {
      EXPECT_TRUE(ret >= 800 && ret <= 807) << ret;
    } else {
      EXPECT_EQ(ret, r.result);
    }
    EXPECT_EQ(open_fd(server_socket()), r.sockets_open);
    EXPECT_EQ(open_fd(server_kid_socket()), r.sockets_open);
    // A failed connection must also reset the stored numbers to 0, not just close the descriptors.
    if (!r.sockets_open) {
      EXPECT_EQ(server_socket(), 0);
      EXPECT_EQ(server_kid_socket(), 0);
    }
    if (r.number >= 0) {
      EXPECT_EQ(server_socket_for_me(), r.number);
    }
    // Also a refused or half-made connection leaves nothing open behind.
    const int s = server_socket(), k = server_kid_socket();
    EXPECT_EQ(disconnect_server(), 0);
    EXPECT_EQ(server_socket(), 0);
    // Checked through the numbers saved before the disconnect, since server_socket() has gone back
    // to 0 by now.
    EXPECT_FALSE(open_fd(s));
    EXPECT_FALSE(open_fd(k));
  }
}

TEST(ConnectServer, AddressLists)
{
  PortBlock ports(4);
  const std::string port = "port=" + std::to_string(ports.base());
  const std::string kid = "kid=" + std::to_string(ports.base() + 1);
  Greeter one({"ip=127.0.0.1", "num=1", "inode=10", port, kid});
  Greeter three({"ip=127.0.0.3", "num=3", "inode=10", port, kid});
  ASSERT_TRUE(one.start());
  ASSERT_TRUE(three.start());

  // 21 entries, one above the limit of twenty: the list is refused with 1001 although a greeter
  // answers on that address.
  std::string many;
  for (int i = 0; i < 21; i++)
    many += (i ? "," : "") + std::string("127.0.0.1");
  struct row_t {
    const char *name;
    std::string list;
    int inode;
    int result;
    int number;
  };
  // A wrong inode ends differently here than with a single address: the result is 1001 rather than
  // -1, and no socket is left open.
  const row_t rows[] = {
    {"first refuses at once", "127.0.0.2,127.0.0.1", 10, 0, 1},
    {"both answer: list order", "127.0.0.3,127.0.0.1", 10, 0, 3},
    {"both answer: list order again", "127.0.0.1,127.0.0.3", 10, 0, 1},
    {"more than twenty", many, 10, 1001, -1},
    {"other inode", "127.0.0.2,127.0.0.1", 11, 1001, -1},
    {"none answers", "127.0.0.2,127.0.0.4", 10, 1001, -1},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    int ret = connect_server(r.list.c_str(), ports.base(), ports.base() + 1, r.inode);
    EXPECT_EQ(ret, r.result);
    if (r.number >= 0) {
      EXPECT_EQ(server_socket_for_me(), r.number);
      EXPECT_TRUE(open_fd(server_kid_socket()));
    } else {
      EXPECT_EQ(server_socket(), 0);
      EXPECT_EQ(server_kid_socket(), 0);
    }
    disconnect_server();
  }
  EXPECT_EQ(connect_mult_server("127.0.0.1", ports.base(), ports.base() + 1, 10), 1);
}

TEST(ConnectServer, PopupAndAdoption)
{
  PortBlock ports(4);
  Greeter g({"num=8", "inode=5", "answer=3", "port=" + std::to_string(ports.base()),
             "kid=" + std::to_string(ports.base() + 1)});
  ASSERT_TRUE(g.start());
  ASSERT_EQ(connect_server("127.0.0.1", ports.base(), ports.base() + 1, 5), 0);
  // The result is the peer's own answer, set by answer=3.
  EXPECT_EQ(popup_issue_request("ISS00012:++ISSUES++bugs"), 3);
  EXPECT_TRUE(wait_until([&] { return g.out().find("got 1122 [ISS00012:++ISSUES++bugs]") != std::string::npos; }));

  const int s = server_socket();
  testing::internal::CaptureStderr();
  // While a connection exists, adopting other sockets is refused with a message, and both the
  // socket and the number 8 stay. After the disconnect the same call takes effect.
  set_db_sock(90, 91, 92);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("set_db_sock()"), std::string::npos);
  EXPECT_EQ(server_socket(), s);
  EXPECT_EQ(server_socket_for_me(), 8);
  disconnect_server();

  set_db_sock(s + 100, s + 101, 92);
  EXPECT_EQ(server_socket(), s + 100);
  EXPECT_EQ(server_kid_socket(), s + 101);
  EXPECT_EQ(server_socket_for_me(), 92);
}

// Failure is reported as 0, not -1, for a closed port and for an unknown host alike. The greeter
// sends no first item, so a descriptor above 0 shows that no greeting is waited for. The caller
// closes it.
TEST(ConnectVcsDaemon, OpenAndClosedPorts)
{
  PortBlock ports(4);
  EXPECT_EQ(connect_vcs_daemon("127.0.0.1", ports.base()), 0);
  EXPECT_EQ(connect_vcs_daemon("no-such-host.invalid", ports.base()), 0);
  Greeter g({"first=none", "port=" + std::to_string(ports.base())});
  ASSERT_TRUE(g.start());
  int fd = connect_vcs_daemon("127.0.0.1", ports.base());
  EXPECT_GT(fd, 0);
  close(fd);
}

// With a client address chosen for the server connection, the daemon's
// connection leaves from it too: the daemon sees the address the server saw.
TEST(ConnectVcsDaemon, LeavesFromTheChosenClientAddress)
{
  PortBlock ports(1);
  int l = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(ports.base()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(l, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ASSERT_EQ(listen(l, 4), 0);
  // Accepts one waiting connection and returns the address it came from. accept() blocks, so each
  // use follows a check that the connect succeeded. The listen queue lets that connect finish
  // before accept() is called, so one thread is enough.
  auto peer_of_next = [&] {
    sockaddr_in p{};
    socklen_t len = sizeof p;
    int c = accept(l, reinterpret_cast<sockaddr *>(&p), &len);
    if (c >= 0)
      close(c);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &p.sin_addr, text, sizeof text);
    return std::string(text);
  };

  int fd = connect_vcs_daemon("127.0.0.1", ports.base());
  ASSERT_GT(fd, 0);
  EXPECT_EQ(peer_of_next(), "127.0.0.1");
  close(fd);

  set_alt_host_ip_addrs("127.0.0.3,127.0.0.1");
  useAltClientIpAddr(1);
  fd = connect_vcs_daemon("127.0.0.1", ports.base());
  // Switched off before the assertion, which leaves the test when it fails and would otherwise
  // keep the choice on for later tests.
  useAltClientIpAddr(0);
  ASSERT_GT(fd, 0);
  EXPECT_EQ(peer_of_next(), "127.0.0.3");
  close(fd);
  close(l);
}

// The login manager is found on its base port + 22 (both lower ports are
// held), and answers what a server announced.
TEST(RemoteConnectInfo, FindsTheLoginManagerAndTheServer)
{
  TempUniverse u;
  // All ten ports the search tries (11 apart) belong to this test, so that
  // none of them is another test's listener.
  PortBlock ports(100);
  const int base = ports.base();
  LoginManager lm(u);
  lm.env().set("QUARN_LM_PORT", std::to_string(base));
  set_alt_host_ip_addrs("127.0.0.1");
  char *host = nullptr, *ip = nullptr;
  int port = 0, kid = 0, inode = 0;
  // Without a host the call relies on a login manager that answered earlier; there is none yet, so
  // it gives 1000, like an unknown host. A known host where no port answers gives 1006.
  EXPECT_EQ(get_remote_connect_info(nullptr, 0, "/u/x", &host, &ip, &port, &kid, &inode), 1000);
  EXPECT_EQ(get_remote_connect_info("no-such-host.invalid", base, "/u/x", &host, &ip, &port, &kid, &inode),
            1000);
  EXPECT_EQ(get_remote_connect_info("127.0.0.1", base, "/u/x", &host, &ip, &port, &kid, &inode), 1006);

  // With base and base + 11 taken, the login manager has to settle on the third port, base + 22,
  // and the client's search has to go past the first two.
  HeldPort p0(base), p1(base + 11);
  ASSERT_TRUE(p0.ok() && p1.ok());
  ASSERT_TRUE(lm.start()) << lm.out() << lm.err();
  ASSERT_EQ(lm.port(), base + 22);

  // The login manager is found but knows no server for /u/x: 1020, and the connection made for the
  // question is not kept.
  EXPECT_EQ(get_remote_connect_info("127.0.0.1", base, "/u/x", &host, &ip, &port, &kid, &inode), 1020);
  EXPECT_EQ(lm_socket(), 0);

  // A central server the login manager has checked.
  LmConnection server;
  ServerStandIn stand_in;
  ASSERT_TRUE(server.open(lm.port()));
  // The kid port 6101 and the inode 31337 announced here must come back unchanged in the answers
  // below.
  ASSERT_TRUE(become_server(server, stand_in, "/u/x", 6101, 31337));

  ASSERT_EQ(get_remote_connect_info("127.0.0.1", base, "/u/x", &host, &ip, &port, &kid, &inode), 0);
  EXPECT_STREQ(host, "127.0.0.1");
  EXPECT_STREQ(ip, "127.0.0.1");
  EXPECT_EQ(port, stand_in.port());
  EXPECT_EQ(kid, 6101);
  EXPECT_EQ(inode, 31337);
  // Both strings belong to the caller after a successful call, so they are freed and set to null
  // before the pointers are used again.
  free(host);
  free(ip);
  // Given a host, the connection stays as the login-manager connection.
  const int kept = lm_socket();
  EXPECT_TRUE(open_fd(kept));

  // Asked again, the process keeps the connection it has.
  host = ip = nullptr;
  ASSERT_EQ(get_remote_connect_info("127.0.0.1", base, "/u/x", &host, &ip, &port, &kid, &inode), 0);
  EXPECT_EQ(lm_socket(), kept);
  free(host);
  free(ip);

  // Without a host: the login manager that answered last, and no connection kept.
  host = ip = nullptr;
  // The question goes over a connection of its own, which must be gone afterwards, while the kept
  // one stays in place.
  ASSERT_EQ(get_remote_connect_info(nullptr, 0, "/u/x", &host, &ip, &port, &kid, &inode), 0);
  EXPECT_EQ(port, stand_in.port());
  EXPECT_EQ(lm_socket(), kept);
  free(host);
  free(ip);
  // Left: this test's kept connection and the server's.
  EXPECT_TRUE(wait_until([&] { return server.clients().size() == 1u + 2u; }));
  disconnect_lm();
}
