// Disconnect and Reconnect of the Issues program, in process (the test is
// the program) against the real login manager and central server: remote
// mode, where the program meets them, starts only from the remote
// connection dialog, so the main window here is built as in remote mode
// and the test's own connection stands for the program's. Disconnect drops
// the connection and greys the window with Reconnect shown; a Reconnect
// that finds no login manager to ask says so, and a second press while it
// runs starts nothing; one that finds it comes back to the same window, or
// to a new one when the server was restarted. While a report dialog is
// open, Exit and Disconnect only say so.
#include "issues_gui_rig.h"

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Text.h>

#include "app_resources.h"
#include "compose.h"
#include "connection.h"
#include "database_switch.h"
#include "error_log.h"
#include "main_view_record.h"
#include "report_engine.h"
#include "find_text.h"
#include "help_window.h"
#include "which_number.h"
#include "time_dialogs.h"
#include "group_setting.h"
#include "filter_window.h"
#include "issues_filter.h"
#include "qn_connect.h"
#include "rc_reader.h"
#include "gui_client.h"
#include "issue_window.h"
#include "issues_exit.h"
#include "issues_globals.h"
#include "main_view.h"
#include "qn_client_mode.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_server_conn.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"

namespace {

using namespace issuesgui;
using qntest::ModalScript;
using qntest::TempDir;
using qntest::ToolkitApp;
using qntest::write_file;

// The open message box holding the text, or null.
const ProbeWidget *open_box(const ProbeDump &d, const std::string &text)
{
  for (const ProbeWidget &w : d.widgets())
    if (w.get("class") == "XmMessageBox" && w.viewable() && w.get("message") == text)
      return &w;
  return nullptr;
}

class IssuesDisconnectTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(x_.ok()) << x_.error();
    ASSERT_TRUE(app_.ok());
    rig_.u.use_here(rig_.universe);
    ASSERT_EQ(qn_dir_prep(), 0);
    const std::string group = rig_.group("++ISSUES++");
    write_file(group + "/Tables/Attributes", "TEXT_FIELD\tTitle\t80\nONE_OF_MANY\tPriority\tLow,High\n");
    for (int n = 1; n <= 2; n++) {
      char name[QN_ISSUENAME_SIZE];
      make_issuename_string(name, n, "++ISSUES++");
      write_file(group + "/Info/" + name, issue_info(n, false, static_cast<long>(time(nullptr)) - 5000));
    }
    ASSERT_TRUE(rig_.start_lm());
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    ASSERT_EQ(qntest::join_server(rig_), "");
    App_name = const_cast<char *>("Issues");
    App_class = const_cast<char *>("Issues");
    Ctx = app_.ctx();
    Universe_dir = strdup(rig_.universe.c_str());
    // The window as remote mode builds it: Disconnect and Reconnect.
    set_client_mode(QN_MODE_REMOTE);
    Issues_main_w1 = issues_main_w1_objects_initialize();
    set_client_mode(QN_MODE_LOCAL);
    QnInitWinToolbox(Issues_main_w1->w1);
    ASSERT_TRUE(app_.show(Issues_main_w1->w1));
  }

  void TearDown() override
  {
    if (HasFailure() && x_.ok())
      x_.screenshot(::testing::UnitTest::GetInstance()->current_test_info()->name());
    qntest::leave_server();
  }

  // What start-up makes of the connection: the resources, the groups, the
  // current group with its descriptors and the main list.
  void as_started()
  {
    Prog_name = const_cast<char *>("Issues");
    read_app_resources(Issues_main_w1->w1);
    clamp_app_resources(&App_resource);
    ASSERT_EQ(qn_read_groups(&Group, &Num_groups), 0);
    int index = -1;
    for (int i = 0; i < Num_groups; i++)
      if (std::string(Group[i]) == "++ISSUES++")
        index = i;
    ASSERT_GE(index, 0);
    Issue_group_num = index;
    init_from_rc(Rc_filename, &Rc_param);
    init_group_setting(Issue_group_num);
    populate_filter_form(1);
    my_do_filter();
  }

  std::vector<std::string> rows()
  {
    ProbeDump d = app_.dump();
    const ProbeWidget *l = d.at({"MainList", "XmList"});
    return l != nullptr ? l->list("items") : std::vector<std::string>{};
  }

  // Runs the call while a script answers the notice holding the text with
  // its OK; how many such notices showed.
  int answering(const std::string &text, const std::function<void()> &call)
  {
    int seen = 0;
    ModalScript script(app_);
    script.then("the notice", [&] {
      ProbeDump p = app_.dump();
      const ProbeWidget *box = open_box(p, text);
      if (box == nullptr)
        return false;
      for (const ProbeWidget &w : p.widgets())
        if (w.name() == "OK" && w.viewable() && w.path.size() == box->path.size() + 1 &&
            w.path_text().rfind(box->path_text(), 0) == 0) {
          seen++;
          x_.click(w.center());
          return true;
        }
      return false;
    });
    script.start();
    call();
    EXPECT_TRUE(script.finished());
    app_.drain();
    return seen;
  }

  qntest::ServerRig rig_;
  GuiDisplay x_{GuiDisplay::WithWm};
  ToolkitApp app_{x_, {}, "Issues", "Issues", Fallback_resources};
};

