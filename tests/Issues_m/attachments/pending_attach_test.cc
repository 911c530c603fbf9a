// Pending attachment changes end to end in local mode: the test process is
// the Issues program with its attachment units, on its library connection
// to the real central server; the real issues_kid runs a modification with
// a daemon lent by the server on the CSSC store. What the server host holds
// is read back from the universe.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <dirent.h>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent_peer.h"
#include "attach_gui_rig.h"
#include "model_fixture.h"
#include "qn_file.h"
#include "qn_info_file.h"
#include "qn_server_conn.h"
#include "qn_session.h"
#include "wire_test_util.h"

using namespace qntest;
using namespace attachtest;
using namespace agenttest;

namespace {

int mode_of(const std::string &path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Entries of a directory whose names hold the text.
std::vector<std::string> entries_with(const std::string &dir, const std::string &text)
{
  std::vector<std::string> out;
  DIR *d = opendir(dir.c_str());
  while (dirent *e = d != nullptr ? readdir(d) : nullptr)
    if (std::string(e->d_name).find(text) != std::string::npos)
      out.push_back(e->d_name);
  if (d != nullptr)
    closedir(d);
  return out;
}

bool is_link(const std::string &path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int count_of(const std::string &issue)
{
  file_summary_t item{};
  item.filename = const_cast<char *>(issue.c_str());
  return countAssocFileAttachments(&item);
}

class PendingAttach : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    g_ = new GuiRig();
    // The largest file the server stores: just above the biggest addition
    // below that is stored.
    g_->rig.env.set("QUARN_ATTACHMENT_MAX_MB", "20");
    ok_ = g_->start();
  }
  static void TearDownTestSuite()
  {
    delete g_;
    g_ = nullptr;
  }
  void SetUp() override
  {
    ASSERT_TRUE(ok_) << g_->why;
    g_->options("");
    unsetenv("QUARN_LOCAL_TMP");
  }
  void TearDown() override { freeFileAttachList(&gpFileAttachList); }

  // The attachment line of the manifest, by name.
  static std::vector<std::string> line_of(const Manifest &m, const std::string &name)
  {
    for (const auto &l : m.lines)
      if (!l.empty() && l[0] == name)
        return l;
    return {};
  }

  static GuiRig *g_;
  static bool ok_;
};

GuiRig *PendingAttach::g_ = nullptr;
bool PendingAttach::ok_ = false;

} // namespace

// Two additions to an issue of a group without attachments: the server
// makes the group's directory and the issue's (with the bits of Info, as
// NEW_DIR does), stores both byte for byte, and the manifest and the new
// history list them; the count of the library agrees. An issue without a
// directory lists nothing, and no manifest is asked for.
TEST_F(PendingAttach, AdditionsMakeTheDirectoriesAndAreStoredWhole)
{
  const std::string issue = "I..1-234";
  ASSERT_FALSE(file_exists(g_->group_dir + "/Attachments"));
  const std::string a_bytes = "first line\nsecond line\n";
  const std::string b_bytes = random_bytes(20 * 1000 * 1000, 7);
  const std::string a = g_->local_file("a", a_bytes), b = g_->local_file("b", b_bytes);
  set_issue(issue);
  pending_add("a", a);
  pending_add("b", b);
  const time_t from = time(nullptr);
  ASSERT_EQ(processPendingFileAttach(), 0);
  const time_t to = time(nullptr);
  EXPECT_EQ(gpFileAttachList, nullptr);

  EXPECT_EQ(mode_of(g_->group_dir + "/Attachments"), 0750);
  EXPECT_EQ(mode_of(g_->attach_dir(issue)), 0750);
  EXPECT_EQ(read_file(g_->attach_dir(issue) + "/a"), a_bytes);
  EXPECT_TRUE(read_file(g_->attach_dir(issue) + "/b") == b_bytes);

  Manifest m = g_->manifest(issue);
  ASSERT_TRUE(m.present);
  EXPECT_TRUE(stamp_between(m.header_time, from, to)) << m.raw;
  EXPECT_EQ(m.header_user, user_name());
  EXPECT_TRUE(m.second_is_hash);
  ASSERT_EQ(m.lines.size(), 2u) << m.raw;
  for (size_t i = 0; i < 2; i++) {
    const auto &l = m.lines[i];
    ASSERT_EQ(l.size(), 3u) << m.raw;  // the line ends with a tab
    EXPECT_EQ(l[0], i == 0 ? "a" : "b");
    EXPECT_EQ(l[1], "adder");
    EXPECT_TRUE(stamp_between(l[2], from, to)) << l[2];
  }
  EXPECT_EQ(m.raw.substr(m.raw.size() - 2), "\t\n");

  std::vector<std::string> h = g_->history(issue);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0], "ADD   \ta\tadder\t" + m.lines[0][2] + "\t" + a);
  EXPECT_EQ(h[1], "ADD   \tb\tadder\t" + m.lines[1][2] + "\t" + b);
  EXPECT_EQ(count_of(issue), 2);

  // Reloaded: the stored attachments, in manifest order.
  load_list(issue);
  ASSERT_EQ(getFileAttachListSize(gpFileAttachList), 2);
  EXPECT_STREQ(gpFileAttachList->DisplayFilename, "a");
  EXPECT_EQ(gpFileAttachList->FileAttachStatus, eeInDB);
  EXPECT_EQ(issueAttachHistExists(issue.c_str()), 1);

  // No directory: no request. The library's connection is a socket pair
  // here, whose far end must stay silent.
  wiretest::SocketPair pair;
  const int real = server_socket(), kid = server_kid_socket();
  set_server_sockets(pair.near_end, kid);
  char *text = reinterpret_cast<char *>(1);
  EXPECT_EQ(getFileAttachList("I..1-235", &text), 0);
  set_server_sockets(real, kid);
  EXPECT_EQ(text, nullptr);
  pollfd p{pair.far_end, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);
  EXPECT_EQ(issueAttachDirExists("I..1-235"), 0);
  EXPECT_EQ(issueAttachHistExists("I..1-235"), 0);
  EXPECT_EQ(count_of("I..1-235"), 0);
}

