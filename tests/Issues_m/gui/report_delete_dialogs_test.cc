// The Delete dialogs of the report designer in the real Issues program,
// against the real login manager, central server, server_kid and
// issues_kid, under mwm: File > Delete in the Filter, Format and
// Definition windows, the question for an entry still referred to, the
// definitions files read back on the server host, and the windows' menus
// and lists and the main window's report menus after each deletion.
#include "issues_gui_rig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "issue_sections.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "read_only_file.h"

namespace {

using namespace issuesgui;
using qntest::read_file;
using qntest::TempDir;
using qntest::write_file;

// filter() and definition() spell the group's name out in their text, so a change here has to be
// made there as well.
const char Group[] = "++ISSUES++";
const char Attributes[] = "TEXT_FIELD\tTitle\t80\n"
                          "STATE\tState\tNew,Open,Closed\n"
                          "ONE_OF_MANY\tPriority\tLow,Medium,High\n";
const long Base = 1700000000;

// This block and those below are whole sets of lines, and the tests get the expected file after a
// deletion by leaving one block out. The separators are real tabs, while the delimiter's value is
// the two characters backslash and t.
const char Tabbed[] = "*.*.REPORT_FORMAT_LABEL:\tTabbed\n"
                      "*.*.report_format.Tabbed:\tReport.Format:\tFile\n"
                      "*.*.report_format.Tabbed:\tReport.Field_delim:\t\\t\n";
const char Comma[] = "*.*.REPORT_FORMAT_LABEL:\tComma\n"
                     "*.*.report_format.Comma:\tReport.Format:\tFile\n"
                     "*.*.report_format.Comma:\tReport.Field_delim:\t,\n";

// Four lines for one filter: its label, then three that begin with its key. For "Hot" the key is
// "*.++ISSUES++.report_filter.Hot:" and a tab.
std::string filter(const std::string &name)
{
  const std::string key = "*.++ISSUES++.report_filter." + name + ":\t";
  return "*.++ISSUES++.REPORT_FILTER_LABEL:\t" + name + "\n" + key + "ReportOrder.-- Issue --:\t-1\n" + key +
         "ReportOrder.Title:\t0\n" + key + "Title:\t0\t*\n";
}

std::string definition(const std::string &name, const std::string &format, const std::string &filter_name)
{
  const std::string key = "*.++ISSUES++.report_definition." + name + ":\t";
  return "*.++ISSUES++.REPORT_DEFINITION_LABEL:\t" + name + "\n" + key + "Report.Report_title:\t" + name +
         " report\n" + key + "Report.Report_description:\t\n" + key + "Report.Format:\t" + format + "\t1\n" + key +
         "Report.FormatLocale:\t1\n" + key + "Report.Filter:\t" + filter_name + "\t1\n" + key +
         "Report.FilterLocale:\t1\n";
}

// The windows share widget names such as MenuBar, EsRow and message_text, so lookups take one of
// these predicates to say which window is meant. A widget belongs to the window when the form's
// name stands anywhere in its path.
bool in_mod(const ProbeWidget &w)
{
  return std::find(w.path.begin(), w.path.end(), "ReportMod") != w.path.end();
}
bool in_format(const ProbeWidget &w)
{
  return std::find(w.path.begin(), w.path.end(), "ReportFormatForm") != w.path.end();
}

bool in_filter(const ProbeWidget &w)
{
  return std::find(w.path.begin(), w.path.end(), "ReportFilterForm") != w.path.end();
}
bool in_define(const ProbeWidget &w)
{
  return std::find(w.path.begin(), w.path.end(), "ReportDefineForm") != w.path.end();
}

// The shown widget of the path's tail in one window.
const ProbeWidget *shown_in(const ProbeDump &d, bool (*window)(const ProbeWidget &),
                            const std::vector<std::string> &tail)
{
  // The tail is compared from its end, so {"EsRow", "Delete"} fits a path that ends in those two
  // names. The size test comes first because std::equal would otherwise run past the front of a
  // shorter path.
  for (const ProbeWidget &w : d.widgets())
    if (window(w) && w.viewable() && w.path.size() >= tail.size() &&
        std::equal(tail.rbegin(), tail.rend(), w.path.rbegin()))
      return &w;
  return nullptr;
}

bool filter_shown(const ProbeDump &d)
{
  const ProbeWidget *f = d.named("ReportFilterForm");
  return f != nullptr && f->viewable();
}

std::vector<std::string> list_items(const ProbeDump &d, const char *list)
{
  const ProbeWidget *l = shown_in(d, in_filter, {list});
  return l != nullptr ? l->list("items") : std::vector<std::string>{"(no list)"};
}

// "(none)" keeps a footer that is missing or hidden apart from one that shows an empty text, which
// the last test expects after Cancel.
std::string label_of(const ProbeDump &d, bool (*window)(const ProbeWidget &), const char *name)
{
  const ProbeWidget *w = shown_in(d, window, {name});
  return w != nullptr ? w->get("label") : "(none)";
}

// A test writes the definitions files, calls start() and up(), and then drives the windows by
// clicks. The steps wait on dumps of the widget tree before they click, because the program runs
// in its own process and answers in its own time.
class IssuesReportDelete : public ::testing::Test {
 protected:
  void SetUp() override
  {
    rig_.u.use_here(rig_.universe);
    ASSERT_EQ(qn_dir_prep(), 0);
    const std::string dir = rig_.group(Group);
    write_file(dir + "/Tables/Attributes", Attributes);
    write_file(rig_.group("++ISSUES++.foo") + "/Tables/Attributes", Attributes);
    for (int n = 1; n <= 3; n++) {
      char name[QN_ISSUENAME_SIZE];
      make_issuename_string(name, n, Group);
      names_.push_back(name);
      std::string info = issue_info(n, false, Base);
      write_file(dir + "/Info/" + name, info);
      write_file(dir + "/Latest/" + name + ".1", "the problem\n");
      write_file(dir + "/Latest/" + name + ".2", "");
    }
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_TRUE(rig_.start_lm());
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    ASSERT_TRUE(x_.ok()) << x_.error();
    // Built from rig_.env after the servers are up. QUARN_USER is set to the same value as USER,
    // and personal_ takes its file name from that value too, so the three agree on whose personal
    // file is meant.
    env_ = issues_env(rig_.env, home_.path());
    env_.set("QUARN_USER", env_.get("USER"));
    personal_ = rig_.universe + "/Report_definitions/definitions." + env_.get("USER");
    database_ = rig_.universe + "/Report_definitions/Database";
  }

