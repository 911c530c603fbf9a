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


// Fields between runs of separators: a run counts as one, none at either end
// gives an empty field, and any byte that is not in the set is text.
TEST(TableText, RunsOfSeparatorsSplitFields)
{
  const std::string long_field(70000, 'f');
  const std::string with_nul("a\0b\tc", 5);
  struct Row {
    const char *name;
    std::string text;
    const char *separators;
    std::vector<std::string> fields;
  } rows[] = {
      {"one separator", "a\tb\tc", "\t", {"a", "b", "c"}},
      {"runs and both ends", "\t\ta\t\t\tb\t", "\t", {"a", "b"}},
      {"a set of several", " a, b,,c ,", " ,", {"a", "b", "c"}},
      {"lines", "x\n\n\ny z\n", "\n", {"x", "y z"}},
      {"separators only", "\n\n\n", "\n", {}},
      {"empty", "", "\n", {}},
      {"no separator in the text", "abc", "\t", {"abc"}},
      {"an empty set", "a b", "", {"a b"}},
      {"a NUL is text", with_nul, "\t", {std::string("a\0b", 3), "c"}},
      {"bytes above 127", "\xe9t\xe9\xff\xffx", "\xff", {"\xe9t\xe9", "x"}},
      {"a long field", long_field + "\t" + long_field, "\t", {long_field, long_field}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> got;
    for (std::string_view f : split_runs(row.text, row.separators))
      got.emplace_back(f);
    EXPECT_EQ(got, row.fields);
  }
}

} // namespace
