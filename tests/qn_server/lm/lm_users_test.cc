// The login manager's password file and user requests in its own password
// mode: the file's bytes, changing users, validation, the user list, who may
// change a password, and passwords kept out of everything it prints.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>

#include "client_server.h"
#include "model_fixture.h"
#include "passwd_file.h"
#include "passwd_remote.h"
#include "private_network.h"
#include "qn_errors.h"
#include "qn_lm_connect.h"
#include "qn_lm_fixture.h"
#include "qn_passwd.h"
#include "qn_test_support.h"
#include "qn_time.h"
#include "users_fixture.h"

using namespace qntest;
using namespace users;

namespace {

const int Day = 86400;

// Whether t lies within a few seconds of now + days.
::testing::AssertionResult days_from_now(int64_t t, int days)
{
  const int64_t want = static_cast<int64_t>(time(nullptr)) + static_cast<int64_t>(days) * Day;
  if (t >= want - 30 && t <= want + 5)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << t << " is not now + " << days << " days (" << want << ")";
}

// Registers the connection as a central server of this host, its claim
// checked by the login manager against a stand-in that greets. Each call
// claims a universe of its own.
void register_server(LmConnection &c)
{
  static int serial = 0;
  ServerStandIn stand_in;
  ASSERT_TRUE(stand_in.ok());
  ASSERT_TRUE(become_server(c, stand_in, "/u/users" + std::to_string(serial++)));
}

class LmUsers : public UsersTest {
 protected:
  // Starts the login manager with frank in its file, listening on the
  // addresses it announces: this host's and the one the other host of the
  // private network reaches it on.
  ::testing::AssertionResult start_for_remote(const PrivateNetwork &net)
  {
    lm_->env().set("QUARN_ALT_LM_SERVER_IP_ADDRS", "127.0.0.1," + net.addresses()[0]);
    ::testing::AssertionResult started = start();
    if (!started)
      return started;
    if (store_users({entry("frank", "Frank1!", "staff")}) != 0)
      return ::testing::AssertionFailure() << "frank not stored";
    return ::testing::AssertionSuccess();
  }
};

} // namespace

TEST_F(LmUsers, FileRecordsAndModes)
{
  ASSERT_TRUE(start());
  EXPECT_EQ(qn_set_user("alice", "Secret1!", "staff", 30, 0, 0), 0);
  EXPECT_EQ(qn_set_user("bob", "", "devel", 0, 1, 1), 0);

  const std::string bytes = read_file(pwd_file());
  ASSERT_EQ(bytes.size(), 140u);
  EXPECT_EQ(mode_bits(pwd_file()), 0);
  EXPECT_EQ(bytes.substr(33, 17), std::string("staff") + std::string(12, '\0'));
  EXPECT_TRUE(days_from_now(static_cast<int64_t>(le(bytes, 50, 8)), 30));
  EXPECT_EQ(le(bytes, 58, 4), 0u); // locked
  EXPECT_EQ(le(bytes, 62, 4), 30u); // aging days
  EXPECT_EQ(le(bytes, 66, 4), 0u); // must change
  EXPECT_EQ(bytes.substr(70 + 33, 17), std::string("devel") + std::string(12, '\0'));
  EXPECT_EQ(le(bytes, 70 + 50, 8), 0u);
  EXPECT_EQ(le(bytes, 70 + 58, 4), 1u);
  EXPECT_EQ(le(bytes, 70 + 62, 4), 0u);
  EXPECT_EQ(le(bytes, 70 + 66, 4), 1u);
  EXPECT_EQ(bytes[32], '\0');

  const std::vector<stored_user> users = decode_users(bytes);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].user, "alice");
  EXPECT_EQ(users[0].passwd, "Secret1!");
  EXPECT_EQ(users[1].user, "bob");
  EXPECT_EQ(users[1].passwd, "");
  // The empty password is the marker in the deciphered block.
  BLOWFISH_KEY key;
  ASSERT_EQ(credential_key(&key), 0);
  std::string block = bytes.substr(70, 32);
  for (int b = 0; b < 32; b += 8)
    blowfishDecrypt(&key, reinterpret_cast<unsigned char *>(block.data() + b));
  EXPECT_EQ(block.substr(16, 9), std::string("_dl_gbk_") + '\0');
  // Under another key the records read as something else.
  unsetenv("QUARN_CIPHER_KEY");
  EXPECT_NE(decode_users(bytes)[0].user, "alice");
  setenv("QUARN_CIPHER_KEY", Key, 1);

  // A load leaves the file with no permission bits too.
  EXPECT_EQ(qn_validate_user("alice", "Secret1!"), USER_PWD_VALID);
  EXPECT_EQ(mode_bits(pwd_file()), 0);

  // The delete marker as group drops that user and keeps the other.
  EXPECT_EQ(qn_set_user("alice", "", "_QN_DELETE_ME_", 0, 0, 0), 0);
  const std::vector<stored_user> left = decode_users(read_file(pwd_file()));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].user, "bob");
  EXPECT_EQ(mode_bits(pwd_file()), 0);
}

