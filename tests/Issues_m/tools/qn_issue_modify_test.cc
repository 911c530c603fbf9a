// qn_issue_modify against the real servers and daemons on a CSSC store: an
// issue changed from a file, introduced first when the group lacks it, the
// refusals and endings, its scripts and mail, and bad input.
#include "issue_tool_rig.h"

#include "../../qn_server/server/daemon_program.h"

using namespace tooltest;

namespace {

const char Attributes[] =
    "TEXT_FIELD\tTitle\t80\n"
    "STATE\tState\tNew,Open,Review,Closed\n"
    "ONE_OF_MANY\tPriority\tLow,Medium,High\n"
    "X_OF_MANY\tPlatforms\tlinux,bsd,mac\n"
    "TEXT_FIELD\tSummary\t200\n"
    "TEXT_PANE\tTEXT1\tProblem\n"
    "TEXT_PANE\tTEXT2\tSolution\n";

const char Issue[] = "I...-.12";
const char Start_banner[] = "\n****- '*********** Start of qn_issue_modify log file ***************'\n";
const char End_banner[] = "\n****- '*********** End of qn_issue_modify log file ***************'\n";

// An Info form at a version, in the states given (one STATE line each).
std::string info_form(const std::string &version, const std::vector<std::string> &states,
                      const std::string &priority = "Low", const std::string &title = "printer jams",
                      int terminated = 0)
{
  long now = static_cast<long>(time(nullptr)) - 100;
  std::string text = "LATEST_VERSION\t" + version + "\nLAST_MODIFIED\t" + std::to_string(now) +
                     "\tx\nTIME_CHECKED_IN\t" + std::to_string(now) +
                     "\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t" +
                     std::to_string(terminated) + "\nCHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t" +
                     std::to_string(states.size()) + "\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n";
  for (const std::string &s : states)
    text += "STATE\t\t" + s + "\t\t2026/01/01,10:00:00 tester\n";
  text += "ATTRIBUTE\tTitle\t\t" + title + "\nATTRIBUTE\tPriority\t\t" + priority +
          "\nATTRIBUTE\tPlatforms\t\tbsd, \nATTRIBUTE\tSummary\t\tsome words\n";
  return text;
}

class IssueModify : public ::testing::Test {
 protected:
  void SetUp() override
  {
    write_file(t_.info_path(Issue), info_form("1.3", {"New"}));
    write_file(t_.info_path("I...-.13"), info_form("1.1", {"New"}));
    write_file(t_.info_path("I...-.30"), info_form("1.1", {"New"}, "Low", "gone", 1));
    write_file(t_.dir + "/Tables/Solution_template", "What was done:\nWho did it:\n");
    t_.rig.group("tools");
    ASSERT_TRUE(t_.start());
    ASSERT_EQ(t_.join(), "");
    t_.seed_store(Issue, 3);
    t_.seed_store("I...-.13", 1);
    t_.leave();
  }

  // A new issue file in the work directory.
  std::string new_file(const std::string &text, const std::string &name = "new.issue")
  {
    const std::string path = t_.work + "/" + name;
    write_file(path, text);
    return path;
  }
  RunResult modify(const std::string &file, const std::string &issue, const std::string &version,
                   const std::string &type = "MODIFY", const Env *env = nullptr)
  {
    return t_.tool("qn_issue_modify", {file, issue, version, type}, env);
  }
  // The run left no command log, pane file or work directory behind.
  void expect_clean()
  {
    std::vector<std::string> left = t_.leftovers();
    EXPECT_TRUE(left.empty()) << left.front();
  }

  IssueToolRig t_{Attributes};
};

// The end of a run: standard output is the command log, banner to banner.
void expect_log_output(const std::string &out)
{
  EXPECT_EQ(out.rfind(Start_banner, 0), 0u) << out;
  ASSERT_GE(out.size(), strlen(End_banner));
  EXPECT_EQ(out.substr(out.size() - strlen(End_banner)), End_banner) << out;
}

} // namespace