// While a report filter or format dialog is open, Exit and Disconnect
// only say so; the next Exit asks again.
TEST_F(IssuesDisconnectTest, AnOpenReportDialogHoldsExitAndDisconnect)
{
  const std::string text = "A report filter/format dialog is still active.";
  Constipated = 0;
  Filter_form_active = 1;
  EXPECT_EQ(answering(text, [] { IssuesExit(nullptr, nullptr, nullptr); }), 1);
  Filter_form_active = 0;
  Format_form_active = 1;
  EXPECT_EQ(answering(text, [] { IssuesExit(nullptr, nullptr, nullptr); }), 1);
  EXPECT_EQ(answering(text, [] { IssuesDisconnect(nullptr, nullptr, nullptr); }), 1);
  Format_form_active = 0;
  // Nothing else happened: connected, the window as it was.
  EXPECT_GT(server_socket(), 0);
  EXPECT_EQ(Server_instance, 0);
  ProbeDump d = app_.dump();
  EXPECT_FALSE(d.named("Reconnect")->viewable());
  EXPECT_EQ(d.named("MenuBar")->num("sensitive"), 1);
}

// While a report filter or format window is open a group switch only says
// so: the group and the main list stay as they were.
TEST_F(IssuesDisconnectTest, AnOpenReportDialogHoldsAGroupSwitch)
{
  ASSERT_NO_FATAL_FAILURE(as_started());
  const std::string text = "A report filter/format dialog is still active.";
  const int group = Issue_group_num;
  const std::vector<std::string> before = rows();
  ASSERT_EQ(before.size(), 2u);
  for (int *flag : {&Filter_form_active, &Format_form_active}) {
    *flag = 1;
    int result = -1;
    EXPECT_EQ(answering(text, [&] { result = change_group(group + 1); }), 1);
    EXPECT_EQ(result, 1);
    *flag = 0;
    EXPECT_EQ(Issue_group_num, group);
    EXPECT_EQ(rows(), before);
  }
  EXPECT_GT(server_socket(), 0);

  // A database switch, refused before it lets go of the current one: still
  // connected, the current database's entry still the one chosen.
  write_file(rig_.u.license + "/Databases", "Here\t" + rig_.universe + "\nThere\t" + rig_.universe + "-other\n");
  load_db_menu();
  ASSERT_EQ(Db_index, 2);
  Format_form_active = 1;
  const int socket = server_socket();
  EXPECT_EQ(answering(text, [] { db_callback(nullptr, reinterpret_cast<XtPointer>(1L), nullptr); }), 1);
  Format_form_active = 0;
  EXPECT_EQ(server_socket(), socket);
  EXPECT_STREQ(qn_universe_dir(), rig_.universe.c_str());
  ProbeDump d = app_.dump();
  EXPECT_EQ(d.named("Here")->get("set"), "1");
  EXPECT_EQ(d.named("There")->get("set"), "0");
  EXPECT_EQ(rows(), before);
}