TEST_F(LmUsers, SetUserInfoAging)
{
  ASSERT_TRUE(start());
  auto user = [&](const char *name) { return users_by_name(pwd_file())[name]; };

  EXPECT_EQ(qn_set_user("u_none", "Pw1!", "g", 0, 0, 0), 0);
  EXPECT_EQ(user("u_none").expiration, 0);
  EXPECT_EQ(qn_set_user("u_aged", "Pw1!", "g", 30, 0, 0), 0);
  EXPECT_TRUE(days_from_now(user("u_aged").expiration, 30));

  EXPECT_EQ(qn_set_user("u_ten", "Pw1!", "g", 10, 0, 0), 0);
  const int64_t ten = user("u_ten").expiration;
  EXPECT_TRUE(days_from_now(ten, 10));
  EXPECT_EQ(qn_set_user("u_ten", "Pw1!", "g", 30, 0, 0), 0);
  EXPECT_EQ(user("u_ten").expiration, ten + 20 * Day);
  EXPECT_EQ(user("u_ten").num_days, 30);
  EXPECT_EQ(qn_set_user("u_ten", "Pw1!", "g", 30, 0, 0), 0);
  EXPECT_EQ(user("u_ten").expiration, ten + 20 * Day);

  // An empty password changes everything but the password.
  EXPECT_EQ(qn_set_user("u_ten", "", "other", 30, 1, 1), 0);
  stored_user changed = user("u_ten");
  EXPECT_EQ(changed.passwd, "Pw1!");
  EXPECT_EQ(changed.group, "other");
  EXPECT_EQ(changed.locked, 1);
  EXPECT_EQ(changed.must_change, 1);
  // Aging switched off moves the date back by the days it had; set off
  // again, the date is that of no aging; switched on again it counts from
  // now.
  EXPECT_EQ(qn_set_user("u_ten", "", "other", 0, 0, 0), 0);
  EXPECT_EQ(user("u_ten").expiration, ten - 10 * Day);
  EXPECT_EQ(user("u_ten").num_days, 0);
  EXPECT_EQ(qn_set_user("u_ten", "", "other", 0, 0, 0), 0);
  EXPECT_EQ(user("u_ten").expiration, 0);
  EXPECT_EQ(qn_set_user("u_ten", "", "other", 5, 0, 0), 0);
  EXPECT_TRUE(days_from_now(user("u_ten").expiration, 5));
  EXPECT_EQ(qn_set_user("u_ten", "", "other", 0, 0, 0), 0);
  EXPECT_TRUE(days_from_now(user("u_ten").expiration, 0));
  EXPECT_EQ(decode_users(read_file(pwd_file())).size(), 3u);

  // Names and groups keep 16 characters; a name that agrees in them is the
  // same user.
  EXPECT_EQ(qn_set_user("abcdefghijklmnop", "Pw1!", "groupgroupgroupgroup", 0, 0, 0), 0);
  EXPECT_EQ(user("abcdefghijklmnop").group, "groupgroupgroupg");
  LmConnection c;
  ASSERT_TRUE(c.open(lm_->port()));
  EXPECT_EQ(validate_raw(c, "abcdefghijklmnopXYZ", "Pw1!"), USER_PWD_VALID);
}

