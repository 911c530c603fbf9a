// Busy windows on a display of the test's own: the event masks of every
// window of a shell's tree (its pull-down entries too) while busy and after,
// clicks and key presses that a busy window ignores while key releases
// still come, the refusals, and the cursor-only form.
#include <gtest/gtest.h>

#include <Xm/Xm.h>
#include <Xm/CascadeB.h>
#include <Xm/MessageB.h>
#include <Xm/Form.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>

#include <unistd.h>

#include <functional>
#include <map>
#include <type_traits>
#include <string>
#include <vector>

#include "busy_cursor.h"
#include "model_fixture.h"
#include "notices.h"
#include "qn_diag.h"
#include "toolkit_rig.h"

namespace {

using qntest::GuiDisplay;
using qntest::ProbeDump;
using qntest::ToolkitApp;

struct Masks {
  long events;
  long propagate;
  bool operator==(const Masks &o) const { return events == o.events && propagate == o.propagate; }
};

class BusyWindow : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(app_.ok());
    shell_ = app_.shell("busy");
    form_ = XmCreateForm(shell_, const_cast<char *>("form"), nullptr, 0);
    Widget bar = XmCreateMenuBar(form_, const_cast<char *>("MenuBar"), nullptr, 0);
    XtVaSetValues(bar, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                  XmATTACH_FORM, nullptr);
    file_menu_ = XmCreatePulldownMenu(bar, const_cast<char *>("FilePulldown"), nullptr, 0);
    open_ = XtVaCreateManagedWidget("Open", xmPushButtonWidgetClass, file_menu_, nullptr);
    XtAddCallback(open_, XmNactivateCallback, count_cb, &opened_);
    more_menu_ = XmCreatePulldownMenu(file_menu_, const_cast<char *>("MorePulldown"), nullptr, 0);
    XtVaCreateManagedWidget("Deep", xmPushButtonWidgetClass, more_menu_, nullptr);
    XtVaCreateManagedWidget("More", xmCascadeButtonWidgetClass, file_menu_, XmNsubMenuId, more_menu_, nullptr);
    file_ = XtVaCreateManagedWidget("File", xmCascadeButtonWidgetClass, bar, XmNsubMenuId, file_menu_, nullptr);
    XtManageChild(bar);
    field_ = XtVaCreateManagedWidget("field", xmTextFieldWidgetClass, form_, XmNtopAttachment, XmATTACH_WIDGET,
                                     XmNtopWidget, bar, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                     XmATTACH_FORM, nullptr);
    XtAddEventHandler(field_, KeyPressMask | KeyReleaseMask, False, key_seen, this);
    gadget_ = XtVaCreateManagedWidget("gadget", xmPushButtonGadgetClass, form_, XmNtopAttachment, XmATTACH_WIDGET,
                                      XmNtopWidget, field_, XmNleftAttachment, XmATTACH_FORM, nullptr);
    XtManageChild(form_);
    ASSERT_TRUE(app_.show(shell_));
    // The menus get their windows: their entries are part of the tree.
    XtRealizeWidget(XtParent(file_menu_));
    XtRealizeWidget(XtParent(more_menu_));
    app_.drain();
  }

  static void count_cb(Widget, XtPointer count, XtPointer) { ++*static_cast<int *>(count); }
  static void key_seen(Widget, XtPointer self, XEvent *e, Boolean *)
  {
    auto *t = static_cast<BusyWindow *>(self);
    (e->type == KeyPress ? t->presses_ : t->releases_)++;
  }

  // Every window below w, w's own included.
  void windows_below(Window w, std::map<Window, Masks> *out)
  {
    XWindowAttributes a;
    if (!XGetWindowAttributes(app_.d(), w, &a))
      return;
    (*out)[w] = Masks{a.your_event_mask, a.do_not_propagate_mask};
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(app_.d(), w, &root, &parent, &kids, &n))
      return;
    for (unsigned int i = 0; i < n; i++)
      windows_below(kids[i], out);
    if (kids != nullptr)
      XFree(kids);
  }
  // The shell's windows and the windows of its pull-down entries.
  std::map<Window, Masks> tree_masks()
  {
    std::map<Window, Masks> out;
    windows_below(XtWindow(shell_), &out);
    for (Widget menu : {file_menu_, more_menu_}) {
      WidgetList kids = nullptr;
      Cardinal n = 0;
      XtVaGetValues(menu, XmNchildren, &kids, XmNnumChildren, &n, nullptr);
      for (Cardinal i = 0; i < n; i++)
        if (XtIsWidget(kids[i]) && XtIsRealized(kids[i]))
          windows_below(XtWindow(kids[i]), &out);
    }
    return out;
  }

  bool shell_probed_busy()
  {
    ProbeDump d = app_.dump();
    return d.at({"busy"}) != nullptr && d.at({"busy"})->num("busy") == 1;
  }

  GuiDisplay x_{GuiDisplay::NoWm};
  ToolkitApp app_{x_};
  Widget shell_ = nullptr, form_ = nullptr, file_menu_ = nullptr, more_menu_ = nullptr, open_ = nullptr;
  Widget file_ = nullptr, field_ = nullptr, gadget_ = nullptr;
  int opened_ = 0, presses_ = 0, releases_ = 0;
};

