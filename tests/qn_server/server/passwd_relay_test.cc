// The user and password requests a client sends to the central server, which
// asks the real login manager over its own connection, and the metrics
// login that borrows a version-control daemon.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "passwd_file.h"
#include "private_network.h"
#include "qn_errors.h"
#include "qn_passwd.h"
#include "server_rig.h"
#include "stall_peer.h"
#include "user_rig.h"

using namespace qntest;
using namespace usertest;

namespace {

// Appears nowhere but where the test sends it.
const char Secret[] = "Pw9#zq7Lk";

size_t occurrences(const std::string &text, const std::string &what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

// Every regular file below dir, read whole.
std::string all_files(const std::string &dir)
{
  std::string all;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec))
      all += read_file(it->path().string());
  return all;
}

class PasswdRelay : public ::testing::Test {
 protected:
  void start(const std::vector<user_t> &users)
  {
    rig.group("alpha");
    rig.env.set("QUARN_DEBUG_ALL", "1");
    ASSERT_TRUE(store_users(rig, users));
    ASSERT_TRUE(rig.start_lm({{"QUARN_DEBUG_ALL", "1"}})) << rig.lm().out() << rig.lm().err();
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
    started = true;
    ASSERT_TRUE(client.open(rig.server_port()));
  }
  void TearDown() override
  {
    if (!started)
      return;
    for (const char *mark : {"ERROR: AddressSanitizer", "runtime error:"})
      EXPECT_EQ(rig.server().err().find(mark), std::string::npos) << rig.server().err();
  }
  // Everything the server and the login manager printed.
  std::string printed() { return rig.server().out() + rig.server().err() + rig.lm().out() + rig.lm().err(); }
  std::string pwd_file() const { return rig.u.license + "/qn_pwd_file"; }

  ServerRig rig;
  WireClient client;
  bool started = false;
};

const std::vector<user_t> Users = {{"alice", Secret, "staff"}, {"bob", "b0b-pass", "devel"}};

} // namespace

TEST_F(PasswdRelay, ValidationAndLookUpsFollowTheLoginManager)
{
  start(Users);
  struct {
    const char *name, *user, *passwd;
    int want;
  } rows[] = {
      {"right password", "alice", Secret, USER_PWD_VALID},
      {"wrong password", "alice", "b0b-pass", INVALID_PWD},
      {"unknown user", "nobody", Secret, INVALID_USER},
      {"empty password of a user that has one", "bob", "", INVALID_PWD},
  };
  for (const auto &r : rows)
    EXPECT_EQ(validate(client, r.user, r.passwd), r.want) << r.name;
  EXPECT_EQ(user_group(client, "alice"), "staff");
  EXPECT_EQ(user_group(client, "nobody"), "");
  EXPECT_EQ(ask(client, PASSWD_FILE_EXISTS), 1);
  EXPECT_EQ(ask(client, GET_PWD_MODE), USE_QN_PASSWD);

  ASSERT_TRUE(rig.lm().terminate());
  EXPECT_EQ(validate(client, "alice", Secret), INVALID_USER);
  EXPECT_EQ(user_group(client, "alice"), "");
  EXPECT_EQ(ask(client, PASSWD_FILE_EXISTS), 0);
  EXPECT_EQ(ask(client, GET_PWD_MODE), 0);
  EXPECT_TRUE(rig.server().running());

  // The login manager back: the relay finds it again.
  ASSERT_TRUE(rig.lm().start());
  EXPECT_EQ(validate(client, "alice", Secret), USER_PWD_VALID);
  EXPECT_EQ(user_group(client, "bob"), "devel");
}