TEST_F(LmUsers, SetUserPwInfo)
{
  ASSERT_TRUE(start());
  ASSERT_EQ(store_users({entry("carol", "Old1!", "staff", time(nullptr) - Day, 30, 0, 1)}), 0);
  const std::string size_before = read_file(pwd_file());

  // The owner proves the old password, then changes it.
  EXPECT_EQ(qn_validate_user("carol", "Old1!"), USER_PWD_MUST_CHANGE);
  EXPECT_EQ(qn_set_passwd("carol", "New2@", "staff"), 0);
  stored_user c = users_by_name(pwd_file())["carol"];
  EXPECT_EQ(c.passwd, "New2@");
  EXPECT_EQ(c.must_change, 0);
  EXPECT_EQ(c.num_days, 30);
  EXPECT_TRUE(days_from_now(c.expiration, 30));
  EXPECT_EQ(qn_validate_user("carol", "New2@"), USER_PWD_VALID);
  EXPECT_EQ(mode_bits(pwd_file()), 0);

  // A registered server asks for an unknown user: 1, and nobody is made.
  LmConnection server;
  ASSERT_TRUE(server.open(lm_->port()));
  register_server(server);
  EXPECT_EQ(set_pw_raw(server, "nobody", "Pw3#", "staff"), 1);
  EXPECT_EQ(users_by_name(pwd_file()).count("nobody"), 0u);
  EXPECT_EQ(decode_users(read_file(pwd_file())).size(), 1u);
}

// A password changes only for the connection that proved the current one,
// or for a registered central server.
TEST_F(LmUsers, SetUserPwInfoNeedsTheOldPassword)
{
  ASSERT_TRUE(start());
  ASSERT_EQ(store_users({entry("dave", "Dave1!", "staff"), entry("erin", "Erin1!", "staff"),
                         entry("lockd", "Lock1!", "staff", 0, 0, 1)}),
            0);
  struct row_t {
    const char *name;
    std::function<void(LmConnection &asker, LmConnection &other)> before;
    const char *user;
    int answer;
  };
  const row_t rows[] = {
    {"no validation", [](LmConnection &, LmConnection &) {}, "dave", 1},
    {"another user validated",
     [](LmConnection &a, LmConnection &) { EXPECT_EQ(validate_raw(a, "erin", "Erin1!"), 0); }, "dave", 1},
    {"wrong password", [](LmConnection &a, LmConnection &) { EXPECT_EQ(validate_raw(a, "dave", "nope"), 2); },
     "dave", 1},
    {"right, then wrong",
     [](LmConnection &a, LmConnection &) {
       EXPECT_EQ(validate_raw(a, "dave", "Dave1!"), 0);
       EXPECT_EQ(validate_raw(a, "dave", "nope"), 2);
     },
     "dave", 1},
    {"validated on another connection",
     [](LmConnection &, LmConnection &o) { EXPECT_EQ(validate_raw(o, "dave", "Dave1!"), 0); }, "dave", 1},
    {"locked with a wrong password",
     [](LmConnection &a, LmConnection &) { EXPECT_EQ(validate_raw(a, "lockd", "nope"), 4); }, "lockd", 1},
    {"locked with the right password",
     [](LmConnection &a, LmConnection &) { EXPECT_EQ(validate_raw(a, "lockd", "Lock1!"), 4); }, "lockd", 0},
    {"validated", [](LmConnection &a, LmConnection &) { EXPECT_EQ(validate_raw(a, "dave", "Dave1!"), 0); },
     "dave", 0},
    {"registered server", [](LmConnection &a, LmConnection &) { register_server(a); }, "erin", 0},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    LmConnection asker, other;
    ASSERT_TRUE(asker.open(lm_->port()));
    ASSERT_TRUE(other.open(lm_->port()));
    r.before(asker, other);
    const std::string before = users_by_name(pwd_file())[r.user].passwd;
    EXPECT_EQ(set_pw_raw(asker, r.user, "Changed9(", "staff"), r.answer);
    EXPECT_EQ(users_by_name(pwd_file())[r.user].passwd, r.answer == 0 ? "Changed9(" : before);
    // Put it back for the next row.
    ASSERT_EQ(store_users({entry("dave", "Dave1!", "staff"), entry("erin", "Erin1!", "staff"),
                           entry("lockd", "Lock1!", "staff", 0, 0, 1)}),
              0);
  }
  EXPECT_NE(lm_->err().find("SET_USER_PW_INFO refused to ["), std::string::npos) << lm_->err();
}

