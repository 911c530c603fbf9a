// The Issues Filter window and its saved-filter dialogs in the real Issues
// program under mwm, against the real login manager, central server,
// server_kid, issues_kid and version-control daemons on CSSC; a second
// client is the quarn command's issue modification. State through the
// widget probe, input by XTest. The issue-number field's rule is tested in
// process on a real text field.
#include "issue_window_probe.h"

#include <Xm/Xm.h>
#include <Xm/TextF.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "command_log.h"
#include "issue_sections.h"
#include "issues_filter.h"
#include "issues_globals.h"
#include "model_fixture.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_perform.h"
#include "qn_session.h"
#include "toolkit_rig.h"
#include "vcsd_borrow.h"

namespace {

using namespace issuesgui;
using qntest::Point;
using qntest::read_file;
using qntest::SelectionOwner;
using qntest::TempDir;
using qntest::write_file;

const char Attributes[] = "TEXT_FIELD\tTitle\t80\n"
                          "STATE\tState\tNew,Open,Closed\n"
                          "ONE_OF_MANY\tPriority\tLow,High\n"
                          "X_OF_MANY\tPlatforms\tlinux,bsd\n"
                          "CHECK_BOX\tUrgent\tFALSE\n"
                          "TIME_STAMP\tDue\t%m/%d/%Y\n";
const char Group_name[] = "++ISSUES++";
const int Issues = 6;
const long Base = 1700000000;

// Issue n: odd ones High, even ones Low; Urgent for 1 and 2; the later the
// number, the newer the change.
std::string info(int n)
{
  const std::string t = std::to_string(Base + n * 1000);
  return "LATEST_VERSION\t1.1\nLAST_MODIFIED\t" + t + "\tx\nTIME_CHECKED_IN\t" + t +
         "\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\n"
         "NUM_BRANCHES\t0\nNUM_STATES\t1\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\nSTATE\t\tNew\t\t1.1\n"
         "ATTRIBUTE\tTitle\t\ttitle of " +
         std::to_string(n) + "\nATTRIBUTE\tPriority\t\t" + (n % 2 == 1 ? "High" : "Low") +
         "\nATTRIBUTE\tPlatforms\t\tlinux, \nATTRIBUTE\tUrgent\t\t" + (n <= 2 ? "1" : "0") +
         "\nATTRIBUTE\tDue\t\t0\t\n";
}

// The widgets of one top-level window of a dump (its popups included).
struct Window {
  const ProbeWidget *shell = nullptr;
  std::vector<const ProbeWidget *> widgets;

  const ProbeWidget *named(const std::string &name) const
  {
    for (const ProbeWidget *w : widgets)
      if (w->name() == name)
        return w;
    return nullptr;
  }
  std::vector<const ProbeWidget *> all(const std::string &name) const
  {
    std::vector<const ProbeWidget *> out;
    for (const ProbeWidget *w : widgets)
      if (w->name() == name)
        out.push_back(w);
    return out;
  }
  // The first widget of the name below a widget named parent.
  const ProbeWidget *in(const std::string &parent, const std::string &name) const
  {
    for (const ProbeWidget *w : widgets)
      if (w->name() == name &&
          std::find(w->path.begin(), w->path.end() - 1, parent) != w->path.end() - 1)
        return w;
    return nullptr;
  }
  std::string label(const std::string &name) const
  {
    const ProbeWidget *w = named(name);
    return w != nullptr ? w->get("label") : "<none>";
  }
  long num(const std::string &name, const std::string &field) const
  {
    const ProbeWidget *w = named(name);
    return w != nullptr ? w->num(field) : -1;
  }
};

Window window(const ProbeDump &d, const std::string &title)
{
  Window found;
  bool in = false;
  for (const ProbeWidget &w : d.widgets()) {
    if (w.path.size() == 1) {
      if (found.shell != nullptr)
        break;
      in = w.get("title") == title;
      if (in)
        found.shell = &w;
    }
    if (in)
      found.widgets.push_back(&w);
  }
  return found;
}

bool shown(const ProbeDump &d, const std::string &title)
{
  Window w = window(d, title);
  return w.shell != nullptr && w.shell->viewable();
}

const char Filter[] = "Issues Filter";

class IssuesFilter : public ::testing::Test {
 protected:
  void SetUp() override
  {
    rig_.u.use_here(rig_.universe);
    ASSERT_EQ(qn_dir_prep(), 0);
    group_ = rig_.group(Group_name);
    write_file(group_ + "/Tables/Attributes", Attributes);
    for (int n = 1; n <= Issues; n++) {
      char name[QN_ISSUENAME_SIZE];
      make_issuename_string(name, n, Group_name);
      names_.push_back(name);
      write_file(group_ + "/Info/" + name, info(n));
      write_file(group_ + "/Latest/" + name + ".1", "the problem\n");
      write_file(group_ + "/Latest/" + name + ".2", "");
    }
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_NO_FATAL_FAILURE(start_rig_servers(rig_, x_, home_.path(), &env_));
    init_file_ = home_.path() + "/.quarn-init." + env_.get("USER");
  }

