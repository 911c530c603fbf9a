// The web's filter and sort engine over the descriptors and summaries of a
// real issues group fetched from the real central server, with filter/sort
// files laid out in Vantik as the server keeps them (the session's file, the
// system filters). Each row of a table is one file: the issues that pass, in
// the order the sort left them, and the reports the page shows (error blocks:
// the Generic page mode).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cgi_limits.h"
#include "filter_fixture.h"
#include "filter_match.h"

using namespace qntest;
using namespace filtertest;

namespace {

// Runs filter and sort files through the engine and compares the issues left, their order and the
// problems reported with expected values. The table tests hand their rows to check(), which passes
// the text to group->run() and reads the outcome. Other tests call the engine directly, in this
// order: point cgiOutput at an open stream, clear the marks, load the selections, then ask
// validate_filter() about the issues. The group is built once for the suite and the engine keeps
// its selections, flags and marks in the process, so what one test leaves behind reaches the next
// unless it is cleared.
struct Row {
  const char *name;
  std::string file;
  // The order counts too: the vector is compared element by element with the sorted result.
  std::vector<std::string> passing;
  // The default lets a row without problems leave this out, and check() then demands that no
  // report appears at all.
  std::vector<std::string> reports = {};
};

class FilterEngine : public ::testing::Test {
 protected:
  // The documents directory is filled before the group starts, because start() is given its path.
  // A non-empty string from start() is the reason it failed and becomes the message of the
  // assertion.
  static void SetUpTestSuite()
  {
    docs = new TempDir("qnfilterdocs");
    install_docs(docs->path() + "/Quarn_vk_lib");
    group = new FilterGroup();
    const std::string failed = group->start(docs->path());
    ASSERT_EQ(failed, "");
  }
  // The server is left while the group still exists. The pointers are nulled afterwards, so that
  // the check in SetUp() catches any use of a group that is gone.
  static void TearDownTestSuite()
  {
    leave_server();
    delete group;
    delete docs;
    group = nullptr;
    docs = nullptr;
  }
  // The expectations name issues by number, so a group that was fetched incompletely would make
  // them meaningless. Comparing the engine's count with the fixture's list stops such a test
  // before its first row.
  void SetUp() override
  {
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(Issue_count, static_cast<int>(issues().size()));
  }
  // The engine picks these files up on its own by group and user, so one left behind would narrow
  // the results of later tests. Most tests write none, and unlink() on a missing file merely
  // fails, which is ignored here.
  void TearDown() override
  {
    for (const char *who : {"ann", "default"})
      unlink((group->vantik() + "/user/sys_filter.++ISSUES++." + who).c_str());
  }

  // The status must be 0 even in rows that expect reports: a bad line is reported and skipped, but
  // the load as a whole still succeeds. Only a file that cannot be opened gives 1, and that case
  // is tested apart from the tables.
  static void check(const std::vector<Row> &rows)
  {
    for (const Row &r : rows) {
      SCOPED_TRACE(r.name);
      outcome_t o = group->run(r.file);
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.passing, r.passing);
      EXPECT_EQ(o.reports, r.reports);
      EXPECT_EQ(html_lint(o.page), "");
    }
  }
  static std::string section() { return group->section(); }
  static std::string universe() { return group->rig.universe; }

  static TempDir *docs;
  static FilterGroup *group;
};

TempDir *FilterEngine::docs = nullptr;
FilterGroup *FilterEngine::group = nullptr;

// Every issue that is neither terminated nor rejected, by name.
const std::vector<std::string> All_live = named({1, 2, 3, 4, 6, 7});

