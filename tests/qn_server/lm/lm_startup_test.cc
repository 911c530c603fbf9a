// The login manager's start-up: status file, single instance, set-id test,
// port search, settings and options, and its end on SIGTERM.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "client_server.h"
#include "qn_lm_fixture.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

int ask_number(int port, int code)
{
  LmConnection c;
  int value = -1;
  if (!c.open(port) || c.request(code) != 0 || c.recv_num(&value) != 0)
    return -1;
  return value;
}

} // namespace

TEST(LoginManagerStartup, WritesStatusFileGreetsAndDetaches)
{
  TempUniverse u;
  LoginManager lm(u);
  ASSERT_TRUE(lm.start()) << lm.out() << lm.err();
  EXPECT_EQ(lm.port(), lm.base_port());
  EXPECT_EQ(lm.launcher_status(), 0);
  EXPECT_NE(lm.out().find("Remote Clients are using Quarn Password file"), std::string::npos);

  const std::string status = read_file(lm.status_file());
  const std::regex expected("LICENSE_HOST_IP:\t127\\.0\\.0\\.1\n"
                            "LICENSE_HOSTNAME:\tlocalhost\n"
                            "QUARN_PORT_NUMBER:\t" + std::to_string(lm.base_port()) + "\n"
                            "#\n# Invoked [0-9]{4}/[0-9]{2}/[0-9]{2},[0-9]{2}:[0-9]{2}:[0-9]{2}\n#\n");
  EXPECT_TRUE(std::regex_match(status, expected)) << status;

  // The greeting, byte for byte: WELCOME_ABOARD, the socket number, a zero time.
  int fd = connect_loopback(lm.port());
  ASSERT_GE(fd, 0);
  unsigned char wire[INFO_WIRE_SIZE] = {};
  ASSERT_EQ(recv(fd, wire, sizeof wire, MSG_WAITALL), static_cast<ssize_t>(sizeof wire));
  EXPECT_EQ(wire[0], 0);
  EXPECT_EQ(wire[1], 0);
  EXPECT_EQ(wire[2], 0x01);
  EXPECT_EQ(wire[3], 0x2d);
  const int number = (wire[4] << 24) | (wire[5] << 16) | (wire[6] << 8) | wire[7];
  EXPECT_GT(number, 2);
  for (int i = 8; i < 16; i++)
    EXPECT_EQ(wire[i], 0) << i;
  close(fd);

  // The connection number is the login manager's own socket: a second
  // connection while the first is open gets another one.
  LmConnection a, b;
  ASSERT_TRUE(a.open(lm.port()));
  ASSERT_TRUE(b.open(lm.port()));
  EXPECT_EQ(a.welcome_kind(), WELCOME_ABOARD);
  EXPECT_NE(a.welcome(), b.welcome());
  // The one that has not subscribed is listed with the placeholder.
  ASSERT_EQ(a.subscribe(lm_identity("quarn")), 0);
  std::vector<std::string> list = a.clients();
  ASSERT_GE(list.size(), 3u);
  EXPECT_EQ(std::count(list.begin(), list.end(), "UNIDENTIFIED-CLIENT"), 1);
}

TEST(LoginManagerStartup, SecondInstanceExitsAndLeavesTheFirst)
{
  TempUniverse u;
  LoginManager lm(u);
  ASSERT_TRUE(lm.start()) << lm.out() << lm.err();
  const std::string before = read_file(lm.status_file());

  RunResult second = lm.run_beside({lm.binary()}, lm.env());
  EXPECT_EQ(second.status, 1) << second.out << second.err;
  EXPECT_NE(second.err.find("already running"), std::string::npos) << second.err;

  EXPECT_TRUE(lm.running());
  EXPECT_EQ(read_file(lm.status_file()), before);
  EXPECT_EQ(ask_number(lm.port(), GET_PID) > 0, true);
}

TEST(LoginManagerStartup, SigtermRemovesStatusFile)
{
  TempUniverse u;
  LoginManager lm(u);
  ASSERT_TRUE(lm.start()) << lm.out() << lm.err();
  ASSERT_TRUE(file_exists(lm.status_file()));
  ASSERT_TRUE(lm.terminate());
  EXPECT_FALSE(file_exists(lm.status_file()));
  EXPECT_NE(lm.err().find("cleanup complete"), std::string::npos) << lm.err();
}

