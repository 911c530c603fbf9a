// The Issues program starting against the real login manager, central server
// and server_kid in a universe with the groups "++ISSUES++", "++ISSUES++.foo"
// and "src": its identity, group, title, footer and subscription, the rc
// file's start directory, the resources of its command line, and its exit
// through the File menu under mwm. One universe and one display serve every
// case; the programs of a case run side by side.
#include "issues_gui_rig.h"
#include "issues_startup.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

namespace {

using namespace issuesgui;
using qntest::TempDir;
using qntest::wait_until;
using qntest::WireClient;
using qntest::write_file;

// The link in /proc names the directory the process is in now. A failed read, as for a process
// that has gone, gives an empty string instead of an exception.
std::string cwd_of(pid_t pid)
{
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec).string();
}

// The class the window manager sees on a window.
std::string wm_class(Display *d, unsigned long window)
{
  // Gives "name/class", such as "myissues/Issues", or an empty string for a window without the
  // property. Xlib allocates both strings, and the caller has to free them.
  XClassHint hint{};
  if (!XGetClassHint(d, window, &hint))
    return "";
  std::string out = std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
  XFree(hint.res_name);
  XFree(hint.res_class);
  return out;
}

// A single TEST_F runs the cases as plain methods, so SetUp() and its servers run once for them.
// State left by one case, such as the rc files in home_, is there for the next.
class IssuesStartup : public ::testing::Test {
 protected:
  void SetUp() override
  {
    for (const char *g : {"++ISSUES++", "++ISSUES++.foo", "src"})
      rig_.group(g);
    ASSERT_TRUE(rig_.start_lm());
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    ASSERT_TRUE(x_.ok()) << x_.error();
    // The programs are started in this directory, so it is also the working directory expected
    // when no rc line applies.
    std::filesystem::create_directories(launch_dir_);
    env_ = issues_env(rig_.env, home_.path());
    env_.unset("QUARN_UNIVERSE_DIR");
    // The rc case writes the user's file as .quarnrc. followed by USER; setting both variables
    // alike keeps that name right for the program.
    env_.set("QUARN_USER", env_.get("USER"));

    // Fetches the group names over a connection of its own. Their order matters, since SUBSCRIBE
    // takes a position in this list and not a name.
    WireClient c;
    ASSERT_TRUE(c.open(rig_.server_port()));
    ASSERT_GT(c.identify(qntest::identity("quarn", 77)), 0);
    ASSERT_EQ(c.request(GIMME_GROUPS), 0);
    ASSERT_EQ(c.recv_array(&groups_), 0);
  }

  // The position in the server's list as SetUp() received it, or -1 for a name that is not there.
  int group_index(const std::string &name)
  {
    auto it = std::find(groups_.begin(), groups_.end(), name);
    return it == groups_.end() ? -1 : static_cast<int>(it - groups_.begin());
  }

  // Starts Issues -universe U with more arguments (program: another name
  // for it, a link made here).
  std::unique_ptr<GuiApp> start(std::vector<std::string> args, const Env *env = nullptr,
                                const std::string &program = "")
  {
    std::string prog = bin("Issues");
    if (!program.empty()) {
      prog = home_.file(program);
      // The error code is taken and not looked at, so a link that already exists does no harm.
      std::error_code ec;
      std::filesystem::create_symlink(bin("Issues"), prog, ec);
    }
    args.insert(args.begin(), {prog, "-universe", rig_.universe});
    auto app = std::make_unique<GuiApp>(x_, args, env != nullptr ? *env : env_, launch_dir_);
    EXPECT_TRUE(app->start());
    return app;
  }

  // Waits until the main window is up; its last dump.
  ProbeDump up(GuiApp &app)
  {
    // A time-out is a non-fatal failure and the last dump is still returned, so callers check the
    // widgets they look up before using them.
    ProbeDump d;
    EXPECT_TRUE(app.wait_for(main_window_up, &d, 60000)) << app.err() << d.text();
    return d;
  }

