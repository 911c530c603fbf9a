// The GUI's listener for its agent: the port ranges of the three kinds of
// GUI, the port variables, the selected address it listens on, and the ends
// of the process when it cannot listen.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "agent_listener.h"
#include "qn_host.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

struct Listening {
  int port = 0;
  int sock = -1;
  std::string addr;
  ~Listening()
  {
    if (sock >= 0)
      close(sock);
  }
};

std::unique_ptr<Listening> listen_for(int type, int base)
{
  auto l = std::make_unique<Listening>();
  char text[16] = "unset";
  EXPECT_EQ(acceptor_socket_init(type, base, "ignored", &l->port, &l->sock, text), 0);
  l->addr = text;
  return l;
}

// Whether a connection from this host to the address and port is taken.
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

class AgentListener : public ::testing::Test {
 protected:
  void SetUp() override
  {
    for (const char *v : {"QUARN_ISSUES_PORT", "QUARN_VERSIONS_PORT", "QUARN_THREADS_PORT"})
      unsetenv(v);
    set_alt_host_ip_addrs("127.0.0.1");
    set_selected_internet_addr(0);
  }
  void TearDown() override
  {
    unsetenv("QUARN_VERSIONS_PORT");
    free_ip_addresses();
    free_hostent_addresses();
    set_selected_internet_addr(0);
  }
};

} // namespace

TEST_F(AgentListener, EachKindOfGuiHasItsRange)
{
  PortBlock ports(401);
  const int b = ports.base();
  auto issues = listen_for(QN_APP_ISSUES, b);
  auto second = listen_for(QN_APP_ISSUES, b);
  auto versions = listen_for(QN_APP_VERSIONS, b);
  auto threads = listen_for(QN_APP_THREADS, b);
  EXPECT_EQ(issues->port, b);
  EXPECT_EQ(second->port, b + 1);
  EXPECT_EQ(versions->port, b + 200);
  EXPECT_EQ(threads->port, b + 400);
  for (const auto *l : {issues.get(), second.get(), versions.get(), threads.get()}) {
    EXPECT_EQ(l->addr, "127.0.0.1");
    EXPECT_TRUE(connects("127.0.0.1", l->port)) << l->port;
  }
}

TEST_F(AgentListener, PortVariableReplacesTheComputedPort)
{
  PortBlock ports(1);
  PortBlock own(2);
  setenv("QUARN_VERSIONS_PORT", std::to_string(own.base()).c_str(), 1);
  auto first = listen_for(QN_APP_VERSIONS, ports.base());
  EXPECT_EQ(first->port, own.base());
  // Busy: the next free port.
  auto next = listen_for(QN_APP_VERSIONS, ports.base());
  EXPECT_EQ(next->port, own.base() + 1);
  // The other kinds keep their own.
  auto issues = listen_for(QN_APP_ISSUES, ports.base());
  EXPECT_EQ(issues->port, ports.base());
}

// Only the selected address listens: another loopback address of this host
// finds nothing on the port.
TEST_F(AgentListener, ListensOnTheSelectedAddressOnly)
{
  set_alt_host_ip_addrs("127.0.0.3,127.0.0.2");
  set_internet_addr("127.0.0.2");
  PortBlock ports(1);
  auto l = listen_for(QN_APP_ISSUES, ports.base());
  EXPECT_EQ(l->addr, "127.0.0.2");
  EXPECT_TRUE(connects("127.0.0.2", l->port));
  EXPECT_FALSE(connects("127.0.0.1", l->port));
  EXPECT_FALSE(connects("127.0.0.3", l->port));
}

TEST_F(AgentListener, AllPortsBusyEndsTheProcess)
{
  PortBlock ports(QN_ACCEPTOR_TRIES);
  const int b = ports.base();
  std::vector<std::unique_ptr<HeldPort>> held;
  for (int p = b; p < b + QN_ACCEPTOR_TRIES; p++) {
    held.push_back(std::make_unique<HeldPort>(p));
    ASSERT_TRUE(held.back()->ok()) << p;
  }
  int port = 0, sock = -1;
  char text[16];
  EXPECT_EXIT(acceptor_socket_init(QN_APP_ISSUES, b, nullptr, &port, &sock, text), testing::ExitedWithCode(1),
              "acceptor_socket_init\\(\\): FATAL ERROR - Unable to bind\\(\\) on ports \\[" + std::to_string(b) +
                  "\\]\\.\\.\\[" + std::to_string(b + 999) + "\\]\n");
}

TEST_F(AgentListener, UnknownApplicationTypeEndsTheProcess)
{
  int port = 0, sock = -1;
  char text[16];
  EXPECT_EXIT(acceptor_socket_init(3, 20000, nullptr, &port, &sock, text), testing::ExitedWithCode(255),
              "Invalid application type.\n");
}
