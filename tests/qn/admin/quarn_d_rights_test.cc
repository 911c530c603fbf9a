// Whom quarn_d serves and with whose rights: it connects back only to
// loopback, the ssh client of its session or an address the site lists,
// and it refuses to run with rights borrowed from a file's owner.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "client_server.h"
#include "private_network.h"
#include "tool_rig.h"

using namespace admintest;

namespace {

const int Exit_fatal = 255;
const char Tool_address[] = "10.9.9.9";

} // namespace

// A tool at an address of another host: refused before anything is sent,
// unless the session came from there or the site lists it.
TEST(QuarnDRights, ConnectsBackOnlyToTrustedAddresses)
{
  PrivateNetwork net({Tool_address, "10.9.9.8"});
  if (!net.unavailable().empty())
    GTEST_SKIP() << net.unavailable();
  TempUniverse u;
  {
    ToolRig tool(Tool_address);
    ASSERT_GE(tool.listener(), 0);
    ASSERT_TRUE(tool.launch(u.env(), "", {Tool_address, std::to_string(tool.port()), "0"}));
    EXPECT_EQ(tool.end_status(), Exit_fatal);
    EXPECT_NE(tool.daemon().err().find("DururUvoz: will not connect back to 10.9.9.9\n"), std::string::npos)
        << tool.daemon().err();
    // The listener there saw nothing at all.
    EXPECT_LT(accept_within(tool.listener(), 200), 0);
    EXPECT_LT(accept_within(tool.oob_listener(), 0), 0);
  }
  struct Row {
    const char *name, *var, *value;
  };
  const Row rows[] = {
      {"listed by the site", "QUARN_ADMIN_TOOL_HOSTS", "10.9.9.7, 10.9.9.9"},
      {"the session's ssh client", "SSH_CONNECTION", "10.9.9.9 52011 10.9.9.8 22"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ToolRig tool(Tool_address);
    Env env = u.env();
    env.set(row.var, row.value);
    ASSERT_EQ(tool.start(env), "");
    EXPECT_EQ(tool.ask(QUARN_DB_STATUS_REQ), -2);
    ASSERT_EQ(tool.send_request(ADMIN_SHUTDOWN), 0);
    EXPECT_EQ(tool.end_status(), 0);
    expect_clean(tool.daemon());
  }
}

// A set-user-id copy owned by another account would act with that
// account's rights for whoever starts it: it refuses to run.
TEST(QuarnDRights, RefusesToRunSetUserId)
{
  uid_t uid;
  gid_t gid;
  if (!other_account(&uid, &gid))
    GTEST_SKIP() << "needs root";
  TempUniverse u;
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  struct statvfs fs;
  if (statvfs(dir.path().c_str(), &fs) != 0 || (fs.f_flag & ST_NOSUID) != 0)
    GTEST_SKIP() << "set-user-id bits are ignored where temporary files live";
  const std::string copy = dir.file("quarn_d");
  std::filesystem::copy_file(bin("quarn_d"), copy);
  ASSERT_EQ(chown(copy.c_str(), uid, gid), 0);
  ASSERT_EQ(chmod(copy.c_str(), 04755), 0);
  ToolRig tool;
  RunResult r = run({copy, "127.0.0.1", std::to_string(tool.port()), "0"}, u.env(), 20000);
  EXPECT_EQ(r.status, Exit_fatal) << r.err;
  EXPECT_NE(r.err.find("will not run with set-user-id or set-group-id rights\n"), std::string::npos) << r.err;
  EXPECT_LT(accept_within(tool.listener(), 200), 0);
}