TEST_F(BusyWindow, EveryWindowLosesTheInputEventsAndGetsItsOwnMasksBack)
{
  const std::map<Window, Masks> before = tree_masks();
  // The shell, form, bar, File, field and the three entries at least.
  ASSERT_GE(before.size(), 8u);
  EXPECT_FALSE(shell_probed_busy());

  QN_FRAME_BUSY(shell_, 1);
  EXPECT_EQ(is_busy(shell_), 1);
  EXPECT_TRUE(shell_probed_busy());
  std::map<Window, Masks> busy = tree_masks();
  EXPECT_EQ(busy.size(), before.size());
  for (const auto &[win, m] : busy) {
    SCOPED_TRACE(win);
    EXPECT_EQ(m.events & QN_BUSY_EVENTS, 0);
    EXPECT_EQ(m.propagate & QN_BUSY_EVENTS, 0);
    EXPECT_EQ(m.events, before.at(win).events & ~static_cast<long>(QN_BUSY_EVENTS));
  }
  // The entries of the menus behind the cascade buttons are masked.
  EXPECT_EQ(busy.at(XtWindow(open_)).events & ButtonPressMask, 0);
  EXPECT_NE(before.at(XtWindow(open_)).events & ButtonPressMask, 0);

  // Twice busy, once not: not busy, with exactly the masks of before.
  QN_FRAME_BUSY(shell_, 1);
  EXPECT_EQ(tree_masks(), busy);
  QN_FRAME_BUSY(shell_, 0);
  EXPECT_EQ(is_busy(shell_), 0);
  EXPECT_EQ(tree_masks(), before);
  EXPECT_FALSE(shell_probed_busy());
  // Any flag but 1 is "not busy".
  QN_FRAME_BUSY(shell_, 1);
  QN_FRAME_BUSY(shell_, 7);
  EXPECT_EQ(is_busy(shell_), 0);
  EXPECT_EQ(tree_masks(), before);
}

// More windows than one request buffer holds the queries for: every one is
// still masked with its own masks and gets them back.
TEST_F(BusyWindow, AWindowOfThousandsOfButtonsIsMaskedWhole)
{
  Widget big = app_.shell("big");
  Widget column = XtVaCreateManagedWidget("column", xmRowColumnWidgetClass, big, XmNnumColumns, 60, XmNpacking,
                                          XmPACK_COLUMN, nullptr);
  std::vector<Widget> buttons;
  for (int i = 0; i < 3000; i++)
    buttons.push_back(XtVaCreateManagedWidget("b", xmPushButtonWidgetClass, column, nullptr));
  // Every tenth button answers the pointer's motion too: masks differ.
  for (size_t i = 0; i < buttons.size(); i += 10)
    XtAddEventHandler(buttons[i], PointerMotionMask | EnterWindowMask, False, key_seen, this);
  ASSERT_TRUE(app_.show(big));
  std::map<Window, Masks> before;
  windows_below(XtWindow(big), &before);
  ASSERT_GE(before.size(), 3000u);

  QN_FRAME_BUSY(big, 1);
  std::map<Window, Masks> busy;
  windows_below(XtWindow(big), &busy);
  ASSERT_EQ(busy.size(), before.size());
  int masked = 0;
  for (const auto &[win, m] : busy) {
    EXPECT_EQ(m.events, before.at(win).events & ~static_cast<long>(QN_BUSY_EVENTS)) << win;
    EXPECT_EQ(m.propagate, before.at(win).propagate & ~static_cast<long>(QN_BUSY_EVENTS)) << win;
    masked += (before.at(win).events & QN_BUSY_EVENTS) != 0 ? 1 : 0;
  }
  EXPECT_GE(masked, 3000);
  EXPECT_EQ(busy.at(XtWindow(buttons.back())).events & ButtonPressMask, 0);
  EXPECT_EQ(busy.at(XtWindow(buttons[2990])).events & PointerMotionMask, 0);
  EXPECT_NE(busy.at(XtWindow(buttons[2990])).events & EnterWindowMask, 0);

  QN_FRAME_BUSY(big, 0);
  std::map<Window, Masks> after;
  windows_below(XtWindow(big), &after);
  EXPECT_EQ(after, before);
  EXPECT_EQ(is_busy(big), 0);
}

