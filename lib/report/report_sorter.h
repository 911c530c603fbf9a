#ifndef REPORT_SORTER_H
#define REPORT_SORTER_H

// The order of a report: the attributes the loaded filter ranks Sort 1st to
// 4th, then (when asked) the modification date, then the item name; one
// switch of the filter runs the whole order backwards.

#include "qn_sum_types.h"

// One sort key: its kind and the attribute it reads.
struct cfunc_t {
  int type;
  int avi;
};

// Kinds of sort key.
enum {
  RPT_KEY_STATE = -1,
  RPT_KEY_NAME = -2,
  RPT_KEY_CHOICE = -3,
  RPT_KEY_TEXT = -4,
  RPT_KEY_MOD_DATE = -5,
  RPT_KEY_TIME_STAMP = -6,
  RPT_KEY_END = -7,
};

// Room of the key list; the name key and the end mark always take two.
enum { RPT_SORT_KEYS = 20 };

// The kind of key an attribute type gives: choice for the one-of-many
// kinds, text for TEXT_FIELD and TEXT, state, time stamp; 0 for the kinds
// that give none.
int rpt_sort_key_kind(int type);

// The one comparison of every sorted item array (the report's, the web's):
// the keys in order until one differs, the list ended by RPT_KEY_END or
// after RPT_SORT_KEYS entries. Choice keys compare the attribute's choice
// index and state keys num_states, both ascending; text keys and the name
// key (filename) by strcmp; time-stamp keys and the modification date
// (last_modified_sec) newest first. Invert swaps the two items, which runs
// every key backwards. A NULL item sorts after the others (before them when
// inverted). <0, 0 or >0 as qsort wants; items equal in every key are 0.
int rpt_compare_items(const file_summary_t *a, const file_summary_t *b, const cfunc_t *keys, int invert);
// Sorts count item pointers in place by rpt_compare_items.
void rpt_sort_items(file_summary_t **items, int count, const cfunc_t *keys, int invert);

// Builds the key list from the loaded filter and sorts the *summary_num
// item pointers of *summary in place.
void rpt_issue_sorter(file_summary_t ***summary, int *summary_num);
// qsort comparison of two elements of an item array by the report's key
// list and its filter's invert switch.
int rpt_isorter(const void *aa, const void *bb);

// The same pair under the names the command-line client and the web
// interface use.
void gen_rpt_issue_sorter(file_summary_t ***summary, int *summary_num);
int gen_rpt_isorter(const void *aa, const void *bb);

#endif
