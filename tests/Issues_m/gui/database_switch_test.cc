// Switching databases and issues groups in the real Issues program under
// mwm: two universes A and B, each with its own central server, server_kid
// and daemons, one login manager, and the real issues_kid. The Database
// menu from the installation's Databases file, the switch to B and back to
// A from the cache (the servers' debug output as the wire's evidence), a
// server restarted meanwhile, servers that are not running, the Groups menu,
// and switches refused while an issue is being composed.
#include "issue_window_probe.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "command_log.h"
#include "issue_sections.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_perform.h"
#include "report_designer_rig.h"
#include "vcsd_borrow.h"

namespace {

using namespace issuesgui;
using qntest::Point;
using qntest::read_file;
using qntest::TempDir;
using qntest::write_file;
namespace fs = std::filesystem;

const long Base_time = 1700000000;

// The main window that shows: its shell.
const ProbeWidget *shown_main(const ProbeDump &d)
{
  for (const ProbeWidget *form : d.all_named("MainWindow"))
    if (form->viewable())
      return d.parent(form);
  return nullptr;
}

// Its title and window id ("" when no main window shows).
std::string shown_title(const ProbeDump &d)
{
  const ProbeWidget *shell = shown_main(d);
  return shell != nullptr ? shell->get("title") : "";
}
std::string shown_win(const ProbeDump &d)
{
  const ProbeWidget *shell = shown_main(d);
  return shell != nullptr ? shell->get("win") : "";
}

std::vector<std::string> shown_rows(const ProbeDump &d)
{
  const ProbeWidget *l = shown_at(d, {"MainList", "XmList"});
  return l != nullptr ? l->list("items") : std::vector<std::string>{};
}

// The shown list has count rows, one holding the text, and its main window
// shows whole (a window being mapped shows its widgets one by one).
bool rows_hold(const ProbeDump &d, const std::string &text, size_t count)
{
  if (shown_main(d) == nullptr)
    return false;
  std::vector<std::string> rows = shown_rows(d);
  if (rows.size() != count)
    return false;
  for (const std::string &r : rows)
    if (r.find(text) != std::string::npos)
      return true;
  return false;
}

// The entries of a menu of the shown main window: label and toggle state
// (0 for others), managed ones only.
std::vector<std::pair<std::string, int>> menu_entries(const ProbeDump &d, const std::string &pulldown);

// The choices of the shown main window's Database menu: label and state.
std::vector<std::pair<std::string, int>> db_choices(const ProbeDump &d)
{
  return menu_entries(d, "DbPullDown");
}

std::vector<std::pair<std::string, int>> menu_entries(const ProbeDump &d, const std::string &pulldown)
{
  std::vector<std::pair<std::string, int>> out;
  const ProbeWidget *shell = shown_main(d);
  if (shell == nullptr)
    return out;
  bool inside = false;
  for (const ProbeWidget &w : d.widgets()) {
    if (&w == shell)
      inside = true;
    else if (w.path.size() == 1)
      inside = false;
    if (inside && w.path.size() >= 2 && w.path[w.path.size() - 2] == pulldown && w.num("managed") == 1)
      out.emplace_back(w.get("label"), static_cast<int>(w.num("set")));
  }
  return out;
}

// The Activity panel built on the shown main window: its shell and then its
// widgets (none when that window has no panel).
std::vector<const ProbeWidget *> shown_panel(const ProbeDump &d)
{
  std::vector<const ProbeWidget *> out;
  const ProbeWidget *main = shown_main(d);
  for (const ProbeWidget *form : d.all_named("ActivityForm")) {
    const ProbeWidget *shell = d.parent(form);
    if (shell == nullptr || main == nullptr || d.parent(shell) != main)
      continue;
    bool in = false;
    for (const ProbeWidget &w : d.widgets()) {
      if (&w == shell)
        in = true;
      else if (in && w.path.size() <= shell->path.size())
        break;
      if (in)
        out.push_back(&w);
    }
    break;
  }
  return out;
}

const ProbeWidget *in_panel(const std::vector<const ProbeWidget *> &panel, const std::string &name)
{
  for (const ProbeWidget *w : panel)
    if (w->name() == name)
      return w;
  return nullptr;
}

// A toggle's state in the panel, -1 without the toggle.
long toggle_set(const std::vector<const ProbeWidget *> &panel, const std::string &name)
{
  const ProbeWidget *t = in_panel(panel, name);
  return t != nullptr ? t->num("set") : -1;
}

std::string toggle_label(const std::vector<const ProbeWidget *> &panel, const std::string &name)
{
  const ProbeWidget *t = in_panel(panel, name);
  return t != nullptr ? t->get("label") : "<none>";
}

std::vector<std::string> panel_rows(const std::vector<const ProbeWidget *> &panel)
{
  const ProbeWidget *l = in_panel(panel, "XmList");
  return l != nullptr ? l->list("items") : std::vector<std::string>{};
}

size_t count_of(const std::string &text, const std::string &what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

class DatabaseSwitch : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(x_.ok()) << x_.error();
    a_rig_.u.use_here(a_rig_.universe);
    ASSERT_EQ(qn_dir_prep(), 0);
    a_ = a_rig_.universe;
    b_ = b_rig_.universe;
    // One installation: B's server registers with A's login manager and
    // shares its key.
    b_rig_.env.set("QUARN_LM_PORT", a_rig_.env.get("QUARN_LM_PORT"))
        .set("QUARN_LICENSE_DIR", a_rig_.u.license)
        .set("QUARN_VCSD_STARTUP", "2");
    a_rig_.env.set("QUARN_VCSD_STARTUP", "2");
    a_rig_.server_options = {"-debug"};
    b_rig_.server_options = {"-debug"};

    main_ = make_group(a_rig_, "++ISSUES++", "A main", 3, &a_names_);
    ops_ = make_group(a_rig_, "++ISSUES++.Ops", "A ops", 2, &ops_names_);
    a_rig_.group("tools");
    b_main_ = make_group(b_rig_, "++ISSUES++", "B main", 2, &b_names_);
    // The PRELOAD script of each database tells which universe the agent
    // ran it in.
    record_ = a_rig_.u.root() + "/preload.record";
    const std::string script = a_rig_.u.root() + "/preload.sh";
    write_file(script, "#!/bin/sh\necho \"$QUARN_UNIVERSE_DIR\" >> '" + record_ + "'\n: > \"$QUARN_PRELOAD\"\n",
               0755);
    for (const std::string &g : {main_, ops_, b_main_})
      write_file(g + "/Tables/Actions", "PRELOAD\t" + script + "\tn/a\n");

    write_databases("# the installation's databases\n\nA\t" + a_ + "\n   \n# B is the other one\nB\t" + b_ +
                    "\tnot read\n");
    env_ = issues_env(a_rig_.env, home_.path());
    env_.set("QUARN_USER", env_.get("USER"));
    const std::string stubs = a_rig_.u.root() + "/stubs";
    fs::create_directories(stubs);
    write_file(stubs + "/qn_issue_mod_mail", "#!/bin/sh\nexit 0\n", 0755);
    env_.set("PATH", stubs + ":" + env_.get("PATH"));
  }

  void TearDown() override
  {
    setenv("QUARN_UNIVERSE_DIR", a_.c_str(), 1);
  }

  std::string make_group(qntest::ServerRig &rig, const std::string &group, const std::string &title, int count,
                         std::vector<std::string> *names)
  {
    std::string dir = rig.group(group);
    write_file(dir + "/Tables/Attributes",
               "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Closed\nONE_OF_MANY\tPriority\tLow,High\n");
    write_file(dir + "/Tables/Problem_template", "template\n");
    write_file(dir + "/Tables/Solution_template", "fill in\n");
    for (int n = 1; n <= count; n++) {
      char name[QN_ISSUENAME_SIZE];
      make_issuename_string(name, n, group.c_str());
      names->push_back(name);
      std::string info = issue_info(n, false, Base_time);
      info.replace(info.find("title of "), 9, title + " ");
      write_file(dir + "/Info/" + name, info);
      write_file(dir + "/Latest/" + name + ".1", "problem\n");
      write_file(dir + "/Latest/" + name + ".2", "solution\n");
    }
    return dir;
  }

