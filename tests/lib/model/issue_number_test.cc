// Issue numbers out of the names users and scripts write.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "issue_number.h"
#include "model_fixture.h"

using model::Capture;

TEST(IssueNumber, Names)
{
  struct Row {
    const char *name;
    const char *text;
    int number;
    bool reported;
  };
  const Row rows[] = {
      {"no text", nullptr, 0, false},
      {"empty", "", 0, false},
      {"display name", "I..12-345", 12345, false},
      {"eight characters with a blank", "A 12-345", 12345, false},
      {"number and group", "17:Ops", 17, false},
      {"digits after the colon are not the number", "I...-.42:++ISSUES++.Ops2", 42, false},
      {"no digits", "abc", 0, false},
      // Names grow with the number past 999,999.
      {"nine characters", "I1000-000", 1000000, false},
      {"largest display name", "I2147483-647", 2147483647, false},
      {"longer than any display name", "I12345678901-234", 0, true},
      {"beyond an int", "99999999999", 0, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Capture err(2);
    EXPECT_EQ(convert_issue_number(row.text), row.number);
    std::string text = err.text();
    if (row.reported)
      EXPECT_EQ(text, std::string("convert_issue_number() - Invalid string - ") + row.text + "\n");
    else
      EXPECT_EQ(text, "");
  }
}

// The digit reader under every caller: the server's highest issue number
// (cap an int), convert_issue_number (one past an int, to tell "too large")
// and the client's typed issue numbers (cap and a digit limit).
TEST(IssueNumber, DigitsSaturateAtTheCap)
{
  struct Row {
    const char *name;
    const char *text;
    long long cap;
    size_t max_digits;
    long long number;
  };
  const Row rows[] = {
      {"digits among other characters", "I..12-345", INT_MAX, SIZE_MAX, 12345},
      {"none", "I...-..", INT_MAX, SIZE_MAX, 0},
      {"exactly the cap", "2147483647", INT_MAX, SIZE_MAX, INT_MAX},
      {"one past the cap", "2147483648", INT_MAX, SIZE_MAX, INT_MAX},
      {"far past, no overflow", "99999999999999999999999999999999", INT_MAX, SIZE_MAX, INT_MAX},
      {"a small cap", "1000000", 1000000, SIZE_MAX, 1000000},
      {"stays at a small cap", "12345678", 1000000, SIZE_MAX, 1000000},
      {"digit limit", "1-2-3-4", INT_MAX, 3, 123},
      {"skipped characters do not count", "a1b2c3d4", INT_MAX, 2, 12},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(issue_digits(row.text, row.cap, row.max_digits), row.number);
  }
}

// Only the very name a number gives in its group names an issue: what the
// web pages take from a request before any request or path is made of it.
TEST(IssueNumber, DisplayNamesOfAGroup)
{
  model::Universe u;
  qntest::write_file(u.u().universe + "/DOMAIN_01/++ISSUES++.ops/Tables/Prefix", "Q\n");
  struct Row {
    const char *text;
    const char *group;
    bool valid;
  };
  const Row rows[] = {
      {"I...-..1", "++ISSUES++", true},
      {"I...-999", "++ISSUES++", true},
      {"I..1-000", "++ISSUES++", true},
      {"I1000-000", "++ISSUES++", true},
      {"I2147483-647", "++ISSUES++", true},
      {"Q...-.42", "++ISSUES++.ops", true},
      {"I...-.42", "++ISSUES++.ops", false},
      {"I...-..0", "++ISSUES++", false},
      {"I....-..1", "++ISSUES++", false},
      {"I...-..1 ", "++ISSUES++", false},
      {"i...-..1", "++ISSUES++", false},
      {"1", "++ISSUES++", false},
      {"I2147483-648", "++ISSUES++", false},
      {"../../etc/passwd", "++ISSUES++", false},
      {"I...-../1", "++ISSUES++", false},
      {"", "++ISSUES++", false},
      {nullptr, "++ISSUES++", false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.text != nullptr ? row.text : "(null)");
    EXPECT_EQ(is_issue_display_name(row.text, row.group), row.valid);
  }
  EXPECT_FALSE(is_issue_display_name(std::string(500, '1').c_str(), "++ISSUES++"));
}
