// pwfile_upgrade: the dialogue at a terminal, the client runs it makes for
// the records of an old password file, its refusals, bad old files, and the
// whole conversion against the real client and login manager.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client_server.h"
#include "passwd_upgrade.h"
#include "pty_session.h"
#include "qn_cipher.h"
#include "qn_lm_fixture.h"
#include "qn_passwd.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

const char Key[] = "0f1e2d3c4b5a6978";
const char Backup_refusal[] = "\nPlease return after you have made the backup copy. It's very important!\n\n";
const char No_client[] = "\nI can't seem to locate the Quarn executable. Please try again.\n";
const char Not_sure[] = "\nOkay, it's best to be sure.\n";
const char Too_long[] = "\nThat answer is too long (at most 99 characters).\n";

old_pwd_entry_t entry(const std::string &user, const std::string &password, const std::string &group,
                      int expiration, int lock, int aging, int must_change)
{
  old_pwd_entry_t e{};
  strncpy(e.user, user.c_str(), sizeof e.user - 1);
  strncpy(e.password, password.c_str(), sizeof e.password - 1);
  strncpy(e.group, group.c_str(), sizeof e.group - 1);
  e.expiration = expiration;
  e.lock = lock;
  e.aging = aging;
  e.must_change = must_change;
  return e;
}

// The key the old files of these tests are written under.
BLOWFISH_KEY test_key()
{
  setenv("QUARN_CIPHER_KEY", Key, 1);
  BLOWFISH_KEY key;
  EXPECT_EQ(credential_key(&key), 0);
  return key;
}

std::string old_records(const std::vector<old_pwd_entry_t> &entries)
{
  const BLOWFISH_KEY key = test_key();
  std::string bytes;
  for (const old_pwd_entry_t &e : entries) {
    unsigned char rec[OLD_PWD_RECORD_SIZE];
    EXPECT_EQ(encode_old_pwd_entry(&key, &e, rec), 0);
    bytes.append(reinterpret_cast<const char *>(rec), sizeof rec);
  }
  return bytes;
}

// A record whose name deciphers empty (the converter cannot make one).
std::string nameless_record()
{
  const BLOWFISH_KEY key = test_key();
  unsigned char rec[OLD_PWD_RECORD_SIZE] = {};
  memcpy(rec + 16, "Hidden1!", 8);
  for (int b = 0; b < 32; b += 8)
    blowfishEncrypt(&key, rec + b);
  memcpy(rec + 33, "dev", 3);
  return std::string(reinterpret_cast<const char *>(rec), sizeof rec);
}

int mode_of(const std::string &path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

class PwfileUpgrade : public ::testing::Test {
 protected:
  void SetUp() override
  {
    make_dirs(lm_dir_, 0700);
    make_dirs(client_dir_);
    make_dirs(dir_.file("empty"));
    ASSERT_EQ(symlink(bin("qn_record_quarn").c_str(), (client_dir_ + "/quarn").c_str()), 0);
    env_.set("QUARN_CIPHER_KEY", Key).set("QN_RECORD_FILE", record_);
  }

  void old_file(const std::string &bytes) { write_file(pwd_file_, bytes, 0); }

  RunResult answer(const std::vector<std::string> &lines)
  {
    std::string input;
    for (const std::string &l : lines)
      input += l + "\n";
    return run({bin("pwfile_upgrade")}, env_, 30000, input);
  }

  TempDir dir_{"qnpwup"};
  const std::string lm_dir_ = dir_.file("Quarn_lm");
  const std::string client_dir_ = dir_.file("client");
  const std::string pwd_file_ = lm_dir_ + "/qn_pwd_file";
  const std::string record_ = dir_.file("record");
  Env env_;
};

TEST_F(PwfileUpgrade, ConvertsEveryRecordThroughTheClientAtATerminal)
{
  old_file(old_records({entry("sixteencharuser1", "Sixteen-chars-p1", "group16charsXYZW", 1700000000, 1, 30, 0),
                        entry("bob", "pw2", "dev", 0, 0, 0, 1)}));
  PtySession t({bin("pwfile_upgrade")}, env_);
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.expect("\033[H\033[2J"));
  const char *const box[] = {
      "***************************************************************************\n",
      "*                                                                         *\n",
      "*                        CAUTION!!                                        *\n",
      "* This program will convert the old 32 bit qn_pwd_file to the new 64 bit  *\n",
      "* format. It will NOT update the passwords. Your old passwords will still *\n",
      "* work. But unless you have made a backup there is no way to go back to   *\n",
      "* a 32 bit version once complete.                                         *\n",
      "***************************************************************************\n\n",
  };
  for (const char *line : box)
    ASSERT_TRUE(t.expect(line)) << line << t.transcript();
  ASSERT_TRUE(t.expect("Let's begin.\n\nHave you made an emergency backup [i.e. not in Quarn_lm]?\nEnter Y or N: "))
      << t.transcript();
  t.type("Y\n");
  ASSERT_TRUE(t.expect("Okay cool! Enter the full path of your Quarn_lm directory [i.e. /home/qnadmin/Quarn_lm]\n"))
      << t.transcript();
  t.type(lm_dir_ + "\n");
  ASSERT_TRUE(t.expect("Got the file! We're just about ready to go.\nNow I need to know the full path to the 'quarn' "
                       "executable [i.e. /home/qnadmin/Quarn/bin]\n"))
      << t.transcript();
  t.type(" " + client_dir_ + " \n");
  ASSERT_TRUE(t.expect("**** Just a few things first before I execute the conversion. Make sure that:\n"));
  ASSERT_TRUE(t.expect("     1. You made a backup of the qn_pwd_file\n"));
  ASSERT_TRUE(t.expect("Enter Y or N: ")) << t.transcript();
  t.type("  Yes\n");
  ASSERT_TRUE(t.wait());
  EXPECT_EQ(t.exit_status(), 0) << t.transcript();

  // The aging days, lock and must-change flags, then the expiration; the
  // password only on standard input.
  EXPECT_EQ(read_file(record_),
            "[upgrade_password_file] [sixteencharuser1] [group16charsXYZW] [30] [1] [0] [1700000000] "
            "stdin=[Sixteen-chars-p1\\n]\n"
            "[upgrade_password_file] [bob] [dev] [0] [0] [1] [0] stdin=[pw2\\n]\n");
  EXPECT_EQ(t.transcript().find("Sixteen-chars-p1"), std::string::npos);
  EXPECT_EQ(mode_of(pwd_file_ + ".old"), 0400);
  EXPECT_FALSE(file_exists(pwd_file_));
}

