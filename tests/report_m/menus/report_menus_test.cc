// The report menus and the preview of saved definitions, in a window of the
// test's own under Xvfb and mwm: menus filled from the definitions files of
// the real central server, entries chosen by real clicks, notices answered
// by clicks, reports written over the items the server gave.
#include <gtest/gtest.h>

#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/ToggleB.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "busy_cursor.h"
#include "gui_hooks.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "report_client_rig.h"
#include "report_engine.h"
#include "report_menus.h"
#include "report_preview.h"
#include "report_host.h"
#include "report_run.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"

namespace {

// What the Issues program hands the report designer.
file_summary_t **Summary = nullptr;
int Summary_num = 0;
attr_desc_t **Attr = nullptr;
int Attr_num = 0;

// Arguments of the designer's refresh calls, in order; a test clears the list first, so that an
// expected {1} means exactly one refresh, asked for with 1.
std::vector<int> Refreshes;
std::vector<int> Busy_calls;
Widget Main_shell = nullptr;

// The program's report menus; the Save dialogs add new definitions to them.
void AddReportItem(const char *) {}

// Notes the argument before filtering, so a test can count refreshes while the filter still really
// runs.
void my_do_rpt_filter(int First_time)
{
  Refreshes.push_back(First_time);
  rpt_filter(1, nullptr);
}
// The Delete dialogs take a deleted definition off the main window's
// menus, which this program has none of.
void DeleteReportItem(const char *) {}

// Records the flag and then applies it, which lets a test check both the sequence of calls, {1, 0}
// for one preview, and the state left on the main window. Main_shell must be set before anything
// can call this.
void busy(int flag)
{
  Busy_calls.push_back(flag);
  QN_FRAME_BUSY(Main_shell, flag);
}

// Handed over before the tests run, as the program's main hands its own.
const bool Hooks_installed = (set_report_host({&Summary, &Summary_num, &Attr, &Attr_num, my_do_rpt_filter,
                                               AddReportItem, DeleteReportItem}),
                              set_gui_hooks({nullptr, busy}), true);

} // namespace

using namespace qntest;

