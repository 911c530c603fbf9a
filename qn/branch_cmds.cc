// The branch and terminate commands.
#include "branch_cmds.h"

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
#include "op_frame.h"
#include "qn_attr_desc.h"
#include "qn_client_mode.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_perform.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "qn_version.h"
#include "revision_log.h"
#include "vcsd_borrow.h"

namespace {

std::string branch_number(const std::string &version)
{
  // branch_ver writes a leading part of the version or all of it, so size + 1 bytes are enough.
  std::vector<char> out(version.size() + 1);
  branch_ver(version.c_str(), out.data());
  return out.data();
}

std::string ancestor_number(const std::string &version)
{
  std::vector<char> out(version.size() + 1);
  ancestor_ver(version.c_str(), out.data());
  return out.data();
}

// The server's error text under the prefix, then a newline.
void server_error(const char *prefix)
{
  // The text is allocated for the caller and freed here. When the server has none to give, the
  // bare prefix is printed, so the user still sees a line.
  char *text = nullptr;
  if (qn_get_error_strings(prefix, &text) == 0 && text != nullptr)
    fprintf(stderr, "%s\n", text);
  else
    fprintf(stderr, "%s\n", prefix);
  free(text);
}

// The state an item's change records: the highest state that holds its
// latest version, else "Active".
std::string state_of(file_summary_t *item)
{
  // The index counts from 0 and get_state from 1. An index of -1 becomes 0 and so falls through to
  // "Active".
  int k = highest_state_index(item) + 1;
  if (k > 0 && item->num_states > 0)
    return get_state(k, Attr, Attr_num);
  return "Active";
}

// Sends the item with the record (one History line per element): the
// result of qn_mod_update.
int send_record(file_summary_t *item, char **record, char **issues)
{
  // The converted lines are freed here, while the record itself stays with the caller to free.
  char **lines = record_lines(record);
  int r = qn_mod_update(item, Attr, Attr_num, lines, issues);
  qn_free_string_array(lines);
  return r;
}

// The first n dot-separated parts of a version.
std::string first_parts(const char *version, int n)
{
  std::string v = version != nullptr ? version : "";
  size_t at = 0;
  for (int part = 0; part < n; part++) {
    at = v.find('.', at);
    if (at == std::string::npos)
      return v;
    if (part + 1 < n)
      at++;
  }
  return v.substr(0, at);
}

// Does not return, so the checks in branched_from can go on as if each had passed.
[[noreturn]] void branched_from_failure(const char *message, int status)
{
  fprintf(stderr, "%s\n", message);
  exit(status);
}

// ---------------------------------------------------------------- branch

// Brings the item of the new branch into the group: 0 when it was
// introduced, 1 when the server refused it or the exchange failed (the
// reason printed).
int intro_branch(file_summary_t *trunk, const std::string &id, const char *ver, const char *title, int expand_keywords)
{
  const std::string trunk_name = proper_name(trunk->filename);
  const std::string name = trunk_name + "@" + branch_number(id);
  file_summary_t *item = nullptr;
  make_new_item(&item, Attr, Attr_num);
  // The trunk's attribute values go with the branch.
  copy_item(trunk, item, Attr, Attr_num);
  // From here on, what describes the trunk itself is replaced or cleared, so that the branch
  // starts unowned, not checked out, without branches of its own and with its first delta as the
  // latest version. A new item field that must not be inherited needs its reset here too.
  set_text(&item->filename, name.c_str());
  free(item->sortname);
  item->sortname = sortname(name.c_str());
  item->level = dir_level(name.c_str());
  set_text(&item->latest_version, id.c_str());
  set_text(&item->owner, nullptr);
  item->is_a_branch = 1;
  item->is_dir = 0;
  item->is_terminated = 0;
  item->checked_out = 0;
  item->expand_keywords = expand_keywords ? 1 : 0;
  item->is_binary = trunk->is_binary;
  item->merge_result = NEW_GUY;
  item->last_modified_sec = 0;
  item->last_modified_inc = 0;
  item->id = 0;
  item->mode = 0;
  item->checksum = 0;
  item->open = 0;
  item->num_branches = 0;
  item->numFileAttach = 0;
  item->reserved = 0;
  item->time_checked_in = -1;
  // Worked out before num_states is cleared below; it also decides which state name goes into the
  // history record.
  const bool states = trunk->num_states != 0 && item->blessed_version != nullptr;
  // The loop needs the old num_states, so the count may be set to 0 only after it.
  for (int i = 0; item->blessed_version != nullptr && i < item->num_states; i++)
    set_text(&item->blessed_version[i], nullptr);
  item->num_states = 0;
  if (states) {
    // If the trunk has states, the branch starts in the first one alone, held by its first delta.
    set_text(&item->blessed_version[0], id.c_str());
    item->num_states = 1;
  }
  set_ft_index(item, Attr);

  // The requests take a list that ends with a null pointer, even for one item.
  file_summary_t *proposal[2] = {item, nullptr};
  int result = 0;
  int outcome = 1;
  // Two layers of failure: the return value tells whether the exchange worked, result what the
  // server decided. result means something only when the return value is 0.
  if (qn_intro_request(proposal, Attr, Attr_num, &result) != 0) {
    fprintf(stderr, "Failure in qn_intro_request(). Please try again.\n");
  } else if (result == QN_INTRO_NOT_UNIQUE) {
    fprintf(stderr, "Ooops!  Some have already been intro'd.\n");
    fprintf(stderr, "Some of the selected files have already been introduced.\n");
    fprintf(stderr, "Please try again.\n");
  } else if (result == QN_INTRO_DENIED) {
    fprintf(stderr, "Server currently processing another Introduction.\n");
    fprintf(stderr, "Please try again.\n");
  } else if (result == QN_INTRO_NOT_WRITABLE) {
    server_error("Database write error");
  } else if (result != QN_INTRO_ACCEPTED) {
    fprintf(stderr, "intro_branch():  Unknown error: %d.\n", result);
  } else {
    const std::string state = states ? get_state(1, Attr, Attr_num) : "Active";
    const std::string notes = "Created branch " + branch_number(id) + " from " + ver;
    char **record = nullptr;
    update_history(QN_HIST_INTRODUCE, title, state.c_str(), id.c_str(), Desc, notes.c_str(), &record);
    char **lines = record_lines(record);
    int r = qn_intro_complete(proposal, Attr, Attr_num, lines, Issues);
    qn_free_string_array(lines);
    qn_free_string_array(record);
    if (r != 0) {
      fprintf(stderr, "ERROR DURING THIS INTRO!\n");
      fprintf(stderr, "Error in ret from: qn_intro_complete()\n");
      fprintf(stderr, "Please contact your Quarn Admin.\n");
      fprintf(stderr, "Error code: %d\n", r);
    }
    perform_after(name.c_str(), nullptr, id.c_str(), nullptr, item->is_binary, 0, nullptr, title, QN_OP_BRANCH);
    outcome = 0;
  }
  // The item was made for the exchange alone and is freed whether or not the server took it.
  qn_free_summary_item(Attr, item);
  return outcome;
}

// Records the new branch on the trunk and completes the reservation.
void branch_success(file_summary_t *trunk, const std::string &id, const char *ver, const char *title)
{
  // Raised before send_record, so that the update carries the new count to the server.
  trunk->num_branches++;
  const std::string state = state_of(trunk);
  const std::string notes = "Created branch " + id + " from " + ver;
  char **record = nullptr;
  update_history(QN_HIST_BRANCH, title, state.c_str(), ver, Desc, notes.c_str(), &record);
  if (send_record(trunk, record, Issues) != 0) {
    fprintf(stderr, "Failure in branch_success().\n");
    fprintf(stderr, "Failed in qn_mod_update() on file %s\n", trunk->filename);
    fprintf(stderr, "Please notify your Quarn Admin ASAP!!\n");
  }
  qn_free_string_array(record);
  // Ends the reservation that branch_it took with qn_mod_request.
  if (int r = qn_mod_complete()) {
    fprintf(stderr, "Error in branch_complete()!\n");
    fprintf(stderr, "Please contact your Quarn Admin.\n");
    fprintf(stderr, "qn_mod_complete(): Error code: %d\n", r);
  }
}

// ---------------------------------------------------------------- terminate

// Marks the branch terminated and records it on the branch and then on its
// ancestor, under the reservation of both; 1 when both updates went in.
bool record_termination(file_summary_t *branch, file_summary_t *ancestor)
{
  const std::string notes = "Terminated branch " + first_parts(branch->latest_version, 3);
  // An issue list holding just its end mark: a termination is tied to no issues.
  char *no_issues[] = {nullptr};
  // The branch goes first, and the first failed update ends the loop, so the ancestor's count is
  // not lowered for a branch whose own update failed. The caller then releases the reservation.
  for (file_summary_t *item : {branch, ancestor}) {
    if (item == branch)
      item->is_terminated = 1;
    else if (item->num_branches > 0)
      item->num_branches--;
    const std::string state = state_of(item);
    char **record = nullptr;
    update_history(QN_HIST_TERMINATE_BRANCH, "Terminated branch", state.c_str(), item->latest_version, nullptr,
                   notes.c_str(), &record);
    int r = send_record(item, record, no_issues);
    qn_free_string_array(record);
    if (r != 0) {
      // The server's reason is not shown; its text is taken all the same.
      char *text = nullptr;
      qn_get_error_strings("", &text);
      free(text);
      return false;
    }
  }
  return true;
}

} // namespace

