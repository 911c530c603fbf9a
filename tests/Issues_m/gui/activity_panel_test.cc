// The Activity panel of the real Issues program against the real login
// manager, central server, server_kid and issues_kid, under mwm: the table
// of an issue's Activity file, its sorting toggles, Print through the
// user's print command, Help, the notice for a thread row, and the busy
// main and issue windows while it is up. State through the probe, input by
// XTest.
#include "issues_gui_rig.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_perform.h"
#include "qn_sum_types.h"

namespace {

using namespace issuesgui;
using qntest::Point;
using qntest::read_file;
using qntest::TempDir;
using qntest::write_file;
namespace fs = std::filesystem;

std::string info(int n)
{
  const std::string t = std::to_string(static_cast<long>(time(nullptr)) - 1000 + n);
  return "LATEST_VERSION\t1.1\nLAST_MODIFIED\t" + t + "\tx\nTIME_CHECKED_IN\t" + t +
         "\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\n"
         "NUM_BRANCHES\t0\nNUM_STATES\t1\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\nSTATE\t\tNew\t\t1.1\n"
         "ATTRIBUTE\tTitle\t\ttitle of " +
         std::to_string(n) + "\nATTRIBUTE\tPriority\t\tLow\n";
}

// The widgets of one top-level window of a dump.
struct Window {
  const ProbeWidget *shell = nullptr;
  std::vector<const ProbeWidget *> widgets;

