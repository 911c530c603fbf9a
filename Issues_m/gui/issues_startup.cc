// The Issues program's start-up and its busy hook.
#include "issues_startup.h"

#include <unistd.h>

#include <Xm/Xm.h>
#include <X11/IntrinsicP.h>
#include <X11/ShellP.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access_checks.h"
#include "access_lists.h"
#include "app_resources.h"
#include "database_switch.h"
#include "busy_cursor.h"
#include "group_setting.h"
#include "gui_client.h"
#include "heartbeat.h"
#include "issues_filter.h"
#include "gui_hooks.h"
#include "issue_form.h"
#include "issues_globals.h"
#include "later_standins.h"
#include "main_window.h"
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
#include "toolkit_later.h"
#include "which_number.h"
#include "win_toolbox.h"

// Starts the Issues client and switches its windows between busy and idle. start_issues opens the
// toolkit and enters the event loop; start_client_init connects to the server, picks the group and
// makes the main window, then leaves the remaining set-up to complete_issues_init on a timer. That
// second stage creates the dialogs, fills the list and menus and takes the start-up window down.
// The busy functions share Is_busy, a plain on/off state without nesting.
char *Separator[NUM_TEXT_PANES];
int Is_busy = 0;

namespace {

const char *const Separator_text[NUM_TEXT_PANES] = {
    "#=#=#=#=#=#=#=#=#=# --- PROBLEM! --- #=#=#=#=#=#=#=#=#=#",
    "#=#=#=#=#=#=#=#=#=# --- SOLUTION --- #=#=#=#=#=#=#=#=#=#",
};

} // namespace

void fill_report_definition_menus()
{
  char *default_name = nullptr;
  Report_locale = 0;
  populate_rpt_menu(Prog_name, Issues_main_w1->s_personal_reports, Issues_main_w1->b_personal_reports, &default_name,
                    "PREVIEW");
  free(default_name);
  // Report_locale tells which menu is being filled, 0 for personal and 1 for global, and ends at
  // -1 for neither. The pointer is cleared so that the second call does not start with a freed
  // name.
  default_name = nullptr;
  Report_locale = 1;
  populate_rpt_menu(Prog_name, Issues_main_w1->s_global_reports, Issues_main_w1->b_global_reports, &default_name,
                    "PREVIEW");
  free(default_name);
  Report_locale = -1;
  set_reports_menu();
  init_report_locales();
}

int min_timeout_value(const char *text)
{
  // A toolkit timer takes an unsigned delay: a negative one would wait for
  // ever, so what is no count of milliseconds counts as none.
  char *end = nullptr;
  errno = 0;
  long value = strtol(text != nullptr ? text : "", &end, 10);
  // "250" gives 250 and so does "250ms", since trailing text is ignored. "abc", "-5" and
  // "3000000000" (above INT_MAX) give 0.
  if (end == text || errno != 0 || value < 0 || value > INT_MAX)
    return 0;
  return static_cast<int>(value);
}

void install_issues_hooks()
{
  set_gui_hooks({start_client_init, busy});
  // The report code gets the addresses of these variables, so it also sees arrays that are loaded
  // or replaced later.
  set_report_host({&Summary, &Summary_num, &Attr, &Attr_num, my_do_rpt_filter, AddReportItem, DeleteReportItem});
}

void start_issues(int *argc, char **argv)
{
  // Ctx must be set before anything registers a timer on it.
  Ctx = init_client(ISSUES, argc, argv, Fallback_resources);
  start_client(Prog_name);
  XtAppMainLoop(Ctx);
}

