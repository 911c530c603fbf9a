// Selecting rows of the toolkit list with the pointer, as XTest clicks and
// drags them: double clicks and each list's own clock (also across the
// wrap-around of the server's time), the gestures of both selection modes,
// drags, and presses on an empty list.
#include <gtest/gtest.h>

#include <Xm/Xm.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "qn_list.h"
#include "toolkit_list_rig.h"

namespace {

using qntest::GuiDisplay;
using qntest::ListWindow;
using qntest::Point;
using qntest::ToolkitApp;

// Keeps call order and repeats, so a row called back twice shows twice: two calls on row 3 give
// {3, 3}.
std::vector<int> rows_of(const std::vector<qntest::ListCall> &calls)
{
  std::vector<int> out;
  for (const auto &c : calls)
    out.push_back(c.row);
  return out;
}

class ListPointer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(app_.ok()); }

  // Clicks the row and waits until the list has taken the press.
  void click(ListWindow &w, int row, const char *modifier = nullptr, int button = 1)
  {
    const Point p = w.row_center(row);
    // Counted before the click, so that the wait below ends on this press and not on one handled
    // earlier.
    const int seen = w.presses();
    if (modifier != nullptr)
      x_.hold_key(modifier, true);
    x_.click(p, button);
    // The key may go up before the list has handled the press: the server writes the modifier
    // state into the event when the button goes down.
    if (modifier != nullptr)
      x_.hold_key(modifier, false);
    ASSERT_TRUE(w.wait_presses(seen + 1));
    app_.drain();
  }

  // Declared before app_, which is built on it. Members are destroyed in reverse order, so the
  // display outlives the application.
  GuiDisplay x_{GuiDisplay::NoWm};
  // Long enough that a loaded machine still clicks twice within it.
  ToolkitApp app_{x_, {"-xrm", "*listDoubleClickTime: 10000"}};
};

// A double click uses up both of its presses, so the third press starts a new pair. Three clicks
// on row 3 give select calls {3, 3} and a single double call.
TEST_F(ListPointer, TwoClicksOnARowAreOneDoubleClickAndAThirdIsAPlainClick)
{
  ListWindow w(app_, "double", 1);
  ASSERT_TRUE(w.show());
  w.fill(8);
  w.refresh();
  click(w, 3);
  EXPECT_EQ(rows_of(w.selects), std::vector<int>{3});
  EXPECT_TRUE(w.doubles.empty());
  click(w, 3);
  EXPECT_EQ(rows_of(w.doubles), std::vector<int>{3});
  EXPECT_EQ(rows_of(w.selects), std::vector<int>{3}) << "a double click calls no select callback";
  EXPECT_EQ(w.selected(), std::vector<int>{3});
  ASSERT_FALSE(w.doubles.empty());
  EXPECT_EQ(w.doubles[0].list, w.da());
  click(w, 3);
  EXPECT_EQ(rows_of(w.doubles), std::vector<int>{3});
  EXPECT_EQ(rows_of(w.selects), (std::vector<int>{3, 3}));
  EXPECT_EQ(w.selected(), std::vector<int>{3});
  // Quick presses on two rows are two clicks.
  click(w, 5);
  click(w, 3);
  // Still the one from the start of the test: the click on row 5 parts the clicks on row 3 before
  // and after it.
  EXPECT_EQ(w.doubles.size(), 1u);
  EXPECT_EQ(w.selected(), std::vector<int>{3});
  EXPECT_EQ(w.probed().num("anchor"), 3);
}

