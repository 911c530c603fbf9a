// The Delete dialogs of the report designer in the real Issues program,
// against the real login manager, central server, server_kid and
// issues_kid, under mwm: File > Delete in the Filter, Format and
// Definition windows, the question for an entry still referred to, the
// definitions files read back on the server host, and the windows' menus
// and lists and the main window's report menus after each deletion.
#include "report_designer_rig.h"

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

using namespace rptrig;

// Each line is a tab-separated type, name and size or list of choices. SetUp writes the same text
// for both the test group and the ++ISSUES++.foo group.
const char Attributes[] = "TEXT_FIELD\tTitle\t80\n"
                          "STATE\tState\tNew,Open,Closed\n"
                          "ONE_OF_MANY\tPriority\tLow,Medium,High\n";

// A format is one label line plus two resource lines, all carrying its name, so a deletion has to
// take out the whole block. The delimiter is stored as a backslash and a letter t, not as a real
// tab, because the C++ literal escapes the backslash.
const char Tabbed[] = "*.*.REPORT_FORMAT_LABEL:\tTabbed\n"
                      "*.*.report_format.Tabbed:\tReport.Format:\tFile\n"
                      "*.*.report_format.Tabbed:\tReport.Field_delim:\t\\t\n";
// The same shape as Tabbed. The tests write it after Tabbed in the file but expect it before
// Tabbed in the lists, so row numbers follow the sorted order and not the file's.
const char Comma[] = "*.*.REPORT_FORMAT_LABEL:\tComma\n"
                     "*.*.report_format.Comma:\tReport.Format:\tFile\n"
                     "*.*.report_format.Comma:\tReport.Field_delim:\t,\n";

// Four lines for one filter: the label, then three resources under a shared key. For "Hot" the key
// is "*.++ISSUES++.report_filter.Hot:" and a tab. The tests join these same pieces to build the
// file they expect after a deletion, so the text must match what the server leaves byte for byte.
std::string filter(const std::string &name)
{
  const std::string key = "*.++ISSUES++.report_filter." + name + ":\t";
  return "*.++ISSUES++.REPORT_FILTER_LABEL:\t" + name + "\n" + key + "ReportOrder.-- Issue --:\t-1\n" + key +
         "ReportOrder.Title:\t0\n" + key + "Title:\t0\t*\n";
}

// The format and the filter are stored as plain names and nothing here checks that they exist.
// That lets a test expect a definition whose filter or format has been deleted, and it is these
// names that decide whether Delete asks its question first.
std::string definition(const std::string &name, const std::string &format, const std::string &filter_name)
{
  const std::string key = "*.++ISSUES++.report_definition." + name + ":\t";
  return "*.++ISSUES++.REPORT_DEFINITION_LABEL:\t" + name + "\n" + key + "Report.Report_title:\t" + name +
         " report\n" + key + "Report.Report_description:\t\n" + key + "Report.Format:\t" + format + "\t1\n" + key +
         "Report.FormatLocale:\t1\n" + key + "Report.Filter:\t" + filter_name + "\t1\n" + key +
         "Report.FilterLocale:\t1\n";
}

// Matches the name anywhere in the path, so it holds for the dialog's widgets at any depth. The
// window tests are plain functions because the helpers below take them as function pointers.
bool in_mod(const ProbeWidget &w)
{
  return std::find(w.path.begin(), w.path.end(), "ReportMod") != w.path.end();
}
// The Format window's counterpart, used for its menus and for its own message_text, a name the
// Definition window also has.
bool in_format(const ProbeWidget &w)
{
  return std::find(w.path.begin(), w.path.end(), "ReportFormatForm") != w.path.end();
}