  const ProbeWidget *named(const std::string &name) const
  {
    for (const ProbeWidget *w : widgets)
      if (w->name() == name)
        return w;
    return nullptr;
  }
  // The names of the direct children of the named widget, in order.
  std::vector<std::string> children(const std::string &parent) const
  {
    std::vector<std::string> names;
    for (const ProbeWidget *w : widgets)
      if (w->path.size() >= 2 && w->path[w->path.size() - 2] == parent)
        names.push_back(w->name());
    return names;
  }
  bool managed(const std::string &name) const
  {
    const ProbeWidget *w = named(name);
    return w != nullptr && w->num("managed") == 1;
  }
  long sensitive(const std::string &name) const
  {
    const ProbeWidget *w = named(name);
    return w != nullptr ? w->num("sensitive") : -1;
  }
};

// The top-level window titled so (the first such), or an empty one.
Window window(const ProbeDump &d, const std::string &title)
{
  Window found;
  bool in = false;
  for (const ProbeWidget &w : d.widgets()) {
    if (w.path.size() == 1) {
      if (found.shell != nullptr)
        break;
      in = w.get("title") == title && w.has("icon");
      if (in)
        found.shell = &w;
    }
    if (in)
      found.widgets.push_back(&w);
  }
  return found;
}

// A panel's shell by its title (a popup of the main window) with its
// widgets.
Window panel_window(const ProbeDump &d, const std::string &title)
{
  Window found;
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

bool shown(const ProbeDump &d, const std::string &title)
{
  Window w = window(d, title);
  return w.shell != nullptr && w.shell->viewable();
}

// A notice's text, when one is up.
std::string notice_text(const ProbeDump &d)
{
  for (const ProbeWidget &w : d.widgets())
    if (w.has("message") && w.viewable())
      return w.get("message");
  return "";
}

const int Beside = 560;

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
      write_file(group_ + "/Info/" + name, info(n));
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

  void start_servers()
  {
    ASSERT_TRUE(rig_.start_lm());
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    ASSERT_TRUE(x_.ok()) << x_.error();
    env_ = issues_env(rig_.env, home_.path());
    env_.set("QUARN_USER", env_.get("USER"));
  }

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

  ProbeDump now(GuiApp &app)
  {
    ProbeDump d;
    EXPECT_TRUE(app.dump(&d));
    return d;
  }

  ProbeDump wait(GuiApp &app, const std::function<bool(const ProbeDump &)> &until, const std::string &what)
  {
    ProbeDump d;
    EXPECT_TRUE(app.wait_for(until, &d)) << what << "\n" << app.err() << "\n" << d.text();
    return d;
  }

  // The list row of the issue (rows are in name order).
  int row_of(const ProbeDump &d, const std::string &name)
  {
    const ProbeWidget *l = d.at({"MainList", "XmList"});
    std::vector<std::string> items = l != nullptr ? l->list("items") : std::vector<std::string>{};
    for (size_t i = 0; i < items.size(); i++)
      if (items[i].rfind(name + " ", 0) == 0)
        return static_cast<int>(i) + 1;
    return -1;
  }

  // Two clicks on the issue's row of the main window, focused first.
  void double_click(GuiApp &app, const std::string &name)
  {
    ProbeDump d = now(app);
    x_.click(d.all_named("Label136")[0]->center());
    Point p = row_center(d.at({"MainList", "XmList"}), row_of(d, name));
    x_.click(p);
    x_.click(p);
  }

  // Moves the titled window beside the main window (issue windows come up
  // over it) and waits until it stands there.
  ProbeDump place(GuiApp &app, const std::string &title, int at_x = Beside)
  {
    ProbeDump d = now(app);
    Window w = window(d, title);
    if (w.shell == nullptr) {
      ADD_FAILURE() << "no window " << title;
      return d;
    }
    x_.move_window(std::stoul(w.shell->get("win"), nullptr, 16), at_x, 0);
    long last_x = -1, last_y = -1;
    return wait(app, [&](const ProbeDump &p) {
      Window at = window(p, title);
      if (at.widgets.size() < 2 || !at.shell->viewable())
        return false;
      const long x = at.widgets[1]->num("x"), y = at.widgets[1]->num("y");
      const bool steady = x == last_x && y == last_y;
      last_x = x;
      last_y = y;
      return x >= at_x && steady;
    }, "placing " + title);
  }

  ProbeDump open_issue(GuiApp &app, const std::string &name)
  {
    double_click(app, name);
    wait(app, [&](const ProbeDump &p) { return shown(p, "Issue " + name); }, "opening " + name);
    return place(app, "Issue " + name);
  }

  // A click on a widget of an issue window, the window focused first by a
  // click on its bare corner (mwm keeps a click that focuses a window).
  void press(const Window &w, const std::string &name)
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
  void answer_notice(GuiApp &app)
  {
    long last_x = -1, last_y = -1;
    ProbeDump d = wait(app, [&](const ProbeDump &p) {
      const ProbeWidget *ok = p.at({"Notice", "OK"});
      if (ok == nullptr || !ok->viewable())
        return false;
      const bool steady = ok->num("x") == last_x && ok->num("y") == last_y;
      last_x = ok->num("x");
      last_y = ok->num("y");
      return steady;
    }, "the notice in place");
    if (const ProbeWidget *ok = d.at({"Notice", "OK"}))
      x_.click(ok->center());
    wait(app, [](const ProbeDump &p) { return notice_text(p).empty(); }, "the notice answered");
  }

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
    Window w = window(d, "Issue " + issue);
    EXPECT_TRUE(w.managed("Activity")) << d.text();
    press(w, "Activity");
    return wait(app, [](const ProbeDump &p) { return panel_up(p) && !rows(p).empty(); }, "the Activity panel");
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
  EXPECT_EQ(window(d, "Issue " + names_[0]).shell->num("busy"), 1);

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
  EXPECT_EQ(window(d, "Issue " + names_[0]).shell->num("busy"), 0);

  // Shown again, it is sorted by date once more; the window manager's close
  // takes it down as Cancel does.
  press(window(d, "Issue " + names_[0]), "Activity");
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
  d = wait(*app, [](const ProbeDump &p) { return !notice_text(p).empty(); }, "the thread notice");
  EXPECT_EQ(notice_text(d), "Invalid Selection. Threads can not be browsed");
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
  Window issue = window(d, "Issue " + names_[0]);
  ASSERT_TRUE(issue.managed("Objects"));
  const std::string title = "Objects Report for " + names_[0];
  const auto objects_up = [&](const ProbeDump &p) {
    Window w = panel_window(p, title);
    return w.shell != nullptr && w.shell->viewable();
  };
  const auto objects_down = [&](const ProbeDump &p) {
    Window w = panel_window(p, title);
    return (w.shell == nullptr || !w.shell->viewable()) && main_shell(p)->num("busy") == 0;
  };
  for (const std::string way : {"ctrl+c", "Escape", "close"}) {
    SCOPED_TRACE(way);
    press(issue, "Objects");
    d = wait(*app, objects_up, "the Objects panel");
    Window w = panel_window(d, title);
    const ProbeWidget *text = w.named("ObjectsText");
    ASSERT_NE(text, nullptr) << d.text();
    EXPECT_EQ(text->get("value"), Objects_text);
    EXPECT_EQ(text->num("editable"), 0);
    EXPECT_EQ(text->num("cursor"), 0);
    ASSERT_NE(w.named("MenuBar"), nullptr);
    EXPECT_EQ(w.named("File")->get("label"), "File");
    EXPECT_EQ(w.named("Cancel")->get("accel"), "Ctrl+c");
    EXPECT_EQ(main_shell(d)->num("busy"), 1);
    EXPECT_EQ(window(d, "Issue " + names_[0]).shell->num("busy"), 1);
    if (way == "close") {
      x_.wm_close(std::stoul(w.shell->get("win"), nullptr, 16));
    } else {
      x_.click(text->center());
      x_.key(way);
    }
    d = wait(*app, objects_down, "closing by " + way);
    EXPECT_EQ(window(d, "Issue " + names_[0]).shell->num("busy"), 0);
    issue = window(d, "Issue " + names_[0]);
  }

  // Gone since the issue window looked: the notice over the issue window.
  d = open_issue(*app, names_[1]);
  issue = window(d, "Issue " + names_[1]);
  ASSERT_TRUE(issue.managed("Objects"));
  fs::remove(group_ + "/Objects/" + names_[1]);
  press(issue, "Objects");
  d = wait(*app, [](const ProbeDump &p) { return !notice_text(p).empty(); }, "the notice");
  EXPECT_EQ(notice_text(d), "Sorry, but it seems that there's been\nno relationships defined for this issue.");
  EXPECT_FALSE(panel_window(d, "Objects Report for " + names_[1]).shell != nullptr &&
               panel_window(d, "Objects Report for " + names_[1]).shell->viewable());
  answer_notice(*app);
  EXPECT_EQ(main_shell(now(*app))->num("busy"), 0);
}

// An empty Activity file gives the notice over the issue window and no
// panel.
TEST_F(ActivityPanel, AnEmptyFileGivesTheNotice)
{
  start_servers();
  auto app = start();
  up(*app);
  ProbeDump d = open_issue(*app, names_[1]);
  Window w = window(d, "Issue " + names_[1]);
  ASSERT_TRUE(w.managed("Activity"));
  press(w, "Activity");
  d = wait(*app, [](const ProbeDump &p) { return !notice_text(p).empty(); }, "the notice");
  EXPECT_EQ(notice_text(d), "Sorry, but it seems that there's been\nno relationships defined for this issue.");
  EXPECT_FALSE(panel_up(d));
  answer_notice(*app);
  EXPECT_EQ(main_shell(now(*app))->num("busy"), 0);
}

} // namespace
