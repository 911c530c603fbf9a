#ifndef HISTORY_ACTIONS_H
#define HISTORY_ACTIONS_H

// The action words that begin the entries of an item's History file: the
// one table of the words, the operation codes whose reason lines write
// them, and the kinds of entry the History's readers look for.

#include <string>

// Whose reason lines name an action code. The issue programs' reasons
// (make_reasons) and the command-line client's history records
// (update_history) share most codes; code 23 is a state change of an issue
// for the former and a promotion of a file for the latter, and some codes
// are known to one of them only.
enum history_writer_t {
  HISTORY_OF_ISSUES,
  HISTORY_OF_FILES,
};

// The kinds of entry a reader of the History looks for.
enum history_entry_t {
  // The entry of a check-out whose notes get_checkout_info reads (its line
  // begins with the word).
  HISTORY_CHECKOUT_ENTRY = 1,
  // A change whose notes get_history_info reads (the first field is the
  // word).
  HISTORY_CHANGE_ENTRY = 2,
  // A record that made or touched a version, for the version test of
  // thread files (the line holds the word anywhere).
  HISTORY_VERSION_ENTRY = 4,
};

// The word the writer's reason line names the code with; "BOGUS ACTION:
// <code>" and a line end for a code it does not know.
std::string history_action_word(int code, history_writer_t writer);

// The words of the kind, in the table's order, each once; a NULL ends
// the list.
const char *const *history_entry_words(history_entry_t kind);

#endif
