// Start-up units shared by the server programs: options and host settings,
// the listening socket's port search and backlog, the signal handler, and the
// count of running login managers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "qn_diag.h"
#include "qn_test_support.h"
#include "server_startup.h"

using namespace qntest;

namespace {

// Calls the start-up functions in the test process itself, with settings passed through the
// environment, and then reads the globals they leave behind, such as Acceptor_socket and the port
// variables. The socket tests first occupy chosen ports so that the result of the search can be
// predicted. Cases that end the process run as death tests in a child. The count of login managers
// is tested by starting this same test program again under other names, with NumLmProbe as the
// part that prints the number. Environment and globals outlive a test, so tests set or clear what
// they depend on.
int bound_port(int fd)
{
  sockaddr_in a{};
  socklen_t len = sizeof a;
  // Asks the kernel which port the socket really has, so the port variable is checked against
  // something other than itself.
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
    return -1;
  return ntohs(a.sin_port);
}

// The 1 makes setenv replace values that an earlier test or the caller's shell left;
// MissingVariableIsReturned then takes one of the three away again.
void set_universe_env(const TempUniverse &u)
{
  setenv("QUARN_HOME", u.home.c_str(), 1);
  setenv("QUARN_UNIVERSE_DIR", u.universe.c_str(), 1);
  setenv("QUARN_LICENSE_DIR", u.license.c_str(), 1);
}

// The pointers lead into the caller's strings, so words must outlive the result and stay
// unchanged. The closing null is not part of the count; callers pass words.size() as argc.
std::vector<char *> argv_of(std::vector<std::string> &words)
{
  std::vector<char *> v;
  for (auto &w : words)
    v.push_back(w.data());
  v.push_back(nullptr);
  return v;
}

} // namespace

// Each kind starts at its own port and moves 11 higher past a busy one.
TEST(InitSockets, BusyFirstPortMovesElevenHigher)
{
  struct row_t {
    int who;
    const char *port_setting;
    int *port_var;
  };
  const row_t rows[] = {
    {QN_WHO_SERVER, "QUARN_PORT", &Server_port},
    {QN_WHO_SERVER_KID, nullptr, &Server_kid_port},
    {QN_WHO_LM, "QUARN_LM_PORT", &LM_port},
    {QN_WHO_VCS_DAEMON, nullptr, &Vcs_daemon_port},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.who);
    // Reserves a range wide enough for the search. With a base of 20000, ports 20000 and 20011 are
    // held, so the listener has to end up on 20022.
    PortBlock ports(48);
    int first = ports.base();
    HeldPort busy(first, true), busy2(first + 11, true);
    ASSERT_TRUE(busy.ok() && busy2.ok());
    if (r.port_setting != nullptr)
      setenv(r.port_setting, std::to_string(first).c_str(), 1);
    // The start port argument counts only for the kinds without a setting.
    int start = r.port_setting != nullptr ? 1 : first;
    ASSERT_EQ(init_sockets(r.who, start), 0);
    EXPECT_EQ(*r.port_var, first + 22);
    EXPECT_EQ(bound_port(Acceptor_socket), first + 22);
    // A connection shows that the socket is listening and not merely bound to the port.
    int client = connect_loopback(first + 22);
    EXPECT_GE(client, 0);
    close(client);
    close(Acceptor_socket);
    if (r.port_setting != nullptr)
      unsetenv(r.port_setting);
  }
}

TEST(InitSockets, LoginManagerGivesUpAfterTenPorts)
{
  PortBlock ports(120);
  std::vector<std::unique_ptr<HeldPort>> busy;
  // Holds the ten ports from base to base + 99 in steps of 11, the full range the login manager is
  // expected to try.
  for (int i = 0; i < 10; i++) {
    busy.push_back(std::make_unique<HeldPort>(ports.base() + 11 * i, true));
    ASSERT_TRUE(busy.back()->ok());
  }
  setenv("QUARN_LM_PORT", std::to_string(ports.base()).c_str(), 1);
  EXPECT_EQ(init_sockets(QN_WHO_LM, 0), 1005);
  EXPECT_EQ(Acceptor_socket, -1);
  // One more free port 11 higher is not tried.
  busy.pop_back();
  // pop_back gave up the tenth port, base + 11 * 9 = base + 99. Finding it shows that the search
  // does reach the last of its ten tries.
  EXPECT_EQ(init_sockets(QN_WHO_LM, 0), 0);
  EXPECT_EQ(LM_port, ports.base() + 99);
  close(Acceptor_socket);
}

