// The Issues program with its agent, against the real login manager,
// central server and server_kid: the agent's command line and the port it
// is told, the handshake's bytes as a fake agent gets them, an agent
// program that cannot be run, an agent that never connects, and the end of
// a local agent when the program ends.
#include "agent_link_rig.h"
#include "issues_gui_rig.h"
#include "program_dir.h"

#include <signal.h>
#include <unistd.h>

#include <dirent.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace issuesgui;
using agentlink::cmdline;
using agentlink::FakeAgent;
using agentlink::header;
using agentlink::number_item;
using agentlink::occurrences;
using qntest::pid_alive;
using qntest::ProgramDir;
using qntest::TempDir;
using qntest::wait_until;

// The processes whose parent is pid and whose name is comm.
std::vector<pid_t> children_named(pid_t parent, const std::string &comm)
{
  std::vector<pid_t> found;
  DIR *d = opendir("/proc");
  while (struct dirent *e = d != nullptr ? readdir(d) : nullptr) {
    const pid_t pid = atoi(e->d_name);
    if (pid <= 0)
      continue;
    const std::string stat = qntest::read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos)
      continue;
    if (stat.substr(open + 1, close - open - 1) == comm && atoi(stat.c_str() + close + 4) == parent)
      found.push_back(pid);
  }
  if (d != nullptr)
    closedir(d);
  return found;
}

class IssuesWithAgent : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    rig_ = new qntest::ServerRig();
    rig_->group("++ISSUES++");
    rig_->server_options = {"-debug"};
    // Two daemons take server_kid's port + 1 and + 2, leaving + 3 to the GUI.
    rig_->env.set("QUARN_VCSD_STARTUP", "2");
    ok_ = rig_->start_lm() && rig_->start_server();
  }
  static void TearDownTestSuite()
  {
    delete rig_;
    rig_ = nullptr;
  }
  void SetUp() override
  {
    ASSERT_TRUE(ok_) << rig_->server().err();
    ASSERT_TRUE(x_.ok()) << x_.error();
    env_ = issues_env(rig_->env, home_.path());
    env_.unset("QUARN_UNIVERSE_DIR");
  }

  // Issues with the fake agent as its issues_kid.
  std::unique_ptr<GuiApp> start_with_fake(FakeAgent &fake, const std::string &mode, Env e = Env())
  {
    if (!e.has("QUARN_HOME"))
      e = env_;
    programs_.link("issues_kid", bin("qn_fake_gui_agent"));
    fake.set_on(e, mode);
    e.set("PATH", programs_.search_path());
    return start(e);
  }
  std::unique_ptr<GuiApp> start(const Env &e)
  {
    auto app = std::make_unique<GuiApp>(x_, std::vector<std::string>{bin("Issues"), "-universe", rig_->universe}, e,
                                        home_.path());
    EXPECT_TRUE(app->start());
    return app;
  }
  ProbeDump up(GuiApp &app)
  {
    ProbeDump d;
    EXPECT_TRUE(app.wait_for(main_window_up, &d, 60000)) << app.err() << d.text();
    return d;
  }

  static qntest::ServerRig *rig_;
  static bool ok_;
  GuiDisplay x_{GuiDisplay::WithWm};
  TempDir home_{"qnhome"};
  ProgramDir programs_;
  Env env_;
};

qntest::ServerRig *IssuesWithAgent::rig_ = nullptr;
bool IssuesWithAgent::ok_ = false;

} // namespace

