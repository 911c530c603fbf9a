// Modifying and promoting issues from the shell, and the new-issue and
// pop-up requests to a running Issues GUI, against the real servers and
// daemons on an SCCS store. The store (get_issue -z), the Info, History and
// Latest files and recording stubs for the scripts and the mail command are
// the evidence.
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "client_server.h"
#include "command_log.h"
#include "issue_sections.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_perform.h"
#include "qn_reservations.h"
#include "qn_server_conn.h"
#include "qn_session.h"
#include "server_rig.h"
#include "summary_netform.h"
#include "vcsd_borrow.h"

using namespace qntest;
namespace fs = std::filesystem;

namespace {

const char Attributes[] =
    "TEXT_FIELD\tTitle\t80\n"
    "STATE\tState\tNew,Open,Review,Closed\n"
    "ONE_OF_MANY\tPriority\tLow,Medium,High\n"
    "X_OF_MANY\tPlatforms\tlinux,bsd,mac\n"
    "CHECK_BOX\tUrgent\tFALSE\n"
    "TEXT_FIELD\tSummary\t200\n"
    "TIME_STAMP\tDue\t%m/%d/%Y %H:%M:%S\n"
    "LABEL\tNote\tread me\n"
    "TEXT_PANE\tTEXT1\tProblem\n"
    "TEXT_PANE\tTEXT2\tSolution\n";

bool has(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

// The problem text usually ends with its own newline and another is added here, so an empty line
// stands before the solution separator. The pane checks expect that same layout.
std::string issue_text(const std::string &problem, const std::string &solution)
{
  return std::string("LATEST_VERSION\t1.1\n\n") + QN_PROBLEM_SEPARATOR + "\n" + problem + "\n" +
         QN_SOLUTION_SEPARATOR + "\n" + solution;
}

// Files below the directory whose names begin with the prefix.
std::vector<std::string> files_of(const std::string &dir, const std::string &prefix)
{
  // The search goes into subdirectories and returns full paths, but the prefix is compared with
  // the file name alone; rfind() with position 0 can match at the start and nowhere else.
  std::vector<std::string> out;
  for (const auto &e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0)
      out.push_back(e.path().string());
  return out;
}

// Returns -1 for a time-out, an error or a closed connection. A byte that did arrive comes back as
// 0 to 255, because it is read as unsigned, so 0xff cannot be mistaken for a failure.
int notice_byte(int sock, int timeout_ms = 10000)
{
  pollfd p{sock, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) != 1)
    return -1;
  unsigned char b;
  return recv(sock, &b, 1, 0) == 1 ? b : -1;
}

// Each test gets fresh directories, servers and seeded issues, so no test depends on the versions
// or tables left by another. rig_.env is used to start the servers and env_ is the copy handed to
// the client.
class QuarnIssue : public ::testing::Test {
 protected:
  void SetUp() override
  {
    struct passwd *pw = getpwuid(getuid());
    // The name is needed because history lines, annotations and state lines are compared with it;
    // the password entry is the fallback when the rig's environment has no USER.
    user_ = rig_.env.has("USER") ? rig_.env.get("USER") : (pw != nullptr ? pw->pw_name : "");
    issues_ = rig_.group("++ISSUES++");
    ops_ = rig_.group("++ISSUES++.Ops");
    for (const std::string &g : {issues_, ops_}) {
      write_file(g + "/Tables/Attributes", Attributes);
      make_dirs(g + "/Archive/SCCS");
      make_dirs(g + "/Latest");
    }
    // These versions must agree with the seed() calls below: three stored versions end at 1.3, one
    // at 1.1. The file name sets the number in six places filled with dots, with a dash in the
    // middle, so 12 becomes "...-.12" and 1234 becomes "..1-234".
    write_file(issues_ + "/Info/I...-.12", info("1.3"));
    write_file(ops_ + "/Info/I..1-234", info("1.1"));
    stubs_ = rig_.u.root() + "/stubs";
    make_dirs(stubs_);
    record_ = rig_.u.root() + "/record";
    script("qn_issue_mod_mail", "printf 'mail|%s|%s|%s\\n' \"$1\" \"$2\" \"$3\" >> " + record_ + "\n", stubs_);
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_TRUE(rig_.start_lm()) << rig_.lm().err();
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    env_ = rig_.env;
    // The stub directory comes first on the path, so a mail command looked up by name is found
    // there and writes to record_ instead of sending anything.
    env_.set("PATH", stubs_ + ":" + Env::inherit().get("PATH"));
    work_ = rig_.u.root() + "/work";
    make_dirs(work_);
    seed("++ISSUES++", "I...-.12", 3);
    seed("++ISSUES++.Ops", "I..1-234", 1);
  }

