// The Issues program's start-up and the hooks it hands over.
#include "issues_startup.h"

#include <unistd.h>

#include <Xm/Xm.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access_lists.h"
#include "activity_browse.h"
#include "activity_panel.h"
#include "app_resources.h"
#include "assoc_viewers.h"
#include "attach_history.h"
#include "attach_panel.h"
#include "attach_view.h"
#include "attach_viewer.h"
#include "chooser.h"
#include "command_menu.h"
#include "connection.h"
#include "database_switch.h"
#include "filter_window.h"
#include "find_text.h"
#include "group_setting.h"
#include "gui_client.h"
#include "heartbeat.h"
#include "held_refresh.h"
#include "issue_apply.h"
#include "issue_fields.h"
#include "issue_form_life.h"
#include "issue_text_panes.h"
#include "issues_exit.h"
#include "issues_filter.h"
#include "gui_hooks.h"
#include "issue_window.h"
#include "issues_globals.h"
#include "main_list.h"
#include "main_view.h"
#include "print_issue.h"
#include "program_busy.h"
#include "qn_chooser_path.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_group_kinds.h"
#include "qn_socket_monitor.h"
#include "qn_startup_opts.h"
#include "rc_reader.h"
#include "report_engine.h"
#include "report_host.h"
#include "report_items.h"
#include "report_menus.h"
#include "report_preview.h"
#include "report_scripts.h"
#include "server_notices.h"
#include "startup_window.h"
#include "text_match_window.h"
#include "which_number.h"
#include "win_toolbox.h"

// Brings the program up in two phases around the event loop. install_issues_hooks has to run
// before start_issues, because start_client reaches connect_and_build through the installed hook.
// That step connects, lets issues_connect_server read the groups and choose one, builds the main
// window and queues complete_issues_init, which builds the other windows, fills the list and menus
// and shows the main window. The phases share Startup_w1 for progress texts and Issue_group_num
// for the chosen group. The function below turns the text of a delay into a number: "250ms" gives
// 250, "-5" and "abc" give 0.
int min_timeout_value(const char *text)
{
  // A toolkit timer takes an unsigned delay: a negative one would wait for
  // ever, so what is no count of milliseconds counts as none.
  char *end = nullptr;
  // strtol sets errno on overflow but does not reset it on success, so an old value would make a
  // good number look bad.
  errno = 0;
  long value = strtol(text != nullptr ? text : "", &end, 10);
  if (end == text || errno != 0 || value < 0 || value > INT_MAX)
    return 0;
  return static_cast<int>(value);
}

namespace {

// The windows made busy with the main window: the issue windows and the
// Which Issue? dialog.
void busy_windows(std::vector<Widget> *shells)
{
  issue_form_shells(shells);
  if (Which_number_p1 != nullptr)
    shells->push_back(Which_number_p1->p1);
}

} // namespace

void install_issues_hooks()
{
  // The same busy() serves the toolkit's hook and this program's own callers, so both change one
  // state.
  set_gui_hooks({connect_and_build, busy});
  set_main_view_actions({IssuesNewIssue, IssuesDisconnect, IssuesExit, IssuesReconnect, IssuesFilterDisplay,
                         ShowTextMatch, IssueNumberDisplay, IssuesFilterApply, main_select_all, main_deselect_all,
                         SingleSelection, main_list_selected, drag_start});
  set_issue_window_buttons({apply_issue_form, reset_issue_form, IssuesFormDestroy, toggle_control, print_form,
                            showFileAttachments, ShowActivity, ShowObjects});
  set_activity_row_opened(ActivityBrowse);
  set_attach_panel_actions({viewIssueFileAttachmentCB, exportIssueFileAttachmentCB, historyIssueFileAttachmentCB,
                            doViewIssueFileAttachment, FileAttachHistCancel, FileAttachViewerCancelCB});
  set_busy_windows(busy_windows);
  set_list_refresh(refresh_main_list);
  // The addresses of the lists and counts are handed over, not their values, so the report
  // designer still finds them after an array is replaced.
  set_report_host({&Summary, &Summary_num, &Attr, &Attr_num, my_do_rpt_filter, AddReportItem, DeleteReportItem});
}

void start_issues(int *argc, char **argv)
{
  // Ctx has to be set before start_client, since connect_and_build queues its timer on it.
  Ctx = init_client(ISSUES, argc, argv, Fallback_resources);
  start_client(Prog_name);
  XtAppMainLoop(Ctx);
}