  void TearDown() override
  {
    if (HasFailure() && x_.ok())
      x_.screenshot(::testing::UnitTest::GetInstance()->current_test_info()->name());
    unlink(("/tmp/.QUARN.SHELF." + env_.get("USER")).c_str());
  }

  // Moves the window of that form to the root position, off the others'
  // controls.
  void move_aside(GuiApp &app, const char *form, int to_x, int to_y)
  {
    // A move takes three waits: the form must show, then its position must lie near the target,
    // then two dumps running must agree. For move_filter_aside() that is x 580 to 620 and y 0 to
    // 60. A click aimed at an earlier position would miss.
    ProbeDump d = wait(app, [&](const ProbeDump &p) { return p.named(form) != nullptr && p.named(form)->viewable(); },
                       form);
    const ProbeWidget *shell = d.parent(d.named(form));
    ASSERT_NE(shell, nullptr);
    x_.move_window(std::stoul(shell->get("win"), nullptr, 16), to_x, to_y);
    // The form lies inside the window manager's frame, a little right of
    // and below the position asked for.
    wait(app, [&](const ProbeDump &p) {
      const long fx = p.named(form)->num("x"), fy = p.named(form)->num("y");
      return fx >= to_x && fx <= to_x + 40 && fy >= to_y && fy <= to_y + 60;
    }, std::string(form) + " aside");
    wait(app, steady_at([&](const ProbeDump &p) { return p.named(form); }), std::string(form) + " still");
  }
  void move_filter_aside(GuiApp &app) { move_aside(app, "ReportFilterForm", 580, 0); }

  std::unique_ptr<GuiApp> start()
  {
    // The program gets env_ as it stands now, so a test that needs another variable sets it before
    // this call.
    std::vector<std::string> args = {bin("Issues"), "-universe", rig_.universe, "-debug"};
    auto app = std::make_unique<GuiApp>(x_, args, env_, home_.path());
    EXPECT_TRUE(app->start());
    return app;
  }

  ProbeDump wait(GuiApp &app, const std::function<bool(const ProbeDump &)> &until, const std::string &what,
                 int ms = 60000)
  {
    // The condition is not run again after the wait, so it may keep state, as those from steady()
    // do. A timeout is a recorded failure that lets the test go on with the dump returned.
    ProbeDump d;
    EXPECT_TRUE(app.wait_for(until, &d, ms)) << what << "\n" << app.err() << "\n" << d.text();
    return d;
  }

  ProbeDump up(GuiApp &app)
  {
    return wait(app, [](const ProbeDump &p) {
      const ProbeWidget *l = p.at({"MainList", "XmList"});
      return main_window_up(p) && l != nullptr && l->list("items").size() == 3;
    }, "the main window");
  }

  static std::function<bool(const ProbeDump &)> steady(const std::vector<std::string> &tail)
  {
    // The last position is behind a shared pointer because std::function may copy the lambda, and
    // the copies must share it. It starts empty, so the first sighting cannot hold: positions
    // 10,20 then 10,40 then 10,40 give false, false, true. Without this, a menu still being placed
    // could be clicked where it no longer is.
    auto last = std::make_shared<std::string>();
    return [tail, last](const ProbeDump &p) {
      const ProbeWidget *w = shown_at(p, tail);
      if (w == nullptr)
        return false;
      const std::string at = w->get("x") + "," + w->get("y");
      const bool still = at == *last;
      *last = at;
      return still;
    };
  }

  // Presses the menu bar's button and then the entry of its pulldown.
  void menu(GuiApp &app, const std::vector<std::string> &bar, const std::vector<std::string> &item)
  {
    // The second wait also covers the time the pulldown takes to appear. The entry is looked up
    // again in the dump just returned, since its position belongs to that dump.
    ProbeDump d = wait(app, steady(bar), "the menu bar button");
    x_.click(shown_at(d, bar)->center());
    d = wait(app, steady(item), "the menu entry " + item.back());
    const ProbeWidget *w = shown_at(d, item);
    ASSERT_NE(w, nullptr) << item.back();
    x_.click(w->center());
  }

