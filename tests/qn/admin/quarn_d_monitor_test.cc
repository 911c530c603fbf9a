// quarn_d as administration monitor of the real login manager and central
// server: the notices the tool receives on its out-of-band connection as
// they come and go, the status requests, heartbeats, and a tool that does
// not read its notices.
#include <gtest/gtest.h>
#include <dirent.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client_server.h"
#include "qn_lm_fixture.h"
#include "server_rig.h"
#include "tool_rig.h"

using namespace admintest;

namespace {

const int Exit_fatal = 255;

int count_of(const std::string &text, const std::string &what)
{
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

// The lines of the text that hold the mark.
std::vector<std::string> lines_with(const std::string &text, const std::string &mark)
{
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.find(mark) != std::string::npos)
      out.push_back(line);
    start = end + 1;
  }
  return out;
}

// The daemon's identity words after the host: the program and its pid.
std::string daemon_words(pid_t pid)
{
  return " DururUvoz " + std::to_string(pid) + " v5.4 0";
}

// The central server's connected clients, asked on a connection of its own.
std::vector<std::string> server_clients(ServerRig &rig)
{
  WireClient c;
  std::vector<std::string> active, gone, idle;
  if (!c.open(rig.server_port()) || c.identify(identity("quarn", 77)) <= 0 || c.request(GIMME_CLIENTS) != 0 ||
      c.recv_array(&active) != 0 || c.recv_array(&gone) != 0 || c.recv_array(&idle) != 0)
    return {"<failed>"};
  return active;
}

bool has_line(const std::vector<std::string> &lines, const std::string &part)
{
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string &l) { return l.find(part) != std::string::npos; });
}

// A fresh administration monitor of the server is accepted (1) or refused (0).
int server_takes_monitor(ServerRig &rig)
{
  WireClient c;
  int answer = -1;
  if (!c.open(rig.server_port()) || c.request(ADMIN_SUBSCRIBE) != 0 || c.recv_num(&answer) != 0)
    return -1;
  qn_send_null_string(c.sock(), "probe");
  return answer;
}

} // namespace

// The login manager comes, a client registers, the login manager stops and
// starts again; its heartbeat lines name the daemon right after each
// subscription and then every period.
TEST(QuarnDMonitor, FollowsTheLoginManager)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm({{"QUARN_SHOW_HEARTBEAT", "1"}}));
  Env env = rig.env;
  env.set("QUARN_ADMIN_HEARTBEAT_SECONDS", "1");
  ToolRig tool;
  ASSERT_EQ(tool.start(env), "");
  const std::string me = daemon_words(tool.daemon().pid());

  std::string seen;
  EXPECT_TRUE(tool.expect_notices("AC", "", &seen)) << seen;
  EXPECT_GT(tool.ask(QUARN_LM_STATUS_REQ), 0);
  EXPECT_EQ(tool.ask(QUARN_DB_STATUS_REQ), -2);

  LmConnection client;
  ASSERT_TRUE(client.open(rig.lm().port()));
  ASSERT_GT(client.identify(lm_identity("Issues")), 0);
  EXPECT_TRUE(tool.expect_notices("C", "", &seen)) << seen;
  EXPECT_TRUE(wait_until([&] { return count_of(rig.lm().out(), "Amin heart beat - ") >= 2; }));
  for (const std::string &line : lines_with(rig.lm().out(), "Amin heart beat - "))
    EXPECT_NE(line.find(me), std::string::npos) << line;
  client.close();

  ASSERT_TRUE(rig.lm().terminate());
  EXPECT_TRUE(tool.expect_notices("A", "C", &seen)) << seen;
  EXPECT_EQ(tool.ask(QUARN_LM_STATUS_REQ), 0);

  ASSERT_TRUE(rig.lm().start());
  EXPECT_TRUE(tool.expect_notices("AC", "", &seen)) << seen;
  EXPECT_GT(tool.ask(QUARN_LM_STATUS_REQ), 0);
  EXPECT_TRUE(wait_until([&] { return has_line(lines_with(rig.lm().out(), "Amin heart beat - "), me); }));

  tool.close_tool();
  EXPECT_EQ(tool.end_status(1500), Exit_fatal);
  // Its monitor connection went with it.
  LmConnection monitor;
  MonitorMessage m;
  ASSERT_TRUE(monitor.open(rig.lm().port()));
  ASSERT_EQ(monitor.admin_subscribe(lm_identity("watcher"), 1), 0);
  ASSERT_TRUE(read_monitor_message(monitor, &m));
  EXPECT_FALSE(has_line(m.clients, me));
  expect_clean(tool.daemon());
}

