// Finding text in real text widgets: the searches from the insertion point
// (the bell seen as the X server reports it), and the shared Find Text
// dialog driven by real clicks and typing under mwm.
#include <gtest/gtest.h>

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bell_watch.h"
#include "find_text.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"

namespace {

using qntest::BellWatch;
using qntest::GuiDisplay;
using qntest::ModalScript;
using qntest::ProbeDump;
using qntest::ProbeWidget;
using qntest::ToolkitApp;

// Copies the widget's text into a std::string and frees Motif's copy at once, so callers have
// nothing to release. XtFree accepts a null pointer.
std::string text_of(Widget w)
{
  char *s = XmTextGetString(w);
  std::string out = s != nullptr ? s : "";
  XtFree(s);
  return out;
}

struct Selection {
  long from = -1, to = -1; // -1: nothing selected
  bool operator==(const Selection &o) const { return from == o.from && to == o.to; }
};

Selection selection_of(Widget w)
{
  XmTextPosition from = 0, to = 0;
  // A selection of zero length counts as none, so both cases come out as the default pair of -1
  // and can be compared with an empty Selection.
  if (!XmTextGetSelectionPosition(w, &from, &to) || from == to)
    return {};
  return {static_cast<long>(from), static_cast<long>(to)};
}

class FindTextTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(x_.ok()) << x_.error();
    ASSERT_TRUE(app_.ok());
    ASSERT_TRUE(bells_.ok());
    main_ = app_.shell("main");
    // Created unmanaged and managed once the text widget is in it, so the form lays itself out
    // with its child already there.
    Widget form = XtVaCreateWidget("form", xmFormWidgetClass, main_, XmNwidth, 500, XmNheight, 300, nullptr);
    text_ = XtVaCreateManagedWidget("Text", xmTextWidgetClass, form, XmNeditMode, XmMULTI_LINE_EDIT, XmNrows, 6,
                                    XmNcolumns, 40, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
                                    XmATTACH_FORM, nullptr);
    XtManageChild(form);
    QnInitWinToolbox(main_);
    ASSERT_TRUE(app_.show(main_));
  }

  // The text, its insertion point, and the bells counted from here.
  void load(const std::string &text, long insert)
  {
    // The string goes in first because replacing the text disturbs selection and insertion point,
    // which are then set. Bells from earlier steps are drained and discarded last, so the next
    // count starts at zero.
    XmTextSetString(text_, const_cast<char *>(text.c_str()));
    XmTextClearSelection(text_, CurrentTime);
    XmTextSetInsertionPosition(text_, insert);
    app_.drain();
    bells_.taken();
  }
  // Reading the count also resets it, so each call reports the bells since the one before.
  // Draining first lets a bell that was just rung arrive.
  int bells()
  {
    app_.drain();
    return bells_.taken();
  }

  // The application and the bell watch are both built from x_, so it has to stay declared ahead of
  // them.
  GuiDisplay x_{GuiDisplay::WithWm};
  ToolkitApp app_{x_};
  BellWatch bells_{x_.name()};
  Widget main_ = nullptr, text_ = nullptr;
};

