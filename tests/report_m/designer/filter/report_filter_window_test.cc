// The Report Filter window in a program of the test's own, under Xvfb and
// mwm, against the real central server: its lists, sort menus, options and
// footers read through the widget probe, the column buttons and lists
// driven by XTest clicks, the change question answered by clicks, the
// count taken over the items the server gave.
#include <gtest/gtest.h>

#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "busy_cursor.h"
#include "gui_client.h"
#include "gui_hooks.h"
#include "lists_and_choices.h"
#include "panel_items.h"
#include "report_client_rig.h"
#include "report_current.h"
#include "report_def_lines.h"
#include "report_engine.h"
#include "report_filter.h"
#include "report_filter_actions.h"
#include "report_filter_controls.h"
#include "report_filter_panel.h"
#include "report_filter_selections.h"
#include "report_filter_window.h"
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

Widget Main_shell = nullptr;

// The program's report menus; the Save dialogs add new definitions to them.
void AddReportItem(const char *) {}

void my_do_rpt_filter(int)
{
  rpt_filter(1, nullptr);
}
// The Delete dialogs take a deleted definition off the main window's
// menus, which this program has none of.
void DeleteReportItem(const char *) {}

void busy(int flag)
{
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
const char Big[] = "++ISSUES++Big";

// A group of 30 attributes, a time stamp among them.
std::string big_attributes()
{
  std::string out;
  for (int i = 1; i <= 28; i++)
    out += "TEXT_FIELD\tA" + std::to_string(i) + "\t20\n";
  return out + "TIME_STAMP\tDue\t%m/%d/%Y\tW=yes\nONE_OF_MANY\tKind\tbug,wish\n";
}


const char Attributes[] = "TEXT_FIELD\tTitle\t60\n"
                          "ONE_OF_MANY\tPriority\tLow,Medium,Top\n"
                          "LABEL\tBanner\tRead me\n"
                          "CHECK_BOX\tSeen\tFALSE\n"
                          "X_OF_MANY_LIST\tParts\tfile:parts\n"
                          "ONE_OF_MANY_LIST\tOwner\tann,bob,cy\n"
                          "TEXT_PANE\tTEXT1\tProblem\n";

const std::vector<std::string> Fresh_available = {"-- Issue --",  "-- Last modified --", "Title",
                                                  "Priority",     "Seen",                "Parts",
                                                  "Owner",        "-- Text Pane 1 --",   "-- Text Pane 2 --"};

std::vector<std::string> split(const std::string &s)
{
  std::vector<std::string> out;
  if (s.empty())
    return out;
  size_t at = 0;
  for (;;) {
    size_t comma = s.find(',', at);
    out.push_back(s.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos)
      return out;
    at = comma + 1;
  }
}

// The open notice (message box), or null.
const ProbeWidget *open_box(const ProbeDump &d)
{
  for (const ProbeWidget *w : d.all_named("Notice"))
    if (w->viewable() && w->get("class") == "XmMessageBox")
      return w;
  return nullptr;
}

const ProbeWidget *child(const ProbeDump &d, const ProbeWidget *parent, const std::string &name)
{
  if (parent == nullptr)
    return nullptr;
  std::vector<std::string> path = parent->path;
  path.push_back(name);
  for (const ProbeWidget &w : d.widgets())
    if (w.path == path)
      return &w;
  return nullptr;
}

class ReportFilterWindow : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(app.ok());
    write_file(r.rig.group(G) + "/Tables/Attributes", Attributes);
    write_file(r.rig.group(G) + "/Tables/parts", "engine\nwheel\n");
    r.write_issue(G, "I...-..1", {{"Title", "alpha one"}, {"Priority", "Top"}, {"Seen", "1"}});
    r.write_issue(G, "I...-..2", {{"Title", "beta"}, {"Priority", "Low"}, {"Seen", "0"}});
    r.write_issue(G, "I...-..3", {{"Title", "alpha two"}, {"Priority", "Medium"}, {"Seen", "0"}});
    write_file(r.rig.group(Big) + "/Tables/Attributes", big_attributes());
    // 2024-01-10 and 2024-03-10, noon.
    r.write_issue(Big, "I...-..1", {{"A1", "x"}, {"Due", "1704888000"}, {"Kind", "bug"}});
    r.write_issue(Big, "I...-..2", {{"A1", "y"}, {"Due", "1710072000"}, {"Kind", "wish"}});
    ASSERT_EQ(r.start(), "");
    r.use_group(G, true);
    ASSERT_EQ(r.num_items, 3);
    Summary = r.items;
    Summary_num = r.num_items;
    Attr = r.attr;
    Attr_num = r.num_attr;
    if (App_name == nullptr)
      App_name = const_cast<char *>("Issues");
    if (App_class == nullptr)
      App_class = const_cast<char *>("Issues");

    Main_shell = main_ = app.shell("main");
    XtVaCreateManagedWidget("MainWindow", xmFormWidgetClass, main_, XmNwidth, 300, XmNheight, 100, nullptr);
    QnInitWinToolbox(main_);
    ASSERT_TRUE(app.show(main_));
    CreateReportFilterAndSort(main_);
    ASSERT_NE(Rpt_filter, nullptr);
    populate_rpt_form(1);
    my_do_rpt_filter(1);
  }
  void TearDown() override
  {
    if (Rpt_filter != nullptr && Filter_form_active) {
      forget_filter_form();
      Filter_form_active = 0;
      XtPopdown(Rpt_filter->shell);
    }
    Summary = nullptr;
    Attr = nullptr;
    Summary_num = Attr_num = 0;
    Rpt_Attr_desc = nullptr;
    Rpt_Num_attr = 0;
    Rpt_Sum = nullptr;
    Rpt_Sum_num = 0;
    Report_locale = -1;
  }

  // Opens the window and waits until it shows.
  void open(const char *name = "", int locale = RPT_LOCALE_USER)
  {
    report_filter_display(name, locale);
    ASSERT_TRUE(app.pump([&] { return app.viewable(Rpt_filter->shell); }));
    x.park_pointer();
  }

  std::vector<std::string> items(const ProbeDump &d, const std::string &list)
  {
    const ProbeWidget *w = d.named(list);
    return w != nullptr ? split(w->get("items")) : std::vector<std::string>{"(no " + list + ")"};
  }
  std::string selected(const ProbeDump &d, const std::string &list)
  {
    const ProbeWidget *w = d.named(list);
    return w != nullptr ? w->get("selected") : "(none)";
  }
  std::string footer(Widget f1, bool left)
  {
    auto *pair = static_cast<window_t *>(QnGetUserData(f1));
    char *s = QnGetLabelString(left ? pair->left_footer : pair->right_footer);
    std::string out = s != nullptr ? s : "";
    free(s);
    return out;
  }
  std::string left() { return footer(Rpt_filter->f1, true); }
  std::string right() { return footer(Rpt_filter->f1, false); }

  // Clicks row pos of the list (with shift held when extending).
  void click_row(const std::string &list, int pos, bool add = false)
  {
    ProbeDump d = app.dump();
    const ProbeWidget *w = d.named(list);
    ASSERT_NE(w, nullptr) << list;
    std::string rows = w->get("rows");
    std::string key = std::to_string(pos) + ":";
    size_t at = rows.find(key);
    if (at != 0)
      at = rows.find(";" + key) == std::string::npos ? std::string::npos : rows.find(";" + key) + 1;
    ASSERT_NE(at, std::string::npos) << list << " row " << pos << " in " << rows;
    int rx = 0, ry = 0, rw = 0, rh = 0;
    ASSERT_EQ(sscanf(rows.c_str() + at + key.size(), "%d,%d,%d,%d", &rx, &ry, &rw, &rh), 4);
    if (add)
      x.hold_key("Shift_L", true);
    x.click(Point{rx + rw / 2, ry + rh / 2});
    if (add)
      x.hold_key("Shift_L", false);
    app.drain();
  }
  // A double click on a row, as the list reports it (two clicks in a row
  // are no double click on a loaded machine, and single clicks in a row
  // must never be one).
  void double_click_row(Widget list, int pos)
  {
    XmListCallbackStruct cbs{};
    cbs.reason = XmCR_DEFAULT_ACTION;
    cbs.item_position = pos;
    XmListDeselectAllItems(list);
    XmListSelectPos(list, pos, False);
    XtCallCallbacks(list, XmNdefaultActionCallback, &cbs);
    app.drain();
  }
  void press(const std::string &button)
  {
    ProbeDump d = app.dump();
    const ProbeWidget *w = d.named(button);
    ASSERT_NE(w, nullptr) << button;
    x.click(w->center());
    app.drain();
  }
  // Waits until the lists show what is expected.
  void expect_lists(const std::vector<std::string> &available, const std::vector<std::string> &output,
                    const std::string &available_selected = "*", const std::string &output_selected = "*")
  {
    ProbeDump d = app.dump();
    bool ok = app.pump([&] {
      d = app.dump();
      return items(d, "l_available") == available && items(d, "l_output") == output &&
             (available_selected == "*" || selected(d, "l_available") == available_selected) &&
             (output_selected == "*" || selected(d, "l_output") == output_selected);
    }, 5000);
    EXPECT_TRUE(ok) << x.screenshot("lists");
    EXPECT_EQ(items(d, "l_available"), available);
    EXPECT_EQ(items(d, "l_output"), output);
    if (available_selected != "*")
      EXPECT_EQ(selected(d, "l_available"), available_selected);
    if (output_selected != "*")
      EXPECT_EQ(selected(d, "l_output"), output_selected);
  }

  panel_item_t *item(const std::string &label)
  {
    for (auto *p = static_cast<panel_item_t *>(QnGetUserData(Rpt_filter->f2)); p != nullptr; p = p->next)
      if (p->attr_desc != nullptr && label == p->attr_desc->label)
        return p;
    ADD_FAILURE() << "no panel item " << label;
    return nullptr;
  }
  Widget toggle_of(const std::string &label, int k)
  {
    WidgetList kids = nullptr;
    int n = QnGetKids(item(label)->widget_id, &kids);
    return k < n ? kids[k] : nullptr;
  }

  // Close, answering the question (if one comes) with Yes or No; whether
  // one came, and its text.
  std::string close(bool yes)
  {
    std::string asked;
    ModalScript script(app);
    script.then("question", [&] {
      ProbeDump d = app.dump();
      const ProbeWidget *b = child(d, open_box(d), yes ? "OK" : "Cancel");
      if (b == nullptr || !b->viewable())
        return false;
      asked = open_box(d)->get("message");
      x.click(b->center());
      return true;
    }, 4000);
    script.start();
    ReportFilterCancel(nullptr, nullptr, nullptr);
    script.stop();
    app.drain();
    return asked;
  }

  GuiDisplay x{GuiDisplay::WithWm};
  // Clicks on rows never make a double click.
  ToolkitApp app{x, {"-xrm", "*doubleClickInterval: 1"}};
  ReportClientRig r;
  Widget main_ = nullptr;
};