  std::string info(const std::string &version)
  {
    // The times lie 100 seconds in the past, so a time taken while the test runs is later than the
    // seeded ones.
    long now = static_cast<long>(time(nullptr)) - 100;
    return "LATEST_VERSION\t" + version + "\nLAST_MODIFIED\t" + std::to_string(now) + "\tx\nTIME_CHECKED_IN\t" +
           std::to_string(now) +
           "\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\n"
           "BINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t1\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n"
           "STATE\t\tNew\t\t2026/01/01,10:00:00 " + user_ + "\n"
           "ATTRIBUTE\tTitle\t\tprinter jams\nATTRIBUTE\tPriority\t\tLow\nATTRIBUTE\tPlatforms\t\tbsd, \n"
           "ATTRIBUTE\tUrgent\t\t0\nATTRIBUTE\tSummary\t\tsome words\nATTRIBUTE\tDue\t\t0\t\n";
  }

  // The issue's store at versions 1.1 to 1.<versions> through this library's
  // own sequences.
  void seed(const std::string &group, const std::string &name, int versions)
  {
    // The library runs inside the test process here, so its directories are set in this process's
    // own environment, and before qn_dir_prep() is called.
    setenv("QUARN_UNIVERSE_DIR", rig_.universe.c_str(), 1);
    setenv("QUARN_HOME", rig_.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", rig_.u.license.c_str(), 1);
    setenv("QUARN_TMP", rig_.u.tmp.c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    ASSERT_EQ(qn_set_group(group.c_str()), 0);
    ASSERT_EQ(join_server(rig_), "");
    create_log_file();
    int sock = vcs_daemon_connect();
    ASSERT_GT(sock, 0);
    const std::string src = rig_.u.root() + "/seed";
    write_file(src + "/" + name, issue_text("first problem\n", "first solution\n"));
    EXPECT_EQ(perform_intro(sock, 0, name.c_str(), "", src.c_str(), 0, 0, ""), 0) << read_file(log_filename());
    // With versions at 3, the first pass checks out 1.1 and stores "problem 1" as 1.2, the second
    // checks out 1.2 and stores "problem 2" as 1.3. That is why tests look for "problem 2" in
    // issue 12. With versions at 1 the loop does not run and the introduced text remains.
    for (int i = 1; i < versions; i++) {
      const std::string dest = src + "/co/" + name;
      ASSERT_EQ(perform_edit(sock, 0, name.c_str(), dest.c_str(), "", 0, 0, ""), 0) << read_file(log_filename());
      write_file(dest, issue_text("problem " + std::to_string(i) + "\n", "solution\n"));
      const std::string rev = "1." + std::to_string(i);
      ASSERT_EQ(perform_delta(sock, 0, name.c_str(), dest.c_str(), rev.c_str(), 0, "step", ""), 0)
          << read_file(log_filename());
    }
    vcs_daemon_disconnect(sock);
    // Several tests expect no command log to be left over, so the one written while seeding is
    // removed.
    unlink(log_filename());
    leave_server();
  }

  // A caller passes its own environment to imitate a command started from within a script, which
  // is told apart by QUARN_ACTION; otherwise env_ is used.
  RunResult quarn(const std::vector<std::string> &args, const Env *env = nullptr)
  {
    std::vector<std::string> argv{bin("quarn")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, env != nullptr ? *env : env_, 60000, "", work_);
  }
  RunResult modify(const std::string &pair, const Env *env = nullptr)
  {
    return quarn({"-c", "modify_issue", "-f", "12", "-a", pair}, env);
  }
  RunResult promote(const std::string &state, const Env *env = nullptr)
  {
    return quarn({"-c", "promote_issue", "-f", "12", "-s", state}, env);
  }
  // The stored text of the issue's latest version.
  std::string stored()
  {
    // The text comes from the store through a second client run, not from the Info file, so
    // checking both shows that they agree after a change.
    RunResult r = quarn({"-c", "get_issue", "-f", "12", "-z"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  std::string info12() { return read_file(issues_ + "/Info/I...-.12"); }
  // The History file without the time the server adds to each action line.
  std::string history()
  {
    // The pattern takes the tab and the time at the end of a line, so
    // "ALTERED\tjoe\t1.4\tNew\t2026/01/01,10:00:00" becomes "ALTERED\tjoe\t1.4\tNew" and can be
    // compared as fixed text.
    static const std::regex stamp("\t[0-9]{4}/[0-9]{2}/[0-9]{2},[0-9]{2}:[0-9]{2}:[0-9]{2}\n");
    return std::regex_replace(read_file(issues_ + "/History/I...-.12"), stamp, "\n");
  }
  std::string script(const std::string &name, const std::string &body, const std::string &dir = "")
  {
    const std::string path = (dir.empty() ? rig_.u.root() : dir) + "/" + name;
    write_file(path, "#!/bin/sh\n" + body, 0755);
    return path;
  }
  // MODIFY.APPLY scripts that record their action and arguments.
  void recording_scripts(const std::string &before_extra = "")
  {
    const std::string line = "printf '%s|%s|%s\\n' \"$QUARN_ACTION\" \"$1\" \"$2\" >> " + record_ + "\n";
    write_file(issues_ + "/Tables/Actions", "MODIFY.APPLY\t" + script("before.sh", line + before_extra) + "\t" +
                                                script("after.sh", line) + "\n");
  }
  std::vector<std::string> logs() { return files_of(rig_.u.tmp, "QUARN"); }
  // Whether another client can reserve issue 12 now.
  bool reservable()
  {
    EXPECT_EQ(join_server(rig_, "quarn"), "");
    char **groups = nullptr;
    int num = 0;
    EXPECT_EQ(qn_read_groups(&groups, &num), 0);
    // qn_subscribe() takes the group's position in the list just read, so the name has to be
    // turned into an index first.
    int index = -1;
    for (int i = 0; i < num; i++)
      if (std::string(groups[i]) == "++ISSUES++")
        index = i;
    qn_free_string_array(groups);
    EXPECT_EQ(qn_subscribe(index), 0);
    qn_set_group("++ISSUES++");
    attr_desc_t **attr = nullptr;
    int n = 0;
    EXPECT_EQ(qn_get_attr_desc_array(&attr, &n), 0);
    file_summary_t **items = nullptr;
    int count = 0;
    EXPECT_EQ(qn_get_summary_array_since(attr, &items, &count, 0, 0), 0);
    int at = qn_summary_index(items, "I...-.12");
    bool ok = false;
    if (at >= 0) {
      // The request takes a list ended by a null pointer, here with a single entry. result starts
      // at -9 so that a reply that was not filled in cannot pass for the 0 that means granted.
      file_summary_t *one[2] = {items[at], nullptr};
      int result = -9;
      ok = qn_mod_request(one, attr, n, &result) == 0 && result == 0;
      if (ok)
        qn_release_lock();
    }
    // The summaries are freed with the help of the attribute descriptions, so attr has to outlive
    // them.
    qn_free_summary_array(attr, items);
    qn_free_attr_desc_array(attr);
    leave_server();
    return ok;
  }

  ServerRig rig_;
  Env env_;
  std::string user_, issues_, ops_, stubs_, record_, work_;
};

} // namespace

// One attribute changed: the status printed, a new version holding it, the
// ALTERED record and no command log left.
TEST_F(QuarnIssue, ModifyStoresNewVersionAndHistory)
{
  // The seed ends at 1.3, so this change is stored as 1.4. Standard output carries the bare status
  // without a newline, and the readable line goes to standard error.
  RunResult r = modify("Priority:High");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0");
  EXPECT_EQ(r.err, "do_cmd_line: modify_issue status: 0\n");
  std::string i = info12();
  EXPECT_TRUE(has(i, "LATEST_VERSION\t1.4\n")) << i;
  EXPECT_TRUE(has(i, "ATTRIBUTE\tPriority\t\tHigh\n")) << i;
  std::string text = stored();
  EXPECT_TRUE(has(text, "ATTRIBUTE\tPriority\t\tHigh\n")) << text;
  EXPECT_TRUE(has(text, std::string(QN_PROBLEM_SEPARATOR) + "\nproblem 2\n")) << text;
  EXPECT_TRUE(has(history(), "ALTERED\t" + user_ + "\t1.4\tNew\n#<<Modified via command line>>\n")) << history();
  EXPECT_TRUE(logs().empty());
  EXPECT_TRUE(reservable());
}

// The value rules of each attribute kind, and the refusals before any
// reservation.
TEST_F(QuarnIssue, AttributeKinds)
{
  struct row_t {
    const char *pair;
    int status;
    const char *info_line; // a line the Info file then holds (NULL: unchanged)
  };
  // The statuses separate the causes: -6 for a value the kind does not accept, -3 for the state
  // and the label, -2 for an unknown name, -1 for a missing colon or a pane without a file. Empty
  // pieces of a list are dropped, so "linux,,mac" is stored as "linux, mac, ", while ",,," leaves
  // nothing and is refused. The pair is split at its first colon, which lets the time in Due keep
  // its own.
  const row_t rows[] = {
      {"Priority:high", -6, nullptr},
      {"Platforms:linux,,mac", 0, "ATTRIBUTE\tPlatforms\t\tlinux, mac, \n"},
      {"Platforms:linux,zz", -6, nullptr},
      {"Platforms:,,,", -6, nullptr},
      {"Urgent:yes", -6, nullptr},
      {"Urgent:1", 0, "ATTRIBUTE\tUrgent\t\t1\n"},
      {"Summary:", 0, "ATTRIBUTE\tSummary\t\t\n"},
      {"Due:12/25/2026 10:30:15", 0, "12/25/2026 10:30:15\n"},
      {"Due:tomorrow", -6, nullptr},
      {"State:Open", -3, nullptr},
      {"Note:x", -3, nullptr},
      {"Nope:x", -2, nullptr},
      {"Priority", -1, nullptr},
      {"TEXT1:", -1, nullptr},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.pair);
    const std::string before = info12();
    RunResult r = modify(row.pair);
    EXPECT_EQ(r.out, std::to_string(row.status));
    // A process status keeps the low eight bits, so -6 is seen as 250, -3 as 253 and -1 as 255.
    EXPECT_EQ(r.status, row.status & 0xff) << r.err;
    EXPECT_TRUE(has(r.err, "do_cmd_line: modify_issue status: " + std::to_string(row.status) + "\n")) << r.err;
    if (row.status == 0) {
      EXPECT_TRUE(has(info12(), row.info_line)) << info12();
      EXPECT_TRUE(logs().empty());
    } else {
      EXPECT_EQ(info12(), before);
      EXPECT_TRUE(has(r.err, "modify_issue: ERROR - An error occurred during this operation.  Log info is in the "
                             "file:\n\t"))
          << r.err;
      std::vector<std::string> l = logs();
      ASSERT_EQ(l.size(), 1u);
      EXPECT_TRUE(has(r.err, l[0])) << r.err;
      // The log has to go before the next row, which expects exactly one log after a refusal and
      // none after a success.
      unlink(l[0].c_str());
    }
    EXPECT_TRUE(reservable());
  }
  // The last setter line names the refused piece.
  RunResult r = modify("Platforms:linux,zz");
  std::vector<std::string> l = logs();
  ASSERT_EQ(l.size(), 1u);
  std::string log = read_file(l[0]);
  EXPECT_TRUE(has(log, "setXOfManyAttrValue - ERROR attribute value is invalid (zz)")) << log;
  EXPECT_TRUE(has(log, "modify_issue: ERROR - setXOfManyAttrValue FAILURE (linux,zz)")) << log;
  EXPECT_EQ(r.status, 250);
}

// Refusals that come before any reservation leave no request at the
// server: texts over 1,023 characters and a run inside a before-script.
TEST_F(QuarnIssue, RefusedBeforeReserving)
{
  struct row_t {
    std::string pair;
    int status;
    std::string log_part;
  };
  // The limit counts the whole pair: "Summary:" is 8 characters, so 1015 more make 1023 and pass,
  // while 1016 make 1024 and are refused. The third row has an unknown name but gets -1 and not
  // -2, so the length is checked before the name.
  const row_t rows[] = {
      {"Summary:" + std::string(1015, 'x'), 0, ""},
      {"Summary:" + std::string(1016, 'x'), -1, "longer than 1023 characters"},
      {std::string(1100, 'N') + ":x", -1, "longer than 1023 characters"},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.pair.substr(0, 12));
    RunResult r = modify(row.pair);
    EXPECT_EQ(r.out, std::to_string(row.status)) << r.err;
    for (const std::string &l : logs()) {
      EXPECT_TRUE(has(read_file(l), row.log_part)) << read_file(l);
      unlink(l.c_str());
    }
  }
  EXPECT_TRUE(has(info12(), "ATTRIBUTE\tSummary\t\t" + std::string(1015, 'x') + "\n"));
  EXPECT_TRUE(has(info12(), "LATEST_VERSION\t1.4\n"));

  Env inside = env_;
  // The action name is preceded by other text here and the run is still refused with status 5, so
  // the variable need not equal the name exactly.
  inside.set("QUARN_ACTION", "X ISSUE_MODIFY_BEFORE");
  RunResult r = modify("Priority:High", &inside);
  EXPECT_EQ(r.out, "5");
  EXPECT_EQ(r.status, 5);
  EXPECT_TRUE(has(info12(), "LATEST_VERSION\t1.4\n"));
}

// The MODIFY.APPLY scripts: both run around a modification, with the issue
// file and an empty mail text; none inside an after-script; a before-script
// cannot change what is stored.
TEST_F(QuarnIssue, ModifyScripts)
{
  // The script edits the file it is given. The stored text must still say "problem 2", so that
  // edit does not reach the store.
  recording_scripts("sed -i 's/problem 2/tampered/' \"$1\"\n");
  RunResult r = modify("Priority:Medium");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string rec = read_file(record_);
  // The line ends in "|" because the second argument, the mail text, is empty for a plain
  // modification.
  EXPECT_TRUE(std::regex_match(rec, std::regex("ISSUE_MODIFY_BEFORE\\|/[^|]*/I\\.\\.\\.-\\.12#[0-9]+\\|\n"
                                               "ISSUE_MODIFY_AFTER\\|/[^|]*/I\\.\\.\\.-\\.12#[0-9]+\\|\n")))
      << rec;
  std::string text = stored();
  EXPECT_TRUE(has(text, "\nproblem 2\n")) << text;
  EXPECT_FALSE(has(text, "tampered")) << text;

  unlink(record_.c_str());
  Env inside = env_;
  // Inside an after-script the change itself is allowed, but the scripts are skipped; a script
  // that modifies an issue would otherwise set itself off again. The record was removed just
  // above, so its absence proves that neither script ran.
  inside.set("QUARN_ACTION", "ISSUE_MODIFY_AFTER");
  r = modify("Priority:High", &inside);
  EXPECT_EQ(r.out, "0") << r.err;
  EXPECT_FALSE(file_exists(record_));
  EXPECT_TRUE(has(info12(), "ATTRIBUTE\tPriority\t\tHigh\n"));

  // A failing before-script: status 1, nothing stored, the reservation given back.
  write_file(issues_ + "/Tables/Actions", "MODIFY.APPLY\t" + script("fail.sh", "exit 7\n") + "\t\n");
  // The script's exit code 7 is not passed on, the command reports 1. The version stays at 1.5,
  // which the two successful changes before it reached from 1.3.
  r = modify("Priority:Low");
  EXPECT_EQ(r.out, "1");
  EXPECT_TRUE(has(info12(), "LATEST_VERSION\t1.5\n"));
  EXPECT_TRUE(reservable());
}

// Text panes: replaced, appended with an annotation, refused; the Latest
// files follow; an annotated pane 2 on an attribute change.
TEST_F(QuarnIssue, TextPanes)
{
  const std::string latest1 = issues_ + "/Latest/I...-.12.1";
  const std::string latest2 = issues_ + "/Latest/I...-.12.2";
  const std::string options = issues_ + "/Tables/Options";
  const std::string text_file = work_ + "/new.txt";
  write_file(text_file, "a new problem\n");

  // Annotation is switched on, yet no annotation line is expected: a Writeable pane is replaced as
  // a whole, and the Latest file then holds exactly the new text.
  write_file(options, "IssueText1\tWriteable\t*\t*\nIssueText1AnnotateMods\tTRUE\t*\t*\n");
  RunResult r = modify("TEXT1:" + text_file);
  ASSERT_EQ(r.out, "0") << r.err;
  std::string text = stored();
  EXPECT_TRUE(has(text, std::string(QN_PROBLEM_SEPARATOR) + "\na new problem\n\n" + QN_SOLUTION_SEPARATOR)) << text;
  EXPECT_FALSE(has(text, "----------")) << text;
  EXPECT_EQ(read_file(latest1), "a new problem\n");

  // With AppendOnly the same command keeps the old text and adds a line with time and user before
  // the new text, both in the store and in the Latest file.
  write_file(options, "IssueText1\tAppendOnly\t*\t*\nIssueText1AnnotateMods\tTRUE\t*\t*\n");
  write_file(text_file, "more\n");
  r = modify("TEXT1:" + text_file);
  ASSERT_EQ(r.out, "0") << r.err;
  text = stored();
  const std::regex appended("a new problem\n---------- \\[[0-9]{4}/[0-9]{2}/[0-9]{2},[0-9:]{8}\\] \\[" + user_ +
                            "\\] ----------\nmore\n");
  EXPECT_TRUE(std::regex_search(text, appended)) << text;
  EXPECT_TRUE(std::regex_search(read_file(latest1), appended)) << read_file(latest1);

  struct row_t {
    const char *options;
    std::string file;
  };
  // The three causes are a read-only pane, a Writeable rule whose user column names somebody else,
  // and a text file that does not exist. They share the status -1, seen by the shell as 255.
  const row_t refusals[] = {
      {"IssueText1\tReadonly\t*\t*\n", text_file},
      {"IssueText1\tWriteable\tsomebody_else\t*\n", text_file},
      {"IssueText1\tWriteable\t*\t*\n", work_ + "/missing.txt"},
  };
  for (const row_t &row : refusals) {
    SCOPED_TRACE(row.options);
    write_file(options, row.options);
    const std::string before = info12();
    r = modify("TEXT1:" + row.file);
    EXPECT_EQ(r.out, "-1") << r.err;
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(info12(), before);
    for (const std::string &l : logs())
      unlink(l.c_str());
    EXPECT_TRUE(reservable());
  }

  // Writing this table drops the rules for the first pane. Changing Priority alone still adds an
  // annotation line to the solution, while the Latest file of the problem pane has to stay as it
  // was.
  write_file(options, "IssueText2AnnotateMods\tTRUE\t*\t*\n");
  const std::string pane1 = read_file(latest1);
  r = modify("Priority:High");
  ASSERT_EQ(r.out, "0") << r.err;
  text = stored();
  EXPECT_TRUE(std::regex_search(text, std::regex(std::string(QN_SOLUTION_SEPARATOR) +
                                                 "\nsolution\n---------- \\[[0-9/,:]+\\] \\[" + user_ + "\\] ----------\n")))
      << text;
  EXPECT_TRUE(has(read_file(latest2), "solution\n---------- [")) << read_file(latest2);
  EXPECT_EQ(read_file(latest1), pane1);
}

// Promotions: skipped states, a move back, the current state again; the
// Permissions cell's extra text for both scripts and the mail command.
TEST_F(QuarnIssue, Promote)
{
  recording_scripts();
  write_file(issues_ + "/Tables/Permissions", "New\tClosed\t*\tjane, bob\n");
  // Going from New straight to Closed passes Open and Review, which are entered as skipped, so
  // four states are counted: New, Open, Review, Closed.
  RunResult r = promote("Closed");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string i = info12();
  EXPECT_TRUE(has(i, "NUM_STATES\t4\n")) << i;
  EXPECT_TRUE(has(i, "STATE\t\tOpen\t\t(skipped)\nSTATE\t\tReview\t\t(skipped)\nSTATE\t\tClosed\t\t")) << i;
  EXPECT_TRUE(std::regex_search(i, std::regex("STATE\t\tClosed\t\t[0-9/]+,[0-9:]+ " + user_))) << i;
  EXPECT_TRUE(has(history(), "STATE_CHANGE\t" + user_ + "\t1.4\tClosed\n#===\n")) << history();
  EXPECT_TRUE(has(stored(), "NUM_STATES\t4\n"));
  std::string rec = read_file(record_);
  // The record shows the order: before-script, mail command, after-script. The fourth column of
  // the Permissions row reaches all three, and the mail command is also given the new version,
  // 1.4.
  EXPECT_TRUE(std::regex_match(rec, std::regex("PROMOTE_BEFORE\\|[^|]*I\\.\\.\\.-\\.12#[0-9]+\\|jane, bob\n"
                                               "mail\\|I\\.\\.\\.-\\.12\\|jane, bob\\|1\\.4\n"
                                               "PROMOTE_AFTER\\|[^|]*I\\.\\.\\.-\\.12#[0-9]+\\|jane, bob\n")))
      << rec;
  EXPECT_TRUE(logs().empty());

  unlink(record_.c_str());
  // Moving back cuts the list after Open, so two states remain, and Open now has a real time in
  // place of "(skipped)". No Permissions row matches this move, so the scripts get an empty text
  // and no mail is recorded.
  r = promote("Open");
  ASSERT_EQ(r.status, 0) << r.err;
  i = info12();
  EXPECT_TRUE(has(i, "NUM_STATES\t2\n")) << i;
  EXPECT_FALSE(has(i, "STATE\t\tReview")) << i;
  EXPECT_TRUE(std::regex_search(i, std::regex("STATE\t\tOpen\t\t[0-9/]+,[0-9:]+ " + user_))) << i;
  rec = read_file(record_);
  EXPECT_TRUE(std::regex_match(rec, std::regex("PROMOTE_BEFORE\\|[^|]+\\|\nPROMOTE_AFTER\\|[^|]+\\|\n"))) << rec;

  // Everything from the first state line to the end of the file is kept for comparison. Promoting
  // to the current state still stores a version, 1.6 after 1.4 and 1.5, and adds a history line,
  // but must leave the approval times alone.
  const std::string approvals = i.substr(i.find("STATE\t\t"));
  r = promote("Open");
  ASSERT_EQ(r.status, 0) << r.err;
  i = info12();
  EXPECT_TRUE(has(i, "LATEST_VERSION\t1.6\n")) << i;
  EXPECT_EQ(i.substr(i.find("STATE\t\t")), approvals);
  EXPECT_TRUE(has(history(), "STATE_CHANGE\t" + user_ + "\t1.6\tOpen\n#===\n")) << history();
}

// Promotion refusals: a wrong letter case and a forbidden move before any
// reservation; a failing before-script after it.
TEST_F(QuarnIssue, PromoteRefusals)
{
  // The row reserves the move from New to Review for another user, which makes the correctly
  // spelled promotion below fail on permission and not on the name.
  write_file(issues_ + "/Tables/Permissions", "New\tReview\tsomebody_else\n");
  const std::string before = info12();
  RunResult r = promote("review");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "Invalid state - 'review'\n")) << r.err;
  r = promote("Review");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "Sorry, you are not permitted to promote Issue I...-.12\nto the 'Review' state.\n")) << r.err;
  r = quarn({"-c", "promote_issue", "-f", "12"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "Please specify a state to promote to.\n")) << r.err;
  EXPECT_EQ(info12(), before);
  EXPECT_TRUE(logs().empty());

  write_file(issues_ + "/Tables/Actions", "MODIFY.APPLY\t" + script("fail.sh", "exit 4\n") + "\t\n");
  r = promote("Open");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "Error returned by MODIFY.BEFORE.\n")) << r.err;
  EXPECT_TRUE(has(r.err, "An error occurred during this operation.  Log info is in the file:\n\t")) << r.err;
  EXPECT_EQ(info12(), before);
  EXPECT_TRUE(reservable());

  // A Permissions cell of 2,000 characters reaches the scripts whole.
  recording_scripts();
  std::string many;
  // Each name carries the length reached so far, user0, user7, user14 and so on, so a lost or
  // repeated stretch would show. The list ends in ", ", which the scripts do not receive; the
  // comparison therefore leaves out the last two characters.
  while (many.size() < 2000)
    many += "user" + std::to_string(many.size()) + ", ";
  write_file(issues_ + "/Tables/Permissions", "New\tOpen\t*\t" + many + "\n");
  r = promote("Open");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(read_file(record_), "|" + many.substr(0, many.size() - 2) + "\n"));
}

