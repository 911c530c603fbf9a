// The addresses quarn_d connects back to.
#include "tool_hosts.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <string>

namespace {

// inet_pton gives 1 just for a whole dotted IPv4 address, so a host name, an empty piece or stray
// blanks compare as unequal. Both sides stay in network byte order.
bool same_address(in_addr address, const std::string &text)
{
  in_addr other{};
  return inet_pton(AF_INET, text.c_str(), &other) == 1 && other.s_addr == address.s_addr;
}

std::string trimmed(const std::string &text)
{
  const char *blanks = " \t";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool listed(in_addr address, const char *list)
{
  if (list == nullptr)
    return false;
  const std::string text = list;
  size_t start = 0;
  // An empty list or a final comma leaves one empty piece at start == size, which matches nothing;
  // the last piece sets start to size + 1 and ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos)
      end = text.size();
    if (same_address(address, trimmed(text.substr(start, end - start))))
      return true;
    start = end + 1;
  }
  return false;
}

// The client address of the ssh session this process runs in.
bool ssh_client(in_addr address)
{
  const char *session = getenv("SSH_CONNECTION");
  if (session == nullptr)
    return false;
  const std::string text = session;
  return same_address(address, text.substr(0, text.find(' ')));
}

} // namespace

bool tool_host_allowed(in_addr address)
{
  if ((ntohl(address.s_addr) >> 24) == 127)
    return true;
  return ssh_client(address) || listed(address, getenv("QUARN_ADMIN_TOOL_HOSTS"));
}