  // A condition that holds once the widget found shows and stands still.
  static std::function<bool(const ProbeDump &)> steady_at(
      const std::function<const ProbeWidget *(const ProbeDump &)> &find)
  {
    // Works like steady(), but with a finder of the caller's choice. Visibility is tested here
    // because the finder may return a hidden widget, as p.named(form) in move_aside() can.
    auto last = std::make_shared<std::string>();
    return [find, last](const ProbeDump &p) {
      const ProbeWidget *w = find(p);
      if (w == nullptr || !w->viewable())
        return false;
      const std::string at = w->get("x") + "," + w->get("y");
      const bool still = at == *last;
      *last = at;
      return still;
    };
  }

  // Clicks the widget of the window once it stands still.
  void click(GuiApp &app, bool (*window)(const ProbeWidget &), const std::vector<std::string> &tail)
  {
    ProbeDump d = wait(app, steady_at([&](const ProbeDump &p) { return shown_in(p, window, tail); }), tail.back());
    const ProbeWidget *w = shown_in(d, window, tail);
    ASSERT_NE(w, nullptr) << tail.back();
    x_.click(w->center());
  }

  // A pulldown entry of one of the windows' menu bars.
  void menu_in(GuiApp &app, bool (*window)(const ProbeWidget &), const std::string &cascade,
               const std::vector<std::string> &item)
  {
    click(app, window, {"MenuBar", cascade});
    click(app, window, item);
  }

  // Reports → Create/Modify...: the Definition window up.
  void open_definition(GuiApp &app)
  {
    // The form can show while the main shell is still marked busy, so both are waited for before
    // the next click.
    menu(app, {"MenuBar", "Reports"}, {"Create/Modify..."});
    wait(app, [](const ProbeDump &p) {
      const ProbeWidget *f = p.named("ReportDefineForm");
      return f != nullptr && f->viewable() && main_shell(p)->num("busy") == 0;
    }, "the Report Definition window");
  }

  ProbeDump filter_up(GuiApp &app, const std::string &title)
  {
    EXPECT_NE(x_.wait_for_title(title, 60000), 0UL) << title;
    return wait(app, [](const ProbeDump &p) { return filter_shown(p); }, "the Report Filter window");
  }

  // The notice that shows, answered by its button: its text.
  std::string answer(GuiApp &app, const char *button)
  {
    // The text is read before the click, as the box is gone afterwards. "OK" is the Yes of the
    // delete question and "Cancel" the No; the notice about a file that cannot be replaced is
    // answered with "OK".
    ProbeDump d = wait(app, steady({"Notice", button}), std::string("a notice with ") + button);
    const ProbeWidget *box = shown_at(d, {"Notice"});
    const std::string text = box != nullptr ? box->get("message") : "";
    x_.click(shown_at(d, {"Notice", button})->center());
    wait(app, [](const ProbeDump &p) { return shown_at(p, {"Notice"}) == nullptr; }, "the notice answered");
    return text;
  }

  ProbeDump footer_is(GuiApp &app, const char *name, const std::string &text)
  {
    return wait(app, [&](const ProbeDump &p) { return label_of(p, in_filter, name) == text; },
                std::string(name) + " \"" + text + "\"");
  }


  // The dialog's list, its selected row and its name field, once it shows
  // with the title.
  ProbeDump mod_up(GuiApp &app, const std::string &title)
  {
    // One dialog serves both locales and is retitled, so a visible list proves nothing when it was
    // open before. The title wait keeps a test from reading Database rows after it chose User.
    EXPECT_NE(x_.wait_for_title(title, 60000), 0UL) << title;
    return wait(app, [](const ProbeDump &p) { return shown_in(p, in_mod, {"ReportList"}) != nullptr; }, title);
  }
  // "(no dialog)" equals none of the lists the tests expect, so a dialog that closed too early
  // shows as a failure.
  static std::vector<std::string> mod_rows(const ProbeDump &d)
  {
    const ProbeWidget *l = shown_in(d, in_mod, {"ReportList"});
    return l != nullptr ? l->list("items") : std::vector<std::string>{"(no dialog)"};
  }
  // The selected row and the name field in one string, "2:Weekly" for row 2 with Weekly in the
  // field, so one wait can cover both. Rows count from 1.
  static std::string mod_state(const ProbeDump &d)
  {
    const ProbeWidget *l = shown_in(d, in_mod, {"ReportList"});
    const ProbeWidget *t = shown_in(d, in_mod, {"ReportName"});
    return (l != nullptr ? l->get("selected") : "-") + ":" + (t != nullptr ? t->get("value") : "-");
  }
  static bool mod_shown(const ProbeDump &d) { return shown_in(d, in_mod, {"ReportList"}) != nullptr; }

