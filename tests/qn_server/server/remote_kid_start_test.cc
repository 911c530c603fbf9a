// A GUI asks the central server to start its agent: the server runs the
// installation's launcher with the GUI's fields, the user and the user's
// group, for the user the asking connection proved, connecting back to that
// connection's own address for this universe. A recording
// launcher shows the exact argument vector; the shipped one starts the real
// agent, which connects back to the test's listener.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "agent_listener.h"
#include "qn_host.h"
#include "qn_session.h"
#include "server_rig.h"
#include "user_rig.h"

using namespace qntest;
using namespace usertest;

namespace {

// Fits a 16-character user field and holds blanks and both quotes.
const char Odd_user[] = "o'n \"q\" x";

// Writes its argument vector, $0 first, each ended by a NUL, to a file
// named for its pid, and ends.
const char Recording_launcher[] = "#!/bin/sh\n"
                                  "out=\"$QN_LAUNCH_RECORDS/argv.$$\"\n"
                                  "printf '%s\\0' \"$0\" \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";

std::vector<std::string> split_nul(const std::string &bytes)
{
  std::vector<std::string> out;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\0', at);
    if (end == std::string::npos)
      end = bytes.size();
    out.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

int spawn(WireClient &c, const std::string &user, const std::string &command)
{
  int n = -1;
  if (c.request(SPAWN_REMOTE_KID) != 0 || c.send_string(user) != 0 || c.send_string(command) != 0 ||
      c.recv_num(&n) != 0)
    return -1;
  return n;
}

std::string tabbed(const std::vector<std::string> &fields)
{
  std::string out;
  for (const std::string &f : fields)
    out += (out.empty() ? "" : "\t") + f;
  return out;
}

class RemoteKidStart : public ::testing::Test {
 protected:
  void SetUp() override
  {
    rig.group("alpha");
    rig.env.set("QUARN_DEBUG_ALL", "1").set("QN_LAUNCH_RECORDS", records);
    make_dirs(records);
    write_file(launcher, Recording_launcher, 0755);
    ASSERT_TRUE(store_users(rig, {{"alice", "4lice", "staff"}, {Odd_user, "odd", "quotes"}}));
    ASSERT_TRUE(rig.start_lm()) << rig.lm().out() << rig.lm().err();
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
    started = true;
  }
  void TearDown() override
  {
    if (!started)
      return;
    for (const char *mark : {"ERROR: AddressSanitizer", "runtime error:"})
      EXPECT_EQ(rig.server().err().find(mark), std::string::npos) << rig.server().err();
  }
  // A connection registered with the login manager under this user word.
  bool registered(WireClient &c, const std::string &user_word)
  {
    static int pid = 3100;
    return c.open(rig.server_port()) && c.identify(identity("Issues", pid++, user_word)) > 0;
  }
  // The launches recorded so far: pid and argument vector.
  std::map<int, std::vector<std::string>> launches()
  {
    std::map<int, std::vector<std::string>> out;
    DIR *d = opendir(records.c_str());
    while (struct dirent *e = d ? readdir(d) : nullptr) {
      std::string name = e->d_name;
      if (name.rfind("argv.", 0) == 0 && name.find(".tmp") == std::string::npos)
        out[atoi(name.c_str() + 5)] = split_nul(read_file(records + "/" + name));
    }
    if (d)
      closedir(d);
    return out;
  }
  // The server has collected its ended child: no zombie is left. Requests
  // give its loop passes to do so.
  bool reaped(int pid, WireClient &c)
  {
    return wait_until(
        [&] {
          ask(c, SERVER_TIME);
          return !file_exists("/proc/" + std::to_string(pid));
        },
        10000, 100);
  }

  ServerRig rig;
  const std::string records = rig.u.root() + "/launches";
  const std::string launcher = rig.u.home + "/scripts/qn_remote_kid";
  bool started = false;
};

} // namespace

TEST_F(RemoteKidStart, LauncherGetsTheFieldsTheUserAndTheGroup)
{
  // The agent connects back to the asking client and binds where it
  // reached the server (both 127.0.0.1 here), for this universe.
  const std::string U = rig.universe;
  std::vector<std::string> twenty{"qn_remote_kid", "versions_kid"};
  for (int i = 2; i < 20; i++)
    twenty.push_back("f" + std::to_string(i));
  twenty[2] = twenty[6] = "127.0.0.1";
  twenty[4] = U;
  struct {
    const char *name;
    std::string user_word, user, command;
    std::vector<std::string> want;
  } rows[] = {
      {"six fields",
       "alice",
       "alice",
       "qn_remote_kid\tissues_kid\t127.0.0.1\t4242\t" + U + "\t1\t127.0.0.1",
       {"issues_kid", "127.0.0.1", "4242", U, "1", "127.0.0.1", "alice", "staff"}},
      {"twenty fields pass six", "alice", "alice", tabbed(twenty),
       {"versions_kid", "127.0.0.1", "f3", U, "f5", "127.0.0.1", "alice", "staff"}},
      {"the first field chooses nothing",
       "alice",
       "alice",
       "/bin/sh\tthreads_kid\t127.0.0.1\t-c id\t" + U + "\t;rm -rf /\t127.0.0.1",
       {"threads_kid", "127.0.0.1", "-c id", U, ";rm -rf /", "127.0.0.1", "alice", "staff"}},
      {"a user the login manager does not know",
       "zed",
       "zed",
       "qn_remote_kid\tissues_kid\t127.0.0.1\t1\t" + U + "\t0\t127.0.0.1",
       {"issues_kid", "127.0.0.1", "1", U, "0", "127.0.0.1", "zed", "NONE"}},
      {"blanks and quotes in the user name",
       "o'n_\"q\"_x",
       Odd_user,
       "qn_remote_kid\tissues_kid\t127.0.0.1\t1\t" + U + "\t0\t127.0.0.1",
       {"issues_kid", "127.0.0.1", "1", U, "0", "127.0.0.1", Odd_user, "quotes"}},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    WireClient c;
    ASSERT_TRUE(registered(c, r.user_word));
    ASSERT_EQ(spawn(c, r.user, r.command), SPAWN_SUCCESS) << error_text(c);
    ASSERT_TRUE(wait_until([&] { return launches().size() == 1; }));
    const auto [pid, argv] = *launches().begin();
    std::vector<std::string> want{launcher};
    want.insert(want.end(), r.want.begin(), r.want.end());
    EXPECT_EQ(argv, want);
    EXPECT_TRUE(reaped(pid, c));
    unlink((records + "/argv." + std::to_string(pid)).c_str());
  }
}

// Who may ask, and what: each refusal answers its number with a text to
// fetch, starts nothing, and the connection serves on.
TEST_F(RemoteKidStart, RefusalsStartNothing)
{
  const std::string U = rig.universe;
  const std::string good = "qn_remote_kid\tissues_kid\t127.0.0.1\t1\t" + U + "\t0\t127.0.0.1";
  struct {
    const char *name;
    const char *program;  // NULL: never identified
    std::string user_word, user, command;
    int want;
  } rows[] = {
      {"never identified", nullptr, "", "alice", good, SPAWN_INVALID_USER},
      {"admitted without registration, for another user", "QuarnGroupServerAgent", "alice", "bob", good,
       SPAWN_INVALID_USER},
      {"another user", "Issues", "alice", "bob", good, SPAWN_INVALID_USER},
      {"empty user", "Issues", "alice", "", good, SPAWN_INVALID_USER},
      {"10,000-character user", "Issues", "alice", std::string(10000, 'a'), good, SPAWN_INVALID_USER},
      {"not an agent", "Issues", "alice", "alice", "qn_remote_kid\tsh\t-c\tid", SPAWN_FILE_ERROR},
      {"a path for the agent", "Issues", "alice", "alice", "qn_remote_kid\t../bin/issues_kid\th", SPAWN_FILE_ERROR},
      {"a command of one field", "Issues", "alice", "alice", "qn_remote_kid", SPAWN_FILE_ERROR},
      {"10,000-character command", "Issues", "alice", "alice", good + "\t" + std::string(10000, 'x'),
       SPAWN_FILE_ERROR},
      {"a GUI address naming another host", "Issues", "alice", "alice",
       "qn_remote_kid\tissues_kid\t10.0.0.9\t1\t" + U + "\t0\t127.0.0.1", SPAWN_FILE_ERROR},
      {"a GUI host name", "Issues", "alice", "alice",
       "qn_remote_kid\tissues_kid\tlocalhost\t1\t" + U + "\t0\t127.0.0.1", SPAWN_FILE_ERROR},
      {"a bind address naming another host", "Issues", "alice", "alice",
       "qn_remote_kid\tissues_kid\t127.0.0.1\t1\t" + U + "\t0\t10.0.0.9", SPAWN_FILE_ERROR},
      {"the universe /", "Issues", "alice", "alice", "qn_remote_kid\tissues_kid\t127.0.0.1\t1\t/\t0\t127.0.0.1",
       SPAWN_FILE_ERROR},
      {"no universe", "Issues", "alice", "alice", "qn_remote_kid\tissues_kid\t127.0.0.1\t1", SPAWN_FILE_ERROR},
  };
  static int pid = 3500;
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    WireClient c;
    ASSERT_TRUE(c.open(rig.server_port()));
    if (r.program != nullptr) {
      ASSERT_GT(c.identify(identity(r.program, pid++, r.user_word)), 0);
    }
    EXPECT_EQ(spawn(c, r.user, r.command), r.want);
    EXPECT_EQ(error_text(c).rfind("SPAWN_REMOTE_KID: ", 0), 0u);
    EXPECT_GT(ask(c, SERVER_TIME), 0);
  }
  EXPECT_TRUE(launches().empty());
  EXPECT_TRUE(rig.server().running());
}

