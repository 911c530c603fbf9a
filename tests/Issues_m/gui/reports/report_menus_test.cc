// The saved report definitions in the real Issues program's Reports menu,
// against the real login manager, central server, server_kid and
// issues_kid, under mwm: the two cascades filled from the definitions
// files, sorted and in columns, refilled after a group switch; an entry
// chosen by XTest clicks runs its definition over the main list's issues
// and shows the report in the browse window, the web browser or the
// editor, or names what is missing.
#include "report_designer_rig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

#include "qn_dirs.h"
#include "qn_group_kinds.h"

namespace {

using namespace rptrig;

const char Attributes[] = "TEXT_FIELD\tTitle\t80\n"
                          "STATE\tState\tNew,Open,Closed\n"
                          "ONE_OF_MANY\tPriority\tLow,Medium,High\n";
// The priorities of issues 1 to 3: the report orders them Low, Medium,
// High, i.e. 2, 3, 1.
const char *const Priorities[] = {"High", "Low", "Medium"};

const char Formats[] = "*.*.REPORT_FORMAT_LABEL:\tTabbed\n"
                       "*.*.report_format.Tabbed:\tReport.Format:\tFile\n"
                       "*.*.report_format.Tabbed:\tReport.Attr_names:\t1\n"
                       "*.*.report_format.Tabbed:\tReport.Record_delim:\t\\n\n"
                       "*.*.report_format.Tabbed:\tReport.Field_delim:\t\\t\n"
                       "*.*.REPORT_FORMAT_LABEL:\tPage\n"
                       "*.*.report_format.Page:\tReport.Format:\tHTML\n"
                       "*.*.report_format.Page:\tReport.Header:\t<TABLE>\n"
                       "*.*.report_format.Page:\tReport.Footer:\t</TABLE>\n"
                       "*.*.report_format.Page:\tReport.Record_delim:\t\\n\n";

// One line per attribute of the group, in the group's order.
const char Filters[] = "*.++ISSUES++.REPORT_FILTER_LABEL:\tAll\n"
                       "*.++ISSUES++.report_filter.All:\tReportOrder.-- Issue --:\t-1\n"
                       "*.++ISSUES++.report_filter.All:\tReportOrder.Title:\t0\n"
                       "*.++ISSUES++.report_filter.All:\tReportOrder.Priority:\t1\n"
                       "*.++ISSUES++.report_filter.All:\tReport.MatchTyping:\t0\n"
                       "*.++ISSUES++.report_filter.All:\tTitle:\t0\t*\n"
                       "*.++ISSUES++.report_filter.All:\tState:\t0\tNew, Open, Closed, \n"
                       "*.++ISSUES++.report_filter.All:\tPriority:\t1\tLow, Medium, High, \n";

std::string definition(const std::string &group, const std::string &name, const std::string &format,
                       int format_locale, const std::string &filter, int filter_locale)
{
  const std::string key = "*." + group + ".report_definition." + name + ":\t";
  return "*." + group + ".REPORT_DEFINITION_LABEL:\t" + name + "\n" + key + "Report.Report_title:\t" + name + "\n" +
         key + "Report.Format:\t" + format + "\t" + std::to_string(format_locale) + "\n" + key +
         "Report.FormatLocale:\t" + std::to_string(format_locale) + "\n" + key + "Report.Filter:\t" + filter + "\t" +
         std::to_string(filter_locale) + "\n" + key + "Report.FilterLocale:\t" + std::to_string(filter_locale) + "\n";
}

// How many columns the shown entries of a pulldown stand in.
size_t columns_of(const ProbeDump &d, const std::string &pulldown)
{
  std::set<long> xs;
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() >= 2 && w.path[w.path.size() - 2] == pulldown && w.viewable())
      xs.insert(w.num("x"));
  return xs.size();
}

// Waits for a file written by a program in the background, whole (its
// last line ended).
std::string wait_for_text(const std::string &path)
{
  std::string text;
  qntest::wait_until([&] {
    text = access(path.c_str(), F_OK) == 0 ? read_file(path) : "";
    return !text.empty() && text.back() == '\n';
  });
  return text;
}