  // A row of the dialog's list chosen by a click.
  void mod_row(GuiApp &app, int n)
  {
    ProbeDump d = wait(app, steady_at([](const ProbeDump &p) { return shown_in(p, in_mod, {"ReportList"}); }),
                       "the dialog's list");
    x_.click(row_center(shown_in(d, in_mod, {"ReportList"}), n));
    // Waits for the selection to arrive but not for the name field; a test that depends on the
    // name waits on mod_state() as well.
    wait(app, [n](const ProbeDump &p) {
      const ProbeWidget *l = shown_in(p, in_mod, {"ReportList"});
      return l != nullptr && l->get("selected") == std::to_string(n);
    }, "row " + std::to_string(n) + " selected");
  }

  // File > Delete > the locale's entry in a window.
  void delete_menu(GuiApp &app, bool (*window)(const ProbeWidget &), const std::vector<std::string> &file,
                   const std::vector<std::string> &cascade, const std::vector<std::string> &item)
  {
    // Three levels: the File button, the Delete cascade and the locale's entry. The second and
    // third can be clicked once the one before has been posted, and click() waits for that.
    click(app, window, file);
    click(app, window, cascade);
    click(app, window, item);
  }

  // Visibility is not asked for, since the entries of a closed pulldown are not shown. A widget
  // that is not found gives -1, which fails a check for 0 as well as one for 1.
  static long sensitive_in(const ProbeDump &d, bool (*window)(const ProbeWidget &),
                           const std::vector<std::string> &tail)
  {
    for (const ProbeWidget &w : d.widgets())
      if (window(w) && w.path.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), w.path.rbegin()))
        return w.num("sensitive");
    return -1;
  }
  // An unmanaged cascade cannot show, so shown_in() would not find it; this looks by path alone
  // and tells a withdrawn entry (0) from one that does not exist (-1).
  static long managed_in(const ProbeDump &d, bool (*window)(const ProbeWidget &),
                         const std::vector<std::string> &tail)
  {
    for (const ProbeWidget &w : d.widgets())
      if (window(w) && w.path.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), w.path.rbegin()))
        return w.num("managed");
    return -1;
  }

  // The shared file, beside the user's own in personal_. After a deletion the tests read it back
  // and compare it whole.
  std::string database_;

  qntest::ServerRig rig_;
  GuiDisplay x_{GuiDisplay::WithWm};
  TempDir home_{"qnhome"};
  Env env_;
  std::vector<std::string> names_;
  std::string personal_;
};

