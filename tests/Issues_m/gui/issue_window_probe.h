#ifndef ISSUE_WINDOW_PROBE_H
#define ISSUE_WINDOW_PROBE_H

// Reading the Issues program's windows from a probe dump, the site script
// that records what the agent ran, what another client of the group gets
// for a reservation of an issue, and the Info file of a plain issue, for
// the tests of the Issues program's windows.

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "client_server.h"
#include "issues_gui_rig.h"
#include "qn_attr_types.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "qn_sum_types.h"
#include "server_rig.h"
#include "summary_netform.h"

namespace issuesgui {

// The widgets of one top-level window of a dump.
struct IssueWindowWidgets {
  const ProbeWidget *shell = nullptr;
  std::vector<const ProbeWidget *> widgets;

  const ProbeWidget *named(const std::string &name) const
  {
    for (const ProbeWidget *w : widgets)
      if (w->name() == name)
        return w;
    return nullptr;
  }
  // The names of the direct children of the named widget, in order.
  std::vector<std::string> children(const std::string &parent) const
  {
    std::vector<std::string> names;
    for (const ProbeWidget *w : widgets)
      if (w->path.size() >= 2 && w->path[w->path.size() - 2] == parent)
        names.push_back(w->name());
    return names;
  }
  bool managed(const std::string &name) const
  {
    const ProbeWidget *w = named(name);
    return w != nullptr && w->num("managed") == 1;
  }
  long sensitive(const std::string &name) const
  {
    const ProbeWidget *w = named(name);
    return w != nullptr ? w->num("sensitive") : -1;
  }
  std::string value(const std::string &name) const
  {
    const ProbeWidget *w = named(name);
    return w != nullptr ? w->get("value") : "<none>";
  }
};

// The first top-level window whose shell passes the test.
inline IssueWindowWidgets first_top_window(const ProbeDump &d, const std::function<bool(const ProbeWidget &)> &is_it)
{
  IssueWindowWidgets found;
  bool in = false;
  for (const ProbeWidget &w : d.widgets()) {
    if (w.path.size() == 1) {
      if (found.shell != nullptr)
        break;
      in = is_it(w);
      if (in)
        found.shell = &w;
    }
    if (in)
      found.widgets.push_back(&w);
  }
  return found;
}

// The top-level window with the title (a shell with an icon name).
inline IssueWindowWidgets window_titled(const ProbeDump &d, const std::string &title)
{
  return first_top_window(d, [&](const ProbeWidget &w) { return w.get("title") == title && w.has("icon"); });
}

// A shown top-level window of that title, whatever it holds (the program's
// own hidden shell carries its name too).
inline IssueWindowWidgets shown_window(const ProbeDump &d, const std::string &title)
{
  return first_top_window(d, [&](const ProbeWidget &w) { return w.get("title") == title && w.viewable(); });
}

inline bool window_shown(const ProbeDump &d, const std::string &title)
{
  IssueWindowWidgets w = window_titled(d, title);
  return w.shell != nullptr && w.shell->viewable();
}

// One probe dump of the program (a failed check when none came).
inline ProbeDump probe_now(GuiApp &app)
{
  ProbeDump d;
  EXPECT_TRUE(app.dump(&d));
  return d;
}

// Dumps until the condition holds, and returns the last dump; when the time
// runs out, a failed check that names what was awaited, with the program's
// error output and that dump.
inline ProbeDump probe_wait(GuiApp &app, const std::function<bool(const ProbeDump &)> &until, const std::string &what,
                            int timeout_ms = 20000)
{
  ProbeDump d;
  EXPECT_TRUE(app.wait_for(until, &d, timeout_ms)) << what << "\n" << app.err() << "\n" << d.text();
  return d;
}

// Starts the program with the arguments and waits (60 s at most) until its
// main window is up with that many rows in its list; a failed check with
// the program's output and the last dump otherwise.
inline std::unique_ptr<GuiApp> start_issues(GuiDisplay &display, const std::vector<std::string> &args, const Env &env,
                                            const std::string &home, size_t rows)
{
  auto app = std::make_unique<GuiApp>(display, args, env, home);
  EXPECT_TRUE(app->start());
  ProbeDump d;
  EXPECT_TRUE(app->wait_for(
      [&](const ProbeDump &p) {
        const ProbeWidget *l = p.at({"MainList", "XmList"});
        return main_window_up(p) && l != nullptr && l->list("items").size() == rows;
      },
      &d, 60000))
      << app->err() << app->out() << d.text();
  return app;
}

// The main list's row (from 1) of the issue, -1 when it has none.
inline int main_list_row(const ProbeDump &d, const std::string &name)
{
  const ProbeWidget *l = d.at({"MainList", "XmList"});
  std::vector<std::string> items = l != nullptr ? l->list("items") : std::vector<std::string>{};
  for (size_t i = 0; i < items.size(); i++)
    if (items[i].rfind(name + " ", 0) == 0)
      return static_cast<int>(i) + 1;
  return -1;
}

// Whether a row of the main list holds the text.
inline bool main_list_has(const ProbeDump &d, const std::string &text)
{
  const ProbeWidget *l = d.at({"MainList", "XmList"});
  for (const std::string &item : l != nullptr ? l->list("items") : std::vector<std::string>{})
    if (item.find(text) != std::string::npos)
      return true;
  return false;
}

// The main list's text of the issue's row, "" when none.
inline std::string main_list_row_text(const ProbeDump &d, const std::string &name)
{
  const ProbeWidget *l = d.at({"MainList", "XmList"});
  for (const std::string &item : l != nullptr ? l->list("items") : std::vector<std::string>{})
    if (item.rfind(name + " ", 0) == 0)
      return item;
  return "";
}

// A double click on the issue's row of the main window, focused first by a
// click on its footer.
inline void double_click_issue(GuiDisplay &display, GuiApp &app, const std::string &name)
{
  ProbeDump d = probe_now(app);
  display.click(d.all_named("Label136")[0]->center());
  qntest::Point p = row_center(d.at({"MainList", "XmList"}), main_list_row(d, name));
  display.double_click(p);
}

// Asks for the titled window at x (its top at 0) and waits until it shows
// there and stands still between two dumps; the last dump.
inline ProbeDump place_window(GuiDisplay &display, GuiApp &app, const std::string &title, int at_x, int timeout_ms)
{
  // An issue window, or any other window of the title that shows.
  auto find = [&](const ProbeDump &p) {
    IssueWindowWidgets w = window_titled(p, title);
    return w.shell != nullptr ? w : shown_window(p, title);
  };
  ProbeDump d = probe_now(app);
  IssueWindowWidgets w = find(d);
  if (w.shell == nullptr) {
    ADD_FAILURE() << "no window " << title;
    return d;
  }
  display.move_window(std::stoul(w.shell->get("win"), nullptr, 16), at_x, 0);
  long last_x = -1, last_y = -1;
  return probe_wait(
      app,
      [&](const ProbeDump &p) {
        IssueWindowWidgets at = find(p);
        if (at.widgets.size() < 2 || !at.shell->viewable())
          return false;
        const long x = at.widgets[1]->num("x"), y = at.widgets[1]->num("y");
        const bool steady = x == last_x && y == last_y;
        last_x = x;
        last_y = y;
        return x >= at_x && steady;
      },
      "placing " + title, timeout_ms);
}

// The message of the notice that shows, "" when none does.
inline std::string shown_notice(const ProbeDump &d)
{
  for (const ProbeWidget &w : d.widgets())
    if (w.has("message") && w.viewable())
      return w.get("message");
  return "";
}

// The viewable widget of that name (windows are kept once built, so there
// may be more than one), or null.
inline const ProbeWidget *shown_named(const ProbeDump &d, const std::string &name)
{
  for (const ProbeWidget *w : d.all_named(name))
    if (w->viewable())
      return w;
  return nullptr;
}

// The value of the viewable widget of that name, "<none>" without one.
inline std::string shown_value(const ProbeDump &d, const std::string &name)
{
  const ProbeWidget *w = shown_named(d, name);
  return w != nullptr ? w->get("value") : "<none>";
}

// Waits for the mail compose window, moves it aside (to 700,300, off the
// windows it was opened from) and waits until it stands there.
inline void place_compose_window(GuiDisplay &display, GuiApp &app, int timeout_ms)
{
  ProbeDump d = probe_wait(
      app, [&](const ProbeDump &p) { return shown_named(p, "ComposeForm") != nullptr; }, "the compose window",
      timeout_ms);
  const ProbeWidget *shell = shown_named(d, "Compose");
  ASSERT_NE(shell, nullptr);
  display.move_window(std::stoul(shell->get("win"), nullptr, 16), 700, 300);
  long last_x = -1, last_y = -1;
  probe_wait(
      app,
      [&](const ProbeDump &p) {
        const ProbeWidget *form = shown_named(p, "ComposeForm");
        if (form == nullptr)
          return false;
        const bool steady = form->num("x") == last_x && form->num("y") == last_y;
        last_x = form->num("x");
        last_y = form->num("y");
        return form->num("x") >= 700 && steady;
      },
      "the compose window placed", timeout_ms);
}

// Waits until a notice's OK stands still and presses it.
inline void press_notice_ok(GuiDisplay &display, GuiApp &app, int timeout_ms)
{
  long last_x = -1, last_y = -1;
  ProbeDump d = probe_wait(
      app,
      [&](const ProbeDump &p) {
        const ProbeWidget *ok = p.at({"Notice", "OK"});
        if (ok == nullptr || !ok->viewable())
          return false;
        const bool steady = ok->num("x") == last_x && ok->num("y") == last_y;
        last_x = ok->num("x");
        last_y = ok->num("y");
        return steady;
      },
      "the notice in place", timeout_ms);
  if (const ProbeWidget *ok = d.at({"Notice", "OK"}))
    display.click(ok->center());
}

// The same, then waits until no notice shows.
inline void answer_notice(GuiDisplay &display, GuiApp &app, int timeout_ms)
{
  press_notice_ok(display, app, timeout_ms);
  probe_wait(app, [](const ProbeDump &p) { return shown_notice(p).empty(); }, "the notice answered", timeout_ms);
}

inline size_t occurrences(const std::string &text, const std::string &part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    n++;
  return n;
}

inline std::vector<std::string> text_lines(const std::string &text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    out.push_back(line);
  return out;
}

// Files (and directories) below root whose names hold the part.
inline std::vector<std::string> paths_named(const std::string &root, const std::string &part)
{
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().filename().string().find(part) != std::string::npos)
      found.push_back(it->path().string());
  return found;
}