TEST_F(LmUsers, ValidateUser)
{
  ASSERT_TRUE(start());
  const time_t now = time(nullptr);
  ASSERT_EQ(store_users({entry("ok_user", "Right1!", "staff"), entry("locked", "Right1!", "staff", 0, 0, 1),
                         entry("must", "Right1!", "staff", 0, 0, 0, 1),
                         entry("expired", "Right1!", "staff", now - Day, 30),
                         entry("aging", "Right1!", "staff", now + Day, 30),
                         entry("long", "abcdefghijklmnop", "staff")}),
            0);
  struct row_t {
    const char *user, *passwd;
    int answer;
  };
  const row_t rows[] = {
    {"ok_user", "Right1!", USER_PWD_VALID},       {"ok_user", "Wrong1!", INVALID_PWD},
    {"ok_user", "", INVALID_PWD},                 {"locked", "Wrong1!", ACCT_LOCKED},
    {"locked", "Right1!", ACCT_LOCKED},           {"must", "Right1!", USER_PWD_MUST_CHANGE},
    {"must", "Wrong1!", INVALID_PWD},             {"expired", "Right1!", USER_PWD_MUST_CHANGE},
    {"aging", "Right1!", USER_PWD_VALID},         {"nobody", "Right1!", INVALID_USER},
    {"long", "abcdefghijklmnopQRST", USER_PWD_VALID}, {"long", "abcdefghijklmno", INVALID_PWD},
  };
  LmConnection raw;
  ASSERT_TRUE(raw.open(lm_->port()));
  for (const row_t &r : rows) {
    SCOPED_TRACE(std::string(r.user) + " / " + r.passwd);
    EXPECT_EQ(qn_validate_user(r.user, r.passwd), r.answer);
    // The login manager itself compares 16 characters, whatever arrives.
    EXPECT_EQ(validate_raw(raw, r.user, r.passwd), r.answer);
  }

  char *group = nullptr;
  EXPECT_EQ(qn_user_group("must", &group), 0);
  EXPECT_STREQ(group, "staff");
  free(group);
  group = nullptr;
  EXPECT_EQ(qn_user_group("nobody", &group), 1);
  EXPECT_STREQ(group, "");
  free(group);
  // "guest" is an ordinary name while the file has users.
  EXPECT_EQ(qn_validate_user("guest", "x"), INVALID_USER);
}

TEST_F(LmUsers, GuestOnlyWhenAllowedAndTheFileIsEmpty)
{
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "QUARN_ALLOW_GUEST set" : "QUARN_ALLOW_GUEST unset");
    if (allowed)
      lm_->env().set("QUARN_ALLOW_GUEST", "1");
    write_file(pwd_file(), "");
    ASSERT_TRUE(start());
    EXPECT_EQ(qn_validate_user("guest", "anything"), allowed ? USER_PWD_VALID : INVALID_USER);
    char *group = nullptr;
    EXPECT_EQ(qn_user_group("guest", &group), allowed ? 0 : 1);
    EXPECT_STREQ(group, allowed ? "guest" : "");
    free(group);
    int exists = -1;
    EXPECT_EQ(qn_passwd_file_exists(&exists), 0);
    EXPECT_EQ(exists, 0);
  }
  // With a user in the file the guest rule is off.
  EXPECT_EQ(qn_set_user("someone", "Pw1!", "staff", 0, 0, 0), 0);
  EXPECT_EQ(qn_validate_user("guest", "anything"), INVALID_USER);
}