  void write_databases(const std::string &text) { write_file(a_rig_.u.license + "/Databases", text); }

  void start_servers(bool with_b = true)
  {
    ASSERT_TRUE(a_rig_.start_lm());
    ASSERT_TRUE(a_rig_.start_server()) << a_rig_.server().err();
    a_up_at_ = time(nullptr);
    if (with_b)
      ASSERT_TRUE(b_rig_.start_server()) << b_rig_.server().err();
  }

  // A's server stopped and started again. Its start time, which tells a
  // restarted server, counts seconds: the new one starts in a later second.
  void restart_a()
  {
    a_rig_.stop_server();
    ASSERT_TRUE(qntest::wait_until([&] { return time(nullptr) > a_up_at_; }, 5000));
    ASSERT_TRUE(a_rig_.start_server()) << a_rig_.server().err();
    a_up_at_ = time(nullptr);
  }

  // The issue's archive made by a daemon of the rig's server, so that
  // the command-line client can modify it.
  void archive(qntest::ServerRig &rig, const std::string &group, const std::string &name)
  {
    setenv("QUARN_UNIVERSE_DIR", rig.universe.c_str(), 1);
    setenv("QUARN_HOME", rig.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", a_rig_.u.license.c_str(), 1);
    setenv("QUARN_TMP", rig.u.tmp.c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    ASSERT_EQ(qn_set_group(group.c_str()), 0);
    ASSERT_EQ(qntest::join_server(rig), "");
    create_log_file();
    int sock = vcs_daemon_connect();
    ASSERT_GT(sock, 0);
    const std::string src = rig.u.root() + "/seed";
    write_file(src + "/" + name, std::string("LATEST_VERSION\t1.1\n\n") + QN_PROBLEM_SEPARATOR + "\nfirst\n" +
                                     QN_SOLUTION_SEPARATOR + "\nnone\n");
    EXPECT_EQ(perform_intro(sock, 0, name.c_str(), "", src.c_str(), 0, 0, ""), 0) << read_file(log_filename());
    vcs_daemon_disconnect(sock);
    unlink(log_filename());
    qntest::leave_server();
  }

  // Another client's change of an issue's title in a universe.
  void change_title(const std::string &universe, const std::string &group, int n, const std::string &title)
  {
    Env e = env_;
    e.set("QUARN_UNIVERSE_DIR", universe);
    const std::string work = a_rig_.u.root() + "/work";
    fs::create_directories(work);
    qntest::RunResult r = qntest::run({bin("quarn"), "-c", "modify_issue", "-f", std::to_string(n), "-g", group,
                                       "-a", "Title:" + title},
                                      e, 60000, "", work);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  std::unique_ptr<GuiApp> start(std::vector<std::string> args = {})
  {
    args.insert(args.begin(), {bin("Issues"), "-universe", a_, "-debug"});
    auto app = std::make_unique<GuiApp>(x_, args, env_, home_.path());
    EXPECT_TRUE(app->start());
    return app;
  }

  ProbeDump up(GuiApp &app)
  {
    ProbeDump d;
    EXPECT_TRUE(app.wait_for([&](const ProbeDump &p) { return main_window_up(p) && shown_rows(p).size() == 3; },
                             &d, 60000))
        << app.err() << app.out() << d.text();
    return d;
  }

  ProbeDump wait(GuiApp &app, const std::function<bool(const ProbeDump &)> &until, const std::string &what,
                 int timeout_ms = 30000)
  {
    ProbeDump d;
    EXPECT_TRUE(app.wait_for(until, &d, timeout_ms)) << what << "\n" << app.err() << "\n" << d.text();
    if (::testing::Test::HasFailure())
      x_.screenshot(what);
    return d;
  }

  ProbeDump now(GuiApp &app)
  {
    ProbeDump d;
    EXPECT_TRUE(app.dump(&d));
    return d;
  }

  // A condition that holds once the widget found shows and stands still
  // between two probes.
  static std::function<bool(const ProbeDump &)> standing_still(
      const std::function<const ProbeWidget *(const ProbeDump &)> &find)
  {
    auto last = std::make_shared<std::string>();
    return [find, last](const ProbeDump &p) {
      const ProbeWidget *w = find(p);
      if (w == nullptr)
        return false;
      const std::string at = w->get("x") + "," + w->get("y");
      const bool still = at == *last;
      *last = at;
      return still;
    };
  }

  // Opens a menu of the shown main window and clicks one of its entries.
  void choose(GuiApp &app, const std::string &cascade, const std::string &item)
  {
    // A main window just shown may still be placed by the window manager:
    // its widgets stand still first, and so do the menu's.
    auto steady = [](const std::vector<std::string> &tail) {
      return standing_still([tail](const ProbeDump &p) { return shown_at(p, tail); });
    };
    ProbeDump d = wait(app, steady({"MenuBar", cascade}), "the main window standing still");
    const ProbeWidget *footer = shown_at(d, {"MainWindow", "Label136"});
    ASSERT_NE(footer, nullptr) << d.text();
    x_.click(footer->center());
    const ProbeWidget *c = shown_at(d, {"MenuBar", cascade});
    ASSERT_NE(c, nullptr) << cascade << "\n" << d.text();
    x_.click(c->center());
    d = wait(app, steady({item}), "the menu " + cascade);
    const ProbeWidget *w = shown_at(d, {item});
    ASSERT_NE(w, nullptr) << item;
    x_.click(w->center());
  }

  // Waits for the notice with the text and presses its OK.
  void answer_notice(GuiApp &app, const std::string &text)
  {
    long last_x = -1, last_y = -1;
    ProbeDump d;
    EXPECT_TRUE(app.wait_for([&](const ProbeDump &p) {
      const ProbeWidget *box = shown_at(p, {"Notice"}), *ok = shown_at(p, {"Notice", "OK"});
      if (box == nullptr || ok == nullptr || box->get("message") != text)
        return false;
      const bool steady = ok->num("x") == last_x && ok->num("y") == last_y;
      last_x = ok->num("x");
      last_y = ok->num("y");
      return steady;
    }, &d, 30000)) << text << "\n" << app.err() << "\n" << d.text();
    if (::testing::Test::HasFailure())
      x_.screenshot("notice");
    if (const ProbeWidget *ok = shown_at(d, {"Notice", "OK"}))
      x_.click(ok->center());
    // Gone, or another notice in its place, or the program ended by it.
    EXPECT_TRUE(app.wait_for([&](const ProbeDump &p) {
      const ProbeWidget *box = shown_at(p, {"Notice"});
      return box == nullptr || box->get("message") != text;
    }, &d) || app.wait_exit(0));
  }

  // The universes the PRELOAD script saw, one a line.
  std::string preload_seen() { return qntest::file_exists(record_) ? read_file(record_) : ""; }

  // File → New Issue in the shown main window, until the PRELOAD script ran.
  void compose(GuiApp &app, const std::string &universe)
  {
    const size_t before = count_of(preload_seen(), universe + "\n");
    choose(app, "File", "New Issue...");
    EXPECT_TRUE(qntest::wait_until([&] { return count_of(preload_seen(), universe + "\n") > before; }, 30000))
        << preload_seen() << app.err() << "\n--- the program's output ---\n" << app.out().substr(
               app.out().size() > 6000 ? app.out().size() - 6000 : 0);
    wait(app, [](const ProbeDump &p) {
      for (const ProbeWidget &w : p.widgets())
        if (w.path.size() == 1 && w.get("title") == "New Issue..." && w.viewable())
          return true;
      return false;
    }, "the new issue's window");
    // Out of the way of the main window's menus.
    const unsigned long win = new_issue_window(app);
    x_.move_window(win, 600, 420);
    wait(app, [&](const ProbeDump &p) {
      for (const ProbeWidget &w : p.widgets())
        if (w.path.size() == 1 && w.get("title") == "New Issue..." && w.viewable())
          return w.num("x") >= 600;
      return false;
    }, "the new issue's window moved");
  }

  unsigned long new_issue_window(GuiApp &app)
  {
    ProbeDump d = now(app);
    for (const ProbeWidget &w : d.widgets())
      if (w.path.size() == 1 && w.get("title") == "New Issue..." && w.viewable())
        return strtoul(w.get("win").c_str(), nullptr, 0);
    return 0;
  }

  std::string a_out() { return a_rig_.server().out() + a_rig_.server().err(); }

  time_t a_up_at_ = 0;

  qntest::ServerRig a_rig_;
  qntest::ServerRig b_rig_{"B"};
  GuiDisplay x_{GuiDisplay::WithWm, "1280x1024x24"};
  TempDir home_{"qnhome"};
  Env env_;
  std::string a_, b_, main_, ops_, b_main_, record_;
  std::vector<std::string> a_names_, ops_names_, b_names_;
};

// The menu lists A and B with A selected; comments, blank lines, an unused
// third field and a line without a directory (warned about) are passed over.
TEST_F(DatabaseSwitch, TheDatabaseMenuListsTheFilesEntries)
{
  write_databases("# databases\n\nA\t" + a_ + "\nX\n\tfoo\nB\t" + b_ + "\tthird field\n" + "Long\t" + "/" +
                  std::string(1100, 'd') + "\n" + "Ctl\t/tmp/a\x01" + "b\n" + std::string(5000, 'y') + "\t/tmp\n" +
                  "\x02 C\t" + a_ + "/\x03\n");
  ASSERT_NO_FATAL_FAILURE(start_servers(false));
  auto app = start();
  ProbeDump d = up(*app);
  d = wait(*app, [](const ProbeDump &p) { return db_choices(p).size() >= 2; }, "the Database menu");
  std::vector<std::pair<std::string, int>> want{{"A", 1}, {"B", 0}, {"C", 0}};
  EXPECT_EQ(db_choices(d), want);
  const std::string err = app->err();
  const std::string path = a_rig_.u.license + "/Databases";
  EXPECT_NE(err.find("Warning: No database associated with label 'X'\nin file " + path + "\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("Warning: No database associated with label 'foo'\nin file " + path + "\n"), std::string::npos);
  // A directory too long to keep is refused, never cut.
  EXPECT_NE(err.find("Warning: No database associated with label 'Long'\n"), std::string::npos);
  EXPECT_NE(err.find("Warning: line 8 of " + path + " holds a control character; skipped.\n"), std::string::npos);
  EXPECT_NE(err.find("Warning: line 9 of " + path + " is longer than 4096 characters; skipped.\n"),
            std::string::npos);
  app->stop();
}

// 70 valid lines give 64 entries; without the file there is no Database
// button.
TEST_F(DatabaseSwitch, SixtyFourEntriesAtMostAndNoFileNoButton)
{
  std::string text;
  for (int i = 1; i <= 70; i++)
    text += "D" + std::to_string(i) + "\t" + a_rig_.u.root() + "/u" + std::to_string(i) + "\n";
  write_databases(text);
  ASSERT_NO_FATAL_FAILURE(start_servers(false));
  auto app = start();
  up(*app);
  ProbeDump d = wait(*app, [](const ProbeDump &p) { return db_choices(p).size() >= 64; }, "64 entries");
  std::vector<std::pair<std::string, int>> choices = db_choices(d);
  ASSERT_EQ(choices.size(), 64u);
  EXPECT_EQ(choices.back().first, "D64");
  EXPECT_TRUE(shown_at(d, {"MenuBar", "Database"}) != nullptr);
  app->stop();

  unlink((a_rig_.u.license + "/Databases").c_str());
  app = start();
  d = up(*app);
  EXPECT_EQ(shown_at(d, {"MenuBar", "Database"}), nullptr);
  EXPECT_NE(app->out().find("Unable to open database file " + a_rig_.u.license + "/Databases.\n"),
            std::string::npos);
  app->stop();
}

// A to B and back. In B the agent works in B and B's changes show; back in
// A, the same main window shows A's list at once with the group and the
// hidden tool bar it had, A's server is asked only for what changed since
// A was left, and a change made in A meanwhile shows. While an issue is
// being composed, neither a database nor a group switch happens.
TEST_F(DatabaseSwitch, ToBAndBackFromTheCache)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  ASSERT_NO_FATAL_FAILURE(archive(a_rig_, "++ISSUES++.Ops", ops_names_[0]));
  ASSERT_NO_FATAL_FAILURE(archive(b_rig_, "++ISSUES++", b_names_[0]));
  auto app = start();
  ProbeDump d = up(*app);
  const std::string base = shown_title(d);
  const size_t subscribed = count_of(a_out(), "SUBSCRIBE to group ");

  // The Ops group: its list and title.
  choose(*app, "Groups", "Ops");
  d = wait(*app, [&](const ProbeDump &p) { return rows_hold(p, "A ops", 2); }, "the Ops list");
  EXPECT_EQ(shown_title(d), base + " (Ops)");
  EXPECT_GT(count_of(a_out(), "SUBSCRIBE to group "), subscribed);
  // The tool bar hidden.
  choose(*app, "View", "HideToolbar");
  d = wait(*app, [](const ProbeDump &p) { return shown_at(p, {"ToolBar"}) == nullptr; }, "the tool bar hidden");
  const std::string a_window = shown_win(d);

  // Composing blocks the switches, and the menus keep the current choice.
  compose(*app, a_);
  choose(*app, "Database", "B");
  answer_notice(*app, "Issue Under Construction is being modified.  Please complete the modification and try again.");
  d = now(*app);
  EXPECT_EQ(db_choices(d), (std::vector<std::pair<std::string, int>>{{"A", 1}, {"B", 0}}));
  EXPECT_TRUE(rows_hold(d, "A ops", 2));
  choose(*app, "Groups", "-Issues-");
  answer_notice(*app, "Issue Under Construction is being modified.  Please complete the modification and try again.");
  d = now(*app);
  ASSERT_NE(d.at({"GroupPullDown", "-Issues-"}), nullptr);
  EXPECT_EQ(d.at({"GroupPullDown", "-Issues-"})->num("set"), 0);
  EXPECT_EQ(d.at({"GroupPullDown", "Ops"})->num("set"), 1);
  EXPECT_EQ(shown_title(d), base + " (Ops)");
  x_.wm_close(new_issue_window(*app));
  wait(*app, [&](const ProbeDump &) { return new_issue_window(*app) == 0; }, "the new issue's window closed");

  // To B: its list and title; the agent works in B.
  const size_t gimme_before = count_of(a_out(), "GIMME_SINCE");
  choose(*app, "Database", "B");
  d = wait(*app, [&](const ProbeDump &p) { return rows_hold(p, "B main", 2); }, "B's list");
  EXPECT_NE(shown_win(d), a_window);
  EXPECT_EQ(shown_title(d), base);
  EXPECT_EQ(db_choices(d), (std::vector<std::pair<std::string, int>>{{"A", 0}, {"B", 1}}));
  compose(*app, b_);
  x_.wm_close(new_issue_window(*app));
  wait(*app, [&](const ProbeDump &) { return new_issue_window(*app) == 0; }, "the new issue's window closed");

  // A change in B shows; one in A does not.
  ASSERT_NO_FATAL_FAILURE(change_title(b_, "++ISSUES++", 1, "changed in B"));
  wait(*app, [](const ProbeDump &p) { return rows_hold(p, "changed in B", 2); }, "B's change");
  ASSERT_NO_FATAL_FAILURE(change_title(a_, "++ISSUES++.Ops", 1, "changed in A"));
  d = now(*app);
  EXPECT_FALSE(rows_hold(d, "changed in A", 2));

  // Back to A: the same window, Ops, the tool bar hidden, A's change.
  choose(*app, "Database", "A");
  d = wait(*app, [](const ProbeDump &p) { return rows_hold(p, "changed in A", 2); }, "A's list again");
  EXPECT_EQ(shown_win(d), a_window);
  EXPECT_EQ(shown_title(d), base + " (Ops)");
  EXPECT_EQ(shown_at(d, {"ToolBar"}), nullptr);
  EXPECT_EQ(db_choices(d), (std::vector<std::pair<std::string, int>>{{"A", 1}, {"B", 0}}));
  // A's server was asked for what changed since the stamp A's list had
  // when it was left.
  const std::string out = app->out(), from_cache = "change_db: [" + a_ + "] from the cache, last read ";
  const size_t at = out.find(from_cache);
  ASSERT_NE(at, std::string::npos) << out;
  const std::string stamp = out.substr(at + from_cache.size(), out.find('\n', at) - at - from_cache.size());
  EXPECT_NE(stamp, "0,0");
  std::vector<std::string> asked;
  const std::string server = a_out();
  for (size_t g = server.find("GIMME_SINCE "); g != std::string::npos; g = server.find("GIMME_SINCE ", g + 1))
    asked.push_back(server.substr(g + 12, server.find('\n', g) - g - 12));
  ASSERT_GT(asked.size(), gimme_before) << server;
  EXPECT_EQ(asked[gimme_before], stamp) << server;
  compose(*app, a_);

  // Back to the main group: its list; the default group string gives the
  // base title alone.
  x_.wm_close(new_issue_window(*app));
  wait(*app, [&](const ProbeDump &) { return new_issue_window(*app) == 0; }, "the new issue's window closed");
  choose(*app, "Groups", "-Issues-");
  d = wait(*app, [](const ProbeDump &p) { return rows_hold(p, "A main", 3); }, "the main group's list");
  EXPECT_EQ(shown_title(d), base);
  app->stop();
}

// A's server restarted while in B: back in A a new main window and a full
// fetch.
TEST_F(DatabaseSwitch, AServerRestartedMeanwhileDropsItsCache)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  ProbeDump d = up(*app);
  const std::string a_window = shown_win(d);
  choose(*app, "Database", "B");
  wait(*app, [](const ProbeDump &p) { return rows_hold(p, "B main", 2); }, "B's list");
  ASSERT_NO_FATAL_FAILURE(restart_a());
  choose(*app, "Database", "A");
  d = wait(*app, [](const ProbeDump &p) { return rows_hold(p, "A main", 3); }, "A's list again");
  EXPECT_NE(shown_win(d), a_window);
  EXPECT_NE(app->out().find("Hmmm... the Database Server for [" + a_ + "]\n"
                            "has gone away and come back while we were away.\n"
                            "Oh well... press on, we'll discover any changes soon enough.\n"),
            std::string::npos)
      << app->out();
  EXPECT_NE(a_out().find("GIMME_SINCE 0,0"), std::string::npos) << a_out();
  EXPECT_EQ(db_choices(d), (std::vector<std::pair<std::string, int>>{{"A", 1}, {"B", 0}}));
  app->stop();
}

// The window ids of the program's shared Find Text dialogs.
std::vector<std::string> find_text_dialogs(const ProbeDump &d)
{
  std::vector<std::string> wins;
  for (const ProbeWidget *w : d.all_named("Find Text"))
    if (w->get("class") == "XmDialogShell")
      wins.push_back(w->get("win"));
  return wins;
}

// The main window that a restarted server's database drops goes with the
// shared dialog built on it: the program builds the dialog again on the
// main window shown, and later switches, which put it down, find it.
TEST_F(DatabaseSwitch, ADroppedMainWindowTakesItsDialogAlong)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  ProbeDump d = up(*app);
  const std::vector<std::string> first = find_text_dialogs(d);
  ASSERT_EQ(first.size(), 1u) << d.text();
  choose(*app, "Database", "B");
  wait(*app, [](const ProbeDump &p) { return rows_hold(p, "B main", 2); }, "B's list");
  ASSERT_NO_FATAL_FAILURE(restart_a());
  choose(*app, "Database", "A");
  d = wait(*app, [&](const ProbeDump &p) {
    const std::vector<std::string> now = find_text_dialogs(p);
    return rows_hold(p, "A main", 3) && now.size() == 1 && now[0] != first[0];
  }, "A's list again, and the dialog built again");
  const std::string again = find_text_dialogs(d)[0];
  for (int round = 0; round < 2; round++) {
    choose(*app, "Database", "B");
    wait(*app, [](const ProbeDump &p) { return rows_hold(p, "B main", 2); }, "B's list");
    choose(*app, "Database", "A");
    d = wait(*app, [](const ProbeDump &p) { return rows_hold(p, "A main", 3); }, "A's list");
    EXPECT_EQ(find_text_dialogs(d), std::vector<std::string>{again});
  }
  EXPECT_TRUE(app->running()) << app->err();
  app->stop();
}

// The Error Log, built on the main window shown when an operation first
// failed, goes with that window when a restarted server's database drops
// it: the next failure builds and shows a new one.
TEST_F(DatabaseSwitch, TheErrorLogOutlivesADroppedMainWindow)
{
  const std::string refuse = a_rig_.u.root() + "/refuse.sh";
  write_file(refuse, "#!/bin/sh\necho the site refuses\nexit 3\n", 0755);
  write_file(main_ + "/Tables/Actions", "PRELOAD\t" + a_rig_.u.root() + "/preload.sh\tn/a\nMODIFY.APPLY\t" +
                                            refuse + "\tn/a\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  up(*app);
  const std::string title = "Issue " + a_names_[0];
  auto issue_shell = [&](const ProbeDump &p) -> const ProbeWidget * {
    for (const ProbeWidget &w : p.widgets())
      if (w.path.size() == 1 && w.get("title") == title && w.viewable())
        return &w;
    return nullptr;
  };
  auto in_issue = [&](const ProbeDump &p, const std::string &name) -> const ProbeWidget * {
    const ProbeWidget *shell = issue_shell(p);
    bool inside = false;
    for (const ProbeWidget &w : p.widgets()) {
      if (&w == shell)
        inside = true;
      else if (w.path.size() == 1)
        inside = false;
      if (inside && w.name() == name)
        return &w;
    }
    return nullptr;
  };
  auto log_label = [](const ProbeDump &p) {
    const ProbeWidget *label = p.named("ErrorLogLabel");
    return label != nullptr && label->viewable() ? label->get("label") : "";
  };
  // The first issue opened, put in Modify and sent with OK: the site's
  // before-script refuses, the Error Log shows; it is closed, and so is the
  // issue's window after Review.
  auto fail_once = [&]() {
    ProbeDump d = now(*app);
    x_.click(shown_at(d, {"MainWindow", "Label136"})->center());
    const qntest::Point row = row_center(shown_at(d, {"MainList", "XmList"}), 1);
    x_.click(row);
    x_.click(row);
    d = wait(*app, [&](const ProbeDump &p) { return issue_shell(p) != nullptr; }, "the issue's window");
    // Beside the main window, its foot on the screen.
    x_.move_window(strtoul(issue_shell(d)->get("win").c_str(), nullptr, 0), 600, 0);
    d = wait(*app, [&](const ProbeDump &p) {
      return issue_shell(p) != nullptr && issue_shell(p)->num("x") >= 600 && issue_shell(p)->num("y") < 100 &&
             in_issue(p, "Ok") != nullptr && in_issue(p, "Ok")->num("x") >= 600 && in_issue(p, "Ok")->num("y") < 1000;
    }, "the issue's window moved");
    const ProbeWidget *shell = issue_shell(d);
    x_.click(qntest::Point{static_cast<int>(shell->num("x")) + 2, static_cast<int>(shell->num("y")) + 2});
    x_.click(in_issue(d, "Modify")->center());
    d = wait(*app, [&](const ProbeDump &p) {
      return in_issue(p, "Ok") != nullptr && in_issue(p, "Ok")->num("sensitive") == 1;
    }, "the modify status");
    x_.click(in_issue(d, "Ok")->center());
    d = wait(*app, [&](const ProbeDump &p) { return !log_label(p).empty(); }, "the Error Log", 60000);
    EXPECT_EQ(log_label(d), "ERROR LOG:  Modifying an existing issue");
    const ProbeWidget *text = d.named("ErrorText");
    EXPECT_TRUE(text != nullptr && text->get("value").find("the site refuses") != std::string::npos) << d.text();
    // Closed by the window manager: the issue's window may cover it.
    const ProbeWidget *log = d.named("ErrorLog");
    ASSERT_NE(log, nullptr) << d.text();
    x_.wm_close(strtoul(log->get("win").c_str(), nullptr, 0));
    d = wait(*app, [&](const ProbeDump &p) { return log_label(p).empty(); }, "the Error Log closed");
    shell = issue_shell(d);
    ASSERT_NE(shell, nullptr);
    x_.click(qntest::Point{static_cast<int>(shell->num("x")) + 2, static_cast<int>(shell->num("y")) + 2});
    x_.click(in_issue(d, "Review")->center());
    d = wait(*app, [&](const ProbeDump &p) {
      return in_issue(p, "Ok") != nullptr && in_issue(p, "Ok")->num("sensitive") == 0;
    }, "the review status");
    x_.wm_close(strtoul(issue_shell(d)->get("win").c_str(), nullptr, 0));
    wait(*app, [&](const ProbeDump &p) { return issue_shell(p) == nullptr; }, "the issue's window closed");
  };

  ASSERT_NO_FATAL_FAILURE(fail_once());
  choose(*app, "Database", "B");
  wait(*app, [](const ProbeDump &p) { return rows_hold(p, "B main", 2); }, "B's list");
  ASSERT_NO_FATAL_FAILURE(restart_a());
  choose(*app, "Database", "A");
  wait(*app, [](const ProbeDump &p) { return rows_hold(p, "A main", 3); }, "A's list again");
  ASSERT_NO_FATAL_FAILURE(fail_once());
  EXPECT_TRUE(app->running()) << app->err();
  app->stop();
}

// The Time Entry dialog, bound to a field of the database or group left,
// is destroyed by the switch; the next opening builds a new one.
TEST_F(DatabaseSwitch, TheTimeEntryDialogGoesWithTheDatabaseOrGroupLeft)
{
  for (const std::string &g : {main_, ops_, b_main_})
    write_file(g + "/Tables/Attributes", "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Closed\n"
                                         "ONE_OF_MANY\tPriority\tLow,High\nTIME_STAMP\tDue\t%m/%d/%Y %T\tW=yes\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  up(*app);
  const std::string entry = "Time Entry - Due";
  // The windows of that title, shown or not.
  auto dialogs = [&](const ProbeDump &p) {
    std::vector<const ProbeWidget *> found;
    for (const ProbeWidget &w : p.widgets())
      if (w.path.size() == 1 && w.get("title") == entry)
        found.push_back(&w);
    return found;
  };
  // A new issue in the shown database, its Due caption pressed, the window
  // closed again: the dialog's window id.
  auto open_and_close = [&](const std::string &universe) -> std::string {
    compose(*app, universe);
    ProbeDump d = now(*app);
    const ProbeWidget *shell = nullptr;
    for (const ProbeWidget &w : d.widgets())
      if (w.path.size() == 1 && w.get("title") == "New Issue..." && w.viewable())
        shell = &w;
    const ProbeWidget *caption = nullptr;
    for (const ProbeWidget &w : d.widgets())
      if (shell != nullptr && w.path[0] == shell->path[0] && w.name() == "DueLabel" && w.viewable() &&
          w.num("x") >= shell->num("x"))
        caption = &w;
    if (shell == nullptr || caption == nullptr) {
      ADD_FAILURE() << "no Due caption\n" << d.text();
      return "";
    }
    // The window focused by a click on its corner first.
    x_.click(qntest::Point{static_cast<int>(shell->num("x")) + 4, static_cast<int>(shell->num("y")) + 4});
    x_.click(caption->center());
    d = wait(*app, [&](const ProbeDump &p) {
      const auto found = dialogs(p);
      return found.size() == 1 && found[0]->viewable();
    }, entry);
    const auto found = dialogs(d);
    const std::string win = found.size() == 1 ? found[0]->get("win") : "";
    x_.wm_close(new_issue_window(*app));
    wait(*app, [&](const ProbeDump &p) { return new_issue_window(*app) == 0 && dialogs(p).size() == 1 &&
                                                !dialogs(p)[0]->viewable(); }, "the new issue's window closed");
    return win;
  };

  const std::string in_a = open_and_close(a_);
  ASSERT_FALSE(in_a.empty());
  choose(*app, "Database", "B");
  wait(*app, [&](const ProbeDump &p) { return rows_hold(p, "B main", 2) && dialogs(p).empty(); },
       "B's list, no Time Entry");
  const std::string in_b = open_and_close(b_);
  EXPECT_NE(in_b, "");
  EXPECT_NE(in_b, in_a);
  choose(*app, "Database", "A");
  wait(*app, [&](const ProbeDump &p) { return rows_hold(p, "A main", 3) && dialogs(p).empty(); },
       "A's list, no Time Entry");

  // The group switch as well.
  const std::string again = open_and_close(a_);
  EXPECT_NE(again, "");
  choose(*app, "Groups", "Ops");
  wait(*app, [&](const ProbeDump &p) { return rows_hold(p, "A ops", 2) && dialogs(p).empty(); },
       "the Ops list, no Time Entry");
  EXPECT_NE(open_and_close(a_), "");
  EXPECT_TRUE(app->running()) << app->err();
  app->stop();
}

// B not served: without Server_status a notice and A stays; B's server
// killed (its Server_status stays): the notice, then A again with the agent
// back in A; A's server killed as well: the program ends with status 1.
TEST_F(DatabaseSwitch, ServersThatAreNotRunning)
{
  ASSERT_NO_FATAL_FAILURE(start_servers(false));
  auto app = start();
  up(*app);
  choose(*app, "Database", "B");
  answer_notice(*app, "Sorry, the Database Server for [" + b_ + "]\ndoes not appear to be running.");
  ProbeDump d = now(*app);
  EXPECT_EQ(db_choices(d), (std::vector<std::pair<std::string, int>>{{"A", 1}, {"B", 0}}));
  EXPECT_TRUE(rows_hold(d, "A main", 3));

  ASSERT_TRUE(b_rig_.start_server()) << b_rig_.server().err();
  kill(b_rig_.server().pid(), SIGKILL);
  ASSERT_TRUE(b_rig_.server().wait(10000));
  ASSERT_TRUE(qntest::file_exists(b_rig_.status_file()));
  choose(*app, "Database", "B");
  answer_notice(*app, "Sorry, the Database Server for [" + b_ + "]\ndoes not appear to be running.");
  d = wait(*app, [](const ProbeDump &p) { return rows_hold(p, "A main", 3); }, "A again");
  EXPECT_EQ(db_choices(d), (std::vector<std::pair<std::string, int>>{{"A", 1}, {"B", 0}}));
  compose(*app, a_);
  EXPECT_EQ(preload_seen(), a_ + "\n");
  x_.wm_close(new_issue_window(*app));
  wait(*app, [&](const ProbeDump &) { return new_issue_window(*app) == 0; }, "the new issue's window closed");

  // A's server killed while the notice about B is up (the program holds
  // no connection then): the switch back fails as well.
  choose(*app, "Database", "B");
  wait(*app, [](const ProbeDump &p) { return shown_at(p, {"Notice"}) != nullptr; }, "the notice about B");
  kill(a_rig_.server().pid(), SIGKILL);
  ASSERT_TRUE(a_rig_.server().wait(10000));
  answer_notice(*app, "Sorry, the Database Server for [" + b_ + "]\ndoes not appear to be running.");
  answer_notice(*app, "Problems reconnecting to the server.\nPress continue to exit.");
  ASSERT_TRUE(app->wait_exit(30000)) << app->err();
  EXPECT_EQ(app->exit_status(), 1) << app->err();
}

// A target whose Server_status holds a key no server writes: its messages,
// and the program ends with status 0.
TEST_F(DatabaseSwitch, ATargetWithABadStatusFileEndsTheProgram)
{
  ASSERT_NO_FATAL_FAILURE(start_servers(false));
  write_file(b_rig_.status_file(), "SERVER_HOSTNAME\tlocalhost\nNO_SUCH_KEY\t3\n");
  auto app = start();
  up(*app);
  choose(*app, "Database", "B");
  ASSERT_TRUE(app->wait_exit(30000)) << app->err();
  EXPECT_EQ(app->exit_status(), 0) << app->err();
  EXPECT_NE(app->err().find("The file '" + b_rig_.status_file() + "' is malformed.\n"
                            "I have no idea what 'NO_SUCH_KEY' is.\n"),
            std::string::npos)
      << app->err();
}

// A target that refuses the identification (its server in administration
// mode): the server's text in a notice, then status 1.
TEST_F(DatabaseSwitch, ATargetThatRefusesTheIdentificationEndsTheProgram)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  qntest::WireClient admin;
  ASSERT_TRUE(admin.open(b_rig_.server_port()));
  ASSERT_EQ(admin.request(ADMIN_SUBSCRIBE), 0);
  int v = -1;
  ASSERT_EQ(admin.recv_num(&v), 0);
  ASSERT_EQ(v, 1);
  ASSERT_EQ(qn_send_null_string(admin.sock(), "root"), 0);
  ASSERT_EQ(admin.request(ADMIN_MODE_ON), 0);
  auto app = start();
  up(*app);
  choose(*app, "Database", "B");
  ProbeDump d = wait(*app, [](const ProbeDump &p) { return shown_at(p, {"Notice"}) != nullptr; }, "the refusal");
  const ProbeWidget *box = shown_at(d, {"Notice"});
  ASSERT_NE(box, nullptr);
  EXPECT_NE(box->get("message").find("The database server is in Admin Mode.  " + env_.get("USER") +
                                     " is not allowed to connect."),
            std::string::npos)
      << box->get("message");
  answer_notice(*app, box->get("message"));
  ASSERT_TRUE(app->wait_exit(30000)) << app->err();
  EXPECT_EQ(app->exit_status(), 1) << app->err();
}

// Switching back and forth 40 times keeps two main windows and the
// descriptors it had after the first round.
TEST_F(DatabaseSwitch, ManySwitchesKeepTwoCacheEntries)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  up(*app);
  auto fds = [&] {
    size_t n = 0;
    for (const auto &e : fs::directory_iterator("/proc/" + std::to_string(app->pid()) + "/fd"))
      n += e.is_symlink() ? 1 : 0;
    return n;
  };
  auto main_windows = [](const ProbeDump &d) { return d.all_named("MainWindow").size(); };
  size_t after_first = 0;
  for (int round = 1; round <= 20; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    choose(*app, "Database", "B");
    wait(*app, [](const ProbeDump &p) { return rows_hold(p, "B main", 2); }, "B's list");
    choose(*app, "Database", "A");
    ProbeDump d = wait(*app, [](const ProbeDump &p) { return rows_hold(p, "A main", 3); }, "A's list");
    ASSERT_EQ(main_windows(d), 2u);
    if (round == 1)
      after_first = fds();
    else
      ASSERT_EQ(fds(), after_first);
  }
  EXPECT_EQ(count_of(app->out(), "first visit"), 1u) << app->out();
  app->stop();
}

// The main list keeps its rows from one rebuild to the next and writes
// again only those of the issues changed; the date column, which every row
// shows, makes the next rebuild write them all, before and after a switch.
TEST_F(DatabaseSwitch, TheDateColumnRewritesTheKeptRows)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  for (const std::string &name : ops_names_)
    ASSERT_NO_FATAL_FAILURE(archive(a_rig_, "++ISSUES++.Ops", name));
  auto app = start();
  up(*app);
  choose(*app, "Groups", "Ops");
  ProbeDump d = wait(*app, [&](const ProbeDump &p) { return rows_hold(p, "A ops", 2); }, "the Ops list");
  const std::vector<std::string> plain = shown_rows(d);
  ASSERT_EQ(plain.size(), 2u);
  // Every row as it was, but for those holding the text instead.
  const auto rows_are = [](const ProbeDump &p, const std::vector<std::string> &want) {
    return shown_main(p) != nullptr && shown_rows(p) == want;
  };
  const auto dated = [&](const ProbeDump &p) {
    const std::vector<std::string> rows = shown_rows(p);
    if (shown_main(p) == nullptr || rows.size() != plain.size())
      return false;
    for (size_t i = 0; i < rows.size(); i++)
      if (rows[i].size() < plain[i].size() + 12)
        return false;
    return true;
  };

  choose(*app, "View", "ModificationDate");
  d = wait(*app, dated, "every row with its date");
  const std::vector<std::string> with_dates = shown_rows(d);
  choose(*app, "View", "ModificationDate");
  wait(*app, [&](const ProbeDump &p) { return rows_are(p, plain); }, "the rows without dates");

  // A change by another client: its row alone is new.
  ASSERT_NO_FATAL_FAILURE(change_title(a_, "++ISSUES++.Ops", 1, "changed in A"));
  std::vector<std::string> want = plain;
  want[0] = plain[0].substr(0, plain[0].find("A ops")) + "changed in A";
  d = wait(*app, [&](const ProbeDump &p) { return rows_hold(p, "changed in A", 2); }, "A's change");
  EXPECT_EQ(shown_rows(d), want);

  // B, the date column there, a change in A meanwhile; back in A the
  // column is A's own (off) and the change shows.
  choose(*app, "Database", "B");
  wait(*app, [](const ProbeDump &p) { return rows_hold(p, "B main", 2); }, "B's list");
  ASSERT_NO_FATAL_FAILURE(change_title(a_, "++ISSUES++.Ops", 2, "changed again"));
  want[1] = plain[1].substr(0, plain[1].find("A ops")) + "changed again";
  choose(*app, "Database", "A");
  d = wait(*app, [&](const ProbeDump &p) { return rows_hold(p, "changed again", 2); }, "A's list again");
  EXPECT_EQ(shown_rows(d), want);
  // The dates again: every row.
  choose(*app, "View", "ModificationDate");
  d = wait(*app, dated, "every row with its date after the switch");
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_NE(shown_rows(d)[i].find(i == 0 ? "changed in A" : "changed again"), std::string::npos)
        << shown_rows(d)[i];
  EXPECT_NE(shown_rows(d), with_dates);
  app->stop();
}

// The database report definitions in the Reports menu are those of the
// current group and database after each switch.
TEST_F(DatabaseSwitch, TheReportMenusFollowTheSwitches)
{
  auto definition = [](const std::string &group, const std::string &name) {
    const std::string key = "*." + group + ".report_definition." + name + ":\t";
    return "*." + group + ".REPORT_DEFINITION_LABEL:\t" + name + "\n" + key + "Report.Report_title:\t" + name +
           "\n" + key + "Report.Format:\tTabbed\t1\n" + key + "Report.FormatLocale:\t1\n" + key +
           "Report.Filter:\tAll\t1\n" + key + "Report.FilterLocale:\t1\n";
  };
  write_file(a_ + "/Report_definitions/Database",
             definition("++ISSUES++", "Main report") + definition("++ISSUES++.Ops", "Ops report"));
  write_file(b_ + "/Report_definitions/Database", definition("++ISSUES++", "B report"));
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  up(*app);
  auto reports = [](const std::string &name) {
    return [name](const ProbeDump &p) {
      std::vector<std::pair<std::string, int>> e = menu_entries(p, "ReportGlobalPulldown");
      return e.size() == 1 && e[0].first == name;
    };
  };
  wait(*app, reports("Main report"), "A's main group's reports");
  choose(*app, "Groups", "Ops");
  wait(*app, reports("Ops report"), "the Ops reports");
  choose(*app, "Database", "B");
  wait(*app, reports("B report"), "B's reports");
  choose(*app, "Database", "A");
  ProbeDump d = wait(*app, reports("Ops report"), "the Ops reports again");
  EXPECT_TRUE(rows_hold(d, "A ops", 2));
  app->stop();
}

// An issue being modified blocks a database and a group switch; the
// menus keep the current choice and the list stays.
TEST_F(DatabaseSwitch, AnIssueBeingModifiedBlocksTheSwitches)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  ProbeDump d = up(*app);
  const std::string title = "Issue " + a_names_[0];
  auto issue_shell = [&](const ProbeDump &p) -> const ProbeWidget * {
    for (const ProbeWidget &w : p.widgets())
      if (w.path.size() == 1 && w.get("title") == title && w.viewable())
        return &w;
    return nullptr;
  };
  // A double click on the first row, the window focused first.
  x_.click(shown_at(d, {"MainWindow", "Label136"})->center());
  const qntest::Point row = row_center(shown_at(d, {"MainList", "XmList"}), 1);
  x_.click(row);
  x_.click(row);
  d = wait(*app, [&](const ProbeDump &p) { return issue_shell(p) != nullptr; }, "the issue's window");
  x_.move_window(strtoul(issue_shell(d)->get("win").c_str(), nullptr, 0), 600, 420);
  d = wait(*app, [&](const ProbeDump &p) { return issue_shell(p) != nullptr && issue_shell(p)->num("x") >= 600; },
           "the issue's window moved");
  // Its Modify switch (the window focused by a click on its corner first).
  const ProbeWidget *shell = issue_shell(d);
  x_.click(qntest::Point{static_cast<int>(shell->num("x")) + 2, static_cast<int>(shell->num("y")) + 2});
  const ProbeWidget *modify = nullptr;
  bool inside = false;
  for (const ProbeWidget &w : d.widgets()) {
    if (&w == shell)
      inside = true;
    else if (w.path.size() == 1)
      inside = false;
    if (inside && w.name() == "Modify")
      modify = &w;
  }
  ASSERT_NE(modify, nullptr) << d.text();
  x_.click(modify->center());
  wait(*app, [&](const ProbeDump &) { return app->out().find("allow_modify()") != std::string::npos; },
       "the modify status");
  const std::string refusal = "Issue " + a_names_[0] + " is being modified.  Please complete the modification and try again.";
  choose(*app, "Database", "B");
  answer_notice(*app, refusal);
  choose(*app, "Groups", "Ops");
  answer_notice(*app, refusal);
  d = now(*app);
  EXPECT_EQ(db_choices(d), (std::vector<std::pair<std::string, int>>{{"A", 1}, {"B", 0}}));
  EXPECT_EQ(d.at({"GroupPullDown", "Ops"})->num("set"), 0);
  EXPECT_TRUE(rows_hold(d, "A main", 3));
  // B's server never saw the program.
  EXPECT_EQ(b_rig_.server().out().find(" Issues " + std::to_string(app->pid()) + " "), std::string::npos);
  app->stop();
}