void branch_ver(const char *version, char *out)
{
  const std::string v = version != nullptr ? version : "";
  const size_t d1 = v.find('.');
  const size_t d2 = d1 == std::string::npos ? d1 : v.find('.', d1 + 1);
  strcpy(out, first_parts(v.c_str(), d2 == std::string::npos ? 2 : 3).c_str());
}

void ancestor_ver(const char *version, char *out)
{
  strcpy(out, first_parts(version, 2).c_str());
}

void branched_from(const char *name, char *out)
{
  // The result is filled in by the last step alone, after all the checks.
  out[0] = '\0';
  const std::string path = std::string(qn_history_dir()) + "/" + (name != nullptr ? name : "");
  char *text = nullptr;
  if (qn_file_read(path.c_str(), &text, 0, get_client_mode()) < 0 || text == nullptr) {
    free(text);
    fprintf(stderr, "BRANCHED_FROM: Unable to open '%s'\n", path.c_str());
    exit(QN_BRANCHED_FROM_NO_FILE);
  }
  std::vector<std::string> lines;
  // Splits the text at its line ends without keeping them. A last line with no line end still
  // counts, and a final line end adds no empty line.
  for (const char *p = text; *p != '\0';) {
    const char *end = strchr(p, '\n');
    lines.emplace_back(p, end != nullptr ? static_cast<size_t>(end - p) : strlen(p));
    p = end != nullptr ? end + 1 : p + strlen(p);
  }
  free(text);
  // Lines are taken whole: a long title must not split the record.
  size_t at = 0;
  for (; at < lines.size(); at++) {
    const std::string &line = lines[at];
    if (line.empty() || line[0] == '#')
      continue;
    // The first word, up to a colon or tab, names the kind of record, and the first INTRODUCE from
    // the top is taken. Empty lines and those that start with '#' were passed over before.
    if (line.substr(0, line.find_first_of(":\t")) == "INTRODUCE")
      break;
  }
  if (at >= lines.size())
    branched_from_failure("BRANCHED_FROM:  Branch not found in file.", QN_BRANCHED_FROM_NO_FILE);
  // The notes are expected exactly two lines below the INTRODUCE line, counting every line. rfind
  // from position 0 is a test for the prefix.
  if (at + 2 >= lines.size() || lines[at + 2].rfind("##NOTES", 0) != 0)
    branched_from_failure("BRANCHED_FROM:  Invalid format.", QN_BRANCHED_FROM_FORMAT);
  const std::string &notes = lines[at + 2];
  const size_t from = notes.find("from");
  if (from == std::string::npos)
    branched_from_failure("BRANCHED_FROM: Bad trunk format.", QN_BRANCHED_FROM_TRUNK);
  // Steps over "from" and the one blank after it, so "from 1.3" leaves "1.3". If the line ends
  // right at "from", start lies one past the size, where substr would throw; the test below gives
  // an empty version instead.
  const size_t start = from + strlen("from") + 1;
  const std::string trunk = start <= notes.size() ? notes.substr(start) : "";
  // The length test must stay ahead of the strcpy, since out holds just QN_VERSION_SIZE bytes.
  if (trunk.size() >= QN_VERSION_SIZE || !is_revision_id(trunk.c_str()))
    branched_from_failure("BRANCHED_FROM: Bad rev format.", QN_BRANCHED_FROM_REV);
  strcpy(out, trunk.c_str());
}

