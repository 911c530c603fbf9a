// Drag and drop through the root window, in-process under mwm on a display
// of the test's own: sites of each kind registered and refused, drags from a
// label and from a list driven by XTest, with the states and texts another
// client sees (a watch of the root window's properties) and reads (the drop
// target qn_drop_reader), the pointer's cursor while the button is held,
// and properties another client wrote, of the right kinds and of others.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "drag_drop.h"
#include "model_fixture.h"
#include "root_watch.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"

namespace {

using qntest::PointerImage;
using qntest::GuiDisplay;
using qntest::Point;
using qntest::RootWatch;
using qntest::ToolkitApp;

constexpr int Size = 32;
typedef std::vector<std::vector<bool>> Ink;

// Two cursor pictures: a square at the top left, and diagonal stripes.
bool square(int x, int y)
{
  return x < 12 && y < 12;
}
bool stripes(int x, int y)
{
  return (x + y) % 6 < 2;
}

Ink ink_of(bool (*f)(int, int))
{
  Ink ink(Size, std::vector<bool>(Size, false));
  for (int y = 0; y < Size; y++)
    for (int x = 0; x < Size; x++)
      ink[static_cast<size_t>(y)][static_cast<size_t>(x)] = f(x, y);
  return ink;
}

Ink ink_of(const PointerImage &c)
{
  Ink ink(static_cast<size_t>(c.height), std::vector<bool>(static_cast<size_t>(c.width), false));
  for (int y = 0; y < c.height; y++)
    for (int x = 0; x < c.width; x++)
      ink[static_cast<size_t>(y)][static_cast<size_t>(x)] = c.opaque(x, y);
  return ink;
}

// What the start functions did: how often each ran.
int Label_starts = 0;
int List_starts = 0;

void label_start()
{
  Label_starts++;
  set_dnd_string("/u/one");
  append_dnd_string("|I1\tgrp");
  append_dnd_string("|I2\tgrp");
}

void list_start()
{
  List_starts++;
  set_dnd_string("from the list");
}

std::string taken(char *text)
{
  std::string s = text != nullptr ? text : "(null)";
  free(text);
  return s;
}

// The QN_DND values of the log, in order.
std::vector<long> states(const RootWatch::Log &log)
{
  std::vector<long> out;
  for (const RootWatch::Change &c : log)
    if (c.property == "QN_DND")
      out.push_back(c.deleted || c.numbers.empty() ? 0 : c.numbers[0]);
  return out;
}

// The QN_DND_STR text the log shows when QN_DND became the state for the
// nth time (from 1): the last text written before that change.
std::string text_at(const RootWatch::Log &log, long state, int nth = 1)
{
  std::string text = "(none)";
  int seen = 0;
  for (const RootWatch::Change &c : log) {
    if (c.property == "QN_DND_STR")
      text = c.deleted ? "(deleted)" : c.text;
    else if (!c.numbers.empty() && c.numbers[0] == state && ++seen == nth)
      return text;
  }
  return "(no such state)";
}

class DragDrop : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Label_starts = List_starts = 0;
    ASSERT_TRUE(app_.ok());
    ASSERT_TRUE(watch_.ok());
    shell_ = app_.shell("dnd");
    form_ = XmCreateForm(shell_, const_cast<char *>("form"), nullptr, 0);
    pad_ = XtVaCreateManagedWidget("pad", xmLabelWidgetClass, form_, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
                                   XmATTACH_FORM, XmNwidth, 200, XmNheight, 30, XmNrecomputeSize, False, nullptr);
    label_ = XtVaCreateManagedWidget("site_label", xmLabelWidgetClass, form_, XmNtopAttachment, XmATTACH_WIDGET,
                                     XmNtopWidget, pad_, XmNleftAttachment, XmATTACH_FORM, XmNwidth, 120, XmNheight, 40,
                                     XmNrecomputeSize, False, nullptr);
    button_ = XtVaCreateManagedWidget("site_button", xmPushButtonWidgetClass, form_, XmNtopAttachment,
                                      XmATTACH_WIDGET, XmNtopWidget, pad_, XmNleftAttachment, XmATTACH_WIDGET,
                                      XmNleftWidget, label_, XmNwidth, 120, XmNheight, 40, XmNrecomputeSize, False,
                                      nullptr);
    gadget_ = XtVaCreateManagedWidget("site_gadget", xmLabelGadgetClass, form_, XmNtopAttachment, XmATTACH_WIDGET,
                                      XmNtopWidget, pad_, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, button_,
                                      nullptr);
    XmString items[8];
    for (int i = 0; i < 8; i++)
      items[i] = XmStringCreateLocalized(const_cast<char *>(("row " + std::to_string(i + 1)).c_str()));
    // Clicks of a test come faster than any double click: a click is a
    // click, whatever came before.
    Arg args[5];
    XtSetArg(args[0], XmNitems, items);
    XtSetArg(args[1], XmNitemCount, 8);
    XtSetArg(args[2], XmNvisibleItemCount, 8);
    XtSetArg(args[3], XmNselectionPolicy, XmBROWSE_SELECT);
    XtSetArg(args[4], XmNdoubleClickInterval, 1);
    list_ = XmCreateScrolledList(form_, const_cast<char *>("site_list"), args, 5);
    for (int i = 0; i < 8; i++)
      XmStringFree(items[i]);
    XtVaSetValues(XtParent(list_), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, label_, XmNleftAttachment,
                  XmATTACH_FORM, XmNwidth, 200, nullptr);
    XtManageChild(list_);
    text_ = XtVaCreateManagedWidget("site_text", xmTextWidgetClass, form_, XmNtopAttachment, XmATTACH_WIDGET,
                                    XmNtopWidget, XtParent(list_), XmNleftAttachment, XmATTACH_FORM, nullptr);
    XtManageChild(form_);
    ASSERT_TRUE(app_.show(shell_));
    QnInitWinToolbox(shell_);
    Display *d = app_.d();
    const Window root = DefaultRootWindow(d);
    for (bool (*f)(int, int) : {square, stripes}) {
      std::string bits(static_cast<size_t>(Size / 8 * Size), '\0');
      for (int y = 0; y < Size; y++)
        for (int x = 0; x < Size; x++)
          if (f(x, y))
            bits[static_cast<size_t>(y * Size / 8 + x / 8)] |= static_cast<char>(1 << (x % 8));
      pixmaps_.push_back(XCreatePixmapFromBitmapData(d, root, bits.data(), Size, Size, 1, 0, 1));
    }
    // mwm keeps the clicks on a window without the focus for itself, until
    // it has given it the focus: clicks on the pad until one reaches it.
    int pad_presses = 0;
    XtAddEventHandler(pad_, ButtonPressMask, False, count_press, &pad_presses);
    for (int i = 0; i < 20 && pad_presses == 0; i++) {
      x_.click(center(pad_));
      app_.pump([&] { return pad_presses > 0; }, 500);
    }
    XtRemoveEventHandler(pad_, ButtonPressMask, False, count_press, &pad_presses);
    ASSERT_GT(pad_presses, 0) << "no click reached the window";
  }

  static void count_press(Widget, XtPointer count, XEvent *, Boolean *)
  {
    ++*static_cast<int *>(count);
  }

  // The sites go with their widgets, for the next test of the program.
  void TearDown() override
  {
    if (reader_ != nullptr)
      reader_->stop();
    if (shell_ != nullptr)
      XtDestroyWidget(shell_);
  }

  // The middle of a widget (or a point in it), in root coordinates.
  Point center(Widget w, int dx = 0, int dy = 0)
  {
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
    int x = 0, y = 0;
    Window child = None;
    XTranslateCoordinates(app_.d(), XtWindow(w), DefaultRootWindow(app_.d()), width / 2 + dx, height / 2 + dy, &x,
                          &y, &child);
    return Point{x, y};
  }

  Point row(int pos)
  {
    Position x = 0, y = 0;
    Dimension w = 0, h = 0;
    XmListPosToBounds(list_, pos, &x, &y, &w, &h);
    int rx = 0, ry = 0;
    Window child = None;
    XTranslateCoordinates(app_.d(), XtWindow(list_), DefaultRootWindow(app_.d()), x + w / 4, y + h / 2, &rx, &ry,
                          &child);
    return Point{rx, ry};
  }

  std::vector<int> selected()
  {
    int *pos = nullptr, n = 0;
    std::vector<int> out;
    if (XmListGetSelectedPos(list_, &pos, &n)) {
      out.assign(pos, pos + n);
      XtFree(reinterpret_cast<char *>(pos));
    }
    return out;
  }

  // Everything the program had to send reached the display, and the watch
  // has seen every change until now: a mark of the test's own comes last.
  void settle()
  {
    app_.drain();
    static long mark = 0;
    mark++;
    Display *d = x_.x();
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "QN_TEST_MARK", False), XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&mark), 1);
    XSync(d, False);
    const long want = mark;
    ASSERT_TRUE(watch_.wait_for([&](const RootWatch::Log &l) {
      return !l.empty() && l.back().property == "QN_TEST_MARK" && l.back().numbers == std::vector<long>{want};
    }));
  }

  ::testing::AssertionResult watch_states(const std::vector<long> &want)
  {
    if (app_.pump([&] { return states(watch_.log()) == want; }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "QN_DND went " << ::testing::PrintToString(states(watch_.log()));
  }

  // Pumps until the pointer shows that picture; false after the bound.
  bool cursor_shows(const Ink &ink, PointerImage *seen)
  {
    return app_.pump([&] { return qntest::current_cursor(x_.x(), seen) && ink_of(*seen) == ink; });
  }

  PointerImage cursor_now()
  {
    app_.drain();
    PointerImage c;
    EXPECT_TRUE(qntest::current_cursor(x_.x(), &c));
    return c;
  }

  void start_reader()
  {
    reader_ = std::make_unique<qntest::Process>(std::vector<std::string>{qntest::bin("qn_drop_reader")}, x_.env());
    ASSERT_TRUE(reader_->start());
    ASSERT_TRUE(reader_->wait_for_out("ready\n")) << reader_->err();
  }

  GuiDisplay x_{GuiDisplay::WithWm};
  ToolkitApp app_{x_};
  RootWatch watch_{x_.name(), {"QN_DND", "QN_DND_STR", "QN_TEST_MARK"}};
  std::unique_ptr<qntest::Process> reader_;
  Widget shell_ = nullptr, form_ = nullptr, pad_ = nullptr, label_ = nullptr, button_ = nullptr, gadget_ = nullptr;
  Widget list_ = nullptr, text_ = nullptr;
  std::vector<Pixmap> pixmaps_;
};

TEST_F(DragDrop, SitesAreLabelsAndListsOnceEachAndThirtyTwoAtMost)
{
  EXPECT_EQ(enable_drag_site(label_, label_start, nullptr, pixmaps_[0]), 0);
  EXPECT_EQ(enable_drag_site(button_, label_start, nullptr, pixmaps_[0]), 0);
  EXPECT_EQ(enable_drag_site(list_, list_start, nullptr, pixmaps_[0]), 0);
  struct Refused {
    const char *name;
    Widget w;
    const char *message;
  };
  const Refused refused[] = {
      {"a text widget", text_, "Illegal drag site specified - site_text\n"},
      {"a label gadget", gadget_, "Illegal drag site specified - site_gadget\n"},
      {"the scrolled window of the list", XtParent(list_), "Illegal drag site specified - site_listSW\n"},
  };
  for (const Refused &r : refused) {
    SCOPED_TRACE(r.name);
    model::Capture err(2);
    EXPECT_EQ(enable_drag_site(r.w, label_start, nullptr, pixmaps_[0]), 1);
    EXPECT_EQ(err.text(), r.message);
  }
  {
    SCOPED_TRACE("a site registered again: a debug line");
    set_debug(1);
    model::Capture out(1);
    model::Capture err(2);
    EXPECT_EQ(enable_drag_site(label_, label_start, nullptr, pixmaps_[0]), 1);
    EXPECT_EQ(enable_drag_site(text_, label_start, nullptr, pixmaps_[0]), 1);
    const std::string debug_text = out.text();
    set_debug(0);
    EXPECT_EQ(debug_text, "site_label - Already defined as a drag site.\n");
    EXPECT_EQ(err.text(), "Illegal drag site specified - site_text\n");
  }
  // 29 more fill the table; the 33rd is refused without a word.
  std::vector<Widget> more;
  for (int i = 0; i < 30; i++)
    more.push_back(XtVaCreateWidget(("extra" + std::to_string(i)).c_str(), xmLabelWidgetClass, form_, nullptr));
  for (int i = 0; i < 29; i++)
    EXPECT_EQ(enable_drag_site(more[static_cast<size_t>(i)], label_start, nullptr, pixmaps_[0]), 0) << i;
  {
    model::Capture out(1);
    model::Capture err(2);
    set_debug(1);
    EXPECT_EQ(enable_drag_site(more[29], label_start, nullptr, pixmaps_[0]), 1);
    set_debug(0);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "");
  }
  // A site freed, by disabling it or by its end, makes room.
  disable_drag_site(more[0]);
  EXPECT_EQ(enable_drag_site(more[29], label_start, nullptr, pixmaps_[0]), 0);
  EXPECT_EQ(enable_drag_site(more[0], label_start, nullptr, pixmaps_[0]), 1);
  XtDestroyWidget(more[1]);
  app_.drain();
  EXPECT_EQ(enable_drag_site(more[0], label_start, nullptr, pixmaps_[0]), 0);
  {
    model::Capture err(2);
    disable_drag_site(text_);
    EXPECT_EQ(err.text(), "disable_drag_site() - site_text not registered.\n");
  }
  // Nothing of this touched the display's properties.
  settle();
  EXPECT_TRUE(watch_.of("QN_DND").empty());
  EXPECT_TRUE(watch_.of("QN_DND_STR").empty());
  EXPECT_EQ(drag_in_progress(), 0);
}

