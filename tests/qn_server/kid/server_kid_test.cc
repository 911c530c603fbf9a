// The real server_kid, driven as the central server drives it: two pipes,
// the start-port exchange, orders over the pipe, and clients on loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "client_server.h"
#include "qn_daemon.h"
#include "kid_driver.h"
#include "private_network.h"
#include "qn_test_support.h"
#include "wire_bytes.h"

using namespace qntest;

namespace {

// Occupies a port on every local address.
int occupy(int port)
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // A closed connection of an earlier test may linger on the port.
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

qn_request_t notice(const std::string &identity, char byte, const char *from = "127.0.0.1",
                    long uid = static_cast<long>(geteuid()), bool local = true)
{
  return kid_notice(identity, byte, from, uid, local);
}

// A client's second connection, identified; the socket number answered.
int identify(int sock, request_type_t code, const std::string &identity)
{
  request_t req{};
  req.nature = code;
  EXPECT_EQ(send_request(sock, req), 0);
  EXPECT_EQ(qn_send_string(sock, identity.c_str()), 0);
  info_type_t nature;
  int32_t num = -1;
  EXPECT_EQ(qn_recv_num(sock, &nature, &num), 0);
  EXPECT_EQ(nature, NUMERIC_RESPONSE);
  return num;
}

class ServerKid : public testing::Test {
 protected:
  void SetUp() override
  {
    write_file(u.universe + "/Server_status",
               "SERVER_HOST_IP:\t127.0.0.1\nSERVER_HOSTNAME:\tlocalhost\nQUARN_PORT_NUMBER:\t1\n#\n# Invoked now\n#\n");
    make_dirs(vcsd_bin.path());
    make_dirs(vcsd_out.path());
    ASSERT_EQ(symlink(bin("qn_fake_vcsd").c_str(), vcsd_bin.file("qn_vcsd").c_str()), 0);
    Env env = u.env();
    env.set("PATH", vcsd_bin.path() + ":" + env.get("PATH"));
    env.set("QN_FAKE_VCSD_DIR", vcsd_out.path());
    kid = std::make_unique<KidDriver>(env, u.root());
    ASSERT_GT(kid->pid(), 0);
    busy = occupy(ports.base());
    ASSERT_GE(busy, 0);
    ASSERT_TRUE(kid->send_int(ports.base()));
    port = kid->recv_int();
  }
  void TearDown() override { close(busy); }

