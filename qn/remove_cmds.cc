// The remove and remove-folder commands.
#include "remove_cmds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access_check.h"
#include "action_scripts.h"
#include "client_server.h"
#include "command_log.h"
#include "history_record.h"
#include "op_frame.h"
#include "qn_client_mode.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "qn_shell_quote.h"
#include "summary_netform.h"

namespace {

// Before-script failures reported before the rest is passed over.
const int Max_complaints = 5;

// A versions group is whatever is none of the three special kinds, so a new kind of group would
// count as one until it is excluded here.
bool versions_group(const char *group)
{
  return !is_issues_group(group) && !is_threads_group(group) && !is_projects_group(group);
}

// The server's error text under the prefix, then a newline.
void server_error(const char *prefix)
{
  // Starts as null so that free() is harmless when the server supplies no text.
  char *text = nullptr;
  if (qn_get_error_strings(prefix, &text) == 0 && text != nullptr)
    fprintf(stderr, "%s\n", text);
  else
    fprintf(stderr, "%s\n", prefix);
  free(text);
}

// One character from standard input: yes for 'Y' or 'y' only (end of
// input is a no).
bool answered_yes(const char *question)
{
  printf("%s", question);
  // The question has no newline, so without the flush it might not show before the read.
  fflush(stdout);
  // Only one character is consumed; the rest of the typed line stays in standard input for the
  // next read.
  int c = getchar();
  return c == 'Y' || c == 'y';
}

// An empty script slot counts as success, so callers need no test of their own. The action name is
// set before do_cmd() runs the line, and the item name is quoted to stay one argument.
int run_script(const char *script, const char *action, const char *name)
{
  if (script[0] == '\0')
    return 0;
  set_quarn_action(action);
  std::string line = std::string(script) + " " + shell_quote(name);
  return do_cmd(line.c_str());
}

// Marks the item terminated and sends its REMOVE update under the
// reservation the caller holds: 0, or the failure code after the server's
// reason.
int send_removal(file_summary_t *item, const char *group)
{
  // Set on the caller's item before the update is sent, and not taken back if the update fails.
  item->is_terminated = 1;
  char **record = nullptr;
  update_history(QN_HIST_REMOVE, "", "Active", item->latest_version, nullptr, "Terminated", &record);
  char *no_issues[] = {nullptr};
  // Only versions groups send the Issues list with the update; the other kinds send an empty one.
  int r = qn_mod_update(item, Attr, Attr_num, record, versions_group(group) ? Issues : no_issues);
  qn_free_string_array(record);
  if (r != 0) {
    server_error("File remove error");
    fprintf(stderr, "Please notify your Quarn Admin.\n");
  }
  return r;
}

const char *question_for(const char *group)
{
  if (is_issues_group(group))
    return "Do you really want to DELETE this issue? [y/n] ";
  if (is_projects_group(group))
    return "Do you really want to DELETE this project? [y/n] ";
  if (is_threads_group(group))
    return "Do you really want to DELETE this thread? [y/n] ";
  return "Do you really want to DELETE this file? [y/n] ";
}

} // namespace

// Picks the script slot by the item's own type, so a folder removal can run different scripts for
// the folder and for the files in it.
int do_rm_before(const file_summary_t *item)
{
  if (item->is_dir)
    return run_script(Scripts.qn_delete_folder.before, "REMOVE_FOLDER_BEFORE", item->filename);
  return run_script(Scripts.qn_delete.before, "REMOVE_BEFORE", item->filename);
}

void do_rm_after(const file_summary_t *item)
{
  if (item->is_dir)
    run_script(Scripts.qn_delete_folder.after, "REMOVE_FOLDER_AFTER", item->filename);
  else
    run_script(Scripts.qn_delete.after, "REMOVE_AFTER", item->filename);
}

