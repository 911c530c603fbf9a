// Script slots of the issue operations and the command lines that run the
// scripts and mail commands. The script text is the site's own command and
// runs as written; every value from a request is quoted into one word.
#include "vcsd_issue_scripts.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "command_log.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_path_expand.h"
#include "qn_shell_quote.h"

before_after_t Issue_scripts[ISSUE_OPS][2];

namespace {

struct slot_id_t {
  const char *id;
  int operation;
  int remote;
};

const slot_id_t Slot_ids[] = {
  {"CREATE.APPLY", ISSUE_OP_CREATE, 0},
  {"MODIFY.APPLY", ISSUE_OP_MODIFY, 0},
  {"CREATE.REMOTE", ISSUE_OP_CREATE, 1},
  {"MODIFY.REMOTE", ISSUE_OP_MODIFY, 1},
};

void expand_into(const char *text, char *out)
{
  // expand_path trims its input in place.
  std::string copy = text != nullptr ? text : "";
  expand_path(copy.data(), out, QN_MODE_LOCAL);
}

const char *Actions[ISSUE_OPS][2] = {
  {"ISSUE_CREATE_BEFORE", "ISSUE_CREATE_AFTER"},
  {"ISSUE_MODIFY_BEFORE", "ISSUE_MODIFY_AFTER"},
};

bool known(int operation)
{
  return operation == ISSUE_OP_CREATE || operation == ISSUE_OP_MODIFY;
}

} // namespace

void set_issues_actions(const char *id, const char *before, const char *after)
{
  if (id == nullptr)
    return;
  for (const slot_id_t &s : Slot_ids)
    if (strcasecmp(id, s.id) == 0) {
      before_after_t &slot = Issue_scripts[s.operation][s.remote];
      expand_into(before, slot.before_script);
      expand_into(after, slot.after_script);
      return;
    }
}

void load_issue_scripts()
{
  memset(Issue_scripts, 0, sizeof Issue_scripts);
  load_action_scripts(set_issues_actions);
}

const char *issue_before_script(int operation)
{
  if (!known(operation) || Issue_scripts[operation][0].before_script[0] == '\0')
    return nullptr;
  return Issue_scripts[operation][0].before_script;
}

const char *issue_after_script(int operation)
{
  if (!known(operation) || Issue_scripts[operation][0].after_script[0] == '\0')
    return nullptr;
  return Issue_scripts[operation][0].after_script;
}

int run_issue_before(int operation, const char *copy, const char *email)
{
  const char *script = issue_before_script(operation);
  if (script == nullptr)
    return 0;
  setenv("QUARN_ACTION", Actions[operation][0], 1);
  const std::string line = std::string(script) + " " + shell_quote(copy) + " " + shell_quote(email);
  dprintf("run_issue_before: [%s]\n", line.c_str());
  return do_cmd(line.c_str());
}

void start_issue_after(int operation, const char *file, const char *email)
{
  const char *script = issue_after_script(operation);
  if (script == nullptr) {
    unlink(file);
    return;
  }
  setenv("QUARN_ACTION", Actions[operation][1], 1);
  // The inner line is one word of the outer shell, so each value is quoted
  // once for the inner shell and the whole once more for the outer.
  const std::string inner = std::string(script) + " " + shell_quote(file) + " " + shell_quote(email) +
                            ";rm -f " + shell_quote(file);
  const std::string line = "sh -c " + shell_quote(inner.c_str()) + "&";
  dprintf("start_issue_after: [%s]\n", line.c_str());
  do_cmd(line.c_str());
}

int run_issue_mail(const char *command, const char *filename, const char *email, const char *version, int pid)
{
  const std::string line = std::string(command) + " " + shell_quote(filename) + " " + shell_quote(email) + " " +
                           shell_quote(version) + " " + std::to_string(pid);
  // How it ended is in the log; the operation stands either way.
  return do_cmd(line.c_str());
}
