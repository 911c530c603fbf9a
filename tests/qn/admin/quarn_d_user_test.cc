// Whom quarn_d acts for: the tool user its launcher names on standard
// input, proved at the real login manager against the installation's
// password file, becomes the identity the server sees; a wrong password
// proves nobody; the password shows nowhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "client_server.h"
#include "passwd_file.h"
#include "qn_dirs.h"
#include "server_rig.h"
#include "tool_rig.h"

using namespace admintest;

namespace {

const char Password[] = "Xq7-wobble";

// The installation's password file with one user, written before the login
// manager starts (with the credential key it starts with: the default).
void store_user(const ServerRig &rig, const char *user, const char *password, const char *group)
{
  unsetenv("QUARN_CIPHER_KEY");
  setenv("QUARN_HOME", rig.u.home.c_str(), 1);
  setenv("QUARN_UNIVERSE_DIR", rig.universe.c_str(), 1);
  setenv("QUARN_LICENSE_DIR", rig.u.license.c_str(), 1);
  ASSERT_EQ(qn_dir_prep(), 0);
  passwd_list_t *list = nullptr;
  passwd_t e;
  set_entry(&e, user, password, group, 0, 0, 0, 0);
  append_passwd_entry(&list, &e);
  ASSERT_EQ(store_passwd_file(list), 0);
  free_passwd_list(&list);
}

// The server's connected clients, asked on a connection of its own.
std::vector<std::string> server_clients(ServerRig &rig)
{
  WireClient c;
  std::vector<std::string> active, gone, idle;
  if (!c.open(rig.server_port()) || c.identify(identity("quarn", 77)) <= 0 || c.request(GIMME_CLIENTS) != 0 ||
      c.recv_array(&active) != 0 || c.recv_array(&gone) != 0 || c.recv_array(&idle) != 0)
    return {"<failed>"};
  return active;
}

// The user the server's administration monitor named, "<failed>" when the
// exchange failed.
std::string monitor_user(ServerRig &rig)
{
  WireClient c;
  int mode = -1;
  char *user = nullptr;
  if (!c.open(rig.server_port()) || c.request(GIMME_ADMIN_MODE) != 0 || c.recv_num(&mode) != 0 ||
      qn_recv_null_string(c.sock(), &user) != 0)
    return "<failed>";
  std::string out = user != nullptr ? user : "<none>";
  free(user);
  return out;
}

// The daemon's line in the server's client list, "" when it has none.
std::string daemon_line(ServerRig &rig, pid_t pid)
{
  const std::string mark = " DururUvoz " + std::to_string(pid) + " ";
  for (const std::string &line : server_clients(rig))
    if (line.find(mark) != std::string::npos)
      return line;
  return "";
}

} // namespace

// The right password, with debug output on: the server knows the daemon
// as the proved user, and the password is in nothing the daemon wrote.
TEST(QuarnDUser, ProvedUserIsTheIdentityTheServerSees)
{
  ServerRig rig;
  store_user(rig, "alice", Password, "admins");
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  ToolRig tool;
  ASSERT_EQ(tool.start(rig.env, std::string("alice\n") + Password + "\n", "1"), "");
  EXPECT_EQ(tool.select_universe(rig.universe), -1);
  ASSERT_TRUE(tool.status_until(QUARN_DB_STATUS_REQ, [](int s) { return s > 0; }));

  EXPECT_NE(daemon_line(rig, tool.daemon().pid()).find(" alice DururUvoz "), std::string::npos)
      << daemon_line(rig, tool.daemon().pid());
  EXPECT_EQ(monitor_user(rig), "alice");
  for (const std::string &text : {tool.daemon().out(), tool.daemon().err()})
    EXPECT_EQ(text.find(Password), std::string::npos) << text;
  EXPECT_EQ(tool.daemon().err().find("not proved"), std::string::npos) << tool.daemon().err();
  expect_clean(tool.daemon());
}

// The login manager comes later than the daemon: the user is proved when it
// does, before the server is asked.
TEST(QuarnDUser, ProvedOnceTheLoginManagerComes)
{
  ServerRig rig;
  store_user(rig, "alice", Password, "admins");
  ToolRig tool;
  ASSERT_EQ(tool.start(rig.env, std::string("alice\n") + Password + "\n"), "");
  EXPECT_EQ(tool.select_universe(rig.universe), -1);
  EXPECT_EQ(tool.ask(QUARN_LM_STATUS_REQ), -1);
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  ASSERT_TRUE(tool.status_until(QUARN_DB_STATUS_REQ, [](int s) { return s > 0; }));

  EXPECT_NE(daemon_line(rig, tool.daemon().pid()).find(" alice DururUvoz "), std::string::npos)
      << daemon_line(rig, tool.daemon().pid());
  EXPECT_EQ(monitor_user(rig), "alice");
  expect_clean(tool.daemon());
}

// A wrong password proves nobody: the daemon says so and stays the account
// it runs as.
TEST(QuarnDUser, WrongPasswordProvesNobody)
{
  ServerRig rig;
  store_user(rig, "alice", Password, "admins");
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  ToolRig tool;
  ASSERT_EQ(tool.start(rig.env, "alice\nnot-it\n", "1"), "");
  EXPECT_TRUE(tool.daemon().wait_for_err("DururUvoz: user alice not proved (2)\n")) << tool.daemon().err();
  EXPECT_EQ(tool.select_universe(rig.universe), -1);
  ASSERT_TRUE(tool.status_until(QUARN_DB_STATUS_REQ, [](int s) { return s > 0; }));
  const std::string line = daemon_line(rig, tool.daemon().pid());
  EXPECT_NE(line, "");
  EXPECT_EQ(line.find(" alice "), std::string::npos) << line;
  EXPECT_NE(monitor_user(rig), "alice");
  for (const std::string &text : {tool.daemon().out(), tool.daemon().err()})
    EXPECT_EQ(text.find("not-it"), std::string::npos) << text;
  expect_clean(tool.daemon());
}
