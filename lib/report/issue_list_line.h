#ifndef ISSUE_LIST_LINE_H
#define ISSUE_LIST_LINE_H

// One line per issue and the order of the lines: what the Issues main list
// shows and the web's issue list prints. The list filter engine is handed
// format_line (through a caller that knows the window's two display
// options), issue_sorter and the report library's rpt_filter_state_matcher
// (report_filter.h), which tells whether an issue's state is among the
// chosen ones.

#include <cstddef>
#include <ctime>
#include <string>

#include "qn_attr_types.h"
#include "qn_sum_types.h"

// ---- the date columns

// The time as a short local date, 12 characters: "%h %e %H:%M" when it lies
// less than 182.5 days (15768000 seconds) before now, or after now; else
// "%h %e  %Y". A time local time cannot show gives 12 blanks. The text lives
// in a buffer of its own until the next call.
const char *issue_timestring(time_t t);
// The age of the time in whole days (the difference to now divided by
// 86400, truncated toward zero) as "%4d": a wider number in full, a time
// after now 0 or below. Its own buffer, like issue_timestring's.
const char *issue_daystring(time_t t);
// The same two measured against a given now.
const char *issue_timestring_at(time_t t, time_t now);
const char *issue_daystring_at(time_t t, time_t now);

// ---- the line

// Writes the issue's list line into line, at most room bytes with its NUL:
// the name, then with date on two blanks, the modification date and two
// blanks, then with days on (two blanks when date is off) the age and
// " days  ", and the title: attribute value 0 as a text (first is the
// group's descriptor 0: a text kind's text, a one-of-many kind's choice,
// else ""). With both off: the name, one blank, the title. A line that does
// not fit is cut, the title first. The number of characters written.
int format_line(const file_summary_t *issue, const attr_desc_t *first, char *line, size_t room, int date, int days);

// ---- the order

// What the Filter and Sort window shows at the moment a list is sorted.
struct issue_sort_view_t {
  // Its attribute form's panel items in panel order (one per attribute of
  // the group, in descriptor order, so item k is attribute k).
  int count = 0;
  // Item k's attribute descriptor; NULL when it has none.
  const attr_desc_t *const *descs = nullptr;
  // The rank item k's sort menu shows, 1 to 4; 0 for none or no sort menu.
  const int *ranks = nullptr;
  int invert = 0;      // "Invert sort order"
  int by_mod_date = 0; // "Sort by modification date"
};
// The window registers the routine that fills the view; without one (or a
// NULL one) a list has no ranks and is sorted by name.
typedef void (*issue_sort_hook_t)(issue_sort_view_t *view);
void set_issue_sort_hook(issue_sort_hook_t hook);

// Builds the key table from the view (the attributes ranked 1st to 4th, in
// panel order within a rank; choices, states, texts and time stamps give
// keys, other kinds none; at most 17, the later ranks giving way; then with
// the toggle the modification date, newest first; then the name) and sorts
// the *summary_num pointers of *summary in place.
void issue_sorter(file_summary_t ***summary, int *summary_num);
// Builds the key table as issue_sorter does, sorting nothing: for a caller
// that checks the order with isorter as it reads the list, and calls
// issue_sorter only when two neighbours are out of order (an array already
// in order is one issue_sorter leaves as it is).
void issue_sort_keys();
// qsort comparison of two elements of a summary array by the key table the
// last issue_sorter built (the name alone before any).
int isorter(const void *a, const void *b);
// The key table the last issue_sort_keys or issue_sorter built, as a text:
// equal texts, the same order.
std::string issue_sort_key_text();

#endif