TEST_F(ListPointer, EachListHasItsOwnDoubleClickClock)
{
  ListWindow a(app_, "first", 1);
  ListWindow b(app_, "second", 1);
  b.place(400, 0);
  ASSERT_TRUE(a.show());
  ASSERT_TRUE(b.show());
  a.fill(6);
  b.fill(6);
  a.refresh();
  // Row 3 is the second list's anchor, set from code.
  qn_list_select(b.da(), 3, 1);
  // The two clicks follow each other at once and hit the same row number. With a clock shared
  // between lists, the second list would see its anchor row pressed within the time and report a
  // double click.
  click(a, 3);
  click(b, 3);
  EXPECT_TRUE(b.doubles.empty()) << "a press in the other list counted here";
  EXPECT_EQ(rows_of(b.selects), std::vector<int>{3});
  click(b, 3);
  EXPECT_EQ(rows_of(b.doubles), std::vector<int>{3});
  EXPECT_TRUE(a.doubles.empty());
}

// One gesture. Click, Ctrl and Shift use button 1 and Middle uses button 2; Drag presses button 1
// on the row and holds it down while the pointer passes over the rows in then.
struct Step {
  enum Kind { Click, Ctrl, Shift, Middle, Drag } kind;
  int row;
  std::vector<int> then = {}; // Drag: the rows entered after the press, in turn
};

struct GestureCase {
  const char *name;
  int extend;
  std::vector<Step> steps;
  // Rows left selected at the end, in ascending order; their number must also equal the record's
  // num_selected.
  std::vector<int> selected;
  // One entry for each select callback in the order of the calls, including calls for rows that
  // were toggled off.
  std::vector<int> callbacks;
};