// groupColumns sets the Groups menu's columns; an rc start directory of
// Ops becomes the working directory once Ops is chosen; a default group
// string of the site's own names the main group in the title.
// The Activity panel stays with the main window a switch puts away, made
// as a new one would be (down, empty, sorted by date, its first title),
// and is that window's panel again when the switch comes back. A switch
// that changed the display's resources meanwhile (B's Xdefaults) makes it
// again with them; the next one, which changed nothing, keeps it again.
TEST_F(DatabaseSwitch, TheActivityPanelStaysWithItsMainWindow)
{
  fs::create_directories(main_ + "/Activity");
  write_file(main_ + "/Activity/" + a_names_[0], "CHECK-IN\tann\t1.9\tOpen\t2026/12/02,10:00:00\tsrc\tb.c\t11\n"
                                                 "CHECK-IN\tbob\t1.10\tFixed\t2026/12/01,09:00:00\tsrc\ta.c\t12\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  up(*app);
  const std::string issue = "Issue " + a_names_[0];
  auto rows_start = [](const std::vector<const ProbeWidget *> &panel, const std::string &first) {
    const std::vector<std::string> rows = panel_rows(panel);
    return rows.size() == 2 && rows[0].find(first) != std::string::npos;
  };
  auto panel_up = [](const ProbeDump &p) {
    const std::vector<const ProbeWidget *> panel = shown_panel(p);
    return !panel.empty() && panel[0]->viewable();
  };
  // The issue's window, its Activity button, and the panel up with the
  // issue's rows sorted by date.
  auto show_activity = [&] {
    double_click_issue(x_, *app, a_names_[0]);
    wait(*app, [&](const ProbeDump &p) { return window_shown(p, issue); }, "the issue's window");
    ProbeDump d = place_window(x_, *app, issue, 560, 30000);
    IssueWindowWidgets w = window_titled(d, issue);
    const ProbeWidget *button = w.named("Activity");
    ASSERT_NE(button, nullptr) << d.text();
    ASSERT_GE(w.widgets.size(), 2u);
    x_.click(Point{static_cast<int>(w.widgets[1]->num("x")) + 2, static_cast<int>(w.widgets[1]->num("y")) + 2});
    x_.click(button->center());
    d = wait(*app, [&](const ProbeDump &p) { return panel_up(p) && rows_start(shown_panel(p), "bob"); },
             "the Activity panel");
    std::vector<const ProbeWidget *> panel = shown_panel(d);
    EXPECT_EQ(panel[0]->get("title"), "Activity Report for " + a_names_[0]);
    EXPECT_EQ(toggle_set(panel, "Date"), 1);
    EXPECT_EQ(toggle_set(panel, "User"), 0);
    // Out of the way of the windows below it.
    x_.move_window(std::stoul(panel[0]->get("win"), nullptr, 16), 0, 380);
    long last_y = -1;
    wait(*app, [&](const ProbeDump &p) {
      const ProbeWidget *form = in_panel(shown_panel(p), "ActivityForm");
      if (form == nullptr || !form->viewable())
        return false;
      const bool steady = form->num("y") == last_y;
      last_y = form->num("y");
      return form->num("y") >= 380 && steady;
    }, "the panel in place");
  };
  auto click_in_panel = [&](const std::string &name) {
    const ProbeDump d = now(*app);
    const ProbeWidget *w = in_panel(shown_panel(d), name);
    ASSERT_NE(w, nullptr) << name;
    x_.click(w->center());
  };
  auto switch_to = [&](const std::string &label, const std::string &rows, size_t count) {
    choose(*app, "Database", label);
    return wait(*app, [&](const ProbeDump &p) { return rows_hold(p, rows, count); }, label + "'s list");
  };
  // A panel taken up again is one just made: down, empty, by date.
  auto as_new = [&](const std::vector<const ProbeWidget *> &panel) {
    ASSERT_FALSE(panel.empty());
    EXPECT_FALSE(panel[0]->viewable());
    EXPECT_EQ(panel[0]->get("title"), "Activity Report");
    EXPECT_TRUE(panel_rows(panel).empty());
    EXPECT_EQ(toggle_set(panel, "Date"), 1);
    EXPECT_EQ(toggle_set(panel, "User"), 0);
  };

  ASSERT_NO_FATAL_FAILURE(show_activity());
  const std::string first = shown_panel(now(*app)).at(0)->get("win");
  click_in_panel("User");
  wait(*app, [&](const ProbeDump &p) { return rows_start(shown_panel(p), "ann"); }, "sorted by user");
  click_in_panel("Cancel");
  wait(*app, [&](const ProbeDump &p) { return !panel_up(p); }, "the panel down");

  // To B and back: A's main window has its panel, the same window.
  switch_to("B", "B main", 2);
  ProbeDump d = switch_to("A", "A main", 3);
  std::vector<const ProbeWidget *> panel = shown_panel(d);
  ASSERT_NO_FATAL_FAILURE(as_new(panel));
  EXPECT_EQ(panel[0]->get("win"), first);
  EXPECT_EQ(toggle_label(panel, "Operation"), "Operation");
  ASSERT_NO_FATAL_FAILURE(show_activity());
  click_in_panel("Cancel");
  wait(*app, [&](const ProbeDump &p) { return !panel_up(p); }, "the panel down");

  // B's resources name the first sort toggle otherwise: back in A, a new
  // panel with that name.
  write_file(b_ + "/Xdefaults", "*ActivitySortBy.Operation.labelString: Action\n");
  switch_to("B", "B main", 2);
  d = switch_to("A", "A main", 3);
  panel = shown_panel(d);
  ASSERT_NO_FATAL_FAILURE(as_new(panel));
  const std::string second = panel[0]->get("win");
  EXPECT_NE(second, first);
  EXPECT_EQ(toggle_label(panel, "Operation"), "Action");

  // B's file merged again changes nothing: the panel stays.
  switch_to("B", "B main", 2);
  d = switch_to("A", "A main", 3);
  panel = shown_panel(d);
  ASSERT_FALSE(panel.empty());
  EXPECT_EQ(panel[0]->get("win"), second);
  EXPECT_EQ(toggle_label(panel, "Operation"), "Action");
  ASSERT_NO_FATAL_FAILURE(show_activity());
  EXPECT_TRUE(app->running()) << app->err();
  app->stop();
}

TEST_F(DatabaseSwitch, GroupColumnsAndStartDirectory)
{
  const std::string dir = a_rig_.u.root() + "/ops work";
  fs::create_directories(dir);
  write_file(home_.path() + "/.quarnrc." + env_.get("USER"),
             "versions.starting_dir|" + a_ + "|++ISSUES++.Ops:\t" + dir + "\n");
  ASSERT_NO_FATAL_FAILURE(start_servers(false));
  auto app = start({"-xrm", "*groupColumns: 2", "-xrm", "*defaultGroupString: Main"});
  ProbeDump d = up(*app);
  const std::string base = "Issues";
  EXPECT_EQ(shown_title(d), base + "  (Main)");
  const ProbeWidget *menu = d.named("GroupPullDown");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->num("numcols"), 2);
  choose(*app, "Groups", "Ops");
  d = wait(*app, [](const ProbeDump &p) { return rows_hold(p, "A ops", 2); }, "the Ops list");
  EXPECT_EQ(shown_title(d), base + " (Ops)");
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(app->pid()) + "/cwd", ec), fs::path(dir));
  // The file chooser follows: the start directory in its directory field.
  const ProbeWidget *chooser_dir = d.at({"ChooserMainForm", "t_dir"});
  ASSERT_NE(chooser_dir, nullptr);
  EXPECT_EQ(chooser_dir->get("value"), dir);
  // Back to the main group, shown by the default group string.
  choose(*app, "Groups", "Main");
  d = wait(*app, [](const ProbeDump &p) { return rows_hold(p, "A main", 3); }, "the main group's list");
  EXPECT_EQ(shown_title(d), base + "  (Main)");
  app->stop();
}

