// The addresses quarn_d connects back to, each row an address and the
// settings of the session it runs in.
#include <gtest/gtest.h>
#include <arpa/inet.h>

#include <cstdlib>

#include "tool_hosts.h"

// Checks tool_host_allowed row by row, with both environment variables put into the row's state
// before each call. Loopback passes with neither set; the other addresses need a match among the
// listed hosts or as the session's client. Both variables are removed at the end, so that tests
// run later in this process don't inherit them.
TEST(ToolHosts, LoopbackTheSessionsClientOrListedAddresses)
{
  struct Row {
    const char *address;
    const char *listed;   // QUARN_ADMIN_TOOL_HOSTS, nullptr: unset
    const char *session;  // SSH_CONNECTION, nullptr: unset
    bool allowed;
  };
  const Row rows[] = {
      {"127.0.0.1", nullptr, nullptr, true},
      {"127.200.3.4", nullptr, nullptr, true},
      {"10.1.1.1", nullptr, nullptr, false},
      {"10.1.1.1", "10.1.1.2, 10.1.1.1", nullptr, true},
      {"10.1.1.1", "10.1.1.10,10.1.1.100", nullptr, false},
      {"10.1.1.1", "host.example", nullptr, false},
      {"10.1.1.1", "", nullptr, false},
      {"10.1.1.1", nullptr, "10.1.1.1 52000 10.1.1.9 22", true},
      {"10.1.1.1", nullptr, "10.1.1.9 52000 10.1.1.1 22", false},
      {"10.1.1.1", nullptr, "", false},
      {"128.0.0.1", nullptr, nullptr, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.address) + " listed [" + (row.listed ? row.listed : "-") + "] session [" +
                 (row.session ? row.session : "-") + "]");
    row.listed ? setenv("QUARN_ADMIN_TOOL_HOSTS", row.listed, 1) : unsetenv("QUARN_ADMIN_TOOL_HOSTS");
    row.session ? setenv("SSH_CONNECTION", row.session, 1) : unsetenv("SSH_CONNECTION");
    in_addr a{};
    ASSERT_EQ(inet_pton(AF_INET, row.address, &a), 1);
    EXPECT_EQ(tool_host_allowed(a), row.allowed);
  }
  unsetenv("QUARN_ADMIN_TOOL_HOSTS");
  unsetenv("SSH_CONNECTION");
}
