// The issue window of the real Issues program against the real login
// manager, central server, server_kid and issues_kid, under mwm: opening an
// issue for review, composing a new one, the cache that reuses closed
// windows, the controls of each state, the PRELOAD script and the window's
// complaint when another client changes its issue. State through the probe,
// input by XTest.
//
// The universe: "++ISSUES++" with four issues (1 has an Activity file, 2 an
// Objects file, 3 no Latest panes, 4 panes of 1 MB), enough attributes for
// the attribute panel to scroll, the two templates; "++ISSUES++.foo" with
// one issue and a template that cannot be read.
#include "issue_window_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "bell_watch.h"
#include "command_log.h"
#include "issue_sections.h"
#include "qn_dirs.h"
#include "qn_fmt.h"
#include "qn_group_kinds.h"
#include "qn_perform.h"
#include "qn_sum_types.h"
#include "qn_time.h"
#include "vcsd_borrow.h"

namespace {

using namespace issuesgui;
using qntest::Point;
using qntest::read_file;
using qntest::TempDir;
using qntest::write_file;
namespace fs = std::filesystem;

const int Fields = 30;

std::string attributes()
{
  std::string a = "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Closed\nONE_OF_MANY\tPriority\tLow,High\n";
  for (int i = 1; i <= Fields; i++)
    a += "TEXT_FIELD\tField" + std::to_string(i) + "\t20\n";
  return a;
}

// A text whose lines are longer than 80 columns and hold tabs.
std::string long_lines(const std::string &word)
{
  std::string line;
  for (int i = 0; i < 30; i++)
    line += word + (i % 7 == 6 ? "\t" : " ");
  return line + "\n" + line + "\nshort\n";
}

std::string reflowed(const std::string &text)
{
  char *r = qn_fmt(text.c_str(), 80, 8, 202, QN_FMT_MEMORY);
  std::string out = r != nullptr ? r : "";
  free(r);
  return out;
}

int windows_titled(const ProbeDump &d, const std::string &title)
{
  int n = 0;
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() == 1 && w.get("title") == title)
      n++;
  return n;
}

// Where the tests put issue windows: right of the main window.
const int Beside = 560;

class IssueWindow : public ::testing::Test {
 protected:
  void SetUp() override
  {
    setenv("QUARN_UNIVERSE_DIR", rig_.universe.c_str(), 1);
    setenv("QUARN_HOME", rig_.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", rig_.u.license.c_str(), 1);
    setenv("QUARN_TMP", rig_.u.tmp.c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    group_ = rig_.group("++ISSUES++");
    foo_ = rig_.group("++ISSUES++.foo");
    for (const std::string &g : {group_, foo_})
      write_file(g + "/Tables/Attributes", attributes());
    for (int n = 1; n <= 4; n++) {
      char name[QN_ISSUENAME_SIZE];
      make_issuename_string(name, n, "++ISSUES++");
      names_.push_back(name);
      write_file(group_ + "/Info/" + name, plain_issue_info(n));
    }
    pane1_ = long_lines("problem");
    pane2_ = "a solution\twith a tab\n";
    for (int n : {0, 1}) {
      write_file(group_ + "/Latest/" + names_[n] + ".1", pane1_);
      write_file(group_ + "/Latest/" + names_[n] + ".2", pane2_);
    }
    const std::string big(1 << 20, 'x');
    write_file(group_ + "/Latest/" + names_[3] + ".1", big);
    write_file(group_ + "/Latest/" + names_[3] + ".2", big);
    fs::create_directories(group_ + "/Activity");
    fs::create_directories(group_ + "/Objects");
    write_file(group_ + "/Activity/" + names_[0], "activity\n");
    write_file(group_ + "/Objects/" + names_[1], "objects\n");
    problem_template_ = long_lines("template");
    write_file(group_ + "/Tables/Problem_template", problem_template_);
    write_file(group_ + "/Tables/Solution_template", "fill\tin\n");

    char foo_name[QN_ISSUENAME_SIZE];
    make_issuename_string(foo_name, 1, "++ISSUES++.foo");
    foo_issue_ = foo_name;
    write_file(foo_ + "/Info/" + foo_issue_, plain_issue_info(1));
    write_file(foo_ + "/Latest/" + foo_issue_ + ".1", "foo problem\n");
    write_file(foo_ + "/Latest/" + foo_issue_ + ".2", "foo solution\n");
    write_file(foo_ + "/Tables/Problem_template", "foo template\n");
    // A template that is there but cannot be read.
    fs::create_directories(foo_ + "/Tables/Solution_template");

    rig_.server_options = {"-debug"};
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
  }

  void start_servers() { start_rig_servers(rig_, x_, home_.path(), &env_); }

  std::unique_ptr<GuiApp> start(std::vector<std::string> args = {}, const Env *env = nullptr)
  {
    args.insert(args.begin(), {bin("Issues"), "-universe", rig_.universe, "-debug"});
    auto app = std::make_unique<GuiApp>(x_, args, env != nullptr ? *env : env_, home_.path());
    EXPECT_TRUE(app->start());
    return app;
  }

  ProbeDump up(GuiApp &app, size_t rows = 4)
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

  ProbeDump wait(GuiApp &app, const std::function<bool(const ProbeDump &)> &until, const std::string &what)
  {
    return probe_wait(app, until, what);
  }

  // Two clicks on the issue's row of the main window, focused first.
  void double_click(GuiApp &app, const std::string &name) { double_click_issue(x_, app, name); }

  // Moves the titled window beside the main window (issue windows come up
  // over it) and waits until it stands there.
  ProbeDump place(GuiApp &app, const std::string &title, int at_x = Beside)
  {
    return place_window(x_, app, title, at_x, 20000);
  }

  ProbeDump open_issue(GuiApp &app, const std::string &name)
  {
    double_click(app, name);
    wait(app, [&](const ProbeDump &p) { return window_shown(p, "Issue " + name); }, "opening " + name);
    return place(app, "Issue " + name);
  }

  ProbeDump new_issue_window(GuiApp &app)
  {
    new_issue(app);
    wait(app, [](const ProbeDump &p) { return window_shown(p, "New Issue..."); }, "New Issue");
    return place(app, "New Issue...");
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

  // New Issue from the File menu.
  void new_issue(GuiApp &app)
  {
    ProbeDump d = now(app);
    x_.click(d.all_named("Label136")[0]->center());
    x_.click(d.named("File")->center());
    d = wait(app, [](const ProbeDump &p) { return p.at({"FilePulldown", "New Issue..."}) != nullptr &&
                                                   p.at({"FilePulldown", "New Issue..."})->viewable(); },
             "the File menu");
    x_.click(d.at({"FilePulldown", "New Issue..."})->center());
  }

  // Answers the notice that is up with its only button.
  // (once the window manager has put it in its place).
  void answer_notice(GuiApp &app) { issuesgui::answer_notice(x_, app, 20000); }

  // Everything sent before has been handled once the window's Help button,
  // clicked now, has opened its help window (input reaches the program in
  // order); the help window is closed again, out of the way.
  void settle(GuiApp &app, const IssueWindowWidgets &w)
  {
    auto help_windows = [](const ProbeDump &p) {
      std::vector<std::string> wins;
      for (const ProbeWidget *f : p.all_named("HelpForm"))
        if (f->viewable() && p.parent(f) != nullptr)
          wins.push_back(p.parent(f)->get("win"));
      return wins;
    };
    const size_t before = help_windows(now(app)).size();
    // A window placed partly off the screen: its Help is out of reach and
    // the press only raises the window.
    const ProbeWidget *help = w.named("Help");
    if (help != nullptr && (help->center().x >= 1280 || help->center().y >= 1024)) {
      press(w, "Help");
      return;
    }
    press(w, "Help");
    ProbeDump d = wait(app, [&](const ProbeDump &p) { return help_windows(p).size() > before; }, "the help window");
    EXPECT_GT(help_windows(d).size(), before) << w.named("Help")->path_text() << " " << w.named("Help")->get("x")
                                              << "," << w.named("Help")->get("y") << " "
                                              << w.named("Help")->get("viewable");
    for (const std::string &win : help_windows(d))
      x_.wm_close(std::stoul(win, nullptr, 16));
    wait(app, [&](const ProbeDump &p) { return p.all_named("HelpForm").empty(); }, "the help window closed");
  }

  std::string server_out() { return rig_.server().out() + rig_.server().err(); }

  qntest::ServerRig rig_;
  // An issue window is taller than 768 pixels.
  GuiDisplay x_{GuiDisplay::WithWm, "1280x1024x24"};
  TempDir home_{"qnhome"};
  Env env_;
  std::string group_, foo_, foo_issue_;
  std::vector<std::string> names_;
  std::string pane1_, pane2_, problem_template_;
};

// A row opens its issue for review, in a window whose tree and controls
// are those of review; opening it again raises it and fetches nothing; a
// closed window (Cancel, Escape, the window manager's close) is the one
// the next issue gets, with its panel.
TEST_F(IssueWindow, ReviewWindowAndItsReuse)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  up(*app);
  const std::string first = "Issue " + names_[0];
  ProbeDump d = open_issue(*app, names_[0]);
  IssueWindowWidgets w = window_titled(d, first);
  ASSERT_NE(w.shell, nullptr) << d.text();
  EXPECT_EQ(w.shell->get("icon"), names_[0]);
  EXPECT_NE(w.named("IssueForm"), nullptr);
  EXPECT_TRUE(w.managed("s_edit"));
  EXPECT_EQ(w.sensitive("s_edit"), 1);
  EXPECT_EQ(w.named("Review")->num("set"), 1);
  EXPECT_EQ(w.named("Modify")->num("set"), 0);
  EXPECT_EQ(w.sensitive("Print"), 1);
  for (const char *b : {"Ok", "Apply", "Reset"})
    EXPECT_EQ(w.sensitive(b), 0) << b;
  EXPECT_EQ(w.sensitive("Cancel"), 1);
  EXPECT_FALSE(w.managed("No modifications permitted"));
  EXPECT_FALSE(w.managed("This form has been modified recently"));
  // Issue 1 has an Activity file and no Objects file.
  EXPECT_TRUE(w.managed("Activity"));
  EXPECT_EQ(w.named("Activity")->get("label"), "Activity...");
  EXPECT_FALSE(w.managed("Objects"));
  EXPECT_EQ(w.named("apply")->get("class"), "XmEqualSpaceRow");
  EXPECT_EQ(w.children("apply"), (std::vector<std::string>{"Ok", "Apply", "Reset", "Cancel", "Help"}));
  ASSERT_NE(w.named("FormPane"), nullptr);
  ASSERT_NE(w.named("FormWorkArea"), nullptr);
  const size_t panel_children = w.children("WorkForm").size();
  // A caption and an input per attribute.
  EXPECT_GE(panel_children, static_cast<size_t>(2 * (Fields + 3))) << d.text();
  EXPECT_EQ(w.named("Text1")->get("value"), reflowed(pane1_));
  EXPECT_EQ(w.named("Text2")->get("value"), reflowed(pane2_));
  EXPECT_NE(w.named("Text1")->get("value"), pane1_);
  EXPECT_EQ(w.named("Text1")->num("editable"), 0);
  const std::string shell_win = w.shell->get("win");

  // Again: the same window, no fetch at the server.
  const size_t fetches = occurrences(server_out(), "for [1128]");
  EXPECT_GT(fetches, 0u);
  double_click(*app, names_[0]);
  settle(*app, w);
  d = now(*app);
  EXPECT_TRUE(window_shown(d, first));
  EXPECT_EQ(windows_titled(d, first), 1);
  EXPECT_EQ(occurrences(server_out(), "for [1128]"), fetches);

  // Cancel, then issue 2 in the same window, with Objects beside Attach.
  press(window_titled(d, first), "Cancel");
  d = wait(*app, [&](const ProbeDump &p) { return !window_shown(p, first); }, "Cancel");
  d = open_issue(*app, names_[1]);
  w = window_titled(d, "Issue " + names_[1]);
  ASSERT_NE(w.shell, nullptr);
  EXPECT_EQ(w.shell->get("win"), shell_win);
  EXPECT_EQ(d.all_named("IssueForm").size(), 1u);
  EXPECT_EQ(w.children("WorkForm").size(), panel_children);
  EXPECT_FALSE(w.managed("Activity"));
  EXPECT_TRUE(w.managed("Objects"));
  const ProbeWidget *objects = w.named("Objects"), *attach = w.named("Attach");
  EXPECT_EQ(objects->num("x") + objects->num("w") + 2 * objects->num("bw") + 10, attach->num("x"));
  EXPECT_EQ(w.named("Text1")->get("value"), reflowed(pane1_));

  // Escape, then the window manager's close; the same shell each time.
  press(w, "Text1");
  x_.key("Escape");
  d = wait(*app, [&](const ProbeDump &p) { return !window_shown(p, "Issue " + names_[1]); }, "Escape");
  d = open_issue(*app, names_[0]);
  w = window_titled(d, first);
  ASSERT_NE(w.shell, nullptr) << d.text();
  EXPECT_EQ(w.shell->get("win"), shell_win);
  EXPECT_TRUE(w.managed("Activity"));
  EXPECT_FALSE(w.managed("Objects"));
  x_.wm_close(std::stoul(shell_win, nullptr, 16));
  d = wait(*app, [&](const ProbeDump &p) { return !window_shown(p, first); }, "the window manager's close");
  d = open_issue(*app, names_[1]);
  EXPECT_EQ(window_titled(d, "Issue " + names_[1]).shell->get("win"), shell_win);
  EXPECT_EQ(d.all_named("IssueForm").size(), 1u);
  EXPECT_EQ(window_titled(d, "Issue " + names_[1]).children("WorkForm").size(), panel_children);
  app->stop();
}

// A closed window the next issue gets shows that issue as a window opened
// afresh, whatever was done in it before: its own values, each pane from
// its start with nothing selected, though the pane's text is the one it
// showed already (issues 1 and 2 have the same panes, other titles); so
// does the same issue opened again after it was closed.
TEST_F(IssueWindow, AReusedWindowShowsItsIssueAsOpenedAfresh)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  up(*app);
  ProbeDump d = open_issue(*app, names_[0]);
  IssueWindowWidgets w = window_titled(d, "Issue " + names_[0]);
  ASSERT_NE(w.shell, nullptr) << d.text();
  EXPECT_EQ(w.named("Title")->get("value"), "title of 1");
  const std::string shell_win = w.shell->get("win");

  // A click into each pane moves its insertion point, a drag in the first
  // selects.
  auto scribble = [&](IssueWindowWidgets &win) {
    press(win, "Text2");
    const ProbeWidget *t1 = win.named("Text1");
    const Point from{static_cast<int>(t1->num("x")) + 12, static_cast<int>(t1->num("y")) + 8};
    x_.move(from);
    x_.button(1, true);
    x_.move(Point{from.x + 150, from.y + 20});
    x_.button(1, false);
    return wait(*app, [&](const ProbeDump &p) {
      const IssueWindowWidgets now_w = window_titled(p, win.shell->get("title"));
      const ProbeWidget *a = now_w.named("Text1"), *b = now_w.named("Text2");
      return a != nullptr && b != nullptr && a->num("selto") > a->num("selfrom") && b->num("insert") > 0;
    }, "the panes' cursors moved and text selected");
  };
  scribble(w);

  auto shown_afresh = [&](const IssueWindowWidgets &win, int n) {
    EXPECT_EQ(win.named("Title")->get("value"), "title of " + std::to_string(n));
    for (const char *pane : {"Text1", "Text2"}) {
      const ProbeWidget *t = win.named(pane);
      ASSERT_NE(t, nullptr) << pane;
      EXPECT_EQ(t->get("value"), reflowed(pane == std::string("Text1") ? pane1_ : pane2_)) << pane;
      EXPECT_EQ(t->num("insert"), 0) << pane;
      EXPECT_EQ(t->num("selfrom"), t->num("selto")) << pane;
    }
  };
  // Closed, then given to issue 2; scribbled in, closed and opened again.
  for (const std::string &closed : {names_[0], names_[1]}) {
    SCOPED_TRACE("after closing " + closed);
    if (closed != names_[0])
      scribble(w);
    press(w, "Cancel");
    wait(*app, [&](const ProbeDump &p) { return !window_shown(p, "Issue " + closed); }, "Cancel");
    d = open_issue(*app, names_[1]);
    w = window_titled(d, "Issue " + names_[1]);
    ASSERT_NE(w.shell, nullptr) << d.text();
    EXPECT_EQ(w.shell->get("win"), shell_win);
    shown_afresh(w, 2);
  }
  app->stop();
}

// An issue without its Latest panes: the notice, and no window. Panes of
// 1 MB open like any others.
TEST_F(IssueWindow, MissingAndLargePanes)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  up(*app);
  double_click(*app, names_[2]);
  ProbeDump d = wait(*app, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the notice");
  EXPECT_EQ(shown_notice(d), "Failure reading \"latest\" files for Issue [" + names_[2] +
                                "].\n\nPlease contact your local Quarn administrator.\n");
  EXPECT_EQ(windows_titled(d, "Issue " + names_[2]), 0);
  answer_notice(*app);
  d = now(*app);
  EXPECT_EQ(windows_titled(d, "Issue " + names_[2]), 0);

  d = open_issue(*app, names_[3]);
  IssueWindowWidgets w = window_titled(d, "Issue " + names_[3]);
  ASSERT_NE(w.shell, nullptr) << d.text();
  EXPECT_GE(w.named("Text1")->get("value").size(), static_cast<size_t>(1 << 20));
  EXPECT_GE(w.named("Text2")->get("value").size(), static_cast<size_t>(1 << 20));
  app->stop();
}

// Without Issue_modify, or when the Permissions keep the issue in its
// state, the window says so instead of offering Review/Modify.
TEST_F(IssueWindow, NoModificationsPermitted)
{
  struct Case {
    const char *name;
    std::string access_list, permissions;
    bool permitted;
  };
  const Case cases[] = {
      {"allowed", "", "", true},
      {"no Issue_modify", "Issue_modify\tnobody_else\n", "", false},
      {"the state cannot be left", "",
       "New\tNew\tnobody_else\nNew\tOpen\tnobody_else\nNew\tClosed\tnobody_else\n", false},
      {"one way out of the state", "", "New\tNew\tnobody_else\nNew\tOpen\tnobody_else\nNew\tClosed\t*\n", true},
  };
  ASSERT_NO_FATAL_FAILURE(start_servers());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(group_ + "/Tables/Access_list", c.access_list);
    write_file(group_ + "/Tables/Permissions", c.permissions);
    auto app = start();
    up(*app);
    ProbeDump d = open_issue(*app, names_[0]);
    IssueWindowWidgets w = window_titled(d, "Issue " + names_[0]);
    ASSERT_NE(w.shell, nullptr) << d.text();
    EXPECT_EQ(w.managed("s_edit"), c.permitted);
    EXPECT_EQ(w.managed("No modifications permitted"), !c.permitted);
    if (!c.permitted)
      EXPECT_NE(app->out().find("display_old_issue: This user not permitted to modify\n   'Issue " + names_[0] +
                                "'.\n"),
                std::string::npos)
          << app->out();
    app->stop();
  }
}

