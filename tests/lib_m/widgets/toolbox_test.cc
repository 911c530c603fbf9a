// The toolbox under mwm on a display of the test's own: reading and setting
// texts across widget kinds and its refusals, footers, scroll bars, the icon
// window, files into text widgets, the line-break filter fed by real typing
// and pasting, and showing an iconified or hidden window again.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <Xm/Xm.h>
#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/ScrollBar.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>

#include <cstdlib>
#include <string>

#include "model_fixture.h"
#include "qn_client_mode.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"

namespace {

using qntest::GuiDisplay;
using qntest::ProbeDump;
using qntest::ProbeWidget;
using qntest::ToolkitApp;

// Takes over a heap string: copies it, then frees it. Null becomes "(null)", so a comparison fails
// with a readable text instead of crashing.
std::string taken(char *text)
{
  std::string s = text != nullptr ? text : "(null)";
  free(text);
  return s;
}

std::string text_of(Widget w)
{
  return taken(QnTextGetString(w));
}

// One window with a widget of each kind the toolbox tells apart, laid out by attachments: label,
// button and gadget in the top row, then the field, the text and the scroll bar below one another.
// Tests that need a further widget mostly hang it under bar_.
class Toolbox : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(app_.ok());
    shell_ = app_.shell("toolbox");
    form_ = XmCreateForm(shell_, const_cast<char *>("form"), nullptr, 0);
    label_ = XtVaCreateManagedWidget("label", xmLabelWidgetClass, form_, XmNtopAttachment, XmATTACH_FORM, nullptr);
    button_ = XtVaCreateManagedWidget("button", xmPushButtonWidgetClass, form_, XmNtopAttachment, XmATTACH_FORM,
                                      XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, label_, nullptr);
    // A gadget has no window and is not a widget in the Xt sense, which makes it the case that
    // widget-only functions must refuse.
    gadget_ = XtVaCreateManagedWidget("gadget", xmLabelGadgetClass, form_, XmNtopAttachment, XmATTACH_FORM,
                                      XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, button_, nullptr);
    // Ten columns are few enough that the long texts in the tests run out of view.
    field_ = XtVaCreateManagedWidget("field", xmTextFieldWidgetClass, form_, XmNtopAttachment, XmATTACH_WIDGET,
                                     XmNtopWidget, label_, XmNleftAttachment, XmATTACH_FORM, XmNcolumns, 10, nullptr);
    // Line breaks need multi-line mode, and four rows let a text of twelve lines scroll.
    text_ = XtVaCreateManagedWidget("text", xmTextWidgetClass, form_, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                                    field_, XmNleftAttachment, XmATTACH_FORM, XmNeditMode, XmMULTI_LINE_EDIT,
                                    XmNrows, 4, XmNcolumns, 30, nullptr);
    bar_ = XtVaCreateManagedWidget("bar", xmScrollBarWidgetClass, form_, XmNtopAttachment, XmATTACH_WIDGET,
                                   XmNtopWidget, text_, XmNleftAttachment, XmATTACH_FORM, XmNorientation,
                                   XmHORIZONTAL, XmNwidth, 200, nullptr);
    // The form is managed after its children exist, so it lays them out once instead of after each
    // addition.
    XtManageChild(form_);
    ASSERT_TRUE(app_.show(shell_));
  }

  // A window manager is needed here: iconifying, WM_STATE and the frames that get stacked are its
  // work.
  GuiDisplay x_{GuiDisplay::WithWm};
  ToolkitApp app_{x_};
  qntest::TempDir dir_{"qntoolbox"};
  Widget shell_ = nullptr, form_ = nullptr, label_ = nullptr, button_ = nullptr, gadget_ = nullptr;
  Widget field_ = nullptr, text_ = nullptr, bar_ = nullptr;
};

