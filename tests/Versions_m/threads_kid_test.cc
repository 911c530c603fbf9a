// The Threads agent end to end: the test process plays the Threads GUI,
// borrows a daemon from the real server and has threads_kid save, create,
// fetch, compare and extract threads and projects on the CSSC store, with the
// groups' recording scripts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent_peer.h"
#include "server_rig.h"
#include "tool_agent_rig.h"

using namespace qntest;
using namespace agenttest;

namespace {

// The group name decides the prefix the scripts see: THREAD_ for this one, PROJECT_ for the one
// below.
const char Threads[] = "src##Threads";
const char Projects[] = "++PROJECT++prj";

// Text1 is saved as version 1.1 and Text2 as 1.2. They differ in one changed and one added line,
// so a fetched text shows which version it came from.
const char Text1[] = "a.c\t1.1\nb.c\t1.3\n";
const char Text2[] = "a.c\t1.2\nb.c\t1.3\nc.c\t1.1\n";

// Returns the permission bits without the file type, or -1 if the file is missing. Since -1 has
// all bits set, a missing file fails a check that write bits are 0 but would pass one that an
// execute bit is set.
int mode_of(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The server is shared by the whole suite, while each test borrows its own daemon and runs its own
// agent. Tests therefore use different item names, T1 to T4, to stay apart in the common store.
class ThreadsAgent : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    rig_ = new ServerRig();
    ServerRig &rig = *rig_;
    const std::string b = rig.u.root() + "/scripts/before.sh";
    const std::string a = rig.u.root() + "/scripts/after.sh";
    write_file(b, recorder_script(), 0755);
    write_file(a, recorder_script(), 0755);
    std::string lines;
    // The mixed case in save.save and dOuBlE-cLiCk is deliberate input: the scripts under these
    // keys must still be found.
    for (const char *id : {"CREATE_THREAD.APPLY", "save.save", "dOuBlE-cLiCk", "READONLY.APPLY",
                           "EXTRACT_THREAD.APPLY", "EXTRACT_PROJECT.APPLY"})
      lines += std::string(id) + "\t" + b + "\t" + a + "\n";
    // The CHECKIN entry points to a program that always fails, so a save that picked it by mistake
    // could not answer 0.
    write_file(rig.group(Threads) + "/Tables/Actions", lines + "CHECKIN.APPLY\t/bin/false\t/bin/false\n");
    write_file(rig.group(Projects) + "/Tables/Actions",
               "PROJECT_CREATE.APPLY\t" + b + "\t" + a + "\nPROJECT_MODIFY.APPLY\t" + b + "\t" + a + "\n");
    // Set before the start so that the started processes inherit it.
    rig.env.set("QUARN_VCSD_STARTUP", "2");
    // The outcome is kept rather than asserted here, and each test's SetUp turns it into a failure
    // with the server's error text.
    ok_ = rig.start_lm() && rig.start_server();
  }
  static void TearDownTestSuite()
  {
    delete rig_;
    rig_ = nullptr;
  }

  void SetUp() override
  {
    ASSERT_TRUE(ok_) << rig_->server().err();
    port_ = borrow_daemon(gui_, *rig_, "Threads");
    ASSERT_GT(port_, 0) << rig_->server().err();
    // The scripts are common to the suite, so a record file named after the test keeps the calls
    // of different tests apart.
    record_ = rig_->u.root() + "/record." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    work_ = rig_->u.root() + "/work." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    make_dirs(work_);
    AgentStart s;
    s.program = "threads_kid";
    // The scripts run below the agent and inherit RECORD from it, which is how they know where to
    // write.
    s.settings = {{"RECORD", record_}};
    agent_ = std::make_unique<AgentPeer>(rig_->u, s);
    ASSERT_TRUE(agent_->connected());
  }

