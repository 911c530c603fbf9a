// The whole-line reader the table, status, rc and log readers share: lines
// of any length come whole, and no byte hides a line end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qn_client_mode.h"
#include "qn_test_support.h"
#include "table_text.h"

using qntest::TempDir;
using qntest::write_file;

namespace {

TEST(TableText, WholeLines)
{
  const std::string long_line(70000, 'x');
  struct Row {
    const char *name;
    std::string text;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"empty file", "", {}},
      {"empty lines count", "\n\na\n", {"", "", "a"}},
      {"a last line without its newline", "a\nb", {"a", "b"}},
      {"longer than any read", long_line + "\nnext\n", {long_line, "next"}},
      {"a NUL inside a line", std::string("a\0b\nc\n", 6), {std::string("a\0b", 3), "c"}},
      {"a carriage return stays", "a\r\n", {"a\r"}},
  };
  TempDir dir;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir.file("text");
    write_file(path, row.text);
    FILE *fp = fopen(path.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    std::vector<std::string> got;
    std::string line = "stale";
    while (read_whole_line(fp, line, QN_MODE_LOCAL))
      got.push_back(line);
    fclose(fp);
    EXPECT_EQ(got, row.lines);
    EXPECT_EQ(line, "") << "the end leaves no stale text";
  }
}

} // namespace
