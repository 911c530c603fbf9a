// The real Issues program in remote mode, logged in from 10.77.0.2 to the
// servers on 10.77.0.1 through its connection and user login dialogs: which
// work its agent (issues_kid, started by the server's launcher) does for it
// and which stays on the program's own host. State through the probe, input
// by XTest, the agent's requests from its debug file.
#include "issue_window_probe.h"

#include <dirent.h>

#include <filesystem>

#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "remote_gui_login.h"
#include "remote_universe.h"

namespace {

using namespace issuesgui;
using qntest::read_file;
using qntest::RemoteUniverse;
using qntest::TempDir;
using qntest::write_file;
namespace fs = std::filesystem;

// The zero-ended fields a recorder wrote.
std::vector<std::string> fields(const std::string &text)
{
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
    out.push_back(text.substr(at, end - at));
  return out;
}

// A shell script line that writes, one a line, the command names of the
// processes above the shell to the file.
std::string ancestors_to(const std::string &file)
{
  return "p=$$; : > '" + file + ".tmp'\n"
         "while [ \"$p\" -gt 1 ]; do\n"
         "  p=$(sed -n 's/^PPid:[[:space:]]*//p' /proc/$p/status)\n"
         "  [ -n \"$p\" ] || break\n"
         "  cat /proc/$p/comm >> '" + file + ".tmp' 2>/dev/null\n"
         "done\n"
         "mv '" + file + ".tmp' '" + file + "'\n";
}

class RemoteIssues : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (!remote_.unavailable().empty())
      GTEST_SKIP() << remote_.unavailable();
    ASSERT_TRUE(x_.ok()) << x_.error();
    qntest::ServerRig &rig = remote_.rig;
    group_ = rig.group("++ISSUES++");
    write_file(group_ + "/Tables/Attributes",
               "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Closed\nONE_OF_MANY\tPriority\tLow,High\n");
    stubs_ = rig.u.root() + "/stubs";
    rec_ = rig.u.root() + "/rec";
    gui_tmp_ = rig.u.root() + "/gui_tmp";
    for (const std::string &dir : {stubs_, rec_, gui_tmp_})
      fs::create_directories(dir);
    // The site's mail script, found on the agent's PATH: its arguments, the
    // body file's bytes and the processes above it.
    write_file(stubs_ + "/qn_mail_comments",
               "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + rec_ + "/args.tmp'\n"
               "if [ -n \"$4\" ]; then cat \"$4\" > '" + rec_ + "/body'; fi\n" +
                   ancestors_to(rec_ + "/above") + "mv '" + rec_ + "/args.tmp' '" + rec_ + "/args'\n",
               0755);
    rig.env.set("PATH", stubs_ + ":" + rig.env.get("PATH"));
    // One issue in the group, there before the servers start.
    rig.u.use_here(rig.universe);
    ASSERT_EQ(qn_dir_prep(), 0);
    char name[QN_ISSUENAME_SIZE];
    make_issuename_string(name, 1, "++ISSUES++");
    issue_ = name;
    const std::string t = std::to_string(static_cast<long>(time(nullptr)) - 1000);
    write_file(group_ + "/Info/" + issue_,
               "LATEST_VERSION\t1.1\nLAST_MODIFIED\t" + t + "\tx\nTIME_CHECKED_IN\t" + t +
                   "\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\n"
                   "BINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t1\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n"
                   "STATE\t\tNew\t\t1.1\nATTRIBUTE\tTitle\t\ttitle of 1\nATTRIBUTE\tPriority\t\tLow\n");
    write_file(group_ + "/Latest/" + issue_ + ".1", "problem 1\n");
    write_file(group_ + "/Latest/" + issue_ + ".2", "solution\n");
    rig.env.set("QUARN_VCSD_STARTUP", "2");
    // The agent's help directory, and another of the program's own.
    help_dir_ = rig.u.root() + "/help home";
    gui_help_dir_ = rig.u.root() + "/gui help";
    fs::create_directories(help_dir_ + "/help");
    fs::create_directories(gui_help_dir_ + "/help");
    rig.env.set("QUARN_HELP_DIR", help_dir_ + "/");
    ASSERT_TRUE(remote_.start({{"pat", "s3cret-Pw", "devs"}}));
    env_ = remote_.gui_env(home_.path());
    // The program's own temporary directory is not the agent's.
    env_.set("QUARN_TMP", gui_tmp_);
    env_.set("QUARN_HELP_DIR", gui_help_dir_);
  }
  void TearDown() override
  {
    if (HasFailure() && x_.ok())
      x_.screenshot(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // The program started with -debug (its agent then keeps a debug file) and
  // logged in as pat.
  std::unique_ptr<GuiApp> start()
  {
    auto app = std::make_unique<GuiApp>(x_, std::vector<std::string>{bin("Issues"), "-remote", "-debug"}, env_,
                                        home_.path());
    ProbeDump d;
    qntest::remote_gui_login(x_, *app, remote_, "pat", "s3cret-Pw", &d);
    if (!::testing::Test::HasFatalFailure()) {
      EXPECT_TRUE(app->wait_for(main_window_up, &d, 60000)) << app->err() << d.text();
    }
    return app;
  }

  ProbeDump wait(GuiApp &app, const std::function<bool(const ProbeDump &)> &until, const std::string &what)
  {
    return probe_wait(app, until, what, 30000);
  }

  ProbeDump now(GuiApp &app) { return probe_now(app); }

  // The debug file of this universe's agent: its standard error, found
  // through the process whose arguments name the universe.
  std::string agent_log()
  {
    std::string found;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
      return found;
    while (dirent *e = readdir(proc)) {
      const std::string pid = e->d_name;
      if (pid.find_first_not_of("0123456789") != std::string::npos)
        continue;
      if (read_file("/proc/" + pid + "/comm") != "issues_kid\n")
        continue;
      if (read_file("/proc/" + pid + "/cmdline").find(remote_.rig.universe) == std::string::npos)
        continue;
      std::error_code ec;
      const fs::path file = fs::read_symlink("/proc/" + pid + "/fd/2", ec);
      if (!ec)
        found = file.string();
    }
    closedir(proc);
    return found;
  }

  // A click on a widget of a window, the window focused first by a click
  // on its form's bare corner (mwm keeps a click that only focuses).
  void press(GuiApp &app, const std::string &form_name, const std::string &name)
  {
    ProbeDump d = now(app);
    const ProbeWidget *form = shown_named(d, form_name), *target = nullptr;
    ASSERT_NE(form, nullptr) << form_name << "\n" << d.text();
    for (const ProbeWidget &w : d.widgets())
      if (w.name() == name && w.viewable() && w.path.size() > form->path.size() &&
          std::equal(form->path.begin(), form->path.end(), w.path.begin()))
        target = &w;
    ASSERT_NE(target, nullptr) << name << "\n" << d.text();
    x_.click(qntest::Point{static_cast<int>(form->num("x")) + 2, static_cast<int>(form->num("y")) + 2});
    x_.click(target->center());
  }

  void retype(GuiApp &app, const std::string &name, const std::string &text)
  {
    ProbeDump d = now(app);
    const ProbeWidget *f = shown_named(d, name);
    ASSERT_NE(f, nullptr) << name;
    x_.click(f->center());
    x_.key("ctrl+End");
    for (size_t i = 0; i < f->get("value").size(); i++)
      x_.key("BackSpace");
    x_.type(text);
    wait(app, [&](const ProbeDump &p) { return shown_value(p, name) == text; }, "typing into " + name);
  }

  // "Email comments..." by its accelerator; the compose window moved aside
  // and standing still.
  void open_compose(GuiApp &app)
  {
    ProbeDump d = now(app);
    x_.click(d.all_named("Label136")[0]->center());
    x_.key("ctrl+e");
    place_compose_window(x_, app, 30000);
  }

  // The widgets of the top-level window with that title.
  static std::vector<const ProbeWidget *> window(const ProbeDump &d, const std::string &title)
  {
    std::vector<const ProbeWidget *> out;
    bool in = false;
    for (const ProbeWidget &w : d.widgets()) {
      if (w.path.size() == 1) {
        if (!out.empty())
          break;
        in = w.get("title") == title && w.viewable();
      }
      if (in)
        out.push_back(&w);
    }
    return out;
  }
  static const ProbeWidget *in_window(const ProbeDump &d, const std::string &title, const std::string &name)
  {
    for (const ProbeWidget *w : window(d, title))
      if (w->name() == name)
        return w;
    return nullptr;
  }

  // The titled window moved to x and standing still there.
  void place(GuiApp &app, const std::string &title, int x)
  {
    ProbeDump d = wait(app, [&](const ProbeDump &p) { return !window(p, title).empty(); }, "the window " + title);
    std::vector<const ProbeWidget *> w = window(d, title);
    ASSERT_GE(w.size(), 2u) << title;
    x_.move_window(std::stoul(w[0]->get("win"), nullptr, 16), x, 0);
    long last_x = -1, last_y = -1;
    wait(app, [&](const ProbeDump &p) {
      std::vector<const ProbeWidget *> at = window(p, title);
      if (at.size() < 2)
        return false;
      const long ax = at[1]->num("x"), ay = at[1]->num("y");
      const bool steady = ax == last_x && ay == last_y;
      last_x = ax;
      last_y = ay;
      return ax >= x && steady;
    }, "placing " + title);
  }

  RemoteUniverse remote_;
  GuiDisplay x_{GuiDisplay::WithWm, "1280x1024x24"};
  TempDir home_{"qnhome"};
  Env env_;
  std::string group_, stubs_, rec_, gui_tmp_, help_dir_, gui_help_dir_, issue_;
};

// Ok in the comment window: the agent writes the body in its own temporary
// directory and runs the site's mail script, which finds issues_kid above
// its shell; nothing is written in the program's own one.
TEST_F(RemoteIssues, TheMailBodyAndScriptAreTheAgents)
{
  auto app = start();
  if (HasFatalFailure())
    return;
  ASSERT_NO_FATAL_FAILURE(open_compose(*app));
  const std::string hostile = "a'b; `touch x` $y";
  ASSERT_NO_FATAL_FAILURE(retype(*app, "ComposeTo", hostile));
  ASSERT_NO_FATAL_FAILURE(retype(*app, "ComposeText", "from afar"));
  ASSERT_NO_FATAL_FAILURE(press(*app, "ComposeForm", "Ok"));
  ASSERT_TRUE(qntest::wait_until([&] { return fs::exists(rec_ + "/args"); }, 60000)) << app->err();
  wait(*app, [](const ProbeDump &p) { return shown_named(p, "ComposeForm") == nullptr; }, "the window closed");
  const std::vector<std::string> args = fields(read_file(rec_ + "/args"));
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], hostile);
  EXPECT_EQ(args[1], "Quarn Comments");
  EXPECT_EQ(args[2], "");
  EXPECT_EQ(fs::path(args[3]).parent_path().parent_path().string(), remote_.rig.u.tmp) << args[3];
  EXPECT_EQ(read_file(rec_ + "/body").rfind("from afar\n", 0), 0u) << read_file(rec_ + "/body");
  EXPECT_FALSE(fs::exists(args[3]));
  const std::string above = read_file(rec_ + "/above");
  EXPECT_NE(("\n" + above).find("\nissues_kid\n"), std::string::npos) << above;
  EXPECT_EQ(("\n" + above).find("\nIssues\n"), std::string::npos) << above;
  // The program's own temporary directory holds no body.
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(gui_tmp_))
    EXPECT_EQ(e.path().filename().string().rfind("QUARN", 0), std::string::npos) << e.path();
  app->stop();
}