TEST_F(PwfileUpgrade, RefusalsLeaveThePasswordFileAndEndWithZero)
{
  const std::string long_answer = "Y" + std::string(299, 'e');
  struct row_t {
    const char *name;
    std::vector<std::string> answers;
    std::string message;
    bool moved; // the file stays under its old name
  };
  const row_t rows[] = {
      {"lower-case y at the backup question", {"y"}, Backup_refusal, false},
      {"no answer at all", {}, Backup_refusal, false},
      {"an answer of 300 characters", {long_answer}, std::string(Too_long) + Backup_refusal, false},
      {"a wrong directory",
       {"Y", dir_.file("nowhere")},
       "\nCan't find the file at " + dir_.file("nowhere") + "/qn_pwd_file\nPlease check the path and try again\n\n",
       false},
      {"a directory holding blanks", {"Y", lm_dir_ + " x"}, "\nPlease give the path as one word without blanks.\n\n",
       false},
      {"a directory of 300 characters", {"Y", "/" + std::string(299, 'd')}, Too_long, false},
      {"no executable quarn", {"Y", lm_dir_, dir_.file("empty")}, No_client, false},
      {"a client directory holding blanks",
       {"Y", lm_dir_, client_dir_ + " x"},
       "\nPlease give the path as one word without blanks.\n\n",
       false},
      {"N at the last question", {"Y", lm_dir_, client_dir_, "N"}, Not_sure, false},
      {"lower-case y at the last question", {"Y", lm_dir_, client_dir_, "yes"}, Not_sure, false},
  };
  const std::string bytes = old_records({entry("alice", "Alice-pw1", "dev", 0, 0, 0, 0)});
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    old_file(bytes);
    RunResult r = answer(row.answers);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(row.message), std::string::npos) << r.out;
    EXPECT_EQ(read_file(pwd_file_), bytes);
    EXPECT_EQ(mode_of(pwd_file_), 0);
    EXPECT_FALSE(file_exists(pwd_file_ + ".old"));
    EXPECT_FALSE(file_exists(record_));
  }
}