int branch_it(int index, const char *ver, const char *title, char *new_version, int expand_keywords)
{
  // Emptied first, so that after any failure the caller finds an empty string and not leftover
  // bytes.
  new_version[0] = '\0';
  file_summary_t *trunk = Summary[index];
  file_summary_t *one[2] = {trunk, nullptr};
  int result = 0;
  // The trunk is reserved before the daemon makes the delta, and stays so until branch_success
  // completes the change or a failure below gives it up.
  if (qn_mod_request(one, Attr, Attr_num, &result) != 0) {
    fprintf(stderr, "Failure in qn_mod_request().\n");
    fprintf(stderr, "Please try again.\n");
    return 1;
  }
  switch (result) {
  case 0:
    break;
  case -1:
    fprintf(stderr, "branch_it():  The file is locked by the server.\n");
    fprintf(stderr, "The file specified is locked by the server.\n ");
    fprintf(stderr, "Please try again.\n");
    return 1;
  case -2:
    fprintf(stderr, "branch_it():  The requested file doesn't exist ");
    fprintf(stderr, "in the database.\n");
    fprintf(stderr, "Please contact your Quarn administrator.\n");
    return 1;
  case -3:
    server_error("Database write error");
    return 1;
  default:
    fprintf(stderr, "branch_it():  Unknown error: %d.\n", result);
    fprintf(stderr, "Please contact your Quarn administrator.\n");
    return 1;
  }

  const std::string trunk_name = proper_name(trunk->filename);
  const std::string tmp = tmp_dir();
  int sock = vcs_daemon_connect();
  // A failed change of directory is just reported, as perform_branch is also given the directory
  // by name.
  if (chdir(tmp.c_str()) != 0)
    perror(tmp.c_str());
  int r = perform_branch(sock, 0, trunk_name.c_str(), tmp.c_str(), ver, trunk->is_binary, title,
                         Scripts.qn_branch.before);
  // A socket of 0 stands for no daemon connection, so there is nothing to close then.
  if (sock != 0)
    vcs_daemon_disconnect(sock);
  if (r != 0) {
    done();
    return r;
  }

  // The new delta's id is not worked out here but fetched after perform_branch has succeeded; an
  // empty one means that it could not be found.
  const std::string id = made_version("branch_it():  The new branch version is not in the command log.\n");
  if (id.empty())
    return 1;

  if (intro_branch(trunk, id, ver, title, expand_keywords) != 0) {
    // Without its item the branch is not counted on the trunk.
    fprintf(stderr, "The new delta %s stays in the version store of %s without a branch item.\n", id.c_str(),
            trunk_name.c_str());
    // Released and not completed, because no change to the trunk has been sent at this point.
    qn_release_lock();
    return 1;
  }
  // Comes after the introduction, so the trunk counts a branch only when its item exists.
  branch_success(trunk, id, ver, title);
  snprintf(new_version, QN_VERSION_SIZE, "%s", id.c_str());
  return 0;
}