TEST_F(Toolbox, QnGetStringReadsEachKindAndRefusesTheRest)
{
  QnSetString(button_, "Press\nme");
  QnSetString(field_, "in the field");
  QnSetString(text_, "two\nlines");
  struct Row {
    const char *name;
    Widget w;
    const char *result; // nullptr: no string at all
    std::string message;
  };
  // The result separates two kinds of refusal: null for a null widget or a gadget, and an empty
  // string that still has to be freed for a widget of an unsuitable class.
  const Row rows[] = {
      {"a null widget", nullptr, nullptr, "QnGetPanelValueStr() - Null widget passed.\n"},
      {"a label gadget", gadget_, nullptr, "QnGetPanelValueStr() - Non-widget passed.\n"},
      {"a push button: its label", button_, "Press\nme", ""},
      {"a label showing its name", label_, "label", ""},
      {"a text field", field_, "in the field", ""},
      {"a text", text_, "two\nlines", ""},
      {"a form: an empty copy", form_, "", "QnGetPanelValueStr() - Invalid widget - form\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // A capture for each row, so a message can be matched to the widget that caused it.
    model::Capture err(2);
    char *got = QnGetString(row.w);
    EXPECT_EQ(err.text(), row.message);
    if (row.result == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(std::string(got), row.result);
    }
    // The caller owns the string; free() accepts the null of the refused rows.
    free(got);
  }
  // Each call hands out a copy of its own.
  char *a = QnGetString(button_), *b = QnGetString(button_);
  // Both copies are still held at this point, so equal pointers would mean a shared buffer and the
  // second free() would release it twice.
  EXPECT_NE(a, b);
  free(a);
  free(b);

  {
    SCOPED_TRACE("the label getter and setter refuse what is no label");
    model::Capture err(2);
    // The same gadget gets null from QnGetString() but an empty copy from QnGetLabelString().
    EXPECT_EQ(taken(QnGetLabelString(gadget_)), "");
    EXPECT_EQ(err.text(), "QN_GET_MENU_STRING - Non widget passed.\n");
    // The setter reports its refusal on standard output, the getters on standard error, hence the
    // second capture.
    model::Capture out(1);
    QnSetString(form_, "x");
    EXPECT_EQ(out.text(), "Bad widget 'form' passed to QnSetString\n");
  }
}

TEST_F(Toolbox, ATextFieldSetFromCodeHasItsCursorAtTheEndAndShowsItsStart)
{
  const std::string long_text = "the beginning of a text far longer than the ten columns of the field: the end";
  QnSetString(field_, long_text.c_str());
  app_.drain();
  EXPECT_EQ(text_of(field_), long_text);
  // Positions lie between characters, so the end of the text equals its length.
  EXPECT_EQ(XmTextFieldGetInsertionPosition(field_), static_cast<XmTextPosition>(long_text.size()));
  Position x0 = -1, y0 = -1;
  // The call fails for a position that is not displayed. Success with an x below 20 means the
  // first character stands at the left edge although the cursor is at the far end.
  ASSERT_TRUE(XmTextFieldPosToXY(field_, 0, &x0, &y0));
  EXPECT_GE(x0, 0);
  EXPECT_LT(x0, 20);
  // The end lies beyond the view.
  Position xe = 0, ye = 0;
  // A position out of view may give no coordinates at all or an x beyond the right edge; either is
  // accepted.
  if (XmTextFieldPosToXY(field_, XmTextFieldGetLastPosition(field_), &xe, &ye)) {
    EXPECT_GT(xe, static_cast<Position>(QnGetWidth(field_)));
  }

  ProbeDump d = app_.dump();
  // The value is the full text, not just the part the ten columns show.
  EXPECT_EQ(d.named("field")->get("value"), long_text);
  QnSetString(label_, "A label");
  EXPECT_EQ(app_.dump().named("label")->get("label"), "A label");
}

// A text set only when it changed leaves each widget as a set of the text
// leaves it (the text, the insertion point at its start, nothing selected,
// the start in view) whatever the widget showed before; one that already
// showed the text so is not touched (no request reaches the display), and
// one whose value-changed callback listens is set all the same.
TEST_F(Toolbox, ATextSetOnlyWhenChangedEndsAsASetOfIt)
{
  const std::string line = "a text far longer than the ten columns of the field";
  std::string lines;
  for (int i = 0; i < 12; i++)
    lines += "line " + std::to_string(i) + "\n";
  // Uses Motif's own setters, so neither the starting state nor the fresh widget compared at the
  // end depends on the function under test.
  auto set = [](Widget w, const std::string &t) {
    if (XmIsTextField(w))
      XmTextFieldSetString(w, const_cast<char *>(t.c_str()));
    else
      XmTextSetString(w, const_cast<char *>(t.c_str()));
  };
  struct Row {
    const char *name;
    bool field;
    const char *before; // nullptr: the same text as set after
    // A plain function pointer is enough, since these lambdas capture nothing; it brings the
    // widget into the state that has to be undone.
    void (*prepare)(Widget w);
    bool untouched, listened;
  } rows[] = {
      {"field as set", true, nullptr, [](Widget) {}, true, false},
      {"field, insertion at the end", true, nullptr,
       [](Widget w) { XmTextFieldSetInsertionPosition(w, XmTextFieldGetLastPosition(w)); }, false, false},
      {"field, a selection", true, nullptr, [](Widget w) { XmTextFieldSetSelection(w, 2, 6, CurrentTime); }, false,
       false},
      {"field, scrolled to its end", true, nullptr,
       [](Widget w) { XmTextFieldShowPosition(w, XmTextFieldGetLastPosition(w)); }, false, false},
      {"field, another text", true, "another", [](Widget) {}, false, false},
      {"field, a listener", true, nullptr, [](Widget) {}, false, true},
      {"text as set", false, nullptr, [](Widget) {}, true, false},
      {"text, insertion further on", false, nullptr, [](Widget w) { XmTextSetInsertionPosition(w, 20); }, false,
       false},
      {"text, a selection", false, nullptr, [](Widget w) { XmTextSetSelection(w, 3, 30, CurrentTime); }, false,
       false},
      {"text, scrolled down", false, nullptr, [](Widget w) { XmTextSetTopCharacter(w, 21); }, false, false},
      {"text, another text", false, "another\ntext\n", [](Widget) {}, false, false},
      {"text, a listener", false, nullptr, [](Widget) {}, false, true},
  };
  // Static, because a callback that captures can't be handed to Xt, and the lambda below can use a
  // static without capturing it.
  static int heard = 0;
  auto count = [](Widget, XtPointer, XtPointer) { heard++; };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    Widget w = r.field ? field_ : text_;
    const std::string text = r.field ? line : lines;
    set(w, r.before != nullptr ? r.before : text);
    r.prepare(w);
    if (r.listened)
      XtAddCallback(w, XmNvalueChangedCallback, count, nullptr);
    // Earlier rows may have counted. The callback is added after the text and the state are set
    // up, so just the call under test can raise it.
    heard = 0;
    // Work left over from setting up the widget must be done before the request number is read, or
    // it could be taken for work of the call below.
    app_.drain();
    // The number the next request will get. It grows as soon as a request is queued, so an
    // unchanged number proves that none was made, without asking the server.
    const unsigned long sent = NextRequest(XtDisplay(w));
    QnTextSetStringIfChanged(w, text.c_str());
    if (r.untouched) {
      EXPECT_EQ(NextRequest(XtDisplay(w)), sent);
    }
    if (r.listened) {
      // The text is the same as before, yet a listener must hear of it, and exactly once.
      EXPECT_EQ(heard, 1);
      // The widgets are shared by the rows, so the listener must not outlive its own. Removal
      // needs the same function and client data as the addition.
      XtRemoveCallback(w, XmNvalueChangedCallback, count, nullptr);
    }
    app_.drain();
    EXPECT_EQ(text_of(w), text);
    EXPECT_EQ(XmTextGetInsertionPosition(w), 0);
    XmTextPosition left = 0, right = 0;
    // The call may report no selection or an empty one; both mean that nothing is selected.
    if (XmTextGetSelectionPosition(w, &left, &right)) {
      EXPECT_EQ(left, right);
    }
    if (!r.field) {
      EXPECT_EQ(XmTextGetTopCharacter(w), 0);
    }
    // The first character where a fresh set of the text shows it.
    Position x = -1, y = -1;
    ASSERT_TRUE(r.field ? XmTextFieldPosToXY(w, 0, &x, &y) : XmTextPosToXY(w, 0, &x, &y));
    // Same class, columns and rows as the widget under test, so a first character drawn elsewhere
    // can only come from a different scroll position.
    Widget fresh = XtVaCreateManagedWidget("fresh", r.field ? xmTextFieldWidgetClass : xmTextWidgetClass, form_,
                                           XmNeditMode, XmMULTI_LINE_EDIT, XmNcolumns, r.field ? 10 : 30, XmNrows, 4,
                                           XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, bar_, nullptr);
    set(fresh, text);
    app_.drain();
    // Starts at -2 where the other pair starts at -1, so coordinates left unset on both sides
    // can't agree.
    Position fx = -2, fy = -2;
    ASSERT_TRUE(r.field ? XmTextFieldPosToXY(fresh, 0, &fx, &fy) : XmTextPosToXY(fresh, 0, &fx, &fy));
    EXPECT_EQ(x, fx);
    EXPECT_EQ(y, fy);
    // The next row creates its own widget with this name in this place.
    XtDestroyWidget(fresh);
  }
}

