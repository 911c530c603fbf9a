// The Commands menu of the real Issues program under mwm, against the real
// login manager, central server, server_kid and issues_kid (which runs the
// commands): the menu the group's Commands table gives, the lines it
// refuses, entries of one label, a run on three selected issues with its
// list file and output window, a silent run, and the environment's values
// left unexpanded by the program.
#include "issue_window_probe.h"

#include <dirent.h>

#include <algorithm>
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

const ProbeWidget *rows_of(const ProbeDump &d)
{
  return d.at({"MainList", "XmList"});
}

// The labels of the Commands pull-down's entries, separators as "|".
std::vector<std::string> menu_entries(const ProbeDump &d)
{
  std::vector<std::string> out;
  for (const ProbeWidget &w : d.widgets()) {
    if (w.path.size() < 2 || w.path[w.path.size() - 2] != "CmdPullDown")
      continue;
    out.push_back(w.name() == "CommandSep" ? "|" : w.get("label"));
  }
  return out;
}

// The top-level shell with the title, or null.
const ProbeWidget *window_titled(const ProbeDump &d, const std::string &title)
{
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() == 1 && w.get("title") == title && w.viewable())
      return &w;
  return nullptr;
}
const ProbeWidget *below(const ProbeDump &d, const ProbeWidget *parent, const std::string &name)
{
  if (parent == nullptr)
    return nullptr;
  const std::vector<ProbeWidget> &all = d.widgets();
  for (size_t i = static_cast<size_t>(parent - all.data()) + 1;
       i < all.size() && all[i].path.size() > parent->path.size(); i++)
    if (all[i].name() == name)
      return &all[i];
  return nullptr;
}
std::string output_text(const ProbeDump &d)
{
  const ProbeWidget *text = below(d, window_titled(d, "Command Output"), "Text");
  return text != nullptr ? text->get("value") : "";
}

class CommandMenu : public ::testing::Test {
 protected:
  void SetUp() override
  {
    rig_.u.use_here(rig_.universe);
    ASSERT_EQ(qn_dir_prep(), 0);
    group_ = rig_.group(Group);
    names_ = write_three_plain_issues(group_, Group);
    // Two more issues groups for the group switch, known to the server
    // from its start.
    for (const char *sub : {"Ops", "Lab"}) {
      const std::string g = std::string(Group) + "." + sub;
      const std::string gdir = rig_.group(g);
      write_file(gdir + "/Tables/Attributes", "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Closed\n");
      char name[QN_ISSUENAME_SIZE];
      make_issuename_string(name, 1, g.c_str());
      write_file(gdir + "/Info/" + name, plain_issue_info(1));
    }
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_NO_FATAL_FAILURE(start_rig_servers(rig_, x_, home_.path(), &env_));
    qtmp_ = env_.get("QUARN_TMP");
    ASSERT_FALSE(qtmp_.empty());
  }

  void commands(const std::string &text) { write_file(group_ + "/Tables/Commands", text); }

  std::unique_ptr<GuiApp> start()
  {
    std::vector<std::string> args{bin("Issues"), "-universe", rig_.universe};
    auto app = std::make_unique<GuiApp>(x_, args, env_, home_.path());
    EXPECT_TRUE(app->start());
    return app;
  }

  ProbeDump up(GuiApp &app)
  {
    ProbeDump d;
    EXPECT_TRUE(app.wait_for(
        [&](const ProbeDump &p) {
          const ProbeWidget *l = rows_of(p);
          return main_window_up(p) && l != nullptr && l->list("items").size() == names_.size();
        },
        &d, 60000))
        << app.err() << d.text();
    return d;
  }

  ProbeDump wait(GuiApp &app, const std::function<bool(const ProbeDump &)> &until, const std::string &what,
                 int timeout_ms = 20000)
  {
    return probe_wait(app, until, what, timeout_ms);
  }
  ProbeDump now(GuiApp &app) { return probe_now(app); }

