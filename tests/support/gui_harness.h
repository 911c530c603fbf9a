#ifndef GUI_HARNESS_H
#define GUI_HARNESS_H

// GUI tests: the real program on an X display of the test's own, its state
// read through the widget probe, input made by XTest.
//
//   GuiDisplay x(GuiDisplay::WithWm);          // Xvfb (+ mwm), own X connection
//   ASSERT_TRUE(x.ok()) << x.error();
//   GuiApp app(x, {bin("Issues"), "-group", "foo"}, env);  // adds DISPLAY, LANG=C,
//   ASSERT_TRUE(app.start());                              // QUARN_WIDGET_PROBE
//   ProbeDump d;
//   ASSERT_TRUE(app.wait_for([](const ProbeDump &p) { return p.viewable("MainWindow"); }, &d))
//       << app.err();
//   x.click(d.named("File")->center());        // root coordinates from the probe
//   EXPECT_TRUE(app.wait_exit());
//
// GuiDisplay starts Xvfb on a display number it picks itself (-displayfd),
// reached only through its abstract socket in the test's own network
// namespace (as root; the one port blocks use), and, when asked, mwm; both
// are stopped by pid (TERM, a bounded wait, KILL) when it goes, also after
// a failed assertion, and die with the test process. Every wait polls with a bound; none sleeps a fixed
// time. Make one GuiDisplay per test and run the program (or several in
// turn) on it.
//
// While a GuiDisplay lives, a failed expectation or assertion saves a PNG of
// its screen under <build>/Testing/gui-shots/ and prints the path.
//
// The probe dump (lib_m/testing/widget_probe.h): one widget a line, path and
// '|'-separated fields. ProbeDump finds widgets by name (the last component
// of the path) or by the tail of the path, and reads fields as text or
// numbers.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qn_test_support.h"

typedef struct _XDisplay Display;

namespace qntest {

struct Point {
  int x = 0;
  int y = 0;
};

class ProbeWidget {
 public:
  // Names from the top-level shell down.
  std::vector<std::string> path;
  std::map<std::string, std::string> fields;

  const std::string &name() const { return path.back(); }
  // The path as one text, components joined by '.'.
  std::string path_text() const;
  // A field's text ("" when absent), or its number (0 when absent).
  std::string get(const std::string &field) const;
  long num(const std::string &field) const;
  bool has(const std::string &field) const { return fields.count(field) != 0; }
  bool viewable() const { return num("viewable") == 1; }
  // The middle of the widget, in root coordinates.
  Point center() const;
  // A list field split at its unescaped commas ("items", "selected").
  std::vector<std::string> list(const std::string &field) const;
};

class ProbeDump {
 public:
  // Parses a dump; lines that cannot be read are skipped.
  static ProbeDump parse(const std::string &text);
  // The first widget with that name, or NULL.
  const ProbeWidget *named(const std::string &name) const;
  // The first widget whose path ends with these components, or NULL.
  const ProbeWidget *at(const std::vector<std::string> &tail) const;
  std::vector<const ProbeWidget *> all_named(const std::string &name) const;
  // The widget's parent (a dump lists a parent before its children), or
  // NULL for a top-level shell.
  const ProbeWidget *parent(const ProbeWidget *w) const;
  // Whether a widget of that name is there and viewable.
  bool viewable(const std::string &name) const;
  const std::vector<ProbeWidget> &widgets() const { return widgets_; }
  const std::string &text() const { return text_; }

 private:
  std::vector<ProbeWidget> widgets_;
  std::string text_;
};

class GuiDisplay {
 public:
  enum WindowManager { NoWm, WithWm };
  // screen: Xvfb's "WxHxD" of its one screen.
  explicit GuiDisplay(WindowManager wm = WithWm, std::string screen = "1024x768x24");
  ~GuiDisplay();
  GuiDisplay(const GuiDisplay &) = delete;
  GuiDisplay &operator=(const GuiDisplay &) = delete;

  bool ok() const { return error_.empty(); }
  const std::string &error() const { return error_; }
  // ":N".
  const std::string &name() const { return name_; }
  pid_t xvfb_pid() const { return xvfb_pid_; }
  pid_t wm_pid() const { return wm_pid_; }
  // The harness's own connection.
  Display *x() const { return dpy_; }

  // DISPLAY and LANG=C on an environment for a program on this display.
  Env env(Env base = Env()) const;

  // The longest double-click time of the programs' widgets, with room for
  // the server's coarse clock: the toolkit's multi-click time (200 ms, for
  // text fields, buttons and Motif lists) and the own list's
  // listDoubleClickTime (500 ms).
  static constexpr int Double_click_ms = 500 + 50;

