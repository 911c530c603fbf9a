// The Report Definition window of the real Issues program, against the real
// login manager, central server, server_kid and issues_kid, under mwm:
// Reports → Create/Modify... opens it with the group's saved definitions,
// formats and filters; its buttons follow the selections, the locales and
// the user's access; a saved definition opens, previews over the main
// list's issues and is stored again; Close hides it. State is read through
// the widget probe, input given by XTest.
#include "report_designer_rig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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
#include "read_only_file.h"

namespace {

using namespace rptrig;

const char Other_group[] = "++ISSUES++.foo";
const char Attributes[] = "TEXT_FIELD\tTitle\t80\n"
                          "STATE\tState\tNew,Open,Closed\n"
                          "ONE_OF_MANY\tPriority\tLow,Medium,High\n";

const char Formats[] = "*.*.REPORT_FORMAT_LABEL:\tTabbed\n"
                       "*.*.report_format.Tabbed:\tReport.Format:\tFile\n"
                       "*.*.report_format.Tabbed:\tReport.Attr_names:\t1\n"
                       "*.*.report_format.Tabbed:\tReport.Record_delim:\t\\n\n"
                       "*.*.report_format.Tabbed:\tReport.Field_delim:\t\\t\n"
                       "*.*.REPORT_FORMAT_LABEL:\tPage\n"
                       "*.*.report_format.Page:\tReport.Format:\tHTML\n"
                       "*.*.report_format.Page:\tReport.Record_delim:\t\\n\n"
                       // A label without its entry.
                       "*.*.REPORT_FORMAT_LABEL:\tGhost\n";

// The issue and its title, in the main list's order (no sort keys).
const char Filters[] = "*.++ISSUES++.REPORT_FILTER_LABEL:\tAll\n"
                       "*.++ISSUES++.report_filter.All:\tReportOrder.-- Issue --:\t-1\n"
                       "*.++ISSUES++.report_filter.All:\tReportOrder.Title:\t0\n"
                       "*.++ISSUES++.report_filter.All:\tReport.MatchTyping:\t0\n"
                       "*.++ISSUES++.report_filter.All:\tTitle:\t0\t*\n"
                       "*.++ISSUES++.report_filter.All:\tState:\t0\tNew, Open, Closed, \n"
                       "*.++ISSUES++.report_filter.All:\tPriority:\t0\tLow, Medium, High, \n";

// The same filter under a personal name, and a personal format.
const char Personal_entries[] = "*.*.REPORT_FORMAT_LABEL:\tAlpha\n"
                                "*.*.report_format.Alpha:\tReport.Format:\tFile\n"
                                "*.*.report_format.Alpha:\tReport.Record_delim:\t\\n\n"
                                "*.*.report_format.Alpha:\tReport.Field_delim:\t,\n"
                                "*.*.REPORT_FORMAT_LABEL:\tTabbed\n"
                                "*.*.report_format.Tabbed:\tReport.Format:\tFile\n"
                                "*.*.report_format.Tabbed:\tReport.Record_delim:\t\\n\n"
                                "*.*.report_format.Tabbed:\tReport.Field_delim:\t|\n"
                                "*.++ISSUES++.REPORT_FILTER_LABEL:\tOpen ones\n"
                                "*.++ISSUES++.report_filter.Open ones:\tReportOrder.-- Issue --:\t-1\n"
                                "*.++ISSUES++.report_filter.Open ones:\tTitle:\t0\t*\n";

std::string definition(const std::string &name, const std::string &title, const std::string &description,
                       const std::string &format, int format_locale, const std::string &filter, int filter_locale,
                       const std::string &group = Group)
{
  const std::string key = "*." + group + ".report_definition." + name + ":\t";
  return "*." + group + ".REPORT_DEFINITION_LABEL:\t" + name + "\n" + key + "Report.Report_title:\t" + title + "\n" +
         key + "Report.Report_description:\t" + description + "\n" + key + "Report.Format:\t" + format + "\t" +
         std::to_string(format_locale) + "\n" + key + "Report.FormatLocale:\t" + std::to_string(format_locale) +
         "\n" + key + "Report.Filter:\t" + filter + "\t" + std::to_string(filter_locale) + "\n" + key +
         "Report.FilterLocale:\t" + std::to_string(filter_locale) + "\n";
}

// The managed entries of one of the window's pulldowns, each with its
// toggle's state.
std::vector<std::pair<std::string, long>> define_entries(const ProbeDump &d, const std::string &pulldown)
{
  std::vector<std::pair<std::string, long>> out;
  for (const ProbeWidget &w : d.widgets())
    if (in_define(w) && w.path.size() >= 2 && w.path[w.path.size() - 2] == pulldown && w.num("managed") == 1)
      out.emplace_back(w.get("label"), w.num("set"));
  return out;
}

long sensitive(const ProbeDump &d, const std::vector<std::string> &tail)
{
  const ProbeWidget *w = any_in(d, Define, tail);
  return w != nullptr ? w->num("sensitive") : -1;
}

// The sensitivity of Preview, Save and Save As, buttons and File menu
// entries (which always agree), as "PSA" with "-" for an insensitive one.
std::string buttons(const ProbeDump &d)
{
  std::string out;
  const struct {
    const char *button, *item;
    char mark;
  } pairs[] = {{"Preview", "Preview...", 'P'}, {"Save", "Save", 'S'}, {"SaveAs", "Save As...", 'A'}};
  for (const auto &p : pairs) {
    const long b = sensitive(d, {"EsRow", p.button});
    const long m = sensitive(d, {"ReportDefineFilePulldown", p.item});
    out += b != m ? '?' : b == 1 ? p.mark : '-';
  }
  return out;
}

std::vector<std::string> items(const ProbeDump &d, const char *list)
{
  const ProbeWidget *l = any_in(d, Define, {list});
  return l != nullptr ? l->list("items") : std::vector<std::string>{"(no list)"};
}

std::string selected(const ProbeDump &d, const char *list)
{
  const ProbeWidget *l = any_in(d, Define, {list});
  return l != nullptr ? l->get("selected") : "(no list)";
}

std::string footer(const ProbeDump &d)
{
  const ProbeWidget *f = any_in(d, Define, {"ReportDefineForm", "message_text"});
  return f != nullptr ? f->get("label") : "(no footer)";
}

// The widget of that name in the top-level window with the title, or
// null.
const ProbeWidget *in_window_titled(const ProbeDump &d, const std::string &title, const std::string &name)
{
  bool in = false;
  for (const ProbeWidget &w : d.widgets()) {
    if (w.path.size() == 1)
      in = w.get("title") == title;
    else if (in && w.name() == name)
      return &w;
  }
  return nullptr;
}

class IssuesReportDefine : public ProgramsRig {
 protected:
  void SetUp() override
  {
    rig_.u.use_here(rig_.universe);
    ASSERT_EQ(qn_dir_prep(), 0);
    group_ = rig_.group(Group);
    write_file(group_ + "/Tables/Attributes", Attributes);
    for (int n = 1; n <= 3; n++) {
      char name[QN_ISSUENAME_SIZE];
      make_issuename_string(name, n, Group);
      names_.push_back(name);
      write_file(group_ + "/Info/" + name, issue_info(n, false, Base));
      write_file(group_ + "/Latest/" + name + ".1", "the problem\n");
      write_file(group_ + "/Latest/" + name + ".2", "");
    }
    // A second group with two issues of its own.
    const std::string other = rig_.group(Other_group);
    write_file(other + "/Tables/Attributes", Attributes);
    for (int n = 1; n <= 2; n++) {
      char name[QN_ISSUENAME_SIZE];
      make_issuename_string(name, n, Other_group);
      other_names_.push_back(name);
      std::string info = issue_info(n, false, Base);
      info.replace(info.find("title of"), 8, "foo title");
      write_file(other + "/Info/" + name, info);
    }
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_NO_FATAL_FAILURE(start_servers());
    env_.unset("QUARN_EDITOR");
    env_.unset("QUARN_BROWSER");
    env_.set("TMPDIR", work_.path());
    env_.set("QUARN_TMP", work_.path());
    database_ = rig_.universe + "/Report_definitions/Database";
    personal_ = rig_.universe + "/Report_definitions/definitions." + env_.get("USER");
  }

