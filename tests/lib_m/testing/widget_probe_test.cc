// The widget probe on a small window of this test's own: what a dump holds,
// that its coordinates hit the widgets on the screen, its escapes, and its
// arming by QUARN_WIDGET_PROBE and SIGUSR2.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <Xm/Xm.h>
#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrollBar.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui_harness.h"
#include "model_fixture.h"
#include "toolkit_list_rig.h"
#include "widget_probe.h"

namespace {

using qntest::GuiDisplay;
using qntest::Point;
using qntest::ProbeDump;
using qntest::ProbeWidget;

// Runs the event loop until pred holds; false after the bound.
bool pump(XtAppContext ctx, Display *d, const std::function<bool()> &pred, int timeout_ms = 5000)
{
  // Each pass counts as 10 ms whether or not poll slept that long, so the default of 5000 means at
  // most 500 passes, not a measured five seconds. With a bound of zero or less, nothing is
  // processed and pred is never asked.
  for (int waited = 0; waited < timeout_ms; waited += 10) {
    // XtAppProcessEvent blocks when nothing is pending, so it is called only after XtAppPending
    // has reported work. Otherwise the bound would not hold.
    while (XtAppPending(ctx) != 0)
      XtAppProcessEvent(ctx, XtIMAll);
    // Asked after the queue is empty, so pred sees the effects of everything handled so far, and
    // before the wait, so a condition that already holds costs no sleep.
    if (pred())
      return true;
    // Only X traffic wakes this poll. Timers and noted signals have no descriptor here, so the 10
    // ms limit is what gets them looked at again.
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 10);
  }
  return false;
}

// The caller owns the result and must release it with XmStringFree. A newline in the text becomes
// a separator between two lines of the compound string.
XmString xms(const char *text)
{
  return XmStringGenerate(const_cast<char *>(text), nullptr, XmCHARSET_TEXT, nullptr);
}