// A file made from 1.3 with a new state: version 1.4 everywhere, the panes
// stored, a STATE_CHANGE record, the file consumed, the log on standard
// output.
TEST_F(IssueModify, ChangesStateAndText)
{
  const std::string file =
      new_file(issue_text(info_form("1.3", {"New", "Open"}, "High", "printer on fire"), "new problem\n",
                          "new solution\n"));
  RunResult r = modify(file, Issue, "1.3");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_log_output(r.out);
  EXPECT_FALSE(file_exists(file));
  EXPECT_EQ(t_.prs(Issue), "1.4\n1.3\n1.2\n1.1\n");
  const std::string info = t_.info(Issue);
  EXPECT_TRUE(has(info, "LATEST_VERSION\t1.4\n")) << info;
  EXPECT_TRUE(has(info, "NUM_STATES\t2\n")) << info;
  EXPECT_TRUE(has(info, "ATTRIBUTE\tPriority\t\tHigh\n")) << info;
  EXPECT_TRUE(has(info, "ATTRIBUTE\tTitle\t\tprinter on fire\n")) << info;
  EXPECT_EQ(t_.latest(Issue, 1), "new problem\n");
  EXPECT_EQ(t_.latest(Issue, 2), "new solution\n");
  EXPECT_TRUE(has(t_.history(Issue), "STATE_CHANGE\t" + t_.user + "\t1.4\tOpen\n#===\n")) << t_.history(Issue);
  const std::string stored = t_.stored(Issue);
  EXPECT_TRUE(has(stored, std::string(QN_PROBLEM_SEPARATOR) + "\nnew problem\n")) << stored;
  EXPECT_TRUE(has(stored, "ATTRIBUTE\tPriority\t\tHigh\n")) << stored;
  expect_clean();
  EXPECT_TRUE(t_.reservable(Issue));

  // The same state again: ALTERED. A relative path names the file below
  // the directory the tool was started in.
  const std::string again =
      new_file(issue_text(info_form("1.4", {"New", "Open"}, "Medium"), "p\n", "s\n"), "again.issue");
  write_file("/tmp/again.issue", "not this one\n");
  r = modify("again.issue", Issue, "1.4");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(file_exists(again));
  EXPECT_EQ(read_file("/tmp/again.issue"), "not this one\n");
  unlink("/tmp/again.issue");
  EXPECT_TRUE(has(t_.history(Issue), "ALTERED\t" + t_.user + "\t1.5\tOpen\n#===\n")) << t_.history(Issue);
}

