// The "Text Match" dialog of the real Issues program against the login
// manager, central server and server_kid, under mwm: opened empty by Ctrl+t,
// the match keys and case rule of a pane, the two panes combined by AND and
// OR, the footers, a row opening its issue, and OR over a main list in
// inverted order. The merge of two result lists is also tested in process.
#include "issues_gui_rig.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_sum_types.h"
#include "text_match_window.h"

namespace {

using namespace issuesgui;
using qntest::TempDir;
using qntest::write_file;

const char Attributes[] = "TEXT_FIELD\tTitle\t80\n"
                          "STATE\tState\tNew,Open,Closed\n"
                          "ONE_OF_MANY\tPriority\tLow,High\n";
const long Base = 1700000000;

// The panes of issues 1 to 6; issue 5 has no first pane, issue 6 is
// terminated and so not in the main list.
struct pane_t {
  // Written to the group's Latest directory as the issue's ".1" file. A null pointer writes no
  // file at all, which is different from an empty pane.
  const char *first;
  const char *second;
};
const pane_t Panes[] = {
    {"the foo bar here\n", "alpha\n"}, {"only bar\n", "Foo beta\n"},  {"bar then foo\n", "nothing\n"},
    {"FOO BAR\n", "alpha foo\n"},      {nullptr, "gamma\n"},          {"foo bar\n", "alpha foo\n"},
};
// Rows the main list must show: the six issues less the terminated one. names_[Listed - 1] is
// therefore the last listed issue, number 5.
const int Listed = 5;

// Finds a widget by name below one shell, since names such as "MainForm" or "Ok" need not be
// unique across windows. The result points into the dump, so callers keep the dump in a local for
// as long as they use the pointer.
const ProbeWidget *in_shell(const ProbeDump &d, const std::string &shell, const std::string &name)
{
  for (const ProbeWidget &w : d.widgets())
    if (w.name() == name && std::find(w.path.begin(), w.path.end(), shell) != w.path.end())
      return &w;
  return nullptr;
}

// Counts the viewable widgets with a path of length one, that is, the top-level shells, that carry
// this title. Returning a count lets a test demand exactly one window for an issue.
int windows_titled(const ProbeDump &d, const std::string &title)
{
  int n = 0;
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() == 1 && w.get("title") == title && w.has("icon") && w.viewable())
      n++;
  return n;
}