// A request cut short is a transfer failure: no answer, and the connection
// ends; the login manager serves the others.
TEST_F(LmUsers, MissingItemsGetNoAnswer)
{
  ASSERT_TRUE(start());
  struct row_t {
    const char *name;
    int code;
    int strings;
  };
  const row_t rows[] = {
    {"VALIDATE_USER without its password", VALIDATE_USER, 1},
    {"SET_USER_PW_INFO without its group", SET_USER_PW_INFO, 2},
    {"SET_USER_INFO without its numbers", SET_USER_INFO, 3},
    {"GET_USER_GROUP without its user", GET_USER_GROUP, 0},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    LmConnection c;
    ASSERT_TRUE(c.open(lm_->port()));
    ASSERT_EQ(c.request(r.code), 0);
    for (int i = 0; i < r.strings; i++)
      ASSERT_EQ(c.send_string(scrambled("someone")), 0);
    shutdown(c.sock(), SHUT_WR);
    EXPECT_EQ(c.recv_byte(), -1);
    EXPECT_TRUE(c.closed_by_peer());
  }
  EXPECT_TRUE(wait_until([&] { return lm_->err().find("CHECK_RET in lm_user_requests") != std::string::npos; }))
      << lm_->err();
  EXPECT_EQ(qn_set_user("alive", "Pw1!", "staff", 0, 0, 0), 0);
  EXPECT_EQ(qn_validate_user("alive", "Pw1!"), USER_PWD_VALID);
}

TEST_F(LmUsers, UserList)
{
  ASSERT_TRUE(start());
  EXPECT_EQ(qn_set_user("alice", "Secret1!", "staff", 30, 0, 1), 0);
  EXPECT_EQ(qn_set_user("bob", "Other2@", "devel", 0, 1, 0), 0);
  const std::map<std::string, stored_user> stored = users_by_name(pwd_file());

  // The items as they travel.
  LmConnection c;
  ASSERT_TRUE(c.open(lm_->port()));
  ASSERT_EQ(c.request(QUARN_USER_LIST), 0);
  auto data = [&](int *v) {
    info_type_t nature;
    int32_t n = -1;
    int r = qn_recv_num(c.sock(), &nature, &n);
    *v = n;
    return r == 0 && nature == DATA_RESPONSE;
  };
  auto text = [&] {
    std::string t;
    bool is_null = true;
    EXPECT_EQ(c.recv_null_string(&t, &is_null), 0);
    return t;
  };
  int flag = -1, count = -1;
  ASSERT_TRUE(data(&flag));
  EXPECT_EQ(flag, 0);
  ASSERT_TRUE(data(&count));
  ASSERT_EQ(count, 2);
  struct want_t {
    const char *user;
    int must_change;
    const char *group;
    int aging, locked;
  };
  const want_t want[] = {{"alice", 1, "staff", 30, 0}, {"bob", 0, "devel", 0, 1}};
  for (const want_t &w : want) {
    SCOPED_TRACE(w.user);
    EXPECT_EQ(text(), scrambled(w.user));
    EXPECT_EQ(text(), "");
    int v = -1;
    EXPECT_TRUE(data(&v));
    EXPECT_EQ(v, w.must_change);
    EXPECT_EQ(text(), w.group);
    EXPECT_TRUE(data(&v));
    EXPECT_EQ(v, w.aging);
    EXPECT_TRUE(data(&v));
    EXPECT_EQ(v, w.locked);
    char *date = qn_fmt_time(stored.at(w.user).expiration, "%B %e, %Y");
    EXPECT_EQ(text(), date);
    free(date);
  }
  EXPECT_TRUE(c.quiet());

  // The client's reading of it.
  passwd_list_t *list = nullptr;
  ASSERT_EQ(load_passwd_file_remote(lm_socket(), &list), 0);
  ASSERT_EQ(passwd_list_count(list), 2);
  const passwd_t *alice = find_passwd_entry(list, "alice");
  ASSERT_NE(alice, nullptr);
  EXPECT_STREQ(alice->passwd, "");
  EXPECT_STREQ(alice->group, "staff");
  EXPECT_EQ(alice->num_days, 30);
  EXPECT_EQ(alice->passwd_must_change, 1);
  struct tm day;
  const time_t expiration = static_cast<time_t>(stored.at("alice").expiration);
  localtime_r(&expiration, &day);
  day.tm_hour = day.tm_min = day.tm_sec = 0;
  day.tm_isdst = -1;
  EXPECT_EQ(alice->expiration, mktime(&day));
  const passwd_t *bob = find_passwd_entry(list, "bob");
  ASSERT_NE(bob, nullptr);
  EXPECT_EQ(bob->locked, 1);
  free_passwd_list(&list);

  // A file that cannot be read: the flag 1 alone, and the client says so.
  std::remove(pwd_file().c_str());
  make_dirs(pwd_file());
  ASSERT_EQ(c.request(QUARN_USER_LIST), 0);
  ASSERT_TRUE(data(&flag));
  EXPECT_EQ(flag, 1);
  EXPECT_TRUE(c.quiet());
  model::Capture err(2);
  EXPECT_EQ(load_passwd_file_remote(lm_socket(), &list), 1);
  EXPECT_NE(err.text().find("Couldn't load the passwd file\n"), std::string::npos);
  EXPECT_EQ(list, nullptr);
  // The other requests answer as the file's failure says.
  EXPECT_EQ(qn_validate_user("alice", "Secret1!"), INVALID_USER);
  EXPECT_EQ(qn_set_user("carol", "Pw1!", "staff", 0, 0, 0), 1);
}