// The file gives the attribute values and the panes, nothing else: record
// fields it writes (terminated, checked out, an owner, attachments, a
// branch, binary) and approvals it forges are not taken; an attribute it
// has no line for keeps its value. The issue stays in its group, free for
// the next client, with the approval of the user who ran the tool.
TEST_F(IssueModify, TheFileChangesOnlyAttributesAndPanes)
{
  const std::string before = t_.info(Issue);
  long now = static_cast<long>(time(nullptr));
  const std::string hostile =
      "LATEST_VERSION\t9.9\nLAST_MODIFIED\t" + std::to_string(now) + "\tx\nTIME_CHECKED_IN\t" +
      std::to_string(now) +
      "\tx\nCHECKSUM\t77\nFILE_ID\t\t000000042\nIS_A_BRANCH\t1\nIS_TERMINATED\t1\nCHECKED_OUT\t1\nBINARY\t\t1\n"
      "OWNER\t\tmallory\nNUM_BRANCHES\t3\nNUM_STATES\t2\nNUM_FILEATTACH\t9\nEXPAND_KEYWORDS\t1\n"
      "STATE\t\tNew\t\t2020/01/01,00:00:00 boss\nSTATE\t\tOpen\t\t2020/01/01,00:00:00 boss\n"
      "ATTRIBUTE\tTitle\t\tprinter fixed\nATTRIBUTE\tPriority\t\tHigh\n";
  const std::string file = new_file(issue_text(hostile, "mended problem\n", "mended solution\n"));
  RunResult r = modify(file, Issue, "1.3");
  ASSERT_EQ(r.status, 0) << r.out;

  ASSERT_TRUE(file_exists(t_.info_path(Issue))) << "the issue left its group";
  const std::string deleted = t_.dir + "/Archive/Delete";
  if (std::filesystem::exists(deleted)) {
    for (const auto &e : std::filesystem::recursive_directory_iterator(deleted)) {
      EXPECT_EQ(e.path().filename().string().rfind(Issue, 0), std::string::npos) << e.path();
    }
  }
  const std::string info = t_.info(Issue);
  for (const char *line : {"LATEST_VERSION\t1.4\n", "IS_TERMINATED\t0\n", "CHECKED_OUT\t0\n", "BINARY\t\t0\n",
                           "IS_A_BRANCH\t0\n", "NUM_BRANCHES\t0\n", "NUM_FILEATTACH\t0\n", "CHECKSUM\t0\n",
                           "FILE_ID\t\t000000000\n", "NUM_STATES\t2\n", "ATTRIBUTE\tTitle\t\tprinter fixed\n",
                           "ATTRIBUTE\tPriority\t\tHigh\n", "ATTRIBUTE\tPlatforms\t\tbsd, \n",
                           "ATTRIBUTE\tSummary\t\tsome words\n", "STATE\t\tNew\t\t2026/01/01,10:00:00 tester\n"})
    EXPECT_TRUE(has(info, line)) << line << info;
  EXPECT_FALSE(has(info, "OWNER")) << info;
  EXPECT_FALSE(has(info, "boss")) << info;
  EXPECT_FALSE(has(info, "mallory")) << info;
  const std::regex open_approval("\nSTATE\t\tOpen\t\t[0-9/,:]+ " + t_.user + "\n");
  EXPECT_TRUE(std::regex_search(info, open_approval)) << info;
  EXPECT_EQ(t_.latest(Issue, 1), "mended problem\n");
  EXPECT_EQ(t_.latest(Issue, 2), "mended solution\n");
  EXPECT_TRUE(has(t_.history(Issue), "STATE_CHANGE\t" + t_.user + "\t1.4\tOpen\n#===\n")) << t_.history(Issue);
  EXPECT_TRUE(t_.reservable(Issue));
  EXPECT_NE(info, before);

  // A file without state lines leaves the state where it is.
  const std::string stateless = new_file(issue_text("LATEST_VERSION\t1.4\nATTRIBUTE\tPriority\t\tLow\n", "p\n", "s\n"));
  r = modify(stateless, Issue, "1.4");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string after = t_.info(Issue);
  EXPECT_TRUE(has(after, "NUM_STATES\t2\n")) << after;
  EXPECT_TRUE(has(after, "ATTRIBUTE\tPriority\t\tLow\n")) << after;
  EXPECT_TRUE(has(after, "ATTRIBUTE\tTitle\t\tprinter fixed\n")) << after;
  EXPECT_TRUE(has(t_.history(Issue), "ALTERED\t" + t_.user + "\t1.5\tOpen\n#===\n")) << t_.history(Issue);
}

