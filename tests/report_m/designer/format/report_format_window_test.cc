// The Report Format window, in this process under a display of its own and
// mwm, against the real central server: opened as the Definition window
// opens it, read through the widget probe, driven by real clicks and typing,
// its saves read back from the server's disk.
#include <gtest/gtest.h>

#include <X11/Shell.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "busy_cursor.h"
#include "lists_and_choices.h"
#include "read_only_file.h"
#include "report_client_rig.h"
#include "report_current.h"
#include "report_definitions.h"
#include "report_engine.h"
#include "report_format_actions.h"
#include "report_format_controls.h"
#include "report_format_rules.h"
#include "report_format_window.h"
#include "report_host.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"

using namespace qntest;

namespace {

// What the Issues program hands the report designer: no items, no report
// menus (the Save dialogs add new definitions to them, the Delete dialogs
// take deleted ones off).
file_summary_t **Summary = nullptr;
int Summary_num = 0;
attr_desc_t **Attr = nullptr;
int Attr_num = 0;

const bool Hooks_installed = (set_report_host({&Summary, &Summary_num, &Attr, &Attr_num, nullptr, nullptr, nullptr}),
                              true);

const char G[] = "++ISSUES++";

// A saved format with every setting, and a second one.
const char Weekly[] = "*.*.REPORT_FORMAT_LABEL:\tWeekly\n"
                      "*.*.report_format.Weekly:\tReport.Format:\tHTML\n"
                      "*.*.report_format.Weekly:\tReport.Numeric_values:\t1\n"
                      "*.*.report_format.Weekly:\tReport.Attr_names:\t0\n"
                      "*.*.report_format.Weekly:\tReport.Sequence:\t1\n"
                      "*.*.report_format.Weekly:\tReport.Summary.Count:\t0\n"
                      "*.*.report_format.Weekly:\tReport.Summary.Sum:\t1\n"
                      "*.*.report_format.Weekly:\tReport.Summary.Min:\t0\n"
                      "*.*.report_format.Weekly:\tReport.Summary.Max:\t1\n"
                      "*.*.report_format.Weekly:\tReport.Summary.Avg:\t0\n"
                      "*.*.report_format.Weekly:\tReport.Summary.StateAvg:\t1\n"
                      "*.*.report_format.Weekly:\tReport.Summary.Total:\t0\n"
                      "*.*.report_format.Weekly:\tReport.Record_delim:\t\\n\\n\n"
                      "*.*.report_format.Weekly:\tReport.Field_delim:\t;\n"
                      "*.*.report_format.Weekly:\tReport.Item_delim:\t/\n"
                      "*.*.report_format.Weekly:\tReport.Value_delim:\t\"\n"
                      "*.*.report_format.Weekly:\tReport.Title:\t<H1>Weekly</H1>\n"
                      "*.*.report_format.Weekly:\tReport.Header:\t<PRE>\n"
                      "*.*.report_format.Weekly:\tReport.Footer:\t</PRE>\n"
                      "*.*.report_format.Weekly:\tReport.Date_format:\t%Y/%m/%d\n"
                      "*.*.report_format.Weekly:\tReport.ChartWidth:\t640\n"
                      "*.*.report_format.Weekly:\tReport.ChartHeight:\t480\n"
                      "*.*.REPORT_FORMAT_LABEL:\tPlain\n"
                      "*.*.report_format.Plain:\tReport.Format:\tFile\n"
                      "*.*.report_format.Plain:\tReport.Date_format:\t%j\n"
                      "*.*.REPORT_FORMAT_LABEL:\tOdd\n"
                      "*.*.report_format.Odd:\tReport.Format:\tText\n";

// The controls' values by widget name: texts and the date menu's row as
// shown, toggles as "0"/"1".
using Values = std::map<std::string, std::string>;

const char *const Texts[] = {"RecordNameText", "FieldNameText", "ItemNameText", "ValueNameText", "TitleNameText",
                             "HeaderNameText", "FooterNameText", "DateName",     "ChartWidth",    "ChartHeight"};
const char *const Toggles[] = {"File",     "HTML", "Pie Chart", "Bar Chart", "NumericNames",        "AttrNames",
                               "Generate sequence #s", "Count", "Sum", "Min", "Max", "Avg", "Total",
                               "Avg STATE transition"};

class ReportFormatWindow : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(app.ok());
    r.write_defs("Database", Weekly);
    r.write_defs("definitions.tester", "*.*.REPORT_FORMAT_LABEL:\tMine\n"
                                       "*.*.report_format.Mine:\tReport.Format:\tPie Chart\n");
    ASSERT_EQ(r.start(), "");
    r.use_group(G);
    main_ = app.shell("main");
    XtVaCreateManagedWidget("MainWindow", xmFormWidgetClass, main_, XmNwidth, 200, XmNheight, 100, nullptr);
    QnInitWinToolbox(main_);
    ASSERT_TRUE(app.show(main_));