// A peer of this host's own account administers users: it changes anyone's
// password without proving it, and adds and locks users.
TEST_F(PasswdRelay, RegisteredClientChangesPasswordsAndAccounts)
{
  start(Users);
  WireClient reg;
  ASSERT_TRUE(reg.open(rig.server_port()));
  ASSERT_GT(reg.identify(identity("Issues", 61, "alice")), 0);

  EXPECT_EQ(set_passwd(reg, "alice", "N3w-pass", "staff"), 0);
  EXPECT_EQ(validate(reg, "alice", "N3w-pass"), USER_PWD_VALID);
  EXPECT_EQ(validate(reg, "alice", Secret), INVALID_PWD);
  EXPECT_EQ(set_passwd(reg, "nobody", "x", "staff"), 1);

  EXPECT_EQ(set_user(reg, "alice", "N3w-pass", "staff", 0, 1, 0), 0);
  EXPECT_EQ(validate(reg, "alice", "N3w-pass"), ACCT_LOCKED);
  EXPECT_EQ(set_user(reg, "carol", "c4rol", "ops", 0, 0, 1), 0);
  EXPECT_EQ(validate(reg, "carol", "c4rol"), USER_PWD_MUST_CHANGE);
  EXPECT_EQ(user_group(reg, "carol"), "ops");
}

// A client of another account of this host is no administrator of users:
// it changes a password only once it proved it.
TEST_F(PasswdRelay, AnotherAccountOfThisHostProvesThePassword)
{
  uid_t other = 0;
  gid_t other_group = 0;
  if (!other_account(&other, &other_group))
    GTEST_SKIP() << "acting as another account needs root";
  start(Users);
  const std::string before = read_file(pwd_file());
  WireClient stranger;
  ASSERT_TRUE(stranger.adopt(connect_loopback_as(other, other_group, rig.server_port())));
  // It is taken for its own account, not for the user it would name.
  const passwd *pw = getpwuid(other);
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(stranger.identify(identity("Issues", 90, "alice")), 0);
  ASSERT_GT(stranger.identify(identity("Issues", 91, pw->pw_name)), 0);
  EXPECT_EQ(set_passwd(stranger, "alice", "0wned-pw", "staff"), 1);
  EXPECT_EQ(set_user(stranger, "mallory", "0wned-pw", "staff", 0, 0, 0), 1);
  EXPECT_EQ(read_file(pwd_file()), before);
  ASSERT_EQ(validate(stranger, "alice", Secret), USER_PWD_VALID);
  EXPECT_EQ(set_passwd(stranger, "alice", "N3w-pass", "staff"), 0);
  EXPECT_EQ(set_user(stranger, "alice", "N3w-pass", "staff", 0, 1, 0), 1);
  EXPECT_EQ(validate(client, "alice", "N3w-pass"), USER_PWD_VALID);
}

