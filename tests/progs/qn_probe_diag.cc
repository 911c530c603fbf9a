// Test program for error, debug and console output. Options -debug and
// -log <file> as the programs take them (in their order), then steps:
//   e=TEXT d=TEXT c=TEXT   eprintf, dprintf, cprintf of TEXT and a newline
//   mixed=TEXT             eprintf of TEXT among other conversions:
//                          "[%-8s|%5.2s|%c|%d|%05x|%zu|%ld|%%]\n" with TEXT
//                          twice, its first byte, 42, 255, 7 and -5
//   p=TEXT pnull pempty    eperror with TEXT, NULL or "" (errno from errno=N)
//   errno=N                errno for the following eperror
//   debug=N toggle         set_debug(N), toggle_debug()
//   start                  waits for a fresh second: second 0 of the clock
//   at=N                   waits for second N; the next step must finish
//                          within it, else exit status 3 (the caller retries)
//   catch                  catch_debug_signals()
//   serve                  prints "ready", then on each change of the debug
//                          switch "debug state changed" through dprintf and
//                          "state N" through cprintf, until stopped
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

#include "qn_diag.h"

namespace {

time_t Second0 = 0;
time_t Expected = 0;

void wait_for_second(time_t when)
{
  while (time(nullptr) < when)
    usleep(2000);
}

std::string arg_of(const std::string &step)
{
  size_t eq = step.find('=');
  return eq == std::string::npos ? std::string() : step.substr(eq + 1);
}

} // namespace

int main(int argc, char **argv)
{
  // Options take effect in their order, as in the programs.
  set_debug(0);
  std::vector<std::string> steps;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-debug") == 0)
      set_debug(1);
    else if (strcmp(argv[i], "-log") == 0 && i + 1 < argc)
      logging_on("qn_probe_diag", argv[++i]);
    else
      steps.push_back(argv[i]);
  }

  int err = 0;
  for (const std::string &step : steps) {
    std::string a = arg_of(step);
    bool timed = Expected != 0;
    if (step.rfind("e=", 0) == 0) {
      eprintf("%s\n", a.c_str());
    } else if (step.rfind("d=", 0) == 0) {
      dprintf("%s\n", a.c_str());
    } else if (step.rfind("c=", 0) == 0) {
      cprintf("%s\n", a.c_str());
    } else if (step.rfind("mixed=", 0) == 0) {
      eprintf("[%-8s|%5.2s|%c|%d|%05x|%zu|%ld|%%]\n", a.c_str(), a.c_str(), a.empty() ? '-' : a[0], 42, 255,
              static_cast<size_t>(7), -5L);
    } else if (step.rfind("errno=", 0) == 0) {
      err = atoi(a.c_str());
    } else if (step.rfind("p=", 0) == 0) {
      errno = err;
      eperror(a.c_str());
    } else if (step == "pnull") {
      errno = err;
      eperror(nullptr);
    } else if (step == "pempty") {
      errno = err;
      eperror("");
    } else if (step.rfind("debug=", 0) == 0) {
      set_debug(atoi(a.c_str()));
    } else if (step == "toggle") {
      toggle_debug();
    } else if (step == "start") {
      wait_for_second(time(nullptr) + 1);
      Second0 = Expected = time(nullptr);
      continue;
    } else if (step.rfind("at=", 0) == 0) {
      Expected = Second0 + atoi(a.c_str());
      wait_for_second(Expected);
      continue;
    } else if (step == "catch") {
      catch_debug_signals();
    } else if (step == "serve") {
      cprintf("ready\n");
      int last = debug();
      for (;;) {
        usleep(10000);
        int now = debug();
        if (now != last) {
          last = now;
          dprintf("debug state changed\n");
          cprintf("state %d\n", now);
        }
      }
    } else {
      fprintf(stderr, "qn_probe_diag: unknown step '%s'\n", step.c_str());
      return 2;
    }
    if (timed) {
      if (time(nullptr) != Expected)
        return 3;
      Expected = 0;
    }
  }
  return 0;
}