  // The saved entries most tests start from.
  void write_definitions()
  {
    write_file(database_, std::string("# shared reports\n") + Formats + Filters +
                              definition("Weekly", "Weekly report", "Every issue, every week", "Tabbed", 1, "All", 1) +
                              definition("Daily", "Daily report", "", "Page", 1, "All", 1) +
                              definition("Elsewhere", "Other group", "", "Tabbed", 1, "All", 1, "++ISSUES++.foo"));
    write_file(personal_, std::string(Personal_entries) +
                              definition("Mine", "My report", "Mine alone", "Alpha", 0, "Open ones", 0) +
                              definition("Cross", "Crossed", "", "Tabbed", 0, "All", 1));
  }

  // The program, its main window up.
  std::unique_ptr<GuiApp> start(const Env &e)
  {
    std::unique_ptr<GuiApp> app = ProgramsRig::start(e);
    up(*app);
    return app;
  }

  // Reports → Create/Modify...: the window shown.
  ProbeDump open_window(GuiApp &app)
  {
    menu(app, {"MenuBar", "Reports"}, {"Create/Modify..."});
    return wait(app, [](const ProbeDump &p) {
      const ProbeWidget *s = define_shell(p);
      return define_shown(p) && s != nullptr && s->num("busy") == 0 && main_shell(p)->num("busy") == 0;
    }, "the Report Definition window");
  }