// Fixture that builds a group of six issues on disk, starts the servers and the program, and
// drives the dialog by real clicks and keys read back through widget dumps. Subclasses change just
// the Reports table. SetUp can call that virtual because the object is fully constructed by then,
// which would not hold in a constructor.
class TextMatch : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // These settings are for the test process itself, which calls qn_dir_prep directly. The
    // program under test is started with env_ instead, so QUARN_HOME is set there a second time
    // further down.
    setenv("QUARN_UNIVERSE_DIR", rig_.universe.c_str(), 1);
    setenv("QUARN_HOME", rig_.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", rig_.u.license.c_str(), 1);
    setenv("QUARN_TMP", rig_.u.tmp.c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    const std::string group = rig_.group("++ISSUES++");
    write_file(group + "/Tables/Attributes", Attributes);
    // Issue n has index n - 1 in both Panes and names_. The files are all in place before the
    // servers and the program start.
    for (int n = 1; n <= 6; n++) {
      char name[QN_ISSUENAME_SIZE];
      make_issuename_string(name, n, "++ISSUES++");
      names_.push_back(name);
      write_file(group + "/Info/" + name, issue_info(n, n == 6, Base));
      if (Panes[n - 1].first != nullptr)
        write_file(group + "/Latest/" + name + ".1", Panes[n - 1].first);
      write_file(group + "/Latest/" + name + ".2", Panes[n - 1].second);
    }
    const std::string reports = reports_table();
    reports_path_ = group + "/Tables/Reports";
    // The marker string asks for no file, while an empty string writes an empty table. The result
    // of unlink is ignored because it does not matter whether a file was there.
    if (reports == "<missing>")
      unlink(reports_path_.c_str());
    else
      write_file(reports_path_, reports);
    // A fatal failure inside the helper returns from the helper alone. The wrapper makes it end
    // SetUp too, so the program is not started without its servers.
    ASSERT_NO_FATAL_FAILURE(start_rig_servers(rig_, x_, home_.path(), &env_));
    env_.set("QUARN_HOME", rig_.u.home);
    app_ = std::make_unique<GuiApp>(x_, std::vector<std::string>{bin("Issues"), "-universe", rig_.universe, "-debug"},
                                    env_, home_.path());
    ASSERT_TRUE(app_->start());
    // Without the table the program first puts up an error notice, so waiting here for the main
    // window would be wrong. The test for that case does its own waiting.
    if (reports == "<missing>")
      return;
    ProbeDump d;
    ASSERT_TRUE(app_->wait_for(
        [](const ProbeDump &p) {
          const ProbeWidget *l = p.at({"MainList", "XmList"});
          return main_window_up(p) && l != nullptr && l->list("items").size() == static_cast<size_t>(Listed);
        },
        &d, 60000))
        << app_->err() << d.text();
  }
  // The group's Reports table ("<missing>": none).
  virtual std::string reports_table() { return ""; }

  void TearDown() override
  {
    // TearDown also runs when SetUp stopped early, at which point app_ may still be null.
    if (app_ != nullptr)
      app_->stop();
  }

  ProbeDump now()
  {
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns one. A failed dump is recorded and the test carries on.
    ProbeDump d;
    EXPECT_TRUE(app_->dump(&d));
    return d;
  }
  ProbeDump wait(const std::function<bool(const ProbeDump &)> &until, const std::string &what)
  {
    ProbeDump d;
    EXPECT_TRUE(app_->wait_for(until, &d)) << what << "\n" << app_->err() << "\n" << d.text();
    // The condition is evaluated once more on the final dump, so it has to give the same answer
    // twice for the same dump. A screenshot is taken when it does not hold.
    if (!until(d))
      x_.screenshot(what);
    return d;
  }
  static const ProbeWidget *at(const ProbeDump &d, const std::string &name) { return in_shell(d, "TextMatch", name); }
  // Tests viewability and not mere presence: the dialog's widgets are already in the dump before
  // it is first opened, as NoReportScripts relies on.
  static bool up(const ProbeDump &p)
  {
    const ProbeWidget *f = at(p, "FirstTextArea");
    return f != nullptr && f->viewable();
  }
  static std::string label(const ProbeDump &d, const std::string &name)
  {
    const ProbeWidget *w = at(d, name);
    // The placeholder keeps a missing widget from comparing equal to any expected text, or from
    // crashing inside a wait.
    return w != nullptr ? w->get("label") : "<none>";
  }
  static std::vector<std::string> rows(const ProbeDump &d)
  {
    for (const ProbeWidget &w : d.widgets())
      if (w.name() == "XmList" && std::find(w.path.begin(), w.path.end(), "MatchList") != w.path.end())
        return w.list("items");
    // A list that is not there yields one odd row, so it can't pass for an empty result where a
    // test expects no rows.
    return {"<no list>"};
  }
  // The rows expected for those issues (numbers from 1), in that order.
  std::vector<std::string> rows_of(const std::vector<int> &issues)
  {
    // A row is the issue name, two spaces and the title. Issue numbers start at 1 and names_ at 0.
    std::vector<std::string> r;
    for (int n : issues)
      r.push_back(names_[n - 1] + "  title of " + std::to_string(n));
    return r;
  }
  void open()
  {
    x_.click(now().all_named("Label136")[0]->center());
    x_.key("ctrl+t");
    ProbeDump d = wait(up, "the dialog from Ctrl+t");
    // Off the main window, so that its list stays clickable.
    x_.move_window(std::stoul(d.parent(at(d, "MainForm"))->get("win"), nullptr, 16), 600, 0);
    // Remembers x from the previous dump, so the wait ends when two dumps in a row agree at 600 or
    // beyond: 250, 600, 600 succeeds on the third. The repeated check in wait() still holds, since
    // last then equals x. Clicking before the move settles could use stale coordinates.
    long last = -1;
    wait([&](const ProbeDump &p) {
      const ProbeWidget *f = at(p, "MainForm");
      const long x = f != nullptr ? f->num("x") : -1;
      const bool steady = x >= 600 && x == last;
      last = x;
      return steady;
    }, "the dialog placed");
  }
  void click(const std::string &name)
  {
    ProbeDump d = now();
    const ProbeWidget *w = at(d, name);
    // Ends just this helper on failure; the calling test goes on to its next step.
    ASSERT_NE(w, nullptr) << name;
    x_.click(w->center());
  }
  // Clear, then the patterns typed (an empty one left out) and Return.
  void search(const std::string &first, const std::string &second)
  {
    // Emptying the fields and results first means that rows left from an earlier search can't
    // satisfy the next expect(). The match mode is not reset, which the AND searches depend on.
    click("Clear");
    wait([](const ProbeDump &p) { return label(p, "MatchCount") == "No matching issues" && rows(p).empty(); },
         "cleared");
    if (!first.empty()) {
      click("FirstTextArea");
      x_.type(first);
    }
    if (!second.empty()) {
      click("SecondTextArea");
      x_.type(second);
    }
    // Keystrokes reach the program asynchronously. Return is held back until both fields show
    // their full text, or the search could run on half a pattern.
    wait([&](const ProbeDump &p) {
      return at(p, "FirstTextArea")->get("value") == first && at(p, "SecondTextArea")->get("value") == second;
    }, "typed");
    x_.key("Return");
  }
  ProbeDump expect(const std::vector<int> &issues, const std::string &footer, const std::string &what)
  {
    const std::vector<std::string> want = rows_of(issues);
    // Rows and footer must agree in the same dump, as a dump may fall between the two updates. The
    // comparisons after it repeat the check so that a failure prints which of the two differs.
    ProbeDump d = wait([&](const ProbeDump &p) { return rows(p) == want && label(p, "MatchCount") == footer; }, what);
    EXPECT_EQ(rows(d), want) << what;
    EXPECT_EQ(label(d, "MatchCount"), footer) << what;
    return d;
  }

  // Members are destroyed in reverse order, so app_ goes before the environment, home directory,
  // display and rig it was started with. Keep it declared after them.
  qntest::ServerRig rig_;
  GuiDisplay x_{GuiDisplay::WithWm, "1280x1024x24"};
  TempDir home_{"qnhome"};
  Env env_;
  std::unique_ptr<GuiApp> app_;
  std::vector<std::string> names_;
  // Kept because the program's warnings and its error notice quote the full path.
  std::string reports_path_;
};