TEST_F(FindTextTest, SearchesFromTheInsertionPointSelectTheFirstEndingMatchOrRingTheBell)
{
  // The rows keep a bare pointer to this string's characters, so it must live, unchanged, as long
  // as they do.
  const std::string big_a(10000, 'a');
  struct Row {
    const char *name;
    std::string text;
    long insert;
    const char *pattern; // NULL: no pattern
    bool regex, fold;
    Selection expected; // {} none
    int bells;
  };
  // An expression match ends as early as it can: b+ on aabbbcc takes the single b at 2 to 3, and
  // the alternatives three and tw on "one two three" give 4 to 6, where tw is complete. A bracket
  // left open rings like a missing match.
  const std::vector<Row> rows = {
      {"b+ from 0: the first b only", "aabbbcc", 0, "b+", true, false, {2, 3}, 0},
      {"b+ from inside the run", "aabbbcc", 3, "b+", true, false, {3, 4}, 0},
      {"b+ from behind the last b", "aabbbcc", 5, "b+", true, false, {}, 1},
      {"a bracket that does not close", "aabbbcc", 0, "[", true, false, {}, 1},
      {"no pattern at all", "aabbbcc", 0, nullptr, true, false, {}, 1},
      {"an empty expression does nothing", "aabbbcc", 0, "", true, false, {}, 0},
      {"plain search keeps case", "abc", 0, "ABC", false, false, {}, 1},
      {"plain search from the insertion point", "abcabc", 1, "abc", false, false, {3, 6}, 0},
      {"an expression without folding keeps case", "xx ABC", 0, "abc", true, false, {}, 1},
      {"an expression with folding", "xx ABC", 0, "abc", true, true, {3, 6}, 0},
      {"folding inside brackets", "xx ABC", 0, "[a]b[c-d]", true, true, {3, 6}, 0},
      {"alternatives: the one that ends first", "one two three", 0, "three\\|tw", true, false, {4, 6}, 0},
      {"an empty text rings with an expression", "", 0, "a", true, false, {}, 1},
      {"an empty text: plain search does nothing", "", 0, "a", false, false, {}, 0},
      {"an empty plain string does nothing", "abc", 0, "", false, false, {}, 0},
      {"an expression that matches nothing but the empty string", "bbb", 0, "a*", true, false, {0, 1}, 0},
      {"at the end of the text", "abc", 3, "c*", true, false, {}, 1},
      {"anchored at a line start", "ab\nbc", 0, "^b", true, false, {3, 4}, 0},
      {"anchored at a line end", "ax\nbc", 0, "c$", true, false, {4, 5}, 0},
      {"Latin-1 bytes, plain", "caf\xe9 \xe9t\xe9", 0, "\xe9t", false, false, {5, 7}, 0},
      {"Latin-1 bytes and controls in an expression", "x\x01\xff\x01y", 0, "\x01\xff*\x01", true, false, {1, 4}, 0},
      {"a pattern of 10,000 characters, plain", "b" + big_a + "b", 0, big_a.c_str(), false, false, {1, 10001}, 0},
      {"a pattern of 10,000 characters, an expression", "b" + big_a, 0, big_a.c_str(), true, false, {1, 10001},
       0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    load(row.text, row.insert);
    std::string pattern = row.pattern != nullptr ? row.pattern : "";
    // Null and empty stay distinct: with an expression, no pattern rings the bell while an empty
    // one does nothing. The searches take a char pointer that is not const, hence the local copy.
    char *p = row.pattern != nullptr ? pattern.data() : nullptr;
    if (row.regex)
      highlight_match(text_, p, row.fold ? 1 : 0);
    else
      highlight_match_raw(text_, p);
    EXPECT_EQ(bells(), row.bells);
    Selection got = selection_of(text_);
    // Both ends are -1 when the row expects no match; load() cleared the selection, so nothing can
    // be left over from the previous row.
    EXPECT_EQ(got.from, row.expected.from);
    EXPECT_EQ(got.to, row.expected.to);
    // Searching moves the selection and the insertion point but must not edit the text.
    EXPECT_EQ(text_of(text_), row.text);
    // After a match typing goes on behind it; otherwise where it was.
    EXPECT_EQ(XmTextGetInsertionPosition(text_), row.expected.to >= 0 ? row.expected.to : row.insert);
  }
}

TEST_F(FindTextTest, AFailedSearchLeavesTheSelectionAndAnotherSearchFindsTheNextMatch)
{
  load("one b, two bb, three bbb", 0);
  XmTextSetSelection(text_, 0, 3, CurrentTime);
  XmTextSetInsertionPosition(text_, 3);
  app_.drain();
  // An opened group without its end is no valid expression: the search rings, and the selection of
  // 0 to 3 stays as it was.
  char bad[] = "b\\(";
  highlight_match(text_, bad, 0);
  EXPECT_EQ(bells(), 1);
  EXPECT_EQ(selection_of(text_), (Selection{0, 3}));

  // Each search starts where the last match ended.
  char expr[] = "b+";
  std::vector<Selection> found;
  // Seven searches for six letters b. The sixth ends at 24, the end of the text, so the seventh
  // finds nothing, rings the one bell and leaves 23 to 24 selected.
  for (int i = 0; i < 7; i++) {
    highlight_match(text_, expr, 0);
    found.push_back(selection_of(text_));
  }
  EXPECT_EQ(bells(), 1);
  const std::vector<Selection> expected = {{4, 5}, {11, 12}, {12, 13}, {21, 22}, {22, 23}, {23, 24}, {23, 24}};
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(found[i], expected[i]) << i;
  }
  char plain[] = "two";
  // Back to the start, because the expression searches left the insertion point at the end, from
  // where the plain search would miss the word at 7.
  XmTextSetInsertionPosition(text_, 0);
  highlight_match_raw(text_, plain);
  EXPECT_EQ(selection_of(text_), (Selection{7, 10}));
  // Starts at 10, behind the match. The search does not wrap round to the beginning, so it rings
  // and the old selection remains.
  highlight_match_raw(text_, plain);
  EXPECT_EQ(bells(), 1);
  EXPECT_EQ(selection_of(text_), (Selection{7, 10}));
}

