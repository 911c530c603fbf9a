// The start-up window on a display of the test's own: its place, names and
// texts, each status drawn at once although no event loop runs (the probe
// dumped and the screen read by the test itself), and the window manager's
// close under mwm ending the program.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <Xm/Xm.h>
#include <Xm/Protocols.h>

#include <set>
#include <string>

#include "startup_window.h"
#include "toolkit_rig.h"

namespace {

using qntest::GuiDisplay;
using qntest::ProbeDump;
using qntest::ProbeWidget;
using qntest::ToolkitApp;

// The status line's shell in a dump: the one whose title starts it.
const ProbeWidget *startup_shell(const ProbeDump &d)
{
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() == 1 && w.get("title") == "Starting Issues...")
      return &w;
  return nullptr;
}

// The pixels of a widget's area on the screen, read through the harness's
// own connection (what a person sees), as one text.
std::string pixels_of(Display *d, const ProbeWidget *w)
{
  XImage *image = XGetImage(d, DefaultRootWindow(d), static_cast<int>(w->num("x")), static_cast<int>(w->num("y")),
                            static_cast<unsigned>(w->num("w")), static_cast<unsigned>(w->num("h")), AllPlanes,
                            ZPixmap);
  if (image == nullptr)
    return "";
  std::string out;
  for (int y = 0; y < image->height; y++)
    for (int x = 0; x < image->width; x++)
      out += std::to_string(XGetPixel(image, x, y)) + ",";
  XDestroyImage(image);
  return out;
}

// How many distinct pixel values the area holds (1: a blank area).
size_t colours_in(const std::string &pixels)
{
  std::set<std::string> seen;
  size_t at = 0;
  while (at < pixels.size()) {
    size_t end = pixels.find(',', at);
    seen.insert(pixels.substr(at, end - at));
    at = end + 1;
  }
  return seen.size();
}

TEST(StartupWindow, EachStatusShowsAtOnceBeforeTheLoopRuns)
{
  GuiDisplay x(GuiDisplay::NoWm);
  ASSERT_TRUE(x.ok()) << x.error();
  ToolkitApp app(x, {}, "Issues", "Issues");
  ASSERT_TRUE(app.ok());

  // Nothing of the toolkit's loop runs from here to the end of the test.
  // Held where the program holds it.
  Startup_w1 = startup_w1_objects_initialize(app.d(), "Issues", "Issues");
  startup_w1_objects *rec = Startup_w1;
  ASSERT_NE(rec, nullptr);
  ProbeDump d = app.dump();
  const ProbeWidget *shell = startup_shell(d);
  ASSERT_NE(shell, nullptr) << d.text();
  EXPECT_EQ(shell->name(), "Issues");
  EXPECT_TRUE(shell->viewable());
  EXPECT_EQ(shell->num("x"), 400);
  EXPECT_EQ(shell->num("y"), 200);
  EXPECT_EQ(shell->num("w"), 320);
  EXPECT_EQ(shell->num("h"), 145);
  ASSERT_NE(d.at({"Issues", "StartupForm"}), nullptr);
  const ProbeWidget *info = d.at({"StartupForm", "StartupInfo"});
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->get("label"), "Startup in progress...");
  EXPECT_TRUE(info->viewable());
  // Both logos carry their pictures.
  std::vector<const ProbeWidget *> logos = d.all_named("StartupLogo");
  ASSERT_EQ(logos.size(), 2u);
  for (const ProbeWidget *logo : logos)
    EXPECT_TRUE(logo->viewable());
  EXPECT_LT(logos[0]->num("y"), info->num("y"));
  EXPECT_GT(logos[1]->num("y"), info->num("y"));

  // Each status is on the label and drawn on the screen when the call
  // returns.
  std::string before;
  for (const char *status : {"Connecting to server...", "Reading groups...", "Creating interfaces..."}) {
    SCOPED_TRACE(status);
    set_startup_status(rec, status);
    d = app.dump();
    info = d.at({"StartupForm", "StartupInfo"});
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->get("label"), status);
    const std::string now = pixels_of(x.x(), info);
    EXPECT_GT(colours_in(now), 1u) << "the status line is blank on the screen";
    EXPECT_NE(now, before) << "the screen still shows the last status";
    before = now;
  }

  // A null record does nothing.
  set_startup_status(nullptr, "Not shown");
  d = app.dump();
  EXPECT_EQ(d.at({"StartupForm", "StartupInfo"})->get("label"), "Creating interfaces...");
}

// The window manager's close: the program (here a child of the test with a
// connection of its own) ends with status 0.
TEST(StartupWindow, TheWindowManagersCloseEndsTheProgram)
{
  GuiDisplay x(GuiDisplay::WithWm);
  ASSERT_TRUE(x.ok()) << x.error();
  EXPECT_EXIT(
      {
        ToolkitApp app(x, {}, "Issues", "Issues");
        if (!app.ok())
          exit(3);
        Startup_w1 = startup_w1_objects_initialize(app.d(), "Issues", "Issues");
        startup_w1_objects *rec = Startup_w1;
        if (!app.pump([&] { return app.viewable(rec->w1); }))
          exit(4);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = XtWindow(rec->w1);
        e.xclient.message_type = XInternAtom(app.d(), "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(app.d(), "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(app.d(), XtWindow(rec->w1), False, NoEventMask, &e);
        XFlush(app.d());
        app.pump([] { return false; }, 20000);
        exit(5);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
