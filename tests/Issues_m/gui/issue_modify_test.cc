// A modification of an existing issue through the real Issues program: two
// programs on one issues group under mwm (A modifies, B watches), against
// the real login manager, central server, server_kid, issues_kid and the
// version-control daemon on CSSC. The group's modify scripts and the mail
// command record what they saw. Evidence: prs of the s-file, the Info,
// History and Latest files, the recordings, B's probe.
#include "issue_window_probe.h"
#include "../../qn_server/server/daemon_program.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "command_log.h"
#include "issue_sections.h"
#include "qn_dirs.h"
#include "qn_fmt.h"
#include "qn_group_kinds.h"
#include "qn_perform.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "summary_netform.h"
#include "client_server.h"
#include "qn_sum_types.h"
#include "qn_time.h"
#include "tool_agent_rig.h"
#include "vcsd_borrow.h"

namespace {

using namespace issuesgui;
using qntest::Point;
using qntest::read_file;
using qntest::TempDir;
using qntest::write_file;
namespace fs = std::filesystem;

const char Attributes[] =
    "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Fixed,Closed\nONE_OF_MANY\tPriority\tLow,High\n";
const char Group_name[] = "++ISSUES++";

std::string info(int n, const std::string &title)
{
  const std::string t = std::to_string(static_cast<long>(time(nullptr)) - 1000 + n);
  return "LATEST_VERSION\t1.1\nLAST_MODIFIED\t" + t + "\tx\nTIME_CHECKED_IN\t" + t +
         "\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\n"
         "NUM_BRANCHES\t0\nNUM_STATES\t1\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\nSTATE\t\tNew\t\t1.1\n"
         "ATTRIBUTE\tTitle\t\t" +
         title + "\nATTRIBUTE\tPriority\t\tLow\n";
}

std::string reflowed(const std::string &text, int width)
{
  char *r = qn_fmt(text.c_str(), width, 8, 202, QN_FMT_MEMORY);
  std::string out = r != nullptr ? r : "";
  free(r);
  return out;
}

// Issue windows stand right of the main window and of the log window.
const int Beside = 680;

class IssueWindowModify : public ::testing::Test {
 protected:
  void SetUp() override
  {
    rig_.u.use_here(rig_.universe);
    ASSERT_EQ(qn_dir_prep(), 0);
    group_ = rig_.group(Group_name);
    write_file(group_ + "/Tables/Attributes", Attributes);
    write_file(group_ + "/Tables/Permissions", "New\tFixed\t*\tops\n");
    scripts_ = rig_.u.root() + "/scripts";
    for (const char *name : {"before.sh", "after.sh", "qn_issue_mod_mail", "qn_issue_print"})
      write_file(scripts_ + "/" + name, recording_script(), 0755);
    write_file(group_ + "/Tables/Actions",
               "MODIFY.APPLY\t" + scripts_ + "/before.sh\t" + scripts_ + "/after.sh\n");
    record_ = rig_.u.root() + "/record";
    for (int n = 1; n <= 2; n++) {
      char name[QN_ISSUENAME_SIZE];
      make_issuename_string(name, n, Group_name);
      names_.push_back(name);
      write_file(group_ + "/Info/" + names_.back(), info(n, "title of " + std::to_string(n)));
      write_file(group_ + "/Latest/" + names_.back() + ".1", "the problem\n");
      write_file(group_ + "/Latest/" + names_.back() + ".2", "");
    }
    rig_.server_options = {"-debug"};
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
  }

