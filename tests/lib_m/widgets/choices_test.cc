// Choice inputs on a display of the test's own: one-of-many and x-of-many
// values read and set on option menus, radio boxes, pulldowns of toggles,
// check-box row-columns, single toggles and Motif lists, with the refusals
// of every other kind; choice labels, added choices, and selecting all rows
// of an extended list.
#include <gtest/gtest.h>

#include <Xm/Xm.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lists_and_choices.h"
#include "model_fixture.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"

namespace {

using qntest::GuiDisplay;
using qntest::ToolkitApp;

// Takes over a malloc'd string: copies it, then frees it, so a result can be compared within one
// expression. A null becomes "(null)", which keeps it apart from an empty string: a call expected
// to give "" fails here if it gives null.
std::string taken(char *text)
{
  std::string s = text != nullptr ? text : "(null)";
  free(text);
  return s;
}

// The caller owns the result and must release it with XmStringFree. The cast is there because the
// Motif call takes a plain char pointer, although the text is not to be changed.
XmString xms(const char *text)
{
  return XmStringCreateLocalized(const_cast<char *>(text));
}

// One window holding a sample of each kind of widget that the choice calls accept or refuse. The
// tests share the layout but not the state: gtest builds a new fixture, with its own display and
// toolkit, for each test.
class Choices : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(app_.ok());
    shell_ = app_.shell("choices");
    // Created unmanaged and managed at the end of SetUp, so the box works out its layout once,
    // with its children already in place.
    Widget box = XtVaCreateWidget("box", xmRowColumnWidgetClass, shell_, XmNorientation, XmVERTICAL, nullptr);

