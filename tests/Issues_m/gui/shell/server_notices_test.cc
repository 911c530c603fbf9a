// The server's notices reaching the real Issues program under mwm, against
// the real login manager, central server, server_kid and issues_kid: a
// pop-up and a new-issue request from the command-line client, another
// client's change showing in the list (and drawn there), and the program's
// end when the server goes away. State through the probe, the list's
// pixels read back from the X server.
#include "issue_window_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include "command_log.h"
#include "issue_sections.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_perform.h"
#include "vcsd_borrow.h"

namespace {

using namespace issuesgui;
using qntest::read_file;
using qntest::TempDir;
using qntest::write_file;
namespace fs = std::filesystem;

const char Group[] = "++ISSUES++";

class ServerNotices : public ::testing::Test {
 protected:
  void SetUp() override
  {
    rig_.u.use_here(rig_.universe);
    ASSERT_EQ(qn_dir_prep(), 0);
    group_ = rig_.group(Group);
    names_ = write_three_plain_issues(group_, Group);
    write_file(group_ + "/Tables/Problem_template", "template\n");
    write_file(group_ + "/Tables/Solution_template", "fill in\n");
    rig_.server_options = {"-debug"};
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_NO_FATAL_FAILURE(start_rig_servers(rig_, x_, home_.path(), &env_));
  }

  std::unique_ptr<GuiApp> start(std::vector<std::string> args = {})
  {
    args.insert(args.begin(), {bin("Issues"), "-universe", rig_.universe, "-debug"});
    auto app = std::make_unique<GuiApp>(x_, args, env_, home_.path());
    EXPECT_TRUE(app->start());
    return app;
  }

  ProbeDump up(GuiApp &app)
  {
    ProbeDump d;
    EXPECT_TRUE(app.wait_for(
        [&](const ProbeDump &p) {
          const ProbeWidget *l = p.at({"MainList", "XmList"});
          return main_window_up(p) && l != nullptr && l->list("items").size() == names_.size();
        },
        &d, 60000))
        << app.err() << d.text();
    return d;
  }

  ProbeDump wait(GuiApp &app, const std::function<bool(const ProbeDump &)> &until, const std::string &what)
  {
    return probe_wait(app, until, what);
  }

  qntest::RunResult quarn(const std::vector<std::string> &args)
  {
    std::vector<std::string> argv{bin("quarn")};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string work = rig_.u.root() + "/work";
    fs::create_directories(work);
    return qntest::run(argv, env_, 60000, "", work);
  }

  void write_access_list(const std::string &text) { write_file(group_ + "/Tables/Access_list", text); }

  std::string server_out() { return rig_.server().out() + rig_.server().err(); }

  // Issue 1 into the store, so that another client can modify it.
  void seed_first();
  // The mail script a modification runs, as one that does nothing.
  void stub_mod_mail();

