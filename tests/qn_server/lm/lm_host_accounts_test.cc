// Password modes that trust the host's accounts: the login manager checks a
// password with the host's exec service (a stand-in on loopback,
// tests/progs/qn_exec_service.cc, which checks the host's own accounts) and
// takes the account's primary group. The tests make a throwaway account and
// so need root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "qn_lm_connect.h"
#include "qn_passwd.h"
#include "qn_test_support.h"
#include "users_fixture.h"

using namespace qntest;
using namespace users;

namespace {

const char Account_password[] = "Host7&pass";
const char Useradd[] = "/usr/sbin/useradd";
const char Userdel[] = "/usr/sbin/userdel";
const char Chpasswd[] = "/usr/sbin/chpasswd";

// An account of this host for one test, in the group "users".
class HostAccount {
 public:
  HostAccount()
  {
    static int serial = 0;
    name_ = "qnx" + std::to_string(getpid() % 100000) + "_" + std::to_string(serial++);
    RunResult add = run({Useradd, "-M", "-N", "-g", "users", "-s", "/usr/sbin/nologin", name_}, Env(), 30000);
    if (add.status != 0) {
      error_ = "useradd: " + add.err;
      return;
    }
    made_ = true;
    RunResult pw = run({Chpasswd}, Env(), 30000, name_ + ":" + Account_password + "\n");
    if (pw.status != 0)
      error_ = "chpasswd: " + pw.err;
  }
  ~HostAccount()
  {
    if (made_)
      run({Userdel, name_}, Env(), 30000);
  }
  HostAccount(const HostAccount &) = delete;
  HostAccount &operator=(const HostAccount &) = delete;
  const std::string &name() const { return name_; }
  const std::string &error() const { return error_; }

 private:
  std::string name_;
  std::string error_;
  bool made_ = false;
};

class LmHostAccounts : public UsersTest {
 protected:
  void SetUp() override
  {
    if (geteuid() != 0 || access(Useradd, X_OK) != 0 || access(Chpasswd, X_OK) != 0)
      GTEST_SKIP() << "needs root and the shadow tools to make a host account";
    UsersTest::SetUp();
    account_ = std::make_unique<HostAccount>();
    ASSERT_EQ(account_->error(), "");
  }
  void TearDown() override
  {
    if (exec_ != nullptr)
      exec_->stop();
    UsersTest::TearDown();
  }
  // The exec service on a port of our own, named to the login manager.
  void start_exec_service()
  {
    exec_ = std::make_unique<Process>(std::vector<std::string>{bin("qn_exec_service"), std::to_string(ports_.base())},
                                      Env());
    ASSERT_TRUE(exec_->start());
    ASSERT_TRUE(exec_->wait_for_out("listening\n"));
    lm_->env().set("QUARN_EXEC_PORT", std::to_string(ports_.base()));
  }
  const std::string &account() const { return account_->name(); }
  std::string group_of(const std::string &user)
  {
    char *group = nullptr;
    qn_user_group(user.c_str(), &group);
    std::string out = group != nullptr ? group : "(null)";
    free(group);
    return out;
  }

  PortBlock ports_{4};
  std::unique_ptr<HostAccount> account_;
  std::unique_ptr<Process> exec_;
};

} // namespace