    CreateReportFormat(main_);
  }

  void TearDown() override
  {
    if (Rpt_format != nullptr && Format_form_active) {
      SaveFormatForm();
      ReportFormatCancel(nullptr, nullptr, nullptr);
    }
    // The window lives as long as its display, which goes with the test.
    if (Rpt_format != nullptr) {
      XtDestroyWidget(Rpt_format->shell);
      free(Rpt_format);
      Rpt_format = nullptr;
    }
    Format_form_active = 0;
    Report_locale = -1;
  }

  bool shown()
  {
    return Rpt_format != nullptr && app.viewable(Rpt_format->shell);
  }

  void open_new(int kind)
  {
    NewReportFormatDisplay(nullptr, const_cast<int *>(&iformats[kind]), nullptr);
    ASSERT_TRUE(app.pump([&] { return shown(); }));
  }

  // Opens a saved format as the Definition window's Edit does.
  void open_saved(const char *name, int locale = RPT_LOCALE_DATABASE)
  {
    set_current_format(name, locale);
    report_format_display(name, locale);
    set_date_format_menu(values()["DateName"].c_str());
    SaveFormatForm();
    ASSERT_TRUE(app.pump([&] { return shown(); }));
  }

  Values values()
  {
    ProbeDump d = app.dump();
    Values v;
    for (const char *t : Texts) {
      const ProbeWidget *w = d.at({"ReportFormatForm", t});
      v[t] = w != nullptr ? w->get("value") : "(missing)";
    }
    for (const char *t : Toggles) {
      const ProbeWidget *w = d.at({"OutputStylePulldown", t});
      if (w == nullptr)
        w = d.named(t);
      v[t] = w != nullptr ? w->get("set") : "(missing)";
    }
    const ProbeWidget *menu = d.at({"DateFormatMenu", "OptionButton"});
    v["date menu"] = menu != nullptr ? menu->get("label") : "(missing)";
    return v;
  }

  std::string title()
  {
    ProbeDump d = app.dump();
    const ProbeWidget *form = d.named("ReportFormatForm");
    const ProbeWidget *w = form != nullptr ? d.parent(form) : nullptr;
    return w != nullptr ? w->get("title") : "(missing)";
  }

  std::string footer(const char *name)
  {
    ProbeDump d = app.dump();
    const ProbeWidget *w = d.named(name);
    return w != nullptr ? w->get("label") : "(missing)";
  }

  // A click on a widget of the window, by its name (a button of the row
  // before a menu entry of that name).
  void click(const std::string &name)
  {
    ProbeDump d = app.dump();
    const ProbeWidget *w = d.at({"EsRow", name});
    if (w == nullptr)
      w = d.named(name);
    ASSERT_NE(w, nullptr) << name;
    x.click(w->center());
    app.drain();
  }

  // Walks a menu path with the button held: the cascades, then the entry.
  void menu(const std::vector<std::string> &path)
  {
    ProbeDump d = app.dump();
    const ProbeWidget *w = d.named(path[0]);
    ASSERT_NE(w, nullptr) << path[0];
    x.move(w->center());
    x.button(1, true);
    for (size_t i = 1; i < path.size(); i++) {
      const ProbeWidget *next = nullptr;
      ASSERT_TRUE(app.pump([&] {
        d = app.dump();
        next = d.named(path[i]);
        return next != nullptr && next->viewable();
      })) << path[i];
      x.move(next->center());
      app.drain();
    }
    x.button(1, false);
    app.drain();
  }

  // Picks a row of the date menu: the menu takes a click once it has
  // grabbed the pointer, so the row is clicked again while it stays up.
  void choose_date_row(const std::string &row, const std::string &format)
  {
    click("OptionButton");
    bool chosen = false;
    for (int tries = 0; tries < 20 && !chosen; tries++) {
      const ProbeWidget *w = nullptr;
      ProbeDump d;
      if (!app.pump([&] {
            d = app.dump();
            w = d.at({"DateFormatPulldown", row});
            return w != nullptr && w->viewable();
          }, 2000))
        break;
      x.click(w->center());
      chosen = app.pump([&] { return values()["DateName"] == format && values()["date menu"] != ""; }, 500);
    }
    EXPECT_TRUE(chosen) << row << " " << x.screenshot("date row");
    EXPECT_EQ(values()["DateName"], format);
  }

  // Types into a text field after what it holds.
  void type_into(const std::string &name, const std::string &text)
  {
    ProbeDump d = app.dump();
    const ProbeWidget *w = d.at({"ReportFormatForm", name});
    ASSERT_NE(w, nullptr) << name;
    x.click(w->center());
    x.key("End");
    x.type(text);
    ASSERT_TRUE(app.pump([&] {
      ProbeDump now = app.dump();
      const ProbeWidget *t = now.at({"ReportFormatForm", name});
      std::string value = t != nullptr ? t->get("value") : "";
      return value.size() >= text.size() && value.compare(value.size() - text.size(), text.size(), text) == 0;
    })) << name;
  }

  // Answers the next notice with the button at the place (OK: Yes,
  // Cancel: No) and returns its text, while `act` runs.
  std::string answer(const std::string &place, const std::function<void()> &act)
  {
    std::string text;
    ModalScript script(app);
    script.then("notice", [&] {
      ProbeDump d = app.dump();
      for (const ProbeWidget *box : d.all_named("Notice"))
        if (box->viewable() && box->get("class") == "XmMessageBox") {
          const ProbeWidget *b = d.at({"Notice", place});
          if (b == nullptr || !b->viewable())
            return false;
          text = box->get("message");
          x.click(b->center());
          return true;
        }
      return false;
    });
    script.start();
    act();
    EXPECT_TRUE(app.pump([&] { return script.finished(); }, 20000));
    EXPECT_FALSE(script.failed());
    app.drain();
    return text;
  }

  // 1 when no notice is open.
  bool no_notice()
  {
    ProbeDump d = app.dump();
    for (const ProbeWidget *box : d.all_named("Notice"))
      if (box->viewable() && box->get("class") == "XmMessageBox")
        return false;
    return true;
  }

  GuiDisplay x{GuiDisplay::WithWm};
  ToolkitApp app{x};
  ReportClientRig r;
  Widget main_ = nullptr;
};