TEST_F(TextMatch, OpensEmptyAndMatchesOnePaneByItsKeysAndCase)
{
  open();
  ProbeDump d = now();
  const ProbeWidget *shell = d.parent(at(d, "MainForm"));
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(shell->name(), "TextMatch");
  EXPECT_EQ(shell->get("title"), "Text Match");
  EXPECT_EQ(label(d, "MatchCount"), "No matching issues");
  EXPECT_EQ(label(d, "MatchMode"), "Match either area (OR)");
  EXPECT_TRUE(rows(d).empty());
  EXPECT_EQ(at(d, "AsIs1")->num("set"), 1);
  EXPECT_EQ(at(d, "AsIs2")->num("set"), 1);
  EXPECT_EQ(at(d, "Either")->num("set"), 1);

  // Both fields empty: Apply lists nothing.
  click("Apply");
  d = now();
  EXPECT_TRUE(rows(d).empty());
  EXPECT_EQ(label(d, "MatchCount"), "No matching issues");

  // "As is": the words in sequence, case ignored.
  search("foo bar", "");
  // Issue 1 has "foo bar" inside a longer line and issue 4 has "FOO BAR". Issue 3 has both words,
  // but in the other order, so it joins only under AND.
  expect({1, 4}, "2 matching issues", "as is");
  // AND: both words anywhere; OR: either.
  click("And1");
  // No Return or Apply is sent after the toggle: changing a match key must run the search again by
  // itself.
  expect({1, 3, 4}, "3 matching issues", "and");
  click("Or1");
  expect({1, 2, 3, 4}, "4 matching issues", "or");
  // Case counts once asked for.
  click("CaseSensitive1");
  // Issue 4 drops out because its pane is all capitals. Issue 2 stays through "bar" alone.
  expect({1, 2, 3}, "3 matching issues", "or, case sensitive");
  click("CaseSensitive1");
  expect({1, 2, 3, 4}, "4 matching issues", "or, case ignored again");

  // Clear empties it.
  click("Clear");
  d = wait([](const ProbeDump &p) { return rows(p).empty() && label(p, "MatchCount") == "No matching issues"; },
           "cleared");
  EXPECT_EQ(at(d, "FirstTextArea")->get("value"), "");
}