TEST(InitSockets, UnusablePortSettingIsNoFreePort)
{
  // No port outside 1..65535 is ever bound (port 0 would be any port).
  setenv("QUARN_PORT", "70000", 1);
  // 70000 does not fit into 16 bits; cut down, it would become 4464, a usable port, so the value
  // has to be refused before it is bound. The error number depends on the kind: 1004 for the
  // server, 1005 for the login manager.
  EXPECT_EQ(init_sockets(QN_WHO_SERVER, 0), 1004);
  setenv("QUARN_LM_PORT", "70000", 1);
  EXPECT_EQ(init_sockets(QN_WHO_LM, 0), 1005);
}

TEST(InitSockets, ServerAnnouncesItsListener)
{
  PortBlock ports(4);
  setenv("QUARN_PORT", std::to_string(ports.base()).c_str(), 1);
  testing::internal::CaptureStdout();
  // Run while standard output is captured, because the text is compared whole, blank lines
  // included.
  ASSERT_EQ(init_sockets(QN_WHO_SERVER, 0), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\ninit_sockets: (QN_SERVER) Communications connection established...\n\n");
  EXPECT_EQ(Server_port, ports.base());
  close(Acceptor_socket);
}

TEST(InitSocketsDeathTest, UnknownKindEndsTheProcess)
{
  // EXPECT_EXIT runs the call in a child process, since it does not return. The last argument is a
  // regular expression, hence the escaped parentheses.
  EXPECT_EXIT(init_sockets(7, 20000), testing::ExitedWithCode(255), "Fatal application ID. \\(init_sockets\\)");
}

TEST(InitSockets, ListenBacklogSetting)
{
  struct row_t {
    const char *value;  // nullptr: unset
    int backlog;
    bool warned;
  };
  // 1 and 8192 are still accepted; values outside that range and text that is no number fall back
  // to 128 with a warning. An unset variable gives 128 without one.
  const row_t rows[] = {
    {nullptr, 128, false}, {"500", 500, false}, {"1", 1, false},   {"8192", 8192, false},
    {"0", 128, true},      {"9000", 128, true}, {"-4", 128, true}, {"abc", 128, true},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.value ? r.value : "(unset)");
    if (r.value != nullptr)
      setenv("QUARN_SOCK_LISTEN_BACKLOG", r.value, 1);
    else
      unsetenv("QUARN_SOCK_LISTEN_BACKLOG");
    testing::internal::CaptureStderr();
    EXPECT_EQ(listen_backlog(), r.backlog);
    std::string err = testing::internal::GetCapturedStderr();
    // Compares "found" with "expected", so a warning that should not be there fails as well as one
    // that is missing.
    EXPECT_EQ(err.find("init_sockets(): WARNING - QUARN_SOCK_LISTEN_BACKLOG  parameter looks bogus [") !=
                  std::string::npos,
              r.warned)
        << err;
  }
}

