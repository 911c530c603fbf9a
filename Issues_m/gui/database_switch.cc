// Leaving a central server and showing another database, with the cache of
// every database visited.
#include "database_switch.h"

#include <Xm/Xm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "access_checks.h"
#include "agent_actions.h"
#include "app_resources.h"
#include "error_log.h"
#include "client_server.h"
#include "field_sensitivity.h"
#include "find_text.h"
#include "group_setting.h"
#include "gui_client.h"
#include "heartbeat.h"
#include "issue_form.h"
#include "filter_dialogs.h"
#include "issues_filter.h"
#include "issues_globals.h"
#include "issues_startup.h"
#include "list_filter.h"
#include "lists_and_choices.h"
#include "notices.h"
#include "options_table.h"
#include "qn_client_mode.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_group_kinds.h"
#include "qn_session.h"
#include "qn_server_status.h"
#include "rc_reader.h"
#include "report_engine.h"
#include "roles.h"
#include "server_notices.h"
#include "time_dialogs.h"
#include "toolkit_later.h"
#include "win_toolbox.h"

db_info_t *Db_entry = nullptr;

namespace {

// Minutes the server keeps this client's reconnect entry after an explicit
// disconnect.
constexpr int Reconnect_minutes = 60;

db_info_t *find_entry(const char *universe)
{
  for (db_info_t *e = Db_entry != nullptr ? Db_entry->next : nullptr; e != nullptr; e = e->next)
    if (e->universe != nullptr && strcmp(e->universe, universe) == 0)
      return e;
  return nullptr;
}

db_info_t *append_entry(const char *universe, issues_main_w1_objects *main)
{
  auto *e = static_cast<db_info_t *>(qn_calloc(1, sizeof(db_info_t)));
  e->universe = qn_strdup(universe);
  e->issues_main = main;
  db_info_t *last = Db_entry;
  while (last->next != nullptr)
    last = last->next;
  last->next = e;
  return e;
}

void unlink_entry(db_info_t *gone)
{
  for (db_info_t *e = Db_entry; e != nullptr; e = e->next)
    if (e->next == gone) {
      e->next = gone->next;
      return;
    }
}

// What the program holds of the current database, into its entry.
void store_current(db_info_t *e, time_t instance)
{
  if (e->match_p1 != nullptr && e->match_p1 != Match_p1)
    free(e->match_p1);
  e->issue = Summary;
  e->num_issues = Summary_num;
  e->attr = Attr;
  e->attr_num = Attr_num;
  e->hide_toolbar = get_hide_toolbar();
  e->group_num = Issue_group_num;
  e->server_instance = instance;
  get_last_read(&e->sec, &e->inc);
  e->match_p1 = Match_p1;
  e->issues_filter = nullptr;
}

void notice(const char *text)
{
  notice_continue(Issues_main_w1 != nullptr ? Issues_main_w1->w1 : QnMainWin(), text);
}

void not_running(const char *universe)
{
  std::string text = std::string("Sorry, the Database Server for [") + universe + "]\ndoes not appear to be running.";
  notice(text.c_str());
}

void set_states()
{
  Possible_states = nullptr;
  Num_possible_states = 0;
  for (int i = 0; i < Attr_num && Attr != nullptr && Attr[i] != nullptr; i++)
    if (Attr[i]->type == STATE && Attr[i]->l_info != nullptr) {
      Possible_states = Attr[i]->l_info->choice_string;
      Num_possible_states = Attr[i]->l_info->num_choices;
      break;
    }
}

int first_issues_group()
{
  for (int i = 0; i < Num_groups; i++)
    if (is_issues_group(Group[i]))
      return i;
  return -1;
}

void set_universe(const char *universe)
{
  setenv("QUARN_UNIVERSE_DIR", universe, 1);
  // The start-up's value is a copy of its own as well.
  char *copy = qn_strdup(universe);
  free(Universe_dir);
  Universe_dir = copy;
}

// Whether w is the widget top or lies inside it.
bool inside(Widget w, Widget top)
{
  for (; w != nullptr; w = XtParent(w))
    if (w == top)
      return true;
  return false;
}

// A main window about to be destroyed takes with it the shared dialogs that
// were built on it while it was the program's main window: their records
// are forgotten, and each is built again when next needed.
void forget_dialogs_on(Widget main)
{
  if (Findtext_p1 != nullptr && inside(Findtext_p1->p1, main)) {
    XtPopdown(Findtext_p1->p1);
    free(Findtext_p1);
    Findtext_p1 = nullptr;
  }
  if (Error_log != nullptr && inside(Error_log->shell, main)) {
    XtPopdown(Error_log->shell);
    free(Error_log);
    Error_log = nullptr;
  }
  if (Details_log != nullptr && inside(Details_log->shell, main)) {
    XtPopdown(Details_log->shell);
    free(Details_log);
    Details_log = nullptr;
  }
}

} // namespace