const char Chart_title[] = "<HTML><HEAD><TITLE><<QUARN_REPORT_TITLE>></TITLE></HEAD><BODY bgcolor=\"#ffffff\"><CENTER>";
const char Html_title[] = "<HTML><HEAD><TITLE><<QUARN_REPORT_TITLE>></TITLE></HEAD><BODY><CENTER>";

// Every new kind starts from its preset, the date on "Default"; closing at
// once asks nothing.
TEST_F(ReportFormatWindow, ANewFormatStartsFromItsKindsPreset)
{
  struct {
    int kind;
    const char *title, *header, *footer, *kind_toggle;
    const char *attr_names, *count, *total;
  } rows[] = {
    {RPT_KIND_BAR, Chart_title, "", "</CENTER></BODY></HTML>", "Bar Chart", "0", "1", "1"},
    {RPT_KIND_PIE, Chart_title, "", "</CENTER></BODY></HTML>", "Pie Chart", "0", "1", "1"},
    {RPT_KIND_HTML, Html_title, "<TABLE BORDER>", "</TABLE></CENTER></BODY></HTML>", "HTML", "1", "0", "1"},
    {RPT_KIND_FILE, "", "", "", "File", "1", "0", "0"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.kind_toggle);
    open_new(row.kind);
    Values want;
    for (const char *t : Toggles)
      want[t] = "0";
    want[row.kind_toggle] = "1";
    want["AttrNames"] = row.attr_names;
    want["Count"] = row.count;
    want["Total"] = row.total;
    want["RecordNameText"] = "\\n";
    want["FieldNameText"] = "\\t";
    want["ItemNameText"] = ", ";
    want["ValueNameText"] = "";
    want["TitleNameText"] = row.title;
    want["HeaderNameText"] = row.header;
    want["FooterNameText"] = row.footer;
    want["DateName"] = "%c";
    want["ChartWidth"] = "600";
    want["ChartHeight"] = "500";
    want["date menu"] = "Default";
    EXPECT_EQ(values(), want);
    EXPECT_EQ(title(), "User Report Format");
    EXPECT_EQ(Format_form_active, 1);
    EXPECT_EQ(std::string(get_current_format()), "");
    // Closing at once asks nothing.
    click("Cancel");
    EXPECT_TRUE(app.pump([&] { return !shown(); }));
    EXPECT_TRUE(no_notice());
    EXPECT_EQ(Format_form_active, 0);
  }
}

