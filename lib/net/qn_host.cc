// This host's addresses, binding to one of them, resolution and socket ends.
#include "qn_host.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "qn_diag.h"
#include "qn_errors.h"

namespace {

// The list (dotted texts) and the table (4-byte values) hold the same
// entries in the same order; every change goes through both.
ip_list_t *Ip_list = nullptr;
// Selected_index counts into this table as well as along the list, which is why the two must keep
// the same order.
std::vector<struct in_addr> Addr_table;
// Stays as it is when the addresses are replaced, so it is checked when it is used and not when it
// is set.
int Selected_index = 0;

// The flag and the address below are independent: setting one does not change the other.
int Use_alt_client_ip = 0;
// An own copy on the heap, or null when none is set.
char *Alt_client_ip = nullptr;

// Appends at the tail, not the head, so that the n-th node matches the n-th table entry. Walking a
// pointer to the link makes the empty list an ordinary case.
void append_address(const struct in_addr &addr, const char *text)
{
  auto *node = static_cast<ip_list_t *>(qn_malloc(sizeof(ip_list_t)));
  node->ip = qn_strdup(text);
  node->next = nullptr;
  ip_list_t **tail = &Ip_list;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = node;
  Addr_table.push_back(addr);
}

void add_entry_addresses(const struct hostent *entry)
{
  // Only IPv4 entries fit the table. For another family nothing is added, and as the callers have
  // emptied both containers before, they stay empty.
  if (entry->h_addrtype != AF_INET || entry->h_length != static_cast<int>(sizeof(struct in_addr)))
    return;
  for (char **p = entry->h_addr_list; p != nullptr && *p != nullptr; p++) {
    struct in_addr addr;
    // Copied bytewise because the entry gives plain char pointers, which promise no alignment for
    // an in_addr.
    memcpy(&addr, *p, sizeof addr);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &addr, text, sizeof text);
    append_address(addr, text);
  }
}

void free_both()
{
  free_ip_addresses();
  free_hostent_addresses();
}

// The host entry made for an address that the resolver knows nothing of;
// the name is one no real host can have.
struct BuiltEntry {
  // Its pointers lead to the other members of the same object, so a BuiltEntry must not be copied
  // and used in place of the original.
  struct hostent entry;
  struct in_addr addr;
  // One address and the null that ends the list.
  char *addr_list[2];
  char *aliases[1];
};
char Placeholder_name[] = "unresolved-host.invalid";
// A single static object: each build_entry() call overwrites the result of the one before, and
// nobody may free it.
BuiltEntry Built;

struct hostent *build_entry(const struct in_addr &addr)
{
  Built.addr = addr;
  Built.addr_list[0] = reinterpret_cast<char *>(&Built.addr);
  Built.addr_list[1] = nullptr;
  Built.aliases[0] = nullptr;
  Built.entry.h_name = Placeholder_name;
  Built.entry.h_aliases = Built.aliases;
  Built.entry.h_addrtype = AF_INET;
  Built.entry.h_length = sizeof(struct in_addr);
  Built.entry.h_addr_list = Built.addr_list;
  return &Built.entry;
}

// Reports a failed end lookup with the system error text.
void report_end_failure(const char *fn, const char *call, const char *warning)
{
  // errno is saved first, since the eprintf() may change it before eperror() turns it into text.
  int e = errno;
  eprintf("%s INFO - %s() failed, errno: [%d]\n", fn, call, e);
  errno = e;
  eperror(call);
  eprintf("%s  %s\n", fn, warning);
}

// One end of a socket as dotted text and port; false when it is unknown.
bool socket_end(int sock, bool peer, char *ip, int *port)
{
  struct sockaddr_storage ss;
  socklen_t len = sizeof ss;
  int rc = peer ? getpeername(sock, reinterpret_cast<struct sockaddr *>(&ss), &len)
                : getsockname(sock, reinterpret_cast<struct sockaddr *>(&ss), &len);
  if (rc != 0)
    return false;
  if (ss.ss_family != AF_INET) {
    // The call itself succeeded here, so errno has to be set by hand for the caller's report.
    errno = EAFNOSUPPORT;
    return false;
  }
  const auto *sin = reinterpret_cast<const struct sockaddr_in *>(&ss);
  inet_ntop(AF_INET, &sin->sin_addr, ip, INET_ADDRSTRLEN);
  *port = ntohs(sin->sin_port);
  return true;
}

} // namespace

