/*
 * Carries a single version command from an agent to the borrowed daemon and reports its status,
 * together with whether the log text came back.
 */
#include "agent_ops.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agent_frame.h"
#include "client_server.h"
#include "command_log.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_perform.h"
#include "vcs_steps.h"

int agent_vcs_command(int scramble, const agent_vcs_cmd_t &c, const char *send_file, const char *recv_file,
                      const char *fn, bool *log_arrived)
{
  // Cleared first so that a command refused below, before anything is sent, does not leave the
  // caller's old value standing.
  if (log_arrived != nullptr)
    *log_arrived = false;
  vcs_request_t r;
  if (!vcs_fill_request(&r, c.cmd, c.is_binary, c.expand_keywords, c.filename, c.rev, c.rev2, c.title, fn))
    return 1;
  int ret = vcs_command(agent_vcsd_socket(), scramble, &r, send_file, c.is_binary, recv_file, c.is_binary);
  if (log_arrived != nullptr)
    *log_arrived = vcs_log_arrived() != 0;
  return ret;
}

std::string agent_pid_name(const char *name, int pid)
{
  return std::string(name != nullptr ? name : "") + "#" + std::to_string(pid);
}