TEST_F(FindTextTest, FiveMegabytesOfText)
{
  std::string text;
  text.reserve(5u << 20);
  // Filled to within 100 bytes of 5 MB, with no match for either search in the repeated line. The
  // first search therefore has to pass over the whole of it.
  while (text.size() < (5u << 20) - 100)
    text += "the quick brown fox jumps over the lazy dog\n";
  const size_t at = text.size();
  text += "needle in the haystack\n";
  load(text, 0);
  char expr[] = "ne+dle";
  highlight_match(text_, expr, 1);
  EXPECT_EQ(selection_of(text_), (Selection{static_cast<long>(at), static_cast<long>(at + 6)}));
  char plain[] = "haystack";
  highlight_match_raw(text_, plain);
  // Counted from the start of the last line: needle takes 0 to 6 and haystack 14 to 22. The plain
  // search carries on from where the expression search ended.
  EXPECT_EQ(selection_of(text_), (Selection{static_cast<long>(at + 14), static_cast<long>(at + 22)}));
  highlight_match_raw(text_, plain);
  EXPECT_EQ(bells(), 1);
}

// ------------------------------------------------------------------ the dialog

class FindTextDialog : public FindTextTest {
 protected:
  void SetUp() override
  {
    FindTextTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
    // here before the dialog is built on a main window that may not exist.
    if (HasFatalFailure())
      return;
    // The dialog hangs on a process-wide pointer, so it is built when there is none yet and
    // otherwise used again.
    if (Findtext_p1 == nullptr)
      findtext_p1_objects_initialize(main_);
    dialog_ = Findtext_p1;
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override
  {
    // The dialog lives for the process; each test starts it afresh.
    if (dialog_ != nullptr) {
      XtPopdown(dialog_->p1);
      XmTextFieldSetString(dialog_->t_text, const_cast<char *>(""));
      // True asks for the toggle's callbacks to run, as a click would. The case toggle's
      // sensitivity follows RegEx, so a silent change could leave it enabled for the next test.
      XmToggleButtonSetState(dialog_->b_regex, False, True);
      XmToggleButtonSetState(dialog_->b_case, False, False);
      app_.drain();
    }
  }

  // Returns the dump that met the condition, or the last one taken if the wait ran out, with ok
  // telling which. Widget pointers found in a dump belong to it, so the caller must keep the dump
  // while using them.
  ProbeDump wait(const std::function<bool(const ProbeDump &)> &pred, bool *ok)
  {
    ProbeDump d;
    *ok = app_.pump([&] {
      d = app_.dump();
      return pred(d);
    });
    return d;
  }
  const ProbeWidget *widget(const ProbeDump &d, const std::string &name)
  {
    return d.at({"Find Text", "FindTextForm", name});
  }
  bool shown(const ProbeDump &d)
  {
    const ProbeWidget *s = d.named("Find Text");
    return s != nullptr && s->viewable();
  }
  // Not simply the opposite of shown(): a dialog that is missing altogether makes both false, so a
  // test waiting for it to hide does not pass because it was destroyed.
  bool hidden(const ProbeDump &d)
  {
    const ProbeWidget *s = d.named("Find Text");
    return s != nullptr && !s->viewable();
  }
  // Shows the dialog on the text and waits for it.
  ProbeDump open()
  {
    // The second argument is the text the dialog will search, so opening it here also makes text_
    // the target again.
    ShowFindText(nullptr, text_);
    bool ok = false;
    ProbeDump d = wait([this](const ProbeDump &p) { return shown(p); }, &ok);
    EXPECT_TRUE(ok) << "the dialog did not show";
    return d;
  }
  void click(const std::string &name)
  {
    // Takes a fresh dump so that the click goes where the widget is now. Fields and toggles sit in
    // the form; the buttons are one level down, in EsRow, and are tried second.
    ProbeDump d = app_.dump();
    const ProbeWidget *w = d.at({"FindTextForm", name});
    if (w == nullptr)
      w = d.at({"EsRow", name});
    ASSERT_NE(w, nullptr) << name;
    x_.click(w->center());
  }
  // The click gives the field the focus before the keys are sent. The wait compares the whole
  // value, so the field must be empty to begin with; TearDown sees to that for the next test.
  void type_pattern(const std::string &pattern)
  {
    click("FindText");
    x_.type(pattern);
    bool ok = false;
    wait([&](const ProbeDump &d) { return widget(d, "FindText")->get("value") == pattern; }, &ok);
    ASSERT_TRUE(ok) << "typed " << pattern;
  }
  // Clicks reach the dialog through the X server, so the selection follows some time later and has
  // to be waited for.
  bool wait_selection(Selection s)
  {
    return app_.pump([&] { return selection_of(text_) == s; });
  }

  findtext_p1_objects *dialog_ = nullptr;
};

TEST_F(FindTextDialog, ItsWidgetsAndTheCaseToggleFollowingRegEx)
{
  ProbeDump d = open();
  const ProbeWidget *shell = d.named("Find Text");
  EXPECT_EQ(shell->get("class"), "XmDialogShell");
  EXPECT_EQ(shell->get("title"), "Text find...");
  EXPECT_EQ(d.parent(shell)->name(), "main");
  ASSERT_NE(widget(d, "Find:"), nullptr);
  EXPECT_EQ(widget(d, "Find:")->get("label"), "Find:");
  EXPECT_EQ(widget(d, "FindText")->get("class"), "XmTextField");
  EXPECT_EQ(widget(d, "RegEx")->get("label"), "Use Regular Expressions For Matching");
  EXPECT_EQ(widget(d, "RegEx")->num("set"), 0);
  const ProbeWidget *fold = widget(d, "CaseInsensitiveMatching");
  EXPECT_EQ(fold->get("label"), "Case insensitive matching");
  EXPECT_EQ(fold->num("set"), 0);
  // With RegEx off the case toggle is insensitive; plain search keeps case in any event.
  EXPECT_EQ(fold->num("sensitive"), 0);
  ASSERT_NE(widget(d, "Separator"), nullptr);
  const ProbeWidget *row = widget(d, "EsRow");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->num("h"), 30);
  for (const char *b : {"Ok", "Apply", "Cancel", "Help"}) {
    const ProbeWidget *w = d.at({"EsRow", b});
    ASSERT_NE(w, nullptr) << b;
    EXPECT_EQ(w->get("label"), b);
    EXPECT_TRUE(w->viewable()) << b;
  }
  Widget default_button = nullptr, cancel_button = nullptr;
  // The form's own resources tell which buttons Return and Escape stand for: Return applies and
  // leaves the dialog open, Escape cancels.
  XtVaGetValues(dialog_->c1, XmNdefaultButton, &default_button, XmNcancelButton, &cancel_button, nullptr);
  ASSERT_NE(default_button, nullptr);
  EXPECT_STREQ(XtName(default_button), "Apply");
  ASSERT_NE(cancel_button, nullptr);
  EXPECT_STREQ(XtName(cancel_button), "Cancel");