// The agent is started with the program, this host's address, the port the
// program listens on (server_kid's + 3, or QUARN_ISSUES_PORT), the universe,
// the debug flag and the address again. Whatever process id it reports,
// the program answers with its own and has the agent and the server buffer
// their sends, then goes on with its start-up.
TEST_F(IssuesWithAgent, TheAgentsCommandLineAndHandshake)
{
  qntest::PortBlock own_ports(2);
  struct Row {
    const char *name;
    std::string port_setting;  // "" unset
    int port;
  };
  const Row rows[] = {
      {"server_kid's port + 3", "", rig_->kid_port() + 3},
      {"QUARN_ISSUES_PORT", std::to_string(own_ports.base()), own_ports.base()},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    FakeAgent fake;
    Env e = env_;
    e.set("QN_FAKE_PID", "4660");
    if (!row.port_setting.empty())
      e.set("QUARN_ISSUES_PORT", row.port_setting);
    const size_t mark = rig_->server().out().size();
    auto app = start_with_fake(fake, "capture", e);
    up(*app);
    ASSERT_NE(fake.pid(), 0);
    EXPECT_EQ(cmdline(fake.pid()), (std::vector<std::string>{"issues_kid", "127.0.0.1", std::to_string(row.port),
                                                              rig_->universe, "0", "127.0.0.1"}));
    const std::string expected = number_item(302, static_cast<uint32_t>(app->pid())) + header(1177);
    EXPECT_TRUE(wait_until([&] { return fake.bytes().size() >= expected.size(); })) << fake.events();
    EXPECT_EQ(fake.bytes(), expected);
    EXPECT_EQ(expected.substr(0, 4), std::string("\x00\x00\x01\x2e", 4));
    EXPECT_EQ(expected.substr(16, 4), std::string("\x00\x00\x04\x99", 4));
    const std::string from = " Issues " + std::to_string(app->pid()) + " v5.4";
    EXPECT_TRUE(wait_until([&] {
      const std::string out = rig_->server().out().substr(mark);
      for (size_t at = out.find("for [1177] from ["); at != std::string::npos; at = out.find("for [1177] from [", at + 1))
        if (out.substr(at, out.find('\n', at) - at).find(from) != std::string::npos)
          return true;
      return false;
    })) << rig_->server().out().substr(mark);
    app->stop();
  }
}

// An agent program the search path does not find: the child says so and
// kills the program.
TEST_F(IssuesWithAgent, AnAgentProgramThatCannotBeFoundKillsTheProgram)
{
  programs_.remove("issues_kid");
  Env e = env_;
  e.set("PATH", programs_.search_path());
  auto app = start(e);
  ASSERT_TRUE(app->wait_exit(60000)) << app->err();
  EXPECT_EQ(app->term_signal(), SIGKILL);
  EXPECT_EQ(occurrences(app->out(), "+++ execvp... 'issues_kid' command not found\n"), 1u) << app->out();
}

// A local agent ends with the program: killed (SIGKILL) at its exit from
// the File menu and at a fatal signal, and by itself when the program is
// killed outright. The fake agent ignores every other signal.
TEST_F(IssuesWithAgent, NoLocalAgentOutlivesItsProgram)
{
  {
    SCOPED_TRACE("File, Exit");
    FakeAgent fake;
    auto app = start_with_fake(fake, "stubborn");
    ProbeDump d = up(*app);
    const pid_t agent = fake.pid();
    ASSERT_NE(agent, 0);
    ASSERT_TRUE(pid_alive(agent));
    x_.click(d.named("File")->center());
    ASSERT_TRUE(app->wait_for([](const ProbeDump &p) { return p.viewable("Exit"); }, &d)) << d.text();
    x_.click(d.named("Exit")->center());
    ASSERT_TRUE(app->wait_exit());
    EXPECT_EQ(app->exit_status(), 0) << app->err();
    EXPECT_TRUE(wait_until([&] { return !pid_alive(agent); }));
  }
  {
    SCOPED_TRACE("a fatal signal");
    FakeAgent fake;
    auto app = start_with_fake(fake, "stubborn");
    up(*app);
    const pid_t agent = fake.pid();
    ASSERT_TRUE(pid_alive(agent));
    kill(app->pid(), SIGSEGV);
    ASSERT_TRUE(app->wait_exit());
    EXPECT_EQ(occurrences(app->err(), "Terminating the child process...\n"), 1u) << app->err();
    EXPECT_TRUE(wait_until([&] { return !pid_alive(agent); }));
  }
  {
    SCOPED_TRACE("the real agent, its program killed");
    auto app = start(env_);
    up(*app);
    std::vector<pid_t> agents = children_named(app->pid(), "issues_kid");
    ASSERT_EQ(agents.size(), 1u);
    kill(app->pid(), SIGKILL);
    ASSERT_TRUE(app->wait_exit());
    EXPECT_TRUE(wait_until([&] { return !pid_alive(agents[0]); }));
  }
}

// An agent that never connects: after the wait of 60 seconds the program
// says so and ends with status 1, and the agent goes with it.
TEST_F(IssuesWithAgent, AnAgentThatNeverConnectsEndsTheProgramSlowly)
{
  FakeAgent fake;
  auto app = start_with_fake(fake, "never");
  ASSERT_TRUE(wait_until([&] { return fake.pid() != 0; }));
  const pid_t agent = fake.pid();
  ASSERT_TRUE(app->wait_exit(120000)) << app->err();
  EXPECT_EQ(app->exit_status(), 1);
  EXPECT_EQ(occurrences(app->err(), "Kid did not connect!\n"), 1u) << app->err();
  EXPECT_TRUE(wait_until([&] { return !pid_alive(agent); }));
}