TEST_F(BusyWindow, ABusyWindowIgnoresClicksAndKeyPressesButNotKeyReleases)
{
  // Keys: presses are dropped, releases still come.
  ProbeDump d = app_.dump();
  x_.click(d.named("field")->center());
  app_.drain();
  QN_FRAME_BUSY(shell_, 1);
  x_.key("a");
  ASSERT_TRUE(app_.pump([&] { return releases_ == 1; }));
  EXPECT_EQ(presses_, 0);
  EXPECT_EQ(app_.dump().named("field")->get("value"), "");
  QN_FRAME_BUSY(shell_, 0);
  x_.key("b");
  ASSERT_TRUE(app_.pump([&] { return releases_ == 2; }));
  EXPECT_EQ(presses_, 1);
  EXPECT_EQ(app_.dump().named("field")->get("value"), "b");

  // A click on the entry of a pull-down that was up before the window
  // turned busy.
  x_.click(d.named("File")->center());
  ASSERT_TRUE(app_.pump([&] { return app_.viewable(open_); }));
  d = app_.dump();
  const qntest::Point open_at = d.named("Open")->center();
  QN_FRAME_BUSY(shell_, 1);
  x_.click(open_at);
  app_.drain();
  EXPECT_EQ(opened_, 0);

  // The same click reaches the entry once the window is free (the menu is
  // posted again when the busy click took it down).
  QN_FRAME_BUSY(shell_, 0);
  if (!app_.viewable(open_)) {
    x_.click(d.named("File")->center());
    ASSERT_TRUE(app_.pump([&] { return app_.viewable(open_); }));
  }
  x_.click(open_at);
  EXPECT_TRUE(app_.pump([&] { return opened_ == 1; }));
}

// Several shells at once, the list holding refusals and a shell busy
// already: the others are made busy whole with one wait, each refusal is
// written as for one shell, and freed together every window gets its own
// masks back.
TEST_F(BusyWindow, SeveralShellsAreMadeBusyAndFreedTogether)
{
  Widget other = app_.shell("other");
  Widget column = XtVaCreateManagedWidget("column", xmRowColumnWidgetClass, other, nullptr);
  for (int i = 0; i < 20; i++)
    XtVaCreateManagedWidget("b", xmPushButtonWidgetClass, column, nullptr);
  Widget third = app_.shell("third");
  Widget lone = XtVaCreateManagedWidget("lone", xmPushButtonWidgetClass, third, nullptr);
  XtAddEventHandler(lone, PointerMotionMask, False, key_seen, this);
  ASSERT_TRUE(app_.show(other));
  ASSERT_TRUE(app_.show(third));
  auto all_masks = [&] {
    std::map<Window, Masks> m = tree_masks();
    windows_below(XtWindow(other), &m);
    windows_below(XtWindow(third), &m);
    return m;
  };
  const std::map<Window, Masks> before = all_masks();
  ASSERT_GE(before.size(), 30u);

  QN_FRAME_BUSY(third, 1);
  const Widget shells[] = {shell_, nullptr, other, form_, third, other};
  {
    model::Capture err(2);
    QN_FRAMES_BUSY(shells, 6, 1);
    EXPECT_EQ(err.text(), "QN_FRAME_BUSY() - NULL shell passed.\n"
                          "QN_FRAME_BUSY() - form - Widget must be a shellWidgetClass.\n");
  }
  for (Widget w : {shell_, other, third})
    EXPECT_EQ(is_busy(w), 1) << XtName(w);
  const std::map<Window, Masks> busy = all_masks();
  ASSERT_EQ(busy.size(), before.size());
  for (const auto &[win, m] : busy) {
    SCOPED_TRACE(win);
    EXPECT_EQ(m.events, before.at(win).events & ~static_cast<long>(QN_BUSY_EVENTS));
    EXPECT_EQ(m.propagate, before.at(win).propagate & ~static_cast<long>(QN_BUSY_EVENTS));
  }
  EXPECT_EQ(busy.at(XtWindow(open_)).events & ButtonPressMask, 0);
  EXPECT_EQ(busy.at(XtWindow(lone)).events & PointerMotionMask, 0);

  // Busy again changes nothing; freed together (a shell named twice is
  // freed once, without complaint), all is as before.
  {
    model::Capture quiet(2);
    QN_FRAMES_BUSY(shells, 6, 1);
  }
  EXPECT_EQ(all_masks(), busy);
  {
    model::Capture err(2);
    QN_FRAMES_BUSY(shells, 6, 0);
    EXPECT_EQ(err.text(), "QN_FRAME_BUSY() - NULL shell passed.\n"
                          "QN_FRAME_BUSY() - form - Widget must be a shellWidgetClass.\n");
  }
  for (Widget w : {shell_, other, third})
    EXPECT_EQ(is_busy(w), 0) << XtName(w);
  EXPECT_EQ(all_masks(), before);
  EXPECT_FALSE(shell_probed_busy());
}

