// A GUI working remotely reads its access tables through its agent: the
// Issues build of the probe, in remote mode, against the real issues_kid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access_rig.h"

using namespace access_test;

namespace {

// The tables of one host, naming `who` wherever a user is named.
void write_tables(const std::string &root, const std::string &who)
{
  const std::string g = root + "/uni/DOMAIN_01/++ISSUES++/Tables/";
  qntest::write_file(root + "/uni/Tables/Access_list", "Checkout " + who + "\n");
  qntest::write_file(root + "/lic/LM_Access_list", "Add_user " + who + "\n");
  qntest::write_file(g + "Access_list", "Promote %devs\n");
  qntest::write_file(g + "Roles", "devs " + who + "\n");
  qntest::write_file(g + "Attributes", "TEXT_FIELD\tTitle\t80\nSTATE\tState\tnew,open\n");
  qntest::write_file(g + "Permissions", "new\topen\t%devs\tcarol\n");
  qntest::write_file(g + "Insensitive", "State\topen\t" + who + "\tTitle\n");
  qntest::write_file(g + "Promoters", who + "\n");
}

// The universe and license paths are relative, and the probe and its agent
// work in different directories: each finds the tables of its own
// directory, so the answers tell whose tables were read.
TEST(AccessRemote, TablesComeThroughTheAgent)
{
  qntest::TempDir root("qnaccrem");
  const std::string local = root.file("local"), agent = root.file("agent");
  write_tables(agent, "alice");
  write_tables(local, "bob");
  qntest::make_dirs(root.file("copies"));
  qntest::make_dirs(local + "/tmp");

  qntest::Env env;
  env.set("QUARN_HOME", root.path())
      .set("QUARN_UNIVERSE_DIR", "uni")
      .set("QUARN_LICENSE_DIR", "lic")
      .set("QUARN_TMP", local + "/tmp")
      .set("TMPDIR", root.file("copies"))
      .set("USER", "alice")
      .unset("QUARN_USER_GROUP");
  const Lines commands{"group", "++ISSUES++", "attrs", "1", "op", "Checkout", "op", "Add_user", "in", "%devs",
                       "perm", "0", "1", "promo", "sens"};

  Lines remote{qntest::bin("qn_issues_access_probe"), "--kid", qntest::bin("issues_kid"), "--kid-env",
               "QUARN_TMP=" + agent, "--"};
  remote.insert(remote.end(), commands.begin(), commands.end());
  Answers got = answers_of(qntest::run(remote, env, 120000, "", local));
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.results, (Lines{"group 0", "attrs 0 2", "op Checkout 1", "op Add_user 1", "in 1", "perm 1 [carol]",
                                "promo 1", "rule State|1|Title|1|0|0", "sens 1"}));

  // The same commands on the probe's own host find bob's tables.
  Lines plain{qntest::bin("qn_access_probe")};
  plain.insert(plain.end(), commands.begin(), commands.end());
  got = answers_of(qntest::run(plain, env, 60000, "", local));
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.results, (Lines{"group 0", "attrs 0 2", "op Checkout 0", "op Add_user 0", "in 0", "perm 0 []",
                                "promo 0", "rule State|1|Title|0|0|0", "sens 1"}));
}

} // namespace