void connect_and_build()
{
  // Built before the connection is made, so that the steps after it have a window for their
  // progress texts.
  Startup_w1 = startup_w1_objects_initialize(display, App_name, App_class);
  if (const char *min_timeout = getenv("QUARN_MIN_TIMEOUT"))
    Min_timeout = min_timeout_value(min_timeout);

  int kid_pid = client_connect_server(ISSUES);
  if (kid_pid == 0)
    return; // a remote agent could not be started; the notice said why
  // Only an agent on this host is ours to end at a fatal signal.
  Child_pid = get_client_mode() == QN_MODE_LOCAL ? kid_pid : 0;

  issues_connect_server();
  set_startup_status(Startup_w1, "Startup in progress...");
  QnSetResources(display, App_name);

  // Registered first, because the calls that follow fetch the shell and the list through the main
  // view.
  main_view_use(issues_main_w1_objects_initialize());
  QnInitWinToolbox(main_view_shell());
  read_app_resources(main_view_shell());
  // Brings the values into range before the settings below are taken from them.
  clamp_app_resources(&App_resource);

  attach_hidden_issues_menu(main_view_list(), main_select_all, main_deselect_all,
                            App_resource.enable_copy ? main_copy_selects : nullptr);
  set_hide_toolbar(App_resource.hide_toolbar);
  // The resource and the setter have opposite senses: with update_during_mod on, notices are not
  // ignored.
  set_ignore_oob(!App_resource.update_during_mod);
  enable_socket_monitor();
  qn_add_socket_monitor();
  // Needs the Rc_filename that issues_connect_server has set.
  init_from_rc(Rc_filename, &Rc_param);
  // Even at 0 ms the timer waits until control is back in the event loop, so the second phase
  // starts after this function has returned.
  XtAppAddTimeOut(Ctx, 0, complete_issues_init, nullptr);
  // A failure here is only logged; the start-up goes on without the list.
  if (loadAssocViewerList() != 0)
    dprintf("%s loadAssocViewerList() has failed\n", "start_client_init():");
}

void issues_connect_server()
{
  const char *fn = "issues_connect_server";
  get_rc_filename(&Rc_filename);
  init_base_dir();
  char pid_text[32];
  snprintf(pid_text, sizeof pid_text, "%d", static_cast<int>(getpid()));
  // The last argument replaces a QUARN_PID inherited from the environment, so child processes see
  // this program's id.
  setenv("QUARN_PID", pid_text, 1);

  if (int r = qn_dir_prep())
    qn_error_out(r, (std::string(fn) + ": qn_dir_prep()").c_str());
  set_startup_status(Startup_w1, "Reading groups...");
  if (int r = qn_read_groups(&Group, &Num_groups))
    qn_error_out(r, (std::string(fn) + ": qn_read_groups()").c_str());

  std::string wanted = startup_group() != nullptr ? startup_group() : Issues_Group_Spec;
  // A name that lacks the spec gets it as a prefix: with spec "S", "net" becomes "S.net", while
  // "S.net" stays as it is.
  if (wanted.find(Issues_Group_Spec) == std::string::npos)
    wanted = std::string(Issues_Group_Spec) + "." + wanted;

  // The first issues group is the fallback and an exact match wins. If entries 1 and 2 are issues
  // groups and entry 2 is wanted, chosen goes from -1 to 1 and then to 2; a wanted name that is
  // not in the list leaves 1.
  int chosen = -1;
  for (int i = 0; i < Num_groups; i++) {
    if (!is_issues_group(Group[i]))
      continue;
    if (chosen < 0)
      chosen = i;
    if (wanted == Group[i]) {
      chosen = i;
      break;
    }
  }
  // Reached only when the list holds no issues group at all, not when the wanted one is absent.
  if (chosen < 0) {
    eprintf("\n\nSorry, but you do not have any ISSUES groups ");
    eprintf("defined.\n");
    exit(1);
  }
  Issue_group_num = chosen;
  Constipated = 0;
}

void complete_issues_init(XtPointer, XtIntervalId *)
{
  Widget parent = main_view_shell();
  set_startup_status(Startup_w1, "Creating interfaces...");
  IssuesCreateFilterAndSort(parent);
  ActivityInitialize(parent, "Activity");
  ObjectsInitialize(parent);
  file_attachment_ui_create(parent);
  fileAttachHist_ui_create(parent);
  FileAttachViewer_ui_create(parent);
  match_p1_objects_initialize(parent);
  findtext_p1_objects_initialize(parent);

  set_startup_status(Startup_w1, "Creating chooser...");
  init_chooser(parent, App_name, App_class, include_cb);

  catch_debug_signals();
  connect_oob();
  enable_heartbeat();
  QnSetRightFooter(main_view_form(), version_string());

  // Uses the index that issues_connect_server chose in the first phase.
  init_group_setting(Issue_group_num);

  populate_filter_form(1);
  // The menu's text match depends both on the dialog having been built and on the user being on
  // the "Issue_view" access list.
  if (Match_p1 != nullptr)
    main_view_show_text_match(user_on_access_list("Issue_view") != 0);
  // The main window appears only now, with its group set, while the list and the menus are still
  // to be filled.
  XtPopup(parent, XtGrabNone);
  init_width();

  set_startup_status(Startup_w1, "Filtering display...");
  my_do_filter();
  set_startup_status(Startup_w1, "Loading report menu...");
  load_report_menu();
  set_startup_status(Startup_w1, "Loading command menu...");
  load_command_menu(main_view_menu(MAIN_MENU_COMMANDS), main_view_cascade(MAIN_MENU_COMMANDS), main_view_list());
  set_startup_status(Startup_w1, "Loading database menu...");
  load_db_menu();
  check_user_access();

  set_startup_status(Startup_w1, "Loading report definitions...");
  fill_report_definition_menus();

  set_startup_status(Startup_w1, "Initialization complete.");
  // The status window is popped down but not destroyed, and Startup_w1 keeps pointing to it.
  if (Startup_w1 != nullptr)
    XtPopdown(Startup_w1->w1);
}