namespace {

const char G[] = "++ISSUES++";
// A second group whose name begins with the first one's, so a match on the prefix alone would mix
// the definitions of the two.
const char Other[] = "++ISSUES++Ops";
const char Personal[] = "definitions.tester";

// The choices of Priority stand in rank order. The expected report follows that order, Low,
// Medium, High, where sorting by the alphabet would put High first.
const char Attributes[] = "TEXT_FIELD\tTitle\t60\n"
                          "ONE_OF_MANY\tPriority\tLow,Medium,High\n";

// The labels come in the order Tabbed, Page, Odd, while the menu must show Odd, Page, Tabbed. The
// doubled backslashes put a backslash and a letter into the file, not a real newline or tab.
// Tabbed alone sets Report.Attr_names, and its expected report starts with a line of column names.
const char Formats[] = "*.*.REPORT_FORMAT_LABEL:\tTabbed\n"
                       "*.*.report_format.Tabbed:\tReport.Format:\tFile\n"
                       "*.*.report_format.Tabbed:\tReport.Attr_names:\t1\n"
                       "*.*.report_format.Tabbed:\tReport.Record_delim:\t\\n\n"
                       "*.*.report_format.Tabbed:\tReport.Field_delim:\t\\t\n"
                       "*.*.REPORT_FORMAT_LABEL:\tPage\n"
                       "*.*.report_format.Page:\tReport.Format:\tHTML\n"
                       "*.*.report_format.Page:\tReport.Header:\t<TABLE>\n"
                       "*.*.report_format.Page:\tReport.Footer:\t</TABLE>\n"
                       "*.*.report_format.Page:\tReport.Record_delim:\t\\n\n"
                       "*.*.REPORT_FORMAT_LABEL:\tOdd\n"
                       "*.*.report_format.Odd:\tReport.Format:\tText\n"
                       "*.*.report_format.Odd:\tReport.Record_delim:\t\\n\n";

// All orders its columns -1, 0, 1, which gives Issue, Title, Priority. Empty has no ReportOrder
// lines, so a report through it has no columns, and no REPORT_FILTER_LABEL line, so a filter menu
// doesn't list it although a definition can still name it.
const char Filters[] = "*.++ISSUES++.REPORT_FILTER_LABEL:\tAll\n"
                       "*.++ISSUES++.report_filter.All:\tReportOrder.-- Issue --:\t-1\n"
                       "*.++ISSUES++.report_filter.All:\tReportOrder.Title:\t0\n"
                       "*.++ISSUES++.report_filter.All:\tReportOrder.Priority:\t1\n"
                       "*.++ISSUES++.report_filter.All:\tReport.MatchTyping:\t0\n"
                       "*.++ISSUES++.report_filter.All:\tTitle:\t0\t*\n"
                       "*.++ISSUES++.report_filter.All:\tPriority:\t1\tLow, Medium, High, \n"
                       "*.++ISSUES++.report_filter.Empty:\tReport.MatchTyping:\t0\n"
                       "*.++ISSUES++.report_filter.Empty:\tTitle:\t0\t*\n";

// Gives the label line that puts the name in a menu, followed by the lines of the definition
// itself. Each locale is written twice, after the format or filter name and on a line of its own.
// Filter "Gone" with locale 0 gives "Report.Filter:", "Gone" and "0" between tabs; the notices
// expected below call locale 0 User and locale 1 Database.
std::string definition(const std::string &name, const std::string &format, int format_locale,
                       const std::string &filter, int filter_locale)
{
  std::string key = "*.++ISSUES++.report_definition." + name + ":\t";
  return "*.++ISSUES++.REPORT_DEFINITION_LABEL:\t" + name + "\n" + key + "Report.Report_title:\t" + name + "\n" + key +
         "Report.Format:\t" + format + "\t" + std::to_string(format_locale) + "\n" + key + "Report.FormatLocale:\t" +
         std::to_string(format_locale) + "\n" + key + "Report.Filter:\t" + filter + "\t" +
         std::to_string(filter_locale) + "\n" + key + "Report.FilterLocale:\t" + std::to_string(filter_locale) + "\n";
}

// The three issues as the Tabbed format writes them, by priority.
const char Tabbed_report[] = "Issue\tTitle\tPriority\n"
                             "I...-..2\tsecond\tLow\n"
                             "I...-..3\tthird\tMedium\n"
                             "I...-..1\tplain\tHigh\n";

// The open notice of that name (message box), or null.
const ProbeWidget *open_box(const ProbeDump &d)
{
  // More than one widget can carry the name, so the class and the visibility decide. The result
  // points into the dump and is valid only as long as that dump is.
  for (const ProbeWidget *w : d.all_named("Notice"))
    if (w->viewable() && w->get("class") == "XmMessageBox")
      return w;
  return nullptr;
}

// A child of a widget of the dump by name (children follow their parent).
const ProbeWidget *child(const ProbeDump &d, const ProbeWidget *parent, const std::string &name)
{
  // Lets a caller pass on the result of open_box() unchecked: no open notice, no child.
  if (parent == nullptr)
    return nullptr;
  // The whole path is compared, so a deeper widget of the same name is not taken for a child.
  std::vector<std::string> path = parent->path;
  path.push_back(name);
  const std::vector<ProbeWidget> &all = d.widgets();
  // The parent must be an element of this same dump, since its index comes from pointer
  // arithmetic. The scan ends at the first widget whose path is no longer than the parent's, where
  // its subtree ends: for a path of 3 names, at the next one with 3 or fewer. Starting behind this
  // parent also keeps apart notices that share one path.
  for (size_t i = static_cast<size_t>(parent - all.data()) + 1;
       i < all.size() && all[i].path.size() > parent->path.size(); i++)
    if (all[i].path == path)
      return &all[i];
  return nullptr;
}

// Waits for a file's text, written by a program in the background.
std::string wait_for_text(const std::string &path)
{
  std::string text;
  // An absent or empty file, or one whose last line is still unfinished, counts as not ready. The
  // result of the wait itself is dropped, so the caller has to check the text it gets.
  wait_until([&] {
    text = file_exists(path) ? read_file(path) : "";
    return !text.empty() && text.back() == '\n';
  });
  return text;
}

// Runs each test against its own server, display and window. A test writes definitions files,
// calls fill_menus() to turn them into entries, and may then use choose() to click one and collect
// the notices. The designer's state is global and outlives the fixture, so TearDown() has to put
// it back.
class ReportMenus : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(app.ok());
    // The group's files are written before the server starts and before use_group() fetches its
    // attributes and items.
    write_file(r.rig.group(G) + "/Tables/Attributes", Attributes);
    // The priorities are given out of order, High, Low, Medium, so the report's order 2, 3, 1 can
    // come only from sorting.
    r.write_issue(G, "I...-..1", {{"Title", "plain"}, {"Priority", "High"}});
    r.write_issue(G, "I...-..2", {{"Title", "second"}, {"Priority", "Low"}});
    r.write_issue(G, "I...-..3", {{"Title", "third"}, {"Priority", "Medium"}});
    // Called for its effect alone; the menu test later changes to this group.
    r.rig.group(Other);
    ASSERT_EQ(r.start(), "");
    r.use_group(G, true);
    ASSERT_EQ(r.num_items, 3);
    // The designer was given the addresses of these variables, so assigning them is what makes the
    // fetched items visible to it. They are the rig's own pointers, not copies, and TearDown()
    // clears them before the rig goes.
    Summary = r.items;
    Summary_num = r.num_items;
    Attr = r.attr;
    Attr_num = r.num_attr;
    work.reset(new TempDir("qnrptgui"));
    // A setting inherited from the environment would send the report to another program than the
    // browse window that the first preview case expects.
    unsetenv("QUARN_EDITOR");
    unsetenv("QUARN_BROWSER");
    setenv("TMPDIR", work->path().c_str(), 1);

