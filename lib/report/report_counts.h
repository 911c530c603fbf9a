#ifndef REPORT_COUNTS_H
#define REPORT_COUNTS_H

// The count tables a count report leaves and the chart page draws.

// One entry of a column's count table.
struct rpt_filter_summary_t {
  int used;
  int count;
  int state_avg_value;
  int val1;   // the value
  char *str1; // the value's text (owned)
};

#endif
