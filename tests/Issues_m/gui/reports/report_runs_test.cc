// The report scripts of the group's Reports table run from the real Issues
// program under mwm, against the real login manager, central server,
// server_kid, issues_kid (which runs them) and the version-control daemon
// on CSSC: per issue with the issue's latest text fetched and a daemon
// borrowed once, per issue with its attributes in the environment, once
// with a list file; the output in "Report Output", the web browser or the
// print command; Stop in the "Status" window; the Text Match dialog's
// menu on its own rows. The scripts record what they were given.
#include "issues_gui_rig.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "command_log.h"
#include "issue_sections.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_perform.h"
#include "qn_session.h"
#include "vcsd_borrow.h"

namespace {

using namespace issuesgui;
using qntest::read_file;
using qntest::TempDir;
using qntest::write_file;
namespace fs = std::filesystem;

const char Group[] = "++ISSUES++";
const char Attributes[] = "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Closed\nONE_OF_MANY\tPriority\tLow,High\n";
const int Issues = 5;

std::string info(int n, const std::string &version = "1.1", bool titled = true)
{
  const std::string t = std::to_string(static_cast<long>(time(nullptr)) - 10000 + n * 100);
  return "LATEST_VERSION\t" + version + "\nLAST_MODIFIED\t" + t + "\tx\nTIME_CHECKED_IN\t" + t +
         "\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\n"
         "NUM_BRANCHES\t0\nNUM_STATES\t1\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\nSTATE\t\tNew\t\t1.1\n" +
         (titled ? "ATTRIBUTE\tTitle\t\ttitle of " + std::to_string(n) + "\n" : std::string()) +
         "ATTRIBUTE\tPriority\t\tLow\n";
}

// The start of every recording script: one line per run appended to
// $RECORD,
//   <script>|<argument count>|<arg>|<arg>...|fetched=<0/1>|title=<$QUARN_ATTR_Title>|list=<names,>|cwd=<dir>
// (fetched: the file "<name>#<pid>" in its directory holds that issue's
// problem text; list: the list file's lines, with two arguments); then,
// while "$RECORD.hold.<runs so far>" exists, it waits.
const char Recorder[] =
    "#!/bin/sh\n"
    "n=$(basename \"$0\")\n"
    "{ printf '%s|%s' \"$n\" \"$#\"\n"
    "  for a in \"$@\"; do printf '|%s' \"$a\"; done\n"
    "  f=0; if [ \"$#\" -ge 3 ] && grep -qx \"the problem of $1\" \"$1#$3\" 2>/dev/null; then f=1; fi\n"
    "  printf '|fetched=%s|title=%s' \"$f\" \"$QUARN_ATTR_Title\"\n"
    "  if [ \"$#\" -eq 2 ]; then printf '|list=%s' \"$(tr '\\n' ',' < \"$1\")\"; fi\n"
    "  printf '|cwd=%s\\n' \"$(pwd)\"; } >> \"$RECORD\"\n"
    "k=$(wc -l < \"$RECORD\" | tr -d ' ')\n"
    "while [ -e \"$RECORD.hold.$k\" ]; do sleep 0.05; done\n";

struct run_t {
  std::string script;
  std::vector<std::string> args;
  bool fetched = false;
  std::string title, list, cwd;
};

std::vector<run_t> runs(const std::string &record)
{
  std::vector<run_t> out;
  std::istringstream in(qntest::file_exists(record) ? read_file(record) : "");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    size_t at = 0;
    for (;;) {
      size_t bar = line.find('|', at);
      f.push_back(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
      if (bar == std::string::npos)
        break;
      at = bar + 1;
    }
    run_t r;
    r.script = f[0];
    const int count = std::stoi(f[1]);
    for (int i = 0; i < count; i++)
      r.args.push_back(f[2 + i]);
    for (size_t i = 2 + count; i < f.size(); i++) {
      const std::string &kv = f[i];
      if (kv.rfind("fetched=", 0) == 0)
        r.fetched = kv == "fetched=1";
      else if (kv.rfind("title=", 0) == 0)
        r.title = kv.substr(6);
      else if (kv.rfind("list=", 0) == 0)
        r.list = kv.substr(5);
      else if (kv.rfind("cwd=", 0) == 0)
        r.cwd = kv.substr(4);
    }
    out.push_back(r);
  }
  return out;
}

const ProbeWidget *shown_at(const ProbeDump &d, const std::vector<std::string> &tail)
{
  for (const ProbeWidget &w : d.widgets()) {
    if (w.path.size() < tail.size() || !w.viewable())
      continue;
    if (std::equal(tail.rbegin(), tail.rend(), w.path.rbegin()))
      return &w;
  }
  return nullptr;
}

const ProbeWidget *in_shell(const ProbeDump &d, const std::string &shell, const std::string &name)
{
  for (const ProbeWidget &w : d.widgets())
    if (w.name() == name && std::find(w.path.begin(), w.path.end(), shell) != w.path.end())
      return &w;
  return nullptr;
}

// The shown entry of a pulldown with the label.
const ProbeWidget *entry_labelled(const ProbeDump &d, const std::string &pulldown, const std::string &label)
{
  for (const ProbeWidget &w : d.widgets())
    if (w.path.size() >= 2 && w.path[w.path.size() - 2] == pulldown && w.viewable() && w.get("label") == label)
      return &w;
  return nullptr;
}

// The text of the shown "Report Output" window, "<none>" without one.
std::string report_output(const ProbeDump &d)
{
  const ProbeWidget *t = shown_at(d, {"Reports", "TextSW", "Text"});
  return t != nullptr ? t->get("value") : "<none>";
}

std::string notice_text(const ProbeDump &d)
{
  const ProbeWidget *box = shown_at(d, {"Notice"});
  return box != nullptr ? box->get("message") : "";
}

class ReportRuns : public ::testing::Test {
 protected:
  void SetUp() override
  {
    rig_.u.use_here(rig_.universe);
    ASSERT_EQ(qn_dir_prep(), 0);
    group_ = rig_.group(Group);
    write_file(group_ + "/Tables/Attributes", Attributes);
    scripts_ = work_.path() + "/scripts";
    record_ = work_.path() + "/record";
    for (int n = 1; n <= Issues; n++) {
      char name[QN_ISSUENAME_SIZE];
      make_issuename_string(name, n, Group);
      names_.push_back(name);
      write_file(group_ + "/Info/" + name, info(n, versions_[n - 1], n != untitled_));
      write_file(group_ + "/Latest/" + name + ".1", "the problem of " + std::string(name) + "\n");
      write_file(group_ + "/Latest/" + name + ".2", "");
    }
    // Each script records its run, then prints what its body says.
    script("rec", "echo \"out of $1 $4\"\n");
    script("quiet", "");
    script("first_only", "[ \"$4\" = QN_START ] && echo \"only the first\"\nexit 0\n");
    script("page", "echo '<html><body>'; echo \"$1\"; echo '</body></html>'\n");
    script("failing", "echo \"failed for $1\" >&2\nexit 3\n");
    rig_.server_options = {"-debug"};
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_TRUE(rig_.start_lm());
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    ASSERT_TRUE(x_.ok()) << x_.error();
    // The issues stored at 1.1, with their problem texts.
    ASSERT_EQ(qn_set_group(Group), 0);
    ASSERT_EQ(qntest::join_server(rig_), "");
    create_log_file();
    int sock = vcs_daemon_connect();
    ASSERT_GT(sock, 0);
    const std::string src = work_.path() + "/seed";
    for (int n = 1; n <= Issues; n++) {
      const std::string &name = names_[n - 1];
      write_file(src + "/" + name, info(n) + "\n" + QN_PROBLEM_SEPARATOR + "\nthe problem of " + name + "\n" +
                                       QN_SOLUTION_SEPARATOR + "\n");
      ASSERT_EQ(perform_intro(sock, 0, name.c_str(), "", src.c_str(), 0, 0, ""), 0) << read_file(log_filename());
    }
    vcs_daemon_disconnect(sock);
    unlink(log_filename());
    qntest::leave_server();

    env_ = issues_env(rig_.env, home_.path());
    env_.set("QUARN_USER", env_.get("USER"));
    env_.set("RECORD", record_);
    env_.set("PATH", scripts_ + ":" + env_.get("PATH"));
    browser_ = work_.path() + "/browser";
    write_file(browser_, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >\"$0.args\"\n", 0755);
    env_.set("QUARN_BROWSER", browser_);
    // The pages handed to the browser are made in the test's own directory.
    env_.set("TMPDIR", work_.path());
    printed_ = work_.path() + "/printed";
    write_file(home_.path() + "/.quarnrc." + env_.get("USER"), "print_setup:\tcat >> " + printed_ + "\n");
  }

