#ifndef USER_RIG_H
#define USER_RIG_H

// The real server and login manager with users of the installation's own
// password file, written by this process before the login manager starts,
// and the user requests a client without a login-manager connection sends
// to the server, on raw wire items.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client_server.h"
#include "passwd_file.h"
#include "qn_cipher.h"
#include "qn_dirs.h"
#include "server_rig.h"

namespace usertest {

struct user_t {
  const char *name, *passwd, *group;
  int locked = 0;
  int must_change = 0;
};

// Writes the password file of the rig's license directory with this
// process's credential key, the one the login manager started from the
// rig's environment uses too.
inline ::testing::AssertionResult store_users(const qntest::ServerRig &rig, const std::vector<user_t> &users)
{
  unsetenv("QUARN_CIPHER_KEY");
  setenv("QUARN_HOME", rig.u.home.c_str(), 1);
  setenv("QUARN_UNIVERSE_DIR", rig.universe.c_str(), 1);
  setenv("QUARN_LICENSE_DIR", rig.u.license.c_str(), 1);
  if (qn_dir_prep() != 0)
    return ::testing::AssertionFailure() << "qn_dir_prep";
  passwd_list_t *list = nullptr;
  for (const user_t &u : users) {
    passwd_t e;
    set_entry(&e, u.name, u.passwd, u.group, 0, 0, u.locked, u.must_change);
    append_passwd_entry(&list, &e);
  }
  const int r = store_passwd_file(list);
  free_passwd_list(&list);
  if (r != 0)
    return ::testing::AssertionFailure() << "store_passwd_file: " << r;
  return ::testing::AssertionSuccess();
}

// A user name or password as the library's senders put it on the wire.
inline std::string scrambled(std::string text)
{
  encrypt_socket_data(text.data(), static_cast<int>(text.size()));
  return text;
}

// The answer number, -1 when the exchange failed.
inline int validate(qntest::WireClient &c, const std::string &user, const std::string &passwd)
{
  int n = -1;
  if (c.request(VALIDATE_USER) != 0 || c.send_string(scrambled(user)) != 0 ||
      c.send_string(scrambled(passwd)) != 0 || c.recv_num(&n) != 0)
    return -1;
  return n;
}

// The group answered, "<failed>" when the exchange failed.
inline std::string user_group(qntest::WireClient &c, const std::string &user)
{
  std::string group;
  if (c.request(GET_USER_GROUP) != 0 || c.send_string(user) != 0 || c.recv_string(&group) != 0)
    return "<failed>";
  return group;
}

inline int set_passwd(qntest::WireClient &c, const std::string &user, const std::string &passwd,
                      const std::string &group)
{
  int n = -1;
  if (c.request(SET_USER_PW_INFO) != 0 || c.send_string(scrambled(user)) != 0 ||
      c.send_string(scrambled(passwd)) != 0 || c.send_string(group) != 0 || c.recv_num(&n) != 0)
    return -1;
  return n;
}

inline int set_user(qntest::WireClient &c, const std::string &user, const std::string &passwd,
                    const std::string &group, int aging, int locked, int must_change)
{
  int n = -1;
  if (c.request(SET_USER_INFO) != 0 || c.send_string(scrambled(user)) != 0 ||
      c.send_string(scrambled(passwd)) != 0 || c.send_string(group) != 0 || c.send_num(aging) != 0 ||
      c.send_num(locked) != 0 || c.send_num(must_change) != 0 || c.recv_num(&n) != 0)
    return -1;
  return n;
}

// A request of no items answered by one number.
inline int ask(qntest::WireClient &c, int code)
{
  int n = -1;
  return c.request(code) == 0 && c.recv_num(&n) == 0 ? n : -1;
}

// GET_ERROR_STRINGS, "<failed>" when the exchange failed.
inline std::string error_text(qntest::WireClient &c)
{
  std::string text;
  return c.request(GET_ERROR_STRINGS) == 0 && c.recv_string(&text) == 0 ? text : "<failed>";
}

} // namespace usertest

#endif
