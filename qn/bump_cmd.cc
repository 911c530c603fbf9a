// The bump command.
#include "bump_cmd.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access_check.h"
#include "action_scripts.h"
#include "check_out.h"
#include "command_log.h"
#include "history_record.h"
#include "issue_steps.h"
#include "op_frame.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_perform.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "qn_shell_quote.h"
#include "qn_version.h"
#include "revision_log.h"
#include "vcsd_borrow.h"

namespace {

// Reserves the item: 0, or the bump's result after the reason.
int reserve(file_summary_t *item)
{
  // The request takes a list of items, so the single item goes in with a nullptr behind it as the
  // end mark.
  file_summary_t *one[2] = {item, nullptr};
  int result = 0;
  if (qn_mod_request(one, Attr, Attr_num, &result) != 0) {
    fprintf(stderr, "Failure in qn_mod_request().\n");
    return -1;
  }
  // Two outcomes are kept apart. A nonzero return of the call was dealt with above, and only after
  // a 0 does result tell what became of the reservation. Only the locked case becomes -2, so that
  // a caller can tell it from the others, which all give -1.
  switch (result) {
  case 0:
    return 0;
  case -1:
    fprintf(stderr, "The file is locked by the server.\n");
    return -2;
  case -2:
    fprintf(stderr, "The file doesn't exist in the database.\n");
    return -1;
  case -3:
    fprintf(stderr, "%s\n", database_write_error_text().c_str());
    return -1;
  default:
    fprintf(stderr, "Unknown error: %d.\n", result);
    return -1;
  }
}

// True when one of the item's state slots holds exactly this version text. Empty slots are
// skipped, and an item without a slot array gives false.
bool holds_state(const file_summary_t *item, const char *version)
{
  for (int i = 0; item->blessed_version != nullptr && i < item->num_states; i++)
    if (item->blessed_version[i] != nullptr && strcmp(item->blessed_version[i], version) == 0)
      return true;
  return false;
}

} // namespace

int bump_it(int index, const char *title, char **issues, const char *version)
{
  file_summary_t *item = Summary[index];
  // Taken as a copy because item->latest_version is replaced further down, while the history notes
  // still need the version before the bump.
  const std::string old_version = item->latest_version != nullptr ? item->latest_version : "";
  const bool asked = version != nullptr && *version != '\0';
  if (asked) {
    const int major = major_ver(version);
    if (major == 0) {
      fprintf(stderr, "Illegal version specified - %s\n", version);
      return 1;
    }
    // Only the major numbers are compared. With a latest major of 3, a request with major 3 is
    // refused and one with major 4 goes on. A major of 0 counts as unreadable on either side.
    const int latest = major_ver(old_version.c_str());
    if (latest == 0) {
      fprintf(stderr, "Illegal latest version - %s\n", old_version.c_str());
      return 1;
    }
    if (latest >= major) {
      fprintf(stderr, "New major version (%s) must be greater than latest version (%s)\n", version,
              old_version.c_str());
      return 1;
    }
  }
  // Comes after the version checks, so a refused version returns with no reservation to complete.
  if (int r = reserve(item))
    return r;

  const std::string name = proper_name(item->filename);
  const std::string tmp = tmp_dir();
  int sock = vcs_daemon_connect();
  if (chdir(tmp.c_str()) != 0)
    perror(tmp.c_str());
  int r = perform_bump(sock, 0, name.c_str(), old_version.c_str(), asked ? version : "", item->is_binary, title,
                       Scripts.ci.before);
  if (sock != 0)
    vcs_daemon_disconnect(sock);
  // The item in memory is still unchanged here, since its versions are set only after the daemon
  // step succeeded.
  if (r != 0) {
    done();
    return r;
  }

  const std::string made = made_version("bump_it():  The new version is not in the command log.\n");
  if (made.empty())
    return 1;
  const char *rid = made.c_str();
  set_text(&item->latest_version, rid);
  if (item->num_states > 0 && item->blessed_version != nullptr)
    set_text(&item->blessed_version[0], rid);

  // Has to follow the two set_text calls. Once slot 0 holds the new version, holds_state finds it
  // and the first state's name is recorded; an item without states gets "Active".
  const std::string state = holds_state(item, rid) ? get_state(1, Attr, Attr_num) : "Active";
  const std::string notes = "Bumped from version " + old_version + " to " + rid;
  char **record = nullptr;
  update_history(QN_HIST_BUMP, title, state.c_str(), rid, Desc, notes.c_str(), &record);
  item->time_checked_in = -1;
  char **lines = record_lines(record);
  // An empty list stands in when the caller passed no issues, so the update gets a NULL-terminated
  // array either way.
  char *no_issues[] = {nullptr};
  int sent = qn_mod_update(item, Attr, Attr_num, lines, issues != nullptr ? issues : no_issues);
  qn_free_string_array(lines);
  qn_free_string_array(record);
  if (sent != 0) {
    // The connection's end gives the reservation back.
    fprintf(stderr, "Error in qn_mod_update()\n");
    fprintf(stderr, "Please notify your Quarn Admin ASAP!\n");
    return -1;
  }

  // The script text goes in unquoted and may therefore carry arguments of its own, while the name
  // and version are quoted because do_cmd takes one whole line. The script sees four arguments:
  // name, new version, "." and "0".
  if (Scripts.ci.after[0] != '\0') {
    set_quarn_action("BUMP_AFTER");
    const std::string line =
        std::string(Scripts.ci.after) + " " + shell_quote(name.c_str()) + " " + shell_quote(rid) + " . 0";
    do_cmd(line.c_str());
  }
  done();
  return 0;
}

int cmd_bump(const cmd_run_t &run)
{
  if (check_access(access_operation(run.cmd.c_str(), run.group.c_str())) != 0)
    return 1;
  if (run.title == nullptr || *run.title == '\0') {
    fprintf(stderr, "%s", Title_notice);
    return 1;
  }
  const file_summary_t *item = Summary[0];
  if (item->is_a_branch) {
    fprintf(stderr, "Sorry, you can't bump branch versions.\n");
    return 1;
  }
  if (item->checked_out) {
    fprintf(stderr, "Sorry, this file is currently checked out.\n");
    return 1;
  }
  // putenv keeps the pointer instead of copying the text, so Increment_env must stay in place for
  // as long as the environment is used.
  putenv(const_cast<char *>(Increment_env));
  return bump_it(0, run.title, Issues, run.version);
}