// A Help button in remote mode: the help file is the one of the agent's
// help directory, opened and read through the agent (its debug file names
// the open), and the window shows its exact bytes; the program's own help
// directory is not used.
TEST_F(RemoteIssues, TheHelpFileIsReadThroughTheAgent)
{
  std::string text = "Composing mail\n\tthrough the agent\n";
  for (int i = 0; i < 2000; i++)
    text += "line " + std::to_string(i) + " of the help text\n";
  write_file(help_dir_ + "/help/Quarn_compose.help", text);
  write_file(gui_help_dir_ + "/help/Quarn_compose.help", "the program's own host\n");
  auto app = start();
  if (HasFatalFailure())
    return;
  const std::string log = agent_log();
  ASSERT_FALSE(log.empty()) << "no debug file of the agent";
  ASSERT_NO_FATAL_FAILURE(open_compose(*app));
  ASSERT_NO_FATAL_FAILURE(press(*app, "ComposeForm", "Help"));
  auto help_text = [](const ProbeDump &p) -> const ProbeWidget * {
    const ProbeWidget *form = shown_named(p, "HelpForm");
    if (form == nullptr)
      return nullptr;
    for (const ProbeWidget &w : p.widgets())
      if (w.name() == "text" && w.path.size() > form->path.size() &&
          std::equal(form->path.begin(), form->path.end(), w.path.begin()))
        return &w;
    return nullptr;
  };
  ProbeDump d = wait(*app, [&](const ProbeDump &p) { return help_text(p) != nullptr; }, "the help window");
  ASSERT_NE(help_text(d), nullptr);
  EXPECT_EQ(help_text(d)->get("value"), text);
  const std::string path = help_dir_ + "/help/Quarn_compose.help";
  const std::string agent = read_file(log);
  EXPECT_NE(agent.find("do_open_file(): [" + path + "] mode [r]\n"), std::string::npos) << agent;
  EXPECT_NE(agent.find("do_stat_req(): [" + path + "]\n"), std::string::npos) << agent;
  app->stop();
}