  // The n-th entry (from 0) of the Commands menu chosen as a user does:
  // button 1 pressed on "Commands" and held while the menu posts, taken to
  // the entry and let go there.
  void choose(GuiApp &app, size_t n)
  {
    ProbeDump d = now(app);
    const ProbeWidget *cascade = d.named("Commands");
    ASSERT_NE(cascade, nullptr) << d.text();
    x_.move(cascade->center());
    x_.button(1, true);
    long last_x = -1, last_y = -1;
    const ProbeWidget *entry = nullptr;
    const bool posted = app.wait_for(
        [&](const ProbeDump &p) {
          size_t k = 0;
          for (const ProbeWidget &w : p.widgets()) {
            if (w.path.size() < 2 || w.path[w.path.size() - 2] != "CmdPullDown" || w.name() == "CommandSep")
              continue;
            if (k++ != n)
              continue;
            const bool steady = w.viewable() && w.num("x") == last_x && w.num("y") == last_y;
            last_x = w.num("x");
            last_y = w.num("y");
            return steady;
          }
          return false;
        },
        &d, 10000);
    EXPECT_TRUE(posted) << d.text();
    if (posted) {
      size_t k = 0;
      for (const ProbeWidget &w : d.widgets())
        if (w.path.size() >= 2 && w.path[w.path.size() - 2] == "CmdPullDown" && w.name() != "CommandSep" &&
            k++ == n)
          entry = &w;
      x_.move(entry->center());
    }
    x_.button(1, false);
  }

  // The Command Output window's Cancel, once the window shows.
  void close_output(GuiApp &app)
  {
    ProbeDump d = wait(app, [](const ProbeDump &p) { return window_titled(p, "Command Output") != nullptr; },
                       "the output window");
    const ProbeWidget *cancel = below(d, window_titled(d, "Command Output"), "Cancel");
    ASSERT_NE(cancel, nullptr);
    x_.click(cancel->center());
    wait(app, [](const ProbeDump &p) { return window_titled(p, "Command Output") == nullptr; }, "closed");
  }

  // The program's own QUARN_TMP: the work directory it makes under the one
  // it was given, named with its process id.
  std::string program_tmp(GuiApp &app)
  {
    const std::string tail = "." + std::to_string(app.pid());
    if (DIR *dir = opendir(qtmp_.c_str())) {
      while (dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.rfind("QNTMP_", 0) == 0 && name.size() > tail.size() &&
            name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
          closedir(dir);
          return qtmp_ + "/" + name;
        }
      }
      closedir(dir);
    }
    return "";
  }
  std::vector<std::string> run_files(const std::string &tmp)
  {
    std::vector<std::string> out;
    if (DIR *dir = opendir(tmp.c_str())) {
      while (dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.rfind("QN_CMD", 0) == 0 || name.rfind("QNCMD", 0) == 0)
          out.push_back(name);
      }
      closedir(dir);
    }
    return out;
  }

  qntest::ServerRig rig_;
  GuiDisplay x_{GuiDisplay::WithWm, "1280x1024x24"};
  TempDir home_{"qnhome"};
  TempDir out_{"qncmd"};
  Env env_;
  std::string group_, qtmp_;
  std::vector<std::string> names_;
};

// Two entries of one label, a separator, a comment, a label without a
// command and lines too long for the table: two items and a separator, each
// item running its own command.
TEST_F(CommandMenu, TheTablesEntriesAreTheMenuAndEachRunsItsOwnCommand)
{
  const std::string long_line = "Long\techo " + std::string(4100, 'x');
  commands("# the site's commands\n"
           "Twin\techo first twin\tunused third field\n"
           "  SEPARATOR  \n"
           "Label only\n"
           "\n" +
           long_line + "\n" + std::string(80, 'L') + "\techo long label\n" + "Wide\techo " +
           std::string(1020, 'w') + "\n" + "Twin\techo second twin\n");
  auto app = start();
  ProbeDump d = up(*app);
  EXPECT_EQ(menu_entries(d), (std::vector<std::string>{"Twin", "|", "Twin"}));
  ASSERT_TRUE(d.named("Commands") != nullptr && d.named("Commands")->viewable()) << d.text();
  const std::string table = rig_.universe + "/" + Group + "/Tables/Commands";
  const std::string err = app->err();
  EXPECT_NE(err.find("Warning: No command associated with label Label only\nin file "), std::string::npos) << err;
  EXPECT_NE(err.find("Tables/Commands\n"), std::string::npos) << err;
  for (const char *what : {"a line longer than 4096 characters in line 6 of ",
                           "a label longer than 79 characters in line 7 of ",
                           "a command longer than 1023 characters in line 8 of "})
    EXPECT_NE(err.find(what), std::string::npos) << what << "\n" << err;

  choose(*app, 1);
  d = wait(*app, [](const ProbeDump &p) { return output_text(p) == "second twin\n"; }, "the second twin");
  close_output(*app);
  choose(*app, 0);
  d = wait(*app, [](const ProbeDump &p) { return output_text(p) == "first twin\n"; }, "the first twin");
  close_output(*app);
  app->stop();
}

