// The test frame itself: programs start with the universe's environment,
// their output and status are seen, and they are gone after tear-down.
#include <gtest/gtest.h>
#include <signal.h>

#include "qn_test_support.h"

using namespace qntest;

TEST(Frame, ProgramRunsWithUniverseEnvironment)
{
  TempUniverse u;
  RunResult r = run({bin("qn_frame_probe"), "3", "two words"}, u.env());
  EXPECT_EQ(r.status, 3);
  // The space inside the second argument shows that it arrives as one word.
  EXPECT_NE(r.out.find("arg 2: two words\n"), std::string::npos);
  EXPECT_NE(r.out.find("universe: " + u.universe + "\n"), std::string::npos);
  EXPECT_NE(r.err.find("probe error line\n"), std::string::npos);
}

TEST(Frame, StoppedProgramIsGone)
{
  TempUniverse u;
  pid_t pid;
  {
    Process p({bin("qn_frame_probe"), "sleep"}, u.env());
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_out("sleeping"));
    // Copied out because p is destroyed at the closing brace, while the last check still needs the
    // number.
    pid = p.pid();
    EXPECT_TRUE(pid_alive(pid));
  }
  EXPECT_FALSE(pid_alive(pid));
}

TEST(Frame, PortBlocksDoNotOverlap)
{
  PortBlock a(24), b(24);
  // Blocks may touch: with 24 ports from 5000, the other may start at 5024 but not at 5023.
  EXPECT_TRUE(a.base() + a.count() <= b.base() || b.base() + b.count() <= a.base());
}

TEST(Frame, UniverseTreeIsRemoved)
{
  std::string root;
  {
    TempUniverse u;
    root = u.root();
    u.make_group("tasks");
    // Shows the tree was there, so the check after the scope cannot pass merely because nothing
    // was created.
    EXPECT_TRUE(file_exists(u.universe + "/DOMAIN_01/tasks/Info"));
  }
  EXPECT_FALSE(file_exists(root));
}