  void TearDown() override
  {
    if (HasFailure() && x_.ok())
      x_.screenshot(::testing::UnitTest::GetInstance()->current_test_info()->name());
    if (app_ != nullptr)
      app_->stop();
  }

  void script(const std::string &name, const std::string &body)
  {
    write_file(scripts_ + "/" + name, std::string(Recorder) + body, 0755);
  }

  void start(const std::string &reports)
  {
    write_file(group_ + "/Tables/Reports", reports);
    app_ = std::make_unique<GuiApp>(x_, std::vector<std::string>{bin("Issues"), "-universe", rig_.universe}, env_,
                                    home_.path());
    ASSERT_TRUE(app_->start());
    ProbeDump d = wait([](const ProbeDump &p) {
      const ProbeWidget *l = p.at({"MainList", "XmList"});
      return main_window_up(p) && l != nullptr && l->list("items").size() == static_cast<size_t>(Issues);
    }, "the main window", 60000);
    pid_ = std::to_string(app_->pid());
    for (const std::string &row : d.at({"MainList", "XmList"})->list("items"))
      rows_.push_back(row.substr(0, names_[0].size()));
  }

  ProbeDump now()
  {
    ProbeDump d;
    EXPECT_TRUE(app_->dump(&d));
    return d;
  }
  ProbeDump wait(const std::function<bool(const ProbeDump &)> &until, const std::string &what,
                 int timeout_ms = 60000)
  {
    ProbeDump d;
    EXPECT_TRUE(app_->wait_for(until, &d, timeout_ms)) << what << "\n" << app_->err() << "\n" << d.text();
    return d;
  }
  ProbeDump idle()
  {
    return wait([](const ProbeDump &p) { return main_shell(p) != nullptr && main_shell(p)->num("busy") == 0; },
                "the program idle");
  }