// SetUp builds the universe and starts the servers but not the program. Each test first writes the
// definitions files and only then calls start(), drives the windows with clicks and compares both
// the widget dumps and the files on disk. The helpers hand back the dump that met their wait, so
// the checks after a wait look at one consistent moment.
class IssuesReportDelete : public ProgramsRig {
 protected:
  void SetUp() override
  {
    // The universe is put in use before qn_dir_prep, and the tables and issues are in place before
    // the servers start.
    rig_.u.use_here(rig_.universe);
    ASSERT_EQ(qn_dir_prep(), 0);
    const std::string dir = rig_.group(Group);
    write_file(dir + "/Tables/Attributes", Attributes);
    write_file(rig_.group("++ISSUES++.foo") + "/Tables/Attributes", Attributes);
    // Three issues, numbered 1 to 3, each with an Info file and two files under Latest, the second
    // of them empty.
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
    // A fatal failure inside start_servers would by itself only return from that function; the
    // wrapper makes SetUp stop too, and the test body is then not run.
    ASSERT_NO_FATAL_FAILURE(start_servers());
    // The personal file is named after USER in the test's environment. Neither definitions file is
    // created here; a test that needs one writes it.
    personal_ = rig_.universe + "/Report_definitions/definitions." + env_.get("USER");
    database_ = rig_.universe + "/Report_definitions/Database";
  }