TEST_F(Toolbox, FootersChangeOnlyWhereTheWindowHasThem)
{
  Widget right = XtVaCreateManagedWidget("right", xmLabelWidgetClass, form_, XmNbottomAttachment, XmATTACH_FORM,
                                         nullptr);
  QnSetString(right, "before");
  QnSetString(label_, "left before");
  // Each row says what both labels show after the call, including the ones that must keep their
  // text.
  struct Row {
    const char *name;
    window_t *footers;
    const char *left_after;
    const char *right_after;
  };
  // The left footer is the first member and the right one the second. These structures live on the
  // stack and the form gets their addresses.
  window_t only_right{nullptr, right};
  window_t both{label_, right};
  const Row rows[] = {
      {"no window_t", nullptr, "left before", "before"},
      {"a null left footer", &only_right, "left before", "R2"},
      {"both footers", &both, "L3", "R3"},
  };
  // A new number for each row makes a change visible: the texts of row 1 reach nothing, row 2
  // leaves "R2" on the right, and row 3 sets "L3" and "R3".
  int serial = 1;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    QnSetUserData(form_, row.footers);
    // A footer that is missing is passed over in silence: no message on either stream.
    model::Capture err(2);
    model::Capture out(1);
    std::string n = std::to_string(serial++);
    QnSetLeftFooter(form_, ("L" + n).c_str());
    QnSetRightFooter(form_, ("R" + n).c_str());
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "");
    ProbeDump d = app_.dump();
    EXPECT_EQ(d.named("label")->get("label"), row.left_after);
    EXPECT_EQ(d.named("right")->get("label"), row.right_after);
  }
  // The structures end with this function while the form lives on into the teardown, so the
  // pointer is taken back here.
  QnSetUserData(form_, nullptr);
}