// With ignoreEscape Escape leaves the window open.
TEST_F(IssueWindow, IgnoreEscape)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start({"-xrm", "*ignoreEscape: True"});
  up(*app);
  ProbeDump d = open_issue(*app, names_[0]);
  IssueWindowWidgets w = window_titled(d, "Issue " + names_[0]);
  ASSERT_NE(w.shell, nullptr) << d.text();
  press(w, "Text1");
  x_.key("Escape");
  settle(*app, w);
  d = now(*app);
  EXPECT_TRUE(window_shown(d, "Issue " + names_[0]));
  press(window_titled(d, "Issue " + names_[0]), "Cancel");
  wait(*app, [&](const ProbeDump &p) { return !window_shown(p, "Issue " + names_[0]); }, "Cancel");
  app->stop();
}

// New Issue: the window's controls, the templates, the other windows held
// back, one edit at a time, Cancel without a question, and a reused
// window scrolled back to the panel's start.
TEST_F(IssueWindow, ComposingANewIssue)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  up(*app);
  ProbeDump d = open_issue(*app, names_[0]);
  const std::string review = "Issue " + names_[0];

  d = new_issue_window(*app);
  IssueWindowWidgets w = window_titled(d, "New Issue...");
  ASSERT_NE(w.shell, nullptr) << d.text();
  EXPECT_EQ(w.shell->get("icon"), "New");
  EXPECT_TRUE(w.managed("s_edit"));
  EXPECT_FALSE(w.managed("No modifications permitted"));
  EXPECT_EQ(w.named("Modify")->num("set"), 1);
  EXPECT_EQ(w.named("Review")->num("set"), 0);
  EXPECT_EQ(w.sensitive("Modify"), 0);
  EXPECT_EQ(w.sensitive("Review"), 0);
  for (const char *b : {"Ok", "Apply", "Reset", "Attach"})
    EXPECT_EQ(w.sensitive(b), 1) << b;
  EXPECT_EQ(w.sensitive("Print"), 0);
  EXPECT_FALSE(w.managed("Activity"));
  EXPECT_FALSE(w.managed("Objects"));
  EXPECT_EQ(w.named("Text1")->get("value"), reflowed(problem_template_));
  EXPECT_NE(w.named("Text1")->get("value"), problem_template_);
  EXPECT_EQ(w.named("Text2")->get("value"), reflowed("fill\tin\n"));
  IssueWindowWidgets other = window_titled(d, review);
  EXPECT_EQ(other.sensitive("s_edit"), 0);
  EXPECT_EQ(other.sensitive("Attach"), 0);

  // A second one is refused.
  new_issue(*app);
  d = wait(*app, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the refusal");
  EXPECT_EQ(shown_notice(d),
            "Sorry, but I won't let you do that\nuntil you finish the form you are already\nworking on.  Try again later.");
  answer_notice(*app);
  d = now(*app);
  EXPECT_EQ(windows_titled(d, "New Issue..."), 1);

  // Cancel: gone at once, the other window free again.
  press(window_titled(d, "New Issue..."), "Cancel");
  d = wait(*app, [](const ProbeDump &p) { return !window_shown(p, "New Issue..."); }, "Cancel");
  EXPECT_TRUE(shown_notice(d).empty());
  EXPECT_EQ(window_titled(d, review).sensitive("s_edit"), 1);
  EXPECT_EQ(window_titled(d, review).sensitive("Attach"), 1);

  // The review window scrolled down and closed: the next new issue gets it
  // back at the panel's start.
  w = window_titled(d, review);
  ASSERT_NE(w.shell, nullptr) << d.text();
  const ProbeWidget *bar = w.named("VertScrollBar");
  ASSERT_NE(bar, nullptr) << d.text();
  ASSERT_GT(bar->num("sbmax") - bar->num("sbmin"), bar->num("h")) << "the panel does not scroll";
  press(w, "FormWorkArea");
  x_.click(Point{bar->center().x, static_cast<int>(bar->num("y") + bar->num("h")) - 25});
  d = wait(*app, [&](const ProbeDump &p) {
    const ProbeWidget *b = window_titled(p, review).named("VertScrollBar");
    return b != nullptr && b->num("sbvalue") > b->num("sbmin");
  }, "scrolled down");
  const std::string win = window_titled(d, review).shell->get("win");
  press(window_titled(d, review), "Cancel");
  wait(*app, [&](const ProbeDump &p) { return !window_shown(p, review); }, "Cancel");
  d = new_issue_window(*app);
  w = window_titled(d, "New Issue...");
  ASSERT_NE(w.shell, nullptr) << d.text();
  EXPECT_EQ(w.shell->get("win"), win);
  EXPECT_EQ(w.named("VertScrollBar")->num("sbvalue"), w.named("VertScrollBar")->num("sbmin"));
  EXPECT_FALSE(w.managed("Activity"));
  EXPECT_TRUE(w.managed("s_edit"));
  const size_t hsb = app->out().find("Setting hsb");
  EXPECT_NE(hsb, std::string::npos) << app->out();
  EXPECT_NE(app->out().find("Setting vsb", hsb), std::string::npos) << app->out();
  app->stop();
}

// Another issues group: its forms are addressed by the group's name, and a
// template that cannot be read leaves its pane empty.
TEST_F(IssueWindow, AnotherGroupsWindowAndAnUnreadableTemplate)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start({"-group", "foo"});
  up(*app, 1);
  ProbeDump d = open_issue(*app, foo_issue_);
  IssueWindowWidgets w = window_titled(d, "Issue " + foo_issue_);
  ASSERT_NE(w.shell, nullptr) << d.text();
  EXPECT_NE(w.named("IssueFormfoo"), nullptr) << d.text();
  EXPECT_EQ(w.named("IssueForm"), nullptr);
  EXPECT_EQ(w.named("Text1")->get("value"), "foo problem\n");
  d = new_issue_window(*app);
  w = window_titled(d, "New Issue...");
  ASSERT_NE(w.shell, nullptr) << d.text();
  EXPECT_EQ(w.named("Text1")->get("value"), "foo template\n");
  EXPECT_EQ(w.named("Text2")->get("value"), "");
  EXPECT_NE(app->err().find("create_new_issue(): Unable to read [" + foo_ + "/Tables/Solution_template].\n"),
            std::string::npos)
      << app->err();
  app->stop();
}

// OK hands a new issue to its submission (the window in flux, every window
// busy): while the agent works on it, the window manager's close, Cancel
// and a second OK or Apply do nothing; the window then closes by its own
// OK, with one issue submitted.
TEST_F(IssueWindow, AWindowInFluxIsNotClosed)
{
  const std::string hold = rig_.u.root() + "/hold";
  const std::string started = rig_.u.root() + "/started";
  const std::string script = rig_.u.root() + "/before.sh";
  write_file(script,
             "#!/bin/sh\ntouch '" + started + "'\n"
             "i=0; while [ -f '" + hold + "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\nexit 0\n",
             0755);
  write_file(group_ + "/Tables/Actions", "CREATE.APPLY\t" + script + "\tn/a\n");
  write_file(hold, "");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  up(*app);
  ProbeDump d = new_issue_window(*app);
  IssueWindowWidgets w = window_titled(d, "New Issue...");
  ASSERT_NE(w.shell, nullptr) << d.text();
  x_.click(w.named("Title")->center());
  x_.type("in flux");
  wait(
      *app,
      [](const ProbeDump &p) { return window_titled(p, "New Issue...").named("Title")->get("value") == "in flux"; },
      "the title typed");
  d = now(*app);
  w = window_titled(d, "New Issue...");
  press(w, "Ok");
  ASSERT_TRUE(qntest::wait_until([&] { return access(started.c_str(), F_OK) == 0; }, 30000)) << app->err();
  press(w, "Cancel");
  x_.wm_close(std::stoul(w.shell->get("win"), nullptr, 16));
  press(w, "Apply");
  press(w, "Ok");
  ProbeDump held = now(*app);
  EXPECT_TRUE(window_shown(held, "New Issue..."));
  EXPECT_EQ(window_titled(held, "New Issue...").shell->num("busy"), 1);
  unlink(hold.c_str());
  wait(*app, [](const ProbeDump &p) { return !window_shown(p, "New Issue..."); }, "closed by its OK");
  EXPECT_EQ(occurrences(app->out(), "introduce_new_issue: How about '"), 1u) << app->out();
  EXPECT_EQ(app->err().find("apply_issue_form: Huh"), std::string::npos) << app->err();
  app->stop();
}