  void TearDown() override
  {
    if (HasFailure() && x_.ok())
      x_.screenshot(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  std::unique_ptr<GuiApp> start(size_t rows = Issues)
  {
    std::vector<std::string> args = {bin("Issues"), "-universe", rig_.universe, "-debug"};
    return start_issues(x_, args, env_, home_.path(), rows);
  }

  ProbeDump now(GuiApp &app) { return probe_now(app); }

  ProbeDump wait(GuiApp &app, const std::function<bool(const ProbeDump &)> &until, const std::string &what,
                 int timeout_ms = 30000)
  {
    return probe_wait(app, until, what, timeout_ms);
  }

  // The main list's issues, by number, in row order.
  std::vector<int> order(const ProbeDump &d)
  {
    std::vector<int> out;
    const ProbeWidget *l = d.at({"MainList", "XmList"});
    for (const std::string &item : l != nullptr ? l->list("items") : std::vector<std::string>{})
      for (int n = 1; n <= Issues; n++)
        if (item.rfind(names_[n - 1] + " ", 0) == 0)
          out.push_back(n);
    return out;
  }

  ProbeDump wait_order(GuiApp &app, const std::vector<int> &want, const std::string &what)
  {
    return wait(app, [&](const ProbeDump &p) { return order(p) == want; }, what);
  }

  static std::string main_footer(const ProbeDump &d)
  {
    std::vector<const ProbeWidget *> f = d.all_named("Label136");
    return f.size() == 2 ? f[0]->get("label") : "?";
  }

  // Focuses the main window and opens the Filter window with Ctrl+f.
  ProbeDump open_filter(GuiApp &app)
  {
    ProbeDump d = now(app);
    x_.click(d.all_named("Label136")[1]->center());
    x_.key("ctrl+f");
    d = wait(app, [](const ProbeDump &p) { return shown(p, Filter); }, "the Filter window");
    return place(app);
  }

  // The Filter window right of the main window, steady.
  ProbeDump place(GuiApp &app)
  {
    ProbeDump d = now(app);
    Window w = window(d, Filter);
    if (w.shell == nullptr)
      return d;
    x_.move_window(std::stoul(w.shell->get("win"), nullptr, 16), 560, 0);
    long last_x = -1, last_y = -1;
    return wait(app, [&](const ProbeDump &p) {
      Window at = window(p, Filter);
      const ProbeWidget *form = at.named("IssueFilter");
      if (form == nullptr || !form->viewable())
        return false;
      const long x = form->num("x"), y = form->num("y");
      const bool steady = x == last_x && y == last_y;
      last_x = x;
      last_y = y;
      return x >= 560 && steady;
    }, "placing the Filter window");
  }

  // A click on a widget of the Filter window, the window focused first.
  void press(GuiApp &app, const std::string &name)
  {
    ProbeDump d = now(app);
    Window w = window(d, Filter);
    const ProbeWidget *target = w.named(name);
    ASSERT_NE(target, nullptr) << name;
    focus(w);
    x_.click(target->center());
  }

  void focus(const Window &w)
  {
    if (const ProbeWidget *f = w.named("FilterOptions"))
      x_.click(Point{static_cast<int>(f->num("x")) + 2, static_cast<int>(f->num("y")) + 2});
  }

  void keys(GuiApp &app, const std::string &combo)
  {
    focus(window(now(app), Filter));
    x_.key(combo);
  }

  // A choice toggle of the panel (FilterForm's child of that name).
  void toggle(GuiApp &app, const std::string &name, int want)
  {
    ProbeDump d = now(app);
    Window w = window(d, Filter);
    const ProbeWidget *t = w.in("FilterForm", name);
    ASSERT_NE(t, nullptr) << name;
    focus(w);
    x_.click(t->center());
    wait(app, [&](const ProbeDump &p) {
      const ProbeWidget *q = window(p, Filter).in("FilterForm", name);
      return q != nullptr && q->num("set") == want;
    }, "toggling " + name);
  }

  // Sort menu k (from 0, in panel order) set to the entry.
  void rank(GuiApp &app, size_t k, const std::string &entry)
  {
    ProbeDump d = now(app);
    Window w = window(d, Filter);
    std::vector<const ProbeWidget *> menus = w.all("s_sort");
    ASSERT_LT(k, menus.size());
    // The menu's cascade is its child after it in the dump.
    const ProbeWidget *cascade = nullptr;
    for (size_t i = 0; i + 1 < w.widgets.size(); i++)
      if (w.widgets[i] == menus[k])
        for (size_t j = i + 1; j < w.widgets.size() && cascade == nullptr; j++)
          if (w.widgets[j]->name() == "OptionButton")
            cascade = w.widgets[j];
    ASSERT_NE(cascade, nullptr);
    // Button 1 is pressed on the option button and held while the menu
    // posts (it may move once as it settles), taken to the entry and let go
    // there, as a user chooses. The toolkit takes a release within its click
    // time (Xt's multi-click time, 200 ms, which the program keeps) of the
    // press for a click: the menu then stays posted with its current entry
    // armed and nothing is chosen, wherever the pointer is. A user's drag to
    // an entry lasts longer, so the press is held past that time.
    const auto click_time = std::chrono::milliseconds(200 + 50);
    for (int attempt = 0; attempt < 3 && rank_shown(now(app), k) != entry; attempt++) {
      focus(window(now(app), Filter));
      x_.move(cascade->center());
      x_.button(1, true);
      const auto pressed = std::chrono::steady_clock::now();
      long last_x = -1, last_y = -1;
      ProbeDump m;
      const bool up = app.wait_for([&](const ProbeDump &p) {
        for (const ProbeWidget *e : posted(p, entry)) {
          const bool steady = e->num("x") == last_x && e->num("y") == last_y;
          last_x = e->num("x");
          last_y = e->num("y");
          return steady;
        }
        return false;
      }, &m, 5000);
      if (up) {
        x_.move(posted(m, entry)[0]->center());
        app.wait_for([&](const ProbeDump &p) {
          return !posted(p, entry).empty() && std::chrono::steady_clock::now() - pressed > click_time;
        }, nullptr, 5000);
      }
      x_.button(1, false);
      if (!app.wait_for([&](const ProbeDump &p) { return rank_shown(p, k) == entry; }, nullptr, 5000) &&
          !posted(now(app), entry).empty())
        x_.key("Escape");
    }
    wait(app, [&](const ProbeDump &p) { return rank_shown(p, k) == entry; }, "rank " + entry);
  }

  // The entries of that name in the rank menu that is posted (the four
  // menus share one menu shell).
  static std::vector<const ProbeWidget *> posted(const ProbeDump &d, const std::string &entry)
  {
    std::vector<const ProbeWidget *> out;
    for (const ProbeWidget *e : window(d, Filter).all(entry)) {
      const ProbeWidget *menu = d.parent(e);
      if (e->viewable() && menu != nullptr && menu->num("managed") == 1 && menu->viewable())
        out.push_back(e);
    }
    return out;
  }

  static std::string rank_shown(const ProbeDump &d, size_t k)
  {
    Window w = window(d, Filter);
    std::vector<const ProbeWidget *> menus = w.all("s_sort");
    if (k >= menus.size())
      return "<none>";
    for (size_t i = 0; i + 1 < w.widgets.size(); i++)
      if (w.widgets[i] == menus[k])
        for (size_t j = i + 1; j < w.widgets.size(); j++)
          if (w.widgets[j]->name() == "OptionButton")
            return w.widgets[j]->get("label");
    return "<none>";
  }

  static std::string field(const ProbeDump &d, const std::string &name)
  {
    const ProbeWidget *f = window(d, Filter).in("FilterForm", name);
    return f != nullptr ? f->get("value") : "<none>";
  }

  static std::string count(const ProbeDump &d) { return window(d, Filter).label("FilterCount"); }
  static std::string options(const ProbeDump &d) { return window(d, Filter).label("FilterOptions"); }

  void type_into(GuiApp &app, const std::string &name, const std::string &text)
  {
    ProbeDump d = now(app);
    Window w = window(d, Filter);
    const ProbeWidget *f = w.in("FilterForm", name);
    ASSERT_NE(f, nullptr) << name;
    focus(w);
    x_.click(f->center());
    x_.type(text);
  }

  // A widget of a dialog of the Filter window (below its form "MainForm").
  const ProbeWidget *in_dialog(const ProbeDump &d, const std::string &dialog, const std::string &name)
  {
    return window(d, Filter).in(dialog, name);
  }

  bool dialog_up(const ProbeDump &d, const std::string &dialog)
  {
    const ProbeWidget *form = in_dialog(d, dialog, "MainForm");
    return form != nullptr && form->viewable();
  }

  void click_in_dialog(GuiApp &app, const std::string &dialog, const std::string &name)
  {
    ProbeDump d = now(app);
    const ProbeWidget *w = in_dialog(d, dialog, name);
    ASSERT_NE(w, nullptr) << dialog << " " << name;
    x_.click(w->center());
  }

  // Replaces the dialog's name by typing.
  void retype_name(GuiApp &app, const std::string &dialog, const std::string &text)
  {
    ProbeDump d = now(app);
    const ProbeWidget *f = in_dialog(d, dialog, "FilterName");
    ASSERT_NE(f, nullptr);
    x_.click(f->center());
    x_.key("End");
    for (size_t i = 0; i < f->get("value").size(); i++)
      x_.key("BackSpace");
    x_.type(text);
    wait(app, [&](const ProbeDump &p) {
      const ProbeWidget *q = in_dialog(p, dialog, "FilterName");
      return q != nullptr && q->get("value") == text.substr(0, 32);
    }, "typing the name");
  }

  // Pastes the text into the dialog's emptied name field as a user does:
  // another client owns PRIMARY holding it, a middle click into the field.
  void paste_name(GuiApp &app, const std::string &dialog, const std::string &text)
  {
    ASSERT_NO_FATAL_FAILURE(retype_name(app, dialog, ""));
    SelectionOwner owner(x_, "PRIMARY", text);
    ASSERT_TRUE(owner.owns());
    const ProbeDump held = now(app);
    const ProbeWidget *f = in_dialog(held, dialog, "FilterName");
    ASSERT_NE(f, nullptr);
    x_.click(f->center(), 2);
    wait(app, [&](const ProbeDump &p) {
      owner.serve();
      const ProbeWidget *q = in_dialog(p, dialog, "FilterName");
      return q != nullptr && q->get("value") == text;
    }, "pasting the name");
  }

  // Ok (or Modify) with a pasted name holding a tab or a line break: the
  // notice, the dialog kept, the file as it was.
  void refuse_pasted_names(GuiApp &app, const std::string &dialog, const std::string &button)
  {
    for (const std::string name : {"ab\tc", "ab\ncd"}) {
      const std::string before = init_text();
      ASSERT_NO_FATAL_FAILURE(paste_name(app, dialog, name));
      click_in_dialog(app, dialog, button);
      ProbeDump d = wait(app, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the notice");
      EXPECT_EQ(shown_notice(d), "A filter name cannot hold a tab or a line break.") << name;
      answer_notice(app);
      d = now(app);
      EXPECT_TRUE(dialog_up(d, dialog));
      EXPECT_EQ(in_dialog(d, dialog, "FilterName")->get("value"), name);
      EXPECT_EQ(init_text(), before) << name;
    }
  }

  void answer_notice(GuiApp &app) { issuesgui::answer_notice(x_, app, 30000); }

  // Issue 1 stored at 1.1 through the library's own sequence, so that it
  // can be changed.
  void store_first_issue()
  {
    store_first_version(rig_, Group_name, names_[0]);
  }

  // Two clicks on the issue's row of the main list; its window shown.
  ProbeDump open_issue(GuiApp &app, int n)
  {
    const std::string title = "Issue " + names_[n - 1];
    ProbeDump d = now(app);
    x_.click(d.all_named("Label136")[0]->center());
    Point p = row_center(d.at({"MainList", "XmList"}), n);
    x_.double_click(p);
    return wait(app, [&](const ProbeDump &q) { return shown(q, title); }, "the issue window");
  }

  // The group's before-script of a modification notes its start in
  // busy_record_ and then waits while hold_ is there.
  void hold_modifications()
  {
    const std::string scripts = rig_.u.root() + "/scripts";
    busy_record_ = rig_.u.root() + "/record";
    hold_ = busy_record_ + ".hold";
    write_file(scripts + "/before.sh",
               "#!/bin/sh\necho before >> " + busy_record_ + "\n"
               "i=0; while [ -f " + hold_ + " ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\nexit 0\n",
               0755);
    for (const char *stub : {"qn_issue_mod_mail", "qn_issue_print"})
      write_file(scripts + "/" + stub, "#!/bin/sh\nexit 0\n", 0755);
    write_file(group_ + "/Tables/Actions", "MODIFY.APPLY\t" + scripts + "/before.sh\t\n");
    env_.set("PATH", scripts + ":" + env_.get("PATH"));
    write_file(hold_, "");
  }

  // Issue 1's window over the main window, in Modify, its title changed and
  // its Ok pressed: the main window stays busy until hold_ goes. The issue
  // window then moves out of the Filter window's way.
  void make_main_window_busy(GuiApp &app)
  {
    const std::string title = "Issue " + names_[0];
    ProbeDump d = open_issue(app, 1);
    const unsigned long issue_win = std::stoul(window(d, title).shell->get("win"), nullptr, 16);
    x_.move_window(issue_win, 0, 0);
    auto in_issue = [&](const std::string &name) {
      ProbeDump q = wait(app, [&](const ProbeDump &p) {
        const ProbeWidget *w = window(p, title).named(name);
        return w != nullptr && w->viewable() && w->num("x") < 560;
      }, "the issue window's " + name);
      const ProbeWidget *w = window(q, title).named(name);
      if (w != nullptr) {
        const ProbeWidget *form = window(q, title).widgets[1];
        x_.click(Point{static_cast<int>(form->num("x")) + 2, static_cast<int>(form->num("y")) + 2});
        x_.click(w->center());
      }
    };
    in_issue("Modify");
    wait(app, [&](const ProbeDump &p) { return window(p, title).num("Ok", "sensitive") == 1; }, "modify status");
    in_issue("Title");
    x_.key("End");
    x_.type(" changed");
    wait(app, [&](const ProbeDump &p) {
      const ProbeWidget *t = window(p, title).named("Title");
      return t != nullptr && t->get("value") == "title of 1 changed";
    }, "typing");
    in_issue("Ok");
    ASSERT_TRUE(
        qntest::wait_until([&] { return read_file(busy_record_).find("before") != std::string::npos; }, 30000));
    x_.move_window(issue_win, 0, 560);
  }

  std::string init_text() { return read_file(init_file_); }

  qntest::ServerRig rig_;
  GuiDisplay x_{GuiDisplay::WithWm, "1280x1024x24"};
  TempDir home_{"qnhome"};
  Env env_;
  std::string group_, init_file_;
  std::string busy_record_, hold_;
  std::vector<std::string> names_;
};

// The window from Ctrl+f and the tool bar: one control per attribute, a
// rank menu beside those that can be ranked, the menus with their
// mnemonics and accelerators, and the option footer as the toggles say.
TEST_F(IssuesFilter, TheWindowItsMenusAndTheOptionFooter)
{
  auto app = start();
  ProbeDump d = open_filter(*app);
  Window w = window(d, Filter);
  ASSERT_NE(w.shell, nullptr);
  EXPECT_NE(w.named("FilterScrolledWindow"), nullptr);
  for (const char *control : {"Title", "State", "Priority", "Platforms", "Urgent", "Due"})
    EXPECT_NE(w.in("FilterForm", control), nullptr) << control;
  // Title, State, Priority and Due: not the x-of-many nor the check box.
  std::vector<const ProbeWidget *> menus = w.all("s_sort");
  ASSERT_EQ(menus.size(), 4u);
  for (const std::string control : {"Title", "State", "Priority", "Due"}) {
    const ProbeWidget *c = w.in("FilterForm", control);
    bool beside = false;
    for (const ProbeWidget *m : menus)
      // Tops aligned (a row-column's border aside), the menu at the left.
      beside = beside || (std::abs(m->num("y") - c->num("y")) <= 1 && m->num("x") < c->num("x"));
    EXPECT_TRUE(beside) << control;
  }
  for (size_t k = 0; k < 4; k++)
    EXPECT_EQ(rank_shown(d, k), "---");
  std::vector<const ProbeWidget *> entries = w.all("Menu1");
  EXPECT_EQ(entries.size(), 4u);
  for (const char *e : {"---", "1st", "2nd", "3rd", "4th"})
    EXPECT_EQ(w.all(e).size(), 4u) << e;

  struct Entry {
    const char *name, *label, *mnemonic, *accelerator;
  };
  const Entry table[] = {
      {"File", "File", "F", ""},
      {"Reset...", "Reset...", "R", "Ctrl<Key>r"},
      {"SaveFilter", "Save Filter", "S", "Ctrl<Key>s"},
      {"Save Filter As...", "Save Filter As...", "VoidSymbol", ""},
      {"Modify/Delete Filters...", "Modify/Delete Filters...", "VoidSymbol", ""},
      {"Close", "Close", "C", ""},
      {"Options", "Options", "O", ""},
      {"InvertSortOrder", "Invert sort order", "I", "Ctrl<Key>i"},
      {"SortByModificationDate", "Sort by modification date", "m", "Ctrl<Key>m"},
      {"CaseInsensitiveMatching", "Case insensitive matching", "C", "Ctrl<Key>c"},
      {"MatchWhileTyping", "Match while typing", "t", "Ctrl<Key>t"},
      {"Filter", "Filter", "i", ""},
      {"Help", "Help", "H", ""},
      {"On Filter", "On Filter", "O", ""},
  };
  for (const Entry &e : table) {
    const ProbeWidget *m = w.named(e.name);
    ASSERT_NE(m, nullptr) << e.name;
    EXPECT_EQ(m->get("label"), e.label) << e.name;
    EXPECT_EQ(m->get("mnemonic"), e.mnemonic) << e.name;
    EXPECT_NE(m->get("accelerator").find(e.accelerator), std::string::npos) << e.name << " " << m->get("accelerator");
  }
  for (const char *b : {"Ok", "Apply", "Cancel"})
    EXPECT_NE(w.in("buttons", b), nullptr) << b;
  // Without saved filters: the cascade hidden, the two entries grey.
  EXPECT_EQ(w.num("Filter", "managed"), 0);
  EXPECT_EQ(w.num("SaveFilter", "sensitive"), 0);
  EXPECT_EQ(w.num("Modify/Delete Filters...", "sensitive"), 0);
  EXPECT_EQ(w.num("Save Filter As...", "sensitive"), 1);
  // The program's resources start it matching while typing.
  EXPECT_EQ(options(d), "Match while typing");

  // The option footer follows the toggles (by their accelerators).
  const std::pair<const char *, const char *> steps[] = {
      {"ctrl+t", ""},
      {"ctrl+i", "Inverse sort"},
      {"ctrl+m", "Inverse sort, date sort"},
      {"ctrl+c", "Inverse sort, date sort, case insensitive"},
      {"ctrl+t", "Inverse sort, date sort, case insensitive, match while typing"},
      {"ctrl+i", "Date sort, case insensitive, match while typing"},
      {"ctrl+m", "Case insensitive, match while typing"},
      {"ctrl+c", "Match while typing"},
      {"ctrl+c", "Case insensitive, match while typing"},
  };
  for (const auto &s : steps) {
    keys(*app, s.first);
    d = wait(*app, [&](const ProbeDump &p) { return options(p) == s.second; }, std::string("after ") + s.first);
  }

  // Cancel closes; the tool-bar button opens it again.
  press(*app, "Cancel");
  d = wait(*app, [](const ProbeDump &p) { return !shown(p, Filter); }, "closed by Cancel");
  const ProbeWidget *tool = d.at({"ToolBar", "Filter & Sort..."});
  ASSERT_NE(tool, nullptr);
  x_.click(d.all_named("Label136")[1]->center());
  x_.click(tool->center());
  d = wait(*app, [](const ProbeDump &p) { return shown(p, Filter); }, "opened from the tool bar");
  EXPECT_EQ(options(d), "Case insensitive, match while typing");

  // And from the View menu's entry.
  press(*app, "Cancel");
  d = wait(*app, [](const ProbeDump &p) { return !shown(p, Filter); }, "closed again");
  x_.click(d.all_named("Label136")[1]->center());
  const ProbeWidget *view = d.at({"MenuBar", "View"});
  ASSERT_NE(view, nullptr);
  x_.click(view->center());
  d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *e = p.at({"ViewPulldown", "Filter & Sort..."});
    return e != nullptr && e->viewable();
  }, "the View menu");
  x_.click(d.at({"ViewPulldown", "Filter & Sort..."})->center());
  wait(*app, [](const ProbeDump &p) { return shown(p, Filter); }, "opened from the View menu");
}

// Apply and Ok sort the main list by the ranks, then the date when chosen,
// then the name, all reversed by the invert toggle; Cancel keeps the list
// and the controls.
TEST_F(IssuesFilter, ApplyAndOkOrderTheListAndCancelKeepsIt)
{
  auto app = start();
  ProbeDump d = now(*app);
  EXPECT_EQ(order(d), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  open_filter(*app);
  // Priority (the third rankable attribute) first: Low before High.
  rank(*app, 2, "1st");
  press(*app, "Apply");
  d = wait_order(*app, {2, 4, 6, 1, 3, 5}, "by priority, then name");
  EXPECT_TRUE(shown(d, Filter));
  EXPECT_EQ(main_footer(d), "All 6 shown, none selected");
  // Equal ranks newest first with the date toggle.
  keys(*app, "ctrl+m");
  wait(*app, [](const ProbeDump &p) { return options(p) == "Date sort, match while typing"; }, "date sort on");
  press(*app, "Apply");
  wait_order(*app, {6, 4, 2, 5, 3, 1}, "by priority, then newest");
  // Everything reversed.
  keys(*app, "ctrl+i");
  wait(*app, [](const ProbeDump &p) { return options(p) == "Inverse sort, date sort, match while typing"; },
       "invert on");
  press(*app, "Apply");
  wait_order(*app, {1, 3, 5, 2, 4, 6}, "reversed");

  // A filter value and Cancel: the list stays, the control too.
  toggle(*app, "High", 1);
  d = wait(*app, [](const ProbeDump &p) { return count(p) == "3 matching issues"; }, "counted");
  press(*app, "Cancel");
  d = wait(*app, [](const ProbeDump &p) { return !shown(p, Filter); }, "closed by Cancel");
  EXPECT_EQ(order(d), (std::vector<int>{1, 3, 5, 2, 4, 6}));
  d = open_filter(*app);
  EXPECT_EQ(window(d, Filter).in("FilterForm", "High")->num("set"), 1);
  EXPECT_EQ(rank_shown(d, 2), "1st");

  // Ok refilters, re-sorts and closes.
  keys(*app, "ctrl+i");
  wait(*app, [](const ProbeDump &p) { return options(p) == "Date sort, match while typing"; }, "invert off");
  press(*app, "Ok");
  d = wait(*app, [&](const ProbeDump &p) { return !shown(p, Filter) && order(p) == std::vector<int>{5, 3, 1}; },
           "Ok");
  EXPECT_EQ(main_footer(d), "6 known, 3 shown, none selected");
}

// Reset empties every control and rank but keeps the options; with
// "Match while typing" off typing empties the count and leaving the field
// counts; on, every keystroke counts.
TEST_F(IssuesFilter, ResetAndMatchingWhileTyping)
{
  auto app = start();
  open_filter(*app);
  toggle(*app, "High", 1);
  ProbeDump d = wait(*app, [](const ProbeDump &p) { return count(p) == "3 matching issues"; }, "High");
  // The check box: value on, Ignore off: only the urgent issues.
  toggle(*app, "Ignore", 0);
  d = wait(*app, [](const ProbeDump &p) { return count(p) == "2 matching issues"; }, "not urgent");
  toggle(*app, " ", 1);
  d = wait(*app, [](const ProbeDump &p) { return count(p) == "One matching issue"; }, "urgent and High");
  rank(*app, 0, "2nd");
  keys(*app, "ctrl+i");
  wait(*app, [](const ProbeDump &p) { return options(p) == "Inverse sort, match while typing"; }, "invert on");
  keys(*app, "ctrl+t");
  wait(*app, [](const ProbeDump &p) { return options(p) == "Inverse sort"; }, "typing off");

  // Typing waits for the field to be left.
  type_into(*app, "Title", "of 1");
  d = wait(*app, [](const ProbeDump &p) { return field(p, "Title") == "of 1"; }, "typed");
  EXPECT_EQ(count(d), "");
  keys(*app, "Tab");
  d = wait(*app, [](const ProbeDump &p) { return count(p) == "One matching issue"; }, "counted on leaving");

  keys(*app, "ctrl+r");
  d = wait(*app, [](const ProbeDump &p) { return count(p) == "6 matching issues"; }, "reset");
  Window w = window(d, Filter);
  EXPECT_EQ(field(d, "Title"), "");
  EXPECT_EQ(w.in("FilterForm", "High")->num("set"), 0);
  EXPECT_EQ(w.in("FilterForm", "Ignore")->num("set"), 1);
  EXPECT_EQ(w.in("FilterForm", " ")->num("set"), 0);
  for (size_t k = 0; k < 4; k++)
    EXPECT_EQ(rank_shown(d, k), "---");
  EXPECT_EQ(options(d), "Inverse sort");
  EXPECT_EQ(w.num("InvertSortOrder", "set"), 1);

  // Every keystroke counts.
  keys(*app, "ctrl+t");
  wait(*app, [](const ProbeDump &p) { return options(p) == "Inverse sort, match while typing"; }, "typing on");
  type_into(*app, "Title", "f 3");
  d = wait(*app, [](const ProbeDump &p) { return field(p, "Title") == "f 3" && count(p) == "One matching issue"; },
           "counted while typing");
  x_.key("BackSpace");
  wait(*app, [](const ProbeDump &p) { return field(p, "Title") == "f " && count(p) == "6 matching issues"; },
       "counted after a backspace");
}

// The saved filters: Save Filter As..., the start-up default, Save Filter
// at once, Modify, a taken name, Delete of the last; the lines of others
// in the file stay as they were.
TEST_F(IssuesFilter, SavedFiltersAreStoredRenamedAndDeleted)
{
  const std::string others = "broken line without a tab\n" + std::string(10000, 'x') + "\n" +
                             "Other.++ISSUES++.FILTER_LABEL:\tmine\n"
                             "Issues.++ISSUES++.x.FILTER_LABEL:\tmine\n";
  write_file(init_file_, others);
  auto app = start();
  open_filter(*app);
  ProbeDump d = now(*app);
  EXPECT_EQ(window(d, Filter).num("Filter", "managed"), 0);

  toggle(*app, "High", 1);
  press(*app, "File");
  d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *e = window(p, Filter).named("Save Filter As...");
    return e != nullptr && e->viewable();
  }, "the File menu");
  x_.click(window(d, Filter).named("Save Filter As...")->center());
  d = wait(*app, [&](const ProbeDump &p) { return dialog_up(p, "FilterSave"); }, "the Save Filter dialog");
  EXPECT_EQ(window(d, Filter).in("FilterSave", "MainForm") != nullptr, true);
  // An empty name.
  click_in_dialog(*app, "FilterSave", "Ok");
  d = wait(*app, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the notice");
  EXPECT_EQ(shown_notice(d), "Please enter a name");
  answer_notice(*app);
  EXPECT_EQ(init_text(), others);
  // No 33rd character.
  retype_name(*app, "FilterSave", std::string(33, 'n'));
  d = now(*app);
  EXPECT_EQ(in_dialog(d, "FilterSave", "FilterName")->get("value"), std::string(32, 'n'));
  retype_name(*app, "FilterSave", "mine");
  click_in_dialog(*app, "FilterSave", "Use as startup default");
  click_in_dialog(*app, "FilterSave", "Ok");
  d = wait(*app, [&](const ProbeDump &p) { return !dialog_up(p, "FilterSave"); }, "saved");
  Window w = window(d, Filter);
  EXPECT_EQ(w.num("Filter", "managed"), 1);
  EXPECT_EQ(w.num("SaveFilter", "sensitive"), 1);
  EXPECT_EQ(w.label("SaveFilter"), "Save Filter - 'mine'");
  std::string text = init_text();
  EXPECT_EQ(text.rfind(others, 0), 0u);
  EXPECT_NE(text.find("Issues.++ISSUES++.FILTER_LABEL:\tmine\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Issues.++ISSUES++.FILTER_DEFAULT:\tmine\n"), std::string::npos) << text;

  // The next start filters by it.
  app.reset();
  app = start(3);
  d = open_filter(*app);
  EXPECT_EQ(window(d, Filter).in("FilterForm", "High")->num("set"), 1);
  EXPECT_EQ(window(d, Filter).label("SaveFilter"), "Save Filter - 'mine'");

  // Save Filter with "mine" selected stores at once.
  toggle(*app, "High", 0);
  toggle(*app, "Low", 1);
  keys(*app, "ctrl+s");
  EXPECT_TRUE(qntest::wait_until([&] {
    const std::string t = init_text();
    return t.find("Issues.++ISSUES++.filter.mine:\tPriority:\t1:") != std::string::npos;
  }, 10000)) << init_text();
  d = now(*app);
  EXPECT_FALSE(dialog_up(d, "FilterSave"));

  // A second filter, then the modification dialog.
  keys(*app, "ctrl+r");
  press(*app, "File");
  d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *e = window(p, Filter).named("Save Filter As...");
    return e != nullptr && e->viewable();
  }, "the File menu");
  x_.click(window(d, Filter).named("Save Filter As...")->center());
  d = wait(*app, [&](const ProbeDump &p) { return dialog_up(p, "FilterSave"); }, "the Save Filter dialog");
  // A new start made a new dialog.
  EXPECT_EQ(in_dialog(d, "FilterSave", "FilterName")->get("value"), "");
  retype_name(*app, "FilterSave", "two");
  click_in_dialog(*app, "FilterSave", "Use as startup default");
  click_in_dialog(*app, "FilterSave", "Ok");
  d = wait(*app, [&](const ProbeDump &p) { return !dialog_up(p, "FilterSave"); }, "saved two");
  EXPECT_EQ(window(d, Filter).label("SaveFilter"), "Save Filter - 'two'");

