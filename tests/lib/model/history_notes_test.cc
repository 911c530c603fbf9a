// Notes read back from History files written in the server's entry format:
// check-outs and changes of a version, their titles, working directories,
// linked issues and descriptions, and files that are missing, long-lined or
// cut short.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client_server.h"
#include "history_notes.h"
#include "model_fixture.h"
#include "qn_chooser_path.h"
#include "qn_client_mode.h"

using model::Capture;
using qntest::write_file;

namespace {

using Lines = std::vector<std::string>;

// The starting 99 and -1 are values no test expects, so a number that a reader leaves unset fails
// the comparison.
struct Notes {
  int result = 99;
  std::string dir;
  int absolute = -1;
  std::string title;
  Lines issues;
  Lines desc;
};

// Copies a null-terminated array and frees it. A null array gives an empty list too, so tests
// cannot tell a null array from one without entries.
Lines take(char **array)
{
  Lines out;
  for (char **p = array; p != nullptr && *p != nullptr; p++)
    out.push_back(*p);
  qn_free_string_array(array);
  return out;
}

using Reader = int (*)(const char *, const char *, char **, int *, char **, char ***, char ***);

// Both readers have the same out-arguments, so one wrapper serves them. What they hand back
// belongs to the caller: the two strings go to free(), the two arrays to take().
Notes read_notes(Reader reader, const char *item, const char *version)
{
  Notes n;
  char *dir = nullptr, *title = nullptr;
  char **issues = nullptr, **desc = nullptr;
  n.result = reader(item, version, &dir, &n.absolute, &title, &issues, &desc);
  // A null string turns into a marker text, so it cannot pass for the empty title or directory
  // that some tests expect.
  n.dir = dir != nullptr ? dir : "<NULL>";
  n.title = title != nullptr ? title : "<NULL>";
  free(dir);
  free(title);
  n.issues = take(issues);
  n.desc = take(desc);
  return n;
}

class HistoryNotes : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The group is made before the base directory is worked out. base_ keeps a copy of that
    // directory, which the readers give when an entry names none.
    u_.group("++ISSUES++");
    init_base_dir();
    base_ = base_dir();
  }
  // Writes the item's History file.
  void history(const std::string &item, const std::string &text)
  {
    write_file(std::string(qn_history_dir()) + "/" + item, text);
  }
  // The same History file can be asked for its check-outs or for its changes; the readers differ
  // in which entries they count.
  Notes checkout(const char *item, const char *version) { return read_notes(get_checkout_info, item, version); }
  Notes change(const char *item, const char *version) { return read_notes(get_history_info, item, version); }

  model::Universe u_;
  std::string base_;
};

// Two entries, each ended by its empty line. In the second, a "!" before the path marks an
// absolute directory, and description lines stand on both sides of the AUDIT and NOTES lines.
const char Check_out_13[] =
    "INTRODUCE\tjdoe\t1.1\tOpen\t2024/01/02,10:00:00\n"
    "#first version\n"
    "\n"
    "CHECK-OUT\tjdoe\t1.3\tOpen\t2024/01/05,10:00:00\n"
    "##TITLE:  Fix\n"
    "##NOTES: CHECKED OUT TO: !/src/app\n"
    "#the parser drops\n"
    "##AUDIT\n"
    "##NOTES: reviewed\n"
    "#the last line\n"
    "##ISSUE:\tI...-..5 x Open\n"
    "\n";

TEST_F(HistoryNotes, CheckOutThenUnCheckOut)
{
  // The un-check-out names the same version, so the issue I...-..5 is dropped, while title,
  // directory and description stay. Without it the issue would be kept, as the first row of the
  // next test shows.
  history("I...-..9", std::string(Check_out_13) + "UN-CHECK-OUT\tjdoe\t1.3\tOpen\t2024/01/05,11:00:00\n\n");
  Notes n = checkout("I...-..9", "1.3");
  EXPECT_EQ(n.result, 0);
  EXPECT_EQ(n.title, "Fix");
  // "!/src/app" loses its "!" and sets absolute to 1.
  EXPECT_EQ(n.dir, "/src/app");
  EXPECT_EQ(n.absolute, 1);
  EXPECT_EQ(n.issues, Lines{});
  EXPECT_EQ(n.desc, (Lines{"the parser drops", "the last line"})) << "AUDIT and NOTES lines are no description";
}