  // Only the first request of a test carries the daemon's port. Later ones send 0 and rely on the
  // connection the agent already has, so a test's first versioned action has to be built here.
  qn_request_t req(int32_t action, const std::string &group, const std::string &filename)
  {
    qn_request_t r = tool_request(action, group, filename, first_ ? port_ : 0);
    first_ = false;
    return r;
  }
  qn_response_t ask(const qn_request_t &r)
  {
    agent_->submit(r);
    return agent_->answer();
  }
  // Asks the running agent for a variable of its own environment, so it shows what the previous
  // action exported. The test process's environment is not involved.
  std::optional<std::string> env(const std::string &name)
  {
    agent_->request(GET_ENVIRONMENT);
    agent_->text(name);
    return agent_->recv_text();
  }
  // Taking the lines also empties the record. Calls that ignore the result are there to drop
  // earlier entries before the next exact comparison.
  std::vector<std::string> lines() { return take_lines(record_); }
  // The wanted exit code lies in a file next to the record, named after the script. Tests call
  // succeed() afterwards to remove it.
  void fail_next(const std::string &script, int code) { write_file(record_ + ".exit." + script, std::to_string(code)); }
  void succeed(const std::string &script) { unlink((record_ + ".exit." + script).c_str()); }
  std::string tmp(const std::string &name) const { return rig_->u.tmp + "/" + name; }
  std::string sf(const std::string &group, const std::string &item) const
  {
    return sfile(rig_->universe, group, item);
  }
  // Creates the item from T/<item> (action 13) and saves the second text
  // (action 10): versions 1.1 and 1.2.
  void two_versions(const std::string &group, const std::string &item)
  {
    // Creating reads the text from the temporary directory, whereas the save below reads it from
    // the directory named in dir_name.
    write_file(tmp(item), Text1);
    qn_response_t a = ask(req(13, group, item));
    ASSERT_EQ(a.flag, 0) << read_file(a.log_file_name);
    write_file(work_ + "/" + item, Text2);
    qn_request_t r = req(10, group, item);
    snprintf(r.dir_name, sizeof r.dir_name, "%s", work_.c_str());
    snprintf(r.title, sizeof r.title, "second");
    a = ask(r);
    ASSERT_EQ(a.flag, 0) << read_file(a.log_file_name);
    // The create leaves this file behind. It is removed so that callers can check that later
    // actions put nothing there, and the scripts' records are dropped for the same reason.
    unlink(tmp(item).c_str());
    lines();
  }

  static ServerRig *rig_;
  static bool ok_;
  WireClient gui_;
  int port_ = -1;
  bool first_ = true;
  std::string record_;
  std::string work_;
  std::unique_ptr<AgentPeer> agent_;
};

ServerRig *ThreadsAgent::rig_ = nullptr;
bool ThreadsAgent::ok_ = false;

} // namespace

