// Exit, disconnect and reconnect of the Issues program.
#include "issues_exit.h"

#include <strings.h>

#include <Xm/Xm.h>
#include <X11/IntrinsicP.h>
#include <X11/ShellP.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "activity_panel.h"
#include "browse_window.h"
#include "busy_cursor.h"
#include "compose.h"
#include "database_switch.h"
#include "filter_dialogs.h"
#include "filter_window.h"
#include "find_text.h"
#include "gui_client.h"
#include "help_window.h"
#include "issue_form.h"
#include "issues_globals.h"
#include "later_standins.h"
#include "main_window.h"
#include "notices.h"
#include "qn_client_mode.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_list.h"
#include "qn_path_expand.h"
#include "qn_session.h"
#include "report_current.h"
#include "report_define_window.h"
#include "report_delete_dialogs.h"
#include "report_engine.h"
#include "report_filter_actions.h"
#include "report_format_actions.h"
#include "report_run.h"
#include "report_save_dialogs.h"
#include "shelf_file.h"
#include "time_dialogs.h"
#include "which_number.h"
#include "win_toolbox.h"

before_after_t gsIssuesExitScripts;
time_t Server_instance = 0;
int Reconnect_active = 0;

namespace {

const char Editing_text[] = "\nYou are currently editing an Issue.\nDo you really want to exit?\n";
const char Report_dialog_text[] = "A report filter/format dialog is still active.";

// Set while an exit is being asked about: close requests do nothing.
int Exit_asked = 0;

Widget main_shell()
{
  return Issues_main_w1 != nullptr ? Issues_main_w1->w1 : QnMainWin();
}

bool report_dialog_open()
{
  return Filter_form_active != 0 || Format_form_active != 0;
}

// A dialog that goes with the connection: popped down now, destroyed from a
// 0-ms timer, its record freed, so that it is built anew when next needed.
void drop_time_dialog(time_p1_objects *&rec)
{
  if (rec == nullptr)
    return;
  XtPopdown(rec->p1);
  XtAppAddTimeOut(Ctx, 0, destroy_it, rec->p1);
  free(rec);
  rec = nullptr;
}

bool popped_up(Widget shell)
{
  return shell != nullptr && XtIsShell(shell) && reinterpret_cast<ShellWidget>(shell)->shell.popped_up;
}

// The windows that work through the connection close with it, each as its
// own Cancel closes it (a window that made the program busy while it was up
// makes it idle again): the Filter & Sort window with its saved-filter
// dialogs, the Activity and Objects panels, and the report designer's
// Definition window with the Save and Delete dialogs. The report filter and
// format windows are never open here: Disconnect is refused meanwhile.
void close_connection_windows()
{
  if (Issues_filter != nullptr) {
    pop_down_filter_dialogs();
    XtPopdown(Issues_filter->shell);
  }
  if (Activity_p1 != nullptr && popped_up(Activity_p1->p1))
    CancelActivity(nullptr, Activity_p1, nullptr);
  if (Objects_p1 != nullptr && popped_up(Objects_p1->p1))
    CancelObjects(nullptr, Objects_p1, nullptr);
  const struct {
    rpt_save_w1_objects *dialog;
    XtCallbackProc cancel;
  } saves[] = {{Rpt_define_save, ReportDefineSaveCancel},
               {Rpt_filter_save, ReportFilterSaveCancel},
               {Rpt_format_save, ReportFormatSaveCancel}};
  for (const auto &save : saves)
    if (save.dialog != nullptr && XtIsManaged(save.dialog->p1))
      save.cancel(save.dialog->w1, save.dialog, nullptr);
  for (rpt_mod_w1_objects *remove : {Rpt_define_mod, Rpt_filter_mod, Rpt_format_mod})
    if (remove != nullptr)
      ReportModCancel(remove->w1, remove, nullptr);
  if (Rpt_define != nullptr && popped_up(Rpt_define->shell))
    ReportDefineCancel(nullptr, nullptr, nullptr);
}

// With the tool bar hidden the list hangs below the widget.
void hang_list_below(issues_main_w1_objects *rec, Widget above)
{
  if (get_hide_toolbar())
    XtVaSetValues(XtParent(rec->l_issues), XmNtopWidget, above, XmNtopOffset, 5, nullptr);
}

void set_connected_look(issues_main_w1_objects *rec, bool connected)
{
  XtSetSensitive(rec->tool_bar, connected ? True : False);
  XtSetSensitive(rec->menu_bar, connected ? True : False);
  XtSetSensitive(XtParent(rec->l_issues), connected ? True : False);
}

} // namespace

