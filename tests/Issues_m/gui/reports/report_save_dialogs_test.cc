// The Save dialogs of the report designer in the real Issues program,
// against the real login manager, central server, server_kid and
// issues_kid, under mwm: Save As of the Format and Filter windows, their
// refusals, the question before an existing entry is replaced, a failed
// store and the locale the dialog leaves behind. The definitions files are
// read where the server keeps them; state through the widget probe, input
// by XTest.
#include "report_designer_rig.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "read_only_file.h"

namespace {

using namespace rptrig;

const char Save[] = "ReportSaveForm";
const char FilterForm[] = "ReportFilterForm";

size_t count_of(const std::string &text, const std::string &what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

bool save_shown(const ProbeDump &d)
{
  for (const ProbeWidget &w : d.widgets())
    if (w.name() == Save && w.viewable())
      return true;
  return false;
}

std::string title_of(const ProbeDump &d, const char *form)
{
  for (const ProbeWidget &w : d.widgets())
    if (w.name() == form && w.viewable())
      return d.parent(&w)->get("title");
  return "(none)";
}

int busy_of(const ProbeDump &d, const char *form)
{
  const ProbeWidget *f = d.named(form);
  return f != nullptr ? d.parent(f)->num("busy") : -1;
}

std::vector<std::string> items_of(const ProbeDump &d, const char *form, const char *list)
{
  const ProbeWidget *l = any_in(d, form, {list});
  return l != nullptr ? l->list("items") : std::vector<std::string>{};
}

class IssuesReportSave : public SingleProgramRig {
 protected:
  IssuesReportSave() : SingleProgramRig("qnrptsave") {}
};

// Helpers of the dialog, on top of the fixture.
class IssuesReportSaveDialog : public IssuesReportSave {
 protected:
  void SetUp() override
  {
    IssuesReportSave::SetUp();
    user_file_ = rig_.universe + "/Report_definitions/definitions." + env_.get("USER");
  }

  ProbeDump dialog_up(const std::string &title)
  {
    ProbeDump d = wait(steady([](const ProbeDump &p) { return shown_in(p, Save, {"EsRow", "Ok"}); }),
                       "the save dialog");
    EXPECT_EQ(title_of(d, Save), title);
    return d;
  }

  // The window's Save As: the dialog up with its title.
  ProbeDump save_as(const char *form)
  {
    if (std::strcmp(form, FilterForm) == 0) {
      click_in(FilterForm, {"apply", "    Save As...    "});
      return dialog_up("Save Report Filter");
    }
    click_in(form, {"EsRow", "SaveAs"});
    return dialog_up(std::strcmp(form, Format) == 0 ? "Save Report Format" : "Save Report Definition");
  }

  void ok() { click_in(Save, {"EsRow", "Ok"}); }

  // The dialog gone and the window it served no longer busy.
  ProbeDump dialog_closed(const char *form)
  {
    return wait([form](const ProbeDump &p) { return !save_shown(p) && busy_of(p, form) == 0; }, "the dialog closed");
  }

  ProbeDump cancel(const char *form)
  {
    click_in(Save, {"EsRow", "Cancel"});
    return dialog_closed(form);
  }

  // Empties the name field and types the name into it.
  void enter_name(const std::string &name)
  {
    click_in(Save, {"ReportSaveName"});
    x_.key("End");
    x_.key("shift+Home");
    x_.key("BackSpace");
    wait([](const ProbeDump &p) { return value_in(p, Save, "ReportSaveName") == ""; }, "the name emptied");
    x_.type(name);
  }

  void choose_locale(const char *toggle)
  {
    click_in(Save, {"FirstAreaControls", toggle});
    wait([&](const ProbeDump &p) { return value_in(p, Save, toggle, "set") == "1"; }, toggle);
  }

  // The name typed and the locale chosen, then Ok.
  void store_as(const std::string &name, const char *locale)
  {
    enter_name(name);
    choose_locale(locale);
    ok();
  }

  // The question's answer: OK for Yes, Cancel for No.
  std::string answer_question(bool yes)
  {
    ProbeDump d = wait(steady([](const ProbeDump &p) { return shown_at(p, {"Notice", "Cancel"}); }), "a question");
    const std::string text = shown_at(d, {"Notice"})->get("message");
    x_.click(shown_at(d, {"Notice", yes ? "OK" : "Cancel"})->center());
    wait([](const ProbeDump &p) { return shown_at(p, {"Notice"}) == nullptr; }, "the question answered");
    return text;
  }

  static std::string footer(const ProbeDump &d, const char *form) { return value_in(d, form, "message_text", "label"); }

  ProbeDump footer_is(const char *form, const std::string &text)
  {
    return wait([&](const ProbeDump &p) { return footer(p, form) == text; }, text);
  }

  // The footer telling of the store, the dialog closed.
  ProbeDump saved(const char *form, const std::string &text)
  {
    return wait([&](const ProbeDump &p) { return footer(p, form) == text && !save_shown(p) && busy_of(p, form) == 0; },
                text);
  }

  // Edit > New Format > File...: the new format's window beside.
  void open_new_format()
  {
    click_in(Define, {"MenuBar", "Edit"});
    click_in(Define, {"ReportDefineEditPulldown", "ReportDefinitionNewFormatCascade"});
    click_in(Define, {"New Format", "File..."});
    wait(format_shown, "the format window");
    beside("User Report Format");
    idle();
  }

  // Selects the row of the Definition window's list with that text.
  void pick_row(const char *list, const std::string &text)
  {
    ProbeDump d = wait(steady([&](const ProbeDump &p) { return shown_in(p, Define, {list}); }), list);
    const std::vector<std::string> rows = items_of(d, Define, list);
    auto at = std::find(rows.begin(), rows.end(), text);
    ASSERT_NE(at, rows.end()) << text;
    const int row = static_cast<int>(at - rows.begin()) + 1;
    x_.click(row_center(shown_in(d, Define, {list}), row));
    wait([&](const ProbeDump &p) { return any_in(p, Define, {list})->get("selected") == std::to_string(row); },
         text + " selected");
  }

  // Pastes the text into the emptied name field as a user does: another
  // client owns PRIMARY holding it, a middle click into the field.
  void paste_name(const std::string &text)
  {
    ASSERT_NO_FATAL_FAILURE(enter_name(""));
    qntest::SelectionOwner owner(x_, "PRIMARY", text);
    ASSERT_TRUE(owner.owns());
    ProbeDump d = wait(steady([](const ProbeDump &p) { return shown_in(p, Save, {"ReportSaveName"}); }),
                       "the name field");
    const ProbeWidget *field = shown_in(d, Save, {"ReportSaveName"});
    ASSERT_NE(field, nullptr);
    x_.click(field->center(), 2);
    wait([&](const ProbeDump &p) {
      owner.serve();
      return value_in(p, Save, "ReportSaveName") == text;
    }, "pasting the name");
  }

  // Ok with a pasted name holding a tab or a line break: the notice, the
  // dialog kept with the name in it, both files as they were.
  void refuse_pasted_names()
  {
    for (const std::string name : {"ab\tc", "ab\ncd"}) {
      SCOPED_TRACE(name);
      const std::string database = read_file(database_), personal = read_file(user_file_);
      ASSERT_NO_FATAL_FAILURE(paste_name(name));
      ok();
      EXPECT_EQ(answer_notice(),
                "A name cannot hold a tab or a line break, nor end in \" *\", \" (Database)\" or \" (Personal)\".");
      ProbeDump d = wait(save_shown, "the dialog still open");
      EXPECT_EQ(value_in(d, Save, "ReportSaveName"), name);
      EXPECT_EQ(read_file(database_), database);
      EXPECT_EQ(read_file(user_file_), personal);
    }
  }

  // Edit > the entry in the Definition window: the Filter window with that
  // title, put beside the Definition window.
  void open_filter(const std::string &entry, const std::string &title)
  {
    click_in(Define, {"MenuBar", "Edit"});
    click_in(Define, {"ReportDefineEditPulldown", entry});
    unsigned long id = x_.wait_for_title(title, 30000);
    ASSERT_NE(id, 0u) << title;
    x_.move_window(id, 700, 20);
    wait(steady([](const ProbeDump &p) {
      const ProbeWidget *f = p.named(FilterForm);
      return f != nullptr && f->num("x") >= 0 ? shown_in(p, FilterForm, {"apply", "    Save As...    "}) : nullptr;
    }), "the filter window beside");
    idle();
  }

  // The window manager's close of the shown save dialog.
  void close_dialog_from_the_window_manager()
  {
    ProbeDump d = wait(steady([](const ProbeDump &p) { return shown_in(p, Save, {"EsRow", "Ok"}); }),
                       "the save dialog");
    const ProbeWidget *form = nullptr;
    for (const ProbeWidget &w : d.widgets())
      if (w.name() == Save && w.viewable())
        form = &w;
    ASSERT_NE(form, nullptr);
    x_.wm_close(std::stoul(d.parent(form)->get("win"), nullptr, 16));
  }

  std::string user_file_;
};

// Save As of a new format: the dialog over the busy window, refusals of an
// empty name, a name of 50 characters with blanks and quotes stored as
// typed, the same name stored in the other file, and the question before
// an entry is replaced (No stores nothing, Yes stores it once).
TEST_F(IssuesReportSaveDialog, FormatSaveAsStoresUnderTheChosenNameAndFile)
{
  ASSERT_NO_FATAL_FAILURE(start_and_open_definition());
  open_new_format();

  ProbeDump d = save_as(Format);
  EXPECT_EQ(busy_of(d, Format), 1);
  EXPECT_EQ(value_in(d, Save, "ReportSaveName"), "");
  EXPECT_EQ(value_in(d, Save, "User Locale", "set"), "1");
  EXPECT_EQ(value_in(d, Save, "Database Locale", "set"), "0");

  ok();
  EXPECT_EQ(answer_notice(), "Please enter a format name.");
  d = wait(save_shown, "the dialog still open");
  EXPECT_EQ(busy_of(d, Format), 1);

  std::string fifty = "a \"quoted\" it's name ";
  fifty += std::string(50 - fifty.size(), 'x');
  enter_name(fifty + "Z");
  d = wait([&](const ProbeDump &p) { return value_in(p, Save, "ReportSaveName").size() >= 50; }, "typed");
  EXPECT_EQ(value_in(d, Save, "ReportSaveName"), fifty);
  ok();
  d = footer_is(Format, "Saved User report format '" + fifty + "'.");
  d = dialog_closed(Format);
  const std::string label = "*.*.REPORT_FORMAT_LABEL:\t" + fifty + "\n";
  EXPECT_EQ(count_of(read_file(user_file_), label), 1u);
  EXPECT_EQ(count_of(read_file(user_file_), "*.*.report_format." + fifty + ":\tReport.Format:\tFile\n"), 1u);
  EXPECT_EQ(count_of(read_file(database_), label), 0u);
  EXPECT_EQ(title_of(d, Format), "User Report Format - " + fifty);
  std::vector<std::string> rows = items_of(d, Define, "l_format");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), fifty), 1);
  const ProbeWidget *list = any_in(d, Define, {"l_format"});
  const long selected = std::atol(list->get("selected").c_str());
  ASSERT_GT(selected, 0);
  EXPECT_EQ(rows[static_cast<size_t>(selected - 1)], fifty);
  const ProbeWidget *entry = any_in(d, Format, {"ReportPersonalFormatPulldown", fifty});
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->get("set"), "1");

  // The same name into the Database file; the personal entry stays.
  d = save_as(Format);
  EXPECT_EQ(value_in(d, Save, "ReportSaveName"), fifty);
  EXPECT_EQ(value_in(d, Save, "User Locale", "set"), "1");
  choose_locale("Database Locale");
  ok();
  d = footer_is(Format, "Saved Database report format '" + fifty + "'.");
  d = dialog_closed(Format);
  EXPECT_EQ(count_of(read_file(database_), label), 1u);
  EXPECT_EQ(count_of(read_file(user_file_), label), 1u);
  EXPECT_EQ(title_of(d, Format), "Database Report Format - " + fifty);
  rows = items_of(d, Define, "l_format");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), fifty + " *"), 1);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), fifty), 1);
  ASSERT_NE(any_in(d, Format, {"ReportDatabaseFormatPulldown", fifty}), nullptr);

  // Again: the dialog offers the file in force before the last one (every
  // way out of it restores that), and asks before replacing.
  d = save_as(Format);
  EXPECT_EQ(value_in(d, Save, "User Locale", "set"), "1");
  choose_locale("Database Locale");
  const std::string before = read_file(database_);
  ok();
  EXPECT_EQ(answer_question(false), "Format '" + fifty + "' already exists, save anyways?");
  d = wait(save_shown, "the dialog still open");
  EXPECT_EQ(read_file(database_), before);
  ok();
  EXPECT_EQ(answer_question(true), "Format '" + fifty + "' already exists, save anyways?");
  d = dialog_closed(Format);
  EXPECT_EQ(count_of(read_file(database_), label), 1u);
  rows = items_of(d, Define, "l_format");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), fifty + " *"), 1);
  EXPECT_EQ(footer(d, Format), "Saved Database report format '" + fifty + "'.");
}