TEST_F(FilterEngine, ASectionAppliesOnlyToTheRulesUniverseAndGroup)
{
  const std::string high = "FILTER\tSeverity\t0\tHigh\n";
  // A section counts only when universe and group both match exactly, letter case included.
  // Sections of the same pair add up: High leaves 1 and 4, and the second section's Urgent box,
  // which holds for 1, 3 and 6, leaves only 1. In the row with several pairs, the Invert line of
  // the other group must not turn 1, 4 into 4, 1.
  check({
      {"lines before the first DATABASE line", high + "SORT\tInvert\t1\n" + section(), All_live},
      {"the rules' universe and group", section() + high, named({1, 4})},
      {"another universe", "DATABASE\t" + universe() + "/\t++ISSUES++\n" + high, All_live},
      {"a group named in another case", "DATABASE\t" + universe() + "\t++issues++\n" + high, All_live},
      {"only another group's section: nothing selected, no key",
       "DATABASE\t" + universe() + "\t++ISSUES++.other\nFILTER\tSeverity\t1\tHigh\nSORT\tInvert\t1\n", All_live},
      {"sections of several pairs",
       "DATABASE\t" + universe() + "\t++ISSUES++.other\nFILTER\tSeverity\t0\tLow\n" + section() + high +
           "DATABASE\t" + universe() + "\t++ISSUES++.other\nFILTER\tUrgent\t0\t1\nSORT\tInvert\t1\n",
       named({1, 4})},
      {"two sections of the pair both apply", section() + high + "# more\n\n" + section() + "FILTER\tUrgent\t0\t1\n",
       named({1})},
      {"an empty file", "", All_live},
  });
}