// The Filter window's Delete: the Database and User lists in one dialog,
// the open filter preselected, an unreferred filter deleted at once, a
// referred one only after Yes (its definition keeps the reference), and
// the last Database filter taking its Open cascade and Delete entry along.
TEST_F(IssuesReportDelete, FiltersAreDeletedFromTheFilterWindow)
{
  // Daily names Hot and nothing names Warm, so Warm goes without a question and Hot brings one up.
  // The comment line at the head of the file shows that a deletion leaves other lines alone.
  const std::string daily = definition("Daily", "Tabbed", "Hot");
  write_file(database_, std::string("# shared reports\n") + Tabbed + filter("Hot") + filter("Warm") + daily);
  write_file(personal_, filter("Mine"));
  auto app = start();
  up(*app);
  open_definition(*app);
  ProbeDump d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *l = shown_in(p, in_define, {"l_filter"});
    return l != nullptr && l->list("items").size() == 3;
  }, "the filter list");
  // Database entries come first and carry " *"; the User filter has no mark.
  ASSERT_EQ(shown_in(d, in_define, {"l_filter"})->list("items"), (std::vector<std::string>{"Hot *", "Warm *", "Mine"}));
  x_.click(row_center(shown_in(d, in_define, {"l_filter"}), 1));
  wait(*app, [](const ProbeDump &p) { return shown_in(p, in_define, {"l_filter"})->get("selected") == "1"; },
       "Hot selected");
  menu_in(*app, in_define, "Edit", {"ReportDefineEditPulldown", "Filter <selected filter>..."});
  filter_up(*app, "Database Report Filter - Hot");
  move_filter_aside(*app);

  const std::vector<std::string> file = {"MenuBar", "File"};
  const std::vector<std::string> cascade = {"FilePullDown", "ReportFilterDeleteCascade"};
  delete_menu(*app, in_filter, file, cascade, {"Delete Filters", "Database..."});
  d = mod_up(*app, "Delete Database Report Filters");
  EXPECT_EQ(mod_rows(d), (std::vector<std::string>{"Hot", "Warm"}));
  // The dialog opens on the filter that the window has open. In the User list below, Hot is not
  // among the rows and the first one, Mine, is selected.
  EXPECT_EQ(mod_state(d), "1:Hot");

  SCOPED_TRACE("the same dialog for the User names");
  delete_menu(*app, in_filter, file, cascade, {"Delete Filters", "User..."});
  d = mod_up(*app, "Delete User Report Filters");
  EXPECT_EQ(mod_rows(d), std::vector<std::string>{"Mine"});
  EXPECT_EQ(mod_state(d), "1:Mine");
  // Counted over the whole dump, hidden widgets included, so 1 means the second Delete reused the
  // dialog and built no other.
  EXPECT_EQ(std::count_if(d.widgets().begin(), d.widgets().end(), [](const ProbeWidget &w) {
              return w.name() == "ReportList";
            }), 1);

  SCOPED_TRACE("a filter no definition names");
  delete_menu(*app, in_filter, file, cascade, {"Delete Filters", "Database..."});
  d = mod_up(*app, "Delete Database Report Filters");
  mod_row(*app, 2);
  // Without this wait Delete could be pressed while the field still holds Hot.
  wait(*app, [](const ProbeDump &p) { return mod_state(p) == "2:Warm"; }, "Warm in the name field");
  click(*app, in_mod, {"EsRow", "Delete"});
  d = footer_is(*app, "message_text", "Deleted Database report filter 'Warm'.");
  d = wait(*app, [](const ProbeDump &p) { return mod_rows(p) == std::vector<std::string>{"Hot"}; }, "Warm gone");
  EXPECT_EQ(mod_state(d), "1:Hot");
  EXPECT_EQ(read_file(database_), std::string("# shared reports\n") + Tabbed + filter("Hot") + daily);
  EXPECT_EQ(shown_in(d, in_define, {"l_filter"})->list("items"), (std::vector<std::string>{"Hot *", "Mine"}));
  EXPECT_EQ(entries_of(d, "ReportFormatDatabasePulldown"), std::vector<std::string>{"Hot"});

  SCOPED_TRACE("a filter a definition names, No");
  click(*app, in_mod, {"EsRow", "Delete"});
  EXPECT_EQ(answer(*app, "Cancel"), "Filter 'Hot' is referenced by other reports, delete anyways?");
  d = wait(*app, [](const ProbeDump &p) { return mod_shown(p); }, "the dialog still open");
  EXPECT_EQ(mod_rows(d), std::vector<std::string>{"Hot"});
  EXPECT_EQ(read_file(database_), std::string("# shared reports\n") + Tabbed + filter("Hot") + daily);
  // The window still has its Hot title after No; the deletion below changes it to plain "Report
  // Filter".
  EXPECT_NE(x_.wait_for_title("Database Report Filter - Hot", 1000), 0UL);

  SCOPED_TRACE("Yes: the last Database filter");
  click(*app, in_mod, {"EsRow", "Delete"});
  EXPECT_EQ(answer(*app, "OK"), "Filter 'Hot' is referenced by other reports, delete anyways?");
  d = footer_is(*app, "message_text", "Deleted Database report filter 'Hot'.");
  d = wait(*app, [](const ProbeDump &p) { return !mod_shown(p); }, "the dialog closed");
  EXPECT_EQ(read_file(database_), std::string("# shared reports\n") + Tabbed + daily);
  EXPECT_NE(x_.wait_for_title("Report Filter", 20000), 0UL);
  // Both locales are checked, so that an update which withdrew or greyed the User side as well
  // would be noticed: Mine is still there and must stay within reach.
  EXPECT_EQ(managed_in(d, in_filter, {"ReportFormatDatabaseCascade"}), 0);
  EXPECT_EQ(managed_in(d, in_filter, {"ReportFormatPersonalCascade"}), 1);
  EXPECT_EQ(sensitive_in(d, in_filter, {"Delete Filters", "Database..."}), 0);
  EXPECT_EQ(sensitive_in(d, in_filter, {"Delete Filters", "User..."}), 1);
  EXPECT_EQ(sensitive_in(d, in_filter, {"apply", "Save"}), 0);
  EXPECT_EQ(shown_in(d, in_define, {"l_filter"})->list("items"), std::vector<std::string>{"Mine"});
  app->stop();
}

// ReportPersonalPulldown occurs in the main window as well as in the Definition window, and this
// predicate picks the main one's.
bool in_main(const ProbeWidget &w)
{
  return std::find(w.path.begin(), w.path.end(), "MainWindow") != w.path.end();
}

// The managed entries of a pulldown of one window.
std::vector<std::string> entries_in(const ProbeDump &d, bool (*window)(const ProbeWidget &), const std::string &pulldown)
{
  // Takes the direct children of the pulldown, by the second last name of the path; the size test
  // keeps that index in range. Managed stands in for visible, as the pulldown is closed when the
  // tests ask.
  std::vector<std::string> out;
  for (const ProbeWidget &w : d.widgets())
    if (window(w) && w.path.size() >= 2 && w.path[w.path.size() - 2] == pulldown && w.num("managed") == 1)
      out.push_back(w.get("label"));
  return out;
}

std::string define_title(const ProbeDump &d)
{
  // The title belongs to the shell, the form's parent; it carries the open definition's name and
  // loses it on deletion.
  const ProbeWidget *form = d.named("ReportDefineForm");
  const ProbeWidget *shell = form != nullptr ? d.parent(form) : nullptr;
  return shell != nullptr ? shell->get("title") : "(no window)";
}

