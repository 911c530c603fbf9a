// The action words of History entries.
#include "history_actions.h"

#include <cstring>
#include <vector>

namespace {

// Answers two questions from one table: which word a writer uses for an operation code, and which
// words mark a kind of History entry. history_action_word scans the rows directly, while
// history_entry_words hands out lists that words_of filters from the same rows. Writer bits are
// shifted from their enum values, but entry bits are used as they stand, so each entry kind must
// be a distinct power of two.
enum {
  ISSUES = 1 << HISTORY_OF_ISSUES,
  FILES = 1 << HISTORY_OF_FILES,
  BOTH = ISSUES | FILES,
  CHECKOUT = HISTORY_CHECKOUT_ENTRY,
  CHANGE = HISTORY_CHANGE_ENTRY,
  VERSION = HISTORY_VERSION_ENTRY,
};

struct history_action_t {
  const char *word;
  int code;    // the operation code whose reason line writes it; 0: none
  int writers; // whose reason lines name the code so (ISSUES, FILES)
  int entries; // the kinds of entry the word marks (CHECKOUT, CHANGE, VERSION)
};

// Code 23 has two rows, told apart by their writers: issues get STATE_CHANGE, files get PROMOTE. A
// row with no writers is never found by code and serves only the entry lists.
const history_action_t Actions[] = {
    {"CHECK-IN", 10, BOTH, CHANGE | VERSION},
    {"MERGE-CHECK-IN", 0, 0, CHANGE},
    {"CHECK-OUT", 11, BOTH, CHECKOUT | CHANGE},
    {"CHECK-OUT-READONLY", 12, BOTH, 0},
    {"CHECK-OUT-READONLY", 14, BOTH, 0},
    {"INTRODUCE", 13, BOTH, CHANGE | VERSION},
    {"UN-CHECK-OUT", 15, BOTH, CHECKOUT},
    {"REVERT", 16, BOTH, CHANGE | VERSION},
    {"BRANCH", 18, FILES, CHANGE},
    {"INTRODUCE_AND_EDIT", 19, BOTH, CHECKOUT | CHANGE},
    {"CHECK-POINT", 20, BOTH, CHECKOUT | CHANGE | VERSION},
    {"EDIT_PROPS", 21, BOTH, 0},
    {"STATE_CHANGE", 23, ISSUES, VERSION},
    {"PROMOTE", 23, FILES, CHANGE},
    {"TERMINATE_BRANCH", 24, FILES, 0},
    {"ALTERED", 27, ISSUES, VERSION},
    {"RENAME", 34, FILES, 0},
    {"REMOVE", 35, FILES, 0},
    {"BUMP", 37, FILES, VERSION},
};

std::vector<const char *> words_of(int kind)
{
  std::vector<const char *> out;
  for (const history_action_t &a : Actions) {
    if ((a.entries & kind) == 0)
      continue;
    bool seen = false;
    for (const char *w : out)
      seen = seen || strcmp(w, a.word) == 0;
    if (!seen)
      out.push_back(a.word);
  }
  // Ends the list for readers, and gives history_entry_words an element to point at even when no
  // row matches.
  out.push_back(nullptr);
  return out;
}

} // namespace

std::string history_action_word(int code, history_writer_t writer)
{
  for (const history_action_t &a : Actions)
    if (a.code == code && (a.writers & (1 << writer)) != 0)
      return a.word;
  return "BOGUS ACTION: " + std::to_string(code) + "\n";
}

const char *const *history_entry_words(history_entry_t kind)
{
  // Built once, on the first call, and kept until the program ends, so the returned pointers stay
  // valid.
  static const std::vector<const char *> Checkout = words_of(CHECKOUT), Change = words_of(CHANGE),
                                         Version = words_of(VERSION);
  switch (kind) {
  case HISTORY_CHECKOUT_ENTRY:
    return Checkout.data();
  case HISTORY_CHANGE_ENTRY:
    return Change.data();
  case HISTORY_VERSION_ENTRY:
    return Version.data();
  }
  // A kind outside the enum gets the address of the closing NULL, which reads as an empty list.
  return Version.data() + Version.size() - 1;
}
