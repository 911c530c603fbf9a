// The report order over item tables, by the sort ranks of filters loaded
// through the definitions reader: rank order, attribute order among equal
// ranks, key kinds and the attributes that give none, the date key, the
// reversed order, and more ranked attributes than the key list holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "item_table.h"
#include "report_rig.h"
#include "report_sorter.h"

using namespace reportrig;

namespace {

const char Personal[] = "definitions.tester";

// The filter named `name` loaded, then the items sorted from the given
// order; their names in the sorted order.
Names sorted(std::vector<file_summary_t *> items, const std::string &name,
             void (*sorter)(file_summary_t ***, int *) = rpt_issue_sorter)
{
  std::vector<char> id(name.begin(), name.end());
  id.push_back('\0');
  EXPECT_EQ(get_rpt_setup("Issues", id.data(), RPT_FILTER, 0), 0) << name;
  items.push_back(nullptr);
  file_summary_t **array = items.data();
  int n = static_cast<int>(items.size()) - 1;
  sorter(&array, &n);
  Names out;
  for (int i = 0; i < n; i++)
    out.push_back(array[i]->filename);
  return out;
}

std::vector<file_summary_t *> in_order(ItemTable &t)
{
  return std::vector<file_summary_t *>(t.array(), t.array() + t.count());
}

// Issues group: 0 Title, 1 Priority, 2 Platform, 3 Customer, 4 Due, 5 Seen,
// 6 State; ranks by attribute in that order.
std::string ranked(const std::string &name, const std::vector<int> &ranks, int invert, int by_date)
{
  const char *labels[] = {"Title", "Priority", "Platform", "Customer", "Due", "Seen", "State"};
  Lines attrs;
  for (size_t i = 0; i < ranks.size(); i++)
    attrs.push_back({labels[i], std::to_string(ranks[i]) + (i == 3 ? "\t2:" : "\t*")});
  return filter_entry(Issues, name,
                      {{"Report.CaseMatch", "0"},
                       {"Report.InvertOrder", std::to_string(invert)},
                       {"Report.SortByModDate", std::to_string(by_date)}},
                      attrs);
}

TEST(ReportSorter, Keys)
{
  ReportRig rig;
  rig.use_group(Issues);
  ItemTable table(rig.desc);
  file_summary_t &i3 = table.add("I3");
  table.text(i3, 0, "beta");
  i3.attr_val[1].oom_index = 1;
  i3.attr_val[3].checked = 1;
  i3.attr_val[4].time_stamp = utc(2024, 1, 3);
  i3.num_states = 2;
  i3.last_modified_sec = 300;
  file_summary_t &i1 = table.add("I1");
  table.text(i1, 0, "alpha");
  i1.attr_val[1].oom_index = 2;
  i1.attr_val[4].time_stamp = utc(2024, 1, 1);
  i1.num_states = 1;
  i1.last_modified_sec = 100;
  file_summary_t &i2 = table.add("I2");
  table.text(i2, 0, "Beta");
  i2.attr_val[1].oom_index = 1;
  i2.attr_val[4].time_stamp = utc(2024, 1, 2);
  i2.num_states = 3;
  i2.last_modified_sec = 300;
  file_summary_t &i10 = table.add("I10");
  free(i10.attr_val[0].text_string);
  i10.attr_val[0].text_string = nullptr; // sorts as the empty text
  i10.num_states = 1;
  i10.last_modified_sec = 200;

  struct Row {
    const char *what;
    std::vector<int> ranks;
    int invert, by_date;
    Names want;
  } rows[] = {
      {"no ranks: names", {0, 0, 0, 0, 0, 0, 0}, 0, 0, {"I1", "I10", "I2", "I3"}},
      {"no ranks, inverted", {0, 0, 0, 0, 0, 0, 0}, 1, 0, {"I3", "I2", "I10", "I1"}},
      {"text, bytewise", {1, 0, 0, 0, 0, 0, 0}, 0, 0, {"I10", "I2", "I1", "I3"}},
      {"two of rank 1: the earlier first", {0, 1, 0, 0, 1, 0, 0}, 0, 0, {"I10", "I3", "I2", "I1"}},
      {"rank 1 before rank 2", {0, 2, 0, 0, 1, 0, 0}, 0, 0, {"I3", "I2", "I1", "I10"}},
      {"check box gives no key", {0, 0, 0, 1, 0, 0, 0}, 0, 0, {"I1", "I10", "I2", "I3"}},
      {"check box skipped for the next rank", {0, 2, 0, 1, 0, 0, 0}, 0, 0, {"I10", "I2", "I3", "I1"}},
      {"x of many gives no key", {0, 0, 1, 0, 0, 0, 0}, 0, 0, {"I1", "I10", "I2", "I3"}},
      {"time stamp: newest first", {0, 0, 0, 0, 1, 0, 0}, 0, 0, {"I3", "I2", "I1", "I10"}},
      {"time stamp inverted: oldest first", {0, 0, 0, 0, 1, 0, 0}, 1, 0, {"I10", "I1", "I2", "I3"}},
      {"state", {0, 0, 0, 0, 0, 0, 1}, 0, 0, {"I1", "I10", "I3", "I2"}},
      {"date: latest first, then names", {0, 0, 0, 0, 0, 0, 0}, 0, 1, {"I2", "I3", "I10", "I1"}},
      {"date after the ranks, before the name", {0, 0, 0, 0, 0, 0, 1}, 0, 1, {"I10", "I1", "I3", "I2"}},
      {"ranks beyond 4 give no key", {5, 0, 0, 0, 0, 0, 0}, 0, 0, {"I1", "I10", "I2", "I3"}},
  };
  std::string file;
  for (size_t k = 0; k < std::size(rows); k++)
    file += ranked("S" + std::to_string(k), rows[k].ranks, rows[k].invert, rows[k].by_date);
  // A filter saved when the group had its attributes in another order, and
  // fewer: each rank goes with the attribute its line names.
  file += filter_entry(Issues, "Moved", {{"Report.CaseMatch", "0"}},
                       {{"Priority", "1\t*"}, {"Seen", "0\t*"}, {"Title", "0\t*"}});
  rig.write_defs(Personal, file);

  std::vector<Step> steps;
  std::vector<Names> got(std::size(rows)), by_other_name(std::size(rows));
  for (size_t k = 0; k < std::size(rows); k++)
    steps.push_back({rig.load_talk(Personal, true), [&, k] {
                       got[k] = sorted(in_order(table), "S" + std::to_string(k));
                       return 0;
                     }});
  Names moved;
  steps.push_back({rig.load_talk(Personal, true), [&] {
                     moved = sorted(in_order(table), "Moved");
                     return 0;
                   }});
  // The command-line client's names for the same pair.
  steps.push_back({rig.load_talk(Personal, true), [&] {
                     by_other_name[3] = sorted(in_order(table), "S3", gen_rpt_issue_sorter);
                     return 0;
                   }});
  auto loaded = run_loads(steps);
  for (size_t k = 0; k < std::size(rows); k++) {
    SCOPED_TRACE(rows[k].what);
    EXPECT_EQ(got[k], rows[k].want);
    EXPECT_EQ(loaded[k].err, "");
  }
  EXPECT_EQ(by_other_name[3], rows[3].want);
  // By priority (I10 has none), then by name; not by the title that
  // stands first in the group.
  EXPECT_EQ(moved, (Names{"I10", "I2", "I3", "I1"}));
}

// The comparison alone, as qsort gets it.
TEST(ReportSorter, Comparison)
{
  file_summary_t a{}, b{};
  char an[] = "a", bn[] = "b";
  a.filename = an;
  b.filename = bn;
  file_summary_t *pa = &a, *pb = &b;
  rpt_filter_settings.invert_order = 0;
  rpt_filter_settings.sort_by_date = 0;
  file_summary_t **none = nullptr;
  int zero = 0;
  rpt_issue_sorter(&none, &zero); // builds the key list: the name only
  EXPECT_LT(rpt_isorter(&pa, &pb), 0);
  EXPECT_GT(gen_rpt_isorter(&pb, &pa), 0);
  EXPECT_EQ(rpt_isorter(&pa, &pa), 0);
  rpt_filter_settings.invert_order = 1;
  EXPECT_GT(rpt_isorter(&pa, &pb), 0);
  rpt_filter_settings.invert_order = 0;
}

// The comparison every sorted item array shares, with a key list and an
// invert switch of the caller's own (the report's globals play no part).
TEST(ReportSorter, TheComparisonTakesItsKeys)
{
  attr_val_t va[2] = {}, vb[2] = {};
  va[0].oom_index = 2;
  vb[0].oom_index = 1;
  va[1].time_stamp = 100;
  vb[1].time_stamp = 100;
  char an[] = "a", bn[] = "b";
  file_summary_t a{}, b{};
  a.filename = an;
  b.filename = bn;
  a.attr_val = va;
  b.attr_val = vb;
  a.last_modified_sec = 50;
  b.last_modified_sec = 60;
  const cfunc_t by_name[] = {{RPT_KEY_NAME, 0}, {RPT_KEY_END, 0}};
  const cfunc_t by_choice[] = {{RPT_KEY_CHOICE, 0}, {RPT_KEY_NAME, 0}, {RPT_KEY_END, 0}};
  const cfunc_t by_time_then_date[] = {{RPT_KEY_TIME_STAMP, 1}, {RPT_KEY_MOD_DATE, 0}, {RPT_KEY_END, 0}};
  const cfunc_t nothing[] = {{RPT_KEY_END, 0}};
  struct Row {
    const char *what;
    const cfunc_t *keys;
    int invert;
    int a_vs_b; // the sign of compare(a, b)
  } const rows[] = {
      {"names", by_name, 0, -1},
      {"names inverted", by_name, 1, 1},
      {"the choice index decides before the name", by_choice, 0, 1},
      {"inverted", by_choice, 1, -1},
      {"equal stamps: the newer modification first", by_time_then_date, 0, 1},
      {"no key: equal", nothing, 0, 0},
  };
  rpt_filter_settings.invert_order = 1; // not the comparison's
  for (const Row &r : rows) {
    const int got = rpt_compare_items(&a, &b, r.keys, r.invert);
    EXPECT_EQ((got > 0) - (got < 0), r.a_vs_b) << r.what;
    const int back = rpt_compare_items(&b, &a, r.keys, r.invert);
    EXPECT_EQ((back > 0) - (back < 0), -r.a_vs_b) << r.what;
  }
  rpt_filter_settings.invert_order = 0;
  // A missing item sorts last, first when inverted.
  EXPECT_GT(rpt_compare_items(nullptr, &a, by_name, 0), 0);
  EXPECT_LT(rpt_compare_items(nullptr, &a, by_name, 1), 0);

  file_summary_t *items[] = {&a, &b};
  rpt_sort_items(items, 2, by_choice, 0);
  EXPECT_EQ(items[0], &b);
  rpt_sort_items(items, 2, by_choice, 1);
  EXPECT_EQ(items[0], &a);
}

// A group of 21 text attributes, the first 20 ranked 1: the key list keeps
// the first 18 (17 beside the date key) and the name, and drops the rest.
TEST(ReportSorter, MoreRankedAttributesThanKeys)
{
  ReportRig rig;
  const char *wide = "Wide";
  std::string attributes;
  for (int i = 0; i < 21; i++)
    attributes += "TEXT_FIELD\tA" + std::to_string(i) + "\t20\n";
  qntest::write_file(rig.universe() + "/DOMAIN_01/Wide/Tables/Attributes", attributes);
  rig.use_group(wide);
  ASSERT_EQ(rig.desc.n, 21);

  std::string file;
  for (int by_date : {0, 1}) {
    Lines attrs;
    for (int i = 0; i < 21; i++)
      attrs.push_back({"A" + std::to_string(i), (i < 20 ? "1" : "0") + std::string("\t*")});
    file += filter_entry(wide, "W" + std::to_string(by_date), {{"Report.SortByModDate", std::to_string(by_date)}},
                         attrs);
  }
  rig.write_defs(Personal, file);

  // m1 and n1 differ in A17, the 18th key; m2 and n2 in A18, the 19th.
  ItemTable table(rig.desc);
  table.text(table.add("m1"), 17, "b");
  table.text(table.add("n1"), 17, "a");
  table.text(table.add("m2"), 18, "b");
  table.text(table.add("n2"), 18, "a");
  Names plain, dated;
  auto loaded = run_loads({{rig.load_talk(Personal, true),
                            [&] {
                              plain = sorted(in_order(table), "W0");
                              return 0;
                            }},
                           {rig.load_talk(Personal, true), [&] {
                              dated = sorted(in_order(table), "W1");
                              return 0;
                            }}});
  EXPECT_EQ(plain, (Names{"m2", "n2", "n1", "m1"}));
  EXPECT_EQ(dated, (Names{"m1", "m2", "n1", "n2"}));
  EXPECT_EQ(loaded[0].err, "");
}

} // namespace
