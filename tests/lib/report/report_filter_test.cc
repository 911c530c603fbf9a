// The report filter's test of items, with filters loaded by the definitions
// reader through the scripted central server: every attribute kind of an
// issues group, the versions-group tests (binary flag, name pattern,
// availability, check-in range), states the mask cannot hold, unknown
// attribute types, and the engine's binding to the caller's list.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "filter_rows.h"

using namespace reportrig;

namespace {

TEST(ReportFilter, IssuesGroupByAttribute)
{
  ReportRig rig;
  rig.use_group(Issues);
  ItemTable table(rig.desc);
  issue_items(table);
  const std::vector<IssueRow> rows = issue_rows();
  std::string file;
  int n = 0;
  for (const IssueRow &r : rows)
    file += issue_filter("F" + std::to_string(n++), r.case_match, r.values);
  rig.write_defs(Personal, file);

  std::vector<Step> steps;
  std::vector<Names> got(rows.size());
  for (size_t k = 0; k < rows.size(); k++)
    steps.push_back({rig.load_talk(Personal, true), [&, k] {
                       got[k] = load_and_test(rig, table, "F" + std::to_string(k), rows[k].matcher);
                       return 0;
                     }});
  auto loaded = run_loads(steps);
  for (size_t k = 0; k < rows.size(); k++) {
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

// Attributes the filter has no test for: a STATE_TEXT or BINARY attribute
// restricts nothing (its selection is refused with one line) and the
// group's other attributes still decide; a type no group holds rejects
// every item that gets that far, with one line each.
TEST(ReportFilter, AttributesWithoutATest)
{
  const std::string selections = "ERROR:  get_rpt_filter_selections(), %d, bad attr_type.\n";
  const std::string validate = "ERROR:  validate_rpt_filter(), %d, bad attr_type.\n";
  const auto line = [](std::string format, int type) {
    return format.replace(format.find("%d"), 2, std::to_string(type));
  };
  const struct Row {
    const char *what;
    int type;
    Names passing;
    std::string err;
  } rows[] = {
      {"a STATE_TEXT attribute", STATE_TEXT, {"I2", "I3", "F1"}, line(selections, STATE_TEXT)},
      {"a BINARY attribute", BINARY, {"I2", "I3", "F1"}, line(selections, BINARY)},
      // I1's priority fails it first.
      {"a type of no group", 120, {"F1"}, line(selections, 120) + line(validate, 120) + line(validate, 120)},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ReportRig rig;
    rig.use_group(Issues);
    ItemTable table(rig.desc);
    issue_items(table);
    rig.write_defs(Personal, issue_filter("Calm", 0, {{"Priority", "Low, Medium, "}}));
    Names passing;
    auto loaded = run_loads({{rig.load_talk(Personal, true), [&] {
                                prime_rpt_filter(rpt_filter_state_matcher, &rig.items, &rig.num_items, &rig.desc.a,
                                                 &rig.desc.n);
                                rig.items = table.array();
                                rig.num_items = table.count();
                                rpt_filter(1, nullptr);
                                char id[] = "Calm";
                                EXPECT_EQ(get_rpt_setup("Issues", id, RPT_FILTER, 0), 0);
                                // "Seen" as a descriptor of that type arrives.
                                const int kept = rig.desc[5]->type;
                                rig.desc[5]->type = static_cast<attr_type_t>(row.type);
                                get_rpt_filter_selections();
                                for (int i = 0; i < Rpt_Sum_num; i++)
                                  if (validate_rpt_filter(i))
                                    passing.push_back(Rpt_Sum[i]->filename);
                                rig.desc[5]->type = static_cast<attr_type_t>(kept);
                                return 0;
                              }}});
    EXPECT_EQ(passing, row.passing);
    EXPECT_EQ(loaded[0].err, row.err);
  }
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

TEST(ReportFilter, VersionsGroupTests)
{
  ReportRig rig;
  rig.use_group(Sources);
  ItemTable table(rig.desc);
  source_items(table);
  const std::vector<SourceRow> rows = source_rows();
  std::string file;
  for (size_t k = 0; k < rows.size(); k++)
    file += source_filter(Sources, "V" + std::to_string(k), rows[k].values);
  rig.write_defs(Personal, file);

  std::vector<Step> steps;
  std::vector<Names> got(rows.size());
  std::vector<std::string> who(rows.size());
  std::vector<int> trunk_branch(rows.size());
  for (size_t k = 0; k < rows.size(); k++)
    steps.push_back({rig.load_talk(Personal, true), [&, k] {
                       got[k] = load_and_test(rig, table, "V" + std::to_string(k), rpt_filter_state_matcher);
                       who[k] = rpt_filter_settings.who;
                       trunk_branch[k] = rpt_filter_settings.trunk * 10 + rpt_filter_settings.branch;
                       return 0;
                     }});
  auto loaded = run_loads(steps);
  for (size_t k = 0; k < rows.size(); k++) {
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
