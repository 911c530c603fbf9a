// The folder tree's open states on flat, depth-first item arrays, without a
// display: each case builds a tree of levels (folder or file, open state),
// runs one operation and compares every entry's state.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "folder_tree.h"

namespace {

// Depth starts at 0 for a top-level entry. In the cases below, an open value of 0 marks an entry
// hidden under a closed folder, 1 an open folder, and 2 a folder that is shown but closed. A file
// shown by opening its folder also gets 2, while close_all_folders gives a top-level file 1.
struct Node {
  int level;
  bool dir;
  short open;
};

// The array the operations take, NULL-terminated like a summary array.
class Tree {
 public:
  // The entries get their full number up front, because ptrs_ takes their addresses in the loop;
  // growing items_ afterwards would move them and leave those pointers dangling. For the same
  // reason a copied Tree would still point into the original's entries.
  explicit Tree(const std::vector<Node> &nodes) : items_(nodes.size())
  {
    for (size_t i = 0; i < nodes.size(); i++) {
      items_[i].level = nodes[i].level;
      items_[i].is_dir = nodes[i].dir ? 1 : 0;
      items_[i].open = nodes[i].open;
      ptrs_.push_back(&items_[i]);
    }
    // The terminator is not part of count(). The case below that passes a count of 5 for two
    // entries relies on it to end the walk.
    ptrs_.push_back(nullptr);
  }
  file_summary_t **array() { return ptrs_.data(); }
  int count() const { return static_cast<int>(items_.size()); }
  // Reads the entries rather than the pointers, in the order they were built, so a write made
  // through array() shows up here at the same index.
  std::vector<short> states() const
  {
    std::vector<short> out;
    for (const file_summary_t &it : items_)
      out.push_back(it.open);
    return out;
  }

