// Duplicating a thread or project.
#include "thread_dup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "access_check.h"
#include "action_scripts.h"
#include "check_out.h"
#include "client_server.h"
#include "command_log.h"
#include "history_record.h"
#include "op_frame.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_perform.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "qn_shell_quote.h"
#include "vcsd_borrow.h"

namespace {

// The copy starts in the first state at 1.1.
void reset_states(file_summary_t *item)
{
  // An item without states, or without the array of their versions, is left as it is; slot 0 is
  // written below, so at least one slot has to exist.
  if (item->num_states <= 0 || item->blessed_version == nullptr)
    return;
  // This loop needs the old num_states, so the count drops to 1 only afterwards. With three states
  // all three strings are freed, then slot 0 gets "1.1" and the other two stay null.
  for (int i = 0; i < item->num_states; i++) {
    free(item->blessed_version[i]);
    item->blessed_version[i] = nullptr;
  }
  item->blessed_version[0] = qn_strdup("1.1");
  item->num_states = 1;
}

} // namespace

// The Summary record of the source is turned into the record of the copy in place. After the first
// few lines item describes the new thread, and the source is known only through old_name and
// version.
int dup_it(int index, const char *group, const char *ver, const char *new_name, const char *title, char **issues)
{
  file_summary_t *item = Summary[index];
  // Both this and old_name are owned copies, taken before the record changes: filename is replaced
  // next, and latest_version becomes "1.1" further down. An empty ver counts as none given.
  const std::string version = ver != nullptr && *ver != '\0' ? ver : (item->latest_version ? item->latest_version : "");
  const std::string old_name = item->filename;

  set_text(&item->filename, new_name);
  free(item->sortname);
  item->sortname = sortname(new_name);
  item->level = dir_level(new_name);
  reset_states(item);

  file_summary_t *one[2] = {item, nullptr};
  int answer = 0;
  // Two results come back: the return value tells whether the exchange worked, and answer holds
  // the server's decision, meaningful only when the return value is 0.
  if (qn_intro_request(one, Attr, Attr_num, &answer) != 0) {
    fprintf(stderr, "Failure in intro request.\n");
    return 1;
  }
  switch (answer) {
  case QN_INTRO_ACCEPTED:
    break;
  case QN_INTRO_NOT_UNIQUE:
    fprintf(stderr, "Ooops!  This thread already exists.\n");
    return -1;
  case QN_INTRO_DENIED:
    fprintf(stderr, "Somebody else is currently introducing something.\n");
    fprintf(stderr, "Please try again.\n");
    return 1;
  case QN_INTRO_NOT_WRITABLE: {
    char *text = nullptr;
    qn_get_error_strings("Database write error", &text);
    fprintf(stderr, "%s\n", text != nullptr ? text : "Database write error");
    free(text);
    return -1;
  }
  default:
    fprintf(stderr, "Unknown error: %d.\n", answer);
    return -1;
  }

  int sock = vcs_daemon_connect();
  if (chdir(tmp_dir().c_str()) != 0)
    perror(tmp_dir().c_str());
  int r = perform_dup_thread(sock, 0, old_name.c_str(), group, version.c_str(), new_name, Scripts.create.before);
  if (sock != 0)
    vcs_daemon_disconnect(sock);
  // The server has already accepted the introduction, so a failed copy must still complete it; the
  // empty list completes it without introducing the item.
  if (r != 0) {
    file_summary_t *none[2] = {nullptr, nullptr};
    qn_intro_complete(none, Attr, Attr_num, nullptr, nullptr);
    return r;
  }

  unlink(log_filename());
  set_text(&item->latest_version, "1.1");
  item->time_checked_in = -1;
  const char *state = item->num_states > 0 ? get_state(1, Attr, Attr_num) : "Active";
  // The note has to use the saved strings, since item already carries the new name and version
  // 1.1.
  const std::string notes = "Duplicated from version " + version + " of thread " + old_name + ".";
  char **reasons = nullptr;
  update_history(QN_HIST_INTRODUCE, title, state, "1.1", Desc, notes.c_str(), &reasons);
  char **lines = record_lines(reasons);
  int c = qn_intro_complete(one, Attr, Attr_num, lines, issues);
  qn_free_string_array(lines);
  qn_free_string_array(reasons);
  // By now the version store holds the copy but the server's record was not completed, so the
  // process ends instead of returning a code that looks like an ordinary refusal.
  if (c != 0) {
    fprintf(stderr, "Error in qn_intro_complete()\n");
    fprintf(stderr, "Please notify your Quarn Admin ASAP!\n");
    exit(255);
  }
  if (Scripts.create.after[0] != '\0') {
    set_quarn_action("DUP_AFTER");
    // The name is quoted because the line is run as a command; the version is the fixed 1.1 every
    // copy starts with.
    std::string line = std::string(Scripts.create.after) + " " + shell_quote(new_name) + " 1.1";
    do_cmd(line.c_str());
  }
  return 0;
}

int cmd_dup(const cmd_run_t &run)
{
  if (check_access(access_operation(run.cmd.c_str(), run.group.c_str())) != 0)
    return 1;
  if (run.new_name == nullptr || *run.new_name == '\0') {
    fprintf(stderr, "A new thread name must be specified!\n");
    return 1;
  }
  if (run.title == nullptr) {
    fprintf(stderr, "%s", Title_notice);
    return 1;
  }
  if (!is_threads_group(run.group.c_str()) && !is_projects_group(run.group.c_str())) {
    fprintf(stderr, "This command is valid only for Threads.\n");
    fprintf(stderr, "Please specify a thread group and try again.\n");
    return 1;
  }
  return dup_it(0, run.group.c_str(), run.version, run.new_name, run.title, Issues);
}
