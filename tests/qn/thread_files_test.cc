// The list-file line format, the file group of a threads group, safe item
// names and whole-line reading.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "thread_files.h"

namespace {

// Checks the small parsing helpers for list files and thread names on literal input, including the
// forms they must reject. split_list_line reports the first thing wrong with a line but still
// fills in the fields it has read up to there. The other tests cover group names and their lookup,
// item names that must stay below a directory, and reading through a temporary file.
TEST(ThreadFiles, ListLineFields)
{
  struct Row {
    const char *line;
    int result;
    const char *flag, *file, *version;
  };
  // A tab ends the file name, so "+ main.c 1.2" is a name with a blank in it and has no version.
  // Two blanks after the flag leave one in the name, two tabs leave none.
  const Row rows[] = {
      {"+ src/main.c\t1.4", LIST_LINE_OK, "+", "src/main.c", "1.4"},
      {" \t+\t\tmain.c\t 1.4 ignored words", LIST_LINE_OK, "+", "main.c", "1.4"},
      {"+x my file.c\t1.2", LIST_LINE_OK, "+x", "my file.c", "1.2"},
      {"-  main.c\t1.1", LIST_LINE_OK, "-", " main.c", "1.1"},
      {"+ main.c 1.2", LIST_LINE_NO_VERSION, "+", "main.c 1.2", ""},
      {"+ main.c\t", LIST_LINE_NO_VERSION, "+", "main.c", ""},
      {"+", LIST_LINE_NO_FILE, "+", "", ""},
      {"+\t", LIST_LINE_NO_FILE, "+", "", ""},
      {"* main.c\t1.1", LIST_LINE_BAD_FLAG, "*", "", ""},
      {"   ", LIST_LINE_BAD_FLAG, "", "", ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.line);
    list_line_t got;
    EXPECT_EQ(split_list_line(row.line, &got), row.result);
    EXPECT_EQ(got.flag, row.flag);
    EXPECT_EQ(got.file, row.file);
    EXPECT_EQ(got.version, row.version);
  }
}

TEST(ThreadFiles, ParentGroupAndGroupNum)
{
  EXPECT_STREQ(parent_group("G##Threads"), "G");
  EXPECT_STREQ(parent_group("a.b##Threads##Threads"), "a.b");
  EXPECT_EQ(parent_group("G"), nullptr);
  EXPECT_EQ(parent_group("++PROJECT++"), nullptr);
  // 127 characters is the longest parent name accepted; from 128 on the result is null, not a
  // shortened name.
  const std::string fits(127, 'g'), too_long(128, 'g');
  EXPECT_EQ(std::string(parent_group((fits + "##Threads").c_str())), fits);
  EXPECT_EQ(parent_group((too_long + "##Threads").c_str()), nullptr);
  EXPECT_EQ(parent_group((std::string(5000, 'g') + "##Threads").c_str()), nullptr);

  char a[] = "G", b[] = "G##Threads", c[] = "H";
  char *list[] = {a, b, c};
  EXPECT_EQ(group_num("G##Threads", list, 3), 1);
  // "H" stands at index 2, outside a count of 2, so it must not be found.
  EXPECT_EQ(group_num("H", list, 2), -1);
  EXPECT_EQ(group_num("X", list, 3), -1);
}

TEST(ThreadFiles, SafeNames)
{
  // Two dots are refused only as a whole path component, so "a..b" and "..x/y" pass.
  for (const char *good : {"main.c", "src/x.c", "a..b", "main.c@1.3.1", "..x/y", "my file"})
    EXPECT_TRUE(safe_item_name(good)) << good;
  for (const char *bad : {"", "/etc/passwd", "..", "../x", "a/../../b", "a/..", "x\ty", "x\x01", "x\x7f"})
    EXPECT_FALSE(safe_item_name(bad)) << bad;
}

// Only a real newline ends a line: the last line without one is kept whole,
// and a long line is one line.
TEST(ThreadFiles, WholeLines)
{
  FILE *fp = tmpfile();
  ASSERT_NE(fp, nullptr);
  const std::string longline(5000, 'x');
  fputs(("one\n\n" + longline + "\nlast").c_str(), fp);
  rewind(fp);
  std::vector<std::string> got;
  std::string line;
  // The empty second line must come back as a line and not end the loop.
  while (read_text_line(fp, &line))
    got.push_back(line);
  fclose(fp);
  EXPECT_EQ(got, (std::vector<std::string>{"one", "", longline, "last"}));
}

} // namespace
