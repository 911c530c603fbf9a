// The Report Filter window in the real Issues program, against the real
// login manager, central server, server_kid and issues_kid, under mwm:
// opened from the Report Definition window, its lists and footers read
// through the widget probe, driven by XTest clicks; its count follows the
// main list when another client changes an issue; the main window refuses
// a group or database change while it is open; a saved filter is read back and saved
// again byte for byte.
#include "report_designer_rig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "command_log.h"
#include "issue_sections.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_perform.h"
#include "qn_session.h"
#include "vcsd_borrow.h"

namespace {

using namespace rptrig;

const char Attributes[] = "TEXT_FIELD\tTitle\t80\n"
                          "STATE\tState\tNew,Open,Closed\n"
                          "ONE_OF_MANY\tPriority\tLow,Medium,High\n";
const char *const Priorities[] = {"High", "Low", "Medium"};

const char Formats[] = "*.*.REPORT_FORMAT_LABEL:\tTabbed\n"
                       "*.*.report_format.Tabbed:\tReport.Format:\tFile\n"
                       "*.*.report_format.Tabbed:\tReport.Attr_names:\t1\n"
                       "*.*.report_format.Tabbed:\tReport.Record_delim:\t\\n\n"
                       "*.*.report_format.Tabbed:\tReport.Field_delim:\t\\t\n";

// A filter as the window saves it: Priority and the issue, sorted by
// priority, of the issues whose priority is Low or Medium.
const char Hot[] = "*.++ISSUES++.REPORT_FILTER_LABEL:\tHot\n"
                   "*.++ISSUES++.report_filter.Hot:\tReportOrder.Priority:\t2\n"
                   "*.++ISSUES++.report_filter.Hot:\tReportOrder.-- Issue --:\t-1\n"
                   "*.++ISSUES++.report_filter.Hot:\tReport.MatchTyping:\t0\n"
                   "*.++ISSUES++.report_filter.Hot:\tReport.CaseMatch:\t0\n"
                   "*.++ISSUES++.report_filter.Hot:\tReport.InvertOrder:\t0\n"
                   "*.++ISSUES++.report_filter.Hot:\tReport.SortByModDate:\t0\n"
                   "*.++ISSUES++.report_filter.Hot:\tTitle:\t0\t*\n"
                   "*.++ISSUES++.report_filter.Hot:\tState:\t0\t\n"
                   "*.++ISSUES++.report_filter.Hot:\tPriority:\t1\tLow, Medium, \n";

class IssuesReportFilter : public ProgramsRig {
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
      info.replace(info.rfind("Low"), 3, Priorities[n - 1]);
      write_file(dir + "/Info/" + name, info);
      write_file(dir + "/Latest/" + name + ".1", "the problem\n");
      write_file(dir + "/Latest/" + name + ".2", "");
    }
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_NO_FATAL_FAILURE(start_rig_servers(rig_, x_, home_.path(), &env_));
    personal_ = rig_.universe + "/Report_definitions/definitions." + env_.get("USER");
  }

  // Issue 1 in the version store, so that another client can modify it.
  void store_first_issue()
  {
    store_first_version(rig_, Group, names_[0]);
  }

  std::string personal_;
};

const std::vector<std::string> Fresh = {"-- Issue --", "-- Last modified --", "Title",           "State",
                                        "Priority",    "-- Text Pane 1 --",   "-- Text Pane 2 --"};