// While an issue is being modified Disconnect is refused with the
// switches' notice, and nothing changes.
TEST_F(IssuesDisconnectTest, RefusedWhileAnIssueIsBeingModified)
{
  issue_form_t editing{};
  editing.status = ISSUE_BEING_MODIFIED;
  editing.issue_name = const_cast<char *>("I...-..1");
  Issue_form_list = &editing;
  const std::string text = "Issue I...-..1 is being modified.  Please complete the modification and try again.";
  ModalScript script(app_);
  script.then("the refusal", [&] {
    ProbeDump p = app_.dump();
    const ProbeWidget *box = open_box(p, text);
    if (box == nullptr)
      return false;
    for (const ProbeWidget &w : p.widgets())
      if (w.name() == "OK" && w.viewable() && w.path.size() == box->path.size() + 1 &&
          w.path_text().rfind(box->path_text(), 0) == 0) {
        x_.click(w.center());
        return true;
      }
    return false;
  });
  script.start();
  IssuesDisconnect(nullptr, Issues_main_w1, nullptr);
  EXPECT_TRUE(script.finished());
  Issue_form_list = nullptr;
  app_.drain();
  EXPECT_GT(server_socket(), 0);
  ProbeDump d = app_.dump();
  EXPECT_FALSE(d.named("Reconnect")->viewable());
  EXPECT_EQ(d.named("MenuBar")->num("sensitive"), 1);
  EXPECT_EQ(d.named("MainList")->num("sensitive"), 1);
}

TEST_F(IssuesDisconnectTest, DisconnectGreysTheWindowAndReconnectSaysWhenNoServerIsFound)
{
  issues_main_w1_objects *rec = Issues_main_w1;
  ProbeDump d = app_.dump();
  ASSERT_NE(d.at({"FilePulldown", "Disconnect"}), nullptr) << d.text();
  ASSERT_NE(d.named("Reconnect"), nullptr);
  EXPECT_FALSE(d.named("Reconnect")->viewable());
  set_hide_toolbar(True);
  QnSetLeftFooter(rec->c1, "2 shown");
  ASSERT_GT(server_socket(), 0);
  // Secondary windows up: the Find Text dialog, and a time dialog (its
  // record as the time dialogs keep it).
  Widget text_shell = app_.shell("texts");
  Widget pane = XtVaCreateManagedWidget("Text", xmTextWidgetClass, text_shell, XmNeditMode, XmMULTI_LINE_EDIT,
                                        nullptr);
  ASSERT_TRUE(app_.show(text_shell));
  ShowFindText(pane, pane);
  ASSERT_NE(Findtext_p1, nullptr);
  ASSERT_TRUE(app_.pump([&] { return app_.viewable(Findtext_p1->p1); }));
  Time_entry_p1 = static_cast<time_p1_objects *>(calloc(1, sizeof(time_p1_objects)));
  Time_entry_p1->p1 = XtVaCreatePopupShell("Time Entry", topLevelShellWidgetClass, rec->w1, nullptr);
  XtVaCreateManagedWidget("form", xmFormWidgetClass, Time_entry_p1->p1, XmNwidth, 100, XmNheight, 50, nullptr);
  XtPopup(Time_entry_p1->p1, XtGrabNone);
  ASSERT_TRUE(app_.pump([&] { return app_.viewable(Time_entry_p1->p1); }));
  bool time_dialog_destroyed = false;
  XtAddCallback(Time_entry_p1->p1, XmNdestroyCallback,
                [](Widget, XtPointer flag, XtPointer) { *static_cast<bool *>(flag) = true; },
                &time_dialog_destroyed);

  // Two help windows and the issue number dialog.
  ShowHelp(rec->w1, const_cast<char *>("Issues.help"), nullptr);
  ShowHelp(rec->w1, const_cast<char *>("VERSION.help"), nullptr);
  ASSERT_NE(Help_list, nullptr);
  ASSERT_NE(Help_list->next, nullptr);
  IssueNumberDisplay(rec->w1, nullptr, nullptr);
  ASSERT_NE(Which_number_p1, nullptr);
  ASSERT_TRUE(app_.pump([&] { return app_.viewable(Which_number_p1->p1); }));
  Widget which_shell = Which_number_p1->p1;

  IssuesDisconnect(nullptr, rec, nullptr);
  // The windows go at once; the time dialog is destroyed once the call is
  // over, to be built anew when next needed.
  EXPECT_EQ(Help_list, nullptr);
  EXPECT_EQ(Which_number_p1, nullptr);
  EXPECT_FALSE(app_.viewable(which_shell));
  EXPECT_EQ(Time_entry_p1, nullptr);
  EXPECT_FALSE(time_dialog_destroyed);
  app_.drain();
  EXPECT_TRUE(time_dialog_destroyed);
  EXPECT_FALSE(app_.viewable(Findtext_p1->p1));
  // The connection is gone, and the server has started since the test
  // began.
  EXPECT_LE(server_socket(), 0);
  EXPECT_GT(Server_instance, 0);
  EXPECT_LE(Server_instance, time(nullptr));
  d = app_.dump();
  EXPECT_EQ(d.named("MenuBar")->num("sensitive"), 0);
  EXPECT_EQ(d.named("ToolBar")->num("sensitive"), 0);
  EXPECT_EQ(d.named("MainList")->num("sensitive"), 0);
  EXPECT_FALSE(d.viewable("DragTarget"));
  const ProbeWidget *reconnect = d.named("Reconnect");
  ASSERT_NE(reconnect, nullptr);
  EXPECT_TRUE(reconnect->viewable());
  EXPECT_EQ(reconnect->num("sensitive"), 1);
  EXPECT_EQ(d.all_named("Label136")[0]->get("label"), "");
  // The tool bar hidden: the list hangs below the Reconnect button.
  Widget top = nullptr;
  XtVaGetValues(XtParent(rec->l_issues), XmNtopWidget, &top, nullptr);
  EXPECT_EQ(top, rec->b_reconnect);
  EXPECT_EQ(Reconnect_active, 0);

  // No login manager has answered this program: Reconnect says the server
  // cannot be found, and a second press while that notice waits starts
  // nothing.
  const std::string text =
      "Sorry, the Database Server for [" + rig_.universe + "]\ndoes not appear to be running.";
  int notices = 0;
  ModalScript script(app_);
  script
      .then("the notice",
            [&] {
              ProbeDump p = app_.dump();
              if (open_box(p, text) == nullptr)
                return false;
              notices++;
              EXPECT_EQ(Reconnect_active, 1);
              IssuesReconnect(nullptr, rec, nullptr);
              return true;
            })
      .then("no second notice; Continue",
            [&] {
              ProbeDump p = app_.dump();
              int open = 0;
              for (const ProbeWidget &w : p.widgets())
                if (w.get("class") == "XmMessageBox" && w.viewable())
                  open++;
              EXPECT_EQ(open, 1);
              const ProbeWidget *box = open_box(p, text);
              const ProbeWidget *ok = nullptr;
              for (const ProbeWidget &w : p.widgets())
                if (box != nullptr && w.name() == "OK" && w.path.size() == box->path.size() + 1 &&
                    w.path_text().rfind(box->path_text(), 0) == 0)
                  ok = &w;
              if (ok == nullptr || !ok->viewable())
                return false;
              x_.click(ok->center());
              return true;
            });
  script.start();
  IssuesReconnect(nullptr, rec, nullptr);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(Reconnect_active, 0);
  // Still disconnected: Reconnect can be pressed again.
  d = app_.dump();
  EXPECT_TRUE(d.named("Reconnect")->viewable());
  EXPECT_EQ(d.named("MenuBar")->num("sensitive"), 0);
}

