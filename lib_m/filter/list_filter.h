#ifndef LIST_FILTER_H
#define LIST_FILTER_H

// The main-list filter: which items of the current group a GUI's main list
// shows, and the rebuild of that list. It owns the program's copy of the
// group's item summaries between refreshes: the first rebuild reads every
// item from the central server, each later one only the items changed since
// the newest modification stamp seen, merged into the copy.
//
// One engine per process, bound once (prime_filter, again after a database
// switch) to the program's main window and list, its filter window's form,
// the attribute panel (a generated form whose user data is the head of its
// panel_item_t chain) and the optional pattern field, pattern-kind switch
// (a one-of-many: 0 wildcard, else regular expression), availability box
// and binary switch; any optional widget may be NULL, and its test is then
// skipped. The criteria are read from the widgets at the start of every
// rebuild and every count.
//
// The availability box holds 7 children in this order: the checked-in,
// checked-out, by-me and by-who toggles, the text field of user names, one
// child not read, and a row-column whose first two toggles are trunk and
// branch. The binary switch is read as a bit set: 0 or 1 must equal an
// item's binary flag, 2 and more let either through.
//
// A fetch that fails ends the program (qn_error_out 801). The program
// hands over its busy hook (gui_hooks.h), which every rebuild calls around
// its work.

#include <X11/Intrinsic.h>

#include <ctime>
#include <string>

#include "filter_criteria.h"
#include "qn_attr_types.h"
#include "qn_sum_types.h"

// Row formatter: writes the row text of an item into a buffer of
// QN_FILTER_LINE_SIZE characters.
typedef void (*FBS)(file_summary_t *item, char *line);
// The same, returning the length of the text it wrote (below
// QN_FILTER_LINE_SIZE), so that the rows need not measure it again.
typedef int (*FBSN)(file_summary_t *item, char *line);
// Sort function: orders the NULL-terminated array of *count items in place.
typedef void (*FSORT)(file_summary_t ***array, int *count);
// A sort function's two halves for a check in passing: one takes the keys
// the next sort would use, the other compares two array elements by them
// (qsort style). The sort function must leave an array whose neighbours all
// compare <= 0 as it is.
typedef void (*FSORTKEYS)();
typedef int (*FSORTCMP)(const void *a, const void *b);
// What the rows depend on besides their items, the filter window and the
// engine's own bindings (the formatter's switches, the sort keys...), as a
// text: equal texts give equal rows for equal items. False when the rows
// depend on what no text can hold (the clock). Called after the sort keys
// are taken.
typedef bool (*FROWKEY)(std::string *key);

enum { QN_FILTER_LINE_SIZE = 2048, QN_FILTER_NAME_SIZE = 4096 };

// Terminated items the last rebuild found (the main window's footer leaves
// them out of the known total).
extern int Summary_terminated;

// Binds the engine. The summary and attribute arguments are the addresses of
// the program's variables: the engine reads them there at every call and
// writes the new array and count back. Resets the chosen states, switches
// update mode off and makes a zeroed time range per attribute (*num_attr of
// them). filter_t_count is kept, not used.
void prime_filter(Widget main_window, Widget main_list, Widget popup, Widget filter_attr_control,
                  Widget filter_t_count, Widget filter_t_pattern, Widget filter_s_regex, Widget filter_s_avail,
                  Widget filter_b_binary, FSF state_func, FBS line_func, file_summary_t ***summary,
                  int *summary_num, attr_desc_t ***attr, int *num_attr);

// Fetches, merges and rebuilds the main list (from scratch, or row by row in
// update mode), keeping its scroll position, and writes the main window's
// footer (QnMainListCount with the items less the terminated).
void do_filter();

// Counts the items the criteria now in the window let through and writes
// the count text; nothing while counting is suspended. Its arguments are
// those of a callback (QnAttachCounter) and are not read.
void count_em(Widget w = nullptr, XtPointer client_data = nullptr, XtPointer call_data = nullptr);
// The count text in the filter window's left footer: "No matching <kind>s",
// "One matching <kind>" or "<n> matching <kind>s", the kind being issue,
// thread or file by the current group; folders are not mentioned.
void count_em_txt(int files, int folders);

// 1 when summary item i passes the criteria of the last rebuild or count.
int validate_filter(int i);
// The current-state bit of an item with the chosen states (filter_criteria.h).
int current_state_xom(file_summary_t *item);
// Reads a time range text for attribute index ("<from> to <to>" in its
// format; time_range.h).
void set_time_val(int index, char *str);

// Optional hooks, at any time.
void filter_case_toggle(Widget w);              // when set, regular expressions ignore case
void set_sort_func(FSORT func);                 // sorts the array before each rebuild
// With both set, a rebuild from scratch checks the order as it reads the
// items, and sorts (and starts its rows again) only when two are out of
// order, instead of a pass of the sort function's own first.
void set_sort_check(FSORTKEYS take_keys, FSORTCMP compare);
// A formatter that also tells each text's length, used in place of the one
// bound (it must write the same texts). Binding again forgets it.
void set_row_length_formatter(FBSN func);
// With it set, a rebuild from scratch of a list that still holds the rows
// of its last rebuild from the same array (or lost them only to a clear
// since) writes again only the rows of the items the merge replaced in
// place, when nothing else its rows depend on changed; else it rebuilds
// every row.
void set_row_key(FROWKEY func);
// Every write into a held item outside the merge (an edit, a restore of a
// saved copy, a rename) calls it: the kept rows no longer vouch for their
// items (nor the array for the merge's key order), so the next rebuild
// writes every row again.
void held_item_changed();
// 0 when the last rebuild read exactly this array of count items and none
// of them was marked MODIFIED by its merge; else 1 (a caller then looks).
int filter_saw_modified(file_summary_t **array, int count);
// Where in that array the last rebuild read the items marked MODIFIED
// (*at: that many indices, ascending); -1 when it did not read exactly this
// array of count items (a caller then looks at every item).
int filter_modified_items(file_summary_t **array, int count, const int **at);
void set_mod_since_func(Widget mod_widget, FMODSINCE func);
void filter_on_current_state(Boolean val);      // STATE by the item's current state

void set_update_filter();
void clear_update_filter();
void use_glyphs();
void glyphs_off();
void disable_count_em();
void enable_count_em();
// The filter window's shell made busy (1) or not; nothing before binding.
void filter_busy(int flag);

// The newest (seconds, increment) of the items held; 0,0 before a read.
void get_last_read(time_t *sec, time_t *inc);
void set_last_read(time_t sec, time_t inc);

// NULL before binding.
Widget mod_widget();
Widget attr_control_widget();
// The chosen states of the last read; 0 before one.
int get_state_val();

// A file name a row formatter may compare the next row's with; every
// rebuild empties it before its first row. NULL stores "".
void set_previous_filename_displayed(char *filename);
char *previous_filename_displayed();

#endif
