// quarn_d starts and stops the real login manager and central server for
// its tool: the installation's bin/quarn_lm and bin/qn_startup are started
// without a shell and reaped, the answers are the connections after the
// daemon's waits, and the stops go over connections of their own.
#include <gtest/gtest.h>
#include <dirent.h>

#include <string>
#include <vector>

#include "admin_install.h"
#include "client_server.h"
#include "tool_rig.h"

using namespace admintest;

namespace {

const char Password[] = "Xq7-wobble";

int count_of(const std::string &text, const std::string &what)
{
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

int status_port(const std::string &file)
{
  const std::string text = read_file(file);
  const size_t at = text.find("QUARN_PORT_NUMBER:\t");
  return at == std::string::npos ? 0 : atoi(text.c_str() + at + 19);
}

// The daemon's children that have ended and not been reaped.
int zombies_of(pid_t parent)
{
  int n = 0;
  DIR *d = opendir("/proc");
  if (d == nullptr)
    return -1;
  while (struct dirent *e = readdir(d)) {
    const std::string stat = read_file(std::string("/proc/") + e->d_name + "/stat");
    const size_t paren = stat.rfind(')');
    char state = 0;
    int ppid = 0;
    if (paren != std::string::npos && sscanf(stat.c_str() + paren + 1, " %c %d", &state, &ppid) == 2 &&
        ppid == parent && state == 'Z')
      n++;
  }
  closedir(d);
  return n;
}

} // namespace

// No login manager and no server: the daemon starts both, sees them come,
// and stops them again; a login manager with another client stays.
TEST(QuarnDControl, StartsAndStopsTheLoginManagerAndTheServer)
{
  ServerRig rig;
  ToolRig tool;
  tool.own_namespace();
  ScratchInstall inst(rig, tool.namespaced());
  store_users(rig, {{"alice", Password, "admins"}});
  write_file(rig.universe + "/Tables/Roles", "QUARN_ADMIN alice\n");
  const std::string lm_status = rig.u.license + "/License_status";

  ASSERT_EQ(tool.start(inst.env(), std::string("alice\n") + Password + "\n"), "");
  EXPECT_EQ(tool.ask(QUARN_LM_STATUS_REQ), -1);
  const int lm = tool.ask(QUARN_LM_UP_REQ);
  EXPECT_GT(lm, 0) << tool.daemon().err();
  std::string seen;
  EXPECT_TRUE(tool.expect_notices("A", "C", &seen)) << seen;
  EXPECT_EQ(inst.record("started"), "quarn_lm \n");
  // The first process of the login manager ends once it has detached.
  EXPECT_TRUE(wait_until([&] { return zombies_of(tool.daemon_pid()) == 0; }));

  // Connected already: nothing is started.
  EXPECT_EQ(tool.ask(QUARN_LM_UP_REQ), lm);
  EXPECT_EQ(count_of(inst.record("started"), "quarn_lm"), 1);

  // No universe selected yet: qn_startup runs for the universe the daemon
  // started with, but the server is not monitored.
  EXPECT_EQ(tool.ask_with(QUARN_DB_UP_REQ, {"alias"}), 0) << tool.daemon().err();
  EXPECT_EQ(inst.record("started"), "quarn_lm \nqn_startup [] " + rig.universe + "\n");
  ASSERT_TRUE(wait_until([&] { return status_port(rig.status_file()) > 0; }, 30000));
  EXPECT_EQ(tool.ask(QUARN_DB_STATUS_REQ), -2);

  EXPECT_EQ(tool.select_universe(rig.universe), -1);
  EXPECT_GT(tool.ask_with(QUARN_DB_UP_REQ, {nullptr}), 0) << tool.daemon().err();
  EXPECT_TRUE(tool.expect_notices("B", "CD", &seen)) << seen;
  EXPECT_TRUE(wait_until([&] { return zombies_of(tool.daemon_pid()) == 0; }));

  EXPECT_EQ(tool.ask(QUARN_SERVER_DOWN), 1);
  EXPECT_TRUE(wait_until([&] { return !file_exists(rig.status_file()); }, 30000));
  EXPECT_TRUE(tool.expect_notices("B", "CD", &seen)) << seen;
  EXPECT_EQ(tool.ask(QUARN_DB_STATUS_REQ), 0);

  // Another client of the login manager: it refuses to go, and the answer
  // after the wait is the connection as it was.
  LmConnection other;
  ASSERT_TRUE(other.open(status_port(lm_status)));
  ASSERT_EQ(other.subscribe(lm_identity("Issues")), 0);
  EXPECT_EQ(tool.ask(QUARN_LM_DOWN), lm);
  EXPECT_TRUE(file_exists(lm_status));
  other.close();
  // Alone (once the login manager has let the closed client go): it goes.
  EXPECT_TRUE(wait_until([&] { return tool.ask(QUARN_LM_DOWN) == 0; }, 40000, 100)) << tool.daemon().err();
  EXPECT_FALSE(file_exists(lm_status));
  EXPECT_EQ(tool.ask(QUARN_LM_STATUS_REQ), 0);
  EXPECT_TRUE(wait_until([&] { return zombies_of(tool.daemon_pid()) == 0; }));

  ASSERT_EQ(tool.send_request(ADMIN_SHUTDOWN), 0);
  EXPECT_EQ(tool.end_status(), 0);
  expect_clean(tool.daemon());
}
