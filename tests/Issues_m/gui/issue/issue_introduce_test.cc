// A new issue's submission through the real Issues program: two programs on
// one issues group under mwm (A submits, B watches), against the real login
// manager, central server, server_kid, issues_kid and the version-control
// daemon on CSSC, with this process as a third client of the group where a
// test needs one. The group's create scripts and the mail command record
// what they saw. Evidence: prs of the s-file, the Info, History and Latest
// files, the server's debug log, the recordings, the probes.
#include "issue_window_probe.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>

#include "client_server.h"
#include "group_session.h"
#include "issue_sections.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_fmt.h"
#include "qn_group_kinds.h"
#include "qn_reservations.h"
#include "qn_sum_types.h"
#include "relay_server.h"
#include "tool_agent_rig.h"

namespace {

using namespace issuesgui;
using qntest::Point;
using qntest::read_file;
using qntest::TempDir;
using qntest::write_file;
namespace fs = std::filesystem;

const char Attributes[] = "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Fixed\nONE_OF_MANY\tPriority\tLow,High\n";
const char Group_name[] = "++ISSUES++";

std::string issue_name(int n)
{
  char name[QN_ISSUENAME_SIZE];
  make_issuename_string(name, n, Group_name);
  return name;
}

std::string reflowed(const std::string &text)
{
  char *r = qn_fmt(text.c_str(), 79, 8, 202, QN_FMT_MEMORY);
  std::string out = r != nullptr ? r : "";
  free(r);
  return out;
}

std::string quoted(const std::string &text)
{
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// The request the server's debug log names by its number.
std::string activity_for(int request)
{
  return "for [" + std::to_string(request) + "]";
}

// The requests of one submission: from the first after the click up to the
// introduction's completion.
std::vector<int> submission_requests(const std::string &log, int pid, size_t from)
{
  std::vector<int> all = requests_of(log, pid, from);
  auto end = std::find(all.begin(), all.end(), static_cast<int>(INTRODUCTION_COMPLETE));
  if (end != all.end())
    ++end;
  return std::vector<int>(all.begin(), end);
}

using Window = IssueWindowWidgets;

class IssueWindowIntroduce : public ::testing::Test {
 protected:
  void SetUp() override
  {
    rig_.u.use_here(rig_.universe);
    ASSERT_EQ(qn_dir_prep(), 0);
    group_ = rig_.group(Group_name);
    write_file(group_ + "/Tables/Attributes", Attributes);
    write_file(group_ + "/Tables/Permissions", "New\tNew\t*\ttriage\n");
    scripts_ = rig_.u.root() + "/scripts";
    for (const char *name : {"before.sh", "after.sh", "qn_issue_intro_mail"})
      write_file(scripts_ + "/" + name, recording_script(), 0755);
    write_file(group_ + "/Tables/Actions",
               "CREATE.APPLY\t" + scripts_ + "/before.sh\t" + scripts_ + "/after.sh\n");
    record_ = rig_.u.root() + "/record";
    rig_.server_options = {"-debug"};
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
  }

  void TearDown() override
  {
    if (HasFailure() && x_.ok())
      x_.screenshot(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // Issues 1 to n in the group, listed but not in the store.
  void seed(int n)
  {
    const long base = static_cast<long>(time(nullptr)) - 100000;
    for (int i = 1; i <= n; i++) {
      write_file(group_ + "/Info/" + issue_name(i), issue_info(i, false, base));
      write_file(group_ + "/Latest/" + issue_name(i) + ".1", "");
      write_file(group_ + "/Latest/" + issue_name(i) + ".2", "");
    }
    listed_ = n;
  }

  void start_servers()
  {
    ASSERT_NO_FATAL_FAILURE(start_rig_servers(rig_, x_, home_.path(), &env_));
    env_.set("RECORD", record_);
    env_.set("PATH", scripts_ + ":" + env_.get("PATH"));
    user_ = env_.get("USER");
  }

  std::unique_ptr<GuiApp> start(const std::vector<std::string> &more = {})
  {
    std::vector<std::string> args = {bin("Issues"), "-universe", rig_.universe, "-debug"};
    args.insert(args.end(), more.begin(), more.end());
    return start_issues(x_, args, env_, home_.path(), static_cast<size_t>(listed_));
  }

  ProbeDump now(GuiApp &app) { return probe_now(app); }

  ProbeDump wait(GuiApp &app, const std::function<bool(const ProbeDump &)> &until, const std::string &what,
                 int timeout_ms = 30000)
  {
    return probe_wait(app, until, what, timeout_ms);
  }

  ProbeDump place(GuiApp &app, const std::string &title, int at_x)
  {
    return place_window(x_, app, title, at_x, 30000);
  }

  // New Issue from the File menu, the window put right of the main window.
  ProbeDump new_issue_window(GuiApp &app)
  {
    ProbeDump d = now(app);
    x_.click(d.all_named("Label136")[0]->center());
    x_.click(d.named("File")->center());
    d = wait(app, [](const ProbeDump &p) {
      const ProbeWidget *entry = p.at({"FilePulldown", "New Issue..."});
      return entry != nullptr && entry->viewable();
    }, "the File menu");
    x_.click(d.at({"FilePulldown", "New Issue..."})->center());
    wait(app, [](const ProbeDump &p) { return window_shown(p, "New Issue..."); }, "New Issue");
    return place(app, "New Issue...", 680);
  }

  // A click on a widget of a window, the window focused first by a click
  // on its bare corner.
  void press(const Window &w, const std::string &name)
  {
    const ProbeWidget *target = w.named(name);
    ASSERT_NE(target, nullptr) << name;
    ASSERT_GE(w.widgets.size(), 2u);
    const ProbeWidget *form = w.widgets[1];
    x_.click(Point{static_cast<int>(form->num("x")) + 2, static_cast<int>(form->num("y")) + 2});
    x_.click(target->center());
  }

  void retype(GuiApp &app, const std::string &title, const std::string &field, const std::string &text)
  {
    const ProbeDump held = now(app);
    Window w = window_titled(held, title);
    const ProbeWidget *f = w.named(field);
    ASSERT_NE(f, nullptr) << field;
    x_.click(f->center());
    x_.key("End");
    for (size_t i = 0; i < f->get("value").size(); i++)
      x_.key("BackSpace");
    x_.type(text);
    wait(app, [&](const ProbeDump &p) { return window_titled(p, title).value(field) == text; },
         "typing into " + field);
  }

  void append_line(GuiApp &app, const std::string &title, const std::string &pane, const std::string &line)
  {
    const ProbeDump held = now(app);
    Window w = window_titled(held, title);
    const ProbeWidget *t = w.named(pane);
    ASSERT_NE(t, nullptr) << pane;
    const std::string before = t->get("value");
    x_.click(t->center());
    x_.key("ctrl+End");
    x_.type(line);
    wait(app, [&](const ProbeDump &p) { return window_titled(p, title).value(pane) == before + line; },
         "typing into " + pane, 60000);
  }

  // A title and a line in each pane of the new issue's window.
  void compose(GuiApp &app, const std::string &title, const std::string &problem = "the problem",
               const std::string &solution = "the solution")
  {
    ASSERT_NO_FATAL_FAILURE(retype(app, "New Issue...", "Title", title));
    ASSERT_NO_FATAL_FAILURE(append_line(app, "New Issue...", "Text1", problem));
    ASSERT_NO_FATAL_FAILURE(append_line(app, "New Issue...", "Text2", solution));
  }

  void answer_notice(GuiApp &app) { issuesgui::answer_notice(x_, app, 30000); }

  ProbeDump wait_notice(GuiApp &app, int timeout_ms = 60000)
  {
    return wait(app, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "a notice", timeout_ms);
  }

  static std::string log_label(const ProbeDump &d)
  {
    const ProbeWidget *label = d.named("ErrorLogLabel");
    return label != nullptr && label->viewable() ? label->get("label") : "";
  }

  // Closes the log window the program shows after the agent's work (with
  // -debug a success shows its log too).
  void dismiss_log(GuiApp &app)
  {
    ProbeDump d = wait(app, [](const ProbeDump &p) { return !log_label(p).empty(); }, "the log window", 60000);
    if (const ProbeWidget *cancel = d.at({"ErrorLog", "form", "Cancel"}))
      x_.click(cancel->center());
    wait(app, [](const ProbeDump &p) { return log_label(p).empty(); }, "the log window closed");
  }

  // Whether a test client of the group gets the baton at once (its
  // proposal, issue n, is abandoned again).
  bool baton_free(int n = 900)
  {
    qntest::GroupSession s(rig_, Group_name);
    EXPECT_TRUE(s.ok()) << s.error();
    file_summary_t *item = proposal(s, n);
    file_summary_t *one[2] = {item, nullptr};
    int result = -9;
    EXPECT_EQ(qn_intro_request(one, s.attr(), s.num(), &result), 0);
    file_summary_t *none[1] = {nullptr};
    if (result == QN_INTRO_ACCEPTED)
      EXPECT_EQ(qn_intro_complete(none, s.attr(), s.num(), nullptr, nullptr), 0);
    qn_free_summary_item(s.attr(), item);
    return result == QN_INTRO_ACCEPTED;
  }

  static file_summary_t *proposal(qntest::GroupSession &s, int n)
  {
    file_summary_t *item = nullptr;
    make_new_item(&item, s.attr(), s.num());
    const std::string name = issue_name(n);
    free(item->filename);
    item->filename = qn_strdup(name.c_str());
    free(item->sortname);
    item->sortname = sortname(name.c_str());
    free(item->attr_val[0].text_string);
    item->attr_val[0].text_string = qn_strdup("from the test client");
    item->time_checked_in = -1;
    return item;
  }

  // Issue n introduced by a test client (no version in the store).
  void introduce_as_client(int n)
  {
    qntest::GroupSession s(rig_, Group_name);
    ASSERT_TRUE(s.ok()) << s.error();
    file_summary_t *item = proposal(s, n);
    file_summary_t *one[2] = {item, nullptr};
    int result = -9, recorded = 0;
    char first[] = "INTRODUCE\ttester\t1.1\tNew";
    char *reason[] = {first, nullptr};
    EXPECT_EQ(qn_intro_request(one, s.attr(), s.num(), &result), 0);
    EXPECT_EQ(result, QN_INTRO_ACCEPTED);
    EXPECT_EQ(qn_intro_complete(one, s.attr(), s.num(), reason, nullptr, &recorded), 0);
    EXPECT_EQ(recorded, 1);
    qn_free_summary_item(s.attr(), item);
  }

  std::string server_log() { return rig_.server().out() + rig_.server().err(); }
  std::vector<std::string> record() { return agenttest::take_lines(record_); }
  std::string info_file(const std::string &name) { return read_file(group_ + "/Info/" + name); }
  std::string history(const std::string &name) { return read_file(group_ + "/History/" + name); }
  std::string sfile(const std::string &name) { return agenttest::sfile(rig_.universe, Group_name, name); }

  // A's work directory (QUARN_TMP/QNTMP_<user>.<pid>).
  std::string work_dir(GuiApp &app)
  {
    const std::string pid = std::to_string(app.pid());
    for (const std::string &f : paths_named(rig_.u.tmp, "." + pid))
      if (fs::is_directory(f) && f.size() > pid.size() + 1 &&
          f.compare(f.size() - pid.size() - 1, std::string::npos, "." + pid) == 0)
        return f;
    return "";
  }

  // The window in create status with the entries kept.
  void expect_composing(const ProbeDump &d, const std::string &title)
  {
    Window w = window_titled(d, "New Issue...");
    ASSERT_NE(w.shell, nullptr) << d.text();
    EXPECT_TRUE(w.shell->viewable());
    EXPECT_EQ(w.value("Title"), title);
    EXPECT_EQ(w.value("Text1"), "the problem");
    EXPECT_EQ(w.value("Text2"), "the solution");
    EXPECT_EQ(w.sensitive("Ok"), 1);
    EXPECT_EQ(w.sensitive("Apply"), 1);
    EXPECT_EQ(w.sensitive("Reset"), 1);
    EXPECT_EQ(w.shell->num("busy"), 0);
  }

  qntest::ServerRig rig_;
  GuiDisplay x_{GuiDisplay::WithWm, "1280x1024x24"};
  TempDir home_{"qnhome"};
  Env env_;
  std::string group_, scripts_, record_, user_;
  int listed_ = 0;
};

// Apply in an empty group: issue 1 without asking for the highest number,
// stored at 1.1 through the group's scripts and the mail command, its Info,
// History and Latest files written; the window shows it in review; B lists
// it at once.
TEST_F(IssueWindowIntroduce, ApplyIntroducesTheFirstIssueOfAnEmptyGroup)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto b = start();
  auto a = start();
  const std::string name = issue_name(1);
  new_issue_window(*a);
  std::string long_line;
  for (int i = 0; long_line.size() < 120; i++)
    long_line += "word" + std::to_string(i) + " ";
  long_line.resize(120);
  ASSERT_NO_FATAL_FAILURE(compose(*a, "the first issue", long_line));
  {
    const ProbeDump composing = now(*a);
    EXPECT_EQ(window_titled(composing, "New Issue...").sensitive("Open"), 0);
  }

  const time_t from = time(nullptr);
  const size_t log_mark = rig_.server().out().size();
  press(window_titled(now(*a), "New Issue..."), "Apply");
  const std::string title = "Issue " + name + "  (new)";
  ProbeDump d = wait(*a, [&](const ProbeDump &p) { return window_shown(p, title); }, "the new issue", 90000);
  dismiss_log(*a);
  const time_t to = time(nullptr);

  EXPECT_EQ(agenttest::prs(sfile(name)), "1.1\n");
  const std::string info_text = info_file(name);
  EXPECT_EQ(info_text.rfind("LATEST_VERSION\t1.1\n", 0), 0u) << info_text;
  EXPECT_NE(info_text.find("ATTRIBUTE\tTitle\t\tthe first issue\n"), std::string::npos) << info_text;
  EXPECT_NE(info_text.find("ATTRIBUTE\tPriority\t\tLow\n"), std::string::npos) << info_text;
  EXPECT_TRUE(std::regex_search(info_text, std::regex("\nSTATE\t\tNew\t\t[^\n]+ " + user_ + "\n"))) << info_text;
  EXPECT_EQ(info_text.find("STATE\t\tOpen"), std::string::npos) << info_text;
  const std::vector<std::string> h = text_lines(history(name));
  ASSERT_EQ(h.size(), 3u) << history(name);
  EXPECT_TRUE(std::regex_match(h[0], std::regex("INTRODUCE\t" + user_ + "\t1\\.1\tNew\t.+"))) << h[0];
  EXPECT_EQ(h[1], "#---");
  EXPECT_EQ(h[2], "");
  const std::string pane1 = reflowed(long_line + "\n");
  EXPECT_EQ(read_file(group_ + "/Latest/" + name + ".1"), pane1);
  EXPECT_EQ(read_file(group_ + "/Latest/" + name + ".2"), "the solution\n");
  for (const std::string &line : text_lines(pane1))
    EXPECT_LE(line.size(), 79u) << line;
  const std::string stored = agenttest::sccs_text(sfile(name), "1.1");
  EXPECT_NE(stored.find(std::string(QN_PROBLEM_SEPARATOR) + "\n" + pane1 + QN_SOLUTION_SEPARATOR +
                        "\nthe solution\n"),
            std::string::npos)
      << stored;
  // An empty list: no question about the highest number.
  EXPECT_EQ(server_log().find(activity_for(GET_HIGHEST_ISSUE_NUM)), std::string::npos);
  EXPECT_NE(server_log().find(activity_for(INTRODUCTION_COMPLETE)), std::string::npos);
  // The server heard of the submission just what it needs: the time of
  // the first approval once, the baton, the daemon taken and given back,
  // the completion.
  EXPECT_EQ(submission_requests(rig_.server().out(), a->pid(), log_mark),
            (std::vector<int>{SERVER_TIME, INTRODUCTION_REQUEST, REQ_VCS_DAEMON, REL_VCS_DAEMON,
                              INTRODUCTION_COMPLETE}));

  const std::vector<std::string> rec = record();
  ASSERT_EQ(rec.size(), 3u) << ::testing::PrintToString(rec);
  const std::string pid = std::to_string(a->pid());
  EXPECT_TRUE(std::regex_match(rec[0], std::regex("before\\.sh\\|ISSUE_CREATE_BEFORE\\|(.*/)?" + quoted(name) + "#" +
                                                  pid + "\\|triage\\|title=the first issue")))
      << rec[0];
  EXPECT_EQ(rec[1], "qn_issue_intro_mail|ISSUE_CREATE_BEFORE|" + name + "|triage|1.1|" + pid +
                        "|title=the first issue");
  EXPECT_EQ(rec[2].rfind("after.sh|ISSUE_CREATE_AFTER|", 0), 0u) << rec[2];
  // The before-script saw the snapshot: the Info lines of version 1.1.
  const std::string snap = read_file(record_ + ".before.sh.copy");
  EXPECT_EQ(snap.rfind("LATEST_VERSION\t1.1\n", 0), 0u) << snap;
  EXPECT_TRUE(paths_named(rig_.u.root(), name + "#").empty())
      << ::testing::PrintToString(paths_named(rig_.u.root(), name + "#"));

  d = now(*a);
  Window w = window_titled(d, title);
  ASSERT_NE(w.shell, nullptr) << d.text();
  EXPECT_EQ(w.named("Review")->num("set"), 1);
  for (const char *on : {"Review", "Modify", "Print", "Activity", "Open"})
    EXPECT_EQ(w.sensitive(on), 1) << on;
  for (const char *off : {"Ok", "Apply", "Reset"})
    EXPECT_EQ(w.sensitive(off), 0) << off;
  EXPECT_EQ(w.value("Title"), "the first issue");
  EXPECT_EQ(w.value("Text1"), pane1);

  ProbeDump db = wait(*b, [&](const ProbeDump &p) { return !main_list_row_text(p, name).empty(); }, "B lists the issue",
                      2000 + static_cast<int>(time(nullptr) - to) * 1000);
  EXPECT_NE(main_list_row_text(db, name).find("the first issue"), std::string::npos) << main_list_row_text(db, name);
  (void)from;
  b->stop();
  a->stop();
}

// With five issues listed the next is 6 (the highest asked); OK closes the
// window.
TEST_F(IssueWindowIntroduce, OkTakesTheNumberAfterTheHighestAndCloses)
{
  seed(5);
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  new_issue_window(*a);
  ASSERT_NO_FATAL_FAILURE(compose(*a, "the sixth"));
  const size_t log_mark = rig_.server().out().size();
  press(window_titled(now(*a), "New Issue..."), "Ok");
  const std::string name = issue_name(6);
  wait(*a, [&](const ProbeDump &p) { return !window_shown(p, "New Issue...") && !main_list_row_text(p, name).empty(); },
       "the window closed and the issue listed", 90000);
  EXPECT_EQ(agenttest::prs(sfile(name)), "1.1\n");
  EXPECT_NE(info_file(name).find("ATTRIBUTE\tTitle\t\tthe sixth\n"), std::string::npos) << info_file(name);
  EXPECT_NE(server_log().find(activity_for(GET_HIGHEST_ISSUE_NUM)), std::string::npos);
  // The approval's time and the highest number, each asked once.
  EXPECT_EQ(submission_requests(rig_.server().out(), a->pid(), log_mark),
            (std::vector<int>{SERVER_TIME, GET_HIGHEST_ISSUE_NUM, INTRODUCTION_REQUEST, REQ_VCS_DAEMON, REL_VCS_DAEMON,
                              INTRODUCTION_COMPLETE}));
  EXPECT_EQ(occurrences(a->out(), "introduce_new_issue: How about '"), 1u) << a->out();
  EXPECT_FALSE(window_shown(now(*a), "Issue " + name + "  (new)"));
  a->stop();
}

// A program that saw the group empty while another client introduced 1 and
// 2 tries both names and gets 3.
TEST_F(IssueWindowIntroduce, TakenNamesAreSkipped)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start({"-xrm", "*updateDuringModify: False"});
  new_issue_window(*a);
  ASSERT_NO_FATAL_FAILURE(compose(*a, "the third"));
  ASSERT_NO_FATAL_FAILURE(introduce_as_client(1));
  ASSERT_NO_FATAL_FAILURE(introduce_as_client(2));
  press(window_titled(now(*a), "New Issue..."), "Apply");
  const std::string name = issue_name(3);
  wait(*a, [&](const ProbeDump &p) { return window_shown(p, "Issue " + name + "  (new)"); }, "issue 3", 90000);
  for (int n = 1; n <= 3; n++)
    EXPECT_NE(a->out().find("introduce_new_issue: How about '" + issue_name(n) + "'?\n"), std::string::npos) << n;
  EXPECT_EQ(occurrences(a->out(), "introduce_new_issue: Hmmmm\n"), 2u);
  EXPECT_EQ(agenttest::prs(sfile(name)), "1.1\n");
  EXPECT_NE(info_file(issue_name(1)).find("from the test client"), std::string::npos);
  EXPECT_EQ(server_log().find(activity_for(GET_HIGHEST_ISSUE_NUM)), std::string::npos);
  a->stop();
}

// While a test client holds the group's baton, OK keeps A busy asking again
// after a pause; A goes on once the holder completes, and once a holder
// disconnects.
TEST_F(IssueWindowIntroduce, AHeldBatonKeepsTheSubmissionWaiting)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  for (int round = 0; round < 2; round++) {
    const std::string name = issue_name(round + 1);
    new_issue_window(*a);
    ASSERT_NO_FATAL_FAILURE(compose(*a, "waited " + std::to_string(round)));
    auto holder = std::make_unique<qntest::GroupSession>(rig_, Group_name);
    ASSERT_TRUE(holder->ok()) << holder->error();
    file_summary_t *item = proposal(*holder, 500 + round);
    file_summary_t *one[2] = {item, nullptr};
    int result = -9;
    ASSERT_EQ(qn_intro_request(one, holder->attr(), holder->num(), &result), 0);
    ASSERT_EQ(result, QN_INTRO_ACCEPTED);

    const size_t asked_before = occurrences(server_log(), activity_for(INTRODUCTION_REQUEST));
    press(window_titled(now(*a), "New Issue..."), "Ok");
    const auto pressed = std::chrono::steady_clock::now();
    // Busy and asking: the probe is answered while A waits.
    ASSERT_TRUE(qntest::wait_until(
        [&] { return occurrences(server_log(), activity_for(INTRODUCTION_REQUEST)) >= asked_before + 4; }, 30000));
    ProbeDump d = now(*a);
    Window w = window_titled(d, "New Issue...");
    ASSERT_NE(w.shell, nullptr) << d.text();
    EXPECT_EQ(w.shell->num("busy"), 1);
    EXPECT_TRUE(w.shell->viewable());
    const size_t asked = occurrences(server_log(), activity_for(INTRODUCTION_REQUEST)) - asked_before;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
    EXPECT_LE(static_cast<double>(asked), 10.0 * seconds + 1) << asked << " requests in " << seconds << " s";
    EXPECT_TRUE(a->out().find("introduce_new_issue: Creating issue snapshot [") == std::string::npos ||
                round == 1);

    const size_t snapshots = occurrences(a->out(), "introduce_new_issue: Creating issue snapshot [");
    if (round == 0) {
      file_summary_t *none[1] = {nullptr};
      EXPECT_EQ(qn_intro_complete(none, holder->attr(), holder->num(), nullptr, nullptr), 0);
      qn_free_summary_item(holder->attr(), item);
      holder.reset();
    } else {
      qn_free_summary_item(holder->attr(), item);
      // The connection ends without a completion.
      holder.reset();
    }
    ASSERT_TRUE(qntest::wait_until(
        [&] { return occurrences(a->out(), "introduce_new_issue: Creating issue snapshot [") > snapshots; }, 10000))
        << a->out();
    wait(
        *a, [&](const ProbeDump &p) { return !window_shown(p, "New Issue...") && !main_list_row_text(p, name).empty(); },
        "the issue submitted", 90000);
    EXPECT_EQ(agenttest::prs(sfile(name)), "1.1\n");
    dismiss_log(*a);
  }
  a->stop();
}

// While a submission waits for the agent (its before-script held), and
// before that for a baton a test client holds, a click into the title and
// keys typed there reach nothing: the title stays as composed, during the
// waits and in the issue introduced. Between the press and the typing
// nothing asks the program for a dump, which would settle its busy state
// itself.
TEST_F(IssueWindowIntroduce, InputWhileTheSubmissionWaitsIsIgnored)
{
  const std::string hold = record_ + ".hold.before.sh";
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  for (const bool baton_held : {false, true}) {
    SCOPED_TRACE(baton_held ? "the baton held first" : "the agent only");
    new_issue_window(*a);
    ASSERT_NO_FATAL_FAILURE(compose(*a, "as composed"));
    const ProbeDump composed = now(*a);
    const ProbeWidget *title = window_titled(composed, "New Issue...").named("Title");
    ASSERT_NE(title, nullptr) << composed.text();
    const Point title_at = title->center();

    std::unique_ptr<qntest::GroupSession> holder;
    file_summary_t *item = nullptr;
    if (baton_held) {
      holder = std::make_unique<qntest::GroupSession>(rig_, Group_name);
      ASSERT_TRUE(holder->ok()) << holder->error();
      item = proposal(*holder, 700);
      file_summary_t *one[2] = {item, nullptr};
      int result = -9;
      ASSERT_EQ(qn_intro_request(one, holder->attr(), holder->num(), &result), 0);
      ASSERT_EQ(result, QN_INTRO_ACCEPTED);
    }
    write_file(hold, "");

    const size_t asked_before = occurrences(server_log(), activity_for(INTRODUCTION_REQUEST));
    press(window_titled(composed, "New Issue..."), "Apply");
    if (baton_held) {
      ASSERT_TRUE(qntest::wait_until(
          [&] { return occurrences(server_log(), activity_for(INTRODUCTION_REQUEST)) >= asked_before + 3; }, 30000));
      x_.click(title_at);
      x_.type(" at the baton");
      usleep(500 * 1000);
      file_summary_t *none[1] = {nullptr};
      EXPECT_EQ(qn_intro_complete(none, holder->attr(), holder->num(), nullptr, nullptr), 0);
      qn_free_summary_item(holder->attr(), item);
      holder.reset();
    }

    ASSERT_TRUE(qntest::wait_until(
        [&] { return qntest::file_exists(record_) && read_file(record_).find("before.sh|") != std::string::npos; },
        30000));
    x_.click(title_at);
    x_.type(" at the agent");
    usleep(500 * 1000);
    ProbeDump d = now(*a);
    Window w = window_titled(d, "New Issue...");
    ASSERT_NE(w.shell, nullptr) << d.text();
    EXPECT_EQ(w.shell->num("busy"), 1);
    EXPECT_EQ(w.value("Title"), "as composed");

    fs::remove(hold);
    const std::string name = issue_name(baton_held ? 2 : 1);
    d = wait(*a, [&](const ProbeDump &p) { return window_shown(p, "Issue " + name + "  (new)"); }, "the new issue",
             90000);
    EXPECT_EQ(window_titled(d, "Issue " + name + "  (new)").value("Title"), "as composed");
    EXPECT_NE(info_file(name).find("ATTRIBUTE\tTitle\t\tas composed\n"), std::string::npos) << info_file(name);
    dismiss_log(*a);
    EXPECT_FALSE(record().empty());
  }
  a->stop();
}

// The Permissions cell New to New names another user: the submission is
// refused and the baton given back at once; the window stays composing.
TEST_F(IssueWindowIntroduce, ARefusedCreationGivesTheBatonBack)
{
  write_file(group_ + "/Tables/Permissions", "New\tNew\tsomebody_else\ttriage\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  new_issue_window(*a);
  ASSERT_NO_FATAL_FAILURE(compose(*a, "not mine to make"));
  press(window_titled(now(*a), "New Issue..."), "Ok");
  ProbeDump d = wait_notice(*a);
  EXPECT_EQ(shown_notice(d), "Sorry, you are not allowed to create new Issues.\nPlease contact your Quarn admin.");
  EXPECT_NE(a->err().find("do_introduce: Not Permitted!?\n"), std::string::npos) << a->err();
  // A waits in the notice: the baton is free already.
  EXPECT_TRUE(baton_free());
  answer_notice(*a);
  d = now(*a);
  expect_composing(d, "not mine to make");
  EXPECT_TRUE(record().empty());
  EXPECT_FALSE(fs::exists(group_ + "/Info/" + issue_name(1)));
  EXPECT_TRUE(paths_named(rig_.u.root(), issue_name(1) + "#").empty());
  a->stop();
}

// A History file the server cannot write: the server's lines in the notice,
// create status, the baton free; Reset then shows the window as it was.
TEST_F(IssueWindowIntroduce, AnUnwritableHistoryFileIsReported)
{
  write_file(group_ + "/History/" + issue_name(1), "", 0444);
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  new_issue_window(*a);
  ASSERT_NO_FATAL_FAILURE(compose(*a, "no history"));
  press(window_titled(now(*a), "New Issue..."), "Ok");
  ProbeDump d = wait_notice(*a);
  EXPECT_EQ(shown_notice(d).rfind("Database write error\n   Unable to write History file for " + issue_name(1), 0),
            0u)
      << shown_notice(d);
  EXPECT_TRUE(baton_free());
  answer_notice(*a);
  expect_composing(now(*a), "no history");
  EXPECT_TRUE(record().empty());
  // What the window held before the attempt is what Reset brings back.
  press(window_titled(now(*a), "New Issue..."), "Reset");
  ProbeDump r = wait(*a, [](const ProbeDump &p) { return window_titled(p, "New Issue...").value("Title").empty(); },
                     "the entries reset");
  EXPECT_EQ(window_titled(r, "New Issue...").value("Text1"), "");
  EXPECT_EQ(window_titled(r, "New Issue...").value("Text2"), "");
  a->stop();
}

// A refusing before-script: its output in the Error Log, create status with
// every entry, nothing stored, the baton free; Apply again succeeds.
TEST_F(IssueWindowIntroduce, ARefusingBeforeScriptKeepsTheEntries)
{
  write_file(record_ + ".exit.before.sh", "3\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  new_issue_window(*a);
  ASSERT_NO_FATAL_FAILURE(compose(*a, "refused at first"));
  press(window_titled(now(*a), "New Issue..."), "Ok");
  ProbeDump d = wait(*a, [](const ProbeDump &p) { return !log_label(p).empty(); }, "the Error Log", 90000);
  EXPECT_EQ(log_label(d), "ERROR LOG:  Introducing a new issue");
  const ProbeWidget *text = d.named("ErrorText");
  ASSERT_NE(text, nullptr) << d.text();
  EXPECT_NE(text->get("value").find("before.sh refuses with 3"), std::string::npos) << text->get("value");
  d = wait(*a, [](const ProbeDump &p) { return window_titled(p, "New Issue...").shell != nullptr &&
                                               window_titled(p, "New Issue...").shell->num("busy") == 0; },
           "create status again");
  expect_composing(d, "refused at first");
  EXPECT_EQ(window_titled(d, "New Issue...").sensitive("Modify"), 1) << d.text();
  const std::string name = issue_name(1);
  EXPECT_FALSE(fs::exists(group_ + "/Info/" + name));
  EXPECT_FALSE(fs::exists(sfile(name)));
  EXPECT_TRUE(baton_free());
  dismiss_log(*a);

  fs::remove(record_ + ".exit.before.sh");
  press(window_titled(now(*a), "New Issue..."), "Apply");
  wait(*a, [&](const ProbeDump &p) { return window_shown(p, "Issue " + name + "  (new)"); }, "the new issue",
       90000);
  EXPECT_EQ(agenttest::prs(sfile(name)), "1.1\n");
  EXPECT_NE(info_file(name).find("ATTRIBUTE\tTitle\t\trefused at first\n"), std::string::npos);
  a->stop();
}

// A slave site hands the issue to its remote before-script: nothing is
// introduced here, and the window closes even after Apply.
TEST_F(IssueWindowIntroduce, ASlaveSiteHandsTheIssueOn)
{
  write_file(group_ + "/Tables/Sitetype", "S\n");
  write_file(scripts_ + "/rbefore.sh", recording_script(), 0755);
  write_file(group_ + "/Tables/Actions", "CREATE.APPLY\t" + scripts_ + "/before.sh\t" + scripts_ +
                                             "/after.sh\nCREATE.REMOTE\t" + scripts_ + "/rbefore.sh\tn/a\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  new_issue_window(*a);
  ASSERT_NO_FATAL_FAILURE(compose(*a, "for the master"));
  press(window_titled(now(*a), "New Issue..."), "Apply");
  wait(*a, [](const ProbeDump &p) { return window_titled(p, "New Issue...").shell == nullptr ||
                                           !window_shown(p, "New Issue..."); }, "closed", 90000);
  const std::string name = issue_name(1);
  EXPECT_FALSE(window_shown(now(*a), "Issue " + name + "  (new)"));
  EXPECT_FALSE(fs::exists(group_ + "/Info/" + name));
  EXPECT_FALSE(fs::exists(sfile(name)));
  const std::vector<std::string> rec = record();
  ASSERT_EQ(rec.size(), 2u) << ::testing::PrintToString(rec);
  EXPECT_EQ(rec[0].rfind("before.sh|ISSUE_CREATE_BEFORE|", 0), 0u) << rec[0];
  EXPECT_EQ(rec[1].rfind("rbefore.sh|CREATE_REMOTE_BEFORE|", 0), 0u) << rec[1];
  EXPECT_TRUE(baton_free());
  a->stop();
}

// A title of blanks, then a bad writable time stamp: each ends the attempt
// before anything reaches the server.
TEST_F(IssueWindowIntroduce, ABlankTitleOrABadTimeStampSendsNothing)
{
  write_file(group_ + "/Tables/Attributes", std::string(Attributes) + "TIME_STAMP\tDue\t%Y/%m/%d\tW=yes\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  new_issue_window(*a);
  ASSERT_NO_FATAL_FAILURE(compose(*a, "   "));
  const size_t asked = occurrences(server_log(), activity_for(INTRODUCTION_REQUEST));
  press(window_titled(now(*a), "New Issue..."), "Ok");
  ProbeDump d = wait_notice(*a);
  EXPECT_EQ(shown_notice(d), "Sorry, but you must fill in the title line.");
  answer_notice(*a);
  expect_composing(now(*a), "   ");

  ASSERT_NO_FATAL_FAILURE(retype(*a, "New Issue...", "Title", "timed"));
  ASSERT_NO_FATAL_FAILURE(retype(*a, "New Issue...", "Due", "garbage"));
  press(window_titled(now(*a), "New Issue..."), "Apply");
  d = wait_notice(*a);
  EXPECT_NE(shown_notice(d).find("Invalid time format in 'Due'"), std::string::npos) << shown_notice(d);
  answer_notice(*a);
  expect_composing(now(*a), "timed");
  EXPECT_EQ(occurrences(server_log(), activity_for(INTRODUCTION_REQUEST)), asked);
  EXPECT_TRUE(record().empty());

  ASSERT_NO_FATAL_FAILURE(retype(*a, "New Issue...", "Due", ""));
  press(window_titled(now(*a), "New Issue..."), "Ok");
  wait(*a, [](const ProbeDump &p) { return !window_shown(p, "New Issue..."); }, "closed by OK", 90000);
  EXPECT_EQ(agenttest::prs(sfile(issue_name(1))), "1.1\n");
  a->stop();
}

// A title of tabs (typed with Ctrl+I) is refused like one of blanks: the
// notice, the window as it was, nothing sent to the server.
TEST_F(IssueWindowIntroduce, ATitleOfTabsSendsNothing)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  new_issue_window(*a);
  ASSERT_NO_FATAL_FAILURE(compose(*a, ""));
  const ProbeDump held = now(*a);
  const ProbeWidget *t = window_titled(held, "New Issue...").named("Title");
  ASSERT_NE(t, nullptr);
  x_.click(t->center());
  x_.key("ctrl+i");
  x_.key("ctrl+i");
  wait(*a, [](const ProbeDump &p) { return window_titled(p, "New Issue...").value("Title") == "\t\t"; },
       "two tabs in the title");
  const size_t asked = occurrences(server_log(), activity_for(INTRODUCTION_REQUEST));
  for (const char *button : {"Ok", "Apply"}) {
    press(window_titled(now(*a), "New Issue..."), button);
    ProbeDump d = wait_notice(*a);
    EXPECT_EQ(shown_notice(d), "Sorry, but you must fill in the title line.") << button;
    answer_notice(*a);
    expect_composing(now(*a), "\t\t");
  }
  EXPECT_EQ(occurrences(server_log(), activity_for(INTRODUCTION_REQUEST)), asked);
  EXPECT_TRUE(record().empty());
  EXPECT_FALSE(fs::exists(group_ + "/Info/" + issue_name(1)));
  EXPECT_TRUE(baton_free());
  a->stop();
}

// The server takes the request but cannot record the issue (a directory
// stands where its History file goes): the notice with the answer, no
// panes stored, create status, the baton free.
TEST_F(IssueWindowIntroduce, AnIntroductionTheServerDidNotRecord)
{
  const std::string name = issue_name(1);
  fs::create_directories(group_ + "/History/" + name);
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  new_issue_window(*a);
  ASSERT_NO_FATAL_FAILURE(compose(*a, "never recorded"));
  press(window_titled(now(*a), "New Issue..."), "Apply");
  ProbeDump d = wait_notice(*a, 90000);
  EXPECT_EQ(shown_notice(d), "ERROR DURING THIS INTRO!\nThe server did not record the new issue (answer 0).\n"
                             "Please contact your Quarn Admin.\n");
  answer_notice(*a);
  d = wait(*a, [](const ProbeDump &p) { return window_titled(p, "New Issue...").shell != nullptr &&
                                               window_titled(p, "New Issue...").shell->num("busy") == 0; },
           "create status");
  expect_composing(d, "never recorded");
  EXPECT_FALSE(fs::exists(group_ + "/Latest/" + name + ".1"));
  EXPECT_FALSE(fs::exists(group_ + "/Latest/" + name + ".2"));
  EXPECT_TRUE(main_list_row_text(now(*a), name).empty());
  EXPECT_TRUE(baton_free());
  a->stop();
}

// A server that allows the request and then answers it with an outcome it
// has no name for: the notice says nothing was introduced, the baton is
// given back, no file of the issue is written, no script runs, and the
// window keeps composing. Submitted again past the odd answer, the issue
// is stored.
TEST_F(IssueWindowIntroduce, AnUnexpectedAnswerIntroducesNothing)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  qntest::RelayServer relay(rig_, "intro=7");
  ASSERT_TRUE(relay.start()) << relay.out();
  auto a = start();
  const std::string work = work_dir(*a);
  ASSERT_FALSE(work.empty());
  new_issue_window(*a);
  ASSERT_NO_FATAL_FAILURE(compose(*a, "an odd answer"));
  press(window_titled(now(*a), "New Issue..."), "Ok");
  ProbeDump d = wait_notice(*a, 90000);
  EXPECT_EQ(shown_notice(d), "The server gave an unexpected answer to the request\n"
                             "to introduce a new issue: nothing was introduced.");
  EXPECT_EQ(relay.out(), "listening " + std::to_string(relay.port()) +
                             "\ntook INTRODUCTION_REQUEST: 1 items, answered 7\n"
                             "took INTRODUCTION_COMPLETE: 0 items\n");
  answer_notice(*a);
  d = wait(*a, [](const ProbeDump &p) { return window_titled(p, "New Issue...").shell != nullptr &&
                                               window_titled(p, "New Issue...").shell->num("busy") == 0; },
           "create status");
  expect_composing(d, "an odd answer");
  const std::string name = issue_name(1);
  for (const char *dir : {"Info", "History", "Latest"})
    EXPECT_TRUE(paths_named(group_ + "/" + dir, name).empty()) << dir;
  EXPECT_TRUE(paths_named(work, "#").empty());
  EXPECT_FALSE(fs::exists(sfile(name)));
  EXPECT_TRUE(record().empty());
  EXPECT_TRUE(main_list_row_text(now(*a), name).empty());
  // The real server never heard of it, and its baton is free.
  EXPECT_EQ(occurrences(server_log(), activity_for(INTRODUCTION_REQUEST)), 0u);
  EXPECT_EQ(occurrences(server_log(), activity_for(INTRODUCTION_COMPLETE)), 0u);
  EXPECT_TRUE(baton_free());

  press(window_titled(now(*a), "New Issue..."), "Ok");
  wait(*a, [](const ProbeDump &p) { return !window_shown(p, "New Issue..."); }, "closed by OK", 90000);
  EXPECT_EQ(agenttest::prs(sfile(name)), "1.1\n");
  a->stop();
}

// A server that closes the connection at the request: the program ends
// with status 1 and says which request failed.
TEST_F(IssueWindowIntroduce, AServerClosingAtTheRequestEndsTheProgram)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  qntest::RelayServer relay(rig_, "intro=close");
  ASSERT_TRUE(relay.start()) << relay.out();
  auto a = start();
  new_issue_window(*a);
  ASSERT_NO_FATAL_FAILURE(compose(*a, "closed"));
  press(window_titled(now(*a), "New Issue..."), "Ok");
  ASSERT_TRUE(a->wait_exit(60000)) << a->err();
  EXPECT_EQ(a->exit_status(), 1);
  EXPECT_NE(a->err().find("introduce_new_issue: Requesting\n"), std::string::npos) << a->err();
  EXPECT_NE(relay.out().find("closed at INTRODUCTION_REQUEST\n"), std::string::npos) << relay.out();
  EXPECT_TRUE(paths_named(group_ + "/Info", "-").empty());
  EXPECT_EQ(occurrences(server_log(), activity_for(INTRODUCTION_REQUEST)), 0u);
  EXPECT_TRUE(baton_free());
}

// A snapshot that cannot be written (a directory of its name): the notice
// names it, the introduction is abandoned, the window keeps composing.
TEST_F(IssueWindowIntroduce, ASnapshotThatCannotBeWrittenAbandonsTheIntroduction)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  const std::string work = work_dir(*a);
  ASSERT_FALSE(work.empty());
  const std::string name = issue_name(1);
  const std::string snapshot = work + "/" + name + "#" + std::to_string(a->pid());
  fs::create_directories(snapshot);
  new_issue_window(*a);
  ASSERT_NO_FATAL_FAILURE(compose(*a, "no snapshot"));
  press(window_titled(now(*a), "New Issue..."), "Ok");
  ProbeDump d = wait_notice(*a);
  EXPECT_NE(shown_notice(d).find(snapshot), std::string::npos) << shown_notice(d);
  EXPECT_NE(a->err().find("introduce_new_issue: unable to open '" + snapshot + "' for write \n"), std::string::npos)
      << a->err();
  EXPECT_TRUE(baton_free());
  answer_notice(*a);
  expect_composing(now(*a), "no snapshot");
  EXPECT_TRUE(record().empty());

  fs::remove(snapshot);
  press(window_titled(now(*a), "New Issue..."), "Ok");
  wait(*a, [](const ProbeDump &p) { return !window_shown(p, "New Issue..."); }, "closed by OK", 90000);
  EXPECT_EQ(agenttest::prs(sfile(name)), "1.1\n");
  a->stop();
}

// The server goes while A asks for the baton: the program ends with status
// 1 and says which request failed.
TEST_F(IssueWindowIntroduce, ALostServerEndsTheProgram)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  new_issue_window(*a);
  ASSERT_NO_FATAL_FAILURE(compose(*a, "lost"));
  auto holder = std::make_unique<qntest::GroupSession>(rig_, Group_name);
  ASSERT_TRUE(holder->ok()) << holder->error();
  file_summary_t *item = proposal(*holder, 700);
  file_summary_t *one[2] = {item, nullptr};
  int result = -9;
  ASSERT_EQ(qn_intro_request(one, holder->attr(), holder->num(), &result), 0);
  ASSERT_EQ(result, QN_INTRO_ACCEPTED);
  const size_t asked = occurrences(server_log(), activity_for(INTRODUCTION_REQUEST));
  press(window_titled(now(*a), "New Issue..."), "Ok");
  ASSERT_TRUE(qntest::wait_until(
      [&] { return occurrences(server_log(), activity_for(INTRODUCTION_REQUEST)) >= asked + 2; }, 30000));
  // The server goes while the baton is still held.
  rig_.stop_server();
  qn_free_summary_item(holder->attr(), item);
  holder.reset();
  ASSERT_TRUE(a->wait_exit(30000)) << a->err();
  EXPECT_EQ(a->exit_status(), 1);
  EXPECT_NE(a->err().find("introduce_new_issue: Requesting\n"), std::string::npos) << a->err();
}

} // namespace