// With debugging and a log file, no password appears in anything the login
// manager prints or logs, plain or scrambled.
TEST_F(LmUsers, NoPasswordInOutputOrLog)
{
  const std::string log = u_.tmp + "/lm.log";
  ASSERT_TRUE(start({"-debug", "-log", log}));
  const char *const secrets[] = {"Marker7$pw", "Marker8%pw"};
  EXPECT_EQ(qn_set_user("mallory", secrets[0], "staff", 30, 0, 0), 0);
  EXPECT_EQ(qn_validate_user("mallory", secrets[1]), INVALID_PWD);
  EXPECT_EQ(qn_validate_user("mallory", secrets[0]), USER_PWD_VALID);
  EXPECT_EQ(qn_set_passwd("mallory", secrets[1], "staff"), 0);
  char *group = nullptr;
  EXPECT_EQ(qn_user_group("mallory", &group), 0);
  free(group);
  passwd_list_t *list = nullptr;
  EXPECT_EQ(load_passwd_file_remote(lm_socket(), &list), 0);
  free_passwd_list(&list);
  ASSERT_TRUE(wait_until([&] { return printed().find("send_user_group() group[staff]") != std::string::npos; }))
      << printed();
  const std::string everything = printed() + read_file(log);
  for (const std::string s : secrets) {
    EXPECT_EQ(everything.find(s), std::string::npos) << s;
    EXPECT_EQ(everything.find(scrambled(s)), std::string::npos) << s;
  }
}

// A user who proved the password from another host changes the password but
// not the group; a peer of this host may change both.
TEST_F(LmUsers, PasswordChangeFromAnotherHostKeepsTheGroup)
{
  PrivateNetwork net;
  if (!net.unavailable().empty())
    GTEST_SKIP() << net.unavailable();
  ASSERT_TRUE(start_for_remote(net));
  LmConnection remote;
  ASSERT_TRUE(remote.open_from(net.addresses()[1], net.addresses()[0], lm_->port()));
  EXPECT_EQ(validate_raw(remote, "frank", "Frank1!"), USER_PWD_VALID);
  EXPECT_EQ(set_pw_raw(remote, "frank", "Frank2@", "admins"), 0);
  stored_user frank = users_by_name(pwd_file())["frank"];
  EXPECT_EQ(frank.passwd, "Frank2@");
  EXPECT_EQ(frank.group, "staff");

  LmConnection local;
  ASSERT_TRUE(local.open(lm_->port()));
  EXPECT_EQ(validate_raw(local, "frank", "Frank2@"), USER_PWD_VALID);
  EXPECT_EQ(set_pw_raw(local, "frank", "Frank3#", "admins"), 0);
  frank = users_by_name(pwd_file())["frank"];
  EXPECT_EQ(frank.passwd, "Frank3#");
  EXPECT_EQ(frank.group, "admins");
  // Everything started in the namespace ends before it goes.
  remote.close();
  local.close();
  disconnect_lm();
  lm_->stop();
}