// The PRELOAD script runs through the agent with the preset file and the
// group exported, quoted (the work directory's path holds a blank and a
// quote); the file is gone afterwards, whatever the script's result, and
// lines the item cannot take are passed over.
TEST_F(IssueWindow, PreloadScript)
{
  const std::string record = rig_.u.root() + "/preload.record";
  const std::string script = rig_.u.root() + "/preload.sh";
  write_file(script,
             "#!/bin/sh\n"
             "printf 'file=%s\\ngroup=%s\\n' \"$QUARN_PRELOAD\" \"$QUARN_GROUP\" >> '" + record + "'\n"
             "printf 'Title\\tpreset title\\nNoSuchLabel\\tx\\nno tab on this line\\nField1\\t' > \"$QUARN_PRELOAD\"\n"
             "head -c 10000 /dev/zero | tr '\\0' a >> \"$QUARN_PRELOAD\"\n"
             "echo >> \"$QUARN_PRELOAD\"\n"
             "exit $(cat '" + rig_.u.root() + "/preload.exit')\n",
             0755);
  write_file(group_ + "/Tables/Actions", "PRELOAD\t" + script + "\tn/a\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  const std::string tmp = rig_.u.root() + "/tmp dir's";
  fs::create_directories(tmp);
  Env e = env_;
  e.set("QUARN_TMP", tmp);
  for (const char *status : {"0", "3"}) {
    SCOPED_TRACE(std::string("exit ") + status);
    write_file(rig_.u.root() + "/preload.exit", std::string(status) + "\n");
    unlink(record.c_str());
    auto app = start({}, &e);
    up(*app);
    new_issue(*app);
    ProbeDump d = wait(*app, [](const ProbeDump &p) { return window_shown(p, "New Issue..."); }, "New Issue");
    const std::string seen = read_file(record);
    const std::regex line("file=(.*)\ngroup=(.*)\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(seen, m, line)) << seen;
    EXPECT_EQ(m[1].str().rfind(tmp + "/", 0), 0u) << m[1];
    EXPECT_NE(m[1].str().find("/QUARN_PRELOAD." + std::to_string(app->pid())), std::string::npos) << m[1];
    EXPECT_EQ(m[2].str(), "++ISSUES++");
    EXPECT_FALSE(fs::exists(m[1].str()));
    EXPECT_NE(app->out().find(std::string(" returned ") + status + "\n"), std::string::npos) << app->out();
    EXPECT_TRUE(window_titled(d, "New Issue...").managed("s_edit"));
    // After exit 0 the script's values preset the new issue, as the panel
    // shows; after a failure the fields are empty.
    IssueWindowWidgets w = window_titled(d, "New Issue...");
    ASSERT_NE(w.named("Title"), nullptr) << d.text();
    ASSERT_NE(w.named("Field1"), nullptr) << d.text();
    const bool preset = std::string(status) == "0";
    EXPECT_EQ(w.named("Title")->get("value"), preset ? "preset title" : "");
    EXPECT_EQ(w.named("Field1")->get("value"), preset ? std::string(10000, 'a') : "");
    app->stop();
  }
}

// A change another client makes to an open window's issue: the next list
// refresh makes the window complain and take away what no longer fits.
TEST_F(IssueWindow, AnotherClientsChangeMakesTheWindowComplain)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  // The issue's store, so that the command-line client can modify it.
  ASSERT_EQ(qn_set_group("++ISSUES++"), 0);
  ASSERT_EQ(qntest::join_server(rig_), "");
  create_log_file();
  int sock = vcs_daemon_connect();
  ASSERT_GT(sock, 0);
  const std::string src = rig_.u.root() + "/seed";
  write_file(src + "/" + names_[0], std::string("LATEST_VERSION\t1.1\n\n") + QN_PROBLEM_SEPARATOR + "\nfirst\n" +
                                        QN_SOLUTION_SEPARATOR + "\nnone\n");
  EXPECT_EQ(perform_intro(sock, 0, names_[0].c_str(), "", src.c_str(), 0, 0, ""), 0) << read_file(log_filename());
  vcs_daemon_disconnect(sock);
  unlink(log_filename());
  qntest::leave_server();

  auto app = start();
  up(*app);
  // Open and closed once, so that the complaining window is a reused one.
  ProbeDump d = open_issue(*app, names_[1]);
  press(window_titled(d, "Issue " + names_[1]), "Cancel");
  wait(*app, [&](const ProbeDump &p) { return !window_shown(p, "Issue " + names_[1]); }, "Cancel");
  d = open_issue(*app, names_[0]);
  const std::string title = "Issue " + names_[0];
  EXPECT_FALSE(window_titled(d, title).managed("This form has been modified recently"));

  const std::string stubs = rig_.u.root() + "/stubs";
  fs::create_directories(stubs);
  write_file(stubs + "/qn_issue_mod_mail", "#!/bin/sh\nexit 0\n", 0755);
  Env e = rig_.env;
  e.set("PATH", stubs + ":" + Env::inherit().get("PATH"));
  const std::string work = rig_.u.root() + "/work";
  fs::create_directories(work);
  qntest::RunResult r =
      qntest::run({bin("quarn"), "-c", "modify_issue", "-f", "1", "-a", "Title:changed elsewhere"}, e, 60000, "",
                  work);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // A column switch refreshes the list.
  d = now(*app);
  x_.click(d.all_named("Label136")[0]->center());
  x_.click(d.at({"ToolBar", "ModDate"})->center());
  d = wait(
      *app, [&](const ProbeDump &p) { return window_titled(p, title).managed("This form has been modified recently"); },
      "the complaint");
  IssueWindowWidgets w = window_titled(d, title);
  ASSERT_NE(w.shell, nullptr) << d.text();
  EXPECT_TRUE(w.managed("PilboTheIcon"));
  EXPECT_NE(w.named("PilboTheIcon")->get("pixmap"), "0x0");
  for (const char *gone : {"s_edit", "Print", "Activity", "Objects", "No modifications permitted"})
    EXPECT_FALSE(w.managed(gone)) << gone;
  app->stop();
}

// ---- the text panes

// The change header of user at a time within [from, to], else "".
std::string header_time(const std::string &text, const std::string &user, time_t from, time_t to)
{
  std::smatch m;
  const std::regex re("---------- \\[(\\d{4})/(\\d\\d)/(\\d\\d),(\\d\\d):(\\d\\d):(\\d\\d)\\] \\[" + user +
                      "\\] ----------\n");
  if (!std::regex_match(text, m, re))
    return "";
  struct tm t = {};
  t.tm_year = std::stoi(m[1]) - 1900;
  t.tm_mon = std::stoi(m[2]) - 1;
  t.tm_mday = std::stoi(m[3]);
  t.tm_hour = std::stoi(m[4]);
  t.tm_min = std::stoi(m[5]);
  t.tm_sec = std::stoi(m[6]);
  t.tm_isdst = -1;
  const time_t at = mktime(&t);
  return at >= from && at <= to ? text : "";
}

class IssueTextPanes : public IssueWindow {
 protected:
  std::string value(const IssueWindowWidgets &w, const std::string &name)
  {
    const ProbeWidget *t = w.named(name);
    return t != nullptr ? t->get("value") : "<no " + name + ">";
  }

  // The vertical scroll bar of a scrolled text.
  const ProbeWidget *vsb(const IssueWindowWidgets &w, const std::string &text)
  {
    for (const ProbeWidget *p : w.widgets)
      if (p->name() == "VertScrollBar" && p->path.size() >= 2 && p->path[p->path.size() - 2] == text + "SW")
        return p;
    return nullptr;
  }
};

// Pane 1 append-only for the users of its Who list: their windows show
// the stored text read-only above an empty addition, other users' are
// ordinary; with annotation on, a new issue's panes get the header by their
// modes, and Reset keeps or renews it. (The program takes its user from
// the account, so the test names its own user or another in the list.)
TEST_F(IssueTextPanes, AppendOnlyPanesAndChangeHeaders)
{
  write_file(group_ + "/Tables/Options", "IssueText1AnnotateMods\tTRUE\nIssueText2AnnotateMods\tTRUE\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  const std::string user = env_.get("USER");
  for (const std::string &who : {user, std::string("bob")}) {
    SCOPED_TRACE(who);
    write_file(rig_.universe + "/Tables/Options", "IssueText1\tAppendOnly\t" + who + "\t*\n");
    const bool append = who == user;
    auto app = start();
    up(*app);
    ProbeDump d = open_issue(*app, names_[0]);
    IssueWindowWidgets w = window_titled(d, "Issue " + names_[0]);
    ASSERT_NE(w.shell, nullptr) << d.text();
    EXPECT_EQ(w.named("TextLabel1")->get("label"), "Problem");
    EXPECT_EQ(w.named("TextLabel2")->get("label"), "Solution");
    EXPECT_EQ(w.named("AppendPane2"), nullptr);
    EXPECT_EQ(w.children("TextForm2"), (std::vector<std::string>{"Text2SW"}));
    if (append) {
      EXPECT_EQ(w.children("TextForm1"), (std::vector<std::string>{"AppendPane1"}));
      const ProbeWidget *ro = w.named("AppendText1");
      ASSERT_NE(ro, nullptr) << d.text();
      EXPECT_EQ(ro->get("value"), reflowed(pane1_));
      EXPECT_EQ(ro->num("editable"), 0);
      EXPECT_EQ(ro->num("cursor"), 0);
      EXPECT_EQ(value(w, "Text1"), "");
      // The read-only part stands above the editable one.
      EXPECT_LT(ro->num("y"), w.named("Text1")->num("y"));
    } else {
      EXPECT_EQ(w.named("AppendPane1"), nullptr);
      EXPECT_EQ(w.named("AppendText1"), nullptr);
      EXPECT_EQ(value(w, "Text1"), reflowed(pane1_));
    }
    EXPECT_EQ(value(w, "Text2"), reflowed(pane2_));
    for (const char *t : {"Text1", "Text2"})
      EXPECT_EQ(w.named(t)->num("editable"), 0) << t;
    press(w, "Cancel");
    wait(*app, [&](const ProbeDump &p) { return !window_shown(p, "Issue " + names_[0]); }, "Cancel");

    const time_t from = time(nullptr);
    d = new_issue_window(*app);
    const time_t to = time(nullptr);
    w = window_titled(d, "New Issue...");
    ASSERT_NE(w.shell, nullptr) << d.text();
    for (const char *t : {"Text1", "Text2"}) {
      EXPECT_EQ(w.named(t)->num("editable"), 1) << t;
      EXPECT_EQ(w.named(t)->num("cursor"), 1) << t;
    }
    const std::string solution = value(w, "Text2");
    const std::string fill = reflowed("fill\tin\n");
    ASSERT_EQ(solution.substr(0, fill.size()), fill);
    EXPECT_NE(header_time(solution.substr(fill.size()), user, from, to), "") << solution;
    const std::string problem = value(w, "Text1");
    const std::string tmpl = reflowed(problem_template_);
    if (append) {
      EXPECT_EQ(value(w, "AppendText1"), tmpl);
      EXPECT_NE(header_time(problem, user, from, to), "") << problem;
    } else {
      ASSERT_EQ(problem.substr(0, tmpl.size()), tmpl);
      EXPECT_NE(header_time(problem.substr(tmpl.size()), user, from, to), "") << problem;
    }

    // Reset: the same header where it was added to the stored text, a
    // fresh one in the addition of an append-only pane.
    press(w, "Reset");
    settle(*app, w);
    const time_t reset_to = time(nullptr);
    d = now(*app);
    w = window_titled(d, "New Issue...");
    EXPECT_EQ(value(w, "Text2"), solution);
    if (append)
      EXPECT_NE(header_time(value(w, "Text1"), user, from, reset_to), "") << value(w, "Text1");
    else
      EXPECT_EQ(value(w, "Text1"), problem);
    app->stop();
  }
}

// A Readonly pane stays read-only without a cursor and gets no header; an
// unknown mode is refused by the loader (the pane stays Writeable); no
// annotation without its option.
TEST_F(IssueTextPanes, ReadonlyPaneUnknownModeAndNoAnnotation)
{
  write_file(rig_.universe + "/Tables/Options", "IssueText1\tBogus\n");
  write_file(group_ + "/Tables/Options", "IssueText2\tReadonly\nIssueText2AnnotateMods\tTRUE\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  up(*app);
  ProbeDump d = new_issue_window(*app);
  IssueWindowWidgets w = window_titled(d, "New Issue...");
  ASSERT_NE(w.shell, nullptr) << d.text();
  EXPECT_EQ(w.named("AppendPane1"), nullptr);
  EXPECT_EQ(w.named("Text2")->num("editable"), 0);
  EXPECT_EQ(w.named("Text2")->num("cursor"), 0);
  EXPECT_EQ(value(w, "Text2"), reflowed("fill\tin\n"));
  EXPECT_EQ(w.named("Text1")->num("editable"), 1);
  EXPECT_EQ(value(w, "Text1"), reflowed(problem_template_));
  EXPECT_NE(app->out().find("addTextPaneModHeaders() optionName [IssueText2AnnotateMods] optionVal[TRUE]"),
            std::string::npos)
      << app->out();
  app->stop();
}

// Button 3 on a pane focuses it and shows its menu, whose Include entry
// follows whether the pane is editable; button 1 shows no menu.
TEST_F(IssueTextPanes, PopupMenu)
{
  write_file(group_ + "/Tables/Options", "IssueText1\tReadonly\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  up(*app);
  // The widget of the pane's own menu (each pane has one).
  auto in_menu = [](const IssueWindowWidgets &w, const std::string &text,
                    const std::string &name) -> const ProbeWidget * {
    for (const ProbeWidget *p : w.widgets)
      if (p->name() == name && std::find(p->path.begin(), p->path.end(), text) != p->path.end() &&
          std::find(p->path.begin(), p->path.end(), "IncludeMenu") != p->path.end())
        return p;
    return nullptr;
  };
  auto menu_up = [&](const IssueWindowWidgets &w, const std::string &text) {
    const ProbeWidget *m = in_menu(w, text, "IncludeMenu");
    return m != nullptr && m->viewable();
  };
  auto check_menu = [&](const std::string &title, const std::string &text, long include_sensitive) {
    SCOPED_TRACE(title + " " + text);
    ProbeDump d = now(*app);
    IssueWindowWidgets w = window_titled(d, title);
    ASSERT_NE(w.named(text), nullptr) << d.text();
    settle(*app, w);
    // Held down, as a user does: a quick click posts the menu only if the
    // program sees the release soon enough after the press, which a loaded
    // machine does not promise.
    const Point at = w.named(text)->center();
    x_.move(at);
    x_.button(3, true);
    d = wait(*app, [&](const ProbeDump &p) { return menu_up(window_titled(p, title), text); }, "the menu");
    w = window_titled(d, title);
    const ProbeWidget *include = in_menu(w, text, "IncludeFile");
    const ProbeWidget *find = in_menu(w, text, "FindText");
    ASSERT_NE(include, nullptr) << d.text();
    ASSERT_NE(find, nullptr) << d.text();
    EXPECT_EQ(include->get("label"), "Include file...");
    EXPECT_EQ(find->get("label"), "Find text...");
    EXPECT_EQ(include->num("sensitive"), include_sensitive);
    // Let go beside the menu: nothing is chosen and it goes.
    x_.move(Point{at.x - 120, at.y});
    x_.button(3, false);
    wait(*app, [&](const ProbeDump &p) { return !menu_up(window_titled(p, title), text); }, "the menu gone");
  };
  ProbeDump d = open_issue(*app, names_[0]);
  check_menu("Issue " + names_[0], "Text2", 0);
  // Button 1 shows nothing.
  d = now(*app);
  IssueWindowWidgets w = window_titled(d, "Issue " + names_[0]);
  x_.click(w.named("Text2")->center(), 1);
  settle(*app, w);
  EXPECT_FALSE(menu_up(window_titled(now(*app), "Issue " + names_[0]), "Text2"));
  press(w, "Cancel");
  wait(*app, [&](const ProbeDump &p) { return !window_shown(p, "Issue " + names_[0]); }, "Cancel");

  new_issue_window(*app);
  check_menu("New Issue...", "Text2", 1);
  check_menu("New Issue...", "Text1", 0);
  app->stop();
}

// problemToBottom opens pane 1 at its last line, solutionToBottom pane 2;
// by default both open at their top.
TEST_F(IssueTextPanes, PanesToBottom)
{
  std::string lines;
  for (int i = 1; i <= 200; i++)
    lines += "line " + std::to_string(i) + "\n";
  write_file(group_ + "/Latest/" + names_[2] + ".1", lines);
  write_file(group_ + "/Latest/" + names_[2] + ".2", lines);
  ASSERT_NO_FATAL_FAILURE(start_servers());
  const struct {
    const char *xrm;
    bool bottom1, bottom2;
  } rows[] = {{"*problemToBottom: True", true, false}, {"*solutionToBottom: True", false, true}, {"", false, false}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.xrm);
    auto app = start(*r.xrm != '\0' ? std::vector<std::string>{"-xrm", r.xrm} : std::vector<std::string>{});
    up(*app);
    ProbeDump d = open_issue(*app, names_[2]);
    IssueWindowWidgets w = window_titled(d, "Issue " + names_[2]);
    const ProbeWidget *sb[2] = {vsb(w, "Text1"), vsb(w, "Text2")};
    const bool bottom[2] = {r.bottom1, r.bottom2};
    for (int n = 0; n < 2; n++) {
      ASSERT_NE(sb[n], nullptr) << d.text();
      // At the end the slider touches the maximum.
      if (bottom[n])
        EXPECT_EQ(sb[n]->num("sbvalue") + sb[n]->num("sbslider"), sb[n]->num("sbmax")) << n;
      else
        EXPECT_EQ(sb[n]->num("sbvalue"), sb[n]->num("sbmin")) << n;
    }
    app->stop();
  }
}

// Modify opens each pane by its mode and, with annotation on, adds the
// change header: after the stored text of a Writeable pane (insertion
// point behind it; Reset shows the same header), alone in the addition of
// an append-only one (Reset writes a new one), none in a Readonly pane,
// which stays read-only without a cursor. Review shows the stored texts
// again, and a second Modify adds one header, not two.
TEST_F(IssueTextPanes, ModifyOpensThePanesByTheirModes)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  const std::string user = env_.get("USER");
  struct Row {
    std::string universe_options, group_options;
    bool append1, readonly2;
  } rows[] = {
      {"IssueText1\tAppendOnly\t" + user + "\n", "IssueText1AnnotateMods\tTRUE\nIssueText2AnnotateMods\tTRUE\n", true,
       false},
      {"IssueText1\tAppendOnly\tbob\n",
       "IssueText2\tReadonly\nIssueText1AnnotateMods\tTRUE\nIssueText2AnnotateMods\tTRUE\n", false, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.universe_options + r.group_options);
    write_file(rig_.universe + "/Tables/Options", r.universe_options);
    write_file(group_ + "/Tables/Options", r.group_options);
    auto app = start();
    up(*app);
    const std::string title = "Issue " + names_[0];
    ProbeDump d = open_issue(*app, names_[0]);
    IssueWindowWidgets w = window_titled(d, title);
    ASSERT_NE(w.shell, nullptr) << d.text();
    const std::string stored1 = reflowed(pane1_), stored2 = reflowed(pane2_);
    for (int round = 1; round <= 2; round++) {
      SCOPED_TRACE("Modify " + std::to_string(round));
      const time_t from = time(nullptr);
      press(w, "Modify");
      d = wait(*app, [&](const ProbeDump &p) { return window_titled(p, title).sensitive("Ok") == 1; }, "modify status");
      const time_t to = time(nullptr);
      w = window_titled(d, title);
      const ProbeWidget *t1 = w.named("Text1"), *t2 = w.named("Text2");
      ASSERT_NE(t1, nullptr);
      ASSERT_NE(t2, nullptr);
      EXPECT_EQ(t1->num("editable"), 1);
      EXPECT_EQ(t1->num("cursor"), 1);
      const std::string text1 = value(w, "Text1");
      if (r.append1) {
        EXPECT_EQ(value(w, "AppendText1"), stored1);
        EXPECT_EQ(w.named("AppendText1")->num("editable"), 0);
        EXPECT_NE(header_time(text1, user, from, to), "") << text1;
      } else {
        ASSERT_EQ(text1.substr(0, std::min(text1.size(), stored1.size())), stored1);
        EXPECT_NE(header_time(text1.substr(stored1.size()), user, from, to), "") << text1;
        EXPECT_EQ(t1->num("insert"), static_cast<long>(text1.size()));
      }
      const std::string text2 = value(w, "Text2");
      if (r.readonly2) {
        EXPECT_EQ(t2->num("editable"), 0);
        EXPECT_EQ(t2->num("cursor"), 0);
        EXPECT_EQ(text2, stored2);
      } else {
        EXPECT_EQ(t2->num("editable"), 1);
        ASSERT_EQ(text2.substr(0, std::min(text2.size(), stored2.size())), stored2);
        EXPECT_NE(header_time(text2.substr(stored2.size()), user, from, to), "") << text2;
        EXPECT_EQ(t2->num("insert"), static_cast<long>(text2.size()));
      }

      // Reset: the same header after a stored text; a fresh one where the
      // addition holds nothing else.
      press(w, "Reset");
      settle(*app, w);
      const time_t reset_to = time(nullptr);
      d = now(*app);
      w = window_titled(d, title);
      if (r.append1)
        EXPECT_NE(header_time(value(w, "Text1"), user, from, reset_to), "") << value(w, "Text1");
      else
        EXPECT_EQ(value(w, "Text1"), text1);
      EXPECT_EQ(value(w, "Text2"), text2);

      // Review: the stored texts, nothing to edit.
      press(w, "Review");
      d = wait(*app, [&](const ProbeDump &p) { return window_titled(p, title).sensitive("Ok") == 0; }, "review again");
      w = window_titled(d, title);
      EXPECT_EQ(value(w, "Text1"), r.append1 ? "" : stored1);
      EXPECT_EQ(value(w, "Text2"), stored2);
      for (const char *t : {"Text1", "Text2"})
        EXPECT_EQ(w.named(t)->num("editable"), 0) << t;
    }
    app->stop();
  }
}

// A stored text of 2 MB in lines of 20,000 characters without a final line
// end opens whole in the read-only part of an append-only pane.
TEST_F(IssueTextPanes, LargeTextInAnAppendOnlyPane)
{
  std::string big;
  while (big.size() < (2u << 20))
    big += std::string(19999, 'y') + "\n";
  big.pop_back();
  write_file(group_ + "/Latest/" + names_[2] + ".1", big);
  write_file(group_ + "/Latest/" + names_[2] + ".2", "s\n");
  write_file(rig_.universe + "/Tables/Options", "IssueText1\tAppendOnly\t" + env_.get("USER") + "\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  up(*app);
  ProbeDump d = open_issue(*app, names_[2]);
  IssueWindowWidgets w = window_titled(d, "Issue " + names_[2]);
  ASSERT_NE(w.named("AppendText1"), nullptr) << app->err();
  EXPECT_EQ(value(w, "AppendText1"), reflowed(big));
  EXPECT_EQ(value(w, "Text1"), "");
  app->stop();
}

// "Include file..." opens the chooser on the program's working directory;
// what Ok or Apply hands back goes into the editable pane that last had
// the focus, in whichever window, at its insertion point: not into the
// pane whose menu opened the chooser, nothing while a review pane has the
// focus, and nothing into a pane whose window closed meanwhile.
TEST_F(IssueTextPanes, IncludeFileGoesToThePaneThatHadTheFocus)
{
  fs::create_directories(home_.path() + "/incl dir");
  const std::string first = "first included line\n", second = "second\tone\n";
  write_file(home_.path() + "/incl dir/first.txt", first);
  write_file(home_.path() + "/incl dir/second.txt", second);
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  up(*app);
  const std::string review = "Issue " + names_[0];
  open_issue(*app, names_[0]);
  new_issue_window(*app);
  ProbeDump d = place(*app, "New Issue...", 0);
  const std::string tmpl1 = reflowed(problem_template_), tmpl2 = reflowed("fill\tin\n");

  // The chooser's widgets (its shell bears the program's name, as the main
  // window's does).
  auto chooser_widget = [](const ProbeDump &p, const std::string &name) -> const ProbeWidget * {
    const ProbeWidget *w = p.at({"ChooserMainForm", name});
    if (w == nullptr)
      w = p.at({"ChooserMainForm", "es row", name});
    if (w == nullptr)
      w = p.at({"ChooserMainForm", name + "SW", name});
    return w;
  };
  auto chooser_shown = [](const ProbeDump &p) {
    const ProbeWidget *f = p.named("ChooserMainForm");
    return f != nullptr && f->viewable();
  };
  // The chooser's frame raised above the issue windows' (a click into an
  // issue window raises that one over it), as a click on its title would.
  auto frame_of = [&](unsigned long win) {
    ::Window root = 0, parent = win, *kids = nullptr;
    unsigned int n = 0;
    for (::Window at = win; XQueryTree(x_.x(), at, &root, &parent, &kids, &n) != 0; at = parent) {
      if (kids != nullptr)
        XFree(kids);
      if (parent == root)
        return at;
    }
    return win;
  };
  auto raise_chooser = [&] {
    ProbeDump p = now(*app);
    const ProbeWidget *shell = p.parent(p.named("ChooserMainForm"));
    ASSERT_NE(shell, nullptr);
    const ::Window chooser = frame_of(std::stoul(shell->get("win"), nullptr, 16));
    std::vector<::Window> issues;
    for (const char *title : {"New Issue...", "Issue "})
      for (const ProbeWidget &w : p.widgets())
        if (w.path.size() == 1 && w.get("title").rfind(title, 0) == 0 && w.viewable())
          issues.push_back(frame_of(std::stoul(w.get("win"), nullptr, 16)));
    XRaiseWindow(x_.x(), chooser);
    XSync(x_.x(), False);
    EXPECT_TRUE(qntest::wait_until([&] {
      ::Window root = 0, parent = 0, *kids = nullptr;
      unsigned int n = 0;
      if (XQueryTree(x_.x(), DefaultRootWindow(x_.x()), &root, &parent, &kids, &n) == 0)
        return false;
      long at = -1, highest_issue = -1;
      for (unsigned int i = 0; i < n; i++) {
        if (kids[i] == chooser)
          at = i;
        if (std::find(issues.begin(), issues.end(), kids[i]) != issues.end())
          highest_issue = i;
      }
      XFree(kids);
      return at > highest_issue;
    }, 10000)) << "the chooser stays below";
  };
  // A click into a pane of the titled window, and the wait until the
  // window manager has given that window the focus: the pane's focus
  // callback then comes before any later click.
  auto focus_pane = [&](const std::string &title, const std::string &pane) {
    ProbeDump p = now(*app);
    IssueWindowWidgets w = window_titled(p, title);
    ASSERT_NE(w.shell, nullptr) << title;
    const ::Window frame = frame_of(std::stoul(w.shell->get("win"), nullptr, 16));
    press(w, pane);
    EXPECT_TRUE(qntest::wait_until([&] {
      ::Window focus = 0;
      int revert = 0;
      XGetInputFocus(x_.x(), &focus, &revert);
      return focus != None && focus != PointerRoot && frame_of(focus) == frame;
    }, 10000)) << "no focus in " << title;
    settle(*app, w);
  };
  // A click in the chooser, raised and focused first by a click on its
  // bare corner.
  auto chooser_click = [&](const std::string &name) {
    raise_chooser();
    ProbeDump p = now(*app);
    const ProbeWidget *form = p.named("ChooserMainForm");
    const ProbeWidget *w = chooser_widget(p, name);
    ASSERT_TRUE(form != nullptr && w != nullptr) << name << "\n" << p.text();
    x_.click(Point{static_cast<int>(form->num("x")) + 2, static_cast<int>(form->num("y")) + 2});
    x_.click(w->center());
  };

  // Include file... from pane 1's menu of the new issue.
  IssueWindowWidgets w = window_titled(d, "New Issue...");
  ASSERT_NE(w.named("Text1"), nullptr) << d.text();
  settle(*app, w);
  const Point at = w.named("Text1")->center();
  x_.move(at);
  x_.button(3, true);
  d = wait(*app, [&](const ProbeDump &p) {
    for (const ProbeWidget *m : window_titled(p, "New Issue...").widgets)
      if (m->name() == "IncludeFile" && m->viewable() &&
          std::find(m->path.begin(), m->path.end(), "Text1") != m->path.end())
        return true;
    return false;
  }, "the menu of pane 1");
  const ProbeWidget *include = nullptr;
  for (const ProbeWidget *m : window_titled(d, "New Issue...").widgets)
    if (m->name() == "IncludeFile" && std::find(m->path.begin(), m->path.end(), "Text1") != m->path.end())
      include = m;
  ASSERT_NE(include, nullptr);
  x_.move(include->center());
  x_.button(3, false);
  d = wait(*app, chooser_shown, "the chooser");
  const ProbeWidget *chooser_shell = d.parent(d.named("ChooserMainForm"));
  ASSERT_NE(chooser_shell, nullptr);
  EXPECT_EQ(chooser_shell->get("title"), "Chooser");
  // Top right, out of the way of the panes and the main window's menus.
  x_.move_window(std::stoul(chooser_shell->get("win"), nullptr, 16), 750, 0);
  long last_x = -1;
  wait(*app, [&](const ProbeDump &p) {
    const ProbeWidget *f = p.named("ChooserMainForm");
    const bool there = f != nullptr && f->num("x") >= 750 && f->num("x") == last_x;
    last_x = f != nullptr ? f->num("x") : -1;
    return there;
  }, "the chooser in its place");
  d = wait(*app, [&](const ProbeDump &p) { return chooser_widget(p, "LeftFooter") != nullptr &&
                                                 chooser_widget(p, "LeftFooter")->get("label") ==
                                                     "Directory shown: " + home_.path() + "/"; },
           "the chooser in the working directory");
  EXPECT_EQ(chooser_widget(d, "l_dir")->list("items"), (std::vector<std::string>{"../", "incl dir/"}));

  // Into the fixture's directory by typing.
  chooser_click("t_dir");
  x_.type("incl dir");
  wait(*app, [&](const ProbeDump &p) { return chooser_widget(p, "t_dir")->get("value") == "incl dir"; },
       "typed");
  x_.key("Return");
  d = wait(*app, [&](const ProbeDump &p) {
    return chooser_widget(p, "l_files")->list("items") == std::vector<std::string>{"first.txt", "second.txt"};
  }, "the fixture's files");

  // The focus in the review window's pane: Apply inserts nothing (seen
  // below, once the second Apply has done its part). The focus in pane 2
  // of the new issue: the second Apply inserts there.
  focus_pane(review, "Text2");
  chooser_click("Apply");
  focus_pane("New Issue...", "Text2");
  d = now(*app);
  const long insert = window_titled(d, "New Issue...").named("Text2")->num("insert");
  chooser_click("Apply");
  const std::string expected2 = tmpl2.substr(0, static_cast<size_t>(insert)) + first +
                                tmpl2.substr(static_cast<size_t>(insert));
  d = wait(*app, [&](const ProbeDump &p) { return value(window_titled(p, "New Issue..."), "Text2") == expected2; },
           "first.txt in pane 2");
  EXPECT_TRUE(chooser_shown(d));
  w = window_titled(d, "New Issue...");
  EXPECT_EQ(value(w, "Text1"), tmpl1) << "the pane whose menu opened the chooser";
  EXPECT_EQ(w.named("Text2")->num("insert"), insert + static_cast<long>(first.size()));
  IssueWindowWidgets r = window_titled(d, review);
  EXPECT_EQ(value(r, "Text1"), reflowed(pane1_));
  EXPECT_EQ(value(r, "Text2"), reflowed(pane2_));

  // The focus in pane 1, the second file chosen: pane 1.
  focus_pane("New Issue...", "Text1");
  d = now(*app);
  const long insert1 = window_titled(d, "New Issue...").named("Text1")->num("insert");
  chooser_click("Label4");
  d = now(*app);
  x_.click(row_center(chooser_widget(d, "l_files"), 2));
  wait(*app, [&](const ProbeDump &p) { return chooser_widget(p, "l_files")->get("selected") == "2"; }, "row 2");
  chooser_click("Apply");
  const std::string expected1 = tmpl1.substr(0, static_cast<size_t>(insert1)) + second +
                                tmpl1.substr(static_cast<size_t>(insert1));
  d = wait(*app, [&](const ProbeDump &p) { return value(window_titled(p, "New Issue..."), "Text1") == expected1; },
           "second.txt in pane 1");
  EXPECT_EQ(value(window_titled(d, "New Issue..."), "Text2"), expected2);

  // The new issue's window closed while its pane had the focus: the next
  // one, the same widgets again, gets nothing from Ok, which hides the
  // chooser.
  w = window_titled(d, "New Issue...");
  const std::string shell_win = w.shell->get("win");
  press(w, "Cancel");
  wait(*app, [](const ProbeDump &p) { return !window_shown(p, "New Issue..."); }, "Cancel");
  d = new_issue_window(*app);
  ASSERT_EQ(window_titled(d, "New Issue...").shell->get("win"), shell_win) << "not the same window again";
  EXPECT_EQ(value(window_titled(d, "New Issue..."), "Text1"), tmpl1);
  ASSERT_TRUE(chooser_shown(d));
  chooser_click("Ok");
  d = wait(*app, [&](const ProbeDump &p) { return !chooser_shown(p); }, "Ok");
  w = window_titled(d, "New Issue...");
  settle(*app, w);
  d = now(*app);
  EXPECT_EQ(value(window_titled(d, "New Issue..."), "Text1"), tmpl1);
  EXPECT_EQ(value(window_titled(d, "New Issue..."), "Text2"), tmpl2);
  app->stop();
}


// ------------------------------------------------------------------ find in the panes

class IssueFind : public IssueTextPanes {
 protected:
  // A widget of the pane's own pop-up menu.
  const ProbeWidget *in_menu(const IssueWindowWidgets &w, const std::string &text, const std::string &name)
  {
    for (const ProbeWidget *p : w.widgets)
      if (p->name() == name && std::find(p->path.begin(), p->path.end(), text) != p->path.end() &&
          std::find(p->path.begin(), p->path.end(), "IncludeMenu") != p->path.end())
        return p;
    return nullptr;
  }
  // The window's Find dialog: its shell, and a widget of it by name.
  const ProbeWidget *dialog(const IssueWindowWidgets &w)
  {
    for (const ProbeWidget *p : w.widgets)
      if (p->name() == "TextFind")
        return p;
    return nullptr;
  }
  const ProbeWidget *in_dialog(const IssueWindowWidgets &w, const std::string &name)
  {
    for (const ProbeWidget *p : w.widgets)
      if (p->name() == name && std::find(p->path.begin(), p->path.end(), "TextFind") != p->path.end())
        return p;
    return nullptr;
  }
  bool dialog_up(const ProbeDump &d, const std::string &title, const std::string &find_title)
  {
    const ProbeWidget *s = dialog(window_titled(d, title));
    return s != nullptr && s->viewable() && s->get("title") == find_title;
  }
  // "Find text..." from the pane's pop-up menu; the dialog shown.
  ProbeDump open_find(GuiApp &app, const std::string &title, const std::string &text, const std::string &find_title)
  {
    ProbeDump d = now(app);
    IssueWindowWidgets w = window_titled(d, title);
    if (w.named(text) == nullptr) {
      ADD_FAILURE() << "no " << text << " in " << title;
      return d;
    }
    // Button 3 held down, as a user does, and let go on the entry.
    settle(app, w);
    x_.move(w.named(text)->center());
    x_.button(3, true);
    d = wait(app, [&](const ProbeDump &p) {
      const ProbeWidget *m = in_menu(window_titled(p, title), text, "FindText");
      return m != nullptr && m->viewable();
    }, "the menu of " + text);
    const ProbeWidget *entry = in_menu(window_titled(d, title), text, "FindText");
    if (entry == nullptr) {
      x_.button(3, false);
      return d;
    }
    x_.move(entry->center());
    x_.button(3, false);
    return wait(app, [&](const ProbeDump &p) { return dialog_up(p, title, find_title); }, find_title);
  }
  void click_in_dialog(GuiApp &app, const std::string &title, const std::string &name)
  {
    const ProbeDump d = now(app);
    const ProbeWidget *b = in_dialog(window_titled(d, title), name);
    ASSERT_NE(b, nullptr) << name;
    x_.click(b->center());
  }
  void type_pattern(GuiApp &app, const std::string &title, const std::string &pattern)
  {
    click_in_dialog(app, title, "FindText");
    // Whatever the field held goes first.
    for (int i = 0; i < 40; i++)
      x_.key("BackSpace");
    x_.key("End");
    for (int i = 0; i < 40; i++)
      x_.key("BackSpace");
    x_.type(pattern);
    wait(app, [&](const ProbeDump &p) {
      const ProbeWidget *f = in_dialog(window_titled(p, title), "FindText");
      return f != nullptr && f->get("value") == pattern;
    }, "typing " + pattern);
  }
  // Waits for the selection of the text widget.
  ProbeDump selected(GuiApp &app, const std::string &title, const std::string &text, long from, long to)
  {
    return wait(app, [&](const ProbeDump &p) {
      const ProbeWidget *t = window_titled(p, title).named(text);
      return t != nullptr && t->num("selfrom") == from && t->num("selto") == to;
    }, text + " selected " + std::to_string(from) + ".." + std::to_string(to));
  }
  // Waits until this many more bells have rung.
  void rang(int count)
  {
    int seen = 0;
    EXPECT_TRUE(qntest::wait_until([&] { return (seen += bells_.taken()) >= count; }, 10000)) << seen;
    EXPECT_EQ(seen, count);
  }

  qntest::BellWatch bells_{x_.name()};
};

// "Find text..." from pane 2 opens the window's own dialog on pane 2; Apply
// searches that pane from its insertion point and, with an append-only
// pane 1, only the editable part of pane 1. The dialog, with its text and
// toggles, stays with the window when the cache reuses it, and its title
// follows the issue shown.
TEST_F(IssueFind, FindInAnIssuesPanes)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  write_file(rig_.universe + "/Tables/Options", "IssueText1\tAppendOnly\t" + env_.get("USER") + "\t*\n");
  write_file(group_ + "/Latest/" + names_[1] + ".2", "tab one, tab two\n");
  ASSERT_TRUE(bells_.ok());
  auto app = start();
  up(*app);
  const std::string title = "Issue " + names_[0];
  const std::string find_title = "Find - " + names_[0];
  open_issue(*app, names_[0]);
  ProbeDump d = open_find(*app, title, "Text2", find_title);
  IssueWindowWidgets w = window_titled(d, title);
  const ProbeWidget *shell = dialog(w);
  ASSERT_NE(shell, nullptr) << d.text();
  EXPECT_EQ(shell->get("class"), "XmDialogShell");
  char *icon = nullptr;
  ASSERT_NE(XGetIconName(x_.x(), std::stoul(shell->get("win"), nullptr, 16), &icon), 0);
  EXPECT_STREQ(icon, "Text Find");
  XFree(icon);
  const ProbeWidget *form = in_dialog(w, "MainForm");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->num("w"), 380);
  EXPECT_EQ(form->num("h"), 250);
  EXPECT_EQ(in_dialog(w, "FirstAreaToggle")->get("label"), "First Text Area");
  EXPECT_EQ(in_dialog(w, "SecondAreaToggle")->get("label"), "Second Text Area");
  EXPECT_EQ(in_dialog(w, "FirstAreaToggle")->num("set"), 0);
  EXPECT_EQ(in_dialog(w, "SecondAreaToggle")->num("set"), 1);
  EXPECT_EQ(in_dialog(w, "WhichPanel")->num("radio"), 1);
  EXPECT_EQ(in_dialog(w, "WhichPanel")->get("orient"), "h");
  EXPECT_EQ(in_dialog(w, "Search:")->get("label"), "Search:");
  EXPECT_EQ(in_dialog(w, "RegEx")->get("label"), "Use Regular Expressions For Matching");
  EXPECT_EQ(in_dialog(w, "RegEx")->num("set"), 0);
  EXPECT_EQ(in_dialog(w, "CaseInsensitiveMatching")->get("label"), "Case insensitive matching");
  EXPECT_EQ(in_dialog(w, "CaseInsensitiveMatching")->num("sensitive"), 0);
  for (const char *b : {"Ok", "Apply", "Cancel", "Help"})
    EXPECT_NE(in_dialog(w, b), nullptr) << b;

  // Pane 2 from its insertion point: the next "tab", then nothing more.
  const std::string pane2 = w.named("Text2")->get("value");
  const long insert_at = w.named("Text2")->num("insert");
  const size_t at = pane2.find("tab", static_cast<size_t>(insert_at));
  ASSERT_NE(at, std::string::npos) << pane2;
  type_pattern(*app, title, "tab");
  bells_.taken();
  click_in_dialog(*app, title, "Apply");
  d = selected(*app, title, "Text2", static_cast<long>(at), static_cast<long>(at + 3));
  EXPECT_EQ(window_titled(d, title).named("Text2")->num("insert"), static_cast<long>(at + 3));
  EXPECT_EQ(window_titled(d, title).named("AppendText1")->num("selto"), 0);
  click_in_dialog(*app, title, "Apply");
  rang(1);
  d = selected(*app, title, "Text2", static_cast<long>(at), static_cast<long>(at + 3));

  // Pane 1 is append-only: its stored text is not searched, and its
  // editable part is empty.
  d = open_find(*app, title, "Text1", find_title);
  w = window_titled(d, title);
  EXPECT_EQ(in_dialog(w, "FirstAreaToggle")->num("set"), 1);
  EXPECT_EQ(in_dialog(w, "SecondAreaToggle")->num("set"), 0);
  ASSERT_NE(w.named("AppendText1")->get("value").find("problem"), std::string::npos);
  click_in_dialog(*app, title, "RegEx");
  wait(
      *app,
      [&](const ProbeDump &p) {
        return in_dialog(window_titled(p, title), "CaseInsensitiveMatching")->num("sensitive") == 1;
      },
      "the case toggle sensitive");
  type_pattern(*app, title, "prob.em");
  bells_.taken();
  click_in_dialog(*app, title, "Apply");
  rang(1);
  d = now(*app);
  EXPECT_EQ(window_titled(d, title).named("AppendText1")->num("selto"), 0);
  EXPECT_EQ(window_titled(d, title).named("Text1")->num("selto"), 0);

  // Ok searches (pane 1 again: a bell) and closes the dialog.
  click_in_dialog(*app, title, "Ok");
  rang(1);
  wait(*app, [&](const ProbeDump &p) { return !dialog(window_titled(p, title))->viewable(); }, "Ok");

  // The window goes into the cache and comes back for another issue with
  // its dialog: pattern and toggles kept, the title of the new issue.
  press(window_titled(now(*app), title), "Cancel");
  wait(*app, [&](const ProbeDump &p) { return !window_shown(p, title); }, "Cancel");
  const std::string second = "Issue " + names_[1];
  open_issue(*app, names_[1]);
  d = open_find(*app, second, "Text2", "Find - " + names_[1]);
  w = window_titled(d, second);
  EXPECT_EQ(in_dialog(w, "FindText")->get("value"), "prob.em");
  EXPECT_EQ(in_dialog(w, "RegEx")->num("set"), 1);
  EXPECT_EQ(in_dialog(w, "SecondAreaToggle")->num("set"), 1);
  EXPECT_EQ(occurrences(d.text(), "|class=XmDialogShell|") >= 1, true);
  // A regular expression with the case toggle: pane 2 of this issue.
  type_pattern(*app, second, "T[a-z]b");
  click_in_dialog(*app, second, "CaseInsensitiveMatching");
  wait(
      *app,
      [&](const ProbeDump &p) {
        return in_dialog(window_titled(p, second), "CaseInsensitiveMatching")->num("set") == 1;
      },
      "the case toggle set");
  const std::string text2 = w.named("Text2")->get("value");
  const long from = w.named("Text2")->num("insert");
  const size_t first = text2.find("tab", static_cast<size_t>(from));
  ASSERT_NE(first, std::string::npos) << text2;
  click_in_dialog(*app, second, "Apply");
  selected(*app, second, "Text2", static_cast<long>(first), static_cast<long>(first + 3));
  const size_t next = text2.find("tab", first + 3);
  ASSERT_NE(next, std::string::npos) << text2;
  click_in_dialog(*app, second, "Apply");
  selected(*app, second, "Text2", static_cast<long>(next), static_cast<long>(next + 3));
  // Cancel and the window manager's close hide it.
  click_in_dialog(*app, second, "Cancel");
  wait(*app, [&](const ProbeDump &p) { return !dialog(window_titled(p, second))->viewable(); }, "Cancel");
  d = open_find(*app, second, "Text2", "Find - " + names_[1]);
  x_.wm_close(std::stoul(dialog(window_titled(d, second))->get("win"), nullptr, 16));
  wait(*app, [&](const ProbeDump &p) { return !dialog(window_titled(p, second))->viewable(); }, "the close");

  // A new issue in the same window: "Find - New Issue".
  press(window_titled(now(*app), second), "Cancel");
  wait(*app, [&](const ProbeDump &p) { return !window_shown(p, second); }, "Cancel");
  new_issue_window(*app);
  d = open_find(*app, "New Issue...", "Text2", "Find - New Issue");
  EXPECT_EQ(in_dialog(window_titled(d, "New Issue..."), "FindText")->get("value"), "T[a-z]b");
  app->stop();
}

// The top-level window (the window manager's frame) that holds the window.
unsigned long frame_of(Display *d, unsigned long window)
{
  ::Window root = 0, parent = 0, *kids = nullptr;
  unsigned int n = 0;
  for (::Window at = window; XQueryTree(d, at, &root, &parent, &kids, &n) != 0; at = parent) {
    if (kids != nullptr)
      XFree(kids);
    if (parent == root)
      return at;
  }
  return 0;
}

// Whether the frame of window a is stacked above the frame of window b.
bool stacked_above(Display *d, unsigned long a, unsigned long b)
{
  const unsigned long fa = frame_of(d, a), fb = frame_of(d, b);
  ::Window root = 0, parent = 0, *kids = nullptr;
  unsigned int n = 0;
  if (fa == 0 || fb == 0 || XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n) == 0)
    return false;
  // Bottom first.
  long at_a = -1, at_b = -1;
  for (unsigned int i = 0; i < n; i++) {
    if (kids[i] == fa)
      at_a = i;
    if (kids[i] == fb)
      at_b = i;
  }
  if (kids != nullptr)
    XFree(kids);
  return at_a >= 0 && at_b >= 0 && at_a > at_b;
}

