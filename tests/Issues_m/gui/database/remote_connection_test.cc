// The real Issues program in remote mode letting go of its central server,
// logged in from 10.77.0.2 to the servers on 10.77.0.1 through its
// connection and user login dialogs: on Disconnect every window that works
// through the connection closes with it; when the server goes away, the
// unsent work of its issue windows is kept on the program's own host. State
// through the probe, input by XTest.
#include "issue_window_probe.h"

#include <signal.h>

#include <filesystem>
#include <memory>

#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "remote_gui_login.h"
#include "remote_universe.h"

namespace {

using namespace issuesgui;
using qntest::RemoteUniverse;
using qntest::TempDir;
using qntest::write_file;
namespace fs = std::filesystem;

const char Filter[] = "Issues Filter";
const char Define[] = "Report Definition";

bool up(const ProbeDump &d, const std::string &title)
{
  return shown_window(d, title).shell != nullptr;
}

// The Filter window's Save Filter dialog (its form "MainForm" below the
// dialog "FilterSave").
bool filter_save_up(const ProbeDump &d)
{
  for (const ProbeWidget *w : shown_window(d, Filter).widgets)
    if (w->name() == "MainForm" && w->path.size() >= 2 && w->path[w->path.size() - 2] == "FilterSave")
      return w->viewable();
  return false;
}

// The Activity panel (a shell below the main window's).
bool activity_up(const ProbeDump &d)
{
  const ProbeWidget *shell = d.parent(d.named("ActivityForm"));
  return shell != nullptr && shell->viewable();
}

class RemoteDisconnect : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (!remote_.unavailable().empty())
      GTEST_SKIP() << remote_.unavailable();
    ASSERT_TRUE(x_.ok()) << x_.error();
    qntest::ServerRig &rig = remote_.rig;
    rig.u.use_here(rig.universe);
    ASSERT_EQ(qn_dir_prep(), 0);
    const std::string group = rig.group("++ISSUES++");
    names_ = write_three_plain_issues(group, "++ISSUES++");
    fs::create_directories(group + "/Activity");
    write_file(group + "/Activity/" + names_[0], "CHECK-IN\tann\t1.9\tOpen\t2026/12/02,10:00:00\tsrc\tb.c\t11\n");
    rig.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_TRUE(remote_.start({{"pat", "s3cret-Pw", "devs"}}));
    env_ = remote_.gui_env(home_.path());
    env_.set("QUARN_TMP", gui_tmp_.path());
  }
  void TearDown() override
  {
    if (HasFailure() && x_.ok())
      x_.screenshot(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  std::unique_ptr<GuiApp> start()
  {
    auto app = std::make_unique<GuiApp>(x_, std::vector<std::string>{bin("Issues"), "-remote"}, env_, home_.path());
    ProbeDump d;
    qntest::remote_gui_login(x_, *app, remote_, "pat", "s3cret-Pw", &d);
    if (!::testing::Test::HasFatalFailure()) {
      EXPECT_TRUE(app->wait_for(
          [&](const ProbeDump &p) {
            const ProbeWidget *l = p.at({"MainList", "XmList"});
            return main_window_up(p) && l != nullptr && l->list("items").size() == names_.size();
          },
          &d, 60000))
          << app->err() << d.text();
    }
    return app;
  }

  ProbeDump wait(GuiApp &app, const std::function<bool(const ProbeDump &)> &until, const std::string &what)
  {
    return probe_wait(app, until, what, 30000);
  }

  void place(GuiApp &app, const std::string &title, int at_x) { place_window(x_, app, title, at_x, 30000); }

  // A click on a widget of a window, the window focused first by a click on
  // its form's bare corner (mwm keeps a click that only focuses).
  void press(GuiApp &app, const std::string &title, const std::string &name)
  {
    ProbeDump d = wait(app, [&](const ProbeDump &p) {
      const ProbeWidget *t = shown_window(p, title).named(name);
      return t != nullptr && t->viewable();
    }, name + " in " + title);
    IssueWindowWidgets w = shown_window(d, title);
    ASSERT_GE(w.widgets.size(), 2u);
    const ProbeWidget *form = w.widgets[1];
    x_.click(qntest::Point{static_cast<int>(form->num("x")) + 2, static_cast<int>(form->num("y")) + 2});
    x_.click(w.named(name)->center());
  }

  // An entry of a window's menu (its cascade in the window's menu bar), the
  // window focused first by a click on a label of its own.
  void menu(GuiApp &app, const std::string &title, const std::string &label, const std::string &cascade,
            const std::string &entry)
  {
    ProbeDump d = wait(app, standing([&](const ProbeDump &p) -> const ProbeWidget * {
      const ProbeWidget *l = shown_window(p, title).named(label);
      return l != nullptr && l->viewable() ? shown_window(p, title).named(cascade) : nullptr;
    }), cascade + " in " + title);
    IssueWindowWidgets w = shown_window(d, title);
    ASSERT_NE(w.named(cascade), nullptr) << cascade;
    x_.click(w.named(label)->center());
    x_.click(w.named(cascade)->center());
    d = wait(app, standing([&](const ProbeDump &p) { return shown_named(p, entry); }), "the entry " + entry);
    if (const ProbeWidget *e = shown_named(d, entry))
      x_.click(e->center());
  }

  RemoteUniverse remote_;
  // The program's own temporary directory, not the agent's.
  TempDir gui_tmp_{"qnguitmp"};
  GuiDisplay x_{GuiDisplay::WithWm, "1280x1024x24"};
  TempDir home_{"qnhome"};
  Env env_;
  std::vector<std::string> names_;
};

// Filter & Sort with its Save Filter dialog, the Report Definition window
// and an issue's Activity panel are up when the user disconnects (by the
// keyboard: the Activity panel holds the other windows busy). They all
// close (an Apply in the Filter window left open ended the program, its
// fetch failing on the lost connection), and the main window is idle with
// only Reconnect usable.
TEST_F(RemoteDisconnect, EveryWindowOfTheConnectionCloses)
{
  auto app = start();
  ASSERT_FALSE(HasFatalFailure());
  ProbeDump d = probe_now(*app);
  const std::string main_title = main_shell(d)->get("title");

  x_.click(d.all_named("Label136")[1]->center());
  ASSERT_TRUE(x_.wait_for_focus(std::stoul(main_shell(d)->get("win"), nullptr, 16)));
  x_.key("ctrl+f");
  wait(*app, [](const ProbeDump &p) { return up(p, Filter); }, "the Filter window");
  ASSERT_NO_FATAL_FAILURE(place(*app, Filter, 640));
  ASSERT_NO_FATAL_FAILURE(menu(*app, Filter, "FilterOptions", "File", "Save Filter As..."));
  wait(*app, filter_save_up, "the Save Filter dialog");

  ASSERT_NO_FATAL_FAILURE(menu(*app, main_title, "Label136", "Reports", "Create/Modify..."));
  wait(*app, [](const ProbeDump &p) { return up(p, Define); }, "the Report Definition window");
  ASSERT_NO_FATAL_FAILURE(place(*app, Define, 300));

  const std::string issue = "Issue " + names_[0];
  double_click_issue(x_, *app, names_[0]);
  wait(*app, [&](const ProbeDump &p) { return window_shown(p, issue); }, "the issue window");
  ASSERT_NO_FATAL_FAILURE(place(*app, issue, 500));
  ASSERT_NO_FATAL_FAILURE(press(*app, issue, "Activity"));
  d = wait(*app, activity_up, "the Activity panel");
  ASSERT_EQ(main_shell(d)->num("busy"), 1);

  // File → Disconnect by its mnemonics, the main window focused by a click
  // into its lower left corner (the issue window, raised with its panel,
  // covers its right side).
  const ProbeWidget *main = main_shell(d);
  x_.click(qntest::Point{static_cast<int>(main->num("x") + 12),
                         static_cast<int>(main->num("y") + main->num("h") - 12)});
  ASSERT_TRUE(x_.wait_for_focus(std::stoul(main->get("win"), nullptr, 16)));
  x_.key("alt+f");
  d = wait(*app, [](const ProbeDump &p) { return shown_at(p, {"FilePulldown", "Disconnect"}) != nullptr; },
           "the File menu");
  x_.key("d");
  d = wait(*app, [](const ProbeDump &p) { return p.viewable("Reconnect"); }, "disconnected");
  EXPECT_FALSE(up(d, Filter));
  EXPECT_FALSE(filter_save_up(d));
  EXPECT_FALSE(up(d, Define));
  EXPECT_FALSE(activity_up(d));
  EXPECT_FALSE(window_shown(d, issue));
  EXPECT_EQ(main_shell(d)->num("busy"), 0);
  EXPECT_EQ(d.named("MenuBar")->num("sensitive"), 0);

  EXPECT_TRUE(app->running()) << app->err();
  app->stop();
}

// The server's end removes the user's shelf file through the program.
class RemoteServerGone : public RemoteDisconnect {};

// A new issue being composed when the server is killed: its work is kept
// in the temporary directory of the program's own host (the agent's is
// another), and the notice names the file.
TEST_F(RemoteServerGone, TheUnsentWorkStaysOnTheProgramsHost)
{
  auto app = start();
  ASSERT_FALSE(HasFatalFailure());
  ProbeDump d = probe_now(*app);
  const std::string main_title = main_shell(d)->get("title");
  ASSERT_NO_FATAL_FAILURE(menu(*app, main_title, "Label136", "File", "New Issue..."));
  wait(*app, [](const ProbeDump &p) { return window_shown(p, "New Issue..."); }, "the new issue");
  ASSERT_NO_FATAL_FAILURE(place(*app, "New Issue...", 500));
  d = probe_now(*app);
  const ProbeWidget *field = window_titled(d, "New Issue...").named("Title");
  ASSERT_NE(field, nullptr);
  x_.click(field->center());
  x_.type("typed far away");
  wait(*app, [](const ProbeDump &p) { return window_titled(p, "New Issue...").value("Title") == "typed far away"; },
       "the title");

  ASSERT_EQ(kill(remote_.rig.server().pid(), SIGKILL), 0);
  d = wait(*app, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the notice");
  const std::string path = gui_tmp_.path() + "/Issues_unsent.pat." + std::to_string(app->pid());
  EXPECT_EQ(shown_notice(d), "The Quarn server has gone away: the program ends.\n\nThe unsent work of the open issue "
                             "windows is kept in\n" + path);
  EXPECT_NE(qntest::read_file(path).find("==== A new issue (not submitted)\nTitle: typed far away\n"),
            std::string::npos)
      << qntest::read_file(path);
  press_notice_ok(x_, *app, 30000);
  ASSERT_TRUE(app->wait_exit(30000)) << app->err();
  EXPECT_EQ(app->exit_status(), 0);
}

} // namespace
