#ifndef ITEM_ENV_H
#define ITEM_ENV_H

// An item's summary and attribute values as environment variables (QUARN_*)
// for the site scripts run for it, here and, through KID_PUTENV, in the
// agent or version-control daemon that runs them. The variables stay in one
// process-wide list that only grows: a later item replaces their values,
// and clear_env empties them all.

#include <cstdint>

#include "qn_attr_types.h"
#include "qn_sum_types.h"

// Longest "name=value" text given to the environment; a longer value is cut.
#define QN_ENV_TEXT_MAX 4095
// Room for an x-of-many variable: name, '=', value and the end byte.
#define QN_ENV_XOM_ROOM 1024

// Sets the item's variables (attribute values by the NULL-terminated
// descriptor array), puts the list into this process's environment, and,
// when sock is not 0, sends it with KID_PUTENV. A failed send ends the
// process with status 1.
void item_to_env(int sock, const file_summary_t *item, attr_desc_t *const *attr_desc);
// Sets every listed variable to the empty text, then as above.
void clear_env(int sock);
// The receiving side of KID_PUTENV: the array of "name=value" texts. Only
// the names item_to_env makes are set; any other is dropped with a message.
// A value ends at a newline. An array that cannot be received ends the
// process with status 1. Returns 0.
int recv_kid_env(int sock);
// The same for a process that serves many peers in turn: an array that
// cannot be received is reported and its transfer code returned, and the
// process goes on. 0 when the array was taken.
int take_kid_env(int sock);
// Sets "name=value" texts a peer sent by the same rule; NULL entries are
// skipped.
void put_peer_env(char *const *texts, int32_t count);
// Takes every variable of the list out of the environment and empties the
// list, so that nothing set for one peer reaches the next.
void forget_env();

#endif