  qntest::ServerRig rig_;
  GuiDisplay x_{GuiDisplay::WithWm, "1280x1024x24"};
  TempDir home_{"qnhome"};
  Env env_;
  std::string group_;
  std::vector<std::string> names_;
};

// The command-line client asks this user's GUI to show issue 3: its window
// opens; a new-issue request opens the composing window.
TEST_F(ServerNotices, PopUpAndNewIssueRequestsOpenTheirWindows)
{
  auto app = start();
  up(*app);
  qntest::RunResult r = quarn({"popup_issue", "3"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  wait(*app, [&](const ProbeDump &p) { return window_shown(p, "Issue " + names_[2]); }, "the pop-up");
  r = quarn({"new_issue"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  wait(*app, [&](const ProbeDump &p) { return window_shown(p, "New Issue..."); }, "the new issue");
  EXPECT_NE(app->out().find("get_oob() - pop-up for [" + names_[2] + "]"), std::string::npos) << app->out();
  app->stop();
}

// Without the rights the requests open nothing; the pop-up's issue name is
// still fetched from the server.
TEST_F(ServerNotices, WithoutTheRightsNothingOpens)
{
  write_access_list("Issue_view\tnobody_else\nIssue_create\tnobody_else\n");
  auto app = start();
  up(*app);
  qntest::RunResult r = quarn({"popup_issue", "3"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(qntest::wait_until([&] { return app->out().find("get_oob() - no Issue_view: nothing opens") !=
                                              std::string::npos; }, 20000)) << app->out();
  EXPECT_NE(app->out().find("get_oob() - pop-up for [" + names_[2] + "]"), std::string::npos);
  EXPECT_NE(server_out().find("[1123]"), std::string::npos) << server_out();
  r = quarn({"new_issue"});
  EXPECT_TRUE(qntest::wait_until([&] { return app->out().find("get_oob() - no Issue_create: no new issue") !=
                                              std::string::npos; }, 20000)) << app->out() << r.out << r.err;
  ProbeDump d;
  ASSERT_TRUE(app->dump(&d));
  EXPECT_FALSE(window_shown(d, "Issue " + names_[2]));
  EXPECT_FALSE(window_shown(d, "New Issue..."));
  app->stop();
}

// The server stopped by SIGTERM ends the program with its two lines and
// status 0.
TEST_F(ServerNotices, TheServersEndEndsTheProgram)
{
  auto app = start();
  up(*app);
  ASSERT_GT(rig_.server().pid(), 0);
  kill(rig_.server().pid(), SIGTERM);
  ASSERT_TRUE(app->wait_exit(30000)) << app->err();
  EXPECT_EQ(app->exit_status(), 0);
  const std::string err = app->err();
  const bool terminated = err.find("\nThe Quarn server has terminated your connection.\n"
                                   "Not much I can do now.  Exiting...\n\n") != std::string::npos;
  const bool exited = err.find("\nIt appears that the Quarn server has exited.\n"
                               "Not much I can do now.  Exiting...\n\n") != std::string::npos;
  EXPECT_TRUE(terminated) << err;
  EXPECT_FALSE(exited) << err;
}

// Another client's completed modification shows in the list without the
// user doing anything.
TEST_F(ServerNotices, AnotherClientsChangeShowsInTheList)
{
  ASSERT_NO_FATAL_FAILURE(seed_first());
  auto app = start();
  up(*app);
  ASSERT_NO_FATAL_FAILURE(stub_mod_mail());
  qntest::RunResult r = quarn({"-c", "modify_issue", "-f", "1", "-a", "Title:changed elsewhere"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  wait(*app, [&](const ProbeDump &p) { return main_list_has(p, "changed elsewhere"); }, "the changed row");
  app->stop();
}

// The list's window as the X server has it, read through this test's own
// connection: every pixel value, row by row.
std::vector<unsigned long> window_image(Display *d, const ProbeWidget &list)
{
  std::vector<unsigned long> out;
  const Window win = std::stoul(list.get("win"), nullptr, 16);
  const int w = static_cast<int>(list.num("w")), h = static_cast<int>(list.num("h"));
  XSync(d, False);
  XImage *img = XGetImage(d, win, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (img == nullptr)
    return out;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      out.push_back(XGetPixel(img, x, y));
  XDestroyImage(img);
  return out;
}

// The list's window once the program has drawn it: two images running
// alike and not all of one colour. The program draws on its own connection,
// after the probe has seen its rows.
std::vector<unsigned long> drawn_image(Display *d, const ProbeWidget &list)
{
  std::vector<unsigned long> last, now;
  qntest::wait_until([&] {
    last.swap(now);
    now = window_image(d, list);
    return !now.empty() && now == last &&
           std::adjacent_find(now.begin(), now.end(), std::not_equal_to<>()) != now.end();
  });
  return now;
}

// What the list shows after another client's change is what it draws in
// full for an exposure: the refresh after the rebuild drew the changed row,
// and drew it as a full drawing does.
TEST_F(ServerNotices, AnotherClientsChangeIsDrawnInTheList)
{
  ASSERT_NO_FATAL_FAILURE(seed_first());
  auto app = start();
  ProbeDump d = up(*app);
  ASSERT_NO_FATAL_FAILURE(stub_mod_mail());
  const ProbeWidget *found = d.at({"MainList", "XmList"});
  ASSERT_NE(found, nullptr);
  const ProbeWidget list = *found;
  Display *x = x_.x();
  const std::vector<unsigned long> before = drawn_image(x, list);
  ASSERT_FALSE(before.empty());

  qntest::RunResult r = quarn({"-c", "modify_issue", "-f", "1", "-a", "Title:changed elsewhere"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  wait(*app, [&](const ProbeDump &p) { return main_list_has(p, "changed elsewhere"); }, "the changed row");
  auto until = [](const std::function<bool()> &done) {
    for (int i = 0; i < 200; i++) {
      if (done())
        return true;
      usleep(10000);
    }
    return false;
  };
  std::vector<unsigned long> after;
  EXPECT_TRUE(until([&] {
    after = window_image(x, list);
    return after != before;
  })) << "the changed row is not drawn";
  // Drawn again in full for an exposure, it looks the same.
  XClearArea(x, std::stoul(list.get("win"), nullptr, 16), 0, 0, 0, 0, True);
  XFlush(x);
  std::vector<unsigned long> exposed;
  EXPECT_TRUE(until([&] {
    exposed = window_image(x, list);
    return exposed == after;
  })) << "the refresh drew otherwise than a full drawing";
  app->stop();
}

// Another client changes issue 1 three times while this program modifies
// issue 3. With updateDuringModify False the list keeps its rows until the
// edit ends by Review, then shows the last change; with True each change
// shows at once.
TEST_F(ServerNotices, ChangesDuringAModifyShowByTheResource)
{
  ASSERT_NO_FATAL_FAILURE(seed_first());
  ASSERT_NO_FATAL_FAILURE(stub_mod_mail());
  for (const bool during : {false, true}) {
    SCOPED_TRACE(during ? "updateDuringModify True" : "updateDuringModify False");
    auto app = start({"-xrm", std::string("*updateDuringModify: ") + (during ? "True" : "False")});
    up(*app);
    qntest::RunResult r = quarn({"popup_issue", "3"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string title = "Issue " + names_[2];
    auto control = [&](const ProbeDump &p, const std::string &name) -> const ProbeWidget * {
      bool in = false;
      for (const ProbeWidget &w : p.widgets()) {
        if (w.path.size() == 1)
          in = w.get("title") == title && w.has("icon");
        if (in && w.name() == name)
          return &w;
      }
      return nullptr;
    };
    ProbeDump d = wait(
        *app, [&](const ProbeDump &p) { return window_shown(p, title) && control(p, "Modify") != nullptr; },
        "the issue window");
    x_.click(control(d, "Modify")->center());
    d = wait(*app, [&](const ProbeDump &p) {
      const ProbeWidget *ok = control(p, "Ok");
      return ok != nullptr && ok->num("sensitive") == 1;
    }, "modify status");
    const std::string line = "get_oob() - the list changed";
    for (int n = 1; n <= 3; n++) {
      const size_t before = occurrences(app->out(), line);
      const std::string text = std::string(during ? "at once " : "held ") + std::to_string(n) + " elsewhere";
      r = quarn({"-c", "modify_issue", "-f", "1", "-a", "Title:" + text});
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      ASSERT_TRUE(qntest::wait_until([&] { return occurrences(app->out(), line) > before; }, 30000)) << app->out();
      if (during)
        wait(*app, [&](const ProbeDump &p) { return main_list_has(p, text); }, "the change at once");
    }
    if (!during) {
      // The third notice has been read; the list is as it was.
      d = wait(*app, [&](const ProbeDump &p) { return main_list_has(p, "title of 1"); }, "the list unchanged");
      EXPECT_FALSE(main_list_has(d, "elsewhere")) << d.text();
      x_.click(control(d, "Review")->center());
      wait(*app, [&](const ProbeDump &p) { return main_list_has(p, "held 3 elsewhere"); }, "the change after Review");
    }
    app->stop();
  }
}

void ServerNotices::seed_first()
{
  ASSERT_EQ(qn_set_group(Group), 0);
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
}

void ServerNotices::stub_mod_mail()
{
  const std::string stubs = rig_.u.root() + "/mailstubs";
  fs::create_directories(stubs);
  write_file(stubs + "/qn_issue_mod_mail", "#!/bin/sh\nexit 0\n", 0755);
  env_.set("PATH", stubs + ":" + env_.get("PATH"));
}

// Print on an issue window: the agent runs the site's print script for the
// issue, and its output, with the delimiter line, reaches the user's print
// command once; no temporary file stays behind.
TEST_F(ServerNotices, PrintingAnIssue)
{
  const std::string stubs = rig_.u.root() + "/stubs", rec = rig_.u.root() + "/rec";
  fs::create_directories(stubs);
  fs::create_directories(rec);
  write_file(stubs + "/qn_issue_print", "#!/bin/sh\necho \"$@\" >> '" + rec + "/args'\necho \"printed $2\"\n", 0755);
  write_file(stubs + "/record_print", "#!/bin/sh\ncat >> '" + rec + "/printed'\necho run >> '" + rec + "/runs'\n",
             0755);
  env_.set("PATH", stubs + ":" + env_.get("PATH"));
  write_file(home_.path() + "/.quarnrc." + env_.get("USER"), "print_setup:\t" + stubs + "/record_print\n");
  auto app = start();
  up(*app);
  qntest::RunResult r = quarn({"popup_issue", "3"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string title = "Issue " + names_[2];
  ProbeDump d = wait(*app, [&](const ProbeDump &p) { return window_shown(p, title); }, "the issue window");
  const ProbeWidget *print = nullptr;
  bool in = false;
  for (const ProbeWidget &w : d.widgets()) {
    if (w.path.size() == 1)
      in = w.get("title") == title && w.has("icon");
    if (in && w.name() == "Print")
      print = &w;
  }
  ASSERT_NE(print, nullptr) << d.text();
  auto tmp_files = [&] {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(rig_.u.tmp))
      names.insert(e.path().filename().string());
    return names;
  };
  const std::set<std::string> before = tmp_files();
  x_.click(print->center());
  if (!qntest::wait_until([&] { return qntest::file_exists(rec + "/runs"); }, 5000))
    x_.click(print->center());
  ASSERT_TRUE(qntest::wait_until([&] { return qntest::file_exists(rec + "/runs"); }, 30000)) << app->err();
  EXPECT_TRUE(qntest::wait_until([&] { return app->out().find("print_file(): Printing [") != std::string::npos; },
                                 10000));
  EXPECT_EQ(read_file(rec + "/args"), "-f " + names_[2] + "\n");
  EXPECT_EQ(read_file(rec + "/printed"), "printed " + names_[2] + "\n\n\t" + std::string(55, '=') + "\n\n");
  EXPECT_EQ(read_file(rec + "/runs"), "run\n");
  // The output file is gone once the program is idle again.
  EXPECT_TRUE(qntest::wait_until([&] { return tmp_files() == before; }, 10000));
  app->stop();
}

// server_kid killed: the program reads the end of its connection and ends
// with the other pair of lines, status 0.
TEST_F(ServerNotices, AKilledServerKidEndsTheProgram)
{
  auto app = start();
  up(*app);
  const int kid = rig_.kid_pid();
  ASSERT_GT(kid, 0);
  ASSERT_EQ(kill(kid, SIGKILL), 0);
  ASSERT_TRUE(app->wait_exit(30000)) << app->err();
  EXPECT_EQ(app->exit_status(), 0);
  const std::string err = app->err();
  EXPECT_NE(err.find("\nIt appears that the Quarn server has exited.\n"
                     "Not much I can do now.  Exiting...\n\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("terminated your connection"), std::string::npos) << err;
}

// Print twice in one window: while the script runs every window is busy and
// nothing more starts; once it is done they are idle and Print works again.
// A script without output prints nothing.
TEST_F(ServerNotices, PrintingAgainAndAScriptWithoutOutput)
{
  const std::string stubs = rig_.u.root() + "/stubs", rec = rig_.u.root() + "/rec";
  fs::create_directories(stubs);
  fs::create_directories(rec);
  // The script waits (bounded) for the test's "go" file, then prints unless
  // it is told to be quiet.
  write_file(stubs + "/qn_issue_print",
             "#!/bin/sh\necho \"$@\" >> '" + rec + "/args'\n"
             "i=0\nwhile [ ! -e '" + rec + "/go' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
             "rm -f '" + rec + "/go'\n"
             "[ -e '" + rec + "/quiet' ] || echo \"printed $2\"\n",
             0755);
  write_file(stubs + "/record_print", "#!/bin/sh\ncat >> '" + rec + "/printed'\necho run >> '" + rec + "/runs'\n",
             0755);
  env_.set("PATH", stubs + ":" + env_.get("PATH"));
  write_file(home_.path() + "/.quarnrc." + env_.get("USER"), "print_setup:\t" + stubs + "/record_print\n");
  auto app = start();
  up(*app);
  qntest::RunResult r = quarn({"popup_issue", "3"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string title = "Issue " + names_[2];
  auto shells_busy = [&](const ProbeDump &p, int want) {
    const ProbeWidget *main = p.named("MainWindow");
    if (main == nullptr)
      return false;
    int seen = 0;
    for (const ProbeWidget &w : p.widgets())
      if (w.path.size() == 1 && w.viewable() &&
          ((w.get("title") == title && w.has("icon")) || w.name() == main->path[0])) {
        if (w.num("busy") != want)
          return false;
        seen++;
      }
    return seen == 2;
  };
  ProbeDump d = wait(*app, [&](const ProbeDump &p) { return window_shown(p, title) && shells_busy(p, 0); },
                     "the issue window, idle");
  // A click on a control of the titled window, the window focused first by
  // a click on its bare corner (mwm keeps a click that focuses a window).
  auto press = [&](const std::string &in_title, const std::string &name) {
    ProbeDump p;
    ASSERT_TRUE(app->dump(&p));
    const ProbeWidget *corner = nullptr, *target = nullptr;
    bool in = false;
    for (const ProbeWidget &w : p.widgets()) {
      if (w.path.size() == 1)
        in = w.get("title") == in_title && w.viewable();
      else if (in && corner == nullptr)
        corner = &w;
      if (in && w.name() == name && target == nullptr)
        target = &w;
    }
    ASSERT_NE(target, nullptr) << in_title << " " << name << "\n" << p.text();
    x_.click(qntest::Point{static_cast<int>(corner->num("x")) + 2, static_cast<int>(corner->num("y")) + 2});
    x_.click(target->center());
  };
  auto log_up = [](const ProbeDump &p) {
    const ProbeWidget *log = p.named("ErrorLog");
    return log != nullptr && log->get("title") == "Debug Log" && log->viewable();
  };
  auto tmp_files = [&] {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(rig_.u.tmp))
      names.insert(e.path().filename().string());
    return names;
  };
  const std::set<std::string> before = tmp_files();
  auto args_lines = [&] {
    const std::string a = qntest::file_exists(rec + "/args") ? read_file(rec + "/args") : "";
    return static_cast<int>(std::count(a.begin(), a.end(), '\n'));
  };

  for (int round = 1; round <= 2; round++) {
    SCOPED_TRACE("print " + std::to_string(round));
    if (round == 2)
      write_file(rec + "/quiet", "");
    ASSERT_NO_FATAL_FAILURE(press(title, "Print"));
    ASSERT_TRUE(qntest::wait_until([&] { return args_lines() == round; }, 30000)) << app->err() << app->out();
    // The script is running: the main window and the issue window are busy,
    // and a click on Print starts nothing more.
    wait(*app, [&](const ProbeDump &p) { return shells_busy(p, 1); }, "busy while the script runs");
    ASSERT_NO_FATAL_FAILURE(press(title, "Print"));
    write_file(rec + "/go", "");
    d = wait(*app, [&](const ProbeDump &p) { return shells_busy(p, 0); }, "idle after the script");
    EXPECT_TRUE(qntest::wait_until([&] { return tmp_files() == before; }, 10000));
    EXPECT_EQ(args_lines(), round);
    // The run's debug log comes up over the window (the program runs with
    // -debug); it is closed before the next Print.
    d = wait(*app, log_up, "the Debug Log");
    const ProbeWidget *form = d.at({"ErrorLog", "form"}), *cancel = d.at({"ErrorLog", "form", "Cancel"});
    ASSERT_NE(cancel, nullptr) << d.text();
    x_.click(qntest::Point{static_cast<int>(form->num("x")) + 2, static_cast<int>(form->num("y")) + 2});
    x_.click(cancel->center());
    wait(*app, [&](const ProbeDump &p) { return !log_up(p); }, "the Debug Log closed");
  }
  // Only the first run had output to print.
  EXPECT_EQ(read_file(rec + "/args"), "-f " + names_[2] + "\n-f " + names_[2] + "\n");
  EXPECT_EQ(read_file(rec + "/printed"), "printed " + names_[2] + "\n\n\t" + std::string(55, '=') + "\n\n");
  EXPECT_EQ(read_file(rec + "/runs"), "run\n");
  app->stop();
}

} // namespace