TEST_F(TextMatch, TwoPanesByAndAndOrAndARowOpensItsIssue)
{
  open();
  // Only the second pattern: every listed issue's second pane; the
  // terminated issue that is not listed is not searched.
  search("", "alpha");
  expect({1, 4}, "2 matching issues", "second pane only");
  // OR: either pane, in the main list's order.
  search("only", "alpha");
  // The first pattern finds issue 2 and the second finds 1 and 4. The result is 1, 2, 4, not one
  // search's rows appended to the other's.
  ProbeDump d = expect({1, 2, 4}, "3 matching issues", "either area");
  EXPECT_EQ(label(d, "MatchMode"), "Match either area (OR)");
  // An issue found by both searches is listed once.
  search("foo", "foo");
  // The first pane gives 1, 3 and 4, the second gives 2 ("Foo beta") and 4. Issue 4 is the one
  // found twice.
  expect({1, 2, 3, 4}, "4 matching issues", "either area, found twice");
  // AND, from the Match menu's accelerator.
  x_.key("ctrl+b");
  // Issue 4 is the only one in both sets, which also exercises the singular footer. The
  // accelerator has to search again without Return.
  d = expect({4}, "One issue matches", "both areas");
  EXPECT_EQ(label(d, "MatchMode"), "Match both areas (AND)");
  EXPECT_EQ(at(d, "Either")->num("set"), 0);
  search("bar", "alpha");
  // "bar" is in the first pane of issues 1 to 4 and "alpha" in the second pane of 1 and 4. The AND
  // mode has outlasted the Clear done by search().
  expect({1, 4}, "2 matching issues", "both areas, two");
  search("only", "alpha");
  expect({}, "No matching issues", "both areas, none");
  x_.key("ctrl+e");
  // The patterns "only" and "alpha" are still in the fields, so switching the mode back is enough
  // to bring the three rows back.
  d = expect({1, 2, 4}, "3 matching issues", "either area again");
  EXPECT_EQ(label(d, "MatchMode"), "Match either area (OR)");

  // A row opens its issue's window.
  d = now();
  const ProbeWidget *list = nullptr;
  for (const ProbeWidget &w : d.widgets())
    if (w.name() == "XmList" && std::find(w.path.begin(), w.path.end(), "MatchList") != w.path.end())
      list = &w;
  ASSERT_NE(list, nullptr);
  // Rows count from 1 here, so with 1, 2, 4 listed, row 2 is issue 2, whose name is names_[1].
  x_.click(row_center(list, 2));
  wait([&](const ProbeDump &p) { return windows_titled(p, "Issue " + names_[1]) == 1; }, "issue 2's window");
}

TEST_F(TextMatch, EitherAreaOverAnInvertedListListsEachIssueOnce)
{
  // The main list in inverted name order through the Filter window.
  x_.click(now().all_named("Label136")[1]->center());
  x_.key("ctrl+f");
  wait([](const ProbeDump &p) {
    const ProbeWidget *f = p.named("IssueFilter");
    return f != nullptr && f->viewable();
  }, "the Filter window");
  ProbeDump d = now();
  const ProbeWidget *options = d.named("FilterOptions");
  ASSERT_NE(options, nullptr);
  x_.click(qntest::Point{static_cast<int>(options->num("x")) + 2, static_cast<int>(options->num("y")) + 2});
  x_.key("ctrl+i");
  // The toggle must be seen as set before Ok is clicked, or the filter could be applied with the
  // old order.
  wait([](const ProbeDump &p) { return p.named("InvertSortOrder")->num("set") == 1; }, "invert on");
  d = now();
  const ProbeWidget *ok = in_shell(d, "IssueFilter", "Ok");
  ASSERT_NE(ok, nullptr);
  x_.click(ok->center());
  // In inverted name order the highest listed issue, number 5, comes first. The rfind call below
  // with position 0 is a test for a prefix, as the row goes on with the title.
  const std::string last = names_[Listed - 1];
  wait([&](const ProbeDump &p) {
    const ProbeWidget *l = p.at({"MainList", "XmList"});
    std::vector<std::string> items = l != nullptr ? l->list("items") : std::vector<std::string>{};
    return items.size() == static_cast<size_t>(Listed) && items[0].rfind(last, 0) == 0;
  }, "the main list inverted");

  open();
  search("foo", "foo");
  // The same four issues as in the uninverted test, now in the reverse order of the main list. A
  // merge that assumed ascending names could lose or repeat rows here.
  expect({4, 3, 2, 1}, "4 matching issues", "either area, inverted");
  search("o", "a");
  // "o" is in the first pane of issues 1 to 4 and "a" in the second pane of 1, 2, 4 and 5. Issue 3
  // comes from the first search alone, 5 from the second alone, and the other three from both.
  expect({5, 4, 3, 2, 1}, "5 matching issues", "every listed issue, each once");
}

