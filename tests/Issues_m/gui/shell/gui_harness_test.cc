// The GUI harness itself: a check that fails leaves a picture of the screen
// in the build tree and says where; Xvfb, mwm and the program under test end
// with the test, failed or not; its clicks are single clicks or double clicks
// as it says, however fast the program takes them.
#include "issues_gui_rig.h"

#include <X11/Xlib.h>
#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/TextF.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "toolkit_rig.h"

namespace {

using namespace issuesgui;
using qntest::TempDir;

// Run only as a child of the test below, which hands it an environment
// file and a directory for its report.
TEST(GuiHarness, DISABLED_FailsOnPurpose)
{
  const char *dir = getenv("QN_HARNESS_CHILD_DIR");
  if (dir == nullptr)
    GTEST_SKIP() << "run by GuiHarness.AFailedCheckLeavesAPictureAndNoProcessBehind";
  Env env;
  std::istringstream lines(qntest::read_file(std::string(dir) + "/env"));
  for (std::string line; std::getline(lines, line);)
    if (line.find('=') != std::string::npos)
      env.set(line.substr(0, line.find('=')), line.substr(line.find('=') + 1));

  GuiDisplay x(GuiDisplay::WithWm);
  ASSERT_TRUE(x.ok()) << x.error();
  GuiApp app(x, {bin("Issues")}, env, dir);
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.wait_for(main_window_up, nullptr, 60000)) << app.err();
  qntest::write_file(std::string(dir) + "/pids", std::to_string(x.xvfb_pid()) + " " + std::to_string(x.wm_pid()) +
                                                     " " + std::to_string(app.pid()) + "\n");
  ADD_FAILURE() << "failing on purpose";
}

// Run only as a child of the test below: its Xvfb is killed under it.
TEST(GuiHarness, DISABLED_LosesItsServerOnPurpose)
{
  if (getenv("QN_HARNESS_CHILD_DIR") == nullptr)
    GTEST_SKIP() << "run by GuiHarness.AFailureAfterTheDisplayDiedSaysHowItsServerEnded";
  GuiDisplay x(GuiDisplay::NoWm);
  ASSERT_TRUE(x.ok()) << x.error();
  const pid_t xvfb = x.xvfb_pid();
  kill(xvfb, SIGKILL);
  ASSERT_TRUE(qntest::wait_until([xvfb] { return !qntest::pid_alive(xvfb); }, 10000));
  ADD_FAILURE() << "failing on purpose";
}

// Width and height from a PNG's header; false when it is none.
bool png_size(const std::string &path, int *w, int *h)
{
  std::string bytes = qntest::read_file(path);
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
    return false;
  auto be32 = [&](size_t at) {
    return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
           (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
  };
  *w = be32(16);
  *h = be32(20);
  return true;
}

TEST(GuiHarness, AFailedCheckLeavesAPictureAndNoProcessBehind)
{
  qntest::ServerRig rig;
  rig.group("++ISSUES++");
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  TempDir dir("qnharness");
  std::string env_text;
  for (const std::string &entry : issues_env(rig.env, dir.path()).entries())
    env_text += entry + "\n";
  qntest::write_file(dir.file("env"), env_text);

  Env child_env = Env::inherit();
  child_env.set("QN_HARNESS_CHILD_DIR", dir.path());
  qntest::RunResult r =
      qntest::run({"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=GuiHarness.DISABLED_FailsOnPurpose"},
                  child_env, 120000);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("failing on purpose"), std::string::npos) << r.out;

  const std::string mark = "GUI screen at the failure: ";
  size_t at = r.err.find(mark);
  ASSERT_NE(at, std::string::npos) << r.err;
  std::string png = r.err.substr(at + mark.size(), r.err.find('\n', at) - at - mark.size());
  EXPECT_EQ(png.rfind(std::filesystem::weakly_canonical(qntest::bin_dir() + "/../Testing/gui-shots").string() + "/", 0),
            0u)
      << png;
  int w = 0, h = 0;
  EXPECT_TRUE(png_size(png, &w, &h)) << png;
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  unlink(png.c_str());

  std::istringstream pids(qntest::read_file(dir.file("pids")));
  int count = 0;
  for (pid_t pid; pids >> pid; count++)
    EXPECT_TRUE(qntest::wait_until([pid] { return !qntest::pid_alive(pid); }, 5000)) << pid;
  EXPECT_EQ(count, 3);
}

