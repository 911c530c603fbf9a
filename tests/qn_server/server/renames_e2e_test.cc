// Renames of items and folders through the real central server, with real
// SCCS archives moved by the real version-store tool (recorded on the way):
// the files, the archive, the binary copies and the ids move; the group
// holds the old name terminated and the new one live; refusals and failures
// leave everything where it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "archive_group.h"

using namespace itemtest;

namespace {

class Renames : public ArchiveGroup {
 protected:
  void SetUp() override
  {
    ArchiveGroup::SetUp();
    item("a.c", 12, "OLD\n\n");
    write_file(src + "/Archive/BINARY/a.c@1.1.Z", "bin 1.1");
    write_file(src + "/Archive/BINARY/a.c@1.2.Z", "bin 1.2");
    write_file(src + "/Archive/BINARY/a.cc@1.1.Z", "another item's");
    folder("a");
    item("a/x", 20);
    folder("a/c");
    item("a/c/y", 21);
    write_file(src + "/Info/a/gone", info_with(now - 50, 22, "IS_TERMINATED\t1\n"));
    write_file(src + "/Archive/BINARY/a/x@1.1.Z", "bin x");
    folder("ab");
    item("ab/z", 23);
    item("co.c", 30, "", "CHECKED_OUT\t1\nOWNER\t\tann\n");
    folder("busy");
    item("busy/ok.c", 31);
    item("busy/co.c", 32, "", "CHECKED_OUT\t1\nOWNER\t\tbob\n");
    item("taken.c", 33);
    item("ended.c", 34, "OLD\n\n", "IS_TERMINATED\t1\n");
    start();
  }
};

} // namespace

TEST_F(Renames, FileMovesWithArchiveCopiesAndId)
{
  auto a = client(), other = client();
  Items before = a->since();
  auto [sec, inc] = last_stamp(before);
  const std::string prs_before = run({"sccs", "prs", sfile("a.c")}, Env()).out;

  EXPECT_EQ(rename(*a, "a.c", "b.c"), std::make_pair(0, 1)) << a->errors();
  EXPECT_EQ(tool_lines(), "[-d][" + src + "/Archive][-n][b.c][ren][a.c]\n");
  EXPECT_FALSE(file_exists(src + "/Info/a.c"));
  EXPECT_FALSE(file_exists(src + "/History/a.c"));
  EXPECT_FALSE(file_exists(sfile("a.c")));
  ASSERT_TRUE(file_exists(sfile("b.c")));
  EXPECT_TRUE(val(sfile("b.c")));
  const std::string prs_after = run({"sccs", "prs", sfile("b.c")}, Env()).out;
  EXPECT_EQ(prs_after.substr(prs_after.find('\n')), prs_before.substr(prs_before.find('\n')));
  // The binary copies follow; another item's stay.
  EXPECT_EQ(read_file(src + "/Archive/BINARY/b.c@1.1.Z"), "bin 1.1");
  EXPECT_EQ(read_file(src + "/Archive/BINARY/b.c@1.2.Z"), "bin 1.2");
  EXPECT_FALSE(file_exists(src + "/Archive/BINARY/a.c@1.1.Z"));
  EXPECT_TRUE(file_exists(src + "/Archive/BINARY/a.cc@1.1.Z"));

  // History keeps the old entries and ends with the rename; Info is new.
  const std::string hist = read_file(src + "/History/b.c");
  EXPECT_EQ(hist.rfind("OLD\n\nRENAME\ttester\t1.1\ta.c\t", 0), 0u) << hist;
  EXPECT_EQ(hist.substr(hist.size() - 2), "\n\n");
  EXPECT_NE(read_file(src + "/Info/b.c").find("FILE_ID\t\t000000012\n"), std::string::npos);
  EXPECT_EQ(id_info(*a, 12), std::make_pair(std::string("src"), std::string("b.c")));
  EXPECT_NE(read_file(rig.universe + "/Mapping").find("000000012\tsrc\tb.c\n"), std::string::npos);

  // Both names come with one stamp: the old one terminated.
  Items changed = other->since(sec, inc);
  ASSERT_EQ(changed.size(), 2);
  const file_summary_t *old_one = changed.find("a.c"), *new_one = changed.find("b.c");
  ASSERT_TRUE(old_one != nullptr && new_one != nullptr);
  EXPECT_TRUE(old_one->is_terminated);
  EXPECT_FALSE(new_one->is_terminated);
  EXPECT_EQ(old_one->id, 12);
  EXPECT_EQ(new_one->id, 12);
  EXPECT_EQ(old_one->last_modified_sec, new_one->last_modified_sec);
  EXPECT_EQ(old_one->last_modified_inc, new_one->last_modified_inc);
  EXPECT_EQ(other->wire.kid_byte(), 'E');
  // The new name is free for changes; the connection holds nothing.
  EXPECT_EQ(other->mod_request({"b.c"}), 0);
}