  // MOD_COMPLETE from a client subscribed to the group: the server has every
  // client of that group woken.
  void wake_group(const std::string &group)
  {
    WireClient c;
    ASSERT_TRUE(c.open(rig_.server_port()));
    ASSERT_GT(c.identify(qntest::identity("quarn", 78)), 0);
    // Starts at -1 so that an answer that was not filled in cannot pass for the 0 that means
    // success.
    int answer = -1;
    ASSERT_EQ(c.request(SUBSCRIBE, group_index(group)), 0);
    ASSERT_EQ(c.recv_num(&answer), 0);
    ASSERT_EQ(answer, 0);
    // Reading the answer makes sure the server has handled the request before this returns; the
    // bytes to the subscribed programs may still be on their way.
    ASSERT_EQ(c.request(MOD_COMPLETE), 0);
    ASSERT_EQ(c.recv_num(&answer), 0);
  }

  // The cases; each ends the programs it started.
  void ItIdentifiesSubscribesAndShowsItsGroup();
  void TheRcFileGivesAGroupItsStartDirectory();
  void TheCommandLineSetsResourcesAndTheName();
  void AProbeFileThatCannotBeWrittenLeavesTheProgramRunning();
  void FileExitUnderTheWindowManagerEndsItWithZero();

  qntest::ServerRig rig_;
  GuiDisplay x_{GuiDisplay::WithWm};
  TempDir home_{"qnhome"};
  // Built from home_, which therefore has to be declared before it.
  std::string launch_dir_ = home_.file("launch");
  Env env_;
  std::vector<std::string> groups_;
};

void IssuesStartup::ItIdentifiesSubscribesAndShowsItsGroup()
{
  struct Row {
    const char *name;
    std::vector<std::string> args;
    std::string title;
    std::string group;
    std::string main_label; // the main group's entry in the Groups menu
  };
  // A name without a group and a group that is not an issues group both fall back to the main
  // group. The site's name changes the main group's title and menu entry but leaves the title of
  // "foo" alone.
  const Row rows[] = {
      {"no group", {}, "Issues", "++ISSUES++", "-Issues-"},
      {"a group's own name", {"-group", "foo"}, "Issues (foo)", "++ISSUES++.foo", "-Issues-"},
      {"a group's full name", {"-group", "++ISSUES++.foo"}, "Issues (foo)", "++ISSUES++.foo", "-Issues-"},
      {"a name no group has", {"-group", "nosuch"}, "Issues", "++ISSUES++", "-Issues-"},
      {"a group that is not an issues group", {"-group", "src"}, "Issues", "++ISSUES++", "-Issues-"},
      {"a site's name for the main group", {"-xrm", "*defaultGroupString: Main"}, "Issues  (Main)", "++ISSUES++",
       "Main"},
      {"another group under that name", {"-xrm", "*defaultGroupString: Main", "-group", "foo"}, "Issues (foo)",
       "++ISSUES++.foo", "Main"},
  };
  // Entry i belongs to rows[i] throughout. The programs are all started before the first is waited
  // for, so their start-ups overlap.
  std::vector<std::unique_ptr<GuiApp>> apps;
  // With debug output, which tells of each notice the program reads.
  for (const Row &row : rows) {
    std::vector<std::string> args = row.args;
    args.push_back("-debug");
    apps.push_back(start(args));
  }

  for (size_t i = 0; i < apps.size(); i++) {
    SCOPED_TRACE(rows[i].name);
    ProbeDump d = up(*apps[i]);
    const ProbeWidget *shell = main_shell(d);
    ASSERT_NE(shell, nullptr) << d.text();
    EXPECT_EQ(shell->get("title"), rows[i].title);
    EXPECT_EQ(shell->path[0], "Issues");
    // Both footer labels carry the same widget name. They are told apart by their order in the
    // dump, count first and version second, and the x check confirms that the version is to the
    // right.
    std::vector<const ProbeWidget *> footers = d.all_named("Label136");
    ASSERT_EQ(footers.size(), 2u);
    // The groups hold no issues: the list's count says so.
    EXPECT_EQ(footers[0]->get("label"), "(None in the system yet)");
    EXPECT_EQ(footers[1]->get("label"), "v5.4");
    EXPECT_GT(footers[1]->num("x"), footers[0]->num("x"));
    // With two issues groups the menu is there, one entry each, the
    // group's own set.
    EXPECT_TRUE(d.named("Groups") != nullptr && d.named("Groups")->num("managed") == 1);
    const ProbeWidget *main_entry = d.at({"GroupPullDown", rows[i].main_label});
    const ProbeWidget *foo_entry = d.at({"GroupPullDown", "foo"});
    ASSERT_TRUE(main_entry != nullptr && foo_entry != nullptr) << d.text();
    EXPECT_EQ(main_entry->get("label"), rows[i].main_label);
    EXPECT_EQ(foo_entry->get("label"), "foo");
    // One of the two entries is set: for "-group foo" the main entry has to be 0 and "foo" 1.
    EXPECT_EQ(main_entry->num("set"), rows[i].group == "++ISSUES++" ? 1 : 0);
    EXPECT_EQ(foo_entry->num("set"), rows[i].group == "++ISSUES++.foo" ? 1 : 0);
    EXPECT_EQ(d.at({"GroupPullDown", "src"}), nullptr);
  }

  {
    SCOPED_TRACE("the server's client list names each of them as Issues");
    WireClient c;
    ASSERT_TRUE(c.open(rig_.server_port()));
    ASSERT_GT(c.identify(qntest::identity("quarn", 79)), 0);
    std::vector<std::string> clients;
    ASSERT_EQ(c.request(GIMME_CLIENTS), 0);
    ASSERT_EQ(c.recv_array(&clients), 0);
    for (auto &app : apps) {
      // The process id stands between a space and the version, so the mark for 432 does not match
      // the entry of 4321. A count of exactly 1 also catches a program listed twice.
      std::string mark = " Issues " + std::to_string(app->pid()) + " v5.4";
      EXPECT_EQ(std::count_if(clients.begin(), clients.end(),
                              [&](const std::string &s) { return s.find(mark) != std::string::npos; }),
                1)
          << mark;
    }
  }

  {
    SCOPED_TRACE("each is subscribed to its group: only that group's changes wake it");
    // Counts the line in the program's whole output so far. The count is cumulative, which is why
    // expected below is raised and not reset between the groups.
    auto notices = [&](size_t i) {
      const std::string out = apps[i]->out();
      const std::string line = "get_oob() - the list changed\n";
      long n = 0;
      for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1))
        n++;
      return n;
    };
    // Waking "++ISSUES++.foo" raises rows 1, 2 and 6 (counted from 0) to 1 and leaves the others
    // at 0; waking the main group then brings the other four to 1 as well.
    std::vector<long> expected(apps.size(), 0);
    for (const std::string group : {"++ISSUES++.foo", "++ISSUES++"}) {
      wake_group(group);
      for (size_t i = 0; i < apps.size(); i++)
        if (rows[i].group == group)
          expected[i]++;
      // Once every member has its byte, the others have had time for theirs.
      for (size_t i = 0; i < apps.size(); i++)
        if (rows[i].group == group) {
          EXPECT_TRUE(wait_until([&] { return notices(i) == expected[i]; }))
              << rows[i].name << " " << group;
        }
      for (size_t i = 0; i < apps.size(); i++)
        EXPECT_EQ(notices(i), expected[i]) << rows[i].name << " " << group;
    }
  }
}

