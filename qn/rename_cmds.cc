// The rename and new-folder commands.
#include "rename_cmds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "access_check.h"
#include "action_scripts.h"
#include "client_server.h"
#include "command_log.h"
#include "history_record.h"
#include "item_names.h"
#include "op_frame.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_renames.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "qn_shell_quote.h"

namespace {

// Names are kept in buffers of this many bytes, their terminating zero
// included.
const size_t Name_size = 4096;

// Prints the server's explanation of the last failure, or the bare prefix when none can be had, so
// the user sees some message either way.
void server_error(const char *prefix)
{
  char *text = nullptr;
  if (qn_get_error_strings(prefix, &text) == 0 && text != nullptr)
    fprintf(stderr, "%s\n", text);
  else
    fprintf(stderr, "%s\n", prefix);
  free(text);
}

// Runs a script with one or two quoted names. No script configured counts as success. The order of
// the names is the caller's choice and is part of what a site's script relies on.
int run_script(const char *script, const char *action, const std::string &a, const std::string *b = nullptr)
{
  if (script[0] == '\0')
    return 0;
  set_quarn_action(action);
  std::string line = std::string(script) + " " + shell_quote(a.c_str());
  if (b != nullptr)
    line += " " + shell_quote(b->c_str());
  return do_cmd(line.c_str());
}

bool too_long(const char *what, const std::string &name)
{
  // The ending zero takes one byte, so 4095 characters pass and 4096 are refused.
  if (name.size() < Name_size)
    return false;
  fprintf(stderr, "The %s is too long: names may hold at most %zu characters.\n", what, Name_size - 1);
  return true;
}

// 0 when every character may stand in a name, else 1 after the message.
int refuse_character(const std::string &name, const char *what)
{
  int bad = 0;
  // On refusal, bad holds the position of the offending character, which the message then shows.
  if (validate_folder_name(name.c_str(), static_cast<int>(name.size()), &bad))
    return 0;
  fprintf(stderr, "Sorry, you cannot use the character, \"%c\", in your\n", name[static_cast<size_t>(bad)]);
  fprintf(stderr, "%s name, \"%s\".\n", what, name.c_str());
  fprintf(stderr, "Please try again.\n");
  return 1;
}

// Collapses every run of '/' into one and drops one trailing '/'.
std::string normalise(const std::string &name)
{
  std::string out;
  // A slash is dropped when the output already ends in one: "a//b/" becomes "a/b/" here.
  for (char c : name)
    if (c != '/' || out.empty() || out.back() != '/')
      out += c;
  // One removal is enough, because runs have already been collapsed: "a/b/" ends as "a/b".
  if (!out.empty() && out.back() == '/')
    out.pop_back();
  return out;
}

// The rename proposal: [old item, new item].
struct proposal_t {
  // The third entry is never filled, so the array always ends in a null.
  file_summary_t *items[3] = {nullptr, nullptr, nullptr};
};

void rename_done(proposal_t *p)
{
  // Only the new item is freed; the old one belongs to Summary. Clearing the slot makes a second
  // call harmless.
  if (p->items[1] != nullptr)
    qn_free_summary_item(Attr, p->items[1]);
  p->items[1] = nullptr;
}

// Builds the new item as a copy of the old with another name, then asks the server for permission
// to rename. It returns 0 when granted. On failure the new item is still in p, so the caller must
// call rename_done() in either case.
int rename_request(proposal_t *p, file_summary_t *old_item, const std::string &new_name)
{
  file_summary_t *fresh = nullptr;
  make_new_item(&fresh, Attr, Attr_num);
  copy_item(old_item, fresh, Attr, Attr_num);
  // The copied name fields are released before being replaced. Name, sort name and level all
  // derive from the same path and must change together.
  free(fresh->filename);
  fresh->filename = qn_strdup(new_name.c_str());
  free(fresh->sortname);
  fresh->sortname = sortname(new_name.c_str());
  fresh->level = dir_level(new_name.c_str());
  fresh->merge_result = NEW_GUY;
  fresh->mode = old_item->mode;
  p->items[0] = old_item;
  p->items[1] = fresh;
  int result = 0;
  // The return value reports whether the call itself worked; the server's answer is in result and
  // is judged below.
  if (int r = qn_rename_request(p->items, Attr, Attr_num, old_item->id, &result)) {
    fprintf(stderr, "Failure in qn_rename_request(). Please try again.\n");
    return r;
  }
  switch (result) {
  case QN_RENAME_GRANTED:
    return 0;
  case QN_RENAME_OLD_UNUSABLE:
    server_error("Unable to use rename file.");
    break;
  case QN_RENAME_NEW_UNUSABLE:
    server_error("Unable to use new file name.");
    fprintf(stderr, "File exists: %s\n", new_name.c_str());
    break;
  case QN_RENAME_FAILED:
    server_error("Unable to perform rename function.");
    break;
  default:
    fprintf(stderr, "qn_do_rename():  Unknown error: %d.\nPlease contact your Quarn administrator.\n", result);
    break;
  }
  return 1;
}

// The state the item's latest version stands in, "Active" when none.
std::string rename_state(const file_summary_t *item)
{
  // k is the matching position plus one, so 0 can mean no match. The loop runs on, so the last
  // match wins: with versions 1.3, 1.5, 1.5 and latest 1.5, k ends as 3 and State_info[2] is used.
  int k = 0;
  if (item->blessed_version != nullptr && item->latest_version != nullptr)
    for (int i = 0; i < item->num_states && i < Num_possible_states; i++)
      if (item->blessed_version[i] != nullptr && strcmp(item->blessed_version[i], item->latest_version) == 0)
        k = i + 1;
  if (item->num_states > 0 && k > 0 && State_info != nullptr && State_info[k - 1] != nullptr)
    return State_info[k - 1];
  return "Active";
}

// The folder being introduced.
struct folder_intro_t {
  // Both arrays end in a null entry. introduced will hold the same pointer as proposal, not a
  // copy, and only once the folder has been created.
  file_summary_t *proposal[2] = {nullptr, nullptr};
  file_summary_t *introduced[2] = {nullptr, nullptr};
  // True while the server has accepted an introduction that has not been completed.
  bool granted = false;
};

// The single way out for a folder introduction, whether it succeeded or not. It completes a
// granted one, runs the after-script if a folder was made, then frees the item.
void new_folder_done(folder_intro_t *f)
{
  if (f->granted) {
    char empty[] = "";
    char *reason[] = {empty, nullptr};
    char *no_issues[] = {nullptr};
    // When creation was abandoned, introduced is empty, and this call still closes the
    // introduction the server granted.
    int r = qn_intro_complete(f->introduced, Attr, Attr_num, reason, no_issues);
    if (r != 0) {
      fprintf(stderr, "ERROR DURING THIS FOLDER CREATE!\n");
      fprintf(stderr, "Error in ret from: qn_intro_complete()\n");
      fprintf(stderr, "Please contact your Quarn Admin.\n");
      fprintf(stderr, "Error code: %d\n", r);
    } else if (f->introduced[0] != nullptr) {
      // Has to run before the item is freed below, since it uses the item's name.
      run_script(Scripts.new_folder_script.after, "NEW_FOLDER_AFTER", f->introduced[0]->filename);
    }
    f->granted = false;
  }
  if (f->proposal[0] != nullptr)
    qn_free_summary_item(Attr, f->proposal[0]);
  // Both slots name the same item, so it is freed once and both are cleared.
  f->proposal[0] = f->introduced[0] = nullptr;
}

} // namespace

