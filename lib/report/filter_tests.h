#ifndef FILTER_TESTS_H
#define FILTER_TESTS_H

// The mechanics the three filters share: the main list's (lib_m/filter),
// the report's (report_filter.h) and the web's (web/filter). Each keeps its
// own rules for what differs (how states and check boxes are chosen, which
// expressions it matches with); these are the tests they make alike.

#include <ctime>
#include <string>

#include "qn_attr_types.h"
#include "qn_sum_types.h"

// Before any test of its own, every filter lets a folder through, and any
// item while it has loaded nothing, and stops a terminated item: 1 or 0
// for those, -1 when the filter's own tests decide.
int filter_frame(const file_summary_t *item, bool loaded);

// How the main list's and the report's filters test an attribute kind.
enum filter_family_t {
  FILTER_CHOICE,  // the one-of-many kinds
  FILTER_MULTI,   // the x-of-many kinds
  FILTER_TEXT,    // TEXT_FIELD, TEXT
  FILTER_CHECK,   // CHECK_BOX
  FILTER_STATE,   // STATE
  FILTER_TIME,    // TIME_STAMP
  FILTER_INERT,   // LABEL, TEXT_PANE: never tested
  FILTER_NO_TEST, // any other kind: the filters report it and stop the item
                  // (the report's lets STATE_TEXT and BINARY restrict nothing)
};
filter_family_t filter_family(int type);

// The item's choice (oom_index) is one of the flagged ones: flags[k] for
// choice k, nflags of them (none for NULL), choices the attribute's count.
bool filter_choice_passes(const attr_val_t &value, int choices, const qn_boolean_t *flags, int nflags);
// One of the item's chosen choices (xom_selected) is flagged.
bool filter_choices_meet(const attr_val_t &value, int choices, const qn_boolean_t *flags, int nflags);
// Whether any of the n flags is set (none for NULL).
bool filter_any_flag(const qn_boolean_t *flags, int n);
// The time stamp lies in the range, both ends included.
bool filter_in_range(time_t stamp, time_t low, time_t high);

// The anchored expression of a wildcard pattern (NULL: ""): blanks at both
// ends dropped, '.' literal, '?' one character, '*' any run; an empty
// pattern gives one that matches every name.
std::string wildcard_expression(const char *pattern);
// A regular expression as typed (NULL: ""), every letter widened to both
// cases when fold is set.
std::string regex_expression(const char *pattern, bool fold);

// An expression (text_match.h, matched against the whole text) finds the
// text (NULL: ""): a NULL expression finds nothing, an empty one
// everything. ignore_case as match_exp takes it.
bool filter_text_matches(const char *expression, const char *text, int ignore_case);
// The same against an item's name without its version suffix.
bool filter_name_matches(const char *expression, const char *filename, int ignore_case);

#endif
