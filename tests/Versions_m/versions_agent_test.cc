// The Versions agent as its GUI drives it: the test plays the GUI, borrows a
// daemon from the real server, starts the real versions_kid and sends it
// request records; the SCCS store (prs), the files it writes and the group's
// recording scripts are the evidence.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "agent_peer.h"
#include "revision_log.h"
#include "server_rig.h"
#include "sock_transfer.h"

using namespace qntest;
using namespace agenttest;

namespace {

int mode_of(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

bool has(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

void put(char *field, size_t size, const std::string &text)
{
  snprintf(field, size, "%s", text.c_str());
}

// Every script of the group: records its action, its arguments (one a
// line, in brackets) and the variables the operations export, into
// <ctl>/record; fails with 3 when <ctl>/fail.<action> exists; an
// introduction marks the file binary when <ctl>/binary exists.
std::string recorder(const std::string &ctl)
{
  return "#!/bin/sh\n"
         "{\n"
         "  printf '%s\\n' \"$QUARN_ACTION\"\n"
         "  for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
         "  case \"$QUARN_ACTION\" in CHECKIN_BEFORE|MERGE_CHECKIN_BEFORE) printf 'INC=%s\\n' "
         "\"$QUARN_INCREMENT_RELEASE\";; esac\n"
         "  case \"$QUARN_ACTION\" in PROPS_BEFORE|INTRODUCE_BEFORE) printf 'INFO=%s\\n' \"$QUARN_INFO_FILE\";; esac\n"
         "} >> '" + ctl + "/record'\n"
         "if [ \"$QUARN_ACTION\" = INTRODUCE_BEFORE ] && [ -f '" + ctl + "/binary' ]; then\n"
         "  : > \"$QUARN_TMP/QUARN_BINARY.$QUARN_PID\"\n"
         "fi\n"
         "[ -f '" + ctl + "/fail.'\"$QUARN_ACTION\" ] && exit 3\n"
         "exit 0\n";
}

const char *const Action_ids[] = {
  "CHECKOUT.APPLY", "CHECKIN.APPLY", "READONLY.APPLY", "BRANCH.APPLY", "PROMOTE.APPLY",
  "INTRODUCE.APPLY", "UTILITIES.REVERT", "UNCHECKOUT", "TERMINATE", "file_props.apply",
  "DELETE", "RENAME", "NEW_FOLDER.APPLY", "MERGE_CHECKIN.APPLY",
};

class VersionsAgent : public ::testing::Test {
 protected:
  void SetUp() override
  {
    g_ = rig_.group("G");
    rig_.group("H");  // a group without scripts
    for (const char *area : {"/Archive/SCCS", "/Archive/BINARY"})
      make_dirs(g_ + area);
    ctl_ = rig_.u.root() + "/ctl";
    make_dirs(ctl_);
    const std::string script = rig_.u.root() + "/record.sh";
    write_file(script, recorder(ctl_), 0755);
    std::string table;
    for (const char *id : Action_ids)
      table += std::string(id) + "\t" + script + "\t" + script + "\n";
    write_file(g_ + "/Tables/Actions", table);
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_TRUE(rig_.start_lm()) << rig_.lm().err();
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    work_ = rig_.u.root() + "/work";
    make_dirs(work_);
  }

  // The GUI's session: its server connection with a daemon borrowed, and
  // its agent (remote mode with a user and group).
  void start_gui(bool remote = false, bool borrow = true)
  {
    ASSERT_TRUE(gui_.open(rig_.server_port()));
    ASSERT_GT(gui_.identify(identity("Versions", 8700, "tester")), 0);
    if (borrow) {
      std::string addr;
      ASSERT_EQ(gui_.request(REQ_VCS_DAEMON), 0);
      ASSERT_EQ(gui_.recv_num(&port_), 0);
      ASSERT_EQ(gui_.recv_string(&addr), 0);
      ASSERT_GT(port_, 0) << rig_.server().err();
    }
    AgentStart s;
    s.program = "versions_kid";
    if (remote)
      s.extra = {"tester", "staff"};
    agent_ = std::make_unique<AgentPeer>(rig_.u, s);
    ASSERT_TRUE(agent_->connected());
  }

  qn_request_t req(int action, const std::string &filename = "")
  {
    qn_request_t r = make_request(action, filename);
    r.response = 1;
    put(r.group, sizeof r.group, "G");
    return r;
  }

  // Sends the request (naming the daemon on the first) and reads the answer;
  // the answer's versions must be those of its command log.
  qn_response_t act(qn_request_t r)
  {
    if (!daemon_named_ && port_ > 0) {
      r.vcsd_port = port_;
      put(r.vcsd_ip, sizeof r.vcsd_ip, "127.0.0.1");
      daemon_named_ = true;
    }
    agent_->submit(r);
    qn_response_t a = agent_->answer();
    char rid[QN_RID_SIZE] = "", delta[QN_RID_SIZE] = "";
    if (a.flag == 0)
      get_rid(rid, delta, a.log_file_name);
    EXPECT_STREQ(a.sccs_rid, rid) << log(a);
    EXPECT_STREQ(a.delta, delta) << log(a);
    return a;
  }

  std::string log(const qn_response_t &a) { return read_file(a.log_file_name); }

  // What the scripts recorded since the last call.
  std::string record()
  {
    std::string r = read_file(ctl_ + "/record");
    unlink((ctl_ + "/record").c_str());
    return r;
  }

  std::string prs(const std::string &name)
  {
    RunResult r = run({"sccs", "prs", "-e", "-d:I:", g_ + "/Archive/SCCS/s." + name}, Env());
    return r.out + r.err;
  }

  qn_response_t introduce(const std::string &name, const std::string &text, int auto_flag = 0)
  {
    write_file(work_ + "/" + name, text, 0644);
    qn_request_t r = req(13, name);
    put(r.dir_name, sizeof r.dir_name, work_ + "/");
    r.auto_flag = auto_flag;
    return act(r);
  }

  qn_response_t check_out(const std::string &name, const std::string &dest)
  {
    qn_request_t r = req(11, name);
    put(r.filename2, sizeof r.filename2, dest);
    return act(r);
  }

  qn_response_t check_in(const std::string &name, const std::string &local, const std::string &rev, int auto_flag,
                         int bump = 0)
  {
    qn_request_t r = req(10, name);
    put(r.filename2, sizeof r.filename2, local);
    put(r.rev, sizeof r.rev, rev);
    put(r.title, sizeof r.title, "a change");
    r.auto_flag = auto_flag;
    r.option = bump;
    return act(r);
  }

  std::string tmp_file(const std::string &name) { return rig_.u.tmp + "/" + name + "." + std::to_string(getpid()); }

  ServerRig rig_;
  std::string g_, ctl_, work_;
  WireClient gui_;
  int port_ = 0;
  bool daemon_named_ = false;
  std::unique_ptr<AgentPeer> agent_;
};

} // namespace

// Introduction, check-out, check-in with its follow-ups, get, branch,
// revert, version dump and merge check-in change the store as the shell's
// commands do.
TEST_F(VersionsAgent, VersionedOperationsChangeTheStore)
{
  start_gui();
  qn_response_t a = introduce("a.c", "first\n");
  ASSERT_EQ(a.flag, 0) << log(a);
  EXPECT_EQ(a.flag2, 0);
  EXPECT_EQ(prs("a.c"), "1.1\n");
  EXPECT_FALSE(file_exists(work_ + "/a.c"));
  EXPECT_EQ(read_file(work_ + "/...a.c"), "first\n");
  EXPECT_EQ(record(), "INTRODUCE_BEFORE\n[a.c]\n[1.1]\n[" + work_ + "/a.c]\n[0]\n[0]\nINFO=\n");

  const std::string local = work_ + "/a.c";
  a = check_out("a.c", local);
  ASSERT_EQ(a.flag, 0) << log(a);
  EXPECT_EQ(read_file(local), "first\n");
  EXPECT_EQ(mode_of(local) & 0200, 0200);
  EXPECT_EQ(record(), "CHECKOUT_BEFORE\n[a.c]\n[]\n[" + local + "]\n");

  // auto_flag 1: the new version comes back as a read-only copy.
  write_file(local, "second\n", 0644);
  a = check_in("a.c", local, "1.1", 1);
  ASSERT_EQ(a.flag, 0) << log(a);
  EXPECT_EQ(a.flag2, 0);
  EXPECT_STREQ(a.sccs_rid, "1.2");
  EXPECT_EQ(prs("a.c"), "1.2\n1.1\n");
  EXPECT_EQ(read_file(local), "second\n");
  EXPECT_EQ(mode_of(local) & 0222, 0);
  EXPECT_EQ(read_file(work_ + "/...a.c"), "second\n");
  EXPECT_EQ(record(), "CHECKIN_BEFORE\n[a.c]\n[1.1]\n[" + local + "]\n[1]\nINC=0\nREADONLY_BEFORE\n[a.c]\n[1.2]\n[" +
                          local + "]\n");

  // A get of an older version into a new directory.
  qn_request_t g = req(12, "a.c");
  put(g.filename2, sizeof g.filename2, work_ + "/old/a.c");
  put(g.rev, sizeof g.rev, "1.1");
  g.mode = 1;  // owner execute
  a = act(g);
  ASSERT_EQ(a.flag, 0) << log(a);
  EXPECT_EQ(read_file(work_ + "/old/a.c"), "first\n");
  EXPECT_EQ(mode_of(work_ + "/old/a.c") & 0322, 0100);
  record();

  // auto_flag 2 and a bump: the new release, checked out again.
  a = check_out("a.c", local);
  ASSERT_EQ(a.flag, 0) << log(a);
  write_file(local, "third\n", 0644);
  a = check_in("a.c", local, "1.2", 2, 1);
  ASSERT_EQ(a.flag, 0) << log(a);
  EXPECT_EQ(a.flag2, 0);
  EXPECT_EQ(prs("a.c"), "2.1\n1.2\n1.1\n");
  EXPECT_EQ(read_file(local), "third\n");
  EXPECT_EQ(mode_of(local) & 0200, 0200);
  EXPECT_TRUE(has(record(), "[2]\nINC=1\nCHECKOUT_BEFORE\n[a.c]\n[2.1]\n"));

  // The check-out stands: check it in again without a follow-up.
  write_file(local, "fourth\n", 0644);
  a = check_in("a.c", local, "2.1", 0);
  ASSERT_EQ(a.flag, 0) << log(a);
  EXPECT_FALSE(file_exists(local));
  EXPECT_EQ(prs("a.c"), "2.2\n2.1\n1.2\n1.1\n");

  // A failing check-in keeps the local file.
  write_file(local, "lost?\n", 0644);
  a = check_in("a.c", local, "7.7", 1);
  EXPECT_NE(a.flag, 0);
  EXPECT_EQ(a.flag2, 0);
  EXPECT_STREQ(a.sccs_rid, "");
  EXPECT_EQ(read_file(local), "lost?\n");
  EXPECT_EQ(prs("a.c"), "2.2\n2.1\n1.2\n1.1\n");
  record();

  // Branch from 1.1.
  qn_request_t b = req(18, "a.c");
  put(b.rev, sizeof b.rev, "1.1");
  put(b.title, sizeof b.title, "side line");
  a = act(b);
  ASSERT_EQ(a.flag, 0) << log(a);
  EXPECT_TRUE(has(prs("a.c"), "1.1.1.1\n")) << prs("a.c");
  EXPECT_EQ(record(), "BRANCH_BEFORE\n[a.c]\n[1.1]\n");

  // Revert to 1.2: the text of 1.2 as the next version.
  qn_request_t rv = req(16, "a.c");
  put(rv.rev, sizeof rv.rev, "2.2");
  put(rv.rev2, sizeof rv.rev2, "1.2");
  put(rv.title, sizeof rv.title, "back");
  a = act(rv);
  ASSERT_EQ(a.flag, 0) << log(a);
  EXPECT_EQ(prs("a.c").substr(0, 4), "2.3\n");
  EXPECT_EQ(record(), "REVERT_BEFORE\n[a.c]\n[1.2]\n");
  g = req(12, "a.c");
  put(g.filename2, sizeof g.filename2, work_ + "/now.c");
  a = act(g);
  ASSERT_EQ(a.flag, 0) << log(a);
  EXPECT_EQ(read_file(work_ + "/now.c"), "second\n");

  // The version list of an item in a folder.
  write_file(work_ + "/x.c", "in a folder\n");
  qn_request_t in = req(13, "x.c");
  put(in.folder, sizeof in.folder, "src");
  put(in.dir_name, sizeof in.dir_name, work_);
  put(in.filename2, sizeof in.filename2, "info text");
  a = act(in);
  ASSERT_EQ(a.flag, 0) << log(a);
  EXPECT_TRUE(has(record(), "[src/x.c]\n[1.1]\n[" + work_ + "/x.c]\n[0]\n[0]\nINFO=info text\n"));
  qn_request_t d = req(42, work_ + "/versions.txt");
  put(d.dir_name, sizeof d.dir_name, "src/");
  put(d.filename2, sizeof d.filename2, "x.c");
  a = act(d);
  ASSERT_EQ(a.flag, 0) << log(a);
  EXPECT_TRUE(has(read_file(work_ + "/versions.txt"), "1.1")) << read_file(work_ + "/versions.txt");
  EXPECT_EQ(record(), "");
  d = req(42, work_ + "/dump-a.txt");
  put(d.filename2, sizeof d.filename2, "a.c");
  a = act(d);
  ASSERT_EQ(a.flag, 0) << log(a);
  const std::string dump = read_file(work_ + "/dump-a.txt");
  for (const char *v : {"1.1", "1.2", "2.1", "2.2", "2.3", "1.1.1.1"})
    EXPECT_TRUE(has(dump, v)) << v << "\n" << dump;

  // Merge check-in of a merged file: no comment given, no backup made.
  write_file(work_ + "/merged.c", "merged\n");
  qn_request_t m = req(44, "a.c");
  put(m.filename2, sizeof m.filename2, work_ + "/merged.c");
  put(m.rev, sizeof m.rev, "2.3");
  a = act(m);
  ASSERT_EQ(a.flag, 0) << log(a);
  EXPECT_FALSE(file_exists(work_ + "/merged.c"));
  EXPECT_FALSE(file_exists(work_ + "/...merged.c"));
  EXPECT_EQ(prs("a.c").substr(0, 4), "2.4\n");
  EXPECT_EQ(record(), "MERGE_CHECKIN_BEFORE\n[a.c]\n[2.3]\n[" + work_ + "/merged.c]\nINC=0\n");
  RunResult comments = run({"sccs", "prs", "-r2.4", "-d:C:", g_ + "/Archive/SCCS/s.a.c"}, Env());
  EXPECT_TRUE(has(comments.out, "NO COMMENT SUPPLIED")) << comments.out << comments.err;
  g = req(12, "a.c");
  put(g.filename2, sizeof g.filename2, work_ + "/now.c");
  a = act(g);
  EXPECT_EQ(read_file(work_ + "/now.c"), "merged\n");

  // A failing merge check-in keeps the merged file.
  write_file(work_ + "/merged.c", "again\n");
  put(m.rev, sizeof m.rev, "8.8");
  a = act(m);
  EXPECT_NE(a.flag, 0);
  EXPECT_EQ(read_file(work_ + "/merged.c"), "again\n");
}

// Undo check-out runs only its script; 28 then fetches the version again.
// An introduction's follow-ups fetch or check out 1.1 into the source.
TEST_F(VersionsAgent, UndoAndIntroductionFollowUps)
{
  start_gui();
  qn_response_t a = introduce("u.c", "one\n", 1);
  ASSERT_EQ(a.flag, 0) << log(a);
  EXPECT_EQ(a.flag2, 0);
  EXPECT_EQ(read_file(work_ + "/u.c"), "one\n");
  EXPECT_EQ(mode_of(work_ + "/u.c") & 0222, 0);
  EXPECT_TRUE(has(record(), "[1]\n[0]\nINFO=\nREADONLY_BEFORE\n[u.c]\n[1.1]\n[" + work_ + "/u.c]\n"));

  a = introduce("w.c", "two\n", 2);
  ASSERT_EQ(a.flag, 0) << log(a);
  EXPECT_EQ(read_file(work_ + "/w.c"), "two\n");
  EXPECT_EQ(mode_of(work_ + "/w.c") & 0200, 0200);
  EXPECT_TRUE(has(record(), "CHECKOUT_BEFORE\n[w.c]\n[1.1]\n"));

  qn_request_t u = req(15, "w.c");
  put(u.rev, sizeof u.rev, "1.1");
  put(u.filename2, sizeof u.filename2, work_ + "/w.c");
  a = act(u);
  EXPECT_EQ(a.flag, 0) << log(a);
  EXPECT_EQ(record(), "UNCHECKOUT_BEFORE\n[w.c]\n[1.1]\n[0]\n");
  EXPECT_EQ(mode_of(work_ + "/w.c") & 0200, 0200);

  u.action = 28;
  a = act(u);
  EXPECT_EQ(a.flag, 0) << log(a);
  EXPECT_EQ(record(), "UNCHECKOUT_BEFORE\n[w.c]\n[1.1]\n[1]\nREADONLY_BEFORE\n[w.c]\n[1.1]\n[" + work_ + "/w.c]\n");
  EXPECT_EQ(read_file(work_ + "/w.c"), "two\n");
  EXPECT_EQ(mode_of(work_ + "/w.c") & 0222, 0);

  // A failing undo script is the result; nothing is fetched. A failing get
  // script does not stop the fetch after an undo.
  write_file(ctl_ + "/fail.UNCHECKOUT_BEFORE", "");
  unlink((work_ + "/w.c").c_str());
  a = act(u);
  EXPECT_EQ(a.flag, 3);
  EXPECT_FALSE(file_exists(work_ + "/w.c"));
  unlink((ctl_ + "/fail.UNCHECKOUT_BEFORE").c_str());
  write_file(ctl_ + "/fail.READONLY_BEFORE", "");
  a = act(u);
  EXPECT_EQ(a.flag, 0) << log(a);
  EXPECT_EQ(read_file(work_ + "/w.c"), "two\n");
}

// Action 31 with option 0 has later local check-ins and introductions remove
// their backup (made by the agent itself, removed by rm); a remote agent
// never makes one.
TEST_F(VersionsAgent, BackupCopies)
{
  start_gui();
  qn_request_t off = req(31);
  off.option = 0;
  EXPECT_EQ(act(off).flag, 0);
  qn_response_t a = introduce("b.c", "text\n");
  ASSERT_EQ(a.flag, 0) << log(a);
  EXPECT_FALSE(file_exists(work_ + "/...b.c"));
  EXPECT_TRUE(has(log(a), "'/bin/rm' '-f' '" + work_ + "/...b.c'")) << log(a);
  a = check_out("b.c", work_ + "/b.c");
  ASSERT_EQ(a.flag, 0) << log(a);
  a = check_in("b.c", work_ + "/b.c", "1.1", 0);
  ASSERT_EQ(a.flag, 0) << log(a);
  EXPECT_FALSE(file_exists(work_ + "/...b.c"));
  qn_request_t on = req(31);
  on.option = 1;
  EXPECT_EQ(act(on).flag, 0);
  a = introduce("c.c", "text\n");
  ASSERT_EQ(a.flag, 0) << log(a);
  EXPECT_EQ(read_file(work_ + "/...c.c"), "text\n");
}

TEST_F(VersionsAgent, RemoteAgentMakesNoBackup)
{
  start_gui(true);
  qn_response_t a = introduce("r.c", "remote\n");
  ASSERT_EQ(a.flag, 0) << log(a);
  EXPECT_EQ(prs("r.c"), "1.1\n");
  EXPECT_FALSE(file_exists(work_ + "/...r.c"));
  a = check_out("r.c", work_ + "/r.c");
  ASSERT_EQ(a.flag, 0) << log(a);
  write_file(work_ + "/r.c", "remote 2\n");
  a = check_in("r.c", work_ + "/r.c", "1.1", 1);
  ASSERT_EQ(a.flag, 0) << log(a);
  EXPECT_STREQ(a.sccs_rid, "1.2");
  EXPECT_EQ(read_file(work_ + "/r.c"), "remote 2\n");
  EXPECT_FALSE(file_exists(work_ + "/...r.c"));
}

// Two stored versions, or one against a local file, through sdiff into
// QN_DIFF.<GUI pid>; three inputs through diff3 into QN_MERGE_DIFF.
TEST_F(VersionsAgent, Comparisons)
{
  start_gui();
  ASSERT_EQ(introduce("d.c", "alpha\nbeta\ngamma\n").flag, 0);
  ASSERT_EQ(check_out("d.c", work_ + "/d.c").flag, 0);
  write_file(work_ + "/d.c", "alpha\nBETA\ngamma\n");
  ASSERT_EQ(check_in("d.c", work_ + "/d.c", "1.1", 1).flag, 0);
  record();

  const std::string out = tmp_file("QN_DIFF");
  const std::string in1 = tmp_file("diff_file1"), in2 = tmp_file("diff_file2");
  struct {
    const char *name;
    int kind;
    const char *rev2;
    int option;
    int result;
    std::vector<std::string> sdiff_option;
  } rows[] = {
    {"two versions differ", 0, "1.2", 0, 1, {}},
    {"the same version", 0, "1.1", 0, 0, {}},
    {"suppress common lines", 0, "1.2", 1, 1, {"-s"}},
    {"left column", 0, "1.2", 2, 1, {"-l"}},
    {"option 7 taken as 0", 0, "1.2", 7, 1, {}},
    {"against the local file", 1, "", 0, 0, {}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    qn_request_t r = req(17, "d.c");
    r.auto_flag = row.kind;
    put(r.rev, sizeof r.rev, row.kind == 0 ? "1.1" : "1.2");
    put(r.rev2, sizeof r.rev2, row.rev2);
    put(r.dir_name, sizeof r.dir_name, work_ + "/");
    put(r.filename2, sizeof r.filename2, "d.c");
    r.option = row.option;
    qn_response_t a = act(r);
    EXPECT_EQ(a.flag, row.result) << log(a);
    std::vector<std::string> argv{"sdiff"};
    argv.insert(argv.end(), row.sdiff_option.begin(), row.sdiff_option.end());
    argv.insert(argv.end(), {"-w180", in1, in2});
    RunResult expected = run(argv, Env());
    EXPECT_EQ(expected.status, row.result);
    EXPECT_EQ(read_file(out), expected.out);
    EXPECT_FALSE(read_file(out).empty());
    std::string rec = record();
    EXPECT_TRUE(has(rec, "READONLY_BEFORE\n[d.c]\n[" + std::string(r.rev) + "]\n[" + in1 + "]\n")) << rec;
    if (row.kind != 0) {
      char target[4096] = "";
      ASSERT_GT(readlink(in2.c_str(), target, sizeof target - 1), 0);
      EXPECT_EQ(std::string(target), work_ + "/d.c");
    }
  }

  // Three-way: stored versions and local files in any mixture.
  write_file(work_ + "/mine.c", "alpha\nmine\ngamma\n");
  write_file(work_ + "/theirs.c", "alpha\ntheirs\ngamma\n");
  const std::string merged = tmp_file("QN_MERGE_DIFF");
  qn_request_t m = req(43, "d.c");
  put(m.rev, sizeof m.rev, "1.1");
  put(m.rev2, sizeof m.rev2, "1.2");
  put(m.folder, sizeof m.folder, work_ + "/mine.c");
  qn_response_t a = act(m);
  RunResult expected = run({"diff3", tmp_file("diff3_file2"), tmp_file("diff3_file3"), tmp_file("diff3_file1")}, Env());
  EXPECT_EQ(a.flag, expected.status) << log(a);
  EXPECT_EQ(read_file(merged), expected.out);
  EXPECT_TRUE(has(read_file(merged), "BETA")) << read_file(merged);
  EXPECT_TRUE(has(read_file(merged), "mine")) << read_file(merged);
  EXPECT_EQ(read_file(tmp_file("diff3_file1")), "alpha\nbeta\ngamma\n");
}

// Without any daemon: the comparison's fetch fails with 2, three local files
// are compared all the same, and the versioned actions answer 1 with their
// line in the log.
TEST_F(VersionsAgent, WithoutADaemon)
{
  start_gui(false, false);
  write_file(work_ + "/one", "a\nb\nc\n");
  write_file(work_ + "/two", "a\nB\nc\n");
  write_file(work_ + "/three", "a\nb\nc\n");
  qn_request_t m = req(43, "none.c");
  put(m.filename2, sizeof m.filename2, work_ + "/one");
  put(m.dir_name, sizeof m.dir_name, work_ + "/two");
  put(m.folder, sizeof m.folder, work_ + "/three");
  qn_response_t a = act(m);
  EXPECT_EQ(a.flag, 0) << log(a);
  RunResult expected = run({"diff3", work_ + "/two", work_ + "/three", work_ + "/one"}, Env());
  EXPECT_EQ(read_file(tmp_file("QN_MERGE_DIFF")), expected.out);
  EXPECT_FALSE(has(log(a), "No Vcs Daemon")) << log(a);
  // Equal inputs: no conflicts.
  put(m.dir_name, sizeof m.dir_name, work_ + "/three");
  EXPECT_EQ(act(m).flag, 0);

  qn_request_t d = req(17, "none.c");
  put(d.rev, sizeof d.rev, "1.1");
  put(d.rev2, sizeof d.rev2, "1.2");
  a = act(d);
  EXPECT_EQ(a.flag, 2);
  EXPECT_TRUE(has(log(a), "perform_get(): No Vcs Daemon Connection")) << log(a);

  struct {
    int action;
    const char *line;
  } rows[] = {
    {10, "perform_delta(): No Vcs Daemon Connection"},   {11, "perform_edit(): No Vcs Daemon Connection"},
    {12, "perform_get(): No Vcs Daemon Connection"},     {13, "perform_intro(): No Vcs Daemon Connection"},
    {15, "perform_unedit(): No Vcs Daemon Connection"},  {16, "perform_revert(): No Vcs Daemon Connection"},
    {18, "perform_branch(): No Vcs Daemon Connection"},  {28, "perform_unedit(): No Vcs Daemon Connection"},
    {42, "perform_dumpver(): No Vcs Daemon Connection"}, {44, "perform_merge_delta(): No Vcs Daemon Connection"},
    {22, "perform_get(): No Vcs Daemon Connection"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.action);
    qn_request_t r = req(row.action, "none.c");
    put(r.rev, sizeof r.rev, "1.1");
    put(r.filename2, sizeof r.filename2, work_ + "/none.c");
    put(r.dir_name, sizeof r.dir_name, "true");
    a = act(r);
    EXPECT_EQ(a.flag, 1);
    EXPECT_TRUE(has(log(a), row.line)) << log(a);
  }
  EXPECT_EQ(record(), "");

  // Undo check-out in a group without scripts needs the daemon all the same.
  qn_request_t u = req(15, "none.c");
  put(u.group, sizeof u.group, "H");
  a = act(u);
  EXPECT_EQ(a.flag, 1);
  EXPECT_TRUE(has(log(a), "perform_unedit(): No Vcs Daemon Connection")) << log(a);
}

// The before-only actions and the after-scripts get their arguments one
// word each, whatever the names hold; a failing before-script is the result.
TEST_F(VersionsAgent, ScriptArguments)
{
  start_gui(false, false);
  const std::string odd = "it's a $name \"x\".c";
  const std::string other = "new `name`.c";
  struct {
    int action;
    std::string expected;
  } befores[] = {
    {21, "PROPS_BEFORE\n[" + odd + "]\n[1.4]\nINFO=" + other + "\n"},
    {23, "PROMOTE_BEFORE\n[" + odd + "]\n[1.4]\n[" + other + "]\n"},
    {24, "TERMINATE_BEFORE\n[" + odd + "]\n[1.4]\n"},
    {33, "NEW_FOLDER_BEFORE\n[" + odd + "]\n"},
    {34, "RENAME_BEFORE\n[" + odd + "]\n[" + other + "]\n"},
  };
  for (const auto &row : befores) {
    SCOPED_TRACE(row.action);
    qn_request_t r = req(row.action, odd);
    put(r.rev, sizeof r.rev, "1.4");
    put(r.filename2, sizeof r.filename2, other);
    EXPECT_EQ(act(r).flag, 0);
    EXPECT_EQ(record(), row.expected);
    const std::string name = row.expected.substr(0, row.expected.find('\n'));
    write_file(ctl_ + "/fail." + name, "");
    EXPECT_EQ(act(r).flag, 3);
    unlink((ctl_ + "/fail." + name).c_str());
    record();
  }

  const std::string dir = "dir $HOME 'q'";
  const std::string i = "[" + odd + "]\n", v = "[1.4]\n", dn = "[" + dir + "]\n", af = "[2]\n", f2 = "[" + other + "]\n";
  const std::string afters[] = {
    "CHECKOUT_AFTER\n" + i + v + dn,      "CHECKIN_AFTER\n" + i + v + dn + af,  "READONLY_AFTER\n" + i + v + dn,
    "BRANCH_AFTER\n" + i + v,             "PROMOTE_AFTER\n" + i + v + f2,       "INTRODUCE_AFTER\n" + i + v + dn + af,
    "REVERT_AFTER\n" + i + v,             "UNCHECKOUT_AFTER\n" + i + v + dn + af, "TERMINATE_AFTER\n" + i + v + dn,
    "PROPS_AFTER\n" + i + v,              "UNKNOWN_AFTER\n" + i + v + dn,       "RENAME_AFTER\n" + i + dn,
    "NEW_FOLDER_AFTER\n" + i,             "MERGE_CHECKIN_AFTER\n" + i + v,
  };
  for (int slot = -1; slot <= 14; slot++) {
    SCOPED_TRACE(slot);
    qn_request_t r = req(32, odd);
    r.operation = slot;
    r.auto_flag = 2;
    put(r.rev, sizeof r.rev, "1.4");
    put(r.dir_name, sizeof r.dir_name, dir);
    put(r.filename2, sizeof r.filename2, other);
    write_file(ctl_ + "/fail." + (slot >= 0 && slot < 14 ? afters[slot].substr(0, afters[slot].find('\n')) : "x"), "");
    EXPECT_EQ(act(r).flag, 0);
    EXPECT_EQ(record(), slot >= 0 && slot < 14 ? afters[slot] : "");
  }
}

// An introduction before-script that creates QUARN_BINARY.<GUI pid> makes
// the file binary; one that fails removes the marker and cancels.
TEST_F(VersionsAgent, BinaryMarkerOfAnIntroduction)
{
  start_gui();
  write_file(ctl_ + "/binary", "");
  qn_response_t a = introduce("p.dat", std::string("\x01\x02 raw\n", 7));
  ASSERT_EQ(a.flag, 0) << log(a);
  EXPECT_TRUE(file_exists(g_ + "/Archive/BINARY/p.dat@1.1.Z"));
  EXPECT_FALSE(file_exists(tmp_file("QUARN_BINARY")));

  write_file(ctl_ + "/fail.INTRODUCE_BEFORE", "");
  a = introduce("q.dat", "x\n");
  EXPECT_EQ(a.flag, 3);
  EXPECT_FALSE(file_exists(tmp_file("QUARN_BINARY")));
  EXPECT_EQ(read_file(work_ + "/q.dat"), "x\n");
  EXPECT_FALSE(file_exists(g_ + "/Archive/SCCS/s.q.dat"));

  // Without the marker the file goes in as text.
  unlink((ctl_ + "/fail.INTRODUCE_BEFORE").c_str());
  unlink((ctl_ + "/binary").c_str());
  a = introduce("q.dat", "x\n");
  ASSERT_EQ(a.flag, 0) << log(a);
  EXPECT_FALSE(file_exists(g_ + "/Archive/BINARY/q.dat@1.1.Z"));
  EXPECT_EQ(prs("q.dat"), "1.1\n");
}

// Action 22: with a version the item is fetched below the agent's directory,
// the command runs there with a log of its own, and the fetched tree goes;
// without one the command runs with the file list.
TEST_F(VersionsAgent, ScriptActionFetchesAndCleansUp)
{
  start_gui();
  write_file(work_ + "/s.c", "stored text\n");
  qn_request_t in = req(13, "s.c");
  put(in.folder, sizeof in.folder, "top/sub");
  put(in.dir_name, sizeof in.dir_name, work_);
  ASSERT_EQ(act(in).flag, 0);
  make_dirs(rig_.u.tmp + "/top");
  write_file(rig_.u.tmp + "/top/old", "left over\n");

  qn_request_t r = req(22, "top/sub/s.c");
  put(r.rev, sizeof r.rev, "1.1");
  put(r.dir_name, sizeof r.dir_name, "cat top/sub/s.c; echo \"done $QUARN_FILE\"");
  qn_response_t a = act(r);
  EXPECT_EQ(a.flag, 0) << log(a);
  const std::string text = log(a);
  EXPECT_TRUE(has(text, "stored text\ndone top/sub/s.c")) << text;
  EXPECT_FALSE(has(text, "READONLY_BEFORE")) << text;
  EXPECT_FALSE(file_exists(rig_.u.tmp + "/top"));
  EXPECT_TRUE(has(record(), "READONLY_BEFORE\n[top/sub/s.c]\n[1.1]\n[" + rig_.u.tmp + "/top/sub/s.c]\n"));

  // The command's failure is the result; a failed get is, before it.
  put(r.dir_name, sizeof r.dir_name, "exit 6");
  EXPECT_EQ(act(r).flag, 6);
  put(r.rev, sizeof r.rev, "9.9");
  a = act(r);
  EXPECT_NE(a.flag, 0);
  EXPECT_NE(a.flag, 6);
  EXPECT_FALSE(file_exists(rig_.u.tmp + "/top"));

  // A path that would leave the agent's directory is refused.
  for (const char *bad : {"../x.c", "/etc/x.c", "a/../../x.c", "./x.c"}) {
    SCOPED_TRACE(bad);
    qn_request_t b = req(22, bad);
    put(b.rev, sizeof b.rev, "1.1");
    put(b.dir_name, sizeof b.dir_name, "true");
    a = act(b);
    EXPECT_EQ(a.flag, 1);
    EXPECT_TRUE(has(log(a), "leaves the work directory")) << log(a);
  }
  EXPECT_TRUE(file_exists(rig_.u.root()));

  // No version: the list file in QUARN_FILE_LIST, emptied afterwards.
  qn_request_t c = req(22, work_ + "/list");
  put(c.dir_name, sizeof c.dir_name, "echo \"list=$QUARN_FILE_LIST\"");
  a = act(c);
  EXPECT_EQ(a.flag, 0);
  EXPECT_TRUE(has(log(a), "list=" + work_ + "/list")) << log(a);
}

// Bad requests: unknown actions, texts that fill their fields without a
// NUL, and a daemon that goes away in the middle of its answer.
TEST_F(VersionsAgent, BadInput)
{
  start_gui();
  for (int action : {0, 14, 19, 30, 45, 99, -1}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(act(req(action, "x")).flag, 1);
  }

  const std::string long_name(1024, 'n');
  qn_request_t r = req(12);
  memset(r.filename, 'n', sizeof r.filename);
  memset(r.filename2, 'm', sizeof r.filename2);
  memset(r.dir_name, 'd', sizeof r.dir_name);
  memset(r.folder, 'f', sizeof r.folder);
  memset(r.title, 't', sizeof r.title);
  memset(r.rev, '1', sizeof r.rev);
  qn_response_t a = act(r);
  EXPECT_NE(a.flag, 0);
  for (int action : {10, 11, 13, 16, 17, 18, 22, 42, 43, 44}) {
    SCOPED_TRACE(action);
    r.action = action;
    a = act(r);
    EXPECT_NE(a.flag, 0);
  }
  r.action = 13;
  a = act(r);
  EXPECT_TRUE(has(log(a), "perform_intro(): item path longer than 1024 characters")) << log(a);
  // The agent still serves.
  EXPECT_EQ(introduce("still.c", "ok\n").flag, 0);

  // A daemon that closes after the status of a get.
  Listener fake;
  qn_request_t g = req(12, "f.c");
  put(g.filename2, sizeof g.filename2, work_ + "/f.c");
  g.vcsd_port = fake.port();
  put(g.vcsd_ip, sizeof g.vcsd_ip, "127.0.0.1");
  agent_->submit(g);
  int d = fake.accept_one();
  ASSERT_GE(d, 0);
  // Header, record and the issues string, then a scrambled status 0.
  char buf[24 + 1476 + 17];
  size_t got = 0;
  while (got < sizeof buf) {
    pollfd p{d, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1)
      break;
    ssize_t n = recv(d, buf + got, sizeof buf - got, 0);
    if (n <= 0)
      break;
    got += static_cast<size_t>(n);
  }
  ASSERT_EQ(got, sizeof buf);
  std::string status(16, '\0');
  status[3] = static_cast<char>(NUMERIC_RESPONSE);
  for (char &c : status) {
    auto v = static_cast<unsigned char>(c);
    c = static_cast<char>(static_cast<unsigned char>((v >> 2) | (v << 6)));
  }
  ASSERT_EQ(send(d, status.data(), status.size(), 0), 16);
  close(d);
  a = agent_->answer();
  EXPECT_GE(a.flag, 800);
  EXPECT_TRUE(agent_->kid().wait_for_err("CHECK_RET in versions_kid, line ")) << agent_->kid().err();
  EXPECT_TRUE(has(agent_->kid().err(), ": qn_recv_string, error receiving log file, ret=")) << agent_->kid().err();
  // Still serving, and the next request needs a daemon again.
  qn_request_t x = req(55, "$QUARN_TMP/x");
  x.response = 0;
  agent_->submit(x);
  EXPECT_EQ(agent_->recv_text(), rig_.u.tmp + "/x");
}
