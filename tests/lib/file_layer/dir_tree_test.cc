// The directory-tree walk: its entries, their order and the list's end, a
// link loop, and the results for a missing or unreadable top.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qn_dir_tree.h"
#include "qn_file.h"
#include "qn_test_support.h"

using qntest::TempDir;

namespace {

struct Entry {
  std::string name;
  int is_dir;
  bool operator==(const Entry &o) const { return name == o.name && is_dir == o.is_dir; }
};

// The entries before the end entry; the end entry must be all zero.
std::vector<Entry> entries(const qn_dir_list_t *list)
{
  std::vector<Entry> out;
  const qn_dir_list_t *e = list;
  for (; e != nullptr && e->d_name != nullptr; e = e->next)
    out.push_back({e->d_name, e->is_dir});
  EXPECT_NE(e, nullptr);
  if (e != nullptr) {
    EXPECT_EQ(e->is_dir, 0);
    EXPECT_EQ(e->st_mode, 0u);
    EXPECT_EQ(e->next, nullptr);
  }
  return out;
}

size_t position(const std::vector<Entry> &list, const std::string &name)
{
  for (size_t i = 0; i < list.size(); i++)
    if (list[i].name == name)
      return i;
  ADD_FAILURE() << name << " not listed";
  return list.size();
}

bool below_follows(const std::vector<Entry> &list, const std::string &dir)
{
  size_t at = position(list, dir), i = at + 1;
  const std::string prefix = dir + "/";
  while (i < list.size() && list[i].name.compare(0, prefix.size(), prefix) == 0)
    i++;
  for (; i < list.size(); i++)
    if (list[i].name.compare(0, prefix.size(), prefix) == 0)
      return false;
  return true;
}

TEST(DirTree, EveryEntryDepthFirst)
{
  TempDir t;
  qntest::make_dirs(t.file("d/e"));
  qntest::make_dirs(t.file("f"));
  qntest::write_file(t.file("a"), "a");
  qntest::write_file(t.file("d/b"), "b");
  qntest::write_file(t.file("d/e/c"), "c");
  qntest::write_file(t.file("f/g"), "g");
  // A link back up is listed but not entered; a dangling one is left out.
  ASSERT_EQ(symlink("..", t.file("d/e/up").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", t.file("d/gone").c_str()), 0);

  qn_dir_list_t *list = nullptr;
  ASSERT_EQ(get_dir_tree((t.path() + "/").c_str(), &list, QN_MODE_LOCAL), 8);
  std::vector<Entry> got = entries(list);
  std::vector<Entry> want = {{"a", 0}, {"d", 1}, {"d/b", 0}, {"d/e", 1}, {"d/e/c", 0}, {"d/e/up", 1}, {"f", 1}, {"f/g", 0}};
  ASSERT_EQ(got.size(), want.size());
  for (const Entry &w : want)
    EXPECT_EQ(got[position(got, w.name)], w) << w.name;
  // Depth first: the entries below a directory come right after it.
  for (const char *dir : {"d", "d/e", "f"})
    EXPECT_TRUE(below_follows(got, dir)) << dir;
  for (const qn_dir_list_t *e = list; e->d_name != nullptr; e = e->next)
    EXPECT_EQ(S_ISDIR(e->st_mode) ? 1 : 0, e->is_dir) << e->d_name;

  // A second walk into the same list replaces it.
  ASSERT_EQ(get_dir_tree(t.file("f").c_str(), &list, QN_MODE_LOCAL), 1);
  EXPECT_EQ(entries(list), (std::vector<Entry>{{"g", 0}}));
  free_dir_list(list);
}

TEST(DirTree, MissingEmptyAndUnreadableTops)
{
  TempDir t;
  qntest::make_dirs(t.file("empty"));
  qntest::write_file(t.file("file"), "x");
  struct Row {
    const char *top;
    int count;
  };
  const Row rows[] = {
    {"missing", 0},          // no directory: nothing in it
    {"missing/deeper", 0},
    {"empty", 0},
    {"file", -1},            // there, but no directory to read
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.top);
    qn_dir_list_t *list = nullptr;
    EXPECT_EQ(get_dir_tree(t.file(r.top).c_str(), &list, QN_MODE_LOCAL), r.count);
    EXPECT_TRUE(entries(list).empty());
    free_dir_list(list);
  }
  free_dir_list(nullptr);
}

} // namespace