// Each row: a History file and what get_checkout_info gives for 1.3.
TEST_F(HistoryNotes, CheckOutNotes)
{
  struct Row {
    const char *name;
    std::string text;
    std::string dir; // "" for the base directory
    int absolute;
    std::string title;
    Lines issues;
    // An entry without description lines gives one empty string, not an empty list; without issues
    // the list is empty.
    Lines desc;
  };
  // A reader of lines of 2047 characters would take the end of this one
  // for a check-out entry of its own.
  const std::string long_desc = "#" + std::string(2046, 'd') + "CHECK-OUT\tjdoe\t1.3\tOpen";
  // An issue gives its first and third words joined by five blanks: "I..8  1.2   ++ISSUES++.hw
  // extra" becomes "I..8     ++ISSUES++.hw", a run of blanks counting as one gap. With two words
  // the second is used, with one nothing follows the blanks, and a line without words adds no
  // issue. In the long line, "#" and 2046 letters make 2047 characters, so a reader splitting
  // there would start a new line exactly at CHECK-OUT.
  const Row rows[] = {
      {"still checked out: the issues stay; no ! is a relative directory",
       "CHECK-OUT\tjdoe\t1.3\tOpen\tt\n##TITLE:  Fix\n##NOTES: CHECKED OUT TO: src/app\n##ISSUE:\tI...-..5 x Open\n\n",
       "src/app", 0, "Fix", {"I...-..5     Open"}, {""}},
      {"a read-only check-out counts",
       "CHECK-OUT-READONLY\tjdoe\t1.3\tOpen\tt\n##TITLE:  Look\n\n", "", 0, "Look", {}, {""}},
      {"issue words: first and third, else second, else nothing",
       "CHECK-OUT\tjdoe\t1.3\tOpen\tt\n##ISSUE:\tI..5 x Open\n##ISSUE:\tI..6 ++ISSUES++\n##ISSUE:\tI..7\n"
       "##ISSUE:\tI..8  1.2   ++ISSUES++.hw extra\n##ISSUE:\n##ISSUE:\t  \n\n",
       "", 0, "", {"I..5     Open", "I..6     ++ISSUES++", "I..7     ", "I..8     ++ISSUES++.hw"}, {""}},
      {"a title drops the description read before it",
       "CHECK-OUT\tjdoe\t1.3\tOpen\tt\n#early\n##TITLE:  T\n#late\n\n", "", 0, "T", {}, {"late"}},
      {"the last check-out of the version wins; other versions do not count",
       "CHECK-OUT\tjdoe\t1.3\tOpen\tt\n##TITLE:  A\n##NOTES: CHECKED OUT TO: !/a\n#a\n\n"
       "CHECK-OUT\tjdoe\t1.4\tOpen\tt\n##TITLE:  Other\n##NOTES: CHECKED OUT TO: !/other\n\n"
       "CHECK-POINT\tjdoe\t1.3\tOpen\tt\n##TITLE:  B\n\n"
       "CHECK-IN\tjdoe\t1.3\tOpen\tt\n##TITLE:  Not a check-out\n\n",
       "", 0, "B", {}, {""}},
      {"introduce-and-edit counts; un-check-out of another version does not",
       "INTRODUCE_AND_EDIT\tjdoe\t1.3\tNew\tt\n##ISSUE:\tI..1 1.3 ++ISSUES++\n\n"
       "UN-CHECK-OUT\tjdoe\t1.2\tNew\tt\n\n",
       "", 0, "", {"I..1     ++ISSUES++"}, {""}},
      {"a long line is one line: its end is not an entry",
       "CHECK-OUT\tjdoe\t1.3\tOpen\tt\n##TITLE:  Long\n" + long_desc + "\n\n",
       "", 0, "Long", {}, {std::string(2046, 'd') + "CHECK-OUT\tjdoe\t1.3\tOpen"}},
      {"a last line without its line end keeps its last character", "CHECK-OUT\tjdoe\t1.3\tOpen\tt\n##TITLE:  Fix",
       "", 0, "Fix", {}, {""}},
      {"lines shorter than their note's prefix",
       "CHECK-OUT\tjdoe\t1.3\tOpen\tt\n##TITLE:\n##NOTES: CHECKED OUT TO:\n#\n\n", "", 0, "", {}, {""}},
      {"an entry without its empty line ends at the next line, which it consumes",
       "CHECK-OUT\tjdoe\t1.3\tOpen\tt\n##ISSUE:\tI..2 x Open\nUN-CHECK-OUT\tjdoe\t1.3\tOpen\tt\n", "", 0, "",
       {"I..2     Open"}, {""}},
      {"the empty line ends the notes: the next entry is read",
       "CHECK-OUT\tjdoe\t1.3\tOpen\tt\n##ISSUE:\tI..2 x Open\n\nUN-CHECK-OUT\tjdoe\t1.3\tOpen\tt\n", "", 0, "", {},
       {""}},
      {"an entry with empty fields: the version is the third field",
       "CHECK-OUT\t\t1.3\t\tt\n##TITLE:  No user\n\n", "", 0, "No user", {}, {""}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Every row replaces the same item's file, so no entry of an earlier row is left to be read.
    history("I...-..1", row.text);
    Notes n = checkout("I...-..1", "1.3");
    EXPECT_EQ(n.result, 0);
    EXPECT_EQ(n.dir, row.dir.empty() ? base_ : row.dir);
    EXPECT_EQ(n.absolute, row.absolute);
    EXPECT_EQ(n.title, row.title);
    EXPECT_EQ(n.issues, row.issues);
    EXPECT_EQ(n.desc, row.desc);
  }
}

TEST_F(HistoryNotes, ChangeNotes)
{
  // Only the nine change actions with at least four fields count.
  const char *const changes[] = {"CHECK-IN",           "MERGE-CHECK-IN", "CHECK-POINT", "CHECK-OUT", "INTRODUCE",
                                 "INTRODUCE_AND_EDIT", "BRANCH",         "REVERT",      "PROMOTE"};
  // The first entry bears the action under test, and its title is the action's own name. The later
  // entries must be passed over: two are no change actions, one has three fields and one is of
  // version 1.5. If one counted, its title would show.
  for (const char *action : changes) {
    SCOPED_TRACE(action);
    history("f.c", std::string(action) + "\tjdoe\t1.4\tOpen\tt\n##TITLE:  " + action +
                       "\n##NOTES: CHECKED OUT TO: /w\n#why\n\n"
                       "EDIT_PROPS\tjdoe\t1.4\tOpen\tt\n##TITLE:  Props\n\n"
                       "CHECK-OUT-READONLY\tjdoe\t1.4\tOpen\tt\n##TITLE:  Read only\n\n"
                       "PROMOTE\tjdoe\t1.4\n##TITLE:  Three fields\n\n"
                       "CHECK-IN\tjdoe\t1.5\tOpen\tt\n##TITLE:  Next\n\n");
    Notes n = change("f.c", "1.4");
    EXPECT_EQ(n.result, 0);
    EXPECT_EQ(n.title, action);
    EXPECT_EQ(n.dir, "/w");
    // Without a "!" the directory is reported as not absolute, even though "/w" starts with a
    // slash.
    EXPECT_EQ(n.absolute, 0);
    EXPECT_EQ(n.desc, Lines{"why"});
  }
}

// An un-check-out, of any version, brings back the issues of the changes
// before the entry it undid.
TEST_F(HistoryNotes, UnCheckOutBringsBackIssues)
{
  history("f.c", "CHECK-IN\tjdoe\t1.3\tOpen\tt\n##ISSUE:\tI..1 1.3 ++ISSUES++\n\n"
                 "CHECK-OUT\tjdoe\t1.3\tOpen\tt\n##TITLE:  Try\n##ISSUE:\tI..2 1.3 ++ISSUES++\n\n");
  // Issues add up over the changes of one version: I..1 comes from the check-in and I..2 from the
  // check-out after it.
  EXPECT_EQ(change("f.c", "1.3").issues, (Lines{"I..1     ++ISSUES++", "I..2     ++ISSUES++"}));
  // The same two entries, now followed by an un-check-out of 9.9, a version the file has no other
  // entry for. It still takes I..2 away.
  history("f.c", "CHECK-IN\tjdoe\t1.3\tOpen\tt\n##ISSUE:\tI..1 1.3 ++ISSUES++\n\n"
                 "CHECK-OUT\tjdoe\t1.3\tOpen\tt\n##TITLE:  Try\n##ISSUE:\tI..2 1.3 ++ISSUES++\n\n"
                 "UN-CHECK-OUT\tjdoe\t9.9\tOpen\tt\n\n");
  Notes n = change("f.c", "1.3");
  EXPECT_EQ(n.issues, Lines{"I..1     ++ISSUES++"});
  // Only the issues go back; the title of the undone check-out stays.
  EXPECT_EQ(n.title, "Try");
}

TEST_F(HistoryNotes, MissingFileGivesDefaults)
{
  std::string path = std::string(qn_history_dir()) + "/I...-..4";
  // The conversions give both functions one type, which the braced list of the loop needs.
  for (Reader reader : {Reader(get_checkout_info), Reader(get_history_info)}) {
    Capture err(2);
    Notes n = read_notes(reader, "I...-..4", "1.1");
    EXPECT_EQ(err.text(), "ERROR IN OPEN OF: " + path + "\n");
    // The failure is told by the result and the message alone. The out-arguments are still filled,
    // so a caller can use and free them as after a good read.
    EXPECT_EQ(n.result, -1);
    EXPECT_EQ(n.dir, base_);
    EXPECT_EQ(n.absolute, 0);
    EXPECT_EQ(n.title, "");
    EXPECT_EQ(n.issues, Lines{});
    EXPECT_EQ(n.desc, Lines{""});
  }
}

// The History file is read through the file layer in the process's client
// mode: a program that is no remote GUI cannot read it in remote mode.
TEST_F(HistoryNotes, ReadInTheClientMode)
{
  history("f.c", Check_out_13);
  // The mode belongs to the whole process, so it is set back right after the read, before any
  // check, and later tests run in local mode.
  set_client_mode(QN_MODE_REMOTE);
  Capture err(2);
  Notes n = checkout("f.c", "1.3");
  set_client_mode(QN_MODE_LOCAL);
  // The message is searched for rather than compared whole, so other text on stderr does not
  // matter.
  EXPECT_NE(err.text().find("ERROR IN OPEN OF: " + std::string(qn_history_dir()) + "/f.c\n"), std::string::npos);
  EXPECT_EQ(n.title, "");
  // The same file reads well in local mode, so the failure above came from the mode and not from
  // the file.
  EXPECT_EQ(checkout("f.c", "1.3").title, "Fix");
}

TEST_F(HistoryNotes, OutArgumentsMayBeNull)
{
  // This file has a title, a directory, an issue and a description for 1.3, so the reader does
  // meet notes that it has nowhere to put.
  history("f.c", Check_out_13);
  char *title = nullptr;
  // Only the title is asked for; the null arguments around it must not keep it from being filled.
  EXPECT_EQ(get_checkout_info("f.c", "1.3", nullptr, nullptr, &title, nullptr, nullptr), 0);
  EXPECT_STREQ(title, "Fix");
  free(title);
  EXPECT_EQ(get_history_info("f.c", "1.3", nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

} // namespace
