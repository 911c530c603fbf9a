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
#include "qn_shell_quote.h"

namespace {

// A text goes into its record field whole or not at all: a cut name or
// version would act on another item.
bool put_field(char *field, size_t size, const char *text, const char *fn, const char *what)
{
  if (text == nullptr)
    text = "";
  size_t len = strlen(text);
  if (len >= size) {
    char msg[256];
    snprintf(msg, sizeof msg, "%s(): %s longer than %zu characters", fn, what, size - 1);
    eprintf("%s\n", msg);
    append_to_log(msg);
    return false;
  }
  memcpy(field, text, len + 1);
  return true;
}

} // namespace

int agent_run_script(const char *script, const char *action, std::initializer_list<const char *> args)
{
  if (script == nullptr || *script == '\0')
    return 0;
  setenv("QUARN_ACTION", action, 1);
  std::string line = script;
  for (const char *a : args) {
    line += ' ';
    line += shell_quote(a);
  }
  return do_cmd(line.c_str());
}

int agent_vcs_command(int scramble, const agent_vcs_cmd_t &c, const char *send_file, const char *recv_file,
                      const char *fn, bool *log_arrived)
{
  if (log_arrived != nullptr)
    *log_arrived = false;
  vcs_request_t r;
  memset(&r, 0, sizeof r);
  r.vcs_cmd = c.cmd;
  r.expand_keywords = c.expand_keywords;
  r.is_binary = c.is_binary;
  if (!put_field(r.group_name, sizeof r.group_name, qn_group_name(), fn, "group") ||
      !put_field(r.filename, sizeof r.filename, c.filename, fn, "item path") ||
      !put_field(r.rev, sizeof r.rev, c.rev, fn, "version") ||
      !put_field(r.rev2, sizeof r.rev2, c.rev2, fn, "second version") ||
      !put_field(r.title, sizeof r.title, c.title, fn, "title"))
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
