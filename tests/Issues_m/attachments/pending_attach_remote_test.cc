// Pending attachment changes in the remote client mode: the central server
// starts the real issues_kid for the test process (through the shipped
// launcher), the test process works through it as a remote Issues program
// does, and its logs and copies land in the agent's working directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "agent_peer.h"
#include "attach_gui_rig.h"
#include "qn_file.h"
#include "qn_remote_env.h"
#include "qn_session.h"
#include "sock_transfer.h"

using namespace qntest;
using namespace attachtest;
using namespace agenttest;

namespace {

qn_response_t ask(int agent, const qn_request_t &r)
{
  qn_response_t a{};
  a.flag = -12345;
  request_t h{};
  h.nature = HANDLE_QN_REQUEST_FMT;
  info_type_t nature;
  int32_t ack = 0;
  if (send_request(agent, h) != 0 || send_qn_request(agent, &r) != 0 || qn_recv_num(agent, &nature, &ack) != 0 ||
      ack != 1 || recv_qn_response(agent, &a) != 0)
    a.flag = -12345;
  return a;
}

} // namespace

TEST(RemoteModeAttachments, LogsAndCopiesLandInTheAgentsDirectory)
{
  determine_quarn_user();
  const std::string issue = "I..5-001";
  const std::string pid = std::to_string(getpid());
  GuiRig g;
  // The GUI's own working directory is on "its host", apart from the
  // agent's, which the agent names for its GUI under the server's QUARN_TMP.
  g.base = g.rig.u.root() + "/gui-host";
  make_dirs(g.base);
  const std::string agent_dir = g.rig.u.tmp + "/QNTMP_" + user_name() + "." + pid;
  const std::string xfer_log = agent_dir + "/" + issue + "_AttachXferLog_" + pid;
  const std::string agent_tmpdir = g.rig.u.root() + "/agent-tmpdir";
  make_dirs(agent_tmpdir);
  g.rig.env.set("XFER", xfer_log).set("TMPDIR", agent_tmpdir).set("PATH", g.stubs + ":" + g.rig.env.get("PATH"));
  write_file(g.group_dir + "/Tables/Options", "copyFileAttachForIssuesBeforeScripts\tTRUE\n");
  ASSERT_EQ(symlink(bin("issues_kid").c_str(), (g.rig.u.home + "/bin/issues_kid").c_str()), 0);
  ASSERT_TRUE(g.start()) << g.why;

  Listener listener;
  ASSERT_EQ(qn_spawn_remote_kid("issues_kid", "127.0.0.1", listener.port(), g.rig.universe.c_str(), 0, "127.0.0.1"),
            SPAWN_SUCCESS);
  const int agent = listener.accept_one();
  ASSERT_GE(agent, 0) << g.rig.server().err();
  info_type_t nature;
  int32_t agent_pid = 0;
  ASSERT_EQ(qn_recv_num(agent, &nature, &agent_pid), 0);
  ASSERT_EQ(qn_send_num(agent, NUMERIC_RESPONSE, static_cast<int32_t>(getpid())), 0);
  ASSERT_EQ(qn_send_null_string(agent, nullptr), 0);
  // The process goes back to local mode however the test ends.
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
    }
  } local_again{agent, agent_pid};
  set_kid_socket(agent);
  qn_install_remote_layer();
  set_client_mode(QN_MODE_REMOTE);
  ASSERT_EQ(qn_sync_remote_env(), 0);
  ASSERT_EQ(init_remote_stat_fields(), 1);
  ASSERT_STREQ(getenv("QUARN_TMP"), agent_dir.c_str());
  LoadOptionsDB();

  ASSERT_TRUE(g.attach(issue, {{"old", "stored first"}}));
  load_list(issue);
  ASSERT_TRUE(mark_removal("old"));
  const std::string r1_bytes = random_bytes(200000, 11);
  pending_add("r1", g.local_file("r1", r1_bytes));
  ASSERT_EQ(peformBeforeScriptPrep(issue.c_str()), 0);
  const std::string change_log = agent_dir + "/" + issue + "_AttachChngLog_" + pid;
  const std::string copy = agent_dir + "/" + pid + "_r1";
  EXPECT_EQ(read_file(change_log), "REMOVE\told\tremover\nADD   \tr1\tadder\n");
  EXPECT_EQ(read_file(xfer_log), change_log + "\n" + copy + "\n");
  EXPECT_TRUE(read_file(copy) == r1_bytes);
  EXPECT_FALSE(file_exists(g.work + "/" + issue + "_AttachXferLog_" + pid));
  const std::vector<std::string> sums = {change_log + "|" + cksum_of(change_log), copy + "|" + cksum_of(copy)};

  // The modification by the remote agent with a daemon lent to the GUI.
  int port = 0;
  char *ip = nullptr;
  ASSERT_EQ(qn_request_vcs_daemon(&port, &ip), 0);
  free(ip);
  const std::string snapshot = agent_dir + "/" + issue + "#" + pid;
  write_file(snapshot, Issue_text);
  qn_response_t a = ask(agent, tool_request(13, Group, issue, port));
  ASSERT_EQ(a.flag, 0) << read_file(a.log_file_name);
  write_file(snapshot, Issue_text);
  qn_request_t modify = tool_request(25, Group, issue, 0);
  modify.operation = 1;
  a = ask(agent, modify);
  ASSERT_EQ(a.flag, 0) << read_file(a.log_file_name);
  std::vector<std::string> want;
  for (const char *script : {"before.sh|ISSUE_MODIFY_BEFORE", "rafter.sh|MODIFY_REMOTE_AFTER",
                             "rbefore.sh|MODIFY_REMOTE_BEFORE"}) {
    want.push_back(script);
    want.insert(want.end(), sums.begin(), sums.end());
  }
  EXPECT_EQ(take_lines(g.record), want);
  for (const std::string &gone : {change_log, copy, change_log + ".bak", copy + ".bak", xfer_log})
    EXPECT_FALSE(file_exists(gone)) << gone;
  EXPECT_EQ(qn_release_vcs_daemon(), 0);

  ASSERT_EQ(processPendingFileAttach(), 0);
  Manifest m = g.manifest(issue);
  ASSERT_EQ(m.lines.size(), 1u) << m.raw;
  EXPECT_EQ(m.lines[0][0], "r1");
  EXPECT_TRUE(read_file(g.attach_dir(issue) + "/r1") == r1_bytes);
  std::vector<std::string> h = g.history(issue);
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[1].substr(0, 11), "REMOVE\told\t");
  EXPECT_EQ(h[2].substr(0, 10), "ADD   \tr1\t");
  // The history's copy was made where the agent's host makes names, and
  // is gone again.
  for (const std::string &dir : {agent_tmpdir, agent_dir})
    EXPECT_EQ(run({"/bin/sh", "-c", "ls \"$0\" | grep -c QnAttachHist", dir}, Env()).out, "0\n") << dir;

}
