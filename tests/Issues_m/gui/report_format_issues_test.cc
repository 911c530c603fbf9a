// The Report Format window in the real Issues program, opened from the
// Report Definition window, against the real login manager, central
// server, server_kid and issues_kid, under mwm: a new Bar Chart format, the
// Definition window held while the format window is open, a saved format
// opened by a double click whose unsaved field separator shows in the
// Definition window's preview, and its Save. State through the widget
// probe, input by XTest.
#include "issues_gui_rig.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "qn_dirs.h"
#include "qn_group_kinds.h"

namespace {

using namespace issuesgui;
using qntest::read_file;
using qntest::TempDir;
using qntest::write_file;

const char Group[] = "++ISSUES++";
const char Attributes[] = "TEXT_FIELD\tTitle\t80\n"
                          "STATE\tState\tNew,Open,Closed\n";
const long Base = 1700000000;

const char Entries[] = "*.*.REPORT_FORMAT_LABEL:\tTabbed\n"
                       "*.*.report_format.Tabbed:\tReport.Format:\tFile\n"
                       "*.*.report_format.Tabbed:\tReport.Attr_names:\t1\n"
                       "*.*.report_format.Tabbed:\tReport.Record_delim:\t\\n\n"
                       "*.*.report_format.Tabbed:\tReport.Field_delim:\t\\t\n"
                       "*.*.REPORT_FORMAT_LABEL:\tPage\n"
                       "*.*.report_format.Page:\tReport.Format:\tHTML\n"
                       "*.*.report_format.Page:\tReport.Header:\t<TABLE>\n"
                       "*.++ISSUES++.REPORT_FILTER_LABEL:\tAll\n"
                       "*.++ISSUES++.report_filter.All:\tReportOrder.-- Issue --:\t-1\n"
                       "*.++ISSUES++.report_filter.All:\tReportOrder.Title:\t0\n"
                       "*.++ISSUES++.report_filter.All:\tReport.MatchTyping:\t0\n"
                       "*.++ISSUES++.report_filter.All:\tTitle:\t0\t*\n"
                       "*.++ISSUES++.report_filter.All:\tState:\t0\tNew, Open, Closed, \n";

const char Chart_title[] = "<HTML><HEAD><TITLE><<QUARN_REPORT_TITLE>></TITLE></HEAD><BODY bgcolor=\"#ffffff\"><CENTER>";

bool in_form(const ProbeWidget &w, const char *form)
{
  return std::find(w.path.begin(), w.path.end(), form) != w.path.end();
}

// The widget of the path's tail inside the window of that form, shown.
const ProbeWidget *shown_in(const ProbeDump &d, const char *form, const std::vector<std::string> &tail)
{
  for (const ProbeWidget &w : d.widgets())
    if (in_form(w, form) && w.viewable() && w.path.size() >= tail.size() &&
        std::equal(tail.rbegin(), tail.rend(), w.path.rbegin()))
      return &w;
  return nullptr;
}

// The same, shown or not.
const ProbeWidget *any_in(const ProbeDump &d, const char *form, const std::vector<std::string> &tail)
{
  for (const ProbeWidget &w : d.widgets())
    if (in_form(w, form) && w.path.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), w.path.rbegin()))
      return &w;
  return nullptr;
}

const char Define[] = "ReportDefineForm";
const char Format[] = "ReportFormatForm";

bool format_shown(const ProbeDump &d)
{
  const ProbeWidget *f = d.named(Format);
  return f != nullptr && f->viewable();
}

std::string value_in(const ProbeDump &d, const char *form, const std::string &name, const char *field = "value")
{
  const ProbeWidget *w = any_in(d, form, {name});
  return w != nullptr ? w->get(field) : "(missing)";
}