// The login manager that answered last time knows the server again:
// Reconnect comes back to the same window, its list and bars as they were.
TEST_F(IssuesDisconnectTest, ReconnectComesBackToTheSameWindow)
{
  ASSERT_NO_FATAL_FAILURE(as_started());
  issues_main_w1_objects *rec = Issues_main_w1;
  ASSERT_EQ(rows().size(), 2u);
  set_hide_toolbar(True);
  // The program's login manager: the one that told it where the server is.
  char *name = nullptr, *ip = nullptr;
  int port = 0, kid_port = 0, inode = 0;
  ASSERT_EQ(get_remote_connect_info("127.0.0.1", rig_.u.lm_port(), rig_.universe.c_str(), &name, &ip, &port,
                                    &kid_port, &inode),
            0);
  free(name);
  free(ip);

  IssuesDisconnect(nullptr, rec, nullptr);
  app_.drain();
  ASSERT_LE(server_socket(), 0);
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(app_.dump().named("Reconnect")->viewable());

  IssuesReconnect(nullptr, rec, nullptr);
  app_.drain();
  EXPECT_GT(server_socket(), 0);
  EXPECT_EQ(Issues_main_w1, rec);
  ProbeDump d = app_.dump();
  EXPECT_EQ(d.named("MenuBar")->num("sensitive"), 1);
  EXPECT_EQ(d.named("ToolBar")->num("sensitive"), 1);
  EXPECT_EQ(d.named("MainList")->num("sensitive"), 1);
  EXPECT_FALSE(d.named("Reconnect")->viewable());
  Widget top = nullptr;
  XtVaGetValues(XtParent(rec->l_issues), XmNtopWidget, &top, nullptr);
  EXPECT_EQ(top, rec->menu_bar);
  EXPECT_EQ(rows().size(), 2u);
}