TEST_F(ReportFilterWindow, ANewFilterOpensEmptyWithEveryColumnAvailable)
{
  open();
  ProbeDump d = app.dump();
  EXPECT_NE(x.wait_for_title("User Report Filter"), 0UL);
  expect_lists(Fresh_available, {});
  // A sort menu beside every attribute but the label and the text pane,
  // each at "---".
  int menus = 0;
  for (auto *p = static_cast<panel_item_t *>(QnGetUserData(Rpt_filter->f2)); p != nullptr; p = p->next) {
    const int type = p->attr_desc->type;
    SCOPED_TRACE(p->attr_desc->label);
    EXPECT_EQ(p->sort_menu != nullptr, type != LABEL && type != TEXT_PANE);
    if (p->sort_menu != nullptr) {
      menus++;
      EXPECT_EQ(QnGetOneOfMany(p->sort_menu), 0);
    }
  }
  EXPECT_EQ(menus, 5);
  int sort_menus = 0;
  for (const ProbeWidget &w : d.widgets())
    if (w.path.back() == "s_sort") {
      sort_menus++;
      EXPECT_EQ(w.get("label"), "") << "an option menu without a caption";
    }
  EXPECT_EQ(sort_menus, 5);
  // The check box waits on "Ignore"; nothing restricts.
  EXPECT_FALSE(XmToggleButtonGetState(toggle_of("Seen", 0)));
  EXPECT_TRUE(XmToggleButtonGetState(toggle_of("Seen", 1)));
  EXPECT_EQ(left(), "3 matching issues");
  EXPECT_EQ(right(), "");
  EXPECT_FALSE(XtIsSensitive(Rpt_filter->b_save));
  EXPECT_TRUE(XtIsSensitive(Rpt_filter->b_saveas));
  EXPECT_EQ(Filter_form_active, 1);
}