    // Set before any preview can run, because busy() works on this shell.
    Main_shell = main_ = app.shell("main");
    Widget form = XtVaCreateManagedWidget("MainWindow", xmFormWidgetClass, main_, XmNwidth, 500, XmNheight, 300,
                                          nullptr);
    // Motif creates the bar unmanaged; it is managed below once both cascades are in it. The
    // pulldowns are never managed here, as their cascades post them.
    Widget bar = XmCreateMenuBar(form, const_cast<char *>("MenuBar"), nullptr, 0);
    XtVaSetValues(bar, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                  XmATTACH_FORM, nullptr);
    user_menu_ = XmCreatePulldownMenu(bar, const_cast<char *>("UserPulldown"), nullptr, 0);
    user_button_ = XtVaCreateManagedWidget("UserReports", xmCascadeButtonWidgetClass, bar, XmNsubMenuId, user_menu_,
                                           nullptr);
    QnSetLabelString(user_button_, "Run user reports");
    db_menu_ = XmCreatePulldownMenu(bar, const_cast<char *>("DatabasePulldown"), nullptr, 0);
    db_button_ = XtVaCreateManagedWidget("DatabaseReports", xmCascadeButtonWidgetClass, bar, XmNsubMenuId, db_menu_,
                                         nullptr);
    QnSetLabelString(db_button_, "Run database reports");
    XtManageChild(bar);
    QnInitWinToolbox(main_);
    ASSERT_TRUE(app.show(main_));
  }
  void TearDown() override
  {
    // The work directory still exists at this point: members are destroyed after TearDown() has
    // returned.
    delete_temp_report_files();
    Summary = nullptr;
    Attr = nullptr;
    Summary_num = Attr_num = 0;
    Rpt_Attr_desc = nullptr;
    Rpt_Num_attr = 0;
    unsetenv("TMPDIR");
    unsetenv("QUARN_EDITOR");
    unsetenv("QUARN_BROWSER");
    Report_locale = -1;
  }

  // The main window's filling of its two menus, as at start-up and after
  // a group change; the results of the personal and the Database pass.
  std::pair<int, int> fill_menus()
  {
    char *chosen = nullptr;
    // populate_rpt_menu() takes no locale argument but reads this global, so it must be set before
    // each of the two calls.
    Report_locale = RPT_LOCALE_USER;
    int user = populate_rpt_menu("Issues", user_menu_, user_button_, &chosen, "PREVIEW");
    // Copied before the second call, which gets the same pointer and may replace the string. The
    // "(null)" mark keeps a null result apart from an empty one.
    user_default_ = chosen != nullptr ? chosen : "(null)";
    Report_locale = RPT_LOCALE_DATABASE;
    int db = populate_rpt_menu("Issues", db_menu_, db_button_, &chosen, "PREVIEW");
    db_default_ = chosen != nullptr ? chosen : "(null)";
    free(chosen);
    // Back to no locale before the locales are set up; the menu test checks that it is still -1
    // afterwards.
    Report_locale = -1;
    init_report_locales();
    // A callback after the preview's own tells when the preview returned.
    for (Widget menu : {user_menu_, db_menu_}) {
      WidgetList kids = nullptr;
      int n = QnGetKids(menu, &kids);
      // Xt runs callbacks in the order they were added, so this one, added after
      // populate_rpt_menu() has filled the menu, sets the flag when the preview is already over.
      // choose() waits for it.
      for (int i = 0; i < n; i++)
        XtAddCallback(kids[i], XmNactivateCallback, [](Widget, XtPointer done, XtPointer) {
          *static_cast<bool *>(done) = true;
        }, &preview_returned_);
    }
    // As the tests expect them: 0 for a filled menu, 1 for a file without definitions of the
    // group, -1 for no file.
    return {user, db};
  }

  // The shown entries' labels, in order (separators have none).
  static std::vector<std::string> labels(Widget menu)
  {
    std::vector<std::string> out;
    WidgetList kids = nullptr;
    int n = QnGetKids(menu, &kids);
    // Push and toggle buttons are subclasses of the Motif label and pass this test; a separator is
    // not. Unmanaged entries are left out because the user doesn't see them.
    for (int i = 0; i < n; i++)
      if (XtIsManaged(kids[i]) && XmIsLabel(kids[i])) {
        char *l = QnGetLabelString(kids[i]);
        out.push_back(l);
        free(l);
      }
    return out;
  }

  static short columns(Widget menu)
  {
    // The resource is a short, and XtVaGetValues writes by the resource's own size, so the
    // variable must have that type.
    short n = 0;
    XtVaGetValues(menu, XmNnumColumns, &n, nullptr);
    return n;
  }

  // Posts the pulldown behind the cascade with a click; the dump with its
  // entries shown.
  ProbeDump post(const std::string &cascade, const std::string &pulldown, const std::string &entry)
  {
    ProbeDump d = app.dump();
    const ProbeWidget *c = d.named(cascade);
    // An ASSERT needs a function returning void, so the failure is noted here and the null is
    // handled by hand.
    EXPECT_NE(c, nullptr) << cascade;
    if (c == nullptr)
      return d;
    x.click(c->center());
    // The menu comes up some time after the click, so a new dump is taken on each round. The last
    // one is returned, and the entry's position in it is fit for a click.
    EXPECT_TRUE(app.pump([&] {
      d = app.dump();
      const ProbeWidget *e = d.at({pulldown, entry});
      return e != nullptr && e->viewable();
    })) << pulldown << " " << entry;
    return d;
  }

  void unpost(const std::string &pulldown)
  {
    EXPECT_TRUE(app.pump(
        [&] {
          // Looks before it presses, so no Escape is sent once the menu is gone. A menu that is
          // still up gets another key on the next round.
          ProbeDump d = app.dump();
          const ProbeWidget *m = d.named(pulldown);
          if (m == nullptr || !m->viewable())
            return true;
          x.key("Escape");
          return false;
        },
        5000));
  }

  // Chooses the entry with two clicks and answers each notice that shows
  // with its Continue; the notices' texts in order, once the preview is
  // over.
  std::vector<std::string> choose(const std::string &cascade, const std::string &pulldown, const std::string &entry,
                                  size_t notices)
  {
    std::vector<std::string> seen;
    ModalScript script(app);
    for (size_t i = 0; i < notices; i++)
      script.then("notice " + std::to_string(i + 1), [&] {
        // Box and button are looked up in one dump, as child() requires. A false return means that
        // the notice isn't up yet.
        ProbeDump d = app.dump();
        const ProbeWidget *ok = child(d, open_box(d), "OK");
        if (ok == nullptr || !ok->viewable())
          return false;
        // Read before the click, which takes the notice down.
        seen.push_back(open_box(d)->get("message"));
        // Answered once: the next step waits for the next notice.
        x.click(ok->center());
        // Waits until the notice has gone, or the next step could find the same one and record its
        // text twice.
        return app.pump([&] { return open_box(app.dump()) == nullptr; }, 5000);
      });
    // Cleared here so that the list holds the calls of this one choice when choose() returns.
    Busy_calls.clear();
    preview_returned_ = false;
    // Must run before the clicks: the notices come up from within the entry's own callback, which
    // doesn't return until they are answered.
    script.start();
    ProbeDump d = post(cascade, pulldown, entry);
    const ProbeWidget *e = d.at({pulldown, entry});
    if (e != nullptr)
      x.click(e->center());
    // Both are needed. The callback may have returned with an expected notice never shown, and the
    // script may be done while the preview still works.
    EXPECT_TRUE(app.pump([&] { return preview_returned_ && script.finished(); }, 30000));
    EXPECT_FALSE(script.failed());
    // Lets a late notice appear before the check that none is left.
    app.drain();
    EXPECT_EQ(open_box(app.dump()), nullptr) << "a notice is left open";
    return seen;
  }

  // The order matters: app is built from x, and members are destroyed in reverse, so the display
  // outlasts the toolkit on it.
  GuiDisplay x{GuiDisplay::WithWm};
  ToolkitApp app{x};
  ReportClientRig r;
  std::unique_ptr<TempDir> work;
  Widget main_ = nullptr, user_menu_ = nullptr, user_button_ = nullptr, db_menu_ = nullptr, db_button_ = nullptr;
  std::string user_default_, db_default_;
  // Its address is handed to the menu entries' callbacks by fill_menus(), so it has to be a member
  // and not a local of choose().
  bool preview_returned_ = false;
};