 private:
  std::vector<file_summary_t> items_;
  std::vector<file_summary_t *> ptrs_;
};

struct TreeCase {
  const char *name;
  std::vector<Node> tree;
  // Receives the array and its count; the index to act on is written into each lambda.
  std::function<void(file_summary_t **, int)> op;
  std::vector<short> after;
};

const bool D = true, F = false;

// A closed level-1 folder with levels 2 (folder), 3, 2 below it and a
// level-1 entry after it, under a level-0 folder.
std::vector<Node> nested(short folder_state, short child, short grandchild, short second)
{
  // By index: 0 is the top folder, 1 the folder under test, 2 its child folder, 3 a file inside
  // that child, 4 a second direct child and 5 the next level-1 entry. The subtree of entry 1 is
  // therefore entries 2 to 4, and that of entry 2 is entry 3 alone.
  return {{0, D, 1}, {1, D, folder_state}, {2, D, child}, {3, F, grandchild}, {2, F, second}, {1, F, 1}};
}

TEST(FolderTree, EachOperationSetsTheStatesOfItsPartOfTheTree)
{
  // The last column lists the state of the whole array, so an entry changed by mistake fails the
  // case too. In the case of re-opening entry 0, the direct children are entries 1, 3 and 4: entry
  // 1 goes from 0 to 2, 3 and 4 keep 1 and 2, and the level-2 entries 2 and 5 stay hidden.
  const std::vector<TreeCase> cases = {
      {"a closed folder opened: direct children closed, deeper hidden, the next level-1 entry untouched",
       nested(2, 0, 0, 0), [](file_summary_t **a, int n) { toggle_folder_state(1, a, n); }, {1, 1, 2, 0, 2, 1}},
      {"an open folder closed: its whole subtree hidden",
       nested(1, 2, 0, 2), [](file_summary_t **a, int n) { toggle_folder_state(1, a, n); }, {1, 2, 0, 0, 0, 1}},
      {"opened and closed again: all three hidden",
       nested(2, 0, 0, 0),
       [](file_summary_t **a, int n) {
         // The first call gives 1, 1, 2, 0, 2, 1. The second finds entry 1 open, sets it to 2 and
         // hides entries 2 to 4 again.
         toggle_folder_state(1, a, n);
         toggle_folder_state(1, a, n);
       },
       {1, 2, 0, 0, 0, 1}},
      {"a hidden folder toggled opens like a closed one", nested(0, 1, 1, 1),
       [](file_summary_t **a, int n) { toggle_folder_state(1, a, n); }, {1, 1, 2, 0, 2, 1}},
      {"a file's index changes nothing", nested(2, 0, 0, 0),
       [](file_summary_t **a, int n) { toggle_folder_state(4, a, n); }, {1, 2, 0, 0, 0, 1}},
      {"indexes out of range change nothing", nested(2, 0, 0, 0),
       [](file_summary_t **a, int n) {
         // With six entries the valid indexes are 0 to 5, so -1 and n lie just outside.
         // open_all_folders is not given -1 here, since for it that means the whole array.
         toggle_folder_state(-1, a, n);
         toggle_folder_state(n, a, n);
         open_all_folders(n, a, n);
         re_open_folder(n + 3, a, n);
       },
       {1, 2, 0, 0, 0, 1}},
      {"the last folder of the array toggles with an empty subtree", {{0, F, 1}, {0, D, 2}},
       [](file_summary_t **a, int n) { toggle_folder_state(1, a, n); }, {1, 1}},
      {"re-opening shows hidden direct children only; shown ones keep their state",
       {{0, D, 1}, {1, D, 0}, {2, F, 0}, {1, F, 1}, {1, D, 2}, {2, F, 0}, {0, F, 1}},
       [](file_summary_t **a, int n) { re_open_folder(0, a, n); }, {1, 2, 0, 1, 2, 0, 1}},
      {"re-opening a closed but shown folder opens it", nested(2, 0, 0, 0),
       [](file_summary_t **a, int n) { re_open_folder(1, a, n); }, {1, 1, 2, 0, 2, 1}},
      {"re-opening a hidden folder does nothing", nested(0, 0, 0, 0),
       [](file_summary_t **a, int n) { re_open_folder(1, a, n); }, {1, 0, 0, 0, 0, 1}},
      {"open_all_folders(-1) sets every entry to 1", nested(2, 0, 0, 0),
       [](file_summary_t **a, int n) { open_all_folders(-1, a, n); }, {1, 1, 1, 1, 1, 1}},
      {"open_all_folders of one folder opens it and everything below it", nested(2, 0, 0, 0),
       [](file_summary_t **a, int n) { open_all_folders(1, a, n); }, {1, 1, 1, 1, 1, 1}},
      {"open_all_folders of a deeper folder stops at its subtree's end", nested(2, 0, 0, 0),
       [](file_summary_t **a, int n) { open_all_folders(2, a, n); }, {1, 2, 1, 1, 0, 1}},
      {"open_all_folders of a file does nothing", nested(2, 0, 0, 0),
       [](file_summary_t **a, int n) { open_all_folders(3, a, n); }, {1, 2, 0, 0, 0, 1}},
      {"close_all_folders: top-level file 1, top-level folder 2, deeper 0",
       {{0, F, 0}, {0, D, 1}, {1, D, 1}, {2, F, 1}, {1, F, 2}, {0, D, 0}, {0, F, 2}},
       [](file_summary_t **a, int n) { close_all_folders(a, n); }, {1, 2, 0, 0, 0, 2, 1}},
      // A subtree ends at the first entry no deeper than its folder, also one
      // shallower than it.
      {"a level-1 folder followed by a level-0 entry closes only its own",
       {{0, D, 1}, {1, D, 1}, {2, F, 2}, {0, F, 1}, {1, F, 1}},
       [](file_summary_t **a, int n) { toggle_folder_state(1, a, n); }, {1, 2, 0, 1, 1}},
      {"opening it leaves the entries after the shallower one alone",
       {{0, D, 1}, {1, D, 2}, {2, F, 0}, {0, D, 2}, {1, F, 0}},
       [](file_summary_t **a, int n) { open_all_folders(1, a, n); }, {1, 1, 1, 2, 0}},
  };
  for (const TreeCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case, as the operations change the entries in place.
    Tree t(c.tree);
    c.op(t.array(), t.count());
    EXPECT_EQ(t.states(), c.after);
  }
}

TEST(FolderTree, AnEmptyOrMissingArrayIsLeftAlone)
{
  // The count of 3 is deliberately not zero: the null array itself has to stop these calls. There
  // is nothing to compare, and the check is that they return.
  toggle_folder_state(0, nullptr, 3);
  open_all_folders(-1, nullptr, 3);
  open_all_folders(0, nullptr, 3);
  re_open_folder(0, nullptr, 3);
  close_all_folders(nullptr, 3);
  // A count beyond the array's end stops at its NULL.
  Tree t({{0, D, 1}, {1, F, 0}});
  // The two entries go from 1, 0 to 1, 1 here, then to 2, 0 when all folders are closed. The
  // toggle then opens entry 0 and shows its file, giving 1, 2.
  open_all_folders(-1, t.array(), 5);
  close_all_folders(t.array(), 5);
  toggle_folder_state(0, t.array(), 2);
  EXPECT_EQ(t.states(), (std::vector<short>{1, 2}));
}

} // namespace
