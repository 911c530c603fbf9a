// History records, descriptions, issue names typed by users, folder names
// and removed items' summaries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client_server.h"
#include "history_record.h"
#include "item_names.h"
#include "model_fixture.h"

namespace {

// Calls the history and item-name functions directly in the test process and compares their
// results with literal strings. `record` turns the null-terminated array that `update_history`
// allocates into a vector and releases the array, so the tables can hold results as plain values.
// The other tests check description marks, folder-name characters, issue numbers and the summary
// of a removed item. The functions hand back allocated memory in several places, and the tests
// release it themselves.
std::vector<std::string> record(int action, const char *title, const char *state, const char *version,
                                const char *desc, const char *notes)
{
  char **r = nullptr;
  update_history(action, title, state, version, desc, notes, &r);
  std::vector<std::string> out;
  // The loop copies each string before the array is released below, and it accepts a null array as
  // an empty record.
  for (char **p = r; p != nullptr && *p != nullptr; p++)
    out.push_back(*p);
  qn_free_string_array(r);
  return out;
}

TEST(HistoryRecord, Records)
{
  // The user name becomes the second field of the action line. It has to be set before the table,
  // because the `record` calls run while `rows` is being initialised.
  setenv("USER", "jdoe", 1);
  using V = std::vector<std::string>;
  struct Row {
    const char *name;
    V got, want;
  };
  // A record is the action line (action, user, version, state, parted by tabs), then the title,
  // the notes and the description, although the description is passed before the notes. Tabs and
  // line breaks inside title, state or version turn into blanks, as "Op\ten" becomes "Op en", so
  // the line keeps its four fields.
  const Row rows[] = {
      {"check-in", record(10, "Fix", "Open", "1.2", nullptr, nullptr),
       V{"CHECK-IN\tjdoe\t1.2\tOpen", "##TITLE:  Fix"}},
      {"actions the client adds to the common ones", record(18, "b", "", "1.2.1.1", nullptr, nullptr),
       V{"BRANCH\tjdoe\t1.2.1.1\t", "##TITLE:  b"}},
      {"terminate, rename, remove, bump, promote",
       V{record(24, "", "", "", nullptr, nullptr)[0], record(34, "", "", "", nullptr, nullptr)[0],
         record(35, "", "", "", nullptr, nullptr)[0], record(37, "", "", "", nullptr, nullptr)[0],
         record(23, "", "", "", nullptr, nullptr)[0]},
       V{"TERMINATE_BRANCH\tjdoe\t\t", "RENAME\tjdoe\t\t", "REMOVE\tjdoe\t\t", "BUMP\tjdoe\t\t",
         "PROMOTE\tjdoe\t\t"}},
      // The name of an unknown code ends in a line break, which would
      // split the History line: it becomes a blank.
      {"unknown code", record(36, "t", "Open", "1.1", nullptr, nullptr),
       V{"BOGUS ACTION: 36 \tjdoe\t1.1\tOpen", "##TITLE:  t"}},
      {"values that would split a line", record(11, "two\nlines\tand tab", "Op\ten", "1.1\r", nullptr, nullptr),
       V{"CHECK-OUT\tjdoe\t1.1 \tOp en", "##TITLE:  two lines and tab"}},
      {"notes keep their own lines", record(18, "t", "s", "1.3", nullptr, "Created\n##E-MAIL by bob"),
       V{"BRANCH\tjdoe\t1.3\ts", "##TITLE:  t", "##NOTES: Created\n##E-MAIL by bob"}},
      {"audit notes", record(15, "t", "s", "1.3", nullptr, "##undone#x##AUDIT 1.4 by bob"),
       V{"UN-CHECK-OUT\tjdoe\t1.3\ts", "##TITLE:  t", "##NOTES: undone", "##AUDIT 1.4 by bob"}},
      {"description last", record(13, "t", "s", "1.1", "x\n\ny", "n"),
       V{"INTRODUCE\tjdoe\t1.1\ts", "##TITLE:  t", "##NOTES: n", "#x\n#\n#y"}},
      {"an empty description adds nothing", record(13, "t", "s", "1.1", "", nullptr),
       V{"INTRODUCE\tjdoe\t1.1\ts", "##TITLE:  t"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.got, row.want);
  }
}

TEST(HistoryRecord, AdjustDescription)
{
  const std::string a50(50, 'a');
  struct Row {
    const char *name;
    std::string text;
    const char *want; // nullptr: no text
  };
  const std::string long_word(60, 'w');
  // The first blank after 50 characters turns into a line break, and every output line gets a
  // leading "#". With 50 letters the blank is character 51 and breaks; with 49 it is character 50
  // and stays. The first three rows hold no expected text, since theirs is put together in the
  // checks below.
  const Row rows[] = {
      {"no blank, no break", long_word, nullptr},
      {"the blank after the 50th character breaks", a50 + " b c", nullptr},
      {"a blank at the 50th character stays", std::string(49, 'a') + " b", nullptr},
      {"empty lines get their mark", "x\n\ny", "#x\n#\n#y"},
      {"no mark after a final line end", "x\n", "#x\n"},
      {"empty", "", nullptr},
  };
  // A null result is mapped to "(none)" because a `std::string` must not be built from a null
  // pointer. The returned text belongs to the caller and is released with `free`.
  auto adjusted = [](const std::string &text) {
    char *r = adjust_description(text.c_str());
    std::string out = r != nullptr ? r : "(none)";
    free(r);
    return out;
  };
  // The rows are addressed by position, so a row inserted in the table shifts these checks.
  EXPECT_EQ(adjusted(rows[0].text), "#" + long_word);
  EXPECT_EQ(adjusted(rows[1].text), "#" + a50 + "\n#b c");
  EXPECT_EQ(adjusted(rows[2].text), "#" + std::string(49, 'a') + " b");
  EXPECT_EQ(adjusted(rows[3].text), rows[3].want);
  EXPECT_EQ(adjusted(rows[4].text), rows[4].want);
  EXPECT_EQ(adjusted(rows[5].text), "(none)");
  // Null input needs a direct call, since `adjusted` takes a `std::string`. It gives null, just as
  // empty text does.
  char *none = adjust_description(nullptr);
  EXPECT_EQ(none, nullptr);
}

TEST(ItemNames, FolderNames)
{
  int index = -1;
  const char *good = "src/lib_2-x.y:+#$@ z";
  EXPECT_EQ(validate_folder_name(good, static_cast<int>(strlen(good)), &index), 1);
  const char *bad = "src/lib (old)";
  EXPECT_EQ(validate_folder_name(bad, static_cast<int>(strlen(bad)), &index), 0);
  // The index counts from zero: "src/lib" fills 0 to 6, the accepted blank is 7 and the
  // parenthesis is 8.
  EXPECT_EQ(index, 8);
  for (const char *c : {"a;b", "a'b", "a\tb", "a*b", "a\\b"}) {
    SCOPED_TRACE(c);
    // Reset for every name, so that an index left by the name before cannot satisfy the check.
    index = -1;
    EXPECT_EQ(validate_folder_name(c, 3, &index), 0);
    EXPECT_EQ(index, 1);
  }
}

TEST(ItemNames, IssueNames)
{
  model::Universe u;
  u.group("++ISSUES++.Ops");
  // This table gives the group its own letter: names in it start with Q, while those of the plain
  // group start with I.
  qntest::write_file(qn_domain_dir() + std::string("/++ISSUES++.Ops/Tables/Prefix"), "Q\n");
  struct Row {
    const char *text;
    const char *group;
    const char *want;
  };
  // A number is set right-aligned in six places, filled with dots and parted by a dash before the
  // last three: 12 becomes "I...-.12" and 1234 becomes "Q..1-234". Seven digits do not fit and
  // zero is no issue, so both give an empty name. In the long rows the 7 counts while it is still
  // read; one more zero in front pushes it out and leaves zero.
  const Row rows[] = {
      {"12", "++ISSUES++", "I...-.12"},
      {"I.12-345", "++ISSUES++", "I.12-345"},
      {"1234", "++ISSUES++.Ops", "Q..1-234"},
      {"999999", "++ISSUES++", "I999-999"},
      {"1000000", "++ISSUES++", ""},
      {"0", "++ISSUES++", ""},
      {"abc", "++ISSUES++", ""},
      {"000000000000000000000000000007", "++ISSUES++", "I...-..7"},
      {"0000000000000000000000000000007", "++ISSUES++", ""}, // the 31st digit is not read
      {"99999999999999999999999999999999999", "++ISSUES++", ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.text);
    // A refused text yields an empty string and not null, and the caller frees the result in both
    // cases.
    char *name = issue_name(row.text, row.group);
    EXPECT_STREQ(name, row.want);
    free(name);
  }
}

TEST(ItemNames, DeletedItems)
{
  model::Universe u;
  std::string g = u.group("G");
  // The Info file of a removed item lies under the group's Delete area, at the path the item had
  // in the group.
  qntest::write_file(g + "/Archive/Delete/Info/src/x.c", "LATEST_VERSION\t1.7\nOWNER\tbob\n");
  file_summary_t *item = nullptr;
  ASSERT_EQ(get_deleted_info("src/x.c", &item, nullptr, 0), 0);
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->filename, "src/x.c");
  EXPECT_STREQ(item->latest_version, "1.7");
  EXPECT_EQ(item->level, 1);
  // The stored key must equal a freshly made one for the same name.
  char *key = sortname("src/x.c");
  EXPECT_STREQ(item->sortname, key);
  free(key);
  qn_free_summary_item(nullptr, item);

  // Descriptor 2 is standard error. The failing lookup has to leave the pointer null and name the
  // item in its message.
  model::Capture err(2);
  file_summary_t *none = nullptr;
  EXPECT_NE(get_deleted_info("src/y.c", &none, nullptr, 0), 0);
  EXPECT_EQ(none, nullptr);
  EXPECT_NE(err.text().find("src/y.c"), std::string::npos);
}

} // namespace