// Names the lists' decorations would cut are refused; a failed store keeps
// the dialog open with the failure in the footer; Cancel leaves the
// locale of the open entry; a format without output kind closes the
// dialog with a notice.
TEST_F(IssuesReportSaveDialog, FormatRefusalsAndAFailedStoreLeaveEverythingAsItWas)
{
  write_file(user_file_, "");
  ASSERT_NO_FATAL_FAILURE(start_and_open_definition());
  double_click_row("l_format", 2); // "Tabbed *"
  wait([](const ProbeDump &p) { return format_shown(p) && value_in(p, Format, "FieldNameText") == "\\t"; },
       "Tabbed in the format window");
  beside("Database Report Format - Tabbed");
  idle();

  ProbeDump d = save_as(Format);
  EXPECT_EQ(value_in(d, Save, "ReportSaveName"), "Tabbed");
  EXPECT_EQ(value_in(d, Save, "Database Locale", "set"), "1");
  const std::string database_before = read_file(database_);
  for (const char *bad : {"cut *", "cut (Database)", "cut (Personal)"}) {
    SCOPED_TRACE(bad);
    enter_name(bad);
    wait([&](const ProbeDump &p) { return value_in(p, Save, "ReportSaveName") == bad; }, "typed");
    ok();
    EXPECT_EQ(answer_notice(),
              "A name cannot hold a tab or a line break, nor end in \" *\", \" (Database)\" or \" (Personal)\".");
    wait(save_shown, "the dialog still open");
  }
  EXPECT_EQ(read_file(database_), database_before);

  {
    qntest::ReadOnly frozen(user_file_);
    ASSERT_TRUE(frozen.ok());
    store_as("Mine", "User Locale");
    const std::string message = answer_notice();
    EXPECT_FALSE(message.empty());
    d = footer_is(Format, "Failed to save User report format 'Mine'!");
    EXPECT_TRUE(save_shown(d));
    EXPECT_EQ(busy_of(d, Format), 1);
  }
  EXPECT_EQ(read_file(user_file_), "");
  d = cancel(Format);
  EXPECT_EQ(footer(d, Format), "");
  EXPECT_EQ(title_of(d, Format), "Database Report Format - Tabbed");

  // The locale in force before the dialog came back with its Cancel.
  d = save_as(Format);
  EXPECT_EQ(value_in(d, Save, "Database Locale", "set"), "1");
  cancel(Format);

  // Options > Clear all: no output kind.
  click_in(Format, {"MenuBar", "Options"});
  click_in(Format, {"Clear all"});
  wait([](const ProbeDump &p) {
    const ProbeWidget *file = any_in(p, Format, {"OutputStylePulldown", "File"});
    return file != nullptr && file->get("set") == "0";
  }, "cleared");
  save_as(Format);
  ok();
  EXPECT_EQ(answer_notice(), "Please select an output format.");
  d = dialog_closed(Format);
  EXPECT_EQ(read_file(database_), database_before);
  EXPECT_EQ(read_file(user_file_), "");
}

