// An issue's Activity file as the Activity panel reads, sorts, lists and
// prints it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "activity_data.h"
#include "model_fixture.h"
#include "qn_test_support.h"

namespace {

// Frees the list when the test body ends, including an early return from a failed ASSERT. The
// status starts at -1, which matches neither the 0 nor the 1 that the tests expect from
// InitActivityStructure.
struct Loaded {
  int status = -1;
  activity_list_t *list = nullptr;
  ~Loaded() { FreeActivityEntries(&list); }
};

// Follows the nextptr chain from the head; a null list gives an empty vector. The pointers are
// borrowed, so they must not be used once the list is freed, and the vector has to be taken again
// after a sort to see the new order.
std::vector<const activity_item_t *> entries(const activity_list_t *list)
{
  std::vector<const activity_item_t *> out;
  for (const activity_item_t *e = list != nullptr ? list->data : nullptr; e != nullptr; e = e->nextptr)
    out.push_back(e);
  return out;
}

// Group/name of each entry in list order.
std::vector<std::string> order(const activity_list_t *list)
{
  // Holds built strings rather than entry pointers, so a result taken before a sort can still be
  // compared with one taken after it.
  std::vector<std::string> out;
  for (const activity_item_t *e : entries(list))
    out.push_back(e->op + " " + e->usr + " " + e->ver + " " + e->date + " " + e->grp + "/" + e->file);
  return out;
}

TEST(ActivityData, LinesAreAcceptedWithSevenFieldsAndTheirIds)
{
  const std::string long_name(2000, 'n');
  // For a rejected line only the null result and the untouched list are checked, so its file and
  // id are fillers. Among accepted lines a missing id reads as -1, while one that is not a number,
  // such as x9, reads as 0.
  struct Case {
    const char *name;
    std::string line;
    bool accepted;
    std::string file;
    int id;
  } cases[] = {
      {"with id", "CHECK-IN\tann\t1.2\tOpen\t2026/12/01,10:00:00\tsrc\tmain.c\t17", true, "main.c", 17},
      {"thread, no id", "STATE_CHANGE\tbob\t1.1\tOpen\t2026/12/01,10:00:00\tthreads\tt1", true, "t1", -1},
      {"runs of tabs", "\tCHECK-IN\t\t\tann\t1.2\tOpen\t\t2026/12/01,10:00:00\tsrc\tmain.c\t\t\t42", true, "main.c", 42},
      {"tabs after the name only", "CHECK-IN\tann\t1.2\tOpen\t2026/12/01,10:00:00\tsrc\tmain.c\t\t", true, "main.c", -1},
      {"non-numeric id", "CHECK-IN\tann\t1.2\tOpen\t2026/12/01,10:00:00\tsrc\tmain.c\tx9", true, "main.c", 0},
      {"six fields", "CHECK-IN\tann\t1.2\tOpen\t2026/12/01,10:00:00\tsrc", false, "", 0},
      {"empty", "", false, "", 0},
      {"tabs only", "\t\t\t", false, "", 0},
      {"2,000-character name", "CHECK-IN\tann\t1.2\tOpen\t2026/12/01,10:00:00\tsrc\t" + long_name + "\t3", true,
       long_name, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    activity_list_t list;
    // The index 4 differs from the entry's real position, 0, which shows that list_index comes
    // from the argument.
    activity_item_t *e = AddActivityEntry(&list, c.line.c_str(), 4);
    ASSERT_EQ(e != nullptr, c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(list.data, nullptr);
      EXPECT_EQ(list.maxOpSize, -1);
      continue;
    }
    EXPECT_EQ(list.data, e);
    EXPECT_EQ(e->file, c.file);
    EXPECT_EQ(e->id, c.id);
    EXPECT_EQ(e->list_index, 4);
    // FreeActivityEntries takes the address of a list pointer and must null it, so the local list
    // is first copied into one made with new. The local list and e are not used after this.
    activity_list_t *p = new activity_list_t(list);
    FreeActivityEntries(&p);
    EXPECT_EQ(p, nullptr);
  }
}

TEST(ActivityData, AFileKeepsItsAcceptedLinesInOrderWithTheirWidths)
{
  qntest::TempDir dir;
  const std::string path = dir.file("88");
  // Covers blank lines, a six-field line and a last line without a newline. Indexes count accepted
  // lines only: t1 stands on the file's fifth line but gets index 1.
  qntest::write_file(path,
                     "CHECK-IN\tann\t1.2\tOpen\t2026/12/01,10:00:00\tsrc\tmain.c\t17\n"
                     "\n\n"
                     "PROMOTE\tbob\t1.2\tFixed\t2026/12/02,11:00:00\tsrc\n"
                     "STATE_CHANGE\tcarolyn\t1.10\tClosed\t2026/12/03,12:00:00\tthreads\tt1\n"
                     "CHECK-IN\tann\t1.3\tOpen\t2026/12/04,09:00:00\tsrc/sub\tlib.c\t18");
  Loaded l;
  l.status = InitActivityStructure(&l.list, path.c_str());
  ASSERT_EQ(l.status, 0);
  const auto e = entries(l.list);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0]->file, "main.c");
  EXPECT_EQ(e[1]->file, "t1");
  EXPECT_EQ(e[1]->id, -1);
  EXPECT_EQ(e[2]->file, "lib.c");
  EXPECT_EQ(e[2]->id, 18);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(e[i]->list_index, i);
  // The skipped six-field line counts toward no width.
  EXPECT_EQ(l.list->maxOpSize, 12);
  // A width is the length of the column's longest value, here 7 for carolyn and 4 for 1.10.
  EXPECT_EQ(l.list->maxUsrSize, 7);
  EXPECT_EQ(l.list->maxVerSize, 4);
  EXPECT_EQ(l.list->maxStateSize, 6);
  EXPECT_EQ(l.list->maxDateSize, 19);
  EXPECT_EQ(l.list->maxGrpSize, 7);
  // A column is padded to its width plus two spaces: CHECK-IN has 8 characters in a column of 12,
  // so 4 + 2 = 6 spaces follow. The name comes last and is not padded.
  EXPECT_EQ(activity_row_text(l.list, e[0]),
            "CHECK-IN      ann      1.2   Open    2026/12/01,10:00:00  src      main.c");
  EXPECT_EQ(activity_row_text(l.list, e[1]),
            "STATE_CHANGE  carolyn  1.10  Closed  2026/12/03,12:00:00  threads  t1");
}