// With the standard period the heartbeat follows the subscription at once,
// and no second one comes soon after.
TEST(QuarnDMonitor, HeartbeatRightAfterSubscribing)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm({{"QUARN_SHOW_HEARTBEAT", "1"}}));
  ToolRig tool;
  ASSERT_EQ(tool.start(rig.env), "");
  std::string seen;
  ASSERT_TRUE(tool.expect_notices("AC", "", &seen)) << seen;
  const std::string me = daemon_words(tool.daemon().pid());
  EXPECT_TRUE(wait_until([&] { return has_line(lines_with(rig.lm().out(), "Amin heart beat - "), me); }, 5000));
  EXPECT_EQ(tool.notices(2500), "");
  EXPECT_EQ(lines_with(rig.lm().out(), "Amin heart beat - ").size(), 1u) << rig.lm().out();
}

// The selected universe's server: its client list holds the daemon, its
// notices reach the tool, and its end and new start are told.
TEST(QuarnDMonitor, FollowsTheSelectedServer)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  ToolRig tool;
  ASSERT_EQ(tool.start(rig.env), "");
  std::string seen;
  ASSERT_TRUE(tool.expect_notices("AC", "", &seen)) << seen;
  EXPECT_EQ(tool.ask(QUARN_DB_STATUS_REQ), -2);

  EXPECT_EQ(tool.select_universe(rig.universe), -1);
  EXPECT_TRUE(tool.expect_notices("BD", "C", &seen)) << seen;
  EXPECT_GT(tool.ask(QUARN_DB_STATUS_REQ), 0);
  EXPECT_TRUE(has_line(server_clients(rig), daemon_words(tool.daemon().pid())));
  // The probe that asked came and went.
  EXPECT_TRUE(tool.expect_notices("DD", "C", &seen)) << seen;

  WireClient joining;
  ASSERT_TRUE(joining.open(rig.server_port()));
  ASSERT_GT(joining.identify(identity("Issues", 31)), 0);
  EXPECT_TRUE(tool.expect_notices("D", "C", &seen)) << seen;

  WireClient admin;
  ASSERT_TRUE(admin.open(rig.server_port()));
  ASSERT_EQ(admin.request(ADMIN_MODE_ON), 0);
  EXPECT_TRUE(tool.expect_notices("F", "CD", &seen)) << seen;
  ASSERT_EQ(admin.request(ADMIN_MODE_OFF), 0);
  EXPECT_TRUE(tool.expect_notices("G", "CD", &seen)) << seen;

  rig.stop_server();
  EXPECT_TRUE(tool.expect_notices("B", "CD", &seen)) << seen;
  EXPECT_EQ(tool.ask(QUARN_DB_STATUS_REQ), 0);
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  EXPECT_TRUE(tool.expect_notices("B", "CD", &seen)) << seen;
  EXPECT_TRUE(tool.status_until(QUARN_DB_STATUS_REQ, [](int s) { return s > 0; }));

  tool.close_tool();
  EXPECT_EQ(tool.end_status(1500), Exit_fatal);
  // Both monitored connections closed: the server takes a new monitor.
  EXPECT_TRUE(wait_until([&] { return server_takes_monitor(rig) == 1; }, 5000));
  expect_clean(tool.daemon());
}

// The server's heartbeats go over a connection of their own that is closed
// right after: each one reaches the server, which names the daemon.
TEST(QuarnDMonitor, HeartbeatsReachTheServer)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  rig.env.set("QUARN_SHOW_HEARTBEAT", "1");
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  Env env = rig.env;
  env.set("QUARN_ADMIN_HEARTBEAT_SECONDS", "1");
  ToolRig tool;
  ASSERT_EQ(tool.start(env), "");
  std::string seen;
  ASSERT_TRUE(tool.expect_notices("AC", "", &seen)) << seen;
  EXPECT_EQ(tool.select_universe(rig.universe), -1);
  ASSERT_TRUE(tool.status_until(QUARN_DB_STATUS_REQ, [](int s) { return s > 0; }));
  const std::string me = daemon_words(tool.daemon().pid());
  EXPECT_TRUE(wait_until([&] {
    int named = 0;
    for (const std::string &line : lines_with(rig.server().out(), "Amin heart beat - "))
      named += line.find(me) != std::string::npos ? 1 : 0;
    return named >= 3;
  }))
      << rig.server().out();
  EXPECT_EQ(tool.daemon().err().find("flush_send_buffer"), std::string::npos) << tool.daemon().err();
  EXPECT_GT(tool.ask(QUARN_DB_STATUS_REQ), 0) << "the monitor connection is the daemon's again";
  expect_clean(tool.daemon());
}

