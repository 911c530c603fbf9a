// The Issues agent end to end: the test process plays the Issues GUI, borrows
// a daemon from the real server and has issues_kid create, modify and fetch
// issues on the CSSC store, with the groups' recording scripts and stub mail
// commands; the attachment transfer list, the slave-site hand-off, the user
// commands, the change of universe and the bad inputs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "agent_peer.h"
#include "server_rig.h"
#include "tool_agent_rig.h"

using namespace qntest;
using namespace agenttest;

namespace {

const char Scripted[] = "++ISSUES++scripted";
const char Plain[] = "++ISSUES++plain";
const char Slave[] = "++ISSUES++slave";
const char Slave_upper[] = "++ISSUES++slaveup";
const char Master[] = "++ISSUES++master";
const char No_site[] = "++ISSUES++nosite";

const char Text[] = "TITLE\tfirst words\n#=#=#=#=#=#=#=#=#=# --- PROBLEM! --- #=#=#=#=#=#=#=#=#=#\nbroken\n";
const char Text2[] = "TITLE\tsecond words\n#=#=#=#=#=#=#=#=#=# --- PROBLEM! --- #=#=#=#=#=#=#=#=#=#\nmended\n";

int mode_of(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

class IssuesAgent : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    rig_ = new ServerRig();
    ServerRig &rig = *rig_;
    const std::string scripts = rig.u.root() + "/scripts";
    for (const char *name : {"before.sh", "after.sh", "rbefore.sh", "rafter.sh", "after-b.sh"})
      write_file(scripts + "/" + name, recorder_script(), 0755);
    for (const char *name : {"qn_issue_intro_mail", "qn_issue_mod_mail"})
      write_file(rig.u.root() + "/stubs/" + name, recorder_script(), 0755);
    auto actions = [&](const std::string &group, const std::string &lines, const char *sitetype) {
      const std::string dir = rig.group(group);
      write_file(dir + "/Tables/Actions", lines);
      if (sitetype != nullptr)
        write_file(dir + "/Tables/Sitetype", sitetype);
    };
    const std::string both = "ISSUE_CREATE.APPLY\t" + scripts + "/before.sh\t" + scripts + "/after.sh\n" +
                             "modify.apply\t" + scripts + "/before.sh\t" + scripts + "/after.sh\n";
    actions(Scripted, "# the local scripts\n" + both + "OTHER.APPLY\t/bin/false\t/bin/false\n", nullptr);
    actions(Plain, "SOMETHING.APPLY\t/bin/false\t/bin/false\n", nullptr);
    const std::string remote = both + "MODIFY.REMOTE\t" + scripts + "/rbefore.sh\t" + scripts + "/rafter.sh\n" +
                               "Create.Remote\t" + scripts + "/rbefore.sh\t" + scripts + "/rafter.sh\n";
    actions(Master, remote, "master\n");
    const std::string modify_remote = "MODIFY.REMOTE\t" + scripts + "/rbefore.sh\tn/a\n";
    actions(Slave, modify_remote, "slave site\n");
    actions(Slave_upper, modify_remote, "Slave\n");
    actions(No_site, modify_remote, nullptr);
    rig.env.set("QUARN_VCSD_STARTUP", "2");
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
    port_ = borrow_daemon(gui_, *rig_, "Issues");
    ASSERT_GT(port_, 0) << rig_->server().err();
    record_ = rig_->u.root() + "/record." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    start_agent();
  }

  void start_agent(const std::string &attach = "")
  {
    AgentStart s;
    s.program = "issues_kid";
    s.settings = {{"PATH", rig_->u.root() + "/stubs:" + Env().get("PATH")}, {"RECORD", record_}, {"SHOW_MODE", "1"}};
    if (!attach.empty())
      s.settings.push_back({"ATTACH", attach});
    agent_ = std::make_unique<AgentPeer>(rig_->u, s);
    ASSERT_TRUE(agent_->connected());
    first_ = true;
  }