class IssuesReportMenus : public ProgramsRig {
 protected:
  void SetUp() override
  {
    rig_.u.use_here(rig_.universe);
    ASSERT_EQ(qn_dir_prep(), 0);
    const std::string dir = rig_.group(Group);
    write_file(dir + "/Tables/Attributes", Attributes);
    const std::string foo = rig_.group("++ISSUES++.foo");
    write_file(foo + "/Tables/Attributes", Attributes);
    for (int n = 1; n <= 3; n++) {
      char name[QN_ISSUENAME_SIZE];
      make_issuename_string(name, n, Group);
      names_.push_back(name);
      std::string info = issue_info(n, false, Base);
      info.replace(info.rfind("Low"), 3, Priorities[n - 1]);
      write_file(dir + "/Info/" + name, info);
    }
    ASSERT_NO_FATAL_FAILURE(start_servers());
    env_.unset("QUARN_EDITOR");
    env_.unset("QUARN_BROWSER");
    // Report files in a directory whose name holds a blank and a quote.
    reports_ = work_.path() + "/my 'reports";
    ASSERT_EQ(mkdir(reports_.c_str(), 0700), 0);
    env_.set("TMPDIR", reports_);
    env_.set("QUARN_TMP", reports_);
    personal_ = rig_.universe + "/Report_definitions/definitions." + env_.get("USER");
  }

  // Opens Reports → the cascade; the dump with the entry shown.
  ProbeDump post(GuiApp &app, const std::string &cascade, const std::string &pulldown, const std::string &entry)
  {
    ProbeDump d = wait(app, steady({"MenuBar", "Reports"}), "the menu bar");
    const ProbeWidget *footer = shown_at(d, {"MainWindow", "Label136"});
    if (footer != nullptr)
      x_.click(footer->center());
    x_.click(shown_at(d, {"MenuBar", "Reports"})->center());
    d = wait(app, steady({cascade}), "the Reports menu");
    const ProbeWidget *c = shown_at(d, {cascade});
    if (c == nullptr)
      return d;
    x_.click(c->center());
    return wait(app, steady_at([&](const ProbeDump &p) { return entry_labelled(p, pulldown, entry); }),
                pulldown + " " + entry);
  }

  // Takes the posted menus down.
  void unpost(GuiApp &app)
  {
    ProbeDump d;
    EXPECT_TRUE(app.wait_for([&](const ProbeDump &p) {
      if (shown_at(p, {"ReportGlobalCascade"}) == nullptr && shown_at(p, {"ReportGlobalPulldown"}) == nullptr &&
          shown_at(p, {"ReportPersonalPulldown"}) == nullptr)
        return true;
      x_.key("Escape");
      return false;
    }, &d, 10000)) << d.text();
  }

  // Chooses the entry; the texts of the notices that follow, each
  // answered with its OK, until the program is idle with none open.
  std::vector<std::string> choose(GuiApp &app, const std::string &cascade, const std::string &pulldown,
                                  const std::string &entry, size_t notices)
  {
    ProbeDump d = post(app, cascade, pulldown, entry);
    const ProbeWidget *e = entry_labelled(d, pulldown, entry);
    EXPECT_NE(e, nullptr) << entry << "\n" << d.text();
    if (e == nullptr)
      return {};
    x_.click(e->center());
    std::vector<std::string> seen;
    for (size_t i = 0; i < notices; i++)
      seen.push_back(answer(app, "OK"));
    d = wait(app, [](const ProbeDump &p) { return main_shell(p) != nullptr && main_shell(p)->num("busy") == 0; },
             "the program idle");
    EXPECT_EQ(shown_at(d, {"Notice"}), nullptr) << "a notice too many";
    return seen;
  }

  // The three issues as the Tabbed format writes them.
  std::string tabbed_report() const
  {
    return "Issue\tTitle\tPriority\n" + names_[1] + "\ttitle of 2\tLow\n" + names_[2] + "\ttitle of 3\tMedium\n" +
           names_[0] + "\ttitle of 1\tHigh\n";
  }

  TempDir work_{"qnrptwork"};
  std::string reports_, personal_;
};