// Save As of a new filter and of an existing one.
TEST_F(IssuesReportSaveDialog, FilterSaveAsStoresAndAsksBeforeReplacing)
{
  ASSERT_NO_FATAL_FAILURE(start_and_open_definition());
  ASSERT_NO_FATAL_FAILURE(open_filter("New Filter...", "User Report Filter"));

  ProbeDump d = save_as(FilterForm);
  EXPECT_EQ(busy_of(d, FilterForm), 1);
  EXPECT_EQ(value_in(d, Save, "User Locale", "set"), "1");
  ok();
  EXPECT_EQ(answer_notice(), "Please enter a filter name.");
  wait(save_shown, "the dialog still open");
  enter_name("beta filter");
  ok();
  d = footer_is(FilterForm, "Saved User report filter 'beta filter'.");
  d = dialog_closed(FilterForm);
  EXPECT_EQ(count_of(read_file(user_file_), "*.++ISSUES++.REPORT_FILTER_LABEL:\tbeta filter\n"), 1u);
  EXPECT_EQ(title_of(d, FilterForm), "User Report Filter - beta filter");
  std::vector<std::string> rows = items_of(d, Define, "l_filter");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "beta filter"), 1);
  ASSERT_NE(any_in(d, FilterForm, {"ReportFormatPersonalPulldown", "beta filter"}), nullptr);

  // Under the Database filter's name: asked, and stored once.
  d = save_as(FilterForm);
  EXPECT_EQ(value_in(d, Save, "ReportSaveName"), "beta filter");
  store_as("All", "Database Locale");
  EXPECT_EQ(answer_question(true), "Filter 'All' already exists, save anyways?");
  d = footer_is(FilterForm, "Saved Database report filter 'All'.");
  d = dialog_closed(FilterForm);
  EXPECT_EQ(count_of(read_file(database_), "*.++ISSUES++.REPORT_FILTER_LABEL:\tAll\n"), 1u);
  EXPECT_EQ(title_of(d, FilterForm), "Database Report Filter - All");
  rows = items_of(d, Define, "l_filter");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "All *"), 1);
}