// New-issue and pop-up requests: refused without an Issues GUI, delivered to
// the user's Issues GUI subscribed to the group.
TEST_F(QuarnIssue, GuiRequests)
{
  struct row_t {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Status 3 means that the request was well formed but no Issues program of this user is running;
  // malformed numbers and unknown groups get 1. The part after the colon is appended to the issues
  // group name, so "12:Nope" is looked up as ++ISSUES++.Nope.
  const row_t refusals[] = {
      {{"new_issue"}, 3, "Request denied.\nYou are not running the issues program on this machine.\n"},
      {{"popup_issue", "12"}, 3, "Request denied.\nYou are not running the issues program on this machine.\n"},
      {{"popup_issue"}, 1, "No issue number specified.\n"},
      {{"popup_issue", "abc"}, 1, "Invalid issue number specified.\n"},
      {{"popup_issue", "123456789"}, 1, "Invalid issue number specified.\n"},
      {{"popup_issue", "12:Nope"}, 1, "Invalid issue group - ++ISSUES++.Nope\n"},
      {{"new_issue", "Nope"}, 1, "Requested issue group does not exist!\n"},
  };
  for (const row_t &row : refusals) {
    SCOPED_TRACE(row.args[0] + (row.args.size() > 1 ? " " + row.args[1] : ""));
    RunResult r = quarn(row.args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.err, row.err);
  }

  // The test process plays the user's Issues GUI subscribed to Ops.
  setenv("USER", user_.c_str(), 1);
  ASSERT_EQ(join_server(rig_, "Issues"), "");
  char **groups = nullptr;
  int num = 0;
  ASSERT_EQ(qn_read_groups(&groups, &num), 0);
  int index = -1;
  for (int i = 0; i < num; i++)
    if (std::string(groups[i]) == "++ISSUES++.Ops")
      index = i;
  qn_free_string_array(groups);
  ASSERT_EQ(qn_subscribe(index), 0);

  RunResult r = quarn({"popup_issue", "1234:Ops"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The notice on the kid connection is a single byte, 'D' for a pop-up and 'C' for a new issue.
  // It does not carry the number, so the program asks for it on the server connection and gets the
  // issue's file name.
  EXPECT_EQ(notice_byte(server_kid_socket()), 'D');
  ASSERT_EQ(send_request(server_socket(), request_t{GIMME_ISSUE_NUM, 0, 0, 0}), 0);
  char *name = nullptr;
  ASSERT_EQ(qn_recv_string(server_socket(), &name), 0);
  EXPECT_STREQ(name, "I..1-234");
  free(name);

  r = quarn({"new_issue", "Ops"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(notice_byte(server_kid_socket()), 'C');

  // Without a group the request goes to ++ISSUES++, to which this program is not subscribed, hence
  // 5 and not the earlier 3. Issue 999 is asked for in the subscribed group but was not seeded
  // there, which gives 4.
  r = quarn({"popup_issue", "12"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "Request denied.\nYou are not subscribed to the proper issues group on this machine.\n");
  r = quarn({"popup_issue", "999:Ops"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "Request denied - Invalid issue number specified.\n");
  leave_server();
}
