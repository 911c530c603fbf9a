// The merge rules of thread and project changes on texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "thread_modify.h"

namespace {

// Feeds small hand-written texts to the two merge functions and compares the merged text, the
// return value and the messages on standard error. merge_thread_lines takes the thread, the
// changes, an id table and a callback telling whether a file still exists; here that is this
// function, which denies gone.c. merge_project_lines needs neither table nor callback.
bool every_file(const char *, const std::string &file)
{
  return file != "gone.c";
}

// The merge rules on thread texts whose lines carry their ids; the id of a
// change line comes from the table.
TEST(ThreadMerge, ThreadRules)
{
  char g[] = "G", m[] = "main.c", b[] = "main.c@1.3.1", a[] = "a.c", s[] = "src/x.c";
  // The entry with id 0 and null names ends the table, as no length is passed.
  qn_id_list_t table[] = {{1, g, m}, {2, g, b}, {3, g, a}, {4, g, s}, {0, nullptr, nullptr}};
  struct Row {
    const char *name;
    std::vector<std::string> thread, change;
    int multiples;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"keeps the thread's id", {"+\tmain.c\t1.3\t0\t7"}, {"+\tmain.c\t1.5\t0"}, 0, "+\tmain.c\t1.5\t0\t7\n"},
      {"rule b", {"+\tmain.c@1.3.1\t1.3.1.1\t0\t2", "+\tsrc/x.c\t1.1\t0\t4"},
       {"-\tmain.c\t--.--\t0", "+\tsrc/x.c\t1.2\t0"}, 0,
       "-\tmain.c\t--.--\t0\t1\n-\tmain.c@1.3.1\t--.--\t0\t2\n+\tsrc/x.c\t1.2\t0\t4\n"},
      {"rule c", {"+\tmain.c\t1.3\t0\t1"}, {"+\tmain.c@1.3.1\t1.3.1.1\t0"}, 0,
       "-\tmain.c\t--.--\t0\t1\n+\tmain.c@1.3.1\t1.3.1.1\t0\t2\n"},
      {"removed file dropped, old four-field line", {"+\tgone.c\t1.1\t0\t9", "+\tmain.c\t1.1\t0"},
       {"+\ta.c\t1.1\t0"}, 0, "+\ta.c\t1.1\t0\t3\n+\tmain.c\t1.1\t0\t1\n"},
      {"empty change list", {"+\tmain.c\t1.1\t0\t1", "+\tmain.c@1.3.1\t1.3.1.1\t0\t2"}, {}, 0,
       "+\tmain.c\t1.1\t0\t1\n+\tmain.c@1.3.1\t1.3.1.1\t0\t2\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::string out;
    EXPECT_EQ(merge_thread_lines("G", row.thread, row.change, table, every_file, row.multiples, &out), 0);
    EXPECT_EQ(out, row.expected);
  }
  std::string out;
  testing::internal::CaptureStderr();
  // With multiples set to 1, a file named twice fails the merge.
  EXPECT_EQ(merge_thread_lines("G", {}, {"+\tmain.c\t1.1\t0", "-\tmain.c\t--.--\t0"}, table, every_file, 1, &out),
            -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR - The file, main.c, is included more than once in the list file.\n");
  testing::internal::CaptureStderr();
  // A missing id only warns: the line is kept with an empty last field.
  EXPECT_EQ(merge_thread_lines("G", {"+\tz.c\t1.1\t0"}, {}, table, every_file, 0, &out), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: No id found for file z.c in group G\n");
  EXPECT_EQ(out, "+\tz.c\t1.1\t0\t\n");
}

TEST(ThreadMerge, ProjectRules)
{
  std::string out;
  // T1 gets the new version, T3 goes, and the result is sorted. Removing the absent T9 and the
  // "+x" line for T8 leave no trace.
  EXPECT_EQ(merge_project_lines({"T2 H 1.1", "T1 G 1.2", "T3 G 1.1"},
                                {"+ T1 G 1.4", "- T3 G 1.1", "+ T0 G 1.1", "- T9 G 1.1", "+x T8 G 1.1"}, &out),
            0);
  EXPECT_EQ(out, "T0 G 1.1\nT1 G 1.4\nT2 H 1.1\n");
}

} // namespace