  // The dialog's list, its selected row and its name field, once it shows
  // with the title.
  ProbeDump mod_up(GuiApp &app, const std::string &title)
  {
    // The title comes first because Database and User share one dialog: a visible list alone could
    // still be the previous locale's. A missing title is recorded as a failure without leaving the
    // helper.
    EXPECT_NE(x_.wait_for_title(title, 60000), 0UL) << title;
    return wait(app, [](const ProbeDump &p) { return shown_in(p, in_mod, {"ReportList"}) != nullptr; }, title);
  }
  // The placeholder row tells a dialog that is not shown from one with an empty list, and lets
  // wait conditions call this at any time without a null check.
  static std::vector<std::string> mod_rows(const ProbeDump &d)
  {
    const ProbeWidget *l = shown_in(d, in_mod, {"ReportList"});
    return l != nullptr ? l->list("items") : std::vector<std::string>{"(no dialog)"};
  }
  // Row and name joined in one string, such as "2:Warm", so that one comparison covers both. With
  // no dialog showing the result is "-:-".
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
    // The click goes to a point worked out from this dump, so the list has to have settled before
    // the dump is used.
    ProbeDump d = wait(app, steady_at([](const ProbeDump &p) { return shown_in(p, in_mod, {"ReportList"}); }),
                       "the dialog's list");
    x_.click(row_center(shown_in(d, in_mod, {"ReportList"}), n));
    // Rows count from 1. This waits for the selected row only; a test that depends on the name
    // field as well has to wait for mod_state.
    wait(app, [n](const ProbeDump &p) {
      const ProbeWidget *l = shown_in(p, in_mod, {"ReportList"});
      return l != nullptr && l->get("selected") == std::to_string(n);
    }, "row " + std::to_string(n) + " selected");
  }

  // File > Delete > the locale's entry in a window: the dialog, once it
  // shows with the title.
  ProbeDump open_delete(GuiApp &app, bool (*window)(const ProbeWidget &), const std::vector<std::string> &file,
                        const std::vector<std::string> &cascade, const std::vector<std::string> &item,
                        const std::string &title)
  {
    // The order matters: the File menu has to be down before its Delete cascade can be clicked,
    // and the cascade before the locale's entry.
    click(app, window, file);
    click(app, window, cascade);
    click(app, window, item);
    return mod_up(app, title);
  }
  // The same in the Filter window, for the locale's entry of its cascade.
  ProbeDump open_filter_delete(GuiApp &app, const std::string &locale, const std::string &title)
  {
    return open_delete(app, in_filter, {"MenuBar", "File"}, {"FilePullDown", "ReportFilterDeleteCascade"},
                       {"Delete Filters", locale}, title);
  }
  // And in the Definition window, for its Database definitions.
  ProbeDump open_definition_delete(GuiApp &app)
  {
    return open_delete(app, in_define, {"MenuBar", "File"},
                       {"ReportDefineFilePulldown", "ReportDefinitionDeleteCascade"},
                       {"Delete Definitions", "Database..."}, "Delete Database Report Definitions");
  }

  // The Definition window's list, once it holds that many rows.
  ProbeDump define_list(GuiApp &app, const char *list, size_t rows, const std::string &what)
  {
    // Only the number of rows is awaited. The caller compares the contents itself, so a wrong list
    // of the right length fails with both lists printed instead of timing out.
    return wait(app, [&](const ProbeDump &p) {
      const ProbeWidget *l = shown_in(p, in_define, {list});
      return l != nullptr && l->list("items").size() == rows;
    }, what);
  }
  // Its row n chosen by a click.
  void pick_define_row(GuiApp &app, const ProbeDump &d, const char *list, int n, const std::string &what)
  {
    // The dump must already show the list, as one from define_list does, because the row's
    // position is taken from it.
    x_.click(row_center(shown_in(d, in_define, {list}), n));
    wait(app, [&](const ProbeDump &p) { return shown_in(p, in_define, {list})->get("selected") == std::to_string(n); },
         what);
  }

  // Edit > Filter <selected filter>... in the Definition window: the
  // Filter window with the title, moved aside.
  void edit_selected_filter(GuiApp &app, const std::string &title)
  {
    menu_in(app, in_define, "Edit", {"ReportDefineEditPulldown", "Filter <selected filter>..."});
    filter_up(app, title);
    move_filter_aside(app);
  }

  // Delete where the server cannot replace the file: the writer's message
  // names it.
  void delete_refused(GuiApp &app)
  {
    // Works only when the selected entry raises no question, since the first box answered is taken
    // to be the writer's message. The callers therefore choose an unreferenced filter or format,
    // or a definition.
    click(app, in_mod, {"EsRow", "Delete"});
    const std::string told = answer(app, "OK");
    EXPECT_NE(told.find("Report_definitions/Database"), std::string::npos) << told;
  }

  // The sensitive flag of the first widget in the window whose path ends with the given names. The
  // tail {"EsRow", "Save"} finds the button and {"ReportDefineFilePulldown", "Save"} the menu
  // entry, though both are called Save.
  static long sensitive_in(const ProbeDump &d, bool (*window)(const ProbeWidget &),
                           const std::vector<std::string> &tail)
  {
    // The comparison runs backwards from the widget's own name. The size check comes first because
    // std::equal would otherwise read beyond a path shorter than the tail.
    for (const ProbeWidget &w : d.widgets())
      if (window(w) && w.path.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), w.path.rbegin()))
        return w.num("sensitive");
    // Neither 0 nor 1, so a widget that is not found fails a check for either state.
    return -1;
  }
  // Matched the same way, for widgets that are taken out of a menu rather than greyed: an Open
  // cascade with nothing left is unmanaged, while the Delete entry beside it stays visible but
  // insensitive.
  static long managed_in(const ProbeDump &d, bool (*window)(const ProbeWidget &),
                         const std::vector<std::string> &tail)
  {
    for (const ProbeWidget &w : d.widgets())
      if (window(w) && w.path.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), w.path.rbegin()))
        return w.num("managed");
    return -1;
  }

  // The shared and the personal definitions file. The tests write and read them directly, past the
  // program, so a check on them shows what really reached the disk.
  std::string database_;
  std::string personal_;
};