TEST_F(FilterEngine, TheSortOptionsSetTheirFlags)
{
  struct Case {
    const char *name;
    std::string lines;
    std::vector<std::string> passing;
    int invert, mod_date, case_insensitive;
  } const cases[] = {
      {"Invert", "SORT\tInvert\t1\n", named({7, 6, 4, 3, 2, 1}), 1, 0, 0},
      {"Mod_date: newest first", "SORT\tMod_date\t1\n", named({4, 1, 3, 2, 6, 7}), 0, 1, 0},
      {"Case folds the pattern", "SORT\tCase\t1\nFILTER\tTitle\t0\tcrash\n", named({1, 3}), 0, 0, 1},
      {"Case 0 matches as written", "SORT\tCase\t0\nFILTER\tTitle\t0\tcrash\n", named({3}), 0, 0, 0},
      {"all three", "SORT\tInvert\t1\nSORT\tMod_date\t1\nSORT\tCase\t1\nFILTER\tTitle\t0\tcrash\n", named({3, 1}), 1, 1,
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Without a second argument the run starts from cleared flags. The Mod_date case depends on
    // this: it follows the Invert case, has no Invert line of its own and still expects that flag
    // to be 0.
    outcome_t o = group->run(section() + c.lines);
    EXPECT_EQ(o.passing, c.passing);
    EXPECT_EQ(o.reports, std::vector<std::string>());
    EXPECT_EQ(filter_invert_order(), c.invert);
    EXPECT_EQ(filter_sort_by_mod_date(), c.mod_date);
    EXPECT_EQ(filter_case_insensitive(), c.case_insensitive);
    // The rows of the Filter and Sort page follow the lines.
    EXPECT_EQ(Sort_options[0].value, c.invert);
    // The rows have a fixed order that the indexes rely on: Invert, Mod_date, Case.
    EXPECT_EQ(Sort_options[1].value, c.mod_date);
    EXPECT_EQ(Sort_options[2].value, c.case_insensitive);
  }

  // The flags last from load to load of a run until a line sets them.
  group->run(section() + "SORT\tInvert\t1\n");
  // Passing true keeps the flags of the run before. This file has no SORT line, yet the order is
  // still reversed; the next one needs an explicit 0 to get the plain order back.
  EXPECT_EQ(group->run(section(), true).passing, named({7, 6, 4, 3, 2, 1}));
  EXPECT_EQ(group->run(section() + "SORT\tInvert\t0\n", true).passing, All_live);
}

TEST_F(FilterEngine, EachKindHasItsTest)
{
  const std::string s = section();
  // Values within one line are alternatives, while separate lines must all hold. In the last row
  // Low or High leaves 1, 3, 4 and 7, the set Urgent box cuts that to 1 and 3, and the platform,
  // title and state lines keep both. A value that gives nothing to test, such as a lone time, lets
  // all live issues through, whereas a pattern that does not compile lets none through.
  check({
      {"a clear box", s + "FILTER\tUrgent\t0\t0\n", named({2, 4, 7})},
      {"a set box", s + "FILTER\tUrgent\t0\t1\n", named({1, 3, 6})},
      {"a box ignored (2)", s + "FILTER\tUrgent\t0\t2\n", All_live},
      {"a box set and ignored (3)", s + "FILTER\tUrgent\t0\t3\n", All_live},
      {"a range holds both its ends", s + "FILTER\tDue\t0\t100,200\n", named({1, 2, 4})},
      {"one time alone tests nothing", s + "FILTER\tDue\t0\t150\n", All_live},
      {"an empty range tests nothing", s + "FILTER\tDue\t0\t\n", All_live},
      {"a time beyond 32 bits", s + "FILTER\tDue\t0\t100," + std::to_string(Far_due) + "\n", named({1, 2, 3, 4, 6})},
      {"a choice", s + "FILTER\tSeverity\t0\tMedium\n", named({2, 6})},
      {"two choices", s + "FILTER\tSeverity\t0\tLow,High\n", named({1, 3, 4, 7})},
      {"a choice of a list", s + "FILTER\tArea\t0\tdocs\n", named({6})},
      {"one platform in both", s + "FILTER\tPlatforms\t0\tmac\n", named({1, 3})},
      {"either of two platforms", s + "FILTER\tPlatforms\t0\twindows mac\n", named({1, 2, 3, 6})},
      {"a regular expression", s + "FILTER\tTitle\t0\t^[Cc]rash\n", named({1, 3})},
      {"letters as written", s + "FILTER\tTitle\t0\tcrash\n", named({3})},
      {"alternatives", s + "FILTER\tTitle\t0\t\\(Crash\\|Slow\\)\n", named({1, 4})},
      {"a pattern that does not compile matches nothing", s + "FILTER\tTitle\t0\t\\(Crash\n", {}},
      {"another text field", s + "FILTER\tOwner\t0\t^ann$\n", named({1, 3})},
      {"the current state only", s + "FILTER\tState\t0\tnew\n", named({1, 7})},
      {"a state reached before is not the current one", s + "FILTER\tState\t0\topen\n", named({2, 4})},
      {"two states", s + "FILTER\tState\t0\tnew,closed\n", named({1, 3, 6, 7})},
      {"labels and text panes are never tested", s + "FILTER\tNote\t0\tzzz\nFILTER\tTEXT1\t0\tzzz\n", All_live},
      {"five at once",
       s + "FILTER\tSeverity\t0\tLow,High\nFILTER\tUrgent\t0\t1\nFILTER\tPlatforms\t0\tlinux,mac\n"
           "FILTER\tTitle\t0\t[Cc]rash\nFILTER\tState\t0\tnew,closed\n",
       named({1, 3})},
  });
}

TEST_F(FilterEngine, FoldersPassAndTerminatedIssuesFailOnceSelectionsAreLoaded)
{
  file_summary_t *gone = nullptr;
  // The terminated issue is looked up by file name, so the test does not depend on its place in
  // the table.
  for (int i = 0; i < Issue_count; i++)
    if (strcmp(Issue_table[i]->filename, "I...-..5") == 0)
      gone = Issue_table[i];
  ASSERT_NE(gone, nullptr);
  ASSERT_TRUE(gone->is_terminated);

  attr_val_t *loaded = nullptr;
  get_filter_selections(&loaded, nullptr);
  // Selections stay loaded for the life of the process, so this state exists only if no earlier
  // test has loaded a file, for instance when the test is run alone. Otherwise the check is passed
  // over.
  if (loaded == nullptr) {
    EXPECT_EQ(validate_filter(gone, Attr_descs, Attr_count), 1) << "no selections loaded yet";
  }

  // Loaded from an empty path: nothing is tested, but terminated issues are
  // out.
  FILE *page = tmpfile();
  cgiOutput = page;
  // Marks from an earlier run would reject issues whatever is loaded next, so they are cleared
  // before the load.
  clear_filter_marks(Issue_table, Issue_count);
  EXPECT_EQ(set_selections_from_file("", Attr_descs, Attr_count), 0);
  cgiOutput = nullptr;
  fclose(page);
  EXPECT_EQ(validate_filter(gone, Attr_descs, Attr_count), 0);
  int passing = 0;
  // The result is 1 or 0, so the sum is the number of passing issues; it falls one short of the
  // table because of the terminated issue alone.
  for (int i = 0; i < Issue_count; i++)
    passing += validate_filter(Issue_table[i], Attr_descs, Attr_count);
  EXPECT_EQ(passing, Issue_count - 1);

  // A folder passes whatever is loaded: terminated, or failing every test.
  EXPECT_EQ(group->run(section() + "FILTER\tSeverity\t0\tHigh\n").passing, named({1, 4}));
  gone->is_dir = 1;
  // The run above may have left its rejection mark on this issue. With the mark cleared, the
  // result shows that being a folder outweighs both the termination and the High selection still
  // loaded.
  gone->meRejectedByFilter = 0;
  EXPECT_EQ(validate_filter(gone, Attr_descs, Attr_count), 1);
  // The table is shared by the whole suite, so the issue must stop being a folder before other
  // tests run.
  gone->is_dir = 0;
}

TEST_F(FilterEngine, WhatTheSystemFilterRejectsStaysRejected)
{
  const std::string own = group->vantik() + "/user/sys_filter.++ISSUES++.ann";
  const std::string fallback = group->vantik() + "/user/sys_filter.++ISSUES++.default";
  const std::string high = section() + "FILTER\tSeverity\t0\tHigh\n";
  // An empty string in own stands for a file whose only section belongs to another group. For
  // fallback only NULL or not matters: any other value writes the same Medium filter.
  struct Case {
    const char *name;
    const char *own; // NULL: no file
    const char *fallback;
    std::string user;
    std::vector<std::string> passing;
  } const cases[] = {
      {"no system filter", nullptr, nullptr, "", All_live},
      {"the user's empty file", high.c_str(), nullptr, "", named({1, 4})},
      {"the user's file narrows", high.c_str(), nullptr, section() + "FILTER\tUrgent\t0\t1\n", named({1})},
      {"the user's file cannot widen", high.c_str(), nullptr, section() + "FILTER\tSeverity\t0\tLow,High\n",
       named({1, 4})},
      {"nor select what it rejected", high.c_str(), nullptr, section() + "FILTER\tSeverity\t0\tLow\n", {}},
      {"the group's default", nullptr, "", section() + "FILTER\tSeverity\t0\tMedium\n", named({2, 6})},
      {"the user's own before the default", high.c_str(), "", "", named({1, 4})},
      {"a system filter of another group", "", nullptr, "", All_live},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are removed first, so that a row sees only the ones it asks for and not those of
    // the row before.
    unlink(own.c_str());
    unlink(fallback.c_str());
    if (c.own != nullptr)
      write_file(own, *c.own != '\0' ? c.own : "DATABASE\t" + universe() + "\t++ISSUES++.other\nFILTER\tUrgent\t0\t1\n");
    if (c.fallback != nullptr)
      write_file(fallback, section() + "FILTER\tSeverity\t0\tMedium\n");
    // The user's own file hides the default completely; the two are not combined. That holds even
    // if the own file has no section for this group, and with neither file the engine returns an
    // empty path.
    const std::string expected_file = c.own != nullptr ? own : c.fallback != nullptr ? fallback : "";
    EXPECT_EQ(sys_filter_file(R_group, Session_user.c_str()), expected_file);
    outcome_t o = group->run(c.user);
    EXPECT_EQ(o.passing, c.passing);
    EXPECT_EQ(o.reports, std::vector<std::string>());
  }

  // No user file at all: the system filter's marks still hold.
  write_file(own, high);
  outcome_t o = group->run_path("");
  EXPECT_EQ(o.passing, named({1, 4}));
}

TEST_F(FilterEngine, TheSortPositionsAndOptions)
{
  const std::string s = section();
  // The third field is the sort position: 1 to 4 make a key, 0 and 5 do not. Choices sort by their
  // index, here Low, Medium, High, and ties fall back to the name, which gives 3, 7, 2, 6, 1, 4.
  // Adding Area at position 2 only swaps the tied 1 and 4. Invert then turns the complete order
  // round, from 3, 7, 2, 6, 4, 1 to 1, 4, 6, 2, 7, 3.
  check({
      {"no key: by name", s, All_live},
      {"choices by index", s + "FILTER\tSeverity\t1\t\n", named({3, 7, 2, 6, 1, 4})},
      {"a key breaks the ties of the one before", s + "FILTER\tSeverity\t1\t\nFILTER\tArea\t2\t\n",
       named({3, 7, 2, 6, 4, 1})},
      {"several at one position go in descriptor order", s + "FILTER\tArea\t1\t\nFILTER\tSeverity\t1\t\n",
       named({3, 7, 2, 6, 4, 1})},
      {"the first position first", s + "FILTER\tSeverity\t2\t\nFILTER\tState\t1\t\n", named({7, 1, 2, 4, 3, 6})},
      {"the 4th after the 3rd", s + "FILTER\tTitle\t4\t\nFILTER\tSeverity\t3\t\n", named({7, 3, 2, 6, 1, 4})},
      {"texts by strcmp", s + "FILTER\tTitle\t1\t\n", named({1, 2, 4, 6, 7, 3})},
      {"states by number", s + "FILTER\tState\t1\t\n", named({1, 7, 2, 4, 3, 6})},
      {"time stamps newest first", s + "FILTER\tDue\t1\t\n", named({6, 3, 2, 4, 1, 7})},
      {"the modification date after the attributes", s + "SORT\tMod_date\t1\nFILTER\tSeverity\t1\t\n",
       named({3, 7, 2, 6, 4, 1})},
      {"Invert reverses every key", s + "SORT\tInvert\t1\nFILTER\tSeverity\t1\t\nFILTER\tArea\t2\t\n",
       named({1, 4, 6, 2, 7, 3})},
      {"Invert: time stamps oldest first", s + "SORT\tInvert\t1\nFILTER\tDue\t1\t\n", named({7, 1, 4, 2, 3, 6})},
      {"kinds that give no key", s + "FILTER\tPlatforms\t1\t\nFILTER\tUrgent\t1\t2\nFILTER\tNote\t1\t\n", All_live},
      {"a position beyond the 4th is no key", s + "FILTER\tSeverity\t5\t\n", All_live},
      {"the sort keeps the selection", s + "FILTER\tDue\t1\t100,200\n", named({2, 4, 1})},
  });
}

TEST_F(FilterEngine, ProblemsAreReportedAndTheOtherLinesApply)
{
  const std::string high = "FILTER\tSeverity\t0\tHigh\n";
  const std::string unknown_label =
      "disect_attr: Could not find an attribute with name: 'Priority'.  Resave the filter file and try again.";
  // Each report row also carries lines that are valid or expects all live issues, which shows that
  // a bad line drops out alone. Reports come in the order of the lines in the file.
  check({
      {"an attribute that no longer exists", section() + "FILTER\tPriority\t0\tHigh\n" + high, named({1, 4}),
       {unknown_label}},
      {"a label in another case", section() + "FILTER\tseverity\t0\tHigh\n",
       All_live,
       {"disect_attr: Could not find an attribute with name: 'severity'.  Resave the filter file and try again."}},
      {"a sort option that does not exist", section() + "SORT\tReverse\t1\n" + high, named({1, 4}),
       {"disect_sort(): invalid sort option: 'Reverse'"}},
      {"an unknown keyword", section() + "SHOW\tTitle\t0\tx\n" + high, named({1, 4}),
       {"read_selection_file(): invalid filter/sort option: 'SHOW Title'"}},
      {"an unknown keyword outside the section is not read", "SHOW\tTitle\n" + section() + high, named({1, 4})},
      {"every problem in turn",
       section() + "SHOW\tTitle\n" + "FILTER\tPriority\t1\tx\n" + "SORT\tReverse\t1\n" + high + "SORT\tInvert\t1\n",
       named({4, 1}),
       {"read_selection_file(): invalid filter/sort option: 'SHOW Title'", unknown_label,
        "disect_sort(): invalid sort option: 'Reverse'"}},
  });

  // A file that cannot be opened: status 1, nothing tested (terminated
  // issues are out), the path escaped in the block.
  const std::string missing = group->vantik() + "/filter_sort.<b>&\"x\"";
  outcome_t o = group->run_path(missing);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.passing, All_live);
  EXPECT_EQ(o.reports, std::vector<std::string>{"read_selection_file(): unable to open '" + missing + "'"});
  EXPECT_EQ(html_lint(o.page), "");
  // The reports in the outcome are compared as plain text, so the escaping has to be checked in
  // the raw page.
  EXPECT_NE(o.page.find("filter_sort.&lt;b&gt;&amp;&quot;x&quot;"), std::string::npos) << o.page;
  attr_val_t *selections = nullptr;
  int *positions = nullptr;
  get_filter_selections(&selections, &positions);
  ASSERT_NE(selections, nullptr);
  ASSERT_NE(positions, nullptr);
  // A failed open still leaves both arrays in place, with every position at 0, so no sort key of
  // an earlier file lives on.
  for (int i = 0; i < Attr_count; i++)
    EXPECT_EQ(positions[i], 0) << i;
}

