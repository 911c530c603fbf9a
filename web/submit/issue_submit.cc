// Web submission of new and modified issues.
#include "issue_submit.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "access_lists.h"
#include "activity_reasons.h"
#include "attribute_list.h"
#include "cgi_request.h"
#include "client_server.h"
#include "issue_data.h"
#include "issue_form.h"
#include "issue_list.h"
#include "issue_number.h"
#include "issue_sections.h"
#include "item_env.h"
#include "options_table.h"
#include "page.h"
#include "page_links.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_exit_codes.h"
#include "qn_fmt.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_info_file.h"
#include "qn_owned.h"
#include "qn_path_expand.h"
#include "qn_reservations.h"
#include "qn_server_time.h"
#include "qn_session.h"
#include "qn_time.h"
#include "rules.h"
#include "state_permissions.h"
#include "submit_vcs.h"
#include "text_panes.h"
#include "vcsd_borrow.h"
#include "vk_state.h"
#include "web_session.h"

// Takes a submitted issue form through a fixed chain: form to summary, reservation with the
// server, issue file, version store, completion, page. The summary item is the thread of a run,
// since each step reads or alters it in place and Op_array hands it to the server. Submitting_new,
// Issue_file and Pane_text carry state between steps, so one process serves one submission.
// Pane_text is filled while the issue file is written and read back only after the server has
// completed. Helpers that meet an error usually end the process themselves, which is why cleanup
// of the issue file also hangs on atexit.
std::string Pane_text[2];

