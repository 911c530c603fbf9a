// The exit notice on a display of the test's own under mwm: its size
// follows its message, a second call reuses the window with the new message
// and callbacks, iconifying it leaves it up, a window raised over it is
// covered again, and its buttons reach the callbacks.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>

#include <string>
#include <utility>
#include <vector>

#include "exit_notice.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"
#include "window_stacking.h"

namespace {

using qntest::GuiDisplay;
using qntest::ProbeDump;
using qntest::ProbeWidget;
using qntest::ToolkitApp;
using qntest::stacking_place;

std::vector<int> Ok_answers;
std::vector<exit_notice_p1_objects *> Cancelled;

void on_ok(int answer)
{
  Ok_answers.push_back(answer);
}

void on_cancel(Widget, exit_notice_p1_objects *record)
{
  Cancelled.push_back(record);
  XtPopdown(record->p1);
}

// The size the message label asks for with the text: a label of the same
// font and margins, made aside (the question box stretches its own).
std::pair<long, long> natural_size(Widget label, const std::string &text)
{
  XmRenderTable table = nullptr;
  Dimension mw = 0, mh = 0, ml = 0, mr = 0, mt = 0, mb = 0, shadow = 0, highlight = 0;
  XtVaGetValues(label, XmNrenderTable, &table, XmNmarginWidth, &mw, XmNmarginHeight, &mh, XmNmarginLeft, &ml,
                XmNmarginRight, &mr, XmNmarginTop, &mt, XmNmarginBottom, &mb, XmNshadowThickness, &shadow,
                XmNhighlightThickness, &highlight, nullptr);
  XmString s = XmStringCreateLtoR(const_cast<char *>(text.c_str()), const_cast<char *>("charset"));
  Dimension w = 0, h = 0;
  XmStringExtent(table, s, &w, &h);
  XmStringFree(s);
  const long frame = 2L * (highlight + shadow);
  return {w + frame + 2L * mw + ml + mr, h + frame + 2L * mh + mt + mb};
}

// Whether a's top-level window is stacked above b's.
bool above(Display *d, Window a, Window b)
{
  const int at_a = stacking_place(d, a), at_b = stacking_place(d, b);
  return at_a >= 0 && at_b >= 0 && at_a > at_b;
}

// The question as the Issues program asks it: the notice is sized for it.
const char Question[] = "\nYou are currently editing an Issue.\nDo you really want to exit?\n";

class ExitNotice : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(x_.ok()) << x_.error();
    ASSERT_TRUE(app_.ok());
    main_ = app_.shell("main");
    XtVaCreateManagedWidget("form", xmFormWidgetClass, main_, XmNwidth, 600, XmNheight, 400, nullptr);
    QnInitWinToolbox(main_);
    ASSERT_TRUE(app_.show(main_));
    Ok_answers.clear();
    Cancelled.clear();
  }

  // The notice's shell, message box and message label in a dump.
  struct Parts {
    const ProbeWidget *shell = nullptr, *box = nullptr, *label = nullptr;
  };
  Parts parts(const ProbeDump &d)
  {
    Parts p;
    for (const ProbeWidget &w : d.widgets())
      if (w.path.size() == 1 && w.get("title") == "Exit?")
        p.shell = &w;
    p.box = d.at({"form", "c1"});
    p.label = d.at({"c1", "Message"});
    return p;
  }
  bool shown()
  {
    ProbeDump d = app_.dump();
    Parts p = parts(d);
    return p.shell != nullptr && p.shell->viewable() && p.box != nullptr && p.box->viewable();
  }
  // Waits until the notice is up and its size has settled.
  Parts settled(ProbeDump *d)
  {
    long last_w = -1, last_h = -1;
    EXPECT_TRUE(app_.pump([&] {
      *d = app_.dump();
      Parts p = parts(*d);
      if (p.shell == nullptr || !p.shell->viewable() || p.label == nullptr)
        return false;
      const bool steady = p.shell->num("w") == last_w && p.shell->num("h") == last_h;
      last_w = p.shell->num("w");
      last_h = p.shell->num("h");
      return steady;
    })) << d->text();
    return parts(*d);
  }

  GuiDisplay x_{GuiDisplay::WithWm};
  ToolkitApp app_{x_, {}, "Issues", "Issues"};
  Widget main_ = nullptr;
};