void drop_time_dialogs()
{
  for (time_p1_objects **rec : {&Time_entry_p1, &Time_range_p1}) {
    if (*rec == nullptr)
      continue;
    XtPopdown((*rec)->p1);
    XtAppAddTimeOut(Ctx, 0, destroy_it, (*rec)->p1);
    free(*rec);
    *rec = nullptr;
  }
}

void destroy_it(XtPointer client_data, XtIntervalId *)
{
  if (client_data != nullptr)
    XtDestroyWidget(static_cast<Widget>(client_data));
}

void freeRcParams(int num_groups, rc_param_t *rc)
{
  rc->starting_dir[0] = '\0';
  rc->group[0] = '\0';
  if (rc->maStartDirs != nullptr) {
    for (int i = 0; i < num_groups; i++)
      free(rc->maStartDirs[i]);
    free(rc->maStartDirs);
    rc->maStartDirs = nullptr;
  }
}

int client_disconnect(int remote_disconnect)
{
  for (issue_form_t *ip = Issue_form_list; ip != nullptr; ip = ip->next)
    if (ip->status != ISSUE_BEING_REVIEWED) {
      std::string text = std::string("Issue ") + (ip->issue_name != nullptr ? ip->issue_name : "") +
                         " is being modified.  Please complete the modification and try again.";
      notice(text.c_str());
      return 1;
    }
  while (Issue_form_list != nullptr)
    ReleaseIssueForm(Issue_form_list);
  free_form_cache();

  disable_heartbeat();
  disconnect_oob();
  if (remote_disconnect)
    qn_remote_disconnect(Reconnect_minutes);
  disconnect_server();
  if (Issues_main_w1 != nullptr) {
    QnSetLeftFooter(Issues_main_w1->c1, "");
    QnClearList(Issues_main_w1->l_issues);
  }
  return 0;
}

int locate_remote_server(const char *universe)
{
  char *name = nullptr, *ip = nullptr;
  int port = 0, kid_port = 0, inode = 0;
  if (get_remote_connect_info(nullptr, 0, universe, &name, &ip, &port, &kid_port, &inode) != 0)
    return -1;
  free(Server_name);
  free(Server_ip);
  Server_name = name;
  Server_ip = ip;
  Server_port = port;
  Server_kid_port = kid_port;
  Server_status_inode = inode;
  return 0;
}