TEST(InitParams, OptionsHostAndDirectories)
{
  TempUniverse u;
  set_universe_env(u);
  setenv("QUARN_ALTERNATE_HOSTNAME", "alt.example", 1);
  setenv("QUARN_ALT_DB_SERVER_IP_ADDRS", "10.1.1.1,10.1.1.2", 1);
  unsetenv("QUARN_ALT_LM_SERVER_IP_ADDRS");
  unsetenv("QUARN_DEBUG_ALL");
  // The debug state belongs to the process; it is cleared here and in the environment so that the
  // -debug option alone can have switched it on.
  set_debug(0);
  std::string log = u.tmp + "/server.log";
  std::vector<std::string> words{"/opt/quarn/bin/qn_server", "-log", log, "-debug"};
  std::vector<char *> argv = argv_of(words);
  ASSERT_EQ(init_params(static_cast<int>(words.size()), argv.data()), 0);
  // The directory part of the program path is dropped.
  EXPECT_STREQ(My_name, "qn_server");
  EXPECT_STREQ(This_hostname, "alt.example");
  EXPECT_EQ(gnUsingAltHostname, 1);
  EXPECT_STREQ(gpAltHostname, "alt.example");
  EXPECT_EQ(gnUsingAltDbServerIpAddrs, 1);
  EXPECT_STREQ(gpAltDbServerIpAddrs, "10.1.1.1,10.1.1.2");
  EXPECT_EQ(gnUsingAltLmServerIpAddrs, 0);
  EXPECT_EQ(gpAltLmServerIpAddrs, nullptr);
  EXPECT_EQ(Max_files_open, 1024);
  EXPECT_NE(debug(), 0);
  EXPECT_NE(logging(), 0);
  eprintf("into the log\n");
  // The log is closed before it is read back, so that text still held in a buffer reaches the
  // file.
  close_log();
  EXPECT_NE(read_file(log).find("into the log\n"), std::string::npos);
}

TEST(InitParams, HostNameWithoutSettingAndLogAsLastWord)
{
  TempUniverse u;
  set_universe_env(u);
  unsetenv("QUARN_ALTERNATE_HOSTNAME");
  unsetenv("QUARN_DEBUG_ALL");
  set_debug(0);
  // -log without a file name after it opens no log and is no error either, as the 0 from
  // init_params shows.
  std::vector<std::string> words{"quarn_lm", "-log"};
  std::vector<char *> argv = argv_of(words);
  ASSERT_EQ(init_params(2, argv.data()), 0);
  // One byte more than gethostname may fill, so the name is terminated even if it takes all 64.
  char host[65] = {};
  gethostname(host, 64);
  EXPECT_STREQ(This_hostname, host);
  EXPECT_EQ(gnUsingAltHostname, 0);
  EXPECT_EQ(debug(), 0);
  EXPECT_EQ(logging(), 0);
}

TEST(InitParams, MissingVariableIsReturned)
{
  TempUniverse u;
  set_universe_env(u);
  unsetenv("QUARN_HOME");
  std::vector<std::string> words{"qn_vcsd"};
  std::vector<char *> argv = argv_of(words);
  testing::internal::CaptureStderr();
  EXPECT_EQ(init_params(1, argv.data()), 900);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("The environment variable 'QUARN_HOME' must"), std::string::npos);
}

// The handler only notes a signal, and handle_gentle_signals acts on it later. "noted" in front of
// the farewell line proves that order.
TEST(MainCatcherDeathTest, EndingSignalsExitWithStatusOne)
{
  struct row_t {
    int sig;
    const char *line;
  };
  const row_t rows[] = {
    {SIGINT, "--  FINE!  After all I've done for you!\a"},
    {SIGQUIT, "\\(I don't normally think of myself as a quitter\\)\a"},
    {SIGTERM, "Asked to terminate."},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.sig);
    EXPECT_EXIT(
        {
          catch_gently();
          raise(r.sig);
          // Noted only: the loop acts on it.
          fprintf(stderr, "noted\n");
          handle_gentle_signals();
          _exit(9);
        },
        testing::ExitedWithCode(1), std::string("noted\n.*") + r.line);
  }
}

// Neither signal may end the process. The child's own status of 7 shows that it ran to its last
// line, past both rounds of handling.
TEST(MainCatcherDeathTest, HangupAndBrokenPipeGoOnServing)
{
  EXPECT_EXIT(
      {
        catch_gently();
        raise(SIGHUP);
        raise(SIGPIPE);
        handle_gentle_signals();
        // Handled the same way again: the handler stays installed.
        raise(SIGPIPE);
        handle_gentle_signals();
        fprintf(stderr, "still serving\n");
        _exit(7);
      },
      testing::ExitedWithCode(7),
      "Broken pipe.\n.*A client application exited while communicating \n.*with the database server.\n\n.*"
      "Broken pipe.\n.*still serving");
}