int terminateBranch(const char *ver)
{
  file_summary_t *branch = Summary != nullptr ? Summary[0] : nullptr;
  if (branch == nullptr) {
    fprintf(stderr, "terminateBranch() No file summary description provided\n");
    return 0;
  }
  if (ver == nullptr || *ver == '\0') {
    fprintf(stderr, "terminateBranch() No file version number provided\n");
    return 0;
  }
  const char *name = branch->filename;
  const char *latest = branch->latest_version != nullptr ? branch->latest_version : "";
  // These tests use the fetched item and run before anything is reserved, so a refusal has nothing
  // to release. The first reason that applies is the one printed.
  const char *refusal = nullptr;
  if (!branch->is_a_branch)
    refusal = "File is NOT a branch";
  else if (branch->is_terminated)
    refusal = "Branch has already been terminated";
  else if (branch->checked_out)
    refusal = "Branch is currently checked out for edit";
  else if (branch->num_branches > 0)
    refusal = "One or more child branches exist";
  if (refusal != nullptr) {
    fprintf(stderr, "Branch termination failure for [%s][%s]; %s\n", name, ver, refusal);
    return 0;
  }
  if (strcmp(ver, latest) != 0) {
    fprintf(stderr, "Branch termination failure for [%s][%s]; Specified version [%s] is not the latest\n", name,
            latest, ver);
    return 0;
  }

  const std::string file = proper_name(name);
  char trunk[QN_VERSION_SIZE];
  // This can end the process, so it has to stay ahead of the reservation below.
  branched_from(name, trunk);
  const std::string ancestor_name =
      ancestor_number(trunk) == trunk ? file : file + "@" + branch_number(trunk);
  file_summary_t *ancestor = nullptr;
  // The ancestor is fetched for this call, and each return after this step has to free it. The
  // branch belongs to Summary and is left alone.
  if (get_info(ancestor_name.c_str(), &ancestor) != 0 || ancestor == nullptr) {
    fprintf(stderr, "BAD FILENAME [%s] in TERMINATE.\n", ancestor_name.c_str());
    fprintf(stderr, "Yikes!! I couldn't find the ancestor to this branch.\n");
    fprintf(stderr, "Please contact your Quarn Admin.\n");
    return 0;
  }

  // One request reserves both items, since record_termination changes both.
  file_summary_t *both[3] = {ancestor, branch, nullptr};
  int result = 0;
  if (qn_mod_request(both, Attr, Attr_num, &result) != 0) {
    fprintf(stderr, "Failure in request.\n");
    fprintf(stderr, "Failure in qn_mod_request().\n");
    fprintf(stderr, "Please try again.\n");
    qn_free_summary_item(Attr, ancestor);
    return 0;
  }
  if (result != 0) {
    if (result == -1)
      fprintf(stderr, "terminate():  A file is locked by the server.\n");
    else if (result == -2)
      fprintf(stderr, "terminate():  The requested file doesn't exist in the database.\n");
    else if (result == -3)
      server_error("Database write error");
    else
      fprintf(stderr, "terminate():  Unknown error: %d.\n", result);
    qn_free_summary_item(Attr, ancestor);
    return 0;
  }

  // The 'before' script runs while both items are reserved, so its veto, any status but 0, must
  // release them.
  if (int status = perform_before(file.c_str(), nullptr, latest, nullptr, branch->is_binary, QN_OP_TERMINATE)) {
    fprintf(stderr, "Branch termination operation for [%s][%s] cancelled by 'before' script; [%d]\n", name, ver,
            status);
    qn_release_lock();
    qn_free_summary_item(Attr, ancestor);
    return 0;
  }

  // latest points into the branch item, which the updates work on; the copy keeps the text for the
  // 'after' script.
  const std::string latest_text = latest;
  if (record_termination(branch, ancestor)) {
    if (int r = qn_mod_complete()) {
      fprintf(stderr, "terminate_complete() qn_mod_complete failure [%d]\n", r);
      fprintf(stderr, "Error in terminate_branch()!\n");
    }
    perform_after(file.c_str(), nullptr, latest_text.c_str(), nullptr, branch->is_binary, 0, nullptr, nullptr,
                  QN_OP_TERMINATE);
  } else {
    // A failed update gives the reservation up instead of completing it, and the 'after' script is
    // not run.
    qn_release_lock();
  }
  qn_free_summary_item(Attr, ancestor);
  return 0;
}