// The Definition window's Delete: a file the server cannot replace is
// reported and changes nothing; then the definition it has open goes from
// the file, its Open menu and the main window's "Run database reports",
// whose cascade greys with its only entry gone; the window keeps what it
// shows but no longer a name, so Save is off.
TEST_F(IssuesReportDelete, TheOpenDefinitionIsDeletedFromEveryMenu)
{
  // The file as it must read once Daily is gone, so it serves both to build the input and to check
  // the result.
  const std::string shared = std::string("# shared reports\n") + Tabbed + filter("Hot");
  write_file(database_, shared + definition("Daily", "Tabbed", "Hot"));
  // A personal definition of the same name stays where it is.
  const std::string personal = definition("Mine", "Tabbed", "Hot") + definition("Daily", "Tabbed", "Hot");
  write_file(personal_, personal);
  auto app = start();
  ProbeDump d = up(*app);
  EXPECT_EQ(entries_of(d, "ReportGlobalPulldown"), std::vector<std::string>{"Daily"});
  open_definition(*app);
  click(*app, in_define, {"MenuBar", "File"});
  click(*app, in_define, {"ReportDefineFilePulldown", "Open"});
  click(*app, in_define, {"ReportDatabaseCascade"});
  d = wait(*app, steady_at([](const ProbeDump &p) { return entry_labelled(p, "ReportDatabasePulldown", "Daily"); }),
           "Open > Database > Daily");
  x_.click(entry_labelled(d, "ReportDatabasePulldown", "Daily")->center());
  // The title alone is not enough: the fields may be filled after it changes, and a later check
  // relies on "Daily report" being there.
  d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *t = shown_in(p, in_define, {"ReportTitle"});
    return define_title(p) == "Database Report Definition - Daily" && t != nullptr && t->get("value") == "Daily report";
  }, "Daily open");

  delete_menu(*app, in_define, {"MenuBar", "File"}, {"ReportDefineFilePulldown", "ReportDefinitionDeleteCascade"},
              {"Delete Definitions", "Database..."});
  d = mod_up(*app, "Delete Database Report Definitions");
  EXPECT_EQ(mod_rows(d), std::vector<std::string>{"Daily"});
  EXPECT_EQ(mod_state(d), "1:Daily");

  SCOPED_TRACE("the file cannot be replaced on the server");
  {
    // Kept to this block, which must end before the second Delete since that one has to succeed.
    // An account that can write the file regardless, as root can, cannot stage the failure, and
    // the test is skipped.
    qntest::ReadOnly locked(database_);
    if (!locked.ok())
      GTEST_SKIP() << "this account cannot make a file unwritable";
    click(*app, in_mod, {"EsRow", "Delete"});
    const std::string told = answer(*app, "OK");
    EXPECT_NE(told.find("Report_definitions/Database"), std::string::npos) << told;
    d = wait(*app, [](const ProbeDump &p) {
      return label_of(p, in_define, "message_text") == "Failed to delete Database report definition 'Daily'!";
    }, "the failure in the footer");
    EXPECT_EQ(mod_rows(d), std::vector<std::string>{"Daily"});
    EXPECT_EQ(define_title(d), "Database Report Definition - Daily");
    EXPECT_EQ(entries_of(d, "ReportGlobalPulldown"), std::vector<std::string>{"Daily"});
    EXPECT_EQ(entries_in(d, in_define, "ReportDatabasePulldown"), std::vector<std::string>{"Daily"});
  }
  EXPECT_EQ(read_file(database_), shared + definition("Daily", "Tabbed", "Hot"));

  SCOPED_TRACE("deleted");
  // The failure left the dialog open with Daily in its list, so the same button is pressed again
  // with no new choice.
  click(*app, in_mod, {"EsRow", "Delete"});
  d = wait(*app, [](const ProbeDump &p) {
    return label_of(p, in_define, "message_text") == "Deleted Database report definition 'Daily'." && !mod_shown(p);
  }, "Daily deleted, the dialog closed");
  EXPECT_EQ(read_file(database_), shared);
  EXPECT_EQ(define_title(d), "Report Definition");
  EXPECT_EQ(shown_in(d, in_define, {"ReportTitle"})->get("value"), "Daily report");
  EXPECT_EQ(sensitive_in(d, in_define, {"EsRow", "Save"}), 0);
  EXPECT_EQ(sensitive_in(d, in_define, {"ReportDefineFilePulldown", "Save"}), 0);
  // In the Definition window the empty Open cascade is unmanaged, while in the main window
  // ReportGlobalCascade is greyed; hence managed_in() here and sensitive_in() there.
  // ReportDefinitionDeleteCascade stays on because the User list still has entries.
  EXPECT_EQ(managed_in(d, in_define, {"ReportDatabaseCascade"}), 0);
  EXPECT_EQ(managed_in(d, in_define, {"ReportPersonalCascade"}), 1);
  EXPECT_EQ(sensitive_in(d, in_define, {"Delete Definitions", "Database..."}), 0);
  EXPECT_EQ(sensitive_in(d, in_define, {"Delete Definitions", "User..."}), 1);
  EXPECT_EQ(sensitive_in(d, in_define, {"ReportDefinitionDeleteCascade"}), 1);
  EXPECT_EQ(entries_of(d, "ReportGlobalPulldown"), std::vector<std::string>{});
  EXPECT_EQ(sensitive_in(d, in_main, {"ReportGlobalCascade"}), 0);
  EXPECT_EQ(sensitive_in(d, in_main, {"ReportPersonalCascade"}), 1);
  EXPECT_EQ(read_file(personal_), personal);
  // The menus are sorted by name, though the file has Mine before Daily.
  EXPECT_EQ(entries_in(d, in_main, "ReportPersonalPulldown"), (std::vector<std::string>{"Daily", "Mine"}));
  EXPECT_EQ(entries_in(d, in_define, "ReportPersonalPulldown"), (std::vector<std::string>{"Daily", "Mine"}));
  app->stop();
}

