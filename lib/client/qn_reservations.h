#ifndef QN_RESERVATIONS_H
#define QN_RESERVATIONS_H

// The client side of introductions (new items of the subscribed group,
// under the group's baton) and modifications (items reserved for this
// connection, updated one by one, then completed or released), and the
// group's highest issue number.
//
// Items travel through the transfer cache after their count; a count of 0
// has no cache block after it. Every function returns 0 or the transfer
// code of the failing step after the CHECK_RET line; exceptions are stated.

#include "qn_attr_types.h"
#include "qn_sum_types.h"

// Outcomes of an introduction request in *result.
enum {
  QN_INTRO_ACCEPTED = 0,   // this connection holds the group's baton
  QN_INTRO_DENIED = 1,     // another introduction of the group is under way
  QN_INTRO_NOT_UNIQUE = -1,
  QN_INTRO_NOT_WRITABLE = -3,
  QN_INTRO_OTHER = -99,    // any other answer of the server
};

// Takes the baton and proposes the items (NULL-terminated array). *result
// is one of the outcomes above; denied, nothing but the header was sent.
int qn_intro_request(file_summary_t **array, attr_desc_t **attr_desc, int num_attr, int *result);
// Delivers the finished items with their history reasons and linked issues
// and gives the baton back; an empty array abandons the introduction. With
// recorded, *recorded is 1 when the server answered that it recorded every
// item (or took the abandonment), 0 when it answered otherwise; it is left
// alone when the exchange failed.
int qn_intro_complete(file_summary_t **array, attr_desc_t **attr_desc, int num_attr, char **reason,
                      char **issue_num, int *recorded = nullptr);
int qn_highest_issue_request(int *num);
// The server's time (as qn_get_server_time) and the group's highest issue
// number, the two requests sent before either answer is awaited. 0, or the
// transfer code of the failing step; results only on success.
int qn_server_time_and_highest(time_t *now, int *num);

// Reserves the items for this connection; *result is the server's outcome
// as it came: 0 reserved, -1 held by another connection, -2 no such item,
// -3 a file of an item not writable.
int qn_mod_request(file_summary_t **array, attr_desc_t **attr_desc, int num_attr, int *result);
// Sends one modified item, marked as reserved by this connection (the
// caller's item is marked too). 0 merged, 1 refused by the server, or a
// transfer code.
int qn_mod_update(file_summary_t *item, attr_desc_t **attr_desc, int num_attr, char **reason, char **issue_num);
// End a modification: with its updates, or dropping the reservations.
int qn_mod_complete();
int qn_release_lock();

#endif