TEST_F(FilterEngine, BadInput)
{
  const std::string s = section();
  const std::string high = "FILTER\tSeverity\t0\tHigh\n";
  // A line of 1,523 bytes: read as a piece of 1,023 bytes and the rest.
  const std::string long_filter = "FILTER\tSeverity\t0\tHigh" + std::string(1500, ',') + "\n";
  std::string many = s;
  // The 99,999 Low lines and the final High line name the same label. The last one wins, so the
  // result is that of High alone.
  for (int i = 0; i < 99999; i++)
    many += "FILTER\tSeverity\t0\tLow\n";
  many += high;
  // The report quotes the complete value, even if only one of its two times is bad.
  auto bad_time = [](const std::string &value) {
    return "disect_attr: invalid time range for 'Due': '" + value + "'";
  };
  // In the long line the text up to High takes 22 bytes, so the first piece of 1,023 holds 1,001
  // commas and still selects High. The remaining 499 commas are read as a line of their own and
  // reported as an unknown option; the blank before the closing quote is the separator in front of
  // a missing second word. Choice names must match exactly, so of High, Urgent, Hi and high only
  // the first counts, and a list without any valid name tests nothing.
  check({
      {"a long comment before the section", "#" + std::string(3000, 'x') + "\n" + s + high, named({1, 4})},
      {"a long line is read in pieces", s + long_filter, named({1, 4}),
       {"read_selection_file(): invalid filter/sort option: '" + std::string(1500 - 1001, ',') + " '"}},
      {"a sort position that is no number", s + "FILTER\tDue\tfirst\t\n", All_live},
      {"choice pieces that name no choice", s + "FILTER\tSeverity\t0\tHigh,Urgent, ,Hi,high\n", named({1, 4})},
      {"no piece names a choice", s + "FILTER\tSeverity\t0\tnone\n", All_live},
      {"a time that is no number", s + "FILTER\tDue\t0\tabc,200\n", All_live, {bad_time("abc,200")}},
      {"a time of 25 digits", s + "FILTER\tDue\t0\t1234567890123456789012345,200\n", All_live,
       {bad_time("1234567890123456789012345,200")}},
      {"a to that is no number", s + "FILTER\tDue\t0\t100,2x\n", All_live, {bad_time("100,2x")}},
      {"negative times", s + "FILTER\tDue\t0\t-5,150\n", named({1, 4, 7})},
      {"a label given twice: the later line wins", s + "FILTER\tSeverity\t1\tHigh\nFILTER\tSeverity\t0\tLow\n",
       named({3, 7})},
      {"a last line without its line end", s + "FILTER\tSeverity\t0\tHigh", named({1, 4})},
      {"tabs in a pattern stay in it", s + "FILTER\tTitle\t0\tCrash\ton\n", {}},
      {"100,000 lines", many, named({1, 4})},
  });
}

