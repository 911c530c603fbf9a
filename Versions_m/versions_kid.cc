// versions_kid: the agent of the Versions GUI. It connects back to its GUI,
// serves the remote file layer and carries out the GUI's tool operations on
// versioned files through the daemon the GUI borrowed.
#include <cstring>
#include <strings.h>

#include "actions_table.h"
#include "agent_buttons.h"
#include "agent_frame.h"
#include "qn_perform.h"
#include "versions_ops.h"

namespace {

// Adapts perform_cmd to the table's signature; the perform_ handlers in the table take the call
// directly.
int run_cmd(agent_call_t *call)
{
  return perform_cmd(call->req.dir_name, call->req.filename);
}

// Some handlers serve several actions and look at the action number again. 21, 23, 24, 33 and 34
// share perform_before, which returns 1 for a number it has no case for, so a new one needs a row
// here and a case there. 15 and 28 share perform_unedit, where 28 also fetches the file.
const agent_action_t Actions[] = {
  {10, perform_delta},
  {11, perform_edit},
  {12, perform_get},
  {13, perform_intro},
  {15, perform_unedit},
  {16, perform_revert},
  {17, perform_diff},
  {18, perform_branch},
  {21, perform_before},
  {22, perform_script},
  {23, perform_before},
  {24, perform_before},
  {28, perform_unedit},
  {QN_ACTION_CMD, run_cmd},
  {31, perform_backups},
  {32, perform_after},
  {33, perform_before},
  {34, perform_before},
  {42, perform_dumpver},
  {43, perform_merge_diff},
  {44, perform_merge_delta},
  {QN_ACTION_EXPAND, agent_expand_text},
};

// Slots that the Actions file does not mention must end up empty, also when the scripts are loaded
// again.
void load_scripts()
{
  memset(Versions_slots, 0, sizeof Versions_slots);
  load_action_scripts(set_buttons);
}

const agent_program_t Program = {"Versions_kid", nullptr, Actions, sizeof Actions / sizeof Actions[0], load_scripts,
                                 1};

} // namespace

void set_buttons(const char *button, const char *before, const char *after)
{
  struct id_slot_t {
    const char *id;
    int slot;
  };
  // RENAME and NEW_FOLDER each have two spellings that lead to one slot. The scripts land in
  // Versions_slots, the array the operations in versions_ops.cc read.
  static const id_slot_t Ids[] = {
    {"CHECKOUT.APPLY", VSLOT_CHECKOUT},
    {"CHECKIN.APPLY", VSLOT_CHECKIN},
    {"READONLY.APPLY", VSLOT_READONLY},
    {"BRANCH.APPLY", VSLOT_BRANCH},
    {"PROMOTE.APPLY", VSLOT_PROMOTE},
    {"INTRODUCE.APPLY", VSLOT_INTRODUCE},
    {"UTILITIES.REVERT", VSLOT_REVERT},
    {"UNCHECKOUT", VSLOT_UNCHECKOUT},
    {"TERMINATE", VSLOT_TERMINATE},
    {"FILE_PROPS.APPLY", VSLOT_PROPS},
    {"DELETE", VSLOT_DELETE},
    {"RENAME", VSLOT_RENAME},
    {"RENAME.APPLY", VSLOT_RENAME},
    {"NEW_FOLDER", VSLOT_NEW_FOLDER},
    {"NEW_FOLDER.APPLY", VSLOT_NEW_FOLDER},
    {"MERGE_CHECKIN.APPLY", VSLOT_MERGE_CHECKIN},
  };
  // An id matches in one row at most, so the scan ends at the first hit; an unknown id falls
  // through without a change.
  for (const id_slot_t &s : Ids) {
    if (strcasecmp(button, s.id) != 0)
      continue;
    agent_store_script(Versions_slots[s.slot].before_script, before);
    agent_store_script(Versions_slots[s.slot].after_script, after);
    return;
  }
}

int main(int argc, char **argv)
{
  vcs_set_unit("versions_kid");
  agent_main(argc, argv, &Program);
}
