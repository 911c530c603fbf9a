// The command table: the access-list operation each command is checked
// against in each kind of group, and which commands match in any case.
#include <gtest/gtest.h>

#include <string>

#include "cmd_table.h"

namespace {

// Pins down two lookups by command name: access_operation, which also depends on the group's name,
// and find_cmd_handler, which finds a handler for served commands. The first test runs each row
// against four groups, one per kind, then tries unknown names. The second goes through served and
// unserved names and ends with is_thread_cmd. Some commands match in any case, such as MODIFY,
// while GET finds nothing in either lookup.
TEST(CmdTable, AccessOperationPerGroupKind)
{
  struct Row {
    const char *cmd;
    const char *files, *issues, *threads, *projects;
  };
  // Only get, bump, Modify and report differ between the kinds of group here. The comparison is
  // exact, so ISSUE_MODIFY and Issue_modify are different answers and their spelling must be kept.
  const Row rows[] = {
      {"co", "Checkout", "Checkout", "Checkout", "Checkout"},
      {"ci", "Checkin", "Checkin", "Checkin", "Checkin"},
      {"un_co", "Uncheckout", "Uncheckout", "Uncheckout", "Uncheckout"},
      {"unget", "Uncheckout", "Uncheckout", "Uncheckout", "Uncheckout"},
      {"get", "Readonly", "Issue_view", "Thread_view", "Project_view"},
      {"intro", "Introduce", "Introduce", "Introduce", "Introduce"},
      {"branch", "Branch", "Branch", "Branch", "Branch"},
      {"terminate", "Terminate", "Terminate", "Terminate", "Terminate"},
      {"bump", "File_bump", "File_bump", "Thread_bump", "Project_bump"},
      {"promote", "Promote", "Promote", "Promote", "Promote"},
      {"rm", "Remove", "Remove", "Remove", "Remove"},
      {"rm_folder", "Remove", "Remove", "Remove", "Remove"},
      {"rename", "Rename", "Rename", "Rename", "Rename"},
      {"new_folder", "New_folder", "New_folder", "New_folder", "New_folder"},
      {"THREAD", "Thread_extract", "Thread_extract", "Thread_extract", "Thread_extract"},
      {"Thread_Script_Remote", "Thread_extract", "Thread_extract", "Thread_extract", "Thread_extract"},
      {"Modify", "Thread_modify", "Thread_modify", "Thread_modify", "Project_modify"},
      {"dup", "Thread_dup", "Thread_dup", "Thread_dup", "Thread_dup"},
      {"new_thread", "Thread_create", "Thread_create", "Thread_create", "Thread_create"},
      {"thread_compare", "Thread_view", "Thread_view", "Thread_view", "Thread_view"},
      {"compare_thread", "Thread_view", "Thread_view", "Thread_view", "Thread_view"},
      {"thread_diff", "Thread_view", "Thread_view", "Thread_view", "Thread_view"},
      {"modify_issue", "ISSUE_MODIFY", "ISSUE_MODIFY", "ISSUE_MODIFY", "ISSUE_MODIFY"},
      {"promote_issue", "Issue_modify", "Issue_modify", "Issue_modify", "Issue_modify"},
      {"report", "File_reports_view", "Issue_reports_view", "Thread_reports_view", nullptr},
      {"make_issuename", "", "", "", ""},
      {"make_threadscriptname", "", "", "", ""},
  };
  // In the order of the row's columns, as k indexes both. The name alone tells the kind:
  // ++ISSUES++ or ++PROJECT++ in front, ##Threads behind, or none of these.
  const char *groups[] = {"G", "++ISSUES++.Ops", "G##Threads", "++PROJECT++P"};
  for (const Row &row : rows) {
    const char *expected[] = {row.files, row.issues, row.threads, row.projects};
    for (int k = 0; k < 4; k++) {
      SCOPED_TRACE(std::string(row.cmd) + " in " + groups[k]);
      const char *op = access_operation(row.cmd, groups[k]);
      // Null and the empty string are different answers: report has no operation in a project
      // group, while make_issuename is known and gives an empty one.
      if (expected[k] == nullptr)
        EXPECT_EQ(op, nullptr);
      else
        EXPECT_STREQ(op, expected[k]);
    }
  }
  // Names aren't trimmed, so co with a blank after it is unknown.
  for (const char *unknown : {"frob", "GET", "Report", "", "co "})
    EXPECT_EQ(access_operation(unknown, "G"), nullptr) << unknown;
}

TEST(CmdTable, ServedCommands)
{
  for (const char *cmd :
       {"get", "report", "make_issuename", "make_threadscriptname", "co", "ci", "un_co", "unget", "intro", "rm",
        "rm_folder", "rename", "new_folder", "modify_issue", "promote_issue", "new_thread", "modify", "MODIFY", "dup",
        "thread_compare", "compare_thread", "thread_diff", "Thread", "THREAD_SCRIPT_REMOTE", "branch", "terminate",
        "bump", "promote"})
    EXPECT_NE(find_cmd_handler(cmd), nullptr) << cmd;
  // Branch finds nothing although branch above does, while Thread is found in mixed case.
  for (const char *cmd : {"GET", "frob", "CO", "Branch", ""})
    EXPECT_EQ(find_cmd_handler(cmd), nullptr) << cmd;
  EXPECT_EQ(is_thread_cmd("Thread_Diff"), 1);
  EXPECT_EQ(is_thread_cmd("get"), 0);
}

} // namespace
