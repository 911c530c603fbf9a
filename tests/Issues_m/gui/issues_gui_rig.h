#ifndef ISSUES_GUI_RIG_H
#define ISSUES_GUI_RIG_H

// The Issues program against a real universe: the login manager, the
// central server with its server_kid, and a display of the test's own.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "command_log.h"
#include "gui_harness.h"
#include "issue_sections.h"
#include "qn_dirs.h"
#include "qn_perform.h"
#include "server_rig.h"
#include "vcsd_borrow.h"

namespace issuesgui {

using qntest::bin;
using qntest::Env;
using qntest::GuiApp;
using qntest::GuiDisplay;
using qntest::ProbeDump;
using qntest::ProbeWidget;

// The environment Issues runs with in a universe: its own HOME, the
// loopback address for its connections.
inline Env issues_env(const Env &universe_env, const std::string &home)
{
  Env e = universe_env;
  e.set("HOME", home);
  e.set("QUARN_ALT_CLIENT_IP_ADDR", "127.0.0.1");
  return e;
}

// The login manager and the central server of the rig's universe, and the
// display: *env then runs Issues there as the test's user. A failed step
// is a fatal failure of the test (ASSERT_NO_FATAL_FAILURE around the call).
inline void start_rig_servers(qntest::ServerRig &rig, GuiDisplay &x, const std::string &home, Env *env)
{
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  ASSERT_TRUE(x.ok()) << x.error();
  *env = issues_env(rig.env, home);
  env->set("QUARN_USER", env->get("USER"));
}

// Version 1.1 of the issue put in the version store through the library's
// own sequence, this process joined to the rig's server in the group for
// it, so that another client can change the issue.
inline void store_first_version(qntest::ServerRig &rig, const char *group, const std::string &name)
{
  ASSERT_EQ(qn_set_group(group), 0);
  ASSERT_EQ(qntest::join_server(rig), "");
  create_log_file();
  int sock = vcs_daemon_connect();
  ASSERT_GT(sock, 0);
  const std::string src = rig.u.root() + "/seed";
  qntest::write_file(src + "/" + name, std::string("LATEST_VERSION\t1.1\n\n") + QN_PROBLEM_SEPARATOR +
                                           "\nthe problem\n" + QN_SOLUTION_SEPARATOR + "\n");
  EXPECT_EQ(perform_intro(sock, 0, name.c_str(), "", src.c_str(), 0, 0, ""), 0) << qntest::read_file(log_filename());
  vcs_daemon_disconnect(sock);
  unlink(log_filename());
  qntest::leave_server();
}

// Whether the main window is up: its shell viewable with its footer set
// (the last step of start-up that the window shows).
inline bool main_window_up(const ProbeDump &d)
{
  const ProbeWidget *form = d.named("MainWindow");
  return form != nullptr && form->viewable() && d.all_named("Label136").size() == 2 &&
         d.all_named("Label136")[1]->get("label") == "v5.4";
}

// A condition that holds once the widget found shows and stands at one
// place in two dumps running (a window or pulldown may still be placed when
// it first shows).
inline std::function<bool(const ProbeDump &)> standing(
    const std::function<const ProbeWidget *(const ProbeDump &)> &find)
{
  auto last = std::make_shared<std::string>();
  return [find, last](const ProbeDump &p) {
    const ProbeWidget *w = find(p);
    if (w == nullptr || !w->viewable())
      return false;
    const std::string at = w->get("x") + "," + w->get("y");
    const bool still = at == *last;
    *last = at;
    return still;
  };
}

// The shell of the main window (the top of MainWindow's path).
inline const ProbeWidget *main_shell(const ProbeDump &d)
{
  return d.parent(d.named("MainWindow"));
}

// The root position of a toolkit list row's middle (row n, from 1), from
// the probe's rows field; -1,-1 when the row does not show.
inline qntest::Point row_center(const ProbeWidget *list, int n)
{
  std::string rows = list->get("rows");
  size_t at = 0;
  while (at < rows.size()) {
    size_t end = rows.find(';', at);
    std::string r = rows.substr(at, end == std::string::npos ? std::string::npos : end - at);
    int pos = 0, x = 0, y = 0, w = 0, h = 0;
    if (sscanf(r.c_str(), "%d:%d,%d,%d,%d", &pos, &x, &y, &w, &h) == 5 && pos == n)
      return qntest::Point{x + w / 4, y + h / 2};
    if (end == std::string::npos)
      break;
    at = end + 1;
  }
  return qntest::Point{-1, -1};
}

// How many bytes wait unread on the program's connections to the port.
inline long unread_from_port(pid_t pid, int port)
{
  const std::string proc = "/proc/" + std::to_string(pid);
  std::vector<std::string> inodes;
  for (int fd = 0; fd < 256; fd++) {
    char target[128];
    ssize_t n = readlink((proc + "/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (n > 8) {
      target[n] = '\0';
      std::string t(target);
      if (t.rfind("socket:[", 0) == 0)
        inodes.push_back(t.substr(8, t.size() - 9));
    }
  }
  long unread = 0;
  std::istringstream rows(qntest::read_file(proc + "/net/tcp"));
  std::string row;
  std::getline(rows, row);
  while (std::getline(rows, row)) {
    std::istringstream f(row);
    std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
    if (!(f >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode))
      continue;
    size_t colon = remote.rfind(':');
    bool ours = false;
    for (const std::string &i : inodes)
      ours = ours || i == inode;
    if (ours && colon != std::string::npos && strtol(remote.c_str() + colon + 1, nullptr, 16) == port)
      unread += strtol(queues.c_str() + queues.find(':') + 1, nullptr, 16);
  }
  return unread;
}

// The Info file of issue n of a group with the attributes Title (its
// text "title of <n>") and Priority, in state New, last changed at base
// + n * 1000.
inline std::string issue_info(int n, bool terminated, long base)
{
  const std::string t = std::to_string(base + n * 1000);
  return "LATEST_VERSION\t1.1\nLAST_MODIFIED\t" + t + "\tx\nTIME_CHECKED_IN\t" + t +
         "\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t" + (terminated ? "1" : "0") +
         "\nCHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t1\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n"
         "STATE\t\tNew\t\t1.1\nATTRIBUTE\tTitle\t\ttitle of " +
         std::to_string(n) + "\nATTRIBUTE\tPriority\t\tLow\n";
}

// The widget of the path's tail that shows, or null.
inline const ProbeWidget *shown_at(const ProbeDump &d, const std::vector<std::string> &tail)
{
  for (const ProbeWidget &w : d.widgets()) {
    if (w.path.size() < tail.size() || !w.viewable())
      continue;
    if (std::equal(tail.rbegin(), tail.rend(), w.path.rbegin()))
      return &w;
  }
  return nullptr;
}

// The managed entries of a pulldown, in the order of its children.
inline std::vector<std::string> entries_of(const ProbeDump &d, const std::string &pulldown)
{
  std::vector<std::string> out;
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() >= 2 && w.path[w.path.size() - 2] == pulldown && w.num("managed") == 1)
      out.push_back(w.get("label"));
  return out;
}

// The shown entry of a pulldown with the label (its entries are kept and
// relabelled from one filling to the next, so their names are no guide).
inline const ProbeWidget *entry_labelled(const ProbeDump &d, const std::string &pulldown, const std::string &label)
{
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() >= 2 && w.path[w.path.size() - 2] == pulldown && w.viewable() && w.get("label") == label)
      return &w;
  return nullptr;
}

} // namespace issuesgui

#endif
