// What the format window decides without a display: the change test over
// every control, the date menu's row of a format text, chart sizes.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "report_format_rules.h"

namespace {

// Each row edits one control on a copy of the same base and expects the change test to return 1;
// the first row edits nothing and expects 0, so a test that always reports a change fails too.
TEST(ReportFormatRules, EveryControlCountsAsAChange)
{
  rpt_format_state_t base;
  apply_rpt_format_preset(RPT_KIND_HTML, &base);
  // Set explicitly so that the kind rows have a known start: "kind" moves from HTML to File, while
  // the pie chart row leaves html on and so has two kind flags set, which must still differ from
  // the base.
  base.html = 1;
  base.date_format = "%c";
  const struct {
    const char *what;
    std::function<void(rpt_format_state_t &)> change;
    int changed;
  } rows[] = {
    {"nothing", [](rpt_format_state_t &) {}, 0},
    {"kind", [](rpt_format_state_t &s) { s.html = 0, s.file = 1; }, 1},
    {"kind set twice, same word first", [](rpt_format_state_t &s) { s.pie_chart = 1; }, 1},
    {"numeric", [](rpt_format_state_t &s) { s.numeric_values = 1; }, 1},
    {"attr names", [](rpt_format_state_t &s) { s.attr_names = 0; }, 1},
    {"sequence", [](rpt_format_state_t &s) { s.sequence = 1; }, 1},
    {"count", [](rpt_format_state_t &s) { s.count = 1; }, 1},
    {"sum", [](rpt_format_state_t &s) { s.sum = 1; }, 1},
    {"min", [](rpt_format_state_t &s) { s.min = 1; }, 1},
    {"max", [](rpt_format_state_t &s) { s.max = 1; }, 1},
    {"avg", [](rpt_format_state_t &s) { s.avg = 1; }, 1},
    {"total", [](rpt_format_state_t &s) { s.total = 0; }, 1},
    {"state avg", [](rpt_format_state_t &s) { s.state_avg = 1; }, 1},
    {"record", [](rpt_format_state_t &s) { s.record_delim += "x"; }, 1},
    {"field", [](rpt_format_state_t &s) { s.field_delim = ""; }, 1},
    {"item", [](rpt_format_state_t &s) { s.item_delim = ","; }, 1},
    {"value", [](rpt_format_state_t &s) { s.value_delim = "'"; }, 1},
    {"title", [](rpt_format_state_t &s) { s.title += " "; }, 1},
    {"header", [](rpt_format_state_t &s) { s.header = ""; }, 1},
    {"footer", [](rpt_format_state_t &s) { s.footer = "x"; }, 1},
    {"date", [](rpt_format_state_t &s) { s.date_format = "%C"; }, 1},
    {"width", [](rpt_format_state_t &s) { s.chart_width = "601"; }, 1},
    {"height", [](rpt_format_state_t &s) { s.chart_height = ""; }, 1},
  };
  for (const auto &row : rows) {
    // A fresh copy per row keeps an earlier row's edit from hiding a control that the comparison
    // misses.
    rpt_format_state_t now = base;
    row.change(now);
    EXPECT_EQ(rpt_format_changed(base, now), row.changed) << row.what;
  }
}

TEST(ReportFormatRules, DateRowsAndChartSizes)
{
  EXPECT_EQ(rpt_date_format_row("%c"), 1);
  EXPECT_EQ(rpt_date_format_row("%Y/%m/%d"), 6);
  EXPECT_EQ(rpt_date_format_row("%A"), 13);
  // Row 0 takes every text that is no row's own, null included. The match is exact: "%c" is row 1,
  // but "%c " with a trailing blank is 0.
  for (const char *custom : std::initializer_list<const char *>{"", "%j", "%c ", nullptr})
    EXPECT_EQ(rpt_date_format_row(custom), 0) << (custom != nullptr ? custom : "(null)");
  // A size of 0 means the text is unusable. Surrounding blanks are accepted, but a sign or
  // trailing letter rejects the whole text, so "12x" gives 0, not 12. The largest 32-bit int
  // passes and one more gives 0 instead of wrapping.
  const struct {
    const char *text;
    int size;
  } sizes[] = {{"600", 600}, {" 42 ", 42}, {"2147483647", 2147483647}, {"2147483648", 0}, {"123456789012", 0},
               {"-5", 0},    {"0", 0},     {"abc", 0},               {"12x", 0},        {"", 0},
               {"+7", 0}};
  for (const auto &s : sizes)
    EXPECT_EQ(rpt_chart_size(s.text), s.size) << s.text;
}

} // namespace
