// Test program for this host's address list: builds it from the name given
// (none: this host's name) and prints it, one "ip: <address>" line each.
#include <cstdio>

#include "qn_diag.h"
#include "qn_host.h"

int main(int argc, char **argv)
{
  get_ip_addresses(argc > 1 ? argv[1] : nullptr);
  for (ip_list_t *p = ip_address_list(); p != nullptr; p = p->next)
    printf("ip: %s\n", p->ip);
  return 0;
}