  // XTest input, each flushed to the server before it returns.
  void move(Point p);
  // The pointer to the screen's bottom right corner, away from where
  // windows come up (a button under it would show its hover state).
  void park_pointer();
  // A single click. A press on a window within the toolkit's double-click
  // time of the last press there makes the two one double click, wherever
  // in the window they were (a text field then selects a word, a list runs
  // its default action on the row clicked first): a click, and a press
  // alone, on a window pressed less than Double_click_ms ago first waits
  // until that time has passed. A test's clicks come much faster than a
  // user's, and the faster the program, the closer they come.
  void click(Point p, int button = 1);
  // Two clicks sent at once, taken as one double click.
  void double_click(Point p, int button = 1);
  // A button or a key (by keysym name, "Control_L") pressed or released
  // alone, for drags and clicks with modifiers held.
  void button(int button, bool down);
  void hold_key(const std::string &keysym, bool down);
  // A key by its keysym name ("Return", "x"), with modifiers named first
  // ("ctrl+x", "shift+Tab").
  void key(const std::string &combo);
  // The window manager's close of a top-level window (its client window,
  // the probe's win= of the shell): WM_DELETE_WINDOW, as a window manager
  // sends it.
  void wm_close(unsigned long window);
  // Asks for a top-level window (its client window) at the root position;
  // a window manager moves its frame there.
  void move_window(unsigned long window, int x, int y);
  // Types printable ASCII text.
  void type(const std::string &text);

  // Waits until a viewable window carries the title; its id, or 0.
  unsigned long wait_for_title(const std::string &title, int timeout_ms = 10000);
  // Waits until the keyboard focus is in the window (a top-level's client
  // window, the probe's win= of the shell) or one of its children; false
  // when the time ran out.
  bool wait_for_focus(unsigned long window, int timeout_ms = 10000);

  // Saves a PNG of the screen; true when the file was written.
  bool save_png(const std::string &path);
  // Saves one under <build>/Testing/gui-shots/ named after the test and the
  // label; its path, or "" when none could be made.
  std::string screenshot(const std::string &label);

  // At a failure: whether Xvfb and the window manager still run, and if one
  // ended, how, with the end of its log; "" when both run.
  std::string servers_report();

  // Whether another connection reaches this display's own server: it finds
  // the mark the harness left on the root window as the server started.
  bool same_server(Display *other) const;

 private:
  void start_xvfb(const std::string &screen);
  bool start_xvfb_once(const std::string &screen);
  void start_wm();
  void stop_all();
  void fake_key(unsigned long keysym, bool press);
  // The press of a single click or a press alone, once the window under
  // the pointer has had no press for Double_click_ms; that window.
  unsigned long single_press(int button);
  unsigned long window_under_pointer();

  std::string error_;
  std::string name_;
  pid_t xvfb_pid_ = -1;
  pid_t wm_pid_ = -1;
  Display *dpy_ = nullptr;
  std::string mark_;
  // The windows pressed on lately, and when (after the server had the press).
  std::map<unsigned long, std::chrono::steady_clock::time_point> last_press_;
  TempDir dir_{"qngui"};
};

// Another client of the display (a connection of its own) that owns a
// selection ("PRIMARY", "CLIPBOARD") holding a text, as the program a user
// copied from would: a paste in the program under test asks it for the
// text. It answers only in serve(), so a test calls that while it waits
// (inside a GuiApp::wait_for predicate). It gives the selection up when it
// goes.
class SelectionOwner {
 public:
  SelectionOwner(const GuiDisplay &display, const std::string &selection, std::string text);
  ~SelectionOwner();
  SelectionOwner(const SelectionOwner &) = delete;
  SelectionOwner &operator=(const SelectionOwner &) = delete;

  // Whether it holds the selection (another owner took it otherwise).
  bool owns() const { return owns_; }
  // Answers the requests that wait; how many of them got the text.
  int serve();
  // The requests answered with the text so far.
  int served() const { return served_; }

 private:
  Display *dpy_ = nullptr;
  unsigned long window_ = 0;
  unsigned long selection_ = 0;
  unsigned long since_ = 0;
  std::string text_;
  bool owns_ = false;
  int served_ = 0;
};

// A program under test on a GuiDisplay, with the widget probe armed.
class GuiApp {
 public:
  GuiApp(GuiDisplay &display, std::vector<std::string> argv, Env env, std::string workdir = "");
  ~GuiApp();
  GuiApp(const GuiApp &) = delete;
  GuiApp &operator=(const GuiApp &) = delete;

  // Starts the program with the pointer parked (GuiDisplay::park_pointer).
  bool start();
  pid_t pid() const { return process_.pid(); }
  bool running() { return process_.running(); }
  std::string out() const { return process_.out(); }
  std::string err() const { return process_.err(); }

  // One probe dump; false when the program did not write one in time (or
  // does not run).
  bool dump(ProbeDump *out, int timeout_ms = 5000);
  // Dumps until pred holds; false after the bound or when the program ended.
  // The last dump is left in *out when given.
  bool wait_for(const std::function<bool(const ProbeDump &)> &pred, ProbeDump *out = nullptr,
                int timeout_ms = 20000);
  // Waits for the program's end; false when it still runs after the bound.
  bool wait_exit(int timeout_ms = 20000) { return process_.wait(timeout_ms); }
  int exit_status() const { return process_.exit_status(); }
  int term_signal() const { return process_.term_signal(); }
  // TERM, a bounded wait, KILL.
  void stop() { process_.stop(3000); }
  const std::string &probe_file() const { return probe_file_; }

 private:
  bool catches_probe_signal();
  GuiDisplay &display_;
  TempDir dir_{"qnapp"};
  std::string probe_file_;
  Process process_;
};

} // namespace qntest

#endif