TEST_F(Renames, FolderMovesItsMembersOnly)
{
  auto a = client();
  EXPECT_EQ(rename(*a, "a", "b"), std::make_pair(0, 1)) << a->errors();
  EXPECT_EQ(tool_lines(), "[-d][" + src + "/Archive][-n][b][ren_folder][a]\n");
  for (const std::string name : {"b/x", "b/c/y"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(file_exists(src + "/Info/" + name));
    EXPECT_EQ(read_file(src + "/History/" + name).rfind("OLD\n\nRENAME\ttester\t1.1\ta.c\t", 0), 0u);
    EXPECT_TRUE(val(sfile(name)));
  }
  EXPECT_FALSE(file_exists(src + "/Info/a"));
  EXPECT_EQ(read_file(src + "/Archive/BINARY/b/x@1.1.Z"), "bin x");
  EXPECT_TRUE(file_exists(src + "/Info/ab/z"));
  EXPECT_TRUE(file_exists(sfile("ab/z")));
  EXPECT_EQ(id_info(*a, 20), std::make_pair(std::string("src"), std::string("b/x")));
  EXPECT_EQ(id_info(*a, 21), std::make_pair(std::string("src"), std::string("b/c/y")));
  EXPECT_EQ(id_info(*a, 23), std::make_pair(std::string("src"), std::string("ab/z")));
  const std::string mapping = read_file(rig.universe + "/Mapping");
  EXPECT_NE(mapping.find("000000020\tsrc\tb/x\n"), std::string::npos) << mapping;
  EXPECT_NE(mapping.find("000000021\tsrc\tb/c/y\n"), std::string::npos) << mapping;
  EXPECT_NE(mapping.find("000000023\tsrc\tab/z\n"), std::string::npos) << mapping;

  Items all = a->since();
  for (const char *live : {"b", "b/c", "b/x", "b/c/y", "ab/z"}) {
    ASSERT_NE(all.find(live), nullptr) << live;
    EXPECT_FALSE(all.find(live)->is_terminated) << live;
  }
  for (const char *gone : {"a", "a/c", "a/x", "a/c/y"}) {
    ASSERT_NE(all.find(gone), nullptr) << gone;
    EXPECT_TRUE(all.find(gone)->is_terminated) << gone;
  }
  // A terminated member keeps its name.
  EXPECT_EQ(all.find("b/gone"), nullptr);
  ASSERT_NE(all.find("a/gone"), nullptr);

  // A folder whose member is checked out moves nothing.
  EXPECT_EQ(rename(*a, "busy", "idle").first, -3);
  EXPECT_NE(a->errors().find("rename_folder(): failed: Unable to update [busy/co.c]"), std::string::npos);
  EXPECT_TRUE(file_exists(src + "/Info/busy/ok.c"));
  EXPECT_FALSE(file_exists(src + "/Info/idle"));
  EXPECT_EQ(id_info(*a, 31), std::make_pair(std::string("src"), std::string("busy/ok.c")));
}

TEST_F(Renames, RefusalsChangeNothing)
{
  auto a = client(), b = client();
  ASSERT_EQ(b->mod_request({"taken.c"}), 0);
  struct Case {
    const char *what;
    std::string name, new_name;
    int id;
    int answer;
    std::string text;
  } cases[] = {
      {"reserved", "taken.c", "t2.c", 33, -1, "rename_id_info: 'taken.c' already reserved by "},
      {"checked out", "co.c", "c2.c", 30, -1, "rename_id_info: 'co.c' is checked-out by ann!\n"},
      {"unknown", "nope.c", "n2.c", 12, -1, "rename_id_info: 'nope.c' doesn't exist!\n"},
      {"another item's id", "a.c", "b.c", 20, -1, "the id 20 is not that of 'a.c' in group 'src'"},
      {"a live new name", "a.c", "taken.c", 12, -2, "File exists taken.c\n"},
      {"leading out", "a.c", "../x", 12, -2, "'../x' is no item name"},
      {"absolute", "a.c", "/x", 12, -2, "'/x' is no item name"},
      {"climbing inside", "a.c", "a/../b", 12, -2, "'a/../b' is no item name"},
      {"empty", "a.c", "", 12, -2, "'' is no item name"},
      {"a line end", "a.c", "b\n.c", 12, -2, "is no item name"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rename(*a, c.name, c.new_name, c.id).first, c.answer);
    EXPECT_NE(a->errors().find(c.text), std::string::npos);
    EXPECT_TRUE(file_exists(src + "/Info/a.c"));
    EXPECT_TRUE(file_exists(sfile("a.c")));
    EXPECT_EQ(id_info(*a, 12), std::make_pair(std::string("src"), std::string("a.c")));
  }
  EXPECT_EQ(tool_lines(), "");

  // The tool fails: the files are back, and the log it wrote is kept.
  write_file(fail_marker, "ren");
  EXPECT_EQ(rename(*a, "a.c", "b.c").first, -3);
  const std::string errors = a->errors();
  const std::string lead = "Rename error see file ";
  const size_t at = errors.find(lead);
  ASSERT_NE(at, std::string::npos) << errors;
  const std::string log = errors.substr(at + lead.size(), errors.find(" for more information\n", at) - at - lead.size());
  EXPECT_NE(read_file(log).find("made to fail"), std::string::npos);
  EXPECT_EQ(read_file(src + "/History/a.c"), "OLD\n\n");
  EXPECT_TRUE(file_exists(src + "/Info/a.c"));
  EXPECT_FALSE(file_exists(src + "/Info/b.c"));
  EXPECT_FALSE(file_exists(src + "/History/b.c"));
  EXPECT_TRUE(file_exists(src + "/Archive/BINARY/a.c@1.1.Z"));
  EXPECT_FALSE(file_exists(src + "/Archive/BINARY/b.c@1.1.Z"));
  EXPECT_EQ(id_info(*a, 12), std::make_pair(std::string("src"), std::string("a.c")));
  Items all = a->since();
  EXPECT_EQ(all.find("b.c"), nullptr);
  ASSERT_NE(all.find("a.c"), nullptr);
  EXPECT_FALSE(all.find("a.c")->is_terminated);

  // Once the tool works again, the same rename goes through, and the name
  // of the terminated item may be taken again.
  remove(fail_marker.c_str());
  EXPECT_EQ(rename(*a, "a.c", "b.c"), std::make_pair(0, 1)) << a->errors();
  EXPECT_EQ(rename(*a, "taken.c", "a.c").first, -1) << "still reserved by the other client";
  ASSERT_EQ(b->release_lock(), 0);
  EXPECT_EQ(rename(*a, "taken.c", "a.c"), std::make_pair(0, 1)) << a->errors();
  EXPECT_EQ(id_info(*a, 33), std::make_pair(std::string("src"), std::string("a.c")));
  EXPECT_EQ(id_info(*a, 12), std::make_pair(std::string("src"), std::string("b.c")));
}

// The group takes the two items the client sent: what it says of the item
// (here its checksum and keyword flag) is what the new name holds. The
// fields the moves went by and the group's order depend on stay the
// server's: the id, the sort key and level, and a reservation in another
// connection's name is not taken.
TEST_F(Renames, TheClientsItemsAreTakenExceptWhatTheServerOwns)
{
  auto a = client(), other = client();
  Items before = a->since();
  auto [sec, inc] = last_stamp(before);
  auto tweak = [](file_summary_t *old_item, file_summary_t *renamed) {
    renamed->checksum = 4242;
    renamed->expand_keywords = 0;
    renamed->id = 99;
    free(renamed->sortname);
    renamed->sortname = qn_strdup("zzz");
    renamed->level = 7;
    renamed->reserved = 5000;
    old_item->reserved = 5000;
  };
  EXPECT_EQ(rename(*a, "a.c", "b.c", -1, tweak), std::make_pair(0, 1)) << a->errors();
  const std::string info = read_file(src + "/Info/b.c");
  EXPECT_NE(info.find("CHECKSUM\t4242\n"), std::string::npos) << info;
  EXPECT_NE(info.find("EXPAND_KEYWORDS\t0\n"), std::string::npos) << info;
  EXPECT_NE(info.find("FILE_ID\t\t000000012\n"), std::string::npos) << info;
  Items changed = other->since(sec, inc);
  const file_summary_t *new_one = changed.find("b.c"), *old_one = changed.find("a.c");
  ASSERT_TRUE(new_one != nullptr && old_one != nullptr);
  EXPECT_EQ(new_one->checksum, 4242);
  EXPECT_EQ(new_one->id, 12);
  EXPECT_EQ(new_one->level, 0);
  EXPECT_EQ(old_one->id, 12);
  EXPECT_TRUE(old_one->is_terminated);
  EXPECT_EQ(id_info(*a, 12), std::make_pair(std::string("src"), std::string("b.c")));
  // Found by its name in the group's order, and held by nobody.
  EXPECT_EQ(other->mod_request({"b.c"}), 0) << other->errors();
  ASSERT_EQ(other->release_lock(), 0);
  EXPECT_EQ(other->mod_request({"taken.c", "b.c"}), 0) << other->errors();
  ASSERT_EQ(other->release_lock(), 0);
}

// A terminated item is still the group's: it may be renamed, and its files
// move with it.
TEST_F(Renames, ATerminatedItemMayBeRenamed)
{
  auto a = client();
  ASSERT_NE(a->since().find("ended.c"), nullptr);
  EXPECT_EQ(rename(*a, "ended.c", "later.c"), std::make_pair(0, 1)) << a->errors();
  EXPECT_FALSE(file_exists(src + "/Info/ended.c"));
  EXPECT_TRUE(file_exists(src + "/Info/later.c"));
  EXPECT_TRUE(file_exists(sfile("later.c")));
  EXPECT_EQ(id_info(*a, 34), std::make_pair(std::string("src"), std::string("later.c")));
  // Its old name is gone for good: a second rename of it finds its id moved.
  EXPECT_EQ(rename(*a, "ended.c", "again.c", 34).first, -1);
}