// A site script that records its name, its action, its arguments and the
// issue's title variable in $RECORD, keeps a copy of its first argument,
// waits while "<record>.hold.<name>" exists (30 s at most), and exits with
// the status in "<record>.exit.<name>" (0 without one).
inline const char *recording_script()
{
  return "#!/bin/sh\n"
         "n=$(basename \"$0\")\n"
         "{ printf '%s|%s' \"$n\" \"$QUARN_ACTION\"\n"
         "  for a in \"$@\"; do printf '|%s' \"$a\"; done\n"
         "  printf '|title=%s' \"$QUARN_ATTR_Title\"\n"
         "  echo; } >> \"$RECORD\"\n"
         "if [ -f \"$1\" ]; then cp \"$1\" \"$RECORD.$n.copy\"; fi\n"
         "i=0; while [ -f \"$RECORD.hold.$n\" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
         "code=$(cat \"$RECORD.exit.$n\" 2>/dev/null)\n"
         "if [ -n \"$code\" ]; then echo \"$n refuses with $code\"; fi\n"
         "exit ${code:-0}\n";
}

// What a test client of the group gets for a reservation of the issue: 0
// it got one (given back at once), -1 another connection holds it, 99 the
// group has no such issue.
inline int reservation_answer(qntest::ServerRig &rig, const char *group, const std::string &name)
{
  EXPECT_EQ(qntest::join_server(rig), "");
  char **groups = nullptr;
  int num_groups = 0;
  EXPECT_EQ(qn_read_groups(&groups, &num_groups), 0);
  int index = -1;
  for (int i = 0; i < num_groups; i++)
    if (std::string(groups[i]) == group)
      index = i;
  qn_free_string_array(groups);
  EXPECT_EQ(qn_subscribe(index), 0);
  EXPECT_EQ(qn_set_group(group), 0);
  attr_desc_t **attr = nullptr;
  int num = 0;
  EXPECT_EQ(qn_get_attr_desc_array(&attr, &num), 0);
  file_summary_t **items = nullptr;
  int count = 0;
  EXPECT_EQ(qn_get_summary_array_since(attr, &items, &count, 0, 0), 0);
  int result = 99;
  const int at = qn_summary_index(items, name.c_str());
  if (at >= 0) {
    file_summary_t *one[2] = {items[at], nullptr};
    EXPECT_EQ(qn_mod_request(one, attr, num, &result), 0);
    if (result == 0)
      qn_release_lock();
  }
  qn_free_summary_array(attr, items);
  qn_free_attr_desc_array(attr);
  qntest::leave_server();
  return result;
}