// Choosing HTML under Output Style replaces everything the user typed but
// the date format.
TEST_F(ReportFormatWindow, AnOutputStyleReplacesWhatWasTypedButTheDate)
{
  open_new(RPT_KIND_BAR);
  for (const char *t : {"RecordNameText", "FieldNameText", "ItemNameText", "ValueNameText", "TitleNameText",
                        "HeaderNameText", "FooterNameText", "ChartWidth", "ChartHeight", "DateName"})
    type_into(t, "zz");
  menu({"Options", "Generate sequence #s"});
  ASSERT_EQ(values()["Generate sequence #s"], "1");
  menu({"Options", "OutputStyle", "HTML"});
  Values v = values();
  EXPECT_EQ(v["HTML"], "1");
  EXPECT_EQ(v["Bar Chart"], "0");
  EXPECT_EQ(v["RecordNameText"], "\\n");
  EXPECT_EQ(v["FieldNameText"], "\\t");
  EXPECT_EQ(v["ItemNameText"], ", ");
  EXPECT_EQ(v["ValueNameText"], "");
  EXPECT_EQ(v["TitleNameText"], Html_title);
  EXPECT_EQ(v["HeaderNameText"], "<TABLE BORDER>");
  EXPECT_EQ(v["FooterNameText"], "</TABLE></CENTER></BODY></HTML>");
  EXPECT_EQ(v["ChartWidth"], "600");
  EXPECT_EQ(v["ChartHeight"], "500");
  EXPECT_EQ(v["Generate sequence #s"], "0");
  EXPECT_EQ(v["AttrNames"], "1");
  EXPECT_EQ(v["Count"], "0");
  EXPECT_EQ(v["Total"], "1");
  EXPECT_EQ(v["DateName"], "%czz");
  EXPECT_EQ(footer("OptionSummary"), "Attr names, summary");
}

// The date menu follows a loaded text; a row writes its format, Custom
// empties the text.
TEST_F(ReportFormatWindow, TheDateMenuAndItsText)
{
  open_saved("Plain"); // "%j" is no row's
  EXPECT_EQ(values()["DateName"], "%j");
  EXPECT_EQ(values()["date menu"], "Custom");
  choose_date_row("DateRow4", "%m/%d/%Y");
  EXPECT_EQ(values()["date menu"], "12/31/1999");
  choose_date_row("DateRow0", "");
  EXPECT_EQ(values()["date menu"], "Custom");
  SaveFormatForm();
  ReportFormatCancel(nullptr, nullptr, nullptr);
  open_saved("Weekly"); // a row's format
  EXPECT_EQ(values()["date menu"], "1999/12/31");
}

