// The GUI's listener for its agent: the port ranges of the three kinds of
// GUI, the port variables, the selected address it listens on, and the ends
// of the process when it cannot listen. Each case runs in a child process
// inside a network namespace of its own, whose loopback ports no other test
// of the machine can hold, so that whole ranges of ports can be taken.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "agent_listener.h"
#include "qn_host.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

// The server_kid port of a universe; its GUIs' listeners start 3 higher.
const int Kid_port = 16153;
const int Base = Kid_port + 3;

enum { CHILD_NO_NAMESPACE = 77 };

struct ChildEnd {
  bool skipped = false;
  int status = -1;
  std::string err;
  std::string report; // what the body found wrong; empty when all held
};

bool loopback_up()
{
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq ifr{};
  snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "lo");
  bool ok = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  if (fd >= 0)
    close(fd);
  return ok;
}

// Runs body in a child in a new network namespace with its loopback up. The
// body returns its findings, or ends the process itself.
ChildEnd in_own_network(const std::function<std::string()> &body)
{
  TempDir io("qnlisten");
  const std::string err_path = io.file("err"), report_path = io.file("report");
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(e, STDERR_FILENO);
    if (unshare(CLONE_NEWNET) != 0 || !loopback_up())
      _exit(CHILD_NO_NAMESPACE);
    for (const char *v : {"QUARN_ISSUES_PORT", "QUARN_VERSIONS_PORT", "QUARN_THREADS_PORT"})
      unsetenv(v);
    set_alt_host_ip_addrs("127.0.0.1");
    std::string report = body();
    FILE *r = fopen(report_path.c_str(), "w");
    if (r != nullptr) {
      fputs(report.c_str(), r);
      fclose(r);
    }
    fflush(nullptr);
    _exit(0);
  }
  ChildEnd end;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return end;
  end.status = WEXITSTATUS(status);
  end.skipped = end.status == CHILD_NO_NAMESPACE;
  end.err = file_exists(err_path) ? read_file(err_path) : "";
  end.report = file_exists(report_path) ? read_file(report_path) : "(no report)";
  return end;
}

#define RUN_IN_OWN_NETWORK(end, body)                                       \
  ChildEnd end = in_own_network(body);                                      \
  if (end.skipped)                                                          \
    GTEST_SKIP() << "no network namespace of its own: " << end.err;

struct Listening {
  int port = 0;
  int sock = -1;
  std::string addr;
};

Listening listen_for(int type, int base)
{
  Listening l;
  char text[16] = "unset";
  acceptor_socket_init(type, base, "ignored", &l.port, &l.sock, text);
  l.addr = text;
  return l;
}

// Whether a connection to the address and port is taken.
bool connects(const std::string &addr, int port)
{
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, addr.c_str(), &a.sin_addr);
  bool ok = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

std::string check(bool ok, const std::string &what)
{
  return ok ? "" : what + "\n";
}

// Binds every port of the range on every address, as running programs would.
std::vector<int> hold_ports(int first, int count)
{
  std::vector<int> held;
  for (int p = first; p < first + count; p++) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(p));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
      _exit(3);
    held.push_back(fd);
  }
  return held;
}

} // namespace

// Issues from the base, a second Issues GUI one higher, Versions 200 and
// Threads 400 higher; each listens on the selected address, which it gives.
TEST(AgentListener, EachKindOfGuiHasItsRange)
{
  RUN_IN_OWN_NETWORK(end, [] {
    Listening issues = listen_for(QN_APP_ISSUES, Base);
    Listening second = listen_for(QN_APP_ISSUES, Base);
    Listening versions = listen_for(QN_APP_VERSIONS, Base);
    Listening threads = listen_for(QN_APP_THREADS, Base);
    std::string r = check(issues.port == 16156, "issues " + std::to_string(issues.port)) +
                    check(second.port == 16157, "second " + std::to_string(second.port)) +
                    check(versions.port == 16356, "versions " + std::to_string(versions.port)) +
                    check(threads.port == 16556, "threads " + std::to_string(threads.port));
    for (const Listening &l : {issues, second, versions, threads})
      r += check(l.addr == "127.0.0.1", "address " + l.addr) +
           check(connects("127.0.0.1", l.port), "no listener on " + std::to_string(l.port));
    return r;
  });
  EXPECT_EQ(end.status, 0) << end.err;
  EXPECT_EQ(end.report, "") << end.err;
}

TEST(AgentListener, PortVariableReplacesTheComputedPort)
{
  RUN_IN_OWN_NETWORK(end, [] {
    setenv("QUARN_VERSIONS_PORT", "20000", 1);
    Listening first = listen_for(QN_APP_VERSIONS, Base);
    Listening next = listen_for(QN_APP_VERSIONS, Base);
    Listening issues = listen_for(QN_APP_ISSUES, Base);
    return check(first.port == 20000, "first " + std::to_string(first.port)) +
           check(next.port == 20001, "next " + std::to_string(next.port)) +
           check(issues.port == Base, "issues " + std::to_string(issues.port));
  });
  EXPECT_EQ(end.status, 0) << end.err;
  EXPECT_EQ(end.report, "") << end.err;
}