  press(*app, "File");
  d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *e = window(p, Filter).named("Modify/Delete Filters...");
    return e != nullptr && e->viewable();
  }, "the File menu");
  x_.click(window(d, Filter).named("Modify/Delete Filters...")->center());
  d = wait(*app, [&](const ProbeDump &p) { return dialog_up(p, "FilterMod"); }, "the modification dialog");
  const ProbeWidget *list = in_dialog(d, "FilterMod", "FilterList");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->list("items"), (std::vector<std::string>{"mine", "two"}));
  EXPECT_EQ(list->list("selected"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(in_dialog(d, "FilterMod", "FilterName")->get("value"), "two");
  EXPECT_EQ(in_dialog(d, "FilterMod", "Use as startup default")->num("set"), 1);

  // "two" renamed to "mine": taken.
  retype_name(*app, "FilterMod", "mine");
  click_in_dialog(*app, "FilterMod", "Modify");
  d = wait(*app, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the notice");
  EXPECT_EQ(shown_notice(d), "Filter name already in use.");
  const std::string before = init_text();
  answer_notice(*app);
  EXPECT_EQ(init_text(), before);
  // Renamed to "ours", still the default.
  retype_name(*app, "FilterMod", "ours");
  click_in_dialog(*app, "FilterMod", "Modify");
  d = wait(*app, [&](const ProbeDump &p) {
    const ProbeWidget *l = in_dialog(p, "FilterMod", "FilterList");
    return l != nullptr && l->list("items") == std::vector<std::string>{"mine", "ours"};
  }, "renamed");
  text = init_text();
  EXPECT_NE(text.find("Issues.++ISSUES++.FILTER_DEFAULT:\tours\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\ttwo"), std::string::npos) << text;
  EXPECT_EQ(window(d, Filter).label("SaveFilter"), "Save Filter - 'ours'");
  // The name unchanged, the default toggle off: no default any more.
  click_in_dialog(*app, "FilterMod", "Use as startup default");
  click_in_dialog(*app, "FilterMod", "Modify");
  EXPECT_TRUE(qntest::wait_until(
      [&] { return init_text().find("FILTER_DEFAULT:\tours") == std::string::npos; }, 10000));
  d = wait(*app, [&](const ProbeDump &p) { return window(p, Filter).label("SaveFilter") == "Save Filter"; },
           "no filter selected");
  // With none selected, Save Filter opens the dialog (which pops this one down).
  keys(*app, "ctrl+s");
  d = wait(*app, [&](const ProbeDump &p) { return dialog_up(p, "FilterSave") && !dialog_up(p, "FilterMod"); },
           "the Save Filter dialog from Save Filter");
  click_in_dialog(*app, "FilterSave", "Cancel");
  wait(*app, [&](const ProbeDump &p) { return !dialog_up(p, "FilterSave"); }, "cancelled");

  // Delete both: the last closes the dialog and hides the cascade.
  press(*app, "File");
  d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *e = window(p, Filter).named("Modify/Delete Filters...");
    return e != nullptr && e->viewable();
  }, "the File menu");
  x_.click(window(d, Filter).named("Modify/Delete Filters...")->center());
  d = wait(*app, [&](const ProbeDump &p) { return dialog_up(p, "FilterMod"); }, "the modification dialog");
  click_in_dialog(*app, "FilterMod", "Delete");
  d = wait(*app, [&](const ProbeDump &p) {
    const ProbeWidget *l = in_dialog(p, "FilterMod", "FilterList");
    return l != nullptr && l->list("items").size() == 1;
  }, "one deleted");
  EXPECT_TRUE(dialog_up(d, "FilterMod"));
  click_in_dialog(*app, "FilterMod", "Delete");
  d = wait(*app, [&](const ProbeDump &p) { return !dialog_up(p, "FilterMod"); }, "the last deleted");
  w = window(d, Filter);
  EXPECT_EQ(w.num("Filter", "managed"), 0);
  EXPECT_EQ(w.num("SaveFilter", "sensitive"), 0);
  EXPECT_EQ(w.num("Modify/Delete Filters...", "sensitive"), 0);
  text = init_text();
  EXPECT_EQ(text.rfind(others, 0), 0u);
  EXPECT_EQ(text.find("Issues.++ISSUES++.FILTER_LABEL:"), std::string::npos) << text;
}