// "Include file..." in remote mode: the chooser lists the program's own
// host, and the chosen file goes into the pane, without one file request
// reaching the agent; the agent's debug file is live all along (a help
// file opened afterwards shows in it).
TEST_F(RemoteIssues, IncludeFileListsThisHostAndAsksTheAgentNothing)
{
  fs::create_directories(home_.path() + "/incl dir");
  const std::string included = "an included line\n";
  write_file(home_.path() + "/incl dir/first.txt", included);
  write_file(help_dir_ + "/help/Chooser.help", "choosing\n");
  auto app = start();
  if (HasFatalFailure())
    return;
  const std::string log = agent_log();
  ASSERT_FALSE(log.empty()) << "no debug file of the agent";

  // New Issue from the File menu.
  ProbeDump d = now(*app);
  x_.click(d.all_named("Label136")[0]->center());
  x_.click(d.named("File")->center());
  d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *w = p.at({"FilePulldown", "New Issue..."});
    return w != nullptr && w->viewable();
  }, "the File menu");
  x_.click(d.at({"FilePulldown", "New Issue..."})->center());
  ASSERT_NO_FATAL_FAILURE(place(*app, "New Issue...", 0));
  d = now(*app);
  const ProbeWidget *pane = in_window(d, "New Issue...", "Text1");
  ASSERT_NE(pane, nullptr) << d.text();
  const qntest::Point pane_at = pane->center();
  const std::string before = shown_value(d, "Text1");
  const size_t quiet_from = read_file(log).size();

  // Include file... from the pane's menu.
  x_.move(pane_at);
  x_.button(3, true);
  d = wait(*app, [&](const ProbeDump &p) {
    const ProbeWidget *m = in_window(p, "New Issue...", "IncludeFile");
    return m != nullptr && m->viewable();
  }, "the pane's menu");
  const ProbeWidget *include = in_window(d, "New Issue...", "IncludeFile");
  ASSERT_NE(include, nullptr);
  x_.move(include->center());
  x_.button(3, false);
  auto chooser = [](const ProbeDump &p, const std::string &name) -> const ProbeWidget * {
    const ProbeWidget *form = p.named("ChooserMainForm");
    if (form == nullptr || !form->viewable())
      return nullptr;
    for (const ProbeWidget &w : p.widgets())
      if (w.name() == name && w.path.size() > form->path.size() &&
          std::equal(form->path.begin(), form->path.end(), w.path.begin()))
        return &w;
    return nullptr;
  };
  d = wait(*app, [&](const ProbeDump &p) { return chooser(p, "ChooserMainForm") != nullptr || chooser(p, "t_dir"); },
           "the chooser");
  const ProbeWidget *shell = d.parent(d.named("ChooserMainForm"));
  ASSERT_NE(shell, nullptr);
  x_.move_window(std::stoul(shell->get("win"), nullptr, 16), 750, 0);
  long last_x = -1;
  d = wait(*app, [&](const ProbeDump &p) {
    const ProbeWidget *f = p.named("ChooserMainForm");
    const bool there = f != nullptr && f->num("x") >= 750 && f->num("x") == last_x;
    last_x = f != nullptr ? f->num("x") : -1;
    const ProbeWidget *footer = chooser(p, "LeftFooter");
    return there && footer != nullptr && footer->get("label") == "Directory shown: " + home_.path() + "/";
  }, "the chooser in the program's working directory");
  EXPECT_EQ(chooser(d, "l_dir")->list("items"), (std::vector<std::string>{"../", "incl dir/"}));

  // Into the directory by typing; the file chosen; Ok.
  const ProbeWidget *form = d.named("ChooserMainForm");
  x_.click(qntest::Point{static_cast<int>(form->num("x")) + 2, static_cast<int>(form->num("y")) + 2});
  x_.click(chooser(d, "t_dir")->center());
  x_.type("incl dir");
  wait(*app, [&](const ProbeDump &p) { return chooser(p, "t_dir")->get("value") == "incl dir"; }, "typed");
  x_.key("Return");
  d = wait(*app, [&](const ProbeDump &p) {
    const ProbeWidget *files = chooser(p, "l_files");
    return files != nullptr && files->list("items") == std::vector<std::string>{"first.txt"};
  }, "the directory's file");
  x_.click(row_center(chooser(d, "l_files"), 1));
  d = now(*app);
  x_.click(chooser(d, "Ok")->center());
  d = wait(*app, [&](const ProbeDump &p) {
    return p.named("ChooserMainForm") != nullptr && !p.named("ChooserMainForm")->viewable() &&
           shown_value(p, "Text1").find(included) != std::string::npos;
  }, "the file in the pane");
  EXPECT_EQ(shown_value(d, "Text1").size(), before.size() + included.size());

  // The agent's debug file goes on: the chooser's Help opens its file
  // through the agent, and nothing before it asked the agent for a file.
  x_.move(pane_at);
  x_.button(3, true);
  d = wait(*app, [&](const ProbeDump &p) {
    const ProbeWidget *m = in_window(p, "New Issue...", "IncludeFile");
    return m != nullptr && m->viewable();
  }, "the pane's menu again");
  x_.move(in_window(d, "New Issue...", "IncludeFile")->center());
  x_.button(3, false);
  d = wait(*app, [&](const ProbeDump &p) { return chooser(p, "Help") != nullptr; }, "the chooser again");
  x_.click(chooser(d, "Help")->center());
  const std::string help_open = "do_open_file(): [" + help_dir_ + "/help/Chooser.help] mode [r]\n";
  EXPECT_TRUE(qntest::wait_until([&] { return read_file(log).find(help_open, quiet_from) != std::string::npos; },
                                 30000))
      << read_file(log).substr(quiet_from);
  const std::string after = read_file(log);
  // Up to the request line of the help file's open.
  const size_t help_at = after.rfind("(Kid) handle_request():  FOPEN_FILE\n", after.find(help_open, quiet_from));
  ASSERT_NE(help_at, std::string::npos);
  ASSERT_GE(help_at, quiet_from);
  const std::string quiet = after.substr(quiet_from, help_at - quiet_from);
  for (const char *request : {"FOPEN_FILE", "STAT_REQ", "POPEN_FILE", "SYSTEM_REQ", "GET_FILE_REMOTE"})
    EXPECT_EQ(quiet.find(request), std::string::npos) << request << " in\n" << quiet << "\n--- then\n"
                                                      << after.substr(help_at, 300);
  EXPECT_EQ(quiet.find(home_.path()), std::string::npos) << quiet;
  app->stop();
}