  // A request of the GUI; the first names the borrowed daemon.
  qn_request_t req(int32_t action, const std::string &group, const std::string &filename,
                   const std::string &email = "", int32_t operation = 0)
  {
    qn_request_t r = tool_request(action, group, filename, first_ ? port_ : 0);
    first_ = false;
    snprintf(r.title, sizeof r.title, "%s", email.c_str());
    r.operation = operation;
    return r;
  }
  qn_response_t ask(const qn_request_t &r)
  {
    agent_->submit(r);
    return agent_->answer();
  }
  std::string tmp(const std::string &name) const { return rig_->u.tmp + "/" + name; }
  std::string s_of(const std::string &item) const { return tmp(item + "#" + std::to_string(getpid())); }
  std::string w_of(const std::string &item) const
  {
    return tmp(item + "#" + std::to_string(agent_->kid_pid_sent()));
  }
  std::string sf(const std::string &group, const std::string &item) const
  {
    return sfile(rig_->universe, group, item);
  }
  std::vector<std::string> lines() { return take_lines(record_); }
  void fail_next(const std::string &script, int code) { write_file(record_ + ".exit." + script, std::to_string(code)); }
  // Creates the issue with the text as version 1.1.
  void create(const std::string &group, const std::string &item, const std::string &text = Text)
  {
    write_file(s_of(item), text, 0777);
    qn_response_t a = ask(req(13, group, item));
    ASSERT_EQ(a.flag, 0) << read_file(a.log_file_name);
    lines();
  }

  static ServerRig *rig_;
  static bool ok_;
  WireClient gui_;
  int port_ = -1;
  bool first_ = true;
  std::string record_;
  std::unique_ptr<AgentPeer> agent_;
};

ServerRig *IssuesAgent::rig_ = nullptr;
bool IssuesAgent::ok_ = false;

} // namespace

// Create: the snapshot goes to the store as 1.1; the before-script gets S
// (given mode 0600) and the address, one word each; the mail command gets
// F, the address, "1.1" and the GUI's pid; S keeps the stored text and W is
// gone; the after-script of action 32 gets S and removes it. Without an
// address no mail runs; a failing before-script ends the create with its
// status and removes S and W.
TEST_F(IssuesAgent, CreateWithScriptsAndMail)
{
  const std::string email = "a b@example.org, 'c'@x $HOME";
  const std::string pid = std::to_string(getpid());
  const std::string s = s_of("101");
  write_file(s, Text, 0777);
  qn_response_t a = ask(req(13, Scripted, "101", email));
  ASSERT_EQ(a.flag, 0) << read_file(a.log_file_name);
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "before.sh|ISSUE_CREATE_BEFORE|101#" + pid + "|" + email + "|mode=600",
                         "qn_issue_intro_mail|ISSUE_CREATE_BEFORE|101|" + email + "|1.1|" + pid,
                     }));
  EXPECT_EQ(prs(sf(Scripted, "101")), "1.1\n");
  EXPECT_EQ(read_file(s), Text);
  EXPECT_FALSE(file_exists(w_of("101")));

  qn_response_t after = ask(req(32, Scripted, "", email, 0));
  EXPECT_EQ(after.flag, 0);
  EXPECT_EQ(lines(), (std::vector<std::string>{"after.sh|ISSUE_CREATE_AFTER|101#" + pid + "|" + email + "|mode=600"}));
  EXPECT_FALSE(file_exists(s));

  // No address, no mail.
  write_file(s_of("102"), Text2, 0644);
  a = ask(req(13, Scripted, "102"));
  ASSERT_EQ(a.flag, 0) << read_file(a.log_file_name);
  EXPECT_EQ(lines(), (std::vector<std::string>{"before.sh|ISSUE_CREATE_BEFORE|102#" + pid + "||mode=600"}));
  EXPECT_EQ(read_file(s_of("102")), Text2);
  EXPECT_EQ(sccs_text(sf(Scripted, "102")).find("second words") != std::string::npos, true);

  // A before-script that fails: nothing stored, S and W removed.
  fail_next("before.sh", 2);
  write_file(s_of("103"), Text, 0644);
  a = ask(req(13, Scripted, "103", email));
  EXPECT_EQ(a.flag, 2);
  EXPECT_EQ(lines().size(), 1u);
  EXPECT_FALSE(file_exists(s_of("103")));
  EXPECT_FALSE(file_exists(w_of("103")));
  EXPECT_FALSE(file_exists(sf(Scripted, "103")));

  // An operation outside create and modify has no scripts.
  unlink((record_ + ".exit.before.sh").c_str());
  write_file(s_of("104"), Text, 0644);
  a = ask(req(13, Scripted, "104", "", 5));
  EXPECT_EQ(a.flag, 0) << read_file(a.log_file_name);
  EXPECT_EQ(lines(), std::vector<std::string>{});
  EXPECT_EQ(prs(sf(Scripted, "104")), "1.1\n");
}