    // The pulldown has to exist before its option menu, which receives it through XmNsubMenuId at
    // creation.
    priority_menu_ = XmCreatePulldownMenu(box, const_cast<char *>("priorityMenu"), nullptr, 0);
    for (const char *name : {"Low", "Medium", "High", "Urgent"})
      XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, priority_menu_, nullptr);
    Arg args[1];
    XtSetArg(args[0], XmNsubMenuId, priority_menu_);
    priority_ = XmCreateOptionMenu(box, const_cast<char *>("priority"), args, 1);
    XtManageChild(priority_);

    // Same arrangement with toggles in place of push buttons. This pulldown is kept in no field:
    // the tests reach it through QnGetPanelItemMenu(state_).
    Widget state_menu = XmCreatePulldownMenu(box, const_cast<char *>("stateMenu"), nullptr, 0);
    for (const char *name : {"open", "fixed", "closed"})
      XtVaCreateManagedWidget(name, xmToggleButtonWidgetClass, state_menu, nullptr);
    XtSetArg(args[0], XmNsubMenuId, state_menu);
    state_ = XmCreateOptionMenu(box, const_cast<char *>("state"), args, 1);
    XtManageChild(state_);

    XtSetArg(args[0], XmNorientation, XmHORIZONTAL);
    size_ = XmCreateRadioBox(box, const_cast<char *>("size"), args, 1);
    for (const char *name : {"S", "M", "L"}) {
      Widget t = XtVaCreateManagedWidget(name, xmToggleButtonWidgetClass, size_, nullptr);
      XtAddCallback(t, XmNvalueChangedCallback, count_cb, &callbacks_);
    }
    XtManageChild(size_);
    // Left without children on purpose: reading it must report an error, while setting it must do
    // nothing and say nothing.
    empty_ = XmCreateRadioBox(box, const_cast<char *>("empty"), nullptr, 0);
    XtManageChild(empty_);

    // Forty toggles need more than one 32-bit word: toggles 0 to 31 are in word 0 and 32 to 39 in
    // word 1.
    flags_ = XtVaCreateManagedWidget("flags", xmRowColumnWidgetClass, box, XmNnumColumns, 8, XmNpacking,
                                     XmPACK_COLUMN, nullptr);
    for (int i = 0; i < 40; i++) {
      Widget t = XtVaCreateManagedWidget(("f" + std::to_string(i)).c_str(), xmToggleButtonWidgetClass, flags_,
                                         nullptr);
      XtAddCallback(t, XmNvalueChangedCallback, count_cb, &callbacks_);
    }

    // No cascade button is attached to this pulldown or the next, so they are never posted. The
    // state of their toggles can be read and set all the same.
    tools_ = XmCreatePulldownMenu(box, const_cast<char *>("tools"), nullptr, 0);
    for (const char *name : {"ruler", "grid", "guides"})
      XtVaCreateManagedWidget(name, xmToggleButtonWidgetClass, tools_, nullptr);
    actions_ = XmCreatePulldownMenu(box, const_cast<char *>("actions"), nullptr, 0);
    XtVaCreateManagedWidget("run", xmPushButtonWidgetClass, actions_, nullptr);
    bar_ = XmCreateMenuBar(box, const_cast<char *>("bar"), nullptr, 0);
    XtManageChild(bar_);
    popup_ = XmCreatePopupMenu(box, const_cast<char *>("popup"), nullptr, 0);

    alone_ = XtVaCreateManagedWidget("alone", xmToggleButtonWidgetClass, box, nullptr);
    XtAddCallback(alone_, XmNvalueChangedCallback, count_cb, &callbacks_);
    gadget_ = XtVaCreateManagedWidget("gadget", xmToggleButtonGadgetClass, box, nullptr);
    label_ = XtVaCreateManagedWidget("plain", xmLabelWidgetClass, box, nullptr);

    // Five of twenty rows are visible, so selecting a distant row shows whether the list is also
    // scrolled.
    XtSetArg(args[0], XmNvisibleItemCount, 5);
    pick_ = XmCreateScrolledList(box, const_cast<char *>("pick"), args, 1);
    for (int i = 1; i <= 20; i++) {
      XmString s = xms(("item " + std::to_string(i)).c_str());
      // Position 0 means after the last row, so the rows stay in the order of the loop. The list
      // keeps its own copy of the string, which is why it can be freed at once.
      XmListAddItemUnselected(pick_, s, 0);
      XmStringFree(s);
    }
    XtManageChild(pick_);
    Arg multi[2];
    XtSetArg(multi[0], XmNvisibleItemCount, 3);
    XtSetArg(multi[1], XmNselectionPolicy, XmMULTIPLE_SELECT);
    twins_ = XmCreateScrolledList(box, const_cast<char *>("twins"), multi, 2);
    // The repeated texts matter: "a" is in rows 1 and 3, "b" in rows 2 and 5. A selection made by
    // text instead of by position would hit the wrong row and show up in selected().
    for (const char *text : {"a", "b", "a", "c", "b"}) {
      XmString s = xms(text);
      XmListAddItemUnselected(twins_, s, 0);
      XmStringFree(s);
    }
    XtManageChild(twins_);
    XtManageChild(box);
    ASSERT_TRUE(app_.show(shell_));
  }

  // The client data is the address of an int that must outlive the widget's callbacks; here it is
  // the fixture's callbacks_.
  static void count_cb(Widget, XtPointer count, XtPointer) { ++*static_cast<int *>(count); }

  // One character per child in child order, so "010" means the second of three is set. The
  // children must all be toggles.
  std::string toggles(Widget rc)
  {
    WidgetList kids = nullptr;
    const int n = QnGetKids(rc, &kids);
    std::string out;
    for (int i = 0; i < n; i++)
      out += XmToggleButtonGetState(kids[i]) ? "1" : "0";
    return out;
  }
  // Selected rows as Motif's positions, counted from 1 and joined by commas, as in "2,4"; empty
  // when nothing is selected. Motif allocates the array only when it returns True, so it is freed
  // inside that branch.
  std::string selected(Widget list)
  {
    int *positions = nullptr, count = 0;
    std::string out;
    if (XmListGetSelectedPos(list, &positions, &count)) {
      for (int i = 0; i < count; i++)
        out += (i ? "," : "") + std::to_string(positions[i]);
      XtFree(reinterpret_cast<char *>(positions));
    }
    return out;
  }
  // The index counts from 0 and is not checked, so it must be below the number of children.
  Widget kid(Widget rc, int i)
  {
    WidgetList kids = nullptr;
    QnGetKids(rc, &kids);
    return kids[i];
  }
  Widget history(Widget option)
  {
    Widget w = nullptr;
    XtVaGetValues(option, XmNmenuHistory, &w, nullptr);
    return w;
  }
  // The last argument, notify, is False, so clearing does not run the value-changed callbacks and
  // leaves callbacks_ as it was.
  void clear_toggles(Widget rc)
  {
    WidgetList kids = nullptr;
    const int n = QnGetKids(rc, &kids);
    for (int i = 0; i < n; i++)
      XmToggleButtonSetState(kids[i], False, False);
  }

  // The display is declared before the toolkit because app_ is built from it. Members are
  // destroyed in reverse order, so the toolkit goes first, while its display still exists.
  GuiDisplay x_{GuiDisplay::NoWm};
  ToolkitApp app_{x_};
  Widget shell_ = nullptr, priority_menu_ = nullptr, priority_ = nullptr, state_ = nullptr, size_ = nullptr;
  Widget empty_ = nullptr, flags_ = nullptr, tools_ = nullptr, actions_ = nullptr, bar_ = nullptr;
  Widget popup_ = nullptr, alone_ = nullptr, gadget_ = nullptr, label_ = nullptr, pick_ = nullptr;
  Widget twins_ = nullptr;
  // Counts value-changed callbacks of the toggles in size_ and flags_ and of alone_; the toggles
  // in the menus have no such callback.
  int callbacks_ = 0;
};