// A name pasted with a tab or a line break is refused by Save Filter As...
// and by the modification dialog; the file keeps its lines.
TEST_F(IssuesFilter, APastedNameWithATabOrALineBreakIsRefused)
{
  const std::string others = "Other.++ISSUES++.FILTER_LABEL:\tmine\n";
  write_file(init_file_, others);
  auto app = start();
  open_filter(*app);
  toggle(*app, "High", 1);
  press(*app, "File");
  ProbeDump d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *e = window(p, Filter).named("Save Filter As...");
    return e != nullptr && e->viewable();
  }, "the File menu");
  x_.click(window(d, Filter).named("Save Filter As...")->center());
  wait(*app, [&](const ProbeDump &p) { return dialog_up(p, "FilterSave"); }, "the Save Filter dialog");
  ASSERT_NO_FATAL_FAILURE(refuse_pasted_names(*app, "FilterSave", "Ok"));
  EXPECT_EQ(init_text(), others);
  EXPECT_EQ(window(now(*app), Filter).num("Filter", "managed"), 0);

  // A good name is stored; renaming it to a pasted one is refused.
  retype_name(*app, "FilterSave", "good");
  click_in_dialog(*app, "FilterSave", "Ok");
  wait(*app, [&](const ProbeDump &p) { return !dialog_up(p, "FilterSave"); }, "saved");
  const std::string saved = init_text();
  EXPECT_NE(saved.find("Issues.++ISSUES++.FILTER_LABEL:\tgood\n"), std::string::npos) << saved;
  press(*app, "File");
  d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *e = window(p, Filter).named("Modify/Delete Filters...");
    return e != nullptr && e->viewable();
  }, "the File menu");
  x_.click(window(d, Filter).named("Modify/Delete Filters...")->center());
  wait(*app, [&](const ProbeDump &p) { return dialog_up(p, "FilterMod"); }, "the modification dialog");
  ASSERT_NO_FATAL_FAILURE(refuse_pasted_names(*app, "FilterMod", "Modify"));
  EXPECT_EQ(init_text(), saved);
  d = now(*app);
  EXPECT_EQ(in_dialog(d, "FilterMod", "FilterList")->list("items"), (std::vector<std::string>{"good"}));
  EXPECT_EQ(window(d, Filter).label("SaveFilter"), "Save Filter - 'good'");
}