// Fills the list only when it is empty: once there is one, a different hostname has no effect
// until free_ip_addresses() is called. A name that cannot be resolved ends the process.
void get_ip_addresses(const char *hostname)
{
  const char *fn = "get_ip_addresses():";
  if (Ip_list != nullptr) {
    dprintf("%s INFO Using existing IP list\n", fn);
    return;
  }
  struct hostent *entry;
  if (hostname != nullptr) {
    entry = gethostbyname(hostname);
    if (entry == nullptr) {
      eprintf("%s FATAL ERROR gethostbyname failed for host [%s]\n", fn, hostname);
      exit(QN_EXIT_FAILURE);
    }
  } else {
    char name[65];
    if (gethostname(name, 64) != 0)
      name[0] = '\0';
    // gethostname() need not terminate a name it cuts off. It may fill bytes 0 to 63, and the
    // extra byte at 64 ends the text.
    name[64] = '\0';
    entry = gethostbyname(name);
    if (entry == nullptr) {
      eprintf("%s FATAL ERROR gethostbyname failed for host [%s].\n", fn, name);
      exit(QN_EXIT_FAILURE);
    }
  }
  // The list is empty at this point, but the table may not be, if free_ip_addresses() was called
  // alone. Old entries left there would shift every index.
  free_both();
  add_entry_addresses(entry);
}

// The old addresses are dropped before parsing, so a bad entry does not bring them back. Entries
// are not trimmed, and a blank beside a comma makes inet_pton() reject the entry.
void set_alt_host_ip_addrs(const char *ip_list)
{
  const char *fn = "set_alt_host_ip_addrs():";
  if (ip_list == nullptr || *ip_list == '\0') {
    eprintf("%s  ERROR - input apHostent is NULL\n", fn);
    return;
  }
  free_both();
  std::string text(ip_list);
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos)
      comma = text.size();
    std::string entry = text.substr(start, comma - start);
    start = comma + 1;
    if (entry.empty())
      continue;
    struct in_addr addr;
    if (inet_pton(AF_INET, entry.c_str(), &addr) != 1) {
      // The list keeps the entries before this one, the same as the table.
      eprintf("%s ERROR - inet_addr() failed for [%s]\n", fn, entry.c_str());
      return;
    }
    append_address(addr, entry.c_str());
  }
}

void set_hostent_info(const struct hostent *entry)
{
  // Checked before anything is freed, so a null entry leaves the current addresses in place.
  if (entry == nullptr) {
    eprintf("%s  ERROR - input apHostent is NULL\n", "set_hostent_info():");
    return;
  }
  free_both();
  add_entry_addresses(entry);
}

// Frees the list alone; the table keeps its entries until free_hostent_addresses() is called too.
void free_ip_addresses()
{
  while (Ip_list != nullptr) {
    ip_list_t *next = Ip_list->next;
    free(Ip_list->ip);
    free(Ip_list);
    Ip_list = next;
  }
}

void free_hostent_addresses()
{
  Addr_table.clear();
  // clear() keeps the capacity; this asks for the memory to be given back.
  Addr_table.shrink_to_fit();
}

// The list itself, not a copy: it must not be freed by the caller and is gone once the addresses
// are replaced or freed.
ip_list_t *ip_address_list()
{
  return Ip_list;
}

// Takes any number unchecked; get_selected_internet_addr() replaces one outside the table with 0.
void set_selected_internet_addr(int index)
{
  Selected_index = index;
}

// Compares the texts exactly and selects the position found. An unknown or null address is
// reported and selects the first one.
void set_internet_addr(const char *ip)
{
  int index = 0;
  for (ip_list_t *p = Ip_list; ip != nullptr && p != nullptr; p = p->next, index++) {
    if (strcmp(p->ip, ip) == 0) {
      Selected_index = index;
      dprintf("%s(): INFO Success; IP addr set to [%s]\n", "set_internet_addr", ip);
      return;
    }
  }
  eprintf("\t %s ERROR - Unable to find index for addr [%s]\n", "set_internet_addr", ip ? ip : "NULL");
  Selected_index = 0;
}

// The pointer leads into the table, so it is valid only until addresses are added, replaced or
// freed. Null means there are none.
struct in_addr *get_selected_internet_addr()
{
  if (Addr_table.empty())
    return nullptr;
  // A list replaced by a shorter one leaves the selection beyond its end;
  // the first address stands in, as for an address that is not found.
  size_t index = static_cast<size_t>(Selected_index);
  if (Selected_index < 0 || index >= Addr_table.size())
    index = 0;
  return &Addr_table[index];
}

char *get_selected_internet_addr_new()
{
  struct in_addr *addr = get_selected_internet_addr();
  // The text lies in a static buffer of inet_ntoa(): the caller must not free it, and a later
  // inet_ntoa() call overwrites it.
  return addr ? inet_ntoa(*addr) : nullptr;
}

void useAltClientIpAddr(int flag)
{
  Use_alt_client_ip = flag;
}

