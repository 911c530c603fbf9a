// The text formatter: golden outputs for files replaced in place, standard
// input, standard output and memory texts; its messages; the working file
// that never follows a planted link; a failed write that leaves the source
// whole; and, over a mixed text at many widths, that no character is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "qn_client_mode.h"
#include "qn_fmt.h"
#include "text_fixture.h"

using model::Capture;
using qntest::read_file;
using qntest::TempDir;
using qntest::write_file;
using namespace texttest;

namespace {

// QUARN_TMP points at a private directory while the object lives.
class WorkDir {
 public:
  WorkDir() { setenv("QUARN_TMP", dir_.path().c_str(), 1); }
  ~WorkDir() { unsetenv("QUARN_TMP"); }
  const TempDir &dir() const { return dir_; }
 private:
  TempDir dir_{"qnfmtwork"};
};

std::string work_name()
{
  return "QN_FMT." + std::to_string(getpid());
}

// Takes a heap text returned by qn_fmt.
std::string take(char *text)
{
  std::string s = text != nullptr ? text : "<NULL>";
  free(text);
  return s;
}

struct GoldenRow {
  const char *name;
  int width;
  int tab;
  const char *golden; // <golden>.in reflows to <golden>.out
};

const GoldenRow Golden_rows[] = {
    {"a 100-character word: lines of 81 and 19", 80, 8, "long_word"},
    {"width 0 means 80", 0, 8, "long_word"},
    {"81 characters and a line end: no empty line after; a blank line stays", 80, 8, "exact_81"},
    {"a line indented by four blanks continues indented by four blanks", 80, 8, "indent_4"},
    {"tabs count to their stops, the second one from its column", 20, 8, "tab_stops_w20"},
    {"tab 0 means 8", 20, 0, "tab_stops_w20"},
    {"a tab indentation is repeated and counted to its stop", 30, 8, "tab_indent_w30"},
    {"a long word after an indentation: no line of blanks", 80, 8, "indent_long_word"},
    {"a blank just past the width ends the line there", 80, 8, "break_at_width"},
    {"blank lines stay; a last line gets its line end", 80, 8, "blank_lines_no_end"},
    {"an empty line after an exactly full continuation line ends the cut line: none is added", 80, 8, "long_161"},
    {"the line end after a cut of a tab-widened line adds no empty line", 80, 8, "tab_cut_end"},
};

TEST(Reflow, GoldenFileReplacedInPlace)
{
  WorkDir work;
  for (const GoldenRow &row : Golden_rows) {
    SCOPED_TRACE(row.name);
    TempDir dir("qnfmt");
    std::string path = dir.file("text");
    write_file(path, golden(std::string(row.golden) + ".in"), 0640);
    Capture err(2);
    EXPECT_EQ(qn_fmt(path.c_str(), row.width, row.tab, 0, QN_FMT_FILE), nullptr);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(read_file(path), golden(std::string(row.golden) + ".out"));
    EXPECT_EQ(mode_of(path), 0640u);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"text"});
  }
  EXPECT_TRUE(entries(work.dir().path()).empty());
}

TEST(Reflow, GoldenToStandardOutputAndFromMemory)
{
  WorkDir work;
  for (const GoldenRow &row : Golden_rows) {
    SCOPED_TRACE(row.name);
    std::string in_path = qntest::source_dir() + "/tests/lib/text/golden/" + row.golden + ".in";
    std::string in = golden(std::string(row.golden) + ".in");
    std::string want = golden(std::string(row.golden) + ".out");
    {
      Capture out(1);
      EXPECT_EQ(qn_fmt(in_path.c_str(), row.width, row.tab, QN_FMT_STDOUT, QN_FMT_FILE), nullptr);
      EXPECT_EQ(out.text(), want) << "named file to standard output";
    }
    {
      StdinFrom source(in_path);
      Capture out(1);
      EXPECT_EQ(qn_fmt("", row.width, row.tab, QN_FMT_STDOUT, QN_FMT_FILE), nullptr);
      EXPECT_EQ(out.text(), want) << "standard input";
    }
    {
      Capture out(1);
      EXPECT_EQ(qn_fmt(in.c_str(), row.width, row.tab, QN_FMT_STDOUT, QN_FMT_MEMORY), nullptr);
      EXPECT_EQ(out.text(), want) << "memory text to standard output";
    }
    EXPECT_EQ(take(qn_fmt(in.c_str(), row.width, row.tab, 0, QN_FMT_MEMORY)), want) << "memory text returned";
    EXPECT_EQ(golden(std::string(row.golden) + ".in"), in) << "the golden input stays as it was";
  }
  EXPECT_TRUE(entries(work.dir().path()).empty());
}