namespace {

// Creation mails a list longer than the submission and the agent's request
// have room for: the list the agent's scripts and the mail command get is
// cut after its last whole address.
TEST_F(IssueWindowIntroduce, ALongMailListIsCutAtAWholeAddress)
{
  std::string names;
  for (int i = 0; i < 300; i++)
    names += (i ? ", " : "") + std::string("mailuser") + std::to_string(1000 + i);
  write_file(group_ + "/Tables/Permissions", "New\tNew\t*\t" + names + "\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  new_issue_window(*a);
  ASSERT_NO_FATAL_FAILURE(compose(*a, "many readers"));
  press(window_titled(now(*a), "New Issue..."), "Ok");
  const std::string name = issue_name(1);
  wait(*a, [](const ProbeDump &p) { return !window_shown(p, "New Issue..."); }, "closed by OK", 90000);
  EXPECT_EQ(agenttest::prs(sfile(name)), "1.1\n");
  const std::vector<std::string> rec = record();
  ASSERT_EQ(rec.size(), 3u) << ::testing::PrintToString(rec);
  const std::string prefix = "qn_issue_intro_mail|ISSUE_CREATE_BEFORE|" + name + "|";
  ASSERT_EQ(rec[1].rfind(prefix, 0), 0u) << rec[1];
  const std::string list = rec[1].substr(prefix.size(), rec[1].find('|', prefix.size()) - prefix.size());
  EXPECT_LE(list.size(), 256u);
  EXPECT_GT(list.size(), 200u);
  EXPECT_TRUE(std::regex_match(list, std::regex("(mailuser1[0-9]{3}, )*mailuser1[0-9]{3}"))) << list;
  EXPECT_EQ(names.rfind(list, 0), 0u);
  EXPECT_NE(a->out().find("do_introduce: the destinations of [" + name + "] were cut to ["), std::string::npos);
  EXPECT_NE(a->out().find("perform(): the mail list was cut to [" + list + "]\n"), std::string::npos);
  // The after-script gets the same list.
  const std::string tail = "|" + list + "|title=many readers";
  EXPECT_TRUE(rec[2].size() > tail.size() && rec[2].compare(rec[2].size() - tail.size(), tail.size(), tail) == 0)
      << rec[2];
  a->stop();
}

// A problem pane of 2 MB in 20,000-character lines (the group's template)
// and a title of 5,000 characters (from the group's preload script): the
// issue is stored with the pane whole, wrapped at 79 columns, and with the
// title the window holds.
TEST_F(IssueWindowIntroduce, LargeEntriesAreStored)
{
  std::string line;
  while (line.size() < 20000)
    line += "abcdefghij ";
  line.resize(20000);
  std::string big;
  while (big.size() < 2 * 1024 * 1024)
    big += line + "\n";
  write_file(group_ + "/Tables/Problem_template", big);
  const std::string preload = scripts_ + "/preload.sh";
  write_file(preload, "#!/bin/sh\nprintf 'Title\\t' > \"$QUARN_PRELOAD\"\n"
                      "head -c 5000 /dev/zero | tr '\\0' t >> \"$QUARN_PRELOAD\"\necho >> \"$QUARN_PRELOAD\"\n",
             0755);
  write_file(group_ + "/Tables/Actions", "CREATE.APPLY\t" + scripts_ + "/before.sh\t" + scripts_ +
                                             "/after.sh\nPRELOAD\t" + preload + "\tn/a\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  ProbeDump d = new_issue_window(*a);
  d = wait(*a, [](const ProbeDump &p) { return !window_titled(p, "New Issue...").value("Title").empty(); },
           "the preloaded title", 60000);
  const std::string title = window_titled(d, "New Issue...").value("Title");
  EXPECT_EQ(title.find_first_not_of('t'), std::string::npos);
  press(window_titled(d, "New Issue..."), "Ok");
  const std::string name = issue_name(1);
  wait(*a, [](const ProbeDump &p) { return !window_shown(p, "New Issue..."); }, "closed by OK", 180000);
  EXPECT_EQ(agenttest::prs(sfile(name)), "1.1\n");
  EXPECT_NE(info_file(name).find("ATTRIBUTE\tTitle\t\t" + title + "\n"), std::string::npos) << title.size();
  const std::string stored = read_file(group_ + "/Latest/" + name + ".1");
  std::string letters_in, letters_out;
  for (char c : big)
    if (c != ' ' && c != '\n')
      letters_in += c;
  for (char c : stored)
    if (c != ' ' && c != '\n')
      letters_out += c;
  EXPECT_TRUE(letters_out == letters_in) << stored.size() << " bytes stored of " << big.size();
  size_t longest = 0;
  for (const std::string &l : text_lines(stored))
    longest = std::max(longest, l.size());
  EXPECT_LE(longest, 79u);
  const std::string version = agenttest::sccs_text(sfile(name), "1.1");
  EXPECT_NE(version.find(std::string(QN_PROBLEM_SEPARATOR) + "\n" + stored + QN_SOLUTION_SEPARATOR + "\n"),
            std::string::npos)
      << version.size();
  a->stop();
}

} // namespace

namespace {

// A group without states: no STATE lines, and the history names the state
// "Submitted".
TEST_F(IssueWindowIntroduce, AGroupWithoutStates)
{
  write_file(group_ + "/Tables/Attributes", "TEXT_FIELD\tTitle\t80\nONE_OF_MANY\tPriority\tLow,High\n");
  fs::remove(group_ + "/Tables/Permissions");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  new_issue_window(*a);
  ASSERT_NO_FATAL_FAILURE(compose(*a, "stateless"));
  press(window_titled(now(*a), "New Issue..."), "Apply");
  const std::string name = issue_name(1);
  wait(*a, [&](const ProbeDump &p) { return window_shown(p, "Issue " + name + "  (new)"); }, "the new issue",
       90000);
  EXPECT_EQ(agenttest::prs(sfile(name)), "1.1\n");
  const std::string info_text = info_file(name);
  EXPECT_NE(info_text.find("ATTRIBUTE\tTitle\t\tstateless\n"), std::string::npos) << info_text;
  EXPECT_EQ(info_text.find("STATE\t"), std::string::npos) << info_text;
  const std::vector<std::string> h = text_lines(history(name));
  ASSERT_EQ(h.size(), 3u) << history(name);
  EXPECT_TRUE(std::regex_match(h[0], std::regex("INTRODUCE\t" + user_ + "\t1\\.1\tSubmitted\t.+"))) << h[0];
  a->stop();
}

} // namespace