// Create exports QUARN_INFO_FILE and leaves T/F; a save with an empty title
// sends "NO COMMENT SUPPLIED", sets QUARN_INCREMENT_RELEASE from option and
// removes the sent file, also when the daemon refuses it. In a projects
// group the scripts see PROJECT_*, elsewhere THREAD_*.
TEST_F(ThreadsAgent, CreateAndSave)
{
  // Both groups go through the same steps with the same item name, so only the prefix in the
  // records may differ.
  struct {
    const char *group;
    const char *kind;
  } rows[] = {{Threads, "THREAD"}, {Projects, "PROJECT"}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.group);
    const std::string k = row.kind;
    write_file(tmp("T1"), Text1);
    qn_request_t r = req(13, row.group, "T1");
    snprintf(r.filename2, sizeof r.filename2, "%s", "/info/of T1");
    qn_response_t a = ask(r);
    ASSERT_EQ(a.flag, 0) << read_file(a.log_file_name);
    EXPECT_EQ(env("QUARN_INFO_FILE"), "/info/of T1");
    EXPECT_EQ(read_file(tmp("T1")), Text1);
    // Creating runs only the before-script. The after-script belongs to a separate request, action
    // 32, sent further down.
    EXPECT_EQ(lines(), (std::vector<std::string>{"before.sh|" + k + "_CREATE_BEFORE|T1|1.1"}));

    const std::string sent = work_ + "/T1";
    write_file(sent, Text2);
    r = req(10, row.group, "T1");
    // The trailing slash is intended: the script must still get the path with a single slash, as
    // the record check below shows.
    snprintf(r.dir_name, sizeof r.dir_name, "%s/", work_.c_str());
    snprintf(r.rev, sizeof r.rev, "1.1");
    a = ask(r);
    ASSERT_EQ(a.flag, 0) << read_file(a.log_file_name);
    EXPECT_EQ(std::string(a.sccs_rid), "1.2");
    // The newest version's comment comes first in this listing, so the prefix check looks at
    // version 1.2 alone.
    EXPECT_EQ(prs(sf(row.group, "T1"), ":C:").rfind("NO COMMENT SUPPLIED\n", 0), 0u) << prs(sf(row.group, "T1"), ":C:");
    EXPECT_EQ(sccs_text(sf(row.group, "T1")), Text2);
    EXPECT_FALSE(file_exists(sent));
    EXPECT_EQ(env("QUARN_INCREMENT_RELEASE"), "0");
    EXPECT_EQ(lines(), (std::vector<std::string>{"before.sh|" + k + "_MODIFY_BEFORE|T1|1.1|" + sent}));

    // The daemon refuses an item it does not hold: the sent file goes anyway.
    write_file(work_ + "/T9", Text2);
    r = req(10, row.group, "T9");
    snprintf(r.dir_name, sizeof r.dir_name, "%s", work_.c_str());
    r.option = 1;
    a = ask(r);
    EXPECT_NE(a.flag, 0);
    EXPECT_FALSE(file_exists(work_ + "/T9"));
    EXPECT_EQ(env("QUARN_INCREMENT_RELEASE"), "1");
    lines();

    // A failing before-script ends the save before anything is sent.
    fail_next("before.sh", 4);
    // The file had been removed by the successful save, so it is written again to show that this
    // time it survives.
    write_file(sent, Text1);
    r = req(10, row.group, "T1");
    snprintf(r.dir_name, sizeof r.dir_name, "%s", work_.c_str());
    // The script's exit code is passed on as the answer, and the version list below shows that the
    // store was not touched.
    EXPECT_EQ(ask(r).flag, 4);
    EXPECT_TRUE(file_exists(sent));
    EXPECT_EQ(prs(sf(row.group, "T1")), "1.2\n1.1\n");
    succeed("before.sh");
    lines();

    // The operation field picks the after-script: slot 0 is the create, slot 1 the save.
    for (int slot : {0, 1}) {
      qn_request_t after = req(32, row.group, "T1");
      after.operation = slot;
      snprintf(after.rev, sizeof after.rev, "1.2");
      EXPECT_EQ(ask(after).flag, 0);
    }
    EXPECT_EQ(lines(), (std::vector<std::string>{"after.sh|" + k + "_CREATE_AFTER|T1|1.2",
                                                 "after.sh|" + k + "_MODIFY_AFTER|T1|1.2"}));
    // The refused save kept its file, and the next row uses the same names, so both are cleared
    // here.
    unlink(tmp("T1").c_str());
    unlink(sent.c_str());
  }
}