// The Format window's Delete: a format a definition names stays on No
// (the footer says so); a file the server cannot replace is reported and
// changes nothing; Yes deletes the open format and the definition keeps
// its reference.
TEST_F(IssuesReportDelete, AReferencedFormatAndARefusedFile)
{
  const std::string daily = definition("Daily", "Tabbed", "Hot");
  const std::string text = std::string("# shared reports\n") + Tabbed + Comma + filter("Hot") + daily;
  write_file(database_, text);
  auto app = start();
  up(*app);
  open_definition(*app);
  ProbeDump d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *l = shown_in(p, in_define, {"l_format"});
    return l != nullptr && l->list("items").size() == 2;
  }, "the format list");
  ASSERT_EQ(shown_in(d, in_define, {"l_format"})->list("items"), (std::vector<std::string>{"Comma *", "Tabbed *"}));
  // Tabbed is written before Comma in the file but listed after it, so it is row 2.
  x_.click(row_center(shown_in(d, in_define, {"l_format"}), 2));
  wait(*app, [](const ProbeDump &p) { return shown_in(p, in_define, {"l_format"})->get("selected") == "2"; },
       "Tabbed selected");
  menu_in(*app, in_define, "Edit", {"ReportDefineEditPulldown", "Format <selected format>..."});
  EXPECT_NE(x_.wait_for_title("Database Report Format - Tabbed", 60000), 0UL);
  move_aside(*app, "ReportFormatForm", 560, 0);

  auto open_dialog = [&] {
    delete_menu(*app, in_format, {"MenuBar", "File"}, {"FilePulldown", "Delete"}, {"Delete Formats", "DeleteDatabase"});
    return mod_up(*app, "Delete Database Report Formats");
  };
  d = open_dialog();
  EXPECT_EQ(mod_rows(d), (std::vector<std::string>{"Comma", "Tabbed"}));
  // Row 2 and not row 1: the dialog starts on the open format, even when that is not the first.
  EXPECT_EQ(mod_state(d), "2:Tabbed");

  SCOPED_TRACE("No");
  click(*app, in_mod, {"EsRow", "Delete"});
  EXPECT_EQ(answer(*app, "Cancel"), "Format 'Tabbed' is referenced by other reports, delete anyways?");
  // No counts as a failed deletion, so the footer has the same wording as for a file that could
  // not be replaced. The file and the rows then show that nothing went.
  d = wait(*app, [](const ProbeDump &p) {
    return label_of(p, in_format, "message_text") == "Failed to delete Database report format 'Tabbed'!";
  }, "the refusal in the footer");
  EXPECT_EQ(read_file(database_), text);
  EXPECT_EQ(mod_rows(d), (std::vector<std::string>{"Comma", "Tabbed"}));

  SCOPED_TRACE("the file cannot be replaced on the server");
  {
    qntest::ReadOnly locked(database_);
    if (!locked.ok())
      GTEST_SKIP() << "this account cannot make a file unwritable";
    // Comma, because no definition names it: the first notice is then the one about the file and
    // not the question about references.
    mod_row(*app, 1);
    click(*app, in_mod, {"EsRow", "Delete"});
    const std::string told = answer(*app, "OK");
    EXPECT_NE(told.find("Report_definitions/Database"), std::string::npos) << told;
    d = wait(*app, [](const ProbeDump &p) {
      return label_of(p, in_format, "message_text") == "Failed to delete Database report format 'Comma'!";
    }, "the failure in the footer");
    EXPECT_EQ(mod_rows(d), (std::vector<std::string>{"Comma", "Tabbed"}));
    EXPECT_EQ(shown_in(d, in_define, {"l_format"})->list("items"), (std::vector<std::string>{"Comma *", "Tabbed *"}));
    EXPECT_EQ(entries_of(d, "ReportDatabaseFormatPulldown"), (std::vector<std::string>{"Comma", "Tabbed"}));
  }
  EXPECT_EQ(read_file(database_), text);

  SCOPED_TRACE("Yes");
  // The refused Comma is still selected, so Tabbed has to be chosen again.
  mod_row(*app, 2);
  click(*app, in_mod, {"EsRow", "Delete"});
  EXPECT_EQ(answer(*app, "OK"), "Format 'Tabbed' is referenced by other reports, delete anyways?");
  d = wait(*app, [](const ProbeDump &p) {
    return label_of(p, in_format, "message_text") == "Deleted Database report format 'Tabbed'." &&
           mod_rows(p) == std::vector<std::string>{"Comma"};
  }, "Tabbed deleted");
  EXPECT_EQ(read_file(database_), std::string("# shared reports\n") + Comma + filter("Hot") + daily);
  EXPECT_NE(x_.wait_for_title("Report Format", 20000), 0UL);
  EXPECT_EQ(mod_state(d), "1:Comma");
  EXPECT_EQ(shown_in(d, in_define, {"l_format"})->list("items"), std::vector<std::string>{"Comma *"});
  EXPECT_EQ(entries_of(d, "ReportDatabaseFormatPulldown"), std::vector<std::string>{"Comma"});
  // Comma is still there, so the Delete entry stays on; in the tests above it is the loss of the
  // last entry that greys it.
  EXPECT_EQ(sensitive_in(d, in_format, {"Delete Formats", "DeleteDatabase"}), 1);
  app->stop();
}

