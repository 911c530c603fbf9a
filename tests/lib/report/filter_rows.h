/*
 * Fills item tables, writes filter entries and runs one loaded filter over one table, so a test
 * can compare the names that pass with the names a row expects. A row gives only the settings it
 * is about; issue_filter and source_filter complete them with defaults that hold nothing back on
 * their own, apart from binary versions. The items and the rows depend on each other: changing a
 * time, state or owner in issue_items or source_items changes which names the rows must list.
 * load_and_test needs the filter entry to be in place under its name before it is called.
 */
#ifndef FILTER_ROWS_H
#define FILTER_ROWS_H

// Report filters and the items they are tested on, shared by the tests that
// load the filters through the scripted server and through the real one:
// item tables of an issues group and of a versions group, one filter entry
// per row, and the names each filter lets pass.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "item_table.h"
#include "report_filter.h"
#include "report_rig.h"

namespace reportrig {

inline const char *const Personal = "definitions.tester";

// Loads the filter named `name` of the personal file (the engine primed
// with the matcher first, as a program does), derives its selections and
// gives the names of the items that pass.
inline Names load_and_test(ReportRig &rig, ItemTable &table, const std::string &name, FSF matcher)
{
  // Addresses are handed over here, not values, so the array and count can be set on the rig
  // afterwards.
  prime_rpt_filter(matcher, &rig.items, &rig.num_items, &rig.desc.a, &rig.desc.n);
  rig.items = table.array();
  rig.num_items = table.count();
  EXPECT_EQ(rpt_filter(1, nullptr), 1);
  // The name goes in as a writable, zero-terminated copy, because `name` is const and its
  // characters cannot be passed as a plain char pointer.
  std::vector<char> id(name.begin(), name.end());
  id.push_back('\0');
  // A failed EXPECT does not leave the function, so a list still comes back after a failed load;
  // the name in the message tells which filter it was.
  EXPECT_EQ(get_rpt_setup("Issues", id.data(), RPT_FILTER, 0), 0) << name;
  EXPECT_EQ(get_rpt_filter_selections(), 0);
  Names out;
  // validate_rpt_filter takes an index into Rpt_Sum, so names come out in that array's order, and
  // a row's expected names must be listed in the same order.
  for (int i = 0; i < Rpt_Sum_num; i++)
    if (validate_rpt_filter(i))
      out.push_back(Rpt_Sum[i]->filename);
  return out;
}

// ---- issues group: 0 Title, 1 Priority (Low, Medium, High), 2 Platform
// (linux, mac, bsd), 3 Customer, 4 Due (dates), 5 Seen, 6 State (new, open,
// closed)

inline void issue_items(ItemTable &t)
{
  file_summary_t &i1 = t.add("I1");
  // Capitals inside other letters: "abc" finds this title only when the filter accepts either
  // case.
  t.text(i1, 0, "xxABCyy");
  i1.attr_val[1].oom_index = 2;
  t.flags(i1, 2, {0});
  i1.attr_val[3].checked = 1;
  i1.attr_val[4].time_stamp = utc(2024, 1, 2);
  // States count from 1, unlike choice indexes: 3 is closed, while oom_index 2 is High.
  i1.num_states = 3;

  file_summary_t &i2 = t.add("I2");
  t.text(i2, 0, "abc here");
  i2.attr_val[1].oom_index = 0;
  t.flags(i2, 2, {1, 2});
  // The last second of the range's final day. With "01/02/2024 to 01/05/2024" I1 sits on the first
  // second inside, this item on the last, and I3, at midnight on the 6th, is the first second
  // outside.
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

// Builds a complete issues entry from the few values a row gives. Labels are looked up in `given`,
// not the reverse, so a misspelt key is silently ignored and the filter keeps its default for that
// attribute.
inline std::string issue_filter(const std::string &name, int case_match,
                                const std::map<std::string, std::string> &given)
{
  Lines attrs;
  for (const char *label : {"Title", "Priority", "Platform", "Customer", "Due", "Seen", "State"}) {
    auto it = given.find(label);
    // Customer is a check box and has its own neutral value: "2:" is not tested, "1:" checked,
    // "0:" unchecked. The other attributes use "*".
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

// One issues filter: its case setting and values, the state matcher the
// engine is primed with, and the items that pass.
struct IssueRow {
  const char *what;
  int case_match;
  std::map<std::string, std::string> values;
  // May be null. The row without a matcher then expects states reached instead of the current
  // state: "new, " passes I1 and I3 too, although they stand at states 3 and 2.
  FSF matcher;
  Names want;
};

// The patterns are basic regular expressions, so "\|" separates alternatives and the unclosed "\("
// fails to compile, which lets no issue pass, just the folder. Choice lists end in ", " after the
// last name. Separate attributes must all agree: Priority "Low, Medium, " admits I2 and I3, and
// Customer "0:" keeps both because neither is checked.
inline std::vector<IssueRow> issue_rows()
{
  FSF matcher = rpt_filter_state_matcher;
  return {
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
}

// ---- versions group: 0 filetype (text, binary, script), 1 Reviewed, 2
// State (dev, test, prod)

inline void source_items(ItemTable &t)
{
  file_summary_t &a = t.add("a.c");
  // Exactly the start of the January range in source_rows; b.h is exactly its end and e.c one
  // second before its start.
  a.time_checked_in = utc(2024, 1, 1);
  file_summary_t &b = t.add("b.h");
  b.time_checked_in = utc(2024, 1, 31, 23, 59, 59);
  // Index 2 is script, which makes b.h the one version the filetype row lets pass.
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
  // Later than a signed 32-bit time can hold. It falls outside the January range but passes the
  // range that has a start and no end.
  f.time_checked_in = utc(2040, 6, 1);
  file_summary_t &g = t.add("g.c");
  g.checked_out = 1;
  // The owner that "checked out by me" must recognise as the current user. This item gets no
  // check-in time, and both tested ranges are expected to leave it out.
  g.owner = strdup("tester");
  t.add("dir").is_dir = 1;
  t.add("z.c").is_terminated = 1;
}

inline std::string source_filter(const std::string &group, const std::string &name,
                                 const std::map<std::string, std::string> &given)
{
  Lines settings;
  for (const char *key : {"Use_RegEx", "Ignore_Binary", "Binary", "RegEx", "CheckedIn", "CheckedOut",
                          "CheckedOutByMe", "CheckedOutByWho", "ByWho", "Trunk", "Branch", "Modified", "ModDate"}) {
    const std::string k = key;
    // With these defaults the check-in range is off, since "1" for Modified means not tested and
    // "0" turns the test on. Binary and Ignore_Binary both at "0" leave binary versions out, which
    // is why d.bin is missing from most rows.
    std::string value = k == "Modified" ? "1" : (k == "RegEx" || k == "ByWho" || k == "ModDate" ? "" : "0");
    if (auto it = given.find(k); it != given.end())
      value = it->second;
    settings.push_back({"Report." + k, value});
  }
  // The filetype shares the row's map with the settings but is an attribute. The loop above does
  // not know the key, so it is picked out here.
  auto type = given.find("filetype");
  return filter_entry(group, name, settings,
                      {{"filetype", "0\t" + (type != given.end() ? type->second : "*")},
                       {"Reviewed", "0\t2:"},
                       {"State", "0\t*"}});
}

// One versions filter: its values and the items that pass.
struct SourceRow {
  const char *what;
  std::map<std::string, std::string> values;
  Names want;
};

inline std::vector<SourceRow> source_rows()
{
  // Lacks d.bin, which is binary, and z.c, which is terminated.
  const Names everyone = {"a.c", "b.h", "lib/c.c@1.2.1.1", "e.c", "f.c", "g.c", "dir"};
  return {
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
}

} // namespace reportrig

#endif