TEST_F(PwfileUpgrade, AnOldFileOfAnEarlierRunIsNeverOverwritten)
{
  const std::string earlier = old_records({entry("alice", "Alice-pw1", "dev", 0, 0, 0, 0)});
  write_file(pwd_file_ + ".old", earlier, 0400);
  old_file("current layout");
  RunResult r = answer({"Y", lm_dir_, client_dir_, "Y"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\n" + pwd_file_ + ".old is there already. Move it away and try again.\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read_file(pwd_file_ + ".old"), earlier);
  EXPECT_EQ(read_file(pwd_file_), "current layout");
  EXPECT_EQ(mode_of(pwd_file_), 0);
  EXPECT_FALSE(file_exists(record_));
}

// A record that does not decipher into a user (written under another key,
// damaged, or with no name) is left out with its number and nothing of its
// bytes shown; a cut last record likewise. The others are converted, and the
// run ends with 1 when anything was left out.
TEST_F(PwfileUpgrade, BadRecordsAreLeftOutAndTheRestConverted)
{
  struct row_t {
    const char *name;
    std::string bytes;
    std::string record;
    std::string message;
    int status;
  };
  const old_pwd_entry_t carol_entry = entry("carol", "Carol#123", "qa", 0, 0, 7, 0);
  const std::string carol = old_records({carol_entry});
  const std::string carol_run = "[upgrade_password_file] [carol] [qa] [7] [0] [0] [0] stdin=[Carol#123\\n]\n";
  // Three records of another installation's key, as the attack found them.
  setenv("QUARN_CIPHER_KEY", "8899aabbccddeeff", 1);
  BLOWFISH_KEY other;
  ASSERT_EQ(credential_key(&other), 0);
  std::string foreign;
  for (const char *user : {"alice", "bobby", "chuck"}) {
    unsigned char rec[OLD_PWD_RECORD_SIZE];
    old_pwd_entry_t e = entry(user, "Secret#12", "dev", 0, 0, 0, 0);
    ASSERT_EQ(encode_old_pwd_entry(&other, &e, rec), 0);
    foreign.append(reinterpret_cast<const char *>(rec), sizeof rec);
  }
  std::string damaged = carol;
  for (int i = 3; i < 13; i++)
    damaged[static_cast<size_t>(i)] = static_cast<char>(damaged[static_cast<size_t>(i)] ^ 0x5a);
  const std::string left_out = " does not decipher (was the file written under another QUARN_CIPHER_KEY, or is it "
                               "damaged?); it is left out.\n";
  const row_t rows[] = {
      {"an empty file", "", "", "", 0},
      {"a last record cut short", carol + std::string(10, 'x'), carol_run,
       " ends in 10 bytes that are no whole record; they are left out.\n", 1},
      {"a name that deciphers empty", nameless_record() + carol, carol_run, std::string("Record 1") + left_out, 1},
      {"records of another key", foreign + carol,
       carol_run, "Record 1" + left_out + "Record 2" + left_out + "Record 3" + left_out, 1},
      {"a damaged record", carol + damaged, carol_run, "Record 2" + left_out, 1},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    unlink(record_.c_str());
    unlink((pwd_file_ + ".old").c_str());
    old_file(row.bytes);
    RunResult r = answer({"Y", lm_dir_, client_dir_, "Y"});
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_NE(r.out.find(row.message), std::string::npos) << r.out;
    for (unsigned char c : r.out)
      EXPECT_TRUE(c == '\n' || c == '\033' || (c >= 0x20 && c < 0x7f)) << "a byte " << int(c) << " shown";
    EXPECT_EQ(file_exists(record_) ? read_file(record_) : "", row.record);
    EXPECT_EQ(read_file(pwd_file_ + ".old"), row.bytes);
    EXPECT_EQ(mode_of(pwd_file_ + ".old"), 0400);
  }
}

// The whole road: the real client re-adds every user through the real
// login manager, which writes the current password file.
TEST(PwfileUpgradeWithLoginManager, EveryUserKeepsPasswordGroupAgingLockAndMustChange)
{
  TempUniverse u;
  LoginManager lm(u);
  lm.env().set("QUARN_CIPHER_KEY", Key);
  ASSERT_TRUE(lm.start()) << lm.err();
  Env env = u.env();
  env.set("QUARN_CIPHER_KEY", Key);
  ASSERT_EQ(symlink(bin("quarn").c_str(), (u.home + "/bin/quarn").c_str()), 0);
  const std::string pwd_file = u.license + "/qn_pwd_file";
  write_file(pwd_file, old_records({entry("sixteencharuser1", "Sixteen-chars-p1", "group16charsXYZW", 0, 0, 30, 0),
                                    entry("bob", "Bobpass1!", "dev", 1700000000, 1, 0, 0),
                                    entry("carol", "Carol#123", "qa", 0, 0, 0, 1)}),
             0);

  RunResult r = run({bin("pwfile_upgrade")}, env, 60000, "Y\n" + u.license + "\n" + u.home + "/bin\nY\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(mode_of(pwd_file + ".old"), 0400);

  struct user_t {
    const char *name, *password, *group;
    const char *must_change, *days, *locked;
    int validation;
  } const users[] = {
      {"sixteencharuser1", "Sixteen-chars-p1", "group16charsXYZW", "No", "30", "No", USER_PWD_VALID},
      {"bob", "Bobpass1!", "dev", "No", "ALWAYS VALID", "Yes", ACCT_LOCKED},
      {"carol", "Carol#123", "qa", "Yes", "ALWAYS VALID", "No", USER_PWD_MUST_CHANGE},
  };
  for (const user_t &user : users) {
    SCOPED_TRACE(user.name);
    RunResult info = run({bin("quarn"), "user_info", user.name}, env);
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find(std::string("\t Group: ") + user.group + "\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(std::string("\t Force user to change password at next login: ") + user.must_change),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find(std::string("\t Number of days the password is valid: ") + user.days + "\n"),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find(std::string("\t Locked: ") + user.locked + "\n"), std::string::npos) << info.out;

    LmConnection c;
    std::string name = user.name, password = user.password;
    encrypt_socket_data(name.data(), static_cast<int>(name.size()));
    encrypt_socket_data(password.data(), static_cast<int>(password.size()));
    int answer = -1;
    ASSERT_TRUE(c.open(lm.port()));
    ASSERT_EQ(c.request(VALIDATE_USER), 0);
    ASSERT_EQ(c.send_string(name), 0);
    ASSERT_EQ(c.send_string(password), 0);
    ASSERT_EQ(c.recv_num(&answer), 0);
    EXPECT_EQ(answer, user.validation);
  }
}

} // namespace