// Action 17 leaves exactly T/left.<GUI pid> and T/right.<GUI pid>, the
// first kept when the second get fails; action 12 fetches into a directory.
TEST_F(ThreadsAgent, CompareAndGet)
{
  two_versions(Threads, "T2");
  // The test process plays the GUI, so its own process id is the suffix of both files.
  const std::string pid = std::to_string(getpid());
  qn_request_t r = req(17, Threads, "T2");
  // For this action dir_name holds the item of the second get, not a directory. It pairs with
  // rev2, as filename pairs with rev.
  snprintf(r.dir_name, sizeof r.dir_name, "T2");
  snprintf(r.rev, sizeof r.rev, "1.1");
  snprintf(r.rev2, sizeof r.rev2, "1.2");
  qn_response_t a = ask(r);
  ASSERT_EQ(a.flag, 0) << read_file(a.log_file_name);
  EXPECT_EQ(read_file(tmp("left." + pid)), Text1);
  EXPECT_EQ(read_file(tmp("right." + pid)), Text2);
  EXPECT_FALSE(file_exists(tmp("T2")));
  unlink(tmp("left." + pid).c_str());
  unlink(tmp("right." + pid).c_str());

  // Only the second item is made invalid, so the first get still succeeds and its file can be
  // checked.
  snprintf(r.dir_name, sizeof r.dir_name, "no-such-thread");
  a = ask(r);
  EXPECT_NE(a.flag, 0);
  EXPECT_EQ(read_file(tmp("left." + pid)), Text1);
  EXPECT_FALSE(file_exists(tmp("right." + pid)));
  unlink(tmp("left." + pid).c_str());

  r = req(12, Threads, "T2");
  snprintf(r.dir_name, sizeof r.dir_name, "%s/", work_.c_str());
  snprintf(r.rev, sizeof r.rev, "1.1");
  a = ask(r);
  ASSERT_EQ(a.flag, 0) << read_file(a.log_file_name);
  EXPECT_EQ(read_file(work_ + "/T2"), Text1);
  // Unlike the read-only files of action 38, the fetched file can be written by owner and group.
  EXPECT_EQ(mode_of(work_ + "/T2"), 0774);
}

// Action 38 extracts a version read-only with the stored execute bits,
// also a removed item's version with option 1; the before-scripts of 36, 38,
// 39 and 40 get their arguments; the after-scripts of action 32 per slot.
TEST_F(ThreadsAgent, ExtractAndScripts)
{
  two_versions(Threads, "T3");
  // The two directories do not exist yet and the file name contains a blank, so the extraction has
  // to create the path and pass it on as one argument.
  const std::string dest = work_ + "/deep/er/out file";
  qn_request_t r = req(38, Threads, "T3");
  snprintf(r.filename2, sizeof r.filename2, "%s", dest.c_str());
  snprintf(r.rev, sizeof r.rev, "1.1");
  r.mode = 1;  // owner execute
  qn_response_t a = ask(r);
  ASSERT_EQ(a.flag, 0) << read_file(a.log_file_name);
  EXPECT_EQ(read_file(dest), Text1);
  // No write bit may be set for anybody, while the owner's execute bit requested through mode has
  // to be present.
  EXPECT_EQ(mode_of(dest) & 0222, 0);
  EXPECT_EQ(mode_of(dest) & 0100, 0100);
  EXPECT_EQ(lines(), (std::vector<std::string>{"before.sh|EXTRACT_FILE_BEFORE|T3|1.1|" + dest}));

  const std::string archive = rig_->universe + "/DOMAIN_01/" + Threads + "/Archive";
  make_dirs(archive + "/Delete/Archive/SCCS");
  // The removed item is a copy of the live one under the name T3.4, so its newest version is 1.2
  // as well.
  write_file(archive + "/Delete/Archive/SCCS/s.T3.4", read_file(sf(Threads, "T3")), 0444);
  // No version is given, which selects the newest, so Text2 is expected. The read-only file of the
  // first extraction is still at dest and has to be replaced.
  r = req(38, Threads, "T3.4");
  snprintf(r.filename2, sizeof r.filename2, "%s", dest.c_str());
  r.option = 1;
  a = ask(r);
  ASSERT_EQ(a.flag, 0) << read_file(a.log_file_name);
  EXPECT_EQ(read_file(dest), Text2);
  EXPECT_EQ(mode_of(dest) & 0222, 0);
  // Without option 1 the removed item is not found among the living.
  r.option = 0;
  EXPECT_NE(ask(r).flag, 0);
  lines();

  // The same request has just failed with an unspecified code, so the exact 3 shows that the
  // answer now comes from the script.
  fail_next("before.sh", 3);
  EXPECT_EQ(ask(r).flag, 3);
  succeed("before.sh");
  lines();

  qn_request_t dc = req(36, Threads, "T3");
  snprintf(dc.rev, sizeof dc.rev, "1.1");
  snprintf(dc.rev2, sizeof dc.rev2, "1.2");
  // An arbitrary value that has to turn up as the last argument of the script.
  dc.option = 7;
  EXPECT_EQ(ask(dc).flag, 0);
  for (int action : {39, 40}) {
    qn_request_t e = req(action, Threads, "T3");
    snprintf(e.rev, sizeof e.rev, "1.2");
    // Sent with a trailing slash, but the scripts are expected to get the directory without it.
    snprintf(e.dir_name, sizeof e.dir_name, "%s/", work_.c_str());
    EXPECT_EQ(ask(e).flag, 0);
  }
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "before.sh|DOUBLE_CLICK|T3|1.1|1.2|7",
                         "before.sh|EXTRACT_THREAD_BEFORE|T3|1.2|" + work_,
                         "before.sh|EXTRACT_PROJECT_BEFORE|T3|1.2|" + work_,
                     }));
  fail_next("before.sh", 5);
  EXPECT_EQ(ask(dc).flag, 5);
  succeed("before.sh");
  lines();

  // In a group without these scripts the actions succeed and run nothing.
  for (int action : {36, 39, 40})
    EXPECT_EQ(ask(req(action, Projects, "T3")).flag, 0) << action;
  EXPECT_EQ(lines(), std::vector<std::string>{});

  // Empty file names are left out of the arguments rather than passed as empty ones. Slot 2 has no
  // action name of its own and gets no directory, and slots outside the range, 6 and -1, run
  // nothing yet still answer 0.
  struct {
    int slot;
    const char *filename2;
    std::string line;
  } rows[] = {
      {2, "", "after.sh|UNKNOWN_AFTER|T3|1.2"},
      {3, "x y", "after.sh|EXTRACT_FILE_AFTER|T3|1.2|" + work_ + "|x y"},
      {3, "", "after.sh|EXTRACT_FILE_AFTER|T3|1.2|" + work_},
      {4, "", "after.sh|EXTRACT_THREAD_AFTER|T3|1.2|" + work_},
      {5, "", "after.sh|EXTRACT_PROJECT_AFTER|T3|1.2|" + work_},
      {6, "", ""},
      {-1, "", ""},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.slot);
    qn_request_t after = req(32, Threads, "T3");
    after.operation = row.slot;
    snprintf(after.rev, sizeof after.rev, "1.2");
    snprintf(after.dir_name, sizeof after.dir_name, "%s", work_.c_str());
    snprintf(after.filename2, sizeof after.filename2, "%s", row.filename2);
    EXPECT_EQ(ask(after).flag, 0);
    EXPECT_EQ(lines(), row.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.line});
  }
}