std::string definition(const std::string &name, const std::string &format, const std::string &filter)
{
  const std::string key = std::string("*.") + Group + ".report_definition." + name + ":\t";
  return std::string("*.") + Group + ".REPORT_DEFINITION_LABEL:\t" + name + "\n" + key + "Report.Report_title:\t" +
         name + "\n" + key + "Report.Report_description:\t\n" + key + "Report.Format:\t" + format + "\t1\n" + key +
         "Report.FormatLocale:\t1\n" + key + "Report.Filter:\t" + filter + "\t1\n" + key + "Report.FilterLocale:\t1\n";
}

// Save As of the Definition window: Database only for a Database format
// and filter; a new Database definition joins the main window's menu in
// order and previews when chosen; saved again under its name it is asked
// about and listed once.
TEST_F(IssuesReportSaveDialog, DefinitionSaveAsJoinsTheMainWindowsMenu)
{
  write_file(database_, std::string(Entries) + definition("alpha", "Tabbed", "All") +
                            definition("gamma", "Tabbed", "All"));
  write_file(user_file_, "*.*.REPORT_FORMAT_LABEL:\tMine\n*.*.report_format.Mine:\tReport.Format:\tFile\n");
  ASSERT_NO_FATAL_FAILURE(start_and_open_definition());
  ProbeDump d = idle();
  EXPECT_EQ(entries_of(d, "ReportGlobalPulldown"), (std::vector<std::string>{"alpha", "gamma"}));

  // A personal format selected: only "User".
  pick_row("l_format", "Mine");
  pick_row("l_filter", "All *");
  d = save_as(Define);
  EXPECT_EQ(busy_of(d, Define), 1);
  EXPECT_EQ(any_in(d, Save, {"Database Locale"})->num("sensitive"), 0);
  EXPECT_EQ(value_in(d, Save, "User Locale", "set"), "1");
  ok();
  EXPECT_EQ(answer_notice(), "Please enter a file name.");
  wait(save_shown, "the dialog still open");
  cancel(Define);

  // Both Database entries: "Database" can be chosen.
  pick_row("l_format", "Tabbed *");
  d = save_as(Define);
  EXPECT_EQ(any_in(d, Save, {"Database Locale"})->num("sensitive"), 1);
  choose_locale("Database Locale");
  enter_name("beta");
  ok();
  d = saved(Define, "Saved Database report definition 'beta'.");
  const std::string label = std::string("*.") + Group + ".REPORT_DEFINITION_LABEL:\tbeta\n";
  EXPECT_EQ(count_of(read_file(database_), label), 1u);
  EXPECT_EQ(count_of(read_file(database_), std::string("*.") + Group +
                                               ".report_definition.beta:\tReport.Format:\tTabbed\t1\n"),
            1u);
  EXPECT_EQ(title_of(d, Define), "Database Report Definition - beta");
  EXPECT_EQ(entries_of(d, "ReportGlobalPulldown"), (std::vector<std::string>{"alpha", "beta", "gamma"}));

  // Again under the same name: asked; Yes stores it once, one menu entry.
  d = save_as(Define);
  EXPECT_EQ(value_in(d, Save, "ReportSaveName"), "beta");
  choose_locale("Database Locale");
  ok();
  EXPECT_EQ(answer_question(true), "Definition 'beta' already exists, save anyways?");
  d = dialog_closed(Define);
  EXPECT_EQ(count_of(read_file(database_), label), 1u);
  EXPECT_EQ(entries_of(d, "ReportGlobalPulldown"), (std::vector<std::string>{"alpha", "beta", "gamma"}));

  // Chosen from the main window's menu, beta previews.
  d = wait(steady([](const ProbeDump &p) { return shown_at(p, {"MenuBar", "Reports"}); }), "Reports");
  x_.click(shown_at(d, {"MenuBar", "Reports"})->center());
  d = wait(steady([](const ProbeDump &p) { return shown_at(p, {"ReportGlobalCascade"}); }), "the Reports menu");
  x_.click(shown_at(d, {"ReportGlobalCascade"})->center());
  d = wait(steady([](const ProbeDump &p) { return entry_labelled(p, "ReportGlobalPulldown", "beta"); }), "beta");
  x_.click(entry_labelled(d, "ReportGlobalPulldown", "beta")->center());
  EXPECT_EQ(answer_notice(), "Report generated, attempting to browse.");
  d = wait([](const ProbeDump &p) {
    const ProbeWidget *t = shown_at(p, {"Reports", "TextSW", "Text"});
    return t != nullptr && !t->get("value").empty();
  }, "the Report Output window");
  EXPECT_EQ(shown_at(d, {"Reports", "TextSW", "Text"})->get("value"),
            "Issue\tTitle\n" + names_[0] + "\ttitle of 1\n" + names_[1] + "\ttitle of 2\n");
}

