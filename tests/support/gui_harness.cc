#include "gui_harness.h"
#include "owner_reaper.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace qntest {

namespace {

using Clock = std::chrono::steady_clock;

// The root window property that tells a display's own server from others.
const char Server_mark[] = "_QNTEST_SERVER_MARK";

long elapsed_ms(Clock::time_point since)
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// ---------------------------------------------------------------- probe text

// Splits at unescaped separators and removes the escapes.
std::vector<std::string> split_escaped(const std::string &text, char sep)
{
  std::vector<std::string> out(1);
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      char next = text[++i];
      out.back() += next == 'n' ? '\n' : next;
    } else if (c == sep) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// Splits at unescaped separators, keeping the escapes (for text that is
// split again later).
std::vector<std::string> split_raw(const std::string &text, char sep)
{
  std::vector<std::string> out(1);
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      out.back() += c;
      out.back() += text[++i];
    } else if (c == sep) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

std::string unescape(const std::string &text)
{
  return split_escaped(text, '\0').front();
}

// ---------------------------------------------------------------- processes

// Starts a helper server of the harness: its own process group, killed with
// the test process, output to a log file, fd 3 (when given) as the child's 3.
pid_t spawn(const std::vector<std::string> &argv, const Env &env, const std::string &log, int fd3 = -1)
{
  std::vector<std::string> envs = with_owner_mark(env.entries());
  std::vector<char *> envp;
  for (auto &s : envs)
    envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args_text = argv;
  std::vector<char *> args;
  for (auto &s : args_text)
    args.push_back(s.data());
  args.push_back(nullptr);
  const pid_t parent = getpid();

  pid_t pid = fork();
  if (pid != 0)
    return pid;
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent)
    _exit(127);
  int in = open("/dev/null", O_RDONLY);
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0)
    _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
  if (fd3 >= 0 && fd3 != 3)
    dup2(fd3, 3);
  for (int fd = fd3 >= 0 ? 4 : 3; fd < 1024; fd++)
    close(fd);
  execvpe(args[0], args.data(), envp.data());
  _exit(127);
}

// 1 once the child is reaped, 0 while it runs, -1 when it is no child of
// ours (reaped already): its number may be another process's by now.
int reap(pid_t pid, int timeout_ms, int *status = nullptr)
{
  int result = 0;
  wait_until(
      [&] {
        pid_t got = waitpid(pid, status, WNOHANG);
        if (got == pid)
          result = 1;
        else if (got < 0 && errno == ECHILD)
          result = -1;
        return result != 0;
      },
      timeout_ms, 5);
  return result;
}

// TERM, a bounded wait, KILL; the process group goes with it. A number no
// longer ours is never signalled: pids are reused quickly on a busy machine.
void end_process(pid_t &pid)
{
  if (pid <= 0)
    return;
  int r = 1;
  if (kill(pid, SIGTERM) == 0 || errno != ESRCH) {
    r = reap(pid, 2000);
    if (r == 0) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      r = reap(pid, 5000);
    }
  } else {
    r = reap(pid, 0);
  }
  // Just reaped: its number is still unused, so its group can only be the
  // leftovers of the process itself.
  if (r == 1)
    kill(-pid, SIGKILL);
  pid = -1;
}

// ---------------------------------------------------------------- failure pictures

std::vector<GuiDisplay *> &live_displays()
{
  static std::vector<GuiDisplay *> displays;
  return displays;
}

// The running test's name, noted as it starts: the test's framework holds
// its lock while it reports a failure, so it cannot be asked then.
std::string Test_name = "no_test";

void note_test_name(const ::testing::TestInfo &info)
{
  Test_name = std::string(info.test_suite_name()) + "." + info.name();
  for (char &c : Test_name)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
      c = '_';
}

// Saves the screens of the live displays when a check fails.
class FailurePictures : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo &info) override
  {
    note_test_name(info);
    taken_ = 0;
  }
  void OnTestPartResult(const ::testing::TestPartResult &result) override
  {
    if (!result.failed() || taken_ >= Max_per_test)
      return;
    for (GuiDisplay *d : live_displays()) {
      taken_++;
      std::string servers = d->servers_report();
      if (!servers.empty())
        fprintf(stderr, "%s", servers.c_str());
      std::string path = d->screenshot("failure-" + std::to_string(taken_));
      fprintf(stderr, "GUI screen at the failure: %s\n", path.empty() ? "(none could be saved)" : path.c_str());
    }
  }

 private:
  static constexpr int Max_per_test = 3;
  int taken_ = 0;
};