// A setup file that cannot be read (a directory in its place): no saved
// filters, and a save that cannot be stored keeps the dialog open.
TEST_F(IssuesFilter, AFileThatCannotBeReadOffersNoSavedFilters)
{
  std::filesystem::create_directories(init_file_);
  auto app = start();
  ProbeDump d = open_filter(*app);
  Window w = window(d, Filter);
  EXPECT_EQ(w.num("Filter", "managed"), 0);
  EXPECT_EQ(w.num("SaveFilter", "sensitive"), 0);
  EXPECT_EQ(w.num("Modify/Delete Filters...", "sensitive"), 0);
  EXPECT_EQ(count(d), "6 matching issues");

  press(*app, "File");
  d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *e = window(p, Filter).named("Save Filter As...");
    return e != nullptr && e->viewable();
  }, "the File menu");
  x_.click(window(d, Filter).named("Save Filter As...")->center());
  wait(*app, [&](const ProbeDump &p) { return dialog_up(p, "FilterSave"); }, "the Save Filter dialog");
  retype_name(*app, "FilterSave", "mine");
  click_in_dialog(*app, "FilterSave", "Ok");
  // The refusal is the engine's to report; the dialog stays, nothing else
  // changes.
  d = wait(*app, [&](const ProbeDump &p) {
    return dialog_up(p, "FilterSave") && app->err().find("Filter save operation aborted") != std::string::npos;
  }, "the refused save");
  EXPECT_EQ(window(d, Filter).num("Filter", "managed"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(init_file_));
}