// Both cascades list the current group's definitions sorted, 45 in two
// columns and 19 in one; after a switch to a group with none of the
// user's, only its own shared entries show and the user's cascade offers
// nothing.
TEST_F(IssuesReportMenus, TheCascadesListTheGroupsDefinitionsSortedAndFollowAGroupSwitch)
{
  std::vector<std::string> shared, personal;
  for (int i = 0; i < 45; i++)
    shared.push_back("D" + std::to_string((i * 17) % 45 + 100));
  for (int i = 0; i < 19; i++)
    personal.push_back("P" + std::to_string((i * 7) % 19 + 10));
  std::string db_file = "# shared definitions\n\n", user_file;
  for (const std::string &n : shared)
    db_file += "*.++ISSUES++.REPORT_DEFINITION_LABEL:\t" + n + "\n";
  db_file += "*.++ISSUES++.foo.REPORT_DEFINITION_LABEL:\tFoo b\n*.++ISSUES++.foo.REPORT_DEFINITION_LABEL:\tFoo a\n";
  for (const std::string &n : personal)
    user_file += "*.++ISSUES++.REPORT_DEFINITION_LABEL:\t" + n + "\n";
  write_file(rig_.universe + "/Report_definitions/Database", db_file);
  write_file(personal_, user_file);
  std::sort(shared.begin(), shared.end());
  std::sort(personal.begin(), personal.end());

  auto app = start(env_);
  ProbeDump d = up(*app);
  d = wait(*app, [](const ProbeDump &p) { return p.at({"ReportGlobalPulldown", "D100"}) != nullptr; }, "the entries");
  EXPECT_EQ(entries_of(d, "ReportGlobalPulldown"), shared);
  EXPECT_EQ(entries_of(d, "ReportPersonalPulldown"), personal);
  EXPECT_EQ(d.named("ReportGlobalCascade")->num("sensitive"), 1);
  EXPECT_EQ(d.named("ReportPersonalCascade")->num("sensitive"), 1);

  d = post(*app, "ReportGlobalCascade", "ReportGlobalPulldown", "D144");
  EXPECT_EQ(columns_of(d, "ReportGlobalPulldown"), 2u);
  unpost(*app);
  d = post(*app, "ReportPersonalCascade", "ReportPersonalPulldown", "P28");
  EXPECT_EQ(columns_of(d, "ReportPersonalPulldown"), 1u);
  unpost(*app);

  // The group switch, by the Groups menu.
  switch_group(*app, "foo");
  d = wait(*app, [](const ProbeDump &p) {
    return p.named("ReportPersonalCascade") != nullptr && p.named("ReportPersonalCascade")->num("sensitive") == 0 &&
           entries_of(p, "ReportGlobalPulldown").size() == 2;
  }, "the other group's entries");
  EXPECT_EQ(entries_of(d, "ReportGlobalPulldown"), (std::vector<std::string>{"Foo a", "Foo b"}));
  EXPECT_EQ(entries_of(d, "ReportPersonalPulldown"), std::vector<std::string>{});
  EXPECT_EQ(d.named("ReportGlobalCascade")->num("sensitive"), 1);
  d = post(*app, "ReportGlobalCascade", "ReportGlobalPulldown", "Foo b");
  EXPECT_EQ(columns_of(d, "ReportGlobalPulldown"), 1u);
  unpost(*app);
  app->stop();
}