TEST_F(ReportMenus, TheMenusListTheGroupsDefinitionsSorted)
{
  // 45 shared definitions of this group and 19 personal ones, in no order,
  // and two of another group.
  std::vector<std::string> shared_names, personal_names;
  // 17 and 45 have no common factor, so the products run through all 45 remainders once: D100,
  // D117, D134, D106 and so on up to i = 44. Adding 100 gives every number three digits, which
  // makes the order of the strings that of the numbers.
  for (int i = 0; i < 45; i++)
    shared_names.push_back("D" + std::to_string((i * 17) % 45 + 100));
  // The same with 7 and 19: P10, P17, P24, P12, with numbers from 10 to 28.
  for (int i = 0; i < 19; i++)
    personal_names.push_back("P" + std::to_string((i * 7) % 19 + 10));
  std::string shared = "# shared\n", personal;
  for (const std::string &n : shared_names)
    shared += "*.++ISSUES++.REPORT_DEFINITION_LABEL:\t" + n + "\n";
  shared += "*.++ISSUES++Ops.REPORT_DEFINITION_LABEL:\tOps b\n*.++ISSUES++Ops.REPORT_DEFINITION_LABEL:\tOps a\n";
  shared += Formats;
  for (const std::string &n : personal_names)
    personal += "*.++ISSUES++.REPORT_DEFINITION_LABEL:\t" + n + "\n";
  // A filter's label in the right group, which must not turn up among the definitions.
  personal += "*.++ISSUES++.REPORT_FILTER_LABEL:\tNot a definition\n";
  r.write_defs("Database", shared);
  r.write_defs(Personal, personal);

  Refreshes.clear();
  // Both files exist and hold definitions of this group, so both passes give 0.
  EXPECT_EQ(fill_menus(), std::make_pair(0, 0));
  EXPECT_EQ(Report_locale, -1);
  EXPECT_EQ(Refreshes, std::vector<int>{1});
  std::sort(shared_names.begin(), shared_names.end());
  std::sort(personal_names.begin(), personal_names.end());
  EXPECT_EQ(labels(db_menu_), shared_names);
  EXPECT_EQ(labels(user_menu_), personal_names);
  EXPECT_EQ(GetMenuCount(db_menu_), 45);
  // 45 entries need a second column, 19 do not.
  EXPECT_EQ(columns(db_menu_), 2);
  EXPECT_EQ(columns(user_menu_), 1);
  // The default is the name asked for; without one, the first in file
  // order.
  EXPECT_EQ(db_default_, "Issues");
  EXPECT_EQ(user_default_, "Issues");
  EXPECT_TRUE(XtIsSensitive(db_button_));
  for (int locale : {RPT_LOCALE_DATABASE, RPT_LOCALE_USER}) {
    // Starts with an allocated string to show that the old value is replaced. The string that
    // comes back belongs to the caller, who frees it.
    char *chosen = qn_strdup("left over");
    Report_locale = locale;
    Widget menu = locale == RPT_LOCALE_DATABASE ? db_menu_ : user_menu_;
    // Without a cascade button to set sensitive, the menu is filled just the same.
    EXPECT_EQ(populate_rpt_menu(nullptr, menu, nullptr, &chosen, "PREVIEW"), 0);
    EXPECT_STREQ(chosen, locale == RPT_LOCALE_DATABASE ? "D100" : "P10");
    EXPECT_EQ(labels(menu), locale == RPT_LOCALE_DATABASE ? shared_names : personal_names);
    free(chosen);
  }
  Report_locale = -1;

  // As the user sees them: two columns, and one.
  const struct {
    const char *cascade, *pulldown, *first;
    size_t columns;
  } shown[] = {{"DatabaseReports", "DatabasePulldown", "D100", 2}, {"UserReports", "UserPulldown", "P10", 1}};
  for (const auto &s : shown) {
    SCOPED_TRACE(s.pulldown);
    ProbeDump d = post(s.cascade, s.pulldown, s.first);
    std::set<long> xs;
    // Entries of one column share their x, so the number of different values is the number of
    // columns. The last name but one of a path is the parent's, which picks the pulldown's direct
    // children.
    for (const ProbeWidget &w : d.widgets())
      if (w.path.size() >= 2 && w.path[w.path.size() - 2] == s.pulldown && w.viewable())
        xs.insert(w.num("x"));
    EXPECT_EQ(xs.size(), s.columns);
    // The menu must be down before the next cascade is clicked, since a posted menu holds the
    // pointer and keyboard.
    unpost(s.pulldown);
  }

  // A group change: only the new group's definitions show; a file without
  // any leaves its cascade insensitive.
  r.use_group(Other);
  Refreshes.clear();
  // The personal file has nothing for the new group, hence 1, while the Database file has its two
  // definitions, hence 0.
  EXPECT_EQ(fill_menus(), std::make_pair(1, 0));
  EXPECT_EQ(labels(db_menu_), (std::vector<std::string>{"Ops a", "Ops b"}));
  EXPECT_EQ(GetMenuCount(db_menu_), 2);
  EXPECT_EQ(columns(db_menu_), 1);
  EXPECT_EQ(labels(user_menu_), std::vector<std::string>{});
  EXPECT_FALSE(XtIsSensitive(user_button_));
  EXPECT_TRUE(XtIsSensitive(db_button_));
  EXPECT_EQ(user_default_, "Issues");
  EXPECT_EQ(Report_locale, -1);
  EXPECT_EQ(Refreshes, std::vector<int>{1});

  // No file at all: -1, insensitive.
  r.use_group(G);
  std::filesystem::remove(r.defs_path("Database"));
  EXPECT_EQ(fill_menus(), std::make_pair(0, -1));
  EXPECT_FALSE(XtIsSensitive(db_button_));
  // With no file the default is empty, unlike the case above of a file without entries, where the
  // name asked for is kept.
  EXPECT_EQ(db_default_, "");
}