TEST_F(Toolbox, ReadScrollBarValuesPutTheBarAtItsMinimum)
{
  // The value starts at 60, away from the minimum, so that the move to 10 shows.
  XtVaSetValues(bar_, XmNminimum, 10, XmNmaximum, 110, XmNvalue, 60, XmNsliderSize, 10, XmNincrement, 2,
                XmNpageIncrement, 5, nullptr);
  int changed = 0;
  // The counter travels as client data, because an Xt callback can't capture it.
  XtAddCallback(bar_, XmNvalueChangedCallback, [](Widget, XtPointer n, XtPointer) { ++*static_cast<int *>(n); },
                &changed);
  int minimum = 0, slider = 0, increment = 0, page = 0;
  QnScrollBarGetValues(bar_, &minimum, &slider, &increment, &page);
  EXPECT_EQ(minimum, 10);
  EXPECT_EQ(slider, 10);
  EXPECT_EQ(increment, 2);
  EXPECT_EQ(page, 5);
  // The values just read include no current value, and the setter takes none. With True the change
  // is also announced to the callback.
  QnScrollBarSetValues(bar_, minimum, slider, increment, page, True);
  int value = -1;
  XtVaGetValues(bar_, XmNvalue, &value, nullptr);
  EXPECT_EQ(value, 10);
  EXPECT_EQ(changed, 1);
}