// Another client's change of an issue whose window is open here: after
// the refresh the window complains and hides its edit controls.
TEST_F(IssuesFilter, AnotherClientsChangeMarksTheOpenWindow)
{
  ASSERT_NO_FATAL_FAILURE(store_first_issue());
  auto app = start();
  const std::string title = "Issue " + names_[0];
  ProbeDump d = open_issue(*app, 1);
  EXPECT_EQ(window(d, title).num("This form has been modified recently", "managed"), 0);
  EXPECT_EQ(window(d, title).num("s_edit", "managed"), 1);

  const std::string stubs = rig_.u.root() + "/stubs";
  write_file(stubs + "/qn_issue_mod_mail", "#!/bin/sh\nexit 0\n", 0755);
  Env e = rig_.env;
  e.set("PATH", stubs + ":" + Env::inherit().get("PATH"));
  const std::string work = rig_.u.root() + "/work";
  std::filesystem::create_directories(work);
  qntest::RunResult r =
      qntest::run({bin("quarn"), "-c", "modify_issue", "-f", "1", "-a", "Priority:Low"}, e, 60000, "", work);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  d = wait(*app, [&](const ProbeDump &q) {
    Window w = window(q, title);
    return w.num("This form has been modified recently", "managed") == 1 && w.num("s_edit", "managed") == 0;
  }, "the complaint", 60000);
  const ProbeWidget *l = d.at({"MainList", "XmList"});
  ASSERT_NE(l, nullptr);
  ASSERT_FALSE(l->list("items").empty());
  EXPECT_EQ(l->list("items")[0].rfind(names_[0] + " ", 0), 0u);
}

