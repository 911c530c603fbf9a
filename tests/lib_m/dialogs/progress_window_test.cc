// The progress window on a display of the test's own under mwm: its
// message and count, the count written at once, and Stop clicked for real
// hiding the window and raising the stop flag.
#include <gtest/gtest.h>

#include <Xm/Xm.h>
#include <Xm/Form.h>

#include <string>

#include "gui_client.h"
#include "progress_window.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"
#include "window_pictures.h"

namespace {

using qntest::GuiDisplay;
using qntest::ProbeDump;
using qntest::ProbeWidget;
using qntest::ToolkitApp;

// Whether the label's picture is the bitmap drawn in the label's colours.
bool shows_picture(Widget label, const unsigned char *bits)
{
  Pixmap p = None;
  Pixel fg = 0, bg = 0;
  XtVaGetValues(label, XmNlabelPixmap, &p, XmNforeground, &fg, XmNbackground, &bg, nullptr);
  if (p == None || p == XmUNSPECIFIED_PIXMAP)
    return false;
  XImage *image = XGetImage(XtDisplay(label), p, 0, 0, QN_ICON_SIZE, QN_ICON_SIZE, AllPlanes, ZPixmap);
  if (image == nullptr)
    return false;
  bool same = true;
  for (int y = 0; y < QN_ICON_SIZE && same; y++)
    for (int x = 0; x < QN_ICON_SIZE && same; x++) {
      const bool set = (bits[y * (QN_ICON_SIZE / 8) + x / 8] >> (x % 8)) & 1;
      same = XGetPixel(image, x, y) == (set ? fg : bg);
    }
  XDestroyImage(image);
  return same;
}

class ProgressWindow : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(x_.ok()) << x_.error();
    ASSERT_TRUE(app_.ok());
    main_ = app_.shell("main");
    XtVaCreateManagedWidget("form", xmFormWidgetClass, main_, XmNwidth, 300, XmNheight, 200, nullptr);
    QnInitWinToolbox(main_);
    ASSERT_TRUE(app_.show(main_));
    clear_terminate();
  }

  // The count label's text, read without running the loop.
  std::string count() { return label_of("WalkerCount"); }
  std::string label_of(const std::string &name)
  {
    const ProbeDump d = app_.dump();
    const ProbeWidget *w = d.at({"StatusForm", name});
    return w != nullptr ? w->get("label") : "<none>";
  }
  bool status_shown()
  {
    const ProbeDump d = app_.dump();
    const ProbeWidget *form = d.named("StatusForm");
    return form != nullptr && form->viewable();
  }

  GuiDisplay x_{GuiDisplay::WithWm};
  ToolkitApp app_{x_};
  Widget main_ = nullptr;
};

