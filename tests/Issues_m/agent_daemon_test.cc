// Agents reach the daemon their GUI borrowed from the real server: the
// agent's daemon connection leaves from the address of its argument 5, so
// the daemon's check of its borrower holds; an agent the server started for
// its GUI reaches the daemon lent to that GUI.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "agent_peer.h"
#include "qn_session.h"
#include "server_rig.h"
#include "sock_transfer.h"

using namespace qntest;
using namespace agenttest;

namespace {

// Transfer codes of a failed exchange begin here.
const int32_t Transfer_codes = 800;

int borrow(WireClient &c)
{
  int port = -1;
  std::string addr;
  if (c.request(REQ_VCS_DAEMON) != 0 || c.recv_num(&port) != 0 || c.recv_string(&addr) != 0)
    return -1;
  return port;
}

// A version command of the test agent: get a file that is not stored.
qn_request_t get_request(int port, const std::string &dest)
{
  qn_request_t r = make_request(62, "no/such-file.c");
  r.response = 1;
  r.vcsd_port = port;
  snprintf(r.vcsd_ip, sizeof r.vcsd_ip, "%s", "127.0.0.1");
  snprintf(r.group, sizeof r.group, "%s", "G");
  snprintf(r.dir_name, sizeof r.dir_name, "%s", dest.c_str());
  return r;
}

class AgentDaemon : public ::testing::Test {
 protected:
  void SetUp() override
  {
    rig.group("G");
    rig.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_TRUE(rig.start_lm()) << rig.lm().err();
    ASSERT_TRUE(rig.start_server()) << rig.server().err();
    ASSERT_EQ(rig.daemons_ready(2).size(), 2u) << rig.server().err();
  }
  ServerRig rig;
};

} // namespace

// The GUI borrows from 127.0.0.2: its agent bound there is served, one bound
// elsewhere is turned away by the daemon.
TEST_F(AgentDaemon, DaemonConnectionLeavesFromArgumentFive)
{
  WireClient gui;
  ASSERT_TRUE(gui.open_from("127.0.0.2", "127.0.0.1", rig.server_port()));
  ASSERT_GT(gui.identify(identity("Issues", 8601, "tester")), 0);
  const int port = borrow(gui);
  ASSERT_GT(port, 0) << rig.server().err();
  const std::string dest = rig.u.root() + "/got";

  AgentStart s;
  s.program = "qn_test_agent";
  s.bind = "127.0.0.2";
  {
    AgentPeer p(rig.u, s);
    ASSERT_TRUE(p.connected());
    p.submit(get_request(port, dest));
    qn_response_t a = p.answer();
    // The daemon's own refusal of the missing file, with its log text.
    EXPECT_GT(a.flag, 0);
    EXPECT_LT(a.flag, Transfer_codes) << read_file(a.log_file_name);
    p.request(REL_VCS_DAEMON);
    p.submit(make_request(-99));
    ASSERT_TRUE(p.kid().wait());
  }

  s.bind = "127.0.0.1";
  AgentPeer other(rig.u, s);
  ASSERT_TRUE(other.connected());
  other.submit(get_request(port, dest));
  EXPECT_GE(other.answer().flag, Transfer_codes);
}

// SPAWN_REMOTE_KID starts the agent through the shipped launcher; in remote
// mode it reaches the daemon lent to its GUI, and speaks to it plainly.
TEST_F(AgentDaemon, RemoteAgentReachesTheDaemonOfItsGui)
{
  write_file(rig.u.home + "/scripts/qn_remote_kid", read_file(source_dir() + "/scripts/qn_remote_kid"), 0755);
  // The test agent stands in for the Versions agent's program file.
  ASSERT_EQ(symlink(bin("qn_test_agent").c_str(), (rig.u.home + "/bin/versions_kid").c_str()), 0);
  Listener listener;

  WireClient gui;
  ASSERT_TRUE(gui.open(rig.server_port()));
  ASSERT_GT(gui.identify(identity("Versions", 8602, "tester")), 0);
  const std::string command = "qn_remote_kid\tversions_kid\t127.0.0.1\t" + std::to_string(listener.port()) + "\t" +
                              rig.universe + "\t0\t127.0.0.1";
  int started = -1;
  ASSERT_EQ(gui.request(SPAWN_REMOTE_KID), 0);
  ASSERT_EQ(gui.send_string("tester"), 0);
  ASSERT_EQ(gui.send_string(command), 0);
  ASSERT_EQ(gui.recv_num(&started), 0);
  ASSERT_EQ(started, SPAWN_SUCCESS);

  const int agent = listener.accept_one();
  ASSERT_GE(agent, 0) << rig.server().err();
  info_type_t nature;
  int32_t agent_pid = 0;
  ASSERT_EQ(qn_recv_num(agent, &nature, &agent_pid), 0);
  ASSERT_EQ(qn_send_num(agent, NUMERIC_RESPONSE, static_cast<int32_t>(getpid())), 0);
  ASSERT_EQ(qn_send_null_string(agent, nullptr), 0);

  const int port = borrow(gui);
  ASSERT_GT(port, 0) << rig.server().err();
  ASSERT_EQ(send_request(agent, request_t{HANDLE_QN_REQUEST_FMT, 0, 0, 0}), 0);
  qn_request_t r = get_request(port, rig.u.root() + "/got");
  ASSERT_EQ(send_qn_request(agent, &r), 0);
  int32_t ack = 0;
  ASSERT_EQ(qn_recv_num(agent, &nature, &ack), 0);
  EXPECT_EQ(ack, 1);
  qn_response_t a;
  ASSERT_EQ(recv_qn_response(agent, &a), 0);
  EXPECT_GT(a.flag, 0);
  EXPECT_LT(a.flag, Transfer_codes);

  // Without its GUI the agent ends.
  close(agent);
  if (!wait_until([&] { return kill(agent_pid, 0) != 0; }, 10000))
    kill(agent_pid, SIGKILL);
}
