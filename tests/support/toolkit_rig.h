#ifndef TOOLKIT_RIG_H
#define TOOLKIT_RIG_H

// In-process tests of the Motif toolkit layer: the test itself is the GUI
// program. ToolkitApp opens the toolkit on a GuiDisplay, records the context
// and display where the toolkit layer looks for them, runs the event loop
// until a condition holds, and dumps the widget tree through the probe.
// ModalScript drives a modal dialog while its own local loop runs: its steps
// run from a toolkit timer, one after the other, each until it reports done
// or its bound passes; a step that times out, or a dialog still waiting well
// after the last step, fails the test and answers every open dialog, so
// that the test goes on instead of hanging.
//
// Header only: the tests that use it link qn_m.

#include <gtest/gtest.h>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/MessageB.h>
#include <Xm/SelectioB.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app_context.h"
#include "gui_client.h"
#include "gui_harness.h"
#include "widget_probe.h"

namespace qntest {

class ToolkitApp {
 public:
  // Opens the toolkit on the display with more command-line words (-xrm...)
  // and, when given, a program's fallback resources.
  explicit ToolkitApp(GuiDisplay &x, std::vector<std::string> args = {}, const char *name = "qntest",
                      const char *cls = "QnTest", String *fallback = nullptr)
      : x_(x)
  {
    XtToolkitInitialize();
    ctx_ = XtCreateApplicationContext();
    if (fallback != nullptr)
      XtAppSetFallbackResources(ctx_, fallback);
    args.insert(args.begin(), name);
    argv_text_ = args;
    for (std::string &a : argv_text_)
      argv_.push_back(a.data());
    argv_.push_back(nullptr);
    int argc = static_cast<int>(argv_text_.size());
    d_ = XtOpenDisplay(ctx_, x.name().c_str(), name, cls, nullptr, 0, &argc, argv_.data());
    // On a loaded machine the toolkit's connection was seen refused right
    // after the harness's own succeeded: it is tried again for a while,
    // and said so; if it never opens, the display's servers are reported.
    for (int tries = 0; d_ == nullptr && x.ok() && tries < 250; tries++) {
      if (tries == 0)
        fprintf(stderr, "the toolkit could not open display %s: trying again\n", x.name().c_str());
      poll(nullptr, 0, 20);
      argv_.clear();
      for (std::string &a : argv_text_)
        argv_.push_back(a.data());
      argv_.push_back(nullptr);
      argc = static_cast<int>(argv_text_.size());
      d_ = XtOpenDisplay(ctx_, x.name().c_str(), name, cls, nullptr, 0, &argc, argv_.data());
    }
    if (d_ == nullptr && x.ok())
      fprintf(stderr, "the toolkit never opened display %s\n%s", x.name().c_str(), x.servers_report().c_str());
    // Every check and every input of the test assumes that the toolkit and
    // the harness talk to one server.
    if (d_ != nullptr && !x.same_server(d_)) {
      ADD_FAILURE() << "the toolkit's connection to " << x.name() << " reached another X server";
      XtCloseDisplay(d_);
      d_ = nullptr;
    }
    set_app_context(ctx_);
    display = d_;
    if (d_ != nullptr) {
      screen = DefaultScreen(d_);
      colormap = DefaultColormap(d_, screen);
      depth = DefaultDepth(d_, screen);
    }
  }
  // The toolkit's context stays to the end of the test program: destroyed,
  // it would leave memory of its own behind.
  ToolkitApp(const ToolkitApp &) = delete;
  ToolkitApp &operator=(const ToolkitApp &) = delete;

  bool ok() const { return d_ != nullptr; }
  XtAppContext ctx() const { return ctx_; }
  Display *d() const { return d_; }

  // An application shell of its own.
  Widget shell(const char *name, ArgList args = nullptr, Cardinal n = 0)
  {
    return XtAppCreateShell(name, "QnTest", applicationShellWidgetClass, d_, args, n);
  }

  // Handles everything the toolkit has pending now.
  void drain()
  {
    XSync(d_, False);
    while (XtAppPending(ctx_) != 0)
      XtAppProcessEvent(ctx_, XtIMAll);
  }