// A search puts the issue window back on top: the main window raised over
// it, Return in the dialog's field (its default button, Apply) searches and
// raises the issue window again.
TEST_F(IssueFind, ASearchRaisesTheIssueWindow)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  ProbeDump d = up(*app);
  const std::string title = "Issue " + names_[0];
  open_issue(*app, names_[0]);
  d = open_find(*app, title, "Text2", "Find - " + names_[0]);
  IssueWindowWidgets w = window_titled(d, title);
  ASSERT_NE(w.shell, nullptr) << d.text();
  const std::string pane2 = w.named("Text2")->get("value");
  const size_t at = pane2.find("tab", static_cast<size_t>(w.named("Text2")->num("insert")));
  ASSERT_NE(at, std::string::npos) << pane2;
  type_pattern(*app, title, "tab");

  Display *x = x_.x();
  const unsigned long issue_win = std::stoul(w.shell->get("win"), nullptr, 16);
  const ProbeWidget *main = main_shell(d);
  ASSERT_NE(main, nullptr);
  const unsigned long main_win = std::stoul(main->get("win"), nullptr, 16);
  XRaiseWindow(x, main_win);
  XSync(x, False);
  ASSERT_TRUE(qntest::wait_until([&] { return stacked_above(x, main_win, issue_win); }, 10000))
      << x_.screenshot("main-not-raised");

  // The field still has the focus: Return applies.
  x_.key("Return");
  selected(*app, title, "Text2", static_cast<long>(at), static_cast<long>(at + 3));
  EXPECT_TRUE(qntest::wait_until([&] { return stacked_above(x, issue_win, main_win); }, 10000))
      << x_.screenshot("issue-not-raised");
  app->stop();
}