// A pattern that keeps the matcher busy for minutes against the long title
// (nested repetition and back-references): the run's processor-time limit
// ends the process. The limit the run starts with here is 2 seconds; the
// run's own setting keeps a lower limit.
TEST_F(FilterEngine, TheRunsCpuLimitEndsARunawayPattern)
{
  write_file(group->session_file(), section() + "FILTER\tTitle\t0\t\\(a*\\)*\\1\\1b\n");
  int pipe_fd[2];
  ASSERT_EQ(pipe(pipe_fd), 0);
  // Output still buffered at the fork would exist in both processes and could be written twice.
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pipe_fd[0]);
    // SIGXCPU dumps core by default, and the expected end of this child should not leave a core
    // file.
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    struct rlimit lim;
    getrlimit(RLIMIT_CPU, &lim);
    // Processor time is counted afresh for a forked child, so the 2 seconds do not include what
    // the tests have used so far.
    lim.rlim_cur = 2;
    setrlimit(RLIMIT_CPU, &lim);
    cgiLimitCpu();
    getrlimit(RLIMIT_CPU, &lim);
    const std::string limits = std::to_string(lim.rlim_cur) + " " + std::to_string(lim.rlim_max) + "\n";
    // The limits are sent before any matching starts, since the signal ends the child without a
    // chance to report. A direct write() leaves nothing behind in a stdio buffer.
    if (write(pipe_fd[1], limits.data(), limits.size()) < 0)
      _exit(3);
    cgiOutput = tmpfile();
    clear_filter_marks(Issue_table, Issue_count);
    set_selections_from_file(group->session_file().c_str(), Attr_descs, Attr_count);
    int passing = 0;
    for (int i = 0; i < Issue_count; i++)
      passing += validate_filter(Issue_table[i], Attr_descs, Attr_count);
    // This line is reached only if the matcher finishes within the limit. The parent compares the
    // text exactly, so its arrival fails the test.
    const std::string done = "done " + std::to_string(passing) + "\n";
    if (write(pipe_fd[1], done.data(), done.size()) < 0)
      _exit(3);
    // _exit() skips the exit handlers and the suite's teardown, which belong to the parent.
    _exit(0);
  }
  // As long as the parent held this end open, the read loop below would not see the end of the
  // data.
  close(pipe_fd[1]);
  int status = 0;
  const bool ended = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 120000, 50);
  if (!ended) {
    kill(pid, SIGKILL);
    // The killed child is still waited for, so that it does not remain as a zombie and status is
    // filled in.
    waitpid(pid, &status, 0);
  }
  std::string said;
  char buf[256];
  ssize_t n;
  // Reading only after the child has ended cannot block it, because its two short lines fit easily
  // into the pipe.
  while ((n = read(pipe_fd[0], buf, sizeof buf)) > 0)
    said.append(buf, static_cast<size_t>(n));
  close(pipe_fd[0]);
  ASSERT_TRUE(ended) << "the run went on past two minutes: " << said;
  // The soft limit stays at the lower 2 seconds set beforehand, while the hard limit becomes one
  // second more than CGI_CPU_SECONDS.
  EXPECT_EQ(said, "2 " + std::to_string(CGI_CPU_SECONDS + 1) + "\n");
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << ": " << said;
  // SIGXCPU is the signal of the soft limit; reaching the hard limit would show as SIGKILL on
  // Linux.
  EXPECT_EQ(WTERMSIG(status), SIGXCPU);
}

