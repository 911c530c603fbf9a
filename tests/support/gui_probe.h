#ifndef GUI_PROBE_H
#define GUI_PROBE_H

// Runs tests/progs/qn_issues_gui_probe, the stand-in for the Issues GUI,
// in a temporary universe: it listens from a base port of its own block on
// 127.0.0.1, starts the agent (the real issues_kid unless told otherwise),
// and runs the commands given. Its "= " result lines are returned apart.

#include <string>
#include <vector>

#include "qn_test_support.h"

namespace qntest {

using Lines = std::vector<std::string>;

// The "= " result lines of a probe's output, without the marker.
inline Lines result_lines(const std::string &out)
{
  Lines r;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos)
      end = out.size();
    std::string line = out.substr(at, end - at);
    if (line.rfind("= ", 0) == 0)
      r.push_back(line.substr(2));
    at = end + 1;
  }
  return r;
}

class GuiProbe {
 public:
  explicit GuiProbe(const TempUniverse &u) : u_(u) {}

  // The probe's environment (set before run).
  Env env() const
  {
    Env e = u_.env();
    e.set("QUARN_ALT_CLIENT_IP_ADDR", "127.0.0.1");
    return e;
  }
  int base() const { return ports_.base(); }

  // Runs the commands with the agent program and its extra settings.
  RunResult run(const Lines &commands, const Lines &kid_env = {}, const std::string &kid = "issues_kid") const
  {
    return run_with(env(), commands, kid_env, kid);
  }
  RunResult run_with(const Env &e, const Lines &commands, const Lines &kid_env = {},
                     const std::string &kid = "issues_kid") const
  {
    Lines argv{bin("qn_issues_gui_probe"), "--kid", bin(kid), "--base", std::to_string(base())};
    for (const std::string &s : kid_env) {
      argv.push_back("--kid-env");
      argv.push_back(s);
    }
    argv.push_back("--");
    argv.insert(argv.end(), commands.begin(), commands.end());
    return qntest::run(argv, e, 120000);
  }

 private:
  const TempUniverse &u_;
  PortBlock ports_{4};
};

} // namespace qntest

#endif
