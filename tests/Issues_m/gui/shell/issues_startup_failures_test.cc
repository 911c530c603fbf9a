// Where the Issues program's start-up stops: a universe without issues
// groups, no usable Server_status, a server that is down or serves another
// status file, an identification the server refuses, a bad command line;
// and the first issues group in server order for a name no group has.
#include "issues_gui_rig.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <filesystem>
#include <thread>

#include "peer_listen.h"
#include "wire_test_util.h"

namespace {

using namespace issuesgui;
using qntest::PortBlock;
using qntest::TempDir;
using qntest::write_file;

// A central server that greets, then refuses the identification with a text.
class RefusingServer {
 public:
  // Both listeners are open before the thread starts, so port() can go into a status file at once:
  // a program that connects early waits in the backlog until serve() accepts it.
  explicit RefusingServer(std::string reason) : reason_(std::move(reason))
  {
    server_ = peer_listen(ports_.base());
    kid_ = peer_listen(ports_.base() + 1);
    thread_ = std::thread([this] { serve(); });
  }
  // The flag ends a pending accept_bounded() within one poll of 100 ms. The join comes before the
  // closes because the thread still uses these descriptors; those that were not opened are -1 and
  // are skipped.
  ~RefusingServer()
  {
    done_ = true;
    thread_.join();
    for (int fd : {server_, kid_, s_, k_})
      if (fd >= 0)
        close(fd);
  }
  int port() const { return ports_.base(); }
  // What the program sent with its IDENTIFY.
  std::string identity() const { return identity_; }

 private:
  // Waits in slices of 100 ms, up to 60 seconds, so that the destructor is not held up when no
  // program connects. Gives -1 on the time limit or once done_ is set.
  int accept_bounded(int listener)
  {
    for (int waited = 0; waited < 60000 && !done_; waited += 100) {
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 100) > 0)
        return accept(listener, nullptr, nullptr);
    }
    return -1;
  }
  void serve()
  {
    // The program connects to the server's port and then to the kid's, and gets its greeting after
    // both. If the first accept fails, the second is not tried and k_ stays -1.
    if ((s_ = accept_bounded(server_)) < 0 || (k_ = accept_bounded(kid_)) < 0)
      return;
    // Bounds each read at 20 seconds without data; the size check below then ends the exchange
    // when the request or its item header came short.
    timeval tv{20, 0};
    setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    wiretest::write_raw(s_, wiretest::header(WELCOME_ABOARD, 5) + wiretest::header(NUMERIC_RESPONSE, 0));
    std::string request = wiretest::read_exact(s_, 24);
    std::string item = wiretest::read_exact(s_, 16);
    if (request.size() != 24 || item.size() != 16)
      return;
    // Bytes 4 to 7 of the item header hold the length, high byte first: 00 00 01 04 gives 260. The
    // cast keeps a byte of 0x80 or more from being sign-extended into the higher bits.
    uint32_t len = 0;
    for (int i = 4; i < 8; i++)
      len = (len << 8) | static_cast<unsigned char>(item[i]);
    identity_ = wiretest::read_exact(s_, len);
    // The zero answer comes first, then the text as a string item whose length counts the closing
    // NUL: the 28 characters of "You may not work here today." go out as 29.
    wiretest::write_raw(s_, wiretest::header(NUMERIC_RESPONSE, 0) +
                                wiretest::header(STRING_RESPONSE, static_cast<int32_t>(reason_.size() + 1)) +
                                reason_ + std::string(1, '\0'));
  }

  std::string reason_;
  PortBlock ports_{2};
  int server_ = -1, kid_ = -1, s_ = -1, k_ = -1;
  volatile bool done_ = false;
  std::string identity_;
  std::thread thread_;
};

std::string status_file(int port, int kid_port)
{
  return "SERVER_HOSTNAME:\tlocalhost\nSERVER_HOST_IP:\t127.0.0.1\nQUARN_PORT_NUMBER:\t" + std::to_string(port) +
         "\nQUARN_KID_NUMBER:\t" + std::to_string(kid_port) + "\n";
}

// SetUp() starts no server. The first cases of the test need a universe without one, and the test
// body itself starts and restarts the rig's server later.
class IssuesStartupFailures : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(x_.ok()) << x_.error();
    env_ = issues_env(rig_.env, home_.path());
    env_.unset("QUARN_UNIVERSE_DIR");
  }
  // Runs Issues -universe <universe> to its end.
  qntest::RunResult run(const std::string &universe, std::vector<std::string> args = {}, const Env *env = nullptr)
  {
    // Puts the program and its universe before the caller's arguments; a null env means the
    // fixture's env_.
    args.insert(args.begin(), {bin("Issues"), "-universe", universe});
    return qntest::run(args, x_.env(env != nullptr ? *env : env_), 60000, "", home_.path());
  }

  qntest::ServerRig rig_;
  GuiDisplay x_{GuiDisplay::NoWm};
  TempDir home_{"qnhome"};
  Env env_;
};