TEST_F(ReportFilterWindow, ColumnsMoveByButtonsAndDoubleClicksWithoutRecounting)
{
  open();
  // The count is not run again by any move: the footer keeps a mark.
  QnSetLeftFooter(Rpt_filter->f1, "mark");

  click_row("l_available", 1);
  press(" > ");
  expect_lists({Fresh_available.begin() + 1, Fresh_available.end()}, {"-- Issue --"}, "1");

  // Rows 2 and 3 over the output's selected row 1: both land above it, in
  // their order, and row 2 of the available list is selected again.
  click_row("l_output", 1);
  click_row("l_available", 2);
  click_row("l_available", 3, true);
  press(" > ");
  expect_lists({"-- Last modified --", "Seen", "Parts", "Owner", "-- Text Pane 1 --", "-- Text Pane 2 --"},
               {"Title", "Priority", "-- Issue --"}, "2");

  // " ^ " with row 1 among the selected and " v " with the last row
  // selected do nothing; a block moves as a block.
  click_row("l_output", 1);
  click_row("l_output", 2, true);
  press(" ^ ");
  expect_lists({"-- Last modified --", "Seen", "Parts", "Owner", "-- Text Pane 1 --", "-- Text Pane 2 --"},
               {"Title", "Priority", "-- Issue --"}, "*", "1,2");
  press(" v ");
  expect_lists({"-- Last modified --", "Seen", "Parts", "Owner", "-- Text Pane 1 --", "-- Text Pane 2 --"},
               {"-- Issue --", "Title", "Priority"}, "*", "2,3");
  press(" v ");
  expect_lists({"-- Last modified --", "Seen", "Parts", "Owner", "-- Text Pane 1 --", "-- Text Pane 2 --"},
               {"-- Issue --", "Title", "Priority"}, "*", "2,3");
  press(" ^ ");
  expect_lists({"-- Last modified --", "Seen", "Parts", "Owner", "-- Text Pane 1 --", "-- Text Pane 2 --"},
               {"Title", "Priority", "-- Issue --"}, "*", "1,2");

  // " < " puts them back before the available list's selected row.
  click_row("l_available", 2);
  click_row("l_output", 1);
  press(" < ");
  expect_lists({"-- Last modified --", "Title", "Seen", "Parts", "Owner", "-- Text Pane 1 --", "-- Text Pane 2 --"},
               {"Priority", "-- Issue --"}, "*", "1");

  // A double click moves the row, before the other list's selected row.
  double_click_row(Rpt_filter->l_available, 4);
  expect_lists({"-- Last modified --", "Title", "Seen", "Owner", "-- Text Pane 1 --", "-- Text Pane 2 --"},
               {"Parts", "Priority", "-- Issue --"}, "4");
  double_click_row(Rpt_filter->l_output, 1);
  expect_lists({"-- Last modified --", "Title", "Seen", "Parts", "Owner", "-- Text Pane 1 --", "-- Text Pane 2 --"},
               {"Priority", "-- Issue --"}, "*", "1");
  XmListDeselectAllItems(Rpt_filter->l_available);
  double_click_row(Rpt_filter->l_output, 2);
  expect_lists({"-- Last modified --", "Title", "Seen", "Parts", "Owner", "-- Text Pane 1 --", "-- Text Pane 2 --",
                "-- Issue --"},
               {"Priority"});

  // A sort menu's change does not count either.
  QnSetOneOfMany(item("Priority")->sort_menu, 2);
  app.drain();

  // "Include all attributes": every column, in the available order;
  // "Exclude all attributes": all back.
  SetReportFilterAll(nullptr, nullptr, nullptr);
  expect_lists({}, Fresh_available);
  ClearReportFilterAll(nullptr, nullptr, nullptr);
  expect_lists(Fresh_available, {});
  EXPECT_EQ(left(), "mark");
}

