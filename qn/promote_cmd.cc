// The promote command.
#include "promote_cmd.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access_check.h"
#include "action_scripts.h"
#include "check_out.h"
#include "client_server.h"
#include "command_log.h"
#include "history_record.h"
#include "issue_steps.h"
#include "op_frame.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "qn_shell_quote.h"
#include "qn_version.h"
#include "state_permissions.h"

namespace {

// Reserves the item: true, or false after the reason.
bool reserve(file_summary_t *item)
{
  // Unlike reserve_item, a failed exchange gives false here rather than ending the process, so
  // promote can return its own status.
  file_summary_t *one[2] = {item, nullptr};
  int result = 0;
  if (qn_mod_request(one, Attr, Attr_num, &result) != 0) {
    fprintf(stderr, "Failure in qn_mod_request().\n");
    fprintf(stderr, "Please try again.\n");
    return false;
  }
  switch (result) {
  case 0:
    return true;
  case -3:
    fprintf(stderr, "%s\n", database_write_error_text().c_str());
    return false;
  case -2:
    fprintf(stderr, "promote():  The requested file doesn't exist ");
    fprintf(stderr, "in the database.\n");
    fprintf(stderr, "Please contact your Quarn administrator.\n");
    return false;
  case -1:
    fprintf(stderr, "A file is locked by the server.\n");
    fprintf(stderr, "Please try again.\n");
    return false;
  default:
    fprintf(stderr, "promote():  Unknown error: %d.\n", result);
    fprintf(stderr, "Please contact your Quarn administrator.\n");
    return false;
  }
}

// The item's state versions after version ver reached state k: the states
// up to k are filled, and the lower ones but the first follow ver up. 0, or
// 1 when the server did not take the change.
int promote_success(file_summary_t *item, const char *ver, int k, const char *state)
{
  if (item->blessed_version == nullptr) {
    item->blessed_version = static_cast<char **>(qn_calloc(Num_possible_states + 1, sizeof(char *)));
    item->num_states = 0;
  }
  // num_states is the highest state reached plus one. With num_states 1, k 3 and version 1.4,
  // slots 1 to 3 become 1.4 and num_states becomes 4; slot 0 keeps its version. A new array starts
  // at 0, so slot 0 is filled as well.
  if (item->num_states < k + 1) {
    for (int i = item->num_states; i <= k; i++)
      set_text(&item->blessed_version[i], ver);
    item->num_states = static_cast<short>(k + 1);
  } else {
    set_text(&item->blessed_version[k], ver);
  }
  // Lower states only move up. With k 3 and version 1.4, a slot 1 holding 1.2 becomes 1.4, while a
  // slot 2 holding 1.6 stays.
  for (int j = k - 1; j >= 1; j--)
    if (item->blessed_version[j] == nullptr || ver_gt(ver, item->blessed_version[j]))
      set_text(&item->blessed_version[j], ver);

  const std::string title = std::string("Promoted version ") + ver + " to " + state + " via command line";
  char **record = nullptr;
  update_history(QN_HIST_PROMOTE, title.c_str(), state, ver, nullptr, nullptr, &record);
  char **lines = record_lines(record);
  // Stands in for a run without related issues, so that the update gets a terminated list rather
  // than NULL.
  char *no_issues[] = {nullptr};
  int result = 0;
  if (qn_mod_update(item, Attr, Attr_num, lines, Issues != nullptr ? Issues : no_issues) != 0) {
    fprintf(stderr, "Failure in do_promote().\n");
    fprintf(stderr, "Failed in qn_mod_update() on file %s\n", item->filename);
    // Noted rather than returned, so that the arrays are freed and the log removed on failure too.
    // The item in memory keeps its new state versions either way.
    result = 1;
  }
  qn_free_string_array(lines);
  qn_free_string_array(record);
  unlink(log_filename());
  return result;
}

std::string script_line(const char *script, const std::string &name, const char *ver, const char *state)
{
  // The arguments are quoted so that blanks or shell characters in them do not split or alter the
  // command; the script text goes in as configured.
  return std::string(script) + " " + shell_quote(name.c_str()) + " " + shell_quote(ver) + " " + shell_quote(state);
}

// 0 once the promotion is recorded; else the before-script's status, or 1
// when the server did not take it.
int do_promote(file_summary_t *item, const char *ver, int k, const char *state)
{
  const std::string name = proper_name(item->filename);
  if (Scripts.promo.before[0] != '\0') {
    set_quarn_action("PROMOTE_BEFORE");
    // Runs before anything changes, so a non-zero status stops the promotion with the item's state
    // versions untouched.
    if (int status = do_cmd(script_line(Scripts.promo.before, name, ver, state).c_str())) {
      // The log is kept only in the other branch, whose message sends the user to it.
      if (notice_file(status)) {
        unlink(log_filename());
      } else {
        fprintf(stderr, "An error occurred during Promotion of: %s.\n", item->filename);
        fprintf(stderr, "See the file %s for additional details.\n", log_filename());
      }
      return status;
    }
  }
  if (int r = promote_success(item, ver, k, state))
    return r;
  if (Scripts.promo.after[0] != '\0') {
    set_quarn_action("PROMOTE_AFTER");
    // The status is dropped because the promotion is already recorded and can no longer be
    // refused.
    do_cmd(script_line(Scripts.promo.after, name, ver, state).c_str());
  }
  return 0;
}

void promote_complete()
{
  // A failure is only reported; promote still returns the result of do_promote.
  if (int r = qn_mod_complete()) {
    fprintf(stderr, "Error in promote_complete()!\n");
    fprintf(stderr, "Please contact your Quarn Admin.\n");
    fprintf(stderr, "qn_mod_complete(): Error code: %d\n", r);
  }
}

} // namespace

