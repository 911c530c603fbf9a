// The options table over real Options files of a temporary universe: the
// defaults and their result slots, the universe's file then the group's,
// validation with its exact messages, the value vectors, reloading, and
// broken files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_fixture.h"
#include "options_table.h"

using namespace model;

namespace {

// The eight text slots of a get_option vector joined by "|"; "<none>" when
// there is no vector. Slot 8 must be NULL.
std::string slots(const char *name)
{
  // The sentinel-free start is enough here: on a non-zero return no vector was handed out, so
  // there is nothing to free.
  char **v = nullptr;
  if (get_option(name, &v) != 0)
    return "<none>";
  std::string s;
  // Empty texts and NULL print differently, so an expected string also proves that unused slots
  // hold "" and not NULL. "AllowNoChange||*|||||" has seven bars: slot 0 is AllowNoChange, slot 2
  // is "*", and the other six are empty.
  for (int i = 0; i < 8; i++)
    s += (i ? "|" : "") + std::string(v[i] != nullptr ? v[i] : "<null>");
  if (v[8] != nullptr)
    s += "|<slot 8 set>";
  // The vector belongs to the caller of get_option and is released by its own function;
  // free_option_list in TearDown is for the loaded list.
  free_option_vals(&v);
  return s;
}

// A universe with one group and its Options files; the list is released at
// the end so that the leak checker sees only real leaks.
struct Options : ::testing::Test {
  // Must stay declared before group_dir, whose initializer calls it.
  Universe u;
  std::string group_dir = u.group("vgroup");

  void TearDown() override { free_option_list(); }

  void universe_file(const std::string &text) const
  {
    // Written by its full path because table_file serves the group's Tables directory, not the
    // universe's.
    qntest::write_file(u.u().universe + "/Tables/Options", text);
  }
  void group_file(const std::string &text) const { u.table_file("Options", text); }
  std::string group_path() const { return u.tables() + "/Options"; }