// The given version against the latest: a newer one checks the text in as
// many times as the versions differ; "1.1 NEW" enters the text anew at 1.1,
// "1.1 MODIFY" adds 1.2.
TEST_F(IssueModify, VersionsChecks)
{
  struct row_t {
    const char *issue, *version, *type;
    const char *versions; // prs afterwards
    const char *latest;
  };
  const row_t rows[] = {
      {Issue, "1.5", "MODIFY", "1.6\n1.5\n1.4\n1.3\n1.2\n1.1\n", "1.6"},
      {"I...-.13", "1.1", "NEW", "1.1\n", "1.1"},
      {"I...-.13", "1.1", "MODIFY", "1.2\n1.1\n", "1.2"},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(std::string(row.issue) + " " + row.version + " " + row.type);
    const std::string problem = std::string("made from ") + row.version + " " + row.type + "\n";
    const std::string file = new_file(issue_text(info_form(row.version, {"New"}), problem, "s\n"));
    RunResult r = modify(file, row.issue, row.version, row.type);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(t_.prs(row.issue), row.versions);
    EXPECT_TRUE(has(t_.info(row.issue), std::string("LATEST_VERSION\t") + row.latest + "\n")) << t_.info(row.issue);
    EXPECT_TRUE(has(t_.stored(row.issue), problem)) << t_.stored(row.issue);
    EXPECT_TRUE(has(t_.history(row.issue), std::string("ALTERED\t") + t_.user + "\t" + row.latest + "\tNew\n#===\n"))
        << t_.history(row.issue);
  }
}