void IssuesStartup::TheRcFileGivesAGroupItsStartDirectory()
{
  TempDir dirs("qnstart");
  const std::string dir_a = dirs.file("a"), dir_b = dirs.file("b"), dir_c = dirs.file("c");
  for (const std::string &d : {dir_a, dir_b, dir_c})
    std::filesystem::create_directories(d);
  // An rc key joins the setting, the universe and the group's full name with bars, so a line
  // applies to one group of one universe.
  const std::string key = "versions.starting_dir|" + rig_.universe + "|++ISSUES++.foo";
  // A long line whose tail would name another directory, were it split.
  std::string long_line = "# " + std::string(300, 'x');
  // The first 256 characters remain comment text and the key begins right after them. A reader
  // that cut the line there would take the rest for a setting and start in dir_b.
  long_line.replace(256, std::string::npos, key + ":\t" + dir_b);
  write_file(home_.file("given.rc"), "# comments and blank lines\n\n" + key + ":\t" + dir_a + "\n" + long_line +
                                         "\n" + key + ":\n" + key + "\n" + "unknown_key:\tvalue\n" +
                                         std::string("bin\x01\xff\x7f:\t\x02\x03\n", 11) + "print_setup:\tlpr\n");
  // Names dir_c for the same group, so the first row, which ends in dir_a, shows that the -rc file
  // wins over the user's. The second line has another universe and must have no effect on this
  // one.
  write_file(home_.file(".quarnrc." + env_.get("USER")), key + ":\t" + dir_c + "\n" +
                                                             "versions.starting_dir|/other/universe|++ISSUES++:\t" +
                                                             dir_b + "\n");

  struct Row {
    const char *name;
    std::vector<std::string> args;
    std::string cwd;
  };
  const Row rows[] = {
      {"-rc, the group of the line", {"-rc", home_.file("given.rc"), "-group", "foo"}, dir_a},
      {"-rc, another group", {"-rc", home_.file("given.rc")}, launch_dir_},
      {"the user's rc file", {"-group", "foo"}, dir_c},
      {"a line of another universe", {}, launch_dir_},
  };
  std::vector<std::unique_ptr<GuiApp>> apps;
  // With debug output, which tells of each notice the program reads.
  for (const Row &row : rows) {
    std::vector<std::string> args = row.args;
    args.push_back("-debug");
    apps.push_back(start(args));
  }
  for (size_t i = 0; i < apps.size(); i++) {
    SCOPED_TRACE(rows[i].name);
    up(*apps[i]);
    // The /proc link gives a path with symbolic links resolved, so the expected path is resolved
    // too before they are compared.
    EXPECT_EQ(cwd_of(apps[i]->pid()), std::filesystem::canonical(rows[i].cwd).string());
  }
  EXPECT_NE(apps[0]->err().find("line 4: longer than 255 characters; skipped."), std::string::npos) << apps[0]->err();

  {
    SCOPED_TRACE("an rc file that exists but cannot be opened");
    // A socket is there for every account, root's included, and opens for none.
    std::string sock_path = home_.file("socket.rc");
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", sock_path.c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // The error is reported but is not fatal: the main window must still come up.
    auto app = start({"-rc", sock_path});
    up(*app);
    EXPECT_NE(app->err().find("Error on open of rc file " + sock_path + ".\n"), std::string::npos) << app->err();
    close(s);
  }
}

