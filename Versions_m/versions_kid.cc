// versions_kid: the agent of the Versions GUI. It connects back to its GUI
// and serves the remote file layer and the GUI's agent requests.
#include <cstring>
#include <strings.h>

#include "actions_table.h"
#include "agent_buttons.h"
#include "agent_frame.h"
#include "agent_runtime.h"

namespace {

enum { SLOT_COUNT = 14 };

before_after_t Slots[SLOT_COUNT];

int run_cmd(agent_call_t *call)
{
  return perform_cmd(call->req.dir_name, call->req.filename);
}

const agent_action_t Actions[] = {
  {QN_ACTION_CMD, run_cmd},
  {QN_ACTION_EXPAND, agent_expand_text},
};

void load_scripts()
{
  memset(Slots, 0, sizeof Slots);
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
  static const id_slot_t Ids[] = {
    {"CHECKOUT.APPLY", 0},   {"CHECKIN.APPLY", 1},      {"READONLY.APPLY", 2},     {"BRANCH.APPLY", 3},
    {"PROMOTE.APPLY", 4},    {"INTRODUCE.APPLY", 5},    {"UTILITIES.REVERT", 6},   {"UNCHECKOUT", 7},
    {"TERMINATE", 8},        {"FILE_PROPS.APPLY", 9},   {"DELETE", 10},            {"RENAME", 11},
    {"RENAME.APPLY", 11},    {"NEW_FOLDER", 12},        {"NEW_FOLDER.APPLY", 12},  {"MERGE_CHECKIN.APPLY", 13},
  };
  for (const id_slot_t &s : Ids) {
    if (strcasecmp(button, s.id) != 0)
      continue;
    agent_store_script(Slots[s.slot].before_script, before);
    agent_store_script(Slots[s.slot].after_script, after);
    return;
  }
}

void handle_qn_request()
{
  agent_handle_qn_request(&Program);
}

void disconnect_from_vcs_daemon()
{
  agent_disconnect_from_vcs_daemon();
}

int main(int argc, char **argv)
{
  agent_main(argc, argv);
}