// Two windows open at once have a dialog each.
TEST_F(IssueFind, EachWindowHasItsOwnDialog)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  up(*app);
  const std::string one = "Issue " + names_[0], two = "Issue " + names_[1];
  open_issue(*app, names_[0]);
  open_find(*app, one, "Text1", "Find - " + names_[0]);
  type_pattern(*app, one, "first");
  open_issue(*app, names_[1]);
  place(*app, two, Beside + 200);
  ProbeDump d = open_find(*app, two, "Text2", "Find - " + names_[1]);
  EXPECT_EQ(in_dialog(window_titled(d, two), "FindText")->get("value"), "");
  EXPECT_EQ(in_dialog(window_titled(d, two), "SecondAreaToggle")->num("set"), 1);
  const ProbeWidget *other = in_dialog(window_titled(d, one), "FindText");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->get("value"), "first");
  EXPECT_EQ(in_dialog(window_titled(d, one), "FirstAreaToggle")->num("set"), 1);
  // An empty field: the notice on that dialog, nothing searched.
  click_in_dialog(*app, two, "Apply");
  d = wait(*app, [](const ProbeDump &p) { return shown_notice(p) == "No pattern specified."; }, "the notice");
  EXPECT_EQ(window_titled(d, two).named("Text2")->num("selto"), 0);
  app->stop();
}

} // namespace