  // The main list's rows (from 1) selected, and no other.
  void select(const std::vector<int> &rows)
  {
    ProbeDump d = now();
    const ProbeWidget *list = d.at({"MainList", "XmList"});
    x_.click(d.all_named("Label136")[0]->center());
    std::vector<int> want = rows;
    std::sort(want.begin(), want.end());
    std::string expect;
    for (int r : want)
      expect += (expect.empty() ? "" : ",") + std::to_string(r);
    // A plain click on the first row leaves only it selected.
    x_.click(row_center(list, rows.empty() ? 1 : rows[0]));
    x_.hold_key("Control_L", true);
    if (rows.empty())
      x_.click(row_center(list, 1));
    for (size_t i = 1; i < rows.size(); i++)
      x_.click(row_center(list, rows[i]));
    x_.hold_key("Control_L", false);
    wait([&](const ProbeDump &p) { return p.at({"MainList", "XmList"})->get("selected") == expect; },
         "rows " + expect + " selected");
  }

  // Reports → Run script reports → the entry, by clicks on a steady menu.
  void choose(const std::string &entry)
  {
    ProbeDump d = idle();
    x_.click(d.all_named("Label136")[0]->center());
    x_.click(shown_at(d, {"MenuBar", "Reports"})->center());
    d = wait(standing([](const ProbeDump &p) { return shown_at(p, {"ReportScriptsCascade"}); }), "the Reports menu");
    x_.click(shown_at(d, {"ReportScriptsCascade"})->center());
    d = wait(standing([&](const ProbeDump &p) { return entry_labelled(p, "ReportScriptsPulldown", entry); }),
             "the entry " + entry);
    x_.click(entry_labelled(d, "ReportScriptsPulldown", entry)->center());
  }