// The Filter window's Delete: the Database and User lists in one dialog,
// the open filter preselected, an unreferred filter deleted at once, a
// referred one only after Yes (its definition keeps the reference), and
// the last Database filter taking its Open cascade and Delete entry along.
TEST_F(IssuesReportDelete, FiltersAreDeletedFromTheFilterWindow)
{
  // Daily names Hot and not Warm, which is why deleting Warm goes straight through and deleting
  // Hot asks first.
  const std::string daily = definition("Daily", "Tabbed", "Hot");
  write_file(database_, std::string("# shared reports\n") + Tabbed + filter("Hot") + filter("Warm") + daily);
  write_file(personal_, filter("Mine"));
  auto app = start();
  up(*app);
  open_definition(*app);
  ProbeDump d = define_list(*app, "l_filter", 3, "the filter list");
  // Database entries carry a trailing " *" in this list and User entries do not; the dialog's own
  // list shows the bare names. The check is fatal because the next step clicks by row number.
  ASSERT_EQ(shown_in(d, in_define, {"l_filter"})->list("items"), (std::vector<std::string>{"Hot *", "Warm *", "Mine"}));
  pick_define_row(*app, d, "l_filter", 1, "Hot selected");
  edit_selected_filter(*app, "Database Report Filter - Hot");

  d = open_filter_delete(*app, "Database...", "Delete Database Report Filters");
  EXPECT_EQ(mod_rows(d), (std::vector<std::string>{"Hot", "Warm"}));
  EXPECT_EQ(mod_state(d), "1:Hot");

  // Traces pile up until the test ends, so a later failure prints this line and those after it;
  // the last one added names the step.
  SCOPED_TRACE("the same dialog for the User names");
  // The dialog is still up with the Database list, so this also checks that a second opening swaps
  // title, rows and selection in place.
  d = open_filter_delete(*app, "User...", "Delete User Report Filters");
  EXPECT_EQ(mod_rows(d), std::vector<std::string>{"Mine"});
  EXPECT_EQ(mod_state(d), "1:Mine");
  // Counts every ReportList in the dump, shown or not, so a second dialog created and hidden would
  // be caught.
  EXPECT_EQ(std::count_if(d.widgets().begin(), d.widgets().end(), [](const ProbeWidget &w) {
              return w.name() == "ReportList";
            }), 1);

  SCOPED_TRACE("a filter no definition names");
  d = open_filter_delete(*app, "Database...", "Delete Database Report Filters");
  mod_row(*app, 2);
  // Selecting the row and filling the name field are seen separately, so Delete is not pressed
  // until both say Warm.
  wait(*app, [](const ProbeDump &p) { return mod_state(p) == "2:Warm"; }, "Warm in the name field");
  click(*app, in_mod, {"EsRow", "Delete"});
  d = footer_is(*app, "message_text", "Deleted Database report filter 'Warm'.");
  // The footer's dump may have been taken before the list was refreshed, so the rows get a wait of
  // their own.
  d = wait(*app, [](const ProbeDump &p) { return mod_rows(p) == std::vector<std::string>{"Hot"}; }, "Warm gone");
  EXPECT_EQ(mod_state(d), "1:Hot");
  // Only Warm's four lines are gone; the heading comment, the format and the definition keep their
  // text and order.
  EXPECT_EQ(read_file(database_), std::string("# shared reports\n") + Tabbed + filter("Hot") + daily);
  EXPECT_EQ(shown_in(d, in_define, {"l_filter"})->list("items"), (std::vector<std::string>{"Hot *", "Mine"}));
  EXPECT_EQ(entries_of(d, "ReportFormatDatabasePulldown"), std::vector<std::string>{"Hot"});

  SCOPED_TRACE("a filter a definition names, No");
  // No row is clicked here: Warm's removal has left "1:Hot" selected.
  click(*app, in_mod, {"EsRow", "Delete"});
  EXPECT_EQ(answer(*app, "Cancel"), "Filter 'Hot' is referenced by other reports, delete anyways?");
  d = wait(*app, [](const ProbeDump &p) { return mod_shown(p); }, "the dialog still open");
  EXPECT_EQ(mod_rows(d), std::vector<std::string>{"Hot"});
  EXPECT_EQ(read_file(database_), std::string("# shared reports\n") + Tabbed + filter("Hot") + daily);
  EXPECT_NE(x_.wait_for_title("Database Report Filter - Hot", 1000), 0UL);

  SCOPED_TRACE("Yes: the last Database filter");
  click(*app, in_mod, {"EsRow", "Delete"});
  EXPECT_EQ(answer(*app, "OK"), "Filter 'Hot' is referenced by other reports, delete anyways?");
  d = footer_is(*app, "message_text", "Deleted Database report filter 'Hot'.");
  // With its last row gone the dialog closes by itself, unlike after Warm, when Hot was still
  // there to list.
  d = wait(*app, [](const ProbeDump &p) { return !mod_shown(p); }, "the dialog closed");
  // Daily stays in the file word for word and goes on naming the filter that has just been
  // deleted.
  EXPECT_EQ(read_file(database_), std::string("# shared reports\n") + Tabbed + daily);
  EXPECT_NE(x_.wait_for_title("Report Filter", 20000), 0UL);
  // The Database and User sides are checked in pairs, so a change that switched off both would
  // fail as surely as one that switched off neither.
  EXPECT_EQ(managed_in(d, in_filter, {"ReportFormatDatabaseCascade"}), 0);
  EXPECT_EQ(managed_in(d, in_filter, {"ReportFormatPersonalCascade"}), 1);
  EXPECT_EQ(sensitive_in(d, in_filter, {"Delete Filters", "Database..."}), 0);
  EXPECT_EQ(sensitive_in(d, in_filter, {"Delete Filters", "User..."}), 1);
  EXPECT_EQ(sensitive_in(d, in_filter, {"apply", "Save"}), 0);
  EXPECT_EQ(shown_in(d, in_define, {"l_filter"})->list("items"), std::vector<std::string>{"Mine"});
  app->stop();
}