int change_db(const char *universe_arg, time_t server_instance, int reconnect)
{
  // The caller's text may be one this switch frees (Universe_dir).
  const std::string target_dir = universe_arg;
  const char *universe = target_dir.c_str();
  // An open report filter or format window refuses the switch in the
  // database menu's callback, before the connections are let go.
  free_rpt_info();

  const int mode = get_client_mode();
  if (!reconnect) {
    perform_procs(nullptr, nullptr);
    perform(30, universe);
    set_universe(universe);
  }
  if (mode == QN_MODE_LOCAL) {
    char *name = nullptr, *ip = nullptr;
    int ret = process_server_file(Prog_name, &name, &ip, universe, &Server_port, &Server_kid_port,
                                  &Server_status_inode);
    if (ret != QN_SERVER_FILE_OK) {
      server_report_errcode(ret);
      exit(0);
    }
    free(Server_name);
    free(Server_ip);
    Server_name = name;
    Server_ip = ip;
  }
  const std::string leaving = qn_universe_dir();

  // A server on another host takes the new connection for the user only
  // once it proved the password, which is not kept: it is asked again.
  if (reconnect && mode == QN_MODE_REMOTE && ask_remote_password() != 0)
    return -1;

  const char *address = Server_ip != nullptr ? Server_ip : Server_name;
  if (connect_server(address != nullptr ? address : "", Server_port, Server_kid_port, Server_status_inode) != 0) {
    disconnect_server();
    // The switch back proves the password on the server left.
    if (reconnect)
      forget_remote_password();
    if (!reconnect && leaving == target_dir) {
      notice("Problems reconnecting to the server.\nPress continue to exit.");
      exit(1);
    }
    not_running(universe);
    if (!reconnect) {
      if (db_info_t *e = find_entry(leaving.c_str()))
        store_current(e, server_instance);
      if (mode == QN_MODE_REMOTE) {
        // Where the old universe is served now, before going back to it.
        locate_remote_server(leaving.c_str());
      }
      change_db(leaving.c_str(), server_instance, 0);
    }
    return -1;
  }

  if (mode == QN_MODE_REMOTE && prove_remote_user() != 0) {
    disconnect_server();
    if (!reconnect)
      exit(1);
    return -1;
  }
  char *err = nullptr;
  if (qn_identify("Issues", &err) != 0) {
    disconnect_server();
    notice(err != nullptr ? err : "");
    free(err);
    if (!reconnect)
      exit(1);
    return -1;
  }
  QnSetResources(display, App_name);
  connect_oob();
  enable_heartbeat();

  // The cache: the database being left keeps what the program holds now.
  if (Db_entry == nullptr)
    Db_entry = static_cast<db_info_t *>(qn_calloc(1, sizeof(db_info_t)));
  db_info_t *left = find_entry(leaving.c_str());
  if (left == nullptr)
    left = append_entry(leaving.c_str(), Issues_main_w1);
  store_current(left, server_instance);
  db_info_t *target = find_entry(universe);

  const int old_num_groups = Num_groups;
  if (int r = qn_dir_prep())
    qn_error_out(r, "change_db: qn_dir_prep()");
  char **groups = nullptr;
  int num_groups = 0;
  if (int r = qn_read_groups(&groups, &num_groups))
    qn_error_out(r, "change_db: qn_read_groups()");
  qn_free_string_array(Group);
  Group = groups;
  Num_groups = num_groups;

  int result = 0;
  db_info_t *dropped = nullptr;
  if (target != nullptr) {
    time_t now = 0;
    if (int r = qn_get_server_instance(&now))
      qn_error_out(r, "change_db: qn_get_server_instance()");
    if (now != target->server_instance) {
      dprintf("Hmmm... the Database Server for [%s]\n", universe);
      dprintf("has gone away and come back while we were away.\n");
      dprintf("Oh well... press on, we'll discover any changes soon enough.\n");
      unlink_entry(target);
      if (target->issue == Summary)
        Summary = nullptr;
      if (target->attr == Attr)
        Attr = nullptr;
      qn_free_summary_array(target->attr, target->issue);
      qn_free_attr_desc_array(target->attr);
      free(target->universe);
      dropped = target;
      target = nullptr;
      result = 1;
    }
  }

  const bool first_visit = target == nullptr;
  if (!first_visit) {
    Summary = target->issue;
    Summary_num = target->num_issues;
    Attr = target->attr;
    Attr_num = target->attr_num;
    Issue_group_num = target->group_num;
    if (Issue_group_num < 0 || Issue_group_num >= Num_groups || !is_issues_group(Group[Issue_group_num]))
      Issue_group_num = first_issues_group();
    if (int r = qn_subscribe(Issue_group_num))
      qn_error_out(r, "change_db: qn_subscribe()");
    qn_set_group(Group[Issue_group_num]);
  } else {
    Issue_group_num = first_issues_group();
    if (Issue_group_num < 0) {
      eprintf("change_db: HEY! There are no issues groups!\n");
      exit(1);
    }
    if (int r = qn_subscribe(Issue_group_num))
      qn_error_out(r, "change_db: qn_subscribe()");
    qn_set_group(Group[Issue_group_num]);
    // What the program held belongs to the cache entry of the database left.
    Summary = nullptr;
    Summary_num = 0;
    Attr = nullptr;
    Attr_num = 0;
    target = append_entry(universe, nullptr);
    if (qn_get_attr_desc_array(&Attr, &Attr_num) != 0)
      qn_error_out(QN_RECV_FAILED, "change_db: qn_get_attr_desc_array()");
  }

  set_states();
  load_roles();
  load_sensitivity_table(Attr);
  Constipated = 0;
  if (Startup_w1 != nullptr)
    XtPopup(Startup_w1->w1, XtGrabNone);
  busy(0);

  // The main window.
  issues_main_w1_objects *old_main = Issues_main_w1;
  match_p1_objects *old_match = Match_p1;
  remove_hidden_menu(old_main->l_issues);
  XtPopdown(old_main->w1);
  const bool release_old = dropped != nullptr && dropped->issues_main == old_main;
  if (dropped != nullptr && !release_old && dropped->issues_main != nullptr) {
    // The restarted database's windows are never shown again.
    forget_dialogs_on(dropped->issues_main->w1);
    XtAppAddTimeOut(Ctx, 0, destroy_it, dropped->issues_main->w1);
    free(dropped->issues_main);
  }
  if (dropped != nullptr && dropped->match_p1 != nullptr && dropped->match_p1 != old_match)
    free(dropped->match_p1);
  // A reconnection to a restarted server drops the very entry it left.
  const bool left_dropped = dropped == left;
  free(dropped);
  if (release_old) {
    forget_dialogs_on(old_main->w1);
    XtAppAddTimeOut(Ctx, 0, destroy_it, old_main->w1);
    free(old_main);
    if (!left_dropped)
      left->issues_main = nullptr;
  }
  if (first_visit) {
    Issues_main_w1 = issues_main_w1_objects_initialize();
    target->issues_main = Issues_main_w1;
  } else {
    Issues_main_w1 = target->issues_main;
  }
  issues_main_w1_objects *rec = Issues_main_w1;
  QnInitWinToolbox(rec->w1);
  // The program always has its shared Find Text dialog.
  if (Findtext_p1 == nullptr)
    findtext_p1_objects_initialize(rec->w1);

  if (!reconnect) {
    read_app_resources(rec->w1);
    clamp_app_resources(&App_resource);
  }
  set_hide_toolbar(first_visit ? App_resource.hide_toolbar : target->hide_toolbar);
  freeRcParams(old_num_groups, &Rc_param);
  // The group list was read above on this connection.
  init_from_rc_same_connection(Rc_filename, &Rc_param);

  attach_hidden_issues_menu(rec->l_issues, main_select_all, main_deselect_all,
                            App_resource.enable_copy ? main_copy_selects : nullptr);
  disable_dnd();
  if (allow_dnd() && App_resource.enable_dnd)
    enable_dnd();

  // The Filter window: each database keeps its own. A dropped entry (its
  // server restarted) is freed already: its window is only put away.
  if (!left_dropped)
    left->issues_filter = Issues_filter;
  if (Issues_filter != nullptr) {
    pop_down_filter_dialogs();
    XtPopdown(Issues_filter->shell);
  }
  Issues_filter = first_visit ? nullptr : static_cast<issues_filter_form_t *>(target->issues_filter);

  // The text-match window.
  if (old_match != nullptr)
    XtPopdown(old_match->p1);
  if (first_visit) {
    Match_p1 = nullptr;
    match_p1_objects_initialize(rec->w1);
    target->match_p1 = Match_p1;
  } else {
    Match_p1 = target->match_p1;
  }

  load_client_actions();
  LoadOptionsDB();

  if (first_visit) {
    set_startup_status(Startup_w1, "Loading report menu...");
    load_report_menu();
    set_startup_status(Startup_w1, "Loading command menu...");
    load_command_menu(rec->cmd_pull_down, rec->b_cmd, rec->l_issues);
    load_group_menu(Group[Issue_group_num]);
    set_startup_status(Startup_w1, "Loading database menu...");
    load_db_menu();
    if (Match_p1 != nullptr)
      XtManageChild(rec->b_text_match);
    set_title_bar(Issue_group_num);
  } else {
    reload_group_menus(rec);
    set_db_menu(rec);
    set_title_bar(Issue_group_num);
  }
  check_user_access(rec);
  // The window shown again is popped down until the list is rebuilt.
  busy_but_hidden_main();

  // The dialogs of the database being left: the find-text window goes
  // down; the time dialogs, bound to its fields, go (the next opening
  // builds them again). The others of that list are not built.
  if (Findtext_p1 != nullptr)
    XtPopdown(Findtext_p1->p1);
  drop_time_dialogs();

  // A window shown again has its interfaces: the glyphs' status comes
  // next at once.
  if (first_visit)
    set_startup_status(Startup_w1, "Creating interfaces...");
  else
    note_startup_status(Startup_w1, "Creating interfaces...");
  ActivityInitialize(rec->w1, "Activity");
  if (first_visit) {
    IssuesCreateFilterAndSort(rec->w1);
    target->issues_filter = Issues_filter;
  }
  populate_filter_form(first_visit ? 1 : 0);
  // The next pass fetches everything on a first visit, else what changed
  // since the database was left.
  if (first_visit)
    set_last_read(0, 0);
  else
    set_last_read(target->sec, target->inc);
  dprintf("change_db: [%s] %s, last read %ld,%ld\n", universe, first_visit ? "first visit" : "from the cache",
          first_visit ? 0L : static_cast<long>(target->sec), first_visit ? 0L : static_cast<long>(target->inc));
  my_do_filter();

  fill_report_definition_menus();
  XtPopup(rec->w1, XtGrabNone);
  if (first_visit) {
    init_width(rec);
    QnSetRightFooter(rec->c1, version_string());
  }
  note_startup_status(Startup_w1, "Filtering display...");
  if (Startup_w1 != nullptr)
    XtPopdown(Startup_w1->w1);
  busy(0);
  return result;
}