  // A click on the insensitive case toggle changes nothing.
  click("CaseInsensitiveMatching");
  // There is no change to wait for, so the events are drained to give a wrong change time to
  // happen before the state is read.
  app_.drain();
  EXPECT_FALSE(XmToggleButtonGetState(dialog_->b_case));
  click("RegEx");
  bool ok = false;
  wait([&](const ProbeDump &p) { return widget(p, "CaseInsensitiveMatching")->num("sensitive") == 1; }, &ok);
  EXPECT_TRUE(ok);
  click("CaseInsensitiveMatching");
  wait([&](const ProbeDump &p) { return widget(p, "CaseInsensitiveMatching")->num("set") == 1; }, &ok);
  EXPECT_TRUE(ok);
  click("RegEx");
  wait([&](const ProbeDump &p) { return widget(p, "CaseInsensitiveMatching")->num("sensitive") == 0; }, &ok);
  EXPECT_TRUE(ok);
}

TEST_F(FindTextDialog, ApplyReturnAndOkSearchTheTargetAndCancelEscapeAndCloseHideIt)
{
  // The letters b are at 2, 3 and 4 and the capitals at 9 and 10. Return takes 2 to 3 and Apply 3
  // to 4; with case ignored, Apply finds 9 to 10 and Ok 10 to 11.
  load("aabbbcc ABBA", 0);
  open();
  type_pattern("b+");
  click("RegEx");
  // The click is handled asynchronously; a search before the toggle is set would look for the
  // literal text b+.
  ASSERT_TRUE(app_.pump([&] { return XmToggleButtonGetState(dialog_->b_regex) != 0; }));
  // Return in the field: the default button.
  click("FindText");
  x_.key("Return");
  EXPECT_TRUE(wait_selection({2, 3}));
  click("Apply");
  EXPECT_TRUE(wait_selection({3, 4}));
  click("CaseInsensitiveMatching");
  ASSERT_TRUE(app_.pump([&] { return XmToggleButtonGetState(dialog_->b_case) != 0; }));
  // Skips the remaining small b at 4 to 5, so that the next match has to be a capital and proves
  // that case is ignored.
  XmTextSetInsertionPosition(text_, 5);
  click("Apply");
  EXPECT_TRUE(wait_selection({9, 10}));
  // Four matches' worth of searching begins here without a bell: those made so far all found
  // something.
  EXPECT_EQ(bells(), 0);
  // Ok searches once more and hides the dialog.
  click("Ok");
  EXPECT_TRUE(wait_selection({10, 11}));
  bool ok = false;
  wait([this](const ProbeDump &p) { return hidden(p); }, &ok);
  EXPECT_TRUE(ok) << "Ok left the dialog open";

  // Plain search with RegEx off: case counts, no match rings.
  ProbeDump d = open();
  // Hiding the dialog keeps what was typed, so the old pattern is there when it opens again.
  EXPECT_EQ(widget(d, "FindText")->get("value"), "b+");
  click("RegEx");
  ASSERT_TRUE(app_.pump([&] { return XmToggleButtonGetState(dialog_->b_regex) == 0; }));
  // Set directly because the field still holds b+, while type_pattern() expects the typed text to
  // be its whole value.
  XmTextFieldSetString(dialog_->t_text, const_cast<char *>("BB"));
  XmTextSetInsertionPosition(text_, 0);
  click("Apply");
  // Case counts in a plain search, so the run of small b at 2 is passed over and the capitals at 9
  // to 11 are taken.
  EXPECT_TRUE(wait_selection({9, 11}));
  click("Apply");
  // Reading the count clears it, so this holds in the one pass that picks up the bell; a later
  // look would find zero.
  EXPECT_TRUE(app_.pump([&] { return bells_.taken() == 1; }));
  EXPECT_EQ(selection_of(text_), (Selection{9, 11}));

  // Cancel, Escape and the window manager's close hide it.
  click("Cancel");
  wait([this](const ProbeDump &p) { return hidden(p); }, &ok);
  EXPECT_TRUE(ok) << "Cancel";
  open();
  click("FindText");
  x_.key("Escape");
  wait([this](const ProbeDump &p) { return hidden(p); }, &ok);
  EXPECT_TRUE(ok) << "Escape";
  d = open();
  // The dump gives the window id as hexadecimal text, hence base 16.
  x_.wm_close(std::stoul(d.named("Find Text")->get("win"), nullptr, 16));
  wait([this](const ProbeDump &p) { return hidden(p); }, &ok);
  EXPECT_TRUE(ok) << "the window manager's close";
  EXPECT_EQ(text_of(text_), "aabbbcc ABBA");
}