// Needed because the main window and the Definition window each have a ReportPersonalPulldown, and
// only the window in the path tells them apart.
bool in_main(const ProbeWidget &w)
{
  return std::find(w.path.begin(), w.path.end(), "MainWindow") != w.path.end();
}

// The managed entries of a pulldown of one window.
std::vector<std::string> entries_in(const ProbeDump &d, bool (*window)(const ProbeWidget &), const std::string &pulldown)
{
  // Takes only direct children, those with the pulldown as the second-last name in their path, and
  // skips unmanaged ones, so an entry that is kept but hidden does not count.
  std::vector<std::string> out;
  for (const ProbeWidget &w : d.widgets())
    if (window(w) && w.path.size() >= 2 && w.path[w.path.size() - 2] == pulldown && w.num("managed") == 1)
      out.push_back(w.get("label"));
  return out;
}

// The placeholder keeps wait conditions usable before the window exists.
std::string define_title(const ProbeDump &d)
{
  const ProbeWidget *shell = define_shell(d);
  return shell != nullptr ? shell->get("title") : "(no window)";
}

// The Definition window's Delete: a file the server cannot replace is
// reported and changes nothing; then the definition it has open goes from
// the file, its Open menu and the main window's "Run database reports",
// whose cascade greys with its only entry gone; the window keeps what it
// shows but no longer a name, so Save is off.
TEST_F(IssuesReportDelete, TheOpenDefinitionIsDeletedFromEveryMenu)
{
  // All that should remain once Daily is deleted: the filter and the format it named are not
  // deleted with it.
  const std::string shared = std::string("# shared reports\n") + Tabbed + filter("Hot");
  write_file(database_, shared + definition("Daily", "Tabbed", "Hot"));
  // A personal definition of the same name stays where it is.
  const std::string personal = definition("Mine", "Tabbed", "Hot") + definition("Daily", "Tabbed", "Hot");
  write_file(personal_, personal);
  auto app = start();
  ProbeDump d = up(*app);
  EXPECT_EQ(entries_of(d, "ReportGlobalPulldown"), std::vector<std::string>{"Daily"});
  open_definition(*app);
  open_saved(*app, "ReportDatabaseCascade", "ReportDatabasePulldown", "Daily");
  // Title and report title are awaited together, so the form is known to be filled before the
  // deletion, which is expected to leave it filled.
  d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *t = shown_in(p, in_define, {"ReportTitle"});
    return define_title(p) == "Database Report Definition - Daily" && t != nullptr && t->get("value") == "Daily report";
  }, "Daily open");

  d = open_definition_delete(*app);
  EXPECT_EQ(mod_rows(d), std::vector<std::string>{"Daily"});
  EXPECT_EQ(mod_state(d), "1:Daily");

  SCOPED_TRACE("the file cannot be replaced on the server");
  {
    // The lock lasts to the end of this block. The deletion that must succeed comes after it, when
    // the file can be replaced again.
    qntest::ReadOnly locked(database_);
    if (!locked.ok())
      GTEST_SKIP() << "this account cannot make a file unwritable";
    delete_refused(*app);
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
  // The refused attempt left Daily selected, so Delete can be pressed again without choosing a
  // row.
  click(*app, in_mod, {"EsRow", "Delete"});
  // Both conditions are tested on one dump because the checks below all read that dump; the footer
  // alone could appear while the dialog was still up.
  d = wait(*app, [](const ProbeDump &p) {
    return label_of(p, in_define, "message_text") == "Deleted Database report definition 'Daily'." && !mod_shown(p);
  }, "Daily deleted, the dialog closed");
  EXPECT_EQ(read_file(database_), shared);
  EXPECT_EQ(define_title(d), "Report Definition");
  EXPECT_EQ(shown_in(d, in_define, {"ReportTitle"})->get("value"), "Daily report");
  EXPECT_EQ(sensitive_in(d, in_define, {"EsRow", "Save"}), 0);
  EXPECT_EQ(sensitive_in(d, in_define, {"ReportDefineFilePulldown", "Save"}), 0);
  EXPECT_EQ(managed_in(d, in_define, {"ReportDatabaseCascade"}), 0);
  EXPECT_EQ(managed_in(d, in_define, {"ReportPersonalCascade"}), 1);
  EXPECT_EQ(sensitive_in(d, in_define, {"Delete Definitions", "Database..."}), 0);
  EXPECT_EQ(sensitive_in(d, in_define, {"Delete Definitions", "User..."}), 1);
  // The cascade above the two entries stays usable, since User definitions are still there to
  // delete.
  EXPECT_EQ(sensitive_in(d, in_define, {"ReportDefinitionDeleteCascade"}), 1);
  EXPECT_EQ(entries_of(d, "ReportGlobalPulldown"), std::vector<std::string>{});
  // Greyed here, whereas the Definition window's Database cascade is unmanaged when it empties.
  EXPECT_EQ(sensitive_in(d, in_main, {"ReportGlobalCascade"}), 0);
  EXPECT_EQ(sensitive_in(d, in_main, {"ReportPersonalCascade"}), 1);
  // The Daily in the personal file survives, so an entry is found by its locale as well as its
  // name. The menus sort: the file has Mine first, the menus Daily.
  EXPECT_EQ(read_file(personal_), personal);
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
  ProbeDump d = define_list(*app, "l_format", 2, "the format list");
  ASSERT_EQ(shown_in(d, in_define, {"l_format"})->list("items"), (std::vector<std::string>{"Comma *", "Tabbed *"}));
  pick_define_row(*app, d, "l_format", 2, "Tabbed selected");
  menu_in(*app, in_define, "Edit", {"ReportDefineEditPulldown", "Format <selected format>..."});
  EXPECT_NE(x_.wait_for_title("Database Report Format - Tabbed", 60000), 0UL);
  move_aside(*app, "ReportFormatForm", 560, 0);

  d = open_delete(*app, in_format, {"MenuBar", "File"}, {"FilePulldown", "Delete"},
                  {"Delete Formats", "DeleteDatabase"}, "Delete Database Report Formats");
  EXPECT_EQ(mod_rows(d), (std::vector<std::string>{"Comma", "Tabbed"}));
  // The open format is in row 2, so this shows a real preselection and not just the first row.
  EXPECT_EQ(mod_state(d), "2:Tabbed");

  SCOPED_TRACE("No");
  click(*app, in_mod, {"EsRow", "Delete"});
  EXPECT_EQ(answer(*app, "Cancel"), "Format 'Tabbed' is referenced by other reports, delete anyways?");
  // Answering No gives the same "Failed to delete" wording as a file that cannot be replaced; only
  // the question before it tells the two apart.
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
    // Comma is chosen because no definition names it, so the writer's message is the first box to
    // appear. It also makes the awaited footer differ from the one about Tabbed still showing from
    // the No step.
    mod_row(*app, 1);
    delete_refused(*app);
    d = wait(*app, [](const ProbeDump &p) {
      return label_of(p, in_format, "message_text") == "Failed to delete Database report format 'Comma'!";
    }, "the failure in the footer");
    EXPECT_EQ(mod_rows(d), (std::vector<std::string>{"Comma", "Tabbed"}));
    EXPECT_EQ(shown_in(d, in_define, {"l_format"})->list("items"), (std::vector<std::string>{"Comma *", "Tabbed *"}));
    EXPECT_EQ(entries_of(d, "ReportDatabaseFormatPulldown"), (std::vector<std::string>{"Comma", "Tabbed"}));
  }
  EXPECT_EQ(read_file(database_), text);

  SCOPED_TRACE("Yes");
  mod_row(*app, 2);
  click(*app, in_mod, {"EsRow", "Delete"});
  EXPECT_EQ(answer(*app, "OK"), "Format 'Tabbed' is referenced by other reports, delete anyways?");
  // The dialog stays open this time because Comma is left, and its selection is expected to move
  // from row 2 to row 1.
  d = wait(*app, [](const ProbeDump &p) {
    return label_of(p, in_format, "message_text") == "Deleted Database report format 'Tabbed'." &&
           mod_rows(p) == std::vector<std::string>{"Comma"};
  }, "Tabbed deleted");
  EXPECT_EQ(read_file(database_), std::string("# shared reports\n") + Comma + filter("Hot") + daily);
  EXPECT_NE(x_.wait_for_title("Report Format", 20000), 0UL);
  EXPECT_EQ(mod_state(d), "1:Comma");
  EXPECT_EQ(shown_in(d, in_define, {"l_format"})->list("items"), std::vector<std::string>{"Comma *"});
  EXPECT_EQ(entries_of(d, "ReportDatabaseFormatPulldown"), std::vector<std::string>{"Comma"});
  EXPECT_EQ(sensitive_in(d, in_format, {"Delete Formats", "DeleteDatabase"}), 1);
  app->stop();
}

