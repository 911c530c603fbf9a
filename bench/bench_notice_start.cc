// qn_notice with four fields and eight buttons, from its start to its
// window mapped, against a plain Motif program with one label and one push
// button and the same fallback resources, started the same way in the same
// run, on a display of the benchmark's own (no window manager).
#include "bench_ratio.h"
#include "bench_xvfb.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

std::string self_dir()
{
  char buf[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string path = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "./x";
  return path.substr(0, path.rfind('/'));
}

struct Display_rig {
  qnbench::BenchXvfb xvfb;
  Display *d = nullptr;
  Display_rig()
  {
    if (xvfb.name().empty())
      return;
    d = XOpenDisplay(xvfb.name().c_str());
    if (d != nullptr) {
      XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
      XSync(d, True);
    }
  }
  ~Display_rig()
  {
    if (d != nullptr)
      XCloseDisplay(d);
  }
};

Display_rig &rig()
{
  static Display_rig r;
  return r;
}

// Starts the program, waits for a top-level window of it to be mapped and
// ends it; false when no window came within ten seconds.
bool start_to_mapped(const std::vector<std::string> &argv)
{
  Display_rig &r = rig();
  const std::string display = "DISPLAY=" + r.xvfb.name();
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char *> args;
    for (const std::string &a : argv)
      args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    char *env[] = {const_cast<char *>(display.c_str()), const_cast<char *>("LANG=C"), nullptr};
    execve(args[0], args.data(), env);
    _exit(127);
  }
  bool mapped = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const int fd = ConnectionNumber(r.d);
  while (!mapped && std::chrono::steady_clock::now() < until) {
    while (!mapped && XPending(r.d) > 0) {
      XEvent e;
      XNextEvent(r.d, &e);
      mapped = e.type == MapNotify && !e.xmap.override_redirect;
    }
    if (!mapped) {
      fd_set in;
      FD_ZERO(&in);
      FD_SET(fd, &in);
      timeval tv{0, 10000};
      select(fd + 1, &in, nullptr, nullptr, &tv);
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  // The window's end is not this round's business.
  XSync(r.d, True);
  return mapped;
}

void run(benchmark::State &state, const std::vector<std::string> &argv)
{
  if (rig().d == nullptr) {
    state.SkipWithError("no X display");
    return;
  }
  for (auto _ : state)
    if (!start_to_mapped(argv)) {
      state.SkipWithError("no window was mapped");
      break;
    }
}

void BM_notice_four_fields_eight_buttons(benchmark::State &state)
{
  std::vector<std::string> argv{self_dir() + "/../bin/qn_notice", "-text", "Fill in, please", "-title", "Bench"};
  for (const char *f : {"name", "city", "street", "phone"})
    argv.insert(argv.end(), {"-field", f});
  for (int i = 0; i < 8; i++)
    argv.insert(argv.end(), {"-button", "Button" + std::to_string(i) + ":" + std::to_string(i)});
  argv.insert(argv.end(), {"-default", "Button0:0"});
  run(state, argv);
}

void BM_plain_label_and_button(benchmark::State &state)
{
  run(state, {self_dir() + "/progs/qn_bench_plain_notice"});
}

BENCHMARK(BM_notice_four_fields_eight_buttons)
    ->Iterations(4)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_label_and_button)
    ->Iterations(4)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

QN_BENCH_RATIO("qn_notice start to mapped (4 fields, 8 buttons) / plain label and button",
               "BM_notice_four_fields_eight_buttons/iterations:4/repeats:15_median",
               "BM_plain_label_and_button/iterations:4/repeats:15_median");

} // namespace

// The two programs' repetitions take turns, so that a change in the
// machine's load between them falls on both alike.
int main(int argc, char **argv)
{
  std::vector<char *> args(argv, argv + argc);
  args.insert(args.begin() + 1, const_cast<char *>("--benchmark_enable_random_interleaving=true"));
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  return qnbench::run_benchmarks(count, args.data());
}