// A lost X connection ends the test program (the toolkit cannot go on);
// first it says which display went and how the display's servers ended.
int lost_display(Display *dpy)
{
  fprintf(stderr, "X connection to %s broken in %s\n", dpy != nullptr ? DisplayString(dpy) : "?", Test_name.c_str());
  for (GuiDisplay *d : live_displays()) {
    std::string report = d->servers_report();
    fprintf(stderr, "%s", report.empty() ? "its Xvfb and window manager still run\n" : report.c_str());
  }
  fflush(stdout);
  fflush(stderr);
  _exit(1);
}

void install_failure_pictures()
{
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  ::testing::UnitTest::GetInstance()->listeners().Append(new FailurePictures);
  XSetIOErrorHandler(lost_display);
  // A display made inside a test: that test has started already.
  if (const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info())
    note_test_name(*info);
}

int shot_serial = 0;

// Whether the process has a handler for the signal (its SigCgt mask).
bool catches(pid_t pid, int sig)
{
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigCgt:", 0) == 0) {
      unsigned long long mask = strtoull(line.c_str() + 7, nullptr, 16);
      return (mask >> (sig - 1)) & 1ULL;
    }
  return false;
}

} // namespace

// ---------------------------------------------------------------- ProbeWidget

std::string ProbeWidget::path_text() const
{
  std::string out;
  for (const std::string &p : path)
    out += (out.empty() ? "" : ".") + p;
  return out;
}

std::string ProbeWidget::get(const std::string &field) const
{
  auto it = fields.find(field);
  return it == fields.end() ? "" : unescape(it->second);
}

long ProbeWidget::num(const std::string &field) const
{
  return strtol(get(field).c_str(), nullptr, 10);
}

Point ProbeWidget::center() const
{
  return Point{static_cast<int>(num("x") + num("w") / 2), static_cast<int>(num("y") + num("h") / 2)};
}

std::vector<std::string> ProbeWidget::list(const std::string &field) const
{
  auto it = fields.find(field);
  if (it == fields.end() || it->second.empty())
    return {};
  std::vector<std::string> out;
  for (const std::string &item : split_raw(it->second, ','))
    out.push_back(unescape(item));
  return out;
}

// ---------------------------------------------------------------- ProbeDump

ProbeDump ProbeDump::parse(const std::string &text)
{
  ProbeDump d;
  d.text_ = text;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> parts = split_raw(line, '|');
    if (parts.size() < 2 || parts[0].empty())
      continue;
    ProbeWidget w;
    w.path = split_escaped(parts[0], '.');
    for (size_t i = 1; i < parts.size(); i++) {
      size_t eq = parts[i].find('=');
      if (eq != std::string::npos)
        w.fields[parts[i].substr(0, eq)] = parts[i].substr(eq + 1);
    }
    d.widgets_.push_back(std::move(w));
  }
  return d;
}

const ProbeWidget *ProbeDump::named(const std::string &name) const
{
  for (const ProbeWidget &w : widgets_)
    if (w.name() == name)
      return &w;
  return nullptr;
}

const ProbeWidget *ProbeDump::at(const std::vector<std::string> &tail) const
{
  for (const ProbeWidget &w : widgets_)
    if (w.path.size() >= tail.size() && std::equal(tail.begin(), tail.end(), w.path.end() - tail.size()))
      return &w;
  return nullptr;
}

std::vector<const ProbeWidget *> ProbeDump::all_named(const std::string &name) const
{
  std::vector<const ProbeWidget *> out;
  for (const ProbeWidget &w : widgets_)
    if (w.name() == name)
      out.push_back(&w);
  return out;
}

const ProbeWidget *ProbeDump::parent(const ProbeWidget *w) const
{
  if (w == nullptr || w->path.size() < 2)
    return nullptr;
  const std::vector<std::string> up(w->path.begin(), w->path.end() - 1);
  const ProbeWidget *found = nullptr;
  for (const ProbeWidget &c : widgets_) {
    if (&c == w)
      break;
    if (c.path == up)
      found = &c;
  }
  return found;
}