TEST_F(ListPointer, EachSelectionModeAnswersClicksWithModifiersAndDrags)
{
  ListWindow extended(app_, "extended", 1, 300, 240, false);
  ListWindow single(app_, "single", 0, 300, 240, false);
  single.place(400, 0);
  for (ListWindow *w : {&extended, &single}) {
    ASSERT_TRUE(w->show());
    w->fill(12);
    w->refresh();
  }
  using S = Step;
  // Selection and callbacks differ where rows are toggled: click 2, Ctrl 4, Ctrl 7, Ctrl 2 leaves
  // {4, 7} but calls back 2, 4, 7, 2. In the case where Shift never deselects, the second
  // Ctrl+click on 7 leaves {5, 9} with 7 unselected; Shift+click on 10 then adds 8 to 10, keeps 9
  // as it was and does not bring 7 back.
  const GestureCase cases[] = {
      {"a click replaces the selection", 1, {{S::Click, 2}, {S::Click, 4}}, {4}, {2, 4}},
      {"Ctrl+click toggles one row", 1, {{S::Click, 2}, {S::Ctrl, 4}, {S::Ctrl, 7}, {S::Ctrl, 2}}, {4, 7},
       {2, 4, 7, 2}},
      {"Shift+click below the anchor", 1, {{S::Click, 5}, {S::Shift, 9}}, {5, 6, 7, 8, 9}, {5, 9}},
      {"Shift+click above the anchor", 1, {{S::Click, 5}, {S::Shift, 2}}, {2, 3, 4, 5}, {5, 2}},
      {"Shift+click never deselects", 1, {{S::Click, 5}, {S::Ctrl, 7}, {S::Ctrl, 9}, {S::Ctrl, 7}, {S::Shift, 10}},
       {5, 8, 9, 10}, {5, 7, 9, 7, 10}},
      {"button 2 toggles", 1, {{S::Click, 2}, {S::Middle, 4}, {S::Middle, 2}}, {4}, {2, 4, 2}},
      {"a drag toggles each row it enters", 1, {{S::Drag, 2, {3, 4, 5, 6}}}, {2, 3, 4, 5, 6}, {2, 3, 4, 5, 6}},
      {"a drag back over a row toggles it again", 1, {{S::Drag, 2, {3, 4, 3}}}, {2, 4}, {2, 3, 4, 3}},
      {"a new drag starts a new selection", 1, {{S::Drag, 2, {3}}, {S::Drag, 6, {5}}}, {5, 6}, {2, 3, 6, 5}},
      {"single: a click replaces", 0, {{S::Click, 2}, {S::Click, 4}}, {4}, {2, 4}},
      {"single: Ctrl+click replaces too", 0, {{S::Click, 2}, {S::Ctrl, 4}}, {4}, {2, 4}},
      {"single: Shift+click replaces too", 0, {{S::Click, 2}, {S::Shift, 6}}, {6}, {2, 6}},
      {"single: a drag selects where it began", 0, {{S::Drag, 2, {3, 4, 5}}}, {2}, {2}},
      {"single: button 2 does nothing", 0, {{S::Click, 2}, {S::Middle, 4}}, {2}, {2}},
  };
  for (const GestureCase &c : cases) {
    SCOPED_TRACE(c.name);
    ListWindow &w = c.extend ? extended : single;
    // The two windows serve all the cases, so the selection of the case before must go first, and
    // the recorded calls after it.
    qn_list_deselect_all(w.da());
    w.selects.clear();
    for (const Step &s : c.steps) {
      switch (s.kind) {
      case Step::Click:
        click(w, s.row);
        break;
      case Step::Ctrl:
        click(w, s.row, "Control_L");
        break;
      case Step::Shift:
        click(w, s.row, "Shift_L");
        break;
      case Step::Middle:
        click(w, s.row, nullptr, 2);
        break;
      case Step::Drag: {
        const int seen = w.presses();
        x_.move(w.row_center(s.row));
        x_.button(1, true);
        ASSERT_TRUE(w.wait_presses(seen + 1));
        for (int row : s.then) {
          // Taken before the move, so that a larger size means a call for this row. Only the
          // extended list is waited for: in single mode a drag from 2 over 3, 4 and 5 calls back
          // for row 2 alone, and a wait would never be met.
          const size_t calls = w.selects.size();
          x_.move(w.row_center(row));
          // Each row entered is one call: wait for it before the next.
          if (c.extend) {
            ASSERT_TRUE(app_.pump([&] { return w.selects.size() > calls; })) << "row " << row;
          }
        }
        x_.button(1, false);
        app_.drain();
        break;
      }
      }
    }
    EXPECT_EQ(w.selected(), c.selected);
    EXPECT_EQ(rows_of(w.selects), c.callbacks);
    EXPECT_EQ(w.rec()->num_selected, static_cast<int>(c.selected.size()));
    // Holds a row while the button is down; the release action sets it back to 0, which is why the
    // events are drained before these checks.
    EXPECT_EQ(w.rec()->selected_row, 0) << "the button is up";
    // The probe gives the selection as text, so the expected rows are joined the same way: {4, 7}
    // becomes "4,7".
    EXPECT_EQ(w.probed().get("selected"), [&] {
      std::string s;
      for (int r : c.selected)
        s += (s.empty() ? "" : ",") + std::to_string(r);
      return s;
    }());
  }
}

TEST_F(ListPointer, ADragLeavingTheListAboveOrBelowChangesNothingThere)
{
  ListWindow w(app_, "leave", 1);
  ASSERT_TRUE(w.show());
  w.fill(4);
  w.refresh();
  const Point two = w.row_center(2);
  const int seen = w.presses();
  x_.move(two);
  x_.button(1, true);
  ASSERT_TRUE(w.wait_presses(seen + 1));
  qntest::ProbeWidget p = w.probed();
  // Above the list, then below its last row but inside it, then out below.
  x_.move(Point{two.x, static_cast<int>(p.num("y")) - 5});
  x_.move(Point{two.x, static_cast<int>(p.num("y") + p.num("h")) - 3});
  // One call is from the press on row 2, the other from the jump to the space under the rows. Row
  // 3 is passed over without a motion event on it and stays unselected.
  ASSERT_TRUE(app_.pump([&] { return w.selects.size() == 2; }));
  x_.move(Point{two.x, static_cast<int>(p.num("y") + p.num("h")) + 20});
  // The button is released outside the window. The server's automatic grab, which lasts while the
  // button is down, still sends the release to the list.
  x_.button(1, false);
  app_.drain();
  // Below the rows the pointer is on the last row.
  EXPECT_EQ(w.selected(), (std::vector<int>{2, 4}));
  EXPECT_EQ(rows_of(w.selects), (std::vector<int>{2, 4}));
}

