// scripts/gui-repeat on a tree of its own: the GUI-labelled tests of a
// build's test list, grouped by the test file that holds their suite, each
// file run alone round after round; what failed, in which rounds, and the
// output of those rounds kept.
#include <gtest/gtest.h>

#include <string>

#include "qn_test_support.h"

using namespace qntest;

namespace {

bool has(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

// A configured tree as far as ctest and the script look: its cache names the
// sources, its test list holds commands that pass, fail, or fail only in
// their second run, labelled as the build labels them.
class GuiRepeat : public ::testing::Test {
 protected:
  void SetUp() override
  {
    write_file(src_ + "/tests/fold/a_test.cc", "TEST(Alpha, Passes)\n{\n}\n\nTEST(Alpha, Fails)\n{\n}\n");
    write_file(src_ + "/tests/fold/b_test.cc", "  TEST_F(Beta, FailsInTheSecondRun)\n{\n}\n");
    write_file(src_ + "/tests/plain/c_test.cc", "TEST(Gamma, NoGui)\n{\n}\n");
    write_file(build_ + "/CMakeCache.txt", "CMAKE_HOME_DIRECTORY:INTERNAL=" + src_ + "\n");
    // Counts its runs in a file; the second fails.
    write_file(dir_.file("second.sh"),
               "n=$(( $(cat '" + runs_ + "' 2>/dev/null || echo 0) + 1 ))\necho $n > '" + runs_ +
                   "'\n[ $n -ne 2 ]\n");
    write_file(build_ + "/CTestTestfile.cmake",
               "add_test(Alpha.Passes /bin/true)\n"
               "set_tests_properties(Alpha.Passes PROPERTIES LABELS \"fold;gui\")\n"
               "add_test(Alpha.Fails /bin/sh -c \"echo the words of the failure; exit 1\")\n"
               "set_tests_properties(Alpha.Fails PROPERTIES LABELS \"fold;gui\")\n"
               "add_test(Beta.FailsInTheSecondRun /bin/sh " + dir_.file("second.sh") + ")\n"
               "set_tests_properties(Beta.FailsInTheSecondRun PROPERTIES LABELS \"fold;gui\")\n"
               "add_test(Gamma.NoGui /bin/false)\n"
               "set_tests_properties(Gamma.NoGui PROPERTIES LABELS \"plain\")\n");
  }

  RunResult repeat(std::vector<std::string> args)
  {
    args.insert(args.begin(), {source_dir() + "/scripts/gui-repeat", build_});
    return run(args, Env::inherit(), 120000);
  }

  TempDir dir_{"qnguirepeat"};
  const std::string src_ = dir_.file("src"), build_ = dir_.file("build"), runs_ = dir_.file("runs");
  const std::string logs_ = build_ + "/Testing/gui-repeat/";
};

TEST_F(GuiRepeat, EachFileRunsAloneInEveryRoundAndTheFailuresAreNamedWithTheirRounds)
{
  RunResult r = repeat({});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "gui-repeat: fold/a_test.cc round 3/3: 1 of 2 failed (log " + logs_ + "fold_a_test.cc.3.log)"))
      << r.out;
  EXPECT_TRUE(has(r.out, "gui-repeat: fold/b_test.cc round 1/3: 1 passed\n")) << r.out;
  EXPECT_TRUE(has(r.out, "gui-repeat: failures:\n"
                         "  fold/a_test.cc: Alpha.Fails failed in 3 of 3 rounds (Failed; rounds 1,2,3)\n"
                         "  fold/b_test.cc: Beta.FailsInTheSecondRun failed in 1 of 3 rounds (Failed; rounds 2)\n"))
      << r.out;
  EXPECT_FALSE(has(r.out, "Alpha.Passes failed")) << r.out;
  EXPECT_FALSE(has(r.out, "plain/")) << "a test without the label gui ran: " << r.out;
  EXPECT_EQ(read_file(runs_), "3\n");
  // Only the rounds with a failure leave their output.
  EXPECT_TRUE(has(read_file(logs_ + "fold_a_test.cc.1.log"), "the words of the failure"));
  EXPECT_TRUE(file_exists(logs_ + "fold_b_test.cc.2.log"));
  EXPECT_FALSE(file_exists(logs_ + "fold_b_test.cc.1.log"));
  EXPECT_FALSE(file_exists(logs_ + "fold_b_test.cc.3.log"));
}

TEST_F(GuiRepeat, TheRoundsAndFilesAreChosenAndWrongArgumentsRefused)
{
  write_file(runs_, "2\n");
  RunResult r = repeat({"-n", "2", "-f", "b_test"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(has(r.out, "a_test.cc")) << r.out;
  EXPECT_TRUE(has(r.out, "gui-repeat: all 1 GUI test files passed in each of 2 rounds\n")) << r.out;
  EXPECT_EQ(read_file(runs_), "4\n");

  const struct {
    std::vector<std::string> args;
    const char *error;
  } wrong[] = {
      {{"-n", "0"}, "gui-repeat: rounds must be a positive number: 0\n"},
      {{"-j", "x"}, "gui-repeat: jobs must be a positive number: x\n"},
      {{"-f", "nothing_test"}, "gui-repeat: no GUI test file matches nothing_test\n"},
      {{"-q"}, "usage: gui-repeat <build-dir> [-n rounds] [-j jobs] [-f file-regex]\n"},
  };
  for (const auto &w : wrong) {
    SCOPED_TRACE(w.args[0]);
    r = repeat(w.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, w.error);
  }
  r = run({source_dir() + "/scripts/gui-repeat", src_}, Env::inherit(), 60000);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "gui-repeat: " + src_ + " is no configured build tree\n");
  EXPECT_EQ(read_file(runs_), "4\n");
}

} // namespace