TEST_F(ExitNotice, SizedToItsMessageAndReusedWithTheNext)
{
  const std::string first = Question;
  show_exit_notice(app_.d(), "Issues", "Issues", on_ok, on_cancel, first.c_str());
  ProbeDump d;
  Parts p = settled(&d);
  ASSERT_NE(p.shell, nullptr);
  EXPECT_EQ(p.shell->name(), "Issues");
  EXPECT_EQ(p.box->get("message"), first);
  Widget label = XmMessageBoxGetChild(Exit_ip->m1, XmDIALOG_MESSAGE_LABEL);
  std::pair<long, long> size = natural_size(label, first);
  EXPECT_EQ(p.shell->num("w"), size.first + 90);
  EXPECT_EQ(p.shell->num("h"), size.second + 85);
  const std::string window = p.shell->get("win");
  const long first_w = p.shell->num("w"), first_h = p.shell->num("h");
  // No Help button.
  const ProbeWidget *help = d.at({"c1", "Help"});
  EXPECT_TRUE(help == nullptr || !help->viewable());

  // Cancel reaches the cancel callback with the record, which pops it down.
  const ProbeWidget *cancel = d.at({"c1", "Cancel"});
  ASSERT_NE(cancel, nullptr);
  x_.click(cancel->center());
  ASSERT_TRUE(app_.pump([&] { return !shown(); }));
  ASSERT_EQ(Cancelled.size(), 1u);
  EXPECT_EQ(Cancelled[0], Exit_ip);
  EXPECT_TRUE(Ok_answers.empty());

  // The second call: the same window with the new text, sized anew.
  const std::string second = "A much longer question than the first one was, on a line of its own\nand one more\n"
                             "and another\nand the last";
  show_exit_notice(app_.d(), "Issues", "Issues", on_ok, on_cancel, second.c_str());
  p = settled(&d);
  ASSERT_NE(p.shell, nullptr);
  EXPECT_EQ(p.shell->get("win"), window);
  EXPECT_EQ(p.box->get("message"), second);
  size = natural_size(label, second);
  EXPECT_EQ(p.shell->num("w"), size.first + 90);
  EXPECT_EQ(p.shell->num("h"), size.second + 85);
  EXPECT_GT(p.shell->num("w"), first_w);
  EXPECT_GT(p.shell->num("h"), first_h);

  // OK calls the OK callback with 1 (which here does not end anything).
  const ProbeWidget *ok = d.at({"c1", "OK"});
  ASSERT_NE(ok, nullptr);
  x_.click(ok->center());
  ASSERT_TRUE(app_.pump([&] { return Ok_answers.size() == 1; }));
  EXPECT_EQ(Ok_answers[0], 1);
  EXPECT_EQ(Cancelled.size(), 1u);
}

TEST_F(ExitNotice, NeitherIconifiedNorBuriedWhileItWaits)
{
  show_exit_notice(app_.d(), "Issues", "Issues", on_ok, on_cancel, Question);
  ProbeDump d;
  Parts p = settled(&d);
  ASSERT_NE(p.shell, nullptr);
  const Window notice = std::stoul(p.shell->get("win"), nullptr, 16);

  // Iconified (as a window manager's iconify button asks): the window
  // manager unmaps it, and it comes back at once.
  int unmaps = 0;
  XtAddEventHandler(Exit_ip->p1, StructureNotifyMask, False,
                    [](Widget, XtPointer count, XEvent *e, Boolean *) {
                      if (e->type == UnmapNotify)
                        ++*static_cast<int *>(count);
                    },
                    &unmaps);
  XIconifyWindow(x_.x(), notice, DefaultScreen(x_.x()));
  XFlush(x_.x());
  EXPECT_TRUE(app_.pump([&] { return unmaps > 0 && shown(); })) << unmaps << "\n" << app_.dump().text();
  app_.pump([] { return false; }, 300);
  EXPECT_TRUE(shown());

  // Another window raised above it: covered (the notice hears of it), then
  // covered again.
  int covered = 0;
  XtAddEventHandler(Exit_ip->p1, VisibilityChangeMask, False,
                    [](Widget, XtPointer count, XEvent *e, Boolean *) {
                      if (e->type == VisibilityNotify && e->xvisibility.state != VisibilityUnobscured)
                        ++*static_cast<int *>(count);
                    },
                    &covered);
  XRaiseWindow(x_.x(), XtWindow(main_));
  XFlush(x_.x());
  EXPECT_TRUE(app_.pump([&] { return covered > 0 && above(x_.x(), notice, XtWindow(main_)); }))
      << covered << " " << above(x_.x(), notice, XtWindow(main_));
  // Still above after things settle.
  app_.pump([] { return false; }, 300);
  EXPECT_TRUE(above(x_.x(), notice, XtWindow(main_)));
  EXPECT_TRUE(shown());

  // Once cancelled it goes for good.
  ProbeDump now = app_.dump();
  const ProbeWidget *cancel = now.at({"c1", "Cancel"});
  ASSERT_NE(cancel, nullptr);
  x_.click(cancel->center());
  ASSERT_TRUE(app_.pump([&] { return !shown(); })) << Cancelled.size() << "\n" << now.text();
  app_.pump([] { return false; }, 300);
  EXPECT_FALSE(shown());
  EXPECT_EQ(Cancelled.size(), 1u);

  // The window manager does iconify a window that does not come back.
  XIconifyWindow(x_.x(), XtWindow(main_), DefaultScreen(x_.x()));
  XFlush(x_.x());
  EXPECT_TRUE(app_.pump([&] { return !app_.viewable(main_); }));
}

// The window manager's close is Cancel's.
TEST_F(ExitNotice, TheWindowManagersCloseCancels)
{
  show_exit_notice(app_.d(), "Issues", "Issues", on_ok, on_cancel, Question);
  ProbeDump d;
  Parts p = settled(&d);
  ASSERT_NE(p.shell, nullptr);
  x_.wm_close(std::stoul(p.shell->get("win"), nullptr, 16));
  ASSERT_TRUE(app_.pump([&] { return !shown(); }));
  ASSERT_EQ(Cancelled.size(), 1u);
  EXPECT_TRUE(Ok_answers.empty());
}

} // namespace
