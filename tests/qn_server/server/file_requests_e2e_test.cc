// Removing and renaming files through the real central server with the
// client library's requests: files inside the universe are acted on, any
// path that leads out of it is answered -1 and touches nothing.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "qn_file_ids.h"
#include "qn_server_conn.h"
#include "server_rig.h"

using namespace qntest;

namespace {

bool present(const std::string &path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class FileRequests : public ::testing::Test {
 protected:
  void SetUp() override
  {
    setenv("USER", "file_tester", 1);
    rig.group("++ISSUES++");
    ASSERT_TRUE(rig.start_lm()) << rig.lm().out() << rig.lm().err();
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
    ASSERT_EQ(join_server(rig), "");
    attach = rig.universe + "/DOMAIN_01/++ISSUES++/Attachments/ISS-000001";
    make_dirs(attach);
    make_dirs(outside.path());
    write_file(outside.file("secret"), "kept");
  }
  void TearDown() override { leave_server(); }

  ServerRig rig;
  TempDir outside{"qnoutside"};
  std::string attach;
};

} // namespace

TEST_F(FileRequests, InsideTheUniverse)
{
  const std::string file = attach + "/log.txt";
  write_file(file, "log");
  // The group is not sent: a second call for the same path finds nothing.
  EXPECT_EQ(qn_remove_file("++ISSUES++", file.c_str()), 0);
  EXPECT_FALSE(present(file));
  EXPECT_EQ(qn_remove_file("other", file.c_str()), -1);

  write_file(file, "log");
  const std::string backup = attach + "/qn.1700000000.log.txt";
  EXPECT_EQ(qn_rename_file(server_socket(), file.c_str(), backup.c_str()), 0);
  EXPECT_FALSE(present(file));
  EXPECT_EQ(read_file(backup), "log");

  // "." and ".." that stay inside are resolved.
  const std::string dotted = rig.universe + "/DOMAIN_01/./++ISSUES++/../++ISSUES++/Attachments/ISS-000001/log.txt";
  EXPECT_EQ(qn_rename_file(server_socket(), backup.c_str(), dotted.c_str()), 0);
  EXPECT_EQ(read_file(file), "log");
  EXPECT_EQ(qn_remove_file("++ISSUES++", dotted.c_str()), 0);
  EXPECT_FALSE(present(file));
}

TEST_F(FileRequests, PathsLeadingOutAreRefused)
{
  const std::string file = attach + "/log.txt";
  write_file(file, "log");
  ASSERT_EQ(symlink(outside.path().c_str(), (attach + "/out").c_str()), 0);
  const std::string sibling = rig.universe + "2";
  make_dirs(sibling);
  write_file(sibling + "/x", "sibling");
  // The universe and the outside directory share a parent.
  const std::string up =
      rig.universe + "/DOMAIN_01/../../../" + outside.path().substr(outside.path().rfind('/') + 1) + "/secret";
  ASSERT_EQ(read_file(up), "kept");

  struct Case {
    const char *name;
    std::string from; // "" for a removal
    std::string to;
  } cases[] = {
      {"remove through a link that points out", "", attach + "/out/secret"},
      {"remove through ..", "", up},
      {"remove in a sibling sharing the prefix", "", sibling + "/x"},
      {"remove a file elsewhere", "", outside.file("secret")},
      {"remove '..'", "", attach + "/.."},
      {"rename to a path outside", file, outside.file("taken")},
      {"rename to a path through the link", file, attach + "/out/taken"},
      {"rename from outside", outside.file("secret"), attach + "/stolen"},
      {"rename from the sibling", sibling + "/x", attach + "/stolen"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int r = c.from.empty() ? qn_remove_file("++ISSUES++", c.to.c_str())
                           : qn_rename_file(server_socket(), c.from.c_str(), c.to.c_str());
    EXPECT_EQ(r, -1);
    EXPECT_EQ(read_file(outside.file("secret")), "kept");
    EXPECT_EQ(read_file(sibling + "/x"), "sibling");
    EXPECT_EQ(read_file(file), "log");
    EXPECT_FALSE(present(outside.file("taken")));
    EXPECT_FALSE(present(attach + "/stolen"));
  }

  // A link as last component is itself removed or renamed, never its target.
  ASSERT_EQ(symlink(outside.file("secret").c_str(), (attach + "/secret_link").c_str()), 0);
  EXPECT_EQ(qn_rename_file(server_socket(), (attach + "/secret_link").c_str(), (attach + "/moved_link").c_str()), 0);
  EXPECT_TRUE(present(attach + "/moved_link"));
  EXPECT_EQ(qn_remove_file("++ISSUES++", (attach + "/moved_link").c_str()), 0);
  EXPECT_FALSE(present(attach + "/moved_link"));
  EXPECT_EQ(qn_remove_file("++ISSUES++", (attach + "/out").c_str()), 0);
  EXPECT_FALSE(present(attach + "/out"));
  EXPECT_EQ(read_file(outside.file("secret")), "kept");
}

// A request whose path is not a string item fails in the handler; the
// connection stays and answers the next request.
TEST_F(FileRequests, MalformedRequestKeepsTheConnection)
{
  WireClient c;
  ASSERT_TRUE(c.open(rig.server_port()));
  ASSERT_GT(c.identify(identity("Issues", 77)), 0);
  ASSERT_EQ(c.request(DELETE_FILE), 0);
  ASSERT_EQ(c.send_num(5), 0);
  ASSERT_EQ(c.request(SERVER_TIME), 0);
  int t = 0;
  ASSERT_EQ(c.recv_num(&t), 0);
  EXPECT_GT(t, 0);
  EXPECT_FALSE(c.closed_by_peer(500));
}