namespace {

// The issue's values in the panel; Modify reserves the issue for this
// program (a second program's Modify is refused and its Review set again);
// Review gives it back, and the second one's Modify then succeeds.
TEST_F(IssueWindow, ModifyReservesTheIssueAndReviewGivesItBack)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto first = start();
  up(*first);
  const std::string title = "Issue " + names_[0];
  ProbeDump d = open_issue(*first, names_[0]);
  IssueWindowWidgets w = window_titled(d, title);
  ASSERT_NE(w.shell, nullptr) << d.text();
  // Values shown: the title, the state labels (name and approval, "---"
  // for a state never reached).
  EXPECT_EQ(w.named("Title")->get("value"), "title of 1");
  EXPECT_EQ(w.named("New")->get("label"), "New             1.1");
  EXPECT_EQ(w.named("Open")->get("label"), "Open            ---");
  EXPECT_EQ(w.named("New")->num("set"), 1);
  EXPECT_EQ(w.named("Low")->num("set"), 1);

  press(w, "Modify");
  d = wait(*first, [&](const ProbeDump &p) { return window_titled(p, title).sensitive("Ok") == 1; }, "modify status");
  w = window_titled(d, title);
  for (const char *b : {"Ok", "Apply", "Reset"})
    EXPECT_EQ(w.sensitive(b), 1) << b;
  EXPECT_EQ(w.named("Modify")->num("set"), 1);
  EXPECT_TRUE(shown_notice(d).empty()) << shown_notice(d);
  EXPECT_NE(first->out().find("allow_modify()"), std::string::npos) << first->out();

