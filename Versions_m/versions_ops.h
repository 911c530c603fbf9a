#ifndef VERSIONS_OPS_H
#define VERSIONS_OPS_H

// The Versions agent's operations on the shared request frame: each takes
// the request as the frame received it and returns the action's result;
// check-in and introduction also set the answer's flag2.

#include "actions_table.h"
#include "agent_frame.h"

// The agent's 14 script slots, filled by set_buttons.
enum {
  VSLOT_CHECKOUT,
  VSLOT_CHECKIN,
  VSLOT_READONLY,
  VSLOT_BRANCH,
  VSLOT_PROMOTE,
  VSLOT_INTRODUCE,
  VSLOT_REVERT,
  VSLOT_UNCHECKOUT,
  VSLOT_TERMINATE,
  VSLOT_PROPS,
  VSLOT_DELETE,
  VSLOT_RENAME,
  VSLOT_NEW_FOLDER,
  VSLOT_MERGE_CHECKIN,
  VSLOT_COUNT
};
extern before_after_t Versions_slots[VSLOT_COUNT];

int perform_delta(agent_call_t *call);
int perform_edit(agent_call_t *call);
int perform_get(agent_call_t *call);
int perform_intro(agent_call_t *call);
int perform_unedit(agent_call_t *call);
int perform_revert(agent_call_t *call);
int perform_diff(agent_call_t *call);
int perform_branch(agent_call_t *call);
int perform_before(agent_call_t *call);
int perform_script(agent_call_t *call);
int perform_backups(agent_call_t *call);
int perform_after(agent_call_t *call);
int perform_dumpver(agent_call_t *call);
int perform_merge_diff(agent_call_t *call);
int perform_merge_delta(agent_call_t *call);

#endif