  // The report's runs once the program is idle again after them.
  std::vector<run_t> finished(size_t count)
  {
    EXPECT_TRUE(qntest::wait_until([&] { return runs(record_).size() >= count; }, 90000))
        << app_->err() << "\n" << (qntest::file_exists(record_) ? read_file(record_) : "");
    idle();
    std::vector<run_t> r = runs(record_);
    unlink(record_.c_str());
    return r;
  }

  void close_output()
  {
    ProbeDump d = wait([](const ProbeDump &p) { return shown_at(p, {"Reports", "EsRow", "Cancel"}) != nullptr; },
                       "the output window");
    x_.click(shown_at(d, {"Reports", "EsRow", "Cancel"})->center());
    wait([](const ProbeDump &p) { return shown_at(p, {"Reports", "TextSW"}) == nullptr; }, "the output closed");
  }

  // Occurrences in the server's debug output from the offset on.
  size_t count_in_server_out(const std::string &what, size_t from)
  {
    const std::string err = rig_.server().out();
    size_t n = 0;
    for (size_t at = err.find(what, from); at != std::string::npos; at = err.find(what, at + 1))
      n++;
    return n;
  }

  // Files named "<issue>#<pid>" left in the directory.
  std::vector<std::string> fetched_left(const std::string &dir)
  {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec))
      if (e.path().filename().string().find("#" + pid_) != std::string::npos)
        out.push_back(e.path().string());
    return out;
  }

  qntest::ServerRig rig_;
  GuiDisplay x_{GuiDisplay::WithWm, "1280x1024x24"};
  TempDir home_{"qnhome"};
  TempDir work_{"qnreport"};
  Env env_;
  std::unique_ptr<GuiApp> app_;
  std::string group_, scripts_, record_, browser_, printed_, pid_;
  std::vector<std::string> names_, rows_;
  std::vector<std::string> versions_ = std::vector<std::string>(Issues, "1.1");
  int untitled_ = 0; // an issue without a title, from 1; 0 none
};

// Per issue over three selected issues: one run after the other with the
// markers QN_START, none, QN_END, each with its issue's latest text
// fetched into the agent's directory (and removed after), through one
// daemon borrowed with the first run and given back after the last; every
// run's output in "Report Output". One issue: QN_START_END.
TEST_F(ReportRuns, PerIssueRunsInTurnWithTheLatestTextAndOneDaemon)
{
  ASSERT_NO_FATAL_FAILURE(start("Per issue\trec\nSEPARATOR\nFirst only\tfirst_only\n"));
  select({1, 2, 3});
  const size_t mark = rig_.server().out().size();
  choose("Per issue");
  std::vector<run_t> r = finished(3);
  ASSERT_EQ(r.size(), 3u);
  const char *const markers[] = {"QN_START", nullptr, "QN_END"};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    std::vector<std::string> want = {rows_[i], "1.1", pid_};
    if (markers[i] != nullptr)
      want.push_back(markers[i]);
    EXPECT_EQ(r[i].script, "rec");
    EXPECT_EQ(r[i].args, want);
    EXPECT_TRUE(r[i].fetched);
    EXPECT_EQ(r[i].title, "");
  }
  EXPECT_EQ(fetched_left(r[0].cwd), std::vector<std::string>{});
  EXPECT_EQ(count_in_server_out("request_vcsd(): Num Vcs Daemons connected", mark), 1u) << rig_.server().err();
  EXPECT_EQ(count_in_server_out("No pending requests for Vcs Daemon.", mark), 1u) << rig_.server().err();
  EXPECT_EQ(rig_.server().err().find("Attempting to release Vcs Daemon not active"), std::string::npos)
      << rig_.server().err();
  ProbeDump d = wait([](const ProbeDump &p) { return report_output(p) != "<none>"; }, "the output window");
  EXPECT_EQ(report_output(d), "out of " + rows_[0] + " QN_START\nout of " + rows_[1] + " \nout of " + rows_[2] +
                                  " QN_END\n");
  bool titled = false;
  for (const ProbeWidget &w : d.widgets())
    titled = titled || (w.path.size() == 1 && w.viewable() && w.get("title").rfind("Report Output", 0) == 0);
  EXPECT_TRUE(titled) << d.text();
  close_output();

  select({2});
  choose("Per issue");
  r = finished(1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].args, (std::vector<std::string>{rows_[1], "1.1", pid_, "QN_START_END"}));
  EXPECT_TRUE(r[0].fetched);
  d = wait([](const ProbeDump &p) { return report_output(p) != "<none>"; }, "the single output");
  EXPECT_EQ(report_output(d), "out of " + rows_[1] + " QN_START_END\n");
  close_output();

  // Output from the first run alone is still shown.
  select({1, 2, 3});
  choose("First only");
  r = finished(3);
  EXPECT_EQ(r.size(), 3u);
  d = wait([](const ProbeDump &p) { return report_output(p) != "<none>"; }, "the first run's output");
  EXPECT_EQ(report_output(d), "only the first\n");
  close_output();
}