// A server with a monitor already refuses the daemon, which stays without
// a server connection until Server_status changes.
TEST(QuarnDMonitor, RefusedWhileAnotherMonitorWatches)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  WireClient other;
  int answer = -1;
  ASSERT_TRUE(other.open(rig.server_port()));
  ASSERT_EQ(other.request(ADMIN_SUBSCRIBE), 0);
  ASSERT_EQ(other.recv_num(&answer), 0);
  ASSERT_EQ(answer, 1);
  ASSERT_EQ(qn_send_null_string(other.sock(), "someone"), 0);

  ToolRig tool;
  ASSERT_EQ(tool.start(rig.env), "");
  std::string seen;
  ASSERT_TRUE(tool.expect_notices("AC", "", &seen)) << seen;
  EXPECT_EQ(tool.select_universe(rig.universe), -1);
  EXPECT_TRUE(tool.expect_notices("EBB", "C", &seen)) << seen;
  EXPECT_EQ(tool.ask(QUARN_DB_STATUS_REQ), 0);
  // Unconnected, also after a few passes of its loop.
  EXPECT_EQ(tool.notices(2500).find('B'), std::string::npos);
  EXPECT_EQ(tool.ask(QUARN_DB_STATUS_REQ), 0);

  other.close();
  ASSERT_TRUE(wait_until([&] { return server_takes_monitor(rig) == 1; }, 5000));
  // A new Server_status time: the daemon tries again.
  ASSERT_EQ(chmod(rig.status_file().c_str(), 0640), 0);
  EXPECT_TRUE(tool.expect_notices("B", "CD", &seen)) << seen;
  EXPECT_TRUE(tool.status_until(QUARN_DB_STATUS_REQ, [](int s) { return s > 0; }));
  expect_clean(tool.daemon());
}

// A Server_status caught half-written (a key without its value) is reported
// once and read again: the daemon goes on serving, and connects as soon as
// the file is whole.
TEST(QuarnDMonitor, AMalformedServerStatusIsReportedAndReadAgain)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  const std::string whole = read_file(rig.status_file());
  // Rewritten in place: the inode the server greets with stays the same.
  write_file(rig.status_file(), "SERVER_HOSTNAME:\tlocalhost\nSERVER_HOST_IP:\n", 0644);

  ToolRig tool;
  ASSERT_EQ(tool.start(rig.env), "");
  std::string seen;
  ASSERT_TRUE(tool.expect_notices("AC", "", &seen)) << seen;
  EXPECT_EQ(tool.select_universe(rig.universe), -1);
  EXPECT_TRUE(tool.daemon().wait_for_err("Server_status' is malformed.\n")) << tool.daemon().err();
  // A few passes later: still serving, not connected, and told only once.
  EXPECT_EQ(tool.notices(2500).find('B'), std::string::npos);
  EXPECT_EQ(tool.ask(QUARN_DB_STATUS_REQ), -1);
  EXPECT_EQ(count_of(tool.daemon().err(), "is malformed"), 1) << tool.daemon().err();

  write_file(rig.status_file(), whole, 0644);
  EXPECT_TRUE(tool.expect_notices("B", "CD", &seen)) << seen;
  EXPECT_TRUE(tool.status_until(QUARN_DB_STATUS_REQ, [](int s) { return s > 0; }));
  EXPECT_EQ(count_of(tool.daemon().err(), "is malformed"), 1) << tool.daemon().err();
  expect_clean(tool.daemon());
}

// Notices and answers never mix: while clients register the tool asks in a
// loop, and every answer is one whole number item.
TEST(QuarnDMonitor, AnswersStayWholeWhileNoticesFlow)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  ToolRig tool;
  ASSERT_EQ(tool.start(rig.env), "");
  std::string seen;
  ASSERT_TRUE(tool.expect_notices("AC", "", &seen)) << seen;

  const int Registrations = 200;
  std::atomic<bool> done{false};
  std::atomic<int> registered{0};
  std::thread clients([&] {
    std::vector<std::unique_ptr<LmConnection>> held;
    for (int i = 0; i < Registrations; i++) {
      auto c = std::make_unique<LmConnection>();
      if (c->open(rig.lm().port()) && c->identify(lm_identity("Issues")) > 0)
        registered++;
      held.push_back(std::move(c));
    }
    done = true;
  });
  int asked = 0, whole = 0;
  std::string notices;
  while (!done || asked < 50) {
    asked++;
    if (tool.ask(QUARN_DB_STATUS_REQ) == -2)
      whole++;
    notices += tool.notices(0);
  }
  clients.join();
  EXPECT_EQ(registered, Registrations);
  EXPECT_EQ(whole, asked);
  // Every registration was told, and only on the out-of-band connection.
  ASSERT_TRUE(wait_until(
      [&] {
        notices += tool.notices(100);
        return count_of(notices, "C") >= Registrations;
      },
      30000));
  EXPECT_EQ(notices.find_first_not_of('C'), std::string::npos);
  EXPECT_EQ(tool.ask(QUARN_DB_STATUS_REQ), -2);
  char byte;
  EXPECT_EQ(recv(tool.sock(), &byte, 1, MSG_DONTWAIT), -1);
  expect_clean(tool.daemon());
}

