// Broken saved entries and hostile surroundings: each is reported, the rest
// of the entry stands, and nothing is written past a table or field.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "report_rig.h"

using namespace reportrig;

namespace {

bool has(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

int load(int kind, const char *name, int locale)
{
  std::string id = name;
  return get_rpt_setup("Issues", id.data(), kind, locale);
}

const char Bad[] = "*.++ISSUES++.report_filter.Bad:\t";

TEST(ReportBadEntries, SurplusColumnsAreSkipped)
{
  ReportRig rig;
  rig.use_group(Issues);
  int room = 7 + 10; // the group's attributes and ten more
  std::string text;
  for (int i = 0; i <= room; i++)
    text += std::string(Bad) + "ReportOrder.C" + std::to_string(i) + ":\t" + std::to_string(i) + "\n";
  rig.write_defs("definitions.tester", text);
  auto r = run_loads({{rig.load_talk("definitions.tester", true), [] { return load(RPT_FILTER, "Bad", 0); }}});
  ASSERT_EQ(r[0].result, 0);
  EXPECT_EQ(r[0].err, "get_rpt_setup: *.++ISSUES++.report_filter.Bad: has more than 17 output columns; 'C17' is "
                      "skipped.\n");
  ASSERT_EQ(Rpt_output_size, room);
  EXPECT_STREQ(Rpt_output[room - 1].label, "C16");
  EXPECT_EQ(Rpt_output[room - 1].type, 16);
}

TEST(ReportBadEntries, LongFormatNameIsCut)
{
  ReportRig rig;
  rig.use_group(Issues);
  rig.write_defs("definitions.tester", "*.*.report_format.Wide:\tReport.Format:\tPie Chart with a long name\n");
  auto r = run_loads({{rig.load_talk("definitions.tester", false), [] { return load(RPT_FORMAT, "Wide", 0); }}});
  ASSERT_EQ(r[0].result, 0);
  EXPECT_STREQ(rpt_format_settings.report_format, "Pie Chart with a lo");
  EXPECT_EQ(r[0].err, "get_rpt_setup: report format 'Pie Chart with a long name' is longer than 19 characters; it "
                      "is cut.\n");
}

// Numbers that are not numbers read as 0, leading digits as their number;
// lines without a key are skipped; the other lines stand.
TEST(ReportBadEntries, OddValues)
{
  ReportRig rig;
  rig.use_group(Issues);
  rig.write_defs("definitions.tester", std::string(Bad) + "Report.CaseMatch:\tyes\n" + Bad + "\n" + Bad +
                                           "\t1\n" + Bad + "Report.InvertOrder:\t12 or so\n" + Bad +
                                           "ReportOrder.Title:\tfirst\n" + Bad + "Report.SortByModDate:\n" + Bad +
                                           "Title:\thigh\tcrash\n" + Bad + "Priority:\n");
  auto r = run_loads({{rig.load_talk("definitions.tester", true), [] { return load(RPT_FILTER, "Bad", 0); }}});
  ASSERT_EQ(r[0].result, 0);
  EXPECT_EQ(r[0].err, "");
  EXPECT_EQ(rpt_filter_settings.case_match, 0);
  EXPECT_EQ(rpt_filter_settings.invert_order, 12);
  EXPECT_EQ(rpt_filter_settings.sort_by_date, 0);
  ASSERT_EQ(Rpt_output_size, 1);
  EXPECT_EQ(Rpt_output[0].type, 0);
  ASSERT_GE(Rpt_Attr_order_size, 2);
  EXPECT_STREQ(Rpt_Attr_order[0].label, "Title");
  EXPECT_EQ(Rpt_Attr_order[0].sort_val, 0);
  EXPECT_STREQ(Rpt_Attr_order[1].label, "Priority");
  EXPECT_STREQ(Rpt_info->attr_val[0].text_string, "crash");
}

// Labels and choices the group no longer has are reported by the Info-file
// reader; the rest of the filter stands, and a check box the filter does not
// name is not tested.
TEST(ReportBadEntries, AttributesTheGroupNoLongerHas)
{
  ReportRig rig;
  rig.use_group(Issues);
  rig.write_defs("definitions.tester", std::string(Bad) + "Severity:\t1\tmajor\n" + Bad +
                                           "Priority:\t2\tLow, Urgent, \n" + Bad + "Title:\t0\tboom\n");
  auto r = run_loads({{rig.load_talk("definitions.tester", true), [] { return load(RPT_FILTER, "Bad", 0); }}});
  ASSERT_EQ(r[0].result, 0);
  EXPECT_TRUE(has(r[0].err, " - Bogus attr name: 'Severity'\n")) << r[0].err;
  EXPECT_TRUE(has(r[0].err, "bogus value suggested attr 'Priority',  value 'Urgent'\n")) << r[0].err;
  const attr_val_t *v = Rpt_info->attr_val;
  EXPECT_EQ(v[1].xom_selected[0], 1);
  EXPECT_STREQ(v[0].text_string, "boom");
  EXPECT_EQ(v[3].checked, 2);
  // Ranks follow the lines: the sorter reads entry k as attribute k.
  EXPECT_EQ(Rpt_Attr_order_size, 7);
  EXPECT_STREQ(Rpt_Attr_order[0].label, "Severity");
  EXPECT_EQ(Rpt_Attr_order[0].sort_val, 1);
  EXPECT_EQ(Rpt_Attr_order[3].label, nullptr);
}

// More attribute lines than the group has attributes size the tables by the
// lines; the value record keeps one value per attribute.
TEST(ReportBadEntries, MoreAttributeLinesThanAttributes)
{
  ReportRig rig;
  rig.use_group(Sources);
  std::string text;
  for (int i = 0; i < 9; i++)
    text += std::string("*.Sources.report_filter.Many:\tExtra") + std::to_string(i) + ":\t" + std::to_string(i) +
            "\t*\n";
  rig.write_defs("definitions.tester", text);
  auto r = run_loads({{rig.load_talk("definitions.tester", true), [] { return load(RPT_FILTER, "Many", 0); }}});
  ASSERT_EQ(r[0].result, 0);
  EXPECT_EQ(Rpt_Attr_order_size, 9);
  EXPECT_STREQ(Rpt_Attr_order[8].label, "Extra8");
  EXPECT_EQ(Rpt_Attr_order[8].sort_val, 8);
  EXPECT_EQ(rpt_output_room(), 19);
  EXPECT_EQ(Rpt_Num_attr, 3);
  EXPECT_EQ(Rpt_info->attr_val[1].checked, 2);
}

TEST(ReportBadEntries, UnreadableRangeSideIsOpen)
{
  ReportRig rig;
  rig.use_group(Issues);
  rig.write_defs("definitions.tester", std::string(Bad) + "Due:\t0\tsoon to 01/05/2024\n" + Bad +
                                           "Seen:\t0\t01/02/2024 10:00 to later\n");
  auto r = run_loads({{rig.load_talk("definitions.tester", true), [] { return load(RPT_FILTER, "Bad", 0); }}});
  ASSERT_EQ(r[0].result, 0);
  EXPECT_EQ(r[0].err, "set_rpt_filter_time_val(): 'soon' does not match the date format '%m/%d/%Y'; that end of "
                      "the range is open.\n"
                      "set_rpt_filter_time_val(): 'later' does not match the date format '%m/%d/%Y %H:%M'; that "
                      "end of the range is open.\n");
  EXPECT_EQ(Time_stamp[4].val1, 0);
  EXPECT_EQ(Time_stamp[4].val2, utc(2024, 1, 5, 23, 59, 59));
  EXPECT_EQ(Time_stamp[5].val1, utc(2024, 1, 2, 10));
  EXPECT_EQ(Time_stamp[5].val2, std::numeric_limits<time_t>::max());
}

// A value file that cannot be made ends the load with -1; the locale is
// restored and the server is asked for nothing more.
TEST(ReportBadEntries, UnwritableTemporaryDirectory)
{
  ReportRig rig;
  rig.use_group(Issues);
  Report_locale = 0;
  // A directory no one can create files in, root included.
  auto in_proc = [](const char *name) {
    const char *old = getenv("TMPDIR");
    std::string saved = old != nullptr ? old : "";
    setenv("TMPDIR", "/proc", 1);
    int res = load(RPT_FILTER, name, 1);
    if (old != nullptr)
      setenv("TMPDIR", saved.c_str(), 1);
    else
      unsetenv("TMPDIR");
    return res;
  };
  auto r = run_loads({
      {rig.load_talk("Database", false), [&] { return in_proc("Urgent"); }},
      {rig.load_talk("Database", false), [&] { return in_proc(""); }},
  });
  for (const Loaded &l : r) {
    EXPECT_EQ(l.result, -1);
    EXPECT_TRUE(has(l.out, "Could not create temporary file.\n")) << l.out;
    EXPECT_FALSE(has(l.out, "Load of report filter setup complete.\n")) << l.out;
  }
  EXPECT_EQ(Report_locale, 0);
  EXPECT_EQ(Rpt_info, nullptr);
}

// A user name that would lead out of the definitions directory names no
// file: nothing is fetched.
TEST(ReportBadEntries, UserNameWithASlash)
{
  ReportRig rig;
  rig.use_group(Issues);
  setenv("USER", "../Database", 1);
  auto r = run_loads({{{}, [] { return load(RPT_DEFINITION, "Weekly", 0); }},
                      {{}, [] { return load(RPT_FORMAT, "Tabbed", 0); }}});
  for (const Loaded &l : r) {
    EXPECT_EQ(l.result, -1);
    EXPECT_EQ(l.err, "GetReportSaveFile(): USER '../Database' cannot name a personal report file.\n");
  }
  char full[256] = "x", relative[256] = "x";
  Report_locale = 0;
  EXPECT_EQ(GetReportSaveFile(full, sizeof full, relative, sizeof relative), -1);
  EXPECT_STREQ(full, "");
  EXPECT_STREQ(relative, "");
}

TEST(ReportBadEntries, UnknownKind)
{
  ReportRig rig;
  rig.use_group(Issues);
  Report_locale = 1;
  model::Capture err(2);
  EXPECT_EQ(load(3, "Tabbed", 0), -1);
  EXPECT_EQ(err.text(), "get_rpt_setup: unknown kind of report entry 3.\n");
  EXPECT_EQ(Report_locale, 1);
}

}  // namespace
