// The server's file-id table against its Mapping file, without a server:
// bad lines at load, moving one entry through a new file, appending after a
// line someone left without its newline, and the names of the new files.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "connection_table.h"
#include "file_ids.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

// The error text the unit gives its client; the server keeps it per
// connection.
std::string &Errors = *new std::string;

} // namespace

void append_error_string(const char *text)
{
  Errors += text != nullptr ? text : "";
}

namespace {

class MappingFile : public ::testing::Test {
 protected:
  void SetUp() override
  {
    universe = dir.file("u");
    make_dirs(universe + "/DOMAIN_01/g/Info");
    setenv("QUARN_UNIVERSE_DIR", universe.c_str(), 1);
    setenv("QUARN_HOME", dir.path().c_str(), 1);
    setenv("QUARN_LICENSE_DIR", dir.path().c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    mapping = universe + "/Mapping";
    Errors.clear();
  }
  // Loads the table from a Mapping holding the text; what the load said.
  std::string load(const std::string &text)
  {
    write_file(mapping, text, 0444);
    testing::internal::CaptureStderr();
    load_file_id_table();
    return testing::internal::GetCapturedStderr();
  }
  std::pair<std::string, std::string> entry(int id)
  {
    char *group = nullptr, *name = nullptr;
    if (get_file_id_info(id, &group, &name) != 0)
      return {"<none>", "<none>"};
    std::pair<std::string, std::string> e{group, name};
    free(group);
    free(name);
    return e;
  }
  // The names in the universe directory besides DOMAIN_01.
  std::vector<std::string> universe_files()
  {
    std::vector<std::string> names;
    DIR *d = opendir(universe.c_str());
    while (dirent *e = d != nullptr ? readdir(d) : nullptr)
      if (e->d_name[0] != '.' && std::string(e->d_name) != "DOMAIN_01")
        names.push_back(e->d_name);
    if (d != nullptr)
      closedir(d);
    return names;
  }
  mode_t mapping_mode()
  {
    struct stat st;
    return stat(mapping.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }
  // A new item of group g with the id.
  file_summary_t *item(const std::string &name, int id)
  {
    auto *it = static_cast<file_summary_t *>(qn_calloc(1, sizeof(file_summary_t)));
    it->filename = qn_strdup(name.c_str());
    it->id = id;
    made.push_back(it);
    return it;
  }
  void TearDown() override
  {
    for (file_summary_t *it : made)
      qn_free_summary_item(nullptr, it);
  }

  TempDir dir;
  std::string universe, mapping;
  std::vector<file_summary_t *> made;
};

const char Plain[] = "# kept by hand\n"
                     "000000001\tg\ta.c\n"
                     "\n"
                     "000000002\tg\tsub/b.c\n"
                     "7\tg\tshort.c\n"
                     "000000003\th\n";

} // namespace

// Each bad line is reported with its number and makes no entry; the entry
// after it is still found, the line stays in the file, and its id is handed
// out to nobody else.
TEST_F(MappingFile, BadLinesAreReportedAndKept)
{
  struct Case {
    const char *name;
    std::string line;
    std::string report; // after "load_file_id_table(): "
    int new_id;         // the id the next new item gets
  } cases[] = {
      {"no group", "000000011", "ERROR in group entry.  Line 2 of ", 15},
      {"empty group", "000000011\t\tx.c", "ERROR in group entry.  Line 2 of ", 15},
      {"no name", "000000011\tg", "ERROR in name entry.  Line 2 of ", 15},
      {"empty name", "000000011\tg\t", "ERROR in name entry.  Line 2 of ", 15},
      {"an id with letters", "00000001x\tg\tx.c", "ERROR in id entry.  Line 2 of ", 15},
      {"a negative id", "-000000011\tg\tx.c", "ERROR in id entry.  Line 2 of ", 15},
      {"an id past the largest", "4294967296\tg\tx.c", "ERROR in id entry.  Line 2 of ", 15},
      {"2,000 characters", "000000020\tg\t" + std::string(1987, 'x'),
       "ERROR line longer than 1022 characters.  Line 2 of ", 21},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Errors.clear();
    const std::string text = "000000014\tg\tfirst.c\n" + c.line + "\n000000012\tg\tlater.c\n";
    std::string said = load(text);
    EXPECT_NE(said.find("load_file_id_table(): " + c.report + mapping + "\n"), std::string::npos) << said;
    EXPECT_EQ(entry(12), std::make_pair(std::string("g"), std::string("later.c")));
    EXPECT_EQ(entry(14), std::make_pair(std::string("g"), std::string("first.c")));
    EXPECT_EQ(read_file(mapping), text);

    file_summary_t *fresh = item("new.c", 0);
    ASSERT_EQ(append_id(fresh, "g"), 0) << Errors;
    EXPECT_EQ(fresh->id, c.new_id);
    char line[64];
    snprintf(line, sizeof line, "%09d\tg\tnew.c\n", c.new_id);
    EXPECT_EQ(read_file(mapping), text + line);
  }
}

// A last line without its newline is a write that never ended: it is
// reported, dropped, and the file rewritten without it; the bad lines stay,
// comments go.
TEST_F(MappingFile, TornLastLineIsDropped)
{
  std::string said = load(std::string(Plain) + "000000009\tg\tto");
  EXPECT_NE(said.find("load_file_id_table(): ERROR no newline at the end of line 7 of " + mapping), std::string::npos)
      << said;
  EXPECT_NE(said.find("Rewriting the mapping file...\n"), std::string::npos);
  EXPECT_EQ(read_file(mapping), "000000001\tg\ta.c\n000000002\tg\tsub/b.c\n000000007\tg\tshort.c\n000000003\th\n");
  EXPECT_EQ(mapping_mode(), 0444u);
  EXPECT_EQ(entry(9).first, "<none>");
  EXPECT_EQ(universe_files(), std::vector<std::string>{"Mapping"});
}

TEST_F(MappingFile, RenameMovesOneEntry)
{
  load(Plain);
  EXPECT_EQ(rename_id(2, "g/Archive/Delete", "sub/b.c.1700000000", 0), 0);
  EXPECT_EQ(read_file(mapping), "000000001\tg\ta.c\n"
                                "000000002\tg/Archive/Delete\tsub/b.c.1700000000\n"
                                "000000007\tg\tshort.c\n"
                                "000000003\th\n");
  EXPECT_EQ(mapping_mode(), 0444u);
  EXPECT_EQ(entry(2), std::make_pair(std::string("g/Archive/Delete"), std::string("sub/b.c.1700000000")));
  EXPECT_EQ(universe_files(), std::vector<std::string>{"Mapping"});

  // The table follows the file: the old name is free, the new one taken.
  file_summary_t *again = item("sub/b.c", 0);
  ASSERT_EQ(append_id(again, "g"), 0);
  EXPECT_EQ(again->id, 8);
  file_summary_t *moved = item("sub/b.c.1700000000", 0);
  ASSERT_EQ(append_id(moved, "g/Archive/Delete"), 0);
  EXPECT_EQ(moved->id, 2);
}

// A rename that cannot happen leaves every entry where it was; only a
// rewrite drops comments and empty lines.
TEST_F(MappingFile, RefusedRenamesKeepTheEntries)
{
  const std::string rewritten = "000000001\tg\ta.c\n000000002\tg\tsub/b.c\n000000007\tg\tshort.c\n000000003\th\n";
  write_file(universe + "/DOMAIN_01/g/Info/taken.c", "x");
  struct Case {
    const char *name;
    int id;
    std::string group, new_name;
    int move;
    int result;
    std::string file; // the Mapping afterwards
    std::string said; // on the error output
    std::string error_text;
  } cases[] = {
      {"an id no line has", 4, "g", "z.c", 0, -1, rewritten, "", ""},
      {"an Info file under the new name", 1, "g", "taken.c", 0, 1, Plain,
       "rename_id(): File " + universe + "/DOMAIN_01/g/Info/taken.c already exists in the database\n", ""},
      {"a tab in the new name", 1, "g", "a\tb.c", 0, 4, Plain, "cannot be held on one line", ""},
      {"a newline in the new name", 1, "g", "a\n000000009\tg\tb.c", 0, 4, Plain, "cannot be held on one line", ""},
      {"a line over 1022 characters", 1, "g", std::string(1011, 'n'), 0, 4, Plain, "cannot be held on one line", ""},
      {"files that cannot be moved", 1, "g", "z.c", 1, -1, rewritten, "",
       "rename_id(): ERROR during rename of file a.c in folder g\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    load(Plain);
    Errors.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(rename_id(c.id, c.group.c_str(), c.new_name.c_str(), c.move), c.result);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(mapping), c.file);
    EXPECT_EQ(mapping_mode(), 0444u);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_NE(Errors.find(c.error_text), std::string::npos) << Errors;
    EXPECT_EQ(entry(1), std::make_pair(std::string("g"), std::string("a.c")));
    EXPECT_EQ(universe_files(), std::vector<std::string>{"Mapping"});
  }
}

// A new line never joins a line left without its newline.
TEST_F(MappingFile, AppendAfterAnUnendedLine)
{
  load("000000005\tg\ta.c\n");
  write_file(mapping, "000000005\tg\ta.c\n000000004\tg\thalf", 0444);
  file_summary_t *fresh = item("n.c", 0);
  ASSERT_EQ(append_id(fresh, "g"), 0);
  EXPECT_EQ(fresh->id, 6);
  EXPECT_EQ(read_file(mapping), "000000005\tg\ta.c\n000000004\tg\thalf\n000000006\tg\tn.c\n");
  EXPECT_EQ(mapping_mode(), 0444u);
}

// The new files are named after the process and a number that runs from 1
// to 100000 and starts again.
TEST_F(MappingFile, CopyNumberWraps)
{
  const std::string prefix = mapping + "." + std::to_string(getpid()) + ".";
  std::string path;
  for (int i = 0; i < 100000 && path != prefix + "100000"; i++)
    path = next_mapping_copy_path();
  ASSERT_EQ(path, prefix + "100000");
  EXPECT_EQ(next_mapping_copy_path(), prefix + "1");
  EXPECT_EQ(next_mapping_copy_path(), prefix + "2");
}