namespace {

// A copy of the daemon's socket connected to the port; -1 when there is
// none or it cannot be reached.
int daemon_socket(pid_t pid, int port)
{
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0)
    return -1;
  int found = -1;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR *d = opendir(dir.c_str())) {
    while (const dirent *e = readdir(d)) {
      const int target = atoi(e->d_name);
      if (target <= 2 || found >= 0)
        continue;
      int fd = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, target, 0));
      if (fd < 0)
        continue;
      sockaddr_in a{};
      socklen_t len = sizeof a;
      if (getpeername(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0 && a.sin_family == AF_INET && ntohs(a.sin_port) == port)
        found = fd;
      else
        close(fd);
    }
    closedir(d);
  }
  close(pidfd);
  return found;
}

// Bytes waiting to be read on a socket.
int waiting_bytes(int fd)
{
  int n = -1;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// Bytes a socket has taken to send that its peer has not yet taken.
int unsent_bytes(int fd)
{
  int n = -1;
  return ioctl(fd, SIOCOUTQ, &n) == 0 ? n : -1;
}

} // namespace

// A tool that does not read its notices loses them once its connection is
// full; its requests are answered all the while, and once it reads again
// the notices reach it again.
TEST(QuarnDMonitor, ToolNotReadingNoticesLosesThemAndIsStillAnswered)
{
  ServerRig rig;
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  ToolRig tool;
  tool.small_oob_buffer(1);
  ASSERT_EQ(tool.start(rig.env), "");
  // The daemon's end of the out-of-band connection holds as little as the
  // system allows, so that a tool that stops reading fills it soon.
  const int oob_end = daemon_socket(tool.daemon().pid(), tool.oob_port());
  if (oob_end < 0)
    GTEST_SKIP() << "the daemon's sockets cannot be reached from here";
  int smallest = 1;
  ASSERT_EQ(setsockopt(oob_end, SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest), 0);
  struct closer {
    int fd;
    ~closer() { close(fd); }
  } close_oob_end{oob_end};
  EXPECT_EQ(tool.select_universe(rig.universe), -1);
  ASSERT_TRUE(tool.status_until(QUARN_DB_STATUS_REQ, [](int s) { return s > 0; }));
  const int from_server = daemon_socket(tool.daemon().pid(), rig.server_port());
  ASSERT_GE(from_server, 0);

  // Each toggle makes the server send the daemon one notice byte; the time
  // asked last is answered once the server has sent them all. A connection
  // that takes nothing still holds a few thousand bytes (the kernel appends
  // a stalled send to the queue's last segment): three times that many
  // notices are more than it can hold.
  const int Toggles = 12000;
  WireClient admin;
  ASSERT_TRUE(admin.open(rig.server_port()));
  // Identified, so that the server does not close it as a silent newcomer
  // while it works through the toggles.
  ASSERT_GT(admin.identify(identity("quarn", 88)), 0);
  for (int i = 0; i < Toggles; i++)
    ASSERT_EQ(admin.request(i % 2 == 0 ? ADMIN_MODE_ON : ADMIN_MODE_OFF), 0);
  ASSERT_EQ(admin.request(SERVER_TIME), 0);
  // The tool asks all the while and is answered.
  int asked = 0, answered = 0;
  bool sent = false;
  ASSERT_TRUE(wait_until(
      [&] {
        asked++;
        if (tool.ask(QUARN_DB_STATUS_REQ) > 0)
          answered++;
        if (!sent) {
          pollfd p{admin.sock(), POLLIN, 0};
          int now = 0;
          sent = poll(&p, 1, 0) == 1 && admin.recv_num(&now) == 0;
        }
        return sent && waiting_bytes(from_server) == 0;
      },
      120000, 50));
  close(from_server);
  EXPECT_EQ(answered, asked);

  // Reading again, the tool gets whatever the daemon's end still holds; a
  // connection this small may wait for the kernel's next window probe, so
  // reading goes on until that end has nothing left and nothing more comes.
  std::string got;
  ASSERT_TRUE(wait_until(
      [&] {
        got += tool.notices(100);
        if (unsent_bytes(oob_end) != 0)
          return false;
        const std::string more = tool.notices(500);
        got += more;
        return more.empty();
      },
      120000, 0));
  const int told = count_of(got, "F") + count_of(got, "G");
  EXPECT_GT(told, 0);
  EXPECT_LT(told, Toggles);
  // And it is told of what comes next.
  ASSERT_EQ(admin.request(ADMIN_MODE_ON), 0);
  EXPECT_TRUE(tool.expect_notices("F", "CD", &got)) << got;
  EXPECT_GT(tool.ask(QUARN_DB_STATUS_REQ), 0);
  expect_clean(tool.daemon());
}