// The Filter window's Delete when the server cannot replace the file:
// the writer's message, the failure in the footer, and the file, the
// dialog, the lists and menus as they were; the open filter keeps its
// name, title and Save.
TEST_F(IssuesReportDelete, AFilterTheServerCannotDeleteStays)
{
  // There is no definition here, so neither filter is referred to and both deletions go to the
  // server without a question.
  const std::string text = std::string("# shared reports\n") + Tabbed + filter("Hot") + filter("Warm");
  write_file(database_, text);
  auto app = start();
  up(*app);
  open_definition(*app);
  ProbeDump d = define_list(*app, "l_filter", 2, "the filter list");
  pick_define_row(*app, d, "l_filter", 1, "Hot selected");
  edit_selected_filter(*app, "Database Report Filter - Hot");
  d = open_filter_delete(*app, "Database...", "Delete Database Report Filters");
  EXPECT_EQ(mod_rows(d), (std::vector<std::string>{"Hot", "Warm"}));

  // Held until the test returns, so both attempts in the loop meet a file that cannot be replaced.
  qntest::ReadOnly locked(database_);
  if (!locked.ok())
    GTEST_SKIP() << "this account cannot make a file unwritable";
  // First a filter that is not open, then the open one. The names also keep the footers apart, so
  // the second wait cannot be met by the first attempt's message.
  for (int row : {2, 1}) {
    const std::string name = row == 2 ? "Warm" : "Hot";
    SCOPED_TRACE(name);
    mod_row(*app, row);
    delete_refused(*app);
    d = footer_is(*app, "message_text", "Failed to delete Database report filter '" + name + "'!");
    EXPECT_TRUE(mod_shown(d));
    EXPECT_EQ(mod_rows(d), (std::vector<std::string>{"Hot", "Warm"}));
    EXPECT_EQ(shown_in(d, in_define, {"l_filter"})->list("items"), (std::vector<std::string>{"Hot *", "Warm *"}));
    EXPECT_EQ(entries_of(d, "ReportFormatDatabasePulldown"), (std::vector<std::string>{"Hot", "Warm"}));
    EXPECT_EQ(managed_in(d, in_filter, {"ReportFormatDatabaseCascade"}), 1);
    EXPECT_EQ(sensitive_in(d, in_filter, {"Delete Filters", "Database..."}), 1);
    EXPECT_EQ(sensitive_in(d, in_filter, {"apply", "Save"}), 1);
    EXPECT_NE(x_.wait_for_title("Database Report Filter - Hot", 1000), 0UL);
    EXPECT_EQ(read_file(database_), text);
  }
  app->stop();
}