void IssuesStartup::TheCommandLineSetsResourcesAndTheName()
{
  // A time-out setting that is not a number must not stop the start-up; it shares a program with
  // the upper-case spelling of the colour option to save a start.
  Env odd_timeout = env_;
  odd_timeout.set("QUARN_MIN_TIMEOUT", "abc");
  auto plain = start({});
  auto no_colors = start({"-no_colors"});
  auto no_color_caps = start({"-NO-COLOR"}, &odd_timeout);
  auto wide = start({"-xrm", "*MainWindow.width: 600"});
  // Both values are out of range, one too long and one too short. The program must complain about
  // each and still show its main window, for which up() waits before the messages are looked at.
  auto long_names = start({"-xrm", "*fileAttachFilenameLength: 300", "-xrm", "*stateNameLen: 9"});
  auto short_names = start({"-xrm", "*fileAttachFilenameLength: 7"});
  auto lower = start({}, nullptr, "issues");
  auto other = start({}, nullptr, "myissues");

  // The menu bar's colour when colours are on. With either spelling of the option the test asks
  // just for some other colour.
  const std::string cyan4 = "#008b8b";
  ProbeDump d = up(*plain);
  ASSERT_NE(d.named("MenuBar"), nullptr);
  EXPECT_EQ(d.named("MenuBar")->get("bg"), cyan4);
  EXPECT_EQ(d.named("MainWindow")->num("w"), 520);
  for (GuiApp *app : {no_colors.get(), no_color_caps.get()}) {
    d = up(*app);
    ASSERT_NE(d.named("MenuBar"), nullptr);
    EXPECT_NE(d.named("MenuBar")->get("bg"), cyan4);
  }
  d = up(*wide);
  EXPECT_EQ(d.named("MainWindow")->num("w"), 600);

  up(*long_names);
  EXPECT_NE(long_names->err().find("Ridiculously long fileAttachFilenameLength suggested - 300\n"), std::string::npos)
      << long_names->err();
  EXPECT_NE(long_names->err().find("Ridiculously short stateNameLen suggested - 9\n"), std::string::npos)
      << long_names->err();
  up(*short_names);
  EXPECT_NE(short_names->err().find("Ridiculously short fileAttachFilenameLength suggested - 7\n"), std::string::npos)
      << short_names->err();

  struct Named {
    GuiApp *app;
    std::string shell;
    std::string wm_class;
  };
  // Run through a link called "issues", the program names its shell "Issues", while "myissues" is
  // kept as it is. The class is "Issues" in both cases.
  for (const Named &n : {Named{lower.get(), "Issues", "Issues/Issues"}, Named{other.get(), "myissues", "myissues/Issues"}}) {
    SCOPED_TRACE(n.shell);
    d = up(*n.app);
    const ProbeWidget *shell = main_shell(d);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->path[0], n.shell);
    // The dump gives the window id as hexadecimal text, hence base 16.
    EXPECT_EQ(wm_class(x_.x(), strtoul(shell->get("win").c_str(), nullptr, 16)), n.wm_class);
  }
}