  // Runs the event loop until pred holds; false after the bound.
  bool pump(const std::function<bool()> &pred, int timeout_ms = 10000)
  {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
      drain();
      if (pred())
        return true;
      if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeout_ms))
        return false;
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      poll(&p, 1, 5);
    }
  }

  bool viewable(Widget w)
  {
    if (!XtIsRealized(w))
      return false;
    XWindowAttributes a;
    return XGetWindowAttributes(d_, XtWindow(w), &a) != 0 && a.map_state == IsViewable;
  }

  // Realizes a shell and waits until it shows.
  bool show(Widget shell)
  {
    XtRealizeWidget(shell);
    return pump([&] { return viewable(shell); });
  }

  ProbeDump dump()
  {
    // A directory of each dump's own: the app may live to the end of the
    // program, which leaves its members behind.
    TempDir dir("qntk");
    std::string file = dir.file("dump");
    EXPECT_EQ(qn_widget_probe_dump(ctx_, file.c_str()), 0);
    return ProbeDump::parse(read_file(file));
  }

  // Every widget of every shell of the display, parents first.
  std::vector<Widget> all_widgets()
  {
    std::vector<Widget> out;
    WidgetList shells = nullptr;
    Cardinal n = 0;
    XtVaGetValues(XtHooksOfDisplay(d_), XtNshells, &shells, XtNnumShells, &n, nullptr);
    for (Cardinal i = 0; i < n; i++)
      collect(shells[i], &out);
    return out;
  }

  // Answers every open message or selection box with its first button, as
  // a click there would.
  void answer_open_dialogs()
  {
    for (Widget w : all_widgets()) {
      if (!(XmIsMessageBox(w) || XmIsSelectionBox(w)) || !XtIsManaged(w))
        continue;
      XmSelectionBoxCallbackStruct cbs{};
      cbs.reason = XmCR_OK;
      XtCallCallbacks(w, XmNokCallback, &cbs);
      cbs.reason = XmCR_CANCEL;
      XtCallCallbacks(w, XmNcancelCallback, &cbs);
    }
  }

  GuiDisplay &x() { return x_; }

 private:
  static void collect(Widget w, std::vector<Widget> *out)
  {
    out->push_back(w);
    if (XtIsComposite(w)) {
      CompositeWidget cw = reinterpret_cast<CompositeWidget>(w);
      for (Cardinal i = 0; i < cw->composite.num_children; i++)
        collect(cw->composite.children[i], out);
    }
    if (XtIsWidget(w))
      for (Cardinal i = 0; i < w->core.num_popups; i++)
        collect(w->core.popup_list[i], out);
  }

  GuiDisplay &x_;
  XtAppContext ctx_ = nullptr;
  Display *d_ = nullptr;
  std::vector<std::string> argv_text_;
  std::vector<char *> argv_;
};

class ModalScript {
 public:
  explicit ModalScript(ToolkitApp &app) : app_(app) {}
  ~ModalScript() { stop(); }
  ModalScript(const ModalScript &) = delete;
  ModalScript &operator=(const ModalScript &) = delete;

  // A step runs every few milliseconds until it returns true. A step never
  // blocks: one that opens a dialog does so from a timer of its own.
  ModalScript &then(const std::string &name, std::function<bool()> step, int timeout_ms = 15000)
  {
    steps_.push_back(Step{name, std::move(step), timeout_ms});
    return *this;
  }
  // Arms the timer; the steps run from whatever loop turns next (a
  // dialog's own).
  void start()
  {
    at_ = 0;
    step_started_ = std::chrono::steady_clock::now();
    arm();
  }
  bool finished() const { return at_ >= steps_.size(); }
  bool failed() const { return failed_; }
  void stop()
  {
    if (timer_ != 0)
      XtRemoveTimeOut(timer_);
    timer_ = 0;
  }

 private:
  struct Step {
    std::string name;
    std::function<bool()> run;
    int timeout_ms;
  };
  // After the last step the dialog must end soon; one that does not is
  // answered after a failure.
  static constexpr unsigned long Watchdog_ms = 15000;
  void arm() { timer_ = XtAppAddTimeOut(app_.ctx(), 5, tick, this); }
  static void watchdog(XtPointer self, XtIntervalId *)
  {
    auto *s = static_cast<ModalScript *>(self);
    s->timer_ = 0;
    ADD_FAILURE() << "a dialog was still waiting after the script's last step";
    s->failed_ = true;
    s->app_.answer_open_dialogs();
  }
  static void tick(XtPointer self, XtIntervalId *)
  {
    auto *s = static_cast<ModalScript *>(self);
    s->timer_ = 0;
    s->advance();
  }
  void advance()
  {
    if (finished())
      return;
    Step &step = steps_[at_];
    if (step.run()) {
      at_++;
      step_started_ = std::chrono::steady_clock::now();
      if (!finished())
        arm();
      else
        timer_ = XtAppAddTimeOut(app_.ctx(), Watchdog_ms, watchdog, this);
      return;
    }
    if (std::chrono::steady_clock::now() - step_started_ > std::chrono::milliseconds(step.timeout_ms)) {
      ADD_FAILURE() << "script step timed out: " << step.name;
      failed_ = true;
      at_ = steps_.size();
      stop();
      app_.answer_open_dialogs();
      return;
    }
    arm();
  }

  ToolkitApp &app_;
  std::vector<Step> steps_;
  size_t at_ = 0;
  bool failed_ = false;
  XtIntervalId timer_ = 0;
  std::chrono::steady_clock::time_point step_started_;
};

} // namespace qntest

#endif