// A window with one widget of each kind the probe describes.
class ProbeWindow : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // A fatal failure in SetUp makes gtest skip the test body, so the tests may use the display
    // and widgets without checking them again.
    ASSERT_TRUE(x_.ok()) << x_.error();
    XtToolkitInitialize();
    ctx_ = XtCreateApplicationContext();
    int argc = 1;
    char *argv[] = {const_cast<char *>("probetest"), nullptr};
    d_ = XtOpenDisplay(ctx_, x_.name().c_str(), "probetest", "ProbeTest", nullptr, 0, &argc, argv);
    ASSERT_NE(d_, nullptr);
    // A dot in a name must survive the path's own dots.
    shell_ = XtVaAppCreateShell("probe.app", "ProbeTest", applicationShellWidgetClass, d_, XmNtitle, "Probe | test",
                                XmNx, 40, XmNy, 30, nullptr);
    Widget form = XmCreateForm(shell_, const_cast<char *>("form"), nullptr, 0);

    // The XmCreate functions return unmanaged widgets. The bar is managed further down, once its
    // entries exist.
    Widget bar = XmCreateMenuBar(form, const_cast<char *>("MenuBar"), nullptr, 0);
    XtVaSetValues(bar, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                  XmATTACH_FORM, nullptr);
    // Motif puts a menu shell of its own between the bar and this row-column, named
    // popup_FilePulldown. That name is therefore one step of the path to each entry.
    Widget pulldown = XmCreatePulldownMenu(bar, const_cast<char *>("FilePulldown"), nullptr, 0);
    XmString accel = xms("Ctrl+x");
    Widget exit_button = XtVaCreateManagedWidget("Exit", xmPushButtonWidgetClass, pulldown, XmNmnemonic,
                                                 static_cast<KeySym>('x'), XmNacceleratorText, accel, nullptr);
    // The button keeps its own copy of the string, so this one can go as soon as the widget is
    // created. The same holds for the other strings in this function.
    XmStringFree(accel);
    // A lambda without captures converts to the plain function pointer Xt wants, so the flag has
    // to travel as client data.
    XtAddCallback(exit_button, XmNactivateCallback, [](Widget, XtPointer flag, XtPointer) {
      *static_cast<bool *>(flag) = true;
    }, &activated_);
    XtVaCreateManagedWidget("Flag|1", xmToggleButtonGadgetClass, pulldown, XmNset, True, nullptr);
    XtVaCreateManagedWidget("Open...", xmPushButtonGadgetClass, pulldown, nullptr);
    // XmNsubMenuId ties the pull-down to this button. Without it a click on File would post
    // nothing.
    file_ = XtVaCreateManagedWidget("File", xmCascadeButtonWidgetClass, bar, XmNsubMenuId, pulldown, nullptr);
    XtManageChild(bar);

    // Holds a bar, a backslash and a newline, so the label comes back right only if the dump's
    // escaping and the parser's unescaping agree.
    XmString text = xms("a|b\\c\nd");
    // XtVaTypedArg takes name, type, value and size, and has the toolkit convert the value. The
    // size 4 is the three letters of "red" and the closing zero byte; the dump must then show
    // #ff0000.
    label_ = XtVaCreateManagedWidget("Label", xmLabelWidgetClass, form, XmNlabelString, text, XmNtopAttachment,
                                     XmATTACH_WIDGET, XmNtopWidget, bar, XmNleftAttachment, XmATTACH_FORM,
                                     XtVaTypedArg, XmNbackground, XmRString, "red", 4, nullptr);
    XmStringFree(text);
    Widget field = XtVaCreateManagedWidget("Field", xmTextFieldWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET,
                                           XmNtopWidget, label_, XmNleftAttachment, XmATTACH_FORM, nullptr);
    XmTextFieldSetString(field, const_cast<char *>("x|y\\z"));
    XtVaSetValues(field, XmNcolumns, 12, XmNmaxLength, 30, XmNeditable, False, nullptr);
    // XmNuserData is pointer sized, hence the cast of the number 98. The field gets none, so that
    // the dump can be checked for both a set value and the default 0.
    XtVaSetValues(label_, XmNuserData, reinterpret_cast<XtPointer>(98), XmNalignment, XmALIGNMENT_END, nullptr);
    XtVaCreateManagedWidget("Toggle", xmToggleButtonWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET,
                            XmNtopWidget, field, XmNleftAttachment, XmATTACH_FORM, nullptr);

    Arg args[4];
    // More rows than the three items added below, which keeps the number of visible rows apart
    // from the number of rows that have bounds.
    XtSetArg(args[0], XmNvisibleItemCount, 5);
    XtSetArg(args[1], XmNselectionPolicy, XmMULTIPLE_SELECT);
    list_ = XmCreateScrolledList(form, const_cast<char *>("List"), args, 2);
    // The form's child is the scrolled window that XmCreateScrolledList puts around the list, so
    // the attachments belong on the list's parent. On the list itself they would not place it in
    // the form.
    XtVaSetValues(XtParent(list_), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, field, XmNtopOffset, 40,
                  XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment,
                  XmATTACH_FORM, nullptr);
    for (const char *item : {"alpha", "be,ta", "gam|ma"}) {
      XmString s = xms(item);
      // Position 0 appends, so the items keep the order of the loop.
      XmListAddItem(list_, s, 0);
      XmStringFree(s);
    }
    // Positions count from 1, so this selects "be,ta". False keeps the selection callbacks from
    // running.
    XmListSelectPos(list_, 2, False);
    XtManageChild(list_);
    XtManageChild(form);

    // Never managed in these tests, so it exists as a widget but does not appear on the screen.
    notice_ = XmCreateMessageDialog(shell_, const_cast<char *>("Notice"), nullptr, 0);
    XmString message = xms("Hello, Ada!\nBye");
    XtVaSetValues(notice_, XmNmessageString, message, nullptr);
    XmStringFree(message);

    XtRealizeWidget(shell_);
    // Mapping reaches the server and comes back as events, so the windows are not up when
    // XtRealizeWidget returns. The list is viewable only when all its ancestors are mapped too,
    // which covers the shell and the form.
    ASSERT_TRUE(pump(ctx_, d_, [&] { return is_viewable(XtWindow(list_)); }));
  }
  // The toolkit's context stays to the end of the test program: destroyed,
  // it would leave memory of its own behind.
  void TearDown() override
  {
    // The environment and the signal's disposition belong to the whole process and would carry
    // over into the next test. The test of the inert probe needs SIGUSR2 at its default.
    unsetenv("QUARN_WIDGET_PROBE");
    signal(SIGUSR2, SIG_DFL);
  }

  bool is_viewable(Window w)
  {
    XWindowAttributes a;
    // The attributes are read only if the call succeeded, since a is left unset otherwise.
    return XGetWindowAttributes(d_, w, &a) != 0 && a.map_state == IsViewable;
  }

  ProbeDump dump()
  {
    std::string file = dir_.file("dump");
    // EXPECT, not ASSERT, because gtest's fatal checks can only stand in functions returning void.
    // Each call writes to the same path, so a dump needed later must be kept as the parsed value.
    EXPECT_EQ(qn_widget_probe_dump(ctx_, file.c_str()), 0);
    return ProbeDump::parse(qntest::read_file(file));
  }

  GuiDisplay x_{GuiDisplay::NoWm};
  qntest::TempDir dir_{"qnprobe"};
  XtAppContext ctx_ = nullptr;
  Display *d_ = nullptr;
  Widget shell_ = nullptr, file_ = nullptr, label_ = nullptr, list_ = nullptr, notice_ = nullptr;
  bool activated_ = false;
};

