// How the real Issues program ends (and that its start-up window is gone
// once its main window is up), under mwm against the real login
// manager, central server and server_kid: the question while an issue is
// being modified (the exit notice that cannot be iconified or buried, its
// Cancel and OK, the reservation on the server), the site's exit script of
// the group's Actions table, the shelf file and the report engine's
// temporary files, and the end the server gives the connection.
#include "issue_window_probe.h"

#include <sys/stat.h>

#include <X11/Xlib.h>

#include <filesystem>
#include <fstream>

#include "client_server.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "qn_sum_types.h"
#include "summary_netform.h"
#include "window_stacking.h"

namespace {

using namespace issuesgui;
using qntest::Point;
using qntest::read_file;
using qntest::stacking_place;
using qntest::TempDir;
using qntest::write_file;
namespace fs = std::filesystem;

const char Group_name[] = "++ISSUES++";
const char Attributes[] =
    "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Fixed,Closed\nONE_OF_MANY\tPriority\tLow,High\n";
const char Editing_text[] = "\nYou are currently editing an Issue.\nDo you really want to exit?\n";

// The exit script: records its name, its arguments and its parent's
// command line (the shell that ran it), writes a line to its error output,
// and exits with the status in "<record>.exit" (0 without one).
const char Exit_script[] = "#!/bin/sh\n"
                           "{ printf '%s' \"$0\"\n"
                           "  for a in \"$@\"; do printf '|%s' \"$a\"; done\n"
                           "  printf '|parent=%s' \"$(tr '\\000' ' ' < /proc/$PPID/cmdline)\"\n"
                           "  echo; } >> \"$RECORD\"\n"
                           "echo 'the exit script speaks on its error output' >&2\n"
                           "code=$(cat \"$RECORD.exit\" 2>/dev/null)\n"
                           "exit ${code:-0}\n";

// The report editor: records the file it was given.
const char Editor_script[] = "#!/bin/sh\necho \"$1\" >> \"$RECORD.editor\"\n";

// One saved database report whose output is a file for the editor.
const char Report_definitions[] = "*.*.REPORT_FORMAT_LABEL:\tTabbed\n"
                                  "*.*.report_format.Tabbed:\tReport.Format:\tFile\n"
                                  "*.*.report_format.Tabbed:\tReport.Attr_names:\t1\n"
                                  "*.*.report_format.Tabbed:\tReport.Record_delim:\t\\n\n"
                                  "*.*.report_format.Tabbed:\tReport.Field_delim:\t\\t\n"
                                  "*.++ISSUES++.REPORT_FILTER_LABEL:\tAll\n"
                                  "*.++ISSUES++.report_filter.All:\tReportOrder.-- Issue --:\t-1\n"
                                  "*.++ISSUES++.report_filter.All:\tReportOrder.Title:\t0\n"
                                  "*.++ISSUES++.report_filter.All:\tReport.MatchTyping:\t0\n"
                                  "*.++ISSUES++.report_filter.All:\tTitle:\t0\t*\n"
                                  "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tWeekly\n"
                                  "*.++ISSUES++.report_definition.Weekly:\tReport.Report_title:\tWeekly\n"
                                  "*.++ISSUES++.report_definition.Weekly:\tReport.Format:\tTabbed\t1\n"
                                  "*.++ISSUES++.report_definition.Weekly:\tReport.FormatLocale:\t1\n"
                                  "*.++ISSUES++.report_definition.Weekly:\tReport.Filter:\tAll\t1\n"
                                  "*.++ISSUES++.report_definition.Weekly:\tReport.FilterLocale:\t1\n";

// The top-level shell of a dump with that title, or null.
const ProbeWidget *shell_titled(const ProbeDump &d, const std::string &title)
{
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() == 1 && w.get("title") == title)
      return &w;
  return nullptr;
}

// The exit notice's shell when it shows.
const ProbeWidget *exit_notice(const ProbeDump &d)
{
  const ProbeWidget *s = shell_titled(d, "Exit?");
  return s != nullptr && s->viewable() ? s : nullptr;
}