// The pane comes through GET_DB_FILE, which the central server serves only
// on a connection that identified: the web program's own never does. The
// test's process therefore joins the server as an identified client first.
TEST_F(FilterEngine, ATextPaneOnTheServer)
{
  leave_server();
  ASSERT_EQ(join_server(group->rig), "");
  qn_set_group("++ISSUES++");
  // The result is 1 for a match and 0 for anything else: a missing pane or issue, a pattern that
  // does not compile and a NULL pattern all count as no match.
  struct Case {
    const char *pattern;
    const char *issue;
    int pane;
    int result;
  } const cases[] = {
      {"crashed at start", "I...-..1", 1, 1},
      {"^Again", "I...-..1", 1, 1},
      {"never said", "I...-..1", 1, 0},
      {"crashed", "I...-..1", 2, 0}, // no such pane
      {"crashed", "I...-..9", 1, 0}, // no such issue
      {"\\(crashed", "I...-..1", 1, 0},
      {nullptr, "I...-..1", 1, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(filter_text_pane_match(c.pattern, c.issue, c.pane), c.result)
        << (c.pattern != nullptr ? c.pattern : "NULL") << " " << c.issue << "." << c.pane;
  // The case option folds the pane's pattern too.
  set_case_sensitive(0);
  EXPECT_EQ(filter_text_pane_match("AGAIN AND", "I...-..1", 1), 1);
  // The same pattern must fail once case matters again, which shows that the match above came from
  // the folding.
  set_case_sensitive(1);
  EXPECT_EQ(filter_text_pane_match("AGAIN AND", "I...-..1", 1), 0);
}

} // namespace