TEST_F(ProbeWindow, EachWidgetIsALineWithTheFieldsOfItsKind)
{
  ProbeDump d = dump();

  const ProbeWidget *shell = d.at({"probe.app"});
  ASSERT_NE(shell, nullptr) << d.text();
  // A path of one element shows that the dot in "probe.app" was not taken for a step between
  // parent and child.
  EXPECT_EQ(shell->path.size(), 1u);
  EXPECT_EQ(shell->get("class"), "ApplicationShell");
  EXPECT_EQ(shell->get("title"), "Probe | test");

  const ProbeWidget *label = d.at({"probe.app", "form", "Label"});
  ASSERT_NE(label, nullptr) << d.text();
  EXPECT_EQ(label->get("class"), "XmLabel");
  EXPECT_EQ(label->get("label"), "a|b\\c\nd");
  EXPECT_EQ(label->get("bg"), "#ff0000");
  EXPECT_EQ(label->num("managed"), 1);
  EXPECT_EQ(label->num("sensitive"), 1);
  EXPECT_TRUE(label->viewable());
  EXPECT_GT(label->num("w"), 0);
  EXPECT_GT(label->num("h"), 0);
  // Root coordinates, as the server has them.
  int rx = -1, ry = -1;
  Window child;
  // Asks the server where the label's origin (0, 0) lies on the root window, so the probe's
  // figures are checked against a source other than the toolkit's own geometry.
  XTranslateCoordinates(x_.x(), XtWindow(label_), DefaultRootWindow(x_.x()), 0, 0, &rx, &ry, &child);
  EXPECT_EQ(label->num("x"), rx);
  EXPECT_EQ(label->num("y"), ry);
  char win[32];
  snprintf(win, sizeof win, "0x%lx", XtWindow(label_));
  EXPECT_EQ(label->get("win"), win);

  // Menu entries hang below the menu bar's pull-down shell, unposted.
  const ProbeWidget *exit_button = d.at({"MenuBar", "popup_FilePulldown", "FilePulldown", "Exit"});
  ASSERT_NE(exit_button, nullptr) << d.text();
  EXPECT_EQ(exit_button->get("class"), "XmPushButton");
  EXPECT_EQ(exit_button->get("label"), "Exit");
  EXPECT_EQ(exit_button->get("mnemonic"), "x");
  EXPECT_EQ(exit_button->get("accel"), "Ctrl+x");
  EXPECT_FALSE(exit_button->viewable());

  // A gadget: its parent's window, its own state.
  const ProbeWidget *flag = d.named("Flag|1");
  ASSERT_NE(flag, nullptr) << d.text();
  EXPECT_EQ(flag->get("class"), "XmToggleButtonGadget");
  EXPECT_EQ(flag->num("set"), 1);
  // Gadgets have no window of their own, so the entry must carry that of the row-column that draws
  // it.
  EXPECT_EQ(flag->get("win"), d.named("FilePulldown")->get("win"));
  EXPECT_EQ(d.named("Toggle")->num("set"), 0);
  EXPECT_EQ(d.named("Open...")->get("label"), "Open...");

  EXPECT_EQ(d.named("Field")->get("value"), "x|y\\z");
  // Text limits, the user data of a widget, a label's alignment, the shape
  // of a row-column and of a list.
  EXPECT_EQ(d.named("Field")->num("columns"), 12);
  EXPECT_EQ(d.named("Field")->num("maxlen"), 30);
  EXPECT_EQ(d.named("Field")->num("editable"), 0);
  EXPECT_EQ(d.named("Field")->num("cursor"), 1);
  EXPECT_EQ(d.named("Field")->num("ud"), 0);
  EXPECT_EQ(d.named("Label")->num("ud"), 98);
  EXPECT_EQ(d.named("Label")->get("align"), "end");
  EXPECT_EQ(d.named("Open...")->get("align"), "begin");
  EXPECT_EQ(d.named("MenuBar")->get("rctype"), "bar");
  EXPECT_EQ(d.named("MenuBar")->get("orient"), "h");
  EXPECT_EQ(d.named("FilePulldown")->get("rctype"), "pulldown");
  EXPECT_EQ(d.named("FilePulldown")->num("radio"), 0);

  const ProbeWidget *list = d.named("List");
  ASSERT_NE(list, nullptr);
  // The comma in "be,ta" must not split that item: three items have to come back, not four.
  EXPECT_EQ(list->list("items"), (std::vector<std::string>{"alpha", "be,ta", "gam|ma"}));
  EXPECT_EQ(list->get("selected"), "2");
  EXPECT_EQ(list->num("visible"), 5);
  EXPECT_EQ(list->get("policy"), "multiple");
  // One bounds entry per visible row, each inside the list.
  std::vector<std::string> rows;
  std::string text = list->get("rows");
  // Cuts text of the form "1:x,y,w,h;2:x,y,w,h" at the semicolons. The last entry has none after
  // it, so the position jumps to the end of the text and stops the loop; empty text gives no
  // entries.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(';', at);
    rows.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  // Three, not five: the rows below the last item are visible but hold nothing. The check is fatal
  // because the loop below would otherwise pass on an empty list.
  ASSERT_EQ(rows.size(), 3u) << text;
  for (size_t i = 0; i < rows.size(); i++) {
    int pos = 0, x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(sscanf(rows[i].c_str(), "%d:%d,%d,%d,%d", &pos, &x, &y, &w, &h), 5) << rows[i];
    EXPECT_EQ(pos, static_cast<int>(i + 1));
    EXPECT_GE(x, list->num("x"));
    EXPECT_GE(y, list->num("y"));
    EXPECT_LE(y + h, list->num("y") + list->num("h"));
    EXPECT_GT(w, 0);
  }

  // A dialog not yet shown is there all the same.
  const ProbeWidget *notice = d.named("Notice");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->get("message"), "Hello, Ada!\nBye");
  EXPECT_FALSE(notice->viewable());
}

