// Issue files split for the version store and joined again: the golden
// split, the cut of kind 105, joins that give the key lines back byte for
// byte, refusals, and a failed write that leaves the file whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "issue_file_lines.h"
#include "model_fixture.h"
#include "text_fixture.h"

using model::Capture;
using qntest::read_file;
using qntest::TempDir;
using qntest::write_file;
using namespace texttest;

namespace {

// Divides an issue file: key lines stand before the line that starts with it, free text follows.
const std::string Sep = QN_ISSUE_SEPARATOR;

// Repeatable text with no line end, mark or separator in it. The step of 7 shares no factor with
// 26, so all 26 letters pass before the pattern repeats, and a character lost or doubled at a cut
// shows. With seed 1 the text begins b, i, p, w, d.
std::string letters(size_t n, int seed)
{
  std::string s;
  for (size_t i = 0; i < n; i++)
    s += static_cast<char>('a' + (i * 7 + static_cast<size_t>(seed)) % 26);
  return s;
}

TEST(IssueFileLines, SplitGoldenAndJoinBack)
{
  TempDir dir("qnissue");
  std::string path = dir.file("I...-..7");
  write_file(path, golden("issue_split.in"), 0664);
  {
    Capture err(2);
    EXPECT_EQ(qn_fmt_issue(path.c_str(), QN_FMT_ISSUE_SPLIT), 0);
    EXPECT_EQ(err.text(), "");
  }
  EXPECT_EQ(read_file(path), golden("issue_split.out"));
  EXPECT_EQ(mode_of(path), 0664u);

  EXPECT_EQ(qn_unfmt_issue(path.c_str()), 0);
  std::string joined = read_file(path);
  EXPECT_EQ(joined, golden("issue_split.joined"));
  // Only the part before the separator is compared with the input. The split also reflows the free
  // text, which the join need not undo, so the whole result has its own golden file.
  std::string in = golden("issue_split.in");
  EXPECT_EQ(joined.substr(0, joined.find(Sep)), in.substr(0, in.find(Sep))) << "key lines byte for byte";
  EXPECT_EQ(mode_of(path), 0664u);
  // The issue file must be the only entry left, so the working file is gone too.
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"I...-..7"});
}

// A work copy, rewritten without being put on disk, comes out byte for
// byte as the durable rewrite does, with its mode and no leftover.
TEST(IssueFileLines, AWorkCopyComesOutAsTheDurableRewrite)
{
  // The flag is the last argument of both calls. Both passes are held to the same golden files, so
  // the flag may not change a byte of the result.
  for (bool durable : {true, false}) {
    SCOPED_TRACE(durable ? "durable" : "work copy");
    TempDir dir("qnissuework");
    std::string path = dir.file("I...-..7");
    write_file(path, golden("issue_split.in"), 0640);
    EXPECT_EQ(qn_fmt_issue(path.c_str(), QN_FMT_ISSUE_SPLIT, durable), 0);
    EXPECT_EQ(read_file(path), golden("issue_split.out"));
    EXPECT_EQ(mode_of(path), 0640u);
    EXPECT_EQ(qn_unfmt_issue(path.c_str(), durable), 0);
    EXPECT_EQ(read_file(path), golden("issue_split.joined"));
    EXPECT_EQ(mode_of(path), 0640u);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"I...-..7"});
  }
}

// Kind 105 keeps the first 16384 characters of a longer key line and drops
// the rest of that line only; the free text is reflowed as by kind 104.
TEST(IssueFileLines, CutLongKeyLines)
{
  TempDir dir("qnissuecut");
  std::string path = dir.file("issue");
  // The tab and name bring this line to 20006 characters, of which the last 3622 are dropped. The
  // next one is 4 + 16380 = 16384 characters, exactly the limit, and stays whole.
  std::string longest = "NOTES\t" + letters(20000, 1);
  std::string exact = "LOG\t" + letters(16380, 2);
  // Free text breaks after 81 characters, so this word of 85 leaves 4 for the next line.
  std::string word(85, 'w');
  write_file(path, "TITLE\tt\n" + longest + "\n" + exact + "\nSTATE\tOpen\n" + Sep + "\n" + word + "\nend\n");
  EXPECT_EQ(qn_fmt_issue(path.c_str(), QN_FMT_ISSUE_CUT), 0);
  EXPECT_EQ(read_file(path), "TITLE\tt\n" + longest.substr(0, 16384) + "\n" + exact + "\nSTATE\tOpen\n" + Sep + "\n" +
                                 word.substr(0, 81) + "\n" + word.substr(81) + "\nend\n");
}