TEST(LoginManagerStartup, BusyPortMovesElevenHigher)
{
  TempUniverse u;
  LoginManager lm(u);
  HeldPort busy(lm.base_port());
  ASSERT_TRUE(busy.ok());
  ASSERT_TRUE(lm.start()) << lm.out() << lm.err();
  EXPECT_EQ(lm.port(), lm.base_port() + 11);
  EXPECT_NE(read_file(lm.status_file()).find("QUARN_PORT_NUMBER:\t" + std::to_string(lm.base_port() + 11) + "\n"),
            std::string::npos);
}

TEST(LoginManagerStartup, PublishesAlternateAddressesInOrder)
{
  TempUniverse u;
  LoginManager lm(u);
  lm.env().set("QUARN_ALT_LM_SERVER_IP_ADDRS", "127.0.0.3,127.0.0.1");
  ASSERT_TRUE(lm.start()) << lm.out() << lm.err();
  const std::string status = read_file(lm.status_file());
  EXPECT_EQ(status.substr(0, status.find('\n') + 1), "LICENSE_HOST_IP:\t127.0.0.3,127.0.0.1\n");
}

// Refusals that come before the single-instance count need no namespace.
TEST(LoginManagerStartup, RefusesBadExecutable)
{
  struct row_t {
    const char *name;
    const char *file;
    int mode;
    const char *message;
  };
  const row_t rows[] = {
    {"no set-id bit", "quarn_lm", 0755, "is not S-UID/S-GID"},
    {"set-group-id is enough to pass that check", "other_lm", 02755, "different name"},
    {"another name", "lm_copy", 04755, "different name"},
  };
  TempUniverse u;
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    TempDir d("qnlmbin");
    const std::string path = d.file(r.file);
    std::filesystem::copy_file(bin("quarn_lm"), path);
    chmod(path.c_str(), r.mode);
    RunResult res = run({path}, u.env(), 20000);
    EXPECT_EQ(res.status, 1) << res.err;
    EXPECT_NE(res.err.find(r.message), std::string::npos) << res.err;
  }
}

TEST(LoginManagerStartup, StatusFileNotCreatableExitsWithOne)
{
  TempUniverse u;
  TempDir d("qnlmlic");
  write_file(d.file("plain"), "not a directory\n");
  LoginManager lm(u);
  lm.env().set("QUARN_LICENSE_DIR", d.file("plain/license"));
  EXPECT_FALSE(lm.start());
  EXPECT_EQ(lm.launcher_status(), 1) << lm.out() << lm.err();
  EXPECT_NE(lm.err().find("Sorry... nobody is getting served this time."), std::string::npos) << lm.err();
  EXPECT_EQ(lm.out().find("ready to serve!"), std::string::npos);
}

// Password mode from License.conf and options: only ever raised; the first
// word of a line counts, upper-cased; a line starting with a blank counts
// for nothing.
TEST(LoginManagerStartup, SettingsAndOptions)
{
  struct row_t {
    const char *name;
    const char *conf;
    std::vector<std::string> options;
    int mode;
    const char *text;
    bool debug;
  };
  const row_t rows[] = {
    {"defaults", nullptr, {}, 0, "Quarn Password file", false},
    {"settings file and -P", "LOCAL_PASSWORD_FILE\n", {"-P"}, 2, "Local and Quarn Password files", false},
    {"settings file alone", "LOCAL_PASSWORD_FILE\nAUTOLOGIN\n", {}, 1, "Local Password file", false},
    {"-p below the settings file", "local_and_quarn_password_files extra\n", {"-p"}, 2,
     "Local and Quarn Password files", false},
    {"blank before the word", "  LOCAL_PASSWORD_FILE\n  DEBUG\n", {}, 0, "Quarn Password file", false},
    {"comment", "#LOCAL_PASSWORD_FILE\nQUARN_PASSWORD_FILE\n", {}, 0, "Quarn Password file", false},
    {"debug in lower case", "debug\n", {}, 0, "Quarn Password file", true},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    TempUniverse u;
    if (r.conf != nullptr)
      write_file(u.license + "/License.conf", r.conf);
    LoginManager lm(u);
    ASSERT_TRUE(lm.start(r.options)) << lm.out() << lm.err();
    EXPECT_NE(lm.out().find(std::string("Remote Clients are using ") + r.text + "\n"), std::string::npos)
        << lm.out();
    EXPECT_EQ(ask_number(lm.port(), GET_PWD_MODE), r.mode);
    // Settings never turn the automatic login on for clients.
    EXPECT_EQ(ask_number(lm.port(), QUARN_GET_AUTOLOGIN), 0);
    const bool debug_lines = wait_until([&] { return lm.out().find("Activity on socket") != std::string::npos; },
                                        r.debug ? 5000 : 200);
    EXPECT_EQ(debug_lines, r.debug);
  }
}