// Names pasted with a tab or a line break are refused in the Definition
// and the Filter dialogs (their Ok callbacks check apart): a notice, the
// dialog kept, nothing stored, the menus and lists as they were.
TEST_F(IssuesReportSaveDialog, APastedTabOrLineBreakIsRefused)
{
  write_file(database_, std::string(Entries) + definition("alpha", "Tabbed", "All"));
  write_file(user_file_, "");
  ASSERT_NO_FATAL_FAILURE(start_and_open_definition());
  idle();
  pick_row("l_format", "Tabbed *");
  pick_row("l_filter", "All *");
  save_as(Define);
  choose_locale("Database Locale");
  ASSERT_NO_FATAL_FAILURE(refuse_pasted_names());
  ProbeDump d = wait(save_shown, "the dialog open");
  EXPECT_EQ(busy_of(d, Define), 1);
  EXPECT_EQ(entries_of(d, "ReportGlobalPulldown"), std::vector<std::string>{"alpha"});
  EXPECT_EQ(entries_of(d, "ReportPersonalPulldown"), std::vector<std::string>{});
  cancel(Define);

  ASSERT_NO_FATAL_FAILURE(open_filter("New Filter...", "User Report Filter"));
  save_as(FilterForm);
  ASSERT_NO_FATAL_FAILURE(refuse_pasted_names());
  d = wait(save_shown, "the dialog open");
  EXPECT_EQ(busy_of(d, FilterForm), 1);
  EXPECT_EQ(items_of(d, Define, "l_filter"), std::vector<std::string>{"All *"});
  EXPECT_EQ(entries_of(d, "ReportFormatPersonalPulldown"), std::vector<std::string>{});
  d = cancel(FilterForm);
  EXPECT_EQ(title_of(d, FilterForm), "User Report Filter");
}

