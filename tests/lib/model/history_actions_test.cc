// The one table of History action words. The issue programs' reasons and
// the command-line client's history records share it and part where the
// two differ: code 23 is an issue's state change for the former and a
// file's promotion for the latter, and each knows codes the other does not.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "history_actions.h"

namespace {

TEST(HistoryActions, WordsOfEachWriter)
{
  struct Row {
    int code;
    const char *issues, *files;
  };
  const Row rows[] = {
      {10, "CHECK-IN", "CHECK-IN"},
      {11, "CHECK-OUT", "CHECK-OUT"},
      {12, "CHECK-OUT-READONLY", "CHECK-OUT-READONLY"},
      {13, "INTRODUCE", "INTRODUCE"},
      {14, "CHECK-OUT-READONLY", "CHECK-OUT-READONLY"},
      {15, "UN-CHECK-OUT", "UN-CHECK-OUT"},
      {16, "REVERT", "REVERT"},
      {18, "BOGUS ACTION: 18\n", "BRANCH"},
      {19, "INTRODUCE_AND_EDIT", "INTRODUCE_AND_EDIT"},
      {20, "CHECK-POINT", "CHECK-POINT"},
      {21, "EDIT_PROPS", "EDIT_PROPS"},
      {23, "STATE_CHANGE", "PROMOTE"},
      {24, "BOGUS ACTION: 24\n", "TERMINATE_BRANCH"},
      {27, "ALTERED", "BOGUS ACTION: 27\n"},
      {34, "BOGUS ACTION: 34\n", "RENAME"},
      {35, "BOGUS ACTION: 35\n", "REMOVE"},
      {36, "BOGUS ACTION: 36\n", "BOGUS ACTION: 36\n"},
      {37, "BOGUS ACTION: 37\n", "BUMP"},
      {0, "BOGUS ACTION: 0\n", "BOGUS ACTION: 0\n"},
      {-1, "BOGUS ACTION: -1\n", "BOGUS ACTION: -1\n"},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(history_action_word(r.code, HISTORY_OF_ISSUES), r.issues) << r.code;
    EXPECT_EQ(history_action_word(r.code, HISTORY_OF_FILES), r.files) << r.code;
  }
}

std::set<std::string> words(history_entry_t kind)
{
  std::set<std::string> out;
  for (const char *const *w = history_entry_words(kind); *w != nullptr; w++)
    EXPECT_TRUE(out.insert(*w).second) << *w;
  return out;
}

TEST(HistoryActions, WordsOfEachKindOfEntry)
{
  EXPECT_EQ(words(HISTORY_CHECKOUT_ENTRY),
            (std::set<std::string>{"CHECK-OUT", "UN-CHECK-OUT", "CHECK-POINT", "INTRODUCE_AND_EDIT"}));
  EXPECT_EQ(words(HISTORY_CHANGE_ENTRY),
            (std::set<std::string>{"CHECK-IN", "MERGE-CHECK-IN", "CHECK-POINT", "CHECK-OUT", "INTRODUCE",
                                   "INTRODUCE_AND_EDIT", "BRANCH", "REVERT", "PROMOTE"}));
  EXPECT_EQ(words(HISTORY_VERSION_ENTRY), (std::set<std::string>{"ALTERED", "STATE_CHANGE", "CHECK-IN", "BUMP",
                                                                 "INTRODUCE", "REVERT", "CHECK-POINT"}));
}

} // namespace
