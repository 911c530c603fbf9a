// The Activity panel of the real Issues program against the real login
// manager, central server, server_kid and issues_kid, under mwm: the table
// of an issue's Activity file, its sorting toggles, Print through the
// user's print command, Help, the notice for a thread row, and the busy
// main and issue windows while it is up. State through the probe, input by
// XTest.
#include "issue_window_probe.h"
#include "../../qn_server/server/daemon_program.h"

#include <X11/Xlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "client_server.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_perform.h"
#include "qn_sum_types.h"
#include "remote_gui_login.h"
#include "remote_universe.h"
#include "window_stacking.h"

namespace {

using namespace issuesgui;
using qntest::Point;
using qntest::read_file;
using qntest::TempDir;
using qntest::write_file;
using qntest::RemoteUniverse;
namespace fs = std::filesystem;

// A panel's shell by its title (a popup of the main window) with its
// widgets.
IssueWindowWidgets panel_window(const ProbeDump &d, const std::string &title)
{
  IssueWindowWidgets found;
  for (const ProbeWidget &w : d.widgets()) {
    if (found.shell == nullptr && w.has("busy") && w.get("title") == title)
      found.shell = &w;
    if (found.shell != nullptr) {
      const auto &top = found.shell->path;
      if (w.path.size() < top.size() || !std::equal(top.begin(), top.end(), w.path.begin()))
        break;
      found.widgets.push_back(&w);
    }
  }
  return found;
}

const int Beside = 560;

// Where the shell's window stands among the screen's top windows (the
// window manager's frames), from the bottom; -1 when it is not there. With
// top set, whether it stands above all of them.
int stacking_place(GuiDisplay &x, const ProbeWidget *shell, bool *top = nullptr)
{
  if (shell == nullptr || !shell->has("win"))
    return -1;
  return qntest::stacking_place(x.x(), std::stoul(shell->get("win"), nullptr, 16), top);
}

// Raises the shell's window above the others, as a click on its title
// would, and waits until it stands there.
bool raise_window(GuiDisplay &x, const ProbeWidget *shell)
{
  if (shell == nullptr)
    return false;
  const Window frame = qntest::top_of(x.x(), std::stoul(shell->get("win"), nullptr, 16));
  if (frame == 0)
    return false;
  XRaiseWindow(x.x(), frame);
  XSync(x.x(), False);
  return qntest::wait_until([&] {
    bool top = false;
    return stacking_place(x, shell, &top) >= 0 && top;
  }, 10000);
}

// Issue 1 has an Activity file: two check-ins, a line of six fields and a
// thread's line; issue 2 an empty one.
const char Activity_lines[] =
    "CHECK-IN\tann\t1.9\tOpen\t2026/12/02,10:00:00\tsrc\tb.c\t11\n"
    "CHECK-IN\tbob\t1.10\tFixed\t2026/12/01,09:00:00\tsrc\ta.c\t12\n"
    "PROMOTE\tcarl\t1.2\tOpen\t2026/12/03,00:00:00\tsrc\n"
    "\n"
    "STATE_CHANGE\tcarl\t1.1\tClosed\t2026/12/03,08:00:00\tthreads\tt1\n";
const std::string Row_a = "CHECK-IN      bob   1.10  Fixed   2026/12/01,09:00:00  src      a.c";
const std::string Row_b = "CHECK-IN      ann   1.9   Open    2026/12/02,10:00:00  src      b.c";
const std::string Row_t = "STATE_CHANGE  carl  1.1   Closed  2026/12/03,08:00:00  threads  t1";

const char Objects_text[] = "Related objects\n\tsrc/a.c 1.10\n\tsrc/b.c 1.9\n";

class ActivityPanel : public ::testing::Test {
 protected:
  void SetUp() override
  {
    setenv("QUARN_UNIVERSE_DIR", rig_.universe.c_str(), 1);
    setenv("QUARN_HOME", rig_.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", rig_.u.license.c_str(), 1);
    setenv("QUARN_TMP", rig_.u.tmp.c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    group_ = rig_.group("++ISSUES++");
    write_file(group_ + "/Tables/Attributes",
               "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Closed\nONE_OF_MANY\tPriority\tLow,High\n");
    for (int n = 1; n <= 2; n++) {
      char name[QN_ISSUENAME_SIZE];
      make_issuename_string(name, n, "++ISSUES++");
      names_.push_back(name);
      write_file(group_ + "/Info/" + name, plain_issue_info(n));
      write_file(group_ + "/Latest/" + names_.back() + ".1", "problem\n");
      write_file(group_ + "/Latest/" + names_.back() + ".2", "solution\n");
    }
    fs::create_directories(group_ + "/Activity");
    write_file(group_ + "/Activity/" + names_[0], Activity_lines);
    write_file(group_ + "/Activity/" + names_[1], "");
    fs::create_directories(group_ + "/Objects");
    write_file(group_ + "/Objects/" + names_[0], Objects_text);
    write_file(group_ + "/Objects/" + names_[1], Objects_text);
    write_file(group_ + "/Tables/Problem_template", "template\n");
    write_file(group_ + "/Tables/Solution_template", "fill in\n");
    rig_.server_options = {"-debug"};
  }

  void start_servers() { start_rig_servers(rig_, x_, home_.path(), &env_); }

  std::unique_ptr<GuiApp> start(std::vector<std::string> args = {}, const Env *env = nullptr)
  {
    args.insert(args.begin(), {bin("Issues"), "-universe", rig_.universe, "-debug"});
    auto app = std::make_unique<GuiApp>(x_, args, env != nullptr ? *env : env_, home_.path());
    EXPECT_TRUE(app->start());
    return app;
  }

  ProbeDump up(GuiApp &app, size_t rows = 2)
  {
    ProbeDump d;
    EXPECT_TRUE(app.wait_for(
        [&](const ProbeDump &p) {
          const ProbeWidget *l = p.at({"MainList", "XmList"});
          return main_window_up(p) && l != nullptr && l->list("items").size() == rows;
        },
        &d, 60000))
        << app.err() << d.text();
    return d;
  }

  ProbeDump now(GuiApp &app) { return probe_now(app); }

  ProbeDump wait(GuiApp &app, const std::function<bool(const ProbeDump &)> &until, const std::string &what,
                 int timeout_ms = 30000)
  {
    return probe_wait(app, until, what, timeout_ms);
  }

  // Two clicks on the issue's row of the main window, focused first.
  void double_click(GuiApp &app, const std::string &name) { double_click_issue(x_, app, name); }

  // Moves the titled window beside the main window (issue windows come up
  // over it) and waits until it stands there.
  ProbeDump place(GuiApp &app, const std::string &title, int at_x = Beside)
  {
    return place_window(x_, app, title, at_x, 30000);
  }

  ProbeDump open_issue(GuiApp &app, const std::string &name)
  {
    double_click(app, name);
    wait(app, [&](const ProbeDump &p) { return window_shown(p, "Issue " + name); }, "opening " + name);
    return place(app, "Issue " + name);
  }

  // A click on a widget of an issue window, the window focused first by a
  // click on its bare corner (mwm keeps a click that focuses a window).
  void press(const IssueWindowWidgets &w, const std::string &name)
  {
    const ProbeWidget *target = w.named(name);
    ASSERT_NE(target, nullptr) << name;
    ASSERT_GE(w.widgets.size(), 2u);
    const ProbeWidget *form = w.widgets[1];
    x_.click(Point{static_cast<int>(form->num("x")) + 2, static_cast<int>(form->num("y")) + 2});
    x_.click(target->center());
  }

  // Answers the notice that is up with its only button.
  // (once the window manager has put it in its place).
  void answer_notice(GuiApp &app) { issuesgui::answer_notice(x_, app, 30000); }

  // The rows of the Activity panel's list.
  static std::vector<std::string> rows(const ProbeDump &d)
  {
    const ProbeWidget *l = d.at({"ActivityText", "XmList"});
    return l != nullptr ? l->list("items") : std::vector<std::string>{};
  }

  static const ProbeWidget *panel_shell(const ProbeDump &d)
  {
    return d.parent(d.named("ActivityForm"));
  }

  static bool panel_up(const ProbeDump &d)
  {
    const ProbeWidget *s = panel_shell(d);
    return s != nullptr && s->viewable();
  }

  ProbeDump open_panel(GuiApp &app, const std::string &issue)
  {
    ProbeDump d = open_issue(app, issue);
    IssueWindowWidgets w = window_titled(d, "Issue " + issue);
    EXPECT_TRUE(w.managed("Activity")) << d.text();
    press(w, "Activity");
    return wait(app, [](const ProbeDump &p) { return panel_up(p) && !rows(p).empty(); }, "the Activity panel");
  }

  // Moves the panel below the main window, and waits until it stands there
  // (until the window manager has placed it, its own idea of where it
  // stands may be wrong).
  void place_panel(GuiApp &app)
  {
    ProbeDump d = now(app);
    ASSERT_NE(panel_shell(d), nullptr);
    x_.move_window(std::stoul(panel_shell(d)->get("win"), nullptr, 16), 0, Panel_y);
    long last_y = -1;
    wait(app, [&](const ProbeDump &p) {
      const ProbeWidget *form = p.named("ActivityForm");
      if (form == nullptr || !form->viewable())
        return false;
      const long y = form->num("y");
      const bool steady = y == last_y;
      last_y = y;
      return y >= Panel_y && steady;
    }, "the panel in place");
  }

  // A toggle of the sort box, clicked; waits until the rows are these.
  ProbeDump sort_by(GuiApp &app, const std::string &toggle, const std::vector<std::string> &expected)
  {
    ProbeDump d = now(app);
    const ProbeWidget *t = d.at({"ActivitySortBy", toggle});
    EXPECT_NE(t, nullptr) << toggle;
    if (t == nullptr)
      return d;
    x_.click(t->center());
    return wait(app, [&](const ProbeDump &p) {
      const ProbeWidget *on = p.at({"ActivitySortBy", toggle});
      return rows(p) == expected && on != nullptr && on->num("set") == 1;
    }, "sorting by " + toggle);
  }

  void TearDown() override
  {
    if (HasFailure() && x_.ok())
      x_.screenshot(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  static constexpr int Panel_y = 380;
  qntest::ServerRig rig_;
  GuiDisplay x_{GuiDisplay::WithWm, "1280x1024x24"};
  TempDir home_{"qnhome"};
  Env env_;
  std::string group_;
  std::vector<std::string> names_;
};

// The panel lists the accepted lines sorted by date, each toggle sorts by
// its column, the main and issue windows are busy while it is up, and
// Cancel makes them idle again.
TEST_F(ActivityPanel, TheTableSortsByEachColumnWhileTheOtherWindowsAreBusy)
{
  start_servers();
  auto app = start();
  up(*app);
  ProbeDump d = open_panel(*app, names_[0]);
  const ProbeWidget *shell = panel_shell(d);
  EXPECT_EQ(shell->get("title"), "Activity Report for " + names_[0]);
  EXPECT_EQ(rows(d), (std::vector<std::string>{Row_a, Row_b, Row_t}));
  std::vector<std::string> toggles;
  for (const char *t : {"Operation", "User", "Version", "State", "Date", "Group/File"}) {
    const ProbeWidget *w = d.at({"ActivitySortBy", t});
    ASSERT_NE(w, nullptr) << t;
    EXPECT_EQ(w->num("set"), std::string(t) == "Date" ? 1 : 0) << t;
  }
  for (const char *b : {"Cancel", "Print", "Help"})
    EXPECT_NE(d.at({"EsRow", b}), nullptr) << b;
  EXPECT_EQ(main_shell(d)->num("busy"), 1);
  EXPECT_EQ(window_titled(d, "Issue " + names_[0]).shell->num("busy"), 1);

  // Clicks on the busy windows change nothing: the other issue's row opens
  // no window, the Objects button no panel (seen once the sort that
  // follows them has taken effect).
  ASSERT_NO_FATAL_FAILURE(place_panel(*app));
  double_click(*app, names_[1]);
  press(window_titled(now(*app), "Issue " + names_[0]), "Objects");
  d = sort_by(*app, "User", {Row_b, Row_a, Row_t});
  EXPECT_FALSE(window_shown(d, "Issue " + names_[1]));
  const IssueWindowWidgets objects = panel_window(d, "Objects Report for " + names_[0]);
  EXPECT_FALSE(objects.shell != nullptr && objects.shell->viewable());
  const ProbeWidget *main_rows = d.at({"MainList", "XmList"});
  ASSERT_NE(main_rows, nullptr);
  EXPECT_EQ(main_rows->get("selected"), std::to_string(main_list_row(d, names_[0]))) << main_rows->get("selected");
  d = sort_by(*app, "Date", {Row_a, Row_b, Row_t});

  sort_by(*app, "User", {Row_b, Row_a, Row_t});
  sort_by(*app, "Version", {Row_t, Row_b, Row_a});
  sort_by(*app, "Group/File", {Row_a, Row_b, Row_t});
  sort_by(*app, "State", {Row_t, Row_a, Row_b});
  sort_by(*app, "Operation", {Row_a, Row_b, Row_t});
  d = sort_by(*app, "Date", {Row_a, Row_b, Row_t});
  // The toggle in force, clicked again, changes nothing.
  x_.click(d.at({"ActivitySortBy", "Date"})->center());
  d = sort_by(*app, "User", {Row_b, Row_a, Row_t});

  x_.click(d.at({"EsRow", "Cancel"})->center());
  d = wait(*app, [](const ProbeDump &p) { return !panel_up(p) && main_shell(p)->num("busy") == 0; }, "Cancel");
  EXPECT_EQ(window_titled(d, "Issue " + names_[0]).shell->num("busy"), 0);

  // Shown again, it is sorted by date once more; the window manager's close
  // takes it down as Cancel does.
  press(window_titled(d, "Issue " + names_[0]), "Activity");
  d = wait(*app, [](const ProbeDump &p) { return panel_up(p) && rows(p) == std::vector<std::string>{Row_a, Row_b, Row_t}; },
           "shown again");
  EXPECT_EQ(d.at({"ActivitySortBy", "Date"})->num("set"), 1);
  EXPECT_EQ(d.at({"ActivitySortBy", "User"})->num("set"), 0);
  x_.wm_close(std::stoul(panel_shell(d)->get("win"), nullptr, 16));
  wait(*app, [](const ProbeDump &p) { return !panel_up(p) && main_shell(p)->num("busy") == 0; },
       "the window manager's close");
}

// Print hands the print command the header and the rows and leaves no
// print file; Help opens the panel's help; a thread's row gives its notice.
TEST_F(ActivityPanel, PrintHelpAndAThreadRow)
{
  start_servers();
  TempDir tmp{"qnprt"};
  const std::string printed = home_.path() + "/printed";
  const std::string recorder = home_.path() + "/recorder";
  write_file(recorder, "#!/bin/sh\ncat > '" + printed + "'\n", 0755);
  write_file(home_.path() + "/.quarnrc." + env_.get("USER"), "print_setup:\t" + recorder + "\n");
  env_.set("TMPDIR", tmp.path());
  auto app = start();
  up(*app);
  ProbeDump d = open_panel(*app, names_[0]);

  x_.click(d.at({"EsRow", "Print"})->center());
  ASSERT_TRUE(qntest::wait_until([&] { return qntest::file_exists(printed) && !read_file(printed).empty(); }))
      << app->err();
  const std::string dashes = std::string(57, '-') + std::string(43, ' ');
  ASSERT_TRUE(qntest::wait_until([&] {
    return read_file(printed) == "\n\n\n" + dashes + "\nActivity Report for " + names_[0] + "\n" + dashes + "\n" +
                                     Row_a + "\n" + Row_b + "\n" + Row_t + "\n";
  })) << read_file(printed);
  ASSERT_TRUE(qntest::wait_until([&] {
    for (const auto &e : fs::directory_iterator(tmp.path()))
      if (e.path().filename().string().rfind("QNPRT", 0) == 0)
        return false;
    return true;
  }));

  x_.click(d.at({"EsRow", "Help"})->center());
  d = wait(*app, [](const ProbeDump &p) { return !p.all_named("HelpForm").empty() && p.all_named("HelpForm")[0]->viewable(); },
           "the help window");
  // Out of the way of the rows again.
  x_.wm_close(std::stoul(d.parent(d.all_named("HelpForm")[0])->get("win"), nullptr, 16));
  wait(*app, [](const ProbeDump &p) { return p.all_named("HelpForm").empty() || !p.all_named("HelpForm")[0]->viewable(); },
       "the help window closed");

  d = now(*app);
  const Point thread = row_center(d.at({"ActivityText", "XmList"}), 3);
  ASSERT_GE(thread.x, 0);
  x_.click(thread);
  x_.click(thread);
  d = wait(*app, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the thread notice");
  EXPECT_EQ(shown_notice(d), "Invalid Selection. Threads can not be browsed");
  answer_notice(*app);
  EXPECT_TRUE(panel_up(now(*app)));
}

// The Objects panel shows the file read-only; Ctrl+c, Escape and the
// window manager's close each take it down and make the other windows idle.
// A file that cannot be opened gives the notice instead.
TEST_F(ActivityPanel, TheObjectsPanelShowsTheFileAndClosesEachWay)
{
  start_servers();
  auto app = start();
  up(*app);
  ProbeDump d = open_issue(*app, names_[0]);
  IssueWindowWidgets issue = window_titled(d, "Issue " + names_[0]);
  ASSERT_TRUE(issue.managed("Objects"));
  const std::string title = "Objects Report for " + names_[0];
  const auto objects_up = [&](const ProbeDump &p) {
    IssueWindowWidgets w = panel_window(p, title);
    return w.shell != nullptr && w.shell->viewable();
  };
  const auto objects_down = [&](const ProbeDump &p) {
    IssueWindowWidgets w = panel_window(p, title);
    return (w.shell == nullptr || !w.shell->viewable()) && main_shell(p)->num("busy") == 0;
  };
  for (const std::string way : {"ctrl+c", "Escape", "close"}) {
    SCOPED_TRACE(way);
    press(issue, "Objects");
    d = wait(*app, objects_up, "the Objects panel");
    IssueWindowWidgets w = panel_window(d, title);
    const ProbeWidget *text = w.named("ObjectsText");
    ASSERT_NE(text, nullptr) << d.text();
    EXPECT_EQ(text->get("value"), Objects_text);
    EXPECT_EQ(text->num("editable"), 0);
    EXPECT_EQ(text->num("cursor"), 0);
    ASSERT_NE(w.named("MenuBar"), nullptr);
    EXPECT_EQ(w.named("File")->get("label"), "File");
    EXPECT_EQ(w.named("Cancel")->get("accel"), "Ctrl+c");
    EXPECT_EQ(main_shell(d)->num("busy"), 1);
    EXPECT_EQ(window_titled(d, "Issue " + names_[0]).shell->num("busy"), 1);
    if (way == "close") {
      x_.wm_close(std::stoul(w.shell->get("win"), nullptr, 16));
    } else {
      x_.click(text->center());
      x_.key(way);
    }
    d = wait(*app, objects_down, "closing by " + way);
    EXPECT_EQ(window_titled(d, "Issue " + names_[0]).shell->num("busy"), 0);
    issue = window_titled(d, "Issue " + names_[0]);
  }

  // Gone since the issue window looked: the notice over the issue window.
  d = open_issue(*app, names_[1]);
  issue = window_titled(d, "Issue " + names_[1]);
  ASSERT_TRUE(issue.managed("Objects"));
  fs::remove(group_ + "/Objects/" + names_[1]);
  press(issue, "Objects");
  d = wait(*app, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the notice");
  EXPECT_EQ(shown_notice(d), "Sorry, but it seems that there's been\nno relationships defined for this issue.");
  EXPECT_FALSE(panel_window(d, "Objects Report for " + names_[1]).shell != nullptr &&
               panel_window(d, "Objects Report for " + names_[1]).shell->viewable());
  answer_notice(*app);
  EXPECT_EQ(main_shell(now(*app))->num("busy"), 0);
}

// An empty Activity file gives the notice over the issue window and no
// panel.
// The panels of an issue window and the chooser of its Include file come up
// above the issue window and leave the main window where it was, under it.
TEST_F(ActivityPanel, ItsPanelsAndTheChooserKeepTheMainWindowUnderTheIssueWindow)
{
  start_servers();
  auto app = start();
  up(*app);
  // The window comes up over the main window; it is not moved aside.
  const std::string issue = "Issue " + names_[0];
  double_click(*app, names_[0]);
  const auto over_main = [&](const ProbeDump &p, const std::string &title) {
    const int place = stacking_place(x_, window_titled(p, title).shell);
    return place >= 0 && place > stacking_place(x_, main_shell(p));
  };
  ProbeDump d = wait(*app, [&](const ProbeDump &p) { return window_shown(p, issue) && over_main(p, issue); },
                     "the issue window over the main window");
  // Each panel comes up on top of both.
  const auto on_top = [&](const ProbeDump &p, const ProbeWidget *shell, const std::string &title) {
    const int place = stacking_place(x_, shell);
    return shell != nullptr && shell->viewable() && place > stacking_place(x_, window_titled(p, title).shell) &&
           place > stacking_place(x_, main_shell(p));
  };
  const std::string objects = "Objects Report for " + names_[0];
  for (const std::string button : {"Activity", "Objects"}) {
    SCOPED_TRACE(button);
    press(window_titled(d, issue), button);
    const auto panel = [&](const ProbeDump &p) {
      return button == "Activity" ? panel_shell(p) : panel_window(p, objects).shell;
    };
    d = wait(*app, [&](const ProbeDump &p) { return on_top(p, panel(p), issue); }, "the panel on top");
    EXPECT_TRUE(over_main(d, issue)) << x_.screenshot(button);
    x_.wm_close(std::stoul(panel(d)->get("win"), nullptr, 16));
    d = wait(*app, [&](const ProbeDump &p) { return !panel(p)->viewable() && main_shell(p)->num("busy") == 0; },
             "the panel closed");
  }

  // Include file... of a new issue's problem pane, the issue window closed
  // (it covers the main window's menus).
  x_.wm_close(std::stoul(window_titled(d, issue).shell->get("win"), nullptr, 16));
  const auto main_file = [](const ProbeDump &p) -> const ProbeWidget * {
    for (const ProbeWidget &w : p.widgets())
      if (w.viewable() && w.path.size() >= 2 && w.path[w.path.size() - 2] == "MenuBar" && w.name() == "File")
        return &w;
    return nullptr;
  };
  d = wait(*app, [&](const ProbeDump &p) { return !window_shown(p, issue) && main_file(p) != nullptr; },
           "the issue window closed");
  x_.click(main_file(d)->center());
  d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *entry = p.at({"FilePulldown", "New Issue..."});
    return entry != nullptr && entry->viewable();
  }, "the File menu");
  x_.click(d.at({"FilePulldown", "New Issue..."})->center());
  d = wait(*app, [&](const ProbeDump &p) { return window_shown(p, "New Issue...") && over_main(p, "New Issue..."); },
           "the new issue's window over the main window");
  const ProbeWidget *pane = window_titled(d, "New Issue...").named("Text1");
  ASSERT_NE(pane, nullptr) << d.text();
  x_.click(pane->center());
  x_.move(pane->center());
  x_.button(3, true);
  d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *w = p.at({"IncludeMenu", "IncludeFile"});
    return w != nullptr && w->viewable() && w->num("sensitive") == 1;
  }, "the pane's menu");
  x_.move(d.at({"IncludeMenu", "IncludeFile"})->center());
  x_.button(3, false);
  d = wait(*app, [&](const ProbeDump &p) {
    return on_top(p, p.parent(p.named("ChooserMainForm")), "New Issue...");
  }, "the chooser on top");
  EXPECT_TRUE(over_main(d, "New Issue...")) << x_.screenshot("chooser");
  app->stop();
}

TEST_F(ActivityPanel, AnEmptyFileGivesTheNotice)
{
  start_servers();
  auto app = start();
  up(*app);
  ProbeDump d = open_issue(*app, names_[1]);
  IssueWindowWidgets w = window_titled(d, "Issue " + names_[1]);
  ASSERT_TRUE(w.managed("Activity"));
  press(w, "Activity");
  d = wait(*app, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the notice");
  EXPECT_EQ(shown_notice(d), "Sorry, but it seems that there's been\nno relationships defined for this issue.");
  EXPECT_FALSE(panel_up(d));
  answer_notice(*app);
  EXPECT_EQ(main_shell(now(*app))->num("busy"), 0);
}

// ---- browsing a listed version

// A file group "src" beside the issues group, with the server's own
// Activity lines for issue 1: a.c and b.c checked in at 1.2 for it, b.c
// removed afterwards. The pool cannot grow once the files are in, so a
// daemon kept by the program would leave a borrower waiting.
class ActivityBrowse : public ActivityPanel {
 protected:
  void SetUp() override
  {
    ActivityPanel::SetUp();
    src_ = rig_.group("src");
    write_file(src_ + "/Tables/Attributes", "TEXT_FIELD\tOwner\t40\n");
    for (const char *area : {"/Archive/SCCS", "/Archive/BINARY"})
      fs::create_directories(src_ + area);
    fs::remove(group_ + "/Activity/" + names_[0]);
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
    rig_.env.set("QUARN_VCSD_REQ_TO", "6");
    work_ = rig_.u.root() + "/work";
    fs::create_directories(work_);
  }

  qntest::RunResult quarn(const std::vector<std::string> &args, const std::string &in = "")
  {
    std::vector<std::string> argv{bin("quarn")};
    argv.insert(argv.end(), args.begin(), args.end());
    return qntest::run(argv, rig_.env, 60000, in, work_);
  }

  void new_version(const std::string &name, const std::string &first, const std::string &second)
  {
    write_file(work_ + "/" + name, first, 0644);
    qntest::RunResult r = quarn({"-c", "intro", "-f", name, "-g", "src"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = quarn({"-c", "co", "-f", name, "-g", "src", "-t", "t"});
    ASSERT_EQ(r.status, 0) << r.err;
    write_file(work_ + "/" + name, second, 0644);
    r = quarn({"-c", "ci", "-f", name, "-g", "src", "-t", "fixed", "-i", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // The servers, the check-ins and the removal; then the daemons can no
  // longer be added to.
  void start_with_files()
  {
    ASSERT_NO_FATAL_FAILURE(start_servers());
    ASSERT_TRUE(rig_.daemons_connected(2));
    ASSERT_NO_FATAL_FAILURE(new_version("a.c", "one\n", "one\ntwo $shell `chars`\n"));
    ASSERT_NO_FATAL_FAILURE(new_version("b.c", "bee\n", "bee\nsecond\n"));
    qntest::RunResult r = quarn({"-c", "rm", "-f", "b.c", "-g", "src"}, "y\n");
    ASSERT_EQ(r.status, 0) << r.err;
    activity_ = group_ + "/Activity/" + names_[0];
    const std::string lines = read_file(activity_);
    ASSERT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    a_id_ = id_of(lines, "a.c");
    ASSERT_GT(a_id_, 0) << lines;
    program_.take_away();
    std::vector<std::unique_ptr<qntest::WireClient>> holders;
    ASSERT_NO_FATAL_FAILURE(borrow_all(holders));
    pool_ = holders.size();
    ASSERT_GE(pool_, 2u);
  }

  // Borrows every daemon of the pool (until the server refuses, after its
  // 6 s of waiting for one); they go back when the holders go.
  void borrow_all(std::vector<std::unique_ptr<qntest::WireClient>> &holders)
  {
    for (int n = 0;; n++) {
      ASSERT_LT(n, 40);
      holders.push_back(std::make_unique<qntest::WireClient>());
      qntest::WireClient &h = *holders.back();
      ASSERT_TRUE(h.open(rig_.server_port()));
      ASSERT_GT(h.identify(qntest::identity("quarn", 7001 + n, env_.get("USER"))), 0);
      ASSERT_EQ(h.request(REQ_VCS_DAEMON), 0);
      int port = -1;
      std::string addr;
      ASSERT_EQ(h.recv_num(&port), 0);
      ASSERT_EQ(h.recv_string(&addr), 0);
      if (port <= 0) {
        holders.pop_back();
        return;
      }
    }
  }

  // The id ending the Activity line of the item.
  static int id_of(const std::string &lines, const std::string &item)
  {
    size_t at = lines.find("\tsrc\t" + item + "\t");
    if (at == std::string::npos)
      return -1;
    at += 6 + item.size();
    return atoi(lines.c_str() + at);
  }

  void append(const std::string &line)
  {
    write_file(activity_, read_file(activity_) + line);
  }

  // What the store holds of the version, as the command line gets it.
  std::string stored(const std::string &file, const std::string &group, const std::string &version)
  {
    qntest::RunResult r = quarn({"-c", "get", "-f", file, "-g", group, "-z", "-v", version});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  // The row (from 1) whose text holds every part, or -1.
  static int row_with(const ProbeDump &d, const std::vector<std::string> &parts)
  {
    const std::vector<std::string> all = rows(d);
    for (size_t i = 0; i < all.size(); i++) {
      bool every = true;
      for (const std::string &part : parts)
        every = every && all[i].find(part) != std::string::npos;
      if (every)
        return static_cast<int>(i) + 1;
    }
    return -1;
  }

  // Two clicks on the row of the panel, placed first.
  void double_click_row(GuiApp &app, const std::vector<std::string> &parts)
  {
    ASSERT_NO_FATAL_FAILURE(place_panel(app));
    ProbeDump d = now(app);
    const int row = row_with(d, parts);
    ASSERT_GT(row, 0) << d.text();
    const Point p = row_center(d.at({"ActivityText", "XmList"}), row);
    ASSERT_GE(p.x, 0);
    // The panel focused and the row selected first, then the two clicks.
    x_.click(d.at({"ActivityForm", "Sort By:"})->center());
    x_.click(p);
    const std::string selected = std::to_string(row);
    wait(app, [&](const ProbeDump &q) {
      const ProbeWidget *l = q.at({"ActivityText", "XmList"});
      return l != nullptr && l->get("selected") == selected;
    }, "the row selected");
    x_.click(p);
    x_.click(p);
  }

  // The browse window titled so, once it shows its text.
  static const ProbeWidget *browse_shell(const ProbeDump &d, const std::string &title)
  {
    for (const ProbeWidget &w : d.widgets())
      if (w.path.size() == 1 && w.get("title") == title && w.viewable())
        return &w;
    return nullptr;
  }
  static std::string browse_text(const ProbeDump &d, const ProbeWidget *shell)
  {
    for (const ProbeWidget &w : d.widgets())
      if (w.path.size() > 1 && w.path[0] == shell->path[0] && w.name() == "Text" && w.has("value") &&
          d.parent(&w) != nullptr && &w != shell) {
        // The text of this shell's own subtree.
        const ProbeWidget *up = &w;
        while (d.parent(up) != nullptr && d.parent(up) != shell)
          up = d.parent(up);
        if (d.parent(up) == shell)
          return w.get("value");
      }
    return "<none>";
  }

  // Closes the log window a finished operation shows (a success too: the
  // program runs with -debug); its label.
  std::string dismiss_log(GuiApp &app)
  {
    const auto label = [](const ProbeDump &p) {
      const ProbeWidget *l = p.named("ErrorLogLabel");
      return l != nullptr && l->viewable() ? l->get("label") : std::string();
    };
    ProbeDump d = wait(app, [&](const ProbeDump &p) { return !label(p).empty(); }, "the log window");
    const std::string text = label(d);
    if (const ProbeWidget *cancel = d.at({"ErrorLog", "form", "Cancel"}))
      x_.click(cancel->center());
    wait(app, [&](const ProbeDump &p) { return label(p).empty(); }, "the log window closed");
    return text;
  }

  // Every daemon free: as many borrowers as the pool holds are served at
  // once (the pool cannot grow, and a daemon not given back leaves the last
  // waiting in vain).
  void daemons_back()
  {
    EXPECT_EQ(rig_.daemons_ready(static_cast<int>(pool_)).size(), pool_) << rig_.server().err();
  }

  // The panel closed and opened again lists the rows: its issues group is
  // current again (the file's group has no such Activity file).
  void group_restored(GuiApp &app)
  {
    ProbeDump d = now(app);
    x_.click(d.at({"EsRow", "Cancel"})->center());
    d = wait(app, [](const ProbeDump &p) { return !panel_up(p) && main_shell(p)->num("busy") == 0; }, "Cancel");
    press(window_titled(d, "Issue " + names_[0]), "Activity");
    wait(app, [](const ProbeDump &p) { return panel_up(p) && !rows(p).empty(); }, "the panel again");
  }

  // Where the agent writes the copy: the program's own temporary directory
  // ("QNTMP_<user>.<pid>" in QUARN_TMP), the base name and the pid.
  std::string copy_path(GuiApp &app, const std::string &base)
  {
    const std::string pid = std::to_string(app.pid());
    std::string dir;
    for (const auto &e : fs::directory_iterator(env_.get("QUARN_TMP"))) {
      const std::string n = e.path().filename().string();
      if (n.rfind("QNTMP_", 0) == 0 && n.size() > pid.size() && n.substr(n.size() - pid.size() - 1) == "." + pid)
        dir = e.path().string();
    }
    EXPECT_FALSE(dir.empty()) << "no temporary directory of " << pid;
    return dir + "/" + base + "#" + pid;
  }

  qntest::DaemonProgram program_{rig_, true};
  std::string src_, work_, activity_;
  int a_id_ = -1;
  size_t pool_ = 0;
};

// A file row opens its version in a browse window titled with its group,
// name and version, with the text the store holds; the copy is gone, the
// group current before is current again and the daemon is back. A removed
// file comes from the Delete area. Lines after a six-field line still open
// their own entries; an id the server does not know keeps the line's own
// group and name. Cancel closes every browse window the panel opened.
TEST_F(ActivityBrowse, AFileRowOpensItsVersionInABrowseWindow)
{
  ASSERT_NO_FATAL_FAILURE(start_with_files());
  append("PROMOTE\tcarl\t1.2\tOpen\t2099/01/01,00:00:00\tsrc\n");
  append("CHECK-IN\tdora\t1.1\tOpen\t2099/01/02,00:00:00\tsrc\ta.c\t999\n");
  append("STATE_CHANGE\tcarl\t1.1\tClosed\t2099/01/03,00:00:00\tthreads\tt1\n");
  auto app = start();
  up(*app);
  ProbeDump d = open_panel(*app, names_[0]);
  ASSERT_EQ(rows(d).size(), 4u) << d.text();
  // The server's lines first (by date), the appended ones after.
  EXPECT_EQ(row_with(d, {"1.2", "src", " a.c"}), 1) << d.text();
  EXPECT_EQ(row_with(d, {"1.2", "src", " b.c"}), 2) << d.text();

  double_click_row(*app, {"1.2", " a.c"});
  const std::string title_a = "Group: (src) File: (a.c) -- 1.2 ";
  d = wait(*app, [&](const ProbeDump &p) { return browse_shell(p, title_a) != nullptr; }, "the browse window of a.c");
  EXPECT_EQ(dismiss_log(*app), "DEBUG LOG:  a.c");
  d = now(*app);
  const ProbeWidget *a = browse_shell(d, title_a);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->get("icon"), "a.c");
  EXPECT_EQ(browse_text(d, a), stored("a.c", "src", "1.2"));
  EXPECT_EQ(browse_text(d, a), "one\ntwo $shell `chars`\n");
  EXPECT_FALSE(qntest::file_exists(copy_path(*app, "a.c")));
  daemons_back();
  x_.move_window(std::stoul(a->get("win"), nullptr, 16), 700, 500);

  // The removed file: from the Delete area, under its name there.
  double_click_row(*app, {"1.2", " b.c"});
  d = wait(*app, [&](const ProbeDump &p) {
    for (const ProbeWidget &w : p.widgets())
      if (w.path.size() == 1 && w.get("title").rfind("Group: (src) File: (b.c.", 0) == 0 && w.viewable())
        return true;
    return false;
  }, "the browse window of the removed b.c");
  EXPECT_EQ(dismiss_log(*app).rfind("DEBUG LOG:  b.c.", 0), 0u);
  d = now(*app);
  const ProbeWidget *b = nullptr;
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() == 1 && w.get("title").rfind("Group: (src) File: (b.c.", 0) == 0 && w.viewable())
      b = &w;
  ASSERT_NE(b, nullptr);
  const std::string title_b = b->get("title");
  const std::string tail = ") -- 1.2 (DELETED)";
  ASSERT_GT(title_b.size(), tail.size());
  EXPECT_EQ(title_b.substr(title_b.size() - tail.size()), tail) << title_b;
  const std::string removed = title_b.substr(strlen("Group: (src) File: ("), title_b.size() - tail.size() -
                                                                                   strlen("Group: (src) File: ("));
  EXPECT_EQ(b->get("icon"), removed);
  EXPECT_EQ(browse_text(d, b), stored(removed, "src/Archive/Delete", "1.2"));
  EXPECT_EQ(browse_text(d, b), "bee\nsecond\n");
  EXPECT_FALSE(qntest::file_exists(copy_path(*app, removed)));
  daemons_back();
  x_.move_window(std::stoul(b->get("win"), nullptr, 16), 700, 300);

  // After the six-field line: an id the server does not know (the line's
  // own a.c, at 1.1), and the thread's line with its notice.
  double_click_row(*app, {"dora", " a.c"});
  const std::string title_1 = "Group: (src) File: (a.c) -- 1.1 ";
  wait(*app, [&](const ProbeDump &p) { return browse_shell(p, title_1) != nullptr; }, "a.c at 1.1");
  dismiss_log(*app);
  d = now(*app);
  EXPECT_EQ(browse_text(d, browse_shell(d, title_1)), "one\n");
  x_.move_window(std::stoul(browse_shell(d, title_1)->get("win"), nullptr, 16), 700, 100);
  double_click_row(*app, {"STATE_CHANGE", "t1"});
  d = wait(*app, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the thread notice");
  EXPECT_EQ(shown_notice(d), "Invalid Selection. Threads can not be browsed");
  answer_notice(*app);

  // One closed by its own Cancel first; the panel's Cancel takes the other
  // two with it.
  d = now(*app);
  const ProbeWidget *one = browse_shell(d, title_1);
  ASSERT_NE(one, nullptr);
  const ProbeWidget *one_cancel = nullptr;
  bool in = false;
  for (const ProbeWidget &w : d.widgets()) {
    if (w.path.size() == 1)
      in = &w == one;
    if (in && w.name() == "Cancel")
      one_cancel = &w;
  }
  ASSERT_NE(one_cancel, nullptr);
  // Brought forward first: a click in the panel raises the issue window it
  // belongs to with it, over the browse windows.
  ASSERT_TRUE(raise_window(x_, one));
  x_.click(one_cancel->center());
  wait(*app, [&](const ProbeDump &p) { return browse_shell(p, title_1) == nullptr; }, "the window of a.c 1.1 closed");
  group_restored(*app);
  d = now(*app);
  for (const ProbeWidget &w : d.widgets())
    EXPECT_TRUE(w.path.size() != 1 || w.get("title").rfind("Group: (", 0) != 0) << w.get("title");
  daemons_back();
}

// With QUARN_EDITOR the editor gets the copy, the file name and the version
// text, three arguments whatever they hold; the copy stays for it and no
// browse window opens.
TEST_F(ActivityBrowse, TheEditorGetsTheCopyNameAndVersion)
{
  ASSERT_NO_FATAL_FAILURE(start_with_files());
  const std::string record = home_.path() + "/editor.record";
  const std::string editor = home_.path() + "/editor";
  // It also notes which of the descriptors 3 to 9 it holds (the shell
  // keeps its script above them).
  write_file(editor,
             "#!/bin/sh\nopen=''\nfor f in 3 4 5 6 7 8 9; do [ -e /proc/$$/fd/$f ] && open=\"$open $f\"; done\n"
             "{ echo \"fds:$open\"; echo $#; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; cat \"$1\"; } > '" +
                 record + ".tmp'\nmv '" + record + ".tmp' '" + record + "'\n",
             0755);
  env_.set("QUARN_EDITOR", editor);
  auto app = start();
  up(*app);
  open_panel(*app, names_[0]);
  double_click_row(*app, {"1.2", " a.c"});
  ASSERT_TRUE(qntest::wait_until([&] { return qntest::file_exists(record); }, 60000)) << app->err();
  const std::string copy = copy_path(*app, "a.c");
  EXPECT_EQ(read_file(record), "fds:\n3\n[" + copy + "]\n[a.c]\n[1.2 ]\none\ntwo $shell `chars`\n");
  EXPECT_TRUE(qntest::file_exists(copy));
  EXPECT_EQ(dismiss_log(*app), "DEBUG LOG:  a.c");
  ProbeDump d = now(*app);
  for (const ProbeWidget &w : d.widgets())
    EXPECT_TRUE(w.path.size() != 1 || w.get("title").rfind("Group: (", 0) != 0) << w.get("title");
  daemons_back();
  group_restored(*app);
}

// A fetch that fails (a version the store does not hold; no daemon to
// lend): the notice naming the file, then the Error Log with the agent's
// log; the group is restored and the daemon given back.
TEST_F(ActivityBrowse, AFailedFetchShowsTheLogAndRestoresTheGroup)
{
  ASSERT_NO_FATAL_FAILURE(start_with_files());
  append("CHECK-IN\tdora\t1.7\tOpen\t2099/01/02,00:00:00\tsrc\ta.c\t" + std::to_string(a_id_) + "\n");
  auto app = start();
  up(*app);
  open_panel(*app, names_[0]);
  const std::string msg = "An error occurred during Browse of: a.c.\nPress continue to display the error dialog.";

  double_click_row(*app, {"1.7", " a.c"});
  ProbeDump d = wait(*app, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the failure notice", 60000);
  EXPECT_EQ(shown_notice(d), msg) << app->out();
  answer_notice(*app);
  EXPECT_EQ(dismiss_log(*app), "ERROR LOG:  a.c");
  EXPECT_FALSE(qntest::file_exists(copy_path(*app, "a.c")));
  daemons_back();
  group_restored(*app);

  // Every daemon of the pool lent elsewhere: the agent has none.
  std::vector<std::unique_ptr<qntest::WireClient>> holders;
  ASSERT_NO_FATAL_FAILURE(borrow_all(holders));
  ASSERT_EQ(holders.size(), pool_);
  double_click_row(*app, {"1.2", " a.c"});
  d = wait(*app, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the failure notice", 90000);
  EXPECT_EQ(shown_notice(d), msg);
  answer_notice(*app);
  d = wait(*app, [](const ProbeDump &p) { return p.named("ErrorText") != nullptr && p.named("ErrorText")->viewable(); },
           "the Error Log");
  EXPECT_NE(d.named("ErrorText")->get("value").find("No Vcs Daemon Connection"), std::string::npos)
      << d.named("ErrorText")->get("value");
  dismiss_log(*app);
  holders.clear();
  daemons_back();
  group_restored(*app);

  // The window manager's close of the panel takes its browse window too.
  double_click_row(*app, {"1.2", " a.c"});
  const std::string title = "Group: (src) File: (a.c) -- 1.2 ";
  wait(*app, [&](const ProbeDump &p) { return browse_shell(p, title) != nullptr; }, "the browse window");
  dismiss_log(*app);
  d = now(*app);
  x_.wm_close(std::stoul(panel_shell(d)->get("win"), nullptr, 16));
  wait(*app, [&](const ProbeDump &p) {
    return !panel_up(p) && browse_shell(p, title) == nullptr && main_shell(p)->num("busy") == 0;
  }, "the panel and its browse window closed");
  daemons_back();
}

// ---- browsing in remote mode

// The program on 10.77.0.2, its servers and agent on 10.77.0.1; a.c checked
// in at 1.2 for issue 1. The program's temporary directory is not the
// agent's.
class ActivityBrowseRemote : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (!remote_.unavailable().empty())
      GTEST_SKIP() << remote_.unavailable();
    ASSERT_TRUE(x_.ok()) << x_.error();
    qntest::ServerRig &rig = remote_.rig;
    const std::string issues = rig.group("++ISSUES++");
    write_file(issues + "/Tables/Attributes",
               "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Closed\nONE_OF_MANY\tPriority\tLow,High\n");
    rig.u.use_here(rig.universe);
    ASSERT_EQ(qn_dir_prep(), 0);
    char name[QN_ISSUENAME_SIZE];
    make_issuename_string(name, 1, "++ISSUES++");
    issue_ = name;
    write_file(issues + "/Info/" + issue_, plain_issue_info(1));
    write_file(issues + "/Latest/" + issue_ + ".1", "problem\n");
    write_file(issues + "/Latest/" + issue_ + ".2", "solution\n");
    fs::create_directories(issues + "/Activity");
    const std::string src = rig.group("src");
    write_file(src + "/Tables/Attributes", "TEXT_FIELD\tOwner\t40\n");
    for (const char *area : {"/Archive/SCCS", "/Archive/BINARY"})
      fs::create_directories(src + area);
    rig.env.set("QUARN_VCSD_STARTUP", "2");
    gui_tmp_ = rig.u.root() + "/gui_tmp";
    work_ = rig.u.root() + "/work";
    for (const std::string &dir : {gui_tmp_, work_})
      fs::create_directories(dir);
    ASSERT_TRUE(remote_.start({{"pat", "s3cret-Pw", "devs"}}));

    write_file(work_ + "/a.c", "one\n", 0644);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-c", "intro", "-f", "a.c", "-g", "src"},
          std::vector<std::string>{"-c", "co", "-f", "a.c", "-g", "src", "-t", "t"}}) {
      qntest::RunResult r = quarn(args);
      ASSERT_EQ(r.status, 0) << r.err;
    }
    write_file(work_ + "/a.c", "one\ntwo\n", 0644);
    qntest::RunResult r = quarn({"-c", "ci", "-f", "a.c", "-g", "src", "-t", "fixed", "-i", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(read_file(issues + "/Activity/" + issue_).find("\tsrc\ta.c\t"), std::string::npos);

    env_ = remote_.gui_env(home_.path());
    env_.set("QUARN_TMP", gui_tmp_);
  }

  void TearDown() override
  {
    if (HasFailure() && x_.ok())
      x_.screenshot(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  qntest::RunResult quarn(const std::vector<std::string> &args)
  {
    std::vector<std::string> argv{bin("quarn")};
    argv.insert(argv.end(), args.begin(), args.end());
    return qntest::run(argv, remote_.rig.env, 60000, "", work_);
  }

  ProbeDump wait(GuiApp &app, const std::function<bool(const ProbeDump &)> &until, const std::string &what)
  {
    ProbeDump d;
    EXPECT_TRUE(app.wait_for(until, &d, 30000)) << what << "\n" << app.err() << "\n" << d.text();
    return d;
  }

  // Files whose names hold the part, anywhere under the directory.
  static std::vector<std::string> files_with(const std::string &root, const std::string &part)
  {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->path().filename().string().find(part) != std::string::npos)
        found.push_back(it->path().string());
    return found;
  }

  // Logs the program in, opens the issue's window and its Activity panel
  // and double-clicks the panel's one row.
  void browse_first_row(GuiApp &app)
  {
    ProbeDump d;
    ASSERT_NO_FATAL_FAILURE(qntest::remote_gui_login(x_, app, remote_, "pat", "s3cret-Pw", &d));
    d = wait(app, [](const ProbeDump &p) {
      const ProbeWidget *l = p.at({"MainList", "XmList"});
      return main_window_up(p) && l != nullptr && l->list("items").size() == 1;
    }, "the main list");

    // The issue's window, then its Activity panel.
    x_.click(d.all_named("Label136")[0]->center());
    Point row = row_center(d.at({"MainList", "XmList"}), 1);
    x_.click(row);
    x_.click(row);
    d = wait(app, [&](const ProbeDump &p) {
      for (const ProbeWidget &w : p.widgets())
        if (w.path.size() == 1 && w.get("title") == "Issue " + issue_ && w.viewable())
          return p.named("Activity") != nullptr && p.named("Activity")->viewable();
      return false;
    }, "the issue window");
    const unsigned long issue_win = [&] {
      for (const ProbeWidget &w : d.widgets())
        if (w.path.size() == 1 && w.get("title") == "Issue " + issue_)
          return std::stoul(w.get("win"), nullptr, 16);
      return 0ul;
    }();
    x_.move_window(issue_win, 560, 0);
    long last = -1;
    d = wait(app, [&](const ProbeDump &p) {
      const ProbeWidget *b = p.named("Activity");
      const bool steady = b != nullptr && b->num("x") == last && last >= 560;
      last = b != nullptr ? b->num("x") : -1;
      return steady;
    }, "the issue window in place");
    x_.click(d.named("Activity")->center());
    x_.click(d.named("Activity")->center());
    d = wait(app, [](const ProbeDump &p) {
      const ProbeWidget *form = p.named("ActivityForm");
      const ProbeWidget *l = p.at({"ActivityText", "XmList"});
      return form != nullptr && form->viewable() && l != nullptr && l->list("items").size() == 1;
    }, "the Activity panel");
    x_.move_window(std::stoul(d.parent(d.named("ActivityForm"))->get("win"), nullptr, 16), 0, 380);
    last = -1;
    d = wait(app, [&](const ProbeDump &p) {
      const ProbeWidget *f = p.named("ActivityForm");
      const bool steady = f != nullptr && f->num("y") == last && last >= 380;
      last = f != nullptr ? f->num("y") : -1;
      return steady;
    }, "the panel in place");
    x_.click(d.at({"ActivityForm", "Sort By:"})->center());
    row = row_center(d.at({"ActivityText", "XmList"}), 1);
    x_.click(row);
    wait(app, [](const ProbeDump &p) { return p.at({"ActivityText", "XmList"})->get("selected") == "1"; },
         "the row selected");
    x_.click(row);
    x_.click(row);
  }

  RemoteUniverse remote_;
  GuiDisplay x_{GuiDisplay::WithWm, "1280x1024x24"};
  TempDir home_{"qnhome"};
  Env env_;
  std::string issue_, gui_tmp_, work_;
};

// The editor gets a local copy (made with the "BRWSE" prefix) of the
// version the agent fetched on its host, and the agent's copy is removed.
TEST_F(ActivityBrowseRemote, TheEditorGetsALocalCopy)
{
  const std::string record = home_.path() + "/editor.record";
  const std::string editor = home_.path() + "/editor";
  write_file(editor,
             "#!/bin/sh\n{ echo $#; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; cat \"$1\"; } > '" + record +
                 ".tmp'\nmv '" + record + ".tmp' '" + record + "'\n",
             0755);
  env_.set("QUARN_EDITOR", editor);
  env_.set("TMPDIR", home_.path());
  auto app = std::make_unique<GuiApp>(x_, std::vector<std::string>{bin("Issues"), "-remote", "-debug"}, env_,
                                      home_.path());
  ASSERT_NO_FATAL_FAILURE(browse_first_row(*app));
  ASSERT_TRUE(qntest::wait_until([&] { return qntest::file_exists(record); }, 60000)) << app->err();
  const std::string rec = read_file(record);
  const size_t open = rec.find('['), close = rec.find(']');
  ASSERT_NE(close, std::string::npos) << rec;
  const std::string local = rec.substr(open + 1, close - open - 1);
  EXPECT_EQ(rec, "3\n[" + local + "]\n[a.c]\n[1.2 ]\none\ntwo\n");
  EXPECT_EQ(fs::path(local).filename().string().rfind("BRWSE", 0), 0u) << local;
  EXPECT_TRUE(qntest::file_exists(local));
  fs::remove(local);
  // No copy of the agent's is left on its host.
  const std::string pid_part = "a.c#";
  EXPECT_EQ(files_with(remote_.rig.u.root(), pid_part), std::vector<std::string>{});
  EXPECT_EQ(files_with(gui_tmp_, pid_part), std::vector<std::string>{});
  app->stop();
}

// Without an editor the browse window shows the version, read through the
// agent, and the agent's copy is removed on its host.
TEST_F(ActivityBrowseRemote, TheBrowseWindowReadsTheAgentsCopy)
{
  auto app = std::make_unique<GuiApp>(x_, std::vector<std::string>{bin("Issues"), "-remote", "-debug"}, env_,
                                      home_.path());
  ASSERT_NO_FATAL_FAILURE(browse_first_row(*app));
  const std::string title = "Group: (src) File: (a.c) -- 1.2 ";
  ProbeDump d = wait(*app, [&](const ProbeDump &p) {
    for (const ProbeWidget &w : p.widgets())
      if (w.path.size() == 1 && w.get("title") == title && w.viewable())
        return true;
    return false;
  }, "the browse window");
  const ProbeWidget *shell = nullptr;
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() == 1 && w.get("title") == title && w.viewable())
      shell = &w;
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(shell->get("icon"), "a.c");
  // The text of that window ("Browse" form).
  std::string text = "<none>";
  bool in = false;
  for (const ProbeWidget &w : d.widgets()) {
    if (w.path.size() == 1)
      in = &w == shell;
    if (in && w.name() == "Text" && w.has("value"))
      text = w.get("value");
  }
  EXPECT_EQ(text, "one\ntwo\n");
  EXPECT_EQ(files_with(remote_.rig.u.root(), "a.c#"), std::vector<std::string>{});
  app->stop();
}

} // namespace