// The text of the shown help window; "(none)" while none shows.
std::string help_text(const ProbeDump &d)
{
  // A help window's text is found by its form: the widget named "text" must have a longer path
  // that begins with the whole path of a shown HelpForm. Another "text" elsewhere in the program
  // is thus passed over.
  for (const ProbeWidget *form : d.all_named("HelpForm"))
    if (form->viewable())
      for (const ProbeWidget &w : d.widgets())
        if (w.name() == "text" && w.path.size() > form->path.size() &&
            std::equal(form->path.begin(), form->path.end(), w.path.begin()))
          return w.get("value");
  return "(none)";
}

// Help shows the dialog's own help and leaves it open; the window
// manager's close and Cancel each put the dialog down and delete nothing;
// opened again it is the same dialog with the same list.
TEST_F(IssuesReportDelete, HelpCancelAndTheWindowManagersCloseDeleteNothing)
{
  // This test's own help directory, named in env_ before start() passes it on. The variable gets a
  // trailing slash, and the file lies one level down in help/. Being declared before app, the
  // directory also outlives the program.
  TempDir help{"qnrpthelp"};
  write_file(help.path() + "/help/Report_define_mod.help", "Deleting report definitions.\n");
  env_.set("QUARN_HELP_DIR", help.path() + "/");
  const std::string text =
      std::string("# shared reports\n") + Tabbed + filter("Hot") + definition("Daily", "Tabbed", "Hot") +
      definition("Weekly", "Tabbed", "Hot");
  write_file(database_, text);
  auto app = start();
  ProbeDump d = up(*app);
  EXPECT_EQ(entries_of(d, "ReportGlobalPulldown"), (std::vector<std::string>{"Daily", "Weekly"}));
  open_definition(*app);
  const std::vector<std::string> file = {"MenuBar", "File"};
  const std::vector<std::string> cascade = {"ReportDefineFilePulldown", "ReportDefinitionDeleteCascade"};
  const std::vector<std::string> database = {"Delete Definitions", "Database..."};
  delete_menu(*app, in_define, file, cascade, database);
  d = mod_up(*app, "Delete Database Report Definitions");
  EXPECT_EQ(mod_rows(d), (std::vector<std::string>{"Daily", "Weekly"}));

  SCOPED_TRACE("Help");
  click(*app, in_mod, {"EsRow", "Help"});
  d = wait(*app, [](const ProbeDump &p) { return help_text(p) != "(none)"; }, "the help window");
  EXPECT_EQ(help_text(d), "Deleting report definitions.\n");
  EXPECT_TRUE(mod_shown(d));
  for (const ProbeWidget *form : d.all_named("HelpForm"))
    x_.wm_close(std::stoul(d.parent(form)->get("win"), nullptr, 16));
  wait(*app, [](const ProbeDump &p) { return p.all_named("HelpForm").empty(); }, "the help window closed");

  SCOPED_TRACE("the window manager's close");
  // Weekly is chosen first so that a close which acted on the selection would be noticed: the file
  // and both menus must still hold it.
  mod_row(*app, 2);
  d = wait(*app, [](const ProbeDump &p) { return mod_state(p) == "2:Weekly"; }, "Weekly in the name field");
  const ProbeWidget *form = shown_in(d, in_mod, {"MainForm"});
  ASSERT_NE(form, nullptr);
  x_.wm_close(std::stoul(d.parent(form)->get("win"), nullptr, 16));
  d = wait(*app, [](const ProbeDump &p) { return !mod_shown(p); }, "the dialog closed");
  EXPECT_EQ(read_file(database_), text);
  EXPECT_EQ(entries_of(d, "ReportGlobalPulldown"), (std::vector<std::string>{"Daily", "Weekly"}));
  EXPECT_EQ(entries_in(d, in_define, "ReportDatabasePulldown"), (std::vector<std::string>{"Daily", "Weekly"}));

  SCOPED_TRACE("Cancel");
  delete_menu(*app, in_define, file, cascade, database);
  d = mod_up(*app, "Delete Database Report Definitions");
  EXPECT_EQ(mod_rows(d), (std::vector<std::string>{"Daily", "Weekly"}));
  EXPECT_EQ(std::count_if(d.widgets().begin(), d.widgets().end(), [](const ProbeWidget &w) {
              return w.name() == "ReportList";
            }), 1);
  mod_row(*app, 1);
  click(*app, in_mod, {"EsRow", "Cancel"});
  d = wait(*app, [](const ProbeDump &p) { return !mod_shown(p); }, "the dialog closed");
  EXPECT_EQ(read_file(database_), text);
  EXPECT_EQ(entries_of(d, "ReportGlobalPulldown"), (std::vector<std::string>{"Daily", "Weekly"}));
  EXPECT_EQ(entries_in(d, in_define, "ReportDatabasePulldown"), (std::vector<std::string>{"Daily", "Weekly"}));
  // A shown but empty footer: neither a "Deleted" nor a "Failed" text was left by the two ways of
  // closing.
  EXPECT_EQ(label_of(d, in_define, "message_text"), "");
  app->stop();
}

} // namespace