// An entry runs its definition over the main list's issues: a File report
// in the browse window or the editor, an HTML report in the web browser;
// a definition, format or filter that is gone is named with its own
// locale. The program is idle after each.
TEST_F(IssuesReportMenus, ChoosingAnEntryPreviewsItOverTheMainList)
{
  write_file(rig_.universe + "/Report_definitions/Database",
             std::string(Formats) + Filters + definition(Group, "Weekly", "Tabbed", 1, "All", 1) +
                 definition(Group, "Web page", "Page", 1, "All", 1) +
                 definition(Group, "Lost filter", "Tabbed", 1, "Gone", 0) +
                 "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tVanished\n");
  write_file(personal_, definition(Group, "My week", "Tabbed", 1, "All", 1) +
                            definition(Group, "Mine", "Nope", 1, "All", 1));
  // A recording browser and editor: one argument a line.
  const std::string recorder = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >\"$0.args\"\n";
  const std::string browser = work_.path() + "/browser", editor = work_.path() + "/editor";
  write_file(browser, recorder, 0755);
  write_file(editor, recorder, 0755);
  const std::string generated = "Report generated, attempting to browse.";

  Env e = env_;
  e.set("QUARN_BROWSER", browser);
  auto app = start(e);
  up(*app);
  {
    SCOPED_TRACE("a File report without an editor: the browse window with the report's bytes");
    EXPECT_EQ(choose(*app, "ReportGlobalCascade", "ReportGlobalPulldown", "Weekly", 1),
              std::vector<std::string>{generated});
    ProbeDump d = wait(*app, [](const ProbeDump &p) {
      const ProbeWidget *t = shown_at(p, {"Reports", "TextSW", "Text"});
      return t != nullptr && !t->get("value").empty();
    }, "the Report Output window");
    const ProbeWidget *t = shown_at(d, {"Reports", "TextSW", "Text"});
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->get("value"), tabbed_report());
    const ProbeWidget *shell = d.parent(d.parent(d.parent(t)));
    ASSERT_NE(shell, nullptr);
    const std::string title = shell->get("title");
    EXPECT_EQ(title.rfind("Browse:  " + reports_ + "/QNRPT", 0), 0u) << title;
    EXPECT_EQ(read_file(title.substr(strlen("Browse:  "))), tabbed_report());
    x_.click(shown_at(d, {"Reports", "EsRow", "Cancel"})->center());
    wait(*app, [](const ProbeDump &p) { return shown_at(p, {"Reports", "TextSW"}) == nullptr; }, "the window closed");
  }
  {
    SCOPED_TRACE("an HTML report in the web browser");
    EXPECT_EQ(choose(*app, "ReportGlobalCascade", "ReportGlobalPulldown", "Web page", 1),
              std::vector<std::string>{generated});
    const std::string args = wait_for_text(browser + ".args");
    ASSERT_FALSE(args.empty());
    const std::string page = read_file(args.substr(0, args.size() - 1));
    EXPECT_EQ(page.rfind("<TABLE>\n", 0), 0u) << page;
    EXPECT_NE(page.find("<TD>title of 2</TD>"), std::string::npos) << page;
  }
  const struct {
    const char *cascade, *pulldown, *entry, *notice;
  } missing[] = {
      {"ReportGlobalCascade", "ReportGlobalPulldown", "Lost filter",
       "Could not find User report filter definition for 'Gone'."},
      {"ReportPersonalCascade", "ReportPersonalPulldown", "Mine",
       "Could not find Database report format definition for 'Nope'."},
      {"ReportGlobalCascade", "ReportGlobalPulldown", "Vanished",
       "Could not find Database report definition for 'Vanished'."},
  };
  for (const auto &m : missing) {
    SCOPED_TRACE(m.entry);
    EXPECT_EQ(choose(*app, m.cascade, m.pulldown, m.entry, 1), std::vector<std::string>{m.notice});
  }
  app->stop();

  SCOPED_TRACE("a personal File report in the editor: the path and its base name one argument each");
  e.set("QUARN_EDITOR", editor);
  app = start(e);
  up(*app);
  EXPECT_EQ(choose(*app, "ReportPersonalCascade", "ReportPersonalPulldown", "My week", 1),
            std::vector<std::string>{generated});
  const std::string args = wait_for_text(editor + ".args");
  const size_t nl = args.find('\n');
  ASSERT_NE(nl, std::string::npos) << args;
  const std::string path = args.substr(0, nl);
  EXPECT_EQ(path.rfind(reports_ + "/QNRPT", 0), 0u) << args;
  EXPECT_EQ(args, path + "\n" + path.substr(path.rfind('/') + 1) + "\n");
  EXPECT_EQ(read_file(path), tabbed_report());
  ProbeDump d;
  EXPECT_TRUE(app->dump(&d));
  EXPECT_EQ(shown_at(d, {"Reports", "TextSW"}), nullptr) << "a browse window besides the editor";
  app->stop();
}

} // namespace