bool ProbeDump::viewable(const std::string &name) const
{
  const ProbeWidget *w = named(name);
  return w != nullptr && w->viewable();
}

// ------------------------------------------------------------ SelectionOwner

SelectionOwner::SelectionOwner(const GuiDisplay &display, const std::string &selection, std::string text)
    : text_(std::move(text))
{
  dpy_ = XOpenDisplay(display.name().c_str());
  if (dpy_ == nullptr)
    return;
  selection_ = XInternAtom(dpy_, selection.c_str(), False);
  window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
  // The server's time of a property change on our window stamps the
  // ownership (a requestor may compare it).
  XSelectInput(dpy_, window_, PropertyChangeMask);
  const Atom stamp = XInternAtom(dpy_, "QUARN_TEST_STAMP", False);
  XChangeProperty(dpy_, window_, stamp, XA_STRING, 8, PropModeReplace, nullptr, 0);
  XEvent e;
  XWindowEvent(dpy_, window_, PropertyChangeMask, &e);
  since_ = e.xproperty.time;
  XSetSelectionOwner(dpy_, selection_, window_, since_);
  owns_ = XGetSelectionOwner(dpy_, selection_) == window_;
  XSync(dpy_, False);
}

SelectionOwner::~SelectionOwner()
{
  if (dpy_ == nullptr)
    return;
  if (owns_)
    XSetSelectionOwner(dpy_, selection_, None, CurrentTime);
  XDestroyWindow(dpy_, window_);
  XCloseDisplay(dpy_);
}

int SelectionOwner::serve()
{
  if (dpy_ == nullptr)
    return 0;
  const Atom targets = XInternAtom(dpy_, "TARGETS", False);
  const Atom timestamp = XInternAtom(dpy_, "TIMESTAMP", False);
  const Atom utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
  const Atom text = XInternAtom(dpy_, "TEXT", False);
  const Atom compound = XInternAtom(dpy_, "COMPOUND_TEXT", False);
  int answered = 0;
  while (XPending(dpy_) > 0) {
    XEvent e;
    XNextEvent(dpy_, &e);
    if (e.type == SelectionClear && e.xselectionclear.selection == selection_) {
      owns_ = false;
      continue;
    }
    if (e.type != SelectionRequest)
      continue;
    const XSelectionRequestEvent &r = e.xselectionrequest;
    XEvent reply;
    memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    // An old requestor names no property: the target is then its name.
    const Atom into = r.property != None ? r.property : r.target;
    reply.xselection.property = None;
    if (owns_ && r.selection == selection_) {
      if (r.target == targets) {
        const Atom offered[] = {targets, timestamp, XA_STRING, text, utf8, compound};
        XChangeProperty(dpy_, r.requestor, into, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(offered), 6);
        reply.xselection.property = into;
      } else if (r.target == timestamp) {
        const long when = static_cast<long>(since_);
        XChangeProperty(dpy_, r.requestor, into, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&when), 1);
        reply.xselection.property = into;
      } else if (r.target == XA_STRING || r.target == text || r.target == utf8 || r.target == compound) {
        // ASCII with tabs and newlines is the same bytes in all four.
        const Atom type = r.target == text ? XA_STRING : r.target;
        XChangeProperty(dpy_, r.requestor, into, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(text_.data()), static_cast<int>(text_.size()));
        reply.xselection.property = into;
        answered++;
      }
    }
    XSendEvent(dpy_, r.requestor, False, NoEventMask, &reply);
    XFlush(dpy_);
  }
  served_ += answered;
  return answered;
}

// ---------------------------------------------------------------- GuiDisplay

GuiDisplay::GuiDisplay(WindowManager wm, std::string screen)
{
  install_failure_pictures();
  // The display lives in the network the test's programs use, before any
  // of them starts: a connection by display number reaches a server through
  // the abstract socket of its own network namespace first and through the
  // shared /tmp/.X11-unix path after. Servers of other namespaces take the
  // same numbers and replace those paths, so a connection made after the
  // test moved into a network of its own would fall back to a path that
  // may be another test's server.
  enter_private_network();
  start_xvfb(screen);
  if (ok() && wm == WithWm)
    start_wm();
  if (ok())
    live_displays().push_back(this);
  else
    stop_all();
}

