// The real Issues program's hold on its central server, under mwm against
// the real login manager, central server, server_kid and issues_kid: left
// idle past twice the server's client time-out it is still connected; when
// the server goes away, what its issue windows held and had not sent is kept
// in a file that a notice and the terminal name before the program ends.
// State through the probe, input by XTest.
#include "issue_window_probe.h"

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "qn_dirs.h"
#include "qn_group_kinds.h"

namespace {

using namespace issuesgui;
using qntest::read_file;
using qntest::TempDir;
using qntest::write_file;
namespace fs = std::filesystem;

const char Group[] = "++ISSUES++";

class ServerConnection : public ::testing::Test {
 protected:
  void SetUp() override
  {
    rig_.u.use_here(rig_.universe);
    ASSERT_EQ(qn_dir_prep(), 0);
    group_ = rig_.group(Group);
    names_ = write_three_plain_issues(group_, Group);
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
  }
  void TearDown() override
  {
    if (HasFailure() && x_.ok())
      x_.screenshot(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  void start_servers() { ASSERT_NO_FATAL_FAILURE(start_rig_servers(rig_, x_, home_.path(), &env_)); }

  std::unique_ptr<GuiApp> start()
  {
    return start_issues(x_, {bin("Issues"), "-universe", rig_.universe}, env_, home_.path(), names_.size());
  }

  ProbeDump wait(GuiApp &app, const std::function<bool(const ProbeDump &)> &until, const std::string &what)
  {
    return probe_wait(app, until, what, 30000);
  }

  void retype(GuiApp &app, const std::string &title, const std::string &field, const std::string &text)
  {
    const ProbeDump held = probe_now(app);
    IssueWindowWidgets w = window_titled(held, title);
    const ProbeWidget *f = w.named(field);
    ASSERT_NE(f, nullptr) << field << "\n" << held.text();
    x_.click(f->center());
    x_.key("End");
    for (size_t i = 0; i < f->get("value").size(); i++)
      x_.key("BackSpace");
    x_.type(text);
    wait(app, [&](const ProbeDump &p) { return window_titled(p, title).value(field) == text; }, "typing " + field);
  }

  void append(GuiApp &app, const std::string &title, const std::string &pane, const std::string &line)
  {
    const ProbeDump held = probe_now(app);
    const ProbeWidget *t = window_titled(held, title).named(pane);
    ASSERT_NE(t, nullptr) << pane;
    const std::string before = t->get("value");
    x_.click(t->center());
    x_.key("ctrl+End");
    x_.type(line);
    wait(app, [&](const ProbeDump &p) { return window_titled(p, title).value(pane) == before + line; },
         "typing into " + pane);
  }

  qntest::RunResult quarn(const std::vector<std::string> &args)
  {
    std::vector<std::string> argv{bin("quarn")};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string work = rig_.u.root() + "/work";
    fs::create_directories(work);
    return qntest::run(argv, env_, 60000, "", work);
  }

  qntest::ServerRig rig_;
  GuiDisplay x_{GuiDisplay::WithWm, "1280x1024x24"};
  TempDir home_{"qnhome"};
  Env env_;
  std::string group_;
  std::vector<std::string> names_;
};

// The idle program waits out minutes; the others end their server, and so
// the program (which removes the user's shelf file as it ends).
class IdleIssues : public ServerConnection {};
class ServerGone : public ServerConnection {};

// Without License.conf the server cuts a subscribed client that is silent
// for 300 s, the least time-out it keeps (checked every 10 s). The program
// is left alone for twice that and a sweep: it still runs, the server heard
// its heartbeats meanwhile, and another client's change reaches its list
// through both its connections.
TEST_F(IdleIssues, AnIdleProgramStaysConnectedPastTwiceTheClientTimeOut)
{
  constexpr int Least_timeout = 300, Sweep = 10;
  ASSERT_FALSE(qntest::file_exists(rig_.u.license + "/License.conf"));
  rig_.env.set("QUARN_SHOW_HEARTBEAT", "1");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  ASSERT_NO_FATAL_FAILURE(store_first_version(rig_, Group, names_[0]));
  const std::string stubs = rig_.u.root() + "/mailstubs";
  fs::create_directories(stubs);
  write_file(stubs + "/qn_issue_mod_mail", "#!/bin/sh\nexit 0\n", 0755);
  env_.set("PATH", stubs + ":" + env_.get("PATH"));
  auto app = start();
  const time_t idle_from = time(nullptr);
  const std::string beat_of_program = " Issues " + std::to_string(app->pid()) + " ";
  auto beats = [&] {
    int n = 0;
    for (const std::string &line : text_lines(rig_.server().out() + rig_.server().err()))
      if (line.find("Application heart beat - ") != std::string::npos && line.find(beat_of_program) != std::string::npos)
        n++;
    return n;
  };

  const int idle_seconds = 2 * Least_timeout + Sweep + 5;
  const bool ended = qntest::wait_until(
      [&] { return !app->running() || time(nullptr) - idle_from >= idle_seconds; }, (idle_seconds + 30) * 1000, 200);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(app->running()) << "ended after " << time(nullptr) - idle_from << " s\n" << app->err();
  EXPECT_EQ(app->err().find("terminated your connection"), std::string::npos) << app->err();
  // A beat came within every span of the time-out's length.
  EXPECT_GE(beats(), idle_seconds / Least_timeout) << rig_.server().out();

  qntest::RunResult r = quarn({"-c", "modify_issue", "-f", "1", "-a", "Title:changed after the wait"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  wait(*app, [&](const ProbeDump &p) { return main_list_has(p, "changed after the wait"); }, "the changed row");
  EXPECT_TRUE(app->running());
  app->stop();
}

// What the terminal says and the notice shows once the server went, with
// the file's path.
std::string kept_line(const std::string &path)
{
  return "The unsent work of the open issue windows is kept in " + path + "\n";
}
std::string kept_notice(const std::string &path)
{
  return "The Quarn server has gone away: the program ends.\n\nThe unsent work of the open issue windows is kept "
         "in\n" +
         path;
}

// The files the program kept its windows' work in, below the temporary
// directory's base.
std::vector<std::string> kept_files(const std::string &tmp)
{
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(tmp, ec))
    if (e.path().filename().string().rfind("Issues_unsent.", 0) == 0)
      out.push_back(e.path().string());
  return out;
}

// The server stops (TERM) or is killed while the program composes a new
// issue, or modifies one, with a review window open beside it. Before the
// program ends, the file under the user's temporary directory (the base of
// its work directory, which goes with the program) holds the title, the
// attributes and both panes of the window with unsent work, and nothing of
// the review window; the terminal and a notice name the file; once the
// notice is answered the program ends with status 0.
TEST_F(ServerGone, TheServersEndKeepsTheUnsentWorkOfTheIssueWindows)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  const std::string tmp = env_.get("QUARN_TMP");
  ASSERT_FALSE(tmp.empty());
  ASSERT_TRUE(kept_files(tmp).empty());
  auto app = start();
  const std::string user = env_.get("USER");

  // Issue 2 under review, issue 3 being modified: a new title, a line added
  // to its solution.
  qntest::RunResult r = quarn({"popup_issue", "2"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  wait(*app, [&](const ProbeDump &p) { return window_shown(p, "Issue " + names_[1]); }, "issue 2");
  place_window(x_, *app, "Issue " + names_[1], 700, 30000);
  r = quarn({"popup_issue", "3"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string title = "Issue " + names_[2];
  ProbeDump d = wait(
      *app, [&](const ProbeDump &p) { return window_shown(p, title) && window_titled(p, title).named("Modify"); },
      "issue 3");
  d = place_window(x_, *app, title, 300, 30000);
  x_.click(window_titled(d, title).named("Modify")->center());
  wait(*app, [&](const ProbeDump &p) {
    const ProbeWidget *ok = window_titled(p, title).named("Ok");
    return ok != nullptr && ok->num("sensitive") == 1;
  }, "modify status");
  ASSERT_NO_FATAL_FAILURE(retype(*app, title, "Title", "retitled before the end"));
  ASSERT_NO_FATAL_FAILURE(append(*app, title, "Text2", "half a fix"));

  ASSERT_GT(rig_.server().pid(), 0);
  ASSERT_EQ(kill(rig_.server().pid(), SIGKILL), 0);
  d = wait(*app, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the notice");
  const std::vector<std::string> files = kept_files(tmp);
  ASSERT_EQ(files.size(), 1u);
  const std::string path = files[0];
  EXPECT_EQ(path, tmp + "/Issues_unsent." + user + "." + std::to_string(app->pid()));
  EXPECT_EQ(shown_notice(d), kept_notice(path));
  EXPECT_NE(app->err().find(kept_line(path)), std::string::npos) << app->err();
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = read_file(path);
  const std::string window = "==== Issue " + names_[2] + " (its modification not submitted)\n"
                             "Title: retitled before the end\nState: New\nPriority: Low\n" +
                             QN_PROBLEM_SEPARATOR + "\nproblem 3\n" + QN_SOLUTION_SEPARATOR;
  EXPECT_NE(text.find(window), std::string::npos) << text;
  EXPECT_NE(text.find("half a fix\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(names_[1]), std::string::npos) << text;
  // Still running while the notice waits.
  EXPECT_TRUE(app->running());
  press_notice_ok(x_, *app, 30000);
  ASSERT_TRUE(app->wait_exit(30000)) << app->err();
  EXPECT_EQ(app->exit_status(), 0);
  EXPECT_EQ(read_file(path), text);
}

// A new issue being composed when the server stops by TERM (it tells its
// clients first): its title, its chosen values and both panes are kept.
TEST_F(ServerGone, AStoppedServerKeepsANewIssue)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  const std::string tmp = env_.get("QUARN_TMP");
  auto app = start();
  qntest::RunResult r = quarn({"new_issue"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  wait(*app, [&](const ProbeDump &p) { return window_shown(p, "New Issue..."); }, "the new issue");
  place_window(x_, *app, "New Issue...", 500, 30000);
  ASSERT_NO_FATAL_FAILURE(retype(*app, "New Issue...", "Title", "half typed"));
  ASSERT_NO_FATAL_FAILURE(append(*app, "New Issue...", "Text1", "it breaks"));
  ASSERT_NO_FATAL_FAILURE(append(*app, "New Issue...", "Text2", "not yet"));

  ASSERT_EQ(kill(rig_.server().pid(), SIGTERM), 0);
  ProbeDump d = wait(*app, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the notice");
  const std::vector<std::string> files = kept_files(tmp);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(shown_notice(d), kept_notice(files[0]));
  const std::string err = app->err();
  EXPECT_NE(err.find("\nThe Quarn server has terminated your connection.\nNot much I can do now.  Exiting...\n\n" +
                     kept_line(files[0])),
            std::string::npos)
      << err;
  const std::string text = read_file(files[0]);
  EXPECT_NE(text.find(std::string("==== A new issue (not submitted)\nTitle: half typed\n")), std::string::npos)
      << text;
  EXPECT_NE(text.find(std::string(QN_PROBLEM_SEPARATOR) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("it breaks\n" + std::string(QN_SOLUTION_SEPARATOR) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("not yet\n"), std::string::npos) << text;
  press_notice_ok(x_, *app, 30000);
  ASSERT_TRUE(app->wait_exit(30000)) << app->err();
  EXPECT_EQ(app->exit_status(), 0);
}

// With no issue window holding unsent work the program ends at once, as
// before: no file, no notice.
TEST_F(ServerGone, WithNothingUnsentTheProgramEndsAtOnce)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  const std::string tmp = env_.get("QUARN_TMP");
  auto app = start();
  qntest::RunResult r = quarn({"popup_issue", "1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  wait(*app, [&](const ProbeDump &p) { return window_shown(p, "Issue " + names_[0]); }, "issue 1");
  ASSERT_EQ(kill(rig_.server().pid(), SIGTERM), 0);
  ASSERT_TRUE(app->wait_exit(30000)) << app->err();
  EXPECT_EQ(app->exit_status(), 0);
  EXPECT_TRUE(kept_files(tmp).empty());
  EXPECT_EQ(app->err().find("unsent work"), std::string::npos) << app->err();
}

} // namespace