TEST_F(Choices, OneOfManyIsReadFromEachKindOfChoiceAndRefusedByTheRest)
{
  struct Case {
    const char *name;
    std::function<void()> setup;
    Widget w;
    int result;
    const char *err;
  };
  // The choice is counted from 0 while Motif's list rows start at 1, so row 4 reads as 3. A radio
  // box or list with nothing selected reads as 0, the same as its first choice. The cases run in
  // order on the same widgets, and the refused ones also return 0, so there the message makes the
  // difference.
  const Case cases[] = {
      {"an option menu's current item", [&] { XtVaSetValues(priority_, XmNmenuHistory, kid(priority_menu_, 2), nullptr); },
       priority_, 2, ""},
      {"an option menu of toggles", [&] { XtVaSetValues(state_, XmNmenuHistory, kid(QnGetPanelItemMenu(state_), 1), nullptr); },
       state_, 1, ""},
      {"a radio box", [&] { XmToggleButtonSetState(kid(size_, 1), True, False); }, size_, 1, ""},
      {"a radio box with none set", [&] { clear_toggles(size_); }, size_, 0, ""},
      {"a pulldown of toggles", [&] { XmToggleButtonSetState(kid(tools_, 2), True, False); }, tools_, 2, ""},
      {"a single toggle set", [&] { XmToggleButtonSetState(alone_, True, False); }, alone_, 1, ""},
      {"a single toggle unset", [&] { XmToggleButtonSetState(alone_, False, False); }, alone_, 0, ""},
      {"a list's selected row", [&] { XmListSelectPos(pick_, 4, False); }, pick_, 3, ""},
      {"a list's first row", [&] { XmListSelectPos(pick_, 1, False); }, pick_, 0, ""},
      {"a list without a selection", [&] { XmListDeselectAllItems(pick_); }, pick_, 0, ""},
      {"a work area without radio behaviour", [] {}, flags_, 0, "QnGetOneOfMany() - flags - Bad type.\n"},
      {"a radio box without toggles", [] {}, empty_, 0,
       "QnGetOneOfMany() - empty - Must contain one or more ToggleButton widgets.\n"},
      {"a pulldown of push buttons", [] {}, actions_, 0, "QnGetOneOfMany() - actions - Must contain ToggleButton.\n"},
      {"a menu bar", [] {}, bar_, 0, "QnGetOneOfMany() - MENU_BAR - bar - Bad type.\n"},
      {"a popup", [] {}, popup_, 0, "QnGetOneOfMany() - MENU_POPUP - popup - Bad type.\n"},
      {"a label", [] {}, label_, 0, "QnGetOneOfMany() - plain - Must be RC, ToggleButton or List.\n"},
      {"a gadget", [] {}, gadget_, 0, "Non-widget passed to QnGetOneOfMany()\n"},
      {"no widget", [] {}, nullptr, 0, "Non-widget passed to QnGetOneOfMany()\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    // Capturing starts after the setup, so the text compared is what the read itself wrote to
    // standard error.
    model::Capture err(2);
    EXPECT_EQ(QnGetOneOfMany(c.w), c.result);
    EXPECT_EQ(err.text(), c.err);
  }
}

TEST_F(Choices, OneOfManyIsSetWithoutCallbacksAndBadValuesChangeNothing)
{
  // Starts from "Medium", so that "Urgent" in the first case can come only from the call under
  // test.
  XtVaSetValues(priority_, XmNmenuHistory, kid(priority_menu_, 1), nullptr);
  struct Case {
    const char *name;
    Widget w;
    int value;
    std::function<std::string()> state;
    const char *want;
    const char *err;
  };
  // Returns a function, so the name is read after the set and not while the table is built. The
  // option widget is captured by value because the parameter is gone by the time the function
  // runs.
  auto current = [&](Widget option) {
    return [this, option] { return std::string(XtName(history(option))); };
  };
  // The order matters, as a refused value must leave what an earlier case set: 4 and -1 still find
  // "Urgent", and list value 20, which would be row 21 of 20, still finds row 15. The second radio
  // box case shows that setting one toggle clears the other. For a single toggle a nonzero value
  // such as 5 means on.
  const Case cases[] = {
      {"an option menu", priority_, 3, current(priority_), "Urgent", ""},
      {"an option menu past its items", priority_, 4, current(priority_), "Urgent",
       "QnSetOneOfMany() - priority - Illegal range - 4\n"},
      {"an option menu below its items", priority_, -1, current(priority_), "Urgent",
       "QnSetOneOfMany() - priority - Illegal range - -1\n"},
      {"an option menu of toggles", state_, 2,
       [&] { return toggles(QnGetPanelItemMenu(state_)) + " " + XtName(history(state_)); }, "001 closed", ""},
      {"a radio box", size_, 2, [&] { return toggles(size_); }, "001", ""},
      {"a radio box again", size_, 0, [&] { return toggles(size_); }, "100", ""},
      {"a radio box without toggles", empty_, 1, [] { return std::string(); }, "", ""},
      {"a pulldown of toggles", tools_, 1, [&] { return toggles(tools_); }, "010", ""},
      {"a pulldown of push buttons", actions_, 0, [] { return std::string(); }, "",
       "QnSetOneOfMany() - actions - Must contain ToggleButton.\n"},
      {"a work area without radio behaviour", flags_, 1, [&] { return toggles(flags_).substr(0, 3); }, "000",
       "QnSetOneOfMany - flags - Bad type.\n"},
      {"a menu bar", bar_, 0, [] { return std::string(); }, "", "QnSetOneOfMany() - MENU_BAR - bar - Bad type.\n"},
      {"a popup", popup_, 0, [] { return std::string(); }, "", "QnSetOneOfMany() - MENU_POPUP - popup - Bad type.\n"},
      {"a toggle on", alone_, 5, [&] { return std::to_string(XmToggleButtonGetState(alone_)); }, "1", ""},
      {"a toggle off", alone_, 0, [&] { return std::to_string(XmToggleButtonGetState(alone_)); }, "0", ""},
      {"a list row", pick_, 14, [&] { return selected(pick_); }, "15", ""},
      {"a list row past the end", pick_, 20, [&] { return selected(pick_); }, "15", ""},
      {"a label", label_, 0, [] { return std::string(); }, "",
       "QnSetOneOfMany() - plain - Must be RC, ToggleButton or List.\n"},
      {"no widget", nullptr, 0, [] { return std::string(); }, "", "Non-widget passed to QnSetOneOfMany()\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    model::Capture err(2);
    QnSetOneOfMany(c.w, c.value);
    EXPECT_EQ(err.text(), c.err);
    EXPECT_EQ(c.state(), c.want);
  }
  EXPECT_EQ(callbacks_, 0);
  // The list row set is scrolled into view.
  int top = 0, visible = 0;
  XtVaGetValues(pick_, XmNtopItemPosition, &top, XmNvisibleItemCount, &visible, nullptr);
  // The visible rows run from top to top + visible - 1. With five visible, row 15 is in view when
  // top is between 11 and 15.
  EXPECT_LE(top, 15);
  EXPECT_GT(top + visible, 15);
  // And back up again: the row becomes the top one.
  QnSetOneOfMany(pick_, 1);
  XtVaGetValues(pick_, XmNtopItemPosition, &top, nullptr);
  // Value 1 is row 2, which lay above the visible rows.
  EXPECT_EQ(top, 2);
  EXPECT_EQ(selected(pick_), "2");
}

TEST_F(Choices, XOfManyIsOneBitPerToggleAndPerListRow)
{
  XmToggleButtonSetState(kid(flags_, 0), True, False);
  // Toggle 33 is bit 33 - 32 = 1 of word 1, hence the value 2 expected below.
  XmToggleButtonSetState(kid(flags_, 33), True, False);
  int words[QN_CHOICE_WORDS];
  // Filled with -1 beforehand, so a word that reads 0 was written by the call and not just left
  // alone.
  std::fill(words, words + QN_CHOICE_WORDS, -1);
  QnGetXOfMany(flags_, words);
  EXPECT_EQ(words[0], 1);
  EXPECT_EQ(words[1], 2);
  for (int i = 2; i < QN_CHOICE_WORDS; i++)
    EXPECT_EQ(words[i], 0) << i;

  int set[QN_CHOICE_WORDS] = {};
  set[0] = 1 << 5;
  set[1] = 1 << 7; // toggle 39
  set[2] = 1;      // no toggle 64
  QnSetXOfMany(flags_, set);
  // The whole string is compared, which also shows that toggles 0 and 33, set earlier and absent
  // from the new bits, were cleared.
  std::string want(40, '0');
  want[5] = want[39] = '1';
  EXPECT_EQ(toggles(flags_), want);
  EXPECT_EQ(callbacks_, 0);

  // Radio boxes and pulldowns are one-of-many.
  for (Widget w : {size_, tools_}) {
    SCOPED_TRACE(XtName(w));
    // With the first toggle set, "100" at the end proves that the refused set changed nothing; bit
    // 5 in the words passed has no toggle here.
    XmToggleButtonSetState(kid(w, 0), True, False);
    std::fill(words, words + QN_CHOICE_WORDS, -1);
    model::Capture err(2);
    QnGetXOfMany(w, words);
    QnSetXOfMany(w, set);
    EXPECT_EQ(err.text(), std::string(XtName(w)) + " - Bad type passed to QnGetXOfMany()\n" + XtName(w) +
                              " - Bad type passed to QnSetXOfMany()\n");
    // A widget of the wrong kind still gets its words zeroed, unlike a non-widget, for which the
    // array stays as it was.
    EXPECT_EQ(std::count(words, words + QN_CHOICE_WORDS, 0), QN_CHOICE_WORDS);
    EXPECT_EQ(toggles(w), "100");
  }
  {
    model::Capture err(2);
    std::fill(words, words + QN_CHOICE_WORDS, -1);
    QnGetXOfMany(gadget_, words);
    QnSetXOfMany(nullptr, set);
    EXPECT_EQ(err.text(), "Non-widget passed to QnGetXOfMany()\nNon-widget passed to QnSetXOfMany()\n");
    EXPECT_EQ(words[0], -1) << "left untouched";
  }

  // A list: bit p - 1 for row p, set by position even where texts repeat.
  XmListSelectPos(twins_, 2, False);
  // The list is multiple-select, so this adds to row 2 instead of replacing it. Rows 2 and 5 give
  // bits 1 and 4, 2 + 16 = 18.
  XmListSelectPos(twins_, 5, False);
  QnGetXOfMany(twins_, words);
  EXPECT_EQ(words[0], (1 << 1) | (1 << 4));
  // The remaining words are zero, so rows 2 and 5 must lose their selection, and row 3, also "a",
  // must not gain one.
  int first[QN_CHOICE_WORDS] = {1};
  QnSetXOfMany(twins_, first);
  EXPECT_EQ(selected(twins_), "1");
  int two_and_four[QN_CHOICE_WORDS] = {(1 << 1) | (1 << 3)};
  QnSetXOfMany(twins_, two_and_four);
  EXPECT_EQ(selected(twins_), "2,4");
}

// The limit is 32 words of 32 bits, 1024 choices. The list gets 1030 rows to have some on both
// sides of it.
TEST_F(Choices, ChoicesBeyondTheThousandTwentyFourthAreNeitherReadNorSet)
{
  std::vector<XmString> items;
  for (int i = 1; i <= 1030; i++)
    items.push_back(xms(("row " + std::to_string(i)).c_str()));
  XmListAddItemsUnselected(twins_, items.data(), static_cast<int>(items.size()), 0);
  for (XmString s : items)
    XmStringFree(s);
  // Removes the five rows from SetUp, starting at position 1, so that "row N" is at position N.
  XmListDeleteItemsPos(twins_, 5, 1);
  for (int row : {1, 1024, 1025, 1030})
    XmListSelectPos(twins_, row, False);
  int words[QN_CHOICE_WORDS];
  QnGetXOfMany(twins_, words);
  EXPECT_EQ(words[0], 1);
  // Row 1024 is bit 1023, which is bit 31 of word 31. That is the sign bit of an int, hence the
  // comparison as unsigned.
  EXPECT_EQ(static_cast<unsigned>(words[31]), 1u << 31);
  int all[QN_CHOICE_WORDS];
  std::fill(all, all + QN_CHOICE_WORDS, -1);
  QnSetXOfMany(twins_, all);
  int count = 0;
  XtVaGetValues(twins_, XmNselectedItemCount, &count, nullptr);
  // Rows 1025 and 1030 were selected before the call, so a count of exactly 1024 also shows that
  // rows past the limit end up unselected.
  EXPECT_EQ(count, 1024);
  EXPECT_TRUE(XmListPosSelected(twins_, 1024));
  EXPECT_FALSE(XmListPosSelected(twins_, 1025));
}

TEST_F(Choices, ChoiceLabelsAreCopiesAndAddedChoicesAreTogglesWithTheirCallback)
{
  struct Case {
    Widget rc;
    int index;
    const char *result;
    const char *err;
  };
  // An index out of range, on either side, gives an empty string without a message; the wrong kind
  // of widget gives an empty string with one. None of them may return null, which taken() would
  // show as "(null)".
  const Case cases[] = {
      {size_, 0, "S", ""},
      {size_, 2, "L", ""},
      {size_, 3, "", ""},
      {size_, -1, "", ""},
      {priority_menu_, 2, "High", ""},
      {label_, 0, "", "RowColumn must be passed to QnGetChoiceString()\n"},
      {gadget_, 0, "", "Non-widget passed to QnGetChoiceString()\n"},
      {nullptr, 0, "", "Non-widget passed to QnGetChoiceString()\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.rc != nullptr ? XtName(c.rc) : "null") + " " + std::to_string(c.index));
    model::Capture err(2);
    EXPECT_EQ(taken(QnGetChoiceString(c.rc, c.index)), c.result);
    EXPECT_EQ(err.text(), c.err);
  }
  EXPECT_EQ(QnGetPanelItemMenu(priority_), priority_menu_);

  // Static because the callback below must be a lambda without captures to convert to a plain
  // function pointer, and such a lambda cannot reach an ordinary local.
  static int got = 0;
  // The number travels as the client data pointer itself, not as an address, and is cast back
  // through intptr_t.
  QnAddChoice(size_, "XL", [](Widget, XtPointer data, XtPointer) { got = static_cast<int>(reinterpret_cast<intptr_t>(data)); },
              42);
  QnAddChoice(size_, "XXL", nullptr, 7);
  app_.drain();
  qntest::ProbeDump d = app_.dump();
  const qntest::ProbeWidget *xl = d.at({"size", "XL"});
  ASSERT_NE(xl, nullptr) << d.text();
  EXPECT_EQ(xl->get("class"), "XmToggleButton");
  EXPECT_EQ(xl->num("managed"), 1);
  EXPECT_EQ(taken(QnGetChoiceString(size_, 3)), "XL");
  // "XXL" is the fifth toggle, index 4. Its null callback must not be registered, so the callback
  // list has to be empty.
  EXPECT_EQ(XtHasCallbacks(kid(size_, 4), XmNvalueChangedCallback), XtCallbackHasNone);
  // The new toggle can be clicked once it is on the screen. The layout may have moved meanwhile,
  // so its centre is taken from a fresh dump.
  ASSERT_TRUE(app_.pump([&] { return app_.dump().at({"size", "XL"})->viewable(); }));
  x_.click(app_.dump().at({"size", "XL"})->center());
  ASSERT_TRUE(app_.pump([&] { return got != 0; }));
  EXPECT_EQ(got, 42);
  // The real click also set the toggle: "XL" follows S, M and L, so it reads as 3.
  EXPECT_EQ(QnGetOneOfMany(size_), 3);
}

TEST(SelectAll, AnExtendedMotifListGetsEveryRowAndKeepsItsPolicy)
{
  GuiDisplay x(GuiDisplay::NoWm);
  ToolkitApp app(x);
  ASSERT_TRUE(app.ok());
  Widget shell = app.shell("all");
  Arg args[2];
  XtSetArg(args[0], XmNvisibleItemCount, 4);
  XtSetArg(args[1], XmNselectionPolicy, XmEXTENDED_SELECT);
  Widget list = XmCreateScrolledList(shell, const_cast<char *>("list"), args, 2);
  XtManageChild(list);
  int fired = 0;
  // Counts the callback Motif runs when the user selects in extended mode; the calls below must
  // not set it off.
  XtAddCallback(list, XmNextendedSelectionCallback, [](Widget, XtPointer n, XtPointer) { ++*static_cast<int *>(n); },
                &fired);
  ASSERT_TRUE(app.show(shell));
  for (int i = 1; i <= 6; i++)
    QnListInsert(list, 0, ("r" + std::to_string(i)).c_str(), i);
  QnSelectNoRefresh(list, 2);
  QnSelectAll(list);
  int count = 0;
  unsigned char policy = 0;
  // XmNselectionPolicy is an unsigned char resource, and the variable must have that size because
  // XtVaGetValues writes through its address.
  XtVaGetValues(list, XmNselectedItemCount, &count, XmNselectionPolicy, &policy, nullptr);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(policy, XmEXTENDED_SELECT);
  EXPECT_EQ(fired, 0);
  // The library's own count has to agree with Motif's.
  EXPECT_EQ(QnNumSelected(list), 6);
  QnClearList(list);
}

} // namespace
