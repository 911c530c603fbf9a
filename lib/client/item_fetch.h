#ifndef ITEM_FETCH_H
#define ITEM_FETCH_H

// One item of the subscribed group, asked of the central server by name
// (GIMME_ITEM) and decoded with the group's descriptors. The programs that
// ask keep their own get_info around it, each with its own answer codes.

#include "qn_attr_types.h"
#include "qn_sum_types.h"

// What a fetch decodes with, and how its failures are named.
struct item_fetch_t {
  attr_desc_t **attr;      // the group's descriptors
  int attr_num;
  int max_states;          // state slots of the decoded item
  const char *unit;        // the caller's unit, named in a CHECK_RET line
  const char *decode_step; // the step named when the item cannot be decoded
};

// *item := a new summary of the named item on the server connection. 0 found
// (with with_terminated false a terminated item counts as not found); 1 not
// found, *item NULL; else the transfer code of the failed step after its
// CHECK_RET line ("send get_info", "send issue_num", "recv - get_info()",
// "get_info" or the decode step).
int fetch_item(const item_fetch_t &how, const char *name, file_summary_t **item, bool with_terminated);

#endif
