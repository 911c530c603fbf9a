// The Reports table's reader that the web and the version-control daemon
// share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qn_test_support.h"
#include "reports_table.h"

using namespace qntest;

// The table's reader: lines of 5,000 characters are cut, 80 entries give
// 64, and only one option word is read.
TEST(ReportScriptsTable, LongLinesAndManyEntries)
{
  TempDir dir("reports");
  std::string text = std::string(5000, 'L') + "\t" + std::string(5000, 'c') + " name\n";
  text += "\tno command after the trim\n";
  text += "Two options\tcmd env,name\n";
  text += "Blank second\tcmd env name\n";
  for (int k = 0; k < 80; k++)
    text += "Entry " + std::to_string(k) + "\tcmd" + std::to_string(k) + "\r\n";
  write_file(dir.file("Reports"), text);
  std::vector<report_script_t> got;
  ASSERT_EQ(read_report_scripts(dir.file("Reports"), &got), 0);
  ASSERT_EQ(got.size(), 64u);
  EXPECT_EQ(got[0].label, std::string(79, 'L'));
  EXPECT_EQ(got[0].command, std::string(1027, 'c'));
  EXPECT_TRUE(got[0].names_only);
  EXPECT_EQ(got[1].label, "Two options");
  EXPECT_EQ(got[1].command, "cmd");
  EXPECT_TRUE(got[1].names_only);
  EXPECT_FALSE(got[2].names_only);
  EXPECT_EQ(got[3].label, "Entry 0");
  EXPECT_EQ(got[3].command, "cmd0");
  EXPECT_EQ(got[63].label, "Entry 60");
  EXPECT_EQ(read_report_scripts(dir.file("none"), &got), -1);
}