// Splitting and joining give every key line back, however it falls on the
// pieces; text that only looks like a mark or a separator inside a split
// line stays text.
TEST(IssueFileLines, JoinGivesKeyLinesBack)
{
  // In the mark row the second line is 500 letters and "<QNBR>". It splits into the letters with
  // an added mark, then a piece that is itself "<QNBR>"; the join must remove the first and keep
  // the second. In the separator row the second piece begins with the separator, yet must not end
  // the key lines.
  struct Row {
    const char *name;
    std::string keys;
  };
  const Row rows[] = {
      {"exactly one piece", letters(500, 3) + "\n"},
      {"two whole pieces", letters(1000, 4) + "\n"},
      {"one character past a piece", letters(501, 5) + "\n"},
      {"a mark in the text just after a piece", letters(500, 6) + "<QNBR>tail\n" + letters(500, 7) + "<QNBR>\n"},
      {"the separator inside a split line", letters(500, 8) + Sep + " not here\n"},
      {"empty lines and short ones", "A\t1\n\nB\t2\n" + letters(1499, 9) + "\n\n"},
  };
  // The lines are short enough for the reflow to leave them alone, so the whole file can be
  // compared after the round trip, not just its key lines.
  const std::string free_text = Sep + " REST\nshort line\n\n  indented\n";
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir("qnissuert");
    std::string path = dir.file("issue");
    write_file(path, row.keys + free_text);
    ASSERT_EQ(qn_fmt_issue(path.c_str(), QN_FMT_ISSUE_SPLIT), 0);
    std::string split = read_file(path);
    size_t longest = 0;
    // Measures each line up to its newline. The text must end in a newline, as free_text does,
    // because the step to the next line starts from the position found.
    for (size_t at = 0, end; at < split.size(); at = end + 1) {
      end = split.find('\n', at);
      longest = std::max(longest, end - at);
    }
    // The mark "<QNBR>" is 6 characters long, hence 506.
    EXPECT_LE(longest, 506u) << "pieces of 500 and their mark";
    ASSERT_EQ(qn_unfmt_issue(path.c_str()), 0);
    EXPECT_EQ(read_file(path), row.keys + free_text);
  }
}

TEST(IssueFileLines, LastLineWithoutLineEnd)
{
  TempDir dir("qnissueend");
  std::string path = dir.file("issue");
  const std::string line = letters(700, 1);
  write_file(path, "A\t1\n" + line);
  ASSERT_EQ(qn_fmt_issue(path.c_str(), QN_FMT_ISSUE_SPLIT), 0);
  // The 700 characters become a marked piece of 500 and a rest of 200. The split ends the last
  // line with a newline the input lacked, and the join keeps it.
  EXPECT_EQ(read_file(path), "A\t1\n" + line.substr(0, 500) + "<QNBR>\n" + line.substr(500) + "\n");
  ASSERT_EQ(qn_unfmt_issue(path.c_str()), 0);
  EXPECT_EQ(read_file(path), "A\t1\n" + line + "\n");

  // Here the mark has neither a newline nor another piece behind it. It is removed all the same,
  // and no newline is added in its place.
  write_file(path, letters(500, 2) + "<QNBR>");
  ASSERT_EQ(qn_unfmt_issue(path.c_str()), 0);
  EXPECT_EQ(read_file(path), letters(500, 2)) << "a mark at the very end is joined too";
}