// Without a daemon the versioned actions log the missing connection and
// answer 1; unknown actions answer 1; the expansion is sent unasked.
TEST_F(ThreadsAgent, NoDaemonAndUnknownActions)
{
  // Each action is paired with the function name its log line must start from; 12 and 17 share one
  // because both fetch versions.
  struct {
    int action;
    const char *fn;
  } rows[] = {
      {10, "perform_merge_delta"}, {12, "perform_get"}, {13, "perform_intro"},
      {17, "perform_get"},         {38, "perform_get_threadfile"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.action);
    // Built directly with port 0 instead of through req(), which would hand over the borrowed
    // daemon with the first request.
    qn_request_t r = tool_request(row.action, Threads, "T4", 0);
    qn_response_t a = ask(r);
    EXPECT_EQ(a.flag, 1);
    EXPECT_NE(read_file(a.log_file_name).find(std::string(row.fn) + "(): No Vcs Daemon Connection"),
              std::string::npos);
  }
  for (int action : {0, 11, 25, 56, 41})
    EXPECT_EQ(ask(tool_request(action, Threads, "T4", 0)).flag, 1) << action;
  // This action answers with a bare text instead of a response record, so ask() cannot be used for
  // it.
  agent_->submit(make_request(55, "$QUARN_TMP/t"));
  EXPECT_EQ(agent_->recv_text(), rig_->u.tmp + "/t");
}
