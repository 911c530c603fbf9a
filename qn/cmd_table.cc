// The command table of the command form.
#include "cmd_table.h"

#include <strings.h>

#include <cstring>

#include "branch_cmds.h"
#include "bump_cmd.h"
#include "check_out.h"
#include "introduce.h"
#include "issue_cmds.h"
#include "new_thread.h"
#include "promote_cmd.h"
#include "qn_group_kinds.h"
#include "readonly_get.h"
#include "remove_cmds.h"
#include "rename_cmds.h"
#include "thread_compare.h"
#include "thread_dup.h"
#include "thread_modify.h"
#include "thread_script.h"

namespace {

// Per command: its access operation in a file, issues, threads and projects
// group, and its handler (NULL while this client does not serve it).
struct cmd_entry_t {
  const char *name;
  // With true, "Thread" finds the thread entry; with false, "CO" does not find co.
  bool any_case;
  // The rows fill these by position, so a new row must keep the order files, issues, threads,
  // projects.
  const char *files, *issues, *threads, *projects;
  cmd_handler_t handler;
};

// Several names may share a handler, as un_co and unget do; the handler can still tell them apart
// by run.cmd. A new command that acts on a thread or project must also be added to is_thread_cmd,
// which keeps its own list.
const cmd_entry_t Commands[] = {
    {"co", false, "Checkout", "Checkout", "Checkout", "Checkout", do_check_out},
    {"ci", false, "Checkin", "Checkin", "Checkin", "Checkin", do_check_in},
    {"un_co", false, "Uncheckout", "Uncheckout", "Uncheckout", "Uncheckout", do_un_edit},
    {"unget", false, "Uncheckout", "Uncheckout", "Uncheckout", "Uncheckout", do_un_edit},
    {"get", false, "Readonly", "Issue_view", "Thread_view", "Project_view", do_readonly_get},
    {"intro", false, "Introduce", "Introduce", "Introduce", "Introduce", do_intro},
    {"branch", false, "Branch", "Branch", "Branch", "Branch", cmd_branch},
    {"terminate", false, "Terminate", "Terminate", "Terminate", "Terminate", cmd_terminate},
    {"bump", false, "File_bump", "File_bump", "Thread_bump", "Project_bump", cmd_bump},
    {"promote", false, "Promote", "Promote", "Promote", "Promote", cmd_promote},
    {"rm", false, "Remove", "Remove", "Remove", "Remove", cmd_rm},
    {"rm_folder", false, "Remove", "Remove", "Remove", "Remove", cmd_rm_folder},
    {"rename", false, "Rename", "Rename", "Rename", "Rename", cmd_rename},
    {"new_folder", false, "New_folder", "New_folder", "New_folder", "New_folder", cmd_new_folder},
    {"thread", true, "Thread_extract", "Thread_extract", "Thread_extract", "Thread_extract", cmd_thread_script},
    {"thread_script_remote", true, "Thread_extract", "Thread_extract", "Thread_extract", "Thread_extract",
     cmd_thread_script},
    {"modify", true, "Thread_modify", "Thread_modify", "Thread_modify", "Project_modify", cmd_modify},
    {"dup", false, "Thread_dup", "Thread_dup", "Thread_dup", "Thread_dup", cmd_dup},
    {"new_thread", false, "Thread_create", "Thread_create", "Thread_create", "Thread_create", cmd_new_thread},
    {"thread_compare", false, "Thread_view", "Thread_view", "Thread_view", "Thread_view", cmd_thread_compare},
    {"compare_thread", false, "Thread_view", "Thread_view", "Thread_view", "Thread_view", cmd_thread_compare},
    {"thread_diff", false, "Thread_view", "Thread_view", "Thread_view", "Thread_view", cmd_thread_compare},
    {"modify_issue", false, "ISSUE_MODIFY", "ISSUE_MODIFY", "ISSUE_MODIFY", "ISSUE_MODIFY", cmd_modify_issue},
    {"promote_issue", false, "Issue_modify", "Issue_modify", "Issue_modify", "Issue_modify", cmd_promote_issue},
    {"report", false, "File_reports_view", "Issue_reports_view", "Thread_reports_view", nullptr, do_report},
    {"make_issuename", false, "", "", "", "", do_make_issuename},
    {"make_threadscriptname", false, "", "", "", "", do_make_threadscriptname},
};

// Returns the first entry that matches under its own case rule, or null. The pointer refers to the
// constant table, so callers neither free it nor worry about its lifetime.
const cmd_entry_t *find(const char *cmd)
{
  if (cmd == nullptr)
    return nullptr;
  for (const cmd_entry_t &e : Commands)
    if (e.any_case ? strcasecmp(cmd, e.name) == 0 : strcmp(cmd, e.name) == 0)
      return &e;
  return nullptr;
}

} // namespace

// Null comes back both for an unknown name and for an entry without a handler, so a caller treats
// the two alike.
cmd_handler_t find_cmd_handler(const char *cmd)
{
  const cmd_entry_t *e = find(cmd);
  return e != nullptr ? e->handler : nullptr;
}

// The kind of group selects the column of the command's entry. For bump, an issues group gives
// File_bump, a projects group Project_bump and a threads group Thread_bump.
const char *access_operation(const char *cmd, const char *group)
{
  const cmd_entry_t *e = find(cmd);
  if (e == nullptr)
    return nullptr;
  if (is_issues_group(group))
    return e->issues;
  if (is_projects_group(group))
    return e->projects;
  if (is_threads_group(group))
    return e->threads;
  // A group that passes none of the three tests counts as a file group.
  return e->files;
}

// Ignores case for all its names, while the table does so only for some. prepare_and_run looks up
// the handler first, so "DUP" is refused there although it would give 1 here. Unlike find, this
// needs a non-null cmd.
int is_thread_cmd(const char *cmd)
{
  for (const char *name : {"thread", "thread_script_remote", "modify", "dup", "thread_compare", "thread_diff",
                           "compare_thread", "new_thread"})
    if (strcasecmp(cmd, name) == 0)
      return 1;
  return 0;
}