TEST_F(ReportFilterWindow, TheCountFollowsEveryInput)
{
  open();
  EXPECT_EQ(left(), "3 matching issues");
  // Typing into a text counts on every change.
  Widget title = item("Title")->widget_id;
  XmTextFieldSetString(title, const_cast<char *>("alpha"));
  app.drain();
  EXPECT_EQ(left(), "2 matching issues");
  XmTextFieldSetString(title, const_cast<char *>("two"));
  app.drain();
  EXPECT_EQ(left(), "One matching issue");
  XmTextFieldSetString(title, const_cast<char *>("gamma"));
  app.drain();
  EXPECT_EQ(left(), "No matching issues");
  XmTextFieldSetString(title, const_cast<char *>(""));
  app.drain();
  EXPECT_EQ(left(), "3 matching issues");

  // A choice toggle, by a click.
  ProbeDump d = app.dump();
  const ProbeWidget *high = nullptr;
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() >= 2 && w.path[w.path.size() - 2] == "Priority" && w.path.back() == "Top")
      high = &w;
  ASSERT_NE(high, nullptr);
  x.click(high->center());
  EXPECT_TRUE(app.pump([&] { return left() == "One matching issue"; }, 5000)) << left();
  XmToggleButtonSetState(toggle_of("Priority", 2), False, True);
  app.drain();
  EXPECT_EQ(left(), "3 matching issues");

  // The check box: on "Ignore" it restricts nothing; off "Ignore" with its
  // value off only the unchecked pass; with the value on, the checked.
  XmToggleButtonSetState(toggle_of("Seen", 0), True, True);
  app.drain();
  EXPECT_EQ(left(), "3 matching issues");
  XmToggleButtonSetState(toggle_of("Seen", 0), False, True);
  XmToggleButtonSetState(toggle_of("Seen", 1), False, True);
  app.drain();
  EXPECT_EQ(left(), "2 matching issues");
  XmToggleButtonSetState(toggle_of("Seen", 0), True, True);
  app.drain();
  EXPECT_EQ(left(), "One matching issue");

  // "Clear all" empties everything and counts.
  QnSetOneOfMany(item("Title")->sort_menu, 1);
  SetReportFilterAll(nullptr, nullptr, nullptr);
  clear_rpt_filter(nullptr, nullptr, nullptr);
  app.drain();
  EXPECT_EQ(left(), "3 matching issues");
  EXPECT_EQ(QnGetOneOfMany(item("Title")->sort_menu), 0);
  EXPECT_TRUE(XmToggleButtonGetState(toggle_of("Seen", 1)));
  expect_lists(Fresh_available, {});

  // A terminated issue never counts.
  Rpt_Sum[0]->is_terminated = 1;
  rpt_filter_count_em();
  EXPECT_EQ(left(), "2 matching issues");
  Rpt_Sum[0]->is_terminated = 0;
}

