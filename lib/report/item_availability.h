#ifndef ITEM_AVAILABILITY_H
#define ITEM_AVAILABILITY_H

// The availability test of the item filters (the report filter and the
// GUI's list filter): trunk or branch, and checked in, checked out, by me or
// by one of a list of users.

#include "qn_sum_types.h"

struct availability_t {
  int checked_in;
  int checked_out;
  int by_me;   // checked out by $USER
  int by_who;  // checked out by one of who
  int trunk;
  int branch;
  const char *who; // user names separated by any of " ,:|"; NULL: none
};

// 1 when the item passes, else 0. Neither trunk nor branch counts as both;
// a branch item needs branch, any other item trunk. Then none of the four
// owner choices passes every item; otherwise one that holds must: checked
// out and the item is, checked in and it is not, by me and its owner is
// $USER, by who and its owner is one of the names.
int item_available(const file_summary_t *item, const availability_t *choice);

#endif