// Environment mode: each run sees its issue's attributes, and a later run
// of another mode sees them cleared. List-file mode: one run with the
// selected names in a list file (removed after), the "=" line after its
// output when several issues are selected, none for one.
TEST_F(ReportRuns, EnvironmentAndListFileModes)
{
  ASSERT_NO_FATAL_FAILURE(start("Env\trec env\nNames\trec name\nPer issue\trec\n"));
  select({1, 3});
  choose("Env");
  std::vector<run_t> r = finished(2);
  ASSERT_EQ(r.size(), 2u);
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    const int row = i == 0 ? 0 : 2;
    const int n = static_cast<int>(std::find(names_.begin(), names_.end(), rows_[row]) - names_.begin()) + 1;
    EXPECT_EQ(r[i].args, (std::vector<std::string>{rows_[row], "1.1", pid_, i == 0 ? "QN_START" : "QN_END"}));
    EXPECT_EQ(r[i].title, "title of " + std::to_string(n));
    EXPECT_FALSE(r[i].fetched);
  }
  close_output();

  select({2});
  choose("Per issue");
  r = finished(1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].title, "") << "the environment of the earlier run is cleared";
  close_output();

  const std::string tmp = work_.path();
  select({1, 2, 4});
  choose("Names");
  r = finished(1);
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].args.size(), 2u);
  EXPECT_EQ(r[0].args[1], pid_);
  EXPECT_NE(r[0].args[0].find("/QN_LF"), std::string::npos) << r[0].args[0];
  EXPECT_EQ(r[0].list, rows_[0] + "," + rows_[1] + "," + rows_[3] + ",");
  EXPECT_FALSE(fs::exists(r[0].args[0]));
  ProbeDump d = wait([](const ProbeDump &p) { return report_output(p) != "<none>"; }, "the list run's output");
  EXPECT_EQ(report_output(d),
            "out of " + r[0].args[0] + " \n\n\t=======================================================\n\n");
  close_output();

  select({5});
  choose("Names");
  r = finished(1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].list, rows_[4] + ",");
  d = wait([](const ProbeDump &p) { return report_output(p) != "<none>"; }, "one issue's list run");
  EXPECT_EQ(report_output(d), "out of " + r[0].args[0] + " \n");
  close_output();
}