TEST_F(ReportFilterWindow, TheRightFooterNamesTheOptionsSet)
{
  const struct {
    int c, i, d, m;
    const char *text;
  } rows[] = {
      {0, 0, 0, 0, ""},
      {1, 0, 0, 0, "Case insensitive match"},
      {0, 1, 0, 1, "Invert sort order, match while typing"},
      {0, 0, 1, 0, "Sort by date"},
      {1, 1, 1, 1, "Case insensitive match, invert sort order, sort by date, match while typing"},
  };
  open();
  for (const auto &row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(rpt_filter_footer_text(RPT_FILTER_ISSUES, row.c, row.i, row.d, row.m, 0), row.text);
    XmToggleButtonSetState(Rpt_filter->b_case, row.c ? True : False, False);
    XmToggleButtonSetState(Rpt_filter->b_invert_order, row.i ? True : False, False);
    XmToggleButtonSetState(Rpt_filter->b_sort_by_mod_date, row.d ? True : False, False);
    // The last change through its callback, as a click gives it.
    XmToggleButtonSetState(Rpt_filter->b_match_type, row.m ? False : True, False);
    XmToggleButtonSetState(Rpt_filter->b_match_type, row.m ? True : False, True);
    app.drain();
    EXPECT_EQ(right(), row.text);
  }
  EXPECT_EQ(rpt_filter_footer_text(RPT_FILTER_ISSUES, 1, 1, 1, 1, 0).size(), 75U);
  EXPECT_EQ(rpt_filter_footer_text(RPT_FILTER_FILES, 0, 0, 0, 1, 1), "Match while typing, filename RegEx");
  EXPECT_EQ(rpt_filter_count_text(RPT_FILTER_FILES, 1), "One matching file");
}

TEST_F(ReportFilterWindow, CloseAsksOnlyAfterARealChange)
{
  open();
  // Only "Match while typing": no question, the window closes.
  XmToggleButtonSetState(Rpt_filter->b_match_type, True, True);
  EXPECT_EQ(close(true), "");
  EXPECT_EQ(Filter_form_active, 0);
  EXPECT_EQ(Filter_form_locale, -1);

  // Moving one column asks; No keeps everything.
  open();
  QnSelect(Rpt_filter->l_available, 3);
  CopyReportItemsRight(nullptr, nullptr, nullptr);
  EXPECT_EQ(close(false), "Report Filter changed, cancel without saving changes?");
  EXPECT_EQ(Filter_form_active, 1);
  EXPECT_TRUE(app.viewable(Rpt_filter->shell));
  expect_lists({"-- Issue --", "-- Last modified --", "Priority", "Seen", "Parts", "Owner", "-- Text Pane 1 --",
                "-- Text Pane 2 --"},
               {"Title"});
  // Yes closes.
  EXPECT_EQ(close(true), "Report Filter changed, cancel without saving changes?");
  EXPECT_EQ(Filter_form_active, 0);
  EXPECT_TRUE(app.pump([&] { return !app.viewable(Rpt_filter->shell); }));

  // What is not a change: a text changed after its 256th character, rows
  // of an X_OF_MANY_LIST, the first row of a ONE_OF_MANY_LIST that had
  // none selected.
  std::string long_text(256, 'a');
  open();
  XmTextFieldSetString(item("Title")->widget_id, const_cast<char *>((long_text + "b").c_str()));
  SaveFilterForm();
  XmTextFieldSetString(item("Title")->widget_id, const_cast<char *>((long_text + "c").c_str()));
  QnSelect(item("Parts")->widget_id, 2);
  QnSelect(item("Owner")->widget_id, 1);
  EXPECT_EQ(FilterFormChanged(), 0);
  // Each of these is one.
  struct {
    const char *what;
    std::function<void()> change, undo;
  } changes[] = {
      {"text", [&] { XmTextFieldSetString(item("Title")->widget_id, const_cast<char *>("x")); },
       [&] { XmTextFieldSetString(item("Title")->widget_id, const_cast<char *>((long_text + "c").c_str())); }},
      {"sort", [&] { QnSetOneOfMany(item("Seen")->sort_menu, 3); },
       [&] { QnSetOneOfMany(item("Seen")->sort_menu, 0); }},
      {"choice", [&] { XmToggleButtonSetState(toggle_of("Priority", 0), True, False); },
       [&] { XmToggleButtonSetState(toggle_of("Priority", 0), False, False); }},
      {"check box", [&] { XmToggleButtonSetState(toggle_of("Seen", 1), False, False); },
       [&] { XmToggleButtonSetState(toggle_of("Seen", 1), True, False); }},
      {"list row", [&] { QnDeselectAll(item("Owner")->widget_id); QnSelect(item("Owner")->widget_id, 3); },
       [&] { QnDeselectAll(item("Owner")->widget_id); QnSelect(item("Owner")->widget_id, 1); }},
      {"option", [&] { XmToggleButtonSetState(Rpt_filter->b_case, True, False); },
       [&] { XmToggleButtonSetState(Rpt_filter->b_case, False, False); }},
  };
  for (auto &c : changes) {
    SCOPED_TRACE(c.what);
    c.change();
    EXPECT_EQ(FilterFormChanged(), 1);
    c.undo();
    EXPECT_EQ(FilterFormChanged(), 0);
  }
  EXPECT_EQ(close(true), "");
}