  // A second program: refused while the first holds the issue.
  auto second = start();
  up(*second);
  double_click(*second, names_[0]);
  wait(*second, [&](const ProbeDump &p) { return window_shown(p, title); }, "the second window");
  // Left of the first one's, over the main windows.
  ProbeDump d2 = place(*second, title, 0);
  IssueWindowWidgets w2 = window_titled(d2, title);
  ASSERT_NE(w2.shell, nullptr) << d2.text();
  press(w2, "Modify");
  d2 = wait(*second, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the refusal");
  EXPECT_EQ(shown_notice(d2), "Sorry, it seems that another user is\nactively modifying this issue.");
  answer_notice(*second);
  d2 = now(*second);
  w2 = window_titled(d2, title);
  EXPECT_EQ(w2.named("Review")->num("set"), 1);
  EXPECT_EQ(w2.named("Modify")->num("set"), 0);
  EXPECT_EQ(w2.sensitive("Ok"), 0);
  EXPECT_NE(second->out().find("allow_modify: result == -1"), std::string::npos) << second->out();

  // The first gives it back by Review; the second may now modify it.
  // Moved clear of the second one's window.
  d = place(*first, title, 680);
  w = window_titled(d, title);
  press(w, "Review");
  d = wait(*first, [&](const ProbeDump &p) { return window_titled(p, title).sensitive("Ok") == 0; }, "review again");
  EXPECT_NE(first->out().find("allow_review()"), std::string::npos) << first->out();
  d2 = now(*second);
  w2 = window_titled(d2, title);
  press(w2, "Modify");
  d2 = wait(
      *second,
      [&](const ProbeDump &p) { return window_titled(p, title).sensitive("Ok") == 1 || !shown_notice(p).empty(); },
      "the second modifies");
  EXPECT_TRUE(shown_notice(d2).empty()) << shown_notice(d2);
  EXPECT_EQ(window_titled(d2, title).sensitive("Apply"), 1);
  second->stop();
  first->stop();
}

// An issue whose History file cannot be written: Modify shows the
// server's reason under "Database write error" and Review is set again.
TEST_F(IssueWindow, ModifyOfAnIssueThatCannotBeWritten)
{
  fs::create_directories(group_ + "/History");
  write_file(group_ + "/History/" + names_[1], "", 0444);
  chmod((group_ + "/History/" + names_[1]).c_str(), 0444);
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  up(*app);
  const std::string title = "Issue " + names_[1];
  ProbeDump d = open_issue(*app, names_[1]);
  IssueWindowWidgets w = window_titled(d, title);
  ASSERT_NE(w.shell, nullptr) << d.text();
  press(w, "Modify");
  d = wait(*app, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the notice");
  const std::string text = shown_notice(d);
  EXPECT_EQ(text.rfind("Database write error\n", 0), 0u) << text;
  EXPECT_NE(text.find("   Unable to write History file for " + names_[1]), std::string::npos) << text;
  answer_notice(*app);
  d = now(*app);
  w = window_titled(d, title);
  EXPECT_EQ(w.named("Review")->num("set"), 1);
  EXPECT_EQ(w.named("Modify")->num("set"), 0);
  EXPECT_EQ(w.sensitive("Ok"), 0);
  app->stop();
}

} // namespace

namespace {

std::string day_of(time_t t)
{
  char s[32];
  struct tm tm = {};
  localtime_r(&t, &tm);
  strftime(s, sizeof s, "%Y/%m/%d", &tm);
  return s;
}

// The panel of the real program: values and state labels as shown (a
// resource cuts the state names), the pane label from its attribute; on
// Modify the update stamp moves and only writable stamps are editable, an
// Insensitive rule follows a click, a forbidden state change is refused
// (judged from the stored state each time), the other window's switch is
// insensitive; Review brings back the stored values and wakes no client.
TEST_F(IssueWindow, FieldsRulesAndPermissionsInTheProgram)
{
  write_file(group_ + "/Tables/Attributes",
             "TEXT_FIELD\tTitle\t80\n"
             "STATE\tState\tNew,Open,Fixed,Closed,Acknowledged\n"
             "ONE_OF_MANY\tPriority\tLow,High\n"
             "TEXT_FIELD\tOwner\t20\n"
             "TIME_STAMP\tDue\t%Y/%m/%d\tW=yes\n"
             "TIME_STAMP\tChecked\t%Y/%m/%d\tW=no,U=yes,I=7\n"
             "TIME_STAMP\tStart\t%Y/%m/%d\tW=yes,P=yes,I=3\n"
             "TEXT_PANE\tTEXT1\tReported problem\n");
  write_file(group_ + "/Tables/Insensitive", "Priority\tHigh\t*\tOwner\n");
  write_file(group_ + "/Tables/Permissions", "New\tFixed\tnobody_else\n");
  const time_t reviewed = time(nullptr) - 30 * 86400;
  for (int n : {0, 1})
    write_file(group_ + "/Info/" + names_[n],
               plain_issue_info(n + 1) + "ATTRIBUTE\tOwner\t\tstored\nATTRIBUTE\tDue\t\t0\nATTRIBUTE\tChecked\t\t" +
                   std::to_string(static_cast<long>(reviewed)) + "\n");
  write_file(group_ + "/Latest/" + names_[2] + ".1", "third\n");
  write_file(group_ + "/Latest/" + names_[2] + ".2", "third\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start({"-xrm", "*stateNameLen: 10"});
  up(*app);
  const std::string title = "Issue " + names_[0], other = "Issue " + names_[1];
  open_issue(*app, names_[1]);
  place(*app, other, 680);
  ProbeDump d = open_issue(*app, names_[0]);
  IssueWindowWidgets w = window_titled(d, title);
  ASSERT_NE(w.shell, nullptr) << d.text();
  EXPECT_EQ(w.named("New")->get("label"), "New        1.1");
  EXPECT_EQ(w.named("Acknowledged")->get("label"), "Acknowledg ---");
  EXPECT_EQ(w.named("Due")->get("value"), "");
  EXPECT_EQ(w.named("Checked")->get("value"), day_of(reviewed));
  EXPECT_EQ(w.named("Owner")->get("value"), "stored");
  EXPECT_EQ(w.named("TextLabel1")->get("label"), "Reported problem");
  EXPECT_EQ(window_titled(d, other).sensitive("Modify"), 1);

  press(w, "Modify");
  d = wait(*app, [&](const ProbeDump &p) { return window_titled(p, title).sensitive("Ok") == 1; }, "modify status");
  const time_t modified = time(nullptr);
  w = window_titled(d, title);
  EXPECT_EQ(w.named("Checked")->get("value"), day_of(modified + 7 * 86400));
  EXPECT_EQ(w.named("Due")->num("editable"), 1);
  EXPECT_EQ(w.named("Checked")->num("editable"), 0);
  // The other window may not switch while this one modifies.
  EXPECT_EQ(window_titled(d, other).sensitive("Modify"), 0);
  EXPECT_EQ(window_titled(d, other).sensitive("Review"), 0);

  // Typed into Owner, then High: Owner read-only with its stored value;
  // Low: open again.
  press(w, "Owner");
  x_.key("End");
  x_.type(" typed");
  d = wait(
      *app, [&](const ProbeDump &p) { return window_titled(p, title).named("Owner")->get("value") == "stored typed"; },
      "typing");
  w = window_titled(d, title);
  press(w, "High");
  d = wait(
      *app, [&](const ProbeDump &p) { return window_titled(p, title).sensitive("Owner") == 0; }, "Owner read-only");
  EXPECT_EQ(window_titled(d, title).named("Owner")->get("value"), "stored");
  press(window_titled(d, title), "Low");
  d = wait(
      *app, [&](const ProbeDump &p) { return window_titled(p, title).sensitive("Owner") == 1; }, "Owner open again");

  // New to Fixed is refused, from New and again after Open.
  const std::string refusal =
      "Sorry, but it seems\nthat you don't have\npermission to change the\nstate of Issues that way.";
  auto refused = [&](const std::string &what) {
    SCOPED_TRACE(what);
    press(window_titled(now(*app), title), "Fixed");
    ProbeDump n = wait(*app, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the refusal");
    EXPECT_EQ(shown_notice(n), refusal);
    answer_notice(*app);
    n = now(*app);
    EXPECT_EQ(window_titled(n, title).named("Fixed")->num("set"), 0);
  };
  refused("Fixed from New");
  EXPECT_EQ(window_titled(now(*app), title).named("New")->num("set"), 1);
  press(window_titled(now(*app), title), "Open");
  d = wait(
      *app, [&](const ProbeDump &p) { return window_titled(p, title).named("Open")->num("set") == 1; }, "Open chosen");
  EXPECT_TRUE(shown_notice(d).empty());
  refused("Fixed after Open");
  // Set back to the state the issue has.
  EXPECT_EQ(window_titled(now(*app), title).named("New")->num("set"), 1);

  // Review: the stored values again, the other window free; no notice to
  // any client (this one's list is not told of a change).
  press(window_titled(now(*app), title), "Owner");
  x_.type("x");
  wait(*app, [&](const ProbeDump &p) { return window_titled(p, title).named("Owner")->get("value") != "stored"; },
       "typing again");
  const std::string changed = "get_oob() - the list changed";
  const size_t notices = occurrences(app->out(), changed);
  press(window_titled(now(*app), title), "Review");
  d = wait(*app, [&](const ProbeDump &p) { return window_titled(p, title).sensitive("Ok") == 0; }, "review again");
  w = window_titled(d, title);
  EXPECT_EQ(w.named("Owner")->get("value"), "stored");
  EXPECT_EQ(w.named("New")->num("set"), 1);
  EXPECT_EQ(w.named("Checked")->get("value"), day_of(reviewed));
  EXPECT_EQ(window_titled(d, other).sensitive("Modify"), 1);
  // A fetch from the server after the release, then a settled window: a
  // notice sent for the release would have come by now.
  open_issue(*app, names_[2]);
  settle(*app, window_titled(now(*app), "Issue " + names_[2]));
  EXPECT_EQ(occurrences(app->out(), changed), notices) << app->out();

  // A new issue shows its preloaded stamp: now and the days added.
  const time_t from = time(nullptr);
  d = new_issue_window(*app);
  const time_t to = time(nullptr);
  const std::string start = window_titled(d, "New Issue...").named("Start")->get("value");
  EXPECT_TRUE(start == day_of(from + 3 * 86400) || start == day_of(to + 3 * 86400)) << start;
  app->stop();
}

// The value of the window's field of that name (a Review toggle may share
// the name of a Review field).
std::string value_in(const IssueWindowWidgets &w, const std::string &name)
{
  for (const ProbeWidget *f : w.widgets)
    if (f->name() == name && f->has("value"))
      return f->get("value");
  return "(none)";
}

// The time stamps of an issue in Modify: a settable one's caption opens the
// Time Entry dialog on it, which writes the field in the field's format;
// the date-only field gets the same dialog without the time; a field that
// a rule has made read-only takes nothing from it.
TEST_F(IssueWindow, TimeStampCaptionsOpenTheTimeEntryDialog)
{
  setenv("TZ", "UTC", 1);
  tzset();
  write_file(group_ + "/Tables/Attributes",
             "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Closed\nONE_OF_MANY\tPriority\tLow,High\n"
             "TIME_STAMP\tDue\t%m/%d/%Y %T\tW=yes\nTIME_STAMP\tTarget\t%m/%d/%Y\tW=yes\n"
             "TIME_STAMP\tReview\t%m/%d/%Y\tW=no\n");
  write_file(group_ + "/Tables/Insensitive", "Priority\tHigh\t*\tDue\n");
  const time_t due = qn_timeval("11/12/2013 14:15:16", "%m/%d/%Y %T");
  const time_t target = qn_timeval("01/02/2003", "%m/%d/%Y");
  const time_t review = qn_timeval("05/06/2007", "%m/%d/%Y");
  write_file(group_ + "/Info/" + names_[0], plain_issue_info(1) + "ATTRIBUTE\tDue\t\t" + std::to_string(due) +
                                                "\nATTRIBUTE\tTarget\t\t" + std::to_string(target) +
                                                "\nATTRIBUTE\tReview\t\t" + std::to_string(review) + "\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  env_.set("TZ", "UTC");
  auto app = start();
  up(*app);
  const std::string title = "Issue " + names_[0];
  ProbeDump d = open_issue(*app, names_[0]);
  IssueWindowWidgets w = window_titled(d, title);
  ASSERT_NE(w.shell, nullptr) << d.text();
  EXPECT_EQ(value_in(w, "Due"), "11/12/2013 14:15:16");
  EXPECT_EQ(value_in(w, "Target"), "01/02/2003");
  EXPECT_EQ(value_in(w, "Review"), "05/06/2007");
  // Only the settable stamps have a caption button.
  EXPECT_EQ(w.named("ReviewLabel")->get("class"), "XmLabel");
  press(w, "Modify");
  d = wait(*app, [&](const ProbeDump &p) { return window_titled(p, title).sensitive("Ok") == 1; }, "modify status");
  w = window_titled(d, title);

  const std::string entry_due = "Time Entry - Due", entry_target = "Time Entry - Target";
  // The dump the windows below point into.
  ProbeDump held;
  auto open = [&](const std::string &caption, const std::string &dialog) {
    held = now(*app);
    press(window_titled(held, title), caption);
    held = wait(*app, [&](const ProbeDump &p) { return shown_window(p, dialog).shell != nullptr; },
                "opening " + dialog);
    return shown_window(held, dialog);
  };
  auto closed = [&](const std::string &dialog) {
    wait(*app, [&](const ProbeDump &p) { return shown_window(p, dialog).shell == nullptr; }, "closing " + dialog);
  };
  auto field = [&](const std::string &name) { return value_in(window_titled(now(*app), title), name); };
  // Erases a field of the dialog and types the text there.
  auto retype = [&](const std::string &dialog, const std::string &name, const std::string &text) {
    ProbeDump cur = now(*app);
    IssueWindowWidgets dw = shown_window(cur, dialog);
    ASSERT_NE(dw.named(name), nullptr) << name;
    x_.click(dw.named(name)->center());
    x_.click(dw.named(name)->center());
    x_.key("End");
    for (int i = 0; i < 4; i++)
      x_.key("BackSpace");
    x_.type(text);
    wait(*app, [&](const ProbeDump &p) { return value_in(shown_window(p, dialog), name) == text; },
         "typing " + text);
  };
  auto click_in = [&](const std::string &dialog, const std::string &name) {
    ProbeDump cur = now(*app);
    IssueWindowWidgets dw = shown_window(cur, dialog);
    ASSERT_NE(dw.named(name), nullptr) << name;
    x_.click(dw.named(name)->center());
  };

  // Row 1 holds the field's time; OK writes it back in Due's format.
  IssueWindowWidgets dw = open("DueLabel", entry_due);
  EXPECT_EQ(value_in(dw, "Year1"), "2013");
  EXPECT_EQ(value_in(dw, "Hour1"), "14");
  EXPECT_EQ(value_in(dw, "Sec1"), "16");
  EXPECT_EQ(dw.named("OptionButton")->get("label"), "November");
  retype(entry_due, "Hour1", "9");
  click_in(entry_due, "Ok");
  closed(entry_due);
  EXPECT_EQ(field("Due"), "11/12/2013 09:15:16");

  // Cancel and the window manager's close change nothing.
  open("DueLabel", entry_due);
  retype(entry_due, "Year1", "2020");
  click_in(entry_due, "Cancel");
  closed(entry_due);
  dw = open("DueLabel", entry_due);
  EXPECT_EQ(value_in(dw, "Year1"), "2013");
  retype(entry_due, "Year1", "2021");
  x_.wm_close(std::stoul(shown_window(now(*app), entry_due).shell->get("win"), nullptr, 16));
  closed(entry_due);
  EXPECT_EQ(field("Due"), "11/12/2013 09:15:16");

  // The date-only field rebinds the same dialog: no time, the shell as
  // wide as the year column and the Help button.
  dw = open("TargetLabel", entry_target);
  EXPECT_EQ(value_in(dw, "Year1"), "2003");
  for (const char *hidden : {"Hour", "Hour1", "Min", "Min1", "Sec", "Sec1"})
    EXPECT_EQ(dw.named(hidden)->num("managed"), 0) << hidden;
  ProbeDump sized = wait(*app, [&](const ProbeDump &p) {
    IssueWindowWidgets s = shown_window(p, entry_target);
    const ProbeWidget *form = s.named("TimeForm"), *year = s.named("Year1"), *help = s.named("Help");
    return form != nullptr && year != nullptr && help != nullptr &&
           s.shell->num("w") == year->num("x") - form->num("x") + help->num("w") + 25;
  }, "the narrowed shell");
  EXPECT_NE(shown_window(sized, entry_target).shell, nullptr);
  retype(entry_target, "Year1", "2004");
  click_in(entry_target, "Ok");
  closed(entry_target);
  EXPECT_EQ(field("Target"), "01/02/2004");
  EXPECT_EQ(field("Due"), "11/12/2013 09:15:16");

  // Clear empties the bound field.
  open("TargetLabel", entry_target);
  click_in(entry_target, "Clear");
  closed(entry_target);
  EXPECT_EQ(field("Target"), "");

  // Due made read-only by the rule while the dialog is open on it: OK and
  // Clear do nothing and the dialog stays.
  open("DueLabel", entry_due);
  press(window_titled(now(*app), title), "High");
  wait(*app, [&](const ProbeDump &p) { return window_titled(p, title).sensitive("Due") == 0; }, "Due read-only");
  // (The rule puts the stored value back.)
  const std::string before = field("Due");
  EXPECT_EQ(before, "11/12/2013 14:15:16");
  retype(entry_due, "Year1", "2015");
  click_in(entry_due, "Ok");
  click_in(entry_due, "Clear");
  // Everything sent has been handled once the window's Help has answered.
  settle(*app, window_titled(now(*app), title));
  EXPECT_NE(shown_window(now(*app), entry_due).shell, nullptr);
  EXPECT_EQ(field("Due"), before);
  click_in(entry_due, "Cancel");
  closed(entry_due);
  app->stop();
}

} // namespace

namespace {

// The Time Entry dialog of the real program, opened from the caption of a
// writable "Due" (date and time) of an issue in Modify, under TZ=UTC: what
// a user meets in its day menu, its fields and its Time menu. Each test
// drives it only by clicks and keys and reads it through the probe.
class IssueTimeEntry : public IssueWindow {
 protected:
  const std::string title_ = "Issue ", dialog_ = "Time Entry - Due";
  std::string issue_title_;
  std::unique_ptr<GuiApp> app_;
  // The dump the windows handed out point into.
  ProbeDump held_;

  // The issue with Due at that time, opened and put in Modify.
  void modify_with_due(const std::string &due)
  {
    setenv("TZ", "UTC", 1);
    tzset();
    write_file(group_ + "/Tables/Attributes",
               "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Closed\nONE_OF_MANY\tPriority\tLow,High\n"
               "TIME_STAMP\tDue\t%m/%d/%Y %T\tW=yes\n");
    const time_t t = qn_timeval(due.c_str(), "%m/%d/%Y %T");
    ASSERT_GT(t, 0) << due;
    write_file(group_ + "/Info/" + names_[0], plain_issue_info(1) + "ATTRIBUTE\tDue\t\t" + std::to_string(t) + "\n");
    ASSERT_NO_FATAL_FAILURE(start_servers());
    env_.set("TZ", "UTC");
    app_ = start();
    up(*app_);
    issue_title_ = title_ + names_[0];
    ProbeDump d = open_issue(*app_, names_[0]);
    ASSERT_NE(window_titled(d, issue_title_).shell, nullptr) << d.text();
    ASSERT_EQ(value_in(window_titled(d, issue_title_), "Due"), due);
    press(window_titled(d, issue_title_), "Modify");
    wait(
        *app_, [&](const ProbeDump &p) { return window_titled(p, issue_title_).sensitive("Ok") == 1; },
        "modify status");
  }

  IssueWindowWidgets issue() { return window_titled(held_ = now(*app_), issue_title_); }
  IssueWindowWidgets dialog() { return shown_window(held_ = now(*app_), dialog_); }
  std::string due() { return value_in(issue(), "Due"); }

  // A click on the caption; the dialog once it is up.
  IssueWindowWidgets open()
  {
    press(issue(), "DueLabel");
    // Once mwm has put it in its place.
    long last_x = -1, last_y = -1;
    held_ = wait(*app_, [&](const ProbeDump &p) {
      IssueWindowWidgets dw = shown_window(p, dialog_);
      const ProbeWidget *ok = dw.named("Ok");
      if (ok == nullptr || !ok->viewable())
        return false;
      const bool steady = ok->num("x") == last_x && ok->num("y") == last_y;
      last_x = ok->num("x");
      last_y = ok->num("y");
      return steady;
    }, "opening");
    return shown_window(held_, dialog_);
  }
  void closed()
  {
    wait(*app_, [&](const ProbeDump &p) { return shown_window(p, dialog_).shell == nullptr; }, "closing");
  }
  void click_in(const std::string &name)
  {
    IssueWindowWidgets dw = dialog();
    ASSERT_NE(dw.named(name), nullptr) << name << "\n" << held_.text();
    x_.click(dw.named(name)->center());
  }
  // The dialog's field as shown, waited for.
  void field_is(const std::string &name, const std::string &text, const std::string &what)
  {
    wait(*app_, [&](const ProbeDump &p) { return value_in(shown_window(p, dialog_), name) == text; }, what);
  }
  // A click into the dialog's field, the cursor to its end and its text
  // erased by BackSpace.
  void erase(const std::string &name)
  {
    auto value = [&](const ProbeDump &p) { return value_in(shown_window(p, dialog_), name); };
    auto to_end = [&] {
      click_in(name);
      x_.key("End");
    };
    erase_by_keys(value, to_end);
  }
  // Until the field is empty: the cursor put at its end, then BackSpace,
  // each seen to shorten it. Keys sent while mwm moves the focus are lost,
  // so one that did nothing is sent again after the cursor is put back.
  void erase_by_keys(const std::function<std::string(const ProbeDump &)> &value, const std::function<void()> &to_end)
  {
    to_end();
    ProbeDump d = now(*app_);
    std::string v = value(d);
    for (int tries = 0; tries < 60 && !v.empty(); tries++) {
      const size_t size = v.size();
      x_.key("BackSpace");
      if (!app_->wait_for([&](const ProbeDump &p) { return value(p).size() < size; }, &d, 1000))
        to_end();
      v = value(d);
    }
    ASSERT_EQ(v, "") << x_.screenshot("erasing");
  }
  // Every key and click sent before has been handled once the dialog's
  // Help, clicked now, has opened its help window (input reaches the
  // program in order); the help window is closed again, out of the way.
  void settle_dialog()
  {
    auto help_windows = [](const ProbeDump &p) {
      std::vector<std::string> wins;
      for (const ProbeWidget *f : p.all_named("HelpForm"))
        if (f->viewable() && p.parent(f) != nullptr)
          wins.push_back(p.parent(f)->get("win"));
      return wins;
    };
    const size_t before = help_windows(now(*app_)).size();
    click_in("Help");
    ProbeDump d =
        wait(*app_, [&](const ProbeDump &p) { return help_windows(p).size() > before; }, "the help window");
    for (const std::string &win : help_windows(d))
      x_.wm_close(std::stoul(win, nullptr, 16));
    wait(*app_, [&](const ProbeDump &p) { return p.all_named("HelpForm").empty(); }, "the help window closed");
  }
  // The widget of that name whose parent is named so, in the dialog.
  const ProbeWidget *child(const IssueWindowWidgets &w, const std::string &parent, const std::string &name)
  {
    for (const ProbeWidget *p : w.widgets)
      if (p->name() == name && p->path.size() >= 2 && p->path[p->path.size() - 2] == parent)
        return p;
    return nullptr;
  }
  // What an option menu of the dialog shows.
  std::string shown_in(const std::string &menu)
  {
    const ProbeWidget *b = child(dialog(), menu, "OptionButton");
    return b != nullptr ? b->get("label") : "(none)";
  }
  // The day toggles from..to as "[label+]" (sensitive) or "[label-]".
  std::string days(int from, int to)
  {
    IssueWindowWidgets dw = dialog();
    std::vector<const ProbeWidget *> toggles;
    for (const ProbeWidget *p : dw.widgets)
      if (p->path.size() >= 2 && p->path[p->path.size() - 2] == "Day" && p->has("label"))
        toggles.push_back(p);
    std::string out;
    for (int i = from; i <= to && i <= static_cast<int>(toggles.size()); i++)
      out += "[" + toggles[static_cast<size_t>(i - 1)]->get("label") +
             (toggles[static_cast<size_t>(i - 1)]->num("sensitive") == 1 ? "+" : "-") + "]";
    return out;
  }
  // The issue window's Due field retyped, as a user changes it.
  void type_due(const std::string &text)
  {
    // A click right of the text puts the cursor at its end.
    auto to_end = [&] {
      IssueWindowWidgets w = issue();
      const ProbeWidget *f = w.named("Due");
      ASSERT_NE(f, nullptr);
      ASSERT_GE(w.widgets.size(), 2u);
      x_.click(Point{static_cast<int>(w.widgets[1]->num("x")) + 2, static_cast<int>(w.widgets[1]->num("y")) + 2});
      x_.click(Point{static_cast<int>(f->num("x") + f->num("w")) - 6, f->center().y});
    };
    ASSERT_NO_FATAL_FAILURE(
        erase_by_keys([&](const ProbeDump &p) { return value_in(window_titled(p, issue_title_), "Due"); }, to_end));
    x_.type(text);
    wait(
        *app_, [&](const ProbeDump &p) { return value_in(window_titled(p, issue_title_), "Due") == text; },
        "typing Due");
  }

  void TearDown() override
  {
    if (app_ != nullptr)
      app_->stop();
  }
};

std::string utc(time_t t)
{
  char s[32];
  struct tm tm = {};
  gmtime_r(&t, &tm);
  strftime(s, sizeof s, "%m/%d/%Y %T", &tm);
  return s;
}

// The day menu follows the month and the year: the leap day of 2000 stays,
// 2001 takes the 28th with 29 to 31 blank and insensitive, and April chosen
// with the 31st selected takes the 30th; OK writes what the rows show.
TEST_F(IssueTimeEntry, DaysFollowTheMonthAndTheYear)
{
  ASSERT_NO_FATAL_FAILURE(modify_with_due("02/29/2000 10:00:00"));
  IssueWindowWidgets dw = open();
  EXPECT_EQ(value_in(dw, "Year1"), "2000");
  EXPECT_EQ(shown_in("Month1"), "February");
  EXPECT_EQ(shown_in("Day1"), "29");
  EXPECT_EQ(days(28, 31), "[28+][29+][-][-]");

  erase("Year1");
  x_.type("2001");
  field_is("Year1", "2001", "the year typed");
  wait(*app_, [&](const ProbeDump &) { return shown_in("Day1") == "28"; }, "the 28th");
  EXPECT_EQ(days(27, 31), "[27+][28+][-][-][-]");
  EXPECT_EQ(shown_in("Month1"), "February");
  click_in("Ok");
  closed();
  EXPECT_EQ(due(), "02/28/2001 10:00:00");

  // The 31st of March typed into Due, then April chosen by clicks.
  ASSERT_NO_FATAL_FAILURE(type_due("03/31/2001 10:00:00"));
  open();
  EXPECT_EQ(shown_in("Month1"), "March");
  EXPECT_EQ(shown_in("Day1"), "31");
  EXPECT_EQ(days(29, 31), "[29+][30+][31+]");
  const ProbeWidget *month = child(dialog(), "Month1", "OptionButton");
  ASSERT_NE(month, nullptr);
  x_.click(month->center());
  // The menu takes a click once it has grabbed the pointer: clicked again
  // while it stays up.
  bool chosen = false;
  for (int tries = 0; tries < 20 && !chosen; tries++) {
    ProbeDump d;
    const ProbeWidget *april = nullptr;
    app_->wait_for([&](const ProbeDump &p) {
      const ProbeWidget *a = p.at({"Month", "April"});
      return a != nullptr && a->viewable();
    }, &d, 5000);
    april = d.at({"Month", "April"});
    if (april == nullptr || !april->viewable())
      break;
    x_.click(april->center());
    chosen = app_->wait_for([&](const ProbeDump &) { return shown_in("Month1") == "April"; }, nullptr, 1000);
  }
  ASSERT_TRUE(chosen) << x_.screenshot("april");
  wait(*app_, [&](const ProbeDump &) { return shown_in("Day1") == "30"; }, "the 30th");
  EXPECT_EQ(days(29, 31), "[29+][30+][-]");
  click_in("Ok");
  closed();
  EXPECT_EQ(due(), "04/30/2001 10:00:00");
}

// The fields take only what they can hold: typed letters and a fifth digit
// in the year, "7" after an hour's "2", "3" over a selected "59", a pasted
// "1a"; what they took is what OK writes.
TEST_F(IssueTimeEntry, FieldsRefuseWhatTheyCannotHold)
{
  ASSERT_NO_FATAL_FAILURE(modify_with_due("06/07/2008 10:59:30"));
  open();
  erase("Year1");
  x_.type("2x0-1");
  field_is("Year1", "201", "digits only");
  x_.type("23");
  settle_dialog();
  EXPECT_EQ(value_in(dialog(), "Year1"), "2012");

  // Pasted by the middle button from a selection in the issue's Title:
  // "1a" is refused whole, "19" taken.
  erase("Year1");
  auto paste = [&](const std::string &text) {
    press(issue(), "Title");
    // The first key taken shows that the focus has come.
    bool focused = false;
    for (int tries = 0; tries < 10 && !focused; tries++) {
      const size_t size = value_in(issue(), "Title").size();
      x_.key("End");
      x_.type(" ");
      focused = app_->wait_for(
          [&](const ProbeDump &p) { return value_in(window_titled(p, issue_title_), "Title").size() > size; }, nullptr,
          1000);
    }
    ASSERT_TRUE(focused);
    x_.type(text);
    wait(*app_, [&](const ProbeDump &p) {
      const std::string v = value_in(window_titled(p, issue_title_), "Title");
      return v.size() > text.size() && v.compare(v.size() - text.size(), text.size(), text) == 0;
    }, "typing " + text);
    for (size_t i = 0; i < text.size(); i++)
      x_.key("shift+Left");
    const ProbeWidget *year = dialog().named("Year1");
    ASSERT_NE(year, nullptr);
    x_.click(year->center(), 2);
  };
  ASSERT_NO_FATAL_FAILURE(paste("1a"));
  settle_dialog();
  EXPECT_EQ(value_in(dialog(), "Year1"), "");
  ASSERT_NO_FATAL_FAILURE(paste("19"));
  field_is("Year1", "19", "a pasted year");
  erase("Year1");
  x_.type("2012");
  field_is("Year1", "2012", "the year again");

  // An hour holding "2": "7" refused, "3" gives 23.
  click_in("Hour1");
  x_.key("End");
  x_.key("BackSpace");
  x_.key("BackSpace");
  x_.type("2");
  field_is("Hour1", "2", "the hour's first digit");
  x_.type("7");
  settle_dialog();
  EXPECT_EQ(value_in(dialog(), "Hour1"), "2");
  click_in("Hour1");
  x_.key("End");
  x_.type("3");
  field_is("Hour1", "23", "hour 23");

  // The minute's "59" selected: "3" refused.
  EXPECT_EQ(value_in(dialog(), "Min1"), "59");
  const ProbeWidget *min = dialog().named("Min1");
  ASSERT_NE(min, nullptr);
  const Point at = min->center();
  const unsigned long min_window = std::stoul(min->get("win"), nullptr, 16);
  // Selected from the keyboard: Home, then Shift+End (a double click is a
  // double click only inside the multi-click time, which a loaded machine
  // can let pass between two clicks).
  x_.click(at);
  x_.key("Home");
  x_.hold_key("Shift_L", true);
  x_.key("End");
  x_.hold_key("Shift_L", false);
  const bool selected =
      qntest::wait_until([&] { return XGetSelectionOwner(x_.x(), XA_PRIMARY) == min_window; }, 5000);
  ASSERT_TRUE(selected) << "the minute's 59 was never selected";
  x_.type("3");
  settle_dialog();
  EXPECT_EQ(value_in(dialog(), "Min1"), "59");
  // It was selected when "3" came, and still is.
  EXPECT_EQ(XGetSelectionOwner(x_.x(), XA_PRIMARY), min_window);

  click_in("Ok");
  closed();
  EXPECT_EQ(due(), "06/07/2012 23:59:30");
}

// The Time menu fills the row: the fixed times, and the relative items
// from today's midnight whatever the row held; Current time is now; OK
// writes each in Due's format.
TEST_F(IssueTimeEntry, TheTimeMenuFillsTheRow)
{
  ASSERT_NO_FATAL_FAILURE(modify_with_due("05/06/2010 01:02:03"));
  // Midnight of today moved by that many days (UTC has no daylight saving).
  auto midnight = [](time_t at, int days) { return utc((at / 86400 + days) * 86400); };
  struct Case {
    const char *item;
    int days;  // from today's midnight, or a fixed text
    const char *fixed;
  };
  // Each after one whose row is far from today's.
  const std::vector<Case> cases = {
      {"Min time", 0, "01/01/1970 00:00:00"},
      {"Tomorrow", 1, nullptr},
      {"Max time", 0, "12/31/2037 00:00:00"},
      {"Yesterday", -1, nullptr},
      {"One week from now", 7, nullptr},
      {"One week ago", -7, nullptr},
      {"Four weeks from now", 28, nullptr},
      {"Four weeks ago", -28, nullptr},
      {"Today", 0, nullptr},
      {"Current time", 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.item);
    const std::string before = due();
    open();
    const time_t from = time(nullptr);
    click_in("Time");
    ProbeDump d;
    const bool up = app_->wait_for([&](const ProbeDump &p) {
      const ProbeWidget *i = p.at({"Row1Menu", c.item});
      return i != nullptr && i->viewable();
    }, &d, 10000);
    ASSERT_TRUE(up) << x_.screenshot(c.item) << d.text();
    x_.click(d.at({"Row1Menu", c.item})->center());
    wait(*app_, [&](const ProbeDump &p) {
      IssueWindowWidgets dw = shown_window(p, dialog_);
      const ProbeWidget *row_menu = p.at({"Row1Menu", c.item});
      return (row_menu == nullptr || !row_menu->viewable()) && dw.shell != nullptr;
    }, "the menu down");
    click_in("Ok");
    closed();
    const time_t to = time(nullptr);
    const std::string got = due();
    EXPECT_NE(got, before);
    if (c.fixed != nullptr) {
      EXPECT_EQ(got, c.fixed);
    } else if (std::string(c.item) == "Current time") {
      const time_t t = qn_timeval(got.c_str(), "%m/%d/%Y %T");
      EXPECT_TRUE(t >= from && t <= to) << got << " " << utc(from);
    } else {
      EXPECT_TRUE(got == midnight(from, c.days) || got == midnight(to, c.days)) << got << " " << utc(from);
    }
  }
}

} // namespace
