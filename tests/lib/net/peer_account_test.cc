// The account behind a peer of this host, as the kernel's socket tables name
// it: the owner of the peer's own end, whichever table holds it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "peer_account.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

// An IPv6 socket of this process to an IPv4 listener (a mapped address);
// -1 where the system has no IPv6.
int connect_mapped(int port)
{
  int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET6, "::ffff:127.0.0.1", &a.sin6_addr);
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

} // namespace

TEST(PeerAccount, OwnerOfTheLoopbackPeer)
{
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len), 0);
  const int port = ntohs(a.sin_port);

  uid_t other = 0;
  gid_t other_group = 0;
  const bool can_switch = other_account(&other, &other_group);
  struct row_t {
    const char *name;
    std::function<int()> connect;
    long owner;
    int own;
    bool optional;  // no IPv6 here, or no other account to act as
  };
  const row_t rows[] = {
    {"this process's socket", [&] { return connect_loopback(port); }, static_cast<long>(geteuid()), 1, false},
    {"this process's IPv6 socket", [&] { return connect_mapped(port); }, static_cast<long>(geteuid()), 1, true},
    {"another account's socket", [&] { return can_switch ? connect_loopback_as(other, other_group, port) : -1; },
     static_cast<long>(other), 0, !can_switch},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    const int peer = r.connect();
    if (peer < 0 && r.optional)
      continue;
    ASSERT_GE(peer, 0);
    const int served = accept(listener, nullptr, nullptr);
    ASSERT_GE(served, 0);
    EXPECT_EQ(peer_socket_owner(served), r.owner);
    EXPECT_EQ(peer_is_own_account(served), r.own);
    close(peer);
    close(served);
  }
  close(listener);
}