// A disconnect takes both mail windows down and ends their composing: the
// next opening asks nothing and starts from the defaults (the program's
// fallback resources here).
TEST_F(IssuesDisconnectTest, DisconnectEndsTheComposingOfBothMailWindows)
{
  ASSERT_NO_FATAL_FAILURE(as_started());
  issues_main_w1_objects *rec = Issues_main_w1;
  CreateErrorLog(rec->w1);
  XmTextSetString(Error_log->text, const_cast<char *>("the log\n"));
  ShowErrorLog();
  ShowCompose(1);
  ShowCompose(0);
  compose_w1_objects *log = Compose_log_w1, *comment = Compose_comment_w1;
  ASSERT_NE(log, nullptr);
  ASSERT_NE(comment, nullptr);
  ASSERT_TRUE(app_.pump([&] { return app_.viewable(log->w1) && app_.viewable(comment->w1); }));
  for (compose_w1_objects *w : {log, comment}) {
    QnSetString(w->t_to, "someone@else");
    QnSetString(w->t_subj, "typed");
    XmTextSetString(w->text, const_cast<char *>("half a message"));
  }

  IssuesDisconnect(nullptr, rec, nullptr);
  ASSERT_TRUE(app_.pump([&] { return !app_.viewable(log->w1) && !app_.viewable(comment->w1); }));
  EXPECT_LE(server_socket(), 0);
  ASSERT_EQ(log->in_progress, 0);
  ASSERT_EQ(comment->in_progress, 0);

  ShowCompose(1);
  ShowCompose(0);
  ASSERT_TRUE(app_.pump([&] { return app_.viewable(log->w1) && app_.viewable(comment->w1); }));
  EXPECT_EQ(Compose_log_w1, log);
  EXPECT_EQ(Compose_comment_w1, comment);
  auto text = [](Widget w) {
    char *t = QnGetString(w);
    std::string s = t != nullptr ? t : "";
    free(t);
    return s;
  };
  EXPECT_EQ(text(log->t_to), "");
  EXPECT_EQ(text(log->t_subj), "Quarn Log Output");
  EXPECT_EQ(text(comment->t_subj), "Quarn Comments");
  EXPECT_EQ(text(log->t_cc), "");
  EXPECT_EQ(text(log->text), "");
  EXPECT_EQ(text(comment->text), "");
  EXPECT_EQ(text(log->error_txt), "the log\n");
}

// The server restarted while the program was away: Reconnect drops the
// database's old state and shows a new main window with the list.
TEST_F(IssuesDisconnectTest, AServerRestartedMeanwhileGivesANewMainWindow)
{
  ASSERT_NO_FATAL_FAILURE(as_started());
  issues_main_w1_objects *rec = Issues_main_w1;
  const Window old_window = XtWindow(rec->w1);
  char *name = nullptr, *ip = nullptr;
  int port = 0, kid_port = 0, inode = 0;
  ASSERT_EQ(get_remote_connect_info("127.0.0.1", rig_.u.lm_port(), rig_.universe.c_str(), &name, &ip, &port,
                                    &kid_port, &inode),
            0);
  free(name);
  free(ip);
  IssuesDisconnect(nullptr, rec, nullptr);
  app_.drain();
  const time_t left_at = Server_instance;
  rig_.stop_server();
  // A second later at least, so that the new server's start time differs.
  ASSERT_TRUE(qntest::wait_until([&] { return time(nullptr) > left_at; }, 3000));
  ASSERT_TRUE(rig_.start_server()) << rig_.server().err();

  IssuesReconnect(nullptr, rec, nullptr);
  ASSERT_TRUE(app_.pump([&] { return Issues_main_w1 != rec && rows().size() == 2; })) << app_.dump().text();
  EXPECT_GT(server_socket(), 0);
  ProbeDump d = app_.dump();
  const ProbeWidget *form = d.named("MainWindow");
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->viewable());
  EXPECT_NE(std::stoul(d.parent(form)->get("win"), nullptr, 16), old_window);
  EXPECT_EQ(d.named("MenuBar")->num("sensitive"), 1);
  // The old window is gone (destroyed once the call was over).
  EXPECT_EQ(d.all_named("MainWindow").size(), 1u);
}

} // namespace