TEST_F(DragDrop, ALabelDragGoesStartedDroppedClearedAndTheTargetReadsItsText)
{
  ASSERT_EQ(enable_drag_site(label_, label_start, nullptr, pixmaps_[0]), 0);
  // The second registration's picture serves every site.
  ASSERT_EQ(enable_drag_site(button_, label_start, nullptr, pixmaps_[1]), 0);
  start_reader();
  const Ink second = ink_of(stripes);

  struct Case {
    const char *name;
    Widget site;
    int button;
  };
  const Case cases[] = {
      {"button 1 on the label", label_, 1},
      {"button 2 on the label", label_, 2},
      {"button 1 on the push button", button_, 1},
  };
  int drags = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    x_.move(center(c.site));
    const PointerImage before = cursor_now();
    watch_.clear();
    x_.button(c.button, true);
    ASSERT_TRUE(watch_states({Dnd_started})) << c.name;
    EXPECT_EQ(drag_in_progress(), 1);
    EXPECT_EQ(Label_starts, ++drags);
    PointerImage during;
    EXPECT_TRUE(cursor_shows(second, &during));
    EXPECT_EQ(during.width, Size);
    EXPECT_EQ(during.xhot, 0);
    EXPECT_EQ(during.yhot, 0);
    // The cursor stays with the pointer across the screen while the
    // button is held.
    x_.move(Point{5, 5});
    EXPECT_TRUE(cursor_shows(second, &during));
    x_.move(center(c.site));
    x_.button(c.button, false);
    ASSERT_TRUE(watch_states({Dnd_started, Dnd_dropped, Dnd_cleared}));
    EXPECT_EQ(drag_in_progress(), 0);
    settle();
    const RootWatch::Log log = watch_.log();
    EXPECT_EQ(text_at(log, Dnd_dropped), "/u/one|I1\tgrp|I2\tgrp");
    RootWatch::Log dnd = watch_.of("QN_DND");
    ASSERT_EQ(dnd.size(), 3u);
    EXPECT_GE(dnd[2].time - dnd[1].time, 100u);
    EXPECT_EQ(dnd[0].type, "INTEGER");
    EXPECT_EQ(dnd[0].format, 32);
    // Emptied with the clear, still a text.
    RootWatch::Log str = watch_.of("QN_DND_STR");
    ASSERT_FALSE(str.empty());
    EXPECT_EQ(str.back().text, "");
    EXPECT_EQ(str.back().type, "STRING");
    EXPECT_EQ(str.back().format, 8);
    EXPECT_GT(str.back().time, dnd[1].time);
    // The other program read the text at the drop.
    EXPECT_TRUE(reader_->wait_for_out("state 102\ndropped /u/one|I1\tgrp|I2\tgrp\nstate 103\n")) << reader_->out();
    // The site's own cursor is back.
    PointerImage after;
    EXPECT_TRUE(app_.pump([&] { return qntest::current_cursor(x_.x(), &after) && after == before; }));
    EXPECT_NE(ink_of(before), second);
    reader_->stop();
    start_reader();
  }
  EXPECT_EQ(taken(get_dnd_string(shell_)), "");
  EXPECT_EQ(get_dnd_data(shell_), Dnd_cleared);
}