TEST_F(ProgressWindow, CountsAndStopsOnTheStopButton)
{
  EXPECT_EQ(Walker_p1, nullptr);
  walker_up();
  ASSERT_NE(Walker_p1, nullptr);
  ASSERT_TRUE(app_.pump([&] { return status_shown(); })) << app_.dump().text();
  ProbeDump d = app_.dump();
  const ProbeWidget *shell = d.parent(d.named("StatusForm"));
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(shell->name(), "Status");
  EXPECT_EQ(shell->get("title"), "Status");
  ASSERT_NE(d.at({"StatusForm", "WalkerInfo"}), nullptr);
  ASSERT_NE(d.at({"StatusForm", "WalkerCount"}), nullptr);
  ASSERT_NE(d.at({"StatusForm", "Stop"}), nullptr);
  EXPECT_TRUE(d.at({"StatusForm", "Pilbo"})->viewable());
  // The walker is the default picture.
  EXPECT_TRUE(shows_picture(Walker_p1->l_pilbo, progress_walker_bits()));
  EXPECT_FALSE(shows_picture(Walker_p1->l_pilbo, progress_plain_bits()));
  // Before any range the count is one blank.
  EXPECT_EQ(count(), " ");

  // Each text is there when the call returns.
  walker_msg("Reading issues...");
  EXPECT_EQ(label_of("WalkerInfo"), "Reading issues...");
  walker_guage_range(0, 40);
  walker_guage_value(7);
  EXPECT_EQ(count(), "7 of 40");
  walker_guage_value(40);
  EXPECT_EQ(count(), "40 of 40");
  // A high end of 0 shows one blank, whatever the value.
  walker_guage_range(0, 0);
  walker_guage_value(3);
  EXPECT_EQ(count(), " ");
  walker_guage_range(5, 12);
  walker_guage_value(9);
  EXPECT_EQ(count(), "9 of 12");
  // The range stays until it is set again.
  walker_guage_value(10);
  EXPECT_EQ(count(), "10 of 12");

  // Stop: the window goes and the flag is up.
  app_.drain();
  EXPECT_EQ(terminated(), 0);
  d = app_.dump();
  const ProbeWidget *stop = d.at({"StatusForm", "Stop"});
  ASSERT_NE(stop, nullptr);
  x_.click(stop->center());
  ASSERT_TRUE(app_.pump([&] { return !status_shown() && terminated() == 1; })) << app_.dump().text();
  // The window only raises the flag: the operation clears it.
  EXPECT_EQ(terminated(), 1);
  clear_terminate();

  // The next walker_up shows the same window again, its count kept.
  Widget shell_widget = Walker_p1->shell;
  walker_up();
  ASSERT_TRUE(app_.pump([&] { return status_shown(); }));
  EXPECT_EQ(Walker_p1->shell, shell_widget);
  EXPECT_EQ(count(), "10 of 12");
  EXPECT_EQ(terminated(), 0);

  // walker_down hides it without raising the flag.
  walker_down();
  ASSERT_TRUE(app_.pump([&] { return !status_shown(); }));
  EXPECT_EQ(terminated(), 0);
}

// The window manager's close is Stop's.
TEST_F(ProgressWindow, TheWindowManagersCloseStops)
{
  walker_up();
  ASSERT_TRUE(app_.pump([&] { return status_shown(); }));
  x_.wm_close(XtWindow(Walker_p1->shell));
  ASSERT_TRUE(app_.pump([&] { return !status_shown() && terminated() == 1; })) << app_.dump().text();
}

// Built before anything shows it: a message or a count builds the window,
// hidden.
TEST_F(ProgressWindow, MessagesBeforeTheWindowShows)
{
  walker_guage_range(0, 5);
  walker_guage_value(2);
  walker_msg("Later");
  ASSERT_NE(Walker_p1, nullptr);
  app_.drain();
  EXPECT_FALSE(status_shown());
  walker_up();
  ASSERT_TRUE(app_.pump([&] { return status_shown(); }));
  EXPECT_EQ(count(), "2 of 5");
  EXPECT_EQ(label_of("WalkerInfo"), "Later");
}

// The resource showPilbo false chooses the plain picture.
TEST(ProgressWindowResources, ShowPilboOffShowsThePlainPicture)
{
  GuiDisplay x(GuiDisplay::NoWm);
  ASSERT_TRUE(x.ok()) << x.error();
  ToolkitApp app(x, {"-xrm", "*showPilbo: False"});
  ASSERT_TRUE(app.ok());
  Widget main = app.shell("main");
  XtVaCreateManagedWidget("form", xmFormWidgetClass, main, XmNwidth, 100, XmNheight, 100, nullptr);
  QnInitWinToolbox(main);
  ASSERT_TRUE(app.show(main));
  walker_up();
  ASSERT_TRUE(app.pump([&] { return app.viewable(Walker_p1->shell); }));
  EXPECT_TRUE(shows_picture(Walker_p1->l_pilbo, progress_plain_bits()));
  EXPECT_FALSE(shows_picture(Walker_p1->l_pilbo, progress_walker_bits()));
}

} // namespace