// An issue the group does not know: the placeholder is introduced (its own
// version 1.1 in the store) and the file applied in the same run.
TEST_F(IssueModify, IntroducesUnknownIssue)
{
  const std::string file = new_file(issue_text(info_form("1.1", {"New", "Open"}, "High", "from mail"),
                                               "mailed problem\n", "mailed solution\n"));
  RunResult r = modify(file, "I...-.20", "1.1");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(t_.prs("I...-.20"), "1.2\n1.1\n");
  const std::string first = t_.stored("I...-.20", "1.1");
  EXPECT_TRUE(has(first, "ATTRIBUTE\tTitle\t\tTitle TBD\n")) << first;
  EXPECT_TRUE(has(first, std::string(QN_PROBLEM_SEPARATOR) + "\nTBD \n")) << first;
  EXPECT_TRUE(has(first, std::string(QN_SOLUTION_SEPARATOR) + "\nWhat was done:\nWho did it:\n")) << first;
  EXPECT_TRUE(has(t_.stored("I...-.20", "1.2"), "mailed problem\n"));
  const std::string h = t_.history("I...-.20");
  EXPECT_TRUE(has(h, "INTRODUCE\t" + t_.user + "\t1.1\tNew\n#Provided via command line (e-mail)\n")) << h;
  EXPECT_TRUE(has(h, "STATE_CHANGE\t" + t_.user + "\t1.2\tOpen\n#===\n")) << h;
  EXPECT_LT(h.find("INTRODUCE"), h.find("STATE_CHANGE")) << h;
  EXPECT_TRUE(has(t_.info("I...-.20"), "ATTRIBUTE\tTitle\t\tfrom mail\n"));
  EXPECT_EQ(t_.latest("I...-.20", 1), "mailed problem\n");
  EXPECT_TRUE(t_.baton_free());

  // A terminated issue is not introduced again; its placeholder still goes
  // to the store before the change.
  const std::string file2 = new_file(issue_text(info_form("1.1", {"New"}), "back again\n", "s\n"));
  r = modify(file2, "I...-.30", "1.1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(has(t_.history("I...-.30"), "INTRODUCE")) << t_.history("I...-.30");
  EXPECT_EQ(t_.prs("I...-.30"), "1.2\n1.1\n");
  EXPECT_TRUE(has(t_.stored("I...-.30", "1.1"), "Title TBD"));
}

// Another client introduces the issue while the tool waits for the group's
// baton: the tool finds it and modifies it instead.
TEST_F(IssueModify, IssueIntroducedWhileWaiting)
{
  ASSERT_EQ(t_.join(), "");
  file_summary_t *item = nullptr;
  make_new_item(&item, t_.attr, t_.attr_num);
  free(item->filename);
  item->filename = qn_strdup("I...-.21");
  item->sortname = sortname(item->filename);
  file_summary_t *one[2] = {item, nullptr};
  int result = -9;
  ASSERT_EQ(qn_intro_request(one, t_.attr, t_.attr_num, &result), 0);
  ASSERT_EQ(result, 0);

  const std::string file = new_file(issue_text(info_form("1.1", {"New"}, "High"), "waited\n", "s\n"));
  Process tool({bin("qn_issue_modify"), file, "I...-.21", "1.1", "MODIFY"}, t_.env, t_.work);
  ASSERT_TRUE(tool.start());
  auto waiting = [&] {
    for (const std::string &f : t_.leftovers())
      if (f.find("/QUARN") != std::string::npos && has(read_file(f), "Another client introduces"))
        return true;
    return false;
  };
  ASSERT_TRUE(wait_until(waiting, 60000));
  t_.seed_store("I...-.21", 1);
  t_.complete(item);
  qn_free_summary_item(t_.attr, item);
  t_.leave();

  ASSERT_TRUE(tool.wait(60000));
  EXPECT_EQ(tool.exit_status(), 0) << tool.out();
  EXPECT_TRUE(has(tool.out(), "Requested issue exists.\n")) << tool.out();
  EXPECT_EQ(t_.prs("I...-.21"), "1.2\n1.1\n");
  const std::string h = t_.history("I...-.21");
  EXPECT_TRUE(has(h, "#by the test\n")) << h;
  EXPECT_FALSE(has(h, "Provided via command line")) << h;
  EXPECT_TRUE(has(t_.info("I...-.21"), "ATTRIBUTE\tPriority\t\tHigh\n"));
}

// The endings: each leaves the issue unreserved and the baton free.
TEST_F(IssueModify, Endings)
{
  struct row_t {
    const char *name;
    std::string version;
    std::vector<std::pair<std::string, std::string>> env;
    std::string access_list, permissions;
    bool hold; // this process holds the issue meanwhile
    int status;
    std::string out;
    bool file_kept;
    std::string issue = Issue;
  };
  const row_t rows[] = {
      {"older version", "1.2", {}, "", "", false, 122,
       "Issue was changed locally, change rejected (L) 1.3  (V) 1.2\n", false},
      {"reserved elsewhere", "1.3", {{"QUARN_RETRY_COUNT", "0"}}, "", "", true, 123,
       "I'm tired of waiting.  Exiting.\n", true},
      {"bad group", "1.3", {{"QUARN_GROUP", "++ISSUES++.Nope"}}, "", "", false, 102,
       "ERROR!  Invalid setting for QUARN_GROUP.\n", true},
      {"a files group", "1.3", {{"QUARN_GROUP", "tools"}}, "", "", false, 102,
       "ERROR!  Invalid setting for QUARN_GROUP.\n", true},
      {"no modify right", "1.3", {}, "Issue_modify\tsomebody_else\n", "", false, 1,
       "Sorry, based on the Access_list you are not\nallowed to modify an issue.\n", true},
      {"state move refused", "1.3", {}, "", "New\tOpen\tsomebody_else\n", false, 1, "", true},
      {"foreign issue name", "1.3", {}, "", "", false, 121, "ERROR -  Unable to find ", true, "J...-.12"},
      {"placeholder without create right", "1.1", {}, "Issue_create\tsomebody_else\n", "", false, 1,
       "Sorry, based on the Access_list you are not\nallowed to create an issue.\n", true, "I...-.22"},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    write_file(t_.dir + "/Tables/Access_list", row.access_list);
    write_file(t_.dir + "/Tables/Permissions", row.permissions);
    const std::string before = t_.info(Issue);
    const std::string file = new_file(issue_text(info_form(row.version, {"New", "Open"}), "p\n", "s\n"));
    Env env = t_.env;
    for (const auto &v : row.env)
      env.set(v.first, v.second);
    const std::string &issue = row.issue;
    if (row.hold) {
      ASSERT_EQ(t_.join(), "");
      file_summary_t **items = nullptr;
      int count = 0;
      ASSERT_EQ(qn_get_summary_array_since(t_.attr, &items, &count, 0, 0), 0);
      file_summary_t *one[2] = {items[qn_summary_index(items, Issue)], nullptr};
      int result = -9;
      ASSERT_EQ(qn_mod_request(one, t_.attr, t_.attr_num, &result), 0);
      ASSERT_EQ(result, 0);
      RunResult r = modify(file, issue, row.version, "MODIFY", &env);
      qn_release_lock();
      qn_free_summary_array(t_.attr, items);
      t_.leave();
      EXPECT_EQ(r.status, row.status) << r.out;
      EXPECT_TRUE(has(r.out, row.out)) << r.out;
    } else {
      RunResult r = modify(file, issue, row.version, "MODIFY", &env);
      EXPECT_EQ(r.status, row.status) << r.out;
      EXPECT_TRUE(has(r.out, row.out)) << r.out;
      if (row.permissions != "")
        EXPECT_TRUE(has(r.out, "qn_permitted() -> DENIED")) << r.out;
    }
    EXPECT_EQ(file_exists(file), row.file_kept);
    EXPECT_EQ(t_.info(Issue), before);
    EXPECT_EQ(t_.prs(Issue), "1.3\n1.2\n1.1\n");
    EXPECT_FALSE(file_exists(t_.info_path("I...-.22")));
    EXPECT_FALSE(file_exists(t_.sfile("I...-.22")));
    expect_clean();
    EXPECT_TRUE(t_.reservable(Issue));
    EXPECT_TRUE(t_.baton_free());
  }
}

// The server refuses the updated summary (its History cannot be written):
// the run says so and ends with 111, yet completes the reservation and runs
// the after-script and the mail, the store holding the new version.
TEST_F(IssueModify, RefusedUpdateEndsWith111)
{
  const std::string history = t_.dir + "/History/" + Issue;
  write_file(t_.dir + "/Tables/Actions", "MODIFY.APPLY\t" + t_.stubs + "/before\t" + t_.stubs + "/after\n");
  write_file(t_.dir + "/Tables/Permissions", "New\tNew\t*\tjane\n");
  write_file(t_.stubs + "/before", "#!/bin/sh\nrm -f '" + history + "'\nmkdir '" + history + "'\n", 0755);
  const std::string latest = t_.latest(Issue, 1);
  const std::string file = new_file(issue_text(info_form("1.3", {"New"}, "High"), "p\n", "s\n"));
  RunResult r = modify(file, Issue, "1.3");
  EXPECT_EQ(r.status, QN_MOD_REQUEST_FAILED) << r.out;
  EXPECT_TRUE(has(r.out, "ERROR DURING THIS MOD!\nError in ret from: qn_mod_update()\nPlease contact your Quarn Admin.\n"
                         "Error code: 1\n"))
      << r.out;
  EXPECT_EQ(t_.prs(Issue), "1.4\n1.3\n1.2\n1.1\n");
  EXPECT_TRUE(has(t_.info(Issue), "LATEST_VERSION\t1.3\n"));
  EXPECT_EQ(t_.latest(Issue, 1), latest);
  std::vector<std::string> lines = t_.records();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("after|MODIFY_REMOTE_AFTER|", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("qn_issue_mod_mail|MODIFY_REMOTE_AFTER|I...-.12|jane|1.4|", 0), 0u) << lines[1];
  rmdir(history.c_str());
  EXPECT_TRUE(t_.reservable(Issue));
}

// A before-script that refuses with a notice: the notice and its status,
// nothing changed. The scripts and the mail command get each value as one
// word, whatever the Permissions cell holds.
TEST_F(IssueModify, ScriptsAndMail)
{
  write_file(t_.dir + "/Tables/Actions", "MODIFY.APPLY\t" + t_.stubs + "/before\t" + t_.stubs + "/after\n");
  write_file(t_.stubs + "/before",
             "#!/bin/sh\nprintf 'the form is incomplete\\nsee the desk\\n' > \"$QUARN_TMP/Quarn_notice.$QUARN_PID.5\"\n"
             "exit 5\n",
             0755);
  const std::string file = new_file(issue_text(info_form("1.3", {"New"}, "High"), "p\n", "s\n"));
  RunResult r = modify(file, Issue, "1.3");
  EXPECT_EQ(r.status, 5) << r.out;
  EXPECT_TRUE(has(r.out, "\n*** NOTICE ***\nthe form is incomplete\nsee the desk\n")) << r.out;
  EXPECT_TRUE(has(t_.info(Issue), "LATEST_VERSION\t1.3\n"));
  EXPECT_EQ(t_.prs(Issue), "1.3\n1.2\n1.1\n");
  EXPECT_TRUE(file_exists(file));
  expect_clean();
  EXPECT_TRUE(t_.reservable(Issue));

  write_file(t_.stubs + "/before", agenttest::recorder_script(), 0755);
  write_file(t_.dir + "/Tables/Permissions", "New\tOpen\t*\tjo'hn \"q\" $(touch x) `touch_y`\n");
  const std::string moved = new_file(issue_text(info_form("1.3", {"New", "Open"}), "p\n", "s\n"));
  r = modify(moved, Issue, "1.3");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string list = "jo'hn, \"q\", $(touch, x), `touch_y`";
  std::vector<std::string> lines = t_.records();
  ASSERT_EQ(lines.size(), 3u) << r.out;
  const std::string copy = "I\\.\\.\\.-\\.12\\.SCRIPT\\.[0-9]+";
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, std::regex("before\\|MODIFY_REMOTE_BEFORE\\|" + copy + "\\|(.*)")))
      << lines[0];
  EXPECT_EQ(m[1].str(), list);
  ASSERT_TRUE(std::regex_match(lines[1], m, std::regex("after\\|MODIFY_REMOTE_AFTER\\|" + copy + "\\|(.*)")))
      << lines[1];
  EXPECT_EQ(m[1].str(), list);
  ASSERT_TRUE(std::regex_match(lines[2], m, std::regex("qn_issue_mod_mail\\|[^|]*\\|I\\.\\.\\.-\\.12\\|(.*)\\|1\\.4\\|[0-9]+")))
      << lines[2];
  EXPECT_EQ(m[1].str(), list);
  // Had a shell read a value as code, it would have said so in the log.
  EXPECT_FALSE(has(r.out, "not found")) << r.out;
  expect_clean();
}

