// The start of the agent through the agent link: on this host, and through
// the real central server with its login manager, which runs the
// installation's launcher scripts/qn_remote_kid (a test launcher starting
// the fake agent, or the shipped one starting the real issues_kid). The
// handshake's bytes as the fake agent got them, the order of the requests
// to the server and the agent, the display handed to a remote agent, a
// refused start, and the check of who connects to the agent's port.
#include "agent_link_rig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace agentlink;
using qntest::Process;
using qntest::RunResult;
using qntest::ServerRig;
using qntest::wait_until;
using qntest::write_file;

// A loopback connection from a local address other than 127.0.0.1.
int connect_from(const std::string &from, int port)
{
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in me{}, to{};
  me.sin_family = to.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &me.sin_addr);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr *>(&me), sizeof me) != 0 ||
      connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether the peer closed the connection within the bound.
bool closed_by_peer(int fd, int timeout_ms = 10000)
{
  pollfd p{fd, POLLIN, 0};
  char byte;
  return poll(&p, 1, timeout_ms) == 1 && recv(fd, &byte, 1, 0) == 0;
}

// The port the driver waits for its agent on, from its debug output; 0
// until it says.
int waiting_port(const Process &driver)
{
  const std::string out = driver.out();
  const std::string mark = "INFO waiting for the agent on port [";
  size_t at = out.find(mark);
  return at == std::string::npos ? 0 : atoi(out.c_str() + at + mark.size());
}

// A script that waits (up to 60 s) for a file before it runs the program
// with its own arguments after the first (skip 1) or with all of them.
std::string waiting_script(const std::string &go, const std::string &program, bool skip_first)
{
  return "#!/bin/sh\n"
         "n=0\n"
         "while [ ! -e '" + go + "' ]; do\n"
         "  n=$((n + 1)); [ $n -gt 6000 ] && exit 9\n"
         "  sleep 0.01\n"
         "done\n" +
         (skip_first ? "shift\n" : "") + "exec '" + program + "' \"$@\"\n";
}

class AgentStart : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    rig_ = new ServerRig();
    rig_->group("++ISSUES++");
    rig_->env.set("QUARN_VCSD_STARTUP", "2").set("DISPLAY", ":55");
    rig_->server_options = {"-debug"};
    // The real agent of the installation, for the shipped launcher.
    std::error_code ec;
    std::filesystem::create_symlink(bin("issues_kid"), rig_->u.home + "/bin/issues_kid", ec);
    ok_ = rig_->start_lm() && rig_->start_server();
  }
  static void TearDownTestSuite()
  {
    delete rig_;
    rig_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ok_) << rig_->server().err(); }

  static std::string launcher() { return rig_->u.home + "/scripts/qn_remote_kid"; }
  // The shipped launcher in the installation.
  static void ship_launcher()
  {
    write_file(launcher(), read_file(qntest::source_dir() + "/scripts/qn_remote_kid"), 0755);
  }
  // The driver with the options and commands; its environment is the GUI's
  // without a display.
  std::unique_ptr<Process> start_driver(const std::vector<std::string> &options,
                                        const std::vector<std::string> &commands, Env e = Env())
  {
    if (!e.has("QUARN_UNIVERSE_DIR")) {
      e = gui_env(*rig_);
      e.unset("DISPLAY");
    }
    std::vector<std::string> argv{bin("qn_agent_link_driver")};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--");
    argv.insert(argv.end(), commands.begin(), commands.end());
    auto p = std::make_unique<Process>(argv, e);
    EXPECT_TRUE(p->start());
    return p;
  }
  // The server's debug text since the mark.
  static std::string server_out_since(size_t mark) { return rig_->server().out().substr(mark); }

  static ServerRig *rig_;
  static bool ok_;
};

ServerRig *AgentStart::rig_ = nullptr;
bool AgentStart::ok_ = false;

} // namespace