// Removal keeps a backup qn.<seconds>.<name> unless the option says FALSE
// (in any case); an unknown value keeps one with a warning, and so does a
// missing option. The REMOVE line ends with the backup's path or "n/a".
TEST_F(PendingAttach, RemovalsFollowTheBackupOption)
{
  struct {
    const char *name;
    std::string options;     // the group's Options file
    const char *forced;      // a value put into the loaded options, or NULL
    bool unload;             // no options loaded at all
    bool backup;
    const char *warning;
  } rows[] = {
      {"TRUE", "makeBackupOnRemoveAttach\tTRUE\n", nullptr, false, true, nullptr},
      {"no in the file", "makeBackupOnRemoveAttach\tno\n", nullptr, false, true,
       "Option makeBackupOnRemoveAttach must have a value of TRUE or FALSE"},
      {"no option line", "", nullptr, false, true, nullptr},
      {"no options loaded", "", nullptr, true, true, nullptr},
      {"no as the value", "", "no", false, true,
       "makeBackupWhenRemovingAttach(): WARNING - Unrecognized option makeBackupOnRemoveAttach value: [no]\n"},
      {"false", "makeBackupOnRemoveAttach\tfalse\n", nullptr, false, false, nullptr},
      {"FALSE", "makeBackupOnRemoveAttach\tFALSE\n", nullptr, false, false, nullptr},
  };
  int n = 0;
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    const std::string issue = "I..2-00" + std::to_string(++n);
    ASSERT_TRUE(g_->attach(issue, {{"a", "to be removed"}, {"k", "kept"}}));
    model::Capture err(2);
    g_->options(r.options);
    if (r.forced != nullptr) {
      int row = -1;
      for (int i = 0; OptionDef[i].option_name != nullptr; i++)
        if (std::string(OptionDef[i].option_name) == "makeBackupOnRemoveAttach")
          row = i;
      set_option_item(row, (std::string("makeBackupOnRemoveAttach\t") + r.forced).c_str());
    }
    if (r.unload)
      free_option_list();
    load_list(issue);
    ASSERT_TRUE(mark_removal("a"));
    const time_t from = time(nullptr);
    ASSERT_EQ(processPendingFileAttach(), 0);
    const time_t to = time(nullptr);
    const std::string said = err.text();
    if (r.warning != nullptr)
      EXPECT_NE(said.find(r.warning), std::string::npos) << said;
    else
      EXPECT_EQ(said.find("WARNING"), std::string::npos) << said;

    EXPECT_FALSE(file_exists(g_->attach_dir(issue) + "/a"));
    std::vector<std::string> h = g_->history(issue);
    ASSERT_EQ(h.size(), 3u);
    std::vector<std::string> f = split(h[2], '\t');
    ASSERT_EQ(f.size(), 5u) << h[2];
    EXPECT_EQ(f[0], "REMOVE");
    EXPECT_EQ(f[1], "a");
    EXPECT_EQ(f[2], "remover");
    EXPECT_TRUE(stamp_between(f[3], from, to)) << f[3];
    if (r.backup) {
      const std::string dir = g_->attach_dir(issue) + "/qn.";
      ASSERT_EQ(f[4].rfind(dir, 0), 0u) << f[4];
      const std::string seconds = f[4].substr(dir.size(), f[4].size() - dir.size() - 2);
      EXPECT_EQ(f[4].substr(f[4].size() - 2), ".a");
      EXPECT_EQ(fmt_time(static_cast<time_t>(std::stol(seconds))), f[3]);
      EXPECT_EQ(read_file(f[4]), "to be removed");
    } else {
      EXPECT_EQ(f[4], "n/a");
    }
    Manifest m = g_->manifest(issue);
    ASSERT_EQ(m.lines.size(), 1u) << m.raw;
    EXPECT_EQ(m.lines[0][0], "k");
    LoadOptionsDB();
  }
}

