#ifndef STATE_PERMISSIONS_H
#define STATE_PERMISSIONS_H

// Who may move an item of a group from one state to another, whom to mail
// about it (the group's Permissions table), and who may promote (Promoters).
// States are numbered from 0 in the order of the choices of the group's
// first STATE attribute.

#include "qn_attr_types.h"

// Builds the transition matrix from the Permissions table when the universe
// or group changed: a cell without a line admits anyone ("*"). Returns 0.
int permission_prep(attr_desc_t **attr);

// 1 when the current user may move an item from state `from` to state `to`.
// When extra is given it always receives new text the caller frees: the
// transition's mail list (user names joined by ", ") when permitted, else
// empty. A group without states permits everything; a state out of range is
// reported and refused.
int qn_permitted(attr_desc_t **attr, int from, int to, char **extra);

// 1 when the user may make some transition (always without states).
int qn_permitted_ever(attr_desc_t **attr);

// 1 when the user may leave the state at all (always without states; 0 for
// a state out of range).
int qn_permitted_from(attr_desc_t **attr, int from);

// The number of a state of the last prepared matrix, or -1.
int index_for(const char *state);

// Decides whether the current user may promote: the access lists must allow
// "PROMOTE", then the first line of Promoters (else Promotors) that names the
// user allows; without either file every such user may.
void init_promo_permission();
// The decision of the last init_promo_permission (1 may promote).
int promotion_allowed();

#endif
