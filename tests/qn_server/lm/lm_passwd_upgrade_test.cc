// The login manager converts the two older password files once, at start.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "qn_passwd.h"
#include "qn_test_support.h"
#include "users_fixture.h"

using namespace qntest;
using namespace users;

namespace {

const int Day = 86400;

// A 51-byte record: name, password with each of its 16 bytes rotated right
// by 2 bits, group; each field zero-padded to 17 bytes.
std::string old_record(const std::string &user, const std::string &passwd, const std::string &group)
{
  // The 17th byte stays zero because the loop stops at 16, so a longer password is cut there. Zero
  // padding is the same rotated or not.
  std::string pw(17, '\0');
  for (size_t i = 0; i < passwd.size() && i < 16; i++) {
    auto c = static_cast<unsigned char>(passwd[i]);
    // The two low bits wrap round to the top: 'O' is 0x4F, 0x4F >> 2 gives 0x13, the shift left by
    // 6 leaves 0xC0 in the byte, and the result is 0xD3.
    pw[i] = static_cast<char>(static_cast<unsigned char>((c >> 2) | (c << 6)));
  }
  // The text must not exceed 17 bytes: the subtraction is unsigned and would wrap to a huge
  // length.
  auto field = [](const std::string &t) { return t + std::string(17 - t.size(), '\0'); };
  return field(user) + pw + field(group);
}

// A 37-byte text record: name and group blank-padded to 16, aging text,
// lock byte, line end.
std::string ad_record(const std::string &user, const std::string &group, const std::string &aging, char lock)
{
  auto field = [](const std::string &t) { return t + std::string(16 - t.size(), ' '); };
  // The record comes to 37 bytes only when aging is exactly three characters: 16 + 16 + 3 + 1 + 1.
  return field(user) + field(group) + aging + lock + "\n";
}

class LmPasswdUpgrade : public UsersTest {};

} // namespace

TEST_F(LmPasswdUpgrade, OldestFormBecomesUsers)
{
  // This user exists before the start, so the old file's record of the same name, with another
  // password and group, meets a current one.
  ASSERT_EQ(store_users({entry("known", "Kept1!", "staff")}), 0);
  // A last record cut short is left out.
  write_file(u_.license + "/qn_passwd", old_record("olduser", "OldPass1!", "devel") +
                                            old_record("known", "Other1!", "devel") +
                                            old_record("second", "Second2@", "ops") + std::string(10, 'x'));
  ASSERT_TRUE(start());
  const std::string out = lm_->out();
  EXPECT_NE(out.find("\nUpgrading the Quarn Password file (qn_passwd).\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\tolduser         \t\t[ UPDATED ]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\tknown           \t\t[ UP TO DATE ]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\tsecond          \t\t[ UPDATED ]\n"), std::string::npos) << out;
  // The ten stray bytes after the three 51-byte records are reported, yet the start succeeds and
  // the whole records are converted.
  EXPECT_NE(lm_->err().find("not a whole record"), std::string::npos) << lm_->err();
  EXPECT_FALSE(file_exists(u_.license + "/qn_passwd"));
  EXPECT_TRUE(file_exists(u_.license + "/qn_passwd.bak"));

  EXPECT_EQ(qn_validate_user("olduser", "OldPass1!"), USER_PWD_VALID);
  EXPECT_EQ(qn_validate_user("second", "Second2@"), USER_PWD_VALID);
  // The current entry wins over the old file's: the password is still Kept1!, not Other1!, and the
  // group below is still staff, not devel.
  EXPECT_EQ(qn_validate_user("known", "Kept1!"), USER_PWD_VALID);
  auto users = users_by_name(pwd_file());
  EXPECT_EQ(users.size(), 3u);
  EXPECT_EQ(users["olduser"].group, "devel");
  EXPECT_EQ(users["known"].group, "staff");
  // The 51-byte record has no aging field, so a converted user gets no expiry period and need not
  // change the password.
  EXPECT_EQ(users["olduser"].num_days, 0);
  EXPECT_EQ(users["olduser"].must_change, 0);
}

TEST_F(LmPasswdUpgrade, TextFormBecomesUsersThatMustChange)
{
  // The aging texts cover a usable number, a text that is no number, and a number that is refused;
  // both bad ones become 0 and their users are still converted.
  write_file(u_.license + "/qNAduSrs",
             ad_record("alice", "staff", "030", '1') + ad_record("bravo", "ops", "abc", '0') +
                 ad_record("charlie", "ops", "999", '0') + "xyz");
  ASSERT_TRUE(start({"-debug"}));
  const std::string out = printed();
  EXPECT_NE(out.find("\nUpgrading the Quarn Password file (quarn_password_file).\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\talice           \t\t[ UPDATED ]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Invalid aging detected at [abc days] changing to 0"), std::string::npos) << out;
  EXPECT_NE(out.find("Invalid aging detected at [999 days] changing to 0"), std::string::npos) << out;
  EXPECT_NE(lm_->err().find("not a whole record"), std::string::npos) << lm_->err();
  EXPECT_FALSE(file_exists(u_.license + "/qNAduSrs"));
  EXPECT_TRUE(file_exists(u_.license + "/qNAduSrs.BAK"));

  auto users = users_by_name(pwd_file());
  ASSERT_EQ(users.size(), 3u);
  const stored_user &alice = users["alice"];
  // The text record holds no password, so the user name becomes the first one, and must_change
  // makes the user replace it.
  EXPECT_EQ(alice.passwd, "alice");
  EXPECT_EQ(alice.group, "staff");
  EXPECT_EQ(alice.num_days, 30);
  EXPECT_EQ(alice.locked, 1);
  EXPECT_EQ(alice.must_change, 1);
  // Aging "030" puts the expiry 30 * 86400 = 2592000 seconds after the conversion; the 60 seconds
  // allow for the time between that and this check.
  EXPECT_NEAR(static_cast<double>(alice.expiration), static_cast<double>(time(nullptr) + 30 * Day), 60);
  EXPECT_EQ(users["bravo"].num_days, 0);
  EXPECT_EQ(users["bravo"].locked, 0);
  EXPECT_EQ(users["charlie"].num_days, 0);
  EXPECT_EQ(qn_validate_user("bravo", "bravo"), USER_PWD_MUST_CHANGE);
}

TEST_F(LmPasswdUpgrade, TextFormBesideAPasswordFileIsOnlyRenamed)
{
  // Unlike in the test above, a password file already exists here, and that alone keeps alice's
  // valid record from being converted.
  ASSERT_EQ(store_users({entry("known", "Kept1!", "staff")}), 0);
  const std::string before = read_file(pwd_file());
  write_file(u_.license + "/qNAduSrs", ad_record("alice", "staff", "030", '1'));
  ASSERT_TRUE(start());
  EXPECT_EQ(lm_->out().find("[ UPDATED ]"), std::string::npos) << lm_->out();
  EXPECT_FALSE(file_exists(u_.license + "/qNAduSrs"));
  EXPECT_TRUE(file_exists(u_.license + "/qNAduSrs.BAK"));
  // The whole file is compared, so a rewrite that changed even one byte of the known user's entry
  // would show.
  EXPECT_EQ(read_file(pwd_file()), before);
  EXPECT_EQ(qn_validate_user("alice", "alice"), INVALID_USER);
}