// REMOVE lines come before ADD lines whatever the list's order; an
// attachment removed and added anew in one change is listed once, with the
// new user and time; with every attachment removed the manifest keeps its
// two header lines.
TEST_F(PendingAttach, RemovalsFirstAndNamesTakenAgain)
{
  const std::string issue = "I..2-100";
  ASSERT_TRUE(g_->attach(issue, {{"a", "old a"}, {"b", "old b"}}));
  // Additions first in the list, then the removals, b before a.
  set_issue(issue);
  const std::string x = g_->local_file("x", "new x"), a = g_->local_file("a2", "new a");
  pending_add("x", x, "second");
  pending_add("a", a, "second");
  for (const char *name : {"b", "a"}) {
    auto *n = static_cast<tFileAttachList *>(calloc(1, sizeof(tFileAttachList)));
    n->DisplayFilename = strdup(name);
    n->Username = strdup("remover");
    n->TimestampStr = strdup("2001/01/01,00:00:00");
    n->FileAttachStatus = eeDeletePending;
    insertFileAttachListNode(n, &gpFileAttachList);
  }
  ASSERT_EQ(isUniqueFileAttach("a", gpFileAttachList), 0);
  const time_t from = time(nullptr);
  ASSERT_EQ(processPendingFileAttach(), 0);
  const time_t to = time(nullptr);

  std::vector<std::string> h = g_->history(issue);
  ASSERT_EQ(h.size(), 6u);
  EXPECT_EQ(h[2].substr(0, 9), "REMOVE\tb\t");
  EXPECT_EQ(h[3].substr(0, 9), "REMOVE\ta\t");
  EXPECT_EQ(h[4].substr(0, 9), "ADD   \tx\t");
  EXPECT_EQ(h[5].substr(0, 9), "ADD   \ta\t");
  EXPECT_EQ(split(h[5], '\t').back(), a);
  Manifest m = g_->manifest(issue);
  ASSERT_EQ(m.lines.size(), 2u) << m.raw;
  EXPECT_EQ(m.lines[0][0], "x");
  EXPECT_EQ(m.lines[1][0], "a");
  EXPECT_EQ(m.lines[1][1], "second");
  EXPECT_TRUE(stamp_between(m.lines[1][2], from, to));
  EXPECT_EQ(read_file(g_->attach_dir(issue) + "/a"), "new a");
  EXPECT_FALSE(file_exists(g_->attach_dir(issue) + "/b"));

  load_list(issue);
  ASSERT_TRUE(mark_removal("x"));
  ASSERT_TRUE(mark_removal("a"));
  ASSERT_EQ(processPendingFileAttach(), 0);
  m = g_->manifest(issue);
  EXPECT_TRUE(m.second_is_hash);
  EXPECT_EQ(m.lines.size(), 0u) << m.raw;
  EXPECT_EQ(split(m.raw, '\n').size(), 2u) << m.raw;
  EXPECT_EQ(count_of(issue), 0);
  EXPECT_EQ(g_->history(issue).size(), 8u);
}

