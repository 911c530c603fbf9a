// The Issues main window against the real login manager, central server,
// server_kid and issues_kid, under mwm: its menus, tool bar, drag target and
// issue list, read through the probe and driven by XTest. The universe has
// the issues group "++ISSUES++" with six live issues and two terminated
// ones, an empty "++ISSUES++.foo" and the files group "src" (so that issues
// may be dragged out).
#include "issues_gui_rig.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_sum_types.h"

namespace {

using namespace issuesgui;
using qntest::Point;
using qntest::read_file;
using qntest::TempDir;
using qntest::wait_until;
using qntest::write_file;

const char Attributes[] = "TEXT_FIELD\tTitle\t80\n"
                          "STATE\tState\tNew,Open,Closed\n"
                          "ONE_OF_MANY\tPriority\tLow,High\n";
const int Live = 6, Terminated = 2;
const long Base = 1700000000;

// The label's picture id ("" when it shows none).
std::string pixmap_of(const ProbeDump &d, const std::string &name)
{
  const ProbeWidget *w = d.named(name);
  return w != nullptr ? w->get("pixmap") : "";
}

const ProbeWidget *rows_of(const ProbeDump &d)
{
  return d.at({"MainList", "XmList"});
}

std::string left_footer(const ProbeDump &d)
{
  std::vector<const ProbeWidget *> f = d.all_named("Label136");
  return f.size() == 2 ? f[0]->get("label") : "?";
}

std::string right_footer(const ProbeDump &d)
{
  std::vector<const ProbeWidget *> f = d.all_named("Label136");
  return f.size() == 2 ? f[1]->get("label") : "?";
}

long shell_width(const ProbeDump &d)
{
  const ProbeWidget *s = main_shell(d);
  return s != nullptr ? s->num("w") : -1;
}

// The pixels of the widget's place on the screen that differ from its
// corner: what it draws over its background (-1 when it cannot be read).
long inked_pixels(GuiDisplay &x, const ProbeWidget *w)
{
  if (w == nullptr || w->num("w") <= 0 || w->num("h") <= 0)
    return -1;
  Display *d = x.x();
  XImage *img = XGetImage(d, DefaultRootWindow(d), static_cast<int>(w->num("x")), static_cast<int>(w->num("y")),
                          static_cast<unsigned>(w->num("w")), static_cast<unsigned>(w->num("h")), AllPlanes,
                          ZPixmap);
  if (img == nullptr)
    return -1;
  const unsigned long background = XGetPixel(img, 0, 0);
  long n = 0;
  for (int j = 0; j < img->height; j++)
    for (int i = 0; i < img->width; i++)
      n += XGetPixel(img, i, j) != background ? 1 : 0;
  XDestroyImage(img);
  return n;
}

class IssuesMainWindow : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The issue names read the group's tables.
    setenv("QUARN_UNIVERSE_DIR", rig_.universe.c_str(), 1);
    setenv("QUARN_HOME", rig_.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", rig_.u.license.c_str(), 1);
    setenv("QUARN_TMP", rig_.u.tmp.c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    group_dir_ = rig_.group("++ISSUES++");
    rig_.group("++ISSUES++.foo");
    rig_.group("src");
    write_file(group_dir_ + "/Tables/Attributes", Attributes);
    write_file(rig_.universe + "/DOMAIN_01/++ISSUES++.foo/Tables/Attributes", Attributes);
    for (int n = 1; n <= Live + Terminated; n++) {
      char name[QN_ISSUENAME_SIZE];
      make_issuename_string(name, n, "++ISSUES++");
      names_.push_back(name);
      write_file(group_dir_ + "/Info/" + name, issue_info(n, n > Live, Base));
    }
    ASSERT_NO_FATAL_FAILURE(start_rig_servers(rig_, x_, home_.path(), &env_));
  }

  void TearDown() override { unlink(shelf().c_str()); }

  // The program names its user by the login name (and sets USER to it): the
  // shelf file of this account, which the tests of this program take turns
  // at (their RESOURCE_LOCK).
  static std::string shelf()
  {
    struct passwd *pw = getpwuid(geteuid());
    return std::string("/tmp/.QUARN.SHELF.") + (pw != nullptr ? pw->pw_name : "");
  }

  std::unique_ptr<GuiApp> start(std::vector<std::string> args = {}, bool with_user = true)
  {
    Env e = env_;
    if (!with_user)
      e.unset("USER");
    args.insert(args.begin(), {bin("Issues"), "-universe", rig_.universe, "-debug"});
    auto app = std::make_unique<GuiApp>(x_, args, e, home_.path());
    EXPECT_TRUE(app->start());
    return app;
  }

  // The window up with its list filled.
  ProbeDump up(GuiApp &app)
  {
    ProbeDump d;
    EXPECT_TRUE(app.wait_for(
        [](const ProbeDump &p) {
          const ProbeWidget *l = rows_of(p);
          return main_window_up(p) && l != nullptr && l->list("items").size() == Live;
        },
        &d, 60000))
        << app.err() << d.text();
    return d;
  }

  // A double click on a row, the window focused first (mwm takes a click that
  // focuses a window for itself).
  void double_click(GuiApp &app, int row)
  {
    ProbeDump d = now(app);
    x_.click(d.all_named("Label136")[0]->center());
    Point p = row_center(rows_of(d), row);
    x_.double_click(p);
  }

  ProbeDump now(GuiApp &app)
  {
    ProbeDump d;
    EXPECT_TRUE(app.dump(&d));
    return d;
  }

  // Clicks a widget of the last dump (by name, or by the tail of its
  // path), then waits for the condition.
  ProbeDump click_then(GuiApp &app, const ProbeDump &d, const std::vector<std::string> &tail,
                       const std::function<bool(const ProbeDump &)> &until, int button = 1)
  {
    ProbeDump after;
    const ProbeWidget *w = d.at(tail);
    EXPECT_NE(w, nullptr) << tail.back() << "\n" << d.text();
    if (w == nullptr)
      return d;
    x_.click(w->center(), button);
    EXPECT_TRUE(app.wait_for(until, &after)) << "after clicking " << tail.back() << "\n" << after.text();
    return after;
  }
  ProbeDump click_then(GuiApp &app, const ProbeDump &d, const std::string &name,
                       const std::function<bool(const ProbeDump &)> &until, int button = 1)
  {
    return click_then(app, d, std::vector<std::string>{name}, until, button);
  }
  // Button 3 pressed on the list, the pointer taken to an entry of its
  // pop-up menu and released there.
  ProbeDump popup(GuiApp &app, const std::string &item, const std::function<bool(const ProbeDump &)> &until)
  {
    ProbeDump d = now(app);
    x_.move(d.named("MainList")->center());
    x_.button(3, true);
    bool posted = app.wait_for([&](const ProbeDump &p) {
      const ProbeWidget *w = p.at({"hidden_menu", item});
      return w != nullptr && w->viewable();
    }, &d);
    EXPECT_TRUE(posted) << d.text();
    if (posted)
      x_.move(d.at({"hidden_menu", item})->center());
    x_.button(3, false);
    ProbeDump after;
    EXPECT_TRUE(app.wait_for(until, &after)) << "after choosing " << item << "\n" << after.text();
    return after;
  }

  // Opens a menu of the menu bar and clicks one of its entries.
  ProbeDump menu(GuiApp &app, const std::string &cascade, const std::string &item,
                 const std::function<bool(const ProbeDump &)> &until)
  {
    ProbeDump d = now(app);
    d = click_then(app, d, cascade, [&](const ProbeDump &p) { return p.viewable(item); });
    return click_then(app, d, item, until);
  }

  // Waits for the notice with the text, in its place, and presses its OK.
  void answer_notice(GuiApp &app, const std::string &text)
  {
    long last_x = -1, last_y = -1;
    ProbeDump d;
    EXPECT_TRUE(app.wait_for([&](const ProbeDump &p) {
      const ProbeWidget *box = p.named("Notice"), *ok = p.at({"Notice", "OK"});
      if (box == nullptr || ok == nullptr || !box->viewable() || box->get("message") != text)
        return false;
      const bool steady = ok->num("x") == last_x && ok->num("y") == last_y;
      last_x = ok->num("x");
      last_y = ok->num("y");
      return steady;
    }, &d)) << text << "\n" << d.text();
    if (const ProbeWidget *ok = d.at({"Notice", "OK"}))
      x_.click(ok->center());
    EXPECT_TRUE(app.wait_for([](const ProbeDump &p) { return !p.viewable("Notice"); }, &d)) << d.text();
  }

  // File → Exit; the program ends with 0.
  void exit_by_menu(GuiApp &app)
  {
    ProbeDump d = now(app);
    d = click_then(app, d, "File", [](const ProbeDump &p) { return p.viewable("Exit"); });
    x_.click(d.named("Exit")->center());
    EXPECT_TRUE(app.wait_exit());
    EXPECT_EQ(app.exit_status(), 0) << app.err();
  }

  qntest::ServerRig rig_;
  GuiDisplay x_{GuiDisplay::WithWm};
  TempDir home_{"qnhome"};
  Env env_;
  std::string group_dir_;
  std::vector<std::string> names_;
};

TEST_F(IssuesMainWindow, MenusToolBarAndListAreThoseOfTheTable)
{
  auto app = start();
  ProbeDump d = up(*app);
  // Nothing selected: the drag target shows its empty image.
  const std::string empty_image = pixmap_of(d, "DragTarget");
  EXPECT_NE(empty_image, "");

  struct Entry {
    std::vector<std::string> path;
    const char *label;
    const char *mnemonic;
    const char *accelerator;
    const char *accel_text;
  };
  const Entry entries[] = {
      {{"MenuBar", "File"}, "File", "F", "", ""},
      {{"FilePulldown", "New Issue..."}, "New Issue...", "N", "Ctrl<Key>n", "Ctrl+n"},
      {{"FilePulldown", "Print Setup..."}, "Print Setup...", "P", "Ctrl<Key>p", "Ctrl+p"},
      {{"FilePulldown", "Exit"}, "Exit", "x", "Ctrl<Key>x", "Ctrl+x"},
      {{"MenuBar", "View"}, "View", "V", "", ""},
      {{"ViewPulldown", "Filter & Sort..."}, "Filter & Sort...", "F", "Ctrl<Key>f", "Ctrl+f"},
      {{"ViewPulldown", "Text match..."}, "Text match...", "T", "Ctrl<Key>t", "Ctrl+t"},
      {{"ViewPulldown", "Issue number..."}, "Issue number...", "I", "Ctrl<Key>i", "Ctrl+i"},
      {{"ViewPulldown", "ModificationDate"}, "Modification date", "M", "Ctrl<Key>m", "Ctrl+m"},
      {{"ViewPulldown", "DaysSinceLastMod"}, "Days since last mod", "l", "Ctrl<Key>l", "Ctrl+l"},
      {{"ViewPulldown", "HideToolbar"}, "Hide Tool Bar", "B", "Ctrl<Key>b", "Ctrl+b"},
      {{"ViewPulldown", "Select All Items"}, "Select All Items", "S", "Ctrl<Key>s", "Ctrl+s"},
      {{"ViewPulldown", "Deselect All Items"}, "Deselect All Items", "D", "Ctrl<Key>d", "Ctrl+d"},
      {{"MenuBar", "Reports"}, "Reports", "R", "", ""},
      {{"reports pull down", "Create/Modify..."}, "Create/Modify...", "C", "", ""},
      {{"reports pull down", "ReportGlobalCascade"}, "Run database reports", "d", "", ""},
      {{"reports pull down", "ReportPersonalCascade"}, "Run user reports", "u", "", ""},
      {{"reports pull down", "ReportScriptsCascade"}, "Run script reports", "s", "", ""},
      {{"MenuBar", "Commands"}, "Commands", "C", "", ""},
      {{"MenuBar", "Groups"}, "Groups", "G", "", ""},
      {{"MenuBar", "Database"}, "Database", "D", "", ""},
      {{"MenuBar", "Help"}, "Help", "H", "", ""},
      {{"HelpPulldown", "On Application"}, "On Application", "A", "", ""},
      {{"HelpPulldown", "On Version"}, "On Version", "V", "", ""},
      {{"HelpPulldown", "Email comments..."}, "Email comments...", "m", "Ctrl<Key>e", "Ctrl+e"},
  };
  for (const Entry &e : entries) {
    SCOPED_TRACE(e.path.back());
    const ProbeWidget *w = d.at(e.path);
    ASSERT_NE(w, nullptr) << d.text();
    EXPECT_EQ(w->get("label"), e.label);
    EXPECT_EQ(w->get("mnemonic"), e.mnemonic);
    EXPECT_EQ(w->get("accelerator"), e.accelerator);
    EXPECT_EQ(w->get("accel"), e.accel_text);
  }
  {
    SCOPED_TRACE("the order of each pull-down's entries, separators included");
    auto names_under = [&](const std::string &pulldown) {
      std::vector<std::string> names;
      for (const ProbeWidget &w : d.widgets())
        if (w.path.size() >= 2 && w.path[w.path.size() - 2] == pulldown && w.name().rfind("popup_", 0) != 0 &&
            std::find(w.path.begin(), w.path.end(), "MainWindow") != w.path.end())
          names.push_back(w.name());
      return names;
    };
    EXPECT_EQ(names_under("FilePulldown"),
              (std::vector<std::string>{"New Issue...", "Print Setup...", "Separator", "Exit"}));
    EXPECT_EQ(names_under("ViewPulldown"),
              (std::vector<std::string>{"Filter & Sort...", "Text match...", "Issue number...", "ModificationDate",
                                        "DaysSinceLastMod", "Separator", "HideToolbar", "Select All Items",
                                        "Deselect All Items"}));
    EXPECT_EQ(names_under("reports pull down"),
              (std::vector<std::string>{"Create/Modify...", "Separator", "ReportGlobalCascade",
                                        "ReportPersonalCascade", "Separator", "ReportScriptsCascade"}));
    // The main window's own bar (other windows, such as the attachment
    // panel, have a "MenuBar" of their own).
    std::vector<std::string> bar;
    for (const ProbeWidget &w : d.widgets())
      if (w.path.size() >= 2 && w.path[w.path.size() - 2] == "MenuBar" && w.name().rfind("popup_", 0) != 0 &&
          std::find(w.path.begin(), w.path.end(), "MainWindow") != w.path.end())
        bar.push_back(w.name());
    EXPECT_EQ(bar, (std::vector<std::string>{"File", "View", "Reports", "Commands", "Groups", "Database", "Help"}));
    EXPECT_EQ(names_under("ToolBar"), (std::vector<std::string>{"New Issue...", "Filter & Sort...", "IssueNum",
                                                                 "TextMatch", "ModDate", "ModDays"}));
  }
  // Local mode: no Disconnect, no Reconnect; the text-match entries show
  // with their dialog; Commands and Database wait for their tables.
  EXPECT_EQ(d.named("Disconnect"), nullptr);
  EXPECT_EQ(d.named("Reconnect"), nullptr);
  EXPECT_EQ(d.named("Text match...")->num("managed"), 1);
  EXPECT_EQ(d.at({"ToolBar", "TextMatch"})->num("managed"), 1);
  EXPECT_EQ(d.named("Commands")->num("managed"), 0);
  EXPECT_EQ(d.named("Database")->num("managed"), 0);
  for (const char *b : {"New Issue...", "Filter & Sort...", "IssueNum", "ModDate", "ModDays"}) {
    const ProbeWidget *w = d.at({"ToolBar", b});
    ASSERT_NE(w, nullptr) << b;
    EXPECT_TRUE(w->viewable()) << b;
    EXPECT_NE(w->get("pixmap"), "0x0") << b;
  }
  EXPECT_TRUE(d.named("DragTarget")->viewable());

  // The list: a toolkit list with extended selection below the tool bar,
  // the live issues only, each row "<name> <title>".
  const ProbeWidget *list = rows_of(d);
  ASSERT_NE(list, nullptr) << d.text();
  EXPECT_EQ(list->get("extend"), "1");
  const ProbeWidget *tool_bar = d.named("ToolBar");
  EXPECT_GE(d.named("MainList")->num("y"), tool_bar->num("y") + tool_bar->num("h"));
  std::vector<std::string> items = list->list("items");
  std::vector<std::string> data = list->list("data");
  ASSERT_EQ(data.size(), items.size());
  std::set<std::string> shown;
  for (size_t i = 0; i < items.size(); i++) {
    size_t blank = items[i].find(' ');
    ASSERT_NE(blank, std::string::npos) << items[i];
    std::string name = items[i].substr(0, blank);
    shown.insert(name);
    auto at = std::find(names_.begin(), names_.end(), name);
    ASSERT_NE(at, names_.end()) << items[i];
    EXPECT_EQ(items[i], name + " title of " + std::to_string(at - names_.begin() + 1));
  }
  EXPECT_EQ(shown, std::set<std::string>(names_.begin(), names_.begin() + Live));

  // A double click opens the issue of that row's summary: these issues
  // have no text panes, so its notice names the issue.
  for (int row : {2, 5}) {
    ProbeDump fresh = now(*app);
    const std::string name = rows_of(fresh)->list("items")[static_cast<size_t>(row - 1)].substr(0, names_[0].size());
    double_click(*app, row);
    const std::string text = "Failure reading \"latest\" files for Issue [" + name +
                             "].\n\nPlease contact your local Quarn administrator.\n";
    answer_notice(*app, text);
  }

  // A click counts the issues less the terminated as the known total.
  d = now(*app);
  x_.click(row_center(rows_of(d), 3));
  d = ProbeDump();
  ASSERT_TRUE(app->wait_for([](const ProbeDump &p) { return left_footer(p) == "All 6 shown, 1 selected"; }, &d))
      << left_footer(d);
  // A selected row loads it.
  const std::string loaded_image = pixmap_of(d, "DragTarget");
  EXPECT_NE(loaded_image, empty_image);

  // Button 3: the pop-up menu; Select All counts every issue and loads the
  // drag target; Deselect All empties it.
  d = popup(*app, "Select All Items",
            [](const ProbeDump &p) { return left_footer(p) == "8 known, 6 shown, 6 selected"; });
  EXPECT_EQ(pixmap_of(d, "DragTarget"), loaded_image);
  EXPECT_EQ(rows_of(d)->get("selected"), "1,2,3,4,5,6");
  d = popup(*app, "Deselect All Items",
            [](const ProbeDump &p) { return left_footer(p) == "8 known, 6 shown, none selected"; });
  EXPECT_EQ(pixmap_of(d, "DragTarget"), empty_image);
  EXPECT_EQ(rows_of(d)->get("selected"), "");

  // Copy Issues: the selected rows in list order, then no selection; with
  // none selected the shelf is empty.
  const std::string shelf_path = shelf();
  x_.click(row_center(rows_of(d), 4));
  x_.hold_key("Control_L", true);
  x_.click(row_center(rows_of(d), 1));
  x_.click(row_center(rows_of(d), 6));
  x_.hold_key("Control_L", false);
  ASSERT_TRUE(app->wait_for([](const ProbeDump &p) { return rows_of(p)->get("selected") == "1,4,6"; }, &d))
      << rows_of(d)->get("selected");
  std::vector<std::string> rows = rows_of(d)->list("items");
  d = popup(*app, "Copy Issues", [](const ProbeDump &p) { return rows_of(p)->get("selected").empty(); });
  std::string expected;
  for (int r : {1, 4, 6})
    expected += rows[static_cast<size_t>(r - 1)].substr(0, names_[0].size()) + "\t++ISSUES++\t" + rig_.universe + "\n";
  EXPECT_EQ(read_file(shelf_path), expected) << app->out();
  struct stat st {};
  ASSERT_EQ(lstat(shelf_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  d = popup(*app, "Copy Issues", [](const ProbeDump &) { return true; });
  EXPECT_TRUE(wait_until([&] { return read_file(shelf_path).empty(); })) << read_file(shelf_path);

  // The tool bar's texts in the right footer.
  d = now(*app);
  x_.move(d.at({"ToolBar", "New Issue..."})->center());
  ASSERT_TRUE(app->wait_for([](const ProbeDump &p) { return right_footer(p) == "Create new issue "; }, &d))
      << right_footer(d);
  x_.move(d.at({"ToolBar", "IssueNum"})->center());
  ASSERT_TRUE(app->wait_for([](const ProbeDump &p) { return right_footer(p) == "Select issue number "; }, &d))
      << right_footer(d);
  x_.move(d.named("MainList")->center());
  ASSERT_TRUE(app->wait_for([](const ProbeDump &p) { return right_footer(p) == "v5.4"; }, &d)) << right_footer(d);

  // Ctrl+b hides the tool bar and the drag target; the list moves up under
  // the menu bar; again restores both.
  const long list_y = d.named("MainList")->num("y");
  const ProbeWidget *bar = d.named("MenuBar");
  const long below_menu = bar->num("y") + bar->num("h") + 5;
  x_.click(d.all_named("Label136")[0]->center());
  x_.key("ctrl+b");
  ASSERT_TRUE(app->wait_for([](const ProbeDump &p) { return !p.viewable("ToolBar"); }, &d)) << d.text();
  EXPECT_FALSE(d.viewable("DragTarget"));
  EXPECT_EQ(d.named("MainList")->num("y"), below_menu);
  EXPECT_EQ(d.named("HideToolbar")->get("label"), "Show Tool Bar");
  x_.key("ctrl+b");
  ASSERT_TRUE(app->wait_for([](const ProbeDump &p) { return p.viewable("ToolBar"); }, &d)) << d.text();
  EXPECT_TRUE(d.viewable("DragTarget"));
  EXPECT_EQ(d.named("MainList")->num("y"), list_y);
  EXPECT_EQ(d.named("HideToolbar")->get("label"), "Hide Tool Bar");

  // The column switches: from the View menu on, from the tool bar off.
  struct Column {
    const char *toggle;
    const char *button;
    std::regex row;
  };
  const Column columns[] = {
      {"ModificationDate", "ModDate", std::regex("^\\S+  [A-Z][a-z]{2} [ 0-9]\\d  \\d{4}  title of \\d$")},
      {"DaysSinceLastMod", "ModDays", std::regex("^\\S+  +\\d+ days  title of \\d$")},
  };
  for (const Column &c : columns) {
    SCOPED_TRACE(c.toggle);
    d = now(*app);
    const long width = shell_width(d);
    const std::string off_image = pixmap_of(d, c.button);
    d = menu(*app, "View", c.toggle, [&](const ProbeDump &p) { return shell_width(p) == width + 100; });
    // The window stays that wide: the switch widened it once.
    EXPECT_EQ(d.named(c.toggle)->num("set"), 1);
    EXPECT_NE(pixmap_of(d, c.button), off_image);
    ASSERT_TRUE(app->wait_for([&](const ProbeDump &p) {
      std::vector<std::string> r = rows_of(p)->list("items");
      return r.size() == Live && std::regex_match(r[0], c.row);
    }, &d)) << rows_of(d)->get("items");
    for (const std::string &r : rows_of(d)->list("items"))
      EXPECT_TRUE(std::regex_match(r, c.row)) << r;
    d = click_then(*app, d, c.button, [&](const ProbeDump &p) { return shell_width(p) == width; });
    EXPECT_EQ(d.named(c.toggle)->num("set"), 0);
    EXPECT_EQ(pixmap_of(d, c.button), off_image);
    ASSERT_TRUE(app->wait_for([&](const ProbeDump &p) {
      std::vector<std::string> r = rows_of(p)->list("items");
      return r.size() == Live && std::regex_match(r[0], std::regex("^\\S+ title of \\d$"));
    }, &d)) << rows_of(d)->get("items");
  }
  // Ctrl+i opens the issue-number dialog, as its text says.
  x_.click(d.all_named("Label136")[0]->center());
  x_.key("ctrl+i");
  ProbeDump which;
  EXPECT_TRUE(app->wait_for([](const ProbeDump &p) { return p.viewable("IssueName"); }, &which))
      << app->out() << which.text();

  app->stop();
}


// The drag target's picture on the screen follows the selection at once,
// not only when something exposes it again.
TEST_F(IssuesMainWindow, TheDragTargetsPictureFollowsTheSelectionOnTheScreen)
{
  auto app = start();
  ProbeDump d = up(*app);
  // The program draws the frame on its own connection: read it once it
  // shows and stands still.
  long empty = -1, last = -1;
  wait_until([&] {
    last = empty;
    empty = inked_pixels(x_, now(*app).named("DragTarget"));
    return empty > 0 && empty == last;
  });
  ASSERT_GT(empty, 0) << "the empty frame shows";
  const std::string empty_image = pixmap_of(d, "DragTarget");

  x_.click(row_center(rows_of(d), 2));
  ASSERT_TRUE(app->wait_for([&](const ProbeDump &p) { return pixmap_of(p, "DragTarget") != empty_image; }, &d));
  long shown = -1;
  EXPECT_TRUE(wait_until([&] { return (shown = inked_pixels(x_, now(*app).named("DragTarget"))) > empty; }, 10000))
      << shown << " pixels, the empty frame " << empty << ": " << x_.screenshot("loaded");

  d = popup(*app, "Deselect All Items", [&](const ProbeDump &p) { return pixmap_of(p, "DragTarget") == empty_image; });
  EXPECT_TRUE(wait_until([&] { return (shown = inked_pixels(x_, now(*app).named("DragTarget"))) == empty; }, 10000))
      << shown << " pixels, the empty frame " << empty << ": " << x_.screenshot("emptied");
  app->stop();
}

TEST_F(IssuesMainWindow, TheAccessListGreysWhatIsRefused)
{
  const char *me = getenv("USER") != nullptr ? getenv("USER") : "root";
  struct passwd *pw = getpwuid(geteuid());
  const std::string user = pw != nullptr ? pw->pw_name : me;
  // Each case refuses the user some operations ("nobody_else" is allowed
  // them instead); the rest stay allowed, an unknown operation changes
  // nothing.
  struct Case {
    const char *name;
    std::vector<std::string> refused;
    std::vector<std::string> insensitive;
    std::vector<std::string> gone; // tool-bar buttons
  };
  const Case cases[] = {
      {"everything allowed", {}, {}, {}},
      {"no Issue_create", {"Issue_create"}, {"New Issue..."}, {"New Issue..."}},
      {"no Issue_view", {"Issue_view"}, {"View", "Reports"}, {"IssueNum", "Filter & Sort...", "ModDays", "ModDate"}},
      {"no Issue_commands, no Issue_database", {"Issue_commands", "Issue_database"}, {"Commands", "Database"}, {}},
      {"no report rights",
       {"Issue_reports_modify", "Issue_reports_view", "User_reports"},
       {"Create/Modify...", "ReportGlobalCascade", "ReportPersonalCascade"},
       {}},
  };
  const std::vector<std::string> watched = {"New Issue...", "View", "Reports", "Commands", "Database",
                                            "Create/Modify...", "ReportGlobalCascade", "ReportPersonalCascade"};
  // A saved definition in each file, so that both report cascades have
  // something to offer.
  const std::string label = "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tAll\n";
  write_file(rig_.universe + "/Report_definitions/Database", label);
  write_file(rig_.universe + "/Report_definitions/definitions." + user, label);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string table = "No_such_operation\t" + user + "\n";
    for (const std::string &op : c.refused)
      table += op + "\tnobody_else\n";
    write_file(group_dir_ + "/Tables/Access_list", table);
    auto app = start();
    ProbeDump d = up(*app);
    // The menus' entries (File's New Issue, not the tool bar's).
    for (const std::string &name : watched) {
      const ProbeWidget *w = name == "New Issue..." ? d.at({"FilePulldown", name}) : d.named(name);
      ASSERT_NE(w, nullptr) << name;
      const bool off = std::count(c.insensitive.begin(), c.insensitive.end(), name) != 0;
      EXPECT_EQ(w->num("sensitive"), off ? 0 : 1) << name;
    }
    for (const char *b : {"New Issue...", "Filter & Sort...", "IssueNum", "ModDate", "ModDays"}) {
      const bool gone = std::count(c.gone.begin(), c.gone.end(), b) != 0;
      EXPECT_EQ(d.at({"ToolBar", b})->num("managed"), gone ? 0 : 1) << b;
    }
    // A double click opens the issue only for a user who may view issues;
    // the row is selected either way.
    double_click(*app, 1);
    ASSERT_TRUE(app->wait_for([](const ProbeDump &q) { return rows_of(q)->get("selected") == "1"; }, &d));
    const bool may_view = std::count(c.refused.begin(), c.refused.end(), "Issue_view") == 0;
    const std::string text = "Failure reading \"latest\" files for Issue [" + names_[0] +
                             "].\n\nPlease contact your local Quarn administrator.\n";
    if (may_view)
      answer_notice(*app, text);
    else
      EXPECT_FALSE(now(*app).viewable("Notice")) << app->out();
    app->stop();
  }
}

TEST_F(IssuesMainWindow, TheReportMenusHoldTheSavedDefinitions)
{
  // Two definitions of the database's own, none of the user's.
  write_file(rig_.universe + "/Report_definitions/Database",
             "*.*.report_format.Text:\tReport.Format:\tFile\n"
             "*.++ISSUES++.report_filter.All:\tTitle:\t0\t*\n"
             "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tZeta\n"
             "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tAlpha\n"
             "*.++ISSUES++.report_definition.Zeta:\tReport.Format:\tText\n"
             "*.++ISSUES++.report_definition.Zeta:\tReport.Filter:\tAll\t1\n"
             "*.++ISSUES++.report_definition.Alpha:\tReport.Format:\tText\n"
             "*.++ISSUES++.report_definition.Alpha:\tReport.Filter:\tAll\t1\n");
  auto app = start();
  ProbeDump d = up(*app);
  ASSERT_TRUE(app->wait_for([](const ProbeDump &p) { return p.at({"ReportGlobalPulldown", "Alpha"}) != nullptr; }, &d))
      << d.text();
  std::vector<std::string> entries;
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() >= 2 && w.path[w.path.size() - 2] == "ReportGlobalPulldown" && w.num("managed") == 1)
      entries.push_back(w.get("label"));
  EXPECT_EQ(entries, (std::vector<std::string>{"Alpha", "Zeta"}));
  EXPECT_EQ(d.named("ReportGlobalCascade")->num("sensitive"), 1);
  // No definitions of the user's: that cascade offers nothing.
  EXPECT_EQ(d.named("ReportPersonalCascade")->num("sensitive"), 0);
  app->stop();
}

TEST_F(IssuesMainWindow, ResourcesAndPicturesThatCannotBeShown)
{
  {
    SCOPED_TRACE("enableCopy False leaves Copy Issues out; hideToolbar True starts hidden");
    auto app = start({"-xrm", "*enableCopy: False", "-xrm", "*hideToolbar: True"});
    ProbeDump d = up(*app);
    EXPECT_FALSE(d.viewable("ToolBar"));
    EXPECT_FALSE(d.viewable("DragTarget"));
    EXPECT_EQ(d.named("HideToolbar")->get("label"), "Show Tool Bar");
    const ProbeWidget *bar = d.named("MenuBar");
    EXPECT_EQ(d.named("MainList")->num("y"), bar->num("y") + bar->num("h") + 5);
    d = popup(*app, "Deselect All Items", [](const ProbeDump &) { return true; });
    EXPECT_NE(d.at({"hidden_menu", "Select All Items"}), nullptr);
    EXPECT_EQ(d.at({"hidden_menu", "Copy Issues"}), nullptr);
    app->stop();
  }
  {
    SCOPED_TRACE("a missing, an empty and a corrupt picture hide their buttons");
    const std::string glyphs = rig_.u.home + "/glyphs/";
    unlink((glyphs + "b_new.xpm").c_str());
    write_file(glyphs + "b_filter.xpm", "");
    write_file(glyphs + "b_num.xpm", "/* XPM */\nstatic char *x[] = {\n\"4 4 9 1\",\n\"garbage\"\n};\n");
    // The "on" picture of the date column is missing: its button goes
    // when the switch is turned on.
    unlink((glyphs + "b_date.xpm.set").c_str());
    auto app = start();
    ProbeDump d = up(*app);
    for (const char *b : {"New Issue...", "Filter & Sort...", "IssueNum"})
      EXPECT_EQ(d.at({"ToolBar", b})->num("managed"), 0) << b;
    EXPECT_TRUE(d.at({"ToolBar", "ModDate"})->viewable());
    EXPECT_NE(app->out().find("Unable to find " + glyphs + "b_new.xpm\n"), std::string::npos) << app->out();
    EXPECT_NE(app->out().find("Unable to find " + glyphs + "b_filter.xpm\n"), std::string::npos);
    EXPECT_TRUE(std::regex_search(app->out(), std::regex("Xpm load error - -?\\d+\n"))) << app->out();
    const long width = shell_width(d);
    d = menu(*app, "View", "ModificationDate", [&](const ProbeDump &p) { return shell_width(p) == width + 100; });
    EXPECT_EQ(d.at({"ToolBar", "ModDate"})->num("managed"), 0);
    app->stop();
  }
}

TEST_F(IssuesMainWindow, TheShelfFileIsNeverWrittenThroughALinkOrIntoAnothersFile)
{
  uid_t other_uid = 0;
  gid_t other_gid = 0;
  if (!qntest::other_account(&other_uid, &other_gid))
    GTEST_SKIP() << "needs root to make a file of another account";
  TempDir dir("qnshelf");
  chmod(dir.path().c_str(), 0755);
  const std::string theirs = dir.file("theirs");
  write_file(theirs, "their own text\n", 0666);
  ASSERT_EQ(chown(theirs.c_str(), other_uid, other_gid), 0);
  const std::string path = shelf();

  // Copy Issues, then File → Exit (which removes only a shelf of the
  // user's own); the selection goes either way.
  auto copy_and_exit = [&](int row) {
    auto app = start();
    ProbeDump d = up(*app);
    x_.click(row_center(rows_of(d), row));
    EXPECT_TRUE(app->wait_for([&](const ProbeDump &p) { return rows_of(p)->get("selected") == std::to_string(row); }, &d));
    const std::string name = rows_of(d)->list("items")[static_cast<size_t>(row - 1)].substr(0, names_[0].size());
    d = popup(*app, "Copy Issues", [](const ProbeDump &p) { return rows_of(p)->get("selected").empty(); });
    const std::string shelf_text = qntest::file_exists(path) ? read_file(path) : "(none)";
    exit_by_menu(*app);
    return std::make_pair(name, shelf_text);
  };
  struct stat st {};
  {
    SCOPED_TRACE("a link to another account's file");
    unlink(path.c_str());
    ASSERT_EQ(symlink(theirs.c_str(), path.c_str()), 0);
    copy_and_exit(2);
    EXPECT_EQ(read_file(theirs), "their own text\n");
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    unlink(path.c_str());
  }
  {
    SCOPED_TRACE("another account's file in its place");
    write_file(path, "planted\n", 0666);
    ASSERT_EQ(chown(path.c_str(), other_uid, other_gid), 0);
    copy_and_exit(2);
    EXPECT_EQ(read_file(path), "planted\n");
    unlink(path.c_str());
  }
  {
    SCOPED_TRACE("a directory in its place: nothing written, the selection goes");
    qntest::make_dirs(path);
    copy_and_exit(3);
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    rmdir(path.c_str());
  }
  {
    SCOPED_TRACE("a shelf of the user's own is replaced, and removed at exit");
    write_file(path, "an older shelf with more text than the new one\n", 0644);
    auto [name, text] = copy_and_exit(1);
    EXPECT_EQ(text, name + "\t++ISSUES++\t" + rig_.universe + "\n");
    EXPECT_FALSE(qntest::file_exists(path));
  }
}

TEST_F(IssuesMainWindow, WithoutUserTheShelfIsNamedForTheLoginName)
{
  const std::string path = shelf();
  unlink(path.c_str());
  auto app = start({}, false);
  ProbeDump d = up(*app);
  d = popup(*app, "Copy Issues", [](const ProbeDump &) { return true; });
  EXPECT_TRUE(wait_until([&] { return qntest::file_exists(path); }));
  EXPECT_EQ(read_file(path), "");
  exit_by_menu(*app);
  EXPECT_FALSE(qntest::file_exists(path));
}

} // namespace
