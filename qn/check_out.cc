// Check-out, check-in and undo check-out.
#include "check_out.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access_check.h"
#include "action_scripts.h"
#include "command_log.h"
#include "file_checksum.h"
#include "history_notes.h"
#include "history_record.h"
#include "op_frame.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "options_table.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_info_file.h"
#include "qn_perform.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "qn_shell_quote.h"
#include "qn_version.h"
#include "revision_log.h"
#include "vcsd_borrow.h"

namespace {

// "a.c" gives ".", "/a.c" gives "/" and "/w/src/a.c" gives "/w/src". The root case is separate
// because cutting at position 0 would leave an empty text.
std::string dir_part(const std::string &path)
{
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The counterpart of dir_part: a path without a slash comes back whole, and one that ends in a
// slash gives an empty text.
std::string last_part(const std::string &path)
{
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The state a check-out or undo records: the highest state holding the
// latest version, else "Active".
std::string current_state(file_summary_t *item)
{
  int index = highest_state_index(item);
  // An index of -1 means that no state was found. get_state counts from 1, so index 0 asks for
  // state 1.
  if (index + 1 != 0)
    return get_state(index + 1, Attr, Attr_num);
  return "Active";
}

// Builds the notes of a history record. With -d a "!" goes before the directory, as in "CHECKED
// OUT TO: !/w". An e-mail sender adds a second line, which makes this one text of two lines.
std::string work_notes(const char *what, const char *work_dir, int absolute, const char *email)
{
  std::string notes = std::string(what) + (absolute ? "!" : "") + work_dir;
  if (email != nullptr && *email != '\0')
    notes += std::string("\n##E-MAIL by ") + email;
  return notes;
}

void go_to_tmp()
{
  if (chdir(tmp_dir().c_str()) != 0)
    perror(tmp_dir().c_str());
}

// The new revision the daemon named in the command log; the log goes.
std::string take_rid()
{
  // rid starts empty, so a log that yields no revision gives an empty string, and the callers then
  // keep the latest version they have.
  char rid[QN_RID_SIZE] = "";
  char delta[QN_RID_SIZE] = "";
  get_rid(rid, delta, log_filename());
  unlink(log_filename());
  return rid;
}

// Runs an after-script, or does nothing when none is set. Each argument is quoted and put behind a
// blank, because do_cmd gets a single line. The script text itself stays unquoted. The action name
// is set first, so that it is in place when the script starts.
void run_after(const char *script, const char *action, const std::vector<std::string> &args)
{
  if (script == nullptr || *script == '\0')
    return;
  set_quarn_action(action);
  std::string line = script;
  for (const std::string &a : args)
    line += " " + shell_quote(a.c_str());
  do_cmd(line.c_str());
}

// The FileCheckIn rule applied to the work file: whether it may go in.
void checksum_gate(file_summary_t *item, const char *work_file)
{
  const char *fn = "check_in";
  char **vals = nullptr;
  std::string rule;
  // A missing option and one without a first value both leave rule empty, which the test below
  // treats like AllowNoChange.
  if (get_option("FileCheckIn", &vals) == 0) {
    if (vals[0] != nullptr)
      rule = vals[0];
    free_option_vals(&vals);
  }
  if (rule.empty() || rule == "AllowNoChange") {
    dprintf("%s(): The value of option FILE_CHECKIN is AllowNoChange.\n\n", fn);
    set_checkin_allowed();
    return;
  }
  unsigned int sum = 0;
  // A file whose sum can't be computed is let in, and the item then carries a checksum of 0.
  if (checksum_file(work_file, &sum) != 0) {
    fprintf(stderr, "%s(): Error calculating checksum for file %s.\n", fn, work_file);
    item->checksum = 0;
    set_checkin_allowed();
    return;
  }
  // A sum that differs from the one stored in the item means the file was changed. The new sum
  // goes into the item, so that the later send_update carries it to the server.
  if (sum != item->checksum) {
    item->checksum = sum;
    set_checkin_allowed();
    return;
  }
  if (rule == "WarnIfNoChange") {
    // The refusal is set before the question is asked, so end of input or an answer other than Y
    // leaves it standing.
    set_checkin_disallowed();
    printf("\n%s has not been changed.\n\n", work_file);
    printf("The default is to NOT checkin the unchanged file.\n");
    printf("Enter 'Y' (Yes) to checkin this unchanged file.\n");
    fflush(stdout);
    char answer[32];
    if (fgets(answer, sizeof answer, stdin) == nullptr)
      return;
    // fgets keeps the newline, which has to go before the comparison: "y\n" becomes "y", and
    // strcasecmp then accepts it in either case.
    size_t n = strlen(answer);
    if (n > 0)
      answer[n - 1] = '\0';
    if (strcasecmp(answer, "Y") == 0) {
      printf("\nChecking in unchanged file %s.\n\n", work_file);
      set_checkin_allowed();
    } else {
      printf("\nAt your request, the unchanged file %s\n", work_file);
      printf("has not been checked in.\n");
    }
    fflush(stdout);
  } else if (rule == "MustChange") {
    fprintf(stderr, "\n%s has not been changed.\n", work_file);
    fprintf(stderr, "\nThis group has been setup to disallow check-in's of");
    fprintf(stderr, "\nunchanged files.  Please see the Quarn Administrator");
    fprintf(stderr, "\nfor further details.\n");
    set_checkin_disallowed();
  } else {
    fprintf(stderr, "%s(): Unknown option received.\n", fn);
  }
}

// Where the text of a check-out or check-in lives: with -d the directory
// given (made current), else the working directory with the item's folders.
struct work_place {
  std::string dir;
  std::string file;
  // 1 when -d was given; work_notes then marks the directory with "!".
  int absolute;
};

work_place place_of(const cmd_run_t &run)
{
  work_place w{run.work_dir, "", 0};
  const std::string name = proper_name(Summary[0]->filename);
  if (run.dir != nullptr) {
    char cwd[4096];
    // Entering the directory and asking for its name turns a relative path into an absolute one.
    // It also proves that the directory can be entered; otherwise the program ends here, before
    // anything is reserved.
    if (chdir(run.work_dir.c_str()) != 0 || getcwd(cwd, sizeof cwd) == nullptr) {
      fprintf(stderr, "Invalid directory specified.\n");
      exit(1);
    }
    w.dir = cwd;
    // With -d the item's own folders are dropped: "src/a.c" in "/w" becomes "/w/a.c". The root is
    // replaced by an empty text, so the path doesn't begin with two slashes.
    w.file = (w.dir == "/" ? "" : w.dir) + "/" + last_part(name);
    w.absolute = 1;
  } else {
    // Without -d the folders stay: "src/a.c" in "/w" becomes "/w/src/a.c".
    w.file = (w.dir == "/" ? "" : w.dir) + "/" + name;
  }
  return w;
}

// True means that the command must stop; the notice has been printed by then.
bool no_title(const cmd_run_t &run)
{
  if (run.title != nullptr && *run.title != '\0')
    return false;
  fprintf(stderr, "%s", Title_notice);
  return true;
}

} // namespace

char **record_lines(char **record)
{
  // Each newline starts a new element, so "a\nb" gives "a" and "b", while "a\n" gives "a" and an
  // empty one. A NULL record gives a list with no lines. The input isn't changed and stays the
  // caller's to free.
  std::vector<std::string> lines;
  for (int i = 0; record != nullptr && record[i] != nullptr; i++) {
    const std::string text = record[i];
    size_t start = 0;
    for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
      lines.push_back(text.substr(start, nl - start));
      start = nl + 1;
    }
    lines.push_back(text.substr(start));
  }
  // The one slot beyond the lines is for the NULL that ends the array.
  auto **out = static_cast<char **>(qn_calloc(static_cast<int>(lines.size()) + 1, sizeof(char *)));
  for (size_t i = 0; i < lines.size(); i++)
    out[i] = qn_strdup(lines[i].c_str());
  return out;
}

// The frame's update with the record one line per element.
void send_update(int index, char **record)
{
  // Only the split copy is freed here; the record still belongs to the caller.
  char **lines = record_lines(record);
  update_item(index, lines);
  qn_free_string_array(lines);
}

// Runs in a fixed order: test the item's state, validate, reserve, let the daemon write the text,
// then change the item and send it with its history record. The after-script comes once the update
// is sent. From the reservation on, the returns below go through done().
int check_out(int index, const char *work_dir, const char *work_file, const char *title, const char *email,
              int absolute)
{
  file_summary_t *item = Summary[index];
  // The item's state refuses the command: nothing was checked out, and the
  // status says so (the record may have changed after the caller looked).
  if (item->checked_out) {
    fprintf(stderr, "Sorry, it is already checked out.\n");
    return 1;
  }
  const std::string name = proper_name(item->filename);
  const std::string file_dir = dir_part(work_file);
  // Declining to overwrite is the user's choice; errors in the inputs are
  // a failure of the command.
  if (validate_operation(QN_VALIDATE_CHECKOUT, index, file_dir.c_str(), last_part(work_file).c_str()) != 0)
    return Overwrite_declined ? 0 : 1;
  // A refused reservation changed nothing: the command did not do its work.
  if (reserve_item(index) != 0)
    return 1;

  int sock = vcs_daemon_connect();
  const int mode = static_cast<int>(qn_convert_mode(item->mode, QN_MODE_LOCAL));
  // The current directory changes here, yet work_file is read again below for its checksum. It
  // should therefore be an absolute path, since a relative one would now be looked up in the
  // temporary directory.
  go_to_tmp();
  int r = perform_edit(sock, 0, name.c_str(), work_file, item->latest_version != nullptr ? item->latest_version : "",
                       item->is_binary, mode, Scripts.co.before);
  if (sock != 0)
    vcs_daemon_disconnect(sock);
  // The item's fields are untouched at this point, so only the reservation has to be completed.
  if (r != 0) {
    done();
    return r;
  }

  const std::string rid = take_rid();
  if (!rid.empty())
    set_text(&item->latest_version, rid.c_str());
  set_text(&item->owner, getenv("USER"));
  item->checked_out = 1;

  // Asked only after latest_version was updated, because current_state looks for the state that
  // holds the latest version.
  const std::string state = current_state(item);
  const std::string notes = work_notes("CHECKED OUT TO: ", work_dir, absolute, email);
  char **record = nullptr;
  update_history(QN_HIST_CHECK_OUT, title, state.c_str(), item->latest_version, Desc, notes.c_str(), &record);

  unsigned int sum = 0;
  // This is the sum of the text as it was handed out. checksum_gate compares the work file with it
  // at check-in to find out whether anything was changed.
  if (checksum_file(work_file, &sum) != 0) {
    fprintf(stderr, "%s(): Error in calculating checksum for %s.\n\n", "check_out", work_file);
    sum = 0;
  }
  item->checksum = sum;
  // Owner, checked_out and checksum must all be set by now, since this sends the item as it
  // stands.
  send_update(index, record);
  qn_free_string_array(record);

  run_after(Scripts.co.after, "CHECKOUT_AFTER", {name, item->latest_version, file_dir});
  done();
  return 0;
}

// Follows the order of check_out, with the unchanged-file rule between the reservation and the
// daemon step. The daemon reads work_file and stores it as a new revision, after which the item is
// released and sent.
int check_in(int index, const char *work_dir, const char *work_file, const char *title, const char *email,
             int absolute)
{
  file_summary_t *item = Summary[index];
  // Nothing is stored of the work file: a status of 0 would tell the caller
  // that its change went in.
  if (!item->checked_out) {
    fprintf(stderr, "Sorry, it is not currently checked out.\n");
    return 1;
  }
  const std::string name = proper_name(item->filename);
  const std::string file_dir = dir_part(work_file);
  if (validate_operation(QN_VALIDATE_CHECKIN, index, file_dir.c_str(), last_part(work_file).c_str()) != 0)
    return Overwrite_declined ? 0 : 1;
  // A refused reservation changed nothing: the command did not do its work.
  if (reserve_item(index) != 0)
    return 1;

  checksum_gate(item, work_file);
  // The reservation is already held, so even this quiet refusal has to go through done(). The item
  // stays checked out.
  if (!checkin_allowed()) {
    dprintf("%s(): Unchanged file %s was not be checked in.\n\n", "check_in", work_file);
    done();
    return 0;
  }

  int sock = vcs_daemon_connect();
  go_to_tmp();
  int r = perform_delta(sock, 0, name.c_str(), work_file, item->latest_version != nullptr ? item->latest_version : "",
                        item->is_binary, title, Scripts.ci.before);
  if (sock != 0)
    vcs_daemon_disconnect(sock);
  if (r != 0) {
    done();
    return r;
  }

  std::string rid = take_rid();
  // The first state follows the new revision only if it already held a version; an empty first
  // slot stays empty.
  if (item->num_states > 0 && item->blessed_version != nullptr && item->blessed_version[0] != nullptr &&
      !rid.empty())
    set_text(&item->blessed_version[0], rid.c_str());
  if (!rid.empty())
    set_text(&item->latest_version, rid.c_str());
  // The flag and the owner are cleared together, and before send_update, so that the stored item
  // no longer counts as checked out.
  item->checked_out = 0;
  set_text(&item->owner, nullptr);

  // A check-in records the first state of the group's list, without looking for the state that
  // holds the version as current_state does.
  const std::string state = Num_possible_states > 0 && State_info != nullptr ? State_info[0] : "Active";
  const std::string notes = work_notes("CHECKED IN FROM: ", work_dir, absolute, email);
  char **record = nullptr;
  update_history(QN_HIST_CHECK_IN, title, state.c_str(), item->latest_version, Desc, notes.c_str(), &record);
  item->time_checked_in = -1;
  send_update(index, record);
  qn_free_string_array(record);

  run_after(Scripts.ci.after, "CHECKIN_AFTER", {name, item->latest_version, file_dir, "0"});
  done();
  return 0;
}

// Gives up a check-out without storing any text. It needs neither a work file nor a daemon
// connection of its own, and latest_version stays as it was.
int un_edit(int index)
{
  file_summary_t *item = Summary[index];
  // Refused on the item's state: nothing was undone.
  if (!item->checked_out) {
    fprintf(stderr, "Sorry, the file is not checked out.\n");
    return 1;
  }
  // Tested before the reservation, so another user's attempt leaves nothing to complete.
  if (!verify_ownership(item->owner)) {
    fprintf(stderr, "Sorry, the file is not checked out by you.\n");
    return 1;
  }
  // A refused reservation changed nothing: the command did not do its work.
  if (reserve_item(index) != 0)
    return 1;

  const std::string name = proper_name(item->filename);
  const char *latest = item->latest_version != nullptr ? item->latest_version : "";
  // The revision that would have followed the latest one; perform_unedit gets it as the one to
  // withdraw. The text is allocated and is freed right after that call.
  char *pending = increment_version(latest);

  // The issues recorded with the check-out go with its undoing.
  char **issues = nullptr;
  get_checkout_info(name.c_str(), latest, nullptr, nullptr, nullptr, &issues, nullptr);
  std::string list;
  for (int i = 0; issues != nullptr && issues[i] != nullptr; i++) {
    std::string entry = issues[i];
    // An entry is read as its display name up to the first blank and its group after the last
    // blank. Without a blank the whole entry is the name and the group stays empty.
    size_t blank = entry.find(' ');
    std::string display = entry.substr(0, blank);
    std::string group;
    if (blank != std::string::npos) {
      size_t start = entry.find_last_of(' ');
      group = entry.substr(start + 1);
    }
    if (display.empty())
      continue;
    if (!list.empty())
      list += ' ';
    list += display;
    // Only a group below Issues_Group_Spec adds a suffix: for issue 12 in the subgroup "web" the
    // list gets "12:web". An issue directly in that group adds plain "12".
    const std::string prefix = Issues_Group_Spec;
    if (group.rfind(prefix + ".", 0) == 0)
      list += ":" + group.substr(prefix.size() + 1);
  }
  qn_free_string_array(issues);
  // If the list is refused an empty one is set instead, so the undo goes on without issues.
  if (set_quarn_issues(list.c_str()) != 0)
    set_quarn_issues("");

  go_to_tmp();
  int r = perform_unedit(0, name.c_str(), pending, Scripts.un_co.before);
  free(pending);
  if (r != 0) {
    done();
    return r;
  }
  // The log is removed unread, because an undo has no new revision to take from it.
  unlink(log_filename());
  set_text(&item->owner, nullptr);
  item->checked_out = 0;

  const std::string state = current_state(item);
  char **record = nullptr;
  // latest still points into the item, so latest_version must not be replaced before this call.
  update_history(QN_HIST_UN_CHECK_OUT, "Unchecked file", state.c_str(), latest, nullptr, nullptr, &record);
  send_update(index, record);
  qn_free_string_array(record);

  run_after(Scripts.un_co.after, "UNCHECKOUT_AFTER", {name, item->latest_version, "N/A", "0"});
  done();
  return 0;
}

// Access and title are checked first because place_of may change the current directory or end the
// program. The command form works on one item, Summary[0].
int do_check_out(const cmd_run_t &run)
{
  if (check_access(access_operation(run.cmd.c_str(), run.group.c_str())) != 0)
    return 1;
  if (no_title(run))
    return 1;
  work_place w = place_of(run);
  return check_out(0, w.dir.c_str(), w.file.c_str(), run.title, run.email, w.absolute);
}

int do_check_in(const cmd_run_t &run)
{
  if (check_access(access_operation(run.cmd.c_str(), run.group.c_str())) != 0)
    return 1;
  if (no_title(run))
    return 1;
  // Must come before check_in, where checksum_gate looks up the FileCheckIn option.
  LoadOptionsDB();
  work_place w = place_of(run);
  return check_in(0, w.dir.c_str(), w.file.c_str(), run.title, run.email, w.absolute);
}

// Asks for no title and works out no work place, since un_edit uses neither.
int do_un_edit(const cmd_run_t &run)
{
  if (check_access(access_operation(run.cmd.c_str(), run.group.c_str())) != 0)
    return 1;
  return un_edit(0);
}