// The toggle kinds mark the entry named; the entry operations count,
// find and remove by label over all of a pulldown's children.
TEST_F(ReportMenus, ToggleMenusAndEntryOperations)
{
  r.write_defs("Database", std::string(Formats) + Filters + definition("Weekly", "Tabbed", 1, "All", 1));
  Widget formats = XmCreatePulldownMenu(main_, const_cast<char *>("FormatPulldown"), nullptr, 0);
  // The parent of the other cascade is the menu bar, so this one stands beside it.
  Widget cascade = XtVaCreateManagedWidget("Formats", xmCascadeButtonWidgetClass, XtParent(user_button_),
                                           XmNsubMenuId, formats, nullptr);
  Report_locale = RPT_LOCALE_DATABASE;
  char *chosen = nullptr;
  EXPECT_EQ(populate_rpt_menu("Tabbed", formats, cascade, &chosen, "FORMAT"), 0);
  EXPECT_STREQ(chosen, "Tabbed");
  EXPECT_EQ(labels(formats), (std::vector<std::string>{"Odd", "Page", "Tabbed"}));
  WidgetList kids = nullptr;
  int n = QnGetKids(formats, &kids);
  ASSERT_EQ(n, 3);
  for (int i = 0; i < n; i++) {
    EXPECT_TRUE(XmIsToggleButton(kids[i]));
    // Tabbed is the last of the three in sorted order, index 2, and the only one set.
    EXPECT_EQ(XmToggleButtonGetState(kids[i]), i == 2) << i;
  }
  // Refilled without a name: the same entries, none set.
  EXPECT_EQ(populate_rpt_menu(nullptr, formats, cascade, nullptr, "FORMAT"), 0);
  Widget *again = nullptr;
  // The children are fetched anew, as filling the menu may have changed the list.
  EXPECT_EQ(QnGetKids(formats, &again), 3);
  for (int i = 0; i < 3; i++)
    EXPECT_FALSE(XmToggleButtonGetState(again[i])) << i;
  EXPECT_EQ(populate_rpt_menu("All", formats, cascade, &chosen, "FILTER"), 0);
  // Empty is missing because its lines include no label.
  EXPECT_EQ(labels(formats), std::vector<std::string>{"All"});
  EXPECT_TRUE(XmToggleButtonGetState(again[0]));
  EXPECT_EQ(GetMenuCount(formats), 1);
  free(chosen);
  Report_locale = -1;

  // A pulldown with a title, a separator and entries, one hidden.
  Widget menu = XmCreatePulldownMenu(main_, const_cast<char *>("Ops"), nullptr, 0);
  Widget title = XtVaCreateManagedWidget("title", xmLabelWidgetClass, menu, nullptr);
  QnSetLabelString(title, "Reports");
  XtVaCreateManagedWidget("sep", xmSeparatorWidgetClass, menu, nullptr);
  std::vector<Widget> entries;
  // With the title at 0 and the separator at 1, these get the positions 2 to 5. The label alpha
  // comes twice, to tell finding the first from removing all.
  for (const char *label : {"alpha", "beta", "alpha", "gamma"}) {
    Widget t = XtVaCreateManagedWidget(label, xmToggleButtonWidgetClass, menu, nullptr);
    QnSetLabelString(t, label);
    // The last argument is False so that setting the state calls no callbacks.
    XmToggleButtonSetState(t, True, False);
    entries.push_back(t);
  }
  // Hides gamma without destroying it: it remains a child of the menu, but lookups must not find
  // it.
  XtUnmanageChild(entries[3]);
  EXPECT_EQ(GetMenuItem(menu, "alpha"), 2);
  EXPECT_EQ(GetMenuItem(menu, "beta"), 3);
  EXPECT_EQ(GetMenuItem(menu, "Reports"), 0);
  EXPECT_EQ(GetMenuItem(menu, "gamma"), -1);
  EXPECT_EQ(GetMenuItem(menu, "delta"), -1);
  // Title, separator, alpha, beta and the second alpha: the count takes in what isn't an entry,
  // but not the hidden gamma.
  EXPECT_EQ(GetMenuCount(menu), 5);
  clear_menu_toggles(menu);
  // The list still holds gamma, so this also shows that a hidden toggle is cleared.
  for (Widget t : entries)
    EXPECT_FALSE(XmToggleButtonGetState(t));
  // Both alphas go, and the result is the count that remains: title, separator and beta.
  EXPECT_EQ(RemoveMenuItem(menu, "alpha"), 3);
  app.drain();
  EXPECT_EQ(labels(menu), (std::vector<std::string>{"Reports", "beta"}));
  // Beta moves up from 3 to 2, so a position found before a removal is not valid after it.
  EXPECT_EQ(GetMenuItem(menu, "beta"), 2);
  // Gamma was never in the count, so it stays at 3.
  EXPECT_EQ(RemoveMenuItem(menu, "gamma"), 3);
  EXPECT_EQ(RemoveMenuItem(menu, "beta"), 2);
}