// Each row: a call that is refused, its message, and nothing written.
TEST(Reflow, RefusedCalls)
{
  WorkDir work;
  TempDir dir("qnfmtbad");
  std::string path = dir.file("text");
  const std::string text = golden("long_word.in");
  write_file(path, text);
  struct Row {
    const char *name;
    const char *source;
    int width, tab, output, kind;
    std::string message;
  };
  const Row rows[] = {
      {"kind 101", path.c_str(), 80, 8, 0, 101, "qn_fmt(): Unexpected format type [101].\n"},
      {"kind 104 is no reflow kind", path.c_str(), 80, 8, 0, 104, "qn_fmt(): Unexpected format type [104].\n"},
      {"standard input cannot be replaced", "", 80, 8, 0, QN_FMT_FILE,
       "qn_fmt(): Standard input can only be reflowed to standard output, not to [0].\n"},
      {"negative width", path.c_str(), -1, 8, 0, QN_FMT_FILE, "qn_fmt(): Invalid line width [-1].\n"},
      {"negative tab", path.c_str(), 80, -8, 0, QN_FMT_FILE, "qn_fmt(): Invalid tab width [-8].\n"},
      {"no such file", "/nonexistent/qnfmt", 80, 8, 0, QN_FMT_FILE,
       "qn_fmt(): Unable to open [/nonexistent/qnfmt] for read.\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Capture out(1);
    Capture err(2);
    EXPECT_EQ(qn_fmt(row.source, row.width, row.tab, row.output, row.kind), nullptr);
    EXPECT_EQ(err.text(), row.message);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(read_file(path), text);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"text"});
  }
}

// A named file goes through the file layer in the process's client mode: a
// program that is no remote GUI cannot reach it in remote mode.
TEST(Reflow, NamedFileInTheClientMode)
{
  WorkDir work;
  TempDir dir("qnfmtmode");
  std::string path = dir.file("text");
  write_file(path, golden("long_word.in"));
  set_client_mode(QN_MODE_REMOTE);
  Capture err(2);
  EXPECT_EQ(qn_fmt(path.c_str(), 80, 8, 0, QN_FMT_FILE), nullptr);
  set_client_mode(QN_MODE_LOCAL);
  EXPECT_NE(err.text().find("qn_fmt(): Unable to open [" + path + "] for read.\n"), std::string::npos);
  EXPECT_EQ(read_file(path), golden("long_word.in"));
}

TEST(Reflow, MemoryTextWithoutWorkingDirectoryFails)
{
  TempDir dir("qnfmtgone");
  std::string gone = dir.file("gone");
  setenv("QUARN_TMP", gone.c_str(), 1);
  Capture err(2);
  EXPECT_EQ(qn_fmt("some text\n", 80, 8, 0, QN_FMT_MEMORY), nullptr);
  EXPECT_EQ(err.text(), "qn_fmt(): Unable to open [" + gone + "/" + work_name() + "] for write.\n");
  unsetenv("QUARN_TMP");
}

TEST(Reflow, EmptyMemoryTextGivesNoText)
{
  WorkDir work;
  EXPECT_EQ(qn_fmt("", 80, 8, 0, QN_FMT_MEMORY), nullptr);
  EXPECT_EQ(take(qn_fmt("\n", 80, 8, 0, QN_FMT_MEMORY)), "\n") << "an empty line is a text";
}

// A link planted under the working file's name (beside a replaced file, or
// in the temporary directory) is neither followed nor replaced.
TEST(Reflow, PlantedLinkAtTheWorkingName)
{
  WorkDir work;
  TempDir dir("qnfmtlink");
  std::string victim = dir.file("victim");
  write_file(victim, "keep me\n", 0644);
  std::string path = dir.file("text");
  write_file(path, golden("indent_4.in"), 0755);
  ASSERT_EQ(symlink(victim.c_str(), dir.file(work_name()).c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), work.dir().file(work_name()).c_str()), 0);

  EXPECT_EQ(qn_fmt(path.c_str(), 80, 8, 0, QN_FMT_FILE), nullptr);
  EXPECT_EQ(read_file(path), golden("indent_4.out"));
  EXPECT_EQ(mode_of(path), 0755u);
  EXPECT_EQ(take(qn_fmt(golden("long_word.in").c_str(), 80, 8, 0, QN_FMT_MEMORY)), golden("long_word.out"));

  EXPECT_EQ(read_file(victim), "keep me\n");
  for (const std::string &link : {dir.file(work_name()), work.dir().file(work_name())}) {
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0) << link;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
  }
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"text", "victim", work_name()}));
  EXPECT_EQ(entries(work.dir().path()), std::set<std::string>{work_name()});
}

