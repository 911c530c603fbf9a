// Dragging issues out of the Issues main window, against the real login
// manager, central server, server_kid and issues_kid, under mwm: presses on
// the drag target made by XTest, the root window's properties recorded by a
// watch of the test's own, the text read at the drop by another program of
// the display (qn_drop_reader), the pointer's cursor read through XFixes
// and the window read through the probe. The universe has the issues group
// "++ISSUES++" with four issues and the files group "src", so that issues
// may be dragged out.
#include "issues_gui_rig.h"

#include <X11/Xlib.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "drag_drop.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_sum_types.h"
#include "root_watch.h"

namespace {

using namespace issuesgui;
using qntest::PointerImage;
using qntest::Point;
using qntest::read_file;
using qntest::RootWatch;
using qntest::TempDir;
using qntest::wait_until;
using qntest::write_file;

const int Issues = 4;

const ProbeWidget *rows_of(const ProbeDump &d)
{
  return d.at({"MainList", "XmList"});
}

std::vector<long> states(const RootWatch::Log &log)
{
  return RootWatch::numbers(log, "QN_DND");
}

// The last QN_DND_STR text before QN_DND first became the state.
std::string text_at(const RootWatch::Log &log, long state)
{
  std::string text = "(none)";
  for (const RootWatch::Change &c : log) {
    if (c.property == "QN_DND_STR")
      text = c.deleted ? "(deleted)" : c.text;
    else if (!c.numbers.empty() && c.numbers[0] == state)
      return text;
  }
  return "(no such state)";
}

size_t occurrences(const std::string &text, const std::string &part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    n++;
  return n;
}

typedef std::vector<std::vector<bool>> Ink;

Ink ink_of(const PointerImage &c)
{
  Ink ink(static_cast<size_t>(c.height), std::vector<bool>(static_cast<size_t>(c.width), false));
  for (int y = 0; y < c.height; y++)
    for (int x = 0; x < c.width; x++)
      ink[static_cast<size_t>(y)][static_cast<size_t>(x)] = c.opaque(x, y);
  return ink;
}

class IssuesDrag : public ::testing::Test {
 protected:
  void SetUp() override
  {
    setenv("QUARN_UNIVERSE_DIR", rig_.universe.c_str(), 1);
    setenv("QUARN_HOME", rig_.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", rig_.u.license.c_str(), 1);
    setenv("QUARN_TMP", rig_.u.tmp.c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    const std::string group = rig_.group("++ISSUES++");
    rig_.group("src");
    write_file(group + "/Tables/Attributes", "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Closed\n"
                                             "ONE_OF_MANY\tPriority\tLow,High\n");
    for (int n = 1; n <= Issues; n++) {
      char name[QN_ISSUENAME_SIZE];
      make_issuename_string(name, n, "++ISSUES++");
      write_file(group + "/Info/" + name, issue_info(n, false, 1700000000));
    }
    ASSERT_TRUE(rig_.start_lm());
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    ASSERT_TRUE(x_.ok()) << x_.error();
    ASSERT_TRUE(watch_.ok());
    env_ = issues_env(rig_.env, home_.path());
    env_.set("QUARN_USER", env_.get("USER"));
  }

  void TearDown() override
  {
    if (reader_ != nullptr)
      reader_->stop();
    unlink(shelf().c_str());
  }

  static std::string shelf()
  {
    struct passwd *pw = getpwuid(geteuid());
    return std::string("/tmp/.QUARN.SHELF.") + (pw != nullptr ? pw->pw_name : "");
  }

  ProbeDump now(GuiApp &app)
  {
    ProbeDump d;
    EXPECT_TRUE(app.dump(&d));
    return d;
  }

  // A drop target of its own, started afresh for each drag.
  void start_reader()
  {
    if (reader_ != nullptr)
      reader_->stop();
    reader_ = std::make_unique<qntest::Process>(std::vector<std::string>{bin("qn_drop_reader")}, x_.env());
    ASSERT_TRUE(reader_->start());
    ASSERT_TRUE(reader_->wait_for_out("ready\n")) << reader_->err();
  }

  // Rows a and b selected (a click, then one with Ctrl held), after a
  // click on the footer that gives the window the focus; the issue names
  // of the two rows.
  std::pair<std::string, std::string> select_two(GuiApp &app, int a, int b)
  {
    ProbeDump d = now(app);
    x_.click(d.all_named("Label136")[0]->center());
    x_.click(row_center(rows_of(d), a));
    x_.hold_key("Control_L", true);
    x_.click(row_center(rows_of(d), b));
    x_.hold_key("Control_L", false);
    const std::string want = std::to_string(std::min(a, b)) + "," + std::to_string(std::max(a, b));
    EXPECT_TRUE(app.wait_for([&](const ProbeDump &p) { return rows_of(p)->get("selected") == want; }, &d))
        << rows_of(d)->get("selected");
    std::vector<std::string> items = rows_of(d)->list("items");
    auto name = [&](int row) {
      const std::string &item = items[static_cast<size_t>(row - 1)];
      return item.substr(0, item.find(' '));
    };
    return {name(a), name(b)};
  }

  bool cursor_is(const Ink &ink, PointerImage *seen)
  {
    return wait_until([&] { return qntest::current_cursor(x_.x(), seen) && ink_of(*seen) == ink; }, 10000, 5);
  }

  qntest::ServerRig rig_;
  GuiDisplay x_{GuiDisplay::WithWm};
  RootWatch watch_{x_.name(), {"QN_DND", "QN_DND_STR"}};
  std::unique_ptr<qntest::Process> reader_;
  TempDir home_{"qnhome"};
  Env env_;
};

TEST_F(IssuesDrag, SelectedIssuesGoFromTheDragTargetToAnotherProgram)
{
  auto app = std::make_unique<GuiApp>(x_, std::vector<std::string>{bin("Issues"), "-universe", rig_.universe, "-debug"},
                                      env_, home_.path());
  ASSERT_TRUE(app->start());
  ProbeDump d;
  ASSERT_TRUE(app->wait_for(
      [](const ProbeDump &p) {
        const ProbeWidget *l = rows_of(p);
        return main_window_up(p) && l != nullptr && l->list("items").size() == Issues;
      },
      &d, 60000))
      << app->err() << d.text();
  ASSERT_TRUE(d.viewable("DragTarget")) << d.text();
  const std::string empty_image = d.named("DragTarget")->get("pixmap");

  struct Drag {
    const char *name;
    int button;
    int a, b;
  };
  const Drag drags[] = {
      {"button 1", 1, 1, 3},
      {"button 2", 2, 4, 2},
  };
  for (const Drag &g : drags) {
    SCOPED_TRACE(g.name);
    start_reader();
    auto [first, second] = select_two(*app, g.a, g.b);
    // Rows in list order, whatever the order of the clicks.
    if (g.a > g.b)
      std::swap(first, second);
    d = now(*app);
    const std::string loaded = d.named("DragTarget")->get("pixmap");
    ASSERT_NE(loaded, empty_image);
    // The cursor is a one-bit copy of the loaded picture.
    const Ink loaded_ink = qntest::pixmap_ink(x_.x(), strtoul(loaded.c_str(), nullptr, 16));
    ASSERT_EQ(loaded_ink.size(), 32u);
    x_.move(d.named("DragTarget")->center());
    PointerImage before;
    ASSERT_TRUE(qntest::current_cursor(x_.x(), &before));
    unlink(shelf().c_str());
    watch_.clear();

    x_.button(g.button, true);
    ASSERT_TRUE(watch_.wait_for([&](const RootWatch::Log &l) { return states(l) == std::vector<long>{101}; }))
        << testing::PrintToString(states(watch_.log()));
    // The shelf is written as the drag starts. (Its name is the account's:
    // read at once, before a test of another tree that shares the machine
    // may remove it.)
    const std::string shelf_line = "main_copy_selects() - 2 issues on the shelf " + shelf() + "\n";
    const size_t writes = static_cast<size_t>(&g - drags) + 1;
    EXPECT_TRUE(wait_until([&] { return occurrences(app->out(), shelf_line) == writes; })) << app->out();
    EXPECT_EQ(read_file(shelf()), first + "\t++ISSUES++\t" + rig_.universe + "\n" + second + "\t++ISSUES++\t" +
                                      rig_.universe + "\n");
    PointerImage during;
    EXPECT_TRUE(cursor_is(loaded_ink, &during));
    EXPECT_EQ(during.width, 32);
    EXPECT_EQ(during.height, 32);
    EXPECT_EQ(during.xhot, 0);
    EXPECT_EQ(during.yhot, 0);
    x_.button(g.button, false);
    ASSERT_TRUE(watch_.wait_for(
        [&](const RootWatch::Log &l) { return states(l) == std::vector<long>{101, 102, 103}; }))
        << testing::PrintToString(states(watch_.log()));

    const std::string text = rig_.universe + "|" + first + "\t++ISSUES++|" + second + "\t++ISSUES++";
    const RootWatch::Log log = watch_.log();
    EXPECT_EQ(text_at(log, Dnd_dropped), text);
    EXPECT_TRUE(reader_->wait_for_out("state 102\ndropped " + text + "\nstate 103\n")) << reader_->out();
    RootWatch::Log dnd = watch_.of("QN_DND");
    ASSERT_EQ(dnd.size(), 3u);
    EXPECT_GE(dnd[2].time - dnd[1].time, 100u);
    ASSERT_TRUE(watch_.wait_for([&](const RootWatch::Log &l) {
      return !l.empty() && l.back().property == "QN_DND_STR" && l.back().text.empty();
    }));
    // The list has no selection, the drag target its empty picture.
    ASSERT_TRUE(app->wait_for([&](const ProbeDump &p) { return rows_of(p)->get("selected").empty(); }, &d));
    EXPECT_EQ(d.named("DragTarget")->get("pixmap"), empty_image);
    // The label's own cursor is back.
    PointerImage after;
    EXPECT_TRUE(wait_until([&] { return qntest::current_cursor(x_.x(), &after) && after == before; }, 10000, 5));
  }

  {
    SCOPED_TRACE("another client deletes the properties in the middle of a drag");
    select_two(*app, 1, 2);
    d = now(*app);
    x_.move(d.named("DragTarget")->center());
    watch_.clear();
    x_.button(1, true);
    ASSERT_TRUE(watch_.wait_for([&](const RootWatch::Log &l) { return states(l) == std::vector<long>{101}; }));
    Display *dpy = x_.x();
    XDeleteProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "QN_DND", False));
    XDeleteProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "QN_DND_STR", False));
    XSync(dpy, False);
    x_.button(1, false);
    EXPECT_TRUE(watch_.wait_for(
        [&](const RootWatch::Log &l) { return states(l) == std::vector<long>{101, 0, 102, 103}; }))
        << testing::PrintToString(states(watch_.log()));
  }
  app->stop();
}

} // namespace
