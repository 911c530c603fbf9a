// Urgent data against the four serving programs of a running installation:
// one out-of-band byte from a peer that never identified must leave each
// program idle and serving.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "client_server.h"
#include "qn_lm_fixture.h"
#include "qn_test_support.h"
#include "server_rig.h"
#include "sock_transfer.h"

using namespace qntest;

namespace {

// A fresh client's first exchange with the program on the port.
bool server_answers(int port)
{
  WireClient c;
  int now = 0;
  return c.open(port) && c.request(SERVER_TIME) == 0 && c.recv_num(&now) == 0 && now > 0;
}

bool lm_answers(int port)
{
  LmConnection c;
  return c.open(port) && c.sync() == 0;
}

bool kid_answers(int port)
{
  WireClient c;
  return c.open_kid(port, identity("quarn"));
}

// A daemon serves its borrower alone, one connection at a time: the
// connection that sent the urgent byte is the one that must be answered.
bool daemon_answers(int s, const std::string &universe)
{
  timeval tv{10, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  bool ok = send_request(s, request_t{STAT_REQ, 0, 0, 0}) == 0 && qn_send_null_string(s, universe.c_str()) == 0;
  // Twelve numbers of the stat, the first one 0 for success.
  for (int i = 0; ok && i < 12; i++) {
    info_type_t nature;
    int32_t field = -1;
    ok = qn_recv_num(s, &nature, &field) == 0 && (i != 0 || field == 0);
  }
  return ok;
}

struct Program {
  std::string name;
  int port;
  std::vector<pid_t> pids;  // summed: any daemon may be the one reached
  // Given the port and the connection that sent the urgent byte.
  std::function<bool(int, int)> answers;
};

double cpu_of(const std::vector<pid_t> &pids)
{
  double sum = 0;
  for (pid_t pid : pids) {
    double s = cpu_seconds(pid);
    if (s < 0)
      return -1;
    sum += s;
  }
  return sum;
}

} // namespace

TEST(UrgentData, OneByteLeavesEveryProgramIdleAndServing)
{
  ServerRig rig;
  rig.group("alpha");
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  ASSERT_TRUE(wait_until([&] { return rig.kid_port() != 0; }));
  // Every daemon has joined: none is still starting while the time is taken.
  std::vector<int> daemon_ports = rig.daemons_ready(4);
  ASSERT_EQ(daemon_ports.size(), 4u) << rig.server().err();
  std::vector<int> daemons;
  for (int pid : rig.daemon_pids())
    daemons.push_back(pid);
  ASSERT_FALSE(daemons.empty());

  const std::string universe = rig.universe;
  // The daemon is reached by its borrower.
  WireClient borrower;
  ASSERT_TRUE(borrower.open(rig.server_port()));
  ASSERT_GT(borrower.identify(identity("QuarnGroupServerAgent", 9100)), 0);
  int lent = 0;
  std::string address;
  ASSERT_EQ(borrower.request(REQ_VCS_DAEMON), 0);
  ASSERT_EQ(borrower.recv_num(&lent), 0);
  ASSERT_EQ(borrower.recv_string(&address), 0);
  ASSERT_GT(lent, 0);

  auto fresh = [](bool (*answers)(int)) { return [answers](int port, int) { return answers(port); }; };
  std::vector<Program> programs = {
    {"qn_server", rig.server_port(), {rig.server().pid()}, fresh(server_answers)},
    {"quarn_lm", rig.lm().port(), {rig.lm().pid()}, fresh(lm_answers)},
    {"server_kid", rig.kid_port(), {rig.kid_pid()}, fresh(kid_answers)},
    {"qn_vcsd", lent, daemons, [&](int, int sender) { return daemon_answers(sender, universe); }},
  };

  std::vector<int> senders;
  for (const Program &p : programs) {
    int s = connect_loopback(p.port);
    ASSERT_GE(s, 0) << p.name;
    ASSERT_TRUE(send_urgent_byte(s)) << p.name;
    senders.push_back(s);
  }
  std::vector<double> before;
  for (const Program &p : programs)
    before.push_back(cpu_of(p.pids));
  usleep(5000 * 1000);
  for (size_t i = 0; i < programs.size(); i++) {
    const Program &p = programs[i];
    double after = cpu_of(p.pids);
    ASSERT_GE(before[i], 0) << p.name;
    ASSERT_GE(after, 0) << p.name;
    EXPECT_LT(after - before[i], 0.2) << p.name << " kept busy by one urgent byte";
    EXPECT_TRUE(p.answers(p.port, senders[i])) << p.name;
  }
  for (int s : senders)
    close(s);
}