// Reads a saved filter into the window as the designer's loader does, from
// the file on the server's disk.
void load_from(const std::string &text, const std::string &name)
{
  rpt_filter_load_begin();
  for (const rpt_line_fields &f : rpt_keyed_lines(text, rpt_entry_key(RPT_FILTER, name.c_str()))) {
    std::string key(f.field[1]), value(f.count >= 3 ? f.field[2] : ""), extra(f.count >= 4 ? f.field[3] : "");
    int number = atoi(value.c_str());
    rpt_filter_load_line(name.c_str(), key.c_str(), value.c_str(), number < 0 ? 0 : number, extra.c_str());
  }
  rpt_filter_load_end();
}

TEST_F(ReportFilterWindow, ASavedFilterReadsBackIntoIdenticalControlsAndBytes)
{
  open();
  QnSelect(Rpt_filter->l_available, 3);
  CopyReportItemsRight(nullptr, nullptr, nullptr);
  QnSelect(Rpt_filter->l_available, 1);
  CopyReportItemsRight(nullptr, nullptr, nullptr);
  XmTextFieldSetString(item("Title")->widget_id, const_cast<char *>("alpha*"));
  XmToggleButtonSetState(toggle_of("Priority", 2), True, True);
  XmToggleButtonSetState(toggle_of("Priority", 1), True, True);
  QnSetOneOfMany(item("Priority")->sort_menu, 1);
  XmToggleButtonSetState(toggle_of("Seen", 1), False, True);
  XmToggleButtonSetState(Rpt_filter->b_invert_order, True, True);
  app.drain();
  EXPECT_EQ(left(), "One matching issue");
  // No issue names a part: with one chosen, none passes.
  QnSelect(item("Parts")->widget_id, 2);
  rpt_filter_count_em();
  EXPECT_EQ(left(), "No matching issues");

  rpt_entry_t entry;
  get_rpt_filter_values(&entry.filter);
  char name[] = "Hot";
  Report_locale = RPT_LOCALE_DATABASE;
  ASSERT_EQ(save_rpt_setup(name, RPT_FILTER, &entry), 0) << Rpt_error_msg;
  const std::string saved = r.defs("Database");
  const std::string k = "*.++ISSUES++.report_filter.Hot:\t";
  EXPECT_EQ(saved, "*.++ISSUES++.REPORT_FILTER_LABEL:\tHot\n" + k + "ReportOrder.Title:\t0\n" + k +
                       "ReportOrder.-- Issue --:\t-1\n" + k + "Report.MatchTyping:\t0\n" + k +
                       "Report.CaseMatch:\t0\n" + k + "Report.InvertOrder:\t1\n" + k + "Report.SortByModDate:\t0\n" +
                       k + "Title:\t0\talpha*\n" + k + "Priority:\t1\tMedium, Top, \n" + k +
                       "Banner:\t0\t*\n" + k + "Seen:\t0\t0:\n" + k + "Parts:\t0\twheel, \n" + k +
                       "Owner:\t0\t\n" + k + "TEXT1:\t0\t*\n");
  SaveFilterForm();

  // Everything cleared, then read back: the same controls, the same count,
  // and saving again writes the same bytes.
  clear_rpt_filter(nullptr, nullptr, nullptr);
  EXPECT_EQ(FilterFormChanged(), 1);
  load_from(saved, "Hot");
  EXPECT_EQ(FilterFormChanged(), 0);
  EXPECT_EQ(left(), "No matching issues");
  EXPECT_EQ(QnListFirstSelected(item("Parts")->widget_id), 2);
  expect_lists({"-- Last modified --", "Priority", "Seen", "Parts", "Owner", "-- Text Pane 1 --", "-- Text Pane 2 --"},
               {"Title", "-- Issue --"});
  EXPECT_TRUE(XmToggleButtonGetState(toggle_of("Priority", 2)));
  get_rpt_filter_values(&entry.filter);
  ASSERT_EQ(save_rpt_setup(name, RPT_FILTER, &entry), 0) << Rpt_error_msg;
  EXPECT_EQ(r.defs("Database"), saved);

  // A line naming an attribute or column the group lacks is skipped.
  clear_rpt_filter(nullptr, nullptr, nullptr);
  load_from(saved + k + "ReportOrder.Gone:\t7\n" + k + "Gone:\t2\tx\n" + k + "Title:\t9\tbeta\n", "Hot");
  expect_lists({"-- Last modified --", "Priority", "Seen", "Parts", "Owner", "-- Text Pane 1 --", "-- Text Pane 2 --"},
               {"Title", "-- Issue --"});
  EXPECT_EQ(QnGetOneOfMany(item("Title")->sort_menu), 0) << "a rank past the menu";
  char *title = QnGetString(item("Title")->widget_id);
  EXPECT_STREQ(title, "beta");
  free(title);
}