// ---- the report scripts' menus

// The labels of the managed children of the pulldown of that name, in
// order (a separator by its name).
std::vector<std::string> entries(const ProbeDump &d, const std::string &pulldown)
{
  // The last path element is the widget itself, so the one before it is its parent; this keeps
  // direct children and leaves out anything deeper. Widgets named "popup_..." are not menu
  // entries.
  std::vector<std::string> r;
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() >= 2 && w.path[w.path.size() - 2] == pulldown && w.num("managed") == 1 &&
        w.name().rfind("popup_", 0) != 0)
      r.push_back(w.has("label") && w.get("class") != "XmSeparator" ? w.get("label") : w.name());
  return r;
}

// The entries of a window's script menu, whichever of its pulldowns holds
// them (a switch replaces the pulldown): shell "MainWindow" or "TextMatch".
std::vector<std::string> script_entries(const ProbeDump &d, const std::string &shell)
{
  // "ReportsPulldown" can belong to either window, so the name alone does not tell whose menu it
  // is; the shell test in the loop does.
  const std::vector<std::string> pulldowns = shell == "MainWindow"
                                                 ? std::vector<std::string>{"ReportScriptsPulldown", "ReportsPulldown"}
                                                 : std::vector<std::string>{"ReportsPulldown", "reports pull down"};
  std::vector<std::string> r;
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() >= 2 && w.num("managed") == 1 && w.name().rfind("popup_", 0) != 0 &&
        std::find(pulldowns.begin(), pulldowns.end(), w.path[w.path.size() - 2]) != pulldowns.end() &&
        std::find(w.path.begin(), w.path.end(), shell) != w.path.end())
      r.push_back(w.has("label") && w.get("class") != "XmSeparator" ? w.get("label") : w.name());
  return r;
}

class ReportScripts : public TextMatch {
 protected:
  // Runs from SetUp before the servers start, so the second group and its table exist by the time
  // the program reads the groups.
  std::string reports_table() override
  {
    // A second group with a table of its own.
    write_file(rig_.group("++ISSUES++.Ops") + "/Tables/Reports", "Ops report\tops.sh\nSEPARATOR\n");
    return "# the group's report scripts\n"
           "Weekly\t/bin/weekly name,print\n"
           "SEPARATOR\n"
           "  \t Per env\t/bin/per_env  env  print\n"
           "Lonely\n"
           "Per issue\tper_issue\n"
           "\n"
           "Both\t/bin/both name env\n";
  }
};

