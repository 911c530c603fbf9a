// The options and action tables loaded by a program of the library run as a
// child: its debug output with -debug or QUARN_DEBUG_ALL, a fresh process
// that asks before loading, and the Issues build in remote mode, where the
// files come through the real issues_kid.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

using Lines = std::vector<std::string>;

const char *const Group = "vgroup";

// A universe with both Options files and the group's Actions file.
struct Fixture {
  TempUniverse u;
  std::string tables = u.make_group(Group) + "/Tables";

  Fixture()
  {
    write_file(u.universe + "/Tables/Options", "MustEnterCheckinDesc\tTRUE\talice\n");
    write_file(tables + "/Options", "MustEnterCheckinDesc\tFALSE\n");
    write_file(tables + "/Actions", "checkin\tpre.sh\tN/A\npromote\n# note\n");
  }

  RunResult probe(const Lines &args, const Env &env) const
  {
    Lines argv{bin("qn_tables_probe"), "-group", Group};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, env);
  }
};

// The output without time banners and without the lines of loaded options.
std::string debug_part(const std::string &out)
{
  static const std::regex option_line("= option [^\n]*\n");
  return std::regex_replace(model::strip_banners(out), option_line, "");
}

TEST(TablesProbe, DebugOutputWithTheSwitchOrTheEnvironment)
{
  Fixture f;
  const std::string expected = "LoadOptionsDB - Loading options...\n"
                               "include_options(): Checking file " + f.u.universe + "/Tables/Options...\n\n"
                               "include_options(): Checking file " + f.tables + "/Options...\n\n"
                               "In load_action_scripts \n"
                               "Loading Action scripts from: " + f.tables + "/Actions\n"
                               // Debug output shows the line's tabs as blanks.
                               "<checkin pre.sh N/A> \n"
                               "No Func for actions"
                               "<promote> \n"
                               "Load of Action scripts complete.\n"
                               "= index 1\n";
  struct Row {
    const char *name;
    Lines args;
    bool debug_all;
    std::string out;
  } rows[] = {
      {"-debug", {"-debug", "load", "actions-none"}, false, expected},
      {"QUARN_DEBUG_ALL", {"load", "actions-none"}, true, expected},
      {"neither", {"load", "actions-none"}, false, "= index 1\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    Env env = f.u.env();
    if (r.debug_all)
      env.set("QUARN_DEBUG_ALL", "1");
    RunResult res = f.probe(r.args, env);
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(debug_part(res.out), r.out);
    EXPECT_EQ(res.err, "");
  }
}

TEST(TablesProbe, AMissingActionsFileIsADebugLineAndAnEmptyTable)
{
  Fixture f;
  remove((f.tables + "/Actions").c_str());
  RunResult res = f.probe({"-debug", "actions"}, f.u.env());
  ASSERT_EQ(res.status, 0) << res.err;
  std::string out = debug_part(res.out);
  EXPECT_NE(out.find("No Action file: " + f.tables + "/Actions found.\n= index 0\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("= call"), std::string::npos);
  EXPECT_EQ(out.find("Load of Action scripts complete."), std::string::npos);
}

TEST(TablesProbe, AFreshProcessHasNoOptionsUntilItLoadsThem)
{
  Fixture f;
  RunResult res = f.probe({"get", "MustEnterCheckinDesc", "load", "get", "MustEnterCheckinDesc", "free",
                           "MustEnterCheckinDesc", "actions", "held"},
                          f.u.env());
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(debug_part(res.out), "= get MustEnterCheckinDesc 1\n"
                                 "= get MustEnterCheckinDesc 0\n"
                                 "= slots FALSE||alice|*|||||-\n"
                                 "= free cleared\n"
                                 "= call [checkin] [pre.sh] []\n"
                                 "= index 1\n"
                                 "= held [pre.sh] []\n");
}

// The probe's universe path is relative: on this side it names a decoy
// universe beside the probe's working directory, on the agent's side (which
// works in QUARN_TMP) the real one. Only files read through the agent give
// the real values.
TEST(TablesProbe, RemoteModeReadsTheFilesThroughIssuesKid)
{
  Fixture f;
  write_file(f.tables + "/Options", "MustEnterCheckinDesc\tFALSE\tbob\r\nIssueText1\tReadonly\n");
  write_file(f.tables + "/Actions", "checkin\tpre.sh\tpost.sh\r\nbranch\tn/a\tb.sh\n");

  TempDir side("qntbl");
  std::string decoy = side.file("universe/DOMAIN_01/") + Group + "/Tables";
  write_file(side.file("universe/Tables/Options"), "FileCheckIn\tMustChange\n");
  write_file(decoy + "/Options", "IssueText1\tAppendOnly\n");
  write_file(decoy + "/Actions", "decoy\td.sh\n");
  make_dirs(side.file("work"));

  Env env = f.u.env();
  env.set("QUARN_UNIVERSE_DIR", "../universe");
  Lines argv{bin("qn_issues_tables_probe"), "--kid", bin("issues_kid"), "-group", Group, "-remote", "load",
             "get", "MustEnterCheckinDesc", "get", "IssueText1", "get", "FileCheckIn", "actions", "held"};
  RunResult res = run(argv, env, 120000, "", side.file("work"));
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(debug_part(res.out), "= get MustEnterCheckinDesc 0\n"
                                 "= slots FALSE||bob|*|||||-\n"
                                 "= get IssueText1 0\n"
                                 "= slots Readonly||*|*|||||-\n"
                                 "= get FileCheckIn 0\n"
                                 "= slots AllowNoChange||*||||||-\n"
                                 "= call [checkin] [pre.sh] [post.sh]\n"
                                 "= call [branch] [] [b.sh]\n"
                                 "= index 2\n"
                                 "= held [pre.sh] [post.sh]\n"
                                 "= held [] [b.sh]\n");
}

} // namespace
