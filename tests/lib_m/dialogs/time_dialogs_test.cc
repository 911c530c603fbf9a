// The Time Entry and Time Range dialogs on forms built by the form builder
// from an Attributes file read by the library, under mwm on a display of
// the test's own: opened by real clicks on the caption buttons, typed into
// and driven through their menus by XTest, read back through the widget
// probe and the dialogs' own widgets. TZ and LANG are pinned.
#include <gtest/gtest.h>

#include <poll.h>

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "form_builder.h"
#include "help_window.h"
#include "lists_and_choices.h"
#include "model_fixture.h"
#include "panel_items.h"
#include "qn_diag.h"
#include "qn_time.h"
#include "time_dialogs.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"

namespace {

using qntest::GuiDisplay;
using qntest::ModalScript;
using qntest::ProbeDump;
using qntest::ProbeWidget;
using qntest::ToolkitApp;

// Drives the time dialogs as a user would: a rig builds a form from this attribute table, and the
// dialog tests click a caption, edit the dialog with synthetic input and compare the bound field's
// text afterwards. Input reaches the toolkit asynchronously, so the helpers run its loop until a
// condition holds before the test goes on. The dialogs are reached through the globals
// Time_range_p1 and Time_entry_p1, which serve one field after another, so a step that rebinds a
// dialog waits for the new title. The daylight-saving test calls the date arithmetic directly and
// needs no display.
const char *const Attributes =
    "TEXT_FIELD\tTitle\t40\n"
    "TIME_STAMP\tDue\t%m/%d/%Y %T\tW=yes\n"
    "TIME_STAMP\tTarget\t%m/%d/%Y\tW=yes\n"
    "TIME_STAMP\tClosed\t%Y-%m-%d\tW=yes\n";

// Takes ownership of a malloc'd string: copies it, then frees it, so the caller must not use the
// pointer again. A null comes back as the text "(null)", which makes a comparison fail readably
// instead of crashing.
std::string taken(char *text)
{
  std::string s = text != nullptr ? text : "(null)";
  free(text);
  return s;
}

std::string fmt(time_t t, const char *f)
{
  return taken(qn_fmt_time(t, f));
}

// One display, one toolkit application and one form for each test. Construction can stop early, so
// a test has to check ok() before it touches the form.
struct TimeRig {
  // flag: the form builder's (0 item form, 1 filter panel); cb: what the
  // time-stamp captions call.
  TimeRig(int flag, XtCallbackProc cb)
  {
    // Pinned before any time is parsed or formatted, because the expected texts are written as UTC
    // clock times; tzset makes the C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    // Connecting may fail for a moment on a fresh display, so it is tried up to 50 times with 20
    // ms between tries, about a second in all. A display that is itself not ok ends the loop at
    // once, since another try could not help.
    for (int tries = 0; tries < 50; tries++) {
      app = std::make_unique<ToolkitApp>(x);
      if (app->ok() || !x.ok())
        break;
      poll(nullptr, 0, 20);
    }
    // Leaves shell null, which is how ok() later tells a half-built rig from a complete one.
    if (!x.ok() || !app->ok())
      return;
    u.group("++ISSUES++");
    u.table_file("Attributes", Attributes);
    EXPECT_EQ(descs.read(1), 0);
    // The setter is a free function, so the callback outlives this object unless it is taken back;
    // the destructor sets null for that reason. The function pointer travels as an XtPointer.
    set_time_range_cb(reinterpret_cast<XtPointer>(cb));
    shell = app->shell("forms");
    XtVaSetValues(shell, XmNwidth, 700, XmNheight, 300, nullptr);
    panel = XtVaCreateManagedWidget("panel", xmFormWidgetClass, shell, nullptr);
    populate_from_attrs(panel, descs.a, descs.n, flag);
    QnInitWinToolbox(shell);
    EXPECT_TRUE(app->show(shell));
    // Clear of where the dialogs come up.
    x.move_window(XtWindow(shell), 560, 0);
    // Moving goes through the window manager, so the new place is known to the toolkit later.
    // Clicks use screen coordinates, and a widget's centre read before the move had arrived would
    // miss it.
    EXPECT_TRUE(app->pump([&] {
      Position at_x = 0, at_y = 0;
      XtTranslateCoords(shell, 0, 0, &at_x, &at_y);
      return at_x >= 560;
    }));
  }
  ~TimeRig() { set_time_range_cb(nullptr); }
  bool ok() const { return x.ok() && app != nullptr && app->ok() && shell != nullptr; }

  // Finds the input widget by its attribute's label, walking the item list that hangs on the
  // panel's user data. Items without an attribute description are skipped. An unknown label
  // records a failure and gives null, but does not stop the test.
  Widget field(const std::string &label) const
  {
    for (auto *p = static_cast<panel_item_t *>(QnGetUserData(panel)); p != nullptr; p = p->next)
      if (p->attr_desc != nullptr && label == p->attr_desc->label)
        return p->widget_id;
    ADD_FAILURE() << "no field " << label;
    return nullptr;
  }
  std::string text(Widget w) const { return taken(QnGetString(w)); }
  std::string text(const std::string &label) const { return text(field(label)); }
  void set_text(const std::string &label, const std::string &value) const
  {
    QnSetString(field(label), value.c_str());
  }