TEST(ActivityData, MissingEmptyAndUnreadableFilesFail)
{
  qntest::TempDir dir;
  qntest::write_file(dir.file("empty"), "");
  qntest::write_file(dir.file("locked"), "CHECK-IN\tann\t1.2\tOpen\t2026/12/01,10:00:00\tsrc\tmain.c\t17\n", 0);
  for (const std::string name : {"absent", "empty", "locked"}) {
    SCOPED_TRACE(name);
    // Root can read a file of mode 0, so the locked case would not fail there.
    if (name == "locked" && geteuid() == 0)
      continue;
    Loaded l;
    // A non-null start value proves that the failing call itself clears the pointer. If it did
    // not, the destructor of Loaded would try to free address 1.
    l.list = reinterpret_cast<activity_list_t *>(1);
    const int status = InitActivityStructure(&l.list, dir.file(name).c_str());
    EXPECT_EQ(status, 1);
    EXPECT_EQ(l.list, nullptr);
  }
}

TEST(ActivityData, EachColumnSortsWithItsTieBreaks)
{
  activity_list_t *list = new activity_list_t;
  const char *lines[] = {
      "CHECK-IN\tbob\t1.9\tOpen\t2026/12/02,10:00:00\tsrc\tb.c\t1",
      "CHECK-IN\tann\t1.10\tFixed\t2026/12/02,10:00:00\tlib\tz.c\t2",
      "PROMOTE\tann\t1.2\tVerified\t2026/12/01,08:00:00\tsrc\ta.c\t3",
      "CHECK-IN\tbob\t1.10\tOpen\t2026/12/02,10:00:00\tsrc\ta.c\t4",
      "CHECK-IN\tbob\t1.9\tOpen\t2026/12/02,10:00:00\tsrc\tb.c\t5",
  };
  for (int i = 0; i < 5; ++i)
    ASSERT_NE(AddActivityEntry(list, lines[i], i), nullptr);

  // Versions compare by number, not as text: 1.2, 1.9, 1.9, 1.10, 1.10 gives 3, 1, 5, 2, 4.
  // Entries 2 and 4 also share their time, so group lib puts 2 before src.
  struct Case {
    int type;
    std::vector<int> ids;
  } cases[] = {
      // Equal keys: by time, then group, then name; entries equal on every
      // key keep their order (1 before 5).
      {ACTIVITY_SORT_BY_OP, {2, 4, 1, 5, 3}},
      {ACTIVITY_SORT_BY_USR, {3, 2, 4, 1, 5}},
      {ACTIVITY_SORT_BY_VER, {3, 1, 5, 2, 4}},
      {ACTIVITY_SORT_BY_STATE, {2, 4, 1, 5, 3}},
      {ACTIVITY_SORT_BY_TIME, {3, 2, 4, 1, 5}},
      // Group, then name, then time.
      {ACTIVITY_SORT_BY_FILE, {2, 3, 4, 1, 5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    // From file order each time, and again from another order.
    SortActivity(list, ACTIVITY_SORT_BY_USR);
    SortActivity(list, c.type);
    std::vector<int> ids;
    const auto e = entries(list);
    for (size_t i = 0; i < e.size(); ++i) {
      ids.push_back(e[i]->id);
      // Sorting must renumber the entries, so that list_index again equals the position in the
      // list.
      EXPECT_EQ(e[i]->list_index, static_cast<int>(i));
    }
    EXPECT_EQ(ids, c.ids);
  }

  const std::vector<std::string> before = order(list);
  model::Capture err(2);
  // ACTIVITY_SORT_MAX_SORT and -1 are both outside the valid sort types; each must write one
  // message to descriptor 2 and leave the order alone.
  SortActivity(list, ACTIVITY_SORT_MAX_SORT);
  SortActivity(list, -1);
  EXPECT_EQ(err.text(), "Invalid sorting opton specified\nInvalid sorting opton specified\n");
  EXPECT_EQ(order(list), before);
  FreeActivityEntries(&list);

  activity_list_t empty;
  SortActivity(&empty, ACTIVITY_SORT_BY_TIME);
  EXPECT_EQ(empty.data, nullptr);
}

TEST(ActivityData, ThePrintFileHoldsTheHeaderAndEveryRowUncut)
{
  qntest::TempDir dir;
  const char *saved = getenv("TMPDIR");
  // Copied because the setenv below may invalidate the pointer getenv returned.
  const std::string saved_text = saved != nullptr ? saved : "";
  setenv("TMPDIR", dir.path().c_str(), 1);

  const std::string long_name(2000, 'x');
  activity_list_t *list = new activity_list_t;
  AddActivityEntry(list, "CHECK-IN\tann\t1.2\tOpen\t2026/12/01,10:00:00\tsrc\tmain.c\t17", 0);
  AddActivityEntry(list, ("PROMOTE\tbob\t1.10\tFixed\t2026/12/02,11:00:00\tsrc/sub\t" + long_name + "\t3").c_str(), 1);

  // The rule line is 100 characters wide: 57 dashes, then 43 spaces that the comparison below also
  // requires.
  const std::string dashes = std::string(57, '-') + std::string(43, ' ');
  // A null title selects the default, "Activity Report". The cast gives both elements the same
  // type, without which the braced list would not compile.
  for (const char *title : {"Activity Report for 88", static_cast<const char *>(nullptr)}) {
    SCOPED_TRACE(title != nullptr ? title : "default");
    char *name = nullptr;
    ASSERT_EQ(WriteTempActivityFile(list, &name, title), 0);
    ASSERT_NE(name, nullptr);
    const std::string file(name);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(file.rfind(dir.path() + "/QNPRT", 0), 0u) << file;
    EXPECT_EQ(qntest::read_file(file),
              "\n\n\n" + dashes + "\n" + (title != nullptr ? title : "Activity Report") + "\n" + dashes + "\n" +
                  "CHECK-IN  ann  1.2   Open   2026/12/01,10:00:00  src      main.c\n" +
                  "PROMOTE   bob  1.10  Fixed  2026/12/02,11:00:00  src/sub  " + long_name + "\n");
    // The caller owns both the file and the malloc'ed name, so each round removes the one and
    // frees the other.
    remove(name);
    free(name);
  }

  // The environment is shared with later tests in the process. A variable that was unset is unset
  // again, since an empty TMPDIR is not the same as none.
  if (saved != nullptr)
    setenv("TMPDIR", saved_text.c_str(), 1);
  else
    unsetenv("TMPDIR");
  FreeActivityEntries(&list);
}

} // namespace
