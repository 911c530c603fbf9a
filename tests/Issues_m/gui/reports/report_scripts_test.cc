// The lines of a group's Reports table as the Issues program reads them.
#include <gtest/gtest.h>

#include <string>

#include "report_scripts.h"

namespace {

// Option words match by their start, so "printed" counts as print and "environment" as env. The
// two that count may come in either order, split by a comma or blanks. When env and name are both
// given, as in "env,name", the mode is REPORT_LIST_FILE.
TEST(ReportLine, LabelsCommandsOptionsAndModes)
{
  // For kinds other than REPORT_LINE_ENTRY the last four columns are fillers that the loop never
  // compares.
  struct {
    std::string line;
    int kind;
    std::string label, cmd;
    int print, mode;
  } cases[] = {
      {"Weekly\tweekly.sh name,print", REPORT_LINE_ENTRY, "Weekly *", "weekly.sh", 1, REPORT_LIST_FILE},
      {"Weekly\tweekly.sh name, print", REPORT_LINE_ENTRY, "Weekly *", "weekly.sh", 1, REPORT_LIST_FILE},
      {"Weekly\tweekly.sh print name", REPORT_LINE_ENTRY, "Weekly *", "weekly.sh", 1, REPORT_LIST_FILE},
      {"E\t/bin/e env print", REPORT_LINE_ENTRY, "E *", "/bin/e", 1, REPORT_ENVIRONMENT},
      {"E\t/bin/e env,name", REPORT_LINE_ENTRY, "E", "/bin/e", 0, REPORT_LIST_FILE},
      {"E\t/bin/e environment", REPORT_LINE_ENTRY, "E", "/bin/e", 0, REPORT_ENVIRONMENT},
      {"P\tper", REPORT_LINE_ENTRY, "P", "per", 0, REPORT_PER_ISSUE},
      {"P\t  per\tprinted", REPORT_LINE_ENTRY, "P *", "per", 1, REPORT_PER_ISSUE},
      // Only two option words count.
      {"P\tper a b print", REPORT_LINE_ENTRY, "P", "per", 0, REPORT_PER_ISSUE},
      {" \t\x01Two words\tcmd", REPORT_LINE_ENTRY, "Two words", "cmd", 0, REPORT_PER_ISSUE},
      {"SEPARATOR", REPORT_LINE_SEPARATOR, "", "", 0, 0},
      {"SEPARATOR\tx", REPORT_LINE_SEPARATOR, "", "", 0, 0},
      {"", REPORT_LINE_SKIPPED, "", "", 0, 0},
      {"   ", REPORT_LINE_SKIPPED, "", "", 0, 0},
      {"  # a comment\tcmd", REPORT_LINE_SKIPPED, "", "", 0, 0},
      {"Lonely", REPORT_LINE_NO_COMMAND, "", "", 0, 0},
      {"Lonely\t  ", REPORT_LINE_NO_COMMAND, "", "", 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    // Zeroed anew for each row, so a field the parser leaves unset can't pass on an earlier row's
    // value.
    script_t e{};
    std::string label;
    // A wrong kind ends the whole test here, and the rows after it are not tried.
    ASSERT_EQ(parse_report_line(c.line, &e, &label), c.kind);
    if (c.kind != REPORT_LINE_ENTRY)
      continue;
    EXPECT_EQ(std::string(e.label), c.label);
    EXPECT_EQ(std::string(e.cmd), c.cmd);
    EXPECT_EQ(e.print, c.print);
    EXPECT_EQ(e.name_only, c.mode);
  }
}

TEST(ReportLine, LongLabelsAreCutAndLongCommandsRefused)
{
  script_t e{};
  std::string label;
  const std::string long_label(200, 'L');
  ASSERT_EQ(parse_report_line(long_label + "\tcmd print", &e, &label), REPORT_LINE_ENTRY);
  // The separate label comes back whole and without the print mark; only the copy in the entry is
  // cut.
  EXPECT_EQ(label, long_label);
  // The cut to 79 characters also loses the " *" that print adds.
  EXPECT_EQ(std::string(e.label), std::string(79, 'L'));
  // 77 characters and the two of " *" make 79, the longest label that keeps its mark whole.
  ASSERT_EQ(parse_report_line(std::string(77, 'L') + "\tcmd print", &e, &label), REPORT_LINE_ENTRY);
  EXPECT_EQ(std::string(e.label), std::string(77, 'L') + " *");
  // 1023 characters is the longest command taken; one more is refused, not cut.
  const std::string cmd(1023, 'c');
  ASSERT_EQ(parse_report_line("L\t" + cmd, &e, &label), REPORT_LINE_ENTRY);
  EXPECT_EQ(std::string(e.cmd), cmd);
  EXPECT_EQ(parse_report_line("L\t" + cmd + "c", &e, &label), REPORT_LINE_TOO_LONG);
  EXPECT_EQ(parse_report_line("L\t" + std::string(10000, 'c') + " name", &e, &label), REPORT_LINE_TOO_LONG);
}

} // namespace