void IssuesStartup::AProbeFileThatCannotBeWrittenLeavesTheProgramRunning()
{
  Env e = x_.env(env_);
  // Set after x_.env() so that this path is the one that counts. As no dump can be written, the
  // test uses a plain Process and finds the window by its title, not through a GuiApp.
  e.set("QUARN_WIDGET_PROBE", "/nonexistent-qn-dir/probe");
  qntest::Process app({bin("Issues"), "-universe", rig_.universe, "-xrm", "*title: Lonely"}, e, launch_dir_);
  ASSERT_TRUE(app.start());
  ASSERT_NE(x_.wait_for_title("Lonely", 60000), 0u) << app.err();
  // This signal asks for a dump. The program has to report that it cannot write one and keep both
  // its process and its window.
  kill(app.pid(), SIGUSR2);
  ASSERT_TRUE(app.wait_for_err("widget probe: cannot write /nonexistent-qn-dir/probe"));
  EXPECT_TRUE(app.running());
  EXPECT_NE(x_.wait_for_title("Lonely", 1000), 0u);
  // One line for the one request.
  std::string err = app.err();
  // The wait above has already seen the message, so a second search from one character further on
  // finds nothing unless it was printed twice.
  size_t at = err.find("widget probe:");
  EXPECT_EQ(err.find("widget probe:", at + 1), std::string::npos) << err;
  EXPECT_NE(err.find('\n', at), std::string::npos) << err;
  app.stop();
}

void IssuesStartup::FileExitUnderTheWindowManagerEndsItWithZero()
{
  auto app = start({});
  ProbeDump d = up(*app);
  // Under mwm the window sits in a frame: the probe's root coordinates
  // still hit the menu.
  ASSERT_NE(d.named("File"), nullptr);
  EXPECT_GT(d.named("File")->num("y"), 0);
  x_.click(d.named("File")->center());
  // The wait also refreshes d. The position of Exit has to come from the dump taken with the menu
  // open, not from the earlier one.
  ASSERT_TRUE(app->wait_for([](const ProbeDump &p) { return p.viewable("Exit"); }, &d)) << d.text();
  x_.click(d.named("Exit")->center());
  ASSERT_TRUE(app->wait_exit());
  EXPECT_EQ(app->exit_status(), 0) << app->err();
}

// QUARN_MIN_TIMEOUT as the program takes it.
TEST(IssuesMinTimeout, ALeadingCountOfMillisecondsElseNone)
{
  struct Row {
    const char *text;
    int value;
  };
  // Leading space is allowed and trailing text ignored, so "75ms" gives 75. Negative numbers give
  // 0, and so does one too large for an int, which is not clamped; 2147483647, the largest 32-bit
  // int, is still taken.
  const Row rows[] = {
      {"250", 250}, {"0", 0},      {" 40", 40},          {"75ms", 75},   {"abc", 0},
      {"", 0},      {"-5", 0},     {"99999999999", 0},   {"2147483647", 2147483647},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(min_timeout_value(row.text), row.value);
  }
}

// One universe, one display: the cases run in turn.
TEST_F(IssuesStartup, AgainstARealUniverse)
{
  {
    // A fatal assertion inside a case returns from that method alone, so the later cases still
    // run; the trace tells which one failed.
    SCOPED_TRACE("ItIdentifiesSubscribesAndShowsItsGroup");
    ItIdentifiesSubscribesAndShowsItsGroup();
  }
  {
    SCOPED_TRACE("TheRcFileGivesAGroupItsStartDirectory");
    TheRcFileGivesAGroupItsStartDirectory();
  }
  {
    SCOPED_TRACE("TheCommandLineSetsResourcesAndTheName");
    TheCommandLineSetsResourcesAndTheName();
  }
  {
    SCOPED_TRACE("AProbeFileThatCannotBeWrittenLeavesTheProgramRunning");
    AProbeFileThatCannotBeWrittenLeavesTheProgramRunning();
  }
  {
    SCOPED_TRACE("FileExitUnderTheWindowManagerEndsItWithZero");
    FileExitUnderTheWindowManagerEndsItWithZero();
  }
}

} // namespace
