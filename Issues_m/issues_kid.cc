// issues_kid: the agent of the Issues GUI. It connects back to its GUI and
// serves the remote file layer and the GUI's agent requests.
#include <cstring>
#include <strings.h>

#include "issues_kid.h"

#include "actions_table.h"
#include "agent_frame.h"
#include "agent_runtime.h"

namespace {

// Rows and columns of the script table.
enum { ROW_CREATE = 0, ROW_MODIFY = 1, COL_LOCAL = 0, COL_REMOTE = 1 };

before_after_t Scripts[2][2];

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
  memset(Scripts, 0, sizeof Scripts);
  load_action_scripts(set_actions);
}

const agent_program_t Program = {"Issues_kid", "IKD: handle_qn_request()\n", Actions,
                                 sizeof Actions / sizeof Actions[0], load_scripts, 0};

} // namespace

void set_actions(const char *id, const char *before, const char *after)
{
  struct id_slot_t {
    const char *id;
    int row, col;
  };
  static const id_slot_t Ids[] = {
    {"CREATE.APPLY", ROW_CREATE, COL_LOCAL}, {"ISSUE_CREATE.APPLY", ROW_CREATE, COL_LOCAL},
    {"MODIFY.APPLY", ROW_MODIFY, COL_LOCAL}, {"ISSUE_MODIFY.APPLY", ROW_MODIFY, COL_LOCAL},
    {"CREATE.REMOTE", ROW_CREATE, COL_REMOTE}, {"MODIFY.REMOTE", ROW_MODIFY, COL_REMOTE},
  };
  for (const id_slot_t &s : Ids) {
    if (strcasecmp(id, s.id) != 0)
      continue;
    before_after_t &slot = Scripts[s.row][s.col];
    agent_store_script(slot.before_script, before);
    agent_store_script(slot.after_script, after);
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
