// Count and state-time reports as the engine writes them from a loaded
// format: the count tables and their order, the state steps and their
// averages, and the columns that cannot be counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "output_rig.h"
#include "report_summary.h"

using namespace reportrig;

namespace {

// Runs the report engine over small item tables and compares the whole text it writes. A test
// builds an OutputRig from attribute lines, adds items to rig.table, hands over a Format with
// set_format and the columns with set_columns, and then calls run. Format and columns stay in
// force between runs, so a changed Format must be passed to set_format again, while columns need
// setting just once. Items added between two runs count in the second. Attribute indexes in the
// items follow the order of the attribute lines.
const char Issues_group[] = "++ISSUES++";
// Issues groups start with a text field.
const char State_title[] = "TEXT_FIELD\tTitle\t60\nSTATE\tState\tOpen,Assigned,Closed\n";

// An item that reached `stamps.size()` states, with those stamps.
file_summary_t &with_states(OutputRig &rig, const std::string &name, const std::vector<std::string> &stamps,
                            int group_states)
{
  file_summary_t &it = rig.table->add(name);
  // One slot more than the group has states, all zeroed, so unreached states are null and the list
  // ends in null. `stamps` must not be longer than group_states: with one stamp in a group of
  // three, slot 0 is filled and slots 1 to 3 stay null.
  it.blessed_version = static_cast<char **>(calloc(static_cast<size_t>(group_states) + 1, sizeof(char *)));
  for (size_t k = 0; k < stamps.size(); k++)
    it.blessed_version[k] = strdup(stamps[k].c_str());
  // The number of states reached decides the current one: 1 stands for Open and 2 for Assigned in
  // State_title. A "(skipped)" stamp counts here as well.
  it.num_states = static_cast<short>(stamps.size());
  return it;
}

// ("plain", Open), ("say "hi"", Open), ("plain", Assigned).
void three_issues(OutputRig &rig)
{
  // The title "plain" comes twice, in different states, so the State and Title counts group the
  // same three items differently. The quotes in the other title test the escaping.
  const struct {
    const char *title;
    int states;
  } rows[] = {{"plain", 1}, {"say \"hi\"", 1}, {"plain", 2}};
  int n = 1;
  for (const auto &r : rows) {
    std::vector<std::string> stamps(static_cast<size_t>(r.states), "2024/01/01,00:00:00 ann");
    file_summary_t &it = with_states(rig, "I...-.." + std::to_string(n++), stamps, 3);
    rig.table->text(it, 0, r.title);
  }
}

TEST(ReportSummary, CountReport)
{
  OutputRig rig(Issues_group, State_title);
  three_issues(rig);
  Format f;
  f.names = f.count = f.total = 1;
  set_format(f);
  set_columns({{"State", 1}, {"Title", 0}});
  // Each column is a table of its own, set side by side: the second row pairs Assigned with a
  // title only because both come second in their tables. The title's quotes are doubled and the
  // field is quoted.
  EXPECT_EQ(rig.run(), "State\tCount(State)\tTitle\tCount(Title)\n"
                       "Open\t2\tplain\t2\n"
                       "Assigned\t1\t\"say \"\"hi\"\"\"\t1\n"
                       "Total of 3 issues (out of 3)\n");
  EXPECT_STREQ(Rpt_error_msg, "Output 3 issues (out of 3).");
  // The tables are gone with the run.
  EXPECT_EQ(rpt_filter_summary, nullptr);
  // Counts the rows of the tables, not the three items behind them, and leaves out the label and
  // Total rows.
  EXPECT_EQ(records, 2);
  EXPECT_EQ(Num_sets, 2);

  f.kind = "HTML";
  f.fs = "";
  // Each table's cell gets its own sequence number, running left to right and then down: 1 and 2
  // in the first row, 3 and 4 in the second, 5 for the Total.
  f.seq = 1;
  set_format(f);
  EXPECT_EQ(rig.run(), "<TR><TH>Seq</TH><TH>State</TH><TH>Count(State)</TH>"
                       "<TH>Seq</TH><TH>Title</TH><TH>Count(Title)</TH></TR>\n"
                       "<TR><TD>1</TD><TD>Open</TD><TD>2</TD><TD>2</TD><TD>plain</TD><TD>2</TD></TR>\n"
                       "<TR><TD>3</TD><TD>Assigned</TD><TD>1</TD><TD>4</TD><TD>say &quot;hi&quot;</TD>"
                       "<TD>1</TD></TR>\n"
                       "<TR><TD>5</TD><TD COLSPAN=6>Total of 3 issues (out of 3)</TD></TR>\n");
}

// Which entries make rows, in which order, and how values are shown.
TEST(ReportSummary, CountTables)
{
  const char Attrs[] = "TEXT_FIELD\tTitle\t60\n"
                       "ONE_OF_MANY\tPriority\tLow,Medium,High,Urgent\n"
                       "CHECK_BOX\tDone\tno\n"
                       "X_OF_MANY\tPlatform\tlinux,mac,bsd\n";
  // `priority` and `platforms` are choice indexes counted from 0, in the order of the choices in
  // Attrs.
  struct item_t {
    short priority;
    int done;
    const char *title;
    std::vector<int> platforms;
  };
  // Priorities 2, 0, 2, 2 give Low 1, Medium 0 and High 3, and Urgent is left out. Platforms {2}
  // and {0, 2} give linux 1, mac 0 and bsd 2, so one item can add to several rows or to none.
  const std::vector<item_t> Mixed = {{2, 1, "b", {2}}, {0, 0, "a", {0, 2}}, {2, 1, "b", {}}, {2, 1, "c", {}}};
  const std::vector<item_t> All_done = {{0, 1, "x", {}}, {0, 1, "x", {}}};
  const struct Case {
    const char *what;
    std::vector<item_t> items;
    Columns columns;
    int numeric;
    const char *want;
  } cases[] = {
      {"an unused choice before the highest one used is listed with 0; later ones are not", Mixed,
       {{"Priority", 1}}, 0, "Low\t1\nMedium\t0\nHigh\t3\n"},
      {"a check box lists Yes, then No", Mixed, {{"Done", 2}}, 0, "Yes\t3\nNo\t1\n"},
      {"no unchecked item: no No row", All_done, {{"Done", 2}}, 0, "Yes\t2\n"},
      {"texts once each, in order of first appearance", Mixed, {{"Title", 0}}, 0, "b\t2\na\t1\nc\t1\n"},
      {"every set choice counts", Mixed, {{"Platform", 3}}, 0, "linux\t1\nmac\t0\nbsd\t2\n"},
      {"a shorter set is blank below its rows", Mixed, {{"Title", 0}, {"Done", 2}},
       0, "b\t2\tYes\t3\na\t1\tNo\t1\nc\t1\t\t\n"},
      {"numbers", Mixed, {{"Priority", 1}, {"Done", 2}}, 1, "0\t1\t1\t3\n1\t0\t0\t1\n2\t3\t\t\n"},
      {"special columns", All_done, {{"-- Issue --", -1}, {"-- Checked out --", -4}}, 0,
       "I...-..1\t1\tNo\t2\nI...-..2\t1\t\t\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new rig for each case, so that items of the case before are not counted again.
    OutputRig rig(Issues_group, Attrs);
    int n = 1;
    for (const item_t &i : c.items) {
      file_summary_t &it = rig.table->add("I...-.." + std::to_string(n++));
      rig.table->text(it, 0, i.title);
      it.attr_val[1].oom_index = i.priority;
      it.attr_val[2].checked = static_cast<qn_boolean_t>(i.done);
      rig.table->flags(it, 3, i.platforms);
    }
    Format f;
    f.count = 1;
    // With numbers on, a row shows the choice index and not its text: Priority gives 0, 1, 2, and
    // the check box gives 1 for Yes and 0 for No.
    f.numeric = c.numeric;
    set_format(f);
    set_columns(c.columns);
    EXPECT_EQ(rig.run(), c.want);
  }
}

// A filter that lets nothing pass, and a group without items: the label and
// Total rows only.
TEST(ReportSummary, NothingCounted)
{
  OutputRig rig(Issues_group, State_title);
  Format f;
  f.names = f.count = f.total = 1;
  set_format(f);
  set_columns({{"State", 1}});
  EXPECT_EQ(rig.run(), "State\tCount(State)\nTotal of 0 issues (out of 0)\n");
  EXPECT_EQ(records, 0);
}

// Every folder that is not terminated counts, outside issues groups too.
TEST(ReportSummary, FoldersCount)
{
  OutputRig rig("Sources", "ONE_OF_MANY\tfiletype\ttext,binary\n");
  ItemTable &t = *rig.table;
  // The folder is in the total of 3, yet adds nothing to the "text" row, which counts src/a.c
  // alone. The terminated old.c is missing from the 3 but is still part of "out of 4".
  file_summary_t &dir = t.add("src");
  dir.is_dir = 1;
  dir.open = 1;
  t.add("src/a.c").level = 1;
  t.add("b.c").attr_val[0].oom_index = 1;
  t.add("old.c").is_terminated = 1;
  Format f;
  f.count = f.total = 1;
  set_format(f);
  set_columns({{"filetype", 0}});
  EXPECT_EQ(rig.run(), "text\t1\nbinary\t1\nTotal of 3 files (out of 4)\n");
  EXPECT_STREQ(Rpt_error_msg, "Output 3 files (out of 4).");
}

// The first step lasts 1 day, 1 hour, 1 minute and 1 second, which is 90061 seconds; the second
// lasts 61 seconds.
const std::vector<std::string> First_issue = {"2024/01/01,00:00:00", "2024/01/02,01:01:01", "2024/01/02,01:02:02"};

TEST(ReportSummary, StateTimes)
{
  OutputRig rig(Issues_group, State_title);
  with_states(rig, "I...-..1", First_issue, 3);
  Format f;
  f.names = f.state_avg = 1;
  set_format(f);
  set_columns({{"State", 1}});
  // A row stands for the step between two neighbouring states, so three states give two rows.
  EXPECT_EQ(rig.run(), "State\tAvg State(State)\n"
                       "Open - Assigned\t1 days, 1 hours, 1 minutes, 1 seconds.\n"
                       "Assigned - Closed\t1 minutes, 1 seconds.\n");
  EXPECT_STREQ(Rpt_error_msg, "Output 1 issues (out of 1).");

  // Skipping Assigned adds the whole time to the step that ends in Closed,
  // and only the items that made a step count in its average.
  with_states(rig, "I...-..2", {"2024/01/01,00:00:00", "(skipped)", "2024/01/01,00:02:00"}, 3);
  EXPECT_EQ(rig.run(), "State\tAvg State(State)\n"
                       "Open - Assigned\t1 days, 1 hours, 1 minutes, 1 seconds.\n"
                       "Assigned - Closed\t1 minutes, 30 seconds.\n");

  // As a number the average keeps its fraction, 90.500000, which the duration text above drops.
  f.numeric = f.seq = f.total = 1;
  set_format(f);
  EXPECT_EQ(rig.run(), "Seq\tState\tAvg State(State)\n"
                       "1\tOpen - Assigned\t90061.000000\n"
                       "2\tAssigned - Closed\t90.500000\n"
                       "3\tTotal of 2 issues (out of 2)\n");
}

// A step no item made, a group with no counted item, and more states than
// any fixed table would hold.
TEST(ReportSummary, StateTimesWithoutData)
{
  {
    OutputRig rig(Issues_group, "TEXT_FIELD\tTitle\t60\nSTATE\tState\tOpen,Assigned,Closed,Verified\n");
    // Only the first two of four states are reached, so this item adds 30 seconds to the first
    // step and nothing to the others.
    with_states(rig, "I...-..1", {"2024/01/01,00:00:00", "2024/01/01,00:00:30"}, 4);
    // A stamp that is no time is passed over.
    with_states(rig, "I...-..2", {"2024/01/01,00:00:00", "soon", "2024/01/01,00:01:00"}, 4);
    Format f;
    f.state_avg = 1;
    set_format(f);
    set_columns({{"State", 1}});
    // The second item's minute falls to the step that ends in Closed, as with a skipped state. A
    // whole minute prints as "1 minutes, " with the comma and space, because the seconds part is
    // left out at 0.
    EXPECT_EQ(rig.run(), "Open - Assigned\t30 seconds.\nAssigned - Closed\t1 minutes, \nClosed - Verified\tn/a\n");
    // Destroys the old table before the new one is built on the same descriptors; the assignment
    // alone would have both alive for a moment.
    rig.table.reset();
    rig.table = std::make_unique<ItemTable>(rig.desc);
    EXPECT_EQ(rig.run(), "Open - Assigned\tn/a\nAssigned - Closed\tn/a\nClosed - Verified\tn/a\n");
  }
  {
    const int States = 300;
    std::string choices;
    std::vector<std::string> stamps;
    for (int k = 0; k < States; k++) {
      choices += (k ? "," : "") + std::string("s") + std::to_string(k);
      char stamp[32];
      // Stamps lie one minute apart: k = 61 gives 01:01:00, and the last, k = 299, gives 04:59:00,
      // so all fit in one day.
      snprintf(stamp, sizeof stamp, "2024/01/01,%02d:%02d:00", k / 60, k % 60);
      stamps.push_back(stamp);
    }
    OutputRig rig(Issues_group, "TEXT_FIELD\tTitle\t60\nSTATE\tState\t" + choices + "\n");
    // Makes sure that the group itself kept all 300 choices before the report is judged.
    ASSERT_EQ(rig.desc[1]->l_info->num_choices, States);
    with_states(rig, "I...-..1", stamps, States);
    Format f;
    f.state_avg = 1;
    set_format(f);
    set_columns({{"State", 1}});
    std::string text = rig.run();
    // 300 states make 299 steps, and no label row is added because f.names is 0.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), States - 1);
    EXPECT_NE(text.find("s298 - s299\t1 minutes, \n"), std::string::npos);
  }
}

TEST(ReportSummary, DurationText)
{
  // Units of 0 are left out and fractions of a second are dropped. A month counts as 4 weeks
  // (2419200 seconds) and a year as 12 such months (29030400 seconds).
  const struct Case {
    float seconds;
    const char *want;
  } cases[] = {
      {0, ""},
      {59.9f, "59 seconds."},
      {60, "1 minutes, "},
      // Single precision: above 2^24 seconds only even counts are exact.
      {29030400.0f + 2419200 + 604800 + 86400 + 3600 + 60 + 2, "1 years, 1 months, 1 weeks, 1 days, 1 hours, "
                                                                "1 minutes, 2 seconds."},
      {3 * 604800.0f + 5, "3 weeks, 5 seconds."},
  };
  for (const Case &c : cases)
    EXPECT_EQ(rpt_duration_text(c.seconds), c.want) << c.seconds;
  // Beyond any real time: a defined text, no overflow.
  EXPECT_EQ(rpt_duration_text(1e30f).rfind("9000000000000000000 years, ", 0), 0u);
}

// Each error ends the report with -1 and its message; what was written
// before stays, and a chart format makes no chart.
TEST(ReportSummary, ColumnsThatCannotBeCounted)
{
  const char Attrs[] = "TEXT_FIELD\tTitle\t60\n"
                       "STATE\tState\tOpen,Closed\n"
                       "X_OF_MANY\tPlatform\tlinux,mac\n"
                       "LABEL\tNotes\tsee below\n"
                       "TEXT_PANE\tTEXT1\tDescription\n";
  // `numeric` matters for two rows: Platform and Title can be counted as texts, as CountTables
  // shows, and are refused only when numbers are asked for. The label and the text pane are
  // refused without it.
  const struct Case {
    const char *what;
    Columns columns;
    int state_avg, numeric;
    const char *msg;
  } cases[] = {
      {"STATE second", {{"Title", 0}, {"State", 1}}, 1, 0, "The STATE field was not the first selected."},
      {"choices of many as numbers", {{"Platform", 2}}, 0, 1, "The Platform field can't be a summary field."},
      {"a text as a number", {{"State", 1}, {"Title", 0}}, 0, 1, "The Title field can't be a summary field."},
      {"a label", {{"Notes", 3}}, 0, 0, "The Notes field can't be a summary field."},
      {"a text pane", {{"TEXT1", 4}}, 0, 0, "The TEXT1 field can't be a summary field."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    OutputRig rig(Issues_group, Attrs);
    with_states(rig, "I...-..1", {"2024/01/01,00:00:00"}, 2);
    Format f;
    // A chart format, so that the check for "<APPLET" below means something.
    f.kind = "Pie Chart";
    f.names = 1;
    // A case asks for either counts or state averages; the rule that STATE must come first is
    // tested with averages alone.
    f.count = c.state_avg ? 0 : 1;
    f.state_avg = c.state_avg;
    f.numeric = c.numeric;
    set_format(f);
    set_columns(c.columns);
    // run is told to expect -1 and still returns the text written up to the error.
    std::string text = rig.run(-1);
    EXPECT_STREQ(Rpt_error_msg, c.msg);
    EXPECT_EQ(text.find("<APPLET"), std::string::npos) << text;
    // The label row starts before the bad column is met, so the text opens with the first column's
    // name, such as "Title" where STATE comes second.
    EXPECT_EQ(text.substr(0, c.columns[0].first.size()), c.columns[0].first);
    EXPECT_EQ(files, 0);
  }
}

} // namespace