GuiDisplay::~GuiDisplay()
{
  auto &all = live_displays();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  stop_all();
}

void GuiDisplay::start_xvfb(const std::string &screen)
{
  // On a loaded machine Xvfb now and then fails its own start ("XKB:
  // Failed to compile keymap") and ends: another one is started, a few
  // times at most.
  for (int attempt = 1;; attempt++) {
    error_.clear();
    if (start_xvfb_once(screen) || attempt == 4 || xvfb_pid_ <= 0 || reap(xvfb_pid_, 2000) != 1)
      return;
    fprintf(stderr, "Xvfb ended at its start (attempt %d), starting another: %s\n", attempt, error_.c_str());
    xvfb_pid_ = -1;
  }
}

bool GuiDisplay::start_xvfb_once(const std::string &screen)
{
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "no pipe for Xvfb";
    return false;
  }
  // Only its abstract socket: no path in /tmp/.X11-unix is made, or taken
  // from a server of another namespace that holds the same number.
  xvfb_pid_ = spawn({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-nolisten", "unix", "-noreset", "-screen", "0",
                     screen},
                    Env(), dir_.file("xvfb.log"), fds[1]);
  close(fds[1]);
  // Xvfb writes its display number once it accepts clients.
  std::string number;
  auto start = Clock::now();
  while (elapsed_ms(start) < 10000 && number.find('\n') == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0)
      continue;
    char buf[32];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0)
      break;
    number.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    error_ = "Xvfb gave no display number: " + read_file(dir_.file("xvfb.log"));
    return false;
  }
  name_ = ":" + number.substr(0, number.find('\n'));
  dpy_ = XOpenDisplay(name_.c_str());
  if (dpy_ == nullptr) {
    error_ = "cannot open display " + name_;
    return false;
  }
  // No key repeats: a test's key is pressed and let go at once, but on a
  // loaded machine the server may handle the two so far apart that it
  // repeats the key in between (a "1" typed as "11").
  XAutoRepeatOff(dpy_);
  // A mark no other server holds, for same_server.
  static int serial = 0;
  mark_ = std::to_string(getpid()) + "." + std::to_string(xvfb_pid_) + "." + std::to_string(++serial);
  XChangeProperty(dpy_, DefaultRootWindow(dpy_), XInternAtom(dpy_, Server_mark, False), XA_STRING, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char *>(mark_.data()),
                  static_cast<int>(mark_.size()));
  XSync(dpy_, False);
  return true;
}

bool GuiDisplay::same_server(Display *other) const
{
  if (other == nullptr || mark_.empty())
    return false;
  Atom mark = XInternAtom(other, Server_mark, True);
  if (mark == None)
    return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  const int r = XGetWindowProperty(other, DefaultRootWindow(other), mark, 0, 64, False, XA_STRING, &type, &format,
                                   &count, &after, &data);
  const bool same = r == Success && data != nullptr && format == 8 &&
                    std::string(reinterpret_cast<const char *>(data), count) == mark_;
  if (data != nullptr)
    XFree(data);
  return same;
}

void GuiDisplay::start_wm()
{
  std::string home = dir_.file("wm-home");
  make_dirs(home);
  Env e = env();
  e.set("HOME", home);
  wm_pid_ = spawn({"mwm", "-xrm", "Mwm*showFeedback: -kill"}, e, dir_.file("mwm.log"));
  // mwm is ready once it announces itself on the root window.
  Atom info = XInternAtom(dpy_, "_MOTIF_WM_INFO", False);
  bool ready = wait_until(
      [&] {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        int r = XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), info, 0, 2, False, AnyPropertyType, &type,
                                   &format, &count, &after, &data);
        if (data != nullptr)
          XFree(data);
        return r == Success && type != None && count > 0;
      },
      10000, 10);
  if (!ready)
    error_ = "mwm did not start: " + read_file(dir_.file("mwm.log"));
}

