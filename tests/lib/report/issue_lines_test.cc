// Issue list lines: the four layouts of the date and age columns, the two
// date forms either side of half a year, the age's rounding, and a title
// that is not a text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>

#include "issue_lines.h"

namespace {

class IssueLines : public ::testing::Test {
 protected:
  void SetUp() override
  {
    setenv("TZ", "UTC", 1);
    tzset();
    name_ = strdup("I000-012");
    title_ = strdup("Crash at start");
    values_[0].text_string = title_;
    issue_.filename = name_;
    issue_.attr_val = values_;
  }
  void TearDown() override
  {
    free(name_);
    free(title_);
  }
  char *name_ = nullptr;
  char *title_ = nullptr;
  attr_val_t values_[1]{};
  file_summary_t issue_{};
};

TEST_F(IssueLines, TheFourLayouts)
{
  const time_t now = time(nullptr);
  issue_.last_modified_sec = now - 3 * 86400 - 60;
  const std::string date = issue_timestring(issue_.last_modified_sec);
  ASSERT_EQ(date.size(), 12u) << date;
  struct Row {
    int date, days;
    std::string line;
  } rows[] = {
      {0, 0, "I000-012 Crash at start"},
      {1, 0, "I000-012  " + date + "  Crash at start"},
      {0, 1, "I000-012     3 days  Crash at start"},
      {1, 1, "I000-012  " + date + "     3 days  Crash at start"},
  };
  for (const Row &r : rows) {
    char line[ISSUE_LINE_SIZE];
    EXPECT_EQ(format_issue_line(&issue_, nullptr, line, r.date, r.days), static_cast<int>(r.line.size()));
    EXPECT_EQ(line, r.line) << r.date << r.days;
  }
}

TEST_F(IssueLines, DatesAndAges)
{
  const time_t now = time(nullptr);
  // Half a year back shows the year; a second less, the hour; a time ahead
  // takes the second form too.
  EXPECT_TRUE(std::regex_match(issue_timestring(now - 15768000 - 2), std::regex("[A-Z][a-z]{2} [ 123]\\d  \\d{4}")));
  EXPECT_TRUE(std::regex_match(issue_timestring(now - 15767990), std::regex("[A-Z][a-z]{2} [ 123]\\d \\d\\d:\\d\\d")));
  EXPECT_TRUE(std::regex_match(issue_timestring(now + 86400), std::regex("[A-Z][a-z]{2} [ 123]\\d \\d\\d:\\d\\d")));
  struct Row {
    long age;
    const char *text;
  } rows[] = {{86399 - 5, "   0"}, {86400 + 5, "   1"}, {86400L * 12345 + 5, "12345"}, {-86400L * 2 - 5, "  -2"}};
  for (const Row &r : rows)
    EXPECT_STREQ(issue_daystring(now - r.age), r.text) << r.age;
}

TEST_F(IssueLines, TheColumnSwitchesAndATitleThatIsNoText)
{
  issue_.last_modified_sec = time(nullptr) - 86400 * 2 - 30;
  static int date = 0, days = 1;
  attr_desc_t first{};
  first.type = ONE_OF_MANY;
  attr_desc_t *descs[] = {&first, nullptr};
  attr_desc_t **attr = descs;
  set_issue_line_columns([] { return date; }, [] { return days; }, &attr);
  char line[ISSUE_LINE_SIZE];
  // The first value of a choice is no text pointer: no title is read.
  values_[0].oom_index = 1;
  format_line(&issue_, line);
  EXPECT_STREQ(line, "I000-012     2 days  ");
  first.type = TEXT_FIELD;
  values_[0].text_string = title_;
  days = 0;
  format_line(&issue_, line);
  EXPECT_STREQ(line, "I000-012 Crash at start");
  set_issue_line_columns(nullptr, nullptr, nullptr);
}

} // namespace