TEST_F(DragDrop, ADragStartedWithinTheLastDropsClearKeepsItsText)
{
  int n = 0;
  static int *count = &n;
  ASSERT_EQ(enable_drag_site(label_, [] {
    ++*count;
    set_dnd_string(("drag " + std::to_string(*count)).c_str());
  }, nullptr, pixmaps_[0]), 0);
  x_.move(center(label_));
  x_.button(1, true);
  ASSERT_TRUE(watch_states({Dnd_started}));
  // The release and the next press reach the program together: the second
  // drag starts while the first drop's clear is still due.
  x_.button(1, false);
  x_.button(1, true);
  ASSERT_TRUE(watch_states({Dnd_started, Dnd_dropped, Dnd_cleared, Dnd_started}));
  x_.button(1, false);
  ASSERT_TRUE(watch_states({Dnd_started, Dnd_dropped, Dnd_cleared, Dnd_started, Dnd_dropped, Dnd_cleared}));
  const RootWatch::Log log = watch_.log();
  EXPECT_EQ(text_at(log, Dnd_dropped, 1), "drag 1");
  EXPECT_EQ(text_at(log, Dnd_dropped, 2), "drag 2");
  EXPECT_EQ(n, 2);
}

TEST_F(DragDrop, AListSiteSelectsWithButtonTwoAndStartsOneDragHoweverFarItMoves)
{
  ASSERT_EQ(enable_drag_site(list_, list_start, nullptr, pixmaps_[0]), 0);
  start_reader();
  x_.move(row(3));
  x_.button(2, true);
  const Point at = row(3);
  for (int i = 1; i <= 12; i++) {
    x_.move(Point{at.x + i * 3, at.y + (i % 2)});
    app_.drain();
  }
  ASSERT_TRUE(watch_states({Dnd_started}));
  EXPECT_EQ(selected(), std::vector<int>{3});
  PointerImage during;
  EXPECT_TRUE(cursor_shows(ink_of(square), &during));
  x_.button(2, false);
  ASSERT_TRUE(watch_states({Dnd_started, Dnd_dropped, Dnd_cleared}));
  EXPECT_EQ(List_starts, 1);
  EXPECT_EQ(selected(), std::vector<int>{3});
  EXPECT_TRUE(reader_->wait_for_out("dropped from the list\n")) << reader_->out();

  // Button 1 selects as it always did, and drags nothing.
  watch_.clear();
  x_.click(row(6));
  EXPECT_TRUE(app_.pump([&] { return selected() == std::vector<int>{6}; }));
  x_.move(row(2));
  x_.button(1, true);
  x_.move(row(1));
  x_.button(1, false);
  app_.pump([&] { return selected() == std::vector<int>{1}; });
  EXPECT_EQ(selected(), std::vector<int>{1});
  // Button 2 pressed and let go without a move drops nothing.
  x_.click(row(4), 2);
  settle();
  EXPECT_TRUE(watch_.of("QN_DND").empty());
  EXPECT_EQ(List_starts, 1);
}