// A widget of the dump below a shell (the shell's lines follow it).
const ProbeWidget *inside(const ProbeDump &d, const ProbeWidget *shell, const std::string &name)
{
  bool in = false;
  for (const ProbeWidget &w : d.widgets()) {
    if (&w == shell)
      in = true;
    else if (w.path.size() == 1)
      in = false;
    if (in && w.name() == name)
      return &w;
  }
  return nullptr;
}

unsigned long win_of(const ProbeWidget *w)
{
  return w != nullptr ? std::stoul(w->get("win"), nullptr, 16) : 0;
}

class IssuesExitTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    rig_.u.use_here(rig_.universe);
    ASSERT_EQ(qn_dir_prep(), 0);
    group_ = rig_.group(Group_name);
    write_file(group_ + "/Tables/Attributes", Attributes);
    for (int n = 1; n <= 2; n++) {
      char name[QN_ISSUENAME_SIZE];
      make_issuename_string(name, n, Group_name);
      names_.push_back(name);
      write_file(group_ + "/Info/" + names_.back(), plain_issue_info(n));
      write_file(group_ + "/Latest/" + names_.back() + ".1", "the problem\n");
      write_file(group_ + "/Latest/" + names_.back() + ".2", "");
    }
    write_file(rig_.universe + "/Report_definitions/Database", Report_definitions);
    script_ = home_.path() + "/bin/on_exit";
    write_file(script_, Exit_script, 0755);
    editor_ = rig_.u.root() + "/editor.sh";
    write_file(editor_, Editor_script, 0755);
    record_ = rig_.u.root() + "/record";
    rig_.server_options = {"-debug"};
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_NO_FATAL_FAILURE(start_rig_servers(rig_, x_, home_.path(), &env_));
    env_.set("RECORD", record_);
    env_.set("QUARN_EDITOR", editor_);
    shelf_ = "/tmp/.QUARN.SHELF." + env_.get("USER");
  }

  void TearDown() override
  {
    if (HasFailure() && x_.ok())
      x_.screenshot(::testing::UnitTest::GetInstance()->current_test_info()->name());
    unlink(shelf_.c_str());
  }

  void actions(const char *text)
  {
    const std::string path = group_ + "/Tables/Actions";
    if (text == nullptr)
      unlink(path.c_str());
    else
      write_file(path, text);
  }

  std::unique_ptr<GuiApp> start(bool debug = true)
  {
    std::vector<std::string> args{bin("Issues"), "-universe", rig_.universe};
    if (debug)
      args.push_back("-debug");
    return start_issues(x_, args, env_, home_.path(), names_.size());
  }

  ProbeDump now(GuiApp &app) { return probe_now(app); }

  ProbeDump wait(GuiApp &app, const std::function<bool(const ProbeDump &)> &until, const std::string &what,
                 int timeout_ms = 30000)
  {
    return probe_wait(app, until, what, timeout_ms);
  }

  // Ctrl+x with the main window focused (a click on its bare footer).
  void ctrl_x(GuiApp &app)
  {
    ProbeDump d = now(app);
    x_.click(d.all_named("Label136")[0]->center());
    x_.key("ctrl+x");
  }

  // The program's end with status 0 and its debug output.
  std::string ended(GuiApp &app)
  {
    EXPECT_TRUE(app.wait_exit()) << app.err();
    EXPECT_EQ(app.exit_status(), 0) << app.err();
    return app.out() + app.err();
  }

  // A report run from the Reports menu: the temporary file it was written
  // to (which the editor was given).
  std::string run_report(GuiApp &app)
  {
    ProbeDump d = now(app);
    x_.click(d.all_named("Label136")[0]->center());
    x_.click(d.at({"MenuBar", "Reports"})->center());
    d = wait(app, [](const ProbeDump &p) { return p.viewable("ReportGlobalCascade"); }, "the Reports menu");
    x_.click(d.named("ReportGlobalCascade")->center());
    d = wait(app, [](const ProbeDump &p) {
      const ProbeWidget *w = p.at({"ReportGlobalPulldown", "Weekly"});
      return w != nullptr && w->viewable();
    }, "the database reports");
    x_.click(d.at({"ReportGlobalPulldown", "Weekly"})->center());
    // "Report generated, attempting to browse." first.
    long last_x = -1, last_y = -1;
    d = wait(app, [&](const ProbeDump &p) {
      const ProbeWidget *ok = p.at({"Notice", "OK"});
      if (ok == nullptr || !ok->viewable())
        return false;
      const bool steady = ok->num("x") == last_x && ok->num("y") == last_y;
      last_x = ok->num("x");
      last_y = ok->num("y");
      return steady;
    }, "the report's notice");
    if (const ProbeWidget *ok = d.at({"Notice", "OK"}))
      x_.click(ok->center());
    EXPECT_TRUE(qntest::wait_until([&] { return !read_file(record_ + ".editor").empty(); })) << app.out();
    std::vector<std::string> files = text_lines(read_file(record_ + ".editor"));
    unlink((record_ + ".editor").c_str());
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? "" : files[0];
  }

  // Opens the issue's window (moved beside the main window); its shell.
  const ProbeWidget *open_issue(GuiApp &app, const std::string &name, ProbeDump *d)
  {
    *d = now(app);
    x_.click(d->all_named("Label136")[0]->center());
    const Point row = row_center(d->at({"MainList", "XmList"}), 1);
    x_.click(row);
    x_.click(row);
    const std::string title = "Issue " + name;
    *d = wait(app, [&](const ProbeDump &p) {
      const ProbeWidget *s = shell_titled(p, title);
      return s != nullptr && s->viewable();
    }, "the issue's window");
    x_.move_window(win_of(shell_titled(*d, title)), 560, 300);
    *d = wait(app, [&](const ProbeDump &p) {
      const ProbeWidget *s = shell_titled(p, title);
      return s != nullptr && s->viewable() && s->num("x") >= 560;
    }, "the issue's window moved");
    return shell_titled(*d, title);
  }

  // Opens the issue's window and switches it to Modify: the issue is then
  // reserved for the program.
  void modify_issue(GuiApp &app, const std::string &name)
  {
    ProbeDump d = now(app);
    x_.click(d.all_named("Label136")[0]->center());
    const Point row = row_center(d.at({"MainList", "XmList"}), 1);
    x_.click(row);
    x_.click(row);
    const std::string title = "Issue " + name;
    d = wait(app, [&](const ProbeDump &p) {
      const ProbeWidget *s = shell_titled(p, title);
      return s != nullptr && s->viewable();
    }, "the issue's window");
    x_.move_window(win_of(shell_titled(d, title)), 560, 300);
    d = wait(app, [&](const ProbeDump &p) {
      const ProbeWidget *s = shell_titled(p, title);
      return s != nullptr && s->viewable() && s->num("x") >= 560;
    }, "the issue's window moved");
    const ProbeWidget *shell = shell_titled(d, title);
    x_.click(Point{static_cast<int>(shell->num("x")) + 2, static_cast<int>(shell->num("y")) + 2});
    const ProbeWidget *modify = inside(d, shell, "Modify");
    ASSERT_NE(modify, nullptr) << d.text();
    x_.click(modify->center());
    wait(app, [&](const ProbeDump &) { return app.out().find("allow_modify()") != std::string::npos; },
         "the modify status");
  }

  // Waits for the exit notice to show, settled in its place.
  ProbeDump notice_up(GuiApp &app)
  {
    long last_x = -1, last_y = -1;
    return wait(app, [&](const ProbeDump &p) {
      const ProbeWidget *s = exit_notice(p);
      const ProbeWidget *ok = s != nullptr ? inside(p, s, "OK") : nullptr;
      if (ok == nullptr || !ok->viewable())
        return false;
      const bool steady = ok->num("x") == last_x && ok->num("y") == last_y;
      last_x = ok->num("x");
      last_y = ok->num("y");
      return steady;
    }, "the exit notice");
  }

  qntest::ServerRig rig_;
  GuiDisplay x_{GuiDisplay::WithWm, "1280x1024x24"};
  TempDir home_{"qnhome"};
  Env env_;
  std::string group_, script_, editor_, record_, shelf_;
  std::vector<std::string> names_;
};

