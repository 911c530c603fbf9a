// Issue numbers out of the names users and scripts write.
#include <gtest/gtest.h>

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