int get_state_choice(const char *state)
{
  // Starts at 1, so the first choice gives the same 0 as an unknown name, and promote refuses
  // both. With choices A, B and C, "C" gives 2 and "A" gives 0.
  for (int i = 1; state != nullptr && State_info != nullptr && i < Num_possible_states; i++)
    if (State_info[i] != nullptr && strcmp(State_info[i], state) == 0)
      return i;
  return 0;
}

int validate_state_ver(int index, const char *ver, int k)
{
  const file_summary_t *item = Summary[index];
  const char *latest = item->latest_version != nullptr ? item->latest_version : "";
  if (ver_gt(ver, latest)) {
    fprintf(stderr, "Version %s doesn't yet exist.\n", ver);
    return 1;
  }
  // 1.0 itself is refused too, so the lowest version that can be promoted is the first one above
  // it.
  if (!ver_gt(ver, "1.0")) {
    fprintf(stderr, "Version %s is invalid.\n", ver);
    return 1;
  }
  // A state not reached yet accepts the version. The bound is tested first so that slots past
  // num_states are not consulted.
  if (k >= item->num_states || item->blessed_version == nullptr || item->blessed_version[k] == nullptr)
    return 0;
  // With the state at 1.4, version 1.5 passes, while 1.4 and 1.3 are refused.
  return ver_gt(ver, item->blessed_version[k]) ? 0 : 1;
}

int promote(int index, const char *ver, const char *state)
{
  init_promo_permission();
  if (!promotion_allowed()) {
    fprintf(stderr, "Sorry, you are not allowed to perform promotions\n");
    exit(1);
  }
  const int k = get_state_choice(state);
  if (k == 0) {
    fprintf(stderr, "Invalid state - '%s' specified.\n", state);
    return 1;
  }
  // The checks come before the reservation, so a refusal up to here leaves nothing to complete at
  // the server.
  if (validate_state_ver(index, ver, k) != 0) {
    fprintf(stderr, "Sorry, you cannot promote version %s to state %s.\n", ver, state);
    return 1;
  }
  file_summary_t *item = Summary[index];
  if (!reserve(item))
    return 1;
  int r = do_promote(item, ver, k, state);
  // Has to follow every granted reservation, whatever do_promote returned. A new failure path in
  // do_promote must therefore return here rather than exit.
  promote_complete();
  return r;
}

int cmd_promote(const cmd_run_t &run)
{
  // Issues change state through cmd_promote_issue, which also rewrites and stores their text.
  if (is_issues_group(run.group.c_str())) {
    fprintf(stderr, "Invalid group specified.  Only file groups are allowed.\n");
    return 1;
  }
  // Version and state are tested here because promote goes on to build strings from them without a
  // NULL check of its own.
  if (run.version == nullptr || *run.version == '\0') {
    fprintf(stderr, "Please specify a version to promote.\n");
    return 1;
  }
  if (run.state == nullptr || *run.state == '\0') {
    fprintf(stderr, "Please specify a state to promote to.\n");
    return 1;
  }
  if (check_access(access_operation(run.cmd.c_str(), run.group.c_str())) != 0)
    return 1;
  // The command's item is element 0 of Summary, which must be loaded by now.
  return promote(0, run.version, run.state);
}