void IssuesExit(Widget, XtPointer, XtPointer)
{
  if (Exit_asked || (Issues_main_w1 != nullptr && is_busy(Issues_main_w1->w1)))
    return;
  Exit_asked = 1;
  if (Constipated) {
    show_exit_notice(display, App_name, App_class, IssuesQuitOk, IssuesQuitCancel, Editing_text);
    return;
  }
  if (report_dialog_open()) {
    notice_continue(main_shell(), Report_dialog_text);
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
  snprintf(text, sizeof text, "%s", before != nullptr ? before : "");
  // The script runs in the client mode (on the agent's host in remote
  // mode), so its path is expanded there too.
  expand_path(text, gsIssuesExitScripts.before_script, get_client_mode());
}

int do_exit_cmd(const char *cmd)
{
  dprintf("Issues - do_exit_cmd: %s\n", cmd);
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
    gsIssuesExitScripts.before_script[0] = '\0';
    gsIssuesExitScripts.after_script[0] = '\0';
    dprintf("IssuesQuitOk: Looking for scripts attached to exit button...\n");
    load_action_scripts(set_exit_button);
    if (gsIssuesExitScripts.before_script[0] != '\0') {
      const int status = do_exit_cmd(gsIssuesExitScripts.before_script);
      dprintf("IssuesQuitOk: script status: %d\n", status);
    } else {
      dprintf("IssuesQuitOk: No exit script specified\n");
    }
    delete_temp_report_files();
  }
  while (Issue_form_list != nullptr)
    ReleaseIssueForm(Issue_form_list);
  destroy_help_panels();
  if (Issues_main_w1 != nullptr) {
    cleanup_list_resources(Issues_main_w1->l_issues);
    XtDestroyWidget(Issues_main_w1->w1);
  }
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

void IssuesDisconnect(Widget, XtPointer, XtPointer)
{
  if (report_dialog_open()) {
    notice_continue(main_shell(), Report_dialog_text);
    return;
  }
  if (int r = qn_get_server_instance(&Server_instance))
    qn_error_out(r, "db_callback: qn_get_server_instance()");
  if (client_disconnect(1) != 0)
    return;

  close_connection_windows();
  if (Match_p1 != nullptr && Match_p1->p1 != nullptr)
    XtPopdown(Match_p1->p1);
  if (Findtext_p1 != nullptr)
    XtPopdown(Findtext_p1->p1);
  drop_time_dialog(Time_entry_p1);
  drop_time_dialog(Time_range_p1);
  destroy_file_save_panel();
  if (Which_number_p1 != nullptr) {
    XtPopdown(Which_number_p1->p1);
    XtAppAddTimeOut(Ctx, 0, destroy_it, Which_number_p1->p1);
    free(Which_number_p1);
    Which_number_p1 = nullptr;
  }
  destroy_browse_panels();
  destroy_help_panels();
  dismiss_compose_panel();

  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr)
    return;
  set_connected_look(rec, false);
  XtUnmanageChild(rec->dt_main);
  if (rec->b_reconnect != nullptr) {
    XtManageChild(rec->b_reconnect);
    hang_list_below(rec, rec->b_reconnect);
  }
  Reconnect_active = 0;
}

void IssuesReconnect(Widget, XtPointer, XtPointer)
{
  if (Reconnect_active)
    return;
  Reconnect_active = 1;
  // The universe's copy outlives a switch that replaces Universe_dir.
  const std::string universe = Universe_dir != nullptr ? Universe_dir : "";
  if (locate_remote_server(universe.c_str()) != 0) {
    const std::string text = "Sorry, the Database Server for [" + universe + "]\ndoes not appear to be running.";
    notice_continue(main_shell(), text.c_str());
    Reconnect_active = 0;
    return;
  }

  const int result = change_db(universe.c_str(), Server_instance, 1);
  if (result < 0) {
    Reconnect_active = 0;
    return;
  }
  if (result > 0)
    return; // a new main window: the server was restarted meanwhile
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr)
    return;
  set_connected_look(rec, true);
  hang_list_below(rec, rec->menu_bar);
  if (rec->b_reconnect != nullptr)
    XtUnmanageChild(rec->b_reconnect);
}