// Before the before-script: the change log (REMOVE lines, then "ADD   "
// lines) and the transfer log naming it and the copies the server wrote
// into the GUI's working directory. The real agent keeps them for every
// script of the modification and removes them all at its end.
TEST_F(PendingAttach, BeforeScriptsSeeTheLogsAndCopies)
{
  const std::string issue = "I..3-001";
  const std::string pid = std::to_string(getpid());
  ASSERT_TRUE(g_->attach(issue, {{"old", "stored before"}}));
  g_->options("copyFileAttachForIssuesBeforeScripts\tTRUE\n");
  load_list(issue);
  const std::string c1_bytes = "text to attach\n", c2_bytes = random_bytes(300000, 3);
  pending_add("c1", g_->local_file("c1", c1_bytes));
  ASSERT_TRUE(mark_removal("old"));
  pending_add("c2", g_->local_file("c2", c2_bytes));

  ASSERT_EQ(peformBeforeScriptPrep(issue.c_str()), 0);
  const std::string change_log = g_->work + "/" + issue + "_AttachChngLog_" + pid;
  const std::string xfer_log = g_->work + "/" + issue + "_AttachXferLog_" + pid;
  const std::string copy1 = g_->work + "/" + pid + "_c1", copy2 = g_->work + "/" + pid + "_c2";
  EXPECT_EQ(read_file(change_log), "REMOVE\told\tremover\nADD   \tc1\tadder\nADD   \tc2\tadder\n");
  EXPECT_EQ(read_file(xfer_log), change_log + "\n" + copy1 + "\n" + copy2 + "\n");
  EXPECT_EQ(read_file(copy1), c1_bytes);
  EXPECT_TRUE(read_file(copy2) == c2_bytes);
  EXPECT_EQ(gnNumKidFileXfer, 0);
  // Nothing changed on the server yet.
  EXPECT_EQ(g_->manifest(issue).lines.size(), 1u);
  const std::vector<std::string> sums = {change_log + "|" + cksum_of(change_log), copy1 + "|" + cksum_of(copy1),
                                         copy2 + "|" + cksum_of(copy2)};

  // The modification by the real agent, in the GUI's working directory,
  // with the daemon the GUI borrowed.
  int port = 0;
  char *ip = nullptr;
  ASSERT_EQ(qn_request_vcs_daemon(&port, &ip), 0);
  free(ip);
  ASSERT_GT(port, 0);
  AgentStart s;
  s.settings = {{"QUARN_TMP", g_->work},
                {"PATH", g_->stubs + ":" + Env().get("PATH")},
                {"RECORD", g_->record},
                {"XFER", xfer_log}};
  auto agent = std::make_unique<AgentPeer>(g_->rig.u, s);
  ASSERT_TRUE(agent->connected());
  const std::string snapshot = g_->work + "/" + issue + "#" + pid;
  write_file(snapshot, Issue_text);
  agent->submit(tool_request(13, Group, issue, port));
  qn_response_t a = agent->answer();
  ASSERT_EQ(a.flag, 0) << read_file(a.log_file_name);
  take_lines(g_->record);
  write_file(snapshot, Issue_text);
  qn_request_t modify = tool_request(25, Group, issue, 0);
  snprintf(modify.title, sizeof modify.title, "%s", "ops@example.org");
  modify.operation = 1;
  agent->submit(modify);
  a = agent->answer();
  ASSERT_EQ(a.flag, 0) << read_file(a.log_file_name);

  std::vector<std::string> want;
  for (const char *script : {"before.sh|ISSUE_MODIFY_BEFORE", "qn_issue_mod_mail|ISSUE_MODIFY_BEFORE",
                             "rafter.sh|MODIFY_REMOTE_AFTER", "rbefore.sh|MODIFY_REMOTE_BEFORE"}) {
    want.push_back(script);
    want.insert(want.end(), sums.begin(), sums.end());
  }
  EXPECT_EQ(take_lines(g_->record), want);
  for (const std::string &gone : {change_log, copy1, copy2, change_log + ".bak", copy1 + ".bak", copy2 + ".bak",
                                  xfer_log})
    EXPECT_FALSE(file_exists(gone)) << gone;
  set_kid_socket(agent->sock());
  EXPECT_EQ(qn_release_vcs_daemon(), 0);
  set_kid_socket(0);
  unlink(snapshot.c_str());

  // After the agent's success the changes are applied.
  ASSERT_EQ(processPendingFileAttach(), 0);
  Manifest m = g_->manifest(issue);
  ASSERT_EQ(m.lines.size(), 2u) << m.raw;
  EXPECT_EQ(m.lines[0][0], "c1");
  EXPECT_EQ(m.lines[1][0], "c2");
  EXPECT_TRUE(read_file(g_->attach_dir(issue) + "/c2") == c2_bytes);
}

// Without copies only the change log is listed; with nothing pending
// nothing is written, and manifest and history stay as they were.
TEST_F(PendingAttach, NothingPendingWritesNothing)
{
  const std::string issue = "I..3-002";
  const std::string pid = std::to_string(getpid());
  ASSERT_TRUE(g_->attach(issue, {{"a", "A"}}));
  const std::string manifest = read_file(g_->manifest_path(issue)), history = read_file(g_->history_path(issue));
  const std::string xfer_log = g_->work + "/" + issue + "_AttachXferLog_" + pid;
  const std::string change_log = g_->work + "/" + issue + "_AttachChngLog_" + pid;

  for (const char *options : {"copyFileAttachForIssuesBeforeScripts\tFALSE\n", ""}) {
    g_->options(options);
    load_list(issue);
    pending_add("n", g_->local_file("n", "N"));
    ASSERT_EQ(peformBeforeScriptPrep(issue.c_str()), 0);
    EXPECT_EQ(read_file(xfer_log), change_log + "\n");
    EXPECT_EQ(read_file(change_log), "ADD   \tn\tadder\n");
    EXPECT_FALSE(file_exists(g_->work + "/" + pid + "_n"));
    unlink(xfer_log.c_str());
    unlink(change_log.c_str());
  }

  load_list(issue);
  EXPECT_EQ(pendingFileAttachExist(), 0);
  EXPECT_EQ(peformBeforeScriptPrep(issue.c_str()), 0);
  EXPECT_EQ(processPendingFileAttach(), 0);
  EXPECT_FALSE(file_exists(xfer_log));
  EXPECT_FALSE(file_exists(change_log));
  EXPECT_EQ(read_file(g_->manifest_path(issue)), manifest);
  EXPECT_EQ(read_file(g_->history_path(issue)), history);
  // A new issue: nothing can be pending, whatever its name.
  set_issue("Under Construction");
  EXPECT_EQ(peformBeforeScriptPrep("Under Construction"), 0);
  EXPECT_EQ(processPendingFileAttach(), 0);

  // The preparation's own refusals.
  load_list(issue);
  pending_add("n", g_->local_file("n", "N"));
  model::Capture err(2);
  EXPECT_EQ(peformBeforeScriptPrep(nullptr), 2);
  EXPECT_EQ(peformBeforeScriptPrep(""), 2);
  EXPECT_EQ(peformBeforeScriptPrep("I..3-003"), 3);
  EXPECT_EQ(err.text(), "peformBeforeScriptPrep(): WARNING - Null issue name specified\n"
                        "peformBeforeScriptPrep(): WARNING - No issue name specified\n"
                        "peformBeforeScriptPrep(): WARNING - Internal synch error for issue [I..3-003] and "
                        "attachments [I..3-002]\n");
  EXPECT_FALSE(file_exists(xfer_log));
}

