// How the Issues program ends.
#include "issues_exit.h"

#include <strings.h>

#include <Xm/Xm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "busy_cursor.h"
#include "gui_client.h"
#include "help_window.h"
#include "issue_window.h"
#include "issues_globals.h"
#include "main_view.h"
#include "notices.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "qn_path_expand.h"
#include "report_engine.h"
#include "report_run.h"
#include "shelf_file.h"
#include "win_toolbox.h"

// Carries a close request through to the end of the process. IssuesExit puts up a notice, refuses,
// or calls IssuesQuitOk directly, and Exit_asked turns away further requests in between. The
// notice's two buttons lead to IssuesQuitOk or IssuesQuitCancel. On a user's exit,
// load_action_scripts fills gsIssuesExitScripts through set_exit_button, and do_exit_cmd runs the
// result before the windows are taken down.
before_after_t gsIssuesExitScripts;

namespace {

const char Editing_text[] = "\nYou are currently editing an Issue.\nDo you really want to exit?\n";
const char Report_dialog_text[] = "A report filter/format dialog is still active.";

// Set while an exit is being asked about: close requests do nothing.
int Exit_asked = 0;

Widget main_shell()
{
  return main_view_shell() != nullptr ? main_view_shell() : QnMainWin();
}

bool report_dialog_open()
{
  return Filter_form_active != 0 || Format_form_active != 0;
}

} // namespace

void IssuesExit(Widget, XtPointer, XtPointer)
{
  if (Exit_asked || (main_view_shell() != nullptr && is_busy(main_view_shell())))
    return;
  // Stays 1 for as long as the edit notice is up; IssuesQuitCancel puts it back to 0.
  Exit_asked = 1;
  if (Constipated) {
    show_exit_notice(display, App_name, App_class, IssuesQuitOk, IssuesQuitCancel, Editing_text);
    return;
  }
  if (report_dialog_open()) {
    notice_continue(main_shell(), Report_dialog_text);
    // The continue notice is given no callback that could clear the flag, so it is cleared here;
    // otherwise later close requests would be ignored.
    Exit_asked = 0;
    return;
  }
  IssuesQuitOk(1);
}

void IssuesQuitCancel(Widget, exit_notice_p1_objects *record)
{
  if (record != nullptr)
    XtPopdown(record->p1);
  Exit_asked = 0;
}

void set_exit_button(const char *operation, const char *before, const char *)
{
  if (operation == nullptr || strcasecmp(operation, "EXIT.APPLY") != 0)
    return;
  char text[QN_EXPAND_BUF_SIZE];
  // A null script becomes an empty text, and a longer one is cut to the buffer.
  snprintf(text, sizeof text, "%s", before != nullptr ? before : "");
  // The script runs in the client mode (on the agent's host in remote
  // mode), so its path is expanded there too.
  expand_path(text, gsIssuesExitScripts.before_script, get_client_mode());
}

int do_exit_cmd(const char *cmd)
{
  dprintf("Issues - do_exit_cmd: %s\n", cmd);
  // The parentheses make the redirection cover a whole command list: "a; b" runs as "(a; b) 2>&1",
  // where "a; b 2>&1" would redirect only b.
  const std::string line = std::string("(") + cmd + ") 2>&1";
  const int ret = qn_system(line.c_str(), get_client_mode());
  dprintf("do_cmd:  RET = %d\n", ret);
  return ret;
}

void IssuesQuitOk(int user_exit)
{
  dprintf("IssuesQuitOk: Entered\n");
  remove_shelf_file();
  if (user_exit) {
    // Emptied first, so that a non-empty before_script after the load can only come from an
    // EXIT.APPLY entry.
    gsIssuesExitScripts.before_script[0] = '\0';
    gsIssuesExitScripts.after_script[0] = '\0';
    dprintf("IssuesQuitOk: Looking for scripts attached to exit button...\n");
    load_action_scripts(set_exit_button);
    if (gsIssuesExitScripts.before_script[0] != '\0') {
      // The status is only logged: a failing script does not stop the exit.
      const int status = do_exit_cmd(gsIssuesExitScripts.before_script);
      dprintf("IssuesQuitOk: script status: %d\n", status);
    } else {
      dprintf("IssuesQuitOk: No exit script specified\n");
    }
    delete_temp_report_files();
  }
  // Takes the head of the list anew each time, so it relies on ReleaseIssueForm unlinking the form
  // it is given.
  while (Issue_form_list != nullptr)
    ReleaseIssueForm(Issue_form_list);
  destroy_help_panels();
  main_view_destroy();
  dprintf("IssuesQuitOk: Done\n");
  exit(0);
}

int refuse_while_report_dialog_open()
{
  if (!report_dialog_open())
    return 0;
  notice_continue(main_shell(), Report_dialog_text);
  return 1;
}
