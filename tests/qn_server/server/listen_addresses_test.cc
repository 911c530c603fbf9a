// The central server and its login manager listen on the addresses they
// announce and on no other address of the host, as the helper and the
// daemons do: with one announced address and with several.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "private_network.h"
#include "server_rig.h"

using namespace qntest;

namespace {

// Whether something answers a connection to the address and port.
bool reachable(const std::string &address, int port)
{
  int fd = connect_from(address, address, port, 300);
  if (fd < 0)
    return false;
  close(fd);
  return true;
}

} // namespace

TEST(ListenAddresses, OnlyTheAnnouncedOnesAnswer)
{
  struct Row {
    const char *announced;
    std::vector<std::string> answer, silent;
  } const rows[] = {
      {"127.0.0.1", {"127.0.0.1"}, {"127.0.0.2", "127.0.0.3"}},
      {"127.0.0.1,127.0.0.3", {"127.0.0.1", "127.0.0.3"}, {"127.0.0.2"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.announced);
    ServerRig rig;
    rig.group("alpha");
    rig.env.set("QUARN_ALT_DB_SERVER_IP_ADDRS", row.announced);
    ASSERT_TRUE(rig.start_lm({{"QUARN_ALT_LM_SERVER_IP_ADDRS", row.announced}})) << rig.lm().err();
    ASSERT_TRUE(rig.start_server()) << rig.server().err();
    ASSERT_TRUE(wait_until([&] { return rig.kid_port() != 0; }));
    EXPECT_NE(read_file(rig.status_file()).find(std::string("SERVER_HOST_IP:\t") + row.announced + "\n"),
              std::string::npos);
    for (const auto &[name, port] : {std::pair<const char *, int>{"server", rig.server_port()},
                                     std::pair<const char *, int>{"login manager", rig.lm().port()}}) {
      SCOPED_TRACE(name);
      for (const std::string &a : row.answer)
        EXPECT_TRUE(reachable(a, port)) << a;
      for (const std::string &a : row.silent)
        EXPECT_FALSE(reachable(a, port)) << a;
    }
    // The helper listens on the first announced address.
    EXPECT_TRUE(reachable("127.0.0.1", rig.kid_port()));
    EXPECT_FALSE(reachable("127.0.0.2", rig.kid_port()));
  }
}