int isUsingAltClientIpAddr()
{
  return Use_alt_client_ip;
}

// A null ip clears the address. Each call frees the previous copy, so a pointer obtained earlier
// from getAltClientIpAddr() is no longer valid.
void setAltClientIpAddr(const char *ip)
{
  free(Alt_client_ip);
  Alt_client_ip = ip ? qn_strdup(ip) : nullptr;
}

char *getAltClientIpAddr()
{
  return Alt_client_ip;
}

int bindClientIpToSock(int sock, const char *client_ip)
{
  const char *fn = "bindClientIpToSock():";
  if (client_ip == nullptr) {
    eprintf("%s ERROR - Specified client IP addr is NULL\n", fn);
    return 1;
  }
  if (strlen(client_ip) <= 6) {
    eprintf("%s ERROR - Specified client IP addr is invalid [%s]\n", fn, client_ip);
    return 2;
  }
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  // Port 0 fixes only the address and leaves the choice of a port to the kernel.
  sa.sin_port = htons(0);
  int rc;
  if (inet_pton(AF_INET, client_ip, &sa.sin_addr) != 1) {
    // inet_pton() does not set errno for malformed text, so it is set here to give the shared
    // report below a meaningful error.
    errno = EINVAL;
    rc = -1;
  } else {
    rc = bind(sock, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa);
  }
  if (rc != 0) {
    int e = errno;
    eprintf("%s ERROR - bind() failed, errno: [%d]\n", fn, e);
    errno = e;
    eperror("bindClientIpToSock(): bind()");
    eprintf("%s bind to [%d failed for client IP [%s]\n", fn, sock, client_ip);
    return -1;
  }
  return 0;
}

// Tries the resolver by name, then by address, and at last builds an entry, so a well-formed IPv4
// address never yields null. The result is static storage that a later lookup may overwrite; the
// caller must not free it.
struct hostent *getNetworkHostInfo(const char *host_or_ip)
{
  const char *fn = "getNetworkHostInfo():";
  if (host_or_ip == nullptr) {
    dprintf("%s apHostnameOrIpAddr: [NULL]\n", fn);
    return nullptr;
  }
  if (*host_or_ip == '\0') {
    dprintf("%s Invalid host/IP provided; apHostnameOrIpAddr: []\n", fn);
    return nullptr;
  }
  struct hostent *entry = gethostbyname(host_or_ip);
  if (entry != nullptr)
    return entry;
  struct in_addr addr;
  if (inet_pton(AF_INET, host_or_ip, &addr) != 1) {
    eprintf("%s ERROR - inet_addr() FAILED for host: [%s]\n", fn, host_or_ip);
    return nullptr;
  }
  entry = gethostbyaddr(&addr, sizeof addr, AF_INET);
  if (entry != nullptr)
    return entry;
  return build_entry(addr);
}

int getConnectionInfo(int sock, int connected, char *server_ip, char *client_ip, int *server_port,
                      int *client_port)
{
  const char *fn = "getConnectionInfo():";
  if (sock < 0) {
    eprintf("%s - ERROR: invalid socket ID [%d]\n", fn, sock);
    return -1;
  }
  if (connected != 0 && connected != 1) {
    eprintf("%s - ERROR: invalid value for anIsConnectedSock [%d]\n", fn, connected);
    return -9;
  }
  if (server_ip == nullptr || client_ip == nullptr || server_port == nullptr || client_port == nullptr) {
    eprintf("%s - ERROR: must provide memory for output client, server IPs\n", fn);
    return -2;
  }
  // These defaults remain for an end that cannot be read. Both buffers must hold INET_ADDRSTRLEN
  // bytes, as socket_end() may write that much.
  strcpy(server_ip, "UnknownIP");
  strcpy(client_ip, "UnknownIP");
  *server_port = -1;
  *client_port = -1;

  // A socket that connected has the server at its far end; an accepted one
  // has the client there.
  char *peer_ip = connected ? server_ip : client_ip;
  // With connected 1, getpeername() fills the server's pair and getsockname() the client's; with 0
  // it is the other way round.
  int *peer_port = connected ? server_port : client_port;
  char *own_ip = connected ? client_ip : server_ip;
  int *own_port = connected ? client_port : server_port;

  int status = 0;
  if (!socket_end(sock, true, peer_ip, peer_port)) {
    report_end_failure(fn, "getpeername", "WARNING getpeername() failed for lsServerInfo");
    status = -3;
  }
  // Tried even when the far end failed, so the caller gets whatever is known. If both fail, -4
  // replaces -3.
  if (!socket_end(sock, false, own_ip, own_port)) {
    report_end_failure(fn, "getsockname", "WARNING INFO server getsockname() failed for lsClientInfo");
    status = -4;
  }
  return status;
}