  int client()
  {
    int s = connect_loopback(port);
    timeval tv{20, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return s;
  }

  TempUniverse u;
  TempDir vcsd_bin{"qnvcsdbin"};
  TempDir vcsd_out{"qnvcsdout"};
  PortBlock ports{24};
  std::unique_ptr<KidDriver> kid;
  int busy = -1;
  int port = 0;
};

} // namespace

TEST_F(ServerKid, BusyStartPortMovesElevenHigherAndIsAnnounced)
{
  EXPECT_EQ(port, ports.base() + 11);
  std::string status = read_file(u.universe + "/Server_status");
  std::string line = "#\nQUARN_KID_NUMBER:\t" + std::to_string(ports.base() + 11) + "\n";
  ASSERT_GE(status.size(), line.size());
  EXPECT_EQ(status.substr(status.size() - line.size()), line);
  // The listener sends nothing when it accepts.
  int s = client();
  ASSERT_GE(s, 0);
  char byte;
  EXPECT_EQ(recv(s, &byte, 1, MSG_DONTWAIT), -1);
  close(s);
}

TEST_F(ServerKid, NoticeReachesTheIdentifiedClient)
{
  int a = client(), b = client();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  int na = identify(a, IDENTIFY, "host alice Issues 100 v5.4 0");
  // A second identity replaces the first; the number stays.
  EXPECT_EQ(identify(a, IDENTIFY, "host alice Issues 101 v5.4 0"), na);
  int nb = identify(b, IDENTIFY, "host bob Issues 200 v5.4 0");
  EXPECT_NE(na, nb);

  ASSERT_TRUE(kid->order(notice("host bob Issues 200 v5.4 0", 'U')));
  EXPECT_EQ(kid->recv_int(), 0);
  char byte = 0;
  EXPECT_EQ(recv(b, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'U');
  EXPECT_EQ(recv(a, &byte, 1, MSG_DONTWAIT), -1);

  ASSERT_TRUE(kid->order(notice("host alice Issues 101 v5.4 0", 'X')));
  EXPECT_EQ(kid->recv_int(), 0);
  EXPECT_EQ(recv(a, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'X');

  for (const char *id : {"host alice Issues 100 v5.4 0", "host bob Issues 200 v5.4", "", "UNIDENTIFIED-CLIENT x"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(kid->order(notice(id, 'Z')));
    EXPECT_EQ(kid->recv_int(), 1);
  }
  EXPECT_EQ(recv(a, &byte, 1, MSG_DONTWAIT), -1);
  EXPECT_EQ(recv(b, &byte, 1, MSG_DONTWAIT), -1);
  close(a);
  close(b);
}

// A notice goes only to a connection of the client's own peer: the same
// identity is not enough. Another account of this host that names it first,
// a connection from another address, and a notice for a client of another
// host that a local connection names hear nothing; the client's own
// connection hears it, and every connection of that same peer does.
TEST_F(ServerKid, ANoticeGoesOnlyToTheSamePeer)
{
  const std::string victim = "host alice Issues 300 v5.4 0";
  uid_t other_uid;
  gid_t other_gid;
  const bool accounts = other_account(&other_uid, &other_gid);
  int hostile = accounts ? connect_loopback_as(other_uid, other_gid, port) : -1;
  if (hostile >= 0) {
    timeval tv{20, 0};
    setsockopt(hostile, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    EXPECT_GT(identify(hostile, IDENTIFY, victim), 0);
  }
  int elsewhere = connect_from("127.0.0.2", "127.0.0.1", port);
  ASSERT_GE(elsewhere, 0);
  EXPECT_GT(identify(elsewhere, IDENTIFY, victim), 0);
  int own = client(), twin = client();
  EXPECT_GT(identify(own, IDENTIFY, victim), 0);
  EXPECT_GT(identify(twin, IDENTIFY, victim), 0);

  ASSERT_TRUE(kid->order(notice(victim, 'T')));
  EXPECT_EQ(kid->recv_int(), 0);
  char byte = 0;
  EXPECT_EQ(recv(own, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'T');
  EXPECT_EQ(recv(twin, &byte, 1, 0), 1);
  EXPECT_EQ(recv(elsewhere, &byte, 1, MSG_DONTWAIT), -1);
  if (hostile >= 0) {
    EXPECT_EQ(recv(hostile, &byte, 1, MSG_DONTWAIT), -1);
  }

  // The client's server connection under another account, or from
  // another host: none of these connections is its second one.
  struct row_t {
    const char *name;
    qn_request_t order;
  } const rows[] = {
      {"another account", notice(victim, 'A', "127.0.0.1", static_cast<long>(geteuid()) + 4242)},
      {"an account not found", notice(victim, 'A', "127.0.0.1", -1)},
      {"another host", notice(victim, 'A', "10.1.2.3", -1, false)},
      {"no address", notice(victim, 'A', "0.0.0.0")},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(kid->order(row.order));
    EXPECT_EQ(kid->recv_int(), 1);
  }
  for (int s : {own, twin, elsewhere, hostile})
    if (s >= 0) {
      EXPECT_EQ(recv(s, &byte, 1, MSG_DONTWAIT), -1);
    }

  // The client of the other address is woken there.
  ASSERT_TRUE(kid->order(notice(victim, 'E', "127.0.0.2", geteuid())));
  EXPECT_EQ(kid->recv_int(), 0);
  EXPECT_EQ(recv(elsewhere, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'E');
  for (int s : {own, twin, elsewhere, hostile})
    if (s >= 0)
      close(s);
  if (!accounts)
    GTEST_SKIP() << "another account of this host was not tried: the test does not run as root";
}

TEST_F(ServerKid, WebClientGetsAnOutOfBandItem)
{
  int w = client();
  identify(w, WWW_IDENTIFY, "web QuarnGroupServerKidAgent 1");
  time_t before = time(nullptr);
  ASSERT_TRUE(kid->order(notice("web QuarnGroupServerKidAgent 1", 'U')));
  EXPECT_EQ(kid->recv_int(), 0);
  info_t item{};
  ASSERT_EQ(recv_response(w, &item), 0);
  EXPECT_EQ(item.nature, WWW_OOB_RESPONSE);
  EXPECT_GE(item.num, static_cast<int32_t>(before));
  EXPECT_LE(item.num, static_cast<int32_t>(time(nullptr)));
  char byte;
  EXPECT_EQ(recv(w, &byte, 1, MSG_DONTWAIT), -1);
  close(w);
}

TEST_F(ServerKid, ClosedAndOddClientsAreDroppedOrIgnored)
{
  int gone = client();
  identify(gone, IDENTIFY, "gone");
  close(gone);
  int odd = client();
  request_t req{};
  req.nature = GIMME_GROUPS;
  ASSERT_EQ(send_request(odd, req), 0);
  // Still served after the odd request.
  int n = identify(odd, IDENTIFY, "odd");
  EXPECT_GT(n, 0);
  // The closed one is dropped: its identity is no longer found.
  ASSERT_TRUE(kid->order(notice("gone", 'U')));
  EXPECT_EQ(kid->recv_int(), 1);
  close(odd);
  ASSERT_TRUE(kid->order(notice("nobody", 'U')));
  EXPECT_EQ(kid->recv_int(), 1);
  EXPECT_NE(kid->err().find("(Kid) sent a bizzarre request... 1111\n"), std::string::npos) << kid->err();
}

// Noise from a peer is reported once a connection: 24,000 random bytes
// (a thousand request headers of codes the helper does not serve) add one
// report to its log, a second connection's noise another, and the helper
// still serves both.
TEST_F(ServerKid, UnknownRequestsAreReportedOnceAConnection)
{
  std::mt19937 random(std::random_device{}());
  std::string noise(24000, '\0');
  for (char &c : noise)
    c = static_cast<char>(random());
  // No IDENTIFY among them: every header is one the helper does not serve.
  for (size_t at = 0; at + REQUEST_WIRE_SIZE <= noise.size(); at += REQUEST_WIRE_SIZE)
    for (int code : {IDENTIFY, WWW_IDENTIFY}) {
      unsigned char head[4];
      memcpy(head, noise.data() + at, 4);
      if (static_cast<int>(get32(head)) == code)
        noise[at] = static_cast<char>(noise[at] ^ 0x40);
    }
  const size_t before = kid->err().size();
  std::vector<int> noisy;
  for (int i = 0; i < 2; i++) {
    int s = client();
    ASSERT_EQ(send(s, noise.data(), noise.size(), MSG_NOSIGNAL), static_cast<ssize_t>(noise.size()));
    EXPECT_GT(identify(s, IDENTIFY, "noisy " + std::to_string(i)), 0);
    noisy.push_back(s);
  }
  const std::string log = kid->err().substr(before);
  size_t reports = 0;
  for (size_t at = log.find("sent a bizzarre request... "); at != std::string::npos;
       at = log.find("sent a bizzarre request... ", at + 1))
    reports++;
  EXPECT_EQ(reports, 2u) << log.substr(0, 2000);
  EXPECT_LT(log.size(), 1000u);
  for (int s : noisy)
    close(s);
}

TEST_F(ServerKid, StartsDaemonsFromPath)
{
  qn_request_t r;
  memset(&r, 0, sizeof r);
  r.action = 45;
  r.option = 2;
  snprintf(r.title, sizeof r.title, "127.0.0.1");
  r.auto_flag = 16152;
  r.is_binary = port + 1;
  ASSERT_TRUE(kid->order(r));
  kid->recv_int();
  for (int i = 0; i < 2; i++) {
    std::string file = vcsd_out.file("vcsd." + std::to_string(port + 1 + i));
    ASSERT_TRUE(wait_until([&] { return file_exists(file); })) << file;
    EXPECT_EQ(read_file(file), "qn_vcsd\n" + std::to_string(port + 1 + i) + "\n127.0.0.1\n16152\n" +
                                   std::to_string(port) + "\n0\n");
  }
  EXPECT_FALSE(file_exists(vcsd_out.file("vcsd." + std::to_string(port + 3))));
  // A debug toggle reaches the daemons started afterwards.
  kill(kid->pid(), SIGUSR1);
  r.option = 1;
  r.is_binary = port + 5;
  ASSERT_TRUE(kid->order(r));
  EXPECT_EQ(kid->recv_int(), 0) << kid->err();
  std::string file = vcsd_out.file("vcsd." + std::to_string(port + 5));
  ASSERT_TRUE(wait_until([&] { return file_exists(file); })) << kid->err();
  EXPECT_EQ(read_file(file).substr(read_file(file).size() - 2), "1\n");
}

// The installation's own daemon is preferred to whatever PATH finds first,
// when it can run.
TEST_F(ServerKid, StartsTheInstalledDaemonFirst)
{
  const std::string installed = u.home + "/bin/qn_vcsd";
  struct Row {
    const char *name;
    mode_t mode;
    const char *ran;  // the file the daemon that ran left
  } rows[] = {
      {"an installed daemon that can run", 0755, "installed."},
      {"one without execute permission", 0644, "vcsd."},
  };
  write_file(installed, "#!/bin/sh\necho \"$@\" > \"$QN_FAKE_VCSD_DIR/installed.$1\"\n");
  int first = port + 1;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(chmod(installed.c_str(), row.mode), 0);
    qn_request_t r;
    memset(&r, 0, sizeof r);
    r.action = 45;
    r.option = 1;
    snprintf(r.title, sizeof r.title, "127.0.0.1");
    r.auto_flag = 16152;
    r.is_binary = first;
    ASSERT_TRUE(kid->order(r));
    EXPECT_EQ(kid->recv_int(), 0);
    const std::string ran = vcsd_out.file(row.ran + std::to_string(first));
    ASSERT_TRUE(wait_until([&] { return file_exists(ran); })) << kid->err();
    for (const char *other : {"installed.", "vcsd."}) {
      if (std::string(other) != row.ran) {
        EXPECT_FALSE(file_exists(vcsd_out.file(other + std::to_string(first))));
      }
    }
    first++;
  }
  EXPECT_EQ(read_file(vcsd_out.file("installed." + std::to_string(port + 1))),
            std::to_string(port + 1) + " 127.0.0.1 16152 " + std::to_string(port) + " 0\n");
}

// The helper listens on its server's address only (the first of the
// announced addresses); one that is not this host's leaves every address.
TEST_F(ServerKid, ListensOnItsServersAddressOnly)
{
  int elsewhere = connect_from("127.0.0.2", "127.0.0.2", port, 300);
  EXPECT_LT(elsewhere, 0);
  if (elsewhere >= 0)
    close(elsewhere);
  int s = client();
  EXPECT_GT(identify(s, IDENTIFY, "here"), 0);
  close(s);

  Env env = u.env();
  env.set("QUARN_ALT_DB_SERVER_IP_ADDRS", "192.0.2.1,127.0.0.1");
  KidDriver stray(env, u.root());
  PortBlock own(1);
  ASSERT_TRUE(stray.send_int(own.base()));
  ASSERT_EQ(stray.recv_int(), own.base()) << stray.err();
  EXPECT_NE(stray.err().find("init_sockets(): KID [192.0.2.1] is no address of this host; listening on every "
                             "address\n"),
            std::string::npos)
      << stray.err();
  int any = connect_from("127.0.0.2", "127.0.0.2", own.base(), 2000);
  EXPECT_GE(any, 0);
  if (any >= 0)
    close(any);
}

TEST_F(ServerKid, SignalsDoNotEndIt)
{
  kill(kid->pid(), SIGTERM);
  kill(kid->pid(), SIGHUP);
  kill(kid->pid(), SIGPIPE);
  ASSERT_TRUE(kid->order(notice("nobody", 'U')));
  EXPECT_EQ(kid->recv_int(), 1) << kid->err() << " exit " << kid->wait_exit();
  EXPECT_NE(kid->err().find("(Kid) Broken pipe.\n"), std::string::npos);
}

TEST_F(ServerKid, OddOrderEndsItWithTwentyFive)
{
  qn_request_t r = notice("x", 'U');
  r.action = 27;
  ASSERT_TRUE(kid->order(r));
  EXPECT_EQ(kid->wait_exit(), 25);
  EXPECT_NE(kid->err().find("(SKD) Parent sending odd requests: 27\n"), std::string::npos);
}

TEST(ServerKidStart, ClosedPipeEndsItWithOne)
{
  TempUniverse u;
  KidDriver kid(u.env(), u.root());
  ASSERT_GT(kid.pid(), 0);
  // The server is gone before it sent the start port.
  kid.close_orders();
  EXPECT_EQ(kid.wait_exit(), 1);
  EXPECT_NE(kid.err().find("(Kid) *** Server_kid ... problem receiving\n"), std::string::npos) << kid.err();
}

TEST(ServerKidStart, EndsWhenItsParentDies)
{
  // This process takes the orphans, so the helper is not handed to process 1.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TempUniverse u;
  PortBlock ports(4);
  write_file(u.universe + "/Server_status", "QUARN_PORT_NUMBER:\t1\n");
  Env env = u.env();
  env.set("QN_PROBE_PORT", std::to_string(ports.base()));
  Process parent({bin("qn_parent_probe"), "kid", bin("server_kid")}, env);
  ASSERT_TRUE(parent.start());
  ASSERT_TRUE(parent.wait_for_out(" port "));
  std::string out = parent.out();
  pid_t holder = std::stoi(out.substr(out.find("holder ") + 7));
  pid_t kid = std::stoi(out.substr(out.find("child ") + 6));
  parent.adopt(holder);
  parent.adopt(kid);
  EXPECT_NE(out.find(" port " + std::to_string(ports.base()) + "\n"), std::string::npos) << out;
  EXPECT_TRUE(pid_alive(kid));
  kill(parent.pid(), SIGKILL);
  // The holder keeps the pipes open: only the parent's death can end it.
  EXPECT_TRUE(wait_until([&] { return !pid_alive(kid); }));
  EXPECT_TRUE(pid_alive(holder));
}

// A client that never reads its notices: once its socket would block, a
// notice is retried for about a second and then dropped with one line; the
// answer is still 0, and the helper goes on with the next order at once.
TEST(ServerKidNotice, ClientThatNeverReadsIsDroppedAfterASecond)
{
  PrivateNetwork net(std::vector<std::string>{});
  if (!net.unavailable().empty())
    GTEST_SKIP() << net.unavailable();
  // A small loopback MTU keeps the helper's send buffer small: it fills
  // within some ten thousand notices instead of a million.
  {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    ifr.ifr_mtu = 1280;
    ASSERT_EQ(ioctl(fd, SIOCSIFMTU, &ifr), 0) << strerror(errno);
    close(fd);
  }
  // The send buffer also grows by itself up to the namespace's tcp_wmem
  // (megabytes on some hosts): one page at most fills it at once.
  std::ofstream("/proc/sys/net/ipv4/tcp_wmem") << "4096 4096 4096\n";
  TempUniverse u;
  write_file(u.universe + "/Server_status", "QUARN_PORT_NUMBER:\t1\n");
  PortBlock ports(1);
  KidDriver kid(u.env(), u.root());
  ASSERT_TRUE(kid.send_int(ports.base()));
  const int port = kid.recv_int();
  ASSERT_GT(port, 0) << kid.err();

  int sleeper = socket(AF_INET, SOCK_STREAM, 0);
  int tiny = 1;
  setsockopt(sleeper, SOL_SOCKET, SO_RCVBUF, &tiny, sizeof tiny);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(sleeper, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  const int sleeper_sock = identify(sleeper, IDENTIFY, "sleeper");
  int awake = connect_loopback(port);
  timeval tv{20, 0};
  setsockopt(awake, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  identify(awake, IDENTIFY, "awake");

  // Until a notice is held back for its client and dropped; a notice slow
  // for any other reason (a busy machine) leaves no line.
  const std::string line =
      "(Kid) Notice to socket " + std::to_string(sleeper_sock) + " dropped: the client does not read\n";
  double held = 0;
  bool dropped = false;
  int sent = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (; std::chrono::steady_clock::now() < give_up && !dropped; sent++) {
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(kid.order(notice("sleeper", 'U')));
    ASSERT_EQ(kid.recv_int(), 0) << sent;
    held = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    dropped = held >= 0.5 && kid.err().find(line) != std::string::npos;
  }
  ASSERT_TRUE(dropped) << "no notice dropped after " << sent << " notices\n" << kid.err().substr(0, 2000);
  // About a second, where the retries used to hold the server for minutes.
  EXPECT_LT(held, 5.0);
  const std::string err = kid.err();
  EXPECT_EQ(err.find(line), err.rfind(line));

  ASSERT_TRUE(kid.order(notice("awake", 'A')));
  EXPECT_EQ(kid.recv_int(), 0);
  char byte = 0;
  EXPECT_EQ(recv(awake, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'A');
  close(awake);
  close(sleeper);
}
