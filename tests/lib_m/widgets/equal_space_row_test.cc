// The equal-space row on a display of the test's own: where its children
// land for the widths and borders that matter, as the probe reads them;
// that managing a child or a child's new size lays the row out at once; and
// its smallest start.
#include <gtest/gtest.h>

#include <Xm/Xm.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "equal_space_row.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"

namespace {

using qntest::GuiDisplay;
using qntest::ProbeDump;
using qntest::ProbeWidget;
using qntest::ToolkitApp;

struct Child {
  int width;
  int border;
};

class EqualSpaceRow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(app_.ok()); }

  // A shell holding a row of that width with the children; shown.
  Widget row(const std::string &shell_name, int width, const std::vector<Child> &children, int height = 30)
  {
    Widget shell = app_.shell(shell_name.c_str());
    Arg args[2];
    XtSetArg(args[0], XmNwidth, width);
    XtSetArg(args[1], XmNheight, height);
    Widget r = XmCreateEqualSpaceRow(shell, const_cast<char *>("EsRow"), args, 2);
    for (size_t i = 0; i < children.size(); i++) {
      std::string name = "b" + std::to_string(i);
      XtVaCreateManagedWidget(name.c_str(), xmPushButtonWidgetClass, r, XmNrecomputeSize, False, XmNwidth,
                              children[i].width, XmNheight, 20, XmNborderWidth, children[i].border, nullptr);
    }
    XtManageChild(r);
    EXPECT_TRUE(app_.show(shell));
    return r;
  }

  // A shell holding a row 300 wide and 30 high of 60 by 24 gadget buttons
  // with those names, shown (shown says whether it came up).
  struct GadgetRow {
    Widget row = nullptr;
    std::vector<Widget> buttons;
    bool shown = false;
  };
  GadgetRow gadget_row(const char *shell_name, std::initializer_list<const char *> names)
  {
    GadgetRow g;
    Widget shell = app_.shell(shell_name);
    Arg args[2];
    XtSetArg(args[0], XmNwidth, 300);
    XtSetArg(args[1], XmNheight, 30);
    g.row = XmCreateEqualSpaceRow(shell, const_cast<char *>("EsRow"), args, 2);
    for (const char *name : names)
      g.buttons.push_back(XtVaCreateManagedWidget(name, xmPushButtonGadgetClass, g.row, XmNrecomputeSize, False,
                                                  XmNwidth, 60, XmNheight, 24, nullptr));
    XtManageChild(g.row);
    g.shown = app_.show(shell);
    return g;
  }

  // The children's x within the row, from the probe's root coordinates
  // (the probe gives the inside of each border).
  std::vector<int> probed_xs(const std::string &shell_name, size_t count)
  {
    ProbeDump d = app_.dump();
    const ProbeWidget *r = d.at({shell_name, "EsRow"});
    EXPECT_NE(r, nullptr) << d.text();
    if (r == nullptr)
      return {};
    EXPECT_EQ(r->get("class"), "XmEqualSpaceRow");
    std::vector<int> xs;
    for (size_t i = 0; i < count; i++) {
      const ProbeWidget *c = d.at({shell_name, "EsRow", "b" + std::to_string(i)});
      EXPECT_NE(c, nullptr) << d.text();
      if (c == nullptr)
        return {};
      EXPECT_EQ(c->num("y") - r->num("y") - c->num("bw"), 0) << c->path_text();
      xs.push_back(static_cast<int>(c->num("x") - r->num("x") - c->num("bw")));
    }
    return xs;
  }

  GuiDisplay x_{GuiDisplay::NoWm};
  ToolkitApp app_{x_};
};