  void TearDown() override
  {
    if (HasFailure() && x_.ok())
      x_.screenshot(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // The servers up and the first issue stored at 1.1.
  void start_servers()
  {
    ASSERT_TRUE(rig_.start_lm());
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    ASSERT_TRUE(x_.ok()) << x_.error();
    ASSERT_EQ(qn_set_group(Group_name), 0);
    ASSERT_EQ(qntest::join_server(rig_), "");
    create_log_file();
    int sock = vcs_daemon_connect();
    ASSERT_GT(sock, 0);
    const std::string src = rig_.u.root() + "/seed";
    write_file(src + "/" + names_[0], info(1, "title of 1") + "\n" + QN_PROBLEM_SEPARATOR + "\nthe problem\n" +
                                          QN_SOLUTION_SEPARATOR + "\n");
    EXPECT_EQ(perform_intro(sock, 0, names_[0].c_str(), "", src.c_str(), 0, 0, ""), 0) << read_file(log_filename());
    vcs_daemon_disconnect(sock);
    unlink(log_filename());
    qntest::leave_server();
    sfile_ = agenttest::sfile(rig_.universe, Group_name, names_[0]);
    ASSERT_EQ(agenttest::prs(sfile_), "1.1\n");

    env_ = issues_env(rig_.env, home_.path());
    env_.set("QUARN_USER", env_.get("USER"));
    env_.set("RECORD", record_);
    env_.set("PATH", scripts_ + ":" + env_.get("PATH"));
    user_ = env_.get("USER");
  }

  std::unique_ptr<GuiApp> start()
  {
    std::vector<std::string> args = {bin("Issues"), "-universe", rig_.universe, "-debug"};
    return start_issues(x_, args, env_, home_.path(), names_.size());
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

  ProbeDump open_issue(GuiApp &app, const std::string &name, int at_x = Beside)
  {
    double_click_issue(x_, app, name);
    wait(app, [&](const ProbeDump &q) { return window_shown(q, "Issue " + name); }, "opening " + name);
    return place(app, "Issue " + name, at_x);
  }

  // A click on a widget of an issue window, the window focused first by a
  // click on its bare corner.
  void press(const IssueWindowWidgets &w, const std::string &name)
  {
    const ProbeWidget *target = w.named(name);
    ASSERT_NE(target, nullptr) << name;
    ASSERT_GE(w.widgets.size(), 2u);
    const ProbeWidget *form = w.widgets[1];
    x_.click(Point{static_cast<int>(form->num("x")) + 2, static_cast<int>(form->num("y")) + 2});
    x_.click(target->center());
  }

  // Modify in the window, until its Ok can be pressed.
  ProbeDump modify(GuiApp &app, const std::string &title)
  {
    press(window_titled(now(app), title), "Modify");
    return wait(app, [&](const ProbeDump &p) { return window_titled(p, title).sensitive("Ok") == 1; }, "modify status");
  }

  // Replaces a text field's value by typing.
  void retype(GuiApp &app, const std::string &title, const std::string &field, const std::string &text)
  {
    const ProbeDump held = now(app);
    IssueWindowWidgets w = window_titled(held, title);
    const ProbeWidget *f = w.named(field);
    ASSERT_NE(f, nullptr) << field;
    x_.click(f->center());
    x_.key("End");
    for (size_t i = 0; i < f->get("value").size(); i++)
      x_.key("BackSpace");
    x_.type(text);
    wait(app, [&](const ProbeDump &p) { return window_titled(p, title).value(field) == text; }, "typing into " + field);
  }

  // A new title typed into the window in modify status and applied, until
  // the window is back in review.
  void apply_title(GuiApp &app, const std::string &title, const std::string &text)
  {
    ASSERT_NO_FATAL_FAILURE(retype(app, title, "Title", text));
    press(window_titled(now(app), title), "Apply");
    wait(app, [&](const ProbeDump &p) { return window_titled(p, title).sensitive("Ok") == 0; }, "review", 60000);
  }

  // Types a line at the end of a text pane.
  void append_line(GuiApp &app, const std::string &title, const std::string &pane, const std::string &line)
  {
    const ProbeDump held = now(app);
    IssueWindowWidgets w = window_titled(held, title);
    const ProbeWidget *t = w.named(pane);
    ASSERT_NE(t, nullptr) << pane;
    const std::string before = t->get("value");
    x_.click(t->center());
    x_.key("ctrl+End");
    x_.type(line);
    wait(
        app, [&](const ProbeDump &p) { return window_titled(p, title).value(pane) == before + line; },
        "typing into " + pane, 60000);
  }

  void answer_notice(GuiApp &app) { issuesgui::answer_notice(x_, app, 30000); }

  // The log window's label when it is up, else "".
  static std::string log_label(const ProbeDump &d)
  {
    const ProbeWidget *label = d.named("ErrorLogLabel");
    return label != nullptr && label->viewable() ? label->get("label") : "";
  }

  // Closes the log window that the program shows after a modification
  // (a success too, as it runs with -debug).
  void dismiss_log(GuiApp &app)
  {
    ProbeDump d = wait(app, [](const ProbeDump &p) { return !log_label(p).empty(); }, "the log window", 60000);
    if (const ProbeWidget *cancel = d.at({"ErrorLog", "form", "Cancel"}))
      x_.click(cancel->center());
    wait(app, [](const ProbeDump &p) { return log_label(p).empty(); }, "the log window closed");
  }

  std::vector<std::string> record() { return agenttest::take_lines(record_); }
  std::string info_file(const std::string &name) { return read_file(group_ + "/Info/" + name); }
  std::string history(const std::string &name) { return read_file(group_ + "/History/" + name); }

  qntest::ServerRig rig_;
  GuiDisplay x_{GuiDisplay::WithWm, "1280x1024x24"};
  TempDir home_{"qnhome"};
  Env env_;
  std::string group_, scripts_, record_, sfile_, user_;
  std::vector<std::string> names_;
};

// The approval text "<time> <user>" of a state line of an Info file, or "".
std::string approval_of(const std::string &info_text, const std::string &state)
{
  for (const std::string &line : text_lines(info_text))
    if (line.rfind("STATE\t\t" + state + "\t\t", 0) == 0)
      return line.substr(std::string("STATE\t\t\t\t").size() + state.size());
  return "";
}

// OK in A: the new version stored with the group's scripts and the mail
// command, the Info, History and Latest files written, the window closed
// and the reservation ended; B's list and B's window of the issue hear of
// it at once.
TEST_F(IssueWindowModify, OkStoresTheChangeAndTheGroupHearsOfIt)
{
  // Its debug log shows the requests the server heard.
  rig_.server_options = {"-debug"};
  ASSERT_NO_FATAL_FAILURE(start_servers());
  const std::string name = names_[0];
  const std::string title = "Issue " + name;
  // A's window right of both main windows; B's (B starts over A's main
  // window) over them.
  auto a = start();
  open_issue(*a, name, 680);
  auto b = start();
  open_issue(*b, name, 0);
  modify(*a, title);

  ASSERT_NO_FATAL_FAILURE(retype(*a, title, "Title", "a new title"));
  press(window_titled(now(*a), title), "High");
  press(window_titled(now(*a), title), "Fixed");
  wait(*a, [&](const ProbeDump &p) {
    IssueWindowWidgets w = window_titled(p, title);
    return w.named("Fixed") != nullptr && w.named("Fixed")->num("set") == 1 && w.named("High")->num("set") == 1;
  }, "High and Fixed chosen");
  std::string long_line;
  for (int i = 0; long_line.size() < 120; i++)
    long_line += "word" + std::to_string(i) + " ";
  long_line.resize(120);
  ASSERT_NO_FATAL_FAILURE(append_line(*a, title, "Text1", long_line));
  const std::string typed_pane1 = window_titled(now(*a), title).value("Text1");

  const time_t from = time(nullptr);
  const size_t log_mark = rig_.server().out().size();
  press(window_titled(now(*a), title), "Ok");
  ProbeDump d = wait(*a, [&](const ProbeDump &p) { return !window_shown(p, title); }, "A's window closed", 60000);
  const time_t to = time(nullptr);

  // Up to the update the server's time is asked twice, for the approval of
  // Fixed and for the time of the change, and nothing else is asked.
  const std::vector<int> asked = requests_of(rig_.server().out(), a->pid(), log_mark);
  const auto update = std::find(asked.begin(), asked.end(), static_cast<int>(MOD_UPDATE));
  EXPECT_EQ(std::vector<int>(asked.begin(), update),
            (std::vector<int>{SERVER_TIME, SERVER_TIME, REQ_VCS_DAEMON, REL_VCS_DAEMON}))
      << ::testing::PrintToString(asked);

  // The store: version 1.2 holds the Info lines and both panes.
  EXPECT_EQ(agenttest::prs(sfile_), "1.2\n1.1\n");
  const std::string stored = agenttest::sccs_text(sfile_, "1.2");
  const std::string pane1 = reflowed(typed_pane1 + "\n", 79);
  EXPECT_NE(stored.find("ATTRIBUTE\tTitle\t\ta new title\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find(std::string(QN_PROBLEM_SEPARATOR) + "\n" + pane1 + QN_SOLUTION_SEPARATOR + "\n"),
            std::string::npos)
      << stored;

  // The Info file.
  const std::string info_text = info_file(name);
  EXPECT_NE(info_text.find("LATEST_VERSION\t1.2\n"), std::string::npos) << info_text;
  EXPECT_NE(info_text.find("ATTRIBUTE\tTitle\t\ta new title\n"), std::string::npos) << info_text;
  EXPECT_NE(info_text.find("ATTRIBUTE\tPriority\t\tHigh\n"), std::string::npos) << info_text;
  EXPECT_NE(info_text.find("STATE\t\tOpen\t\t(skipped)\n"), std::string::npos) << info_text;
  EXPECT_EQ(info_text.find("STATE\t\tClosed"), std::string::npos) << info_text;
  const std::string fixed = approval_of(info_text, "Fixed");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(fixed, m, std::regex("(.+) " + user_))) << info_text;

  // The History: the state change, its note and an empty line.
  const std::string hist = history(name);
  std::vector<std::string> h = text_lines(hist);
  ASSERT_GE(h.size(), 3u) << hist;
  EXPECT_TRUE(std::regex_match(h[h.size() - 3], std::regex("STATE_CHANGE\t" + user_ + "\t1\\.2\tFixed\t.+")))
      << hist;
  EXPECT_EQ(h[h.size() - 2], "#===") << hist;
  EXPECT_EQ(h.back(), "") << hist;
  // The program sends no issue list: no Activity line anywhere.
  EXPECT_TRUE(paths_named(group_ + "/Activity", name).empty());

  // Latest: the panes as stored, the long line cut at 79 columns.
  EXPECT_EQ(read_file(group_ + "/Latest/" + name + ".1"), pane1);
  EXPECT_EQ(read_file(group_ + "/Latest/" + name + ".2"), "");
  for (const std::string &line : text_lines(pane1))
    EXPECT_LE(line.size(), 79u) << line;
  EXPECT_GT(text_lines(pane1).size(), text_lines(typed_pane1).size());

  // The scripts and the mail command, in order.
  std::vector<std::string> rec = record();
  ASSERT_EQ(rec.size(), 3u) << ::testing::PrintToString(rec);
  const std::string pid = std::to_string(a->pid());
  EXPECT_TRUE(std::regex_match(rec[0], std::regex("before\\.sh\\|ISSUE_MODIFY_BEFORE\\|(.*/)?" +
                                                  std::regex_replace(name, std::regex("\\."), "\\.") + "#" + pid +
                                                  "\\|ops\\|title=a new title")))
      << rec[0];
  EXPECT_EQ(rec[1], "qn_issue_mod_mail|ISSUE_MODIFY_BEFORE|" + name + "|ops|1.2|" + pid + "|title=a new title");
  EXPECT_EQ(rec[2].rfind("after.sh|ISSUE_MODIFY_AFTER|", 0), 0u) << rec[2];
  // The before-script saw the snapshot: Info lines, then the two panes.
  const std::string snap = read_file(record_ + ".before.sh.copy");
  EXPECT_EQ(snap.rfind("LATEST_VERSION\tTBD\n", 0), 0u) << snap;
  EXPECT_NE(snap.find("STATE\t\tFixed\t\t" + fixed + "\n"), std::string::npos) << snap;
  EXPECT_NE(snap.find(std::string(QN_PROBLEM_SEPARATOR) + "\n" + pane1 + QN_SOLUTION_SEPARATOR + "\n"),
            std::string::npos)
      << snap;
  // No snapshot is left behind, and the reservation is over.
  EXPECT_TRUE(paths_named(rig_.u.root(), name + "#").empty())
      << ::testing::PrintToString(paths_named(rig_.u.root(), name + "#"));
  EXPECT_EQ(reservation_answer(rig_, Group_name, name), 0);

  // B: the row and the window, within 2 s of A's end.
  ProbeDump db = wait(*b, [&](const ProbeDump &p) {
    return main_list_row_text(p, name).find("a new title") != std::string::npos &&
           window_titled(p, title).managed("This form has been modified recently");
  }, "B hears of the change", 2000 + static_cast<int>(time(nullptr) - to) * 1000);
  IssueWindowWidgets wb = window_titled(db, title);
  EXPECT_FALSE(wb.managed("s_edit"));
  EXPECT_FALSE(wb.managed("Print"));
  (void)from;
  (void)d;
  b->stop();
  a->stop();
}

// Apply: the window stays, in review, filled from the new summary. A change
// of text alone is recorded as ALTERED; a step back to Open replaces Open's
// approval and clears Fixed's. A's own change makes it no complaint.
TEST_F(IssueWindowModify, ApplyKeepsTheWindowInReviewWithTheNewValues)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  const std::string name = names_[0];
  const std::string title = "Issue " + name;
  open_issue(*a, name);
  modify(*a, title);
  ASSERT_NO_FATAL_FAILURE(retype(*a, title, "Title", "applied"));
  press(window_titled(now(*a), title), "Fixed");
  wait(*a, [&](const ProbeDump &p) { return window_titled(p, title).named("Fixed")->num("set") == 1; }, "Fixed chosen");
  const std::string changed = "get_oob() - the list changed";
  const size_t refreshes = occurrences(a->out(), changed);
  press(window_titled(now(*a), title), "Apply");
  ProbeDump d = wait(*a, [&](const ProbeDump &p) {
    IssueWindowWidgets w = window_titled(p, title);
    return w.shell != nullptr && w.named("Review") != nullptr && w.named("Review")->num("set") == 1 &&
           w.sensitive("Ok") == 0;
  }, "back in review", 60000);
  dismiss_log(*a);
  d = now(*a);
  IssueWindowWidgets w = window_titled(d, title);
  ASSERT_TRUE(window_shown(d, title));
  EXPECT_EQ(w.value("Title"), "applied");
  std::string info_text = info_file(name);
  const std::string fixed = approval_of(info_text, "Fixed");
  ASSERT_FALSE(fixed.empty()) << info_text;
  EXPECT_EQ(w.named("Fixed")->get("label"), "Fixed           " + fixed);
  EXPECT_EQ(w.named("Open")->get("label"), "Open            (skipped)");
  EXPECT_EQ(agenttest::prs(sfile_), "1.2\n1.1\n");
  // The group's notice of the change reaches A too: its window, whose
  // change it is, does not complain.
  ASSERT_TRUE(qntest::wait_until([&] { return occurrences(a->out(), changed) > refreshes; }, 30000)) << a->out();
  // The refresh runs from a timer after the notice: the list shows the new
  // title once it has.
  wait(*a, [&](const ProbeDump &p) { return main_list_row_text(p, name).find("applied") != std::string::npos; },
       "A's list refreshed");
  d = now(*a);
  EXPECT_FALSE(window_titled(d, title).managed("This form has been modified recently"));
  EXPECT_TRUE(window_titled(d, title).managed("s_edit"));

  // Text alone: ALTERED at 1.3, the state kept.
  modify(*a, title);
  ASSERT_NO_FATAL_FAILURE(append_line(*a, title, "Text1", "more"));
  press(window_titled(now(*a), title), "Apply");
  wait(*a, [&](const ProbeDump &p) { return window_titled(p, title).sensitive("Ok") == 0; }, "review after 1.3", 60000);
  dismiss_log(*a);
  EXPECT_EQ(agenttest::prs(sfile_), "1.3\n1.2\n1.1\n");
  std::vector<std::string> h = text_lines(history(name));
  ASSERT_GE(h.size(), 3u);
  EXPECT_TRUE(std::regex_match(h[h.size() - 3], std::regex("ALTERED\t" + user_ + "\t1\\.3\tFixed\t.+")))
      << h[h.size() - 3];
  info_text = info_file(name);
  EXPECT_EQ(approval_of(info_text, "Fixed"), fixed) << info_text;

  // Fixed to Open.
  modify(*a, title);
  press(window_titled(now(*a), title), "Open");
  wait(*a, [&](const ProbeDump &p) { return window_titled(p, title).named("Open")->num("set") == 1; }, "Open chosen");
  press(window_titled(now(*a), title), "Apply");
  wait(*a, [&](const ProbeDump &p) { return window_titled(p, title).sensitive("Ok") == 0; }, "review after 1.4", 60000);
  info_text = info_file(name);
  EXPECT_NE(info_text.find("LATEST_VERSION\t1.4\n"), std::string::npos) << info_text;
  EXPECT_TRUE(std::regex_match(approval_of(info_text, "Open"), std::regex(".+ " + user_))) << info_text;
  EXPECT_EQ(info_text.find("STATE\t\tFixed"), std::string::npos) << info_text;
  h = text_lines(history(name));
  EXPECT_TRUE(std::regex_match(h[h.size() - 3], std::regex("STATE_CHANGE\t" + user_ + "\t1\\.4\tOpen\t.+")))
      << h[h.size() - 3];
  EXPECT_EQ(reservation_answer(rig_, Group_name, name), 0);
  a->stop();
}

// A title of blanks and tabs ends the attempt before the agent: the notice,
// the window still in modify status with its edits, the reservation kept;
// one visible character is enough the next time.
TEST_F(IssueWindowModify, ABlankTitleIsRefusedAndTheEditsStay)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  const std::string name = names_[0];
  const std::string title = "Issue " + name;
  open_issue(*a, name);
  modify(*a, title);
  ASSERT_NO_FATAL_FAILURE(append_line(*a, title, "Text1", "kept"));
  ASSERT_NO_FATAL_FAILURE(retype(*a, title, "Title", " "));
  x_.key("Tab");
  press(window_titled(now(*a), title), "Ok");
  ProbeDump d = wait(*a, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the refusal");
  EXPECT_EQ(shown_notice(d), "Sorry, but you must keep the title field filled.");
  answer_notice(*a);
  d = now(*a);
  IssueWindowWidgets w = window_titled(d, title);
  EXPECT_TRUE(window_shown(d, title));
  EXPECT_EQ(w.sensitive("Ok"), 1);
  EXPECT_EQ(w.named("Modify")->num("set"), 1);
  EXPECT_EQ(w.value("Text1"), "the problem\nkept");
  EXPECT_EQ(agenttest::prs(sfile_), "1.1\n");
  EXPECT_TRUE(record().empty());
  EXPECT_EQ(reservation_answer(rig_, Group_name, name), -1);

  ASSERT_NO_FATAL_FAILURE(retype(*a, title, "Title", " x"));
  press(window_titled(now(*a), title), "Ok");
  wait(*a, [&](const ProbeDump &p) { return !window_shown(p, title); }, "the window closed", 60000);
  EXPECT_EQ(agenttest::prs(sfile_), "1.2\n1.1\n");
  EXPECT_NE(info_file(name).find("ATTRIBUTE\tTitle\t\t x\n"), std::string::npos) << info_file(name);
  a->stop();
}

// A before-script that refuses: its output in the Error Log, the window in
// modify status with the edits, the row as it was, nothing stored, the
// issue still reserved; OK again goes the whole way.
TEST_F(IssueWindowModify, ARefusingBeforeScriptKeepsTheEdits)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  write_file(record_ + ".exit.before.sh", "3\n");
  auto a = start();
  const std::string name = names_[0];
  const std::string title = "Issue " + name;
  open_issue(*a, name);
  modify(*a, title);
  ASSERT_NO_FATAL_FAILURE(retype(*a, title, "Title", "refused title"));
  press(window_titled(now(*a), title), "Ok");
  ProbeDump d = wait(*a, [](const ProbeDump &p) { return !log_label(p).empty(); }, "the Error Log", 60000);
  EXPECT_EQ(log_label(d), "ERROR LOG:  Modifying an existing issue");
  const ProbeWidget *text = d.named("ErrorText");
  ASSERT_NE(text, nullptr) << d.text();
  EXPECT_NE(text->get("value").find("before.sh refuses with 3"), std::string::npos) << text->get("value");
  d = wait(*a, [&](const ProbeDump &p) { return window_titled(p, title).sensitive("Ok") == 1; }, "modify status again");
  IssueWindowWidgets w = window_titled(d, title);
  EXPECT_EQ(w.value("Title"), "refused title");
  EXPECT_EQ(w.named("Modify")->num("set"), 1);
  EXPECT_NE(main_list_row_text(d, name).find("title of 1"), std::string::npos) << main_list_row_text(d, name);
  EXPECT_EQ(agenttest::prs(sfile_), "1.1\n");
  EXPECT_NE(info_file(name).find("LATEST_VERSION\t1.1\n"), std::string::npos);
  EXPECT_EQ(reservation_answer(rig_, Group_name, name), -1);
  EXPECT_EQ(record().size(), 1u);

  unlink((record_ + ".exit.before.sh").c_str());
  press(window_titled(now(*a), title), "Ok");
  wait(*a, [&](const ProbeDump &p) { return !window_shown(p, title); }, "the window closed", 60000);
  EXPECT_EQ(agenttest::prs(sfile_), "1.2\n1.1\n");
  const std::string info_text = info_file(name);
  EXPECT_NE(info_text.find("ATTRIBUTE\tTitle\t\trefused title\n"), std::string::npos) << info_text;
  EXPECT_EQ(reservation_answer(rig_, Group_name, name), 0);
  a->stop();
}

// The server refuses the update (a directory where the History file
// belongs): the notice with the code, the after-script still run, the
// reservation ended and the window back in review.
TEST_F(IssueWindowModify, ARefusedUpdateIsReportedAndTheReservationEnds)
{
  fs::create_directories(group_ + "/History/" + names_[0]);
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  const std::string name = names_[0];
  const std::string title = "Issue " + name;
  open_issue(*a, name);
  modify(*a, title);
  ASSERT_NO_FATAL_FAILURE(retype(*a, title, "Title", "never recorded"));
  press(window_titled(now(*a), title), "Apply");
  ProbeDump d = wait(*a, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the notice", 60000);
  EXPECT_EQ(shown_notice(d), "ERROR DURING THIS MOD!\nError in ret from: qn_mod_update()\nPlease contact your Quarn "
                            "Admin.\nError code: 1\n");
  answer_notice(*a);
  d = wait(*a, [&](const ProbeDump &p) { return window_titled(p, title).sensitive("Ok") == 0; }, "review", 30000);
  EXPECT_EQ(window_titled(d, title).named("Review")->num("set"), 1);
  EXPECT_TRUE(qntest::wait_until(
      [&] { return read_file(record_).find("after.sh|ISSUE_MODIFY_AFTER|") != std::string::npos; }, 30000))
      << read_file(record_);
  EXPECT_EQ(agenttest::prs(sfile_), "1.2\n1.1\n");
  EXPECT_EQ(reservation_answer(rig_, Group_name, name), 0);
  a->stop();
}

// The server refuses the update, so the list's own record of the issue
// keeps the window's values: the list shown after a later change by another
// client is the one a rebuild of every row shows (the date column on and
// off again), whichever rows the refresh wrote again.
TEST_F(IssueWindowModify, AfterARefusedUpdateTheListShowsWhatItsItemsHold)
{
  fs::create_directories(group_ + "/History/" + names_[0]);
  ASSERT_NO_FATAL_FAILURE(start_servers());
  // The second issue stored too, for the other client to change.
  ASSERT_EQ(qntest::join_server(rig_), "");
  int sock = vcs_daemon_connect();
  ASSERT_GT(sock, 0);
  const std::string src = rig_.u.root() + "/seed";
  write_file(src + "/" + names_[1], info(2, "title of 2") + "\n" + QN_PROBLEM_SEPARATOR + "\nthe problem\n" +
                                        QN_SOLUTION_SEPARATOR + "\n");
  EXPECT_EQ(perform_intro(sock, 0, names_[1].c_str(), "", src.c_str(), 0, 0, ""), 0) << read_file(log_filename());
  vcs_daemon_disconnect(sock);
  unlink(log_filename());
  qntest::leave_server();
  const std::string work = rig_.u.root() + "/work";
  fs::create_directories(work);
  std::unique_ptr<GuiApp> a;
  const auto change_other = [&](const std::string &to) {
    qntest::RunResult r = qntest::run(
        {bin("quarn"), "-c", "modify_issue", "-f", "2", "-g", Group_name, "-a", "Title:" + to}, env_, 60000, "", work);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return wait(*a, [&](const ProbeDump &p) {
      return main_list_row_text(p, names_[1]).find(to) != std::string::npos;
    }, "the other client's change to " + to);
  };

  a = start();
  const std::string name = names_[0];
  const std::string title = "Issue " + name;
  open_issue(*a, name);
  // A refresh while the window is open leaves no row selected.
  ProbeDump d;
  d = change_other("changed first");
  ASSERT_NE(d.at({"MainList", "XmList"}), nullptr);
  ASSERT_EQ(d.at({"MainList", "XmList"})->get("selected"), "");
  modify(*a, title);
  ASSERT_NO_FATAL_FAILURE(retype(*a, title, "Title", "never recorded"));
  press(window_titled(now(*a), title), "Apply");
  d = wait(*a, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the notice", 60000);
  answer_notice(*a);
  wait(*a, [&](const ProbeDump &p) { return window_titled(p, title).sensitive("Ok") == 0; }, "review", 30000);
  dismiss_log(*a);

  d = change_other("changed elsewhere");
  const ProbeWidget *list = d.at({"MainList", "XmList"});
  ASSERT_NE(list, nullptr);
  const std::vector<std::string> refreshed = list->list("items");
  ASSERT_EQ(refreshed.size(), 2u);

  // Every row written again, with dates and then without.
  const auto toggle_dates = [&] {
    const ProbeDump held = now(*a);
    x_.click(held.all_named("Label136")[0]->center());
    x_.click(held.at({"ToolBar", "ModDate"})->center());
  };
  const auto rows_longer = [&](const ProbeDump &p) {
    const ProbeWidget *l = p.at({"MainList", "XmList"});
    if (l == nullptr || l->list("items").size() != refreshed.size())
      return false;
    for (size_t i = 0; i < refreshed.size(); i++)
      if (l->list("items")[i].size() < refreshed[i].size() + 12)
        return false;
    return true;
  };
  toggle_dates();
  d = wait(*a, rows_longer, "every row with its date");
  const std::vector<std::string> dated = d.at({"MainList", "XmList"})->list("items");
  toggle_dates();
  d = wait(*a, [&](const ProbeDump &p) {
    const ProbeWidget *l = p.at({"MainList", "XmList"});
    if (l == nullptr || l->list("items").size() != dated.size())
      return false;
    for (size_t i = 0; i < dated.size(); i++)
      if (l->list("items")[i].size() + 12 > dated[i].size())
        return false;
    return true;
  }, "the rows without dates");
  EXPECT_EQ(d.at({"MainList", "XmList"})->list("items"), refreshed);
  a->stop();
}

// While the agent works on OK the window's close is ignored; the window
// then closes by its OK. Afterwards a command the agent runs for the
// program sees the issue's variables empty.
TEST_F(IssueWindowModify, ACloseWhileOkRunsIsIgnored)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  const std::string hold = record_ + ".hold.before.sh";
  write_file(hold, "");
  auto a = start();
  const std::string name = names_[0];
  const std::string title = "Issue " + name;
  ProbeDump d = open_issue(*a, name);
  const unsigned long win = std::stoul(window_titled(d, title).shell->get("win"), nullptr, 16);
  modify(*a, title);
  ASSERT_NO_FATAL_FAILURE(retype(*a, title, "Title", "held title"));
  press(window_titled(now(*a), title), "Ok");
  ASSERT_TRUE(qntest::wait_until([&] { return read_file(record_).find("before.sh|") != std::string::npos; }, 30000));
  x_.wm_close(win);
  press(window_titled(now(*a), title), "Cancel");
  // While the script is held the window stays, busy.
  d = now(*a);
  EXPECT_TRUE(window_shown(d, title));
  EXPECT_EQ(window_titled(d, title).shell->num("busy"), 1);
  EXPECT_TRUE(shown_notice(d).empty()) << shown_notice(d);
  EXPECT_EQ(agenttest::prs(sfile_), "1.1\n");
  unlink(hold.c_str());
  wait(*a, [&](const ProbeDump &p) { return !window_shown(p, title); }, "closed by OK", 60000);
  EXPECT_EQ(agenttest::prs(sfile_), "1.2\n1.1\n");
  EXPECT_NE(info_file(name).find("ATTRIBUTE\tTitle\t\theld title\n"), std::string::npos);
  dismiss_log(*a);
  record();

  // Print of the other issue: the agent's command sees the variables this
  // modification exported emptied.
  const std::string other = "Issue " + names_[1];
  d = open_issue(*a, names_[1]);
  press(window_titled(d, other), "Print");
  ASSERT_TRUE(qntest::wait_until([&] { return read_file(record_).find("qn_issue_print|") != std::string::npos; },
                                 30000))
      << a->out();
  const std::vector<std::string> rec = record();
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_TRUE(std::regex_match(rec[0], std::regex("qn_issue_print\\|[^|]*\\|-f\\|" +
                                                  std::regex_replace(names_[1], std::regex("\\."), "\\.") +
                                                  "\\|title=")))
      << rec[0];
  a->stop();
}

// In modify status the window asks before it closes: No keeps the window,
// its edits and the reservation; Yes closes it and ends the reservation.
// The next modification goes the whole way.
TEST_F(IssueWindowModify, ClosingInModifyStatusAsksFirst)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  const std::string name = names_[0];
  const std::string title = "Issue " + name;
  open_issue(*a, name);
  modify(*a, title);
  ASSERT_NO_FATAL_FAILURE(retype(*a, title, "Title", "maybe"));
  press(window_titled(now(*a), title), "Cancel");
  ProbeDump d = wait(*a, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the question");
  EXPECT_EQ(shown_notice(d), "You may have made modifications to the form...\nDismissing this form will result in the "
                            "loss of those changes.");
  auto answer = [&](const std::string &label) {
    const ProbeWidget *button = nullptr;
    ProbeDump q = wait(*a, [&](const ProbeDump &p) {
      for (const ProbeWidget &w : p.widgets())
        if (w.has("label") && w.get("label") == label && w.viewable()) {
          button = &w;
          return true;
        }
      return false;
    }, label);
    for (const ProbeWidget &w : q.widgets())
      if (w.has("label") && w.get("label") == label && w.viewable())
        x_.click(w.center());
    wait(*a, [](const ProbeDump &p) { return shown_notice(p).empty(); }, "answered");
    (void)button;
  };
  answer("No, don't dismiss the form");
  d = now(*a);
  EXPECT_TRUE(window_shown(d, title));
  EXPECT_EQ(window_titled(d, title).value("Title"), "maybe");
  EXPECT_EQ(window_titled(d, title).sensitive("Ok"), 1);
  EXPECT_EQ(reservation_answer(rig_, Group_name, name), -1);

  press(window_titled(now(*a), title), "Cancel");
  wait(*a, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the question again");
  answer("Yes, dismiss the form");
  wait(*a, [&](const ProbeDump &p) { return !window_shown(p, title); }, "closed");
  EXPECT_EQ(reservation_answer(rig_, Group_name, name), 0);
  EXPECT_EQ(agenttest::prs(sfile_), "1.1\n");

  open_issue(*a, name);
  modify(*a, title);
  EXPECT_EQ(window_titled(now(*a), title).value("Title"), "title of 1");
  ASSERT_NO_FATAL_FAILURE(retype(*a, title, "Title", "at last"));
  press(window_titled(now(*a), title), "Ok");
  wait(*a, [&](const ProbeDump &p) { return !window_shown(p, title); }, "closed by OK", 60000);
  EXPECT_EQ(agenttest::prs(sfile_), "1.2\n1.1\n");
  EXPECT_EQ(reservation_answer(rig_, Group_name, name), 0);
  a->stop();
}

// Without an after-script the modification still ends with its snapshot
// gone from the temporary directory: the agent removes it when it is told
// the operation is over.
TEST_F(IssueWindowModify, WithoutAnAfterScriptTheSnapshotGoesToo)
{
  write_file(group_ + "/Tables/Actions", "MODIFY.APPLY\t" + scripts_ + "/before.sh\tn/a\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  const std::string name = names_[0];
  const std::string title = "Issue " + name;
  open_issue(*a, name);
  modify(*a, title);
  ASSERT_NO_FATAL_FAILURE(apply_title(*a, title, "no after-script"));
  EXPECT_EQ(agenttest::prs(sfile_), "1.2\n1.1\n");
  EXPECT_TRUE(qntest::wait_until([&] { return paths_named(rig_.u.root(), name + "#").empty(); }))
      << ::testing::PrintToString(paths_named(rig_.u.root(), name + "#"));
  const std::vector<std::string> rec = record();
  ASSERT_EQ(rec.size(), 1u) << ::testing::PrintToString(rec);
  EXPECT_EQ(rec[0].rfind("before.sh|ISSUE_MODIFY_BEFORE|", 0), 0u) << rec[0];
  a->stop();
}

// A slave site hands the change to its remote before-script: nothing is
// stored here, the reservation ends and the window closes, after Apply too.
TEST_F(IssueWindowModify, ASlaveSiteHandsTheChangeOn)
{
  write_file(group_ + "/Tables/Sitetype", "S\n");
  write_file(scripts_ + "/rbefore.sh", recording_script(), 0755);
  write_file(group_ + "/Tables/Actions", "MODIFY.APPLY\t" + scripts_ + "/before.sh\t" + scripts_ +
                                             "/after.sh\nMODIFY.REMOTE\t" + scripts_ + "/rbefore.sh\tn/a\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  const std::string name = names_[0];
  const std::string title = "Issue " + name;
  open_issue(*a, name);
  modify(*a, title);
  ASSERT_NO_FATAL_FAILURE(retype(*a, title, "Title", "for the master"));
  press(window_titled(now(*a), title), "Apply");
  ProbeDump d = wait(*a, [&](const ProbeDump &p) { return !window_shown(p, title); }, "closed", 60000);
  EXPECT_EQ(agenttest::prs(sfile_), "1.1\n");
  const std::string info_text = info_file(name);
  EXPECT_NE(info_text.find("LATEST_VERSION\t1.1\n"), std::string::npos) << info_text;
  EXPECT_NE(info_text.find("ATTRIBUTE\tTitle\t\ttitle of 1\n"), std::string::npos) << info_text;
  const std::vector<std::string> rec = record();
  ASSERT_EQ(rec.size(), 2u) << ::testing::PrintToString(rec);
  EXPECT_EQ(rec[0].rfind("before.sh|ISSUE_MODIFY_BEFORE|", 0), 0u) << rec[0];
  EXPECT_EQ(rec[1].rfind("rbefore.sh|MODIFY_REMOTE_BEFORE|", 0), 0u) << rec[1];
  EXPECT_EQ(reservation_answer(rig_, Group_name, name), 0);
  // The row as it was.
  d = now(*a);
  EXPECT_NE(main_list_row_text(d, name).find("title of 1"), std::string::npos) << main_list_row_text(d, name);
  a->stop();
}

// A snapshot that cannot be written (a directory of its name) ends the
// attempt with a notice naming it: modify status, edits and reservation
// kept, nothing sent to the agent.
TEST_F(IssueWindowModify, ASnapshotThatCannotBeWrittenEndsTheAttempt)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  const std::string name = names_[0];
  const std::string title = "Issue " + name;
  const std::string pid = std::to_string(a->pid());
  std::string work;
  for (const std::string &f : paths_named(rig_.u.tmp, "." + pid))
    if (fs::is_directory(f) && f.size() > pid.size() + 1 && f.compare(f.size() - pid.size() - 1, std::string::npos,
                                                                         "." + pid) == 0)
      work = f;
  ASSERT_FALSE(work.empty()) << ::testing::PrintToString(paths_named(rig_.u.tmp, pid));
  const std::string snapshot = work + "/" + name + "#" + pid;
  fs::create_directories(snapshot);
  open_issue(*a, name);
  modify(*a, title);
  ASSERT_NO_FATAL_FAILURE(retype(*a, title, "Title", "unsaved"));
  press(window_titled(now(*a), title), "Ok");
  ProbeDump d = wait(*a, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the notice");
  EXPECT_NE(shown_notice(d).find(snapshot), std::string::npos) << shown_notice(d);
  answer_notice(*a);
  d = now(*a);
  EXPECT_TRUE(window_shown(d, title));
  EXPECT_EQ(window_titled(d, title).value("Title"), "unsaved");
  EXPECT_EQ(window_titled(d, title).sensitive("Ok"), 1);
  EXPECT_NE(main_list_row_text(d, name).find("title of 1"), std::string::npos) << main_list_row_text(d, name);
  EXPECT_TRUE(record().empty());
  EXPECT_EQ(reservation_answer(rig_, Group_name, name), -1);

  fs::remove(snapshot);
  press(window_titled(now(*a), title), "Ok");
  wait(*a, [&](const ProbeDump &p) { return !window_shown(p, title); }, "closed by OK", 60000);
  EXPECT_EQ(agenttest::prs(sfile_), "1.2\n1.1\n");
  a->stop();
}

// A group without states: no STATE lines in the snapshot or the Info file,
// and the history reason names the state "Submitted".
TEST_F(IssueWindowModify, AGroupWithoutStates)
{
  write_file(group_ + "/Tables/Attributes", "TEXT_FIELD\tTitle\t80\nONE_OF_MANY\tPriority\tLow,High\n");
  fs::remove(group_ + "/Tables/Permissions");
  for (const std::string &n : names_) {
    std::string text = read_file(group_ + "/Info/" + n);
    text = std::regex_replace(text, std::regex("NUM_STATES\t1\n"), "NUM_STATES\t0\n");
    text = std::regex_replace(text, std::regex("STATE\t\tNew\t\t1.1\n"), "");
    write_file(group_ + "/Info/" + n, text);
  }
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  const std::string name = names_[0];
  const std::string title = "Issue " + name;
  open_issue(*a, name);
  modify(*a, title);
  ASSERT_NO_FATAL_FAILURE(apply_title(*a, title, "no states"));
  EXPECT_EQ(agenttest::prs(sfile_), "1.2\n1.1\n");
  const std::string info_text = info_file(name);
  EXPECT_NE(info_text.find("ATTRIBUTE\tTitle\t\tno states\n"), std::string::npos) << info_text;
  EXPECT_EQ(info_text.find("STATE\t"), std::string::npos) << info_text;
  const std::string snap = read_file(record_ + ".before.sh.copy");
  EXPECT_NE(snap.find("ATTRIBUTE\tTitle\t\tno states\n"), std::string::npos) << snap;
  EXPECT_EQ(snap.find("STATE\t"), std::string::npos) << snap;
  std::vector<std::string> h = text_lines(history(name));
  ASSERT_GE(h.size(), 3u);
  EXPECT_TRUE(std::regex_match(h[h.size() - 3], std::regex("ALTERED\t" + user_ + "\t1\\.2\tSubmitted\t.+")))
      << h[h.size() - 3];
  a->stop();
}

// "garbage" in a writable time stamp ends the attempt with the field's
// message: modify status, the edits and the reservation kept.
TEST_F(IssueWindowModify, ABadTimeStampEndsTheAttempt)
{
  write_file(group_ + "/Tables/Attributes", std::string(Attributes) + "TIME_STAMP\tDue\t%Y/%m/%d\tW=yes\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  const std::string name = names_[0];
  const std::string title = "Issue " + name;
  open_issue(*a, name);
  modify(*a, title);
  ASSERT_NO_FATAL_FAILURE(retype(*a, title, "Title", "timed"));
  ASSERT_NO_FATAL_FAILURE(retype(*a, title, "Due", "garbage"));
  press(window_titled(now(*a), title), "Ok");
  ProbeDump d = wait(*a, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the message");
  EXPECT_NE(shown_notice(d).find("Invalid time format in 'Due'"), std::string::npos) << shown_notice(d);
  answer_notice(*a);
  d = now(*a);
  EXPECT_TRUE(window_shown(d, title));
  EXPECT_EQ(window_titled(d, title).value("Title"), "timed");
  EXPECT_EQ(window_titled(d, title).sensitive("Ok"), 1);
  EXPECT_TRUE(record().empty());
  EXPECT_EQ(agenttest::prs(sfile_), "1.1\n");
  EXPECT_EQ(reservation_answer(rig_, Group_name, name), -1);

  ASSERT_NO_FATAL_FAILURE(retype(*a, title, "Due", ""));
  press(window_titled(now(*a), title), "Ok");
  wait(*a, [&](const ProbeDump &p) { return !window_shown(p, title); }, "closed by OK", 60000);
  EXPECT_EQ(agenttest::prs(sfile_), "1.2\n1.1\n");
  a->stop();
}

// A pane of 2 MB in 20,000-character lines goes through a modification
// whole: stored in the version and in Latest, wrapped at 79 columns.
TEST_F(IssueWindowModify, ALargePaneIsStoredWhole)
{
  std::string line;
  while (line.size() < 20000)
    line += "abcdefghij ";
  line.resize(20000);
  std::string big;
  while (big.size() < 2 * 1024 * 1024)
    big += line + "\n";
  write_file(group_ + "/Latest/" + names_[0] + ".1", big);
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  const std::string name = names_[0];
  const std::string title = "Issue " + name;
  open_issue(*a, name);
  modify(*a, title);
  ASSERT_NO_FATAL_FAILURE(retype(*a, title, "Title", "big"));
  press(window_titled(now(*a), title), "Ok");
  wait(*a, [&](const ProbeDump &p) { return !window_shown(p, title); }, "closed by OK", 120000);
  EXPECT_EQ(agenttest::prs(sfile_), "1.2\n1.1\n");
  const std::string stored = read_file(group_ + "/Latest/" + name + ".1");
  std::string words_in, words_out;
  for (char c : big)
    if (c != ' ' && c != '\n')
      words_in += c;
  for (char c : stored)
    if (c != ' ' && c != '\n')
      words_out += c;
  EXPECT_TRUE(words_out == words_in) << stored.size() << " bytes stored of " << big.size();
  size_t longest = 0;
  for (const std::string &l : text_lines(stored))
    longest = std::max(longest, l.size());
  EXPECT_LE(longest, 79u);
  const std::string version = agenttest::sccs_text(sfile_, "1.2");
  EXPECT_NE(version.find(std::string(QN_PROBLEM_SEPARATOR) + "\n" + stored + QN_SOLUTION_SEPARATOR + "\n"),
            std::string::npos)
      << version.size();
  a->stop();
}

// A title of tabs alone, typed as the keyboard gives them to a text field
// (Ctrl+I), is refused like one of blanks: the notice, modify status, the
// reservation kept, nothing sent to the agent.
TEST_F(IssueWindowModify, ATitleOfTabsIsRefused)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  const std::string name = names_[0];
  const std::string title = "Issue " + name;
  open_issue(*a, name);
  modify(*a, title);
  ASSERT_NO_FATAL_FAILURE(retype(*a, title, "Title", ""));
  x_.key("ctrl+i");
  x_.key("ctrl+i");
  wait(
      *a, [&](const ProbeDump &p) { return window_titled(p, title).value("Title") == "\t\t"; },
      "two tabs in the title");
  press(window_titled(now(*a), title), "Ok");
  ProbeDump d = wait(*a, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the refusal");
  EXPECT_EQ(shown_notice(d), "Sorry, but you must keep the title field filled.");
  answer_notice(*a);
  d = now(*a);
  IssueWindowWidgets w = window_titled(d, title);
  EXPECT_TRUE(window_shown(d, title));
  EXPECT_EQ(w.sensitive("Ok"), 1);
  EXPECT_EQ(w.named("Modify")->num("set"), 1);
  EXPECT_EQ(w.value("Title"), "\t\t");
  EXPECT_EQ(agenttest::prs(sfile_), "1.1\n");
  EXPECT_TRUE(record().empty());
  EXPECT_EQ(reservation_answer(rig_, Group_name, name), -1);
  a->stop();
}

// Tabs and carriage returns typed into a text field (Ctrl+I, Ctrl+M) reach
// the issue's records as blanks: the title stays one line of the Info file,
// of the snapshot the before-script reads and of the stored version.
TEST_F(IssueWindowModify, TabsAndCarriageReturnsTypedIntoATextFieldStayOnItsLine)
{
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  const std::string name = names_[0];
  const std::string title = "Issue " + name;
  open_issue(*a, name);
  modify(*a, title);
  ASSERT_NO_FATAL_FAILURE(retype(*a, title, "Title", "a"));
  x_.key("ctrl+i");
  x_.type("b");
  x_.key("ctrl+m");
  x_.type("c");
  wait(*a, [&](const ProbeDump &p) { return window_titled(p, title).value("Title") == "a\tb\rc"; },
       "a tab and a carriage return in the title");
  press(window_titled(now(*a), title), "Ok");
  wait(*a, [&](const ProbeDump &p) { return !window_shown(p, title); }, "the window closed", 60000);
  EXPECT_EQ(agenttest::prs(sfile_), "1.2\n1.1\n");

  // Every line of each record is one of its own: the Info lines start with
  // their keys, and the title is flattened in place.
  const std::regex info_line("(LATEST_VERSION|LAST_MODIFIED|TIME_CHECKED_IN|CHECKSUM|FILE_ID|IS_A_BRANCH|"
                             "IS_TERMINATED|CHECKED_OUT|BINARY|NUM_BRANCHES|NUM_STATES|NUM_FILEATTACH|"
                             "EXPAND_KEYWORDS|STATE|ATTRIBUTE)\t.*");
  const std::string info_text = info_file(name);
  EXPECT_NE(info_text.find("ATTRIBUTE\tTitle\t\ta b c\n"), std::string::npos) << info_text;
  EXPECT_EQ(info_text.find('\r'), std::string::npos);
  for (const std::string &line : text_lines(info_text))
    EXPECT_TRUE(std::regex_match(line, info_line)) << line;
  const std::string snap = read_file(record_ + ".before.sh.copy");
  EXPECT_NE(snap.find("ATTRIBUTE\tTitle\t\ta b c\n"), std::string::npos) << snap;
  const std::string head = snap.substr(0, snap.find(QN_PROBLEM_SEPARATOR));
  for (const std::string &line : text_lines(head))
    EXPECT_TRUE(line.empty() || std::regex_match(line, info_line)) << line;
  const std::string stored = agenttest::sccs_text(sfile_, "1.2");
  EXPECT_NE(stored.find("ATTRIBUTE\tTitle\t\ta b c\n"), std::string::npos) << stored;
  EXPECT_EQ(stored.find('\r'), std::string::npos);
  a->stop();
}

// No daemon to lend (this test holds every one of the pool's, and the pool
// cannot grow): the agent's log says so in the Error Log, the window stays
// in modify status with the edits, the row and the store as they were, the
// issue still reserved. With the daemons back, OK goes the whole way.
TEST_F(IssueWindowModify, NoDaemonLentKeepsTheEdits)
{
  rig_.env.set("QUARN_VCSD_REQ_TO", "6");
  qntest::DaemonProgram program(rig_, true);
  ASSERT_NO_FATAL_FAILURE(start_servers());
  program.take_away();
  // Every daemon of the pool lent to this test: borrowed until the server
  // refuses (after its 6 s of waiting for one).
  std::vector<std::unique_ptr<qntest::WireClient>> holders;
  for (int n = 0;; n++) {
    ASSERT_LT(n, 40);
    holders.push_back(std::make_unique<qntest::WireClient>());
    qntest::WireClient &h = *holders.back();
    ASSERT_TRUE(h.open(rig_.server_port()));
    ASSERT_GT(h.identify(qntest::identity("quarn", 7001 + n, user_)), 0);
    ASSERT_EQ(h.request(REQ_VCS_DAEMON), 0);
    int port = -1;
    std::string addr;
    ASSERT_EQ(h.recv_num(&port), 0);
    ASSERT_EQ(h.recv_string(&addr), 0);
    if (port <= 0) {
      holders.pop_back();
      break;
    }
  }
  ASSERT_FALSE(holders.empty());

  auto a = start();
  const std::string name = names_[0];
  const std::string title = "Issue " + name;
  open_issue(*a, name);
  modify(*a, title);
  ASSERT_NO_FATAL_FAILURE(retype(*a, title, "Title", "no daemon"));
  press(window_titled(now(*a), title), "Ok");
  ProbeDump d = wait(*a, [](const ProbeDump &p) { return !log_label(p).empty(); }, "the Error Log", 90000);
  EXPECT_EQ(log_label(d), "ERROR LOG:  Modifying an existing issue");
  const ProbeWidget *text = d.named("ErrorText");
  ASSERT_NE(text, nullptr) << d.text();
  EXPECT_NE(text->get("value").find("No Vcs Daemon Connection"), std::string::npos) << text->get("value");
  d = wait(*a, [&](const ProbeDump &p) { return window_titled(p, title).sensitive("Ok") == 1; }, "modify status again");
  IssueWindowWidgets w = window_titled(d, title);
  EXPECT_EQ(w.value("Title"), "no daemon");
  EXPECT_EQ(w.named("Modify")->num("set"), 1);
  EXPECT_NE(main_list_row_text(d, name).find("title of 1"), std::string::npos) << main_list_row_text(d, name);
  EXPECT_EQ(agenttest::prs(sfile_), "1.1\n");
  EXPECT_NE(info_file(name).find("LATEST_VERSION\t1.1\n"), std::string::npos);
  EXPECT_NE(info_file(name).find("ATTRIBUTE\tTitle\t\ttitle of 1\n"), std::string::npos);
  EXPECT_EQ(reservation_answer(rig_, Group_name, name), -1);
  EXPECT_EQ(read_file(record_).find("after.sh"), std::string::npos) << read_file(record_);

  // The daemons given back (their borrowers gone), OK stores the change.
  holders.clear();
  dismiss_log(*a);
  press(window_titled(now(*a), title), "Ok");
  wait(*a, [&](const ProbeDump &p) { return !window_shown(p, title); }, "the window closed", 90000);
  EXPECT_EQ(agenttest::prs(sfile_), "1.2\n1.1\n");
  EXPECT_NE(info_file(name).find("ATTRIBUTE\tTitle\t\tno daemon\n"), std::string::npos) << info_file(name);
  EXPECT_EQ(reservation_answer(rig_, Group_name, name), 0);
  a->stop();
}

// A time stamp the user cannot type into that holds a value its format
// does not read back (a date without its year): at OK the question offers
// to set it, and Yes opens the Time Entry dialog on that field instead of
// submitting anything; the dialog's OK writes the field in its format.
TEST_F(IssueWindowModify, YesToABadTimeStampOpensTheTimeEntryDialogOnTheField)
{
  setenv("TZ", "UTC", 1);
  tzset();
  write_file(group_ + "/Tables/Attributes", std::string(Attributes) + "TIME_STAMP\tReview\t%m/%d\tW=no\n");
  const time_t review = qn_timeval("05/06/2007", "%m/%d/%Y");
  write_file(group_ + "/Info/" + names_[0],
             info(1, "title of 1") + "ATTRIBUTE\tReview\t\t" + std::to_string(review) + "\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  env_.set("TZ", "UTC");
  auto a = start();
  const std::string name = names_[0];
  const std::string title = "Issue " + name;
  const std::string entry = "Time Entry - Review";
  open_issue(*a, name);
  // The field, not the Review toggle of the same name.
  auto review_field = [&](const ProbeDump &p) {
    for (const ProbeWidget *w : window_titled(p, title).widgets)
      if (w->name() == "Review" && w->has("value"))
        return w->get("value");
    return std::string("(none)");
  };
  EXPECT_EQ(review_field(now(*a)), "05/06");
  modify(*a, title);
  ASSERT_NO_FATAL_FAILURE(retype(*a, title, "Title", "reviewed"));
  press(window_titled(now(*a), title), "Ok");
  ProbeDump d = wait(*a, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the question");
  EXPECT_EQ(shown_notice(d), "The field Review contains a bad value.\nWould you to set it?");
  for (const ProbeWidget &w : d.widgets())
    if (w.get("label") == "Yes" && w.viewable())
      x_.click(w.center());

  // The dialog's widgets, by the shell's title.
  auto dialog = [&](const ProbeDump &p) {
    std::vector<const ProbeWidget *> found;
    bool in = false;
    for (const ProbeWidget &w : p.widgets()) {
      if (w.path.size() == 1) {
        if (!found.empty())
          break;
        in = w.get("title") == entry && w.viewable();
      }
      if (in)
        found.push_back(&w);
    }
    return found;
  };
  auto in_dialog = [&](const std::vector<const ProbeWidget *> &ws, const std::string &widget) -> const ProbeWidget * {
    for (const ProbeWidget *w : ws)
      if (w->name() == widget)
        return w;
    return nullptr;
  };
  // In place: its Ok where it was in the dump before.
  long last_x = -1, last_y = -1;
  d = wait(*a, [&](const ProbeDump &p) {
    std::vector<const ProbeWidget *> ws = dialog(p);
    const ProbeWidget *ok = in_dialog(ws, "Ok");
    if (ok == nullptr || !shown_notice(p).empty())
      return false;
    const bool steady = ok->num("x") == last_x && ok->num("y") == last_y;
    last_x = ok->num("x");
    last_y = ok->num("y");
    return steady;
  }, "the Time Entry in place");
  std::vector<const ProbeWidget *> dw = dialog(d);
  // The field's text does not read: the dialog opens at today, date only.
  char *today = qn_fmt_time(time(nullptr), "%Y");
  const std::string year = today;
  free(today);
  ASSERT_NE(in_dialog(dw, "Year1"), nullptr) << d.text();
  EXPECT_EQ(in_dialog(dw, "Year1")->get("value"), year);
  ASSERT_NE(in_dialog(dw, "Hour1"), nullptr);
  EXPECT_EQ(in_dialog(dw, "Hour1")->num("managed"), 0);
  // Nothing was submitted: the window in modify status with the edit, the
  // store as it was, no script run, the issue still reserved.
  IssueWindowWidgets w = window_titled(d, title);
  EXPECT_EQ(w.sensitive("Ok"), 1);
  EXPECT_EQ(w.value("Title"), "reviewed");
  EXPECT_EQ(review_field(d), "05/06");
  EXPECT_EQ(agenttest::prs(sfile_), "1.1\n");
  EXPECT_TRUE(record().empty());
  EXPECT_EQ(reservation_answer(rig_, Group_name, name), -1);

  const time_t from = time(nullptr);
  x_.click(in_dialog(dw, "Ok")->center());
  d = wait(*a, [&](const ProbeDump &p) { return dialog(p).empty(); }, "the Time Entry closed");
  const time_t to = time(nullptr);
  char *day_from = qn_fmt_time(from, "%m/%d"), *day_to = qn_fmt_time(to, "%m/%d");
  const std::string written = review_field(d);
  EXPECT_TRUE(written == day_from || written == day_to) << written;
  free(day_from);
  free(day_to);
  EXPECT_EQ(shown_notice(d), "");
  EXPECT_EQ(window_titled(d, title).sensitive("Ok"), 1);
  EXPECT_TRUE(record().empty());
  a->stop();
}

// The same field answered No: the modification goes on, the other edits
// are stored, and the issue keeps the time it had for that field, since the
// text shown cannot tell it; the reopened window shows that time again.
TEST_F(IssueWindowModify, NoToABadTimeStampStoresTheEditsAndKeepsTheStoredTime)
{
  setenv("TZ", "UTC", 1);
  tzset();
  write_file(group_ + "/Tables/Attributes", std::string(Attributes) + "TIME_STAMP\tReview\t%m/%d\tW=no\n");
  const time_t review = qn_timeval("05/06/2007", "%m/%d/%Y");
  ASSERT_GT(review, 0);
  write_file(group_ + "/Info/" + names_[0],
             info(1, "title of 1") + "ATTRIBUTE\tReview\t\t" + std::to_string(review) + "\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  env_.set("TZ", "UTC");
  auto a = start();
  const std::string name = names_[0];
  const std::string title = "Issue " + name;
  open_issue(*a, name);
  // The field, not the Review toggle of the same name.
  auto review_field = [&](const ProbeDump &p) {
    for (const ProbeWidget *w : window_titled(p, title).widgets)
      if (w->name() == "Review" && w->has("value"))
        return w->get("value");
    return std::string("(none)");
  };
  EXPECT_EQ(review_field(now(*a)), "05/06");
  modify(*a, title);
  ASSERT_NO_FATAL_FAILURE(retype(*a, title, "Title", "not reviewed"));
  press(window_titled(now(*a), title), "High");
  wait(*a, [&](const ProbeDump &p) { return window_titled(p, title).named("High")->num("set") == 1; }, "High chosen");
  press(window_titled(now(*a), title), "Ok");
  ProbeDump d = wait(*a, [](const ProbeDump &p) { return !shown_notice(p).empty(); }, "the question");
  EXPECT_EQ(shown_notice(d), "The field Review contains a bad value.\nWould you to set it?");
  bool answered = false;
  for (const ProbeWidget &w : d.widgets())
    if (w.get("label") == "No" && w.viewable()) {
      x_.click(w.center());
      answered = true;
    }
  ASSERT_TRUE(answered) << d.text();
  wait(*a, [&](const ProbeDump &p) { return !window_shown(p, title); }, "closed by OK", 60000);

  // The edits are stored; the time stamp's line holds the issue's time.
  const std::string line = "ATTRIBUTE\tReview\t\t" + std::to_string(review) + "\t05/06\n";
  EXPECT_EQ(agenttest::prs(sfile_), "1.2\n1.1\n");
  const std::string info_text = info_file(name);
  EXPECT_NE(info_text.find("LATEST_VERSION\t1.2\n"), std::string::npos) << info_text;
  EXPECT_NE(info_text.find("ATTRIBUTE\tTitle\t\tnot reviewed\n"), std::string::npos) << info_text;
  EXPECT_NE(info_text.find("ATTRIBUTE\tPriority\t\tHigh\n"), std::string::npos) << info_text;
  EXPECT_NE(info_text.find(line), std::string::npos) << info_text;
  EXPECT_EQ(occurrences(info_text, "ATTRIBUTE\tReview\t"), 1u) << info_text;
  const std::string stored = agenttest::sccs_text(sfile_, "1.2");
  EXPECT_NE(stored.find("ATTRIBUTE\tTitle\t\tnot reviewed\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find(line), std::string::npos) << stored;
  EXPECT_NE(read_file(record_ + ".before.sh.copy").find(line), std::string::npos);
  // The state is unchanged: no mail, both scripts.
  const std::vector<std::string> rec = record();
  ASSERT_EQ(rec.size(), 2u) << ::testing::PrintToString(rec);
  EXPECT_EQ(rec[0].rfind("before.sh|ISSUE_MODIFY_BEFORE|", 0), 0u) << rec[0];
  EXPECT_EQ(rec[1].rfind("after.sh|ISSUE_MODIFY_AFTER|", 0), 0u) << rec[1];
  EXPECT_EQ(reservation_answer(rig_, Group_name, name), 0);

  // Opened again, the window shows the kept time and the new title.
  dismiss_log(*a);
  d = open_issue(*a, name);
  EXPECT_EQ(review_field(d), "05/06");
  EXPECT_EQ(window_titled(d, title).value("Title"), "not reviewed");
  a->stop();
}

// A state change whose mail list runs to thousands of characters: the
// scripts and the mail command get a list cut after a whole address, one
// that the agent's request carries whole.
TEST_F(IssueWindowModify, ALongDestinationListIsCutAfterAWholeAddress)
{
  std::string list;
  for (int n = 100; n < 220; n++)
    list += (list.empty() ? "" : ", ") + std::string("reviewer") + std::to_string(n) + "@example.org";
  ASSERT_GT(list.size(), 2048u);
  write_file(group_ + "/Tables/Permissions", "New\tFixed\t*\t" + list + "\n");
  ASSERT_NO_FATAL_FAILURE(start_servers());
  auto a = start();
  const std::string name = names_[0];
  const std::string title = "Issue " + name;
  open_issue(*a, name);
  modify(*a, title);
  press(window_titled(now(*a), title), "Fixed");
  wait(*a, [&](const ProbeDump &p) { return window_titled(p, title).named("Fixed")->num("set") == 1; }, "Fixed chosen");
  press(window_titled(now(*a), title), "Ok");
  wait(*a, [&](const ProbeDump &p) { return !window_shown(p, title); }, "the window closed", 60000);
  EXPECT_EQ(agenttest::prs(sfile_), "1.2\n1.1\n");
  std::vector<std::string> rec = record();
  ASSERT_EQ(rec.size(), 3u) << ::testing::PrintToString(rec);
  // qn_issue_mod_mail|action|issue|destinations|version|pid|title=...
  std::vector<std::string> mail;
  std::istringstream fields(rec[1]);
  for (std::string f; std::getline(fields, f, '|');)
    mail.push_back(f);
  ASSERT_EQ(mail.size(), 7u) << rec[1];
  const std::string dest = mail[3];
  ASSERT_FALSE(dest.empty());
  EXPECT_LT(dest.size(), 2048u);
  EXPECT_LT(dest.size(), sizeof(qn_request_t{}.title));
  EXPECT_EQ(list.rfind(dest, 0), 0u) << dest;
  EXPECT_EQ(list.compare(dest.size(), 2, ", "), 0) << dest;
  EXPECT_EQ(mail[4], "1.2");
  // The before-script got the same list.
  EXPECT_NE(rec[0].find("|" + dest + "|title="), std::string::npos) << rec[0];
  a->stop();
}

} // namespace