// A new title reaches the window's name; the title the shell has already
// sends the display nothing.
TEST_F(Toolbox, ATitleIsSetOnlyWhenItChanges)
{
  // Reads the name from the server, so the application's requests have to be drained before this
  // is called.
  const auto window_name = [&] {
    char *name = nullptr;
    XFetchName(x_.x(), XtWindow(shell_), &name);
    std::string s = name != nullptr ? name : "(none)";
    if (name != nullptr)
      XFree(name);
    return s;
  };
  QnSetTitle(shell_, "File Attachments for Issue I..1-1");
  app_.drain();
  EXPECT_EQ(window_name(), "File Attachments for Issue I..1-1");

  const unsigned long sent = NextRequest(app_.d());
  // At another address than the first text, so the match has to come from the characters and not
  // from the pointer.
  const std::string same = "File Attachments for Issue I..1-1"; // another copy of the text
  QnSetTitle(shell_, same.c_str());
  EXPECT_EQ(NextRequest(app_.d()), sent);

  QnSetTitle(shell_, "File Attachments for Issue I..1-2");
  app_.drain();
  EXPECT_EQ(window_name(), "File Attachments for Issue I..1-2");
  QnSetTitle(shell_, nullptr);
  app_.drain();
  // A null title leaves an empty name; "(none)" would mean that the window has no name at all.
  EXPECT_EQ(window_name(), "");
}

TEST_F(Toolbox, ASecondIconKeepsTheShellsIconWindow)
{
  Display *d = app_.d();
  Window root = DefaultRootWindow(d);
  Pixmap first = XCreatePixmap(d, root, 16, 16, DefaultDepth(d, DefaultScreen(d)));
  Pixmap second = XCreatePixmap(d, root, 32, 32, DefaultDepth(d, DefaultScreen(d)));
  // The first call creates the icon window. The second, with a pixmap of another size, must reuse
  // it, as the unchanged window id shows.
  QnCreateIconWindow(shell_, first);
  Window icon = 0;
  XtVaGetValues(shell_, XmNiconWindow, &icon, nullptr);
  ASSERT_NE(icon, 0u);
  QnCreateIconWindow(shell_, second);
  Window again = 0;
  XtVaGetValues(shell_, XmNiconWindow, &again, nullptr);
  EXPECT_EQ(again, icon);
  app_.drain();
  // The window manager is told of that window.
  XWMHints *hints = XGetWMHints(x_.x(), XtWindow(shell_));
  ASSERT_NE(hints, nullptr);
  // The icon_window member means something only while this flag is set, so the flag is checked
  // first.
  EXPECT_TRUE(hints->flags & IconWindowHint);
  EXPECT_EQ(hints->icon_window, icon);
  XFree(hints);

  {
    SCOPED_TRACE("a pixmap without geometry: the icon pixmap instead");
    // A shell of its own, since shell_ already has an icon window that would hide the result.
    Widget other = app_.shell("other");
    XtVaCreateManagedWidget("l", xmLabelWidgetClass, other, nullptr);
    ASSERT_TRUE(app_.show(other));
    model::Capture err(2);
    // An id far from the ones just created, for which the server can give no geometry.
    QnCreateIconWindow(other, first + 100000);
    EXPECT_EQ(err.text(), "QnCreateIconWindow() - Unable to get geometry.\n");
    // Starts at 1, so the 0 expected below must have been read from the shell.
    Window none = 1;
    XtVaGetValues(other, XmNiconWindow, &none, nullptr);
    EXPECT_EQ(none, 0u);
  }
}