TEST_F(EqualSpaceRow, ChildrenKeepTheirSizesAndOnlyTheGapsAreEqual)
{
  struct Row {
    const char *name;
    int width;
    std::vector<Child> children;
    std::vector<int> xs;
  };
  const Row rows[] = {
      {"three of 20 in 100", 100, {{20, 0}, {20, 0}, {20, 0}}, {0, 40, 80}},
      {"the truncated pixel stays right of the last", 101, {{20, 0}, {20, 0}, {20, 0}}, {0, 40, 80}},
      {"one child at the left edge, not centred", 100, {{20, 0}}, {0}},
      {"two at both edges", 100, {{20, 0}, {30, 0}}, {0, 70}},
      {"borders count twice", 100, {{18, 1}, {18, 1}, {18, 1}}, {0, 40, 80}},
      {"unequal children, equal gaps", 100, {{10, 0}, {30, 0}, {20, 0}}, {0, 30, 80}},
      {"exactly full: edge to edge", 60, {{20, 0}, {20, 0}, {20, 0}}, {0, 20, 40}},
      {"overfull: packed from 0", 100, {{40, 0}, {40, 0}, {40, 0}}, {0, 40, 80}},
  };
  int serial = 0;
  for (const Row &row_case : rows) {
    SCOPED_TRACE(row_case.name);
    std::string shell_name = "row" + std::to_string(serial++);
    Widget r = row(shell_name, row_case.width, row_case.children);
    EXPECT_EQ(QnGetWidth(r), row_case.width);
    EXPECT_EQ(probed_xs(shell_name, row_case.children.size()), row_case.xs);
    // Sizes are the children's own.
    WidgetList kids = nullptr;
    int n = QnGetKids(r, &kids);
    for (int i = 0; i < n; i++)
      EXPECT_EQ(QnGetWidth(kids[i]), row_case.children[static_cast<size_t>(i)].width);
    XtDestroyWidget(XtParent(r));
  }
}

TEST_F(EqualSpaceRow, ManagingAChildOrResizingOneLaysTheRowOutAtOnce)
{
  Widget r = row("grow", 100, {{20, 0}, {20, 0}});
  Widget hidden = XtVaCreateWidget("b2", xmPushButtonWidgetClass, r, XmNrecomputeSize, False, XmNwidth, 20,
                                   XmNheight, 20, XmNborderWidth, 0, nullptr);
  app_.drain();
  WidgetList kids = nullptr;
  QnGetKids(r, &kids);
  // An unmanaged child neither counts nor moves.
  EXPECT_EQ(QnGetX(kids[0]), 0);
  EXPECT_EQ(QnGetX(kids[1]), 80);

  XtManageChild(hidden);
  // No turn of the event loop in between.
  EXPECT_EQ(QnGetX(kids[0]), 0);
  EXPECT_EQ(QnGetX(kids[1]), 40);
  EXPECT_EQ(QnGetX(hidden), 80);
  app_.drain();
  EXPECT_EQ(probed_xs("grow", 3), (std::vector<int>{0, 40, 80}));

  // A child that grows: the gaps follow its new width.
  XtVaSetValues(kids[1], XmNwidth, 30, nullptr);
  EXPECT_EQ(QnGetWidth(kids[1]), 30);
  EXPECT_EQ(QnGetX(kids[1]), 35);
  EXPECT_EQ(QnGetX(hidden), 80);
  app_.drain();
  EXPECT_EQ(probed_xs("grow", 3), (std::vector<int>{0, 35, 80}));

  // The row resized from outside.
  XtResizeWidget(r, 160, 30, 0);
  EXPECT_EQ(QnGetX(kids[1]), 65);
  EXPECT_EQ(QnGetX(hidden), 140);

  XtUnmanageChild(kids[0]);
  EXPECT_EQ(QnGetX(kids[1]), 0);
  EXPECT_EQ(QnGetX(hidden), 140);
}