// Failed checks on a connection from another host: each answer waits
// longer than the one before (1, 2, 4, 8, then 10 s), each failure is logged
// with the user and the address (never the password), and the fifth ends
// the connection once its answer has gone. A wait holds nobody else; a
// right password after the waits is proved as always; the login manager's
// own account is not held.
TEST_F(LmUsers, FailedChecksFromAnotherHostWaitLongerAndTheFifthEnds)
{
  PrivateNetwork net;
  if (!net.unavailable().empty())
    GTEST_SKIP() << net.unavailable();
  ASSERT_TRUE(start_for_remote(net));
  LmConnection guesser, user, local;
  ASSERT_TRUE(guesser.open_from(net.addresses()[1], net.addresses()[0], lm_->port()));
  ASSERT_TRUE(user.open_from(net.addresses()[1], net.addresses()[0], lm_->port()));
  ASSERT_TRUE(local.open(lm_->port()));
  // The longest wait is longer than the fixture's receive bound.
  for (LmConnection *c : {&guesser, &user}) {
    timeval tv{60, 0};
    setsockopt(c->sock(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  auto send_check = [](LmConnection &c, const std::string &passwd) {
    return c.request(VALIDATE_USER) == 0 && c.send_string(scrambled("frank")) == 0 &&
           c.send_string(scrambled(passwd)) == 0;
  };
  const int waits[] = {1, 2, 4, 8, 10};
  for (int n = 1; n <= 5; n++) {
    SCOPED_TRACE(n);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(send_check(guesser, "Guess" + std::to_string(n) + "!"));
    // The other connection fails twice beside it, then gives the right one.
    if (n <= 3)
      ASSERT_TRUE(send_check(user, n < 3 ? "Nope" + std::to_string(n) + "!" : "Frank1!"));
    if (n == 4) {
      // The answer held for 8 s holds nobody else: a client of this host
      // is answered while it is still on its way.
      int t = -1;
      ASSERT_EQ(local.request(SERVER_TIME), 0);
      ASSERT_EQ(local.recv_num(&t), 0);
      EXPECT_GT(t, 0);
      pollfd p{guesser.sock(), POLLIN, 0};
      EXPECT_EQ(poll(&p, 1, 0), 0) << "the held answer came first";
    }
    int answer = -1;
    ASSERT_EQ(guesser.recv_num(&answer), 0);
    EXPECT_EQ(answer, INVALID_PWD);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_GE(waited, waits[n - 1] * 1000 - 5);
    EXPECT_NE(printed().find("VALIDATE_USER: failed password check " + std::to_string(n) +
                             " of 5 for user [frank] from [" + net.addresses()[1] + "]"),
              std::string::npos)
        << printed();
    EXPECT_NE(printed().find("; the answer waits " + std::to_string(waits[n - 1]) + " s"), std::string::npos);
    if (n <= 3) {
      ASSERT_EQ(user.recv_num(&answer), 0);
      EXPECT_EQ(answer, n < 3 ? INVALID_PWD : USER_PWD_VALID);
    }
  }
  EXPECT_TRUE(guesser.closed_by_peer());
  EXPECT_NE(printed().find("closing socket [" + std::to_string(guesser.welcome()) + "] from [" +
                           net.addresses()[1] + "] after 5 failed password checks"),
            std::string::npos)
      << printed();
  // The proved user goes on: the password is changed.
  EXPECT_EQ(set_pw_raw(user, "frank", "Frank2@", "staff"), 0);
  EXPECT_EQ(users_by_name(pwd_file())["frank"].passwd, "Frank2@");

  // This host's own account: its failures are neither held nor counted.
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(validate_raw(local, "frank", "Local" + std::to_string(i)), INVALID_PWD);
  int t = -1;
  ASSERT_EQ(local.request(SERVER_TIME), 0);
  EXPECT_EQ(local.recv_num(&t), 0);
  size_t lines = 0;
  for (size_t at = printed().find(" of 5 for user ["); at != std::string::npos;
       at = printed().find(" of 5 for user [", at + 1))
    lines++;
  EXPECT_EQ(lines, 7u);
  for (const char *secret : {"Guess1!", "Guess5!", "Nope1!", "Frank1!", "Local0"})
    EXPECT_EQ(printed().find(secret), std::string::npos) << secret;
  guesser.close();
  user.close();
  local.close();
  disconnect_lm();
  lm_->stop();
}