// A new filter from Edit > New Filter...: its lists, its count following
// the panel and another client's change, the questions of Close, the
// refused group change and Definition window Close, the options footer.
TEST_F(IssuesReportFilter, ANewFilterCountsTheMainListAndAsksOnlyAfterChanges)
{
  ASSERT_NO_FATAL_FAILURE(store_first_issue());
  auto app = start();
  up(*app);
  open_definition(*app);
  menu_in(*app, in_define, "Edit", {"ReportDefineEditPulldown", "New Filter..."});
  ProbeDump d = filter_up(*app, "User Report Filter");
  d = footer_is(*app, "message_text", "3 matching issues");
  EXPECT_EQ(list_items(d, "l_available"), Fresh);
  EXPECT_EQ(list_items(d, "l_output"), std::vector<std::string>{});
  EXPECT_EQ(label_of(d, in_filter, "right_footer"), "");

  // Only "Match while typing": Close asks nothing.
  menu_in(*app, in_filter, "View", {"OptionsPullDown", "Match while typing"});
  footer_is(*app, "right_footer", "Match while typing");
  click(*app, in_filter, {"apply", "Cancel"});
  wait(*app, [](const ProbeDump &p) { return !filter_shown(p) && shown_at(p, {"Notice"}) == nullptr; },
       "the window closed without a question");

  // A column moved: Close asks, and No keeps the window as it was.
  menu_in(*app, in_define, "Edit", {"ReportDefineEditPulldown", "New Filter..."});
  d = filter_up(*app, "User Report Filter");
  EXPECT_EQ(label_of(d, in_filter, "right_footer"), "");
  const ProbeWidget *avail = shown_in(d, in_filter, {"l_available"});
  ASSERT_NE(avail, nullptr);
  x_.click(row_center(avail, 1));
  wait(*app, [](const ProbeDump &p) { return shown_in(p, in_filter, {"l_available"})->get("selected") == "1"; },
       "row 1 selected");
  click(*app, in_filter, {"arrows", " > "});
  d = wait(*app, [](const ProbeDump &p) { return list_items(p, "l_output") == std::vector<std::string>{"-- Issue --"}; },
           "the column moved");
  click(*app, in_filter, {"apply", "Cancel"});
  EXPECT_EQ(answer(*app, "Cancel"), "Report Filter changed, cancel without saving changes?");
  d = wait(*app, [](const ProbeDump &p) { return filter_shown(p); }, "the window kept");
  EXPECT_EQ(list_items(d, "l_output"), std::vector<std::string>{"-- Issue --"});

  // The count follows the panel and the main list.
  click(*app, in_filter, {"Priority", "Low"});
  footer_is(*app, "message_text", "One matching issue");
  const std::string stubs = rig_.u.root() + "/stubs";
  write_file(stubs + "/qn_issue_mod_mail", "#!/bin/sh\nexit 0\n", 0755);
  Env e = rig_.env;
  e.set("PATH", stubs + ":" + Env::inherit().get("PATH"));
  const std::string work = rig_.u.root() + "/work";
  std::filesystem::create_directories(work);
  qntest::RunResult r =
      qntest::run({bin("quarn"), "-c", "modify_issue", "-f", "1", "-a", "Priority:Low"}, e, 60000, "", work);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  footer_is(*app, "message_text", "2 matching issues");

  // While the window is open the main window keeps its group and the
  // Definition window stays.
  move_filter_aside(*app);
  move_aside(*app, "ReportDefineForm", 0, 330);
  menu(*app, {"MenuBar", "Groups"}, {"GroupPullDown", "foo"});
  EXPECT_EQ(answer(*app, "OK"), "A report filter/format dialog is still active.");
  click(*app, in_define, {"EsRow", "Cancel"});

  EXPECT_EQ(answer(*app, "OK"), "A filter/format dialog is still active.");
  d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *f = p.named("ReportDefineForm");
    return f != nullptr && f->viewable() && filter_shown(p) && main_shell(p)->num("busy") == 0;
  }, "both windows kept");
  EXPECT_EQ(d.at({"MainList", "XmList"})->list("items").size(), 3u);

  // Every option set: the right footer names them all.
  for (const char *option : {"CaseInsensitiveMatching", "InvertSortOrder", "SortByModificationDate"}) {
    auto set = [&](const ProbeDump &p) {
      const ProbeWidget *t = shown_in(p, in_filter, {option});
      return t != nullptr && t->num("set") == 1;
    };
    click(*app, in_filter, {option});
    ProbeDump q;
    // A click that the window manager took as the window's focus is given
    // again.
    if (!app->wait_for(set, &q, 15000))
      click(*app, in_filter, {option});
    wait(*app, set, std::string(option) + " set");
  }
  menu_in(*app, in_filter, "View", {"OptionsPullDown", "Match while typing"});
  d = footer_is(*app, "right_footer",
                "Case insensitive match, invert sort order, sort by date, match while typing");
  EXPECT_EQ(label_of(d, in_filter, "right_footer").size(), 75u);

  // File > Close (the Cancel button lies off the screen).
  menu_in(*app, in_filter, "File", {"FilePullDown", "Close"});
  EXPECT_EQ(answer(*app, "OK"), "Report Filter changed, cancel without saving changes?");
  wait(*app, [](const ProbeDump &p) { return !filter_shown(p); }, "the window closed");
  app->stop();
}

