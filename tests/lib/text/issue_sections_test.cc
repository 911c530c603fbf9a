// An issue file split into its problem and solution texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "issue_sections.h"
#include "model_fixture.h"
#include "text_fixture.h"

using qntest::read_file;
using qntest::TempDir;
using qntest::write_file;

namespace {

// Writes small issue files, has disect() split them and compares the two texts it produces with
// the expected problem and solution. The fixture steers the output into a private directory
// through QUARN_TMP, and split() makes the round trip for one text. A separate table checks
// guard_separator_lines() on strings alone, without the fixture.
const std::string P = QN_PROBLEM_SEPARATOR;
const std::string S = QN_SOLUTION_SEPARATOR;

class IssueSections : public ::testing::Test {
 protected:
  // TMPDIR, when it names a directory, comes before QUARN_TMP: it is set
  // aside for the test.
  void SetUp() override
  {
    // Copied before unsetenv(), since the pointer getenv() returned need not stay valid after the
    // variable is removed.
    if (const char *t = getenv("TMPDIR"))
      tmpdir_ = t;
    unsetenv("TMPDIR");
    setenv("QUARN_TMP", tmp_.path().c_str(), 1);
  }
  void TearDown() override
  {
    unsetenv("QUARN_TMP");
    if (tmpdir_)
      setenv("TMPDIR", tmpdir_->c_str(), 1);
  }
  // The two texts of an issue file.
  std::pair<std::string, std::string> split(const std::string &text)
  {
    write_file(dir_.file("issue"), text);
    char *a = nullptr, *b = nullptr;
    EXPECT_EQ(disect(dir_.file("issue").c_str(), &a, &b), 0);
    std::pair<std::string, std::string> out{read_file(a), read_file(b)};
    // rfind() with position 0 can match only at the start, so this is a prefix test: the output
    // must lie in QUARN_TMP.
    EXPECT_EQ(std::string(a).rfind(tmp_.path() + "/", 0), 0u) << a;
    EXPECT_NE(std::string(a), std::string(b));
    // disect() hands over both names as heap strings, which the caller frees.
    free(a);
    free(b);
    return out;
  }
  TempDir dir_, tmp_;
  // Empty when TMPDIR was not set, so that TearDown() leaves it unset rather than setting it to an
  // empty string.
  std::optional<std::string> tmpdir_;
};

TEST_F(IssueSections, Splits)
{
  struct Row {
    const char *name;
    std::string text;
    std::string problem, solution;
  };
  // In the second row the problem's lines are "a", "" and "". One empty line is dropped and
  // "a\n\n" remains, while the solution's two empty lines become one.
  const Row rows[] = {
      {"key lines dropped, one empty last line per section dropped",
       "TITLE\tprinter\nSTATE\tOpen\n" + P + "\nIt jams.\n\n  Every time.\n\n" + S + "\nNew roller.\n\n",
       "It jams.\n\n  Every time.\n", "New roller.\n"},
      {"only one empty line goes", P + "\na\n\n\n" + S + "\n\n\n", "a\n\n", "\n"},
      {"no final newline", P + "\nx\n" + S + "\ny", "x\n", "y\n"},
      {"solution first", S + "\nfix\n" + P + "\nbug\n", "bug\n", "fix\n"},
      {"a separator must be the whole line", P + "\n" + P + " \n " + S + "\n", P + " \n " + S + "\n", ""},
      {"no separators", "just key lines\n", "", ""},
      {"a long line stays whole", P + "\n" + std::string(10000, 'q') + "\n", std::string(10000, 'q') + "\n", ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    auto got = split(row.text);
    EXPECT_EQ(got.first, row.problem);
    EXPECT_EQ(got.second, row.solution);
  }
}

TEST_F(IssueSections, UnreadableFileEndsTheRun)
{
  char *a = nullptr, *b = nullptr;
  std::string missing = dir_.file("missing");
  // EXPECT_EXIT runs the call in a child process, because disect() ends the process with status 1
  // instead of returning an error.
  EXPECT_EXIT(disect(missing.c_str(), &a, &b), ::testing::ExitedWithCode(1),
              "disect: Unable to open '" + missing + "' for READ");
}

// A pane's lines that begin like a separator get a blank, so that no text
// can split the issue file anew.
TEST(SeparatorLines, EveryLineThatBeginsLikeASeparatorGetsABlank)
{
  // The match is on the beginning of a line: extra characters after it still earn the blank, while
  // a line one # short, or one with text or a blank in front, stays as it is.
  const struct {
    std::string in, out;
  } rows[] = {
      {"", ""},
      {"plain\n", "plain\n"},
      {std::string(QN_PROBLEM_SEPARATOR) + "\n", std::string(" ") + QN_PROBLEM_SEPARATOR + "\n"},
      {std::string("a\n") + QN_SOLUTION_SEPARATOR, std::string("a\n ") + QN_SOLUTION_SEPARATOR},
      {"#=#=#=#=#=#=#=#=#=#\n", " #=#=#=#=#=#=#=#=#=#\n"},
      {"#=#=#=#=#=#=#=#=#=\n", "#=#=#=#=#=#=#=#=#=\n"},
      {" #=#=#=#=#=#=#=#=#=#\n", " #=#=#=#=#=#=#=#=#=#\n"},
      {"x #=#=#=#=#=#=#=#=#=#\n#=#=#=#=#=#=#=#=#=#=#", "x #=#=#=#=#=#=#=#=#=#\n #=#=#=#=#=#=#=#=#=#=#"},
  };
  for (const auto &row : rows)
    EXPECT_EQ(guard_separator_lines(row.in), row.out) << row.in;
}

} // namespace