TEST_F(DragDrop, ADisabledSiteHasItsOwnTranslationsBackAndMayBeRegisteredAgain)
{
  XtTranslations before = nullptr;
  XtVaGetValues(label_, XtNtranslations, &before, nullptr);
  ASSERT_EQ(enable_drag_site(label_, label_start, nullptr, pixmaps_[0]), 0);
  disable_drag_site(label_);
  XtTranslations after = nullptr;
  XtVaGetValues(label_, XtNtranslations, &after, nullptr);
  EXPECT_EQ(after, before);
  // A press on it starts nothing.
  x_.click(center(label_));
  settle();
  EXPECT_TRUE(watch_.of("QN_DND").empty());
  EXPECT_EQ(Label_starts, 0);
  // Registered again, it drags.
  ASSERT_EQ(enable_drag_site(label_, label_start, nullptr, pixmaps_[0]), 0);
  x_.click(center(label_));
  EXPECT_TRUE(watch_states({Dnd_started, Dnd_dropped, Dnd_cleared}));
  EXPECT_EQ(Label_starts, 1);

  // Disabled while its drag is held: the drag ends without a drop.
  watch_.clear();
  x_.move(center(label_));
  x_.button(1, true);
  ASSERT_TRUE(watch_states({Dnd_started}));
  disable_drag_site(label_);
  EXPECT_EQ(drag_in_progress(), 0);
  x_.button(1, false);
  EXPECT_TRUE(watch_states({Dnd_started, Dnd_cleared}));
  settle();
  EXPECT_EQ(states(watch_.log()), (std::vector<long>{Dnd_started, Dnd_cleared}));
}