// A display whose server died under the test is reported at the failure,
// and its number (free again, soon another process's) is never signalled.
TEST(GuiHarness, AFailureAfterTheDisplayDiedSaysHowItsServerEnded)
{
  TempDir dir("qnharness");
  Env child_env = Env::inherit();
  child_env.set("QN_HARNESS_CHILD_DIR", dir.path());
  qntest::RunResult r = qntest::run(
      {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=GuiHarness.DISABLED_LosesItsServerOnPurpose"},
      child_env, 60000);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("failing on purpose"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(") was killed by signal 9; its log ends:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Xvfb of display :"), std::string::npos) << r.err;
}

// A key held down longer than a repeat's delay (as a loaded machine may
// hold a test's press and release apart) reaches a program once.
TEST(GuiHarness, AHeldKeyIsNotRepeated)
{
  GuiDisplay x(GuiDisplay::NoWm);
  ASSERT_TRUE(x.ok()) << x.error();
  Display *d = XOpenDisplay(x.name().c_str());
  ASSERT_NE(d, nullptr);
  const ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
  XSelectInput(d, w, KeyPressMask | KeyReleaseMask | ExposureMask);
  XMapWindow(d, w);
  XSync(d, False);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  x.hold_key("1", true);
  usleep(1500 * 1000);
  x.hold_key("1", false);
  XSync(d, False);
  int presses = 0, releases = 0;
  while (XPending(d) > 0) {
    XEvent e;
    XNextEvent(d, &e);
    presses += e.type == KeyPress;
    releases += e.type == KeyRelease;
  }
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(releases, 1);
  XCloseDisplay(d);
}

// Clicks sent one right after the other, as a test sends them, stay single
// clicks, also to a program that takes each at once: a text field clicked
// again after a click elsewhere keeps its text when typed into (a double
// click would have selected it), and a list clicked on one row and then on
// another runs no default action. A double click is one.
TEST(GuiHarness, QuickClicksStaySingleAndADoubleClickIsOne)
{
  GuiDisplay x(GuiDisplay::WithWm);
  ASSERT_TRUE(x.ok()) << x.error();
  qntest::ToolkitApp app(x);
  ASSERT_TRUE(app.ok());
  Widget shell = app.shell("clicks");
  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell, XmNwidth, 300, XmNheight, 200, nullptr);
  Widget field = XtVaCreateManagedWidget("field", xmTextFieldWidgetClass, form, XmNvalue, "<PRE>",
                                         XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                                         XmNrightAttachment, XmATTACH_FORM, nullptr);
  XmString items[3] = {XmStringCreateLocalized(const_cast<char *>("one")),
                       XmStringCreateLocalized(const_cast<char *>("two")),
                       XmStringCreateLocalized(const_cast<char *>("three"))};
  Arg args[4];
  XtSetArg(args[0], XmNitems, items);
  XtSetArg(args[1], XmNitemCount, 3);
  XtSetArg(args[2], XmNvisibleItemCount, 3);
  XtSetArg(args[3], XmNselectionPolicy, XmBROWSE_SELECT);
  Widget list = XmCreateScrolledList(form, const_cast<char *>("rows"), args, 4);
  for (XmString &item : items)
    XmStringFree(item);
  XtVaSetValues(XtParent(list), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, field, XmNleftAttachment,
                XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  XtManageChild(list);
  std::vector<int> defaults;
  XtAddCallback(list, XmNdefaultActionCallback, [](Widget, XtPointer seen, XtPointer call) {
    static_cast<std::vector<int> *>(seen)->push_back(static_cast<XmListCallbackStruct *>(call)->item_position);
  }, &defaults);
  ASSERT_TRUE(app.show(shell));

  qntest::ProbeDump d = app.dump();
  ASSERT_NE(d.named("field"), nullptr);
  ASSERT_NE(d.named("rows"), nullptr);
  const qntest::Point at_field = d.named("field")->center();
  auto row = [&](int n) { return row_center(d.named("rows"), n); };
  auto value = [&] {
    char *text = XmTextFieldGetString(field);
    std::string out = text;
    XtFree(text);
    return out;
  };
  auto selected = [&] {
    int *positions = nullptr, count = 0;
    const int first = XmListGetSelectedPos(list, &positions, &count) && count > 0 ? positions[0] : 0;
    XtFree(reinterpret_cast<char *>(positions));
    return first;
  };

  x.click(at_field);
  x.click(row(1));
  x.click(at_field);
  x.key("End");
  x.type("x");
  ASSERT_TRUE(app.pump([&] { return value().find('x') != std::string::npos; })) << value();
  EXPECT_EQ(value(), "<PRE>x");

  x.click(row(2));
  x.click(row(3));
  ASSERT_TRUE(app.pump([&] { return selected() == 3; })) << selected();
  EXPECT_TRUE(defaults.empty()) << defaults[0];

  x.double_click(row(1));
  ASSERT_TRUE(app.pump([&] { return !defaults.empty(); }));
  EXPECT_EQ(defaults, std::vector<int>{1});
  EXPECT_EQ(selected(), 1);
}

} // namespace