// Renames the item in Summary[0]. The name and state checks come first, then the before-script,
// the server's permission, the update and the after-script, so a bad name or a failing script
// stops the run before the server is asked.
int do_rename(const char *old_name, const char *new_name_arg, const char *)
{
  const std::string given = new_name_arg != nullptr ? new_name_arg : "";
  // The checks judge the name as typed; slashes are tidied only after it has passed.
  if (unsafe_item_path(given)) {
    fprintf(stderr, "Invalid file name entered.\n");
    fprintf(stderr, "New names may not have a leading '/' or space,\n");
    fprintf(stderr, "and cannot contain './' or '../'.\n");
    return 1;
  }
  if (too_long("new name", given))
    return 1;
  if (refuse_character(given, "new"))
    return 1;
  file_summary_t *old_item = Summary[0];
  if (old_item->checked_out) {
    fprintf(stderr, "Sorry, you cannot rename a file that's currently\n");
    fprintf(stderr, "checked-out for edit.\n");
    return 1;
  }
  if (old_item->is_a_branch) {
    fprintf(stderr, "Sorry, you cannot rename a file that's a branch.\n");
    return 1;
  }
  if (old_item->num_branches != 0) {
    fprintf(stderr, "Sorry, you cannot rename a file that has one\n");
    fprintf(stderr, "or more branches.\n");
    return 1;
  }
  // From here on the tidied name is used for the scripts, the request and the history.
  const std::string new_name = normalise(given);
  const std::string old_text = old_name;
  // The before-script receives the old name first, then the new one.
  if (int status = run_script(Scripts.rename_script.before, "RENAME_BEFORE", old_text, &new_name))
    return status;

  proposal_t p;
  if (int r = rename_request(&p, old_item, new_name)) {
    // Frees the new item that rename_request() leaves behind even when it fails.
    rename_done(&p);
    return r;
  }
  const bool folder = old_item->is_dir != 0;
  std::string title = std::string("Renamed ") + (folder ? "folder" : "file from") + " " + old_item->filename +
                      " to " + new_name + " via command line.";
  char **record = nullptr;
  // A folder, or an item without a latest version, is recorded with an empty version.
  update_history(QN_HIST_RENAME, title.c_str(), rename_state(old_item).c_str(),
                 folder || old_item->latest_version == nullptr ? "" : old_item->latest_version, nullptr, nullptr,
                 &record);
  char *no_issues[] = {nullptr};
  if (qn_rename_update(record, no_issues) != 0) {
    fprintf(stderr, "Failed in qn_rename_update() on file %s.\nPlease notify your Quarn Admin ASAP!\n",
            old_item->filename);
  } else {
    // The order is reversed here: the new name, which the item now bears, comes first and the old
    // one second.
    run_script(Scripts.rename_script.after, "RENAME_AFTER", new_name, &old_text);
  }
  qn_free_string_array(record);
  rename_done(&p);
  return 0;
}