// Help shows the dialog's own help and leaves it open; the window
// manager's close and Cancel each put the dialog down and delete nothing;
// opened again it is the same dialog with the same list.
TEST_F(IssuesReportDelete, HelpCancelAndTheWindowManagersCloseDeleteNothing)
{
  // Declared before the program so that it is destroyed after it, and set in the environment
  // before start() so that the program inherits it. The variable ends in a slash and the file lies
  // in a help directory below it.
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
  d = open_definition_delete(*app);
  EXPECT_EQ(mod_rows(d), (std::vector<std::string>{"Daily", "Weekly"}));

  SCOPED_TRACE("Help");
  click(*app, in_mod, {"EsRow", "Help"});
  d = wait(*app, [](const ProbeDump &p) { return help_text(p) != "(none)"; }, "the help window");
  EXPECT_EQ(help_text(d), "Deleting report definitions.\n");
  EXPECT_TRUE(mod_shown(d));
  // The close request goes to the form's parent, whose window id is read from the dump as a
  // hexadecimal number.
  for (const ProbeWidget *form : d.all_named("HelpForm"))
    x_.wm_close(std::stoul(d.parent(form)->get("win"), nullptr, 16));
  wait(*app, [](const ProbeDump &p) { return p.all_named("HelpForm").empty(); }, "the help window closed");

  SCOPED_TRACE("the window manager's close");
  // A row is chosen before closing, so that a close wrongly treated as Delete would have an entry
  // to remove and the file check would show it.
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
  d = open_definition_delete(*app);
  EXPECT_EQ(mod_rows(d), (std::vector<std::string>{"Daily", "Weekly"}));
  // The close only put the dialog down: opened again, there is still one list in the dump, not a
  // second.
  EXPECT_EQ(std::count_if(d.widgets().begin(), d.widgets().end(), [](const ProbeWidget &w) {
              return w.name() == "ReportList";
            }), 1);
  mod_row(*app, 1);
  click(*app, in_mod, {"EsRow", "Cancel"});
  d = wait(*app, [](const ProbeDump &p) { return !mod_shown(p); }, "the dialog closed");
  EXPECT_EQ(read_file(database_), text);
  EXPECT_EQ(entries_of(d, "ReportGlobalPulldown"), (std::vector<std::string>{"Daily", "Weekly"}));
  EXPECT_EQ(entries_in(d, in_define, "ReportDatabasePulldown"), (std::vector<std::string>{"Daily", "Weekly"}));
  // An empty footer shows that no deletion was even tried, as both success and failure leave a
  // message there.
  EXPECT_EQ(label_of(d, in_define, "message_text"), "");
  app->stop();
}

} // namespace