TEST_F(ReportScripts, TheTableFillsBothMenusInFileOrder)
{
  open();
  ProbeDump d = now();
  // The comment, the blank line and "Lonely", which has no command, give no entry, and the blanks
  // before "Per env" are dropped. The star marks the lines with the print option: "Both" has name
  // and env but no print, so it has none.
  const std::vector<std::string> want = {"Weekly *", "ReportSep", "Per env *", "Per issue", "Both"};
  EXPECT_EQ(entries(d, "ReportScriptsPulldown"), want);
  std::vector<std::string> in_match = want;
  // The two menus differ just in the widget name of their separator, which entries() reports in
  // place of a label.
  in_match[1] = "MatchSep";
  EXPECT_EQ(entries(d, "ReportsPulldown"), in_match);
  EXPECT_EQ(at(d, "Reports")->num("managed"), 1);
  EXPECT_EQ(d.named("ReportScriptsCascade")->num("managed"), 1);
  EXPECT_NE(app_->err().find("Warning: No command associated with report label Lonely\nin file " + reports_path_ +
                             "\n"),
            std::string::npos)
      << app_->err();

  // An entry with nothing selected asks for a selection.
  x_.click(at(d, "Reports")->center());
  d = wait([](const ProbeDump &p) { return at(p, "Per issue") != nullptr && at(p, "Per issue")->viewable(); },
           "the dialog's Reports menu");
  x_.click(at(d, "Per issue")->center());
  // The first viewable widget with a message decides the outcome, so a different notice on screen
  // fails the wait.
  d = wait([](const ProbeDump &p) {
    for (const ProbeWidget &w : p.widgets())
      if (w.has("message") && w.viewable())
        return w.get("message") == "Please select the Issues for which you want reports generated";
    return false;
  }, "the selection notice");
}

// A group switch reads the new group's table into both menus.
TEST_F(ReportScripts, AGroupSwitchReloadsBothMenus)
{
  open();
  ProbeDump d = now();
  // Shows that the dialog's menu held the first group's five entries, so the two seen after the
  // switch must come from the reload.
  EXPECT_EQ(script_entries(d, "TextMatch").size(), 5u);
  x_.click(d.all_named("Label136")[0]->center());
  x_.click(d.at({"MenuBar", "Groups"})->center());
  d = wait([](const ProbeDump &p) { return p.viewable("Ops"); }, "the Groups menu");
  x_.click(d.named("Ops")->center());
  // Both menus and the idle state are required together, because the menus may be filled at
  // different moments of the switch.
  d = wait([](const ProbeDump &p) {
    return script_entries(p, "MainWindow") == std::vector<std::string>{"Ops report", "ReportSep"} &&
           script_entries(p, "TextMatch") == std::vector<std::string>{"Ops report", "MatchSep"} &&
           main_shell(p)->num("busy") == 0;
  }, "the Ops group's scripts");
  EXPECT_EQ(script_entries(d, "MainWindow"), (std::vector<std::string>{"Ops report", "ReportSep"}));
  EXPECT_EQ(script_entries(d, "TextMatch"), (std::vector<std::string>{"Ops report", "MatchSep"}));
  EXPECT_EQ(at(d, "Reports")->num("managed"), 1);
}

class NoReportScripts : public TextMatch {
 protected:
  // The last line is neither the word SEPARATOR nor a label with a command, so the table has text
  // but offers no entry.
  std::string reports_table() override { return "# nothing offered\n\nSEPARATOR_NOT\n"; }
};

TEST_F(NoReportScripts, NoEntryHidesBothCascades)
{
  ProbeDump d = now();
  EXPECT_EQ(d.named("ReportScriptsCascade")->num("managed"), 0);
  // The dialog was never opened in this test; its Reports cascade is looked up among widgets that
  // are present but not shown.
  EXPECT_EQ(at(d, "Reports")->num("managed"), 0);
}

// A long label is cut, a line of 10,000 characters left out, and the table
// holds 64 entries at most.
class ManyReportScripts : public TextMatch {
 protected:
  std::string reports_table() override
  {
    std::string t = std::string(200, 'L') + "\tcmd print\n" + "Huge\t" + std::string(10000, 'c') + "\n";
    for (int i = 1; i <= 70; i++)
      t += "R" + std::to_string(i) + "\tcmd" + std::to_string(i) + "\n";
    return t;
  }
};

