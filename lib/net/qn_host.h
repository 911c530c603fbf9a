#ifndef QN_HOST_H
#define QN_HOST_H

// The process's own IPv4 addresses with one selected entry, binding sockets
// to a chosen local address, host name resolution, and the two ends of a
// connected socket.

#include <netdb.h>
#include <netinet/in.h>

// One of this host's addresses in dotted form.
typedef struct ip_list_s {
  char *ip;
  struct ip_list_s *next;
} ip_list_t;

// Builds the address list from the host name (NULL: this host's name) unless
// a list exists already. An unresolvable name ends the process (status 1).
void get_ip_addresses(const char *hostname);
// Replaces the list by a comma list of dotted addresses.
void set_alt_host_ip_addrs(const char *ip_list);
// Replaces the list by the addresses of a host entry.
void set_hostent_info(const struct hostent *entry);
void free_ip_addresses();
void free_hostent_addresses();
// The list, NULL when empty.
ip_list_t *ip_address_list();

void set_selected_internet_addr(int index);
void set_internet_addr(const char *ip);
// The selected address (NULL without a list); the text form lives in the
// system conversion's buffer until the next conversion.
struct in_addr *get_selected_internet_addr();
char *get_selected_internet_addr_new();

void useAltClientIpAddr(int flag);
int isUsingAltClientIpAddr();
void setAltClientIpAddr(const char *ip);
char *getAltClientIpAddr();

// 0 bound, 1 NULL address, 2 address text of 6 characters or fewer, -1 bind failed.
int bindClientIpToSock(int sock, const char *client_ip);
// A host entry for a name or a dotted address, NULL when neither resolves.
// The entry belongs to the resolver (or to this unit) until the next call.
struct hostent *getNetworkHostInfo(const char *host_or_ip);
// Both ends of a socket; connected 1: this side connected (the peer is the
// server), 0: this side accepted (the peer is the client). The address
// buffers hold at least 16 bytes. 0; -1 bad socket; -2 missing output;
// -3 peer unknown; -4 own end unknown; -9 bad flag.
int getConnectionInfo(int sock, int connected, char *server_ip, char *client_ip, int *server_port,
                      int *client_port);

#endif