// Output that starts with "<html>" goes to the web browser as a ".html"
// file; "print" sends the output to the user's print command and shows no
// window; a failing script's log is collected and the report goes on; a
// report that prints nothing leaves no window.
TEST_F(ReportRuns, OutputToTheBrowserThePrinterOrNowhere)
{
  ASSERT_NO_FATAL_FAILURE(
      start("Page\tpage env\nPrinted\trec env,print\nFailing\tfailing env\nQuiet\tquiet\n"));
  select({2});
  choose("Page");
  finished(1);
  ASSERT_TRUE(qntest::wait_until([&] { return qntest::file_exists(browser_ + ".args"); }, 30000)) << app_->err();
  const std::string args = read_file(browser_ + ".args");
  const std::string page = args.substr(0, args.find('\n'));
  EXPECT_EQ(page.size() > 5 ? page.substr(page.size() - 5) : page, ".html") << page;
  EXPECT_EQ(read_file(page), "<html><body>\n" + rows_[1] + "\n</body></html>\n");
  ProbeDump d = now();
  EXPECT_EQ(report_output(d), "<none>");

  select({1, 2});
  choose("Printed *");
  finished(2);
  ASSERT_TRUE(qntest::wait_until(
      [&] { return qntest::file_exists(printed_) && read_file(printed_).find("QN_END") != std::string::npos; },
      30000))
      << app_->err();
  EXPECT_EQ(read_file(printed_), "out of " + rows_[0] + " QN_START\nout of " + rows_[1] + " QN_END\n");
  d = idle();
  EXPECT_EQ(report_output(d), "<none>");

  // Both runs of the failing script go; their logs are collected.
  select({1, 2});
  choose("Failing");
  std::vector<run_t> r = finished(2);
  EXPECT_EQ(r.size(), 2u);
  d = wait([](const ProbeDump &p) { return report_output(p) != "<none>"; }, "the failing runs' logs");
  EXPECT_NE(report_output(d).find("failed for " + rows_[0]), std::string::npos) << report_output(d);
  EXPECT_NE(report_output(d).find("failed for " + rows_[1]), std::string::npos) << report_output(d);
  close_output();
  // The failures' log window.
  d = wait([](const ProbeDump &p) { return shown_at(p, {"ErrorLog", "form", "Cancel"}) != nullptr; }, "the log");
  x_.click(shown_at(d, {"ErrorLog", "form", "Cancel"})->center());
  wait([](const ProbeDump &p) { return shown_at(p, {"ErrorLog", "form", "Cancel"}) == nullptr; }, "the log closed");

  select({3});
  choose("Quiet");
  finished(1);
  d = idle();
  EXPECT_EQ(report_output(d), "<none>");
}

// Stop in the "Status" window during the second of five runs: the third
// run gets QN_END, no fourth runs, and the daemon is given back.
TEST_F(ReportRuns, StopDuringTheSecondOfFiveRuns)
{
  ASSERT_NO_FATAL_FAILURE(start("Per issue\tquiet\n"));
  select({1, 2, 3, 4, 5});
  const size_t mark = rig_.server().out().size();
  write_file(record_ + ".hold.2", "");
  choose("Per issue");
  ProbeDump d = wait([](const ProbeDump &p) { return shown_at(p, {"Stop"}) != nullptr; }, "the Status window");
  ASSERT_TRUE(qntest::wait_until([&] { return runs(record_).size() == 2; }, 90000)) << app_->err();
  d = wait(standing([](const ProbeDump &p) {
    const ProbeWidget *c = shown_at(p, {"WalkerCount"});
    return c != nullptr && c->get("label") == "2 of 5" ? shown_at(p, {"Stop"}) : nullptr;
  }), "the second run counted");
  EXPECT_EQ(main_shell(d)->num("busy"), 1) << "busy through the report";
  x_.click(shown_at(d, {"Stop"})->center());
  wait([](const ProbeDump &p) { return shown_at(p, {"Stop"}) == nullptr; }, "the Status window down");
  fs::remove(record_ + ".hold.2");
  std::vector<run_t> r = finished(3);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].args.back(), "QN_START");
  EXPECT_EQ(r[1].args.size(), 3u);
  EXPECT_EQ(r[2].args, (std::vector<std::string>{rows_[2], "1.1", pid_, "QN_END"}));
  // Idle again: the report is over, and no fourth run came.
  EXPECT_TRUE(runs(record_).empty()) << "a fourth run";
  EXPECT_EQ(count_in_server_out("No pending requests for Vcs Daemon.", mark), 1u) << rig_.server().err();
  d = now();
  EXPECT_EQ(report_output(d), "<none>");
}

// A command line that the agent's request cannot hold whole is not sent
// cut: the report ends with a message, with no daemon borrowed.
TEST_F(ReportRuns, ACommandLineTooLongForTheRequestRunsNothing)
{
  const std::string dir = work_.path() + "/" + std::string(990, 'd');
  ASSERT_NO_FATAL_FAILURE(start("Long\t" + dir + "/rec\nShort\trec\n"));
  select({1, 2});
  const size_t mark = rig_.server().out().size();
  choose("Long");
  ASSERT_TRUE(qntest::wait_until(
      [&] { return app_->err().find("does not fit the request; the report ends.") != std::string::npos; }, 30000))
      << app_->err();
  ProbeDump d = idle();
  EXPECT_TRUE(runs(record_).empty());
  EXPECT_EQ(report_output(d), "<none>");
  EXPECT_EQ(count_in_server_out("request_vcsd(): Num Vcs Daemons connected", mark), 0u);
  EXPECT_EQ(rig_.server().err().find("Attempting to release Vcs Daemon not active"), std::string::npos)
      << rig_.server().err();
  // The next report runs as before.
  choose("Short");
  EXPECT_EQ(finished(2).size(), 2u);
}