// The start-up window stays built, popped down, its last status
// "Initialization complete.", once the main window is up.
TEST_F(IssuesExitTest, TheStartupWindowIsGoneOnceTheMainWindowIsUp)
{
  auto app = start();
  ProbeDump d = now(*app);
  const ProbeWidget *startup = shell_titled(d, "Starting Issues...");
  ASSERT_NE(startup, nullptr) << d.text();
  EXPECT_EQ(startup->name(), "Issues");
  EXPECT_FALSE(startup->viewable());
  const ProbeWidget *info = inside(d, startup, "StartupInfo");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->get("label"), "Initialization complete.");
  EXPECT_FALSE(info->viewable());
  EXPECT_TRUE(main_shell(d)->viewable());
  ctrl_x(*app);
  ended(*app);
}

TEST_F(IssuesExitTest, ExitWhileAnIssueIsModifiedAsksFirst)
{
  actions(nullptr);
  auto app = start();
  ASSERT_NO_FATAL_FAILURE(modify_issue(*app, names_[0]));
  EXPECT_EQ(reservation_answer(rig_, Group_name, names_[0]), -1);

  ctrl_x(*app);
  ProbeDump d = notice_up(*app);
  const ProbeWidget *notice = exit_notice(d);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->name(), "Issues");
  const ProbeWidget *box = inside(d, notice, "c1");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->get("message"), Editing_text);
  // Sized to its message: wider and taller than the message by the margins
  // the notice adds (the exact sizes are checked where the text's own size
  // can be measured, in process).
  const ProbeWidget *message = inside(d, notice, "Message");
  ASSERT_NE(message, nullptr);
  EXPECT_GT(notice->num("w"), message->num("w"));
  EXPECT_GT(notice->num("h"), message->num("h"));
  const Window notice_win = win_of(notice);

  // Iconified through the window manager: still up.
  qntest::RunResult r = qntest::run({"xdotool", "windowminimize", std::to_string(notice_win)}, x_.env());
  EXPECT_EQ(r.status, 0) << r.err;
  d = wait(*app, [&](const ProbeDump &p) { return exit_notice(p) != nullptr; }, "the notice back");
  // A while later it is still there.
  qntest::wait_until([] { return false; }, 300);
  EXPECT_NE(exit_notice(now(*app)), nullptr);

  // The main window raised over it: covered again.
  const Window main_win = win_of(main_shell(d));
  XRaiseWindow(x_.x(), main_win);
  XSync(x_.x(), False);
  EXPECT_TRUE(qntest::wait_until([&] {
    return stacking_place(x_.x(), notice_win) > stacking_place(x_.x(), main_win);
  })) << stacking_place(x_.x(), notice_win) << " " << stacking_place(x_.x(), main_win);
  qntest::wait_until([] { return false; }, 300);
  EXPECT_GT(stacking_place(x_.x(), notice_win), stacking_place(x_.x(), main_win));

  // Cancel: the program and its reservation stay.
  d = notice_up(*app);
  x_.click(inside(d, exit_notice(d), "Cancel")->center());
  d = wait(*app, [](const ProbeDump &p) { return exit_notice(p) == nullptr; }, "the notice gone");
  EXPECT_TRUE(app->running());
  EXPECT_EQ(reservation_answer(rig_, Group_name, names_[0]), -1);

  // The main window's close asks again; OK ends the program, and the
  // server no longer holds the issue for it.
  x_.wm_close(main_win);
  d = notice_up(*app);
  EXPECT_EQ(win_of(exit_notice(d)), notice_win);
  x_.click(inside(d, exit_notice(d), "OK")->center());
  const std::string out = ended(*app);
  EXPECT_NE(out.find("IssuesQuitOk: Done\n"), std::string::npos) << out;
  EXPECT_TRUE(qntest::wait_until([&] { return reservation_answer(rig_, Group_name, names_[0]) == 0; }));
}