  // The first viewable widget of that name (under the widget named within,
  // when given), waited for.
  const ProbeWidget *wait_widget(ProbeDump &d, const std::string &name, const std::string &within = "")
  {
    // Points into the caller's dump d, which is refilled on each pass; it is set just before the
    // polling stops, so it stays good for as long as the caller keeps d unchanged.
    const ProbeWidget *found = nullptr;
    app->pump([&] {
      d = app->dump();
      for (const ProbeWidget *w : d.all_named(name)) {
        bool in = within.empty();
        // The name given in within may stand anywhere on the widget's path, not just directly
        // above it. An empty within accepts every place.
        for (const std::string &part : w->path)
          in = in || part == within;
        if (in && w->viewable()) {
          found = w;
          return true;
        }
      }
      return false;
    });
    if (found == nullptr)
      ADD_FAILURE() << "no viewable " << name << " " << x.screenshot(name);
    return found;
  }
  // Waits for the widget to become viewable and clicks its centre. When none appears, the failure
  // is already recorded by wait_widget and nothing is clicked.
  void click(const std::string &name, const std::string &within = "")
  {
    ProbeDump d;
    const ProbeWidget *w = wait_widget(d, name, within);
    if (w != nullptr)
      x.click(w->center());
  }
  // The shell of the dialog with that title is up.
  bool dialog_up(time_p1_objects *const &rec, const std::string &title)
  {
    // The record is taken by reference to the global pointer because that pointer may still be
    // null when the wait begins; a copy would never see the dialog being created. The title is
    // compared as well, since a dialog already open for another field is viewable too.
    bool up = app->pump([&] {
      if (rec == nullptr || !app->viewable(rec->p1))
        return false;
      ProbeDump d = app->dump();
      for (const ProbeWidget &w : d.widgets())
        if (w.get("title") == title && w.viewable())
          return true;
      return false;
    });
    if (!up)
      ADD_FAILURE() << "no dialog " << title << " " << x.screenshot("dialog");
    return up;
  }
  // A record that is still null does not count as closed, so waiting on a dialog that was never
  // built runs out and gives false.
  bool dialog_down(time_p1_objects *const &rec)
  {
    return app->pump([&] { return rec != nullptr && !app->viewable(rec->p1); });
  }
  // Clicks into a text field, puts the cursor at its end and erases it.
  void erase(const std::string &name)
  {
    // The click lands in the middle of the field and may put the cursor between characters, so End
    // is sent before erasing. Draining first lets the focus settle before the keys come.
    click(name);
    app->drain();
    x.key("End");
    // Four presses are enough for the longest field, a four-digit year; further presses on an
    // empty field change nothing.
    for (int i = 0; i < 4; i++)
      x.key("BackSpace");
  }
  bool value_is(Widget w, const std::string &value)
  {
    // Returns as soon as the value matches, so it proves that accepted keys arrived. It cannot
    // prove that a key was refused: for that the tests drain the loop and read the field again.
    return app->pump([&] { return text(w) == value; }, 5000);
  }
  // OK under a notice with that message: the notice is answered and the
  // dialog stays.
  void ok_with_notice(const std::string &message)
  {
    ModalScript script(*app);
    // The step is tried until it returns true. It looks for a viewable notice with exactly this
    // message, so a notice with another text leaves the script unfinished and fails the wait
    // below.
    script.then("the notice", [&] {
      ProbeDump d = app->dump();
      for (const ProbeWidget *w : d.all_named("Notice"))
        if (w->viewable() && w->get("message") == message) {
          // The OK button must lie below the notice found, which is checked by comparing paths:
          // the notice's path has to be the beginning of the button's. The length test comes first
          // so that std::equal never reads past the shorter path.
          for (const ProbeWidget &b : d.widgets())
            if (b.name() == "OK" && b.viewable() && b.path.size() > w->path.size() &&
                std::equal(w->path.begin(), w->path.end(), b.path.begin())) {
              x.click(b.center());
              return true;
            }
        }
      return false;
    });
    // Started before the click, so the script is already waiting when the notice comes up and
    // holds the dialog's callback.
    script.start();
    click("Ok");
    EXPECT_TRUE(app->pump([&] { return script.finished(); })) << x.screenshot("notice");
    app->drain();
  }

