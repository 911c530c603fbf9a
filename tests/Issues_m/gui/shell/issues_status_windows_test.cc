// The Issues program's fallback resources on its status windows, in
// process on a display of the test's own: the progress window's size and
// red Stop.
#include <gtest/gtest.h>

#include <Xm/Xm.h>
#include <Xm/Form.h>

#include <string>

#include "app_resources.h"
#include "progress_window.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"

namespace {

using qntest::GuiDisplay;
using qntest::ProbeDump;
using qntest::ProbeWidget;
using qntest::ToolkitApp;

TEST(IssuesStatusWindows, TheFallbackSizesTheProgressWindowAndColoursItsStop)
{
  GuiDisplay x(GuiDisplay::NoWm);
  ASSERT_TRUE(x.ok()) << x.error();
  ToolkitApp app(x, {}, "Issues", "Issues", Fallback_resources);
  ASSERT_TRUE(app.ok());
  Widget main = app.shell("main");
  XtVaCreateManagedWidget("form", xmFormWidgetClass, main, XmNwidth, 520, XmNheight, 320, nullptr);
  QnInitWinToolbox(main);
  ASSERT_TRUE(app.show(main));

  walker_up();
  ASSERT_TRUE(app.pump([&] { return app.viewable(Walker_p1->shell); }));
  ProbeDump d = app.dump();
  const ProbeWidget *form = d.named("StatusForm");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->num("w"), 275);
  EXPECT_EQ(form->num("h"), 110);
  XColor red{}, exact{};
  ASSERT_NE(XAllocNamedColor(app.d(), DefaultColormap(app.d(), DefaultScreen(app.d())), "red", &red, &exact), 0);
  Pixel stop = 0, count = 0;
  XtVaGetValues(Walker_p1->b_stop, XmNforeground, &stop, nullptr);
  XtVaGetValues(Walker_p1->count, XmNforeground, &count, nullptr);
  EXPECT_EQ(stop, red.pixel);
  EXPECT_NE(count, red.pixel);
  // The Stop button sits in the bottom right corner.
  const ProbeWidget *button = d.at({"StatusForm", "Stop"});
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->num("x") + button->num("w"), form->num("x") + 275 - 10);
  EXPECT_EQ(button->num("y") + button->num("h"), form->num("y") + 110 - 5);
}

} // namespace
