// The message, title, width, icon and resources of qn_notice's window, as
// the probe and the X server show them.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "notice_rig.h"

namespace {

using namespace noticetest;

// Text of n bytes in lines of twelve numbers, each telling where it is.
std::string numbered_text(size_t n)
{
  std::string s;
  for (size_t i = 0; s.size() < n; i++)
    s += "<" + std::to_string(i) + ">" + (i % 12 == 11 ? "\n" : "");
  s.resize(n);
  return s;
}

using NoticeWindow = NoticeRig;

TEST_F(NoticeWindow, TheMessageComesFromTheTextOrTheFile)
{
  const std::string long_text = numbered_text(2000);
  qntest::write_file(dir_.file("long"), long_text);
  qntest::write_file(dir_.file("empty"), "");
  qntest::write_file(dir_.file("short"), "from the file");
  mkdir(dir_.file("directory").c_str(), 0755);
  ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0644), 0);
  {
    // A gigabyte that takes no room: 1,024 bytes of text, then a hole.
    int fd = open(dir_.file("huge").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string head = numbered_text(1500);
    ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(ftruncate(fd, 1LL << 30), 0);
    close(fd);
  }
  struct Row {
    const char *name;
    Args args;
    std::string label;
    std::string align;
    std::string shot = "";
  };
  const std::vector<Row> rows = {
      {"a text", {"-text", "Hello there"}, "Hello there", "begin"},
      {"a centred text", {"-text", "Hello there", "-center"}, "Hello there", "center", "centred"},
      {"-center before the text", {"-center", "-text", "Hi"}, "Hi", "center"},
      {"the file's first 1,024 bytes", {"-file", dir_.file("long")}, long_text.substr(0, 1024), "begin", "file"},
      {"a short file whole", {"-file", dir_.file("short")}, "from the file", "begin"},
      {"the file wins over the text", {"-text", "not this", "-file", dir_.file("short")}, "from the file", "begin"},
      {"a missing file", {"-file", dir_.file("missing")}, "QnMainLabel", "begin"},
      {"an empty file", {"-file", dir_.file("empty"), "-center"}, "QnMainLabel", "center"},
      {"a directory", {"-file", dir_.file("directory")}, "QnMainLabel", "begin"},
      {"a FIFO is not opened", {"-file", dir_.file("fifo")}, "QnMainLabel", "begin"},
      {"a gigabyte file", {"-file", dir_.file("huge")}, numbered_text(1500).substr(0, 1024), "begin"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    ProbeDump d = shown(r.args, r.shot);
    const ProbeWidget *label = d.named("QnMainLabel");
    ASSERT_NE(label, nullptr) << d.text();
    EXPECT_EQ(label->get("label"), r.label);
    EXPECT_EQ(label->get("align"), r.align);
    EXPECT_TRUE(label->viewable());
  }
}

TEST_F(NoticeWindow, TitleAndWidth)
{
  {
    ProbeDump d;
    auto app = start({"-title", "Pick one", "-text", "x"}, &d);
    ASSERT_TRUE(app);
    EXPECT_EQ(x_.wait_for_title("Pick one"), window_of(shell_of(d)));
    char *name = nullptr;
    ASSERT_TRUE(XFetchName(x_.x(), window_of(shell_of(d)), &name));
    EXPECT_STREQ(name, "Pick one");
    XFree(name);
    app->stop();
  }
  const long natural = shell_of(shown({"-text", "x"}))->num("w");
  EXPECT_GT(natural, 0);
  EXPECT_NE(natural, 400);
  struct Row {
    const char *width;
    long expected;
  };
  for (const Row &r : {Row{"400", 400}, Row{"151", 151}, Row{"150", natural}, Row{"100", natural},
                       Row{"abc", natural}, Row{"-5", natural}}) {
    SCOPED_TRACE(r.width);
    EXPECT_EQ(shell_of(shown({"-text", "x", "-width", r.width}))->num("w"), r.expected);
  }
}

// Without a window manager the icon window stays as the program made it (mwm
// would scale it to its own icon size); the test maps it itself to read it.
TEST(NoticeIcon, TheIconWindowIs64By64BlackOnWhite)
{
  GuiDisplay x(GuiDisplay::NoWm);
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir("qnnoticeicon");
  GuiApp app(x, {bin("qn_notice"), "-title", "Iconic"}, x.env(), dir.path());
  ASSERT_TRUE(app.start());
  ProbeDump d;
  ASSERT_TRUE(app.wait_for(window_up, &d)) << app.err();
  XWMHints *hints = XGetWMHints(x.x(), window_of(shell_of(d)));
  ASSERT_NE(hints, nullptr);
  ASSERT_TRUE(hints->flags & IconWindowHint);
  const Window icon = hints->icon_window;
  XFree(hints);
  Window root = 0;
  int wx = 0, wy = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  ASSERT_TRUE(XGetGeometry(x.x(), icon, &root, &wx, &wy, &width, &height, &border, &depth));
  EXPECT_EQ(width, 64u);
  EXPECT_EQ(height, 64u);

  XMapRaised(x.x(), icon);
  XSync(x.x(), False);
  ASSERT_TRUE(qntest::wait_until([&] {
    XWindowAttributes a{};
    return XGetWindowAttributes(x.x(), icon, &a) && a.map_state == IsViewable;
  }, 10000));
  XClearWindow(x.x(), icon);
  XSync(x.x(), False);
  const unsigned long black = BlackPixel(x.x(), DefaultScreen(x.x()));
  const unsigned long white = WhitePixel(x.x(), DefaultScreen(x.x()));
  int blacks = 0, whites = 0, others = 0;
  XImage *image = XGetImage(x.x(), icon, 0, 0, 64, 64, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  for (int j = 0; j < 64; j++)
    for (int i = 0; i < 64; i++) {
      unsigned long p = XGetPixel(image, i, j);
      (p == black ? blacks : p == white ? whites : others)++;
    }
  XDestroyImage(image);
  EXPECT_EQ(others, 0);
  EXPECT_GT(blacks, 200);
  EXPECT_GT(whites, blacks);
  const std::string shots = qntest::bin_dir() + "/../Testing/gui-shots";
  std::filesystem::create_directories(shots);
  EXPECT_TRUE(x.save_png(shots + "/qn_notice-icon.png"));
  app.stop();
}

TEST_F(NoticeWindow, TheFallbackWidthOfOkAndTheToolkitsOwnResources)
{
  ProbeDump plain = shown({});
  ASSERT_NE(plain.named("Ok"), nullptr);
  EXPECT_EQ(plain.named("Ok")->num("w"), 85);
  EXPECT_EQ(shown({"-xrm", "*Ok*width: 120"}).named("Ok")->num("w"), 120);
  // Another name's fallback is not Ok's.
  EXPECT_EQ(shown({"-button", "Help", "-button", "Save Setup"}).named("Help")->num("w"), 85);
  // The toolkit's options mixed with the program's stay the toolkit's.
  ProbeDump d = shown({"-xrm", "*Ok*width: 97", "-text", "mixed", "-xrm", "*QnMainLabel.labelString: ignored"});
  ASSERT_NE(d.named("Ok"), nullptr);
  EXPECT_EQ(d.named("Ok")->num("w"), 97);
  EXPECT_EQ(d.named("QnMainLabel")->get("label"), "mixed");
}

} // namespace
