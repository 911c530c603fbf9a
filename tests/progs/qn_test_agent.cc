// Test program: a tool agent on the shared request frame, with actions that
// show what the frame did: an action that waits for the test, the group's probe script, a
// version command to the daemon, and raw traffic on the daemon connection.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "actions_table.h"
#include "agent_frame.h"
#include "command_log.h"
#include "qn_dirs.h"
#include "qn_perform.h"
#include "sock_transfer.h"

namespace {

enum {
  ACT_WAIT_FILE = 60,    // waits up to 20 s for the file named in filename; 0 when it came
  ACT_PROBE_SCRIPT = 61, // runs PROBE.APPLY's before-script; its result
  ACT_VCS_GET = 62,      // version command 12 of filename into dir_name; its result
  ACT_PLAIN_TEXT = 63,   // sends the string "plain" on the daemon connection as it is
  ACT_STATE = 64,        // 10 * scramble + (daemon connection open)
  ACT_SCRAMBLE_ON = 65,  // leaves scrambling on for the daemon connection
};

char Probe_before[QN_SCRIPT_TEXT_SIZE];

int run_cmd(agent_call_t *call)
{
  return perform_cmd(call->req.dir_name, call->req.filename);
}

int run_wait_file(agent_call_t *call)
{
  for (int i = 0; i < 200; i++) {
    if (access(call->req.filename, F_OK) == 0)
      return 0;
    usleep(100000);
  }
  return 1;
}

int run_probe(agent_call_t *)
{
  return Probe_before[0] != '\0' ? do_cmd(Probe_before) : 0;
}

int run_vcs_get(agent_call_t *call)
{
  vcs_request_t r;
  memset(&r, 0, sizeof r);
  r.vcs_cmd = VCS_CMD_GET;
  snprintf(r.group_name, sizeof r.group_name, "%s", qn_group_name());
  snprintf(r.filename, sizeof r.filename, "%s", call->req.filename);
  snprintf(r.rev, sizeof r.rev, "%s", call->req.rev);
  return vcs_command(agent_vcsd_socket(), call->scramble, &r, nullptr, 0, call->req.dir_name, 0);
}

int run_plain(agent_call_t *)
{
  return qn_send_string(agent_vcsd_socket(), "plain");
}

int run_state(agent_call_t *call)
{
  return 10 * call->scramble + (agent_vcsd_socket() != 0 ? 1 : 0);
}

int run_scramble_on(agent_call_t *)
{
  encrypt_data_enable(agent_vcsd_socket());
  return 0;
}

const agent_action_t Actions[] = {
  {QN_ACTION_CMD, run_cmd},     {QN_ACTION_EXPAND, agent_expand_text}, {ACT_WAIT_FILE, run_wait_file},
  {ACT_PROBE_SCRIPT, run_probe}, {ACT_VCS_GET, run_vcs_get},            {ACT_PLAIN_TEXT, run_plain},
  {ACT_STATE, run_state},       {ACT_SCRAMBLE_ON, run_scramble_on},
};

void set_probe(const char *id, const char *before, const char *)
{
  if (strcasecmp(id, "PROBE.APPLY") == 0)
    agent_store_script(Probe_before, before);
}

void load_scripts()
{
  Probe_before[0] = '\0';
  load_action_scripts(set_probe);
}

const agent_program_t Program = {"Test_kid", "TKD: handle_qn_request()\n", Actions,
                                 sizeof Actions / sizeof Actions[0], load_scripts, 1};

} // namespace

int main(int argc, char **argv)
{
  agent_main(argc, argv, &Program);
}
