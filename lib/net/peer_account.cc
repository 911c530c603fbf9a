#include "peer_account.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
  return state != 0x03 && state != 0x06 && state != 0x0C;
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
  // The peer's row has its own end first: local is the peer, remote is us.
  long owner = owner_in_table("/proc/net/tcp", peer, self);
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