// The right footer sums the options up; the left one clears on every edit.
TEST_F(ReportFormatWindow, TheFootersFollowTheOptions)
{
  open_new(RPT_KIND_FILE);
  menu({"Options", "AttrNames"}); // off: nothing is on
  EXPECT_EQ(footer("OptionSummary"), "");
  struct {
    std::vector<std::string> path;
    const char *summary;
  } steps[] = {
    {{"Options", "Summarize", "Count"}, "Summary"},
    {{"Options", "AttrNames"}, "Attr names, summary"},
    {{"Options", "Generate sequence #s"}, "Attr names, seq #s, summary"},
    {{"Options", "Summarize", "Count"}, "Attr names, seq #s"},
    {{"Options", "NumericNames"}, "Attr names, numeric values, seq #s"},
    {{"Options", "AttrNames"}, "Numeric values, seq #s"},
    {{"Options", "NumericNames"}, "Seq #s"},
    {{"Options", "Generate sequence #s"}, ""},
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(s.summary);
    QnSetLeftFooter(Rpt_format->p1, "left over");
    menu(s.path);
    EXPECT_EQ(footer("OptionSummary"), s.summary);
    EXPECT_EQ(footer("message_text"), "");
  }
  QnSetLeftFooter(Rpt_format->p1, "left over");
  type_into("TitleNameText", "t");
  EXPECT_EQ(footer("message_text"), "");
}

// A saved format fills every control; saved, reopened and saved again it
// keeps its values and its bytes.
TEST_F(ReportFormatWindow, ASavedFormatLoadsAndSavesUnchanged)
{
  open_saved("Weekly");
  Values want{{"RecordNameText", "\\n\\n"}, {"FieldNameText", ";"},
              {"ItemNameText", "/"},        {"ValueNameText", "\""},
              {"TitleNameText", "<H1>Weekly</H1>"}, {"HeaderNameText", "<PRE>"},
              {"FooterNameText", "</PRE>"}, {"DateName", "%Y/%m/%d"},
              {"ChartWidth", "640"},        {"ChartHeight", "480"},
              {"date menu", "1999/12/31"},  {"File", "0"},
              {"HTML", "1"},                {"Pie Chart", "0"},
              {"Bar Chart", "0"},           {"NumericNames", "1"},
              {"AttrNames", "0"},           {"Generate sequence #s", "1"},
              {"Count", "0"},               {"Sum", "1"},
              {"Min", "0"},                 {"Max", "1"},
              {"Avg", "0"},                 {"Total", "0"},
              {"Avg STATE transition", "1"}};
  EXPECT_EQ(values(), want);
  EXPECT_EQ(title(), "Database Report Format - Weekly");
  EXPECT_EQ(footer("OptionSummary"), "Numeric values, seq #s, summary");
  ProbeDump d = app.dump();
  EXPECT_EQ(d.at({"EsRow", "Save"})->num("sensitive"), 1);

  click("Save");
  ASSERT_TRUE(app.pump([&] { return footer("message_text") == "Saved Database report format 'Weekly'."; }));
  std::string first = r.defs("Database");
  EXPECT_NE(first.find("*.*.report_format.Weekly:\tReport.ChartWidth:\t640\n"), std::string::npos);
  ReportFormatCancel(nullptr, nullptr, nullptr);
  ASSERT_TRUE(app.pump([&] { return !shown(); }));

  open_saved("Weekly");
  EXPECT_EQ(values(), want);
  click("Save");
  ASSERT_TRUE(app.pump([&] { return footer("message_text") == "Saved Database report format 'Weekly'."; }));
  EXPECT_EQ(r.defs("Database"), first);
  EXPECT_FALSE(FormatFormChanged());

  // The engine gets the window as it stands, unsaved changes included.
  type_into("FieldNameText", "|");
  get_form_rpt_format_selections();
  EXPECT_STREQ(rpt_format_settings.fs, ";|");
  EXPECT_STREQ(rpt_format_settings.report_format, "HTML");
  EXPECT_EQ(rpt_format_settings.chart_width, 640);
  EXPECT_EQ(rpt_format_settings.seq, 1);
  EXPECT_EQ(rpt_format_settings.state_avg, 1);
}

