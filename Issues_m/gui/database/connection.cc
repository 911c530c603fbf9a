// Disconnect and Reconnect of the Issues program in remote mode.
#include "connection.h"

#include <X11/IntrinsicP.h>
#include <X11/ShellP.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "activity_panel.h"
#include "browse_window.h"
#include "compose.h"
#include "database_switch.h"
#include "filter_dialogs.h"
#include "filter_window.h"
#include "find_text.h"
#include "gui_client.h"
#include "help_window.h"
#include "issues_exit.h"
#include "issues_globals.h"
#include "main_view.h"
#include "notices.h"
#include "qn_errors.h"
#include "qn_session.h"
#include "report_current.h"
#include "report_define_window.h"
#include "report_delete_dialogs.h"
#include "report_filter_actions.h"
#include "report_format_actions.h"
#include "report_save_dialogs.h"
#include "text_match_window.h"
#include "which_number.h"
#include "win_toolbox.h"
#include "window_drops.h"

time_t Server_instance = 0;
int Reconnect_active = 0;

namespace {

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

} // namespace

void IssuesDisconnect(Widget, XtPointer, XtPointer)
{
  if (refuse_while_report_dialog_open())
    return;
  if (int r = qn_get_server_instance(&Server_instance))
    qn_error_out(r, "db_callback: qn_get_server_instance()");
  if (client_disconnect(1) != 0)
    return;

  close_connection_windows();
  if (Match_p1 != nullptr && Match_p1->p1 != nullptr)
    XtPopdown(Match_p1->p1);
  if (Findtext_p1 != nullptr)
    XtPopdown(Findtext_p1->p1);
  drop_time_dialogs();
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

  if (main_view() == nullptr)
    return;
  main_view_show_disconnected();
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
    notice_continue(main_view_shell() != nullptr ? main_view_shell() : QnMainWin(), text.c_str());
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
  main_view_show_reconnected();
}
