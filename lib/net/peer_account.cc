#include "peer_account.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qn_diag.h"

namespace {

// An endpoint in the form the IPv6 table prints; IPv4 ones as mapped
// addresses, so that both tables compare alike.
struct endpoint_t {
  uint32_t words[4];
  unsigned port;
};

// The kernel's TCP states (include/net/tcp_states.h).
enum { TCP_SYN_RECV_STATE = 3, TCP_TIME_WAIT_STATE = 6, TCP_NEW_SYN_RECV_STATE = 12 };

bool endpoint_of(const sockaddr_storage &sa, endpoint_t *e)
{
  memset(e, 0, sizeof *e);
  if (sa.ss_family == AF_INET) {
    const auto &v4 = reinterpret_cast<const sockaddr_in &>(sa);
    e->words[2] = htonl(0xffffu);
    e->words[3] = v4.sin_addr.s_addr;
    e->port = ntohs(v4.sin_port);
    return true;
  }
  if (sa.ss_family == AF_INET6) {
    const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(sa);
    memcpy(e->words, &v6.sin6_addr, sizeof e->words);
    e->port = ntohs(v6.sin6_port);
    return true;
  }
  return false;
}

// The kernel prints each 32-bit word of an address as the hexadecimal of
// its value in memory.
bool parse_endpoint(const char *text, endpoint_t *e)
{
  memset(e, 0, sizeof *e);
  const char *colon = strchr(text, ':');
  if (colon == nullptr)
    return false;
  const size_t digits = static_cast<size_t>(colon - text);
  if (digits != 8 && digits != 32)
    return false;
  uint32_t words[4] = {};
  for (size_t i = 0; i < digits / 8; i++) {
    char word[9] = {};
    memcpy(word, text + 8 * i, 8);
    char *end = nullptr;
    words[i] = static_cast<uint32_t>(strtoul(word, &end, 16));
    if (*end != '\0')
      return false;
  }
  if (digits == 8) {
    e->words[2] = htonl(0xffffu);
    e->words[3] = words[0];
  } else {
    memcpy(e->words, words, sizeof words);
  }
  char *end = nullptr;
  e->port = static_cast<unsigned>(strtoul(colon + 1, &end, 16));
  return end != colon + 1;
}

bool same(const endpoint_t &a, const endpoint_t &b)
{
  return a.port == b.port && memcmp(a.words, b.words, sizeof a.words) == 0;
}

// States whose rows stand for a full socket with an owner; a closed
// connection's remnant (TIME_WAIT) and a half-open one are shown as root's.
bool owned_state(unsigned state)
{
  return state != TCP_SYN_RECV_STATE && state != TCP_TIME_WAIT_STATE && state != TCP_NEW_SYN_RECV_STATE;
}

bool is_mapped(const endpoint_t &e)
{
  return e.words[0] == 0 && e.words[1] == 0 && e.words[2] == htonl(0xffffu);
}

// The one netlink socket of the process for socket look-ups; -1 when the
// kernel offers none (it is not tried again).
int diag_socket()
{
  static int fd = -2;
  if (fd == -2)
    fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  return fd;
}

// The owner of the socket whose own end is `from` and whose peer is `to`,
// asked of the kernel by exact match in one family: the owner, -1 when no
// such socket is there (or it has no owner), -2 when the kernel could not
// be asked.
long diag_owner(int family, const endpoint_t &from, const endpoint_t &to)
{
  const int fd = diag_socket();
  if (fd < 0)
    return -2;
  struct {
    nlmsghdr nlh;
    inet_diag_req_v2 req;
  } ask{};
  static unsigned serial = 0;
  ask.nlh.nlmsg_len = sizeof ask;
  ask.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.nlh.nlmsg_flags = NLM_F_REQUEST;
  ask.nlh.nlmsg_seq = ++serial;
  ask.req.sdiag_family = static_cast<__u8>(family);
  ask.req.sdiag_protocol = IPPROTO_TCP;
  ask.req.idiag_states = ~0u;
  ask.req.id.idiag_sport = htons(static_cast<uint16_t>(from.port));
  ask.req.id.idiag_dport = htons(static_cast<uint16_t>(to.port));
  if (family == AF_INET) {
    ask.req.id.idiag_src[0] = from.words[3];
    ask.req.id.idiag_dst[0] = to.words[3];
  } else {
    memcpy(ask.req.id.idiag_src, from.words, sizeof from.words);
    memcpy(ask.req.id.idiag_dst, to.words, sizeof to.words);
  }
  ask.req.id.idiag_cookie[0] = ask.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof ask))
    return -2;
  // The answer is one message: the socket, or an error.
  alignas(nlmsghdr) char buf[8192];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) != 1)
      return -2;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0)
      return -2;
    int len = static_cast<int>(n);
    for (nlmsghdr *h = reinterpret_cast<nlmsghdr *>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
      // An answer to an earlier question that timed out.
      if (h->nlmsg_seq != ask.nlh.nlmsg_seq)
        continue;
      if (h->nlmsg_type == NLMSG_ERROR) {
        const nlmsgerr *e = static_cast<const nlmsgerr *>(NLMSG_DATA(h));
        return e->error == -ENOENT ? -1 : -2;
      }
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return -2;
      const inet_diag_msg *m = static_cast<const inet_diag_msg *>(NLMSG_DATA(h));
      return owned_state(m->idiag_state) ? static_cast<long>(m->idiag_uid) : -1;
    }
  }
}