TEST_F(LmHostAccounts, LocalPasswordFileMode)
{
  start_exec_service();
  ASSERT_EQ(store_users({entry("fileonly", "File1!", "staff")}), 0);
  ASSERT_TRUE(start({"-p", "-debug"}));
  int mode = -1;
  EXPECT_EQ(qn_pwd_mode(&mode), 0);
  EXPECT_EQ(mode, USE_LOCAL_PASSWORD_FILE);

  EXPECT_EQ(qn_validate_user(account().c_str(), Account_password), USER_PWD_VALID);
  EXPECT_EQ(qn_validate_user(account().c_str(), "Wrong7&pass"), INVALID_PWD);
  EXPECT_EQ(qn_validate_user("qnnoaccount", Account_password), INVALID_USER);
  // The password file is not consulted at all.
  EXPECT_EQ(qn_validate_user("fileonly", "File1!"), INVALID_USER);
  EXPECT_EQ(group_of(account()), "users");
  EXPECT_EQ(group_of("fileonly"), "");

  // The service was asked with the site's command, and saw no other users.
  // It logs a request after answering it: wait for its lines.
  const std::string asked_as = "user " + account() + " command " + u_.home + "/scripts/qn_pwd & ";
  EXPECT_TRUE(exec_->wait_for_out(asked_as + "accepted")) << exec_->out();
  EXPECT_TRUE(exec_->wait_for_out(asked_as + "refused")) << exec_->out();
  EXPECT_EQ(exec_->out().find("qnnoaccount"), std::string::npos);
  for (const char *secret : {Account_password, "Wrong7&pass"})
    EXPECT_EQ(printed().find(secret), std::string::npos) << secret;
}

TEST_F(LmHostAccounts, BothPasswordFilesMode)
{
  start_exec_service();
  // The file holds the account too, with a password the host refuses.
  ASSERT_EQ(store_users({entry("fileonly", "File1!", "staff"), entry(account().c_str(), "FileSide1!", "staff")}), 0);
  write_file(u_.license + "/License.conf", "LOCAL_AND_QUARN_PASSWORD_FILES\n");
  ASSERT_TRUE(start());
  int mode = -1;
  EXPECT_EQ(qn_pwd_mode(&mode), 0);
  EXPECT_EQ(mode, USE_BOTH_PASSWORD_FILES);

  EXPECT_EQ(qn_validate_user(account().c_str(), Account_password), USER_PWD_VALID);
  EXPECT_EQ(qn_validate_user(account().c_str(), "FileSide1!"), INVALID_PWD);
  EXPECT_EQ(qn_validate_user("fileonly", "File1!"), USER_PWD_VALID);
  EXPECT_EQ(qn_validate_user("fileonly", "Nope1!"), INVALID_PWD);
  EXPECT_EQ(qn_validate_user("qnnoaccount", "File1!"), INVALID_USER);
  EXPECT_EQ(group_of(account()), "users");
  EXPECT_EQ(group_of("fileonly"), "staff");
}

TEST_F(LmHostAccounts, ServiceNotListening)
{
  for (const char *option : {"-p", "-P"}) {
    SCOPED_TRACE(option);
    // Nothing listens on the block's port.
    lm_->env().set("QUARN_EXEC_PORT", std::to_string(ports_.base() + 1));
    ASSERT_TRUE(start({option}));
    EXPECT_EQ(qn_validate_user(account().c_str(), Account_password), INVALID_INPUT);
    EXPECT_TRUE(wait_until([&] {
      return lm_->err().find("Unable to find [exec] service!\n ...Unable to use rexec for user [" + account() +
                             "].\n") != std::string::npos;
    })) << lm_->err();
  }
}

TEST_F(LmHostAccounts, ServiceThatNeverAnswers)
{
  // It accepts connections and says nothing.
  HeldPort silent(ports_.base() + 2, true);
  ASSERT_TRUE(silent.ok());
  lm_->env().set("QUARN_EXEC_PORT", std::to_string(ports_.base() + 2));
  ASSERT_TRUE(start({"-p"}));
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(qn_validate_user(account().c_str(), Account_password), INVALID_INPUT);
  const auto waited = std::chrono::steady_clock::now() - begin;
  // The login manager gave up on its own, before the client's wait.
  EXPECT_LT(waited, std::chrono::seconds(QN_PASSWD_WAIT_DEFAULT));
  EXPECT_NE(lm_->err().find(" ...Unable to use rexec for user [" + account() + "].\n"), std::string::npos)
      << lm_->err();
  // And serves again.
  int mode = -1;
  EXPECT_EQ(qn_pwd_mode(&mode), 0);
  EXPECT_EQ(mode, USE_LOCAL_PASSWORD_FILE);
}