std::string GuiDisplay::servers_report()
{
  std::string report;
  auto check = [&](pid_t &pid, const char *what, const std::string &log) {
    if (pid <= 0)
      return;
    int status = 0;
    const int r = reap(pid, 0, &status);
    if (r == 0)
      return;
    std::string how = r < 0                ? "was reaped elsewhere"
                      : WIFSIGNALED(status) ? "was killed by signal " + std::to_string(WTERMSIG(status))
                                            : "exited with status " + std::to_string(WEXITSTATUS(status));
    std::string text = read_file(log);
    if (text.size() > 2000)
      text = text.substr(text.size() - 2000);
    report += std::string(what) + " of display " + name_ + " (pid " + std::to_string(pid) + ") " + how +
              "; its log ends:\n" + text + "\n";
    // Its number is free now: nothing may be sent to it again.
    pid = -1;
  };
  check(xvfb_pid_, "Xvfb", dir_.file("xvfb.log"));
  check(wm_pid_, "mwm", dir_.file("mwm.log"));
  return report;
}

void GuiDisplay::stop_all()
{
  if (dpy_ != nullptr && xvfb_pid_ > 0) {
    XCloseDisplay(dpy_);
  } else if (dpy_ != nullptr) {
    // Its server ended: closing would end the test program. Kept where it
    // can still be reached, it is no leak either.
    static std::vector<Display *> lost;
    lost.push_back(dpy_);
  }
  dpy_ = nullptr;
  end_process(wm_pid_);
  end_process(xvfb_pid_);
}

Env GuiDisplay::env(Env base) const
{
  base.set("DISPLAY", name_);
  base.set("LANG", "C");
  base.unset("LC_ALL");
  return base;
}

void GuiDisplay::move(Point p)
{
  XTestFakeMotionEvent(dpy_, -1, p.x, p.y, CurrentTime);
  XSync(dpy_, False);
}

void GuiDisplay::park_pointer()
{
  if (dpy_ == nullptr)
    return;
  const int screen = DefaultScreen(dpy_);
  move(Point{DisplayWidth(dpy_, screen) - 1, DisplayHeight(dpy_, screen) - 1});
}

void GuiDisplay::click(Point p, int button)
{
  move(p);
  single_press(button);
  XTestFakeButtonEvent(dpy_, static_cast<unsigned>(button), False, CurrentTime);
  XSync(dpy_, False);
}

void GuiDisplay::double_click(Point p, int button)
{
  move(p);
  const unsigned long window = single_press(button);
  // The second press follows in the same flush, well within any
  // double-click time.
  XTestFakeButtonEvent(dpy_, static_cast<unsigned>(button), False, CurrentTime);
  XTestFakeButtonEvent(dpy_, static_cast<unsigned>(button), True, CurrentTime);
  XTestFakeButtonEvent(dpy_, static_cast<unsigned>(button), False, CurrentTime);
  XSync(dpy_, False);
  last_press_[window] = Clock::now();
}

void GuiDisplay::button(int button, bool down)
{
  if (down) {
    single_press(button);
    return;
  }
  XTestFakeButtonEvent(dpy_, static_cast<unsigned>(button), False, CurrentTime);
  XSync(dpy_, False);
}

void GuiDisplay::hold_key(const std::string &keysym, bool down)
{
  fake_key(XStringToKeysym(keysym.c_str()), down);
  XSync(dpy_, False);
}

void GuiDisplay::fake_key(unsigned long keysym, bool press)
{
  KeyCode code = XKeysymToKeycode(dpy_, keysym);
  if (code != 0)
    XTestFakeKeyEvent(dpy_, code, press ? True : False, CurrentTime);
}

void GuiDisplay::wm_close(unsigned long window)
{
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy_, window, False, NoEventMask, &e);
  XSync(dpy_, False);
}

bool GuiDisplay::wait_for_focus(unsigned long window, int timeout_ms)
{
  auto within = [&] {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    for (::Window at = focus; at > PointerRoot;) {
      if (at == window)
        return true;
      ::Window root = 0, parent = 0, *kids = nullptr;
      unsigned int n = 0;
      if (XQueryTree(dpy_, at, &root, &parent, &kids, &n) == 0)
        return false;
      if (kids != nullptr)
        XFree(kids);
      if (at == root)
        return false;
      at = parent;
    }
    return false;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!within()) {
    if (std::chrono::steady_clock::now() >= until)
      return false;
    poll(nullptr, 0, 10);
  }
  return true;
}