TEST_F(ReportFilterWindow, TheEngineGetsWhatTheWindowShows)
{
  open();
  QnSelect(Rpt_filter->l_available, 4);
  CopyReportItemsRight(nullptr, nullptr, nullptr);
  QnSelect(Rpt_filter->l_available, 1);
  CopyReportItemsRight(nullptr, nullptr, nullptr);
  QnSetOneOfMany(item("Priority")->sort_menu, 2);
  QnSetOneOfMany(item("Seen")->sort_menu, 1);
  XmToggleButtonSetState(Rpt_filter->b_case, True, False);
  XmTextFieldSetString(item("Title")->widget_id, const_cast<char *>("ALPHA*"));
  app.drain();
  ASSERT_EQ(get_form_rpt_filter_selections(), 0);
  ASSERT_EQ(Rpt_output_size, 2);
  EXPECT_STREQ(Rpt_output[0].label, "Priority");
  EXPECT_EQ(Rpt_output[0].type, 1);
  EXPECT_STREQ(Rpt_output[1].label, "-- Issue --");
  EXPECT_EQ(Rpt_output[1].type, -1);
  ASSERT_EQ(Rpt_Attr_order_size, Attr_num);
  EXPECT_EQ(Rpt_Attr_order[1].order_val, 1);
  EXPECT_EQ(Rpt_Attr_order[1].sort_val, 2);
  EXPECT_EQ(Rpt_Attr_order[3].sort_val, 1);
  EXPECT_EQ(Rpt_Attr_order[0].order_val, 0);
  EXPECT_EQ(rpt_filter_settings.case_match, 1);
  EXPECT_EQ(rpt_filter_selected[0], 1);
  EXPECT_EQ(rpt_filter_selected[3], 0) << "a check box on Ignore";
  EXPECT_EQ(left(), "2 matching issues") << "case-insensitive";

  // A thousand counts in a row keep no copy of a text (LeakSanitizer).
  for (int i = 0; i < 1000; i++)
    rpt_filter_count_em();
  EXPECT_EQ(left(), "2 matching issues");
}

TEST_F(ReportFilterWindow, AfterAGroupSwitchThePanelIsBuiltForTheNewGroup)
{
  open();
  EXPECT_EQ(left(), "3 matching issues");
  EXPECT_EQ(close(true), "");

  // The switch: the old group's descriptors are gone.
  Summary = nullptr;
  Attr = nullptr;
  r.use_group(Big, true);
  ASSERT_EQ(r.num_attr, 30);
  Summary = r.items;
  Summary_num = r.num_items;
  Attr = r.attr;
  Attr_num = r.num_attr;
  my_do_rpt_filter(1);
  EXPECT_EQ(rpt_filter_panel_fits(), 0);
  open();
  EXPECT_EQ(rpt_filter_panel_fits(), 1);
  EXPECT_EQ(left(), "2 matching issues");
  ProbeDump d = app.dump();
  std::vector<std::string> available = items(d, "l_available");
  ASSERT_EQ(available.size(), 34U);
  EXPECT_EQ(available[2], "A1");
  EXPECT_EQ(available[31], "Kind");

  // A range that does not parse leaves its ends open, and says so; one
  // that does restricts.
  Widget due = item("Due")->widget_id;
  testing::internal::CaptureStderr();
  XmTextFieldSetString(due, const_cast<char *>("soon to later"));
  app.drain();
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("does not match the date format"), std::string::npos) << said;
  EXPECT_EQ(left(), "2 matching issues");
  XmTextFieldSetString(due, const_cast<char *>("01/01/2024 to 01/31/2024"));
  app.drain();
  EXPECT_EQ(left(), "One matching issue");

  // A text of 4,096 characters counts and saves.
  XmTextFieldSetString(due, const_cast<char *>(""));
  std::string long_text(4096, 'x');
  XmTextFieldSetString(item("A1")->widget_id, const_cast<char *>(long_text.c_str()));
  app.drain();
  EXPECT_EQ(left(), "No matching issues");
  rpt_entry_t entry;
  get_rpt_filter_values(&entry.filter);
  char name[] = "Wide";
  Report_locale = RPT_LOCALE_USER;
  ASSERT_EQ(save_rpt_setup(name, RPT_FILTER, &entry), 0) << Rpt_error_msg;
  EXPECT_EQ(rpt_keyed_lines(r.defs("definitions.tester"), rpt_entry_key(RPT_FILTER, "Wide")).size(), 34U);
  EXPECT_EQ(close(true), "Report Filter changed, cancel without saving changes?");

  // And back to the first group.
  Summary = nullptr;
  Attr = nullptr;
  r.use_group(G, true);
  Summary = r.items;
  Summary_num = r.num_items;
  Attr = r.attr;
  Attr_num = r.num_attr;
  my_do_rpt_filter(1);
  open();
  expect_lists(Fresh_available, {});
  EXPECT_EQ(left(), "3 matching issues");
}

// A descriptor of a kind no Attributes line declares.
struct MadeDesc {
  attr_desc_t d{};
  std::string label;
  MadeDesc(int type, std::string name) : label(std::move(name))
  {
    d.type = static_cast<attr_type_t>(type);
    d.label = label.data();
  }
};