// A saved filter opened from the Definition window's list: its controls,
// its count; Save writes the same bytes; with a format chosen, Preview
// reports the issues the count shows, in the filter's order.
TEST_F(IssuesReportFilter, ASavedFilterOpensSavesTheSameBytesAndPreviews)
{
  const std::string database = rig_.universe + "/Report_definitions/Database";
  const std::string saved = std::string("# shared reports\n") + Formats + Hot;
  write_file(database, saved);
  auto app = start();
  up(*app);
  open_definition(*app);
  ProbeDump d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *l = shown_in(p, in_define, {"l_filter"});
    return l != nullptr && !l->list("items").empty();
  }, "the filter list");
  const ProbeWidget *filters = shown_in(d, in_define, {"l_filter"});
  ASSERT_EQ(filters->list("items"), std::vector<std::string>{"Hot *"});
  x_.click(row_center(filters, 1));
  wait(*app, [](const ProbeDump &p) { return shown_in(p, in_define, {"l_filter"})->get("selected") == "1"; },
       "Hot selected");
  menu_in(*app, in_define, "Edit", {"ReportDefineEditPulldown", "Filter <selected filter>..."});
  d = filter_up(*app, "Database Report Filter - Hot");
  move_filter_aside(*app);
  d = footer_is(*app, "message_text", "2 matching issues");
  EXPECT_EQ(list_items(d, "l_output"), (std::vector<std::string>{"Priority", "-- Issue --"}));
  EXPECT_EQ(shown_in(d, in_filter, {"Priority", "Low"})->num("set"), 1);
  EXPECT_EQ(shown_in(d, in_filter, {"Priority", "Medium"})->num("set"), 1);
  EXPECT_EQ(shown_in(d, in_filter, {"Priority", "High"})->num("set"), 0);

  click(*app, in_filter, {"apply", "Save"});
  footer_is(*app, "message_text", "Saved Database report filter 'Hot'.");
  EXPECT_EQ(read_file(database), saved);

  // With a format chosen and no filter row (the window stands for it),
  // Preview is offered and Save and Save As are not; Preview uses the
  // window as it stands.
  d = wait(*app, [](const ProbeDump &p) { return shown_in(p, in_define, {"l_format"}) != nullptr; }, "formats");
  const ProbeWidget *formats = shown_in(d, in_define, {"l_format"});
  ASSERT_NE(formats, nullptr);
  x_.click(row_center(formats, 1));
  wait(*app, [](const ProbeDump &p) { return shown_in(p, in_define, {"l_format"})->get("selected") == "1"; },
       "Tabbed selected");
  x_.click(row_center(shown_in(d, in_define, {"l_filter"}), 1));
  wait(*app, [](const ProbeDump &p) { return shown_in(p, in_define, {"l_filter"})->get("selected").empty(); },
       "no filter row selected");
  d = wait(*app, [](const ProbeDump &p) {
    auto sensitive = [&](const char *b) {
      const ProbeWidget *w = shown_in(p, in_define, {"EsRow", b});
      return w != nullptr ? w->num("sensitive") : -1;
    };
    return sensitive("Preview") == 1 && sensitive("Save") == 0 && sensitive("SaveAs") == 0;
  }, "Preview sensitive, Save and Save As not");
  click(*app, in_define, {"EsRow", "Preview"});
  d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *t = shown_at(p, {"Reports", "TextSW", "Text"});
    return t != nullptr && !t->get("value").empty();
  }, "the Report Output window");
  EXPECT_EQ(shown_at(d, {"Reports", "TextSW", "Text"})->get("value"),
            "Priority\tIssue\nLow\t" + names_[1] + "\nMedium\t" + names_[2] + "\n");
  app->stop();
}