// A login manager that stops answering holds a relayed request no longer
// than the server's bound for its calls: the request answers the time-limit
// code, and once the login manager answers again the next relays get their
// own answers, not the late one.
TEST_F(PasswdRelay, StoppedLoginManagerHoldsARelayWithinItsBound)
{
  start(Users);
  ASSERT_EQ(validate(client, "alice", Secret), USER_PWD_VALID);
  ASSERT_EQ(kill(rig.lm().pid(), SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{rig.lm().pid()};
  timeval tv{30, 0};
  setsockopt(client.sock(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(client.request(VALIDATE_USER), 0);
  ASSERT_EQ(client.send_string(scrambled("alice")), 0);
  ASSERT_EQ(client.send_string(scrambled(Secret)), 0);
  int n = -1;
  ASSERT_EQ(client.recv_num(&n), 0);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(n, QN_WAIT_LIMIT_PASSED);
  EXPECT_LE(ms, Stall_answer_bound_ms);
  EXPECT_TRUE(rig.server().running());

  ASSERT_EQ(kill(rig.lm().pid(), SIGCONT), 0);
  EXPECT_EQ(validate(client, "alice", "not-it"), INVALID_PWD);
  EXPECT_EQ(validate(client, "alice", Secret), USER_PWD_VALID);
  EXPECT_EQ(user_group(client, "bob"), "devel");
  // The connection that held the late answer was given up at once, before
  // anything could read that answer as another's.
  EXPECT_EQ(rig.server().err().find("sent what was not asked for"), std::string::npos) << rig.server().err();
}

// The mode only rises: a settings file that asks for both password files
// and then for the host's alone leaves both.
TEST_F(PasswdRelay, PasswordModeLowerLaterSettingIsIgnored)
{
  write_file(rig.u.license + "/License.conf", "LOCAL_AND_QUARN_PASSWORD_FILES\nLOCAL_PASSWORD_FILE\n");
  start(Users);
  EXPECT_EQ(ask(client, GET_PWD_MODE), USE_BOTH_PASSWORD_FILES);
}

// The server relays user names and passwords scrambled, as the login
// manager's answers show, and neither program writes the password anywhere
// while debugging.
TEST_F(PasswdRelay, PasswordNeverWritten)
{
  start(Users);
  EXPECT_EQ(validate(client, "alice", Secret), USER_PWD_VALID);
  EXPECT_EQ(validate(client, "bob", Secret), INVALID_PWD);
  EXPECT_EQ(set_passwd(client, "bob", Secret, "devel"), 0);
  EXPECT_EQ(set_user(client, "carol", Secret, "ops", 0, 0, 0), 0);
  EXPECT_EQ(validate(client, "carol", Secret), USER_PWD_VALID);
  for (const char *passwd : {Secret, "not-it"}) {
    WireClient tally;
    ASSERT_TRUE(tally.open(rig.server_port()));
    ASSERT_EQ(tally.request(TALLY_PORT), 0);
    ASSERT_EQ(qn_send_null_string(tally.sock(), "bob"), 0);
    ASSERT_EQ(qn_send_null_string(tally.sock(), passwd), 0);
    int answer = -1;
    ASSERT_EQ(tally.recv_num(&answer), 0);
  }
  ASSERT_GT(ask(client, SERVER_TIME), 0);
  ASSERT_NE(printed().find("[bob]"), std::string::npos) << "no debug output to look at";

  EXPECT_EQ(printed().find(Secret), std::string::npos);
  EXPECT_EQ(all_files(rig.u.root()).find(Secret), std::string::npos);
}

// Each malformed request gets a refusal and the connection serves on;
// nothing reaches the password file.
TEST_F(PasswdRelay, BadInputIsRefused)
{
  start(Users);
  const std::string before = read_file(pwd_file());
  const std::string huge(10000, 'u');
  auto num = [](int n) { return std::to_string(n); };
  auto tally = [](WireClient &c, const char *user, const char *passwd) {
    int n = -1;
    if (c.request(TALLY_PORT) != 0 || qn_send_null_string(c.sock(), user) != 0 ||
        qn_send_null_string(c.sock(), passwd) != 0 || c.recv_num(&n) != 0)
      return -1;
    return n;
  };
  struct row_t {
    const char *name;
    std::function<std::string(WireClient &)> send;
    std::string want;
  };
  const row_t rows[] = {
      {"long user", [&](WireClient &c) { return num(validate(c, huge, Secret)); }, num(INVALID_INPUT)},
      {"long password", [&](WireClient &c) { return num(validate(c, "alice", huge)); }, num(INVALID_INPUT)},
      {"17 characters of a 16-character password",
       [&](WireClient &c) { return num(validate(c, "alice", std::string(Secret) + "12345678")); },
       num(INVALID_INPUT)},
      {"empty user", [&](WireClient &c) { return num(validate(c, "", Secret)); }, num(INVALID_INPUT)},
      {"unscrambled user and password",
       [&](WireClient &c) {
         int n = -1;
         if (c.request(VALIDATE_USER) != 0 || c.send_string("alice") != 0 || c.send_string(Secret) != 0 ||
             c.recv_num(&n) != 0)
           return num(-1);
         return num(n);
       },
       num(INVALID_USER)},
      {"long user's group", [&](WireClient &c) { return user_group(c, huge); }, ""},
      {"long user's new password", [&](WireClient &c) { return num(set_passwd(c, huge, "x", "staff")); },
       num(INVALID_INPUT)},
      {"empty user's account", [&](WireClient &c) { return num(set_user(c, "", "x", "staff", 0, 0, 0)); },
       num(INVALID_INPUT)},
      {"metrics login, long user", [&](WireClient &c) { return num(tally(c, huge.c_str(), Secret)); }, "311"},
      {"metrics login, no user", [&](WireClient &c) { return num(tally(c, nullptr, Secret)); }, "311"},
      {"metrics login, no password", [&](WireClient &c) { return num(tally(c, "alice", nullptr)); }, "311"},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.send(client), r.want);
    EXPECT_GT(ask(client, SERVER_TIME), 0);
  }
  EXPECT_EQ(read_file(pwd_file()), before);

  // A client that goes away inside a request ends only that request.
  {
    WireClient gone;
    ASSERT_TRUE(gone.open(rig.server_port()));
    ASSERT_EQ(gone.request(VALIDATE_USER), 0);
    ASSERT_EQ(gone.send_string(scrambled("alice")), 0);
  }
  EXPECT_TRUE(rig.server().wait_for_err("CHECK_RET in passwd_comm_funcs")) << rig.server().err();
  EXPECT_EQ(validate(client, "alice", Secret), USER_PWD_VALID);
}

// The metrics login: each validation result has its answer, a valid user
// must be on the access list, and a listed one borrows a daemon that serves
// it and goes back.
TEST_F(PasswdRelay, MetricsLoginLendsADaemonToListedUsers)
{
  make_dirs(rig.universe + "/Tables");
  write_file(rig.universe + "/Tables/Access_list", "TALLY_PORT alice, +metrics\n");
  start({{"alice", Secret, "staff"},
         {"carol", "c4rol", "staff"},
         {"dave", "d4ve", "staff", 0, 1},
         {"erin", "3rin", "staff", 1, 0},
         {"frank", "fr4nk", "metrics"}});
  ASSERT_TRUE(wait_until([&] { return rig.kid_port() != 0; }));
  ASSERT_EQ(rig.daemons_ready().size(), 4u) << rig.server().err();

  struct {
    const char *name, *user, *passwd;
    int want;
  } refused[] = {
      {"unknown user", "nobody", "x", 309},   {"wrong password", "alice", "x", 310},
      {"must change", "dave", "d4ve", 325},   {"locked", "erin", "3rin", 326},
      {"empty user", "", "x", 311},           {"not on the list", "carol", "c4rol", 312},
  };
  for (const auto &r : refused) {
    SCOPED_TRACE(r.name);
    WireClient c;
    ASSERT_TRUE(c.open(rig.server_port()));
    ASSERT_EQ(c.request(TALLY_PORT), 0);
    ASSERT_EQ(qn_send_null_string(c.sock(), r.user), 0);
    ASSERT_EQ(qn_send_null_string(c.sock(), r.passwd), 0);
    int answer = -1;
    ASSERT_EQ(c.recv_num(&answer), 0);
    EXPECT_EQ(answer, r.want);
    EXPECT_GT(ask(c, SERVER_TIME), 0);
  }
  EXPECT_NE(printed().find("user [carol] on the TALLY_PORT access list [0]"), std::string::npos);

  for (const auto &[user, passwd] : {std::pair{"alice", Secret}, std::pair{"frank", "fr4nk"}}) {
    SCOPED_TRACE(user);
    WireClient c;
    ASSERT_TRUE(c.open(rig.server_port()));
    ASSERT_EQ(c.request(TALLY_PORT), 0);
    ASSERT_EQ(qn_send_null_string(c.sock(), user), 0);
    ASSERT_EQ(qn_send_null_string(c.sock(), passwd), 0);
    int answer = -1, port = 0;
    std::string addr;
    ASSERT_EQ(c.recv_num(&answer), 0);
    ASSERT_EQ(answer, 0);
    ASSERT_EQ(c.recv_num(&port), 0);
    ASSERT_EQ(c.recv_string(&addr), 0);
    EXPECT_EQ(addr, "127.0.0.1");

    // The daemon serves the borrower: the state of the universe directory.
    const int d = connect_loopback(port);
    ASSERT_GE(d, 0);
    timeval tv{10, 0};
    setsockopt(d, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ASSERT_EQ(send_request(d, request_t{STAT_REQ, 0, 0, 0}), 0);
    ASSERT_EQ(qn_send_null_string(d, rig.universe.c_str()), 0);
    int32_t fields[12] = {};
    for (int32_t &f : fields) {
      info_type_t nature;
      ASSERT_EQ(qn_recv_num(d, &nature, &f), 0);
    }
    close(d);
    EXPECT_EQ(fields[0], 0);
    EXPECT_TRUE(S_ISDIR(static_cast<mode_t>(fields[3])));

    // Given back: the first release finds the daemon lent to this
    // connection, the second finds none.
    const std::string none_lent = "Attempting to release Vcs Daemon not active";
    const size_t before = occurrences(rig.server().err(), none_lent);
    for (size_t expected : {before, before + 1}) {
      ASSERT_EQ(c.request(REL_VCS_DAEMON), 0);
      EXPECT_GT(ask(c, SERVER_TIME), 0);
      EXPECT_EQ(occurrences(rig.server().err(), none_lent), expected);
    }
  }
}

namespace {

// The server and login manager in a private network, where a peer bound to
// a second address of its loopback is another host to the server.
class RelayFromAnotherHost : public PasswdRelay {
 protected:
  void SetUp() override
  {
    if (!net.unavailable().empty())
      GTEST_SKIP() << net.unavailable();
    // The server listens on the addresses it announces: this host's and the
    // one the other host reaches it on.
    rig.env.set("QUARN_ALT_DB_SERVER_IP_ADDRS", "127.0.0.1,10.77.0.1");
  }
  // The programs end inside the network they were started in.
  void TearDown() override
  {
    PasswdRelay::TearDown();
    rig.stop_server();
    if (started)
      rig.lm().stop();
  }
  bool open_remote(WireClient &c) { return c.open_from("10.77.0.2", "10.77.0.1", rig.server_port()); }
  PrivateNetwork net;
};

} // namespace

TEST_F(RelayFromAnotherHost, ChangesNeedRegistration)
{
  start(Users);
  const std::string before = read_file(pwd_file());
  WireClient stranger;
  ASSERT_TRUE(open_remote(stranger));
  EXPECT_EQ(set_passwd(stranger, "alice", "0wned", "staff"), 1);
  EXPECT_EQ(set_user(stranger, "mallory", "0wned", "staff", 0, 0, 0), 1);
  EXPECT_EQ(read_file(pwd_file()), before);
  // Asking is open to anyone.
  EXPECT_EQ(validate(stranger, "alice", Secret), USER_PWD_VALID);
  EXPECT_EQ(user_group(stranger, "alice"), "staff");
  for (const char *who : {"do_set_pw_info", "do_set_user_info"})
    EXPECT_EQ(occurrences(rig.server().err(), std::string(who) + ": refused on socket"), 1u) << rig.server().err();

  // A client of another host proves its user before it identifies.
  WireClient registered;
  ASSERT_TRUE(open_remote(registered));
  ASSERT_EQ(validate(registered, "alice", Secret), USER_PWD_VALID);
  ASSERT_GT(registered.identify(identity("Issues", 71, "alice")), 0);
  EXPECT_EQ(set_passwd(registered, "alice", "N3w-pass", "staff"), 0);
  EXPECT_EQ(validate(registered, "alice", "N3w-pass"), USER_PWD_VALID);
}

// A client of another host changes only the password it proved on the same
// connection, and keeps the user's group; the proof ends with a failed
// validation and with the connection.
TEST_F(RelayFromAnotherHost, PasswordChangeNeedsTheProvedPassword)
{
  start({{"alice", Secret, "staff"}, {"bob", "b0b-pass", "devel"}, {"dave", "d4ve-pass", "staff", 0, 1}});
  std::string before = read_file(pwd_file());
  const std::string refusal = "do_set_pw_info: refused on socket [";
  WireClient c;
  ASSERT_TRUE(open_remote(c));
  // An identity alone proves nothing from another host.
  EXPECT_EQ(c.identify(identity("Issues", 72, "alice")), 0);

  struct {
    const char *name;
    const char *proved_user, *proved_passwd;  // NULL: nothing validated first
    int validation;
  } refused[] = {
      {"nothing validated", nullptr, nullptr, 0},
      {"a wrong password", "alice", "not-it", INVALID_PWD},
      {"another user proved", "bob", "b0b-pass", USER_PWD_VALID},
      {"an unknown user", "alice2", Secret, INVALID_USER},
  };
  for (const auto &r : refused) {
    SCOPED_TRACE(r.name);
    const size_t lines = occurrences(rig.server().err(), refusal);
    if (r.proved_user != nullptr) {
      ASSERT_EQ(validate(c, r.proved_user, r.proved_passwd), r.validation);
    }
    EXPECT_EQ(set_passwd(c, "alice", "0wned-pw", "staff"), 1);
    EXPECT_EQ(occurrences(rig.server().err(), refusal), lines + 1) << rig.server().err();
    EXPECT_EQ(read_file(pwd_file()), before);
  }

  // Proved: the password changes, the group sent is not taken.
  ASSERT_EQ(validate(c, "alice", Secret), USER_PWD_VALID);
  EXPECT_EQ(set_passwd(c, "alice", "N3w-pass", "wheel"), 0);
  EXPECT_EQ(validate(c, "alice", "N3w-pass"), USER_PWD_VALID);
  EXPECT_EQ(user_group(c, "alice"), "staff");
  EXPECT_NE(rig.server().err().find("do_set_pw_info: the request from socket ["), std::string::npos);
  // Still proved after the change, but not for anyone else.
  EXPECT_EQ(set_passwd(c, "bob", "0wned-pw", "devel"), 1);
  EXPECT_EQ(set_passwd(c, "alice", "N3w-pass2", "staff"), 0);
  // A failed validation ends the proof.
  ASSERT_EQ(validate(c, "alice", "wrong"), INVALID_PWD);
  EXPECT_EQ(set_passwd(c, "alice", "0wned-pw", "staff"), 1);

  // A password that must change is proved for its change.
  ASSERT_EQ(validate(c, "dave", "d4ve-pass"), USER_PWD_MUST_CHANGE);
  EXPECT_EQ(set_passwd(c, "dave", "D4ve-new!", "staff"), 0);

  // The proof belongs to its connection: neither another one nor the next
  // connection on the same slot inherits it.
  ASSERT_EQ(validate(c, "alice", "N3w-pass2"), USER_PWD_VALID);
  before = read_file(pwd_file());
  WireClient other;
  ASSERT_TRUE(open_remote(other));
  EXPECT_EQ(other.identify(identity("Issues", 73, "alice")), 0);
  EXPECT_EQ(set_passwd(other, "alice", "0wned-pw", "staff"), 1);
  other.close();
  c.close();
  WireClient next;
  ASSERT_TRUE(open_remote(next));
  EXPECT_EQ(next.identify(identity("Issues", 74, "alice")), 0);
  EXPECT_EQ(set_passwd(next, "alice", "0wned-pw", "staff"), 1);
  EXPECT_EQ(read_file(pwd_file()), before);
  EXPECT_EQ(printed().find("0wned-pw"), std::string::npos);
}

// Adding, changing and removing users from another host: only for a user
// proved on the connection whom the login manager's access list grants the
// operation the request performs.
TEST_F(RelayFromAnotherHost, UserAdministrationFollowsTheAccessList)
{
  write_file(rig.u.license + "/LM_Access_list", "Add_user chief\nModify_user chief, +keepers\n");
  start({{"alice", Secret, "staff"},
         {"chief", "ch1ef-pw", "admins"},
         {"kim", "k1m-pass", "keepers"},
         {"bob", "b0b-pass", "devel"}});
  // Without a password proved first, another host's identity is refused.
  auto client_of = [&](WireClient &c, const char *user, const char *passwd, int pid) {
    if (!open_remote(c))
      return false;
    if (passwd == nullptr)
      return c.identify(identity("Issues", pid, user)) == 0;
    return validate(c, user, passwd) == USER_PWD_VALID && c.identify(identity("Issues", pid, user)) > 0;
  };
  WireClient nobody, alice, chief, kim;
  ASSERT_TRUE(client_of(nobody, "alice", nullptr, 81));
  ASSERT_TRUE(client_of(alice, "alice", Secret, 82));
  ASSERT_TRUE(client_of(chief, "chief", "ch1ef-pw", 83));
  ASSERT_TRUE(client_of(kim, "kim", "k1m-pass", 84));

  // Nobody proved, or a user the list leaves out: nothing changes.
  const std::string before = read_file(pwd_file());
  for (WireClient *c : {&nobody, &alice}) {
    EXPECT_EQ(set_user(*c, "mallory", "0wned-pw", "admins", 0, 0, 0), 1);
    EXPECT_EQ(set_user(*c, "bob", "", "devel", 0, 1, 0), 1);
    EXPECT_EQ(set_passwd(*c, "bob", "0wned-pw", "admins"), 1);
  }
  EXPECT_EQ(set_user(alice, "alice", "", "admins", 0, 0, 0), 1);
  EXPECT_EQ(read_file(pwd_file()), before);
  EXPECT_EQ(occurrences(rig.server().err(), "do_set_user_info: refused on socket ["), 5u) << rig.server().err();

  // Adding needs Add_user: the chief has it, a keeper has not.
  EXPECT_EQ(set_user(kim, "carol", "c4rol-pw", "ops", 0, 0, 0), 1);
  EXPECT_EQ(user_group(kim, "carol"), "");
  EXPECT_EQ(set_user(chief, "carol", "c4rol-pw", "ops", 0, 0, 0), 0);
  // (Validations by a connection that changes nothing, so that no proof moves.)
  EXPECT_EQ(validate(client, "carol", "c4rol-pw"), USER_PWD_VALID);
  // Changing a known user needs Modify_user, by name or by group.
  EXPECT_EQ(set_user(kim, "carol", "", "ops", 0, 1, 0), 0);
  EXPECT_EQ(validate(client, "carol", "c4rol-pw"), ACCT_LOCKED);
  EXPECT_EQ(set_passwd(chief, "bob", "B0b-new!", "testers"), 0);
  EXPECT_EQ(validate(client, "bob", "B0b-new!"), USER_PWD_VALID);
  EXPECT_EQ(user_group(client, "bob"), "testers");
  // Removing needs Remove_user, which the list gives nobody.
  EXPECT_EQ(set_user(chief, "carol", "_dl_gbk_", QN_DELETE_ME_GROUP, 0, 0, 0), 1);
  EXPECT_EQ(user_group(chief, "carol"), "ops");
}

// A user proved otherwise than by a password on the connection, here by a
// host the universe trusts, administers users as far as the access list
// grants it: the same user that the server's other administration rights
// follow.
TEST_F(RelayFromAnotherHost, AUserOfATrustedHostAdministersUsersByTheAccessList)
{
  write_file(rig.u.license + "/LM_Access_list", "Modify_user chief\n");
  rig.env.set("QUARN_TRUSTED_CLIENT_HOSTS", "10.77.0.2");
  start({{"alice", Secret, "staff"}, {"chief", "ch1ef-pw", "admins"}});
  WireClient chief, alice;
  ASSERT_TRUE(open_remote(chief));
  ASSERT_GT(chief.identify(identity("Issues", 85, "chief")), 0);
  ASSERT_TRUE(open_remote(alice));
  ASSERT_GT(alice.identify(identity("Issues", 86, "alice")), 0);
  // Alice is taken for herself as well, but no rule names her.
  EXPECT_EQ(set_user(alice, "chief", "", "admins", 0, 1, 0), 1);
  EXPECT_EQ(validate(client, "chief", "ch1ef-pw"), USER_PWD_VALID);
  EXPECT_EQ(set_user(chief, "alice", "", "staff", 0, 1, 0), 0);
  EXPECT_EQ(validate(client, "alice", Secret), ACCT_LOCKED);
}