long owner_in_table(const char *table, const endpoint_t &peer, const endpoint_t &self)
{
  FILE *fp = fopen(table, "re");
  if (fp == nullptr)
    return -1;
  char line[512];
  long owner = -1;
  // The first line names the columns.
  bool header = true;
  while (owner < 0 && fgets(line, sizeof line, fp) != nullptr) {
    if (header) {
      header = false;
      continue;
    }
    char local[64], remote[64];
    unsigned state = 0;
    unsigned long uid = 0;
    if (sscanf(line, " %*u: %63s %63s %x %*s %*s %*s %lu", local, remote, &state, &uid) != 4)
      continue;
    endpoint_t l, r;
    if (parse_endpoint(local, &l) && parse_endpoint(remote, &r) && same(l, peer) && same(r, self) &&
        owned_state(state))
      owner = static_cast<long>(uid);
  }
  fclose(fp);
  return owner;
}

} // namespace

long peer_socket_owner(int sock)
{
  sockaddr_storage peer_sa{}, self_sa{};
  socklen_t pl = sizeof peer_sa, sl = sizeof self_sa;
  endpoint_t peer, self;
  if (getpeername(sock, reinterpret_cast<sockaddr *>(&peer_sa), &pl) != 0 ||
      getsockname(sock, reinterpret_cast<sockaddr *>(&self_sa), &sl) != 0 || !endpoint_of(peer_sa, &peer) ||
      !endpoint_of(self_sa, &self))
    return -1;
  // The peer's socket has its own end first, ours second. An IPv4 pair
  // may be an IPv6 socket's mapped one at the peer's side.
  long owner = -2;
  if (is_mapped(peer) && is_mapped(self)) {
    owner = diag_owner(AF_INET, peer, self);
    if (owner == -1)
      owner = diag_owner(AF_INET6, peer, self);
  } else {
    owner = diag_owner(AF_INET6, peer, self);
  }
  if (owner != -2)
    return owner;
  owner = owner_in_table("/proc/net/tcp", peer, self);
  if (owner < 0)
    owner = owner_in_table("/proc/net/tcp6", peer, self);
  return owner;
}

int peer_is_own_account(int sock)
{
  const long owner = peer_socket_owner(sock);
  const bool own = owner == 0 || (owner > 0 && owner == static_cast<long>(geteuid()));
  if (!own)
    dprintf("peer_is_own_account(): the peer of socket [%d] belongs to account [%ld]\n", sock, owner);
  return own ? 1 : 0;
}

int account_in_list(const char *account, const char *list)
{
  if (account == nullptr || *account == '\0' || list == nullptr)
    return 0;
  const char *sep = " \t,:";
  const size_t len = strlen(account);
  for (const char *p = list + strspn(list, sep); *p != '\0'; p += strspn(p, sep)) {
    const size_t n = strcspn(p, sep);
    if (n == len && strncmp(p, account, n) == 0)
      return 1;
    p += n;
  }
  return 0;
}

int account_is_mail_gateway(const char *account)
{
  return account_in_list(account, getenv("QUARN_MAIL_GATEWAY_USERS"));
}