// While the main window is busy (a modification waits for the group's
// before-script) Apply, Cancel and the window manager's close do nothing;
// afterwards Apply works again.
TEST_F(IssuesFilter, NothingWhileTheMainWindowIsBusy)
{
  ASSERT_NO_FATAL_FAILURE(store_first_issue());
  hold_modifications();
  auto app = start();
  open_filter(*app);
  toggle(*app, "High", 1);
  wait(*app, [](const ProbeDump &p) { return count(p) == "3 matching issues"; }, "High");
  ASSERT_NO_FATAL_FAILURE(make_main_window_busy(*app));

  press(*app, "Apply");
  press(*app, "Cancel");
  ProbeDump d = now(*app);
  x_.wm_close(std::stoul(window(d, Filter).shell->get("win"), nullptr, 16));
  // One more look after all three, and the list and the window as they were.
  keys(*app, "ctrl+t");
  d = wait(*app, [](const ProbeDump &p) { return options(p) == ""; }, "the options still answer");
  EXPECT_TRUE(shown(d, Filter));
  EXPECT_EQ(order(d), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(main_shell(d)->num("busy"), 1);

  unlink(hold_.c_str());
  wait(*app, [&](const ProbeDump &p) { return main_shell(p)->num("busy") == 0; }, "the modification done", 60000);
  press(*app, "Apply");
  wait_order(*app, {1, 3, 5}, "Apply once the main window is free");
}

// While the main window is busy, Ok and File's Close do nothing, each on
// its own; once it is free, Ok orders the list and closes the window.
TEST_F(IssuesFilter, OkAndCloseDoNothingWhileTheMainWindowIsBusy)
{
  ASSERT_NO_FATAL_FAILURE(store_first_issue());
  hold_modifications();
  auto app = start();
  open_filter(*app);
  toggle(*app, "High", 1);
  wait(*app, [](const ProbeDump &p) { return count(p) == "3 matching issues"; }, "High");
  ASSERT_NO_FATAL_FAILURE(make_main_window_busy(*app));

  // After each, one more look at the window (its options still answer),
  // which is still shown over the list as it was.
  auto still_there = [&](const std::string &what) {
    keys(*app, "ctrl+t");
    ProbeDump d = wait(*app, [](const ProbeDump &p) { return options(p) == ""; }, "the options after " + what);
    EXPECT_TRUE(shown(d, Filter)) << what;
    EXPECT_EQ(order(d), (std::vector<int>{1, 2, 3, 4, 5, 6})) << what;
    EXPECT_EQ(count(d), "3 matching issues") << what;
    EXPECT_EQ(main_shell(d)->num("busy"), 1) << what;
    keys(*app, "ctrl+t");
    wait(*app, [](const ProbeDump &p) { return options(p) != ""; }, "the options back after " + what);
  };
  press(*app, "Ok");
  still_there("Ok");
  press(*app, "File");
  ProbeDump d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *e = window(p, Filter).named("Close");
    return e != nullptr && e->viewable();
  }, "the File menu");
  x_.click(window(d, Filter).named("Close")->center());
  wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *e = window(p, Filter).named("Close");
    return e == nullptr || !e->viewable();
  }, "the File menu down");
  still_there("Close");

  unlink(hold_.c_str());
  wait(*app, [&](const ProbeDump &p) { return main_shell(p)->num("busy") == 0; }, "the modification done", 60000);
  press(*app, "Ok");
  d = wait_order(*app, {1, 3, 5}, "Ok once the main window is free");
  wait(*app, [](const ProbeDump &p) { return !shown(p, Filter); }, "the Filter window closed by Ok");
}