// The site's exit script from the group's Actions table, as the Actions
// lines have it.
TEST_F(IssuesExitTest, AUserExitRunsTheSitesExitScript)
{
  const std::string dots = [] {
    std::string s;
    for (int i = 0; i < 130; i++)
      s += "./";
    return s;
  }();
  struct Row {
    const char *name;
    std::string actions; // "-": no Actions table
    const char *exit_code;
    bool runs;
    std::string debug_line;
  };
  const Row rows[] = {
      {"EXIT.APPLY with $HOME", "EXIT.APPLY\t$HOME/bin/on_exit\tn/a\n", nullptr, true,
       "IssuesQuitOk: script status: 0\n"},
      {"a failing script changes nothing", "EXIT.APPLY\t$HOME/bin/on_exit\tn/a\n", "5", true,
       "IssuesQuitOk: script status: " + std::to_string(5 << 8) + "\n"},
      {"the operation in lower case", "# comment\nMODIFY.APPLY\tn/a\tn/a\nexit.apply\t$HOME/bin/on_exit\tn/a\n",
       nullptr, true, "IssuesQuitOk: script status: 0\n"},
      {"no Actions table", "-", nullptr, false, "IssuesQuitOk: No exit script specified\n"},
      {"no before-script", "EXIT.APPLY\tn/a\t$HOME/bin/on_exit\n", nullptr, false,
       "IssuesQuitOk: No exit script specified\n"},
      {"an over-long line is refused whole", "EXIT.APPLY\t$HOME/bin/" + dots + "on_exit\tn/a\n", nullptr, false,
       "is longer than 254 characters; skipped.\n"},
  };
  bool first = true;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    actions(row.actions == "-" ? nullptr : row.actions.c_str());
    unlink((record_ + ".exit").c_str());
    if (row.exit_code != nullptr)
      write_file(record_ + ".exit", row.exit_code);
    unlink(record_.c_str());
    write_file(shelf_, "I...-..1\t++ISSUES++\t" + rig_.universe + "\n", 0600);

    auto app = start();
    std::string report;
    if (first) {
      // The report engine's temporary file goes at the exit.
      report = run_report(*app);
      EXPECT_EQ(fs::path(report).filename().string().rfind("QNRPT", 0), 0u) << report;
      EXPECT_TRUE(qntest::file_exists(report));
    }
    ctrl_x(*app);
    const std::string out = ended(*app);
    EXPECT_NE(out.find(row.debug_line), std::string::npos) << out;
    EXPECT_NE(out.find("IssuesQuitOk: Done\n"), std::string::npos);
    EXPECT_FALSE(qntest::file_exists(shelf_));
    std::vector<std::string> ran = text_lines(read_file(record_));
    if (row.runs) {
      // Once, the expanded path, through "(<path>) 2>&1".
      ASSERT_EQ(ran.size(), 1u) << out;
      EXPECT_EQ(ran[0].substr(0, ran[0].find('|')), script_);
      EXPECT_NE(ran[0].find("|parent=sh -c (" + script_ + ") 2>&1"), std::string::npos) << ran[0];
      EXPECT_NE(out.find("Issues - do_exit_cmd: " + script_ + "\n"), std::string::npos) << out;
      EXPECT_NE(app->out().find("the exit script speaks on its error output"), std::string::npos) << app->out();
    } else {
      EXPECT_TRUE(ran.empty()) << ran[0];
      EXPECT_EQ(out.find("do_exit_cmd"), std::string::npos) << out;
    }
    if (first)
      EXPECT_FALSE(qntest::file_exists(report));
    first = false;
  }
}