TEST_F(RemoteKidStart, LauncherMissingOrNotExecutable)
{
  WireClient c;
  ASSERT_TRUE(registered(c, "alice"));
  const std::string command = "qn_remote_kid\tissues_kid\t127.0.0.1\t1\t" + rig.universe + "\t0\t127.0.0.1";

  ASSERT_EQ(unlink(launcher.c_str()), 0);
  EXPECT_EQ(spawn(c, "alice", command), SPAWN_FILE_ERROR);
  EXPECT_EQ(error_text(c), launcher + " is missing\n");

  // The owner's bit decides for the owner, whatever the others' say.
  write_file(launcher, Recording_launcher, 0611);
  ASSERT_EQ(chmod(launcher.c_str(), 0611), 0);
  const passwd *pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(spawn(c, "alice", command), SPAWN_FILE_ERROR);
  EXPECT_EQ(error_text(c), launcher + " does not have execute permission for " + pw->pw_name + "\n");
  EXPECT_TRUE(launches().empty());

  ASSERT_EQ(chmod(launcher.c_str(), 0700), 0);
  EXPECT_EQ(spawn(c, "alice", command), SPAWN_SUCCESS);
  EXPECT_TRUE(wait_until([&] { return launches().size() == 1; }));
}

// The shipped launcher starts the real agent as the user, and the agent
// connects back to the GUI's listener.
TEST_F(RemoteKidStart, ShippedLauncherStartsTheAgent)
{
  write_file(launcher, read_file(source_dir() + "/scripts/qn_remote_kid"), 0755);
  ASSERT_EQ(symlink(bin("issues_kid").c_str(), (rig.u.home + "/bin/issues_kid").c_str()), 0);

  unsetenv("QUARN_ISSUES_PORT");
  set_alt_host_ip_addrs("127.0.0.1");
  PortBlock ports(4);
  int port = 0, listener = -1;
  char addr[64] = "";
  ASSERT_EQ(acceptor_socket_init(QN_APP_ISSUES, ports.base(), "localhost", &port, &listener, addr), 0);
  ASSERT_STREQ(addr, "127.0.0.1");

  WireClient c;
  ASSERT_TRUE(registered(c, "alice"));
  const std::vector<std::string> fields{"qn_remote_kid", "issues_kid", "127.0.0.1", std::to_string(port),
                                        rig.universe, "0",           "127.0.0.1"};
  ASSERT_EQ(spawn(c, "alice", tabbed(fields)), SPAWN_SUCCESS) << error_text(c);

  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 20000), 1) << rig.server().err();
  const int agent = accept(listener, nullptr, nullptr);
  close(listener);
  ASSERT_GE(agent, 0);
  timeval tv{20, 0};
  setsockopt(agent, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  info_type_t nature;
  int32_t agent_pid = 0;
  ASSERT_EQ(qn_recv_num(agent, &nature, &agent_pid), 0);
  EXPECT_EQ(nature, DATA_RESPONSE);
  ASSERT_EQ(qn_send_num(agent, NUMERIC_RESPONSE, static_cast<int32_t>(getpid())), 0);
  ASSERT_EQ(qn_send_null_string(agent, nullptr), 0);

  // The agent runs in remote mode for the user and the user's group.
  const std::vector<std::string> cmdline = split_nul(read_file("/proc/" + std::to_string(agent_pid) + "/cmdline"));
  const std::vector<std::string> want{rig.u.home + "/bin/issues_kid",
                                      "127.0.0.1",
                                      std::to_string(port),
                                      rig.universe,
                                      "0",
                                      "127.0.0.1",
                                      "alice",
                                      "staff"};
  EXPECT_EQ(cmdline, want);

  // Without its GUI a remote agent ends; the server collects it.
  close(agent);
  if (!wait_until([&] { return !pid_alive(agent_pid); }, 10000))
    kill(agent_pid, SIGKILL);
  EXPECT_TRUE(reaped(agent_pid, c));
}