// Removes one item that is not a folder. The state checks come first, then the question, the
// before-script, the reservation and the update, so a refusal, a "no" or a failing script leaves
// no reservation behind to release.
int do_rm(const char *filename, int index, const char *group, int no_query)
{
  file_summary_t *item = Summary[index];
  if (item->is_dir) {
    fprintf(stderr, "Sorry, %s is a folder.\n", filename);
    fprintf(stderr, "Please use rm_folder command to remove folders.\n");
    return 0;
  }
  if (item->num_branches != 0) {
    fprintf(stderr, "Sorry, there are branches off this file.\n");
    fprintf(stderr, "Terminate the branches and try again.\n");
    return 0;
  }
  if (item->is_a_branch) {
    fprintf(stderr, "Sorry, this file is a branch file.\n");
    fprintf(stderr, "Please use the Versions tool to remove it.\n");
    return 0;
  }
  if (item->checked_out) {
    fprintf(stderr, "Sorry, this file is currently checked out.\n");
    fprintf(stderr, "Please check it back in and try again.\n");
    return 0;
  }
  if (!no_query) {
    if (!answered_yes(question_for(group))) {
      printf("Whew... that was close!\n");
      return 0;
    }
    printf("Ooookay... here goes!\n");
    fflush(stdout);
  }
  // A non-zero status from the script becomes the result, which sets a script failure apart from
  // the refusals that return 0.
  if (Scripts.qn_delete.before[0] != '\0')
    if (int status = do_rm_before(item))
      return status;
  // No done() here, as no reservation was obtained.
  if (reserve_item(index) != 0)
    return 0;
  if (send_removal(item, group) != 0) {
    done();
    return 0;
  }
  // The reservation is ended before the after-script starts, so a slow script does not hold it.
  done();
  do_rm_after(item);
  return 0;
}