// A Filter store the server refuses: the writer's message, the failure in
// the footer, the dialog open over the busy window, the files unchanged;
// Cancel afterwards leaves the Database locale of the open filter.
TEST_F(IssuesReportSaveDialog, AFailedFilterStoreKeepsTheDialogAndCancelKeepsTheLocale)
{
  write_file(user_file_, "");
  ASSERT_NO_FATAL_FAILURE(start_and_open_definition());
  idle();
  pick_row("l_filter", "All *");
  ASSERT_NO_FATAL_FAILURE(open_filter("Filter <selected filter>...", "Database Report Filter - All"));
  ProbeDump d = save_as(FilterForm);
  EXPECT_EQ(value_in(d, Save, "ReportSaveName"), "All");
  EXPECT_EQ(value_in(d, Save, "Database Locale", "set"), "1");
  const std::string database_before = read_file(database_);
  {
    qntest::ReadOnly frozen(user_file_);
    ASSERT_TRUE(frozen.ok());
    store_as("Mine", "User Locale");
    const std::string message = answer_notice();
    EXPECT_NE(message.find("Report_definitions/definitions."), std::string::npos) << message;
    d = footer_is(FilterForm, "Failed to save User report filter 'Mine'!");
    EXPECT_TRUE(save_shown(d));
    EXPECT_EQ(busy_of(d, FilterForm), 1);
    EXPECT_EQ(value_in(d, Save, "ReportSaveName"), "Mine");
    EXPECT_EQ(value_in(d, Save, "User Locale", "set"), "1");
    EXPECT_EQ(items_of(d, Define, "l_filter"), std::vector<std::string>{"All *"});
    EXPECT_EQ(entries_of(d, "ReportFormatPersonalPulldown"), std::vector<std::string>{});
    EXPECT_EQ(title_of(d, FilterForm), "Database Report Filter - All");
  }
  EXPECT_EQ(read_file(user_file_), "");
  EXPECT_EQ(read_file(database_), database_before);
  d = cancel(FilterForm);
  EXPECT_EQ(footer(d, FilterForm), "");
  EXPECT_EQ(title_of(d, FilterForm), "Database Report Filter - All");

  d = save_as(FilterForm);
  EXPECT_EQ(value_in(d, Save, "Database Locale", "set"), "1");
  EXPECT_EQ(value_in(d, Save, "User Locale", "set"), "0");
  cancel(FilterForm);
}