// A Database filter is saved into the Database file even after a User
// definition was opened in the Definition window (which makes User the
// designer's locale), and Reset reloads the filter as saved, whatever the
// designer's locale then is. While the window is open the main window
// refuses the other database from its Database menu and keeps its own.
TEST_F(IssuesReportFilter, ADatabaseFilterIsSavedThereAfterAUserDefinitionOpenedAndResetReloadsIt)
{
  const std::string database = rig_.universe + "/Report_definitions/Database";
  write_file(database, std::string("# shared reports\n") + Formats + Hot);
  auto mine = [](const std::string &name) {
    const std::string key = std::string("*.") + Group + ".report_definition." + name + ":\t";
    return std::string("*.") + Group + ".REPORT_DEFINITION_LABEL:\t" + name + "\n" + key +
           "Report.Report_title:\t" + name + "\n" + key + "Report.Format:\tTabbed\t1\n" + key +
           "Report.FormatLocale:\t1\n" + key + "Report.Filter:\tHot\t1\n" + key + "Report.FilterLocale:\t1\n";
  };
  const std::string personal = "# my reports\n" + mine("Mine") + mine("Other");
  write_file(personal_, personal);
  write_file(rig_.u.license + "/Databases", "Here\t" + rig_.universe + "\nThere\t" + rig_.universe + "-other\n");
  auto app = start();
  up(*app);
  open_definition(*app);
  ProbeDump d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *l = shown_in(p, in_define, {"l_filter"});
    return l != nullptr && !l->list("items").empty();
  }, "the filter list");
  x_.click(row_center(shown_in(d, in_define, {"l_filter"}), 1));
  wait(*app, [](const ProbeDump &p) { return shown_in(p, in_define, {"l_filter"})->get("selected") == "1"; },
       "Hot selected");
  menu_in(*app, in_define, "Edit", {"ReportDefineEditPulldown", "Filter <selected filter>..."});
  filter_up(*app, "Database Report Filter - Hot");
  move_filter_aside(*app);
  move_aside(*app, "ReportDefineForm", 0, 330);
  footer_is(*app, "message_text", "2 matching issues");

  // File > Open > User > the entry, in the Definition window.
  auto open_user = [&](const std::string &entry) {
    click(*app, in_define, {"MenuBar", "File"});
    click(*app, in_define, {"ReportDefineFilePulldown", "Open"});
    click(*app, in_define, {"ReportPersonalCascade"});
    click(*app, in_define, {"ReportPersonalPulldown", entry});
    wait(*app, [&](const ProbeDump &p) {
      const ProbeWidget *s = p.parent(p.named("ReportDefineForm"));
      return s != nullptr && s->get("title") == "User Report Definition - " + entry &&
             shown_in(p, in_define, {"ReportPersonalPulldown"}) == nullptr;
    }, "the definition " + entry + " open");
  };
  open_user("Mine");
  auto toggle = [&](const char *value, int want) {
    click(*app, in_filter, {"Priority", value});
    auto is = [&](const ProbeDump &p) {
      const ProbeWidget *t = shown_in(p, in_filter, {"Priority", value});
      return t != nullptr && t->num("set") == want;
    };
    ProbeDump q;
    // A click that the window manager took as the window's focus is given
    // again.
    if (!app->wait_for(is, &q, 15000))
      click(*app, in_filter, {"Priority", value});
    wait(*app, is, std::string(value) + (want ? " set" : " unset"));
  };
  toggle("High", 1);
  footer_is(*app, "message_text", "3 matching issues");
  click(*app, in_filter, {"apply", "Save"});
  footer_is(*app, "message_text", "Saved Database report filter 'Hot'.");
  std::string hot_now = Hot;
  hot_now.replace(hot_now.find("Low, Medium, "), 13, "Low, Medium, High, ");
  EXPECT_EQ(read_file(database), std::string("# shared reports\n") + Formats + hot_now);
  EXPECT_EQ(read_file(personal_), personal);

  // Another User definition, then a change, then Reset: the saved filter
  // comes back from the Database file.
  open_user("Other");
  toggle("Low", 0);
  footer_is(*app, "message_text", "2 matching issues");
  click(*app, in_filter, {"apply", "Reset"});
  d = footer_is(*app, "message_text", "3 matching issues");
  for (const char *value : {"Low", "Medium", "High"})
    EXPECT_EQ(shown_in(d, in_filter, {"Priority", value})->num("set"), 1) << value;
  EXPECT_EQ(list_items(d, "l_output"), (std::vector<std::string>{"Priority", "-- Issue --"}));
  EXPECT_EQ(d.parent(d.named("ReportFilterForm"))->get("title"), "Database Report Filter - Hot");
  EXPECT_EQ(read_file(personal_), personal);

  // The other database is refused while the window is open; the current
  // one stays chosen and the list stays.
  menu(*app, {"MenuBar", "Database"}, {"DbPullDown", "There"});
  EXPECT_EQ(answer(*app, "OK"), "A report filter/format dialog is still active.");
  d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *here = p.at({"DbPullDown", "Here"}), *there = p.at({"DbPullDown", "There"});
    return here != nullptr && there != nullptr && here->num("set") == 1 && there->num("set") == 0 &&
           main_shell(p)->num("busy") == 0;
  }, "the current database kept");
  EXPECT_EQ(d.at({"MainList", "XmList"})->list("items").size(), 3u);
  EXPECT_TRUE(filter_shown(d));

  // Reset left nothing unsaved: Close asks nothing.
  menu_in(*app, in_filter, "File", {"FilePullDown", "Close"});
  wait(*app, [](const ProbeDump &p) { return !filter_shown(p); }, "the window closed");
  app->stop();
}

} // namespace