// The server ends the connection: the program ends with status 0, runs no
// exit script and leaves the report files, but removes the shelf file.
TEST_F(IssuesExitTest, TheServerEndingTheConnection)
{
  actions("EXIT.APPLY\t$HOME/bin/on_exit\tn/a\n");
  unlink(record_.c_str());
  auto app = start();
  const std::string report = run_report(*app);
  ASSERT_TRUE(qntest::file_exists(report)) << report;
  write_file(shelf_, "I...-..1\t++ISSUES++\t" + rig_.universe + "\n", 0600);
  rig_.stop_server();
  const std::string out = ended(*app);
  EXPECT_NE(app->err().find("\nThe Quarn server has terminated your connection.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("IssuesQuitOk: Entered\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Looking for scripts"), std::string::npos) << out;
  EXPECT_TRUE(read_file(record_).empty());
  EXPECT_FALSE(qntest::file_exists(shelf_));
  EXPECT_TRUE(qntest::file_exists(report));
  unlink(report.c_str());
}

// While the main window is busy (here while the agent runs the print
// script of an issue), Ctrl+x and the window's close do nothing; once it
// is free again Ctrl+x ends the program.
TEST_F(IssuesExitTest, NothingWhileTheMainWindowIsBusy)
{
  actions("EXIT.APPLY\t$HOME/bin/on_exit\tn/a\n");
  unlink(record_.c_str());
  // The print script waits while its hold file is there (30 s at most).
  const std::string scripts = rig_.u.root() + "/scripts";
  const std::string hold = record_ + ".hold";
  write_file(scripts + "/qn_issue_print",
             "#!/bin/sh\necho \"print $*\" >> \"$RECORD.print\"\n"
             "i=0; while [ -f \"$RECORD.hold\" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n",
             0755);
  write_file(hold, "");
  env_.set("PATH", scripts + ":" + env_.get("PATH"));
  auto app = start(false);
  ProbeDump d;
  const ProbeWidget *shell = open_issue(*app, names_[0], &d);
  ASSERT_NE(shell, nullptr);
  x_.click(Point{static_cast<int>(shell->num("x")) + 2, static_cast<int>(shell->num("y")) + 2});
  const ProbeWidget *print = inside(d, shell, "Print");
  ASSERT_NE(print, nullptr);
  x_.click(print->center());
  ASSERT_TRUE(qntest::wait_until([&] { return !read_file(record_ + ".print").empty(); })) << app->err();
  d = wait(*app, [](const ProbeDump &p) { return main_shell(p) != nullptr && main_shell(p)->num("busy") == 1; },
           "the main window busy");

  const Window main_win = win_of(main_shell(d));
  x_.click(d.all_named("Label136")[0]->center());
  x_.key("ctrl+x");
  x_.wm_close(main_win);
  // The program has handled both once it has seen the issue window moved
  // after them (the server hands it its events in order): still busy,
  // running, and no notice.
  const std::string title = "Issue " + names_[0];
  x_.move_window(win_of(shell_titled(d, title)), 600, 340);
  d = wait(*app, [&](const ProbeDump &p) {
    const ProbeWidget *s = shell_titled(p, title);
    return s != nullptr && s->num("x") >= 600;
  }, "the issue window moved again");
  EXPECT_EQ(main_shell(d)->num("busy"), 1);
  EXPECT_EQ(exit_notice(d), nullptr);
  EXPECT_TRUE(app->running());

  // The script ends: the window is free, and the program still runs.
  unlink(hold.c_str());
  d = wait(*app, [](const ProbeDump &p) { return main_shell(p) != nullptr && main_shell(p)->num("busy") == 0; },
           "the main window free");
  EXPECT_TRUE(app->running());
  EXPECT_TRUE(read_file(record_).empty());

  ctrl_x(*app);
  ended(*app);
  EXPECT_EQ(text_lines(read_file(record_)).size(), 1u);
}

} // namespace