TEST_F(ListPointer, PressesOnAnEmptyListDoNothing)
{
  ListWindow w(app_, "nothing", 1);
  ASSERT_TRUE(w.show());
  qntest::ProbeWidget p = w.probed();
  const Point inside{static_cast<int>(p.num("x")) + 20, static_cast<int>(p.num("y")) + 20};
  model::Capture err(2);
  int seen = w.presses();
  // The empty string stands for a click without a modifier.
  for (const char *modifier : {"", "Control_L", "Shift_L"}) {
    if (*modifier != '\0')
      x_.hold_key(modifier, true);
    x_.click(inside);
    if (*modifier != '\0')
      x_.hold_key(modifier, false);
    ASSERT_TRUE(w.wait_presses(++seen));
  }
  // The last press is held and moved, so that the drag path meets a list without rows as well.
  x_.button(1, true);
  ASSERT_TRUE(w.wait_presses(++seen));
  x_.move(Point{inside.x, inside.y + 40});
  x_.button(1, false);
  app_.drain();
  EXPECT_EQ(err.text(), "");
  EXPECT_TRUE(w.selects.empty());
  EXPECT_TRUE(w.doubles.empty());
  EXPECT_EQ(w.rec()->num_selected, 0);
  EXPECT_EQ(w.rec()->last_selected_row, 0);
  EXPECT_TRUE(w.pixels()->blank());
}

// A press of button 1 on the row at the server time, straight into the
// action as its translation would call it.
void press_at(Widget da, int row, Time time)
{
  qn_list_widget *list = qn_list_record(da);
  XEvent e{};
  e.xbutton.type = ButtonPress;
  e.xbutton.button = Button1;
  e.xbutton.time = time;
  // The middle of the row, counted from the first visible one. With sb_v_pos 0 and a row height of
  // 16, row 2 gives (2 - 0 - 1) * 16 + 8 = 24.
  e.xbutton.y = (row - list->sb_v_pos - 1) * list->row_h + list->row_h / 2;
  String one[] = {const_cast<char *>("1")};
  XtCallActionProc(da, "list_button_select", &e, one, 1);
}

TEST(ListClock, TheDoubleClickTimeIsHalfASecondByDefaultAndCountsAcrossTheWrapOfServerTime)
{
  GuiDisplay x(GuiDisplay::NoWm);
  // No resource is passed here, so the list uses its default time.
  ToolkitApp app(x);
  ASSERT_TRUE(app.ok());
  ListWindow w(app, "clock", 1);
  ASSERT_TRUE(w.show());
  w.fill(5);
  w.refresh();
  const struct {
    const char *name;
    // Server time has 32 bits, and the elapsed time is taken modulo 2^32. From 0xFFFFFF00 to 0x50
    // is 0x150, or 336 ms, which is within 500; to 0x200 it is 0x300, or 768 ms, which is not. A
    // second stamp 10 ms before the first comes out as almost 2^32 and is too late.
    uint32_t first, second;
    bool twice;
  } cases[] = {
      {"within the time", 100000, 100400, true},
      {"exactly the time", 100000, 100500, true},
      {"just past it", 100000, 100501, false},
      {"across the wrap", 0xFFFFFF00u, 0x50u, true},
      {"across the wrap and too late", 0xFFFFFF00u, 0x200u, false},
      {"a second press stamped before the first", 100000, 99990, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    w.doubles.clear();
    press_at(w.da(), 1, 1); // starts afresh on another row
    press_at(w.da(), 2, c.first);
    press_at(w.da(), 2, c.second);
    EXPECT_EQ(w.doubles.size(), c.twice ? 1u : 0u);
    EXPECT_EQ(w.selected(), std::vector<int>{2});
  }
}

} // namespace