// The shipped launcher on its own: it runs only the installation's tool
// agents, each argument after the agent's name passed on as it came.
TEST(ShippedLauncher, RunsOnlyTheToolAgents)
{
  TempUniverse u;
  const std::string marker = u.root() + "/ran";
  // An agent that records its arguments, one per line.
  write_file(u.home + "/bin/issues_kid", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + marker + "\"\n", 0755);
  Env env = u.env();
  const std::string script = u.home + "/scripts/qn_remote_kid";

  RunResult ran = run({script, "issues_kid", "127.0.0.1", "9", "/u", "0", "127.0.0.1", Odd_user, "NONE"}, env);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(read_file(marker), std::string("127.0.0.1\n9\n/u\n0\n127.0.0.1\n") + Odd_user + "\nNONE\n");
  unlink(marker.c_str());

  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"sh", "-c", "touch " + marker}, {"../bin/issues_kid"}, {"/bin/sh"}, {""}, {}}) {
    std::vector<std::string> argv{script};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult refused = run(argv, env);
    EXPECT_EQ(refused.status, 1) << (args.empty() ? "" : args[0]);
    EXPECT_NE(refused.err.find("is not an agent this launcher starts"), std::string::npos) << refused.err;
    EXPECT_FALSE(file_exists(marker));
  }
}
