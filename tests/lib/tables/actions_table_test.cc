// The action-script table over real Actions files of a temporary universe:
// what the caller's function receives, what the table keeps, the limit of
// entries, and broken files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions_table.h"
#include "model_fixture.h"

using namespace model;

namespace {

struct Call {
  std::string op, before, after;
  const char *before_ptr, *after_ptr;
};

std::vector<Call> Calls;

void record(const char *op, const char *before, const char *after)
{
  Calls.push_back({op, before, after, before, after});
}

std::string shown(const std::vector<Call> &calls)
{
  std::string s;
  for (const Call &c : calls)
    s += c.op + "(" + c.before + "," + c.after + ")";
  return s;
}

struct Actions : ::testing::Test {
  Universe u;
  std::string group_dir = u.group("++ISSUES++");

  void SetUp() override { Calls.clear(); }
  void TearDown() override
  {
    // An empty group leaves the table empty: nothing for the leak checker.
    remove(path().c_str());
    load_action_scripts(nullptr);
  }
  std::string path() const { return u.tables() + "/Actions"; }
  void file(const std::string &text) const { u.table_file("Actions", text); }

  // Loads with the recording function; what went to the error output.
  std::string load() const
  {
    Capture err(2);
    load_action_scripts(record);
    return err.text();
  }
};

TEST_F(Actions, EachLineGivesItsPairToTheFunction)
{
  file("# operation\tbefore\tafter\n"
       "checkin\tpre.sh\tN/A\n"
       "checkout\tn/a\t/opt/post checkout.sh\n"
       "branch\tbranch.sh\n"
       "promote\n"
       "\n"
       "   # indented comment\n"
       "  introduce\t\t\tintro.sh\t\tafter.sh\tignored  \n"
       "EXIT.APPLY\tN/a\tn/A\n");
  EXPECT_EQ(load(), "");
  EXPECT_EQ(shown(Calls), "checkin(pre.sh,)checkout(,/opt/post checkout.sh)branch(branch.sh,)"
                          "introduce(intro.sh,after.sh)EXIT.APPLY(,)");
  ASSERT_EQ(action_index, 5);
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    // The function gets the table's own strings.
    EXPECT_EQ(Calls[i].before_ptr, action[i].before);
    EXPECT_EQ(Calls[i].after_ptr, action[i].after);
    EXPECT_EQ(Calls[i].before, action[i].before);
    EXPECT_EQ(Calls[i].after, action[i].after);
  }
}

TEST_F(Actions, OnlyTheFirst64PairsAreTaken)
{
  std::string text;
  for (int i = 1; i <= 70; i++)
    text += "op" + std::to_string(i) + "\tb" + std::to_string(i) + "\ta" + std::to_string(i) + "\n";
  file(text);
  EXPECT_EQ(load(), "");
  ASSERT_EQ(Calls.size(), 64u);
  EXPECT_EQ(action_index, 64);
  EXPECT_EQ(Calls[63].op, "op64");
  EXPECT_STREQ(action[63].before, "b64");
  EXPECT_STREQ(action[63].after, "a64");
}

TEST_F(Actions, EveryLoadReplacesTheTable)
{
  file("checkin\ta.sh\tb.sh\ncheckout\tc.sh\td.sh\n");
  load();
  ASSERT_EQ(action_index, 2);

  file("branch\te.sh\n");
  Calls.clear();
  load();
  EXPECT_EQ(shown(Calls), "branch(e.sh,)");
  EXPECT_EQ(action_index, 1);

  remove(path().c_str());
  Calls.clear();
  EXPECT_EQ(load(), "");
  EXPECT_TRUE(Calls.empty());
  EXPECT_EQ(action_index, 0);
}

TEST_F(Actions, WithoutAFunctionTheTableStillFills)
{
  file("checkin\ta.sh\tb.sh\n");
  load_action_scripts(nullptr);
  ASSERT_EQ(action_index, 1);
  EXPECT_STREQ(action[0].before, "a.sh");
  EXPECT_STREQ(action[0].after, "b.sh");
}

TEST_F(Actions, BrokenFilesAreReportedAndReadingGoesOn)
{
  // The tail past 254 characters reads as a line of its own if the line is
  // cut: it must not take effect.
  std::string long_line = "checkin\t" + std::string(246, 's') + "promote\tevil.sh";
  file("first\tone.sh\r\n" + long_line + "\n" + "\t\t\n" + "last\tlast.sh\tafter.sh\r");
  std::string err = load();
  EXPECT_EQ(err, "load_action_scripts(): Line 2 in " + path() + " is longer than 254 characters; skipped.\n");
  EXPECT_EQ(shown(Calls), "first(one.sh,)last(last.sh,after.sh)");

  // The longest line allowed is taken.
  std::string longest = "op\t" + std::string(251, 'x');
  ASSERT_EQ(longest.size(), 254u);
  file(longest + "\n");
  Calls.clear();
  EXPECT_EQ(load(), "");
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].before, std::string(251, 'x'));
}

TEST_F(Actions, AnActionsDirectoryIsReported)
{
  file("checkin\ta.sh\n");
  load();
  remove(path().c_str());
  qntest::make_dirs(path());
  Calls.clear();
  EXPECT_EQ(load(), "load_action_scripts(): Cannot read " + path() + "; no scripts are set.\n");
  EXPECT_TRUE(Calls.empty());
  EXPECT_EQ(action_index, 0);
  rmdir(path().c_str());
}

} // namespace