// Creates a folder in two stages: the server first accepts an introduction of the name, then
// qn_new_folder() makes it. Once the item is in f, every return goes through new_folder_done(),
// which tells from f how far things got.
int do_new_folder(const char *group, const char *folder_arg)
{
  std::string folder = folder_arg != nullptr ? folder_arg : "";
  if (unsafe_item_path(folder)) {
    fprintf(stderr, "Invalid folder name entered.\n");
    fprintf(stderr, "Folder names may not have a leading '/' or space,\n");
    fprintf(stderr, "and cannot contain './' or '../'.\n");
    return 1;
  }
  // Removes a single trailing slash, so "src/" and "src" name the same folder in the request and
  // the messages.
  if (!folder.empty() && folder.back() == '/')
    folder.pop_back();
  if (too_long("folder name", folder))
    return 1;
  if (refuse_character(folder, "folder"))
    return 1;

  folder_intro_t f;
  file_summary_t *item = nullptr;
  make_new_item(&item, Attr, Attr_num);
  // The name fields made with the item are released before their replacements go in.
  free(item->filename);
  item->filename = qn_strdup(folder.c_str());
  free(item->sortname);
  item->sortname = sortname(folder.c_str());
  item->level = dir_level(folder.c_str());
  item->is_dir = 1;
  item->merge_result = NEW_GUY;
  // From this point f owns the item, and new_folder_done() frees it.
  f.proposal[0] = item;

  int result = 0;
  if (qn_intro_request(f.proposal, Attr, Attr_num, &result) != 0) {
    fprintf(stderr, "Failure in qn_intro_request(). Please try again.\n");
    // granted is still false, so this only frees the item and completes nothing.
    new_folder_done(&f);
    return 1;
  }
  // Set before the answer is examined, so that each later exit knows whether an introduction must
  // be closed.
  f.granted = result == QN_INTRO_ACCEPTED;
  switch (result) {
  case QN_INTRO_ACCEPTED:
    break;
  case QN_INTRO_NOT_UNIQUE:
    fprintf(stderr, "The folder you are attempting to create, %s, already exists.\n", folder.c_str());
    fprintf(stderr, "Please try again.\n");
    break;
  case QN_INTRO_DENIED:
    fprintf(stderr, "Server currently processing another Intro.\n");
    fprintf(stderr, "Please try again.\n");
    break;
  case QN_INTRO_NOT_WRITABLE:
    server_error("Database write error");
    break;
  default:
    fprintf(stderr, "new_folder_success():  Unknown error: %d.\nPlease contact your Quarn administrator.\n", result);
    break;
  }
  if (result != QN_INTRO_ACCEPTED) {
    new_folder_done(&f);
    return 1;
  }
  // The script runs only once the name has been accepted. A non-zero status abandons the folder,
  // closes the introduction with an empty list and is returned.
  if (int status = run_script(Scripts.new_folder_script.before, "NEW_FOLDER_BEFORE", folder)) {
    new_folder_done(&f);
    return status;
  }
  if (int r = qn_new_folder(group, folder.c_str())) {
    fprintf(stderr, "Error creating new folder.\n");
    new_folder_done(&f);
    return r;
  }
  // Marks success: only now does the completion below include the folder and the after-script run
  // for it.
  f.introduced[0] = item;
  new_folder_done(&f);
  return 0;
}

int cmd_rename(const cmd_run_t &run)
{
  if (check_access(access_operation(run.cmd.c_str(), run.group.c_str())) != 0)
    return 1;
  // do_rename() takes the item from Summary[0], so it must be the one that run.file names.
  return do_rename(run.file.c_str(), run.new_name, run.group.c_str());
}

int cmd_new_folder(const cmd_run_t &run)
{
  if (check_access(access_operation(run.cmd.c_str(), run.group.c_str())) != 0)
    return 1;
  return do_new_folder(run.group.c_str(), run.file.c_str());
}