// Modify: the next version is stored with the comment "Nada" and the mail
// gets it; the listed attachment files are backed up, put back before each
// later script and the mail, and removed with their backups and the list.
// Remote scripts of a master site run after the store has the version.
TEST_F(IssuesAgent, ModifyWithAttachmentList)
{
  const std::string pid = std::to_string(getpid());
  const std::string att_a = rig_->u.root() + "/attach/change log";
  const std::string att_b = rig_->u.root() + "/attach/copy.bin";
  start_agent(att_a);
  create(Master, "201");
  write_file(att_a, "A", 0644);
  write_file(att_b, "B", 0644);
  const std::string list = tmp("201_AttachXferLog_" + pid);
  write_file(list, "# the GUI's list\n\n" + att_a + "\n" + att_b + "\n");
  write_file(s_of("201"), Text2, 0644);
  const std::string email = "ops@example.org";
  qn_response_t a = ask(req(25, Master, "201", email, 1));
  const std::string log = read_file(a.log_file_name);
  ASSERT_EQ(a.flag, 0) << log;
  EXPECT_EQ(std::string(a.sccs_rid), "1.2");
  EXPECT_EQ(prs(sf(Master, "201")), "1.2\n1.1\n");
  EXPECT_EQ(prs(sf(Master, "201"), ":C:").rfind("Nada\n", 0), 0u) << prs(sf(Master, "201"), ":C:");
  EXPECT_NE(sccs_text(sf(Master, "201")).find("second words"), std::string::npos);
  const std::string s = "201#" + pid;
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "before.sh|ISSUE_MODIFY_BEFORE|" + s + "|" + email + "|att=A|mode=600",
                         "qn_issue_mod_mail|ISSUE_MODIFY_BEFORE|201|" + email + "|1.2|" + pid + "|att=A",
                         "rafter.sh|MODIFY_REMOTE_AFTER|" + s + "|" + email + "|att=A|mode=600",
                         "rbefore.sh|MODIFY_REMOTE_BEFORE|" + s + "|" + email + "|att=A|mode=600",
                     }));
  for (const std::string &gone : {att_a, att_b, att_a + ".bak", att_b + ".bak", list, w_of("201")})
    EXPECT_FALSE(file_exists(gone)) << gone;
  EXPECT_EQ(read_file(s_of("201")), Text2);
  EXPECT_NE(log.find("invoking unloadFileAttachXferList()..."), std::string::npos) << log;

  // After-script of the modify row with the remembered file.
  EXPECT_EQ(ask(req(32, Master, "", email, 1)).flag, 0);
  EXPECT_EQ(lines(), (std::vector<std::string>{"after.sh|ISSUE_MODIFY_AFTER|" + s + "|" + email + "|att=|mode=600"}));
  EXPECT_FALSE(file_exists(s_of("201")));
  // Rows outside 0 and 1 run nothing.
  EXPECT_EQ(ask(req(32, Master, "", email, 2)).flag, 0);
  EXPECT_EQ(lines(), std::vector<std::string>{});

  // Without a list: the warning, and the modification goes on.
  write_file(s_of("201"), Text, 0644);
  a = ask(req(25, Master, "201", "", 1));
  ASSERT_EQ(a.flag, 0) << read_file(a.log_file_name);
  EXPECT_NE(read_file(a.log_file_name)
                .find("perform_increment():: WARNING loadFileAttachXferList( ., 201 " + pid +
                      ") failed; No file attach activity\n"),
            std::string::npos)
      << read_file(a.log_file_name);
  EXPECT_EQ(prs(sf(Master, "201")), "1.3\n1.2\n1.1\n");
}

// A slave site ("s" or "S" first in Sitetype) hands a modification with a
// remote before-script over: no version reaches the store, S and W go, the
// list is unloaded and the answer is -999. A master site or a group
// without Sitetype stores the version.
TEST_F(IssuesAgent, SlaveSiteHandsModificationsOver)
{
  const std::string pid = std::to_string(getpid());
  struct {
    const char *group;
    int flag;
    const char *versions;
  } rows[] = {
      {Slave, -999, "1.1\n"},
      {Slave_upper, -999, "1.1\n"},
      {No_site, 0, "1.2\n1.1\n"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.group);
    create(row.group, "301");
    const std::string att = rig_->u.root() + "/slave-att";
    write_file(att, "x");
    write_file(tmp("301_AttachXferLog_" + pid), att + "\n");
    write_file(s_of("301"), Text2, 0644);
    qn_response_t a = ask(req(25, row.group, "301", "", 1));
    EXPECT_EQ(a.flag, row.flag) << read_file(a.log_file_name);
    EXPECT_EQ(prs(sf(row.group, "301")), row.versions);
    EXPECT_EQ(lines(), (std::vector<std::string>{"rbefore.sh|MODIFY_REMOTE_BEFORE|301#" + pid + "||mode=600"}));
    EXPECT_FALSE(file_exists(w_of("301")));
    EXPECT_EQ(file_exists(s_of("301")), row.flag == 0);
    EXPECT_FALSE(file_exists(att));
    EXPECT_FALSE(file_exists(tmp("301_AttachXferLog_" + pid)));
    unlink(s_of("301").c_str());
  }
}