TEST_F(ProbeWindow, ItsCoordinatesHitTheWidgets)
{
  ProbeDump d = dump();
  ASSERT_NE(d.named("File"), nullptr);
  x_.click(d.named("File")->center());
  // The menu is posted by events the loop has yet to handle, so the predicate takes a new dump on
  // each pass until Exit is viewable.
  ASSERT_TRUE(pump(ctx_, d_, [&] {
    ProbeDump now = dump();
    return now.named("Exit") != nullptr && now.named("Exit")->viewable();
  }));
  // Taken again because the first dump was made before the menu was posted, when Exit was not yet
  // at its place on the screen.
  d = dump();
  x_.click(d.named("Exit")->center());
  EXPECT_TRUE(pump(ctx_, d_, [&] { return activated_; }));
}

TEST_F(ProbeWindow, SignalAsksTheEventLoopForADump)
{
  std::string file = dir_.file("asked");
  // Set before the init call, which leaves SIGUSR2 at its default when the variable is missing.
  // Raised in that state, the signal would end the test program.
  setenv("QUARN_WIDGET_PROBE", file.c_str(), 1);
  qn_widget_probe_init(ctx_);
  raise(SIGUSR2);
  // The handler only notes the request: the loop writes the file.
  ASSERT_TRUE(pump(ctx_, d_, [&] { return qntest::file_exists(file); }));
  ProbeDump d = ProbeDump::parse(qntest::read_file(file));
  EXPECT_NE(d.named("Label"), nullptr) << d.text();
  EXPECT_FALSE(qntest::file_exists(file + ".tmp"));

  // Again: the new dump replaces the old one whole.
  XmListSelectPos(list_, 3, False);
  // Without the unlink the wait below would be satisfied at once by the first dump, which still
  // has only row 2 selected.
  unlink(file.c_str());
  raise(SIGUSR2);
  ASSERT_TRUE(pump(ctx_, d_, [&] { return qntest::file_exists(file); }));
  EXPECT_EQ(ProbeDump::parse(qntest::read_file(file)).named("List")->get("selected"), "2,3");
}