  // The display is declared before the application that connects to it, so it is destroyed after
  // it: members go in reverse order.
  GuiDisplay x{GuiDisplay::WithWm};
  std::unique_ptr<ToolkitApp> app;
  model::Universe u;
  model::Descs descs;
  Widget shell = nullptr, panel = nullptr;
};

// Reads one row of a dialog as month, day, year, hour, minute, second. The menus count from 0, so
// 1 is added and no zero is padded: March, index 2, becomes "3". The text fields come back as they
// stand, so six o'clock is "06". Expected rows have to mix the two styles in the same way.
std::vector<std::string> row_fields(time_p1_objects *rec, int row)
{
  auto t = [](Widget w) { return taken(QnGetString(w)); };
  // Row 2 exists in the range dialog; the entry dialog leaves its month_menu2 null, so its tests
  // ask for row 1.
  if (row == 2)
    return {std::to_string(QnGetOneOfMany(rec->month_menu2) + 1), std::to_string(QnGetOneOfMany(rec->day_menu2) + 1),
            t(rec->year2), t(rec->hour2), t(rec->min2), t(rec->sec2)};
  return {std::to_string(QnGetOneOfMany(rec->month_menu1) + 1), std::to_string(QnGetOneOfMany(rec->day_menu1) + 1),
          t(rec->year1), t(rec->hour1), t(rec->min1), t(rec->sec1)};
}
using Row = std::vector<std::string>;

TEST(TimeRange, OpensFromTheFieldAndWritesFromToInTheAttributesFormat)
{
  TimeRig r(POPULATE_FILTER_PANEL, ShowTimeRange);
  ASSERT_TRUE(r.ok()) << r.x.error();

  // An empty field: the whole span.
  r.click("DueLabel");
  ASSERT_TRUE(r.dialog_up(Time_range_p1, "Time Range - Due"));
  // With nothing to parse, the first row falls back to the earliest time and the second to the
  // latest, and OK writes both out in the field's own format.
  EXPECT_EQ(row_fields(Time_range_p1, 1), (Row{"1", "1", "1970", "00", "00", "00"}));
  EXPECT_EQ(row_fields(Time_range_p1, 2), (Row{"12", "31", "2037", "23", "59", "59"}));
  r.click("Ok");
  ASSERT_TRUE(r.dialog_down(Time_range_p1));
  EXPECT_EQ(r.text("Due"), "01/01/1970 00:00:00 to 12/31/2037 23:59:59");

  // One time without " to ": it and the maximum. The shown option menus
  // name the chosen month and day.
  r.set_text("Due", "03/04/2005 06:07:08");
  r.click("DueLabel");
  ASSERT_TRUE(r.dialog_up(Time_range_p1, "Time Range - Due"));
  EXPECT_EQ(row_fields(Time_range_p1, 1), (Row{"3", "4", "2005", "06", "07", "08"}));
  EXPECT_EQ(row_fields(Time_range_p1, 2), (Row{"12", "31", "2037", "23", "59", "59"}));
  {
    ProbeDump d = r.app->dump();
    // The row's value and the caption on the option button are separate things: a menu could hold
    // index 2 and still show another month, so the caption is read too.
    const ProbeWidget *month = d.at({"Month1", "OptionButton"});
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(month->get("label"), "March");
  }
  // Either order is written: a from-year after the to-year.
  r.erase("Year2");
  r.x.type("2001");
  ASSERT_TRUE(r.value_is(Time_range_p1->year2, "2001"));
  r.click("Ok");
  ASSERT_TRUE(r.dialog_down(Time_range_p1));
  // Just the year was retyped, so the second row keeps 12/31 and 23:59:59. The result runs
  // backwards, from 2005 to 2001, and is written without a notice.
  EXPECT_EQ(r.text("Due"), "03/04/2005 06:07:08 to 12/31/2001 23:59:59");

  // A date-only attribute: its format alone, the time fields hidden.
  r.click("ClosedLabel");
  ASSERT_TRUE(r.dialog_up(Time_range_p1, "Time Range - Closed"));
  EXPECT_FALSE(XtIsManaged(Time_range_p1->hour1));
  EXPECT_FALSE(XtIsManaged(Time_range_p1->sec2));
  EXPECT_FALSE(XtIsManaged(Time_range_p1->min_label));
  r.click("Ok");
  ASSERT_TRUE(r.dialog_down(Time_range_p1));
  EXPECT_EQ(r.text("Closed"), "1970-01-01 to 2037-12-31");
  // OK for Closed must leave the field that the dialog served before as it was.
  EXPECT_EQ(r.text("Due"), "03/04/2005 06:07:08 to 12/31/2001 23:59:59");
}

// Keeps one dialog open through refused years, a change of field and each way of closing, and
// checks after the steps that a field changes just when OK or Clear acts on it.
TEST(TimeRange, YearsOutOfBoundsKeepTheDialogAndASecondFieldRebindsIt)
{
  TimeRig r(POPULATE_FILTER_PANEL, ShowTimeRange);
  ASSERT_TRUE(r.ok()) << r.x.error();
  r.set_text("Due", "05/06/2010 01:02:03 to 05/07/2011 04:05:06");
  r.click("DueLabel");
  ASSERT_TRUE(r.dialog_up(Time_range_p1, "Time Range - Due"));
  EXPECT_EQ(row_fields(Time_range_p1, 2), (Row{"5", "7", "2011", "04", "05", "06"}));

  r.erase("Year1");
  r.x.type("1969");
  ASSERT_TRUE(r.value_is(Time_range_p1->year1, "1969"));
  r.ok_with_notice("Invalid entry in Year(1) - 1969\nValid range is 1970..2037");
  EXPECT_TRUE(r.app->viewable(Time_range_p1->p1));
  EXPECT_EQ(r.text("Due"), "05/06/2010 01:02:03 to 05/07/2011 04:05:06");

  // Puts the first year back in bounds, so that the next notice can be about the second year
  // alone.
  r.erase("Year1");
  r.x.type("2012");
  r.erase("Year2");
  ASSERT_TRUE(r.value_is(Time_range_p1->year2, ""));
  // An emptied year is reported as 0, which lies below 1970 and is refused like any other year out
  // of bounds.
  r.ok_with_notice("Invalid entry in Year(2) - 0\nValid range is 1970..2037");
  EXPECT_TRUE(r.app->viewable(Time_range_p1->p1));

  // A second field while it is open: OK and Clear act on that one.
  r.set_text("Target", "07/08/2020");
  r.click("TargetLabel");
  ASSERT_TRUE(r.dialog_up(Time_range_p1, "Time Range - Target"));
  // The first row held 2012 from the typing above; 2020 shows that rebinding reloads the rows from
  // the new field's text.
  EXPECT_EQ(row_fields(Time_range_p1, 1)[2], "2020");
  r.click("Ok");
  ASSERT_TRUE(r.dialog_down(Time_range_p1));
  EXPECT_EQ(r.text("Target"), "07/08/2020 to 12/31/2037");
  EXPECT_EQ(r.text("Due"), "05/06/2010 01:02:03 to 05/07/2011 04:05:06");

  r.click("DueLabel");
  ASSERT_TRUE(r.dialog_up(Time_range_p1, "Time Range - Due"));
  r.click("TargetLabel");
  ASSERT_TRUE(r.dialog_up(Time_range_p1, "Time Range - Target"));
  r.click("Clear");
  ASSERT_TRUE(r.dialog_down(Time_range_p1));
  EXPECT_EQ(r.text("Target"), "");
  EXPECT_EQ(r.text("Due"), "05/06/2010 01:02:03 to 05/07/2011 04:05:06");

  // Cancel and the window manager's close change nothing.
  r.click("DueLabel");
  ASSERT_TRUE(r.dialog_up(Time_range_p1, "Time Range - Due"));
  r.erase("Year1");
  r.x.type("2030");
  r.click("Cancel");
  ASSERT_TRUE(r.dialog_down(Time_range_p1));
  r.click("DueLabel");
  ASSERT_TRUE(r.dialog_up(Time_range_p1, "Time Range - Due"));
  // The 2030 typed before Cancel is gone: opening again reads the field's text and not what the
  // dialog last showed.
  EXPECT_EQ(row_fields(Time_range_p1, 1)[2], "2010");
  r.x.wm_close(XtWindow(Time_range_p1->p1));
  ASSERT_TRUE(r.dialog_down(Time_range_p1));
  EXPECT_EQ(r.text("Due"), "05/06/2010 01:02:03 to 05/07/2011 04:05:06");

  // Escape cancels too; Help opens the range dialog's help file.
  r.click("DueLabel");
  ASSERT_TRUE(r.dialog_up(Time_range_p1, "Time Range - Due"));
  {
    qntest::TempDir help_dir("qnhelp");
    mkdir(help_dir.file("help").c_str(), 0755);
    qntest::write_file(help_dir.file("help/Issues_time_range.help"), "time ranges\n");
    setenv("QUARN_HELP_DIR", help_dir.path().c_str(), 1);
    r.click("Help");
    std::string shown;
    EXPECT_TRUE(r.app->pump([&] {
      // Help_list can be null until the help window has been built, so it is tested before its
      // widget is used.
      if (Help_list == nullptr || !r.app->viewable(Help_list->w))
        return false;
      // The leading asterisk finds the text widget at any depth below the help window.
      // XmTextGetString returns a copy that belongs to the caller and is released with XtFree.
      char *text = XmTextGetString(XtNameToWidget(Help_list->w, "*text"));
      shown = text;
      XtFree(text);
      return true;
    }));
    EXPECT_EQ(shown, "time ranges\n");
    // Out of the way of the dialog again.
    destroy_help_panels();
    // Typing again shows that the dialog still takes keyboard input after the help window, and
    // leaves an unsaved 2030 for Escape to throw away.
    r.erase("Year1");
    r.x.type("2030");
    EXPECT_TRUE(r.value_is(Time_range_p1->year1, "2030"));
  }
  EXPECT_TRUE(r.app->viewable(Time_range_p1->p1));
  r.x.key("Escape");
  ASSERT_TRUE(r.dialog_down(Time_range_p1));
  EXPECT_EQ(r.text("Due"), "05/06/2010 01:02:03 to 05/07/2011 04:05:06");
}

TEST(TimeRange, TextsThatDoNotParseStillShowValidDates)
{
  TimeRig r(POPULATE_FILTER_PANEL, ShowTimeRange);
  ASSERT_TRUE(r.ok()) << r.x.error();
  const Row min{"1", "1", "1970", "00", "00", "00"}, max{"12", "31", "2037", "23", "59", "59"};
  struct Case {
    const char *name;
    std::string text;
    Row from, to;
  };
  // The two parts fall back separately, each to its own end of the span. In the last case both
  // dates are before 1970, yet the second row shows the maximum and not the minimum.
  const std::vector<Case> cases = {
      {"\" to \" alone", " to ", min, max},
      {"a from-part that does not parse", "soon to 02/03/2004 05:06:07", min, {"2", "3", "2004", "05", "06", "07"}},
      {"a to-part of 500 characters", "02/03/2004 05:06:07 to " + std::string(500, '9'),
       {"2", "3", "2004", "05", "06", "07"}, max},
      {"a date before 1970", "12/31/1969 10:00:00 to 12/31/1969 11:00:00", min, max},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    r.set_text("Due", c.text);
    r.click("DueLabel");
    ASSERT_TRUE(r.dialog_up(Time_range_p1, "Time Range - Due"));
    EXPECT_EQ(row_fields(Time_range_p1, 1), c.from);
    EXPECT_EQ(row_fields(Time_range_p1, 2), c.to);
    r.click("Cancel");
    ASSERT_TRUE(r.dialog_down(Time_range_p1));
    // Opening and cancelling must not tidy up the text, even when it could not be read.
    EXPECT_EQ(r.text("Due"), c.text);
  }
}

// Chooses the items by real clicks and checks that the item decides the date while the row decides
// the time of day, and that the field itself stays unwritten until OK.
TEST(TimeRange, QuickMenusFillTheirRow)
{
  TimeRig r(POPULATE_FILTER_PANEL, ShowTimeRange);
  ASSERT_TRUE(r.ok()) << r.x.error();
  r.set_text("Due", "05/06/2010 01:02:03 to 05/07/2011 04:05:06");
  r.click("DueLabel");
  ASSERT_TRUE(r.dialog_up(Time_range_p1, "Time Range - Due"));
  // From "today" at the test's start; a run across midnight is tried again.
  const time_t now = time(nullptr);
  // Computes the expected date by moving the day of the month and letting mktime carry over: on 3
  // March, -7 gives day -4, which becomes 24 February in a common year. Noon keeps a clock change
  // from moving the result into a neighbouring day, and -1 leaves daylight saving for mktime to
  // work out.
  auto date = [&](int days) {
    struct tm t {};
    localtime_r(&now, &t);
    t.tm_mday += days;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    const time_t at = mktime(&t);
    return Row{taken(qn_fmt_time(at, "%m")), taken(qn_fmt_time(at, "%d")), taken(qn_fmt_time(at, "%Y"))};
  };
  // Turns "03" into "3" for month and day, to match the unpadded menu values of row_fields. The
  // year is left alone.
  auto strip = [](Row row) {
    for (int i = 0; i < 2; i++)
      row[static_cast<size_t>(i)] = std::to_string(atoi(row[static_cast<size_t>(i)].c_str()));
    return row;
  };
  struct Case {
    const char *menu, *item;
    int row;
    Row date;
    Row time;
  };
  // The first row always takes the start of the day and the second its end, so even "Min time" in
  // the second row gives 23:59:59 on 1 January 1970.
  const std::vector<Case> cases = {
      {"From", "Min time", 1, {"1", "1", "1970"}, {"00", "00", "00"}},
      {"To", "Min time", 2, {"1", "1", "1970"}, {"23", "59", "59"}},
      {"From", "Max time", 1, {"12", "31", "2037"}, {"00", "00", "00"}},
      {"To", "Max time", 2, {"12", "31", "2037"}, {"23", "59", "59"}},
      {"From", "Today", 1, strip(date(0)), {"00", "00", "00"}},
      {"To", "Today", 2, strip(date(0)), {"23", "59", "59"}},
      {"To", "Tomorrow", 2, strip(date(1)), {"23", "59", "59"}},
      {"From", "Yesterday", 1, strip(date(-1)), {"00", "00", "00"}},
      {"From", "One week from now", 1, strip(date(7)), {"00", "00", "00"}},
      {"To", "One week ago", 2, strip(date(-7)), {"23", "59", "59"}},
      {"From", "Four weeks from now", 1, strip(date(28)), {"00", "00", "00"}},
      {"To", "Four weeks ago", 2, strip(date(-28)), {"23", "59", "59"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.menu) + " " + c.item);
    // Both rows offer items with the same names, so the click is confined to the menu of the row
    // under test.
    const std::string menu = c.row == 1 ? "Row1Menu" : "Row2Menu";
    r.click(c.menu);
    r.click(c.item, menu);
    Row want = c.date;
    want.insert(want.end(), c.time.begin(), c.time.end());
    EXPECT_TRUE(r.app->pump([&] { return row_fields(Time_range_p1, c.row) == want; }, 5000))
        << row_fields(Time_range_p1, c.row)[2] << " " << r.x.screenshot(c.item);
    // The relative items count from today, never from the row.
    EXPECT_EQ(r.text("Due"), "05/06/2010 01:02:03 to 05/07/2011 04:05:06");
  }
  // "Current time": now, to the minute.
  r.click("From");
  r.click("Current time", "Row1Menu");
  ASSERT_TRUE(r.app->pump([&] { return row_fields(Time_range_p1, 1)[2] == fmt(now, "%Y"); }, 5000));
  const time_t after = time(nullptr);
  const Row got = row_fields(Time_range_p1, 1);
  const std::string shown = got[3] + ":" + got[4];
  EXPECT_TRUE(shown == fmt(now, "%H:%M") || shown == fmt(after, "%H:%M")) << shown;

  // A code no menu holds.
  model::Capture err(2);
  // The callback reads its code from the client data, so it can be called directly without a
  // widget. Codes it does not know are reported on standard error, which is being captured here.
  TimeToggled(nullptr, reinterpret_cast<XtPointer>(intptr_t{111}), nullptr);
  TimeToggled(nullptr, reinterpret_cast<XtPointer>(intptr_t{405}), nullptr);
  const std::string out = err.text();
  EXPECT_NE(out.find("Unknown type - 111\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Unknown type - 405\n"), std::string::npos) << out;
}

// Tomorrow across a change of daylight saving time lands on the next
// midnight (or end of day), not an hour off.
TEST(TimeRange, RelativeItemsCountCalendarDaysAcrossDaylightSaving)
{
  const char *old = getenv("TZ");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old != nullptr ? old : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // The eves of both changes, and the days themselves.
  for (const char *day : {"03/30/2024 15:00:00", "10/26/2024 15:00:00", "03/31/2024 15:00:00",
                          "10/27/2024 15:00:00"}) {
    SCOPED_TRACE(day);
    const time_t now = qn_timeval(day, "%m/%d/%Y %T");
    ASSERT_GT(now, 0);
    // Adding 86400 seconds is sound here because the clock stands at 15:00: an hour's shift gives
    // 14:00 or 16:00 on the right day. From midnight it would fail, as on 27 October 2024, a day
    // of 25 hours, where it reaches 23:00 of the same day.
    const std::string next = fmt(now + 86400, "%m/%d/%Y");
    // The arguments are the item's code, 0 for the start or 1 for the end of the day, and the time
    // to count from. Code 4 goes a day forward; code 5 goes a day back, so applying it to the
    // result of 4 must return to the first day's midnight.
    EXPECT_EQ(fmt(quick_time(4, 0, now), "%m/%d/%Y %T"), next + " 00:00:00");
    EXPECT_EQ(fmt(quick_time(4, 1, now), "%m/%d/%Y %T"), next + " 23:59:59");
    EXPECT_EQ(fmt(quick_time(5, 0, quick_time(4, 0, now)), "%m/%d/%Y %T"), fmt(now, "%m/%d/%Y") + " 00:00:00");
    // The date takes ten characters, so substr(10) keeps the blank and the time of day, which is
    // all that is compared here.
    EXPECT_EQ(fmt(quick_time(6, 0, now - 3 * 86400), "%m/%d/%Y %T").substr(10), " 00:00:00");
    EXPECT_EQ(fmt(quick_time(8, 1, now - 20 * 86400), "%m/%d/%Y %T").substr(10), " 23:59:59");
  }
  // A code without a relative date gives -1.
  EXPECT_EQ(quick_time(11, 0, 1000), -1);
  // The zone belongs to the whole process, so later tests would inherit it. A variable that was
  // not set before is removed again rather than set to an empty text.
  if (old != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(TimeEntry, WritesOneTimeAndRebindsToADateOnlyField)
{
  TimeRig r(POPULATE_ITEM_FORM, ShowTimeEntry);
  ASSERT_TRUE(r.ok()) << r.x.error();
  r.set_text("Due", "11/12/2013 14:15:16");
  r.click("DueLabel");
  ASSERT_TRUE(r.dialog_up(Time_entry_p1, "Time Entry - Due"));
  EXPECT_EQ(Time_entry_p1->month_menu2, nullptr);
  EXPECT_EQ(row_fields(Time_entry_p1, 1), (Row{"11", "12", "2013", "14", "15", "16"}));
  EXPECT_TRUE(XtIsManaged(Time_entry_p1->sec1));
  r.erase("Hour1");
  r.x.type("9");
  ASSERT_TRUE(r.value_is(Time_entry_p1->hour1, "9"));
  r.click("Ok");
  ASSERT_TRUE(r.dialog_down(Time_entry_p1));
  // The single digit 9 is accepted as typed and padded to 09 when the time is written in the
  // attribute's format.
  EXPECT_EQ(r.text("Due"), "11/12/2013 09:15:16");

  // Cancel and the window manager's close change nothing.
  r.click("DueLabel");
  ASSERT_TRUE(r.dialog_up(Time_entry_p1, "Time Entry - Due"));
  r.erase("Year1");
  r.x.type("2020");
  r.click("Cancel");
  ASSERT_TRUE(r.dialog_down(Time_entry_p1));
  r.click("DueLabel");
  ASSERT_TRUE(r.dialog_up(Time_entry_p1, "Time Entry - Due"));
  r.erase("Year1");
  r.x.type("2021");
  r.x.wm_close(XtWindow(Time_entry_p1->p1));
  ASSERT_TRUE(r.dialog_down(Time_entry_p1));
  EXPECT_EQ(r.text("Due"), "11/12/2013 09:15:16");

  // The date-only field: the same dialog, the time hidden, the shell
  // narrowed to the year column.
  r.set_text("Target", "01/02/2003");
  r.click("TargetLabel");
  ASSERT_TRUE(r.dialog_up(Time_entry_p1, "Time Entry - Target"));
  // The hidden time fields still hold values and read as 00, so a row can be compared in full even
  // for a date-only field.
  EXPECT_EQ(row_fields(Time_entry_p1, 1), (Row{"1", "2", "2003", "00", "00", "00"}));
  for (Widget w : {Time_entry_p1->hour_label, Time_entry_p1->hour1, Time_entry_p1->min_label, Time_entry_p1->min1,
                   Time_entry_p1->sec_label, Time_entry_p1->sec1})
    EXPECT_FALSE(XtIsManaged(w)) << XtName(w);
  Position year_x = 0;
  Dimension help_w = 0;
  XtVaGetValues(Time_entry_p1->year1, XmNx, &year_x, nullptr);
  XtVaGetValues(Time_entry_p1->b_help, XmNwidth, &help_w, nullptr);
  // The width follows from the widgets as laid out, not from fixed pixels, so it holds for other
  // fonts. The resize arrives later, hence the wait.
  const long want = year_x + help_w + 25;
  EXPECT_TRUE(r.app->pump([&] {
    ProbeDump d = r.app->dump();
    const ProbeWidget *form = d.named("TimeForm");
    return form != nullptr && form->num("w") == want;
  }, 5000)) << want;
  r.erase("Year1");
  r.x.type("2004");
  ASSERT_TRUE(r.value_is(Time_entry_p1->year1, "2004"));
  r.click("Ok");
  ASSERT_TRUE(r.dialog_down(Time_entry_p1));
  EXPECT_EQ(r.text("Target"), "01/02/2004");
  EXPECT_EQ(r.text("Due"), "11/12/2013 09:15:16");

  // Clear empties the bound field only; the time fields come back.
  r.click("DueLabel");
  ASSERT_TRUE(r.dialog_up(Time_entry_p1, "Time Entry - Due"));
  EXPECT_TRUE(XtIsManaged(Time_entry_p1->sec1));
  r.click("Clear");
  ASSERT_TRUE(r.dialog_down(Time_entry_p1));
  EXPECT_EQ(r.text("Due"), "");
  EXPECT_EQ(r.text("Target"), "01/02/2004");

  // An empty or unreadable field opens at the current time.
  for (const char *text : {"", "next week"}) {
    SCOPED_TRACE(text);
    r.set_text("Due", text);
    // The opening lies between the two clock readings, so either one's year and minute is
    // accepted: the minute may turn while the dialog comes up.
    const time_t before = time(nullptr);
    r.click("DueLabel");
    ASSERT_TRUE(r.dialog_up(Time_entry_p1, "Time Entry - Due"));
    const time_t after = time(nullptr);
    const std::string year = row_fields(Time_entry_p1, 1)[2];
    EXPECT_TRUE(year == fmt(before, "%Y") || year == fmt(after, "%Y")) << year;
    const Row got = row_fields(Time_entry_p1, 1);
    const std::string hm = got[3] + ":" + got[4];
    EXPECT_TRUE(hm == fmt(before, "%H:%M") || hm == fmt(after, "%H:%M")) << hm;
    r.click("Cancel");
    ASSERT_TRUE(r.dialog_down(Time_entry_p1));
    EXPECT_EQ(r.text("Due"), text);
  }

  // A year out of bounds: the notice, the dialog stays.
  r.set_text("Due", "11/12/2013 14:15:16");
  r.click("DueLabel");
  ASSERT_TRUE(r.dialog_up(Time_entry_p1, "Time Entry - Due"));
  r.erase("Year1");
  r.x.type("2040");
  ASSERT_TRUE(r.value_is(Time_entry_p1->year1, "2040"));
  // With a single row the notice says "Year", where the range dialog numbers its years.
  r.ok_with_notice("Invalid entry in Year - 2040\nValid range is 1970..2037");
  EXPECT_TRUE(r.app->viewable(Time_entry_p1->p1));
  EXPECT_EQ(r.text("Due"), "11/12/2013 14:15:16");

  // The field made insensitive meanwhile: OK and Clear do nothing.
  XtSetSensitive(r.field("Due"), False);
  // Leaves a changed year in the dialog, so an OK that still wrote would show up as 2015 in the
  // field.
  r.erase("Year1");
  r.x.type("2015");
  r.click("Ok");
  r.click("Clear");
  r.app->drain();
  EXPECT_TRUE(r.app->viewable(Time_entry_p1->p1));
  EXPECT_EQ(r.text("Due"), "11/12/2013 14:15:16");
  r.click("Cancel");
  ASSERT_TRUE(r.dialog_down(Time_entry_p1));
  // And its caption opens nothing.
  r.click("DueLabel");
  // There is no event to wait for when nothing should happen, so pending work is drained before
  // the dialog is found still hidden.
  r.app->drain();
  EXPECT_FALSE(r.app->viewable(Time_entry_p1->p1));
}

TEST(TimeEntry, DaysFollowMonthAndLeapYears)
{
  TimeRig r(POPULATE_ITEM_FORM, ShowTimeEntry);
  ASSERT_TRUE(r.ok()) << r.x.error();
  // Writes the day items from..to as text: label, then + if the item can be chosen or - if not.
  // Days count from 1 and children from 0. A day the month lacks has an empty label and is
  // insensitive, so 30 February shows as "[-]".
  auto days = [&](int from, int to) {
    WidgetList kids = nullptr;
    QnGetKids(Time_entry_p1->day1, &kids);
    std::string out;
    for (int i = from - 1; i < to; i++)
      out += "[" + taken(QnGetLabelString(kids[i])) + (XtIsSensitive(kids[i]) ? "+" : "-") + "]";
    return out;
  };
  r.set_text("Due", "02/29/2000 10:00:00");
  r.click("DueLabel");
  ASSERT_TRUE(r.dialog_up(Time_entry_p1, "Time Entry - Due"));
  EXPECT_EQ(row_fields(Time_entry_p1, 1), (Row{"2", "29", "2000", "10", "00", "00"}));
  EXPECT_EQ(days(28, 31), "[28+][29+][-][-]");

  r.erase("Year1");
  r.x.type("2001");
  ASSERT_TRUE(r.value_is(Time_entry_p1->year1, "2001"));
  // Read without another wait, so the step from 29 to 28 must already be done when the year reads
  // 2001.
  EXPECT_EQ(row_fields(Time_entry_p1, 1)[1], "28");
  EXPECT_EQ(days(27, 31), "[27+][28+][-][-][-]");
  {
    ProbeDump d = r.app->dump();
    const ProbeWidget *day = d.at({"Day1", "OptionButton"});
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->get("label"), "28");
  }
  r.click("Ok");
  ASSERT_TRUE(r.dialog_down(Time_entry_p1));
  EXPECT_EQ(r.text("Due"), "02/28/2001 10:00:00");

  // April with 31 selected, chosen in the option menu by clicks.
  r.set_text("Due", "03/31/2001 10:00:00");
  r.click("DueLabel");
  ASSERT_TRUE(r.dialog_up(Time_entry_p1, "Time Entry - Due"));
  EXPECT_EQ(days(29, 31), "[29+][30+][31+]");
  // The menu takes the click once it has grabbed the pointer: clicked
  // again while it stays up.
  r.click("OptionButton", "Month1");
  bool chosen = false;
  // Each try waits a short time for the month to change before clicking again, up to 20 times. If
  // April is no longer viewable the loop ends, with the failure recorded by wait_widget.
  for (int tries = 0; tries < 20 && !chosen; tries++) {
    ProbeDump d;
    const ProbeWidget *april = r.wait_widget(d, "April", "Month");
    if (april == nullptr)
      break;
    r.x.click(april->center());
    chosen = r.app->pump([&] { return row_fields(Time_entry_p1, 1)[0] == "4"; }, 500);
  }
  EXPECT_TRUE(chosen) << r.x.screenshot("april");
  // The selected 31 does not exist in April and moves down to 30; the wait allows for this
  // following the change of month.
  EXPECT_TRUE(r.app->pump([&] { return row_fields(Time_entry_p1, 1)[1] == "30"; }, 5000));
  EXPECT_EQ(row_fields(Time_entry_p1, 1)[0], "4");
  EXPECT_EQ(days(29, 31), "[29+][30+][-]");
  r.click("Ok");
  ASSERT_TRUE(r.dialog_down(Time_entry_p1));
  EXPECT_EQ(r.text("Due"), "04/30/2001 10:00:00");
}

TEST(TimeEntry, FieldsRefuseWhatTheyCannotHold)
{
  TimeRig r(POPULATE_ITEM_FORM, ShowTimeEntry);
  ASSERT_TRUE(r.ok()) << r.x.error();
  r.set_text("Due", "06/07/2008 10:59:30");
  r.click("DueLabel");
  ASSERT_TRUE(r.dialog_up(Time_entry_p1, "Time Entry - Due"));

  // The year: digits only, at most four.
  r.erase("Year1");
  r.x.type("2x0-1");
  // The letter and the dash are dropped one key at a time, leaving 201. Of the next two digits the
  // 2 fills the fourth place and the 3 is refused.
  ASSERT_TRUE(r.value_is(Time_entry_p1->year1, "201"));
  r.x.type("23");
  ASSERT_TRUE(r.value_is(Time_entry_p1->year1, "2012"));
  // The 3 may still be on its way when the value first matches, so the loop is drained and the
  // field read once more.
  r.app->drain();
  EXPECT_EQ(r.text(Time_entry_p1->year1), "2012");
  // Pasted text with a letter in it is refused whole.
  r.erase("Year1");
  ASSERT_TRUE(r.value_is(Time_entry_p1->year1, ""));
  // Inserts both characters as one change, as a paste does, so the check sees "1a" whole; the
  // field stays empty rather than keeping the 1. The insert of "19" below shows that the same call
  // works with digits alone.
  XmTextFieldInsert(Time_entry_p1->year1, 0, const_cast<char *>("1a"));
  EXPECT_EQ(r.text(Time_entry_p1->year1), "");
  XmTextFieldInsert(Time_entry_p1->year1, 0, const_cast<char *>("19"));
  EXPECT_EQ(r.text(Time_entry_p1->year1), "19");

  // An hour field holding "2": "7" is refused (27), "3" gives 23.
  r.erase("Hour1");
  r.x.type("2");
  ASSERT_TRUE(r.value_is(Time_entry_p1->hour1, "2"));
  r.x.type("7");
  r.x.type("x");
  r.app->drain();
  EXPECT_EQ(r.text(Time_entry_p1->hour1), "2");
  r.x.type("3");
  ASSERT_TRUE(r.value_is(Time_entry_p1->hour1, "23"));

  // A minute field holding "59", selected: "3" is refused (593).
  EXPECT_EQ(r.text(Time_entry_p1->min1), "59");
  r.click("Min1");
  r.app->drain();
  // Set after the click, because clicking into the field would clear the selection. Taking the
  // selection needs a server time, for which the last event's timestamp serves.
  XmTextFieldSetSelection(Time_entry_p1->min1, 0, 2, XtLastTimestampProcessed(r.app->d()));
  r.x.type("3");
  r.app->drain();
  EXPECT_EQ(r.text(Time_entry_p1->min1), "59");
  // Deleting is always allowed; then "6" alone stands, "60" does not.
  r.erase("Sec1");
  ASSERT_TRUE(r.value_is(Time_entry_p1->sec1, ""));
  // The 6 is allowed because it is a valid second by itself; the 0 would make 60, beyond 59, and
  // is refused.
  r.x.type("6");
  r.x.type("0");
  ASSERT_TRUE(r.value_is(Time_entry_p1->sec1, "6"));
  r.app->drain();
  EXPECT_EQ(r.text(Time_entry_p1->sec1), "6");
  r.click("Cancel");
  ASSERT_TRUE(r.dialog_down(Time_entry_p1));
}

} // namespace
