#ifndef FILTER_CRITERIA_H
#define FILTER_CRITERIA_H

// What the main-list filter lets through, as read from its window at the
// last rebuild or count, and the test of one item against it. Nothing here
// touches a widget: the window side (list_filter.h) fills the record, the
// test reads only the record and the item.

#include <X11/Intrinsic.h>

#include <ctime>
#include <string>
#include <vector>

#include "filter_tests.h"
#include "item_availability.h"
#include "qn_attr_types.h"
#include "qn_sum_types.h"
#include "time_range.h"

// The callers' functions the test calls.
// State matcher: non-zero when the item passes with the chosen states.
typedef int (*FSF)(file_summary_t *item, int selected_states);
// Modified-since predicate: non-zero when an item checked in then passes.
typedef int (*FMODSINCE)(Widget modified_since_field, time_t time_checked_in);

// The filter value of one attribute.
struct filter_value_t {
  int selected = 0;                 // 0: the attribute does not restrict
  std::vector<unsigned char> chosen; // choice kinds and STATE: one byte per choice
  std::string expression;           // TEXT_FIELD, TEXT: the expression searched
  int checked = 0;                  // CHECK_BOX: bit 0 the value, bit 1 "Ignore"
};

struct filter_criteria_t {
  bool read = false; // false until the first read: every item passes
  // Name pattern: the expression searched in the name without its version
  // suffix (an anchored one made from a wildcard pattern, or a regular
  // expression as typed).
  std::string name_expression = "^.*";
  // Whether that expression matches every one-line name (set with it by
  // set_name_expression): such names pass without a search.
  bool name_every_line = true;
  // The binary switch's bit set; -1 without a switch.
  int binary = -1;
  // Availability box: absent, or its choices (a box of the wrong shape is
  // absent here and lets every item through).
  bool availability_present = false;
  availability_t availability{}; // its who is taken from the member below
  std::string who;
  // Modified-since predicate and its field (none: NULL).
  FMODSINCE mod_since = nullptr;
  Widget mod_field = nullptr;
  // STATE: the chosen states (choices 0..31) and how they are tested.
  int state_val = 0;
  FSF state_matcher = nullptr;
  bool current_state = false;
  // One per attribute of the read; attributes beyond them do not restrict.
  std::vector<filter_value_t> values;
  // One range per attribute slot (TIME_STAMP attributes use theirs).
  std::vector<time_stamp_val_t> ranges;
};

// Sets the name expression and what follows from it.
void set_name_expression(filter_criteria_t &c, const std::string &expression);

// The name expression is made with wildcard_expression or regex_expression
// (filter_tests.h).

// The current-state bit of an item: 1 << k for the highest state k whose
// recorded version is the latest version (0 when none is), when that bit is
// among the chosen states, else 0. -1, after "Unable to determine latest
// version for <name>.\n", for an item without a latest version.
int current_state_bit(file_summary_t *item, int state_val);

// 1 when the item passes, else 0 (attributes: the first num_attr of
// attr_desc). Rule order: folders pass; before the first read everything
// passes; terminated items fail; then the binary switch, the name, the
// availability, the modified-since predicate and each attribute by its
// type. An attribute type without a test prints "ERROR:  validate_filter(),
// <type>, bad attr_type.\n" and fails the item.
int criteria_pass(const filter_criteria_t &c, file_summary_t *item, attr_desc_t **attr_desc, int num_attr);
// Whether no attribute's test can fail an item under these criteria (none
// is chosen, and every type has a test): a pass over many items then skips
// the attribute tests, with criteria_pass's result.
bool attributes_let_all_through(const filter_criteria_t &c, attr_desc_t **attr_desc, int num_attr);
int criteria_pass(const filter_criteria_t &c, file_summary_t *item, attr_desc_t **attr_desc, int num_attr,
                  bool attributes_free);
// Whether, besides the attributes (attributes_free: they let all through),
// the criteria test nothing but the name, and that only in names of more
// than one line: a folder or a live item whose name is one line then passes
// without criteria_pass.
bool criteria_test_only_long_names(const filter_criteria_t &c, bool attributes_free);

#endif