// Whether the thread is blocked in poll (or ppoll) just now.
bool in_poll(pid_t tid)
{
  std::istringstream in(qntest::read_file("/proc/self/task/" + std::to_string(tid) + "/syscall"));
  // The kernel's file starts with the call's number if the thread is blocked in one, or with the
  // word "running". The word fails to parse and leaves 0, an empty file leaves -1, and neither
  // matches a poll number.
  long number = -1;
  in >> number;
  return number == SYS_poll || number == SYS_ppoll;
}

// An empty handler is enough to make poll return early. SIGURG is ignored by default, and an
// ignored signal would not interrupt the wait.
void no_op(int) {}

// A request that comes after the loop looked for noted signals, while it
// blocks: here the signal is taken by another thread, so the wait is not
// interrupted. The loop still wakes and writes the dump, with no X event
// or timer to help it.
TEST_F(ProbeWindow, ARequestThatDoesNotInterruptTheWaitIsAnswered)
{
  std::string file = dir_.file("asked");
  setenv("QUARN_WIDGET_PROBE", file.c_str(), 1);
  qn_widget_probe_init(ctx_);
  // Uses up what is left in the queue, so that the single XtAppProcessEvent call below has to
  // block instead of handling an old event.
  ASSERT_TRUE(pump(ctx_, d_, [&] { return XtAppPending(ctx_) == 0; }));

  sigset_t usr2, before;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  // Blocked before the thread starts, because a new thread inherits the mask. The asker then
  // unblocks the signal for itself alone, so the handler cannot run in the main thread.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr2, &before), 0);
  struct sigaction rescue{};
  rescue.sa_handler = no_op;
  sigaction(SIGURG, &rescue, nullptr);
  // Two names for the same thread: /proc wants the kernel's id, pthread_kill the pthread handle.
  const pid_t main_tid = static_cast<pid_t>(syscall(SYS_gettid));
  const pthread_t main_thread = pthread_self();
  std::atomic<bool> rescued{false}, blocked{false};
  std::thread asker([&] {
    pthread_sigmask(SIG_UNBLOCK, &usr2, nullptr);
    blocked = qntest::wait_until([&] { return in_poll(main_tid); }, 10000, 1);
    // In a program with threads, raise sends the signal to the calling thread, so the handler runs
    // here while the main thread stays in its poll.
    raise(SIGUSR2);
    // Unanswered, the wait is ended by another signal, so that a failure
    // does not hang the test.
    if (!qntest::wait_until([&] { return qntest::file_exists(file); }, 10000, 5)) {
      // Remembers that the loop needed help. The dump may still be written after the rescue, so
      // the file's presence alone would not tell the two cases apart.
      rescued = true;
      pthread_kill(main_thread, SIGURG);
    }
  });
  // Blocks until something wakes the loop.
  XtAppProcessEvent(ctx_, XtIMAll);
  // The call above may return before the file is complete, so the rest is pumped. Pumping alone
  // would prove nothing, since its 10 ms waits would pick up the request even if the signal had
  // not woken the loop.
  const bool written = pump(ctx_, d_, [&] { return qntest::file_exists(file); });
  // Joined before the mask and SIGURG are restored, because until then the thread may still send
  // the rescue signal, and it uses locals of this function.
  asker.join();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  signal(SIGURG, SIG_DFL);
  EXPECT_TRUE(blocked);
  EXPECT_TRUE(written);
  EXPECT_FALSE(rescued);
  EXPECT_NE(ProbeDump::parse(qntest::read_file(file)).named("Label"), nullptr);
}