int cmd_branch(const cmd_run_t &run)
{
  if (check_access(access_operation(run.cmd.c_str(), run.group.c_str())) != 0)
    return 1;
  if (run.title == nullptr || *run.title == '\0') {
    fprintf(stderr, "%s", Title_notice);
    return 1;
  }
  file_summary_t *item = Summary[0];
  // The version given with the command wins, then the item's latest; an item without one leaves it
  // empty.
  const std::string ver =
      run.version != nullptr ? run.version : item->latest_version != nullptr ? item->latest_version : "";
  char made[QN_VERSION_SIZE];
  int r = branch_it(0, ver.c_str(), run.title, made, run.expand_keywords);
  if (r == 0) {
    // The new id goes to standard output and the messages here to standard error, so a calling
    // script can pick up the id by itself. It is printed only for a branch that was made.
    printf("%s\n", made);
    fflush(stdout);
  }
  return r;
}

int cmd_terminate(const cmd_run_t &run)
{
  if (check_access(access_operation(run.cmd.c_str(), run.group.c_str())) != 0)
    return 1;
  // Unlike cmd_branch, this does not fall back on the latest version: the user has to name what is
  // to be terminated.
  if (run.version == nullptr || *run.version == '\0') {
    fprintf(stderr, "Please specify a version for branch termination operation.\n");
    return 1;
  }
  // terminateBranch returns 0 even after a refusal, so a 1 from this handler means that the access
  // or version check above failed.
  return terminateBranch(run.version);
}