// A store the server refuses: the writer's message, the failure footer, the
// window as it was.
TEST_F(ReportFormatWindow, AFailedSaveKeepsTheWindow)
{
  open_saved("Weekly");
  type_into("TitleNameText", "!");
  std::string before = r.defs("Database");
  ReadOnly locked(r.defs_path("Database"));
  if (!locked.ok())
    GTEST_SKIP() << "no immutable flag here";
  std::string text = answer("OK", [&] { click("Save"); });
  EXPECT_NE(text.find("Unable to"), std::string::npos) << text;
  EXPECT_EQ(footer("message_text"), "Failed to save Database report format 'Weekly'!");
  EXPECT_EQ(values()["TitleNameText"], "<H1>Weekly</H1>!");
  EXPECT_TRUE(shown());
  EXPECT_EQ(r.defs("Database"), before);
}

// A new format has no name to store under: its Save is insensitive.
TEST_F(ReportFormatWindow, ANewFormatIsNotSavedWithoutAName)
{
  std::string before = r.defs("Database");
  open_new(RPT_KIND_FILE);
  ProbeDump d = app.dump();
  EXPECT_EQ(d.at({"EsRow", "Save"})->num("sensitive"), 0);
  EXPECT_EQ(d.at({"FilePulldown", "Save"})->num("sensitive"), 0);
  EXPECT_EQ(d.at({"EsRow", "SaveAs"})->num("sensitive"), 1);
  rpt_format_save_setup(nullptr, nullptr, nullptr);
  EXPECT_EQ(r.defs("Database"), before);
  EXPECT_FALSE(r.has_defs("Database.BAK"));
}

// Unsaved changes are guarded at Close and at a pick from Open; No keeps
// the window as it was.
TEST_F(ReportFormatWindow, UnsavedChangesAreAskedAbout)
{
  open_saved("Weekly");
  type_into("HeaderNameText", "x");
  std::string q = answer("Cancel", [&] { click("Cancel"); });
  EXPECT_EQ(q, "Report Format changed, cancel without saving changes?");
  EXPECT_TRUE(shown());
  EXPECT_EQ(values()["HeaderNameText"], "<PRE>x");

  // Reset reloads the saved format.
  click("Reset");
  EXPECT_TRUE(app.pump([&] { return values()["HeaderNameText"] == "<PRE>"; }));
  EXPECT_FALSE(FormatFormChanged());
  type_into("HeaderNameText", "x");

  // A pick from Open: No loads nothing, the marks go back to Weekly.
  q = answer("Cancel", [&] { menu({"File", "Open", "ReportDatabaseFormatCascade", "Plain"}); });
  EXPECT_EQ(q, "Report Format changed, continue without saving changes?");
  EXPECT_EQ(values()["HeaderNameText"], "<PRE>x");
  EXPECT_EQ(title(), "Database Report Format - Weekly");
  ProbeDump d = app.dump();
  EXPECT_EQ(d.at({"ReportDatabaseFormatPulldown", "Weekly"})->get("set"), "1");
  EXPECT_EQ(d.at({"ReportDatabaseFormatPulldown", "Plain"})->get("set"), "0");

  // Yes loads it.
  q = answer("OK", [&] { menu({"File", "Open", "ReportDatabaseFormatCascade", "Plain"}); });
  EXPECT_EQ(values()["File"], "1");
  EXPECT_EQ(values()["DateName"], "%j");
  EXPECT_EQ(title(), "Database Report Format - Plain");
  EXPECT_FALSE(FormatFormChanged());


  // An unknown kind word sets no kind toggle.
  menu({"File", "Open", "ReportDatabaseFormatCascade", "Odd"});
  for (const char *k : {"File", "HTML", "Pie Chart", "Bar Chart"})
    EXPECT_EQ(values()[k], "0") << k;
}

