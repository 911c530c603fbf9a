// Mail in the remote client mode: the central server starts the real
// issues_kid for the test process, which works through it as a remote GUI
// does. The body file is written on the agent's side (in the agent's
// QUARN_TMP) and the mail script runs there, under the agent; the file is
// removed through it afterwards.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent_peer.h"
#include "client_server.h"
#include "compose.h"
#include "qn_client_mode.h"
#include "qn_dirs.h"
#include "qn_file.h"
#include "qn_remote_env.h"
#include "qn_session.h"
#include "server_rig.h"

namespace {

using namespace qntest;
namespace fs = std::filesystem;

TEST(ComposeRemote, TheBodyAndTheScriptAreTheAgents)
{
  ServerRig rig;
  rig.group("++ISSUES++");
  const std::string stubs = rig.u.root() + "/stubs", rec = rig.u.root() + "/rec";
  make_dirs(stubs);
  make_dirs(rec);
  // The recorder saves its arguments, the body and the names of the
  // processes above it.
  write_file(stubs + "/qn_mail_comments",
             "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + rec + "/args'\ncat \"$4\" > '" + rec + "/body'\n"
             "p=$PPID\nwhile [ \"$p\" -gt 1 ]; do cat /proc/$p/comm >> '" + rec + "/above'; "
             "p=$(awk '{print $4}' /proc/$p/stat); done\n",
             0755);
  rig.env.set("PATH", stubs + ":" + rig.env.get("PATH"));
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  setenv("QUARN_UNIVERSE_DIR", rig.universe.c_str(), 1);
  setenv("QUARN_HOME", rig.u.home.c_str(), 1);
  setenv("QUARN_LICENSE_DIR", rig.u.license.c_str(), 1);
  ASSERT_EQ(qn_dir_prep(), 0);
  determine_quarn_user();
  // This process's own temporary directory, apart from the agent's.
  const std::string here = rig.u.root() + "/gui-host";
  make_dirs(here, 0700);
  setenv("QUARN_TMP", here.c_str(), 1);
  ASSERT_EQ(join_server(rig), "");
  ASSERT_EQ(symlink(bin("issues_kid").c_str(), (rig.u.home + "/bin/issues_kid").c_str()), 0);

  agenttest::Listener listener;
  ASSERT_EQ(qn_spawn_remote_kid("issues_kid", "127.0.0.1", listener.port(), rig.universe.c_str(), 0, "127.0.0.1"),
            SPAWN_SUCCESS);
  const int agent = listener.accept_one();
  ASSERT_GE(agent, 0) << rig.server().err();
  info_type_t nature;
  int32_t agent_pid = 0;
  ASSERT_EQ(qn_recv_num(agent, &nature, &agent_pid), 0);
  ASSERT_EQ(qn_send_num(agent, NUMERIC_RESPONSE, static_cast<int32_t>(getpid())), 0);
  ASSERT_EQ(qn_send_null_string(agent, nullptr), 0);
  // Back to local mode however the test ends.
  struct LocalAgain {
    int agent;
    pid_t pid;
    ~LocalAgain()
    {
      set_client_mode(QN_MODE_LOCAL);
      set_kid_socket(0);
      close(agent);
      if (!wait_until([&] { return !pid_alive(pid); }, 10000))
        kill(pid, SIGKILL);
      leave_server();
    }
  } local_again{agent, agent_pid};
  set_kid_socket(agent);
  qn_install_remote_layer();
  set_client_mode(QN_MODE_REMOTE);
  ASSERT_EQ(qn_sync_remote_env(), 0);
  ASSERT_EQ(init_remote_stat_fields(), 1);
  const std::string agent_tmp = getenv("QUARN_TMP");
  ASSERT_NE(agent_tmp, here);

  char *name = nullptr;
  ASSERT_EQ(WriteEmailBodyFile("msg", "l1\nl2", &name, QN_MODE_REMOTE), 0);
  ASSERT_NE(name, nullptr);
  const std::string body = name;
  EXPECT_EQ(fs::path(body).parent_path().string(), agent_tmp);
  EXPECT_EQ(read_file(body), "msg\n\n" + std::string(63, '-') + " LOG TEXT\nl1\nl2\n");

  EXPECT_EQ(SendEmailCompose(QN_MODE_REMOTE, "a'b; `touch x` $y", "", "Quarn Comments", name, 1), 0);
  EXPECT_EQ(read_file(rec + "/args"), "a'b; `touch x` $y\nQuarn Comments\n\n" + body + "\n");
  EXPECT_EQ(read_file(rec + "/body"), read_file(body));
  const std::string above = read_file(rec + "/above");
  EXPECT_NE(above.find("issues_kid"), std::string::npos) << above;
  EXPECT_EQ(qn_remove(name, QN_MODE_REMOTE), 0);
  EXPECT_FALSE(fs::exists(body));
  free(name);
  // Nothing was written on this side.
  EXPECT_TRUE(fs::is_empty(here));
}

} // namespace
