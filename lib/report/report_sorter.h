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

// Builds the key list from the loaded filter and sorts the *summary_num
// item pointers of *summary in place.
void rpt_issue_sorter(file_summary_t ***summary, int *summary_num);
// qsort comparison of two elements of an item array by the key list.
int rpt_isorter(const void *aa, const void *bb);

// The same pair under the names the command-line client and the web
// interface use.
void gen_rpt_issue_sorter(file_summary_t ***summary, int *summary_num);
int gen_rpt_isorter(const void *aa, const void *bb);

#endif