// A pending addition whose source file is gone is reported (4) and the
// other changes are applied; the first applied change makes the history,
// later ones append to it.
TEST_F(PendingAttach, VanishedSourceIsReportedTheRestApplied)
{
  const std::string issue = "I..4-001";
  set_issue(issue);
  const std::string a = g_->local_file("va", "A"), b = g_->local_file("vb", "B");
  pending_add("a", a);
  pending_add("b", b);
  unlink(b.c_str());
  model::Capture err(2);
  ASSERT_EQ(processPendingFileAttach(), 0);
  const std::string said = err.text();
  EXPECT_NE(said.find("addPendingFileAttach(): ERROR - qn_stat() FAILED for file attachment: [" + b + "]\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("processPendingFileAttach(): ERROR - addPendingFileAttach() FAILED for [b] [4]\n"),
            std::string::npos)
      << said;
  Manifest m = g_->manifest(issue);
  ASSERT_EQ(m.lines.size(), 1u) << m.raw;
  EXPECT_EQ(m.lines[0][0], "a");
  std::vector<std::string> h = g_->history(issue);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].substr(0, 9), "ADD   \ta\t");
  EXPECT_FALSE(file_exists(g_->attach_dir(issue) + "/b"));

  load_list(issue);
  pending_add("c", g_->local_file("vc", "C"));
  ASSERT_EQ(processPendingFileAttach(), 0);
  std::vector<std::string> h2 = g_->history(issue);
  ASSERT_EQ(h2.size(), 2u);
  EXPECT_EQ(h2[0], h[0]);
  EXPECT_EQ(h2[1].substr(0, 9), "ADD   \tc\t");

  // Nothing at all applied: 7, and nothing changes.
  load_list(issue);
  pending_add("d", g_->local_file("vd", "D"));
  unlink((g_->rig.u.root() + "/mine/vd").c_str());
  const std::string manifest = read_file(g_->manifest_path(issue));
  EXPECT_EQ(processPendingFileAttach(), 7);
  EXPECT_EQ(read_file(g_->manifest_path(issue)), manifest);
  EXPECT_EQ(g_->history(issue).size(), 2u);
  ASSERT_NE(find_node("d", eeAddPending), nullptr);
}

// The placeholders, and names the group would not give, are refused by every
// changing operation with the same warning and reach nothing on the server;
// issue 1,234,567 works.
TEST_F(PendingAttach, PlaceholderNamesAreRefusedEverywhere)
{
  for (const char *name : {"UnknownIssueName", "Under Construction", "I.1-234", "I..1-234/../I..1-999"}) {
    SCOPED_TRACE(name);
    set_issue(name);
    tFileAttachList *add = pending_add("p", g_->local_file("p", "P"));
    auto *del = static_cast<tFileAttachList *>(calloc(1, sizeof(tFileAttachList)));
    del->DisplayFilename = strdup("q");
    del->Username = strdup("remover");
    del->TimestampStr = strdup("t");
    del->FileAttachStatus = eeDeletePending;
    insertFileAttachListNode(del, &gpFileAttachList);
    const std::string warning = std::string("WARNING - specified invalid issue: [") + name + "]\n";
    struct {
      const char *fn;
      std::function<int()> call;
      int want;
    } rows[] = {
        {"addPendingFileAttach():", [&] { return addPendingFileAttach(add); }, 7},
        {"copyPendingFileAttach():", [&] { return copyPendingFileAttach(add); }, 7},
        {"deletePendingFileAttach():", [&] { return deletePendingFileAttach(del); }, 9},
        {"makeIssueAttachDir():", [&] { return makeIssueAttachDir(name); }, 1},
        {"storeFileAttachList():", [&] { return storeFileAttachList(gpFileAttachList, name); }, 1},
        {"peformBeforeScriptPrep():", [&] { return peformBeforeScriptPrep(name); }, 2},
        {"processPendingFileAttach():", [&] { return processPendingFileAttach(); }, 7},
    };
    for (const auto &r : rows) {
      model::Capture err(2);
      EXPECT_EQ(r.call(), r.want) << r.fn;
      const std::string said = err.text();
      EXPECT_NE(said.find(std::string(r.fn) + " " + warning), std::string::npos) << r.fn << ": " << said;
    }
    EXPECT_EQ(add->FileAttachStatus, eeAddPending);
    EXPECT_EQ(del->FileAttachStatus, eeDeletePending);
  }
  EXPECT_FALSE(file_exists(g_->group_dir + "/Attachments/UnknownIssueName"));
  EXPECT_FALSE(file_exists(g_->group_dir + "/Attachments/Under Construction"));
  EXPECT_FALSE(file_exists(g_->group_dir + "/Attachments/I.1-234"));
  EXPECT_FALSE(file_exists(g_->group_dir + "/Attachments/I..1-999"));
  EXPECT_EQ(entries_with(g_->work, "_Attach"), std::vector<std::string>{});

  ASSERT_TRUE(g_->attach("I1234-567", {{"big number", "works"}}));
  EXPECT_EQ(read_file(g_->attach_dir("I1234-567") + "/big number"), "works");
  EXPECT_EQ(g_->manifest("I1234-567").lines.size(), 1u);
  EXPECT_EQ(g_->history("I1234-567").size(), 1u);
}