// A write that fails part-way leaves the source as it was, says so, and
// leaves no working file behind.
TEST(Reflow, FailedWriteLeavesTheSource)
{
  WorkDir work;
  TempDir dir("qnfmtfull");
  std::string path = dir.file("text");
  std::string text;
  for (int i = 0; i < 2000; i++)
    text += "word" + std::to_string(i) + (i % 17 == 16 ? "\n" : " ");
  write_file(path, text);
  ASSERT_GT(text.size(), 8000u);
  std::string message;
  {
    FileSizeLimit limit(4096);
    Capture err(2);
    EXPECT_EQ(qn_fmt(path.c_str(), 40, 8, 0, QN_FMT_FILE), nullptr);
    message = err.text();
  }
  EXPECT_EQ(read_file(path), text);
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"text"});
  EXPECT_EQ(message, "qn_fmt(): Unable to write [" + dir.file(work_name()) + "]; [" + path + "] is left as it was.\n");
}

// Widths far above 80: a width over the largest is cut to it; continuation
// lines repeat at most 255 characters of an indentation, and words carried
// over are carried whole.
TEST(Reflow, VeryWideLines)
{
  WorkDir work;
  std::string word(20000, 'w');
  EXPECT_EQ(take(qn_fmt((word + "\n").c_str(), 1000000, 8, 0, QN_FMT_MEMORY)),
            word.substr(0, 16385) + "\n" + word.substr(16385) + "\n");

  std::string indent(300, ' ');
  std::string long_words = std::string(600, 'a') + " " + std::string(700, 'b') + " " + std::string(400, 'c');
  std::string out = take(qn_fmt((indent + long_words + "\n").c_str(), 1000, 8, 0, QN_FMT_MEMORY));
  EXPECT_EQ(out, indent + std::string(600, 'a') + "\n" + std::string(255, ' ') + std::string(700, 'b') + "\n" +
                     std::string(255, ' ') + std::string(400, 'c') + "\n");
}

// A mixed text (indentations of blanks and tabs, blank lines, words of every
// length up to 150) at many widths and tab widths: the same characters
// other than blanks and line ends come out in the same order, every line
// with text fits its width plus the one character of a cut, and where the
// indentations fit the width no line holds blanks only.
TEST(Reflow, NoCharacterLost)
{
  WorkDir work;
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  std::string text;
  for (int line = 0; line < 300; line++) {
    if (next(8) == 0) {
      text += "\n";
      continue;
    }
    static const char *const Indents[] = {"", "", "  ", "    ", "\t", "\t  ", " \t"};
    text += Indents[next(7)];
    int words = 1 + static_cast<int>(next(40));
    for (int w = 0; w < words; w++) {
      size_t len = next(20) == 0 ? 60 + next(90) : 1 + next(12);
      for (size_t i = 0; i < len; i++)
        text += static_cast<char>('a' + next(26));
      if (w + 1 < words)
        text += next(6) == 0 ? "\t" : (next(5) == 0 ? "  " : " ");
    }
    text += "\n";
  }
  auto letters = [](const std::string &s) {
    std::string out;
    for (char c : s)
      if (c != ' ' && c != '\t' && c != '\n')
        out += c;
    return out;
  };
  for (int width : {1, 7, 20, 41, 80, 133}) {
    for (int tab : {1, 4, 8}) {
      SCOPED_TRACE("width " + std::to_string(width) + " tab " + std::to_string(tab));
      std::string out = take(qn_fmt(text.c_str(), width, tab, 0, QN_FMT_MEMORY));
      EXPECT_EQ(letters(out), letters(text));
      size_t start = 0;
      while (start < out.size()) {
        size_t end = out.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "every line ends";
        std::string line = out.substr(start, end - start);
        start = end + 1;
        if (line.empty())
          continue;
        if (line.find_first_not_of(" \t") == std::string::npos) {
          EXPECT_LT(width, 20) << "a line of blanks only";
          continue;
        }
        size_t cols = 0;
        for (char c : line)
          cols = c == '\t' ? (cols / static_cast<size_t>(tab) + 1) * static_cast<size_t>(tab) : cols + 1;
        EXPECT_LE(cols, static_cast<size_t>(width) + 1) << line;
      }
    }
  }
}

} // namespace