// Gets: action 12 into F#<GUI pid>, action 56 below a directory and from
// the removed items' archive, both mode 0774; action 22 fetches, runs the
// user's command with a log of its own and removes the copy; 54 runs a
// command line; 55 answers the expanded text also unasked.
TEST_F(IssuesAgent, GetsScriptsAndCommands)
{
  const std::string pid = std::to_string(getpid());
  create(Plain, "401");
  unlink(s_of("401").c_str());
  qn_response_t a = ask(req(12, Plain, "401"));
  ASSERT_EQ(a.flag, 0) << read_file(a.log_file_name);
  EXPECT_EQ(read_file(s_of("401")), Text);
  EXPECT_EQ(mode_of(s_of("401")), 0774);

  const std::string archive = rig_->universe + "/DOMAIN_01/" + Plain + "/Archive";
  make_dirs(archive + "/Delete/Archive/SCCS");
  write_file(archive + "/Delete/Archive/SCCS/s.401.7", read_file(sf(Plain, "401")), 0444);
  const std::string dir = rig_->u.root() + "/got";
  make_dirs(dir);
  qn_request_t r = req(56, Plain, "401.7");
  snprintf(r.dir_name, sizeof r.dir_name, "%s/", dir.c_str());
  snprintf(r.rev, sizeof r.rev, "1.1");
  snprintf(r.rev2, sizeof r.rev2, "DELETED");
  a = ask(r);
  ASSERT_EQ(a.flag, 0) << read_file(a.log_file_name);
  EXPECT_EQ(read_file(dir + "/401.7#" + pid), Text);
  EXPECT_EQ(mode_of(dir + "/401.7#" + pid), 0774);

  r = req(22, Plain, "401");
  const std::string seen = rig_->u.root() + "/seen";
  snprintf(r.dir_name, sizeof r.dir_name, "cp '401#%s' '%s'; echo user-said", pid.c_str(), seen.c_str());
  a = ask(r);
  EXPECT_EQ(a.flag, 0);
  EXPECT_EQ(read_file(seen), Text);
  const std::string log = read_file(a.log_file_name);
  EXPECT_NE(log.find("user-said"), std::string::npos) << log;
  EXPECT_EQ(log.find("cp '401#"), log.find("****- '") + 7) << log;  // the command begins the log
  EXPECT_FALSE(file_exists(s_of("401")));

  // A fetch that fails ends the action with the daemon's status.
  a = ask(req(22, Plain, "no-such-issue"));
  EXPECT_NE(a.flag, 0);

  qn_request_t shell = req(54, Plain, "echo from-54; exit 3");
  EXPECT_EQ(ask(shell).flag, 3);

  qn_request_t expand = make_request(55, "$QUARN_TMP/x");
  agent_->submit(expand);
  EXPECT_EQ(agent_->recv_text(), rig_->u.tmp + "/x");
  EXPECT_EQ(ask(req(54, Plain, "true")).flag, 0);
}

// In a group without after-scripts, action 32 after a create and after a
// modify runs nothing and still removes the snapshot, which has served.
TEST_F(IssuesAgent, SnapshotGoesAfterItsOperationWithoutAnAfterScript)
{
  const std::string s = s_of("451");
  write_file(s, Text, 0644);
  qn_response_t a = ask(req(13, Plain, "451", "", 0));
  ASSERT_EQ(a.flag, 0) << read_file(a.log_file_name);
  EXPECT_EQ(read_file(s), Text);
  EXPECT_EQ(ask(req(32, Plain, "451", "", 0)).flag, 0);
  EXPECT_FALSE(file_exists(s));

  write_file(s, Text2, 0644);
  a = ask(req(25, Plain, "451", "", 1));
  ASSERT_EQ(a.flag, 0) << read_file(a.log_file_name);
  EXPECT_EQ(read_file(s), Text2);
  EXPECT_EQ(ask(req(32, Plain, "451", "", 1)).flag, 0);
  EXPECT_FALSE(file_exists(s));
  EXPECT_EQ(lines(), std::vector<std::string>{});
  EXPECT_EQ(sccs_text(sf(Plain, "451")).find("second words") != std::string::npos, true);
}