void GuiDisplay::move_window(unsigned long window, int x, int y)
{
  XMoveWindow(dpy_, window, x, y);
  XSync(dpy_, False);
}

void GuiDisplay::key(const std::string &combo)
{
  std::vector<unsigned long> keys;
  std::string rest = combo;
  for (;;) {
    size_t plus = rest.find('+');
    if (plus == std::string::npos || plus == 0 || plus + 1 >= rest.size())
      break;
    std::string mod = rest.substr(0, plus);
    std::transform(mod.begin(), mod.end(), mod.begin(), ::tolower);
    if (mod == "ctrl")
      keys.push_back(XK_Control_L);
    else if (mod == "shift")
      keys.push_back(XK_Shift_L);
    else if (mod == "alt")
      keys.push_back(XK_Alt_L);
    rest = rest.substr(plus + 1);
  }
  keys.push_back(XStringToKeysym(rest.c_str()));
  for (unsigned long k : keys)
    fake_key(k, true);
  for (auto it = keys.rbegin(); it != keys.rend(); ++it)
    fake_key(*it, false);
  XSync(dpy_, False);
}

void GuiDisplay::type(const std::string &text)
{
  for (char c : text) {
    KeySym sym = static_cast<unsigned char>(c);
    if (c == '\n')
      sym = XK_Return;
    KeyCode code = XKeysymToKeycode(dpy_, sym);
    bool shifted = code != 0 && XkbKeycodeToKeysym(dpy_, code, 0, 0) != sym;
    if (shifted)
      fake_key(XK_Shift_L, true);
    fake_key(sym, true);
    fake_key(sym, false);
    if (shifted)
      fake_key(XK_Shift_L, false);
  }
  XSync(dpy_, False);
}

namespace {

// A viewable window below w whose WM_NAME is the title, or 0.
Window find_titled(Display *d, Window w, const std::string &title)
{
  char *name = nullptr;
  if (XFetchName(d, w, &name) && name != nullptr) {
    bool match = title == name;
    XFree(name);
    XWindowAttributes a;
    if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable)
      return w;
  }
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &count))
    return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; i++)
    found = find_titled(d, kids[i], title);
  if (kids != nullptr)
    XFree(kids);
  return found;
}

// Windows come and go while the tree is walked: a window gone between the
// query of its parent and the look at it is no error of the test's.
int ignore_x_error(Display *, XErrorEvent *)
{
  return 0;
}

Window find_titled_window(Display *d, const std::string &title)
{
  XSync(d, False);
  XErrorHandler saved = XSetErrorHandler(ignore_x_error);
  Window found = find_titled(d, DefaultRootWindow(d), title);
  XSync(d, False);
  XSetErrorHandler(saved);
  return found;
}

} // namespace

unsigned long GuiDisplay::window_under_pointer()
{
  // Down from the root to the innermost window that holds the pointer:
  // the one whose widget gets the press, or the manager of a gadget.
  // A window that goes meanwhile ends the walk.
  XSync(dpy_, False);
  XErrorHandler saved = XSetErrorHandler(ignore_x_error);
  ::Window at = DefaultRootWindow(dpy_);
  for (int depth = 0; depth < 64; depth++) {
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(dpy_, at, &root, &child, &rx, &ry, &wx, &wy, &mask) || child == None)
      break;
    at = child;
  }
  XSync(dpy_, False);
  XSetErrorHandler(saved);
  return at;
}

unsigned long GuiDisplay::single_press(int button)
{
  const unsigned long window = window_under_pointer();
  const auto now = Clock::now();
  const auto apart = std::chrono::milliseconds(Double_click_ms);
  for (auto it = last_press_.begin(); it != last_press_.end();)
    it = now - it->second >= apart ? last_press_.erase(it) : std::next(it);
  auto last = last_press_.find(window);
  if (last != last_press_.end())
    std::this_thread::sleep_until(last->second + apart);
  XTestFakeButtonEvent(dpy_, static_cast<unsigned>(button), True, CurrentTime);
  XSync(dpy_, False);
  // The server has stamped the press by now, on the same clock: the next
  // press, sent after the wait, is stamped at least that much later.
  last_press_[window] = Clock::now();
  return window;
}