// Only the selected address listens: another loopback address of this host
// finds nothing on the port.
TEST(AgentListener, ListensOnTheSelectedAddressOnly)
{
  RUN_IN_OWN_NETWORK(end, [] {
    set_alt_host_ip_addrs("127.0.0.3,127.0.0.2");
    set_internet_addr("127.0.0.2");
    Listening l = listen_for(QN_APP_ISSUES, Base);
    return check(l.addr == "127.0.0.2", "address " + l.addr) + check(connects("127.0.0.2", l.port), "not on .2") +
           check(!connects("127.0.0.1", l.port), "also on .1") + check(!connects("127.0.0.3", l.port), "also on .3");
  });
  EXPECT_EQ(end.status, 0) << end.err;
  EXPECT_EQ(end.report, "") << end.err;
}

TEST(AgentListener, AllPortsBusyEndsTheProcess)
{
  RUN_IN_OWN_NETWORK(end, [] {
    std::vector<int> held = hold_ports(Base, QN_ACCEPTOR_TRIES);
    listen_for(QN_APP_ISSUES, Base);
    return std::string("listened although every port was held");
  });
  EXPECT_EQ(end.status, 1) << end.report;
  EXPECT_NE(end.err.find("acceptor_socket_init(): FATAL ERROR - Unable to bind() on ports [16156]..[17155]\n"),
            std::string::npos)
      << end.err;
}

// One port free at the end of the range is still found.
TEST(AgentListener, LastPortOfTheRangeIsTried)
{
  RUN_IN_OWN_NETWORK(end, [] {
    std::vector<int> held = hold_ports(Base, QN_ACCEPTOR_TRIES - 1);
    Listening l = listen_for(QN_APP_ISSUES, Base);
    return check(l.port == 17155, "port " + std::to_string(l.port));
  });
  EXPECT_EQ(end.status, 0) << end.err;
  EXPECT_EQ(end.report, "") << end.err;
}

TEST(AgentListener, UnknownApplicationTypeEndsTheProcess)
{
  RUN_IN_OWN_NETWORK(end, [] {
    listen_for(3, Base);
    return std::string("returned");
  });
  EXPECT_EQ(end.status, 255) << end.report;
  EXPECT_NE(end.err.find("Invalid application type.\n"), std::string::npos) << end.err;
}

// Twelve listeners started at the same moment, ten times over; what went wrong.
static std::string listeners_started_together()
{
  const int Together = 12, Rounds = 10;
  std::string r;
  for (int round = 0; round < Rounds && r.empty(); round++) {
    int go[2], back[2];
    if (pipe(go) != 0 || pipe(back) != 0)
      return std::string("pipe");
    std::vector<pid_t> kids;
    for (int k = 0; k < Together; k++) {
      pid_t pid = fork();
      if (pid == 0) {
        close(go[1]);
        close(back[0]);
        char c;
        if (read(go[0], &c, 1) != 0)
          _exit(3);
        Listening l = listen_for(QN_APP_ISSUES, Base);
        int port = l.port;
        if (write(back[1], &port, sizeof port) != sizeof port)
          _exit(4);
        // Holds the port until every sibling has listened.
        pause();
        _exit(0);
      }
      kids.push_back(pid);
    }
    close(go[0]);
    close(back[1]);
    close(go[1]); // all start now
    std::vector<int> ports;
    int port = 0;
    // A listener that ended early leaves the rest waiting: the reading
    // stops when nothing more comes.
    pollfd in{back[0], POLLIN, 0};
    while (static_cast<int>(ports.size()) < Together && poll(&in, 1, 5000) == 1 &&
           read(back[0], &port, sizeof port) == sizeof port)
      ports.push_back(port);
    close(back[0]);
    for (pid_t pid : kids)
      kill(pid, SIGKILL);
    std::vector<int> failed;
    for (pid_t pid : kids) {
      int status = 0;
      waitpid(pid, &status, 0);
      if (!WIFSIGNALED(status))
        failed.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    std::sort(ports.begin(), ports.end());
    r += check(static_cast<int>(ports.size()) == Together,
               "round " + std::to_string(round) + ": " + std::to_string(ports.size()) + " of " +
                   std::to_string(Together) + " listened, " + std::to_string(failed.size()) + " ended early");
    r += check(std::adjacent_find(ports.begin(), ports.end()) == ports.end(),
               "round " + std::to_string(round) + ": one port given twice");
  }
  return r;
}

// GUIs started at the same moment on one host race for the same first free
// port: each still gets a port of its own and listens on it.
TEST(AgentListener, GuisStartedTogetherEachListenOnTheirOwnPort)
{
  RUN_IN_OWN_NETWORK(end, listeners_started_together);
  EXPECT_EQ(end.status, 0) << end.err;
  EXPECT_EQ(end.report, "") << end.err;
}