// Names that cannot be files: a manifest naming them lists them, but no
// removal, addition or copy acts on them, and the change log leaves them
// out.
TEST_F(PendingAttach, NamesThatCannotBeFilesActOnNothing)
{
  const std::string issue = "I..6-001";
  ASSERT_TRUE(g_->attach(issue, {{"good", "G"}}));
  write_file(g_->attach_dir(issue) + "/x", "next to the issue's files");
  write_file(g_->group_dir + "/Attachments/outside", "beside the issue");
  write_file(g_->manifest_path(issue), "# Updated [x] by user [y]\n#\ngood\tu\tt\t\n../outside\tu\tt\t\n"
                                       "qnAttachHistory\tu\tt\t\n.\tu\tt\t\n" +
                                           std::string(300, 'L') + "\tu\tt\t\n");
  const std::string history = read_file(g_->history_path(issue));
  const std::string manifest = read_file(g_->manifest_path(issue));
  load_list(issue);
  ASSERT_EQ(getFileAttachListSize(gpFileAttachList), 5);
  for (tFileAttachList *n = gpFileAttachList->next; n != nullptr; n = n->next)
    n->FileAttachStatus = eeDeletePending;
  g_->options("copyFileAttachForIssuesBeforeScripts\tTRUE\n");
  const std::string src = g_->local_file("bad-src", "B");
  for (const char *bad : {"a/../../x", "tab\there", "line\nend", "cr\rhere", "#hash", " blank", "..",
                          "qnAttachManifest"})
    pending_add(bad, src);

  model::Capture err(2);
  ASSERT_EQ(peformBeforeScriptPrep(issue.c_str()), 0);
  const std::string pid = std::to_string(getpid());
  EXPECT_EQ(read_file(g_->work + "/" + issue + "_AttachChngLog_" + pid), "");
  EXPECT_EQ(read_file(g_->work + "/" + issue + "_AttachXferLog_" + pid),
            g_->work + "/" + issue + "_AttachChngLog_" + pid + "\n");
  EXPECT_EQ(processPendingFileAttach(), 7);
  const std::string said = err.text();
  EXPECT_NE(said.find("deletePendingFileAttach(): WARNING - attachment name [../outside] is not used as a file name"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("addPendingFileAttach(): WARNING - attachment name [#hash] is not used as a file name"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("copyPendingFileAttach(): WARNING - attachment name [..] is not used as a file name"),
            std::string::npos)
      << said;
  EXPECT_EQ(read_file(g_->group_dir + "/Attachments/outside"), "beside the issue");
  EXPECT_EQ(read_file(g_->history_path(issue)), history);
  EXPECT_EQ(read_file(g_->attach_dir(issue) + "/x"), "next to the issue's files");
  EXPECT_EQ(read_file(g_->attach_dir(issue) + "/good"), "G");
  EXPECT_EQ(read_file(g_->manifest_path(issue)), manifest);
  unlink((g_->work + "/" + issue + "_AttachChngLog_" + pid).c_str());
  unlink((g_->work + "/" + issue + "_AttachXferLog_" + pid).c_str());
}

// A history whose lines lack their fifth field, and which ends without a
// line end, is kept as it is; the new lines follow on lines of their own.
TEST_F(PendingAttach, OddHistoryLinesAreKept)
{
  const std::string issue = "I..7-001";
  ASSERT_TRUE(g_->attach(issue, {{"a", "A"}}));
  const std::string old = "# a comment\nREMOVE\tz\tu\t2001/01/01,00:00:00\n\nADD   \tq\tu";
  write_file(g_->history_path(issue), old);
  load_list(issue);
  pending_add("b", g_->local_file("ob", "B"));
  ASSERT_EQ(processPendingFileAttach(), 0);
  const std::string now = read_file(g_->history_path(issue));
  ASSERT_EQ(now.rfind(old + "\nADD   \tb\tadder\t", 0), 0u) << now;
  EXPECT_EQ(now.back(), '\n');
  EXPECT_EQ(std::count(now.begin() + static_cast<long>(old.size()) + 1, now.end(), '\n'), 1);
}

// An upload the server refuses stores nothing and is reported, the rest is
// applied; the history copy on this host is made new and private, never
// through a link planted at its name, and stays when the server refuses
// the history.
TEST_F(PendingAttach, RefusedUploadsAndThePrivateHistoryCopy)
{
  const std::string issue = "I..8-001";
  ASSERT_TRUE(g_->attach(issue, {{"a", "A"}}));
  // A link leading out of the universe, which the server does not follow.
  const std::string outside = g_->rig.u.root() + "/outside-target";
  ASSERT_EQ(symlink((outside + "/missing").c_str(), (g_->attach_dir(issue) + "/refused").c_str()), 0);
  load_list(issue);
  pending_add("refused", g_->local_file("refused", "R"));
  pending_add("fine", g_->local_file("fine", "F"));
  model::Capture err(2);
  ASSERT_EQ(processPendingFileAttach(), 0);
  std::string said = err.text();
  EXPECT_NE(said.find("addPendingFileAttach(): WARNING - qnUploadDbFile() failed for attachment"), std::string::npos)
      << said;
  Manifest m = g_->manifest(issue);
  ASSERT_EQ(m.lines.size(), 2u) << m.raw;
  EXPECT_EQ(m.lines[0][0], "a");
  EXPECT_EQ(m.lines[1][0], "fine");
  EXPECT_TRUE(is_link(g_->attach_dir(issue) + "/refused"));
  EXPECT_FALSE(file_exists(outside));

  // The history itself refused: its copy here stays, mode 0600, and a link
  // planted at each name the copy could take leads nowhere new.
  const std::string local = g_->rig.u.root() + "/local-tmp";
  make_dirs(local);
  setenv("QUARN_LOCAL_TMP", local.c_str(), 1);
  const std::string victim = g_->rig.u.root() + "/victim";
  write_file(victim, "untouched");
  const std::string stem = local + "/QnAttachHist" + std::to_string(getpid()) + "_";
  const time_t now = time(nullptr);
  for (time_t t = now; t < now + 30; t++)
    ASSERT_EQ(symlink(victim.c_str(), (stem + std::to_string(t)).c_str()), 0);
  unlink(g_->history_path(issue).c_str());
  ASSERT_EQ(symlink((outside + "/history").c_str(), g_->history_path(issue).c_str()), 0);
  load_list(issue);
  pending_add("late", g_->local_file("late", "L"));
  mode_t old_mask = umask(0);
  ASSERT_EQ(processPendingFileAttach(), 6);
  umask(old_mask);
  EXPECT_EQ(read_file(victim), "untouched");
  std::string kept;
  for (time_t t = now; t < now + 30; t++) {
    const std::string base = stem + std::to_string(t);
    EXPECT_TRUE(is_link(base)) << base;
    if (file_exists(base + "_1"))
      kept = base + "_1";
  }
  ASSERT_FALSE(kept.empty());
  EXPECT_FALSE(is_link(kept));
  EXPECT_EQ(mode_of(kept), 0600);
  // The history could not be examined, so it starts afresh with the one line.
  const std::vector<std::string> lines = split(read_file(kept), '\n');
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("ADD   \tlate\tadder\t", 0), 0u) << lines[0];
  EXPECT_EQ(g_->manifest(issue).lines.size(), 3u);
  unlink(kept.c_str());
}

// The server closes the connection in the middle of an upload: the
// addition fails and stays pending.
TEST_F(PendingAttach, ServerClosingMidUpload)
{
  const std::string issue = "I..9-001";
  ASSERT_TRUE(g_->attach(issue, {{"a", "A"}}));
  set_issue(issue);
  tFileAttachList *n = pending_add("big", g_->local_file("big", random_bytes(4 * 1048576, 5)));
  wiretest::SocketPair pair;
  // The server's yes to the upload, then it reads a part and hangs up.
  ASSERT_EQ(qn_send_num(pair.far_end, NUMERIC_RESPONSE, 0), 0);
  std::thread peer([fd = pair.far_end] {
    std::vector<char> buf(65536);
    size_t got = 0;
    while (got < 600000) {
      ssize_t r = read(fd, buf.data(), buf.size());
      if (r <= 0)
        break;
      got += static_cast<size_t>(r);
    }
    shutdown(fd, SHUT_RDWR);
  });
  const int real = server_socket(), kid = server_kid_socket();
  set_server_sockets(pair.near_end, kid);
  model::Capture err(2);
  const int r = addPendingFileAttach(n);
  set_server_sockets(real, kid);
  peer.join();
  EXPECT_EQ(r, 8);
  EXPECT_NE(err.text().find("qnUploadDbFile() failed for attachment [" + std::string(n->LocalFilename)),
            std::string::npos);
  EXPECT_EQ(n->FileAttachStatus, eeAddPending);
  EXPECT_STREQ(n->TimestampStr, "**Add Pending**");
  EXPECT_FALSE(file_exists(g_->attach_dir(issue) + "/big"));
  // The real connection still serves.
  ASSERT_EQ(processPendingFileAttach(), 0);
  EXPECT_EQ(read_file(g_->attach_dir(issue) + "/big").size(), 4u * 1048576u);
}

// An addition larger than the server stores is not stored, and the error
// output gives the server's reason; the addition stays pending and the
// manifest as it was.
TEST_F(PendingAttach, AnAdditionLargerThanTheServerStores)
{
  const std::string issue = "I..9-002";
  ASSERT_TRUE(g_->attach(issue, {{"a", "A"}}));
  set_issue(issue);
  load_list(issue);
  const Manifest before = g_->manifest(issue);
  tFileAttachList *n = pending_add("huge", g_->local_file("huge", random_bytes(20 * 1048576 + 1, 6)));
  model::Capture err(2);
  EXPECT_EQ(processPendingFileAttach(), 7);
  EXPECT_NE(err.text().find("the server: The file " + g_->attach_dir(issue) + "/huge is larger than the 20 MiB an "
                                                                            "attachment may hold; nothing was stored."),
            std::string::npos)
      << err.text();
  EXPECT_FALSE(file_exists(g_->attach_dir(issue) + "/huge"));
  EXPECT_EQ(n->FileAttachStatus, eeAddPending);
  EXPECT_EQ(g_->manifest(issue).lines, before.lines);
}

// Local temporary names: QUARN_LOCAL_TMP, else the directory of a name the
// file layer makes; the process id and the server's seconds follow the
// prefix. The copy option's unknown value is reported and means no copies.
TEST_F(PendingAttach, LocalTemporaryNamesAndTheCopyOption)
{
  char dir[QN_ATTACH_PATH_SIZE], name[QN_ATTACH_PATH_SIZE];
  setenv("QUARN_LOCAL_TMP", "/some/where", 1);
  ASSERT_EQ(getLocalTmpDirname(dir), 0);
  EXPECT_STREQ(dir, "/some/where/");
  const time_t from = time(nullptr);
  ASSERT_EQ(genLocalTmpFilename(name, "QnAttachHist"), 0);
  const time_t to = time(nullptr);
  const std::string stem = "/some/where/QnAttachHist" + std::to_string(getpid()) + "_";
  ASSERT_EQ(std::string(name).rfind(stem, 0), 0u) << name;
  const long seconds = std::stol(std::string(name).substr(stem.size()));
  EXPECT_GE(seconds, from);
  EXPECT_LE(seconds, to);
  ASSERT_EQ(genLocalTmpFilename(name, nullptr), 0);
  EXPECT_EQ(std::string(name).rfind("/some/where/" + std::to_string(getpid()) + "_", 0), 0u) << name;
  unsetenv("QUARN_LOCAL_TMP");
  setenv("TMPDIR", g_->rig.u.root().c_str(), 1);
  ASSERT_EQ(getLocalTmpDirname(dir), 0);
  EXPECT_EQ(std::string(dir), g_->rig.u.root() + "/");
  unsetenv("TMPDIR");
  model::Capture err(2);
  EXPECT_EQ(getLocalTmpDirname(nullptr), 1);
  EXPECT_EQ(genLocalTmpFilename(nullptr, "x"), 1);
  EXPECT_EQ(err.text(), "genLocalTmpFilename(): WARNING - NULL input arg\n");

  struct {
    const char *value;
    int copy;
    bool warned;
  } rows[] = {{"TRUE", 1, false}, {"true", 1, false}, {"FALSE", 0, false}, {"maybe", 0, true}, {nullptr, 0, false}};
  int row = -1;
  for (int i = 0; OptionDef[i].option_name != nullptr; i++)
    if (std::string(OptionDef[i].option_name) == "copyFileAttachForIssuesBeforeScripts")
      row = i;
  for (const auto &r : rows) {
    LoadOptionsDB();
    if (r.value != nullptr)
      set_option_item(row, (std::string("copyFileAttachForIssuesBeforeScripts\t") + r.value).c_str());
    else
      free_option_list();
    model::Capture e(2);
    EXPECT_EQ(copyFileAttachForIssuesBeforeScripts(), r.copy) << (r.value ? r.value : "none");
    EXPECT_EQ(e.text(), r.warned ? "copyFileAttachForIssuesBeforeScripts(): WARNING - Unrecognized "
                                   "copyFileAttachForIssuesBeforeScripts option value: [maybe]\n"
                                 : "");
  }
  LoadOptionsDB();
}