TEST_F(ManyReportScripts, CutLabelsNoHugeLinesAndSixtyFourEntries)
{
  ProbeDump d = now();
  std::vector<std::string> want = {std::string(79, 'L')};
  for (int i = 1; i <= 63; i++)
    want.push_back("R" + std::to_string(i));
  EXPECT_EQ(script_entries(d, "MainWindow"), want);
  EXPECT_EQ(script_entries(d, "TextMatch"), want);
  const std::string err = app_->err();
  EXPECT_NE(err.find("the report label in line 1 of " + reports_path_ + " is cut to 79 characters"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("a line longer than 4096 characters in line 2 of " + reports_path_), std::string::npos) << err;
  EXPECT_NE(err.find("more than 64 report scripts in " + reports_path_ + ": line 66 and those after it"),
            std::string::npos)
      << err;
}

class MissingReportScripts : public TextMatch {
 protected:
  std::string reports_table() override { return "<missing>"; }
};

TEST_F(MissingReportScripts, AMissingTableIsANotice)
{
  const std::string message = "Error on open of report file " + reports_path_ + ".";
  ProbeDump d = wait([&](const ProbeDump &p) {
    const ProbeWidget *ok = p.at({"Notice", "OK"});
    if (ok == nullptr || !ok->viewable())
      return false;
    for (const ProbeWidget &w : p.widgets())
      if (w.has("message") && w.viewable())
        return w.get("message") == message;
    return false;
  }, "the notice");
  // The notice has to be answered before the main window is expected, which is why this wait
  // stands here and not in SetUp.
  x_.click(d.at({"Notice", "OK"})->center());
  d = wait([](const ProbeDump &p) {
    const ProbeWidget *l = p.at({"MainList", "XmList"});
    const ProbeWidget *cascade = p.named("ReportScriptsCascade");
    return main_window_up(p) && l != nullptr && l->list("items").size() == static_cast<size_t>(Listed) &&
           cascade != nullptr && cascade->num("managed") == 0;
  }, "the main window without script reports");
  EXPECT_EQ(d.named("ReportScriptsCascade")->num("managed"), 0);
  EXPECT_NE(app_->err().find(message + "\n"), std::string::npos) << app_->err();
}

// ---- the merge, in process

match_list_t **list_of(const std::vector<std::string> &names)
{
  // The extra zeroed slot is the null pointer that ends the list. Names and texts are separate
  // heap copies because the list functions under test free them.
  auto **l = static_cast<match_list_t **>(calloc(names.size() + 1, sizeof(match_list_t *)));
  for (size_t i = 0; i < names.size(); i++) {
    l[i] = static_cast<match_list_t *>(calloc(1, sizeof(match_list_t)));
    l[i]->name = strdup(names[i].c_str());
    l[i]->text = strdup(("title " + names[i]).c_str());
  }
  return l;
}

std::vector<std::string> names_in(match_list_t **l)
{
  std::vector<std::string> r;
  // A null list and a list with nothing but its end marker both give an empty result, so the tests
  // accept either form for no matches.
  for (int i = 0; l != nullptr && l[i] != nullptr; i++)
    r.push_back(std::string(l[i]->name) + "|" + l[i]->text);
  return r;
}

TEST(TextMatchMerge, EachIssueOnceInInputOrderWhateverTheOrder)
{
  // The order of the result must come from input and not from the two lists. In the third case,
  // "c", "a" against the input "b", "d", "a", "c" gives "a", "c"; in the last, two lists in
  // opposite orders still give each name once.
  struct {
    std::vector<std::string> input, one, two, want;
  } cases[] = {
      {{"a", "b", "c", "d"}, {"a", "c"}, {"b", "c"}, {"a", "b", "c"}},
      {{"d", "c", "b", "a"}, {"d", "c", "a"}, {"c", "b", "a"}, {"d", "c", "b", "a"}},
      {{"b", "d", "a", "c"}, {"c", "a"}, {}, {"a", "c"}},
      {{"b", "a"}, {}, {}, {}},
      {{"x", "y"}, {"x", "y"}, {"y", "x"}, {"x", "y"}},
  };
  for (auto &c : cases) {
    match_list_t **input = list_of(c.input);
    match_list_t **one = list_of(c.one);
    match_list_t **two = list_of(c.two);
    // The output starts with an old entry, which must be gone afterwards: the merge replaces the
    // list and does not append to it.
    match_list_t **out = list_of({"old"});
    merge_and_free_lists(&one, &two, &out, input);
    EXPECT_EQ(one, nullptr);
    EXPECT_EQ(two, nullptr);
    std::vector<std::string> want;
    for (const std::string &n : c.want)
      want.push_back(n + "|title " + n);
    EXPECT_EQ(names_in(out), want);
    free_and_null_match_list(&out);
    EXPECT_EQ(out, nullptr);
    // The merge consumes one and two but leaves input to its caller. The result was freed
    // separately just before, so it must not share entries with input.
    free_match_list(input);
  }
}

} // namespace