TEST_F(DragDrop, APictureThatCannotBeACursorLeavesThePointerAlone)
{
  // A picture as deep as the screen, and none at all: the drags go on
  // with the site's own cursor.
  Display *d = app_.d();
  const Pixmap deep = XCreatePixmap(d, DefaultRootWindow(d), Size, Size,
                                    static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))));
  bool registered = false;
  for (Pixmap p : {deep, static_cast<Pixmap>(None)}) {
    SCOPED_TRACE(p == None ? "no picture" : "a picture of the screen's depth");
    if (registered)
      disable_drag_site(label_);
    ASSERT_EQ(enable_drag_site(label_, label_start, nullptr, p), 0);
    registered = true;
    x_.move(center(label_));
    const PointerImage before = cursor_now();
    watch_.clear();
    x_.button(1, true);
    ASSERT_TRUE(watch_states({Dnd_started}));
    EXPECT_EQ(cursor_now(), before);
    x_.button(1, false);
    ASSERT_TRUE(watch_states({Dnd_started, Dnd_dropped, Dnd_cleared}));
  }
  XFreePixmap(d, deep);
}

TEST_F(DragDrop, ADragWhosePropertiesAnotherClientDeletesStillDropsAndClears)
{
  ASSERT_EQ(enable_drag_site(label_, label_start, nullptr, pixmaps_[0]), 0);
  Display *d = x_.x();
  x_.move(center(label_));
  x_.button(1, true);
  ASSERT_TRUE(watch_states({Dnd_started}));
  settle();
  XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "QN_DND", False));
  XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "QN_DND_STR", False));
  XSync(d, False);
  ASSERT_TRUE(watch_states({Dnd_started, 0}));
  x_.button(1, false);
  ASSERT_TRUE(watch_states({Dnd_started, 0, Dnd_dropped, Dnd_cleared}));
  EXPECT_EQ(get_dnd_data(shell_), Dnd_cleared);
  EXPECT_EQ(taken(get_dnd_string(shell_)), "");
}

