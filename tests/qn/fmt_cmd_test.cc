// quarn fmt: reflow at a width keeping indentation, from a file or standard
// input, and the refused widths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qn_test_support.h"

using namespace qntest;

namespace {

// Runs `quarn fmt` as a child process in a temporary universe and compares its output, its error
// text or its exit status with exact strings. The tests build small inputs, hand them over as a
// file or on standard input through `fmt`, and check what comes back. `Text` is the shared sample:
// a short line, a long line indented by blanks, an empty line and a long line indented by a tab.
// Expected widths are counted in columns, so the tab size decides where the last line breaks.
const std::string Text = "Short line.\n"
                         "    This indented paragraph is long enough that it has to be broken into several lines "
                         "at forty.\n\n"
                         "\tTabbed text goes on and on and on past the width here.\n";

RunResult fmt(const TempUniverse &u, const std::vector<std::string> &args, const std::string &in = "")
{
  std::vector<std::string> argv{bin("quarn"), "fmt"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, u.env(), 60000, in);
}

TEST(QuarnFmt, Reflows)
{
  TempUniverse u;
  TempDir dir;
  write_file(dir.file("text"), Text);
  const std::string at40 = "Short line.\n"
                           "    This indented paragraph is long\n"
                           "    enough that it has to be broken into\n"
                           "    several lines at forty.\n\n"
                           "\tTabbed text goes on and on and\n"
                           "\ton past the width here.\n";
  // At 40 columns the line ending in "into" is exactly 40 wide and still fits. The tab counts as
  // eight columns here: 8 plus the 30 characters up to the second "and" make 38, and " on" would
  // reach 41.
  RunResult r = fmt(u, {"-40", dir.file("text")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, at40);
  EXPECT_EQ(read_file(dir.file("text")), Text) << "the file is only read";

  // Standard input; a later file or width replaces an earlier one; tabs of
  // four columns leave room for another word.
  r = fmt(u, {"-20", "-40", "-t4"}, Text);
  EXPECT_EQ(r.status, 0) << r.err;
  // With `-t4` the tabbed line has 4 plus 33 columns after its third "on", which is 37; " past"
  // would make 42.
  EXPECT_EQ(r.out, "Short line.\n"
                   "    This indented paragraph is long\n"
                   "    enough that it has to be broken into\n"
                   "    several lines at forty.\n\n"
                   "\tTabbed text goes on and on and on\n"
                   "\tpast the width here.\n");
  r = fmt(u, {dir.file("none"), "-40", dir.file("text")});
  EXPECT_EQ(r.out, at40);

  // A dash without a number keeps the width of 80.
  const std::string line100 = std::string(50, 'a') + " " + std::string(49, 'b') + "\n";
  // The input line is 100 columns long and its one blank sits at column 51. A width of 80 breaks
  // it there into 50 and 49 characters, while one below 50 would have to cut the first word.
  r = fmt(u, {"-wide"}, line100);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(50, 'a') + "\n" + std::string(49, 'b') + "\n");
}

// After a cut, an empty line adds nothing while the lines since the cut
// filled the width exactly (the cut line's end); any other empty line
// stays.
TEST(QuarnFmt, EmptyLinesAfterACut)
{
  TempUniverse u;
  const std::string a11(11, 'a'), b10(10, 'b'), c9(9, 'c');
  struct Row {
    const char *name;
    std::string in, out;
  };
  // At width 10 a word without blanks is cut after 11 characters, so `a11` is exactly one cut
  // piece. `a11 + b10` gives that piece and a rest of 10 that fills the width, and the empty line
  // after it vanishes; with `c9` the rest is 9 and the empty line stays. Of two empty lines just
  // the first is swallowed.
  const Row rows[] = {
      {"the cut line's own end", a11 + "\nz\n", a11 + "\nz\n"},
      {"right after the cut", a11 + "\n\nz\n", a11 + "\n\nz\n"},
      {"after a line of the width", a11 + b10 + "\n\nz\n", a11 + "\n" + b10 + "\nz\n"},
      {"after two lines of the width", a11 + b10 + "\n" + b10 + "\n\nz\n", a11 + "\n" + b10 + "\n" + b10 + "\nz\n"},
      {"after a shorter line", a11 + c9 + "\n\nz\n", a11 + "\n" + c9 + "\n\nz\n"},
      {"a second empty line", a11 + b10 + "\n\n\nz\n", a11 + "\n" + b10 + "\n\nz\n"},
      {"no cut before", b10 + "\n\nz\n", b10 + "\n\nz\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    RunResult r = fmt(u, {"-10"}, row.in);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, row.out);
  }
}

TEST(QuarnFmt, RefusedArguments)
{
  TempUniverse u;
  const std::string width = "Ridiculous width specified.\nWidth must be between 8 and 256.\n";
  const std::string tab = "Ridiculous tab width specified.\nTab width must be between 1 and 32.\n";
  const std::string help = "\nUsage:  quarn fmt [ -width ] [ File ]\n\n"
                           "Formats text and preserves indentation.  Default line width is 80 characters.\n\n";
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  // The numbers sit just outside or far beyond the limits, and the twenty-digit one must not wrap
  // round into the accepted range. Help ends the command before the bad width behind it is judged.
  const Row rows[] = {
      {{"-300"}, 255, "", width},
      {{"-7"}, 255, "", width},
      {{"-99999999999999999999"}, 255, "", width},
      {{"-t0"}, 255, "", tab},
      {{"-t33"}, 255, "", tab},
      {{"-h"}, 1, help, ""},
      {{"-40", "-help", "-300"}, 1, help, ""},
      {{"/no/such/file"}, 1, "", "quarn fmt: cannot read /no/such/file: No such file or directory\n"},
      {{"/"}, 1, "", "quarn fmt: cannot read /: Is a directory\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.args[0]);
    // Standard input carries text in every row, so a refused command that went on to format it
    // would show up in `r.out`.
    RunResult r = fmt(u, row.args, "text\n");
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
  }
}

} // namespace
