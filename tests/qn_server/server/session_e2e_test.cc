// The client library's connection and session functions against the real
// central server, login manager, server_kid and version-control daemons: a
// remote-mode client finds the server through the login manager, joins it on
// both connections and asks every session request the server answers.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qn_attr_types.h"
#include "qn_client_mode.h"
#include "qn_connect.h"
#include "qn_host.h"
#include "qn_lm_connect.h"
#include "qn_session.h"
#include "daemon_program.h"
#include "server_rig.h"

using namespace qntest;

namespace {

// The user name this process joins under. SetUp() puts it in USER and own_identity() writes it
// into the expected identity, so both have to use this one constant.
const char User[] = "session_tester";

// Splits at any run of white space, so an empty or blank line gives no words. The tests tell
// entries of the login manager's list apart by this word count.
std::vector<std::string> words(const std::string &line)
{
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;)
    out.push_back(w);
  return out;
}

// Copies the strings, so a caller may free the array straight afterwards. A null array gives an
// empty list, and a null entry before count ends the copy early.
std::vector<std::string> list_of(char **array, int count)
{
  std::vector<std::string> out;
  for (int i = 0; i < count && array != nullptr && array[i] != nullptr; i++)
    out.push_back(array[i]);
  if (array != nullptr) {
    // The library's arrays carry a null after their last entry. Reading array[count] needs a count
    // that is not negative, so callers check the request's return value first.
    EXPECT_EQ(array[count], nullptr);
  }
  return out;
}

bool contains(const std::vector<std::string> &list, const std::string &text)
{
  return std::find(list.begin(), list.end(), text) != list.end();
}

// The identity qn_identify sends for this process.
std::string own_identity(const std::string &prog)
{
  char host[QN_IDENT_HOST_FIELD] = "";
  gethostname(host, sizeof host);
  // gethostname() need not terminate a name it had to cut, so the last byte is set by hand before
  // the buffer is used as a string.
  host[sizeof host - 1] = '\0';
  check_hostname(host, sizeof host);
  // Six words: host, user, program, process id, version and a final 0, for example "myhost
  // session_tester Issues 4242 v5.4 0". Lists are searched for this exact text, so spacing and
  // order matter.
  return std::string(host) + " " + User + " " + prog + " " + std::to_string(getpid()) + " v5.4 0";
}

// One notice byte on a socket, -1 when none came within the bound.
int notice_byte(int sock, int timeout_ms = 10000)
{
  pollfd p{sock, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) != 1)
    return -1;
  unsigned char b;
  // A byte comes back as 0 to 255, so -1 cannot be mistaken for one. A connection closed by the
  // peer makes recv() return 0 and gives -1 as well.
  return recv(sock, &b, 1, 0) == 1 ? b : -1;
}

// Whether the peer closed the socket within the bound.
bool closed_by_peer(int sock, int timeout_ms = 10000)
{
  pollfd p{sock, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) != 1)
    return false;
  char buf[256];
  // Bytes the peer sent before closing are read and dropped first, since the end of the stream
  // shows up behind them as a recv() of 0. A reset connection counts as closed too.
  for (;;) {
    ssize_t n = recv(sock, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0)
      return true;
    if (n < 0)
      return errno == ECONNRESET;
  }
}

std::vector<std::string> cmdline_of(pid_t pid)
{
  std::string raw = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> args;
  // The kernel separates the arguments with null bytes. For "a\0bc\0", five bytes, s goes 0, 2, 5
  // and the result is "a", "bc". An empty argument is kept, and a last one without its null byte
  // runs to the end of the text.
  for (size_t s = 0; s < raw.size();) {
    size_t z = raw.find('\0', s);
    if (z == std::string::npos)
      z = raw.size();
    args.push_back(raw.substr(s, z - s));
    s = z + 1;
  }
  return args;
}