// The report designer's windows are top-level windows of their own, made
// once: the main window shown when Create/Modify... first opened them,
// dropped with a restarted server's database, leaves them and the dialogs
// opened from them whole, and the next Create/Modify... shows them again.
TEST_F(DatabaseSwitch, TheReportDesignerOutlivesADroppedMainWindow)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto app = start();
  ProbeDump d = up(*app);
  // Clicks the widget of the path's tail in one of the designer's windows
  // once it shows and stands still.
  auto click_in = [&](const char *form, const std::vector<std::string> &tail) {
    d = wait(*app, standing_still([&](const ProbeDump &p) { return rptrig::shown_in(p, form, tail); }),
             std::string(form) + " " + tail.back());
    const ProbeWidget *w = rptrig::shown_in(d, form, tail);
    ASSERT_NE(w, nullptr) << tail.back();
    x_.click(w->center());
  };
  auto shown = [](const char *form) {
    return [form](const ProbeDump &p) {
      const ProbeWidget *f = p.named(form);
      return f != nullptr && f->viewable() && main_shell(p) != nullptr && main_shell(p)->num("busy") == 0;
    };
  };
  auto hidden = [](const char *form) {
    return [form](const ProbeDump &p) { return p.named(form) != nullptr && !p.named(form)->viewable(); };
  };
  // The shell of the designer's window of that form.
  auto shell_of = [](const ProbeDump &p, const char *form) {
    const ProbeWidget *f = p.named(form);
    const ProbeWidget *shell = f != nullptr ? p.parent(f) : nullptr;
    return shell != nullptr ? shell->get("win") : "";
  };
  // Create/Modify..., the Definition window moved beside the main window,
  // the Filter and the Format window each opened from its Edit menu and
  // closed, the Format window's Save dialog opened and cancelled between,
  // and the Definition window closed.
  auto use_designer = [&]() {
    choose(*app, "Reports", "Create/Modify...");
    d = wait(*app, shown(rptrig::Define), "the Report Definition window");
    const unsigned long id = x_.wait_for_title("Report Definition", 30000);
    ASSERT_NE(id, 0u);
    x_.move_window(id, 700, 40);
    d = wait(*app, [](const ProbeDump &p) {
      const ProbeWidget *f = p.named(rptrig::Define);
      return f != nullptr && f->num("x") >= 700;
    }, "the Definition window moved");
    ASSERT_NO_FATAL_FAILURE(click_in(rptrig::Define, {"MenuBar", "Edit"}));
    ASSERT_NO_FATAL_FAILURE(click_in(rptrig::Define, {"ReportDefineEditPulldown", "New Filter..."}));
    d = wait(*app, shown("ReportFilterForm"), "the Report Filter window");
    ASSERT_NO_FATAL_FAILURE(click_in("ReportFilterForm", {"apply", "Cancel"}));
    d = wait(*app, hidden("ReportFilterForm"), "the Report Filter window closed");
    ASSERT_NO_FATAL_FAILURE(click_in(rptrig::Define, {"MenuBar", "Edit"}));
    ASSERT_NO_FATAL_FAILURE(
        click_in(rptrig::Define, {"ReportDefineEditPulldown", "ReportDefinitionNewFormatCascade"}));
    ASSERT_NO_FATAL_FAILURE(click_in(rptrig::Define, {"New Format", "File..."}));
    d = wait(*app, shown(rptrig::Format), "the Report Format window");
    ASSERT_NO_FATAL_FAILURE(click_in(rptrig::Format, {"EsRow", "SaveAs"}));
    d = wait(*app, shown("ReportSaveForm"), "the Save dialog");
    ASSERT_NO_FATAL_FAILURE(click_in("ReportSaveForm", {"EsRow", "Cancel"}));
    d = wait(*app, hidden("ReportSaveForm"), "the Save dialog closed");
    ASSERT_NO_FATAL_FAILURE(click_in(rptrig::Format, {"EsRow", "Cancel"}));
    d = wait(*app, hidden(rptrig::Format), "the Report Format window closed");
    ASSERT_NO_FATAL_FAILURE(click_in(rptrig::Define, {"EsRow", "Cancel"}));
    d = wait(*app, hidden(rptrig::Define), "the Definition window closed");
  };

  ASSERT_NO_FATAL_FAILURE(use_designer());
  const std::string first = shell_of(d, rptrig::Define);
  ASSERT_NE(first, "");
  choose(*app, "Database", "B");
  wait(*app, [](const ProbeDump &p) { return rows_hold(p, "B main", 2); }, "B's list");
  ASSERT_NO_FATAL_FAILURE(restart_a());
  choose(*app, "Database", "A");
  wait(*app, [](const ProbeDump &p) { return rows_hold(p, "A main", 3); }, "A's list again");
  ASSERT_NO_FATAL_FAILURE(use_designer());
  EXPECT_EQ(shell_of(d, rptrig::Define), first);
  EXPECT_TRUE(app->running()) << app->err();
  app->stop();
}

} // namespace