// Choosing an entry previews its definition over the main list's items
// and shows the report; a missing part is named with its own locale; the
// program is never left busy.
TEST_F(ReportMenus, ChoosingAnEntryPreviewsIt)
{
  // Each definition leads to one outcome. Vanished has a label line but no lines of its own, so it
  // can be chosen and then not found. Lost filter looks for its filter under locale 0, though the
  // definition itself is in the Database file.
  r.write_defs("Database", std::string(Formats) + Filters + definition("Weekly", "Tabbed", 1, "All", 1) +
                               definition("Web page", "Page", 1, "All", 1) +
                               definition("Lost filter", "Tabbed", 1, "Gone", 0) +
                               definition("Odd kind", "Odd", 1, "All", 1) +
                               definition("No columns", "Tabbed", 1, "Empty", 1) +
                               "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tVanished\n");
  // Both are personal definitions whose format and filter have locale 1, so their parts are looked
  // up among the shared ones.
  r.write_defs(Personal, definition("My week", "Tabbed", 1, "All", 1) + definition("Mine", "Nope", 1, "All", 1));
  // A recording editor and browser: one argument a line.
  std::string editor = work->file("editor"), browser = work->file("browser");
  // The script writes its arguments to a file named after itself with .args added. A path broken
  // at a blank would show up as two lines.
  write_file(editor, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >\"$0.args\"\n");
  write_file(browser, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >\"$0.args\"\n");
  chmod(editor.c_str(), 0755);
  chmod(browser.c_str(), 0755);
  // Report files in a directory whose name holds a blank and a quote.
  std::string odd_dir = work->file("my 'reports");
  make_dirs(odd_dir);
  EXPECT_EQ(fill_menus(), std::make_pair(0, 0));

  const std::string generated = "Report generated, attempting to browse.";
  // The functions capture this test's locals by reference, which is sound because the table is
  // used up within the test. An ASSERT inside one of them leaves that function only; the loop goes
  // on.
  const struct Case {
    const char *name, *cascade, *pulldown, *entry;
    std::function<void()> arrange;
    std::vector<std::string> notices;
    std::function<void()> check;
  } cases[] = {
      {"a File report without an editor: the browse window", "DatabaseReports", "DatabasePulldown", "Weekly", [] {},
       {generated},
       [&] {
         ProbeDump d;
         // The window may come up before its text, so the wait is for a value that isn't empty.
         EXPECT_TRUE(app.pump([&] {
           d = app.dump();
           const ProbeWidget *t = d.at({"Reports", "TextSW", "Text"});
           return t != nullptr && t->viewable() && !t->get("value").empty();
         })) << d.text();
         const ProbeWidget *t = d.at({"Reports", "TextSW", "Text"});
         ASSERT_NE(t, nullptr);
         EXPECT_EQ(t->get("value"), Tabbed_report);
         // Three steps up from the text: TextSW, Reports, and then the shell that carries the
         // title.
         const ProbeWidget *shell = d.parent(d.parent(d.parent(t)));
         ASSERT_NE(shell, nullptr);
         EXPECT_EQ(shell->get("title").rfind("Browse:  " + work->path() + "/QNRPT", 0), 0u) << shell->get("title");
         // The title is the sole place where the file's full name can be read, since its ending
         // isn't known beforehand.
         std::string path = shell->get("title").substr(strlen("Browse:  "));
         EXPECT_EQ(read_file(path), Tabbed_report);
         // Its Cancel closes it.
         const ProbeWidget *cancel = d.at({"Reports", "EsRow", "Cancel"});
         ASSERT_NE(cancel, nullptr);
         x.click(cancel->center());
         // Must be gone before the next case, which expects no Reports window.
         EXPECT_TRUE(app.pump([&] { return app.dump().named("Reports") == nullptr; }));
       }},
      {"a personal File report in the editor, path and base name one argument each", "UserReports", "UserPulldown",
       "My week",
       [&] {
         setenv("QUARN_EDITOR", editor.c_str(), 1);
         setenv("TMPDIR", odd_dir.c_str(), 1);
       },
       {generated},
       [&] {
         std::string args = wait_for_text(editor + ".args");
         size_t nl = args.find('\n');
         ASSERT_NE(nl, std::string::npos) << args;
         std::string path = args.substr(0, nl);
         EXPECT_EQ(path.rfind(odd_dir + "/QNRPT", 0), 0u) << args;
         // Comparing the whole text also rules out a third argument. For a path ending in /QNRPT1
         // the second line must be QNRPT1.
         EXPECT_EQ(args, path + "\n" + path.substr(path.rfind('/') + 1) + "\n");
         EXPECT_EQ(read_file(path), Tabbed_report);
         EXPECT_EQ(app.dump().named("Reports"), nullptr);
       }},
      {"an HTML report in the web browser", "DatabaseReports", "DatabasePulldown", "Web page",
       [&] { setenv("QUARN_BROWSER", browser.c_str(), 1); }, {generated},
       [&] {
         std::string args = wait_for_text(browser + ".args");
         ASSERT_FALSE(args.empty());
         // Drops the newline that ends the last argument; if none is left in the rest, there was
         // exactly one argument.
         std::string path = args.substr(0, args.size() - 1);
         EXPECT_EQ(path.find('\n'), std::string::npos) << args;
         std::string page = read_file(path);
         EXPECT_EQ(page.rfind("<TABLE>\n", 0), 0u) << page;
         EXPECT_NE(page.find("<TD>second</TD>"), std::string::npos) << page;
       }},
      {"a filter that is gone, named with its own locale", "DatabaseReports", "DatabasePulldown", "Lost filter", [] {},
       {"Could not find User report filter definition for 'Gone'."}, [] {}},
      {"a format that is gone", "UserReports", "UserPulldown", "Mine", [] {},
       {"Could not find Database report format definition for 'Nope'."}, [] {}},
      {"a definition that is gone", "DatabaseReports", "DatabasePulldown", "Vanished", [] {},
       {"Could not find Database report definition for 'Vanished'."}, [] {}},
      {"an output kind nothing shows", "DatabaseReports", "DatabasePulldown", "Odd kind", [] {},
       {generated, "Report format 'Text' is not supported!"}, [] {}},
      {"the engine's refusal, and the file still shown", "DatabaseReports", "DatabasePulldown", "No columns", [] {},
       {"No attributes were selected to report on!"},
       [&] {
         // Waits for the widget alone, since the text is expected to stay empty and a wait for its
         // value would never end.
         EXPECT_TRUE(app.pump([&] { return app.dump().at({"Reports", "TextSW", "Text"}) != nullptr; }));
         ProbeDump d = app.dump();
         const ProbeWidget *t = d.at({"Reports", "TextSW", "Text"});
         ASSERT_NE(t, nullptr);
         EXPECT_EQ(t->get("value"), "");
         const ProbeWidget *cancel = d.at({"Reports", "EsRow", "Cancel"});
         ASSERT_NE(cancel, nullptr);
         x.click(cancel->center());
         EXPECT_TRUE(app.pump([&] { return app.dump().named("Reports") == nullptr; }));
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the case before arranged; without this the editor set for one report would also
    // take later ones.
    unsetenv("QUARN_EDITOR");
    unsetenv("QUARN_BROWSER");
    setenv("TMPDIR", work->path().c_str(), 1);
    c.arrange();
    // Keeps what the preview writes to stderr out of the test's output. The capture must be ended
    // below before the next round starts another.
    testing::internal::CaptureStderr();
    std::vector<std::string> seen = choose(c.cascade, c.pulldown, c.entry, c.notices.size());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen, c.notices);
    // Busy while it ran, and not afterwards.
    EXPECT_EQ(Busy_calls, (std::vector<int>{1, 0}));
    EXPECT_EQ(is_busy(main_), 0);
    // Comes after the preview has returned, because the browse window, editor or browser may
    // finish its part only later.
    c.check();
  }
}

} // namespace