namespace {

// The run's statuses the Part gives beside the common ones.
const int Exit_mod_request_failed = 111;

// The baton of the group's introductions: asked again once a second while
// another client holds it, at most this many times.
const int Baton_tries = 30;

// Both tables are indexed from 0 while panes are numbered from 1, so users subtract one: pane 2
// takes entry 1.
const char *const Pane_separator[2] = {QN_PROBLEM_SEPARATOR, QN_SOLUTION_SEPARATOR};
const char *const Pane_template[2] = {"Problem_template", "Solution_template"};

// What every separator line of an issue file begins with (it is also the
// end of the Info keys).

// The summary the introduction or modification request carries.
file_summary_t *Op_array[2] = {nullptr, nullptr};

// Whether the run introduces a new issue (its panes start from the
// templates) or modifies one (from its Latest files).
bool Submitting_new = false;

// The issue file of the run; removed whenever the run ends.
char Issue_file[4096];

// Runs by hand on the normal and error paths and again through atexit. Emptying the name makes the
// second call do nothing, so it cannot delete a file that took the same name later.
void remove_issue_file()
{
  if (Issue_file[0] != '\0')
    unlink(Issue_file);
  Issue_file[0] = '\0';
}

// exit runs the atexit handler, which removes the issue file, but not the destructors of local
// objects. Reservations and daemon connections must therefore be given back before this is called.
[[noreturn]] void end_run(int status)
{
  exit(status);
}

// The callers here use this one for refusals the user can act on, with VK_EXIT_OK;
// page_error_and_end below serves failures of the system, with a failing status.
[[noreturn]] void error_and_end(const std::string &message, int status)
{
  error_page(message.c_str());
  end_run(status);
}

[[noreturn]] void page_error_and_end(const std::string &message, int status)
{
  page_error(message.c_str());
  end_run(status);
}

// upper must be a capital letter A to Z: for 'R' the second test compares with 'r'. Empty text
// never matches.
bool begins_with_either(const std::string &text, char upper)
{
  return !text.empty() && (text[0] == upper || text[0] == upper - 'A' + 'a');
}

bool is_post()
{
  return strcmp(cgiRequestMethod, "POST") == 0;
}

// A GET (a link, a page of another site) never changes anything.
int show_list_instead(int argc, char **argv)
{
  vk_debug("[%s] answers only a POST: the list", Zcmd);
  // The list is drawn under its own command name, so the name is replaced before the call; the
  // debug line above needed the old one.
  snprintf(Zcmd, sizeof Zcmd, "%s", "list");
  return html_list(argc, argv);
}

// The right to submit, and a form that is not read-only, before anything
// is read or reserved: the form hides its buttons, a hand-made POST must
// meet the same rule.
void check_right(const char *operation, const char *refusal)
{
  // Both conditions must hold, and failure does not return to the caller, so code after the call
  // may assume the right.
  if (!form_read_only() && user_on_access_list(operation))
    return;
  error_and_end(refusal, VK_EXIT_OK);
}

// The first attribute of type STATE counts; NULL when the group has none, which callers must allow
// for.
const attr_desc_t *state_desc()
{
  for (int i = 0; i < Attr_count; i++)
    if (Attr_descs[i] != nullptr && Attr_descs[i]->type == STATE)
      return Attr_descs[i];
  return nullptr;
}

// Falls back to "Submitted" for a missing table, a NULL entry or an index out of range, including
// the -1 that num_states - 1 gives when an item has no states.
const char *state_name(int index)
{
  if (State_choices == nullptr || index < 0 || index >= State_count || State_choices[index] == nullptr)
    return "Submitted";
  return State_choices[index];
}

// The pointers are borrowed from the descriptor and must not be freed or outlive it. A NULL choice
// becomes "" instead of being dropped, so that positions still match the indexes stored in the
// summary.
std::vector<const char *> choices_of(const attr_desc_t *d)
{
  std::vector<const char *> out;
  const list_attr_desc_t *l = d->l_info;
  for (int c = 0; l != nullptr && l->choice_string != nullptr && c < l->num_choices; c++)
    out.push_back(l->choice_string[c] != nullptr ? l->choice_string[c] : "");
  return out;
}

// The field's whole value (line breaks kept when asked), or absent.
bool field_value(const char *name, std::string *value, bool keep_breaks)
{
  size_t size = 0;
  if (cgiFieldSize(name, &size) != CGI_FIELD_OK)
    return false;
  // The buffer is sized from the reported length with room to spare: 5 gives 26 bytes, and 0 still
  // gives 16, so an empty field has space for its terminator.
  std::vector<char> buffer(size * 2 + 16, '\0');
  if (keep_breaks)
    cgiFieldText(name, buffer.data(), buffer.size());
  else
    cgiFieldLine(name, buffer.data(), buffer.size());
  *value = buffer.data();
  return true;
}

// The summary owns its strings as malloc memory, so the old one is freed and a fresh copy stored.
void set_text(attr_val_t *v, const std::string &text)
{
  free(v->text_string);
  v->text_string = qn_strdup(text.c_str());
}

// NULL text clears the approval. The index is not checked here, so callers must keep it within the
// group's states; without an approval array nothing happens.
void set_approval(file_summary_t *item, int index, const char *text)
{
  if (item->blessed_version == nullptr)
    return;
  free(item->blessed_version[index]);
  item->blessed_version[index] = text != nullptr ? qn_strdup(text) : nullptr;
}

std::string web_approval()
{
  char approval[QN_APPROVAL_SIZE];
  make_approval_string(approval, Session_user.c_str(), APPROVAL_WEB);
  return approval;
}

void read_choice(const attr_desc_t *d, attr_val_t *v)
{
  const std::vector<const char *> choices = choices_of(d);
  int index = -1;
  // The submitted text is matched against the choice names, and what is stored is the position.
  // Anything but an OK result ends the run before the summary is touched.
  if (cgiFieldRadioChoice(d->label, choices.data(), static_cast<int>(choices.size()), &index, -1) != CGI_FIELD_OK)
    form_error_page(d->label);
  v->oom_index = static_cast<short>(index);
}

void read_choice_set(const attr_desc_t *d, attr_val_t *v)
{
  const std::vector<const char *> choices = choices_of(d);
  const int n = static_cast<int>(choices.size());
  // One extra element keeps the array non-empty when the attribute has no choices.
  std::vector<int> flags(static_cast<size_t>(n) + 1, 0);
  int invalid = 0;
  const int r = cgiFieldCheckSet(d->label, choices.data(), n, flags.data(), &invalid);
  if (v->xom_selected == nullptr)
    return;
  for (int c = 0; c < n; c++)
    v->xom_selected[c] = r == CGI_FIELD_OK && invalid == 0 && flags[static_cast<size_t>(c)] ? 1 : 0;
}

void read_state(const attr_desc_t *d, file_summary_t *item)
{
  const std::vector<const char *> choices = choices_of(d);
  int to = -1;
  if (cgiFieldRadioChoice(d->label, choices.data(), static_cast<int>(choices.size()), &to, -1) != CGI_FIELD_OK)
    form_error_page(d->label);
  // num_states counts the states reached, so the current index is one less. With num_states 2 and
  // a move to index 3, from is 1: index 2 becomes "(skipped)", index 3 gets the web approval, and
  // num_states becomes 4.
  const int from = item->num_states - 1;
  const int n = static_cast<int>(choices.size());
  // Approvals beyond the target are dropped, so moving back from index 3 to 1 clears 2 and 3. The
  // skipping loop then has nothing to do, and index 1 is approved anew.
  for (int s = to + 1; s < n; s++)
    set_approval(item, s, nullptr);
  for (int s = from + 1; s < to; s++)
    set_approval(item, s, "(skipped)");
  // An unchanged state keeps its earlier approval and its count.
  if (to != from) {
    set_approval(item, to, web_approval().c_str());
    item->num_states = static_cast<short>(to + 1);
  }
}

// Three cases differ: a field not sent leaves the old time, an empty one clears it to -1, and any
// other text must parse. Since -1 also reports a failed parse, the empty case has to be settled
// first.
void read_time(const attr_desc_t *d, attr_val_t *v)
{
  std::string text;
  if (!field_value(d->label, &text, false))
    return;
  if (text.empty()) {
    v->time_stamp = -1;
    return;
  }
  const char *fmt = d->time_info != nullptr && d->time_info->fmt != nullptr ? d->time_info->fmt : "%m/%d/%Y %T";
  const time_t t = qn_timeval(text.c_str(), fmt);
  if (t == -1)
    error_and_end(std::string("Invalid date format for ") + d->label + " field", VK_EXIT_OK);
  v->time_stamp = t;
}

// ---- the panes

// The whole file, or "\n" when it cannot be read.
std::string read_pane_file(const std::string &path)
{
  char *text = nullptr;
  // The failure value "\n" is also tested by write_issue_text_panes, which then starts an
  // append-only pane from its template; change both together.
  if (qn_file_read(path.c_str(), &text, 0, QN_MODE_LOCAL) != 0) {
    free(text);
    return "\n";
  }
  std::string out = text != nullptr ? text : "";
  free(text);
  return out;
}

std::string template_text(int pane)
{
  return read_pane_file(std::string(qn_table_dir()) + "/" + Pane_template[pane - 1]);
}

// Pane is 1 or 2 and forms the suffix of the Latest file, as in "<name>.1". A new issue has no
// such file yet, hence the template.
std::string current_text(const file_summary_t *item, bool is_new, int pane)
{
  if (is_new)
    return template_text(pane);
  return read_pane_file(std::string(qn_latest_dir()) + "/" + item->filename + "." + std::to_string(pane));
}

bool append_only(int pane)
{
  char **vals = nullptr;
  // A nonzero result means there are no values to free. Otherwise only the first value is looked
  // at, and it must match in full, case included.
  if (get_option(("IssueText" + std::to_string(pane)).c_str(), &vals) != 0)
    return false;
  const bool yes = vals[0] != nullptr && strcmp(vals[0], "AppendOnly") == 0;
  free_option_vals(&vals);
  return yes;
}

std::string reflowed(const std::string &text)
{
  // The formatted text is owned by the holder and freed on return. If formatting yields nothing,
  // the text goes on unwrapped, so nothing the user typed is lost.
  qn_owned_text out(qn_fmt(text.c_str(), 80, 8, 0, QN_FMT_MEMORY));
  return out != nullptr ? std::string(out.get()) : text;
}

bool put(FILE *fp, const std::string &text)
{
  return fwrite(text.data(), 1, text.size(), fp) == text.size();
}

// ---- the issue file

// Made only by this run: a file or link that stands under the name is
// never written through. NULL when it cannot be made.
FILE *create_issue_file(const std::string &name)
{
  const char *dir = getenv("QN_VK_TMP");
  // The process id keeps apart the files of runs that work on the same issue at the same time.
  snprintf(Issue_file, sizeof Issue_file, "%s/%s#%d", dir != nullptr ? dir : ".", name.c_str(), getpid());
  int fd = open(Issue_file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
  if (fd < 0) {
    // The name must be emptied here: the file that made the open fail may belong to someone else,
    // and the exit handler would otherwise delete it.
    Issue_file[0] = '\0';
    return nullptr;
  }
  FILE *fp = fdopen(fd, "w");
  if (fp == nullptr) {
    // fdopen takes over the descriptor only when it succeeds, so here it is closed by hand.
    close(fd);
    remove_issue_file();
  }
  return fp;
}

// The Info form and both panes; false when the file could not be written
// whole.
bool write_issue_file(FILE *fp, file_summary_t *item)
{
  const attr_desc_t *states = state_desc();
  // Each later step is called first and combined with ok afterwards, so a failure never skips the
  // rest. Buffered write errors may show only at fflush or fclose, and fp is closed whatever
  // happened.
  bool ok = qn_write_file_info(states != nullptr ? states->l_info : nullptr, Attr_descs, Attr_count, item, fp) == 0;
  ok = write_issue_text_panes(fp, item) == 0 && ok;
  ok = fflush(fp) == 0 && ok;
  return fclose(fp) == 0 && ok;
}

// The result is a copy, so the caller may free extra afterwards. NULL gives an empty list.
std::string mail_list(char *extra)
{
  char out[QN_EXPAND_BUF_SIZE] = "";
  if (extra != nullptr)
    expand_email_addr(extra, out, QN_MODE_LOCAL);
  return out;
}

// Completes the introduction with an empty issue list, which the failure paths of html_new_issue
// use to let go of what intro_request obtained.
void abandon_intro()
{
  file_summary_t *none[1] = {nullptr};
  qn_intro_complete(none, Attr_descs, Attr_count, nullptr, nullptr);
}

// Runs after the server has completed, when the issue itself is already stored. A failed write is
// therefore only reported and does not change the run's outcome.
void store_panes(const char *name)
{
  for (int p = 0; p < 2; p++)
    if (int r = write_latest_text(name, Pane_text[p].c_str(), p))
      eprintf("html_submit: pane %d of %s was not stored - %d\n", p + 1, name, r);
}

// The after-scripts' request has no answer, and a daemon given back drops
// its connection at once, perhaps before it has read that request. So the
// daemon is given back only once it has read everything: the end of what
// was sent, and its own end of the connection in reply (bounded).
void give_back_after_scripts(int sock)
{
  const int Bound_ms = 30000;
  if (shutdown(sock, SHUT_WR) == 0) {
    char sink[512];
    // At most 300 rounds of 100 ms, about 30 seconds. Bytes that still arrive are thrown away, and
    // each such read uses up a round too, so a talkative peer cannot extend the wait.
    for (int waited = 0; waited < Bound_ms; waited += 100) {
      pollfd p{sock, POLLIN, 0};
      const int ready = poll(&p, 1, 100);
      if (ready < 0 || (ready == 1 && recv(sock, sink, sizeof sink, 0) <= 0))
        break;
    }
  }
  // Reached whether the peer closed, an error came or the time ran out.
  vcs_daemon_disconnect(sock);
}

// The server's own text is preferred, and the fixed words serve when it cannot be fetched.
[[noreturn]] void db_write_error_and_end()
{
  char *text = nullptr;
  std::string message = "Database write error";
  if (qn_get_error_strings("Database write error", &text) == 0 && text != nullptr)
    message = text;
  free(text);
  page_error_and_end(message, VK_EXIT_FAILURE);
}

} // namespace

int read_issue_form(file_summary_t *item)
{
  expand_attribute_list();
  // The loop walks a copy, so a change to the global list by a called function cannot upset the
  // iteration.
  const std::vector<attribute_rule_t> entries = Attribute_rules;
  for (const attribute_rule_t &entry : entries) {
    // The pane entries are left to write_issue_text_panes, which reads their fields itself.
    if (entry.label == ATTR_ENTRY_ALL || text_pane_entry(entry.label) != 0)
      continue;
    int index = -1;
    const attr_desc_t *d = find_attribute(entry.label, &index);
    if (d == nullptr || index < 0)
      continue;
    attr_val_t *v = &item->attr_val[index];
    // A read-only attribute keeps the value already in the summary, and anything sent for it is
    // ignored. The first attribute must then already have a text, since an issue may not go
    // without it.
    if (begins_with_either(entry.setting, 'R')) {
      if (index == 0 && d->type == TEXT_FIELD && (v->text_string == nullptr || v->text_string[0] == '\0'))
        error_and_end(std::string("   The ") + d->label +
                          " field is readonly and was not prefilled.  Contact your IssueVantik administrator.",
                      VK_EXIT_OK);
      continue;
    }
    switch (d->type) {
    case ONE_OF_MANY:
    case ONE_OF_MANY_STACK:
    case ONE_OF_MANY_LIST:
      read_choice(d, v);
      break;
    case X_OF_MANY:
    case X_OF_MANY_LIST:
      read_choice_set(d, v);
      break;
    case TEXT_FIELD: {
      std::string text;
      // A text field not sent keeps its old value, while one sent empty is stored empty, except
      // for attribute 0, where that ends the run.
      if (!field_value(d->label, &text, false))
        break;
      if (text.empty() && index == 0)
        error_and_end(std::string("   Please enter a value for ") + d->label +
                          ".  If it is readonly, contact your IssueVantik administrator.",
                      VK_EXIT_OK);
      set_text(v, text);
      break;
    }
    case CHECK_BOX:
      // Browsers send nothing for an unticked box, so absence has to mean 0 and cannot mean
      // "unchanged". The BINARY case follows the same rule.
      v->checked = cgiFieldPresent(d->label) == CGI_FIELD_OK ? 1 : 0;
      break;
    case BINARY:
      item->is_binary = cgiFieldPresent(d->label) == CGI_FIELD_OK ? 1 : 0;
      break;
    case STATE:
      read_state(d, item);
      break;
    case TIME_STAMP:
      read_time(d, v);
      break;
    default:
      break;
    }
  }
  return 0;
}

// Needs Submitting_new set beforehand and, for a modified issue, the item's filename, because both
// decide where the earlier text comes from.
int write_issue_text_panes(FILE *fp, file_summary_t *item)
{
  const bool is_new = Submitting_new;
  bool ok = true;
  for (int pane = 1; pane <= 2; pane++) {
    std::string text;
    const std::string field = "~TEXT" + std::to_string(pane) + "~";
    const bool sent = field_value(field.c_str(), &text, true);
    if (!sent)
      text = current_text(item, is_new, pane);
    // An append-only pane keeps what it held; only what was typed now is
    // added (a pane not sent adds nothing).
    if (sent && append_only(pane)) {
      std::string before = current_text(item, is_new, pane);
      // An existing pane that is unreadable or holds just a line break is replaced by the template
      // before the addition.
      if (before == "\n")
        before = template_text(pane);
      // The missing line break keeps old and new text on separate lines: "a" followed by a typed
      // "b" gives "a\nb".
      if (!before.empty() && before.back() != '\n')
        before += '\n';
      text = before + text;
    }
    if (text.empty() || text.back() != '\n')
      text += '\n';
    // Guarding comes after the reflow, so it works on the line breaks that really go into the
    // file, where a pane line looking like a separator could be taken for the start of another
    // pane.
    text = guard_separator_lines(reflowed(text));
    ok = put(fp, std::string(Pane_separator[pane - 1]) + "\n") && ok;
    ok = put(fp, text) && ok;
    Pane_text[pane - 1] = text;
  }
  return ok ? 0 : 1;
}

int intro_request(file_summary_t *item)
{
  const int n = State_count;
  // Approvals left in the item are wiped, so that a new issue starts with just its first state
  // approved, by this user.
  for (int s = 0; item->blessed_version != nullptr && s < n; s++)
    set_approval(item, s, nullptr);
  item->num_states = 0;
  if (n > 0 && item->blessed_version != nullptr) {
    set_approval(item, 0, web_approval().c_str());
    item->num_states = 1;
  }
  free(item->latest_version);
  item->latest_version = qn_strdup("1.1");
  Op_array[0] = item;
  Op_array[1] = nullptr;

  int highest = 0;
  if (int r = qn_highest_issue_request(&highest))
    page_error_and_end("intro_request: Failure in qn_highest_issue_request - ret = " + std::to_string(r),
                       VK_EXIT_FAILURE);
  int waited = 0;
  // The highest number is only a starting point, as another client may take the next one
  // meanwhile. With 41 as highest, 42 is tried first; "not unique" moves on to 43 at once, while
  // "denied" retries 42 after a second.
  for (int candidate = highest + 1;;) {
    char name[QN_ISSUENAME_SIZE];
    make_issuename_string(name, candidate, qn_group_name());
    // Both names belong to the item and are rebuilt in each round, so the old ones are freed
    // first.
    free(item->filename);
    free(item->sortname);
    item->filename = qn_strdup(name);
    item->sortname = sortname(name);
    int result = QN_INTRO_OTHER;
    const int r = qn_intro_request(Op_array, Attr_descs, Attr_count, &result);
    const std::string failure = "intro_request: Failure in qn_intro_request - ret = " + std::to_string(r) +
                                ",  result = " + std::to_string(result) + "\n";
    if (r != 0)
      page_error_and_end(failure, VK_EXIT_FAILURE);
    switch (result) {
    case QN_INTRO_ACCEPTED:
      vk_debug("intro_request: %s is ours", name);
      return 0;
    case QN_INTRO_DENIED:
      // The thirtieth denial gives up, after 29 sleeps. The count is not reset when the candidate
      // changes, so it bounds the total waiting.
      if (++waited >= Baton_tries)
        page_error_and_end("intro_request: another client kept the introduction of the group; please try again "
                           "later.",
                           VK_EXIT_FAILURE);
      sleep(1);
      continue;
    case QN_INTRO_NOT_UNIQUE:
      candidate++;
      continue;
    case QN_INTRO_NOT_WRITABLE:
      db_write_error_and_end();
    default:
      // An answer nobody knows grants nothing: the name is not taken.
      abandon_intro();
      page_error_and_end(failure, VK_EXIT_FAILURE);
    }
  }
}

int mod_request(file_summary_t *item)
{
  free(item->latest_version);
  // The new version is known only once the daemon has stored the text; html_mod_issue then fills
  // it in. Any comparison with the old version must be made before this call.
  item->latest_version = qn_strdup("TBD");
  time_t now = 0;
  // If the server's time cannot be had, the item keeps its former modification time.
  if (qn_get_server_time(&now) == 0)
    item->last_modified_sec = now;
  Op_array[0] = item;
  Op_array[1] = nullptr;
  // Starts at a value no case below names, so an answer that was never filled in is treated as
  // unknown.
  int result = -99;
  const int r = qn_mod_request(Op_array, Attr_descs, Attr_count, &result);
  if (r != 0)
    page_error_and_end("mod_request:  Failure in qn_mod_request - ret = " + std::to_string(r) +
                           ",  result = " + std::to_string(result) + "\n",
                       Exit_mod_request_failed);
  switch (result) {
  case 0:
    return 0;
  case -3:
    db_write_error_and_end();
  case -2:
    notice_error_page("Modify issue", QN_ISSUE_FILE_MISSING);
    break;
  case -1:
    notice_error_page("Modify issue", QN_ISSUE_LOCKED);
    break;
  default:
    notice_error_page("Modify issue", QN_UNKOWN_ERROR);
    break;
  }
  end_run(VK_EXIT_FAILURE);
}

int html_new_issue(int argc, char **argv)
{
  // The order of the checks matters: method and right come first, and permission is settled before
  // intro_request, so a refused user never takes up the group's introduction.
  if (!is_post())
    return show_list_instead(argc, argv);
  check_right("Issue_create", "Sorry, but it seems that you do not have permission to submit new Issues.");
  // Registered before anything can create the file, so exits deep inside helpers remove it too.
  atexit(remove_issue_file);
  Submitting_new = true;
  LoadOptionsDB();

  file_summary_t *item = nullptr;
  make_new_item(&item);
  read_issue_form(item);
  char *extra = nullptr;
  const int permitted = qn_permitted(Attr_descs, 0, 0, &extra);
  if (!permitted) {
    free(extra);
    error_and_end("Sorry, but it seems that you do not have permission to submit new Issues.", VK_EXIT_OK);
  }
  intro_request(item);
  const std::string name = item->filename;

  FILE *fp = create_issue_file(name);
  if (fp == nullptr || !write_issue_file(fp, item)) {
    // The path is copied for the message before remove_issue_file empties it. If creation failed,
    // it is empty already and the issue name is shown.
    const std::string path = Issue_file[0] != '\0' ? Issue_file : name;
    remove_issue_file();
    abandon_intro();
    page_error_and_end("html_new_issue(): Unable to open '" + path + "' for WRITE \n", VK_EXIT_FAILURE);
  }

  const int sock = vcs_daemon_connect();
  // From here a failure must also let go of the introduction, and once a daemon is connected, the
  // daemon as well.
  if (sock == 0) {
    notice_error_page("Creating issue", QN_VCSD_CONNECT_FAILURE);
    remove_issue_file();
    abandon_intro();
    end_run(VK_EXIT_OK);
  }
  item_to_env(sock, item, Attr_descs);
  const std::string email = mail_list(extra);
  free(extra);

  const int r = perform_intro(sock, name.c_str(), Issue_file, email.c_str(), SUBMIT_OP_CREATE);
  if (r != 0) {
    notice_error_page("Creating issue", r);
    remove_issue_file();
    abandon_intro();
    vcs_daemon_disconnect(sock);
    end_run(VK_EXIT_OK);
  }

  char **reasons = nullptr;
  make_reasons(13, state_name(0), "1.1", "Provided via issue vantik", &reasons);
  item->time_checked_in = -1;
  char *no_issues[] = {nullptr};
  // Called only after the daemon has accepted the text, so the server does not record an issue the
  // store lacks.
  const int done = qn_intro_complete(Op_array, Attr_descs, Attr_count, reasons, no_issues);
  qn_free_string_array(reasons);
  int status = VK_EXIT_OK;
  if (done != 0) {
    page_error(("ERROR DURING THIS INTRO!\nError in ret from: qn_intro_complete()\nPlease contact your Quarn "
                "Admin.\nError code: " +
                std::to_string(done) + "\n")
                   .c_str());
    status = VK_EXIT_FAILURE;
  } else {
    store_panes(name.c_str());
    Zcmd[0] = '\0';
    html_list(argc, argv);
  }
  // Sent even when completion failed. It transmits the issue file again, so the file may be
  // removed only afterwards.
  vk_after_scripts(sock, name.c_str(), Issue_file, email.c_str(), SUBMIT_OP_CREATE);
  // Must come before the daemon is given back, because that step closes the sending side of the
  // connection.
  clear_env(sock);
  give_back_after_scripts(sock);
  remove_issue_file();
  qn_free_summary_item(Attr_descs, item);
  return status;
}

int html_mod_issue(int argc, char **argv)
{
  if (!is_post())
    return show_list_instead(argc, argv);
  check_right("Issue_modify", "Sorry, but it seems that you do not have permission to modify Issues.");
  atexit(remove_issue_file);
  Submitting_new = false;
  LoadOptionsDB();

  // The name goes into requests and paths: only an issue's display name of
  // this group, whole, is taken.
  char name[20];
  const int got = cgiFieldLine("issue_name", name, sizeof name);
  if (got != CGI_FIELD_OK || !is_issue_display_name(name, R_group))
    info_error_page(name);
  file_summary_t *item = nullptr;
  if (get_info(name, &item) != 1 || item == nullptr)
    info_error_page(name);
  // Taken before read_issue_form, which changes num_states; both values are needed for the
  // permission check and the reason.
  const int old_state = item->num_states - 1;

  std::string shown_version;
  if (!field_value("latest_version", &shown_version, false))
    form_error_page("latest_version");
  // The form carries the version it was opened with. If it says "1.3" and the issue now stands at
  // "1.4", storing it would overwrite the other user's change.
  if (shown_version != (item->latest_version != nullptr ? item->latest_version : ""))
    error_and_end("Sorry, this issue has been modified by another user.  Please reselect issue and try again.",
                  VK_EXIT_OK);

  read_issue_form(item);
  const int new_state = item->num_states - 1;
  char *extra = nullptr;
  if (!qn_permitted(Attr_descs, old_state, new_state, &extra)) {
    free(extra);
    error_and_end("Sorry, but it seems that you do not have permission to change the state of Issues that way.",
                  VK_EXIT_OK);
  }
  // From here the issue is reserved, so every later way out has to call qn_mod_complete.
  mod_request(item);

  FILE *fp = create_issue_file(name);
  if (fp == nullptr || !write_issue_file(fp, item)) {
    const std::string path = Issue_file[0] != '\0' ? Issue_file : name;
    remove_issue_file();
    page_error(("html_mod_issue(): Unable to open '" + path + "' for WRITE \n").c_str());
    qn_mod_complete();
    end_run(VK_EXIT_FAILURE);
  }

  const int sock = vcs_daemon_connect();
  if (sock == 0) {
    notice_error_page("Modifying issue", QN_VCSD_CONNECT_FAILURE);
    remove_issue_file();
    qn_mod_complete();
    end_run(VK_EXIT_OK);
  }
  item_to_env(sock, item, Attr_descs);
  const std::string email = mail_list(extra);
  free(extra);

  char version[64] = "";
  const int r = perform_increment(sock, name, Issue_file, email.c_str(), SUBMIT_OP_MODIFY, version, sizeof version);
  if (r != 0) {
    notice_error_page("Modifying issue", r);
    remove_issue_file();
    qn_mod_complete();
    vcs_daemon_disconnect(sock);
    end_run(VK_EXIT_OK);
  }

  free(item->latest_version);
  // Replaces the placeholder set by mod_request, so the server gets the version the daemon
  // reported.
  item->latest_version = qn_strdup(version);
  char **reasons = nullptr;
  // The first number depends on whether the state moved: 27 when old and new are equal, 23
  // otherwise.
  make_reasons(old_state == new_state ? 27 : 23, state_name(new_state), version, "===", &reasons);
  item->time_checked_in = -1;
  char *no_issues[] = {nullptr};
  const int done = qn_mod_update(item, Attr_descs, Attr_count, reasons, no_issues);
  qn_free_string_array(reasons);
  int status = VK_EXIT_OK;
  if (done != 0) {
    page_error(("ERROR DURING THIS MOD!\nError in ret from: qn_mod_complete()\nPlease contact your Quarn "
                "Admin.\nError code: " +
                std::to_string(done) + "\n")
                   .c_str());
    status = VK_EXIT_FAILURE;
  } else {
    store_panes(name);
    if (cgiFieldPresent("apply") == CGI_FIELD_OK) {
      // Six bytes are set aside for "form_" and the terminator, so the name is cut before it could
      // overrun Zcmd.
      snprintf(Zcmd, sizeof Zcmd, "form_%.*s", static_cast<int>(sizeof Zcmd - 6), name);
      html_form(argc, argv);
    } else {
      Zcmd[0] = '\0';
      html_list(argc, argv);
    }
  }
  vk_after_scripts(sock, name, Issue_file, email.c_str(), SUBMIT_OP_MODIFY);
  clear_env(sock);
  give_back_after_scripts(sock);
  // The reservation is held until the daemon has been given back, so another modification cannot
  // begin while the after-scripts' request is still being read.
  qn_mod_complete();
  remove_issue_file();
  qn_free_summary_item(Attr_descs, item);
  return status;
}