TEST_F(ReportFilterWindow, AnAttributeOfAKindWithoutInputIsReportedAndNotSelected)
{
  // A state text after the group's own attributes.
  MadeDesc state_text(STATE_TEXT, "Status line");
  std::vector<attr_desc_t *> attrs(Attr, Attr + Attr_num);
  attrs.push_back(&state_text.d);
  attrs.push_back(nullptr);
  attr_desc_t **own = Attr;
  const int own_num = Attr_num;
  Attr = attrs.data();
  Attr_num = own_num + 1;
  my_do_rpt_filter(1);
  testing::internal::CaptureStderr();
  open();
  XmTextFieldSetString(item("Title")->widget_id, const_cast<char *>("alpha"));
  app.drain();
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("ERROR:  get_rpt_form_filter_selections(), 96, bad attr_type.\n"), std::string::npos) << said;
  ASSERT_NE(rpt_filter_selected, nullptr);
  EXPECT_EQ(rpt_filter_selected[own_num], 0);
  EXPECT_EQ(rpt_filter_selected[0], 1) << "the other attributes are still read";
  // The column lists offer it (it is neither a label nor a text pane).
  EXPECT_EQ(items(app.dump(), "l_available").size(), Fresh_available.size() + 1);
  EXPECT_EQ(close(true), "Report Filter changed, cancel without saving changes?");

  // An engine that has no attributes yet counts nothing.
  Attr = own;
  Attr_num = own_num;
  my_do_rpt_filter(1);
  open();
  QnSetLeftFooter(Rpt_filter->f1, "mark");
  Attr_num = 0;
  rpt_filter_count_em();
  Attr_num = own_num;
  EXPECT_EQ(left(), "mark");
}

// The toggle of the Open pulldown labelled name.
Widget open_entry(Widget pulldown, const std::string &name)
{
  WidgetList kids = nullptr;
  const int n = QnGetKids(pulldown, &kids);
  for (int i = 0; i < n; i++) {
    char *label = QnGetLabelString(kids[i]);
    const bool same = label != nullptr && name == label && XtIsManaged(kids[i]);
    free(label);
    if (same)
      return kids[i];
  }
  return nullptr;
}

TEST_F(ReportFilterWindow, PickingAnotherSavedFilterAsksFirstAndNoKeepsTheMarks)
{
  const std::string k = "*.++ISSUES++.report_filter.";
  r.write_defs("Database", "*.++ISSUES++.REPORT_FILTER_LABEL:\tOld\n" + k + "Old:\tReport.MatchTyping:\t0\n" +
                               "*.++ISSUES++.REPORT_FILTER_LABEL:\tNew\n" + k + "New:\tReport.MatchTyping:\t0\n");
  r.write_defs("definitions.tester", "*.++ISSUES++.REPORT_FILTER_LABEL:\tMine\n" + k + "Mine:\tReport.MatchTyping:\t0\n");
  open("Old", RPT_LOCALE_DATABASE);
  EXPECT_NE(x.wait_for_title("Database Report Filter - Old"), 0UL);
  Widget db = Rpt_filter->rpt_database_filter_menu, mine = Rpt_filter->rpt_personal_filter_menu;
  ASSERT_NE(open_entry(db, "Old"), nullptr);
  ASSERT_NE(open_entry(db, "New"), nullptr);
  ASSERT_NE(open_entry(mine, "Mine"), nullptr);
  EXPECT_TRUE(XmToggleButtonGetState(open_entry(db, "Old")));
  EXPECT_FALSE(XmToggleButtonGetState(open_entry(mine, "Mine")));
  EXPECT_TRUE(XtIsSensitive(Rpt_filter->cb_rpt_filter));
  EXPECT_TRUE(XtIsSensitive(Rpt_filter->b_save));

  // A change, then another filter picked: the question; No keeps the marks
  // and the window.
  QnSelect(Rpt_filter->l_available, 1);
  CopyReportItemsRight(nullptr, nullptr, nullptr);
  std::string asked;
  ModalScript script(app);
  script.then("question", [&] {
    ProbeDump d = app.dump();
    const ProbeWidget *b = child(d, open_box(d), "Cancel");
    if (b == nullptr || !b->viewable())
      return false;
    asked = open_box(d)->get("message");
    x.click(b->center());
    return true;
  });
  script.start();
  XmToggleButtonSetState(open_entry(mine, "Mine"), True, True);
  script.stop();
  app.drain();
  EXPECT_EQ(asked, "Report Filter changed, continue without saving changes?");
  EXPECT_TRUE(XmToggleButtonGetState(open_entry(db, "Old")));
  EXPECT_FALSE(XmToggleButtonGetState(open_entry(db, "New")));
  EXPECT_FALSE(XmToggleButtonGetState(open_entry(mine, "Mine")));
  EXPECT_STREQ(get_current_filter(), "Old");
  EXPECT_EQ(get_current_filter_locale(), RPT_LOCALE_DATABASE);
  expect_lists({Fresh_available.begin() + 1, Fresh_available.end()}, {"-- Issue --"});
  EXPECT_EQ(close(true), "Report Filter changed, cancel without saving changes?");
}

} // namespace