TEST_F(FindTextDialog, AnEmptyFieldGivesANoticeAndSearchesNothing)
{
  load("abc", 1);
  open();
  bool noticed = false;
  ModalScript script(app_);
  // Waits for a visible notice with exactly this message, passing over other boxes of that name.
  // While its OK button can't be clicked yet, false leaves the step open.
  script.then("the notice", [&] {
    ProbeDump d = app_.dump();
    for (const ProbeWidget *box : d.all_named("Notice")) {
      if (!box->viewable() || box->get("message") != "No pattern specified.")
        continue;
      const ProbeWidget *ok = d.at({"Notice", "OK"});
      if (ok == nullptr || !ok->viewable())
        return false;
      noticed = true;
      x_.click(ok->center());
      return true;
    }
    return false;
  });
  script.start();
  click("Apply");
  // The click returns before the notice is up, so events are pumped until the script ends either
  // way; stopping on failure too keeps the test from waiting longer than it must.
  EXPECT_TRUE(app_.pump([&] { return script.finished() || script.failed(); }));
  EXPECT_TRUE(noticed);
  EXPECT_FALSE(script.failed());
  EXPECT_EQ(selection_of(text_), Selection{});
  // Still at 1, where load() put it: the empty pattern was refused before any search.
  EXPECT_EQ(XmTextGetInsertionPosition(text_), 1);
  EXPECT_EQ(bells(), 0);
}