  // File → Open → the locale → the entry, in the Definition window.
  ProbeDump choose(GuiApp &app, const std::string &locale_cascade, const std::string &pulldown,
                   const std::string &entry)
  {
    open_saved(app, locale_cascade, pulldown, entry);
    return wait(app, [&](const ProbeDump &p) {
      return shown_in(p, Define, {pulldown}) == nullptr && define_shell(p)->get("title").find(entry) !=
                                                               std::string::npos;
    }, "the definition " + entry + " open");
  }

  // Selects a row of one of the window's lists (the first with that text)
// by a click, unless it is selected.
  void click_row(GuiApp &app, const char *list, const std::string &text)
  {
    ProbeDump d = wait(app, steady_at([&](const ProbeDump &p) { return shown_in(p, Define, {list}); }), list);
    const ProbeWidget *l = any_in(d, Define, {list});
    const std::vector<std::string> rows = l->list("items");
    auto at = std::find(rows.begin(), rows.end(), text);
    ASSERT_NE(at, rows.end()) << text << "\n" << d.text();
    const int n = static_cast<int>(at - rows.begin()) + 1;
    // A click on the selected row would take the selection away.
    if (l->get("selected") == std::to_string(n))
      return;
    // A row selected by the program is scrolled to the top: the rows above
    // it come back by the scroll bar's upper arrow.
    for (int tries = 0; row_center(l, n).y < 0 && tries < 20; tries++) {
      const ProbeWidget *bar = any_in(d, Define, {std::string(list) + "SW", "VertScrollBar"});
      ASSERT_NE(bar, nullptr) << d.text();
      const long before = bar->num("sbvalue");
      x_.click(qntest::Point{static_cast<int>(bar->num("x") + bar->num("w") / 2), static_cast<int>(bar->num("y") + 6)});
      d = wait(app, [&](const ProbeDump &p) {
        const ProbeWidget *b = any_in(p, Define, {std::string(list) + "SW", "VertScrollBar"});
        return b != nullptr && b->num("sbvalue") < before;
      }, "the list scrolled");
      l = any_in(d, Define, {list});
    }
    x_.click(row_center(l, n));
    wait(app, [&](const ProbeDump &p) { return selected(p, list) == std::to_string(n); }, text + " selected");
  }

  void press(GuiApp &app, const char *button) { click(app, in_define, {"EsRow", button}); }

  // The notice that shows, answered with its OK: its text.
  std::string answer_notice(GuiApp &app) { return answer(app, "OK"); }

  ProbeDump idle(GuiApp &app)
  {
    return wait(app, [](const ProbeDump &p) {
      return main_shell(p) != nullptr && main_shell(p)->num("busy") == 0 && define_shell(p) != nullptr &&
             define_shell(p)->num("busy") == 0;
    }, "the program idle");
  }

  // Issue 1 stored at 1.1 through the library's own sequence, so that
  // another client can change it.
  void store_first_issue()
  {
    rig_.u.use_here(rig_.universe);
    store_first_version(rig_, Group, names_[0]);
  }

  // Preview of the rows chosen: the browse window's text, the window
  // closed again.
  std::string preview_text(GuiApp &app)
  {
    press(app, "Preview");
    ProbeDump d = wait(app, [](const ProbeDump &p) {
      const ProbeWidget *t = shown_at(p, {"Reports", "TextSW", "Text"});
      return t != nullptr && !t->get("value").empty();
    }, "the Report Output window");
    const std::string text = shown_at(d, {"Reports", "TextSW", "Text"})->get("value");
    d = idle(app);
    x_.click(shown_at(d, {"Reports", "EsRow", "Cancel"})->center());
    wait(app, [](const ProbeDump &p) { return shown_at(p, {"Reports", "TextSW"}) == nullptr; }, "browse closed");
    return text;
  }

