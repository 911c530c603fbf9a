// The Issues program's reading of the rc file: the start directory of a
// group in a universe, the print command, and lines it must pass over.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "qn_test_support.h"
#include "rc_reader.h"

namespace {

// These cases write rc text to a temporary file, run the reader on it and compare what it stored
// and what it printed. One helper makes the call with a fixed universe and three groups, then
// turns the C results into strings, so a table row need only state text and expected outcome. A
// missing file, a path that exists but will not open, and the group lookup are checked apart from
// the table.
const std::string Universe = "/u/db1";
// The key joins field, universe and group with bars, and a line counts only if all three match. It
// is 43 characters long, which the 255 character row builds on.
const std::string Foo_key = "versions.starting_dir|/u/db1|++ISSUES++.foo";

struct Read {
  std::vector<std::string> dirs; // per group, "" for none
  std::string print_setup;
  std::string err;
};

// Each call starts from a zeroed parameter block, so nothing carries over from one row to the
// next.
Read read_rc(const std::string &path)
{
  char *groups[] = {const_cast<char *>("src"), const_cast<char *>("++ISSUES++"),
                    const_cast<char *>("++ISSUES++.foo"), nullptr};
  rc_param_t rc{};
  // One slot per group, in the order of the list above; calloc leaves them null, which is how a
  // group without a line is recognised afterwards.
  rc.maStartDirs = static_cast<char **>(calloc(3, sizeof(char *)));
  model::Capture err(2);
  read_rc_file(path.c_str(), &rc, groups, 3, Universe.c_str());
  Read out;
  out.err = err.text();
  for (int i = 0; i < 3; i++) {
    // A null slot and an empty string both come out as "", so the rows cannot tell them apart.
    out.dirs.push_back(rc.maStartDirs[i] != nullptr ? rc.maStartDirs[i] : "");
    // The entries are heap strings that the caller owns, so each is freed before the array.
    free(rc.maStartDirs[i]);
  }
  free(rc.maStartDirs);
  out.print_setup = rc.print_setup;
  return out;
}

TEST(RcReader, StartDirectoriesAndThePrintCommand)
{
  qntest::TempDir dir("qnrc");
  // 43 for the key, 3 for colon, tab and slash, and 209 letters make exactly 255, the longest line
  // still accepted.
  const std::string at_255 = Foo_key + ":\t/" + std::string(255 - Foo_key.size() - 3, 'd');
  ASSERT_EQ(at_255.size(), 255u);
  struct Row {
    const char *name;
    std::string text;
    std::vector<std::string> dirs;
    std::string print_setup;
    std::string err;
  };
  // The binary row passes its length, 12, because the text holds zero bytes that would otherwise
  // end it.
  const Row rows[] = {
      {"the group of the universe", Foo_key + ":\t/home/me/src\n", {"", "", "/home/me/src"}, "", ""},
      {"a tab after the key", Foo_key + "\t/home/me/src\n", {"", "", "/home/me/src"}, "", ""},
      {"the value ends at a tab", Foo_key + ":\t\t/a\tb\n", {"", "", "/a"}, "", ""},
      {"the main group", "versions.starting_dir|/u/db1|++ISSUES++:\t/m\n", {"", "/m", ""}, "", ""},
      {"the last line for a group wins", Foo_key + ":\t/1\n" + Foo_key + ":\t/2\n", {"", "", "/2"}, "", ""},
      {"another universe", "versions.starting_dir|/u/db2|++ISSUES++.foo:\t/x\n", {"", "", ""}, "", ""},
      {"a universe that only begins alike", "versions.starting_dir|/u/db|++ISSUES++.foo:\t/x\n", {"", "", ""}, "", ""},
      {"a group the universe lacks", "versions.starting_dir|/u/db1|++ISSUES++.bar:\t/x\n", {"", "", ""}, "", ""},
      {"a group name that only begins alike", "versions.starting_dir|/u/db1|++ISSUES++.fo:\t/x\n", {"", "", ""}, "",
       ""},
      {"no value", Foo_key + ":\n" + Foo_key + ":\t\n" + Foo_key + "\n", {"", "", ""}, "", ""},
      {"a comment", "#" + Foo_key + ":\t/x\n", {"", "", ""}, "", ""},
      {"another word for the field", "versions.ending_dir|/u/db1|++ISSUES++.foo:\t/x\n", {"", "", ""}, "", ""},
      {"a line of 255 characters", at_255 + "\n", {"", "", at_255.substr(Foo_key.size() + 2)}, "", ""},
      {"a longer line is passed over whole, its tail too",
       "# " + std::string(260, 'x') + Foo_key + ":\t/tail\n" + "print_setup:\tlp\n",
       {"", "", ""},
       "lp",
       "rc file RC, line 1: longer than 255 characters; skipped.\n"},
      {"binary bytes", std::string("\x01\xff\xfe:\t\x02\n\0\0:\t\n", 12) + Foo_key + ":\t/after\n", {"", "", "/after"},
       "", ""},
      {"unknown keys and blank lines", "\n\nfoo:\tbar\noverwrite_warnings:\tno\n", {"", "", ""}, "", ""},
      {"the print command, any case", "PRINT_Setup:\tlpr -Pdesk\n", {"", "", ""}, "lpr -Pdesk", ""},
      {"a long print command is cut", "print_setup:\t" + std::string(200, 'p') + "\n", {"", "", ""},
       std::string(127, 'p'), ""},
      {"a last line without its end", Foo_key + ":\t/end", {"", "", "/end"}, "", ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = dir.file("rc");
    qntest::write_file(path, row.text);
    Read r = read_rc(path);
    EXPECT_EQ(r.dirs, row.dirs);
    EXPECT_EQ(r.print_setup, row.print_setup);
    std::string err = row.err;
    // The path is known only at run time, so the table writes RC in its place; the search is case
    // sensitive and passes over the lower case "rc file".
    if (err.find("RC") != std::string::npos)
      err.replace(err.find("RC"), 2, path);
    EXPECT_EQ(r.err, err);
  }
}

TEST(RcReader, AMissingFileIsNormalAndOneThatCannotBeOpenedIsSaid)
{
  qntest::TempDir dir("qnrc");
  Read r = read_rc(dir.file("none"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.dirs, (std::vector<std::string>{"", "", ""}));

  // A socket opens for nobody, root included.
  std::string path = dir.file("socket");
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  // Binding creates the socket's file; without it the path would be missing and the reader silent.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  r = read_rc(path);
  close(s);
  EXPECT_EQ(r.err, "Error on open of rc file " + path + ".\n");
}

TEST(RcReader, GroupIndexIsAnExactMatch)
{
  char *list[] = {const_cast<char *>("src"), const_cast<char *>("++ISSUES++"), const_cast<char *>("++ISSUES++.foo")};
  EXPECT_EQ(getGroupIndex("++ISSUES++.foo", list, 3), 2);
  EXPECT_EQ(getGroupIndex("++ISSUES++", list, 3), 1);
  // A name that is only the beginning of a listed group, or only its ending as in the next check,
  // must not match.
  EXPECT_EQ(getGroupIndex("++ISSUES", list, 3), -1);
  EXPECT_EQ(getGroupIndex("foo", list, 3), -1);
  EXPECT_EQ(getGroupIndex(nullptr, list, 3), -1);
  // The name is in the array, but a count of 0 must keep the search from looking at it.
  EXPECT_EQ(getGroupIndex("src", list, 0), -1);
}

} // namespace