// Removes a folder with its live contents as one unit. It collects the members, makes one request
// for them all, checks them, asks the user, runs each before-script, and only then sends updates.
// From the granted request onwards, every way out must call done() and then finish().
int do_rm_folder(const char *folder, int index, const char *group, int no_query)
{
  if (!Summary[index]->is_dir) {
    fprintf(stderr, "Sorry, %s is not a folder.\n", folder);
    fprintf(stderr, "rm_folder is only used to remove folders.\n");
    return 0;
  }
  // A separate list is fetched so that Summary, and the folder name taken from it, stay valid
  // throughout.
  file_summary_t **all = nullptr;
  int count = 0;
  if (qn_get_summary_array_since(Attr, &all, &count, 0, 0) != 0 || all == nullptr) {
    fprintf(stderr, "Sorry, unable to find %s.\n", folder);
    qn_free_summary_array(Attr, all);
    return 0;
  }
  // The walk below needs a folder's contents to come directly after it, which is what this order
  // provides.
  qsort(all, static_cast<size_t>(count), sizeof(file_summary_t *), qn_sum_cmp);
  const char *name = Summary[index]->filename;
  int at = qn_summary_index(all, name);
  if (at < 0) {
    fprintf(stderr, "Sorry, unable to find %s.\n", folder);
    qn_free_summary_array(Attr, all);
    return 0;
  }
  // The folder first, then its live contents in list order.
  std::vector<file_summary_t *> members;
  if (!all[at]->is_terminated)
    members.push_back(all[at]);
  // The contents are the unbroken run of deeper levels after the folder. With the folder at level
  // 1 and following levels 2, 3, 2, 1, the first three are taken and the second 1 ends the run.
  for (int i = at + 1; i < count && all[i]->level > all[at]->level; i++)
    if (!all[i]->is_terminated)
      members.push_back(all[i]);
  // The members point into this list, so none of them may be used once finish() has run.
  auto finish = [&](int result) {
    qn_free_summary_array(Attr, all);
    return result;
  };
  // The front differs when the folder itself is already terminated, even if live entries follow
  // it.
  if (members.empty() || members.front() != all[at]) {
    fprintf(stderr, "Sorry, unable to find %s.\n", folder);
    return finish(0);
  }

  std::vector<file_summary_t *> request(members);
  // The request array is ended by a null entry.
  request.push_back(nullptr);
  int outcome = 0;
  // Both results count: the return value tells whether the call worked, outcome whether the
  // request was granted.
  if (qn_mod_request(request.data(), Attr, Attr_num, &outcome) != 0 || outcome != 0) {
    fprintf(stderr, "Unable to perform MOD_REQUEST\n");
    return finish(0);
  }

  // The loop does not stop at the first obstacle, so the user sees all blocked members in one run.
  bool refused = false;
  for (file_summary_t *m : members) {
    if (m->num_branches != 0) {
      fprintf(stderr, "Sorry, there are branches off the file %s.\n", m->filename);
      fprintf(stderr, "Terminate the branches and try again.\n\n");
      refused = true;
    } else if (m->is_a_branch) {
      fprintf(stderr, "Sorry, the file %s is a branch file.\n", m->filename);
      fprintf(stderr, "Please use the versions tool to remove it.\n\n");
      refused = true;
    } else if (m->checked_out) {
      fprintf(stderr, "Sorry, the file %s is checked out.\n", m->filename);
      fprintf(stderr, "Please check it back in and try again.\n\n");
      refused = true;
    }
  }
  if (refused) {
    done();
    return finish(0);
  }

  bool files = false;
  for (file_summary_t *m : members) {
    if (m->is_dir) {
      printf("Folder %s will be removed\n", m->filename);
    } else {
      printf("File %s will be deleted\n", m->filename);
      files = true;
    }
  }
  if (!versions_group(group)) {
    fprintf(stderr, "Remove folder is valid only for file groups.\n");
    done();
    return finish(0);
  }
  if (files)
    printf("WARNING: ALL FILES IN THE FOLDER %s WILL BE DELETED.\n", name);
  if (!no_query) {
    if (!answered_yes("Do you really want to DELETE this folder? [y/n] ")) {
      printf("Whew... that was close!\n");
      done();
      return finish(0);
    }
  } else {
    printf("%s\n", "\n\nPlease be patient.");
    printf("%s\n", "This operation can be lengthy!\n");
  }
  fflush(stdout);

  // All before-scripts run ahead of the first update, so a failing one means that nothing has been
  // removed yet.
  int failures = 0;
  for (file_summary_t *m : members) {
    int status = do_rm_before(m);
    if (status == 0)
      continue;
    fprintf(stderr, "Unable to remove %s\n", m->filename);
    if (notice_file(status))
      qn_remove(log_filename(), get_client_mode());
    // Earlier failures do not stop the loop; the fifth one does, leaving later members' scripts
    // unrun.
    if (++failures == Max_complaints) {
      fprintf(stderr, "There may be more errors, but I'm tired of complaining.\n");
      break;
    }
  }
  if (failures != 0) {
    done();
    return finish(1);
  }

  // Every member is updated under the one reservation (a completion would
  // end it for all of them), the contents before the folders that hold
  // them.
  for (bool folders : {false, true})
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
      // The reverse walk, files first, takes the list a, a/x, a/sub, a/sub/y in the order a/sub/y,
      // a/x, a/sub, a.
      file_summary_t *m = *it;
      if (static_cast<bool>(m->is_dir) != folders)
        continue;
      printf(folders ? "Removing folder %s\n" : "Removing file %s\n", m->filename);
      fflush(stdout);
      // Stops at the first failed update. The after-scripts are then skipped for all members,
      // including those already removed.
      if (int r = send_removal(m, group)) {
        done();
        return finish(r);
      }
    }
  done();
  // After-scripts run in list order, the folder first, once the reservation has ended. This must
  // come before finish() frees the members.
  for (file_summary_t *m : members)
    do_rm_after(m);
  printf("\nDone.\n");
  fflush(stdout);
  return finish(0);
}

int cmd_rm(const cmd_run_t &run)
{
  if (check_access(access_operation(run.cmd.c_str(), run.group.c_str())) != 0)
    return 1;
  // Index 0 relies on the named item having been fetched into Summary[0].
  return do_rm(run.file.c_str(), 0, run.group.c_str(), run.no_query);
}

int cmd_rm_folder(const cmd_run_t &run)
{
  if (check_access(access_operation(run.cmd.c_str(), run.group.c_str())) != 0)
    return 1;
  return do_rm_folder(run.file.c_str(), 0, run.group.c_str(), run.no_query);
}