TEST_F(ProbeWindow, WithoutTheVariableTheProbeIsInert)
{
  unsetenv("QUARN_WIDGET_PROBE");
  qn_widget_probe_init(ctx_);
  struct sigaction sa{};
  // With a null new action, sigaction only reports the current one and changes nothing.
  sigaction(SIGUSR2, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, SIG_DFL);
}

TEST_F(ProbeWindow, AFileThatCannotBeWrittenIsOneLineAndTheProgramGoesOn)
{
  model::Capture err(2);
  EXPECT_EQ(qn_widget_probe_dump(ctx_, "/nonexistent-qn-dir/sub/probe"), -1);
  std::string text = err.text();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // reason after the last colon is left open.
  EXPECT_EQ(text.rfind("widget probe: cannot write /nonexistent-qn-dir/sub/probe: ", 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  // It dumps again where it can.
  EXPECT_NE(dump().named("Label"), nullptr);
}

TEST(ToolkitListProbe, ShowsRowsDataSelectionAnchorOffsetAndWhereEachShownRowLies)
{
  GuiDisplay x(GuiDisplay::NoWm);
  qntest::ToolkitApp app(x);
  ASSERT_TRUE(app.ok());
  qntest::ListWindow w(app, "listprobe", 1, 300, 240);
  ASSERT_TRUE(w.show());
  qn_list_insert(w.da(), 0, 7, "a,b");
  qn_list_insert(w.da(), 0, -3, "x|y");
  // From the third row on, the data equals the row number. With 7 and -3 in front, the dump's data
  // begins "7,-3,3,4,5", which is the ten characters compared below.
  for (int i = 3; i <= 40; i++)
    qn_list_insert(w.da(), 0, i, ("row " + std::to_string(i)).c_str());
  qn_list_select(w.da(), 13, 0);
  // The last argument 1 adds row 15 to the selection, where the 0 before it was a plain select.
  // Both rows stay selected and the anchor moves to 15.
  qn_list_select(w.da(), 15, 1);
  qn_list_widget *list = w.rec();
  // True makes the scroll bar run its callbacks, through which the list learns its new offset. The
  // check of sb_v_pos below makes sure it did before the dump is judged.
  XmScrollBarSetValues(list->vsb, 10, 5, 1, 4, True);
  app.drain();
  ASSERT_EQ(list->sb_v_pos, 10);

  const ProbeWidget p = w.probed();
  std::vector<std::string> items = p.list("items");
  ASSERT_EQ(items.size(), 40u);
  EXPECT_EQ(items[0], "a,b");
  EXPECT_EQ(items[1], "x|y");
  EXPECT_EQ(items[39], "row 40");
  EXPECT_EQ(p.get("data").substr(0, 10), "7,-3,3,4,5");
  EXPECT_EQ(p.get("selected"), "13,15");
  EXPECT_EQ(p.num("anchor"), 15);
  EXPECT_EQ(p.num("offset"), 10);
  std::map<int, qntest::Rect> rows = qntest::probed_rows(p);
  // Every row with a line on the list, the last perhaps in part.
  const int shown = static_cast<int>((p.num("h") + list->row_h - 1) / list->row_h);
  // The division rounds up to count a row that is cut off: a height of 240 with rows of 17 gives
  // 15, fourteen whole rows and part of one more.
  ASSERT_EQ(static_cast<int>(rows.size()), shown);
  // An offset of 10 hides rows 1 to 10.
  EXPECT_EQ(rows.begin()->first, 11);
  for (const auto &[row, r] : rows) {
    SCOPED_TRACE(row);
    EXPECT_EQ(r.x, p.num("x"));
    EXPECT_EQ(r.w, p.num("w"));
    EXPECT_EQ(r.h, list->row_h);
    // Row 11 lies at the list's top edge and each later one a row height lower, so row 13 starts
    // two row heights down.
    EXPECT_EQ(r.y, p.num("y") + (row - 11) * list->row_h);
  }
  // The bounds hit the rows on the screen.
  x.click(rows[12].center());
  ASSERT_TRUE(app.pump([&] { return !w.selects.empty(); }));
  // A plain click replaces the selection, so 13 and 15 must be gone. The list's own state and the
  // next dump have to agree on that.
  EXPECT_EQ(w.selected(), std::vector<int>{12});
  EXPECT_EQ(w.probed().get("selected"), "12");
}

} // namespace