  TempDir work_{"qnrptdef"};
  std::vector<std::string> other_names_;
  std::string group_, database_, personal_;
};

// The window lists the group's saved definitions under Open, none chosen,
// and every saved format and filter, the Database rows first; Close hides
// it, and opening it again forgets the definition but keeps the texts.
TEST_F(IssuesReportDefine, OpeningListsTheSavedEntriesWithNoneChosen)
{
  write_definitions();
  auto app = start(env_);
  ProbeDump d = open_window(*app);
  EXPECT_EQ(define_shell(d)->get("title"), "Report Definition");
  const ProbeWidget *form = d.named("ReportDefineForm");
  EXPECT_EQ(form->num("w"), 500);
  EXPECT_EQ(form->num("h"), 400);
  using Entries = std::vector<std::pair<std::string, long>>;
  EXPECT_EQ(define_entries(d, "ReportDatabasePulldown"), (Entries{{"Daily", 0}, {"Weekly", 0}}));
  EXPECT_EQ(define_entries(d, "ReportPersonalPulldown"), (Entries{{"Cross", 0}, {"Mine", 0}}));
  EXPECT_EQ(items(d, "l_format"), (std::vector<std::string>{"Ghost *", "Page *", "Tabbed *", "Alpha", "Tabbed"}));
  EXPECT_EQ(items(d, "l_filter"), (std::vector<std::string>{"All *", "Open ones"}));
  EXPECT_EQ(selected(d, "l_format"), "");
  EXPECT_EQ(selected(d, "l_filter"), "");
  EXPECT_EQ(buttons(d), "---");
  EXPECT_EQ(sensitive(d, {"ReportDefineFilePulldown", "Open"}), 1);
  EXPECT_EQ(sensitive(d, {"ReportDefineFilePulldown", "ReportDefinitionDeleteCascade"}), 1);
  EXPECT_EQ(sensitive(d, {"Delete Definitions", "Database..."}), 1);
  EXPECT_EQ(sensitive(d, {"Delete Definitions", "User..."}), 1);

  // A definition opened, its title edited, the window closed and opened.
  choose(*app, "ReportDatabaseCascade", "ReportDatabasePulldown", "Weekly");
  d = idle(*app);
  EXPECT_EQ(buttons(d), "PSA");
  x_.click(shown_in(d, Define, {"ReportTitle"})->center());
  x_.key("End");
  x_.type(" (draft)");
  wait(*app, [](const ProbeDump &p) {
    return any_in(p, Define, {"ReportTitle"})->get("value") == "Weekly report (draft)";
  }, "the title typed");
  press(*app, "Cancel");
  d = wait(*app, [](const ProbeDump &p) { return !define_shown(p); }, "the window closed");
  d = open_window(*app);
  EXPECT_EQ(define_shell(d)->get("title"), "Report Definition");
  EXPECT_EQ(any_in(d, Define, {"ReportTitle"})->get("value"), "Weekly report (draft)");
  EXPECT_EQ(any_in(d, Define, {"ReportDescription"})->get("value"), "Every issue, every week");
  EXPECT_EQ(define_entries(d, "ReportDatabasePulldown"), (Entries{{"Daily", 0}, {"Weekly", 0}}));
  EXPECT_EQ(selected(d, "l_format"), "");
  // Both rows chosen again: without a current definition only Save As
  // stores.
  click_row(*app, "l_format", "Tabbed *");
  click_row(*app, "l_filter", "All *");
  d = idle(*app);
  EXPECT_EQ(buttons(d), "P-A");
  app->stop();
}

// Without any definitions file the Open menu offers nothing and the lists
// are empty.
TEST_F(IssuesReportDefine, WithoutADefinitionsFileNothingIsOffered)
{
  // The shared file may have been seeded from a template at start-up.
  unlink(database_.c_str());
  unlink(personal_.c_str());
  ASSERT_NE(access(database_.c_str(), F_OK), 0);
  auto app = start(env_);
  ProbeDump d = open_window(*app);
  for (const char *cascade : {"ReportDatabaseCascade", "ReportPersonalCascade"}) {
    const ProbeWidget *c = any_in(d, Define, {cascade});
    ASSERT_NE(c, nullptr) << cascade;
    EXPECT_EQ(c->num("managed"), 0) << cascade;
  }
  EXPECT_EQ(sensitive(d, {"ReportDefineFilePulldown", "Open"}), 0);
  EXPECT_EQ(sensitive(d, {"ReportDefineFilePulldown", "ReportDefinitionDeleteCascade"}), 0);
  EXPECT_EQ(sensitive(d, {"Delete Definitions", "Database..."}), 0);
  EXPECT_EQ(sensitive(d, {"Delete Definitions", "User..."}), 0);
  EXPECT_EQ(items(d, "l_format"), std::vector<std::string>{});
  EXPECT_EQ(items(d, "l_filter"), std::vector<std::string>{});
  EXPECT_EQ(buttons(d), "---");
  app->stop();
}

// Preview, Save and Save As follow the two lists' selections, the current
// definition and its locale, and the user's right to view reports.
TEST_F(IssuesReportDefine, TheButtonsFollowTheSelectionsTheLocaleAndTheAccess)
{
  write_definitions();
  auto app = start(env_);
  open_window(*app);
  const struct {
    const char *step;
    std::function<void()> act;
    const char *buttons;
  } steps[] = {
      {"only a format", [&] { click_row(*app, "l_format", "Tabbed *"); }, "---"},
      {"a filter too, no current definition", [&] { click_row(*app, "l_filter", "All *"); }, "P-A"},
      {"a Database definition opened",
       [&] { choose(*app, "ReportDatabaseCascade", "ReportDatabasePulldown", "Weekly"); }, "PSA"},
      {"a User filter for the Database definition", [&] { click_row(*app, "l_filter", "Open ones"); }, "P-A"},
      {"a User format as well", [&] { click_row(*app, "l_format", "Alpha"); }, "P-A"},
      {"a User definition opened", [&] { choose(*app, "ReportPersonalCascade", "ReportPersonalPulldown", "Mine"); },
       "PSA"},
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(s.step);
    s.act();
    ProbeDump d = idle(*app);
    EXPECT_EQ(buttons(d), s.buttons);
    EXPECT_EQ(footer(d), "");
  }
  app->stop();

  SCOPED_TRACE("no right to view reports: Preview never");
  write_file(group_ + "/Tables/Access_list", "Issue_reports_view\tnobody_else\n");
  app = start(env_);
  open_window(*app);
  click_row(*app, "l_format", "Tabbed *");
  click_row(*app, "l_filter", "All *");
  EXPECT_EQ(buttons(idle(*app)), "--A");
  choose(*app, "ReportDatabaseCascade", "ReportDatabasePulldown", "Weekly");
  EXPECT_EQ(buttons(idle(*app)), "-SA");
  app->stop();
}

// A saved definition opens into the window; Preview writes its report over
// the main list's issues and shows it; what the report needs and is not
// there is named, and the program is never left busy.
TEST_F(IssuesReportDefine, AnOpenedDefinitionPreviewsOverTheMainList)
{
  write_definitions();
  auto app = start(env_);
  open_window(*app);
  ProbeDump d = choose(*app, "ReportDatabaseCascade", "ReportDatabasePulldown", "Weekly");
  d = idle(*app);
  EXPECT_EQ(define_shell(d)->get("title"), "Database Report Definition - Weekly");
  EXPECT_EQ(any_in(d, Define, {"ReportTitle"})->get("value"), "Weekly report");
  EXPECT_EQ(any_in(d, Define, {"ReportDescription"})->get("value"), "Every issue, every week");
  EXPECT_EQ(selected(d, "l_format"), "3"); // "Tabbed *"
  EXPECT_EQ(selected(d, "l_filter"), "1"); // "All *"
  using Entries = std::vector<std::pair<std::string, long>>;
  EXPECT_EQ(define_entries(d, "ReportDatabasePulldown"), (Entries{{"Daily", 0}, {"Weekly", 1}}));
  EXPECT_EQ(define_entries(d, "ReportPersonalPulldown"), (Entries{{"Cross", 0}, {"Mine", 0}}));

  {
    SCOPED_TRACE("Preview: the report in the browse window");
    press(*app, "Preview");
    d = wait(*app, [](const ProbeDump &p) {
      const ProbeWidget *t = shown_at(p, {"Reports", "TextSW", "Text"});
      return t != nullptr && !t->get("value").empty();
    }, "the Report Output window");
    const std::string report = "Issue\tTitle\n" + names_[0] + "\ttitle of 1\n" + names_[1] + "\ttitle of 2\n" +
                               names_[2] + "\ttitle of 3\n";
    EXPECT_EQ(shown_at(d, {"Reports", "TextSW", "Text"})->get("value"), report);
    d = idle(*app);
    EXPECT_EQ(footer(d), "Report generated, attempting to browse.");
    EXPECT_EQ(shown_at(d, {"Notice"}), nullptr);
    x_.click(shown_at(d, {"Reports", "EsRow", "Cancel"})->center());
    wait(*app, [](const ProbeDump &p) { return shown_at(p, {"Reports", "TextSW"}) == nullptr; }, "browse closed");
  }
  {
    SCOPED_TRACE("a definition naming the personal format of a name both files hold");
    choose(*app, "ReportPersonalCascade", "ReportPersonalPulldown", "Cross");
    d = idle(*app);
    EXPECT_EQ(selected(d, "l_format"), "5"); // "Tabbed", not "Tabbed *"
    EXPECT_EQ(define_shell(d)->get("title"), "User Report Definition - Cross");
    using Entries = std::vector<std::pair<std::string, long>>;
    EXPECT_EQ(define_entries(d, "ReportDatabasePulldown"), (Entries{{"Daily", 0}, {"Weekly", 0}}));
    EXPECT_EQ(define_entries(d, "ReportPersonalPulldown"), (Entries{{"Cross", 1}, {"Mine", 0}}));
  }
  const struct {
    const char *format, *filter, *notice;
  } missing[] = {
      {"Ghost *", "All *", "Could not find Database report format definition for 'Ghost'."},
      {"Alpha", "Open ones", "Could not find User report format definition for 'Alpha'."},
  };
  // The personal format goes after the window listed it.
  write_file(personal_, read_file(personal_).substr(read_file(personal_).find("*.*.REPORT_FORMAT_LABEL:\tTabbed")));
  for (const auto &m : missing) {
    SCOPED_TRACE(m.format);
    click_row(*app, "l_format", m.format);
    click_row(*app, "l_filter", m.filter);
    press(*app, "Preview");
    EXPECT_EQ(answer_notice(*app), m.notice);
    d = idle(*app);
    EXPECT_EQ(footer(d), "");
    EXPECT_EQ(shown_at(d, {"Reports", "TextSW"}), nullptr);
  }
  app->stop();
}

// Save stores the opened definition under its name without asking; a file
// that cannot be stored is told, and nothing is lost.
TEST_F(IssuesReportDefine, SaveStoresTheOpenedDefinition)
{
  write_definitions();
  auto app = start(env_);
  open_window(*app);
  choose(*app, "ReportDatabaseCascade", "ReportDatabasePulldown", "Weekly");
  ProbeDump d = idle(*app);
  // A title longer than the field takes is cut at 128 characters.
  x_.click(shown_in(d, Define, {"ReportTitle"})->center());
  x_.key("End");
  x_.type(std::string(140, 'w'));
  wait(*app, [](const ProbeDump &p) { return any_in(p, Define, {"ReportTitle"})->get("value").size() == 128; },
       "the title typed");
  EXPECT_EQ(any_in(idle(*app), Define, {"ReportTitle"})->get("value"), "Weekly report" + std::string(115, 'w'));
  click_row(*app, "l_format", "Page *");
  press(*app, "Save");
  d = wait(*app, [](const ProbeDump &p) { return !footer(p).empty(); }, "the footer");
  EXPECT_EQ(footer(d), "Saved Database report definition 'Weekly'.");
  const std::string key = "*.++ISSUES++.report_definition.Weekly:\t";
  const std::string text = read_file(database_);
  const std::string tail = "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tWeekly\n" + key + "Report.Report_title:\tWeekly report" +
                           std::string(115, 'w') + "\n" + key + "Report.Report_description:\tEvery issue, every week\n" +
                           key + "Report.Format:\tPage\t1\n" + key + "Report.FormatLocale:\t1\n" + key +
                           "Report.Filter:\tAll\t1\n" + key + "Report.FilterLocale:\t1\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(text.rfind("# shared reports\n", 0), 0u);
  EXPECT_EQ(text.find("REPORT_DEFINITION_LABEL:\tWeekly\n"), text.size() - tail.size() + strlen("*.++ISSUES++."));
  EXPECT_EQ(shown_at(d, {"Notice"}), nullptr);

  SCOPED_TRACE("the file cannot be replaced on the server");
  {
    qntest::ReadOnly locked(database_);
    if (!locked.ok())
      GTEST_SKIP() << "this account cannot make a file unwritable";
    press(*app, "Save");
    std::string told = answer_notice(*app);
    while (!told.empty() && told.back() == '\n')
      told.pop_back();
    EXPECT_EQ(told, "Unable to write file [../Report_definitions/Database].");
    d = idle(*app);
    EXPECT_EQ(footer(d), "Failed to save Database report definition 'Weekly'!");
  }
  EXPECT_EQ(read_file(database_), text);

  SCOPED_TRACE("pasted TABs");
  {
    // The description emptied, then the text pasted into it.
    d = idle(*app);
    x_.click(shown_in(d, Define, {"ReportDescription"})->center());
    x_.key("End");
    for (size_t i = 0; i < strlen("Every issue, every week"); i++)
      x_.key("BackSpace");
    wait(*app, [](const ProbeDump &p) { return any_in(p, Define, {"ReportDescription"})->get("value").empty(); },
         "the description emptied");
    qntest::SelectionOwner owner(x_, "PRIMARY", "one\ttwo\tthree");
    ASSERT_TRUE(owner.owns());
    x_.click(shown_in(idle(*app), Define, {"ReportDescription"})->center(), 2);
    wait(*app, [&](const ProbeDump &p) {
      owner.serve();
      return any_in(p, Define, {"ReportDescription"})->get("value") == "one\ttwo\tthree";
    }, "the description pasted");
  }
  press(*app, "Save");
  d = wait(*app, [](const ProbeDump &p) { return footer(p) == "Saved Database report definition 'Weekly'."; },
           "saved again");
  EXPECT_NE(read_file(database_).find(key + "Report.Report_description:\tone two three\n"), std::string::npos)
      << read_file(database_);
  app->stop();
}

// A definitions file of a mebibyte (mostly comments) is listed whole, and
// its entries open.
TEST_F(IssuesReportDefine, AMebibyteFileIsListedWhole)
{
  std::string text = std::string(Formats) + Filters;
  std::vector<std::string> names;
  for (int i = 0; i < 45; i++) {
    const std::string n = "Def " + std::to_string(1000 + (i * 7) % 45);
    names.push_back(n);
    text += definition(n, "Title " + n, std::string(100, 'd'), "Tabbed", 1, "All", 1);
  }
  for (int i = 0; i < 300; i++)
    text += "*.*.REPORT_FORMAT_LABEL:\tFormat " + std::to_string(1000 + i) + "\n";
  while (text.size() < (1u << 20))
    text += "# " + std::string(98, '-') + "\n";
  write_file(database_, text);
  unlink(personal_.c_str());
  std::sort(names.begin(), names.end());
  auto app = start(env_);
  ProbeDump d = open_window(*app);
  const auto entries = define_entries(d, "ReportDatabasePulldown");
  ASSERT_EQ(entries.size(), names.size());
  for (size_t i = 0; i < names.size(); i++)
    EXPECT_EQ(entries[i].first, names[i]);
  EXPECT_EQ(items(d, "l_format").size(), 303u);
  choose(*app, "ReportDatabaseCascade", "ReportDatabasePulldown", "Def 1000");
  d = idle(*app);
  EXPECT_EQ(any_in(d, Define, {"ReportTitle"})->get("value"), "Title Def 1000");
  EXPECT_EQ(buttons(d), "PSA");
  app->stop();
}

// After another client changed an issue whose window is open here, the
// refresh marks that window, writes no report, and the next Preview covers
// the change.
TEST_F(IssuesReportDefine, AnotherClientsChangeReachesTheOpenWindowAndTheNextPreview)
{
  write_definitions();
  ASSERT_NO_FATAL_FAILURE(store_first_issue());
  auto app = start(env_);
  open_window(*app);
  click_row(*app, "l_format", "Tabbed *");
  click_row(*app, "l_filter", "All *");
  const std::string before = preview_text(*app);
  EXPECT_NE(before.find(names_[0] + "\ttitle of 1\n"), std::string::npos) << before;

  // Issue 1's window, from the main list (the Definition window out of
  // its way).
  press(*app, "Cancel");
  wait(*app, [](const ProbeDump &p) { return !define_shown(p); }, "the window closed");
  const std::string title = "Issue " + names_[0];
  ProbeDump d = idle(*app);
  x_.click(d.all_named("Label136")[0]->center());
  const qntest::Point row = row_center(d.at({"MainList", "XmList"}), 1);
  x_.double_click(row);
  d = wait(*app, [&](const ProbeDump &p) {
    const ProbeWidget *e = in_window_titled(p, title, "s_edit");
    return e != nullptr && e->viewable();
  }, "the issue window");
  EXPECT_EQ(in_window_titled(d, title, "This form has been modified recently")->num("managed"), 0);

  const std::string stubs = rig_.u.root() + "/stubs";
  write_file(stubs + "/qn_issue_mod_mail", "#!/bin/sh\nexit 0\n", 0755);
  Env e = rig_.env;
  e.set("PATH", stubs + ":" + Env::inherit().get("PATH"));
  const std::string work = rig_.u.root() + "/work";
  std::filesystem::create_directories(work);
  qntest::RunResult r =
      qntest::run({bin("quarn"), "-c", "modify_issue", "-f", "1", "-a", "Title:changed elsewhere"}, e, 60000, "", work);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  d = wait(*app, [&](const ProbeDump &p) {
    const ProbeWidget *c = in_window_titled(p, title, "This form has been modified recently");
    const ProbeWidget *l = p.at({"MainList", "XmList"});
    return c != nullptr && c->num("managed") == 1 && l != nullptr && !l->list("items").empty() &&
           l->list("items")[0].find("changed elsewhere") != std::string::npos;
  }, "the complaint");
  EXPECT_EQ(in_window_titled(d, title, "s_edit")->num("managed"), 0);
  // The refresh wrote and showed no report.
  EXPECT_EQ(shown_at(d, {"Reports", "TextSW"}), nullptr);
  EXPECT_EQ(shown_at(d, {"Notice"}), nullptr);

  // The issue window closed, the Definition window back.
  x_.click(in_window_titled(d, title, "Cancel")->center());
  wait(*app, [&](const ProbeDump &p) {
    const ProbeWidget *e = in_window_titled(p, title, "s_edit");
    return e == nullptr || !e->viewable();
  }, "the issue window closed");
  open_window(*app);
  click_row(*app, "l_format", "Tabbed *");
  click_row(*app, "l_filter", "All *");
  const std::string after = preview_text(*app);
  EXPECT_NE(after.find(names_[0] + "\tchanged elsewhere\n"), std::string::npos) << after;
  app->stop();
}

// A switch to another group binds the report engine to that group's
// issues: the window lists its filters and Preview reports its issues.
TEST_F(IssuesReportDefine, AGroupSwitchRebindsTheReports)
{
  const std::string other = Other_group;
  const std::vector<std::string> &theirs = other_names_;
  std::string foo_filter = Filters;
  for (size_t at = 0; (at = foo_filter.find("++ISSUES++.", at)) != std::string::npos; at += other.size())
    foo_filter.replace(at, strlen("++ISSUES++"), other);
  write_file(database_, std::string(Formats) + Filters + foo_filter +
                            definition("Weekly", "Weekly report", "", "Tabbed", 1, "All", 1) +
                            definition("Foo weekly", "Foo report", "", "Tabbed", 1, "All", 1, other));
  auto app = start(env_);
  open_window(*app);
  click_row(*app, "l_format", "Tabbed *");
  click_row(*app, "l_filter", "All *");
  EXPECT_EQ(preview_text(*app), "Issue\tTitle\n" + names_[0] + "\ttitle of 1\n" + names_[1] + "\ttitle of 2\n" +
                                    names_[2] + "\ttitle of 3\n");
  press(*app, "Cancel");
  wait(*app, [](const ProbeDump &p) { return !define_shown(p); }, "the window closed");

  switch_group(*app, "foo");
  ProbeDump d = wait(*app, [](const ProbeDump &p) {
    const ProbeWidget *l = p.at({"MainList", "XmList"});
    return l != nullptr && l->list("items").size() == 2 && entries_of(p, "ReportGlobalPulldown") ==
                                                              std::vector<std::string>{"Foo weekly"};
  }, "the other group");

  d = open_window(*app);
  using Entries = std::vector<std::pair<std::string, long>>;
  EXPECT_EQ(define_entries(d, "ReportDatabasePulldown"), (Entries{{"Foo weekly", 0}}));
  EXPECT_EQ(items(d, "l_filter"), std::vector<std::string>{"All *"});
  click_row(*app, "l_format", "Tabbed *");
  click_row(*app, "l_filter", "All *");
  EXPECT_EQ(preview_text(*app),
            "Issue\tTitle\n" + theirs[0] + "\tfoo title 1\n" + theirs[1] + "\tfoo title 2\n");
  app->stop();
}

} // namespace
