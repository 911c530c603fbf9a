// Branching, terminating, bumping and promoting from the shell, against the
// real servers and daemons on an SCCS store; prs and the group's Info and
// History files are the evidence.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "group_session.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "server_rig.h"
#include "summary_netform.h"

using namespace qntest;

namespace {

// Drives the branch, terminate, bump and promote commands as child processes against running
// servers, and judges them by their output, by the SCCS store and by the group's files. The
// fixture sets up the groups and starts the servers, and its helpers make versions, read Info and
// History and install action scripts. `Session` is a second client in the test process that holds
// a reservation or the introduction baton while a command runs. Several tests end by checking that
// the server never saw a client leave with items still reserved.
std::string me()
{
  struct passwd *pw = getpwuid(getuid());
  return pw != nullptr ? pw->pw_name : "";
}

bool has(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

bool starts(const std::string &text, const std::string &head)
{
  // Searching backwards from position 0 can match at the very start alone, so the rest of the text
  // is not scanned.
  return text.rfind(head, 0) == 0;
}

// The Info text of a plain item: no branches, no states, not checked out. Both times are 100
// seconds in the past.
std::string info_text(const std::string &version)
{
  long now = static_cast<long>(time(nullptr)) - 100;
  return "LATEST_VERSION\t" + version + "\nLAST_MODIFIED\t" + std::to_string(now) + "\tx\nTIME_CHECKED_IN\t" +
         std::to_string(now) + "\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\n"
         "CHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t0\nEXPAND_KEYWORDS\t1\n";
}

// A connection of the test process's own to the rig's server, subscribed
// to one group, for holding reservations and batons while quarn runs.
class Session : public GroupSession {
 public:
  Session(ServerRig &rig, const std::string &group) : GroupSession(rig, group) {}
  ~Session() { qn_free_summary_item(attr(), proposal_); }

  // Reserves the items: the server's answer.
  int reserve(const std::vector<std::string> &names)
  {
    file_summary_t **all = items();
    if (names.empty() || all == nullptr)
      return -99;
    // The pointers are borrowed from the session's item list and must not be freed here. The
    // request takes them as a null-terminated array.
    std::vector<file_summary_t *> held;
    for (const std::string &n : names) {
      int at = qn_summary_index(all, n.c_str());
      if (at < 0)
        return -99;
      held.push_back(all[at]);
    }
    held.push_back(nullptr);
    // A start value other than 0, so that an answer which was never filled in cannot pass as
    // success.
    int result = -9;
    return qn_mod_request(held.data(), attr(), num(), &result) != 0 ? -100 : result;
  }
  int release() { return qn_release_lock(); }
  // Changes the item through a reservation of this connection.
  bool change(const std::string &name, const std::function<void(file_summary_t *)> &fn)
  {
    file_summary_t *i = item(name);
    if (i == nullptr)
      return false;
    file_summary_t *one[2] = {i, nullptr};
    int result = -9;
    if (qn_mod_request(one, attr(), num(), &result) != 0 || result != 0)
      return false;
    fn(i);
    char *reason[] = {const_cast<char *>("EDIT-PROPS\tjane\t1.1\tA"), nullptr};
    return qn_mod_update(i, attr(), num(), reason, nullptr) == 0 && qn_mod_complete() == 0;
  }
  // Takes the group's introduction baton with one proposed item; the
  // introduction is completed (the item made) or abandoned by end_intro.
  int start_intro(const std::string &name)
  {
    make_new_item(&proposal_, attr(), num());
    // The new item owns its strings, so each is freed before its replacement. The sort key is made
    // anew to match the new name.
    free(proposal_->filename);
    proposal_->filename = strdup(name.c_str());
    free(proposal_->sortname);
    proposal_->sortname = sortname(name.c_str());
    file_summary_t *one[2] = {proposal_, nullptr};
    int result = -9;
    return qn_intro_request(one, attr(), num(), &result) != 0 ? -100 : result;
  }
  // With `keep` false the completion carries an empty list, which gives the baton back without
  // making an item. The proposal is released in both cases.
  int end_intro(bool keep)
  {
    file_summary_t *one[2] = {keep ? proposal_ : nullptr, nullptr};
    char *reason[] = {const_cast<char *>("INTRODUCE\tjane\t1.1\tA"), nullptr};
    char *none[] = {nullptr};
    int r = qn_intro_complete(one, attr(), num(), reason, none);
    qn_free_summary_item(attr(), proposal_);
    proposal_ = nullptr;
    return r;
  }

 private:
  // Owned by the session from `start_intro` until `end_intro`, or until the destructor if the
  // introduction was never ended; null at other times.
  file_summary_t *proposal_ = nullptr;
};

// Gives every test a fresh universe with a file group G, its threads group and an issues group,
// with the servers already running.
class QuarnBranchPromote : public ::testing::Test {
 protected:
  void SetUp() override
  {
    d_ = rig_.universe + "/DOMAIN_01/";
    g_ = d_ + "G";
    // Four states in this order. New files start in A, and the promotion tests rely on B, C and D
    // following it.
    write_file(g_ + "/Tables/Attributes", "STATE\tState\tA,B,C,D\nTEXT_FIELD\tOwner\t40\n");
    rig_.group("G");
    rig_.group("G##Threads");
    rig_.group("++ISSUES++");
    for (const std::string &g : {g_, d_ + "G##Threads"})
      for (const char *area : {"/Archive/SCCS", "/Archive/BINARY"})
        make_dirs(g + area);
    // Issue 12, the item the issues-group test names.
    write_file(d_ + "++ISSUES++/Info/I...-.12", info_text("1.1"));
    // A thread with an archive of its own.
    const std::string t = d_ + "G##Threads/Archive/SCCS";
    write_file(t + "/T.src", "thread text\n");
    // `sccs admin -i` builds the s-file from the text with a first delta 1.1. The source is
    // removed afterwards so that just the archive remains.
    RunResult admin = run({"sccs", "admin", "-i" + t + "/T.src", t + "/s.T"}, Env());
    ASSERT_EQ(admin.status, 0) << admin.err;
    unlink((t + "/T.src").c_str());
    write_file(d_ + "G##Threads/Info/T", info_text("1.1"));

    rig_.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_TRUE(rig_.start_lm()) << rig_.lm().err();
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    // `env_` is a copy taken after the variable above was set and the servers were started; later
    // changes to `rig_.env` would not reach the commands.
    env_ = rig_.env;
    work_ = rig_.u.root() + "/work";
    make_dirs(work_);
  }

  // Commands run inside `work_`, so a bare name such as a.c refers to the work file there.
  RunResult quarn(const std::vector<std::string> &args, const std::string &in = "")
  {
    std::vector<std::string> argv{bin("quarn")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, env_, 60000, in, work_);
  }
  // A failed assertion ends this helper and not the test that called it; the test goes on with its
  // next line.
  void ok(const std::vector<std::string> &args)
  {
    RunResult r = quarn(args);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // a.c with versions 1.1 to 1.<last>, each revision's text "v<n>".
  void make_file(int last, const std::string &name = "a.c")
  {
    write_file(work_ + "/" + name, "v1\n", 0644);
    ok({"-c", "intro", "-f", name, "-g", "G"});
    for (int n = 2; n <= last; n++) {
      // The check-out with `-o` replaces the work file, so the new text has to be written after it
      // and before the check-in.
      ok({"-c", "co", "-f", name, "-g", "G", "-t", "edit", "-o"});
      write_file(work_ + "/" + name, "v" + std::to_string(n) + "\n");
      ok({"-c", "ci", "-f", name, "-g", "G", "-t", "edit"});
    }
  }
  // One more delta on the branch whose latest version is given.
  void branch_delta(const std::string &latest, const std::string &text)
  {
    ok({"-c", "co", "-f", "a.c", "-g", "G", "-t", "edit", "-o", "-v", latest});
    write_file(work_ + "/a.c", text);
    ok({"-c", "ci", "-f", "a.c", "-g", "G", "-t", "edit", "-v", latest});
  }

  std::string info(const std::string &name, const std::string &group = "G")
  {
    return read_file(d_ + group + "/Info/" + name);
  }
  // The History file without the time the server adds to each action line.
  std::string history(const std::string &name, const std::string &group = "G")
  {
    static const std::regex stamp("\t[0-9]{4}/[0-9]{2}/[0-9]{2},[0-9]{2}:[0-9]{2}:[0-9]{2}\n");
    return std::regex_replace(read_file(d_ + group + "/History/" + name), stamp, "\n");
  }
  // The keys of every delta of a.c, newest first.
  std::string prs(const std::string &keys)
  {
    RunResult r = run({"sccs", "prs", "-e", "-d" + keys, g_ + "/Archive/SCCS/s.a.c"}, Env());
    return r.out + r.err;
  }
  // A flag of the s-file of a.c.
  std::string sfile_flag(const std::string &key)
  {
    RunResult r = run({"sccs", "prs", "-d" + key, g_ + "/Archive/SCCS/s.a.c"}, Env());
    return r.out + r.err;
  }
  // The mode 0755 makes the file executable, which the action table needs to start it.
  std::string script(const std::string &name, const std::string &body)
  {
    const std::string path = rig_.u.root() + "/" + name;
    write_file(path, "#!/bin/sh\n" + body, 0755);
    return path;
  }
  // A line names an action, then its before-script and its after-script, parted by tabs; either
  // may be left blank. The text replaces the table, so an empty one switches the scripts off
  // again.
  void actions(const std::string &text, const std::string &group = "G")
  {
    write_file(d_ + group + "/Tables/Actions", text);
  }
  // A script that records its action and arguments, then exits with the
  // status in the file `status` when there is one.
  std::string recorder(const std::string &log)
  {
    return script("rec.sh", "printf '%s|' \"$QUARN_ACTION\" \"$@\" >> " + log + "; echo >> " + log + "\n" +
                                "[ -e " + rig_.u.root() + "/status ] && exit $(cat " + rig_.u.root() +
                                "/status)\nexit 0\n");
  }
  // Whether the server saw a client leave with items reserved.
  bool reservations_dropped()
  {
    return has(rig_.server().err(), "exited while actively");
  }

  ServerRig rig_;
  Env env_;
  std::string d_, g_;
  std::string work_;
};

} // namespace

TEST_F(QuarnBranchPromote, Branch)
{
  const std::string user = me();
  make_file(3);
  const std::string log = rig_.u.root() + "/scripts.log";
  actions("BRANCH.APPLY\t" + recorder(log) + "\t" + recorder(log) + "\n");

  RunResult r = quarn({"-c", "branch", "-f", "a.c", "-g", "G", "-t", "b1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1.3.1.1\n");
  EXPECT_EQ(read_file(log), "BRANCH_BEFORE|a.c|1.3|\nBRANCH_AFTER|a.c@1.3.1|1.3.1.1|\n");
  EXPECT_EQ(sfile_flag(":BF:"), "yes\n");
  EXPECT_TRUE(starts(prs(":I:"), "1.3.1.1\n1.3\n")) << prs(":I:");

  std::string i = info("a.c@1.3.1");
  EXPECT_TRUE(has(i, "LATEST_VERSION\t1.3.1.1\n")) << i;
  EXPECT_TRUE(has(i, "IS_A_BRANCH\t1\n")) << i;
  // The branch starts with a single state, the first one of the group, set to its own first
  // version.
  EXPECT_TRUE(has(i, "NUM_STATES\t1\n")) << i;
  EXPECT_TRUE(has(i, "STATE\t\tA\t\t1.3.1.1\n")) << i;
  EXPECT_TRUE(has(i, "EXPAND_KEYWORDS\t1\n")) << i;
  EXPECT_TRUE(starts(history("a.c@1.3.1"), "INTRODUCE\t" + user +
                                               "\t1.3.1.1\tA\n##TITLE:  b1\n##NOTES: Created branch 1.3.1 from 1.3\n"))
      << history("a.c@1.3.1");
  i = info("a.c");
  EXPECT_TRUE(has(i, "NUM_BRANCHES\t1\n")) << i;
  EXPECT_TRUE(has(i, "LATEST_VERSION\t1.3\n")) << i;
  EXPECT_TRUE(
      has(history("a.c"), "BRANCH\t" + user + "\t1.3\tA\n##TITLE:  b1\n##NOTES: Created branch 1.3.1.1 from 1.3\n"))
      << history("a.c");

  RunResult got = quarn({"-c", "get", "-f", "a.c", "-v", "1.3.1.1", "-g", "G", "-z"});
  ASSERT_EQ(got.status, 0) << got.err;
  // The first branch version carries the text of the version it came from, here that of 1.3.
  EXPECT_EQ(got.out, "v3\n");

  // A branch of the branch: the store's next branch, 1.3.1.1 recorded as
  // its trunk version and counted on the branch item.
  RunResult again = quarn({"-c", "branch", "-f", "a.c", "-g", "G", "-t", "b2", "-v", "1.3.1.1", "-k"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "1.3.2.1\n");
  EXPECT_TRUE(has(info("a.c@1.3.2"), "EXPAND_KEYWORDS\t0\n")) << info("a.c@1.3.2");
  EXPECT_TRUE(has(history("a.c@1.3.2"), "##NOTES: Created branch 1.3.2 from 1.3.1.1\n")) << history("a.c@1.3.2");
  EXPECT_TRUE(has(info("a.c@1.3.1"), "NUM_BRANCHES\t1\n")) << info("a.c@1.3.1");
  EXPECT_TRUE(has(history("a.c@1.3.1"), "BRANCH\t" + user + "\t1.3.1.1\tA\n##TITLE:  b2\n")) << history("a.c@1.3.1");
  EXPECT_TRUE(has(info("a.c"), "NUM_BRANCHES\t1\n"));

  // An earlier trunk version.
  actions("");
  RunResult old = quarn({"-c", "branch", "-f", "a.c", "-g", "G", "-t", "b3", "-v", "1.1"});
  ASSERT_EQ(old.status, 0) << old.err;
  EXPECT_EQ(old.out, "1.1.1.1\n");
  RunResult old_get = quarn({"-c", "get", "-f", "a.c", "-v", "1.1.1.1", "-g", "G", "-z"});
  EXPECT_EQ(old_get.out, "v1\n");
  // A branch from 1.1 counts on the trunk item as well, and its record names 1.1 and not the
  // latest 1.3.
  EXPECT_TRUE(has(info("a.c"), "NUM_BRANCHES\t2\n"));
  EXPECT_TRUE(
      has(history("a.c"), "BRANCH\t" + user + "\t1.1\tA\n##TITLE:  b3\n##NOTES: Created branch 1.1.1.1 from 1.1\n"))
      << history("a.c");
}

TEST_F(QuarnBranchPromote, BranchRefusals)
{
  make_file(3);
  RunResult notitle = quarn({"-c", "branch", "-f", "a.c", "-g", "G"});
  EXPECT_EQ(notitle.status, 1);
  EXPECT_TRUE(starts(notitle.err, "A title must be specified!\n")) << notitle.err;
  EXPECT_EQ(notitle.out, "");

  {
    // The inner block ends this session, and with it the connection, before the later cases run.
    Session other(rig_, "G");
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(other.reserve({"a.c"}), 0);
    RunResult locked = quarn({"-c", "branch", "-f", "a.c", "-g", "G", "-t", "b"});
    EXPECT_EQ(locked.status, 1);
    EXPECT_EQ(locked.out, "");
    EXPECT_TRUE(starts(locked.err, "branch_it():  The file is locked by the server.\n"
                                   "The file specified is locked by the server.\n Please try again.\n"))
        << locked.err;
    ASSERT_EQ(other.release(), 0);
  }
  // A refused branch must leave no delta behind, so the store still lists just the trunk.
  EXPECT_EQ(prs(":I:"), "1.3\n1.2\n1.1\n");

  // A cancelling before-script: nothing in the store, the trunk free.
  actions("BRANCH.APPLY\t" + script("stop.sh", "exit 6\n") + "\t\n");
  RunResult stopped = quarn({"-c", "branch", "-f", "a.c", "-g", "G", "-t", "b"});
  // The exit status of the cancelling script becomes the status of the command.
  EXPECT_EQ(stopped.status, 6);
  EXPECT_EQ(stopped.out, "");
  EXPECT_EQ(prs(":I:"), "1.3\n1.2\n1.1\n");
  EXPECT_TRUE(has(info("a.c"), "NUM_BRANCHES\t0\n"));
  // A check-out needs the reservation of a.c, so its success shows that the cancelled branch gave
  // it back.
  ok({"-c", "co", "-f", "a.c", "-g", "G", "-t", "t"});
  EXPECT_FALSE(reservations_dropped());
}

// The server refuses the branch item after the store made the branch: the
// trunk is not counted, the reservation is given back, no version is
// printed and the orphan delta is named.
TEST_F(QuarnBranchPromote, RefusedBranchItemLeavesTheTrunkAlone)
{
  make_file(3);
  struct Row {
    const char *name;
    bool hold_baton;
    std::string reason;
    std::string delta;
  };
  const Row rows[] = {
      {"another introduction", true, "Server currently processing another Introduction.\nPlease try again.\n",
       "1.3.1.1"},
      {"name taken", false, "Ooops!  Some have already been intro'd.\n", "1.3.2.1"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Session other(rig_, "G");
    ASSERT_TRUE(other.ok());
    // The stale item holds the name the next branch gets.
    ASSERT_EQ(other.start_intro(row.hold_baton ? "held.c" : "a.c@1.3.2"), QN_INTRO_ACCEPTED);
    if (!row.hold_baton) {
      ASSERT_EQ(other.end_intro(true), 0);
    }
    const std::string before = read_file(d_ + "G/History/a.c");
    RunResult r = quarn({"-c", "branch", "-f", "a.c", "-g", "G", "-t", "b"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(has(r.err, row.reason)) << r.err;
    EXPECT_TRUE(
        has(r.err, "The new delta " + row.delta + " stays in the version store of a.c without a branch item.\n"))
        << r.err;
    if (row.hold_baton) {
      ASSERT_EQ(other.end_intro(false), 0);
    }
    // The store keeps the new delta although the branch item was refused; the message above names
    // it for the user.
    EXPECT_TRUE(starts(prs(":I:"), row.delta + "\n")) << prs(":I:");
    EXPECT_TRUE(has(info("a.c"), "NUM_BRANCHES\t0\n")) << info("a.c");
    EXPECT_EQ(read_file(d_ + "G/History/a.c"), before);
    EXPECT_FALSE(file_exists(d_ + "G/Info/a.c@1.3.1"));
    // Given back, not dropped with the connection.
    EXPECT_EQ(other.reserve({"a.c"}), 0);
    ASSERT_EQ(other.release(), 0);
  }
  EXPECT_FALSE(reservations_dropped());
}

TEST_F(QuarnBranchPromote, Terminate)
{
  const std::string user = me();
  make_file(3);
  RunResult b = quarn({"-c", "branch", "-f", "a.c", "-g", "G", "-t", "b1"});
  ASSERT_EQ(b.status, 0) << b.err;
  branch_delta("1.3.1.1", "on the branch\n");
  // The check-out and check-in of the branch made its own next delta.
  EXPECT_TRUE(has(info("a.c@1.3.1"), "LATEST_VERSION\t1.3.1.2\n")) << info("a.c@1.3.1");
  EXPECT_TRUE(starts(prs(":I:"), "1.3.1.2\n1.3.1.1\n1.3\n")) << prs(":I:");
  EXPECT_TRUE(has(info("a.c"), "LATEST_VERSION\t1.3\n")) << info("a.c");

  RunResult nover = quarn({"-c", "terminate", "-f", "a.c", "-g", "G"});
  EXPECT_EQ(nover.status, 1);
  EXPECT_TRUE(starts(nover.err, "Please specify a version for branch termination operation.\n")) << nover.err;

  struct Row {
    std::string version;
    std::string err;
  };
  // These refusals are reported on standard error while the command still ends with 0, so the
  // message is the evidence here and not the status.
  const auto refused = [&](const Row &row) {
    SCOPED_TRACE(row.version);
    RunResult r = quarn({"-c", "terminate", "-f", "a.c", "-g", "G", "-v", row.version});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, row.err);
  };
  refused({"1.3.1.1",
           "Branch termination failure for [a.c@1.3.1][1.3.1.2]; Specified version [1.3.1.1] is not the latest\n"});
  refused({"1.3", "Branch termination failure for [a.c][1.3]; File is NOT a branch\n"});
  ok({"-c", "branch", "-f", "a.c", "-g", "G", "-t", "child", "-v", "1.3.1.2"});
  refused({"1.3.1.2", "Branch termination failure for [a.c@1.3.1][1.3.1.2]; One or more child branches exist\n"});
  // The child branch still exists at this point, yet the answer names the check-out: that
  // condition is tested before the one about child branches.
  ok({"-c", "co", "-f", "a.c", "-g", "G", "-t", "t", "-o", "-v", "1.3.1.2"});
  refused({"1.3.1.2",
           "Branch termination failure for [a.c@1.3.1][1.3.1.2]; Branch is currently checked out for edit\n"});
  ok({"-c", "un_co", "-f", "a.c", "-g", "G", "-v", "1.3.1.2"});

  const std::string log = rig_.u.root() + "/scripts.log";
  actions("TERMINATE\t" + recorder(log) + "\t" + recorder(log) + "\n");
  // The child branch: its ancestor is the branch item it came from.
  RunResult tc = quarn({"-c", "terminate", "-f", "a.c", "-g", "G", "-v", "1.3.2.1"});
  ASSERT_EQ(tc.status, 0) << tc.err;
  EXPECT_EQ(tc.err, "");
  EXPECT_TRUE(has(info("a.c@1.3.1"), "NUM_BRANCHES\t0\n")) << info("a.c@1.3.1");
  EXPECT_TRUE(has(history("a.c@1.3.1"), "TERMINATE_BRANCH\t" + user +
                                            "\t1.3.1.2\tA\n##TITLE:  Terminated branch\n"
                                            "##NOTES: Terminated branch 1.3.2\n"))
      << history("a.c@1.3.1");

  RunResult t = quarn({"-c", "terminate", "-f", "a.c", "-g", "G", "-v", "1.3.1.2"});
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(t.err, "");
  // The scripts get the trunk's file name with the branch version, not the name of the branch
  // item.
  EXPECT_EQ(read_file(log), "TERMINATE_BEFORE|a.c|1.3.2.1|\nTERMINATE_AFTER|a.c|1.3.2.1|\n"
                            "TERMINATE_BEFORE|a.c|1.3.1.2|\nTERMINATE_AFTER|a.c|1.3.1.2|\n");
  std::string i = info("a.c");
  EXPECT_TRUE(has(i, "NUM_BRANCHES\t0\n")) << i;
  EXPECT_TRUE(has(history("a.c"), "TERMINATE_BRANCH\t" + user +
                                      "\t1.3\tA\n##TITLE:  Terminated branch\n##NOTES: Terminated branch 1.3.1\n"))
      << history("a.c");
  {
    Session s(rig_, "G");
    ASSERT_TRUE(s.ok());
    // The server still lists the item and marks it terminated, even though its Info file has left
    // the group.
    file_summary_t *gone = s.item("a.c@1.3.1");
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(gone->is_terminated);
  }
  // The server takes a terminated item's files into the Delete area, its
  // History ending with the termination's entry.
  EXPECT_FALSE(file_exists(d_ + "G/Info/a.c@1.3.1"));
  // The moved file has a further suffix behind the item's name, so it is looked up by its
  // beginning.
  std::vector<std::string> moved;
  for (const auto &e : std::filesystem::directory_iterator(d_ + "G/Archive/Delete/History"))
    if (e.path().filename().string().rfind("a.c@1.3.1.", 0) == 0)
      moved.push_back(e.path().filename().string());
  ASSERT_EQ(moved.size(), 1u);
  // `history` builds a path below the group's History directory, so the name climbs out of it to
  // reach the Delete area.
  const std::string gone_history = history("../Archive/Delete/History/" + moved[0]);
  const std::string last = "TERMINATE_BRANCH\t" + user + "\t1.3.1.2\tA\n##TITLE:  Terminated branch\n"
                           "##NOTES: Terminated branch 1.3.1\n\n";
  // The sizes are compared first because the unsigned subtraction would wrap round for a shorter
  // text. The strict comparison also demands that earlier entries precede the last one.
  EXPECT_TRUE(gone_history.size() > last.size() && gone_history.substr(gone_history.size() - last.size()) == last)
      << gone_history;

  RunResult twice = quarn({"-c", "terminate", "-f", "a.c", "-g", "G", "-v", "1.3.1.2"});
  EXPECT_EQ(twice.status, 0);
  EXPECT_EQ(twice.err, "Branch termination failure for [a.c@1.3.1][1.3.1.2]; Branch has already been terminated\n");
  EXPECT_FALSE(reservations_dropped());
}

TEST_F(QuarnBranchPromote, TerminateCancelledByScript)
{
  make_file(3);
  ok({"-c", "branch", "-f", "a.c", "-g", "G", "-t", "b1"});
  actions("TERMINATE\t" + script("no.sh", "exit 1\n") + "\t\n");
  const std::string trunk = info("a.c"), branch = info("a.c@1.3.1");
  RunResult r = quarn({"-c", "terminate", "-f", "a.c", "-g", "G", "-v", "1.3.1.1"});
  // Unlike a cancelled branch, a cancelled termination ends with 0 and gives the script's status
  // in its message.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Branch termination operation for [a.c@1.3.1][1.3.1.1] cancelled by 'before' script; [1]\n");
  EXPECT_EQ(info("a.c"), trunk);
  EXPECT_EQ(info("a.c@1.3.1"), branch);
  Session other(rig_, "G");
  ASSERT_TRUE(other.ok());
  // Termination changes the branch and its trunk; both must be free again after the cancellation.
  EXPECT_EQ(other.reserve({"a.c", "a.c@1.3.1"}), 0);
  EXPECT_FALSE(reservations_dropped());
}

// A branch History that does not tell the trunk version ends terminate
// before anything is reserved.
TEST_F(QuarnBranchPromote, TerminateWithBrokenHistory)
{
  make_file(2);
  ok({"-c", "branch", "-f", "a.c", "-g", "G", "-t", "b1"});
  const std::string path = d_ + "G/History/a.c@1.2.1";
  const std::string good = read_file(path);
  ASSERT_TRUE(starts(history("a.c@1.2.1"), "INTRODUCE\t")) << good;
  // The first line of the real file, with the server's time, so the rows below differ from a good
  // History just in what follows it.
  const std::string intro = good.substr(0, good.find('\n') + 1);
  struct Row {
    const char *name;
    std::string text; // none: the file is removed
    int status;
    std::string err;
  };
  // Each row breaks a later step of finding the trunk version: opening the file, finding the
  // INTRODUCE entry, reaching the notes, finding "from", and reading the version behind it. The
  // statuses from 255 down to 252 tell the steps apart, with 255 shared by the first two.
  const Row rows[] = {
      {"no History", "", 255, "BRANCHED_FROM: Unable to open '" + path + "'\n"},
      {"no INTRODUCE", "CHECK-IN\tjane\t1.2.1.1\tA\n##TITLE:  t\n##NOTES: from 1.2\n", 255,
       "BRANCHED_FROM:  Branch not found in file.\n"},
      {"no notes line", intro + "##TITLE:  b1\n\n", 254, "BRANCHED_FROM:  Invalid format.\n"},
      {"notes without from", intro + "##TITLE:  b1\n##NOTES: Created branch 1.2.1\n", 253,
       "BRANCHED_FROM: Bad trunk format.\n"},
      {"bad trunk version", intro + "##TITLE:  b1\n##NOTES: Created branch 1.2.1 from 1.x;rm\n", 252,
       "BRANCHED_FROM: Bad rev format.\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    if (row.text.empty())
      unlink(path.c_str());
    else
      write_file(path, row.text);
    RunResult r = quarn({"-c", "terminate", "-f", "a.c", "-g", "G", "-v", "1.2.1.1"});
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.err, row.err);
  }
  EXPECT_FALSE(reservations_dropped());
  // A long title is read whole.
  write_file(path, intro + "##TITLE:  " + std::string(250, 't') + "\n##NOTES: Created branch 1.2.1 from 1.2\n");
  // With a complete History the same command succeeds, so the failures above left the branch and
  // its trunk usable.
  RunResult t = quarn({"-c", "terminate", "-f", "a.c", "-g", "G", "-v", "1.2.1.1"});
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.err, "");
  EXPECT_TRUE(has(info("a.c"), "NUM_BRANCHES\t0\n"));
}

TEST_F(QuarnBranchPromote, Bump)
{
  const std::string user = me();
  make_file(7);
  EXPECT_TRUE(has(info("a.c"), "STATE\t\tA\t\t1.7\n")) << info("a.c");
  struct Row {
    const char *version;
    std::string err;
  };
  // A new major number must be above the current one: 1 is not greater than the 1 of 1.7. Zero is
  // refused as an illegal version and never gets to that comparison.
  const Row refused[] = {
      {"1", "New major version (1) must be greater than latest version (1.7)\n"},
      {"x", "Illegal version specified - x\n"},
      {"0", "Illegal version specified - 0\n"},
  };
  for (const Row &row : refused) {
    SCOPED_TRACE(row.version);
    RunResult r = quarn({"-c", "bump", "-f", "a.c", "-g", "G", "-t", "r2", "-v", row.version});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(starts(r.err, row.err)) << r.err;
  }
  RunResult notitle = quarn({"-c", "bump", "-f", "a.c", "-g", "G", "-v", "2"});
  EXPECT_EQ(notitle.status, 1);
  EXPECT_TRUE(starts(notitle.err, "A title must be specified!\n")) << notitle.err;
  EXPECT_TRUE(starts(prs(":I:"), "1.7\n"));

  const std::string log = rig_.u.root() + "/scripts.log";
  const std::string rec =
      script("ci.sh", "printf '%s|' \"$QUARN_ACTION\" \"$QUARN_INCREMENT_RELEASE\" \"$@\" >> " + log + "; echo >> " +
                          log + "\n");
  actions("CHECKIN.APPLY\t" + rec + "\t" + rec + "\n");
  RunResult r = quarn({"-c", "bump", "-f", "a.c", "-g", "G", "-t", "r2", "-v", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A bump to 2 makes the delta 2.1. The state A moves along with it from 1.7.
  EXPECT_TRUE(starts(prs(":I:"), "2.1\n1.7\n")) << prs(":I:");
  std::string i = info("a.c");
  EXPECT_TRUE(has(i, "LATEST_VERSION\t2.1\n")) << i;
  EXPECT_TRUE(has(i, "STATE\t\tA\t\t2.1\n")) << i;
  EXPECT_TRUE(
      has(history("a.c"), "BUMP\t" + user + "\t2.1\tA\n##TITLE:  r2\n##NOTES: Bumped from version 1.7 to 2.1\n"))
      << history("a.c");
  // A bump runs the check-in scripts under its own action name, with the release increment set to
  // 1. The before-script still sees 1.7, and the after-script sees 2.1.
  EXPECT_EQ(read_file(log), "BUMP_BEFORE|1|a.c|1.7|./a.c|0|\nBUMP_AFTER|1|a.c|2.1|.|0|\n");
  RunResult got = quarn({"-c", "get", "-f", "a.c", "-g", "G", "-z"});
  // The bump changes the version and not the text, so 2.1 still reads v7.
  EXPECT_EQ(got.out, "v7\n");

  // Without -v the store takes the next release.
  actions("");
  // From 2.1 the next release is 3.1.
  ok({"-c", "bump", "-f", "a.c", "-g", "G", "-t", "r3"});
  EXPECT_TRUE(starts(prs(":I:"), "3.1\n2.1\n")) << prs(":I:");
  EXPECT_TRUE(has(info("a.c"), "LATEST_VERSION\t3.1\n"));

  ok({"-c", "branch", "-f", "a.c", "-g", "G", "-t", "b"});
  RunResult branch = quarn({"-c", "bump", "-f", "a.c", "-g", "G", "-t", "r", "-v", "3.1.1.1"});
  EXPECT_EQ(branch.status, 1);
  EXPECT_TRUE(starts(branch.err, "Sorry, you can't bump branch versions.\n")) << branch.err;
  ok({"-c", "co", "-f", "a.c", "-g", "G", "-t", "t"});
  RunResult out = quarn({"-c", "bump", "-f", "a.c", "-g", "G", "-t", "r", "-v", "4"});
  EXPECT_EQ(out.status, 1);
  EXPECT_TRUE(starts(out.err, "Sorry, this file is currently checked out.\n")) << out.err;
  // The newest delta is still the branch made just before, so neither refused bump reached the
  // store.
  EXPECT_TRUE(starts(prs(":I:"), "3.1.1.1\n3.1\n")) << prs(":I:");
}

// A thread bumps the same way, under its own access operation.
TEST_F(QuarnBranchPromote, BumpThread)
{
  // The table shuts everybody but "nobody" out of the named operation. Thread_bump stops the
  // command here; File_bump, written below, does not concern a thread and lets the same command
  // through.
  write_file(rig_.universe + "/Tables/Access_list", "Thread_bump\tnobody\n");
  RunResult refused = quarn({"-c", "bump", "-f", "T", "-g", "G##Threads", "-t", "r", "-v", "2"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(starts(refused.err, "Sorry, the configured Access_list does not allow you to perform\nthis "
                                  "operation.\n"))
      << refused.err;
  write_file(rig_.universe + "/Tables/Access_list", "File_bump\tnobody\n");
  RunResult r = quarn({"-c", "bump", "-f", "T", "-g", "G##Threads", "-t", "r", "-v", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult p = run({"sccs", "prs", "-e", "-d:I:", d_ + "G##Threads/Archive/SCCS/s.T"}, Env());
  EXPECT_TRUE(starts(p.out, "2.1\n1.1\n")) << p.out << p.err;
  EXPECT_TRUE(has(info("T", "G##Threads"), "LATEST_VERSION\t2.1\n")) << info("T", "G##Threads");
  // The Info file of T lists no state, and the record shows "Active" in that field.
  EXPECT_TRUE(has(history("T", "G##Threads"), "BUMP\t" + me() + "\t2.1\tActive\n##TITLE:  r\n"))
      << history("T", "G##Threads");
}

TEST_F(QuarnBranchPromote, Promote)
{
  const std::string user = me();
  make_file(4);
  {
    Session s(rig_, "G");
    ASSERT_TRUE(s.ok());
    // Sets the three states directly, with C at 1.2 behind B at 1.3, so the promotion below has
    // unequal versions to bring into line.
    ASSERT_TRUE(s.change("a.c", [](file_summary_t *i) {
      const char *v[] = {"1.1", "1.3", "1.2"};
      for (int k = 0; k < 3; k++) {
        free(i->blessed_version[k]);
        i->blessed_version[k] = strdup(v[k]);
      }
      i->num_states = 3;
    }));
  }
  const std::string states = "STATE\t\tA\t\t1.1\nSTATE\t\tB\t\t1.3\nSTATE\t\tC\t\t1.2\n";
  ASSERT_TRUE(has(info("a.c"), states)) << info("a.c");

  struct Row {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // State A cannot be the target of a promotion even though it exists. B already stands at 1.3, so
  // neither 1.3 nor the older 1.2 may go there. Version 1.9 lies beyond the latest, 1.4, and 1.0
  // is no valid version.
  const Row refused[] = {
      {{"-v", "1.4", "-s", "A"}, 1, "Invalid state - 'A' specified.\n"},
      {{"-v", "1.4", "-s", "Nope"}, 1, "Invalid state - 'Nope' specified.\n"},
      {{"-v", "1.4", "-s", std::string(300, 's')}, 1, "Invalid state - '" + std::string(300, 's') + "' specified.\n"},
      {{"-v", "1.9", "-s", "D"}, 1,
       "Version 1.9 doesn't yet exist.\nSorry, you cannot promote version 1.9 to state D.\n"},
      {{"-v", "1.0", "-s", "D"}, 1, "Version 1.0 is invalid.\nSorry, you cannot promote version 1.0 to state D.\n"},
      {{"-v", "1.3", "-s", "B"}, 1, "Sorry, you cannot promote version 1.3 to state B.\n"},
      {{"-v", "1.2", "-s", "B"}, 1, "Sorry, you cannot promote version 1.2 to state B.\n"},
      {{"-s", "D"}, 1, "Please specify a version to promote.\n"},
      {{"-v", "1.4"}, 1, "Please specify a state to promote to.\n"},
  };
  for (const Row &row : refused) {
    SCOPED_TRACE(row.err.substr(0, 40));
    std::vector<std::string> args{"-c", "promote", "-f", "a.c", "-g", "G"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    RunResult r = quarn(args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_TRUE(starts(r.err, row.err)) << r.err;
  }
  EXPECT_TRUE(has(info("a.c"), states)) << info("a.c");

  const std::string log = rig_.u.root() + "/scripts.log";
  actions("PROMOTE.APPLY\t" + recorder(log) + "\t" + recorder(log) + "\n");
  RunResult r = quarn({"-c", "promote", "-f", "a.c", "-g", "G", "-v", "1.4", "-s", "D"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(has(info("a.c"), "NUM_STATES\t4\n")) << info("a.c");
  // Promotion to D also raises the states passed on the way: B goes from 1.3 and C from 1.2 to
  // 1.4, and D is added as the fourth. The first state A keeps 1.1.
  EXPECT_TRUE(has(info("a.c"), "STATE\t\tA\t\t1.1\nSTATE\t\tB\t\t1.4\nSTATE\t\tC\t\t1.4\nSTATE\t\tD\t\t1.4\n"))
      << info("a.c");
  EXPECT_TRUE(has(history("a.c"),
                  "PROMOTE\t" + user + "\t1.4\tD\n##TITLE:  Promoted version 1.4 to D via command line\n\n"))
      << history("a.c");
  EXPECT_EQ(read_file(log), "PROMOTE_BEFORE|a.c|1.4|D|\nPROMOTE_AFTER|a.c|1.4|D|\n");
  // Promotion marks an existing version and adds no delta.
  EXPECT_TRUE(prs(":I:").rfind("1.4\n", 0) == 0);
  EXPECT_FALSE(reservations_dropped());
}

TEST_F(QuarnBranchPromote, PromoteScriptsAndPromoters)
{
  make_file(2);
  const std::string before = info("a.c");
  // A failing before-script with a notice: the notice is shown, and the
  // command ends with the script's status.
  actions("PROMOTE.APPLY\t" +
          script("notice.sh", "echo 'Not before the release meeting' > \"$QUARN_TMP/Quarn_notice.$QUARN_PID.3\"\n"
                              "exit 3\n") +
          "\t\n");
  RunResult r = quarn({"-c", "promote", "-f", "a.c", "-g", "G", "-v", "1.2", "-s", "C"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(has(r.out + r.err, "*** NOTICE ***\nNot before the release meeting\n")) << r.out << r.err;
  // A failing before-script must leave the Info file exactly as it was, in this case and in the
  // next one.
  EXPECT_EQ(info("a.c"), before);

  // Without a notice the command log stays for the user to read.
  actions("PROMOTE.APPLY\t" + script("fail.sh", "echo 'checks failed'\nexit 4\n") + "\t\n");
  RunResult f = quarn({"-c", "promote", "-f", "a.c", "-g", "G", "-v", "1.2", "-s", "C"});
  EXPECT_EQ(f.status, 4);
  std::smatch m;
  // The group in the pattern captures the path of the log, which is opened below to find the
  // output of the script.
  const std::regex see(
      "An error occurred during Promotion of: a\\.c\\.\nSee the file (.*) for additional details\\.\n");
  ASSERT_TRUE(std::regex_search(f.err, m, see)) << f.err;
  EXPECT_TRUE(has(read_file(m[1].str()), "checks failed")) << m[1].str();
  EXPECT_EQ(info("a.c"), before);

  // The reservation was completed both times.
  Session other(rig_, "G");
  ASSERT_TRUE(other.ok());
  // A promotion that stopped early must not keep a.c reserved.
  EXPECT_EQ(other.reserve({"a.c"}), 0);
  ASSERT_EQ(other.release(), 0);

  actions("");
  // The file holds one user name on a line, and a user who is not in it is refused.
  write_file(g_ + "/Tables/Promoters", "somebody_else\n");
  RunResult no = quarn({"-c", "promote", "-f", "a.c", "-g", "G", "-v", "1.2", "-s", "C"});
  EXPECT_EQ(no.status, 1);
  EXPECT_EQ(no.err, "Sorry, you are not allowed to perform promotions\n");
  write_file(g_ + "/Tables/Promoters", "somebody_else\n" + me() + "\n");
  ok({"-c", "promote", "-f", "a.c", "-g", "G", "-v", "1.2", "-s", "C"});
  // B had no version before; promoting straight from A to C fills it in with 1.2 as well.
  EXPECT_TRUE(has(info("a.c"), "STATE\t\tA\t\t1.2\nSTATE\t\tB\t\t1.2\nSTATE\t\tC\t\t1.2\n")) << info("a.c");
}

// Promotion of a branch version works on the branch item.
TEST_F(QuarnBranchPromote, PromoteBranchVersion)
{
  make_file(2);
  ok({"-c", "branch", "-f", "a.c", "-g", "G", "-t", "b"});
  ok({"-c", "promote", "-f", "a.c", "-g", "G", "-v", "1.2.1.1", "-s", "B"});
  EXPECT_TRUE(has(info("a.c@1.2.1"), "STATE\t\tA\t\t1.2.1.1\nSTATE\t\tB\t\t1.2.1.1\n")) << info("a.c@1.2.1");
  // The trunk still has its one state, so nothing of the promotion spilled over from the branch.
  EXPECT_TRUE(has(info("a.c"), "NUM_STATES\t1\n")) << info("a.c");
}

// Issues groups take neither a bump nor a promotion.
TEST_F(QuarnBranchPromote, IssuesGroup)
{
  RunResult bump = quarn({"-c", "bump", "-f", "12", "-g", "++ISSUES++", "-t", "t"});
  EXPECT_EQ(bump.status, 1);
  // The two streams are joined, so the check does not depend on which of them carries the message.
  EXPECT_TRUE(has(bump.out + bump.err, "Sorry, you can't bump files in the ++ISSUES++ group.\n"))
      << bump.out << bump.err;
  RunResult promote = quarn({"-c", "promote", "-f", "12", "-g", "++ISSUES++", "-v", "1.1", "-s", "B"});
  EXPECT_EQ(promote.status, 1);
  EXPECT_TRUE(starts(promote.err, "Invalid group specified.  Only file groups are allowed.\n")) << promote.err;
}

// Malformed versions are refused before anything is fetched or reserved.
TEST_F(QuarnBranchPromote, MalformedVersions)
{
  make_file(2);
  ok({"-c", "branch", "-f", "a.c", "-g", "G", "-t", "b"});
  const std::string trunk = info("a.c"), history_before = read_file(d_ + "G/History/a.c");
  const std::string long_version = "1.2.1." + std::string(24, '1');
  // One version has five numbers, one has a number of 24 digits, one an empty number and one a
  // foreign character.
  const std::vector<std::string> versions{"1.2.1.1.1", long_version, "1..2", "1.2;x"};
  for (const std::string &version : versions) {
    for (const char *cmd : {"branch", "terminate", "bump", "promote"}) {
      SCOPED_TRACE(std::string(cmd) + " " + version);
      // The same line serves all four commands. It supplies both a title and a state, so the
      // version is the one thing left to object to.
      RunResult r = quarn({"-c", cmd, "-f", "a.c", "-g", "G", "-t", "t", "-s", "B", "-v", version});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(starts(r.err, "Illegal version specified - " + version + "\n")) << r.err;
    }
  }
  EXPECT_EQ(info("a.c"), trunk);
  EXPECT_EQ(read_file(d_ + "G/History/a.c"), history_before);
  // The store holds just the two trunk versions and the branch made at the start, so none of the
  // sixteen calls added a delta.
  EXPECT_EQ(prs(":I:"), "1.2.1.1\n1.2\n1.1\n");
}
