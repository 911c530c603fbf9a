#ifndef LM_USERS_FIXTURE_H
#define LM_USERS_FIXTURE_H

// Shared by the login manager's user tests: the real login manager with a
// credential key of its own, the library's login-manager connection to it,
// the password file decoded byte by byte, and raw requests with scrambled
// user names and passwords.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client_server.h"
#include "passwd_file.h"
#include "qn_cipher.h"
#include "qn_dirs.h"
#include "qn_lm_connect.h"
#include "qn_lm_fixture.h"
#include "qn_test_support.h"

namespace users {

// The installation key the tests use; records must decipher under it only.
const char Key[] = "0f1e2d3c4b5a6978";

// One record of the password file, read by offset.
struct stored_user {
  std::string user, passwd, group;
  int64_t expiration = 0;
  int32_t locked = 0, num_days = 0, must_change = 0;
};

inline uint64_t le(const std::string &bytes, size_t at, int n)
{
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; i--)
    v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// The records of a password file's bytes; the credential deciphered with
// the key in this process's QUARN_CIPHER_KEY.
inline std::vector<stored_user> decode_users(const std::string &bytes)
{
  std::vector<stored_user> out;
  for (size_t at = 0; at + 70 <= bytes.size(); at += 70) {
    stored_user u;
    tEncyptedCredential credential;
    memcpy(credential.encryptUsernamePasswd, bytes.data() + at, 33);
    char name[17], passwd[17];
    decrypt_data(&credential, name, passwd);
    u.user = name;
    u.passwd = passwd;
    u.group = std::string(bytes.data() + at + 33, strnlen(bytes.data() + at + 33, 17));
    u.expiration = static_cast<int64_t>(le(bytes, at + 50, 8));
    u.locked = static_cast<int32_t>(le(bytes, at + 58, 4));
    u.num_days = static_cast<int32_t>(le(bytes, at + 62, 4));
    u.must_change = static_cast<int32_t>(le(bytes, at + 66, 4));
    out.push_back(u);
  }
  return out;
}

inline std::map<std::string, stored_user> users_by_name(const std::string &path)
{
  std::map<std::string, stored_user> out;
  for (const stored_user &u : decode_users(qntest::read_file(path)))
    out[u.user] = u;
  return out;
}

inline int mode_bits(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// A user name or password as a sender puts it on the wire.
inline std::string scrambled(std::string text)
{
  encrypt_socket_data(text.data(), static_cast<int>(text.size()));
  return text;
}

// VALIDATE_USER on a raw connection, the text sent as given (no cut at 16).
inline int validate_raw(qntest::LmConnection &c, const std::string &user, const std::string &passwd)
{
  int answer = -1;
  if (c.request(VALIDATE_USER) != 0 || c.send_string(scrambled(user)) != 0 ||
      c.send_string(scrambled(passwd)) != 0 || c.recv_num(&answer) != 0)
    return -1;
  return answer;
}

inline int set_pw_raw(qntest::LmConnection &c, const std::string &user, const std::string &passwd,
                      const std::string &group)
{
  int answer = -1;
  if (c.request(SET_USER_PW_INFO) != 0 || c.send_string(scrambled(user)) != 0 ||
      c.send_string(scrambled(passwd)) != 0 || c.send_string(group) != 0 || c.recv_num(&answer) != 0)
    return -1;
  return answer;
}

// Stores users straight into the file of this process's license directory.
inline int store_users(const std::vector<passwd_t> &entries)
{
  passwd_list_t *list = nullptr;
  for (const passwd_t &e : entries)
    append_passwd_entry(&list, &e);
  int r = store_passwd_file(list);
  free_passwd_list(&list);
  return r;
}

inline passwd_t entry(const char *user, const char *passwd, const char *group, time_t expiration = 0,
                      int num_days = 0, int locked = 0, int must_change = 0)
{
  passwd_t e;
  set_entry(&e, user, passwd, group, expiration, num_days, locked, must_change);
  return e;
}

// A universe made current for this process with the test key, and the real
// login manager on it.
class UsersTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    setenv("QUARN_HOME", u_.home.c_str(), 1);
    setenv("QUARN_UNIVERSE_DIR", u_.universe.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", u_.license.c_str(), 1);
    setenv("QUARN_CIPHER_KEY", Key, 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    lm_ = std::make_unique<qntest::LoginManager>(u_);
    lm_->env().set("QUARN_CIPHER_KEY", Key);
  }
  // The library's connection closes before the login manager goes.
  void TearDown() override
  {
    if (lm_socket() != 0)
      disconnect_lm();
    lm_.reset();
    unsetenv("QUARN_CIPHER_KEY");
  }
  // Starts the login manager and connects the library to it.
  ::testing::AssertionResult start(const std::vector<std::string> &options = {})
  {
    if (lm_socket() != 0)
      disconnect_lm();
    if (!lm_->start(options))
      return ::testing::AssertionFailure() << "not started\n" << lm_->out() << lm_->err();
    char *reason = nullptr;
    int r = connect_lm("quarn", "127.0.0.1", lm_->port(), &reason);
    std::string why = reason != nullptr ? reason : "";
    free(reason);
    if (r != 0)
      return ::testing::AssertionFailure() << "connect_lm: " << r << " " << why;
    return ::testing::AssertionSuccess();
  }
  std::string pwd_file() const { return u_.license + "/qn_pwd_file"; }
  // Everything the login manager printed.
  std::string printed() const { return lm_->out() + lm_->err(); }

  qntest::TempUniverse u_;
  std::unique_ptr<qntest::LoginManager> lm_;
};

} // namespace users

#endif