// Action 30 moves the agent to another universe; the next request loads
// its group's scripts there, though it names the same group.
TEST_F(IssuesAgent, ChangeOfUniverseReloadsTheScripts)
{
  const std::string other = rig_->u.root() + "/other-universe";
  write_file(other + "/DOMAIN_01/" + Scripted + "/Tables/Actions",
             std::string("CREATE.APPLY\tn/a\t") + rig_->u.root() + "/scripts/after-b.sh\n");
  EXPECT_EQ(ask(req(32, Scripted, "", "", 0)).flag, 0);
  EXPECT_EQ(lines(), (std::vector<std::string>{"after.sh|ISSUE_CREATE_AFTER||"}));

  qn_request_t change = req(30, Scripted, "");
  snprintf(change.dir_name, sizeof change.dir_name, "%s/", other.c_str());
  EXPECT_EQ(ask(change).flag, 0);
  EXPECT_EQ(ask(req(32, Scripted, "", "", 0)).flag, 0);
  EXPECT_EQ(lines(), (std::vector<std::string>{"after-b.sh|ISSUE_CREATE_AFTER||"}));

  // A directory too long for the environment buffer is refused; the agent
  // stays where it is.
  qn_request_t too_long = req(30, Scripted, "");
  memset(too_long.dir_name, 'd', sizeof too_long.dir_name - 1);
  qn_response_t a = ask(too_long);
  EXPECT_EQ(a.flag, 1);
  EXPECT_NE(read_file(a.log_file_name).find("QN_CHANGE_DB"), std::string::npos);
  qn_request_t probe = make_request(55, "$QUARN_UNIVERSE_DIR");
  agent_->submit(probe);
  EXPECT_EQ(agent_->recv_text(), other);
}

// Bad input: a missing snapshot (the copy's failure logged, result -1); a
// list file that cannot be opened; an empty list; lines of 10,000
// characters, taken in pieces of 4,094; unknown actions.
TEST_F(IssuesAgent, BadInput)
{
  const std::string pid = std::to_string(getpid());
  qn_response_t a = ask(req(13, Plain, "501"));
  EXPECT_EQ(a.flag, -1);
  EXPECT_NE(read_file(a.log_file_name).find("CMD:  copy_file 501#" + pid + " 501#" +
                                            std::to_string(agent_->kid_pid_sent())),
            std::string::npos)
      << read_file(a.log_file_name);
  EXPECT_FALSE(file_exists(sf(Plain, "501")));
  a = ask(req(25, Plain, "501"));
  EXPECT_EQ(a.flag, -1);

  create(Plain, "502");
  const std::string list = tmp("502_AttachXferLog_" + pid);
  ASSERT_EQ(symlink((rig_->u.root() + "/nowhere/list").c_str(), list.c_str()), 0);
  write_file(s_of("502"), Text2);
  a = ask(req(25, Plain, "502", "", 1));
  ASSERT_EQ(a.flag, 0) << read_file(a.log_file_name);
  EXPECT_NE(read_file(a.log_file_name).find("No file attach activity"), std::string::npos);
  unlink(list.c_str());

  write_file(list, "");
  write_file(s_of("502"), Text);
  a = ask(req(25, Plain, "502", "", 1));
  ASSERT_EQ(a.flag, 0) << read_file(a.log_file_name);
  EXPECT_EQ(read_file(a.log_file_name).find("No file attach activity"), std::string::npos);
  EXPECT_FALSE(file_exists(list));

  const std::string keep = rig_->u.root() + "/keep";
  write_file(keep, "k");
  write_file(list, std::string(10000, 'x') + "\n" + keep + "\n");
  write_file(s_of("502"), Text2);
  a = ask(req(25, Plain, "502", "", 1));
  const std::string log = read_file(a.log_file_name);
  ASSERT_EQ(a.flag, 0) << log;
  EXPECT_EQ(prs(sf(Plain, "502")), "1.4\n1.3\n1.2\n1.1\n");
  for (size_t piece : {4094u, 4094u, 1812u}) {
    const std::string entry = "STUB laCurrLine[" + std::string(piece, 'x') + "]";
    EXPECT_NE(log.find(entry), std::string::npos) << piece;
  }
  EXPECT_NE(log.find("STUB laCurrLine[" + keep + "]"), std::string::npos);
  EXPECT_FALSE(file_exists(keep));

  for (int action : {0, 77, 10, 17}) {
    a = ask(req(action, Plain, "502"));
    EXPECT_EQ(a.flag, 1) << action;
  }
}