// Print in an issue window in remote mode: the agent runs the issue's
// print script into a file on its side; that file is copied into this
// host's own temporary directory first, the user's print command runs here
// (not under the agent) on the copy, and neither file is left.
TEST_F(RemoteIssues, PrintCopiesTheAgentsFileHereFirst)
{
  qntest::ServerRig &rig = remote_.rig;
  const std::string name = issue_;
  // The issue's print script, on the agent's PATH: the page it prints.
  const std::string page = "Issue page\n\twith a tab\n";
  write_file(stubs_ + "/qn_issue_print", "#!/bin/sh\nprintf 'Issue page\\n\\twith a tab\\n'\n", 0755);
  // The user's print command: what it reads, where from, what runs it.
  const std::string printer = rec_ + "/printer";
  write_file(printer,
             "#!/bin/sh\nreadlink /proc/$$/fd/0 > '" + rec_ + "/from'\ncat > '" + rec_ + "/printed.tmp'\n" +
                 ancestors_to(rec_ + "/print_above") + "mv '" + rec_ + "/printed.tmp' '" + rec_ +
                 "/printed'\necho queued\n",
             0755);
  for (const std::string &rc : {std::string(".quarnrc"), std::string(".quarnrc.pat"), ".quarnrc." + env_.get("USER")})
    write_file(home_.path() + "/" + rc, "print_setup:\t'" + printer + "'\n");

  // A set TMPDIR is taken over by the program's own temporary directory,
  // where the copy then goes.
  env_.set("TMPDIR", rig.u.root());
  auto app = start();
  if (HasFatalFailure())
    return;
  // The issue's window from its row of the main list.
  ProbeDump d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *l = p.at({"MainList", "XmList"});
    return l != nullptr && l->list("items").size() == 1;
  }, "the issue's row");
  x_.click(d.all_named("Label136")[0]->center());
  const qntest::Point row = row_center(d.at({"MainList", "XmList"}), 1);
  x_.double_click(row);
  const std::string title = std::string("Issue ") + name;
  ASSERT_NO_FATAL_FAILURE(place(*app, title, 500));
  d = now(*app);
  const ProbeWidget *print = in_window(d, title, "Print");
  ASSERT_NE(print, nullptr) << d.text();
  const std::vector<const ProbeWidget *> w = window(d, title);
  x_.click(qntest::Point{static_cast<int>(w[1]->num("x")) + 2, static_cast<int>(w[1]->num("y")) + 2});
  x_.click(print->center());
  ASSERT_TRUE(qntest::wait_until([&] { return fs::exists(rec_ + "/printed"); }, 60000)) << app->err();
  // The agent's script output: the page, then the log's separator.
  EXPECT_EQ(read_file(rec_ + "/printed").rfind(page + "\n\t=====", 0), 0u) << read_file(rec_ + "/printed");
  // The command's line in a notice, answered.
  auto notice = [](const ProbeDump &p) -> const ProbeWidget * {
    for (const ProbeWidget &n : p.widgets())
      if (n.has("message") && n.viewable())
        return &n;
    return nullptr;
  };
  d = wait(*app, [&](const ProbeDump &p) { return notice(p) != nullptr; }, "the print command's line");
  ASSERT_NE(notice(d), nullptr);
  EXPECT_EQ(notice(d)->get("message"), "queued");
  for (const ProbeWidget &b : d.widgets())
    if (b.viewable() && b.name() == "OK" && b.path.size() > notice(d)->path.size() &&
        std::equal(notice(d)->path.begin(), notice(d)->path.end(), b.path.begin()))
      x_.click(b.center());
  wait(*app, [&](const ProbeDump &p) { return notice(p) == nullptr; }, "the notice answered");
  // Its input was a copy in this host's temporary directory, now gone.
  std::string from = read_file(rec_ + "/from");
  if (!from.empty() && from.back() == '\n')
    from.pop_back();
  EXPECT_EQ(fs::path(from).parent_path().string(), gui_tmp_) << from;
  EXPECT_EQ(fs::path(from).filename().string().rfind("QNPRT", 0), 0u) << from;
  EXPECT_FALSE(fs::exists(from));
  const std::string above = "\n" + read_file(rec_ + "/print_above");
  EXPECT_EQ(above.find("\nissues_kid\n"), std::string::npos) << above;
  EXPECT_NE(above.find("\nIssues\n"), std::string::npos) << above;
  // The agent's file is removed as well: no page is left on its side.
  EXPECT_TRUE(qntest::wait_until([&] {
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(rig.u.tmp))
      if (e.is_regular_file() && e.path().filename().string().rfind("QN", 0) == 0 &&
          read_file(e.path().string()).rfind(page, 0) == 0)
        return false;
    return true;
  }, 30000)) << [&] {
    std::string left;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(rig.u.tmp))
      if (e.is_regular_file() && e.path().filename().string().rfind("QN", 0) == 0)
        left += e.path().string() + "\n";
    return left + read_file(agent_log());
  }();
  app->stop();
}

} // namespace