TEST_F(Toolbox, LoadFileGivesExactlyTheFilesBytes)
{
  std::string content;
  // Stops with the first line that brings the text to 20000 characters, so the file spans many
  // lines; the ending without a line break shows whether one gets added.
  for (int i = 0; content.size() < 20000; i++)
    content += "line " + std::to_string(i) + " of the file\n";
  content += "no newline at the end";
  qntest::write_file(dir_.file("big"), content);
  qntest::write_file(dir_.file("empty"), "");
  struct Row {
    const char *name;
    std::string file;
    std::string text;
    std::string message;
  };
  const Row rows[] = {
      {"n bytes", dir_.file("big"), content, ""},
      {"an empty file", dir_.file("empty"), "", ""},
      {"a missing file", dir_.file("missing"), "", "Unable to open text " + dir_.file("missing") + " \n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Old text in the widget for each row: an empty or a missing file must clear it too.
    XmTextSetString(text_, const_cast<char *>("old text"));
    model::Capture err(2);
    load_file(text_, row.file.c_str(), QN_MODE_LOCAL);
    EXPECT_EQ(err.text(), row.message);
    // The text is plain ASCII, so the number of characters equals the number of bytes in the file.
    EXPECT_EQ(XmTextGetLastPosition(text_), static_cast<XmTextPosition>(row.text.size()));
    // EXPECT_TRUE instead of EXPECT_EQ keeps a failure from printing two texts of 20000
    // characters.
    EXPECT_TRUE(text_of(text_) == row.text);
  }
  QnTextLoadFile(field_, dir_.file("empty").c_str());
  EXPECT_EQ(text_of(field_), "");

  {
    SCOPED_TRACE("insert_file puts the bytes at a position, the cursor behind them");
    qntest::write_file(dir_.file("part"), "XY");
    XmTextSetString(text_, const_cast<char *>("abc"));
    // Position 1 lies behind the "a". Two characters go in there, so the cursor ends at 1 + 2 = 3.
    insert_file(text_, 1, dir_.file("part").c_str());
    EXPECT_EQ(text_of(text_), "aXYbc");
    EXPECT_EQ(XmTextGetInsertionPosition(text_), 3);
    model::Capture out(1);
    // Unlike load_file(), this reports the missing file on standard output and leaves the text as
    // it was.
    insert_file(text_, 0, dir_.file("missing").c_str());
    EXPECT_EQ(out.text(), "Unable to open text " + dir_.file("missing") + " \n");
    EXPECT_EQ(text_of(text_), "aXYbc");
  }
}

TEST_F(Toolbox, PreventCrDropsLineBreaksTypedOrPastedAtTheCursor)
{
  QnPreventCr(text_);
  ProbeDump d = app_.dump();
  // The click gives the text the keyboard focus, which the typed keys need to arrive there.
  x_.click(d.named("text")->center());
  x_.type("x\ny");
  // Keys reach the application as events, so the loop has to run until they have been handled.
  ASSERT_TRUE(app_.pump([&] { return text_of(text_) == "xy"; })) << text_of(text_);

  // A second text owns the primary selection "a\nb"; a middle click pastes
  // it into the filtered one.
  Widget source = XtVaCreateManagedWidget("source", xmTextWidgetClass, form_, XmNeditMode, XmMULTI_LINE_EDIT,
                                          XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, bar_, nullptr);
  XmTextSetString(source, const_cast<char *>("a\nb"));
  ASSERT_TRUE(app_.pump([&] { return app_.viewable(source); }));
  struct Row {
    const char *name;
    const char *before;
    XmTextPosition cursor;
    XmTextPosition paste_at;
    const char *after;
  };
  // The filter goes by where the text enters. In the second row the cursor is at 3 and the paste
  // lands at 0, so the line break stays.
  const Row rows[] = {
      {"at the cursor: joined", "", 0, 0, "ab"},
      {"before the cursor: the break passes", "xyz", 3, 0, "a\nbxyz"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    XmTextSetString(text_, const_cast<char *>(row.before));
    XmTextSetInsertionPosition(text_, row.cursor);
    // Claims the selection with the time of the last event handled, since selection owners should
    // give a real server time and not CurrentTime. The range 0 to 3 covers "a", the break and "b".
    XmTextSetSelection(source, 0, 3, XtLastTimestampProcessed(app_.d()));
    app_.drain();
    Position px = 0, py = 0;
    ASSERT_TRUE(XmTextPosToXY(text_, row.paste_at, &px, &py));
    d = app_.dump();
    const ProbeWidget *t = d.named("text");
    // The coordinates from Motif are relative to the widget, so the widget's own place is added.
    // Their y is the baseline of the line, and three pixels up lies within the characters.
    x_.click(qntest::Point{static_cast<int>(t->num("x") + px), static_cast<int>(t->num("y") + py - 3)}, 2);
    // A paste is a request to the selection's owner, answered through later events. In the second
    // row the wait ends as soon as the text is no longer "xyz".
    ASSERT_TRUE(app_.pump([&] { return text_of(text_) != row.before; })) << text_of(text_);
    EXPECT_EQ(text_of(text_), row.after);
  }
}

// WM_STATE of a client window: 1 normal, 3 iconic, -1 none.
long wm_state(Display *d, Window w)
{
  Atom state = XInternAtom(d, "WM_STATE", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  long out = -1;
  // The property type must be WM_STATE as well; otherwise no items come back and the result stays
  // -1. Xlib delivers 32-bit properties as an array of long, even where a long has 64 bits, hence
  // the cast.
  if (XGetWindowProperty(d, w, state, 0, 2, False, state, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && count > 0)
    out = reinterpret_cast<long *>(data)[0];
  if (data != nullptr)
    XFree(data);
  return out;
}

// The child of the root window that holds w (its window manager frame).
size_t stacking_index(Display *d, Window w)
{
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned int n = 0;
  Window top = w;
  for (;;) {
    if (!XQueryTree(d, top, &root, &parent, &kids, &n))
      return 0;
    // Just the parent matters on the way up, but each query allocates a list of children that the
    // caller has to free.
    if (kids != nullptr)
      XFree(kids);
    if (parent == root)
      break;
    top = parent;
  }
  XQueryTree(d, root, &root, &parent, &kids, &n);
  size_t at = 0;
  for (unsigned int i = 0; i < n; i++)
    if (kids[i] == top)
      at = i;
  XFree(kids);
  return at;
}

TEST_F(Toolbox, ShowItemOpensAnIconifiedWindowAndRaisesIt)
{
  Widget other = app_.shell("other");
  XtVaCreateManagedWidget("l", xmLabelWidgetClass, other, XmNwidth, 300, XmNheight, 300, nullptr);
  ASSERT_TRUE(app_.show(other));
  Display *hx = x_.x();
  // The window manager must have taken the window over first, because iconifying is a request that
  // it carries out.
  ASSERT_TRUE(qntest::wait_until([&] { return wm_state(hx, XtWindow(shell_)) == NormalState; }, 10000, 10));

  XIconifyWindow(hx, XtWindow(shell_), DefaultScreen(hx));
  XSync(hx, False);
  // Waits for both signs, the state set by the window manager and the window gone from view, since
  // they need not come together.
  ASSERT_TRUE(app_.pump([&] { return wm_state(hx, XtWindow(shell_)) == IconicState && !app_.viewable(shell_); }));

  QnShowItem(shell_);
  ASSERT_TRUE(app_.pump([&] { return wm_state(hx, XtWindow(shell_)) == NormalState && app_.viewable(shell_); }));
  // Opening alone is not enough: the window must also stand above the other shell.
  EXPECT_GT(stacking_index(hx, XtWindow(shell_)), stacking_index(hx, XtWindow(other)));

  {
    SCOPED_TRACE("a window under another is raised");
    QnShowItem(other);
    ASSERT_TRUE(app_.pump([&] {
      return stacking_index(hx, XtWindow(other)) > stacking_index(hx, XtWindow(shell_));
    }));
  }
  {
    SCOPED_TRACE("a dialog shell: its box managed and shown");
    // The call returns the message box, not yet managed; the dialog shell is its parent and is
    // what QnShowItem() gets.
    Widget box = XmCreateMessageDialog(shell_, const_cast<char *>("box"), nullptr, 0);
    EXPECT_FALSE(XtIsManaged(box));
    QnShowItem(XtParent(box));
    // A dialog shell pops up when its child is managed, so the box itself has to be managed for
    // anything to appear.
    EXPECT_TRUE(XtIsManaged(box));
    EXPECT_TRUE(app_.pump([&] { return app_.viewable(box); }));
  }
  {
    SCOPED_TRACE("any other widget is managed");
    // Created without being managed, so the call below has something to change.
    Widget hidden = XtVaCreateWidget("hidden", xmLabelWidgetClass, form_, nullptr);
    QnShowItem(hidden);
    EXPECT_TRUE(XtIsManaged(hidden));
  }
}

} // namespace
