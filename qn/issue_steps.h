#ifndef ISSUE_STEPS_H
#define ISSUE_STEPS_H

// The steps the shell's issue changes (modify_issue, promote_issue) take
// alike: holding the issue text and the version-control connection,
// fetching the text, recording the version they stored and settling the
// command log at the end of the run.

#include <string>

#include "qn_sum_types.h"

// One change's issue text (issue_file, with safety the name of the copy a
// before-script is given) and its connection sock to the version-control
// daemon, given back once the text is stored or the run fails.
struct issue_work_t {
  file_summary_t *item = nullptr;
  std::string issue_file;
  std::string safety;
  int sock = 0;

  void give_back();
};

// Puts the item into the environment of the scripts, names its issue text
// and the copy, and connects to the version-control daemon (sock 0 when
// that fails).
issue_work_t begin_issue_work(file_summary_t *item);

// The server's text for a database write error, or the phrase itself.
std::string database_write_error_text();

// Fetches the item's Latest text over the version-control connection sock
// into file, with the item's execute bits: perform_get's status.
int fetch_issue_text(int sock, const file_summary_t *item, const std::string &file);

// Takes the version just stored from the command log as the item's Latest
// and sends the item with the history record (action_id, state, note):
// qn_mod_update's status.
int record_issue_version(file_summary_t *item, int action_id, const char *state, const char *note);

// Keeps the command log of a failed run, naming it after error_prefix on
// standard error; names it in debug mode; otherwise removes it.
void settle_command_log(int status, const char *error_prefix);

#endif
