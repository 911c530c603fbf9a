// threads_kid: the agent of the Threads GUI. It connects back to its GUI
// and serves the remote file layer and the GUI's agent requests.
#include <cstring>
#include <strings.h>

#include "actions_table.h"
#include "agent_buttons.h"
#include "agent_frame.h"
#include "agent_runtime.h"

namespace {

enum { SLOT_COUNT = 6 };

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

const agent_program_t Program = {"Threads_kid", "Entered handle_qn_request\n", Actions,
                                 sizeof Actions / sizeof Actions[0], load_scripts, 1};

} // namespace

void set_buttons(const char *button, const char *before, const char *after)
{
  struct id_slot_t {
    const char *id;
    int slot;
  };
  static const id_slot_t Ids[] = {
    {"CREATE.APPLY", 0},         {"THREAD_CREATE.APPLY", 0}, {"PROJECT_CREATE.APPLY", 0},
    {"CREATE_THREAD.APPLY", 0},  {"SAVE.SAVE", 1},           {"SAVE.APPLY", 1},
    {"THREAD_MODIFY.APPLY", 1},  {"PROJECT_MODIFY.APPLY", 1}, {"DOUBLE_CLICK", 2},
    {"DOUBLE-CLICK", 2},         {"READONLY.APPLY", 3},      {"EXTRACT_THREAD.APPLY", 4},
    {"EXTRACT_PROJECT.APPLY", 5},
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