// A version that holds shell words reaches the script as one argument and
// runs nothing.
class ReportRunsOddVersion : public ReportRuns {
 protected:
  void SetUp() override
  {
    versions_[0] = "1;touch " + work_.path() + "/pwned";
    ReportRuns::SetUp();
  }
};

TEST_F(ReportRunsOddVersion, AVersionWithShellWordsIsOneArgument)
{
  ASSERT_NO_FATAL_FAILURE(start("Env\tquiet env\n"));
  const int row = static_cast<int>(std::find(rows_.begin(), rows_.end(), names_[0]) - rows_.begin()) + 1;
  select({row});
  choose("Env");
  std::vector<run_t> r = finished(1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].args, (std::vector<std::string>{names_[0], versions_[0], pid_, "QN_START_END"}));
  EXPECT_FALSE(fs::exists(work_.path() + "/pwned"));
}

// The Text Match dialog's Reports menu runs on the dialog's selected rows;
// with none selected it asks for a selection.
TEST_F(ReportRuns, TheTextMatchMenuRunsOnItsOwnRows)
{
  ASSERT_NO_FATAL_FAILURE(start("Names\trec name\n"));
  // The main window's menu with nothing selected there.
  choose("Names");
  ProbeDump d = wait([](const ProbeDump &p) { return !notice_text(p).empty(); }, "the main menu's notice");
  EXPECT_EQ(notice_text(d), "Please select the Issues for which you want reports generated");
  x_.click(shown_at(d, {"Notice", "OK"})->center());
  wait([](const ProbeDump &p) { return shown_at(p, {"Notice"}) == nullptr; }, "the notice answered");
  idle();
  EXPECT_TRUE(runs(record_).empty());

  select({1});
  x_.click(now().all_named("Label136")[0]->center());
  x_.key("ctrl+t");
  d = wait([](const ProbeDump &p) {
    const ProbeWidget *f = in_shell(p, "TextMatch", "FirstTextArea");
    return f != nullptr && f->viewable();
  }, "the Text Match dialog");
  // Right of the issue windows its rows open.
  x_.move_window(std::stoul(d.parent(in_shell(d, "TextMatch", "MainForm"))->get("win"), nullptr, 16), 720, 300);
  d = wait(standing([](const ProbeDump &p) {
    const ProbeWidget *f = in_shell(p, "TextMatch", "MainForm");
    return f != nullptr && f->num("x") >= 700 ? f : nullptr;
  }), "the dialog placed");
  x_.click(in_shell(d, "TextMatch", "FirstTextArea")->center());
  x_.type("problem");
  x_.key("Return");
  auto match_list = [](const ProbeDump &p) -> const ProbeWidget * {
    for (const ProbeWidget &w : p.widgets())
      if (w.name() == "XmList" && std::find(w.path.begin(), w.path.end(), "MatchList") != w.path.end())
        return &w;
    return nullptr;
  };
  d = wait([&](const ProbeDump &p) { return match_list(p) != nullptr && match_list(p)->list("items").size() == 5; },
           "five rows");
  auto choose_in_dialog = [&] {
    ProbeDump m = idle();
    x_.click(in_shell(m, "TextMatch", "Reports")->center());
    m = wait(standing([](const ProbeDump &p) {
      const ProbeWidget *e = in_shell(p, "TextMatch", "Names");
      return e != nullptr && e->viewable() ? e : nullptr;
    }), "the dialog's Reports menu");
    x_.click(in_shell(m, "TextMatch", "Names")->center());
  };

  // Nothing selected in the dialog (the main list's row does not count).
  choose_in_dialog();
  d = wait([](const ProbeDump &p) { return !notice_text(p).empty(); }, "the selection notice");
  EXPECT_EQ(notice_text(d), "Please select the Issues for which you want reports generated");
  x_.click(shown_at(d, {"Notice", "OK"})->center());
  wait([](const ProbeDump &p) { return shown_at(p, {"Notice"}) == nullptr; }, "the notice answered");

  // Rows 2 and 4 of the dialog (each selection opens its issue).
  d = idle();
  const std::vector<std::string> items = match_list(d)->list("items");
  x_.click(row_center(match_list(d), 2));
  idle();
  x_.hold_key("Control_L", true);
  x_.click(row_center(match_list(now()), 4));
  x_.hold_key("Control_L", false);
  wait([&](const ProbeDump &p) { return match_list(p)->get("selected") == "2,4"; }, "dialog rows 2 and 4");
  choose_in_dialog();
  std::vector<run_t> r = finished(1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].list, items[1].substr(0, names_[0].size()) + "," + items[3].substr(0, names_[0].size()) + ",");
}

