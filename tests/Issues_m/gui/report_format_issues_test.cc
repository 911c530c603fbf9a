// The Report Format window in the real Issues program, opened from the
// Report Definition window, against the real login manager, central
// server, server_kid and issues_kid, under mwm: a new Bar Chart format, the
// Definition window held while the format window is open, a saved format
// opened by a double click whose unsaved field separator shows in the
// Definition window's preview, and its Save. State through the widget
// probe, input by XTest.
#include "report_designer_rig.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "qn_dirs.h"
#include "qn_group_kinds.h"

namespace {

using namespace rptrig;

const char Chart_title[] = "<HTML><HEAD><TITLE><<QUARN_REPORT_TITLE>></TITLE></HEAD><BODY bgcolor=\"#ffffff\"><CENTER>";

class IssuesReportFormat : public SingleProgramRig {
 protected:
  IssuesReportFormat() : SingleProgramRig("qnrptfmt") {}

  // Edit > New Format > the kind's entry: the format window, put beside
  // the Definition window.
  void new_format(const char *entry)
  {
    click_in(Define, {"MenuBar", "Edit"});
    click_in(Define, {"ReportDefineEditPulldown", "ReportDefinitionNewFormatCascade"});
    click_in(Define, {"New Format", entry});
    wait(format_shown, "the format window");
    beside("User Report Format");
  }
};

TEST_F(IssuesReportFormat, OpensFromTheDefinitionWindowWhichItHoldsWhileOpen)
{
  ASSERT_NO_FATAL_FAILURE(start_and_open_definition());

  new_format("Bar Chart...");
  ProbeDump d = idle();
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
  new_format("File...");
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

// The window is never shorter than what it holds: with the site's taller
// font its last row, the footers, shows whole above the bottom edge, as
// tall as a heading of the same font.
TEST_F(IssuesReportFormat, ItsLastRowShowsWholeWhateverTheFont)
{
  write_file(rig_.universe + "/Issues", "*ReportFormatForm*fontList: -*-helvetica-bold-r-normal--14-*\n");
  ASSERT_NO_FATAL_FAILURE(start_and_open_definition());
  new_format("File...");
  for (const char *option : {"NumericNames", "Generate sequence #s", "AttrNames"}) {
    click_in(Format, {"MenuBar", "Options"});
    click_in(Format, {"OptionsPulldown", option});
  }
  ProbeDump d = wait([](const ProbeDump &p) {
    return value_in(p, Format, "OptionSummary", "label") == "Numeric values, seq #s";
  }, "the options' summary");
  d = idle();
  const ProbeWidget *form = d.named(Format);
  const ProbeWidget *heading = any_in(d, Format, {"Delimitors"});
  ASSERT_NE(heading, nullptr);
  for (const char *name : {"message_text", "OptionSummary"}) {
    SCOPED_TRACE(name);
    const ProbeWidget *footer = any_in(d, Format, {name});
    ASSERT_NE(footer, nullptr);
    EXPECT_GE(footer->num("h"), heading->num("h")) << x_.screenshot(name);
    EXPECT_LE(footer->num("y") + footer->num("h"), form->num("y") + form->num("h"));
  }
  EXPECT_GE(form->num("w"), 565) << "the size resources still hold where the contents fit";
  click_in(Format, {"EsRow", "Cancel"});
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
