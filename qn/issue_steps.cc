// Steps shared by the shell's issue changes.
#include "issue_steps.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "activity_reasons.h"
#include "client_server.h"
#include "command_log.h"
#include "issue_work_files.h"
#include "item_env.h"
#include "op_frame.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_info_file.h"
#include "qn_perform.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "revision_log.h"
#include "vcsd_borrow.h"

// Carries an issue change from the connection to the version-control daemon through to the
// database update. begin_issue_work fills an issue_work_t, whose sock fetch_issue_text can then
// use, and give_back zeroes that sock so that a second call disconnects nothing.
// record_issue_version and settle_command_log share the file log_filename() names: the new version
// is read out of it, so settling, which may delete it, has to come last.
void issue_work_t::give_back()
{
  if (sock != 0)
    vcs_daemon_disconnect(sock);
  sock = 0;
}

issue_work_t begin_issue_work(file_summary_t *item)
{
  item_to_env(0, item, Attr);
  issue_work_t run;
  run.item = item;
  run.issue_file = issue_tmp_name(item->filename);
  run.safety = run.issue_file + "TMP";
  run.sock = vcs_daemon_connect();
  return run;
}

std::string database_write_error_text()
{
  char *text = nullptr;
  std::string shown = "Database write error";
  if (qn_get_error_strings("Database write error", &text) == 0 && text != nullptr)
    shown = text;
  // text is still null when the lookup handed nothing out, and free accepts that.
  free(text);
  return shown;
}

int fetch_issue_text(int sock, const file_summary_t *item, const std::string &file)
{
  // The mask keeps only the execute bits: a converted mode of 0755 is passed on as 0111.
  const int mode = static_cast<int>(qn_convert_mode(item->mode, QN_MODE_LOCAL) & 0111);
  return perform_get(sock, 0, item->filename, file.c_str(), item->latest_version, item->is_binary, mode, 0,
                     item->expand_keywords, "");
}

int record_issue_version(file_summary_t *item, int action_id, const char *state, const char *note)
{
  char rid[QN_RID_SIZE] = "";
  char delta[QN_RID_SIZE] = "";
  get_rid(rid, delta, log_filename());
  // The item owns this string, so the old one is freed and the local rid is copied to the heap.
  // The item keeps the new version even when the update below fails.
  free(item->latest_version);
  item->latest_version = qn_strdup(rid);
  item->time_checked_in = -1;
  char **reasons = nullptr;
  make_reasons(action_id, state, rid, note, &reasons);
  char *no_issues[] = {nullptr};
  int r = qn_mod_update(item, Attr, Attr_num, reasons, no_issues);
  qn_free_string_array(reasons);
  return r;
}

void settle_command_log(int status, const char *error_prefix)
{
  if (status != 0) {
    fprintf(stderr, "%sAn error occurred during this operation.  Log info is in the file:\n", error_prefix);
    fprintf(stderr, "\t%s\n", log_filename());
  } else if (debug()) {
    fprintf(stderr, "Debug output is in the file:\n\t%s\n", log_filename());
  } else {
    unlink(log_filename());
  }
}