// A silent peer fails the test instead of hanging it.
void bound(int sock)
{
  // A recv() on this socket that gets nothing for 70 seconds fails, and the assertion around it
  // reports that.
  timeval tv{70, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Each test gets a login manager and a server of its own, while the client side is the library's
// state inside this test process. That state outlives the fixture object, which is why TearDown()
// resets it.
class SessionWithServer : public ::testing::Test {
 protected:
  void SetUp() override
  {
    setenv("USER", User, 1);
    rig.group("alpha");
    rig.group("++ISSUES++");
    // Two daemons, the fewest the server starts; a borrower waits for one
    // that is still starting rather than getting none.
    rig.env.set("QUARN_VCSD_STARTUP", "2").set("QUARN_VCSD_REQ_TO", "60");
    daemon_program = std::make_unique<DaemonProgram>(rig, true);
    // Taken before any program starts, as the lower limit for the start time the server later
    // reports.
    started = time(nullptr);
    // The login manager has to be up first, because the server registers its universe there while
    // starting.
    ASSERT_TRUE(rig.start_lm()) << rig.lm().out() << rig.lm().err();
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
    // The port of server_kid may become known later than the server's own start. Every join needs
    // it, so no test begins while it is still 0.
    ASSERT_TRUE(wait_until([&] { return rig.kid_port() != 0; }));
    struct stat st;
    ASSERT_EQ(stat(rig.status_file().c_str(), &st), 0);
    // Narrowed to int, the type in which the library takes and returns this number, so that it can
    // be compared with the one the login manager hands out.
    inode = static_cast<int>(st.st_ino);
    set_alt_host_ip_addrs("127.0.0.1");
  }
  void TearDown() override
  {
    // A test may already have left the server or never have joined it. Whatever the library prints
    // about that is captured and dropped.
    testing::internal::CaptureStderr();
    disconnect_server();
    disconnect_lm();
    testing::internal::GetCapturedStderr();
    // The mode belongs to the whole process. Without this a later test would inherit the remote
    // mode set by an earlier one.
    set_client_mode(QN_MODE_LOCAL);
    free_ip_addresses();
  }

  // Connects to the server and identifies on both connections.
  void join(const char *prog)
  {
    ASSERT_EQ(connect_server("127.0.0.1", rig.server_port(), rig.kid_port(), inode), 0);
    // An address that is no valid string, so the check below proves that qn_identify() itself
    // stored null on success. The failure message tests for this value before printing, as it must
    // not be dereferenced.
    char *err = reinterpret_cast<char *>(1);
    ASSERT_EQ(qn_identify(prog, &err), 0) << (err != reinterpret_cast<char *>(1) && err ? err : "");
    EXPECT_EQ(err, nullptr);
    bound(server_socket());
  }

  // The login manager's client list.
  std::vector<std::string> lm_clients()
  {
    // Each call opens a connection of its own, so a polling caller sees the current list and
    // leaves the library's login manager connection alone. An empty list is also the result when
    // connecting or subscribing fails.
    LmConnection lm;
    if (!lm.open(rig.lm().port()) || lm.subscribe(lm_identity("quarn")) != 0)
      return {};
    return lm.clients();
  }

  // Declared before daemon_program, which is built from it, and therefore destroyed after it.
  ServerRig rig;
  std::unique_ptr<DaemonProgram> daemon_program;
  time_t started = 0;
  int inode = 0;
};

} // namespace

// A remote-mode client asks the login manager where its universe is served,
// gets what the server registered, joins it, and appears in the login
// manager's client list under the server's connection; leaving removes it.
TEST_F(SessionWithServer, RemoteClientFindsTheServerThroughTheLoginManager)
{
  set_client_mode(QN_MODE_REMOTE);
  char *host = nullptr, *ip = nullptr;
  int port = 0, kid = 0, found_inode = 0;
  testing::internal::CaptureStderr();
  int ret = get_remote_connect_info("127.0.0.1", rig.lm().port(), rig.universe.c_str(), &host, &ip, &port, &kid,
                                    &found_inode);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(ret, 0);
  EXPECT_STREQ(host, "127.0.0.1");
  EXPECT_STREQ(ip, "127.0.0.1");
  EXPECT_EQ(port, rig.server_port());
  EXPECT_EQ(kid, rig.kid_port());
  EXPECT_EQ(found_inode, inode);
  // The lookup leaves its connection to the login manager open. The next lookup passes no host and
  // port and still has to get an answer.
  EXPECT_GT(lm_socket(), 0);

  // An unserved universe is told apart.
  char *h2 = nullptr, *ip2 = nullptr;
  int p2 = 0, k2 = 0, i2 = 0;
  testing::internal::CaptureStderr();
  ret = get_remote_connect_info(nullptr, 0, (rig.universe + "/elsewhere").c_str(), &h2, &ip2, &p2, &k2, &i2);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ret, QN_DB_NOT_SERVED);

  ASSERT_EQ(connect_server(ip, port, kid, found_inode), 0);
  bound(server_socket());
  // Both strings belong to the caller. They are freed after connect_server(), which still needs
  // ip.
  free(host);
  free(ip);
  char *err = nullptr;
  ASSERT_EQ(qn_identify("Issues", &err), 0);

  // The six identity words, then the number the server uses for this connection, then "qn_server":
  // eight words in all, against six for a plain identity.
  const std::string registration =
      own_identity("Issues") + " " + std::to_string(server_socket_for_me()) + " qn_server";
  std::vector<std::string> list;
  // The assignment inside the condition keeps the very list in which the entry was found, so the
  // search below cannot miss it.
  ASSERT_TRUE(wait_until([&] { return contains(list = lm_clients(), registration); })) << registration;
  // Registrations follow the identity of the connection they came on: the
  // server's own subscription.
  auto at = std::find(list.begin(), list.end(), registration);
  // Steps back over other eight-word registrations until the entry before is of another kind. With
  // owner, other client, this client, at goes from 2 to 1 and the owner is at 0. The size is
  // tested first because word 7 exists only in long enough entries.
  while (at != list.begin() && words(*(at - 1)).size() == 8 && words(*(at - 1))[7] == "qn_server")
    --at;
  ASSERT_NE(at, list.begin());
  std::vector<std::string> owner = words(*(at - 1));
  ASSERT_EQ(owner.size(), 6u) << *(at - 1);
  EXPECT_EQ(owner[1], rig.universe);
  EXPECT_EQ(owner[2], "qn_server");
  EXPECT_EQ(owner[4], "v5.4");

  EXPECT_EQ(disconnect_server(), 0);
  // The server passes the departure on in its own time, so the list is polled.
  EXPECT_TRUE(wait_until([&] { return !contains(lm_clients(), registration); }));
}

