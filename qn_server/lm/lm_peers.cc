// Where a peer of the login manager connects from: a loopback address, an
// address of a list, or one of this host's own; and the peers that may send
// the requests for this host alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "lm_connections.h"
#include "lm_peers.h"
#include "peer_account.h"

char *This_host_ipaddr = nullptr;
std::string Published_ips;

int lm_peer_in_list(int sock, const char *list)
{
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  if (getpeername(sock, reinterpret_cast<sockaddr *>(&peer), &len) != 0 || peer.sin_family != AF_INET)
    return 0;
  if ((ntohl(peer.sin_addr.s_addr) >> 24) == 127)
    return 1;
  char ip[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
  const std::string all = list != nullptr ? list : "";
  const size_t len_ip = strlen(ip);
  for (size_t start = 0; start <= all.size();) {
    size_t comma = all.find(',', start);
    if (comma == std::string::npos)
      comma = all.size();
    if (comma - start == len_ip && all.compare(start, len_ip, ip) == 0)
      return 1;
    start = comma + 1;
  }
  return 0;
}

int lm_peer_on_host(int sock)
{
  std::string own = Published_ips;
  if (This_host_ipaddr != nullptr)
    own += std::string(",") + This_host_ipaddr;
  return lm_peer_in_list(sock, own.c_str());
}

int lm_admin_peer(int sock)
{
  if (Connection[sock].server_db != nullptr)
    return 1;
  return lm_peer_on_host(sock) && peer_is_own_account(sock);
}