TEST(MainCatcher, SignalNames)
{
  EXPECT_STREQ(signal_name(SIGHUP), "hangup");
  EXPECT_STREQ(signal_name(SIGPIPE), "write on a pipe or other socket with no one to read it");
  EXPECT_STREQ(signal_name(SIGUSR2), "user-defined signal 2");
  EXPECT_STREQ(signal_name(SIGURG), "urgent condition present on socket");
  // A number without a name of its own gets this text instead of a null pointer.
  EXPECT_STREQ(signal_name(31), "beats the heck out of me");
}

// Run as the only process of a private process namespace under a name
// holding "quarn_lm" (see below); prints what num_lm counts.
TEST(NumLmProbe, Print)
{
  // In an ordinary run of the test program the variable is not set, and the count of the host's
  // processes would mean nothing.
  if (getenv("QN_NUM_LM_PROBE") == nullptr)
    GTEST_SKIP() << "only run by NumLm";
  printf("num_lm=%d\n", num_lm("quarn_lm"));
}

// The count runs over the host's whole process list, so each case runs in a
// private process namespace where nothing else is called quarn_lm.
TEST(NumLm, CountsLoginManagers)
{
  Env env;
  env.set("QN_NUM_LM_PROBE", "1");
  // A trial run: where the system does not permit a private namespace, the test is skipped and
  // does not fail.
  if (run({"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "/bin/true"}, env).status != 0)
    GTEST_SKIP() << "no private process namespace here";
  TempDir d("qnnumlm");
  char self[4096] = {};
  // readlink adds no terminator, so the buffer starts out zeroed and its last byte is held back.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  make_dirs(d.file("a"));
  make_dirs(d.file("b"));
  make_dirs(d.file("c"));
  // A process takes its name from the path it was started by, so links make the same binary appear
  // as quarn_lm or as other_probe, and sleep as a second login manager.
  ASSERT_EQ(symlink(self, d.file("a/quarn_lm").c_str()), 0);
  ASSERT_EQ(symlink(self, d.file("c/other_probe").c_str()), 0);
  ASSERT_EQ(symlink("/bin/sleep", d.file("b/quarn_lm").c_str()), 0);
  const std::string probe = d.file("a/quarn_lm") + " --gtest_filter=NumLmProbe.Print";
  // The other one is counted only once its exec is done: wait for its name.
  const std::string other = d.file("b/quarn_lm") +
                            " 30 & while [ \"$(cat /proc/$!/comm 2>/dev/null)\" != quarn_lm ]; do :; done; ";
  struct row_t {
    const char *name;
    std::string script;
    int count;
  };
  // The caller is part of the count whatever its name: other_probe alone gives 1, and with one
  // quarn_lm beside it 2. exec replaces the shell, so the probe runs in the shell's own process
  // and no extra shell stays behind.
  const row_t rows[] = {
    {"alone", "exec " + probe, 1},
    {"a second one", other + "exec " + probe, 2},
    {"only another one", other + "exec " + d.file("c/other_probe") + " --gtest_filter=NumLmProbe.Print", 2},
    {"none at all", "exec " + d.file("c/other_probe") + " --gtest_filter=NumLmProbe.Print", 1},
    // A shell whose command line names it runs no login manager.
    {"a command line that only names it", "/bin/sh -c 'sleep 30; :' quarn_lm & exec " + probe, 1},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    // --mount-proc gives the namespace its own /proc, without which the count would still see the
    // host's processes. --kill-child ties the child to unshare, so it does not outlive it.
    RunResult res = run({"/usr/bin/unshare", "--pid", "--fork", "--kill-child", "--mount-proc", "/bin/sh", "-c",
                         r.script},
                        env);
    // The newline is part of the search, so that a count of 1 does not match 10 or 12.
    EXPECT_NE(res.out.find("num_lm=" + std::to_string(r.count) + "\n"), std::string::npos) << res.out << res.err;
  }
}
