#ifndef SUMMARY_NETFORM_H
#define SUMMARY_NETFORM_H

// Item summaries in their network form: a 68-byte fixed part (the record's
// fields up to POINTER_OFFSET; times as a 32-bit slot and 4 zero bytes,
// integers in network order, `open` as the sender holds it), the names,
// the owner when checked out, the first num_states state texts, and one
// value per attribute descriptor. The form carries no types or counts, so
// both ends must hold the group's descriptor array.
//
// A batch goes out as qn_init_cache, qn_put_file_summary_item per item and
// one qn_put_cache; it is read back with qn_get_cache and one
// qn_get_file_summary_item per item (transfer_cache.h).

#include <ctime>

#include "qn_attr_types.h"
#include "qn_sum_types.h"
#include "transfer_cache.h"

enum { QN_NETFORM_FIXED_SIZE = 68 };

// Appends the item's network form to the send cache. 0, or 806 when the
// cache is full. The socket is not used.
int qn_put_file_summary_item(int sock, attr_desc_t **attr_desc, int num_attr, file_summary_t *item);

// Decodes the next item of the receive cache into a new record with
// max_num_states state slots. 0, or 803 when the block runs out or the item
// is malformed; *item is then NULL. The socket is not used.
int qn_get_file_summary_item(int sock, attr_desc_t **attr_desc, int num_attr, int max_num_states,
                             file_summary_t **item);

// Receives a block and decodes num_coming items (the count the caller has
// read) into a new NULL-terminated array, releasing the caller's array
// first. A count of 0 reads no block. 0 or the code of the first failure;
// the entries decoded before it stay in the array.
int qn_get_new_summary_array_stuff(int sock, attr_desc_t **attr_desc, file_summary_t ***array, int num_coming);

// GIMME_SINCE on the server connection: the subscribed group's items
// changed after the stamp, as a new array (the caller's is released) and
// its count. The caller merges them into what it holds with sum_merge.
int qn_get_summary_array_since(attr_desc_t **attr_desc, file_summary_t ***array, int *num, time_t last_time_sec,
                               time_t last_time_inc);
// The same in two steps, for a caller with other work to do while the
// server prepares the answer: the request alone, then the answer read. The
// connection carries nothing else between the two.
int qn_ask_summary_array_since(time_t last_time_sec, time_t last_time_inc);
int qn_take_summary_array_since(attr_desc_t **attr_desc, file_summary_t ***array, int *num);

#endif