void start_client_init()
{
  // Made first because the steps that follow report their progress in it.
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

  Issues_main_w1 = issues_main_w1_objects_initialize();
  QnInitWinToolbox(Issues_main_w1->w1);
  read_app_resources(Issues_main_w1->w1);
  // Follows the reading at once, so that the settings used below are the clamped ones.
  clamp_app_resources(&App_resource);

  attach_hidden_issues_menu(Issues_main_w1->l_issues, main_select_all, main_deselect_all,
                            App_resource.enable_copy ? main_copy_selects : nullptr);
  set_hide_toolbar(App_resource.hide_toolbar);
  set_ignore_oob(!App_resource.update_during_mod);
  enable_socket_monitor();
  qn_add_socket_monitor();
  init_from_rc(Rc_filename, &Rc_param);
  // A delay of 0 does not run the function here; it runs when the event loop gets to its timers.
  XtAppAddTimeOut(Ctx, 0, complete_issues_init, nullptr);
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
  // Programs started from here inherit the variable; the 1 replaces a value this process inherited
  // itself.
  setenv("QUARN_PID", pid_text, 1);

  if (int r = qn_dir_prep())
    qn_error_out(r, (std::string(fn) + ": qn_dir_prep()").c_str());
  set_startup_status(Startup_w1, "Reading groups...");
  if (int r = qn_read_groups(&Group, &Num_groups))
    qn_error_out(r, (std::string(fn) + ": qn_read_groups()").c_str());

  std::string wanted = startup_group() != nullptr ? startup_group() : Issues_Group_Spec;
  // A short name gets the spec in front: with spec S, "beta" becomes "S.beta". A name that already
  // contains S stays as it is.
  if (wanted.find(Issues_Group_Spec) == std::string::npos)
    wanted = std::string(Issues_Group_Spec) + "." + wanted;

  // The first Issues group is the fallback and an exact match wins. With Issues groups at 1 and 4,
  // wanting the one at 4 gives 4, and an unknown name gives 1.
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
  Widget parent = Issues_main_w1->w1;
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
  // include_cb is the chooser's first callback; include_file sets it again before it opens the
  // chooser.
  init_chooser(parent, App_name, App_class, include_cb);

  for (int i = 0; i < NUM_TEXT_PANES; i++)
    Separator[i] = const_cast<char *>(Separator_text[i]);
  catch_debug_signals();
  connect_oob();
  enable_heartbeat();
  QnSetRightFooter(Issues_main_w1->c1, version_string());

  init_group_setting(Issue_group_num);

  // Binds the list to Summary and Attr and, with 1, sets the sort function. my_do_filter below
  // works on that binding, so the order matters.
  populate_filter_form(1);
  if (Match_p1 != nullptr) {
    XtManageChild(Issues_main_w1->b_text_match);
    if (user_on_access_list("Issue_view"))
      XtManageChild(Issues_main_w1->toolbar_text_match);
  }
  // Before this point busy_but_hidden_main finds the shell not popped up and leaves it out.
  XtPopup(Issues_main_w1->w1, XtGrabNone);
  init_width(Issues_main_w1);

  set_startup_status(Startup_w1, "Filtering display...");
  my_do_filter();
  set_startup_status(Startup_w1, "Loading report menu...");
  load_report_menu();
  set_startup_status(Startup_w1, "Loading command menu...");
  load_command_menu(Issues_main_w1->cmd_pull_down, Issues_main_w1->b_cmd, Issues_main_w1->l_issues);
  set_startup_status(Startup_w1, "Loading database menu...");
  load_db_menu();
  check_user_access(Issues_main_w1);

  set_startup_status(Startup_w1, "Loading report definitions...");
  fill_report_definition_menus();

  set_startup_status(Startup_w1, "Initialization complete.");
  if (Startup_w1 != nullptr)
    XtPopdown(Startup_w1->w1);
}

namespace {

// Every window of the program, to be made busy or free together; the main
// window first, when it is wanted.
std::vector<Widget> program_shells(bool with_main = true)
{
  // Collected anew for each change, as issue windows come and go. The main window's entry is null
  // while there is none.
  std::vector<Widget> shells;
  if (with_main)
    shells.push_back(Issues_main_w1 != nullptr ? Issues_main_w1->w1 : nullptr);
  issue_form_shells(&shells);
  if (Which_number_p1 != nullptr)
    shells.push_back(Which_number_p1->p1);
  return shells;
}

} // namespace

void busy_but_hidden_main()
{
  Widget main = Issues_main_w1 != nullptr ? Issues_main_w1->w1 : nullptr;
  const bool hidden = main != nullptr && XtIsShell(main) && !reinterpret_cast<ShellWidget>(main)->shell.popped_up;
  if (!hidden) {
    busy(1);
    return;
  }
  if (Is_busy != 0)
    return;
  // Set although the main window is left out, so that a later busy(0) takes effect and frees the
  // others.
  Is_busy = 1;
  const std::vector<Widget> shells = program_shells(false);
  QN_FRAMES_BUSY(shells.data(), static_cast<int>(shells.size()), 1);
}

void busy(int flag)
{
  // Calls do not nest: after two busy(1) calls a single busy(0) makes the program idle. Flags are
  // compared as true or false, so 2 counts like 1.
  if ((flag != 0) == (Is_busy != 0))
    return;
  Is_busy = flag;
  // Every window at once: made busy, they wait for the display once.
  const std::vector<Widget> shells = program_shells();
  QN_FRAMES_BUSY(shells.data(), static_cast<int>(shells.size()), flag);
  // Runs on the change to idle, once Is_busy is already clear.
  if (!Is_busy)
    oob_refresh();
}

void busy_begin()
{
  // When the program is already busy, nothing is begun here.
  if (Is_busy != 0)
    return;
  Is_busy = 1;
  const std::vector<Widget> shells = program_shells();
  QN_FRAMES_BUSY_BEGIN(shells.data(), static_cast<int>(shells.size()));
}

void busy_finish()
{
  // Completes what busy_begin started but leaves Is_busy set; busy(0) is what ends the busy state.
  QN_FRAMES_BUSY_FINISH();
}