// A run on three selected issues: busy until the answer, the list file
// named by QUARN_FILE_LIST with the three names, the output in the window;
// then a silent run with nothing selected, and a value that holds shell
// words.
TEST_F(CommandMenu, AnEntryRunsOnTheSelectedIssuesInTheAgent)
{
  const std::string dir = out_.path();
  commands("List\tcat \"$QUARN_FILE_LIST\" > " + dir + "/list.copy; echo \"$QUARN_FILE_LIST\" > " + dir +
           "/list.name; while [ ! -e " + dir + "/go ]; do sleep 0.05; done; echo listed; cat \"$QUARN_FILE_LIST\"\n"
           "Silent\tcat \"$QUARN_FILE_LIST\" > " + dir + "/silent.copy\n"
           "Value\tcd " + dir + " && echo $QN_VAL\n");
  env_.set("QN_VAL", "$(touch pwned)");
  auto app = start();
  ProbeDump d = up(*app);
  const std::string tmp = program_tmp(*app);
  ASSERT_FALSE(tmp.empty());
  const std::vector<std::string> before = run_files(tmp);

  // Three rows, the window focused first.
  x_.click(d.all_named("Label136")[0]->center());
  x_.click(row_center(rows_of(d), 1));
  x_.hold_key("Control_L", true);
  x_.click(row_center(rows_of(d), 2));
  x_.click(row_center(rows_of(d), 3));
  x_.hold_key("Control_L", false);
  d = wait(*app, [](const ProbeDump &p) { return rows_of(p)->get("selected") == "1,2,3"; }, "three selected");
  std::vector<std::string> rows = rows_of(d)->list("items");
  std::string names;
  for (const std::string &r : rows)
    names += r.substr(0, names_[0].size()) + "\n";

  choose(*app, 0);
  ASSERT_TRUE(qntest::wait_until([&] { return fs::exists(dir + "/list.name"); }, 30000)) << app->err();
  d = now(*app);
  EXPECT_EQ(main_shell(d)->num("busy"), 1) << d.text();
  EXPECT_EQ(read_file(dir + "/list.name"), tmp + "/QN_CMD." + std::to_string(app->pid()) + "\n");
  EXPECT_EQ(read_file(dir + "/list.copy"), names);
  write_file(dir + "/go", "");
  d = wait(*app, [&](const ProbeDump &p) { return output_text(p) == "listed\n" + names; }, "the output");
  EXPECT_EQ(main_shell(d)->num("busy"), 0);
  EXPECT_EQ(run_files(tmp), before);
  close_output(*app);

  // Nothing selected: an empty list, and no window for no output.
  x_.click(d.all_named("Label136")[0]->center());
  x_.hold_key("Control_L", true);
  for (int r = 1; r <= 3; r++)
    x_.click(row_center(rows_of(d), r));
  x_.hold_key("Control_L", false);
  d = wait(*app, [](const ProbeDump &p) { return rows_of(p)->get("selected").empty(); }, "none selected");
  choose(*app, 1);
  ASSERT_TRUE(qntest::wait_until([&] { return fs::exists(dir + "/silent.copy"); }, 30000)) << app->err();
  d = wait(*app, [](const ProbeDump &p) { return main_shell(p)->num("busy") == 0; }, "idle again");
  EXPECT_EQ(read_file(dir + "/silent.copy"), "");
  EXPECT_EQ(window_titled(d, "Command Output"), nullptr);
  EXPECT_TRUE(qntest::wait_until([&] { return run_files(tmp) == before; }, 10000));

  // The shell expands the variable and runs nothing its value holds.
  choose(*app, 2);
  d = wait(*app, [](const ProbeDump &p) { return output_text(p) == "$(touch pwned)\n"; }, "the value");
  EXPECT_FALSE(fs::exists(dir + "/pwned"));
  close_output(*app);

  // A list file that cannot be written ends the run before the agent is
  // asked, and the program is idle again.
  const std::string list = tmp + "/QN_CMD." + std::to_string(app->pid());
  fs::create_directories(list + "/in the way");
  fs::remove(dir + "/silent.copy");
  choose(*app, 1);
  ASSERT_TRUE(qntest::wait_until(
      [&] { return app->err().find("Unable to open " + list + " for writing.\n") != std::string::npos; }, 20000))
      << app->err();
  d = wait(*app, [](const ProbeDump &p) { return main_shell(p)->num("busy") == 0; }, "idle after the failure");
  EXPECT_EQ(window_titled(d, "Command Output"), nullptr);
  EXPECT_FALSE(fs::exists(dir + "/silent.copy"));
  fs::remove_all(list);
  app->stop();
}


