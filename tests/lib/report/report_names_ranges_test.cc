// The list decorations of saved names, the time ranges of a filter's
// TIME_STAMP values, and the engine's binding to a program's list.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "report_rig.h"

using namespace reportrig;

namespace {

TEST(ReportNames, StripDecorations)
{
  struct Case {
    const char *name, *bare;
    int mark;
  } cases[] = {
      {"Weekly", "Weekly", 0},
      {"Weekly *", "Weekly", 1},
      {"Weekly (Database)", "Weekly", 1},
      {"Weekly (Personal)", "Weekly", 0},
      {"Weekly (Database) *", "Weekly", 1},
      {"Weekly (Personal) *", "Weekly", 0},
      {"Two words *", "Two words", 1},
      {"Star*", "Star*", 0},
      {"", "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = c.name;
    EXPECT_EQ(strip_report_name(name.data()), c.mark);
    EXPECT_STREQ(name.c_str(), c.bare);
  }
  EXPECT_EQ(strip_report_name(nullptr), 0);
}

constexpr time_t Open = std::numeric_limits<time_t>::max();

// Attribute 4 has a date-only format, 5 one with hours and minutes.
TEST(ReportRanges, Table)
{
  ReportRig rig;
  rig.use_group(Issues);
  struct Case {
    int index;
    const char *text;
    time_t low, high;
  } cases[] = {
      {4, "01/02/2024 to 01/05/2024", utc(2024, 1, 2), utc(2024, 1, 5, 23, 59, 59)},
      {4, "01/05/2024 to 01/02/2024", utc(2024, 1, 2), utc(2024, 1, 5, 23, 59, 59)},
      {4, "01/02/2024 to 01/02/2024", utc(2024, 1, 2), utc(2024, 1, 2, 23, 59, 59)},
      {4, "01/02/2024", utc(2024, 1, 2), Open},
      {4, "01/02/2024 to ", utc(2024, 1, 2), Open},
      {4, "", 0, Open},
      {5, "01/02/2024 10:30 to 01/05/2024 08:15", utc(2024, 1, 2, 10, 30), utc(2024, 1, 5, 8, 15)},
      {5, "01/05/2024 08:15 to 01/02/2024 10:30", utc(2024, 1, 2, 10, 30), utc(2024, 1, 5, 8, 15)},
      {5, "12/31/2037 23:59", utc(2037, 12, 31, 23, 59), Open},
      {5, "", 0, Open},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Time_stamp[c.index] = {-5, -5};
    model::Capture err(2);
    set_rpt_filter_time_val(c.index, c.text);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(Time_stamp[c.index].val1, c.low);
    EXPECT_EQ(Time_stamp[c.index].val2, c.high);
  }
}

// A range that ends after 2037 keeps its end: an open end is no end.
TEST(ReportRanges, OpenEndReachesBeyond2037)
{
  ReportRig rig;
  rig.use_group(Issues);
  set_rpt_filter_time_val(4, "01/02/2024");
  EXPECT_GT(Time_stamp[4].val2, utc(2040, 1, 1));
  set_rpt_filter_time_val(4, "01/02/2039 to 03/04/2041");
  EXPECT_EQ(Time_stamp[4].val2, utc(2041, 3, 4, 23, 59, 59));
}

TEST(ReportRanges, OnlyTimeStampAttributes)
{
  ReportRig rig;
  rig.use_group(Issues);
  for (int index : {-1, 0, 7, 1000}) {
    SCOPED_TRACE(index);
    model::Capture err(2);
    set_rpt_filter_time_val(index, "01/02/2024");
    EXPECT_EQ(err.text(), "set_rpt_filter_time_val(): attribute " + std::to_string(index) + " is not a time stamp.\n");
  }
  EXPECT_EQ(Time_stamp[0].val1, 0);
}

// The engine holds the caller's addresses: a list or descriptor array
// replaced after priming is what the next first-time call takes, and the
// ranges grow with the descriptors.
TEST(ReportEngine, PrimingHoldsAddresses)
{
  ReportRig rig;
  rig.use_group(Issues);
  EXPECT_EQ(Rpt_Attr_desc, rig.desc.a);
  EXPECT_EQ(Rpt_Num_attr, 7);
  EXPECT_EQ(Rpt_Sum, nullptr);
  EXPECT_EQ(rpt_time_stamp_room(), 7);

  file_summary_t first{}, second{};
  file_summary_t *list[3] = {&first, &second, nullptr};
  rig.items = list;
  rig.num_items = 2;
  Time_stamp[4] = {10, 20};
  ASSERT_EQ(qn_set_group(Sources), 0);
  model::Descs other;
  ASSERT_EQ(other.read(0), 0);
  attr_desc_t **issues = rig.desc.a;
  rig.desc.a = other.a;
  rig.desc.n = 12; // more than the ranges hold so far
  EXPECT_EQ(rpt_filter(1, nullptr), 1);
  EXPECT_EQ(Rpt_Sum, list);
  EXPECT_EQ(Rpt_Sum_num, 2);
  EXPECT_EQ(Rpt_Attr_desc, other.a);
  EXPECT_EQ(Rpt_Num_attr, 12);
  EXPECT_GE(rpt_time_stamp_room(), 12);
  EXPECT_EQ(Time_stamp[4].val2, 20) << "ranges are kept as they grow";
  EXPECT_EQ(Time_stamp[11].val1, 0);

  rig.desc.a = issues;
  rig.desc.n = 7;
  rig.items = nullptr;
  rig.num_items = 0;
  EXPECT_EQ(rpt_filter(1, nullptr), 1);
}

// The value record is freed by the kinds it was made with, so a program
// may replace its descriptors before it frees it.
TEST(ReportEngine, ValueRecordOutlivesItsDescriptors)
{
  ReportRig rig;
  rig.use_group(Issues);
  char name[] = "Urgent";
  auto r = run_loads({{rig.load_talk("Database", true), [&] { return get_rpt_setup("Issues", name, RPT_FILTER, 1); }}});
  ASSERT_EQ(r[0].result, 0);
  ASSERT_NE(Rpt_info, nullptr);
  ASSERT_EQ(rig.desc.read(1), 0); // releases the array the record was made with
  free_rpt_info();
  EXPECT_EQ(Rpt_info, nullptr);
}

}  // namespace