// A Text Match row of an issue without a title holds no second word: the
// report ends at once with the message, and no script runs. A pane that is
// no file is left out of the search with a message.
class ReportRunsUntitled : public ReportRuns {
 protected:
  void SetUp() override
  {
    untitled_ = 5;
    ReportRuns::SetUp();
    // And a first pane that cannot be read as a file.
    unreadable_ = group_ + "/Latest/" + names_[1] + ".1";
    fs::remove(unreadable_);
    ASSERT_EQ(mkfifo(unreadable_.c_str(), 0644), 0);
  }
  std::string unreadable_;
};

TEST_F(ReportRunsUntitled, AMatchRowWithoutATitleEndsTheReport)
{
  ASSERT_NO_FATAL_FAILURE(start("Names\trec name\n"));
  x_.click(now().all_named("Label136")[0]->center());
  x_.key("ctrl+t");
  ProbeDump d = wait([](const ProbeDump &p) {
    const ProbeWidget *f = in_shell(p, "TextMatch", "FirstTextArea");
    return f != nullptr && f->viewable();
  }, "the Text Match dialog");
  x_.move_window(std::stoul(d.parent(in_shell(d, "TextMatch", "MainForm"))->get("win"), nullptr, 16), 720, 300);
  d = wait(standing([](const ProbeDump &p) {
    const ProbeWidget *f = in_shell(p, "TextMatch", "MainForm");
    return f != nullptr && f->num("x") >= 700 ? f : nullptr;
  }), "the dialog placed");
  x_.click(in_shell(d, "TextMatch", "FirstTextArea")->center());
  x_.type("problem of " + names_[4]);
  x_.key("Return");
  auto match_list = [](const ProbeDump &p) -> const ProbeWidget * {
    for (const ProbeWidget &w : p.widgets())
      if (w.name() == "XmList" && std::find(w.path.begin(), w.path.end(), "MatchList") != w.path.end())
        return &w;
    return nullptr;
  };
  d = wait([&](const ProbeDump &p) { return match_list(p) != nullptr && match_list(p)->list("items").size() == 1; },
           "the untitled issue's row");
  EXPECT_EQ(match_list(d)->list("items")[0].find_first_not_of(' ', names_[4].size()), std::string::npos)
      << match_list(d)->list("items")[0];
  // The pane that cannot be read is left out of the search, and named.
  EXPECT_NE(app_->err().find("text_match(): Unable to open " + unreadable_ + "\n"), std::string::npos) << app_->err();
  x_.click(row_center(match_list(d), 1));
  wait([&](const ProbeDump &p) { return match_list(p)->get("selected") == "1"; }, "the row selected");
  d = idle();
  x_.click(in_shell(d, "TextMatch", "Reports")->center());
  d = wait(standing([](const ProbeDump &p) {
    const ProbeWidget *e = in_shell(p, "TextMatch", "Names");
    return e != nullptr && e->viewable() ? e : nullptr;
  }), "the dialog's Reports menu");
  x_.click(in_shell(d, "TextMatch", "Names")->center());
  ASSERT_TRUE(qntest::wait_until(
      [&] { return app_->err().find("report_callback() - Unable to parse line\n") != std::string::npos; }, 30000))
      << app_->err();
  d = idle();
  EXPECT_TRUE(runs(record_).empty());
  EXPECT_EQ(report_output(d), "<none>");
}

} // namespace