  // Loads the options; what went to the error output.
  std::string load() const
  {
    // The capture has to begin before the load. A test that ignores the returned text also drops
    // the messages, so the tests that care compare it, even with "".
    Capture err(2);
    LoadOptionsDB();
    return err.text();
  }
};

TEST_F(Options, DefaultsFillTheSlotsTheirFieldsName)
{
  // This test writes no Options file of its own, and a load with nothing to read must report no
  // error.
  EXPECT_EQ(load(), "");
  // A field's place on the line is not its slot number. MustHaveIssues has three fields that go to
  // slots 0, 3 and 4, while those of MustEnterCheckinDesc go to 0, 2 and 3.
  struct Row {
    const char *name;
    const char *slots;
  } rows[] = {
      {"FileCheckIn", "AllowNoChange||*|||||"},
      {"MustHaveIssues", "ALL|||*|*|||"},
      {"MustEnterCheckinDesc", "FALSE||*|*||||"},
      {"EmailOnIssueFieldChange", "||*|*||||"},
      {"EmailOnFileOperation", "ALL|||*||||"},
      {"IssueText2", "Writeable||*|*||||"},
      {"IssueTextTag1", "||*||*|||"},
      {"IssueTextTag2", "||*||*|||"},
      {"permitFileVersionRollback", "TRUE|||||||"},
      {"copyFileAttachForIssuesBeforeScripts", "FALSE|||||||"},
  };
  for (const Row &r : rows)
    EXPECT_EQ(slots(r.name), r.slots) << r.name;

  // The order is part of what is checked: validate_option_item reports a row by this index, and
  // later tests reach MustEnterCheckinDesc as Option_list[2] and IssueText1 as Option_list[6].
  const char *const order[] = {
      "FileCheckIn", "MustHaveIssues", "MustEnterCheckinDesc", "MustEnterCheckoutDesc", "EmailOnIssueFieldChange",
      "EmailOnFileOperation", "IssueText1", "IssueText1AnnotateMods", "IssueText2", "IssueText2AnnotateMods",
      "IssueTextTag1", "IssueTextTag2", "AutoDetectBinaryChars", "permitFileVersionRollback",
      "makeBackupOnRemoveAttach", "copyFileAttachForIssuesBeforeScripts",
  };
  ASSERT_NE(Option_list, nullptr);
  // The list carries no count; a NULL entry ends it.
  int n = 0;
  while (Option_list[n] != nullptr)
    n++;
  // An assertion rather than an expectation, because the loop below would read past the NULL entry
  // of a shorter list.
  ASSERT_EQ(n, 16);
  for (int i = 0; i < 16; i++)
    EXPECT_STREQ(Option_list[i]->option_name, order[i]);
}

TEST_F(Options, GroupFileOverridesTheUniverseFieldByField)
{
  universe_file("# site defaults\n"
                "MustEnterCheckinDesc\tTRUE\talice, bob\topen\n"
                "FileCheckIn\tMustChange\t%dev\n"
                "IssueText1\tReadonly\n");
  // A run of tabs counts as one separator. The three tabs before FALSE therefore still put it in
  // the first field, and AppendOnly, %lead and "closed, done" fill three fields in a row. Lines
  // starting with "!" or "#" are skipped, even with an option name right behind the sign.
  group_file("! written by hand\n"
             "\n"
             "MustEnterCheckinDesc\t\t\tFALSE\n"
             "#FileCheckIn\tWarnIfNoChange\n"
             "!FileCheckIn\tWarnIfNoChange\n"
             "IssueText1\tAppendOnly\t\t%lead\t\tclosed, done\n");
  EXPECT_EQ(load(), "");
  // Only the first value comes from the group; the two fields its line does not reach keep the
  // universe's "alice, bob" and "open".
  EXPECT_EQ(slots("MustEnterCheckinDesc"), "FALSE||alice, bob|open||||");
  EXPECT_EQ(slots("FileCheckIn"), "MustChange||%dev|||||");
  EXPECT_EQ(slots("IssueText1"), "AppendOnly||%lead|closed, done||||");
}

TEST_F(Options, ValidationAcceptsOrRefusesWithTheExactMessage)
{
  const std::string file = "/u/Options";
  // The rows come in pairs around a limit where there is one: FileCheckIn's text field takes the 7
  // characters of 1234567 and refuses the 8 of 12345678. In "CHECKIN,CHECK IN,BOGUS" the message
  // names CHECK, because CHECK IN is no choice of MustHaveIssues, and BOGUS is not reported.
  struct Row {
    const char *name;
    std::string line;
    int valid;
    int row;
    std::string message;
  } rows[] = {
      {"toggle in lower case", "MustEnterCheckinDesc\ttrue", 1, 2, ""},
      {"pick-any with comma and blank", "MustHaveIssues\tCHECKIN, BRANCH", 1, 1, ""},
      {"pick-any choice holding a blank", "EmailOnFileOperation\tCHECK IN,PROMOTE  CHECK OUT", 1, 5, ""},
      {"name alone", "FileCheckIn", 1, 0, ""},
      {"length at the limit", "FileCheckIn\tMustChange\t1234567", 1, 0, ""},
      {"values past the fields are not checked", "permitFileVersionRollback\tFALSE\tanything\tat all", 1, 13,
       ""},
      {"name in another case", "filecheckin\tMustChange", 0, -1,
       // The log shows a tab of the file's line as a blank.
       "validate_option_item() - Unknown option 'filecheckin MustChange' on line 7 in /u/Options\n"
       "If the entry looks correct, make sure the fields are TAB separated.\n"},
      {"fields separated by blanks", "FileCheckIn MustChange", 0, -1,
       "validate_option_item() - Unknown option 'FileCheckIn MustChange' on line 7 in /u/Options\n"
       "If the entry looks correct, make sure the fields are TAB separated.\n"},
      {"pick-one value not a choice", "FileCheckIn\tmustchange\t*", 0, -1,
       "Option FileCheckIn has an illegal value of mustchange (line 7 in /u/Options).\n"},
      {"first bad token of a pick-any value", "MustHaveIssues\tCHECKIN,CHECK IN,BOGUS", 0, -1,
       "Option MustHaveIssues has an illegal value of CHECK (line 7 in /u/Options).\n"},
      {"text over its length", "FileCheckIn\tMustChange\t12345678", 0, -1,
       "Option FileCheckIn has a length which is too long on line 7 in /u/Options"},
      {"toggle neither TRUE nor FALSE", "IssueText2AnnotateMods\tyes", 0, -1,
       "Option IssueText2AnnotateMods must have a value of TRUE or FALSE (line 7 in /u/Options).\n"},
      {"line over 1023 characters", "AutoDetectBinaryChars\t" + std::string(1002, '9'), 0, -1,
       "validate_option_item() - Line 7 in /u/Options is longer than 1023 characters.\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    // Starts at -1, the value refused lines expect, so a row number written for a bad line would
    // show up.
    int row = -1;
    Capture err(2);
    EXPECT_EQ(validate_option_item(r.line.c_str(), 7, file.c_str(), &row), r.valid);
    EXPECT_EQ(err.text(), r.message);
    EXPECT_EQ(row, r.row);
  }
  // The longest line allowed still passes.
  std::string longest = "AutoDetectBinaryChars\t" + std::string(1001, '9');
  // The name has 21 characters and the tab makes 22, so 1001 digits give 1023; the refused row
  // above has 1002 digits and 1024 characters.
  ASSERT_EQ(longest.size(), 1023u);
  // The row pointer is optional: NULL asks for the verdict alone.
  EXPECT_EQ(validate_option_item(longest.c_str(), 1, file.c_str(), nullptr), 1);
}

TEST_F(Options, BadLinesStoreNoneOfTheirValues)
{
  // Gives the group's first line something to replace: alice and open must turn into bob and
  // closed.
  universe_file("MustEnterCheckinDesc\tTRUE\talice\topen\n");
  // Lines 2 and 7 are bad after good values; later good lines win.
  group_file("MustEnterCheckinDesc\tFALSE\tbob\tclosed\tfourth\tfifth\tsixth\n"
             "FileCheckIn\tMustChange\tverylongname\n"
             "MustHaveIssues\tCHECKIN\t*\t*\n"
             "MustHaveIssues\tCHECKOUT\topen\tFIXED, BROKEN\n"
             "IssueText1\tAppendOnly\tcarol\n"
             "IssueText1\tWriteable\tdave\tany\textra\n"
             "IssueText1\tNoSuchMode\terin\n");
  std::string err = load();
  EXPECT_EQ(err, "Option FileCheckIn has a length which is too long on line 2 in " + group_path() +
                     "Option IssueText1 has an illegal value of NoSuchMode (line 7 in " + group_path() + ").\n");
  EXPECT_EQ(slots("MustEnterCheckinDesc"), "FALSE||bob|closed||||");
  // MustChange is valid by itself, but "verylongname" on the same line is over the limit of 7, so
  // the whole line is dropped and the default stays.
  EXPECT_EQ(slots("FileCheckIn"), "AllowNoChange||*|||||");
  EXPECT_EQ(slots("MustHaveIssues"), "CHECKOUT|||open|FIXED, BROKEN|||");
  EXPECT_EQ(slots("IssueText1"), "Writeable||dave|any||||");
  // A line with more values than fields keeps only the fields' values.
  ASSERT_NE(Option_list, nullptr);
  // Index 3 is the first place past the three fields, where "fourth" or "extra" would have landed.
  EXPECT_EQ(Option_list[2]->field_val[3], nullptr);
  EXPECT_EQ(Option_list[6]->field_val[3], nullptr);
}

TEST_F(Options, ManyValuesOnOneLineStoreOnlyTheFields)
{
  // With the 20 added below, the line carries 23 values for an option of three fields.
  std::string line = "MustEnterCheckinDesc\tTRUE\tfrank\tstaged";
  for (int i = 0; i < 20; i++)
    line += "\tv" + std::to_string(i);
  group_file(line + "\n");
  EXPECT_EQ(load(), "");
  EXPECT_EQ(slots("MustEnterCheckinDesc"), "TRUE||frank|staged||||");
  for (int f = 3; f < 8; f++)
    EXPECT_EQ(Option_list[2]->field_val[f], nullptr);
}

TEST_F(Options, NoVectorBeforeLoadingOrForAnUnknownName)
{
  // Puts the process in the unloaded state whatever ran before it; TearDown calls this once more,
  // so it must bear repeated calls.
  free_option_list();
  // The pointer holds its own address, a value that is neither NULL nor a real vector. It is only
  // compared, never followed, and shows that a failed get_option leaves the caller's pointer
  // untouched.
  char **sentinel = reinterpret_cast<char **>(&sentinel);
  char **v = sentinel;
  EXPECT_EQ(get_option("FileCheckIn", &v), 1);
  EXPECT_EQ(v, sentinel);

  load();
  // Names match by exact case, so a small first letter makes the option unknown.
  EXPECT_EQ(get_option("fileCheckIn", &v), 1);
  EXPECT_EQ(get_option("NoSuchOption", &v), 1);
  EXPECT_EQ(v, sentinel);

  v = nullptr;
  ASSERT_EQ(get_option("FileCheckIn", &v), 0);
  ASSERT_NE(v, nullptr);
  free_option_vals(&v);
  EXPECT_EQ(v, nullptr);
  // A cleared pointer may be freed again without harm.
  free_option_vals(&v);
}

TEST_F(Options, ReloadingStartsAgainFromTheDefaults)
{
  universe_file("IssueText2\tReadonly\tgina\n");
  group_file("FileCheckIn\tWarnIfNoChange\n");
  load();
  EXPECT_EQ(slots("FileCheckIn"), "WarnIfNoChange||*|||||");
  EXPECT_EQ(slots("IssueText2"), "Readonly||gina|*||||");

  // The group file now holds only a comment, and the universe's line below loses its second value.
  // WarnIfNoChange and gina must both disappear, which they would not if a load wrote over the old
  // values.
  group_file("# emptied\n");
  qntest::write_file(u.u().universe + "/Tables/Options", "IssueText2\tReadonly\n");
  load();
  EXPECT_EQ(slots("FileCheckIn"), "AllowNoChange||*|||||");
  EXPECT_EQ(slots("IssueText2"), "Readonly||*|*||||");
}

TEST_F(Options, BrokenFilesAreReportedAndLoadingGoesOn)
{
  // The tail of an over-long line reads as a line of its own if the line
  // is cut: it must not take effect.
  std::string long_line = "AutoDetectBinaryChars\t" + std::string(1001, '7') + "FileCheckIn\tMustChange";
  // The last line ends in a carriage return with no newline after it, and its value must still
  // load as plain FALSE.
  universe_file("IssueText1\tReadonly\n" + long_line +
                "\n"
                "MustEnterCheckoutDesc\tTRUE\thank\r\n"
                "IssueText2\tReadonly\r\n"
                "makeBackupOnRemoveAttach\tFALSE\r");
  std::string err = load();
  std::string universe_options = u.u().universe + "/Tables/Options";
  EXPECT_EQ(err, "validate_option_item() - Line 2 in " + universe_options + " is longer than 1023 characters.\n");
  EXPECT_EQ(slots("FileCheckIn"), "AllowNoChange||*|||||");
  // Not one digit of the refused line is kept; this option's default is empty.
  EXPECT_EQ(slots("AutoDetectBinaryChars"), "|||||||");
  EXPECT_EQ(slots("IssueText1"), "Readonly||*|*||||");
  // A carriage return before the newline belongs to the line end.
  EXPECT_EQ(slots("MustEnterCheckoutDesc"), "TRUE||hank|*||||");
  // A carriage return left on the value would make it something other than Readonly, which is a
  // pick-one choice, and the line would be refused.
  EXPECT_EQ(slots("IssueText2"), "Readonly||*|*||||");
  EXPECT_EQ(slots("makeBackupOnRemoveAttach"), "FALSE|||||||");
}

TEST_F(Options, AGroupFileThatIsADirectoryIsReported)
{
  universe_file("FileCheckIn\tMustChange\n");
  // A directory in the file's place exists but cannot be read as a file, unlike a missing file,
  // which is passed over silently.
  qntest::make_dirs(group_path());
  std::string err = load();
  EXPECT_EQ(err, "include_options(): Cannot read " + group_path() + "; its options are not applied.\n");
  // The universe's file is applied before the group's, so its value outlives the failure.
  EXPECT_EQ(slots("FileCheckIn"), "MustChange||*|||||");
}

} // namespace