TEST_F(FindTextDialog, ADestroyedTargetIsForgotten)
{
  Widget form = XtParent(text_);
  Widget other = XtVaCreateManagedWidget("Other", xmTextWidgetClass, form, XmNeditMode, XmMULTI_LINE_EDIT,
                                         XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, text_, nullptr);
  XmTextSetString(other, const_cast<char *>("xyz"));
  // Both texts hold the same string, so a search that went to the wrong one would show as a
  // selection in text_.
  load("xyz", 0);
  ShowFindText(nullptr, other);
  EXPECT_EQ(find_text_target(), other);
  // The focus hands the target on; the dialog's own target now.
  TextattrFocus(text_);
  EXPECT_EQ(find_text_target(), text_);
  // The target goes back to the widget about to be destroyed; with text_ as the target, its
  // destruction would prove nothing.
  TextattrFocus(other);
  XtDestroyWidget(other);
  // Events are handled so that the destruction is complete before the target is asked for.
  app_.drain();
  EXPECT_EQ(find_text_target(), nullptr);
  XmTextFieldSetString(dialog_->t_text, const_cast<char *>("y"));
  click("Apply");
  app_.drain();
  // Nothing to search: no bell, the other text untouched.
  EXPECT_EQ(bells(), 0);
  EXPECT_EQ(selection_of(text_), Selection{});
  // The text destroyed before was forgotten too: no callback left behind
  // on a live one makes another destroy reach a freed record.
  TextattrFocus(text_);
  // The field still holds y with RegEx off, and the insertion point is at 0, so the live text
  // gives 1 to 2.
  click("Apply");
  EXPECT_TRUE(wait_selection({1, 2}));
}

} // namespace