// Bad input: each refused with its message before anything changes, or
// taken whole.
TEST_F(IssueModify, BadInput)
{
  struct row_t {
    const char *name;
    std::string text; // "" for no file at all
    std::vector<std::string> args; // "" stands for the file's path
    int status;
    std::string out;
  };
  const std::string usage = "   " + bin("qn_issue_modify") +
                            " <new-issue-file> <Innn-mmm> <n.m> [NEW|MODIFY] [-debug]\n";
  const std::string good = issue_text(info_form("1.3", {"New"}, "High"), "p\n", "s\n");
  const row_t rows[] = {
      {"missing file", "", {"", Issue, "1.3", "MODIFY"}, QN_COPY_FAILED, "CMD:  copy_file "},
      {"a directory", "", {"@dir", Issue, "1.3", "MODIFY"}, QN_COPY_FAILED, "CMD:  copy_file "},
      {"no separators", info_form("1.3", {"New"}) + "some text\n", {"", Issue, "1.3", "MODIFY"}, 1,
       "is not an issue file"},
      {"unknown labels", issue_text("COLOUR\tred\n" + info_form("1.3", {"New"}), "p\n", "s\n"),
       {"", Issue, "1.3", "MODIFY"}, 1, "qn_read_file_info()"},
      {"three arguments", good, {"", Issue, "1.3", "-debug"}, QN_INVALID_CMD_LINE, usage},
      {"five dots", good, {"", Issue, "1.2.3.4.5", "MODIFY"}, QN_INVALID_CMD_LINE, usage},
      {"thirty characters", good, {"", Issue, "1." + std::string(28, '1'), "MODIFY"}, QN_INVALID_CMD_LINE, usage},
      {"an issue of another prefix", good, {"", "X...-.12", "1.3", "MODIFY"}, QN_INVALID_ISSUE,
       "ERROR -  Unable to find X...-.12 in the issue list.\n"},
      {"a path for a name", good, {"", "../Info/I...-.12", "1.3", "MODIFY"}, QN_INVALID_ISSUE,
       "ERROR -  Unable to find ../Info/I...-.12 in the issue list.\n"},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = t_.work + "/bad.issue";
    unlink(path.c_str());
    if (!row.text.empty())
      write_file(path, row.text);
    std::vector<std::string> args = row.args;
    args[0] = args[0] == "@dir" ? t_.work : path;
    const std::string before = t_.info(Issue);
    RunResult r = t_.tool("qn_issue_modify", args);
    EXPECT_EQ(r.status, row.status) << r.out << r.err;
    EXPECT_TRUE(has(r.out, row.out)) << r.out;
    if (row.status == QN_INVALID_CMD_LINE) {
      EXPECT_EQ(r.err, bin("qn_issue_modify") + ": USAGE...\n");
    }
    EXPECT_EQ(t_.info(Issue), before);
    EXPECT_EQ(t_.prs(Issue), "1.3\n1.2\n1.1\n");
    EXPECT_FALSE(file_exists(t_.info_path("X...-.12")));
    EXPECT_EQ(file_exists(path), !row.text.empty());
    expect_clean();
  }
  EXPECT_TRUE(t_.reservable(Issue));

  // A 1 MB pane is stored whole; a retry count that is no number keeps
  // the default and says so.
  std::string big;
  while (big.size() < 1024 * 1024)
    big += "a line of the long problem text, number " + std::to_string(big.size()) + "\n";
  const std::string file = new_file(issue_text(info_form("1.3", {"New"}), big, "s\n"));
  Env env = t_.env;
  env.set("QUARN_RETRY_COUNT", "abc");
  RunResult r = modify(file, Issue, "1.3", "MODIFY", &env);
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 4000);
  EXPECT_TRUE(has(r.out, "QUARN_RETRY_COUNT 'abc' is not a decimal number; the limit is 100.\n"));
  EXPECT_EQ(t_.latest(Issue, 1), big);
  EXPECT_EQ(t_.prs(Issue), "1.4\n1.3\n1.2\n1.1\n");
}

// No daemon to lend: 125 after the server's refusal, nothing changed, the
// reservation gone with the run.
TEST(IssueModifyNoDaemon, EndsWith125)
{
  IssueToolRig t(Attributes);
  t.rig.env.set("QUARN_VCSD_REQ_TO", "6");
  DaemonProgram none(t.rig, false);
  write_file(t.info_path(Issue), info_form("1.3", {"New"}));
  ASSERT_TRUE(t.start());
  const std::string file = t.work + "/new.issue";
  write_file(file, issue_text(info_form("1.3", {"New"}), "p\n", "s\n"));
  RunResult r = t.tool("qn_issue_modify", {file, Issue, "1.3", "MODIFY"});
  EXPECT_EQ(r.status, QN_VCSD_CONNECT_FAILURE) << r.out;
  EXPECT_TRUE(has(r.out, "perform_modify_old(): No Vcs Daemon Connection")) << r.out;
  EXPECT_TRUE(file_exists(file));
  EXPECT_TRUE(has(t.info(Issue), "LATEST_VERSION\t1.3\n"));
  EXPECT_TRUE(t.reservable(Issue));
}