TEST_F(DragDrop, PropertiesOfAnotherClientAreReadOnlyWhenOfTheirOwnKind)
{
  Display *d = x_.x();
  const Window root = DefaultRootWindow(d);
  const Atom state = XInternAtom(d, "QN_DND", False);
  const Atom text = XInternAtom(d, "QN_DND_STR", False);
  // No drag ever on this display.
  EXPECT_EQ(get_dnd_data(shell_), 0);
  EXPECT_EQ(get_dnd_string(shell_), nullptr);

  long v = Dnd_dropped;
  XChangeProperty(d, root, state, XA_INTEGER, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&v), 1);
  const std::string dropped = "/univ|I-1\tgrp|I-2\tgrp";
  XChangeProperty(d, root, text, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(dropped.data()), static_cast<int>(dropped.size()));
  XSync(d, False);
  EXPECT_EQ(get_dnd_data(shell_), Dnd_dropped);
  EXPECT_EQ(taken(get_dnd_string(shell_)), dropped);

  struct Foreign {
    const char *name;
    bool of_state;
    Atom type;
    int format;
  };
  const Foreign foreign[] = {
      {"QN_DND as a STRING", true, XA_STRING, 8},
      {"QN_DND as a CARDINAL", true, XA_CARDINAL, 32},
      {"QN_DND as 16-bit INTEGERs", true, XA_INTEGER, 16},
      {"QN_DND_STR as an INTEGER", false, XA_INTEGER, 32},
      {"QN_DND_STR as 16-bit STRING units", false, XA_STRING, 16},
      {"QN_DND_STR as UTF8_STRING", false, XInternAtom(d, "UTF8_STRING", False), 8},
  };
  for (const Foreign &f : foreign) {
    SCOPED_TRACE(f.name);
    const long values[2] = {Dnd_dropped, Dnd_dropped};
    const char bytes[8] = {'1', '0', '2', 0, 0, 0, 0, 0};
    const unsigned char *data = f.format == 32 ? reinterpret_cast<const unsigned char *>(values)
                                               : reinterpret_cast<const unsigned char *>(bytes);
    XChangeProperty(d, root, f.of_state ? state : text, f.type, f.format, PropModeReplace, data, f.format == 8 ? 3 : 1);
    XSync(d, False);
    if (f.of_state) {
      EXPECT_EQ(get_dnd_data(shell_), 0);
      XChangeProperty(d, root, state, XA_INTEGER, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&v), 1);
    } else {
      EXPECT_EQ(get_dnd_string(shell_), nullptr);
      // Appending to it replaces it: a value of another kind reads as none.
      append_dnd_string("|tail");
      app_.drain();
      EXPECT_EQ(taken(get_dnd_string(shell_)), "|tail");
      // And a replacement does not care what was there.
      XChangeProperty(d, root, text, f.type, f.format, PropModeReplace, data, 1);
      XSync(d, False);
      set_dnd_string("fresh");
      EXPECT_EQ(taken(get_dnd_string(shell_)), "fresh");
    }
  }
  // Appending to a text adds to it.
  set_dnd_string("head");
  append_dnd_string("|one");
  append_dnd_string("");
  append_dnd_string("|two");
  EXPECT_EQ(taken(get_dnd_string(shell_)), "head|one|two");

  // 100 KB: the first 16,384 characters.
  std::string big;
  for (int i = 0; big.size() < 100 * 1024; i++)
    big += "|I-" + std::to_string(i) + "\tgrp";
  XChangeProperty(d, root, text, XA_STRING, 8, PropModeReplace, reinterpret_cast<const unsigned char *>(big.data()),
                  static_cast<int>(big.size()));
  XSync(d, False);
  EXPECT_EQ(taken(get_dnd_string(shell_)), big.substr(0, Dnd_string_max));
  // Written by this program, a text that long reaches the display whole.
  set_dnd_string(big.c_str());
  append_dnd_string(big.c_str());
  settle();
  RootWatch::Log str = watch_.of("QN_DND_STR");
  ASSERT_FALSE(str.empty());
  EXPECT_EQ(str.back().text, big + big);

  // What the program writes, another client reads.
  set_dnd_data(shell_, 77);
  XSync(app_.d(), False);
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char *got = nullptr;
  ASSERT_EQ(XGetWindowProperty(d, root, state, 0, 8, False, AnyPropertyType, &type, &format, &n, &after, &got),
            Success);
  EXPECT_EQ(type, XA_INTEGER);
  EXPECT_EQ(format, 32);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(reinterpret_cast<long *>(got)[0], 77);
  XFree(got);
  // Gone again: nothing to read.
  XDeleteProperty(d, root, state);
  XDeleteProperty(d, root, text);
  XSync(d, False);
  EXPECT_EQ(get_dnd_data(shell_), 0);
  EXPECT_EQ(get_dnd_string(shell_), nullptr);
}

} // namespace