// A Definition store the server refuses: the writer's message, the
// failure in the footer, the dialog open, no menu entry; Ok again once
// the file can be replaced stores it and adds the entry once.
TEST_F(IssuesReportSaveDialog, AFailedDefinitionStoreCanBeTriedAgain)
{
  write_file(database_, std::string(Entries) + definition("alpha", "Tabbed", "All") +
                            definition("gamma", "Tabbed", "All"));
  ASSERT_NO_FATAL_FAILURE(start_and_open_definition());
  idle();
  pick_row("l_format", "Tabbed *");
  pick_row("l_filter", "All *");
  ProbeDump d = idle();
  const std::string title = title_of(d, Define);
  d = save_as(Define);
  EXPECT_EQ(any_in(d, Save, {"Database Locale"})->num("sensitive"), 1);
  EXPECT_EQ(value_in(d, Save, "User Locale", "set"), "1");
  const std::string before = read_file(database_);
  {
    qntest::ReadOnly frozen(database_);
    ASSERT_TRUE(frozen.ok());
    store_as("beta", "Database Locale");
    const std::string message = answer_notice();
    EXPECT_NE(message.find("Report_definitions/Database"), std::string::npos) << message;
    d = footer_is(Define, "Failed to save Database report definition 'beta'!");
    EXPECT_TRUE(save_shown(d));
    EXPECT_EQ(busy_of(d, Define), 1);
    EXPECT_EQ(value_in(d, Save, "ReportSaveName"), "beta");
    EXPECT_EQ(value_in(d, Save, "Database Locale", "set"), "1");
    EXPECT_EQ(entries_of(d, "ReportGlobalPulldown"), (std::vector<std::string>{"alpha", "gamma"}));
    EXPECT_EQ(entries_of(d, "ReportDatabasePulldown"), (std::vector<std::string>{"alpha", "gamma"}));
    EXPECT_EQ(title_of(d, Define), title);
  }
  EXPECT_EQ(read_file(database_), before);

  ok();
  d = saved(Define, "Saved Database report definition 'beta'.");
  EXPECT_EQ(count_of(read_file(database_), std::string("*.") + Group + ".REPORT_DEFINITION_LABEL:\tbeta\n"), 1u);
  EXPECT_EQ(title_of(d, Define), "Database Report Definition - beta");
  EXPECT_EQ(entries_of(d, "ReportGlobalPulldown"), (std::vector<std::string>{"alpha", "beta", "gamma"}));
}