// A remote start: the server gets the launcher's command for the user the
// connection registered as, and runs the launcher with those fields, the
// user and the group. The agent gets the GUI's process id, the display (or
// none), BUFFER_DATA_REQ and ENCRYPT_DATA_REQ plain, and scrambled bytes
// after them; with QUARN_COMPRESS the server has COMPRESS_DATA_REQ before
// the agent gets its own.
TEST_F(AgentStart, RemoteStartHandshakeAsTheAgentSeesIt)
{
  struct Row {
    const char *name;
    const char *display;  // nullptr: unset
    bool compress;
  };
  const Row rows[] = {
      {"a display and compression", ":7", true},
      {"no display, no compression", nullptr, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    FakeAgent fake;
    const std::string go = fake.file("go"), done = fake.file("done");
    write_file(launcher(), "#!/bin/sh\n"
                           "printf '%s\\n' \"$@\" > '" + fake.file("launcher_args") + "'\n"
                           "shift\n"
                           "export QN_FAKE_DIR='" + fake.dir.path() + "' QN_FAKE_MODE=capture QN_FAKE_WAIT_GO=1\n"
                           "exec '" + bin("qn_fake_gui_agent") + "' \"$@\"\n",
               0755);
    Env e = gui_env(*rig_);
    e.unset("DISPLAY");
    if (row.display != nullptr)
      e.set("DISPLAY", row.display);
    if (row.compress)
      e.set("QUARN_COMPRESS", "1");
    const size_t mark = rig_->server().out().size();
    const std::string release = fake.file("release");
    auto driver = start_driver({"--remote", "--debug"}, {"hold", release, "+", "heartbeat", "+", "wait", done}, e);
    ASSERT_TRUE(wait_until([&] { return waiting_port(*driver) != 0; })) << driver->out() << driver->err();
    const int port = waiting_port(*driver);
    // From here the server reads nothing until the agent has its bytes.
    rig_->server().signal(SIGSTOP);
    write_file(go, "");
    const std::string gui_pid = results(driver->out())[0].substr(4);
    std::string expected = number_item(302, static_cast<uint32_t>(atoi(gui_pid.c_str())));
    expected += row.display != nullptr ? number_item(304, 3) + std::string(":7\0", 3) : number_item(304, 0);
    expected += header(1177) + header(1201);
    const size_t plain = expected.size();
    if (row.compress)
      expected += scrambled(header(1215));
    expected += scrambled(header(1121));
    // The handshake is over and its last bytes wait in the send buffer: the
    // stopped server has BUFFER_DATA_REQ and COMPRESS_DATA_REQ unread while
    // the agent has yet to get its own COMPRESS_DATA_REQ.
    const bool held = wait_until([&] { return count_results(results(driver->out()), "holding") == 1; });
    const long unread = unread_on_port(rig_->server_port(), driver->pid());
    const std::string before = fake.bytes();
    write_file(release, "");
    const bool complete = wait_until([&] { return fake.bytes().size() >= expected.size(); });
    rig_->server().signal(SIGCONT);
    write_file(done, "");
    ASSERT_TRUE(held) << driver->out() << driver->err();
    ASSERT_TRUE(complete) << fake.events();
    EXPECT_EQ(fake.bytes(), expected);
    EXPECT_EQ(fake.bytes().substr(plain - 24, 4), std::string("\x00\x00\x04\xb1", 4));
    EXPECT_EQ(unread, row.compress ? 48 : 24);
    EXPECT_LE(before.size(), plain);
    ASSERT_TRUE(driver->wait(30000));
    EXPECT_EQ(driver->exit_status(), 0) << driver->out() << driver->err();

    ASSERT_TRUE(wait_until([&] { return server_out_since(mark).find("for [1121]") != std::string::npos; }));
    const std::string server = server_out_since(mark);
    const std::string universe = rig_->universe;
    // The server's log shows the command's tabs as blanks; the launcher's
    // arguments are its fields.
    EXPECT_NE(server.find("Attempting to exec [qn_remote_kid issues_kid 127.0.0.1 " + std::to_string(port) + " " +
                          universe + " 1 127.0.0.1]."),
              std::string::npos)
        << server;
    const std::string user = e.get("USER");
    std::string args = read_file(fake.file("launcher_args"));
    EXPECT_EQ(args.rfind("issues_kid\n127.0.0.1\n" + std::to_string(port) + "\n" + universe + "\n1\n127.0.0.1\n" +
                             user + "\n",
                         0),
              0u)
        << args;
    EXPECT_EQ(server.find("for [1215]") != std::string::npos, row.compress) << server;
    EXPECT_NE(server.find("for [1177]"), std::string::npos) << server;
  }
}

// The shipped launcher starts the installation's issues_kid, which serves
// the GUI over the scrambled socket; with no display of the GUI's it keeps
// its own, else it takes the GUI's. A start the server refuses gives 0.
TEST_F(AgentStart, TheShippedLauncherStartsTheRealAgent)
{
  ship_launcher();
  qntest::TempDir out("qnout");
  const std::string pid_file = out.file("pid");
  write_file(out.file("seven"), "1234567");
  struct Row {
    const char *name;
    const char *display;
    std::string agent_display;
  };
  const Row rows[] = {{"no display", nullptr, ":55"}, {"the GUI's display", ":9", ":9"}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Env e = gui_env(*rig_);
    e.unset("DISPLAY");
    if (row.display != nullptr)
      e.set("DISPLAY", row.display);
    auto driver = start_driver({"--remote"},
                               {"system", "exit 3", "+", "system", "test \"$DISPLAY\" = " + row.agent_display, "+",
                                "system", "echo \"$QUARN_PID\" > " + pid_file, "+", "stat", out.file("seven")},
                               e);
    ASSERT_TRUE(driver->wait(60000));
    std::vector<std::string> lines = results(driver->out());
    EXPECT_EQ(driver->exit_status(), 0) << driver->out() << driver->err();
    ASSERT_GE(lines.size(), 3u) << driver->out();
    EXPECT_NE(lines[2], "start 0");
    EXPECT_EQ(first_result(lines, "system "), "system 3") << driver->out();
    EXPECT_EQ(count_results(lines, "system 0"), 2u) << driver->out();
    EXPECT_EQ(read_file(pid_file), lines[0].substr(4) + "\n");
    EXPECT_EQ(first_result(lines, "stat "), "stat 0 7");
  }

  {
    SCOPED_TRACE("a launcher the server may not run");
    chmod(launcher().c_str(), 0644);
    auto driver = start_driver({"--remote"}, {"system", "true"});
    ASSERT_TRUE(driver->wait(60000));
    std::vector<std::string> lines = results(driver->out());
    EXPECT_EQ(driver->exit_status(), 0) << driver->err();
    EXPECT_EQ(first_result(lines, "start "), "start 0") << driver->out();
    EXPECT_EQ(count_results(lines, "system "), 0u);
  }
}

// Whoever else connects to the agent's port first is turned away with one
// line and the wait goes on; the agent that comes next is taken. On this
// host the peer must be this account's socket on this host's address;
// through the server, a peer on the server's address.
TEST_F(AgentStart, OnlyTheAgentIsTakenOnItsPort)
{
  uid_t nobody = 0;
  gid_t nobody_group = 0;
  const bool can_switch = qntest::other_account(&nobody, &nobody_group);
  struct Intruder {
    const char *name;
    std::function<int(int port)> connect;
    std::string reason;
  };
  struct Row {
    const char *name;
    bool remote;
    std::vector<Intruder> intruders;
  };
  const Row rows[] = {
      {"on this host",
       false,
       {{"another account's socket",
         [&](int port) { return can_switch ? qntest::connect_loopback_as(nobody, nobody_group, port) : -2; },
         "its socket belongs to account " + std::to_string(nobody) + ", not this program's"},
        {"another address of this host", [](int port) { return connect_from("127.0.0.2", port); },
         "it does not come from this host's address 127.0.0.1"}}},
      {"through the server",
       true,
       {{"another address than the server's", [](int port) { return connect_from("127.0.0.3", port); },
         "it does not come from the central server's address 127.0.0.1"}}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    qntest::TempDir work("qnwait");
    const std::string go = work.file("go");
    std::vector<std::string> options{"--debug"};
    if (row.remote) {
      write_file(launcher(), waiting_script(go, bin("issues_kid"), true), 0755);
      options.push_back("--remote");
    } else {
      write_file(work.file("waiting_kid"), waiting_script(go, bin("issues_kid"), false), 0755);
      options.insert(options.end(), {"--kid", work.file("waiting_kid")});
    }
    auto driver = start_driver(options, {"system", "exit 3"});
    ASSERT_TRUE(wait_until([&] { return waiting_port(*driver) != 0; })) << driver->out() << driver->err();
    const int port = waiting_port(*driver);
    size_t turned_away = 0;
    for (const Intruder &in : row.intruders) {
      SCOPED_TRACE(in.name);
      const int fd = in.connect(port);
      if (fd == -2)
        continue;  // not root: no other account to act as
      ASSERT_GE(fd, 0);
      EXPECT_TRUE(closed_by_peer(fd));
      close(fd);
      turned_away++;
      EXPECT_TRUE(wait_until([&] { return occurrences(driver->err(), in.reason) == 1; })) << driver->err();
    }
    EXPECT_EQ(occurrences(driver->err(), "on the agent's port [" + std::to_string(port) + "]: "), turned_away)
        << driver->err();
    write_file(go, "");
    ASSERT_TRUE(driver->wait(60000));
    EXPECT_EQ(driver->exit_status(), 0) << driver->out() << driver->err();
    EXPECT_EQ(first_result(results(driver->out()), "system "), "system 3") << driver->out();
  }
}