// The issue-number field: only the digits count, up to 30 of them; 0 and
// numbers beyond the group's largest empty it.
TEST(IssueNumberField, OnlyTheDigitsCountUpToTheLargestIssue)
{
  GuiDisplay x{GuiDisplay::NoWm};
  ASSERT_TRUE(x.ok()) << x.error();
  qntest::ToolkitApp app(x);
  ASSERT_TRUE(app.ok());
  model::Universe u;
  u.group(Group_name);
  std::vector<file_summary_t> items(3);
  std::vector<file_summary_t *> array;
  for (int n : {12, 999999, 1234567}) {
    char name[QN_ISSUENAME_SIZE];
    make_issuename_string(name, n, Group_name);
    file_summary_t &item = items[array.size()];
    item = file_summary_t{};
    item.filename = strdup(name);
    array.push_back(&item);
  }
  array.push_back(nullptr);
  Summary = array.data();
  Summary_num = 3;
  Widget shell = app.shell("NumberShell");
  Widget f = XtVaCreateManagedWidget("Number", xmTextFieldWidgetClass, shell, nullptr);
  auto name_of = [](int n) {
    char name[QN_ISSUENAME_SIZE];
    make_issuename_string(name, n, Group_name);
    return std::string(name);
  };
  const std::pair<std::string, std::string> cases[] = {
      {"a-12", name_of(12)},
      {"12", name_of(12)},
      {"1234567", "I1234-567"},
      {"999999", name_of(999999)},
      {"50", name_of(50)},
      {"1234568", ""},
      {"0", ""},
      {"000", ""},
      {"", ""},
      {"abc", ""},
      {std::string(30, '9'), ""},
      {std::string(29, '0') + "7", name_of(7)},
      {std::string(40, '0') + "7", ""},
  };
  for (const auto &c : cases) {
    XmTextFieldSetString(f, const_cast<char *>(c.first.c_str()));
    set_name(f);
    char *t = XmTextFieldGetString(f);
    EXPECT_EQ(std::string(t), c.second) << "[" << c.first << "]";
    XtFree(t);
  }
  Summary = nullptr;
  Summary_num = 0;
  XtDestroyWidget(shell);
  for (file_summary_t &item : items)
    free(item.filename);
}

} // namespace
