// An issue's text panes stored and fetched through the real central server
// with the library's pane functions: the files the server keeps, the panes
// reflowed on the way back, and a refused store that leaves the connection
// in step.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "qn_dirs.h"
#include "server_rig.h"
#include "text_panes.h"

using namespace qntest;

namespace {

std::string take(char *text)
{
  std::string s = text != nullptr ? text : "<NULL>";
  free(text);
  return s;
}

class TextPanesServer : public ::testing::Test {
 protected:
  void SetUp() override
  {
    latest = rig.group("++ISSUES++") + "/Latest";
    ASSERT_TRUE(rig.start_lm()) << rig.lm().out() << rig.lm().err();
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
    setenv("QUARN_UNIVERSE_DIR", rig.universe.c_str(), 1);
    setenv("QUARN_HOME", rig.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", rig.u.license.c_str(), 1);
    setenv("QUARN_TMP", rig.u.tmp.c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    ASSERT_EQ(qn_set_group("++ISSUES++"), 0);
    ASSERT_EQ(join_server(rig), "");
  }
  void TearDown() override { leave_server(); }

  // Both panes as get_latest_text gives them, or its result.
  std::string fetch(const char *issue)
  {
    char *panes[2] = {reinterpret_cast<char *>(1), reinterpret_cast<char *>(1)};
    int r = get_latest_text(issue, panes);
    if (r != 0) {
      EXPECT_EQ(panes[0], nullptr);
      EXPECT_EQ(panes[1], nullptr);
      return "result " + std::to_string(r);
    }
    std::string first = take(panes[0]);
    return first + "|" + take(panes[1]);
  }

  ServerRig rig;
  std::string latest;
};

TEST_F(TextPanesServer, StoredAsFilesAndFetchedReflowed)
{
  const std::string word(100, 'x');
  const std::string problem = "The printer jams\n    when " + word + " pages\nqueue.\n";
  ASSERT_EQ(write_latest_text("I...-..7", problem.c_str(), 0), 0);
  ASSERT_EQ(write_latest_text("I...-..7", "a\tb\n", 1), 0);
  EXPECT_EQ(read_file(latest + "/I...-..7.1"), problem);
  EXPECT_EQ(read_file(latest + "/I...-..7.2"), "a\tb\n");

  // The long word is carried whole, the indented line keeps its indent.
  EXPECT_EQ(fetch("I...-..7"), "The printer jams\n    when\n    " + word.substr(0, 77) + "\n    " + word.substr(77) +
                                   " pages\nqueue.\n|a\tb\n");

  // A shorter text replaces the pane whole; an empty one empties it.
  ASSERT_EQ(write_latest_text("I...-..7", "Fixed.\n", 0), 0);
  ASSERT_EQ(write_latest_text("I...-..7", "", 1), 0);
  EXPECT_EQ(read_file(latest + "/I...-..7.1"), "Fixed.\n");
  EXPECT_EQ(read_file(latest + "/I...-..7.2"), "");
  EXPECT_EQ(fetch("I...-..7"), "Fixed.\n|");
}

TEST_F(TextPanesServer, AMissingPaneGivesNeither)
{
  write_file(latest + "/I...-..8.1", "only the first\n");
  write_file(latest + "/I...-..9.2", "only the second\n");
  EXPECT_EQ(fetch("I...-..8"), "result 1");
  EXPECT_EQ(fetch("I...-..9"), "result 1");
  EXPECT_EQ(fetch("I...-..6"), "result 1");
  // The connection stays in step after each refusal.
  write_file(latest + "/I...-..8.2", "now both\n");
  EXPECT_EQ(fetch("I...-..8"), "only the first\n|now both\n");
}

// A store the server refuses before the text is its answer; the text is not
// sent, so the server reads the next request as one.
TEST_F(TextPanesServer, ARefusedStoreSendsNoText)
{
  ASSERT_EQ(mkdir((latest + "/I...-..5.1").c_str(), 0755), 0);
  EXPECT_EQ(write_latest_text("I...-..5", "never stored\n", 0), 3);
  ASSERT_EQ(qn_set_group("NoSuchGroup"), 0);
  EXPECT_EQ(write_latest_text("I...-..5", "never stored\n", 1), 3);
  EXPECT_FALSE(file_exists(rig.universe + "/DOMAIN_01/NoSuchGroup"));
  ASSERT_EQ(qn_set_group("++ISSUES++"), 0);

  write_file(latest + "/I...-..5.2", "second\n");
  ASSERT_EQ(write_latest_text("I...-..5", "first\n", 1), 0);
  EXPECT_EQ(fetch("I...-..5"), "result 1") << "pane 1 is still a directory";
  EXPECT_EQ(read_file(latest + "/I...-..5.2"), "first\n");
  EXPECT_TRUE(rig.server().running());
}

// A server that went away is a failure of both calls, never an empty pane.
TEST_F(TextPanesServer, ServerGone)
{
  write_file(latest + "/I...-..4.1", "one\n");
  write_file(latest + "/I...-..4.2", "two\n");
  rig.stop_server();
  testing::internal::CaptureStderr();
  EXPECT_NE(write_latest_text("I...-..4", "lost\n", 0), 0);
  EXPECT_EQ(fetch("I...-..4"), "result 1");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file(latest + "/I...-..4.1"), "one\n");
}

} // namespace
