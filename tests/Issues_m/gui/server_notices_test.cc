// The server's notices reaching the real Issues program under mwm, against
// the real login manager, central server, server_kid and issues_kid: a
// pop-up and a new-issue request from the command-line client, another
// client's change showing in the list, and the program's end when the
// server goes away. State through the probe.
#include "issues_gui_rig.h"

#include <signal.h>

#include <cstdlib>
#include <filesystem>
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

// The rig makes this group's directory, the issue names are built from it, and one test sets it as
// its own current group, so all of them must use the same text.
const char Group[] = "++ISSUES++";

// Builds the Info record of issue n as tab-separated lines: state New, latest version 1.1,
// priority Low. The number goes into the title and the times, so the three records differ.
std::string info(int n)
{
  // Times lie about 1000 seconds back, one second apart by number: with a clock of 5000, issue 1
  // gets 4001 and issue 3 gets 4003. None lies in the future.
  const std::string t = std::to_string(static_cast<long>(time(nullptr)) - 1000 + n);
  return "LATEST_VERSION\t1.1\nLAST_MODIFIED\t" + t + "\tx\nTIME_CHECKED_IN\t" + t +
         "\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\n"
         "NUM_BRANCHES\t0\nNUM_STATES\t1\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\nSTATE\t\tNew\t\t1.1\n"
         "ATTRIBUTE\tTitle\t\ttitle of " +
         std::to_string(n) + "\nATTRIBUTE\tPriority\t\tLow\n";
}

// Tells whether a top-level window with exactly this title can be seen. A path of one element
// marks a top-level widget, and the first one that also has an icon entry decides; with no match
// the answer is false.
bool shown(const ProbeDump &d, const std::string &title)
{
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() == 1 && w.get("title") == title && w.has("icon"))
      return w.viewable();
  return false;
}

