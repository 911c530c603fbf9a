// Action-script slots and runners of the command-line client.
#include "action_scripts.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command_log.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "qn_path_expand.h"
#include "qn_shell_quote.h"

// Keeps the scripts configured to run before and after client operations, and runs those for
// terminate and branch. set_buttons fills the slots of the shared Scripts object by name;
// perform_before and perform_after later read them, so a script takes effect only if its slot was
// set first. Both runners skip an empty slot, put the phase in QUARN_ACTION, build one shell
// command line and hand it to run_script.
client_scripts_t Scripts;

namespace {

// The slot is a pointer to member, so a table row names a field of client_scripts_t and is applied
// to Scripts at the time of the lookup.
struct slot_name_t {
  const char *name;
  script_t client_scripts_t::*slot;
};

const slot_name_t Slot_names[] = {
    {"CHECKOUT.APPLY", &client_scripts_t::co},
    {"CHECKIN.APPLY", &client_scripts_t::ci},
    {"UNCHECKOUT", &client_scripts_t::un_co},
    {"READONLY.APPLY", &client_scripts_t::readonly},
    {"PROMOTE.APPLY", &client_scripts_t::promo},
    {"MODIFY.REMOTE", &client_scripts_t::remote},
    {"MODIFY.APPLY", &client_scripts_t::modify},
    {"SAVE.APPLY", &client_scripts_t::save_thread},
    {"SAVE.SAVE", &client_scripts_t::save_thread},
    {"THREAD_MODIFY.APPLY", &client_scripts_t::save_thread},
    {"PROJECT_MODIFY.APPLY", &client_scripts_t::save_thread},
    {"CREATE.APPLY", &client_scripts_t::create},
    {"CREATE_THREAD.APPLY", &client_scripts_t::create},
    {"THREAD_CREATE.APPLY", &client_scripts_t::create},
    {"PROJECT_CREATE.APPLY", &client_scripts_t::create},
    {"REMOVE.APPLY", &client_scripts_t::qn_delete},
    {"REMOVE", &client_scripts_t::qn_delete},
    {"DELETE.APPLY", &client_scripts_t::qn_delete},
    {"DELETE", &client_scripts_t::qn_delete},
    {"REMOVE_FOLDER.APPLY", &client_scripts_t::qn_delete_folder},
    {"REMOVE_FOLDER", &client_scripts_t::qn_delete_folder},
    {"DELETE_FOLDER.APPLY", &client_scripts_t::qn_delete_folder},
    {"DELETE_FOLDER", &client_scripts_t::qn_delete_folder},
    {"BRANCH.APPLY", &client_scripts_t::qn_branch},
    {"TERMINATE", &client_scripts_t::qn_terminate},
    {"INTRODUCE.APPLY", &client_scripts_t::intro_script},
    {"NEW_FOLDER", &client_scripts_t::new_folder_script},
    {"RENAME", &client_scripts_t::rename_script},
};

// Null text is expanded as an empty string. The result goes straight into the caller's buffer.
void expand_into(const char *text, char *out)
{
  // expand_path trims its input in place.
  std::string copy = text != nullptr ? text : "";
  expand_path(copy.data(), out, QN_MODE_LOCAL);
}

// "<script> '<item>' '<version>'", each argument one shell word.
std::string script_line(const char *script, const char *item, const char *version)
{
  // The script text goes in unquoted, so it can carry options of its own: "hook -v" with item "a
  // b" and version "1.2" gives hook -v 'a b' '1.2'.
  return std::string(script) + " " + shell_quote(item) + " " + shell_quote(version);
}

// The status is taken before the command log is removed, so the caller gets the command's result
// and not that of the removal.
int run_script(const std::string &cmd)
{
  int status = do_cmd(cmd.c_str());
  qn_remove(log_filename(), get_client_mode());
  return status;
}

} // namespace

// Names match without regard to case, and an unknown name changes nothing. Both halves of the slot
// are rewritten on each match, so one call has to pass both scripts.
void set_buttons(const char *name, const char *before, const char *after)
{
  if (name == nullptr)
    return;
  for (const slot_name_t &s : Slot_names)
    if (strcasecmp(name, s.name) == 0) {
      script_t &slot = Scripts.*s.slot;
      expand_into(before, slot.before);
      expand_into(after, slot.after);
      return;
    }
}

// The variable stays set in this process after the script ends, until the next call overwrites it.
void set_quarn_action(const char *value)
{
  setenv("QUARN_ACTION", value != nullptr ? value : "", 1);
}

// Only terminate has a before script here. Its status is returned to the caller, whereas an empty
// slot or another operation gives 0.
int perform_before(const char *item, const char *, const char *version, const char *, int, int operation)
{
  if (operation != QN_OP_TERMINATE) {
    dprintf("Unrecognized operation [%d] for 'before' script\n", operation);
    return 0;
  }
  if (Scripts.qn_terminate.before[0] == '\0')
    return 0;
  set_quarn_action("TERMINATE_BEFORE");
  std::string cmd = script_line(Scripts.qn_terminate.before, item, version);
  dprintf("perform_before() 'before' command: [%s]\n", cmd.c_str());
  return run_script(cmd);
}

int perform_after(const char *item, const char *, const char *version, const char *, int, int, const char *,
                  const char *, int operation)
{
  const char *script = nullptr;
  const char *action = nullptr;
  if (operation == QN_OP_BRANCH) {
    script = Scripts.qn_branch.after;
    action = "BRANCH_AFTER";
  } else if (operation == QN_OP_TERMINATE) {
    script = Scripts.qn_terminate.after;
    action = "TERMINATE_AFTER";
  } else {
    fprintf(stderr, "Unknown operation [%d] for 'after' script\n", operation);
    return 0;
  }
  if (script[0] == '\0')
    return 0;
  // Set ahead of the run, because a command started from here inherits the environment as it is at
  // that moment.
  set_quarn_action(action);
  std::string cmd = script_line(script, item, version);
  dprintf("perform_after() cmd: [%s]\n", cmd.c_str());
  // The status is dropped: the after script's failure is not passed on, and the result is 0 on
  // every path.
  run_script(cmd);
  return 0;
}