class IssuesReportFormat : public ::testing::Test {
 protected:
  void SetUp() override
  {
    setenv("QUARN_UNIVERSE_DIR", rig_.universe.c_str(), 1);
    setenv("QUARN_HOME", rig_.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", rig_.u.license.c_str(), 1);
    setenv("QUARN_TMP", rig_.u.tmp.c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    const std::string group = rig_.group(Group);
    write_file(group + "/Tables/Attributes", Attributes);
    for (int n = 1; n <= 2; n++) {
      char name[QN_ISSUENAME_SIZE];
      make_issuename_string(name, n, Group);
      names_.push_back(name);
      write_file(group + "/Info/" + name, issue_info(n, false, Base));
    }
    // A second group to switch to.
    write_file(rig_.group("++ISSUES++.foo") + "/Tables/Attributes", Attributes);
    ASSERT_TRUE(rig_.start_lm());
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    ASSERT_TRUE(x_.ok()) << x_.error();
    env_ = issues_env(rig_.env, home_.path());
    env_.set("QUARN_USER", env_.get("USER"));
    env_.unset("QUARN_EDITOR");
    env_.unset("QUARN_BROWSER");
    env_.set("TMPDIR", work_.path());
    env_.set("QUARN_TMP", work_.path());
    database_ = rig_.universe + "/Report_definitions/Database";
    write_file(database_, Entries);
  }

  void TearDown() override
  {
    if (HasFailure() && x_.ok())
      x_.screenshot(::testing::UnitTest::GetInstance()->current_test_info()->name());
    if (app_ != nullptr)
      app_->stop();
    unlink(("/tmp/.QUARN.SHELF." + env_.get("USER")).c_str());
  }

  ProbeDump wait(const std::function<bool(const ProbeDump &)> &until, const std::string &what)
  {
    ProbeDump d;
    EXPECT_TRUE(app_->wait_for(until, &d, 60000)) << what << "\n" << app_->err();
    return d;
  }

  // A condition that holds once the widget found shows and stands still.
  static std::function<bool(const ProbeDump &)> steady(
      const std::function<const ProbeWidget *(const ProbeDump &)> &find)
  {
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

  // Clicks the widget of the path inside the window of the form once it
  // shows and stands still.
  void click_in(const char *form, const std::vector<std::string> &tail)
  {
    ProbeDump d = wait(steady([&](const ProbeDump &p) { return shown_in(p, form, tail); }), tail.back());
    const ProbeWidget *w = shown_in(d, form, tail);
    ASSERT_NE(w, nullptr) << tail.back();
    x_.click(w->center());
  }

  ProbeDump idle()
  {
    return wait([](const ProbeDump &p) {
      const ProbeWidget *m = main_shell(p);
      return m != nullptr && m->num("busy") == 0 && shown_at(p, {"Notice"}) == nullptr;
    }, "the program idle");
  }

  std::string answer_notice()
  {
    ProbeDump d = wait(steady([](const ProbeDump &p) { return shown_at(p, {"Notice", "OK"}); }), "a notice");
    const ProbeWidget *box = shown_at(d, {"Notice"});
    const std::string text = box != nullptr ? box->get("message") : "";
    x_.click(shown_at(d, {"Notice", "OK"})->center());
    wait([](const ProbeDump &p) { return shown_at(p, {"Notice"}) == nullptr; }, "the notice answered");
    return text;
  }

  void start_and_open_definition()
  {
    app_ = std::make_unique<GuiApp>(x_, std::vector<std::string>{bin("Issues"), "-universe", rig_.universe, "-debug"},
                                    env_, home_.path());
    ASSERT_TRUE(app_->start());
    wait([](const ProbeDump &p) {
      const ProbeWidget *l = p.at({"MainList", "XmList"});
      return main_window_up(p) && l != nullptr && l->list("items").size() == 2;
    }, "the main window");
    ProbeDump d = wait(steady([](const ProbeDump &p) { return shown_at(p, {"MenuBar", "Reports"}); }), "Reports");
    x_.click(shown_at(d, {"MenuBar", "Reports"})->center());
    d = wait(steady([](const ProbeDump &p) { return shown_at(p, {"Create/Modify..."}); }), "the Reports menu");
    x_.click(shown_at(d, {"Create/Modify..."})->center());
    wait([](const ProbeDump &p) {
      const ProbeWidget *f = p.named(Define);
      return f != nullptr && f->viewable() && main_shell(p)->num("busy") == 0;
    }, "the Report Definition window");
    // Below the main window, whose menus stay in reach.
    unsigned long id = x_.wait_for_title("Report Definition", 30000);
    ASSERT_NE(id, 0u);
    x_.move_window(id, 20, 420);
    wait(steady([](const ProbeDump &p) {
      const ProbeWidget *f = p.named(Define);
      return f != nullptr && f->num("y") > 300 ? f : nullptr;
    }), "the Definition window moved");
  }

  // The format window, once shown with that title, put beside the
  // Definition window so that neither covers the other.
  ProbeDump beside(const std::string &title)
  {
    unsigned long id = x_.wait_for_title(title, 30000);
    EXPECT_NE(id, 0u) << title;
    if (id != 0)
      x_.move_window(id, 700, 20);
    return wait(steady([](const ProbeDump &p) {
      const ProbeWidget *f = p.named(Format);
      return f != nullptr && f->num("x") >= 0 ? shown_in(p, Format, {"EsRow", "Cancel"}) : nullptr;
    }), "the format window beside");
  }

  // The double click on a row of one of the Definition window's lists.
  void double_click_row(const char *list, int row)
  {
    ProbeDump d = wait(steady([&](const ProbeDump &p) { return shown_in(p, Define, {list}); }), list);
    qntest::Point at = row_center(shown_in(d, Define, {list}), row);
    x_.click(at);
    x_.click(at);
  }

  qntest::ServerRig rig_;
  // Room for the two windows side by side.
  GuiDisplay x_{GuiDisplay::WithWm, "1400x900x24"};
  TempDir home_{"qnhome"};
  TempDir work_{"qnrptfmt"};
  Env env_;
  std::vector<std::string> names_;
  std::string database_;
  std::unique_ptr<GuiApp> app_;
};

TEST_F(IssuesReportFormat, OpensFromTheDefinitionWindowWhichItHoldsWhileOpen)
{
  ASSERT_NO_FATAL_FAILURE(start_and_open_definition());

  // Edit > New Format > Bar Chart...
  click_in(Define, {"MenuBar", "Edit"});
  click_in(Define, {"ReportDefineEditPulldown", "ReportDefinitionNewFormatCascade"});
  click_in(Define, {"New Format", "Bar Chart..."});
  ProbeDump d = wait(format_shown, "the format window");
  beside("User Report Format");
  d = idle();
  EXPECT_EQ(d.parent(d.named(Format))->get("title"), "User Report Format");
  EXPECT_EQ(value_in(d, Format, "TitleNameText"), Chart_title);
  EXPECT_EQ(value_in(d, Format, "FooterNameText"), "</CENTER></BODY></HTML>");
  EXPECT_EQ(value_in(d, Format, "DateName"), "%c");
  EXPECT_EQ(value_in(d, Format, "Bar Chart", "set"), "1");
  EXPECT_EQ(value_in(d, Format, "Count", "set"), "1");
  EXPECT_EQ(value_in(d, Format, "OptionSummary", "label"), "Summary");

  // While it is open the Definition window's format entries are insensitive
  // and its Close is refused.
  EXPECT_EQ(any_in(d, Define, {"ReportDefineEditPulldown", "Format <selected format>..."})->num("sensitive"), 0);
  EXPECT_EQ(any_in(d, Define, {"ReportDefineEditPulldown", "ReportDefinitionNewFormatCascade"})->num("sensitive"),
            0);
  click_in(Define, {"EsRow", "Cancel"});
  EXPECT_EQ(answer_notice(), "A filter/format dialog is still active.");
  d = idle();
  EXPECT_TRUE(d.named(Define)->viewable());

  // The main window refuses a group change meanwhile.
  d = wait(steady([](const ProbeDump &p) { return shown_at(p, {"MenuBar", "Groups"}); }), "the Groups button");
  x_.click(shown_at(d, {"MenuBar", "Groups"})->center());
  d = wait(steady([](const ProbeDump &p) { return shown_at(p, {"GroupPullDown", "foo"}); }), "the Groups menu");
  x_.click(shown_at(d, {"GroupPullDown", "foo"})->center());
  EXPECT_EQ(answer_notice(), "A report filter/format dialog is still active.");
  d = idle();
  EXPECT_EQ(d.at({"MainList", "XmList"})->list("items").size(), 2u);
  EXPECT_TRUE(format_shown(d));

  // Its Cancel at once asks nothing; the entries come back.
  click_in(Format, {"EsRow", "Cancel"});
  d = wait([](const ProbeDump &p) { return !format_shown(p); }, "the format window closed");
  d = idle();
  EXPECT_EQ(any_in(d, Define, {"ReportDefineEditPulldown", "ReportDefinitionNewFormatCascade"})->num("sensitive"),
            1);

  // A double click on "Tabbed *" opens it; an unsaved field separator
  // shows in the Definition window's preview.
  double_click_row("l_format", 2);
  d = wait([](const ProbeDump &p) { return format_shown(p) && value_in(p, Format, "FieldNameText") == "\\t"; },
           "Tabbed in the format window");
  beside("Database Report Format - Tabbed");
  d = idle();
  EXPECT_EQ(d.parent(d.named(Format))->get("title"), "Database Report Format - Tabbed");
  click_in(Format, {"FieldNameText"});
  x_.key("End");
  x_.type("|");
  wait([](const ProbeDump &p) { return value_in(p, Format, "FieldNameText") == "\\t|"; }, "typed");
  click_in(Define, {"l_filter"});
  d = wait(steady([](const ProbeDump &p) { return shown_in(p, Define, {"l_filter"}); }), "l_filter");
  x_.click(row_center(shown_in(d, Define, {"l_filter"}), 1));
  wait([](const ProbeDump &p) {
    const ProbeWidget *b = shown_in(p, Define, {"EsRow", "Preview"});
    return b != nullptr && b->num("sensitive") == 1;
  }, "Preview sensitive");
  click_in(Define, {"EsRow", "Preview"});
  d = wait([](const ProbeDump &p) {
    const ProbeWidget *t = shown_at(p, {"Reports", "TextSW", "Text"});
    return t != nullptr && !t->get("value").empty();
  }, "the Report Output window");
  EXPECT_EQ(shown_at(d, {"Reports", "TextSW", "Text"})->get("value"),
            "Issue\t|Title\n" + names_[0] + "\t|title of 1\n" + names_[1] + "\t|title of 2\n");
  x_.click(shown_at(d, {"Reports", "EsRow", "Cancel"})->center());
  idle();

  // Save stores it under its name without a dialog.
  click_in(Format, {"EsRow", "Save"});
  d = wait([](const ProbeDump &p) {
    return value_in(p, Format, "message_text", "label") == "Saved Database report format 'Tabbed'.";
  }, "saved");
  EXPECT_NE(read_file(database_).find("*.*.report_format.Tabbed:\tReport.Field_delim:\t\\t|\n"), std::string::npos);
  const ProbeWidget *list = any_in(d, Define, {"l_format"});
  EXPECT_EQ(list->get("selected"), "2");

  // Closed, the window holds nothing back: the Definition window closes and
  // the group changes.
  click_in(Format, {"EsRow", "Cancel"});
  wait([](const ProbeDump &p) { return !format_shown(p); }, "the format window closed");
  click_in(Define, {"EsRow", "Cancel"});
  wait([](const ProbeDump &p) { return !p.named(Define)->viewable(); }, "the Definition window closed");
  d = wait(steady([](const ProbeDump &p) { return shown_at(p, {"MenuBar", "Groups"}); }), "the Groups button");
  x_.click(shown_at(d, {"MenuBar", "Groups"})->center());
  d = wait(steady([](const ProbeDump &p) { return shown_at(p, {"GroupPullDown", "foo"}); }), "the Groups menu");
  x_.click(shown_at(d, {"GroupPullDown", "foo"})->center());
  d = wait([](const ProbeDump &p) {
    const ProbeWidget *l = p.at({"MainList", "XmList"});
    return l != nullptr && l->list("items").empty() && main_shell(p)->num("busy") == 0;
  }, "the other group");
  EXPECT_EQ(shown_at(d, {"Notice"}), nullptr);
}

// While the window is open the main window's Database menu refuses the
// other database: the notice, the current database still chosen, its list
// kept, the window still open.
TEST_F(IssuesReportFormat, TheDatabaseMenuIsRefusedWhileTheWindowIsOpen)
{
  write_file(rig_.u.license + "/Databases", "Here\t" + rig_.universe + "\nThere\t" + rig_.universe + "-other\n");
  ASSERT_NO_FATAL_FAILURE(start_and_open_definition());
  click_in(Define, {"MenuBar", "Edit"});
  click_in(Define, {"ReportDefineEditPulldown", "ReportDefinitionNewFormatCascade"});
  click_in(Define, {"New Format", "File..."});
  wait(format_shown, "the format window");
  beside("User Report Format");
  ProbeDump d = idle();

  d = wait(steady([](const ProbeDump &p) { return shown_at(p, {"MenuBar", "Database"}); }), "the Database button");
  x_.click(shown_at(d, {"MenuBar", "Database"})->center());
  d = wait(steady([](const ProbeDump &p) { return shown_at(p, {"DbPullDown", "There"}); }), "the Database menu");
  x_.click(shown_at(d, {"DbPullDown", "There"})->center());
  EXPECT_EQ(answer_notice(), "A report filter/format dialog is still active.");
  d = wait([](const ProbeDump &p) {
    const ProbeWidget *here = p.at({"DbPullDown", "Here"}), *there = p.at({"DbPullDown", "There"});
    return here != nullptr && there != nullptr && here->num("set") == 1 && there->num("set") == 0 &&
           main_shell(p)->num("busy") == 0;
  }, "the current database kept");
  EXPECT_EQ(d.at({"MainList", "XmList"})->list("items").size(), 2u);
  EXPECT_TRUE(format_shown(d));
  EXPECT_EQ(shown_at(d, {"Notice"}), nullptr);
}

// Edit > Format opens the selected row; a pick from Open with unsaved
// changes asks first, and No loads nothing; Close with changes asks too.
TEST_F(IssuesReportFormat, UnsavedChangesAreAskedAboutInTheProgram)
{
  ASSERT_NO_FATAL_FAILURE(start_and_open_definition());
  ProbeDump d = wait(steady([](const ProbeDump &p) { return shown_in(p, Define, {"l_format"}); }), "l_format");
  x_.click(row_center(shown_in(d, Define, {"l_format"}), 2)); // "Tabbed *"
  wait([](const ProbeDump &p) { return any_in(p, Define, {"l_format"})->get("selected") == "2"; }, "selected");
  click_in(Define, {"MenuBar", "Edit"});
  click_in(Define, {"ReportDefineEditPulldown", "Format <selected format>..."});
  wait([](const ProbeDump &p) { return format_shown(p) && value_in(p, Format, "FieldNameText") == "\\t"; },
       "Tabbed in the format window");
  beside("Database Report Format - Tabbed");
  idle();
  click_in(Format, {"TitleNameText"});
  x_.type("new");
  wait([](const ProbeDump &p) { return value_in(p, Format, "TitleNameText") == "new"; }, "typed");

  click_in(Format, {"MenuBar", "File"});
  click_in(Format, {"FilePulldown", "Open"});
  click_in(Format, {"ReportFormatPullDown", "ReportDatabaseFormatCascade"});
  click_in(Format, {"ReportDatabaseFormatPulldown", "Page"});
  d = wait(steady([](const ProbeDump &p) { return shown_at(p, {"Notice", "Cancel"}); }), "the question");
  EXPECT_EQ(shown_at(d, {"Notice"})->get("message"), "Report Format changed, continue without saving changes?");
  x_.click(shown_at(d, {"Notice", "Cancel"})->center());
  d = idle();
  EXPECT_EQ(value_in(d, Format, "TitleNameText"), "new");
  EXPECT_EQ(value_in(d, Format, "HeaderNameText"), "");
  EXPECT_EQ(any_in(d, Format, {"ReportDatabaseFormatPulldown", "Tabbed"})->get("set"), "1");
  EXPECT_EQ(any_in(d, Format, {"ReportDatabaseFormatPulldown", "Page"})->get("set"), "0");

  click_in(Format, {"EsRow", "Cancel"});
  d = wait(steady([](const ProbeDump &p) { return shown_at(p, {"Notice", "OK"}); }), "the question");
  EXPECT_EQ(shown_at(d, {"Notice"})->get("message"), "Report Format changed, cancel without saving changes?");
  x_.click(shown_at(d, {"Notice", "OK"})->center());
  wait([](const ProbeDump &p) { return !format_shown(p); }, "the format window closed");
  EXPECT_NE(read_file(database_).find("Report.Field_delim:\t\\t\n"), std::string::npos);
}

} // namespace