// Every session request the server answers, through the library's
// functions, with the answers the server's state gives.
TEST_F(SessionWithServer, EverySessionRequestTheServerAnswers)
{
  join("Issues");
  int n = -1;

  char **groups = nullptr;
  int num_groups = -1;
  ASSERT_EQ(qn_get_groups(&groups, &num_groups), 0);
  // The position in g is the group number sent to qn_subscribe() below. The iterators alpha and
  // issues point into g, so it must stay unchanged to the end of the test.
  std::vector<std::string> g = list_of(groups, num_groups);
  qn_free_string_array(groups);
  auto alpha = std::find(g.begin(), g.end(), "alpha"), issues = std::find(g.begin(), g.end(), "++ISSUES++");
  ASSERT_NE(alpha, g.end());
  ASSERT_NE(issues, g.end());

  ASSERT_EQ(qn_get_max_num_clients(&n), 0);
  EXPECT_GT(n, 0);
  ASSERT_EQ(qn_get_num_clients(&n), 0);
  EXPECT_GE(n, 1);

  time_t before = time(nullptr), t = 0;
  ASSERT_EQ(qn_get_server_time(&t), 0);
  // Times are whole seconds and may be equal, hence limits on both sides that include the ends.
  EXPECT_GE(t, before);
  EXPECT_LE(t, time(nullptr));
  ASSERT_EQ(qn_get_server_instance(&t), 0);
  EXPECT_GE(t, started);
  EXPECT_LE(t, time(nullptr));

  {
    SCOPED_TRACE("clients");
    char **c = nullptr, **d = nullptr, **i = nullptr;
    int nc = -1, nd = -1, ni = -1;
    ASSERT_EQ(qn_get_clients(&c, &nc, &d, &nd, &i, &ni), 0);
    EXPECT_TRUE(contains(list_of(c, nc), own_identity("Issues")));
    EXPECT_EQ(nd, 0);
    EXPECT_EQ(ni, 0);
    qn_free_string_array(c);
    qn_free_string_array(d);
    qn_free_string_array(i);
  }

  {
    SCOPED_TRACE("descriptors of a group without attributes, then of the issues group");
    EXPECT_EQ(qn_subscribe(static_cast<int>(alpha - g.begin())), 0);
    attr_desc_t **a = nullptr;
    ASSERT_EQ(qn_get_attr_desc_array(&a, &n), 0);
    EXPECT_EQ(n, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a[0], nullptr);
    EXPECT_EQ(qn_subscribe(static_cast<int>(issues - g.begin())), 0);
    ASSERT_EQ(qn_get_attr_desc_array(&a, &n), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a[n], nullptr);
    bool title = false;
    for (int k = 0; k < n; k++)
      title = title || (a[k]->type == TEXT_FIELD && strcmp(a[k]->label, "Title") == 0);
    EXPECT_TRUE(title);
    qn_free_attr_desc_array(a);
  }

  {
    SCOPED_TRACE("threads");
    // The file names under Info are the thread names; the contents stay empty. The files appear
    // after the server has started, and the answer must still include them.
    write_file(rig.universe + "/DOMAIN_01/alpha##Threads/Info/main", "");
    write_file(rig.universe + "/DOMAIN_01/alpha##Threads/Info/rel-2", "");
    char **th = nullptr;
    ASSERT_EQ(qn_get_threads("alpha", nullptr, &th, &n), 0);
    EXPECT_EQ(list_of(th, n), (std::vector<std::string>{"main", "rel-2"}));
    qn_free_string_array(th);
    ASSERT_EQ(qn_get_threads("alpha", "rel-2", &th, &n), 0);
    EXPECT_EQ(list_of(th, n), (std::vector<std::string>{"rel-2"}));
    qn_free_string_array(th);
  }

  {
    SCOPED_TRACE("administration mode");
    int mode = -1;
    // The same invalid start value as in join(): null afterwards shows that the call stored it.
    char *user = reinterpret_cast<char *>(1);
    ASSERT_EQ(qn_get_admin_mode(&mode, &user), 0);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(user, nullptr);
  }

  {
    SCOPED_TRACE("error text of a refused subscription, handed over once");
    // The request returns 0 even though the server refuses the group. The refusal becomes visible
    // through the error text fetched next.
    EXPECT_EQ(qn_subscribe(99), 0);
    char *s = nullptr;
    ASSERT_EQ(qn_get_error_strings("Subscription failed", &s), 0);
    std::string text = s;
    free(s);
    // rfind() with position 0 can match at the very start alone, so this checks that the text
    // begins with the caller's heading.
    EXPECT_EQ(text.rfind("Subscription failed\n", 0), 0u) << text;
    EXPECT_NE(text.find("99"), std::string::npos) << text;
    ASSERT_EQ(qn_get_error_strings("Again", &s), 0);
    EXPECT_STREQ(s, "Again\n");
    free(s);
  }

  {
    SCOPED_TRACE("issue pop-ups answer the server's status");
    // The requester is the user's Issues GUI, subscribed to another group.
    EXPECT_EQ(qn_subscribe(static_cast<int>(alpha - g.begin())), 0);
    // The answer depends on the subscription made just before: 5 while this client is in alpha, 4
    // once it is in the issues group, and 6 for a group that does not exist.
    EXPECT_EQ(popup_issue_request("ISS00001:++ISSUES++"), 5);
    EXPECT_EQ(qn_subscribe(static_cast<int>(issues - g.begin())), 0);
    EXPECT_EQ(popup_issue_request("ISS00001:++ISSUES++"), 4);
    EXPECT_EQ(popup_issue_request("ISS00001:nogroup"), 6);
  }

  {
    SCOPED_TRACE("an external program runs: no answer, the connection stays");
    EXPECT_EQ(qnReqSuspendHeartbeatChk(), 0);
    EXPECT_EQ(qnReqResumeHeartbeatChk(), 0);
    // Had the server answered either request above, that answer would be waiting here and be read
    // in place of the client count.
    ASSERT_EQ(qn_get_num_clients(&n), 0);
  }

  {
    SCOPED_TRACE("server_kid knows this client by the same identity");
    // The request comes from a second connection that never identifies itself, while the notice
    // has to arrive on this client's own server_kid connection.
    WireClient admin;
    ASSERT_TRUE(admin.open(rig.server_port()));
    ASSERT_EQ(admin.request(EVERYBODY_OOB), 0);
    EXPECT_EQ(notice_byte(server_kid_socket()), 69);
  }

  {
    SCOPED_TRACE("a daemon is lent, serves its borrower, and is given back");
    std::set<int> lent;
    // The second round shows that lending still works after a daemon was given back. Either daemon
    // may be lent each time, so the set ends with one port or two.
    for (int round = 0; round < 2; round++) {
      int port = -1;
      char *ip = nullptr;
      ASSERT_EQ(qn_request_vcs_daemon(&port, &ip), 0);
      ASSERT_GT(port, 0);
      EXPECT_STREQ(ip, "127.0.0.1");
      lent.insert(port);
      int d = connect_vcs_daemon(ip, port);
      free(ip);
      ASSERT_GT(d, 0);
      timeval tv{10, 0};
      setsockopt(d, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ASSERT_EQ(send_request(d, request_t{STAT_REQ, 0, 0, 0}), 0);
      ASSERT_EQ(qn_send_null_string(d, rig.universe.c_str()), 0);
      // The answer is twelve numbers, and each is received before any is judged. Field 0 is the
      // status and field 3 the file mode, which must be a directory's because the universe path
      // was asked about.
      int32_t fields[12];
      for (int32_t &f : fields) {
        info_type_t nature;
        ASSERT_EQ(qn_recv_num(d, &nature, &f), 0);
      }
      EXPECT_EQ(fields[0], 0);
      EXPECT_TRUE(S_ISDIR(static_cast<mode_t>(fields[3])));
      close(d);
      EXPECT_EQ(qn_release_vcs_daemon(), 0);
    }
    EXPECT_GE(lent.size(), 1u);
  }

  {
    SCOPED_TRACE("leaving with a reconnect entry");
    const std::string id = own_identity("Issues");
    // The number is noted while the session still exists, for the wait on the server's close
    // below. Once that close is seen, the server has dealt with the departure and its client list
    // can be asked for.
    const int sock = server_socket();
    EXPECT_EQ(qn_remote_disconnect(5), 0);
    EXPECT_TRUE(closed_by_peer(sock));
    WireClient other;
    ASSERT_TRUE(other.open(rig.server_port()));
    ASSERT_EQ(other.identify(identity("DururUvoz")), 1);
    // The answer consists of three arrays, the ones qn_get_clients() returns, and all are read
    // although the first alone is checked.
    std::vector<std::vector<std::string>> lists(3);
    ASSERT_EQ(other.request(GIMME_CLIENTS), 0);
    for (auto &l : lists)
      ASSERT_EQ(other.recv_array(&l), 0);
    EXPECT_FALSE(contains(lists[0], id));
  }
}

// The daemons server_kid starts for the server, and one started by hand with
// the five words, register with the real server: each is lent to a client.
// They end with the server.
TEST_F(SessionWithServer, DaemonsRegisterWithTheServerAndEndWithIt)
{
  const int kid = rig.kid_pid();
  ASSERT_GT(kid, 0);
  std::vector<pid_t> daemons;
  // server_kid starts its daemons in its own time, so its children are polled until both of the
  // two set by QUARN_VCSD_STARTUP are there.
  ASSERT_TRUE(wait_until([&] { return (daemons = children_named(kid, "qn_vcsd")).size() == 2; }));
  // The pool stays as it is: the clients below find these three daemons.
  daemon_program->take_away();
  std::set<int> started_ports;
  for (pid_t d : daemons) {
    std::vector<std::string> args = cmdline_of(d);
    // The program name and five words: the daemon's own port, the server's address and port, the
    // port of server_kid, and 0.
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(args[0], "qn_vcsd");
    EXPECT_EQ(args[2], "127.0.0.1");
    EXPECT_EQ(args[3], std::to_string(rig.server_port()));
    EXPECT_EQ(args[4], std::to_string(rig.kid_port()));
    EXPECT_EQ(args[5], "0");
    started_ports.insert(atoi(args[1].c_str()));
  }
  // The daemons take the ports right after server_kid's: with 7000 there, 7001 and 7002. A set is
  // compared because either may be listed first.
  EXPECT_EQ(started_ports, (std::set<int>{rig.kid_port() + 1, rig.kid_port() + 2}));

  PortBlock own(1);
  Process by_hand({bin("qn_vcsd"), std::to_string(own.base()), "127.0.0.1", std::to_string(rig.server_port()),
                   std::to_string(rig.kid_port()), "0"},
                  rig.env);
  ASSERT_TRUE(by_hand.start());

  // Three clients borrow three daemons; a request made before a daemon has
  // registered waits for it.
  std::vector<std::unique_ptr<WireClient>> clients;
  std::set<int> lent;
  for (int i = 0; i < 3; i++) {
    clients.push_back(std::make_unique<WireClient>());
    WireClient &c = *clients.back();
    ASSERT_TRUE(c.open(rig.server_port()));
    bound(c.sock());
    // 5000, 5001 and 5002 keep the three identities apart.
    ASSERT_GT(c.identify(identity("quarn", 5000 + i)), 0);
    ASSERT_EQ(c.request(REQ_VCS_DAEMON), 0);
    int port = 0;
    std::string ip;
    ASSERT_EQ(c.recv_num(&port), 0);
    ASSERT_EQ(c.recv_string(&ip), 0);
    EXPECT_EQ(ip, "127.0.0.1");
    lent.insert(port);
  }
  EXPECT_EQ(lent, (std::set<int>{rig.kid_port() + 1, rig.kid_port() + 2, own.base()})) << by_hand.err();

  rig.server().signal(SIGTERM);
  ASSERT_TRUE(rig.server().wait(20000));
  // These daemons are children of server_kid, not of this process, so their end can be polled but
  // not waited for. The one started by hand is a child of the test and yields an exit status.
  for (pid_t d : daemons)
    EXPECT_TRUE(wait_until([&] { return !pid_alive(d); })) << d;
  ASSERT_TRUE(by_hand.wait(20000));
  EXPECT_EQ(by_hand.exit_status(), 0) << by_hand.err();
}