// The Info file of issue n at revision 1.1: state New, the title "title of
// <n>", priority Low, last changed 1000 - n seconds ago.
inline std::string plain_issue_info(int n)
{
  const std::string t = std::to_string(static_cast<long>(time(nullptr)) - 1000 + n);
  return "LATEST_VERSION\t1.1\nLAST_MODIFIED\t" + t + "\tx\nTIME_CHECKED_IN\t" + t +
         "\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\n"
         "NUM_BRANCHES\t0\nNUM_STATES\t1\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\nSTATE\t\tNew\t\t1.1\n"
         "ATTRIBUTE\tTitle\t\ttitle of " +
         std::to_string(n) + "\nATTRIBUTE\tPriority\t\tLow\n";
}

// Fills the issues group's directory: the attributes Title, State (New,
// Open, Closed) and Priority (Low, High), and three plain issues with their
// two panes ("problem <n>", "solution"); their names in order.
inline std::vector<std::string> write_three_plain_issues(const std::string &dir, const char *group)
{
  qntest::write_file(dir + "/Tables/Attributes",
                     "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Closed\nONE_OF_MANY\tPriority\tLow,High\n");
  std::vector<std::string> names;
  for (int n = 1; n <= 3; n++) {
    char name[QN_ISSUENAME_SIZE];
    make_issuename_string(name, n, group);
    names.push_back(name);
    qntest::write_file(dir + "/Info/" + name, plain_issue_info(n));
    qntest::write_file(dir + "/Latest/" + name + ".1", "problem " + std::to_string(n) + "\n");
    qntest::write_file(dir + "/Latest/" + name + ".2", "solution\n");
  }
  return names;
}

// The requests a server started with -debug logged from the program with
// the process id, in the order they came, from the log's offset on.
inline std::vector<int> requests_of(const std::string &log, int pid, size_t from)
{
  static const std::regex line(R"(Activity on socket \[\d+\] for \[(-?\d+)\] from \[([^\]]*)\])");
  const std::string mine = " " + std::to_string(pid) + " ";
  std::vector<int> out;
  const std::string rest = from < log.size() ? log.substr(from) : "";
  for (auto m = std::sregex_iterator(rest.begin(), rest.end(), line); m != std::sregex_iterator(); ++m)
    if ((*m)[2].str().find(mine) != std::string::npos)
      out.push_back(std::stoi((*m)[1].str()));
  return out;
}

} // namespace issuesgui

#endif
