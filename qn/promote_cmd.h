#ifndef PROMOTE_CMD_H
#define PROMOTE_CMD_H

// Promotion: a version of an item reaches a state of the group's STATE
// attribute, and every lower state but the first follows it up. Only the
// item's state versions and its History change; the version store is not
// involved.

#include "cmd_table.h"

// The choice index of the state among the STATE attribute's choices; 0
// for the first choice (where every item starts) and for a name that is
// none of them.
int get_state_choice(const char *state);

// 0 when version ver of item index may reach state k; 1 after saying why
// not (nothing is said when the state already holds ver or a later one).
int validate_state_ver(int index, const char *ver, int k);

// Promotes version ver of item index of Summary to the state: 0 once it is
// recorded. A user the group's Promoters leave out ends the process with
// status 1; every other refusal is told and gives a non-zero status (the
// before-script's own when it refused).
int promote(int index, const char *ver, const char *state);

// The command-table handler of promote.
int cmd_promote(const cmd_run_t &run);

#endif