// Sets up a fresh group, login manager, server and display for each test, but leaves the program
// to the test. A test calls start(), then up(), and only then acts, so that a request meets a
// program whose list is already filled.
class ServerNotices : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // These set the test process's own environment, for the library calls made in it. The server
    // and the programs get theirs from rig_.env and env_ instead.
    setenv("QUARN_UNIVERSE_DIR", rig_.universe.c_str(), 1);
    setenv("QUARN_HOME", rig_.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", rig_.u.license.c_str(), 1);
    setenv("QUARN_TMP", rig_.u.tmp.c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    group_ = rig_.group(Group);
    write_file(group_ + "/Tables/Attributes",
               "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Closed\nONE_OF_MANY\tPriority\tLow,High\n");
    // Issue n is kept at names_[n - 1], so issue 3 is names_[2] in the tests. up() takes the
    // length of names_ as the number of rows to expect.
    for (int n = 1; n <= 3; n++) {
      char name[QN_ISSUENAME_SIZE];
      make_issuename_string(name, n, Group);
      names_.push_back(name);
      write_file(group_ + "/Info/" + name, info(n));
      // The suffix tells the two texts of an issue apart: .1 holds the problem, .2 the solution.
      write_file(group_ + "/Latest/" + name + ".1", "problem " + std::to_string(n) + "\n");
      write_file(group_ + "/Latest/" + name + ".2", "solution\n");
    }
    write_file(group_ + "/Tables/Problem_template", "template\n");
    write_file(group_ + "/Tables/Solution_template", "fill in\n");
    // The options and the variable must be set before start_server(), because a running process
    // keeps the arguments and environment it was started with.
    rig_.server_options = {"-debug"};
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_TRUE(rig_.start_lm());
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    ASSERT_TRUE(x_.ok()) << x_.error();
    // The program and the command-line client both run with env_, so they act for the same user. A
    // test that changes env_ affects the processes it starts afterwards.
    env_ = issues_env(rig_.env, home_.path());
    env_.set("QUARN_USER", env_.get("USER"));
  }

  // Starts the program with the fixed options in front of the caller's arguments. A failed start
  // is recorded with EXPECT, since ASSERT cannot be used in a function that returns a value; the
  // app is returned either way.
  std::unique_ptr<GuiApp> start(std::vector<std::string> args = {})
  {
    args.insert(args.begin(), {bin("Issues"), "-universe", rig_.universe, "-debug"});
    auto app = std::make_unique<GuiApp>(x_, args, env_, home_.path());
    EXPECT_TRUE(app->start());
    return app;
  }

  // Waits up to 60 seconds for the main window and one list row per issue, here three, and returns
  // the dump. The list may be absent from an early dump, hence the null check.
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
    ProbeDump d;
    EXPECT_TRUE(app.wait_for(until, &d)) << what << "\n" << app.err() << "\n" << d.text();
    return d;
  }

  // Runs the client to its end, for at most 60 seconds, in a work directory under the rig's root.
  // Creating that directory again on a later call does no harm.
  qntest::RunResult quarn(const std::vector<std::string> &args)
  {
    std::vector<std::string> argv{bin("quarn")};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string work = rig_.u.root() + "/work";
    fs::create_directories(work);
    return qntest::run(argv, env_, 60000, "", work);
  }

  void write_access_list(const std::string &text) { write_file(group_ + "/Tables/Access_list", text); }

  // Joins both streams, so a search does not depend on which one the server wrote to.
  std::string server_out() { return rig_.server().out() + rig_.server().err(); }

  // Declared first and so destroyed last: the home directory and the display go before the server
  // rig does.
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
  wait(*app, [&](const ProbeDump &p) { return shown(p, "Issue " + names_[2]); }, "the pop-up");
  r = quarn({"new_issue"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  wait(*app, [&](const ProbeDump &p) { return shown(p, "New Issue..."); }, "the new issue");
  EXPECT_NE(app->out().find("get_oob() - pop-up for [" + names_[2] + "]"), std::string::npos) << app->out();
  app->stop();
}

// Without the rights the requests open nothing; the pop-up's issue name is
// still fetched from the server.
TEST_F(ServerNotices, WithoutTheRightsNothingOpens)
{
  // Both rights go to a name other than this user's, and the table is in place before the program
  // starts.
  write_access_list("Issue_view\tnobody_else\nIssue_create\tnobody_else\n");
  auto app = start();
  up(*app);
  qntest::RunResult r = quarn({"popup_issue", "3"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The client may return before the program has handled the notice, and no window will appear to
  // wait for, so the program's own output line is the sign.
  EXPECT_TRUE(qntest::wait_until([&] { return app->out().find("get_oob() - no Issue_view: nothing opens") !=
                                              std::string::npos; }, 20000)) << app->out();
  EXPECT_NE(app->out().find("get_oob() - pop-up for [" + names_[2] + "]"), std::string::npos);
  EXPECT_NE(server_out().find("[1123]"), std::string::npos) << server_out();
  r = quarn({"new_issue"});
  EXPECT_TRUE(qntest::wait_until([&] { return app->out().find("get_oob() - no Issue_create: no new issue") !=
                                              std::string::npos; }, 20000)) << app->out() << r.out << r.err;
  // The dump is taken after both refusals were logged; taken earlier, the missing windows would
  // prove nothing.
  ProbeDump d;
  ASSERT_TRUE(app->dump(&d));
  EXPECT_FALSE(shown(d, "Issue " + names_[2]));
  EXPECT_FALSE(shown(d, "New Issue..."));
  app->stop();
}

// The server stopped by SIGTERM ends the program with its two lines and
// status 0.
TEST_F(ServerNotices, TheServersEndEndsTheProgram)
{
  auto app = start();
  up(*app);
  // A pid of 0 or -1 would make kill() signal the test's own process group or every process it may
  // signal, so the test stops here first.
  ASSERT_GT(rig_.server().pid(), 0);
  kill(rig_.server().pid(), SIGTERM);
  ASSERT_TRUE(app->wait_exit(30000)) << app->err();
  EXPECT_EQ(app->exit_status(), 0);
  const std::string err = app->err();
  // The program has two farewell texts, and this ending must give the first and not the second.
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
  // The test process first acts as a client itself and checks in issue 1, so that the later
  // modification has a version to work on. The connection, log file and membership are given up
  // again before the program starts.
  ASSERT_EQ(qn_set_group(Group), 0);
  ASSERT_EQ(qntest::join_server(rig_), "");
  create_log_file();
  int sock = vcs_daemon_connect();
  ASSERT_GT(sock, 0);
  const std::string src = rig_.u.root() + "/seed";
  // The file carries the issue's name and holds a header, a blank line, then the problem and
  // solution texts, each behind its separator.
  write_file(src + "/" + names_[0], std::string("LATEST_VERSION\t1.1\n\n") + QN_PROBLEM_SEPARATOR + "\nfirst\n" +
                                        QN_SOLUTION_SEPARATOR + "\nnone\n");
  EXPECT_EQ(perform_intro(sock, 0, names_[0].c_str(), "", src.c_str(), 0, 0, ""), 0) << read_file(log_filename());
  vcs_daemon_disconnect(sock);
  unlink(log_filename());
  qntest::leave_server();

  auto app = start();
  up(*app);
  const std::string stubs = rig_.u.root() + "/stubs";
  fs::create_directories(stubs);
  // Stands in for the mail script and succeeds without sending anything. The program is already
  // running, so the changed PATH reaches just the client started below.
  write_file(stubs + "/qn_issue_mod_mail", "#!/bin/sh\nexit 0\n", 0755);
  env_.set("PATH", stubs + ":" + Env::inherit().get("PATH"));
  qntest::RunResult r = quarn({"-c", "modify_issue", "-f", "1", "-a", "Title:changed elsewhere"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  wait(*app,
       [&](const ProbeDump &p) {
         const ProbeWidget *l = p.at({"MainList", "XmList"});
         if (l == nullptr)
           return false;
         for (const std::string &item : l->list("items"))
           if (item.find("changed elsewhere") != std::string::npos)
             return true;
         return false;
       },
       "the changed row");
  app->stop();
}

// Print on an issue window: the agent runs the site's print script for the
// issue, and its output, with the delimiter line, reaches the user's print
// command once; no temporary file stays behind.
TEST_F(ServerNotices, PrintingAnIssue)
{
  const std::string stubs = rig_.u.root() + "/stubs", rec = rig_.u.root() + "/rec";
  fs::create_directories(stubs);
  fs::create_directories(rec);
  // The script appends its arguments, so a second run would add a line and fail the comparison
  // below. The issue name is its second argument, after -f.
  write_file(stubs + "/qn_issue_print", "#!/bin/sh\necho \"$@\" >> '" + rec + "/args'\necho \"printed $2\"\n", 0755);
  // The runs line is written after the input has been copied, so once that file exists the printed
  // text is complete.
  write_file(stubs + "/record_print", "#!/bin/sh\ncat >> '" + rec + "/printed'\necho run >> '" + rec + "/runs'\n",
             0755);
  env_.set("PATH", stubs + ":" + env_.get("PATH"));
  write_file(home_.path() + "/.quarnrc." + env_.get("USER"), "print_setup:\t" + stubs + "/record_print\n");
  auto app = start();
  up(*app);
  qntest::RunResult r = quarn({"popup_issue", "3"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string title = "Issue " + names_[2];
  ProbeDump d = wait(*app, [&](const ProbeDump &p) { return shown(p, title); }, "the issue window");
  const ProbeWidget *print = nullptr;
  bool in = false;
  // A top-level widget opens a new window in the dump, and the widgets after it belong to that
  // window until the next one. The flag thus keeps a Print button of another window from being
  // taken.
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
  // Taken before the click, so files that were there already do not count as left behind.
  const std::set<std::string> before = tmp_files();
  x_.click(print->center());
  // Clicks once more if nothing was printed within five seconds; the check for a single run still
  // holds in that case.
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

} // namespace