// A new format's No sets no mark; its Reset clears everything.
TEST_F(ReportFormatWindow, ANewFormatsCloseAndReset)
{
  open_new(RPT_KIND_HTML);
  type_into("ChartWidth", "7");
  std::string q = answer("Cancel", [&] { click("Cancel"); });
  EXPECT_EQ(q, "Report Format changed, cancel without saving changes?");
  ProbeDump d = app.dump();
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() >= 2 && (w.path[w.path.size() - 2] == "ReportDatabaseFormatPulldown" ||
                               w.path[w.path.size() - 2] == "ReportPersonalFormatPulldown")) {
      EXPECT_EQ(w.get("set"), "0") << w.name();
    }
  click("Reset");
  Values v = values();
  for (const char *t : Texts)
    EXPECT_EQ(v[t], "") << t;
  for (const char *t : Toggles)
    EXPECT_EQ(v[t], "0") << t;
  EXPECT_EQ(v["date menu"], "Custom");
  click("Cancel");
  EXPECT_TRUE(app.pump([&] { return !shown(); }));
  EXPECT_TRUE(no_notice());
}

// Texts of any length and pasted TABs and line breaks are stored as escapes
// and shown back as stored; chart sizes that are no number reach the
// engine as its default.
TEST_F(ReportFormatWindow, OddInputIsStoredAndShownBackSafely)
{
  open_saved("Weekly");
  const std::string long_title(10000, 'T');
  XmTextFieldSetString(Rpt_format->field_delim, const_cast<char *>("a\tb"));
  XmTextFieldSetString(Rpt_format->header, const_cast<char *>("x\ny"));
  XmTextFieldSetString(Rpt_format->title, const_cast<char *>(long_title.c_str()));
  struct {
    const char *typed;
    int engine;
  } sizes[] = {{"abc", 0}, {"-5", 0}, {"123456789012", 0}, {"12x", 0}, {"", 0}, {"800", 800}};
  for (const auto &size : sizes) {
    SCOPED_TRACE(size.typed);
    XmTextFieldSetString(Rpt_format->chart_width, const_cast<char *>(size.typed));
    XmTextFieldSetString(Rpt_format->chart_height, const_cast<char *>(size.typed));
    get_form_rpt_format_selections();
    EXPECT_EQ(rpt_format_settings.chart_width, size.engine);
    EXPECT_EQ(rpt_format_settings.chart_height, size.engine);
  }
  XmTextFieldSetString(Rpt_format->chart_width, const_cast<char *>("-5"));
  click("Save");
  ASSERT_TRUE(app.pump([&] { return footer("message_text") == "Saved Database report format 'Weekly'."; }));
  std::string file = r.defs("Database");
  EXPECT_NE(file.find("*.*.report_format.Weekly:\tReport.Field_delim:\ta\\tb\n"), std::string::npos);
  EXPECT_NE(file.find("*.*.report_format.Weekly:\tReport.Header:\tx\\ny\n"), std::string::npos);
  EXPECT_NE(file.find("*.*.report_format.Weekly:\tReport.Title:\t" + long_title + "\n"), std::string::npos);
  EXPECT_NE(file.find("*.*.report_format.Weekly:\tReport.ChartWidth:\t-5\n"), std::string::npos);
  ReportFormatCancel(nullptr, nullptr, nullptr);
  ASSERT_TRUE(app.pump([&] { return !shown(); }));

  open_saved("Weekly");
  Values v = values();
  EXPECT_EQ(v["FieldNameText"], "a\\tb");
  EXPECT_EQ(v["HeaderNameText"], "x\\ny");
  EXPECT_EQ(v["TitleNameText"], long_title);
  EXPECT_EQ(v["ChartWidth"], "-5");
}

// Save does nothing while the main window is busy.
TEST_F(ReportFormatWindow, SaveWaitsForABusyMainWindow)
{
  open_saved("Weekly");
  type_into("TitleNameText", "?");
  std::string before = r.defs("Database");
  QN_FRAME_BUSY(main_, 1);
  rpt_format_save_setup(nullptr, nullptr, nullptr);
  rpt_format_save_setup_as(nullptr, nullptr, nullptr);
  EXPECT_EQ(r.defs("Database"), before);
  EXPECT_EQ(footer("message_text"), "");
  EXPECT_TRUE(FormatFormChanged());
  QN_FRAME_BUSY(main_, 0);
  rpt_format_save_setup(nullptr, nullptr, nullptr);
  EXPECT_NE(r.defs("Database"), before);
  EXPECT_FALSE(FormatFormChanged());
}

} // namespace