// Made busy in two halves, with other work between them: the windows are
// masked as if at once, whether the answers came meanwhile or not yet, and
// freed they get exactly their masks back, a window whose masks the
// program changed itself included. Asking whether a window is busy finishes
// the begun half at once.
TEST_F(BusyWindow, BegunAndFinishedLaterTheWindowsAreMaskedAsIfAtOnce)
{
  // Masks no toolkit call set: more events for the field, a window that
  // keeps pointer motion from its parent.
  XSelectInput(app_.d(), XtWindow(field_), KeyPressMask | KeyReleaseMask | ButtonPressMask | ExposureMask |
                                               FocusChangeMask | PointerMotionMask | PropertyChangeMask);
  XSetWindowAttributes keep{};
  keep.do_not_propagate_mask = PointerMotionMask | ButtonPressMask | KeyReleaseMask;
  XChangeWindowAttributes(app_.d(), XtWindow(form_), CWDontPropagate, &keep);
  XSync(app_.d(), False);
  const std::map<Window, Masks> before = tree_masks();
  ASSERT_EQ(before.at(XtWindow(field_)).events & PropertyChangeMask, PropertyChangeMask);
  ASSERT_EQ(before.at(XtWindow(form_)).propagate, keep.do_not_propagate_mask);
  std::map<Window, Masks> busy_masks;
  for (const auto &[win, m] : before)
    busy_masks[win] = Masks{m.events & ~static_cast<long>(QN_BUSY_EVENTS),
                            m.propagate & ~static_cast<long>(QN_BUSY_EVENTS)};

  struct Row {
    const char *name;
    // What runs between the halves.
    std::function<void()> meanwhile;
    // How the busy half is ended.
    std::function<void()> finish;
  };
  const Row rows[] = {
      {"finished at once", [] {}, [] { QN_FRAMES_BUSY_FINISH(); }},
      {"the answers read by other requests meanwhile",
       [&] {
         XSync(app_.d(), False);
         XWindowAttributes a;
         XGetWindowAttributes(app_.d(), XtWindow(shell_), &a);
       },
       [] { QN_FRAMES_BUSY_FINISH(); }},
      {"the answers waiting unread", [] { usleep(100 * 1000); }, [] { QN_FRAMES_BUSY_FINISH(); }},
      {"finished by asking", [] {}, [&] { EXPECT_EQ(is_busy(shell_), 1); }},
      {"finished by making another shell busy", [] {}, [&] { QN_FRAME_BUSY(shell_, 1); }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    QN_FRAMES_BUSY_BEGIN(&shell_, 1);
    row.meanwhile();
    row.finish();
    EXPECT_EQ(is_busy(shell_), 1);
    EXPECT_EQ(is_busy(field_), 1);
    EXPECT_EQ(tree_masks(), busy_masks);
    // A second begin of a busy shell asks nothing.
    QN_FRAMES_BUSY_BEGIN(&shell_, 1);
    QN_FRAMES_BUSY_FINISH();
    EXPECT_EQ(tree_masks(), busy_masks);
    QN_FRAME_BUSY(shell_, 0);
    EXPECT_EQ(is_busy(shell_), 0);
    EXPECT_EQ(tree_masks(), before);
  }

  // Freed before it was finished: finished, then freed.
  QN_FRAMES_BUSY_BEGIN(&shell_, 1);
  QN_FRAME_BUSY(shell_, 0);
  EXPECT_EQ(is_busy(shell_), 0);
  EXPECT_EQ(tree_masks(), before);

  // The refusals are those of one shell made busy at once.
  model::Capture err(2);
  const Widget odd[] = {nullptr, form_};
  QN_FRAMES_BUSY_BEGIN(odd, 2);
  QN_FRAMES_BUSY_FINISH();
  EXPECT_EQ(err.text(), "QN_FRAME_BUSY() - NULL shell passed.\n"
                        "QN_FRAME_BUSY() - form - Widget must be a shellWidgetClass.\n");
  EXPECT_EQ(tree_masks(), before);
}

// A notice put up between the halves finds the windows masked already.
TEST_F(BusyWindow, ANoticeShownBeforeTheBusyHalfIsFinishedFindsTheWindowsMasked)
{
  const std::map<Window, Masks> before = tree_masks();
  using Self = std::remove_pointer_t<decltype(this)>;
  struct Seen {
    Self *t;
    std::map<Window, Masks> masks;
    bool answered = false;
  } seen{this, {}};
  XtAppAddTimeOut(app_.ctx(), 200, [](XtPointer data, XtIntervalId *) {
    auto *s = static_cast<Seen *>(data);
    s->masks = s->t->tree_masks();
    Widget dialog = XtNameToWidget(s->t->shell_, "*Notice");
    if (dialog != nullptr) {
      XtCallCallbacks(XmMessageBoxGetChild(dialog, XmDIALOG_OK_BUTTON), XmNactivateCallback, nullptr);
      s->answered = true;
    }
  }, &seen);
  QN_FRAMES_BUSY_BEGIN(&shell_, 1);
  notice(shell_, "busy meanwhile");
  ASSERT_TRUE(seen.answered);
  ASSERT_EQ(seen.masks.size(), before.size());
  for (const auto &[win, m] : before) {
    SCOPED_TRACE(win);
    EXPECT_EQ(seen.masks.at(win).events, m.events & ~static_cast<long>(QN_BUSY_EVENTS));
  }
  QN_FRAME_BUSY(shell_, 0);
  EXPECT_EQ(tree_masks(), before);
}

TEST_F(BusyWindow, TheCursorAloneMasksNothing)
{
  const std::map<Window, Masks> before = tree_masks();
  QN_CURSOR_BUSY(shell_, 1);
  EXPECT_EQ(tree_masks(), before);
  EXPECT_EQ(is_busy(shell_), 0);
  // Keys go where a click put the keyboard focus.
  x_.click(app_.dump().named("field")->center());
  x_.key("c");
  ASSERT_TRUE(app_.pump([&] { return releases_ == 1; }));
  EXPECT_EQ(presses_, 1);
  QN_CURSOR_BUSY(shell_, 0);
  QN_CURSOR_BUSY(nullptr, 1);
  EXPECT_EQ(tree_masks(), before);
}

TEST_F(BusyWindow, WhatCannotBeMadeBusyIsRefusedOrIgnored)
{
  const std::map<Window, Masks> before = tree_masks();
  struct Row {
    const char *name;
    Widget w;
    std::string message;
  };
  const Row rows[] = {
      {"no widget", nullptr, "QN_FRAME_BUSY() - NULL shell passed.\n"},
      {"a gadget", gadget_, "Non-shell passed to QN_FRAME_BUSY()\n"},
      {"a widget that is no shell", form_, "QN_FRAME_BUSY() - form - Widget must be a shellWidgetClass.\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    for (int flag : {1, 0}) {
      model::Capture err(2);
      QN_FRAME_BUSY(row.w, flag);
      EXPECT_EQ(err.text(), row.message);
    }
    EXPECT_EQ(is_busy(row.w), 0);
  }
  EXPECT_EQ(tree_masks(), before);

  {
    SCOPED_TRACE("a shell without a window yet");
    Widget later = app_.shell("later");
    XtVaCreateManagedWidget("button", xmPushButtonWidgetClass, later, nullptr);
    set_debug(1);
    model::Capture out(1);
    QN_FRAME_BUSY(later, 1);
    std::string text = out.text();
    set_debug(0);
    EXPECT_NE(text.find("Trying to make 'later' busy before it has a window.\nIgnoring request.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(is_busy(later), 0);
    ASSERT_TRUE(app_.show(later));
    model::Capture quiet(2);
    QN_FRAME_BUSY(later, 0);
    EXPECT_EQ(quiet.text(), "");
  }

  {
    SCOPED_TRACE("a window made inside a busy shell is not masked; freeing the shell names it");
    QN_FRAME_BUSY(shell_, 1);
    Widget late = XtVaCreateManagedWidget("late", xmPushButtonWidgetClass, form_, XmNbottomAttachment,
                                          XmATTACH_FORM, nullptr);
    app_.drain();
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(app_.d(), XtWindow(late), &a));
    EXPECT_NE(a.your_event_mask & ButtonPressMask, 0);
    model::Capture err(2);
    QN_FRAME_BUSY(shell_, 0);
    EXPECT_EQ(err.text(), "remove_busy_node() - late - shell not found\n");
    EXPECT_EQ(is_busy(shell_), 0);
  }
}

} // namespace