// Each test's login manager counts only the processes of its own namespace:
// two at once both start, while a second one beside either is refused.
TEST(LoginManagerStartup, PrivateNamespacesKeepTheSingleInstanceRule)
{
  if (!lm_private_namespace())
    GTEST_SKIP() << "login managers share the host's process list here";
  TempUniverse u1, u2;
  LoginManager a(u1), b(u2);
  ASSERT_TRUE(a.start()) << a.out() << a.err();
  ASSERT_TRUE(b.start()) << b.out() << b.err();
  EXPECT_TRUE(a.running());
  EXPECT_TRUE(b.running());
  EXPECT_NE(a.pid(), b.pid());
  EXPECT_EQ(b.run_beside({b.binary()}, b.env()).status, 1);
  EXPECT_TRUE(b.running());
}

// The log named by -log is opened with the rights of the user who started
// the login manager, not with those its set-user-id bit lends it: a user
// cannot truncate or create the owner's files through it, also not once it
// has switched to the owner of its directories.
TEST(LoginManagerStartup, LogOpensWithTheRightsOfItsUser)
{
  uid_t user = 0;
  gid_t group = 0;
  if (!other_account(&user, &group))
    GTEST_SKIP() << "starting it as another user needs root";
  const passwd *daemon_account = getpwnam("daemon");
  TempUniverse u;
  // The user must reach the installed program.
  ASSERT_EQ(chmod(u.root().c_str(), 0711), 0);
  TempDir owners("qnlmowner");
  write_file(owners.file("precious"), "kept\n");
  TempDir users("qnlmuser");
  ASSERT_EQ(chown(users.path().c_str(), user, group), 0);
  struct row_t {
    const char *name;
    std::string log;
    bool written;
    // Who owns its directories (it runs as that account); root otherwise.
    uid_t owner;
  };
  std::vector<row_t> rows = {
    {"the owner's file", owners.file("precious"), false, 0},
    {"a new file where only the owner may make one", owners.file("made.log"), false, 0},
    {"a file in the user's own directory", users.file("lm.log"), true, 0},
  };
  // The directories' owner's own file, which it could write.
  TempDir owned("qnlmowned");
  write_file(owned.file("precious"), "kept\n", 0600);
  if (daemon_account != nullptr && daemon_account->pw_uid != 0 && daemon_account->pw_uid != user) {
    for (const std::string &f : {owned.path(), owned.file("precious")})
      ASSERT_EQ(chown(f.c_str(), daemon_account->pw_uid, 0), 0);
    rows.push_back({"the file of the directories' owner it runs as", owned.file("precious"), false,
                    daemon_account->pw_uid});
  }
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    for (const std::string &d : {u.license, u.tmp})
      ASSERT_EQ(chown(d.c_str(), r.owner, 0), 0);
    // The installation key an earlier row's start made belongs to the account too.
    const std::string key = u.license + "/License_key";
    if (file_exists(key))
      ASSERT_EQ(chown(key.c_str(), r.owner, 0), 0);
    LoginManager lm(u);
    ASSERT_TRUE(lm.run_as(user, group)) << "no setpriv here";
    ASSERT_TRUE(lm.start({"-log", r.log})) << lm.out() << lm.err();
    // The user started it; the set-user-id bit made it root's, or the
    // owner's after its switch.
    std::istringstream status(read_file("/proc/" + std::to_string(lm.pid()) + "/status"));
    std::string line;
    while (std::getline(status, line) && line.rfind("Uid:", 0) != 0) {
    }
    unsigned real = 1, effective = 1;
    ASSERT_EQ(sscanf(line.c_str(), "Uid: %u %u", &real, &effective), 2) << line;
    EXPECT_EQ(real, r.owner == 0 ? user : r.owner);
    EXPECT_EQ(effective, r.owner);
    ASSERT_TRUE(lm.terminate());
    struct stat st;
    const bool exists = stat(r.log.c_str(), &st) == 0;
    if (r.written) {
      ASSERT_TRUE(exists);
      EXPECT_EQ(st.st_uid, user);
      EXPECT_NE(read_file(r.log).find("Doing cleanup...\n"), std::string::npos) << read_file(r.log);
    } else {
      EXPECT_NE(lm.err().find("logging_on: Unable to open '" + r.log + "'\n"), std::string::npos) << lm.err();
    }
    EXPECT_EQ(read_file(owners.file("precious")), "kept\n");
    EXPECT_EQ(read_file(owned.file("precious")), "kept\n");
    EXPECT_FALSE(file_exists(owners.file("made.log")));
  }
}