unsigned long GuiDisplay::wait_for_title(const std::string &title, int timeout_ms)
{
  Window root = DefaultRootWindow(dpy_);
  XSelectInput(dpy_, root, SubstructureNotifyMask);
  auto start = Clock::now();
  Window found = 0;
  while ((found = find_titled_window(dpy_, title)) == 0 && elapsed_ms(start) < timeout_ms) {
    // Wake on the next change of the window tree, or look again soon.
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    poll(&p, 1, 20);
    while (XPending(dpy_) > 0) {
      XEvent e;
      XNextEvent(dpy_, &e);
    }
  }
  XSelectInput(dpy_, root, NoEventMask);
  return found;
}

bool GuiDisplay::save_png(const std::string &path)
{
  RunResult r = run({"import", "-display", name_, "-window", "root", "png:" + path}, Env(), 20000);
  return r.status == 0 && file_exists(path);
}

std::string GuiDisplay::screenshot(const std::string &label)
{
  std::string dir = bin_dir() + "/../Testing/gui-shots";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  dir = std::filesystem::weakly_canonical(dir, ec).string();
  std::string path = dir + "/" + Test_name + "-" + std::to_string(getpid()) + "-" + std::to_string(++shot_serial) +
                     "-" + label + ".png";
  // A display whose server ended has no screen to save (and asking it
  // would end the test program).
  if (xvfb_pid_ <= 0 || dpy_ == nullptr)
    return "";
  return save_png(path) ? path : "";
}

// ---------------------------------------------------------------- GuiApp

namespace {

// The program dies with the test process, should that end without its
// clean-up (killed at a time limit).
std::vector<std::string> dying_with_test(std::vector<std::string> argv)
{
  argv.insert(argv.begin(), {"setpriv", "--pdeathsig", "KILL", "--"});
  return argv;
}

Env app_env(const GuiDisplay &display, Env env, const std::string &probe_file)
{
  env = display.env(env);
  env.set("QUARN_WIDGET_PROBE", probe_file);
  return env;
}

} // namespace

GuiApp::GuiApp(GuiDisplay &display, std::vector<std::string> argv, Env env, std::string workdir)
    : display_(display), probe_file_(dir_.file("probe")),
      process_(dying_with_test(std::move(argv)), app_env(display, std::move(env), dir_.file("probe")), std::move(workdir))
{
}

GuiApp::~GuiApp()
{
  process_.stop(3000);
}

bool GuiApp::start()
{
  display_.park_pointer();
  return process_.start();
}

bool GuiApp::catches_probe_signal()
{
  // SIGUSR2 ends a program that has not armed its probe yet.
  return wait_until([this] { return !process_.running() || catches(process_.pid(), SIGUSR2); }, 10000, 5) &&
         process_.running();
}

bool GuiApp::dump(ProbeDump *out, int timeout_ms)
{
  if (!catches_probe_signal())
    return false;
  unlink(probe_file_.c_str());
  kill(process_.pid(), SIGUSR2);
  if (!wait_until([this] { return file_exists(probe_file_) || !process_.running(); }, timeout_ms, 2) ||
      !file_exists(probe_file_))
    return false;
  if (out != nullptr)
    *out = ProbeDump::parse(read_file(probe_file_));
  return true;
}

bool GuiApp::wait_for(const std::function<bool(const ProbeDump &)> &pred, ProbeDump *out, int timeout_ms)
{
  ProbeDump d;
  bool met = wait_until([&] { return dump(&d) && pred(d); }, timeout_ms, 20);
  if (out != nullptr)
    *out = d;
  return met;
}

} // namespace qntest

// Motif's font-list converter drops a cell of its own when a font list is
// made for a widget; the tests that run the toolkit in-process would
// otherwise report it as theirs. Now and then, on a display that has just
// started, Motif also drops a few bytes it took through XtMalloc (its drag
// and drop set-up for a new list); the toolkit libraries carry no frame
// pointers, so such a stack ends at XtMalloc and cannot be told apart by
// its caller. Our own code takes almost all its memory through new and
// malloc, whose leaks the check still reports.
extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_suppressions()
{
  return "leak:XmFontListAppendEntry\nleak:XtMalloc\n";
}