// No to the question before an existing entry is replaced stores nothing
// in the Definition and the Filter dialogs and leaves the dialog open;
// Yes then stores the filter once.
TEST_F(IssuesReportSaveDialog, NoToTheQuestionStoresNothing)
{
  write_file(database_, std::string(Entries) + definition("alpha", "Tabbed", "All"));
  write_file(user_file_, "");
  ASSERT_NO_FATAL_FAILURE(start_and_open_definition());
  idle();
  pick_row("l_format", "Tabbed *");
  pick_row("l_filter", "All *");
  const std::string before = read_file(database_);
  save_as(Define);
  store_as("alpha", "Database Locale");
  EXPECT_EQ(answer_question(false), "Definition 'alpha' already exists, save anyways?");
  ProbeDump d = wait(save_shown, "the dialog still open");
  EXPECT_EQ(busy_of(d, Define), 1);
  EXPECT_EQ(value_in(d, Save, "ReportSaveName"), "alpha");
  EXPECT_EQ(read_file(database_), before);
  EXPECT_EQ(entries_of(d, "ReportGlobalPulldown"), std::vector<std::string>{"alpha"});
  EXPECT_EQ(footer(d, Define), "");
  d = cancel(Define);

  // "All *" is still the selected filter.
  EXPECT_EQ(any_in(d, Define, {"l_filter"})->get("selected"), "1");
  ASSERT_NO_FATAL_FAILURE(open_filter("Filter <selected filter>...", "Database Report Filter - All"));
  d = save_as(FilterForm);
  EXPECT_EQ(value_in(d, Save, "ReportSaveName"), "All");
  EXPECT_EQ(value_in(d, Save, "Database Locale", "set"), "1");
  ok();
  EXPECT_EQ(answer_question(false), "Filter 'All' already exists, save anyways?");
  d = wait(save_shown, "the dialog still open");
  EXPECT_EQ(busy_of(d, FilterForm), 1);
  EXPECT_EQ(read_file(database_), before);
  EXPECT_EQ(read_file(user_file_), "");
  ok();
  EXPECT_EQ(answer_question(true), "Filter 'All' already exists, save anyways?");
  d = saved(FilterForm, "Saved Database report filter 'All'.");
  EXPECT_EQ(count_of(read_file(database_), "*.++ISSUES++.REPORT_FILTER_LABEL:\tAll\n"), 1u);
  EXPECT_EQ(items_of(d, Define, "l_filter"), std::vector<std::string>{"All *"});
  EXPECT_EQ(entries_of(d, "ReportFormatDatabasePulldown"), std::vector<std::string>{"All"});
  EXPECT_EQ(read_file(user_file_), "");
}

// Help shows the dialog's own help over it and leaves it open; the window
// manager's close acts as Cancel: the dialog gone, the window no longer
// busy, its footer cleared, nothing stored, the locale as before.
TEST_F(IssuesReportSaveDialog, HelpAndTheWindowManagersClose)
{
  TempDir help{"qnrpthelp"};
  write_file(help.path() + "/help/Report_format_save.help", "Saving a report format.\n");
  env_.set("QUARN_HELP_DIR", help.path() + "/");
  write_file(user_file_, "");
  ASSERT_NO_FATAL_FAILURE(start_and_open_definition());
  open_new_format();

  ProbeDump d = save_as(Format);
  EXPECT_EQ(value_in(d, Save, "User Locale", "set"), "1");
  click_in(Save, {"EsRow", "Help"});
  d = wait([](const ProbeDump &p) { return help_text(p) != "(none)"; }, "the help window");
  EXPECT_EQ(help_text(d), "Saving a report format.\n");
  EXPECT_TRUE(save_shown(d));
  EXPECT_EQ(busy_of(d, Format), 1);
  for (const ProbeWidget *form : d.all_named("HelpForm"))
    x_.wm_close(std::stoul(d.parent(form)->get("win"), nullptr, 16));
  wait([](const ProbeDump &p) { return p.all_named("HelpForm").empty(); }, "the help window closed");

  // A refused store first, to leave a footer for the close to clear.
  const std::string database_before = read_file(database_);
  {
    qntest::ReadOnly frozen(database_);
    ASSERT_TRUE(frozen.ok());
    store_as("Mine", "Database Locale");
    EXPECT_FALSE(answer_notice().empty());
    d = footer_is(Format, "Failed to save Database report format 'Mine'!");
    EXPECT_TRUE(save_shown(d));
  }
  ASSERT_NO_FATAL_FAILURE(close_dialog_from_the_window_manager());
  d = dialog_closed(Format);
  EXPECT_EQ(footer(d, Format), "");
  EXPECT_EQ(title_of(d, Format), "User Report Format");
  EXPECT_EQ(read_file(database_), database_before);
  EXPECT_EQ(read_file(user_file_), "");

  d = save_as(Format);
  EXPECT_EQ(value_in(d, Save, "User Locale", "set"), "1");
  EXPECT_EQ(value_in(d, Save, "Database Locale", "set"), "0");
  cancel(Format);
}

} // namespace
