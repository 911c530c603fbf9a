// The report filter's test of items, with filters loaded by the definitions
// reader through the scripted central server: every attribute kind of an
// issues group, the versions-group tests (binary flag, name pattern,
// availability, check-in range), states the mask cannot hold, unknown
// attribute types, and the engine's binding to the caller's list.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "item_table.h"
#include "report_filter.h"
#include "report_rig.h"

using namespace reportrig;

namespace {

const char Personal[] = "definitions.tester";

// Loads the filter named `name` of the personal file (the engine primed
// with the matcher first, as a program does), derives its selections and
// gives the names of the items that pass.
Names load_and_test(ReportRig &rig, ItemTable &table, const std::string &name, FSF matcher)
{
  prime_rpt_filter(matcher, &rig.items, &rig.num_items, &rig.desc.a, &rig.desc.n);
  rig.items = table.array();
  rig.num_items = table.count();
  EXPECT_EQ(rpt_filter(1, nullptr), 1);
  std::vector<char> id(name.begin(), name.end());
  id.push_back('\0');
  EXPECT_EQ(get_rpt_setup("Issues", id.data(), RPT_FILTER, 0), 0) << name;
  EXPECT_EQ(get_rpt_filter_selections(), 0);
  Names out;
  for (int i = 0; i < Rpt_Sum_num; i++)
    if (validate_rpt_filter(i))
      out.push_back(Rpt_Sum[i]->filename);
  return out;
}

// ---- issues group: 0 Title, 1 Priority (Low, Medium, High), 2 Platform
// (linux, mac, bsd), 3 Customer, 4 Due (dates), 5 Seen, 6 State (new, open,
// closed)

void issue_items(ItemTable &t)
{
  file_summary_t &i1 = t.add("I1");
  t.text(i1, 0, "xxABCyy");
  i1.attr_val[1].oom_index = 2;
  t.flags(i1, 2, {0});
  i1.attr_val[3].checked = 1;
  i1.attr_val[4].time_stamp = utc(2024, 1, 2);
  i1.num_states = 3;

  file_summary_t &i2 = t.add("I2");
  t.text(i2, 0, "abc here");
  i2.attr_val[1].oom_index = 0;
  t.flags(i2, 2, {1, 2});
  i2.attr_val[4].time_stamp = utc(2024, 1, 5, 23, 59, 59);
  i2.num_states = 1;

  file_summary_t &i3 = t.add("I3");
  t.text(i3, 0, "none");
  i3.attr_val[1].oom_index = 1;
  i3.attr_val[4].time_stamp = utc(2024, 1, 6);
  i3.num_states = 2;

  // Would pass every row but is terminated.
  file_summary_t &i4 = t.add("I4");
  t.text(i4, 0, "abc");
  t.flags(i4, 2, {0, 1, 2});
  i4.attr_val[4].time_stamp = utc(2024, 1, 3);
  i4.num_states = 3;
  i4.is_terminated = 1;

  // A folder passes before anything else is asked.
  file_summary_t &f1 = t.add("F1");
  f1.is_dir = 1;
  f1.is_terminated = 1;
}

std::string issue_filter(const std::string &name, int case_match, const std::map<std::string, std::string> &given)
{
  Lines attrs;
  for (const char *label : {"Title", "Priority", "Platform", "Customer", "Due", "Seen", "State"}) {
    auto it = given.find(label);
    std::string value = it != given.end() ? it->second : (std::string(label) == "Customer" ? "2:" : "*");
    attrs.push_back({label, "0\t" + value});
  }
  return filter_entry(Issues, name,
                      {{"Report.MatchTyping", "0"},
                       {"Report.CaseMatch", std::to_string(case_match)},
                       {"Report.InvertOrder", "0"},
                       {"Report.SortByModDate", "0"}},
                      attrs);
}

TEST(ReportFilter, IssuesGroupByAttribute)
{
  ReportRig rig;
  rig.use_group(Issues);
  ItemTable table(rig.desc);
  issue_items(table);
  FSF matcher = rpt_filter_state_matcher;
  struct Row {
    const char *what;
    int case_match;
    std::map<std::string, std::string> values;
    FSF matcher;
    Names want;
  } rows[] = {
      {"every value empty", 0, {}, matcher, {"I1", "I2", "I3", "F1"}},
      {"text", 0, {{"Title", "abc"}}, matcher, {"I2", "F1"}},
      {"text of either case", 1, {{"Title", "abc"}}, matcher, {"I1", "I2", "F1"}},
      {"text alternatives", 0, {{"Title", "abc\\|none"}}, matcher, {"I2", "I3", "F1"}},
      {"text that does not compile", 0, {{"Title", "abc\\("}}, matcher, {"F1"}},
      {"one of many", 0, {{"Priority", "Low, High, "}}, matcher, {"I1", "I2", "F1"}},
      {"x of many overlap", 0, {{"Platform", "bsd, linux, "}}, matcher, {"I1", "I2", "F1"}},
      {"x of many", 0, {{"Platform", "mac, "}}, matcher, {"I2", "F1"}},
      {"checked", 0, {{"Customer", "1:"}}, matcher, {"I1", "F1"}},
      {"unchecked", 0, {{"Customer", "0:"}}, matcher, {"I2", "I3", "F1"}},
      {"check box not tested", 0, {{"Customer", "2:"}}, matcher, {"I1", "I2", "I3", "F1"}},
      {"time stamp ends included", 0, {{"Due", "01/02/2024 to 01/05/2024"}}, matcher, {"I1", "I2", "F1"}},
      {"third state", 0, {{"State", "closed, "}}, matcher, {"I1", "F1"}},
      {"third state and first", 0, {{"State", "new, closed, "}}, matcher, {"I1", "I2", "F1"}},
      {"earlier states", 0, {{"State", "new, open, "}}, matcher, {"I2", "I3", "F1"}},
      {"states reached, no matcher", 0, {{"State", "new, "}}, nullptr, {"I1", "I2", "I3", "F1"}},
      {"two attributes", 0, {{"Priority", "Low, Medium, "}, {"Customer", "0:"}}, matcher, {"I2", "I3", "F1"}},
  };
  std::string file;
  int n = 0;
  for (const Row &r : rows)
    file += issue_filter("F" + std::to_string(n++), r.case_match, r.values);
  rig.write_defs(Personal, file);

  std::vector<Step> steps;
  std::vector<Names> got(std::size(rows));
  for (size_t k = 0; k < std::size(rows); k++)
    steps.push_back({rig.load_talk(Personal, true), [&, k] {
                       got[k] = load_and_test(rig, table, "F" + std::to_string(k), rows[k].matcher);
                       return 0;
                     }});
  auto loaded = run_loads(steps);
  for (size_t k = 0; k < std::size(rows); k++) {
    SCOPED_TRACE(rows[k].what);
    EXPECT_EQ(got[k], rows[k].want);
    EXPECT_EQ(loaded[k].err, "");
  }

  // Priming holds the caller's addresses: a list replaced between two
  // reports is what the next first-time call takes.
  ItemTable other(rig.desc);
  file_summary_t &j1 = other.add("J1");
  j1.attr_val[3].checked = 1;
  other.add("J2").attr_val[1].oom_index = 1;
  rig.items = other.array();
  rig.num_items = other.count();
  ASSERT_EQ(rpt_filter(1, nullptr), 1);
  EXPECT_EQ(Rpt_Sum, other.array());
  std::vector<int> passed;
  for (int i = 0; i < Rpt_Sum_num; i++)
    passed.push_back(validate_rpt_filter(i));
  EXPECT_EQ(passed, (std::vector<int>{0, 1})) << "the last filter keeps Low and Medium priorities, unchecked";
  EXPECT_EQ(validate_rpt_filter(2), 0) << "beyond the list";
  EXPECT_EQ(validate_rpt_filter(-1), 0);
}

// Items in states the 32-bit mask cannot hold, or in none, never match a
// state selection, whichever states it holds; without one they pass.
TEST(ReportFilter, StatesTheMaskCannotHold)
{
  ReportRig rig;
  rig.use_group(Issues);
  ItemTable table(rig.desc);
  for (int states : {0, 3, 33, 40, -1})
    table.add("S" + std::to_string(states)).num_states = static_cast<short>(states);
  rig.write_defs(Personal, issue_filter("All", 0, {{"State", "new, open, closed, "}}) + issue_filter("None", 0, {}));
  Names all, none;
  auto loaded = run_loads({{rig.load_talk(Personal, true),
                            [&] {
                              all = load_and_test(rig, table, "All", rpt_filter_state_matcher);
                              return 0;
                            }},
                           {rig.load_talk(Personal, true), [&] {
                              none = load_and_test(rig, table, "None", rpt_filter_state_matcher);
                              return 0;
                            }}});
  EXPECT_EQ(all, Names{"S3"});
  EXPECT_EQ(none, table.names());
}

TEST(ReportFilter, StateMatcher)
{
  struct Row {
    int states, mask, want;
  } rows[] = {
      {3, 0b100, 1}, {3, 0b011, 0}, {1, 1, 1},     {2, 1, 0},  {32, INT_MIN, 1},
      {32, INT_MAX, 0}, {33, -1, 0}, {0, -1, 0},   {-1, -1, 0}, {SHRT_MAX, -1, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::to_string(r.states) + " / " + std::to_string(r.mask));
    file_summary_t item{};
    item.num_states = static_cast<short>(r.states);
    EXPECT_EQ(rpt_filter_state_matcher(&item, r.mask) != 0, r.want != 0);
  }
  EXPECT_EQ(rpt_filter_state_matcher(nullptr, -1), 0);
}

// An attribute of a type the filter cannot test rejects every item that
// gets that far, with one line each.
TEST(ReportFilter, StateTextRejectsEveryItem)
{
  ReportRig rig;
  rig.use_group(Issues);
  ItemTable table(rig.desc);
  issue_items(table);
  rig.write_defs(Personal, issue_filter("Empty", 0, {}));
  Names passing;
  auto loaded = run_loads({{rig.load_talk(Personal, true), [&] {
                              prime_rpt_filter(rpt_filter_state_matcher, &rig.items, &rig.num_items, &rig.desc.a,
                                               &rig.desc.n);
                              rig.items = table.array();
                              rig.num_items = table.count();
                              rpt_filter(1, nullptr);
                              char id[] = "Empty";
                              EXPECT_EQ(get_rpt_setup("Issues", id, RPT_FILTER, 0), 0);
                              // As a descriptor of another program's build may arrive.
                              rig.desc[6]->type = STATE_TEXT;
                              get_rpt_filter_selections();
                              for (int i = 0; i < Rpt_Sum_num; i++)
                                if (validate_rpt_filter(i))
                                  passing.push_back(Rpt_Sum[i]->filename);
                              rig.desc[6]->type = STATE;
                              return 0;
                            }}});
  EXPECT_EQ(passing, Names{"F1"});
  const std::string line = "ERROR:  validate_rpt_filter(), 96, bad attr_type.\n";
  EXPECT_EQ(loaded[0].err, "ERROR:  get_rpt_filter_selections(), 96, bad attr_type.\n" + line + line + line);
}

TEST(ReportFilter, ProgramKinds)
{
  ReportRig rig;
  struct Row {
    const char *group;
    int issues, versions, threads;
  } rows[] = {
      {"++ISSUES++", 1, 0, 0},      {"++ISSUES++Support", 1, 0, 0}, {"Sources", 0, 1, 0},
      {"Sources##Threads", 0, 0, 1}, {"++PROJECT++Plan", 0, 0, 1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.group);
    ASSERT_EQ(qn_set_group(r.group), 0);
    EXPECT_EQ(is_issues_program() != 0, r.issues != 0);
    EXPECT_EQ(is_versions_program() != 0, r.versions != 0);
    EXPECT_EQ(is_threads_program() != 0, r.threads != 0);
  }
}

// ---- versions group: 0 filetype (text, binary, script), 1 Reviewed, 2
// State (dev, test, prod)

void source_items(ItemTable &t)
{
  file_summary_t &a = t.add("a.c");
  a.time_checked_in = utc(2024, 1, 1);
  file_summary_t &b = t.add("b.h");
  b.time_checked_in = utc(2024, 1, 31, 23, 59, 59);
  b.attr_val[0].oom_index = 2;
  file_summary_t &c = t.add("lib/c.c@1.2.1.1");
  c.is_a_branch = 1;
  c.time_checked_in = utc(2024, 1, 15);
  file_summary_t &d = t.add("d.bin");
  d.is_binary = 1;
  d.time_checked_in = utc(2024, 1, 10);
  file_summary_t &e = t.add("e.c");
  e.checked_out = 1;
  e.owner = strdup("ann");
  e.time_checked_in = utc(2023, 12, 31, 23, 59, 59);
  file_summary_t &f = t.add("f.c");
  f.checked_out = 1;
  f.owner = strdup("bob");
  f.time_checked_in = utc(2040, 6, 1);
  file_summary_t &g = t.add("g.c");
  g.checked_out = 1;
  g.owner = strdup("tester");
  t.add("dir").is_dir = 1;
  t.add("z.c").is_terminated = 1;
}

std::string source_filter(const std::string &group, const std::string &name,
                          const std::map<std::string, std::string> &given)
{
  Lines settings;
  for (const char *key : {"Use_RegEx", "Ignore_Binary", "Binary", "RegEx", "CheckedIn", "CheckedOut",
                          "CheckedOutByMe", "CheckedOutByWho", "ByWho", "Trunk", "Branch", "Modified", "ModDate"}) {
    const std::string k = key;
    std::string value = k == "Modified" ? "1" : (k == "RegEx" || k == "ByWho" || k == "ModDate" ? "" : "0");
    if (auto it = given.find(k); it != given.end())
      value = it->second;
    settings.push_back({"Report." + k, value});
  }
  auto type = given.find("filetype");
  return filter_entry(group, name, settings,
                      {{"filetype", "0\t" + (type != given.end() ? type->second : "*")},
                       {"Reviewed", "0\t2:"},
                       {"State", "0\t*"}});
}

TEST(ReportFilter, VersionsGroupTests)
{
  ReportRig rig;
  rig.use_group(Sources);
  ItemTable table(rig.desc);
  source_items(table);
  const Names everyone = {"a.c", "b.h", "lib/c.c@1.2.1.1", "e.c", "f.c", "g.c", "dir"};
  struct Row {
    const char *what;
    std::map<std::string, std::string> values;
    Names want;
  } rows[] = {
      {"defaults", {}, everyone},
      {"binary wanted", {{"Binary", "1"}}, {"d.bin", "dir"}},
      {"binary not tested",
       {{"Ignore_Binary", "1"}},
       {"a.c", "b.h", "lib/c.c@1.2.1.1", "d.bin", "e.c", "f.c", "g.c", "dir"}},
      {"name pattern on the name without its version", {{"Use_RegEx", "1"}, {"RegEx", "c$"}},
       {"a.c", "lib/c.c@1.2.1.1", "e.c", "f.c", "g.c", "dir"}},
      {"empty name pattern", {{"Use_RegEx", "1"}, {"RegEx", ""}}, everyone},
      {"name pattern not used", {{"Use_RegEx", "0"}, {"RegEx", "x$"}}, everyone},
      {"name pattern keeps case", {{"Use_RegEx", "1"}, {"RegEx", "\\.C$"}}, {"dir"}},
      {"trunk", {{"Trunk", "1"}}, {"a.c", "b.h", "e.c", "f.c", "g.c", "dir"}},
      {"branch", {{"Branch", "1"}}, {"lib/c.c@1.2.1.1", "dir"}},
      {"checked out", {{"CheckedOut", "1"}}, {"e.c", "f.c", "g.c", "dir"}},
      {"checked in", {{"CheckedIn", "1"}}, {"a.c", "b.h", "lib/c.c@1.2.1.1", "dir"}},
      {"checked in on the trunk", {{"CheckedIn", "1"}, {"Trunk", "1"}}, {"a.c", "b.h", "dir"}},
      {"checked out by me", {{"CheckedOutByMe", "1"}}, {"g.c", "dir"}},
      {"by who, commas", {{"CheckedOutByWho", "1"}, {"ByWho", "ann,bob"}}, {"e.c", "f.c", "dir"}},
      {"by who, bars", {{"CheckedOutByWho", "1"}, {"ByWho", "bob|ann"}}, {"e.c", "f.c", "dir"}},
      {"by who, blanks and colons", {{"CheckedOutByWho", "1"}, {"ByWho", "carl: bob  "}}, {"f.c", "dir"}},
      {"by who, a prefix is no name", {{"CheckedOutByWho", "1"}, {"ByWho", "an,bo"}}, {"dir"}},
      {"by who or checked in", {{"CheckedOutByWho", "1"}, {"ByWho", "ann"}, {"CheckedIn", "1"}},
       {"a.c", "b.h", "lib/c.c@1.2.1.1", "e.c", "dir"}},
      {"check-in range, ends included",
       {{"Modified", "0"}, {"ModDate", "01/01/2024, 00:00:00 to 01/31/2024, 23:59:59"}},
       {"a.c", "b.h", "lib/c.c@1.2.1.1", "dir"}},
      {"check-in range without an end", {{"Modified", "0"}, {"ModDate", "01/01/2024, 00:00:00"}},
       {"a.c", "b.h", "lib/c.c@1.2.1.1", "f.c", "dir"}},
      {"check-in range not tested", {{"Modified", "1"}, {"ModDate", "01/01/2024, 00:00:00 to 01/02/2024, 00:00:00"}},
       everyone},
      {"empty check-in range", {{"Modified", "0"}}, everyone},
      {"attribute", {{"filetype", "script, "}}, {"b.h", "dir"}},
  };
  std::string file;
  for (size_t k = 0; k < std::size(rows); k++)
    file += source_filter(Sources, "V" + std::to_string(k), rows[k].values);
  rig.write_defs(Personal, file);

  std::vector<Step> steps;
  std::vector<Names> got(std::size(rows));
  std::vector<std::string> who(std::size(rows));
  std::vector<int> trunk_branch(std::size(rows));
  for (size_t k = 0; k < std::size(rows); k++)
    steps.push_back({rig.load_talk(Personal, true), [&, k] {
                       got[k] = load_and_test(rig, table, "V" + std::to_string(k), rpt_filter_state_matcher);
                       who[k] = rpt_filter_settings.who;
                       trunk_branch[k] = rpt_filter_settings.trunk * 10 + rpt_filter_settings.branch;
                       return 0;
                     }});
  auto loaded = run_loads(steps);
  for (size_t k = 0; k < std::size(rows); k++) {
    SCOPED_TRACE(rows[k].what);
    EXPECT_EQ(got[k], rows[k].want);
    EXPECT_EQ(loaded[k].err, "");
    auto w = rows[k].values.find("ByWho");
    EXPECT_EQ(who[k], w != rows[k].values.end() ? w->second : "") << "the names are left as they were";
  }
  // The availability test takes both lines when the filter names neither,
  // and they stay taken.
  EXPECT_EQ(trunk_branch[9], 11) << rows[9].what;
  EXPECT_EQ(trunk_branch[0], 0) << rows[0].what;
}

// A check-in range side that does not read is open, with one message when
// the selections are made.
TEST(ReportFilter, UnreadableCheckInRange)
{
  ReportRig rig;
  rig.use_group(Sources);
  ItemTable table(rig.desc);
  source_items(table);
  rig.write_defs(Personal,
                 source_filter(Sources, "Odd", {{"Modified", "0"}, {"ModDate", "01/10/2024, 00:00:00 to soon"}}));
  Names got;
  auto loaded = run_loads({{rig.load_talk(Personal, true), [&] {
                              got = load_and_test(rig, table, "Odd", rpt_filter_state_matcher);
                              return 0;
                            }}});
  EXPECT_EQ(got, (Names{"b.h", "lib/c.c@1.2.1.1", "f.c", "dir"}));
  EXPECT_EQ(loaded[0].err, "get_rpt_filter_selections(): the check-in range '01/10/2024, 00:00:00 to soon' is not in "
                           "the form '%m/%d/%Y, %T to %m/%d/%Y, %T'; an unreadable end is open.\n");
}

// Threads and projects groups test the name pattern, not the binary flag
// nor availability.
TEST(ReportFilter, ThreadsGroupTestsTheNameOnly)
{
  ReportRig rig;
  const std::string threads = std::string(Sources) + "##Threads";
  qntest::write_file(rig.universe() + "/DOMAIN_01/" + threads + "/Tables/Attributes", Source_attrs);
  rig.use_group(threads.c_str());
  ItemTable table(rig.desc);
  source_items(table);
  rig.write_defs(Personal, source_filter(threads, "T", {{"Use_RegEx", "1"}, {"RegEx", "\\.[ch]$"}, {"Binary", "1"},
                                                          {"CheckedOut", "1"}, {"Modified", "0"},
                                                          {"ModDate", "01/01/2030, 00:00:00"}}));
  Names got;
  run_loads({{rig.load_talk(Personal, true), [&] {
                got = load_and_test(rig, table, "T", rpt_filter_state_matcher);
                return 0;
              }}});
  EXPECT_EQ(got, (Names{"a.c", "b.h", "lib/c.c@1.2.1.1", "e.c", "f.c", "g.c", "dir"}));
}

// With no filter loaded every item passes; the list's bounds hold.
TEST(ReportFilter, NoFilterLoaded)
{
  ReportRig rig;
  rig.use_group(Issues);
  ItemTable table(rig.desc);
  issue_items(table);
  rig.items = table.array();
  rig.num_items = table.count();
  ASSERT_EQ(rpt_filter(1, nullptr), 1);
  ASSERT_EQ(Rpt_info, nullptr);
  EXPECT_EQ(get_rpt_filter_selections(), 0);
  std::vector<int> passed;
  for (int i = -1; i <= Rpt_Sum_num; i++)
    passed.push_back(validate_rpt_filter(i));
  EXPECT_EQ(passed, (std::vector<int>{0, 1, 1, 1, 1, 1, 0}));
}

} // namespace