// The cases build on each other: first those without the rig's server, then the server with "src"
// alone, with the main issues group, and with two other issues groups. The server is down whenever
// issues groups are added or removed, so each start sees a settled set.
TEST_F(IssuesStartupFailures, StartUpStopsWithTheRightWordsAndStatus)
{
  const std::string sep = "\n\n--------------------------\a\n";
  {
    SCOPED_TRACE("a bad command line");
    qntest::RunResult r = qntest::run({bin("Issues"), "-group"}, x_.env(env_));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Usage:\n"), std::string::npos) << r.err;
  }
  {
    SCOPED_TRACE("no Server_status");
    TempDir u("qnu");
    qntest::RunResult r = run(u.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Sorry, the Quarn server doesn't appear to be up.\n"), std::string::npos) << r.err;
  }
  {
    SCOPED_TRACE("a Server_status with a key nobody knows");
    TempDir u("qnu");
    write_file(u.file("Server_status"), "SERVER_HOSTNAME:\tlocalhost\nBOGUS_KEY:\t1\n");
    qntest::RunResult r = run(u.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("The file '" + u.path() + "/Server_status' is malformed.\nI have no idea what 'BOGUS_KEY' is.\n"),
              std::string::npos)
        << r.err;
  }
  {
    SCOPED_TRACE("the server is down");
    TempDir u("qnu");
    PortBlock nobody(2);
    write_file(u.file("Server_status"), status_file(nobody.base(), nobody.base() + 1));
    qntest::RunResult r = run(u.path());
    // An exit status keeps its low eight bits, so 1001 arrives as 233.
    EXPECT_EQ(r.status, 1001 & 0xff);
    EXPECT_NE(r.err.find(sep + "client_connect_server(): connect_server()\n\n"
                               "The host you are trying to connect to does not appear to be running the\n"),
              std::string::npos)
        << r.err;
  }
  {
    SCOPED_TRACE("the server refuses the identification");
    RefusingServer peer("You may not work here today.");
    TempDir u("qnu");
    write_file(u.file("Server_status"), status_file(peer.port(), peer.port() + 1));
    Env e = env_;
    e.set("QUARN_IGNORE_INODE", "1");
    // The text waits in a notice until Continue is pressed.
    GuiApp app(x_, {bin("Issues"), "-universe", u.path()}, e, home_.path());
    ASSERT_TRUE(app.start());
    ProbeDump d;
    // The notice has to be on the screen with exactly the server's text; the dump left in d then
    // gives the place to click.
    ASSERT_TRUE(app.wait_for([](const ProbeDump &p) {
      return p.viewable("Notice") && p.named("Notice")->get("message") == "You may not work here today.";
    }, &d, 60000)) << app.err() << d.text();
    x_.click(d.at({"Notice", "OK"})->center());
    ASSERT_TRUE(app.wait_exit());
    EXPECT_EQ(app.exit_status(), 1);
    EXPECT_NE(peer.identity().find(" Issues " ), std::string::npos) << peer.identity();
  }

  for (const char *g : {"src"})
    rig_.group(g);
  ASSERT_TRUE(rig_.start_lm());
  ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
  {
    SCOPED_TRACE("another universe's copy of Server_status");
    TempDir u("qnu");
    // The copy has the same text and so leads to the running server; what differs is the file
    // itself, and that is enough for the mismatch.
    std::filesystem::copy_file(rig_.status_file(), u.file("Server_status"));
    qntest::RunResult r = run(u.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("connect_server(): ERROR - Server/client status file mismatch.\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(sep + "client_connect_server(): connect_server()\n"), std::string::npos) << r.err;
  }
  {
    SCOPED_TRACE("a universe without issues groups");
    qntest::RunResult r = run(rig_.universe);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\n\nSorry, but you do not have any ISSUES groups defined.\n"), std::string::npos) << r.err;
  }

  {
    SCOPED_TRACE("the main issues group alone: no Groups menu, the plain title");
    rig_.stop_server();
    const std::string main_group = rig_.group("++ISSUES++");
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    // A site's name for the main group shows only beside another group.
    GuiApp app(x_, {bin("Issues"), "-universe", rig_.universe, "-xrm", "*defaultGroupString: Main"}, env_,
               home_.path());
    ASSERT_TRUE(app.start());
    ProbeDump d;
    ASSERT_TRUE(app.wait_for(main_window_up, &d, 60000)) << app.err() << d.text();
    ASSERT_NE(main_shell(d), nullptr);
    EXPECT_EQ(main_shell(d)->get("title"), "Issues");
    // The Groups widget exists even with a single group but is left unmanaged, so the test asks
    // for its state and not for its absence.
    ASSERT_NE(d.named("Groups"), nullptr) << d.text();
    EXPECT_EQ(d.named("Groups")->num("managed"), 0);
    EXPECT_EQ(d.named("Groups")->num("viewable"), 0);
    EXPECT_NE(d.named("File"), nullptr);
    app.stop();
    rig_.stop_server();
    std::filesystem::remove_all(main_group);
  }

  // Issues groups, but no main one.
  rig_.stop_server();
  // "foo" is made before "bar", yet the rows below expect "bar" as the first group: the order is
  // the server's, not that of creation.
  for (const char *g : {"++ISSUES++.foo", "++ISSUES++.bar"})
    rig_.group(g);
  ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
  struct Row {
    const char *name;
    std::vector<std::string> args;
    std::string title;
  };
  const Row rows[] = {
      {"a name no group has: the first issues group", {"-group", "nosuch"}, "Issues (bar)"},
      {"no group: the same", {}, "Issues (bar)"},
      {"the named one", {"-group", "foo"}, "Issues (foo)"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {bin("Issues"), "-universe", rig_.universe};
    args.insert(args.end(), row.args.begin(), row.args.end());
    GuiApp app(x_, args, env_, home_.path());
    ASSERT_TRUE(app.start());
    ProbeDump d;
    ASSERT_TRUE(app.wait_for(main_window_up, &d, 60000)) << app.err() << d.text();
    ASSERT_NE(main_shell(d), nullptr);
    EXPECT_EQ(main_shell(d)->get("title"), row.title);
  }
}

} // namespace