// The output window comes up with the keyboard focus on its Cancel: a
// space, which only a focused button takes, closes it (on Save... or
// Print it would open a dialog, in the text it would do nothing). The
// window is focused by a click on a bare spot of its form, which moves no
// focus inside it.
TEST_F(CommandMenu, TheOutputWindowHasTheFocusOnCancel)
{
  commands("Hello\techo hello\n");
  auto app = start();
  up(*app);
  choose(*app, 0);
  ProbeDump d = wait(*app, [](const ProbeDump &p) { return output_text(p) == "hello\n"; }, "the output");
  const ProbeWidget *shell = window_titled(d, "Command Output");
  ASSERT_NE(shell, nullptr);
  const unsigned long win = std::stoul(shell->get("win"), nullptr, 16);
  const ProbeWidget *form = below(d, shell, "Commands");
  ASSERT_NE(form, nullptr) << d.text();
  x_.click(qntest::Point{static_cast<int>(form->num("x")) + 2,
                         static_cast<int>(form->num("y") + form->num("h")) - 3});
  ASSERT_TRUE(x_.wait_for_focus(win));
  x_.key("space");
  d = wait(*app, [](const ProbeDump &p) { return window_titled(p, "Command Output") == nullptr; },
           "the space closes the window");
  EXPECT_EQ(window_titled(d, "Save to a File"), nullptr);
}

// A group switch reads the new group's table into the menu.
TEST_F(CommandMenu, AGroupSwitchLoadsTheNewGroupsCommands)
{
  commands("Main one\techo main\n");
  write_file(rig_.group(std::string(Group) + ".Ops") + "/Tables/Commands", "Ops only\techo ops\nOps two\techo two\n");
  auto app = start();
  ProbeDump d = up(*app);
  EXPECT_EQ(menu_entries(d), std::vector<std::string>{"Main one"});
  for (const char *sub : {"Ops", "Lab"}) {
    SCOPED_TRACE(sub);
    d = now(*app);
    x_.click(d.all_named("Label136")[0]->center());
    const ProbeWidget *cascade = d.at({"MenuBar", "Groups"});
    ASSERT_NE(cascade, nullptr) << d.text();
    x_.click(cascade->center());
    ASSERT_TRUE(app->wait_for([&](const ProbeDump &p) { return p.viewable(sub); }, &d)) << d.text();
    x_.click(d.named(sub)->center());
    if (std::string(sub) == "Ops") {
      d = wait(*app, [](const ProbeDump &p) {
        return menu_entries(p) == std::vector<std::string>{"Ops only", "Ops two"} && p.named("Commands") != nullptr &&
               p.named("Commands")->viewable() && main_shell(p)->num("busy") == 0;
      }, "the Ops commands");
      choose(*app, 1);
      wait(*app, [](const ProbeDump &p) { return output_text(p) == "two\n"; }, "the Ops command's output");
      close_output(*app);
    } else {
      wait(*app, [](const ProbeDump &p) {
        const ProbeWidget *b = p.named("Commands");
        return (b == nullptr || !b->viewable()) && menu_entries(p).empty();
      }, "no Commands menu in Lab");
    }
  }
  app->stop();
}

// More than 64 commands give the first 64; a table of comments and
// separators, or none, hides the menu button.
TEST_F(CommandMenu, SixtyFourAtMostAndNoEntryNoButton)
{
  std::string seventy;
  for (int i = 1; i <= 70; i++)
    seventy += "C" + std::to_string(i) + "\techo " + std::to_string(i) + "\n";
  commands(seventy);
  {
    auto app = start();
    ProbeDump d = up(*app);
    std::vector<std::string> expect;
    for (int i = 1; i <= 64; i++)
      expect.push_back("C" + std::to_string(i));
    EXPECT_EQ(menu_entries(d), expect);
    app->stop();
  }
  for (bool table : {true, false}) {
    SCOPED_TRACE(table ? "comments and separators" : "no table");
    if (table)
      commands("# nothing to run\nSEPARATOR\n\nSEPARATOR\n");
    else
      fs::remove(group_ + "/Tables/Commands");
    auto app = start();
    ProbeDump d = up(*app);
    const ProbeWidget *b = d.named("Commands");
    EXPECT_TRUE(b == nullptr || !b->viewable()) << d.text();
    app->stop();
  }
}

} // namespace