TEST(IssueFileLines, Refusals)
{
  TempDir dir("qnissuebad");
  std::string path = dir.file("issue");
  // Longer than two pieces, so a split that went ahead in spite of the bad kind would visibly
  // change the file.
  const std::string text = letters(1200, 1) + "\n";
  write_file(path, text);
  {
    Capture err(2);
    EXPECT_EQ(qn_fmt_issue(path.c_str(), 101), 1);
    EXPECT_EQ(err.text(), "qn_fmt_issue(): Unexpected format type [101].\n");
  }
  {
    Capture err(2);
    EXPECT_EQ(qn_fmt_issue(dir.file("missing").c_str(), QN_FMT_ISSUE_SPLIT), 1);
    EXPECT_EQ(qn_unfmt_issue(dir.file("missing").c_str()), 1);
    EXPECT_EQ(err.text(), "") << "an unreadable file is no error to report";
  }
  EXPECT_EQ(read_file(path), text);
  // Neither the refused kind nor the failed opens may create "missing" or leave a working file.
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"issue"});
}

// A write that fails part-way (here a file-size limit) leaves the issue file
// as it was and no working file, for the split and the join alike.
TEST(IssueFileLines, FailedWriteLeavesTheFile)
{
  TempDir dir("qnissuefull");
  std::string path = dir.file("issue");
  // The error message names the working file, which stands beside the issue file and carries the
  // process number.
  std::string work = dir.file("QN_FMT." + std::to_string(getpid()));
  // Both texts give results well over the 4096 bytes allowed below, so the write cannot complete
  // in either direction.
  std::string split_text = letters(9000, 1) + "\n" + Sep + "\n";
  std::string joined_text = letters(500, 2) + "<QNBR>\n" + letters(9000, 3) + "\n";
  struct Row {
    const char *name;
    // A reference, so the two texts above must outlive the rows.
    const std::string &text;
    // Lambdas without captures convert to this plain pointer, which lets calls with different
    // arguments share one loop.
    int (*call)(const char *);
    const char *fn;
  };
  const Row rows[] = {
      {"split", split_text, [](const char *p) { return qn_fmt_issue(p, QN_FMT_ISSUE_SPLIT); }, "qn_fmt_issue()"},
      {"join", joined_text, [](const char *p) { return qn_unfmt_issue(p); }, "qn_unfmt_issue()"},
      {"split of a work copy", split_text, [](const char *p) { return qn_fmt_issue(p, QN_FMT_ISSUE_SPLIT, false); },
       "qn_fmt_issue()"},
      {"join of a work copy", joined_text, [](const char *p) { return qn_unfmt_issue(p, false); },
       "qn_unfmt_issue()"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Must come before the limit is set, as the text itself is larger than 4096 bytes.
    write_file(path, row.text);
    // Declared outside the block so that the limit and the capture have ended before the checks
    // run and print.
    std::string message;
    {
      FileSizeLimit limit(4096);
      Capture err(2);
      EXPECT_EQ(row.call(path.c_str()), 1);
      message = err.text();
    }
    EXPECT_EQ(message, std::string(row.fn) + ": Unable to write [" + work + "]; [" + path + "] is left as it was.\n");
    EXPECT_EQ(read_file(path), row.text);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"issue"});
  }
}

TEST(IssueFileLines, PlantedLinkAtTheWorkingName)
{
  TempDir dir("qnissuelink");
  std::string victim = dir.file("victim");
  write_file(victim, "keep me\n");
  std::string link = dir.file("QN_FMT." + std::to_string(getpid()));
  // Occupies the working name with a link to another file. Both calls must still succeed, without
  // writing through the link or replacing it.
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  std::string path = dir.file("issue");
  write_file(path, letters(600, 1) + "\n");
  ASSERT_EQ(qn_fmt_issue(path.c_str(), QN_FMT_ISSUE_SPLIT), 0);
  ASSERT_EQ(qn_unfmt_issue(path.c_str()), 0);
  EXPECT_EQ(read_file(path), letters(600, 1) + "\n");
  EXPECT_EQ(read_file(victim), "keep me\n");
  struct stat st;
  // lstat looks at the link itself; stat would follow it and describe the victim.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"issue", "victim", "QN_FMT." + std::to_string(getpid())}));
}

} // namespace