// Gadget buttons in a row: a click activates the one under the pointer,
// and the keyboard the one that has the focus.
TEST_F(EqualSpaceRow, GadgetsInTheRowAreActivatedByAClickAndByTheKeyboard)
{
  GadgetRow g = gadget_row("gadgets", {"g0", "g1", "g2"});
  ASSERT_TRUE(g.shown);
  Widget r = g.row;
  Widget shell = XtParent(r);
  const std::vector<Widget> &buttons = g.buttons;
  static std::vector<std::string> activated;
  activated.clear();
  for (Widget b : buttons)
    XtAddCallback(b, XmNactivateCallback, [](Widget w, XtPointer, XtPointer) { activated.push_back(XtName(w)); },
                  nullptr);
  EXPECT_EQ(QnGetX(buttons[1]), 120);
  const auto center = [&](Widget b) {
    Position x = 0, y = 0;
    XtTranslateCoords(r, static_cast<Position>(QnGetX(b) + 30), static_cast<Position>(QnGetY(b) + 12), &x, &y);
    return qntest::Point{x, y};
  };
  x_.click(center(buttons[2]));
  EXPECT_TRUE(app_.pump([] { return activated.size() == 1; })) << activated.size();
  EXPECT_EQ(activated, (std::vector<std::string>{"g2"}));

  XSetInputFocus(app_.d(), XtWindow(shell), RevertToParent, CurrentTime);
  app_.drain();
  XmProcessTraversal(buttons[1], XmTRAVERSE_CURRENT);
  app_.drain();
  x_.key("space");
  EXPECT_TRUE(app_.pump([] { return activated.size() == 2; })) << activated.size();
  EXPECT_EQ(activated, (std::vector<std::string>{"g2", "g1"}));
}

// Gadgets have no windows: the row draws them, when it comes up and
// whenever a part of it is exposed again, and leaves its gaps bare.
TEST_F(EqualSpaceRow, GadgetsInTheRowAreDrawnWhenItIsExposed)
{
  GadgetRow g = gadget_row("drawn", {"Ok", "Cancel", "Help"});
  ASSERT_TRUE(g.shown);
  Widget r = g.row;
  const std::vector<Widget> &buttons = g.buttons;
  app_.drain();
  Pixel background = 0;
  XtVaGetValues(r, XmNbackground, &background, nullptr);
  Display *d = app_.d();
  // The pixels of the row's window other than its background, within the
  // rectangle.
  const auto drawn = [&](int x, int y, int w, int h) {
    XImage *img = XGetImage(d, XtWindow(r), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                            ZPixmap);
    EXPECT_NE(img, nullptr);
    if (img == nullptr)
      return 0;
    int n = 0;
    for (int j = 0; j < h; j++)
      for (int i = 0; i < w; i++)
        n += XGetPixel(img, i, j) != background ? 1 : 0;
    XDestroyImage(img);
    return n;
  };
  const auto check = [&](const char *when) {
    SCOPED_TRACE(when);
    for (Widget b : buttons)
      EXPECT_GT(drawn(QnGetX(b), QnGetY(b), 60, 24), 60) << XtName(b);
    // The gaps, 60 pixels each, between the buttons.
    EXPECT_EQ(drawn(62, 0, 56, 30), 0);
    EXPECT_EQ(drawn(182, 0, 56, 30), 0);
  };
  check("at the map");

  // The whole row painted over with its background, as the server does
  // when another window stops covering it: every gadget comes back.
  XClearArea(d, XtWindow(r), 0, 0, 0, 0, True);
  XSync(d, False);
  ASSERT_EQ(drawn(0, 0, 300, 30), 0);
  app_.drain();
  check("after an exposure");
}

TEST_F(EqualSpaceRow, CreatedWithNoSizeItIsFiveByFive)
{
  Widget shell = app_.shell("small");
  Arg args[2];
  XtSetArg(args[0], XmNwidth, 0);
  XtSetArg(args[1], XmNheight, 0);
  Widget r = XmCreateEqualSpaceRow(shell, const_cast<char *>("EsRow"), args, 2);
  EXPECT_EQ(QnGetWidth(r), 5);
  EXPECT_EQ(QnGetHeight(r), 5);
  EXPECT_FALSE(XtIsManaged(r));
  Widget defaulted = XmCreateEqualSpaceRow(shell, const_cast<char *>("other"), nullptr, 0);
  EXPECT_EQ(QnGetWidth(defaulted), 5);
  EXPECT_EQ(QnGetHeight(defaulted), 5);

  // Empty, it shows at that size.
  XtManageChild(r);
  ASSERT_TRUE(app_.show(shell));
  ProbeDump d = app_.dump();
  const ProbeWidget *probed = d.at({"small", "EsRow"});
  ASSERT_NE(probed, nullptr) << d.text();
  EXPECT_EQ(probed->num("w"), 5);
  EXPECT_EQ(probed->num("h"), 5);
  EXPECT_TRUE(probed->viewable());
}

} // namespace
