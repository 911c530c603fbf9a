// Version commands end to end: the real server lends a real qn_vcsd, this
// process drives it through the library's client functions, the daemon runs
// qn_sccs over GNU CSSC, and CSSC's own prs, val and sact read the store
// afterwards.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "client_server.h"
#include "command_log.h"
#include "qn_connect.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_session.h"
#include "revision_log.h"
#include "server_rig.h"
#include "sock_transfer.h"
#include "vcs_file_transfer.h"

using namespace qntest;
namespace fs = std::filesystem;

namespace {

// A CSSC program run on the store.
RunResult cssc(const std::string &prog, const std::vector<std::string> &args)
{
  std::vector<std::string> argv{cssc_dir() + "/" + prog};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, Env(), 60000);
}

// Every byte value, and again, so that lines of every kind arise.
std::string all_bytes()
{
  std::string s;
  for (int round = 0; round < 2; round++)
    for (int b = 0; b < 256; b++)
      s += static_cast<char>(b);
  return s;
}

struct answer {
  int sent = -1;     // result of the sending steps
  int status = -1;   // the daemon's status
  std::string file;  // the returned file
  bool got_file = false;
  std::string log;
  int log_read = -1; // result of receiving the log
};

class VersionCommands : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }
  void TearDown() override
  {
    if (sock > 0)
      close(sock);
    leave_server();
  }

  void start(const std::vector<std::pair<std::string, std::string>> &extra_env)
  {
    group_dir = rig.group(Group);
    rig.group(Issues);
    rig.env.set("QUARN_VCSD_STARTUP", "1");
    for (const auto &[k, v] : extra_env)
      rig.env.set(k, v);
    ASSERT_TRUE(rig.start_lm()) << rig.lm().err();
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
    setenv("QUARN_UNIVERSE_DIR", rig.universe.c_str(), 1);
    setenv("QUARN_HOME", rig.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", rig.u.license.c_str(), 1);
    setenv("QUARN_TMP", rig.u.tmp.c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    ASSERT_EQ(qn_set_group(Group), 0);
    ASSERT_EQ(join_server(rig), "");
    create_log_file();
    connect_daemon();
  }
  void connect_daemon()
  {
    int port = 0;
    char *ip = nullptr;
    ASSERT_EQ(qn_request_vcs_daemon(&port, &ip), 0);
    ASSERT_GT(port, 0);
    sock = connect_vcs_daemon(ip, port);
    free(ip);
    ASSERT_GT(sock, 0);
    timeval tv{60, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }

  vcs_request_t request(int cmd, const std::string &file, const std::string &rev = "", const std::string &rev2 = "",
                        const std::string &title = "", int binary = 0, int keywords = 0,
                        const std::string &group = Group)
  {
    vcs_request_t r{};
    r.vcs_cmd = cmd;
    r.is_binary = binary;
    r.expand_keywords = keywords;
    snprintf(r.group_name, sizeof r.group_name, "%s", group.c_str());
    snprintf(r.rev, sizeof r.rev, "%s", rev.c_str());
    snprintf(r.rev2, sizeof r.rev2, "%s", rev2.c_str());
    snprintf(r.title, sizeof r.title, "%s", title.c_str());
    snprintf(r.filename, sizeof r.filename, "%s", file.c_str());
    return r;
  }

  // One command: header, record, the file when one is given, then the
  // answer. returns_file: the command answers a file on success.
  answer exchange(const vcs_request_t &r, const std::string *text = nullptr, bool returns_file = false)
  {
    answer a;
    encrypt_data_disable();
    a.sent = send_request(sock, request_t{VCS_COMMAND, scramble ? 1 : 0, 0, 0});
    if (scramble)
      encrypt_data_enable(sock);
    if (a.sent == 0)
      a.sent = send_vcs_request(sock, &r);
    if (a.sent == 0 && text != nullptr) {
      const std::string path = rig.u.root() + "/outgoing";
      write_file(path, *text);
      a.sent = send_vcs_file(sock, path.c_str(), r.is_binary, 0);
    }
    if (a.sent != 0) {
      encrypt_data_disable();
      return a;
    }
    info_type_t nature;
    int32_t status = -1;
    if (qn_recv_num(sock, &nature, &status) != 0) {
      encrypt_data_disable();
      return a;
    }
    a.status = status;
    if (status == 0 && returns_file) {
      const std::string path = rig.u.root() + "/incoming";
      char *err = nullptr;
      a.got_file = recv_vcs_file(sock, path.c_str(), r.is_binary, &err) == 0;
      free(err);
      if (a.got_file)
        a.file = read_file(path);
    }
    char *log = nullptr;
    a.log_read = qn_recv_string(sock, &log);
    a.log = log != nullptr ? log : "";
    free(log);
    encrypt_data_disable();
    return a;
  }

  answer intro(const std::string &file, const std::string &text, int binary = 0, const std::string &group = Group)
  {
    return exchange(request(13, file, "", "", "", binary, 0, group), &text);
  }
  answer check_in(const std::string &file, const std::string &text, const std::string &rev,
                  const std::string &title = "change", int binary = 0)
  {
    return exchange(request(10, file, rev, "", title, binary), &text);
  }
  answer get(const std::string &file, const std::string &rev = "", int keywords = 1, int binary = 0,
             const std::string &rev2 = "", const std::string &group = Group)
  {
    return exchange(request(12, file, rev, rev2, "", binary, keywords, group), nullptr, true);
  }

  std::string sfile(const std::string &file, const std::string &group = Group) const
  {
    const std::string dir = rig.universe + "/DOMAIN_01/" + group + "/Archive/SCCS/";
    fs::path p(file);
    const std::string folder = p.parent_path().string();
    return dir + (folder.empty() ? "" : folder + "/") + "s." + p.filename().string();
  }
  // prs of one data keyword for every delta, newest first.
  std::string prs(const std::string &file, const std::string &spec = ":I:", const std::string &group = Group)
  {
    return cssc("prs", {"-e", "-d" + spec, sfile(file, group)}).out;
  }
  std::string latest(const std::string &file) { return cssc("prs", {"-d:I:", sfile(file)}).out; }
  // Files below the daemons' work directories with this name.
  std::vector<std::string> left_in_tmp(const std::string &name)
  {
    std::vector<std::string> found;
    for (auto &e : fs::recursive_directory_iterator(rig.u.tmp, fs::directory_options::skip_permission_denied))
      if (e.path().filename() == name)
        found.push_back(e.path().string());
    return found;
  }
  std::string archive() const { return rig.universe + "/DOMAIN_01/" + Group + "/Archive"; }

  static constexpr const char *Group = "vgrp";
  static constexpr const char *Issues = "++ISSUES++bugs";
  ServerRig rig;
  std::string group_dir;
  int sock = -1;
  // Everything after each header travels scrambled.
  bool scramble = false;
};

std::string rid_of(const std::string &log_text)
{
  TempDir d("qnrid");
  write_file(d.file("log"), log_text);
  char rid[QN_RID_SIZE], delta[QN_RID_SIZE];
  get_rid(rid, delta, d.file("log").c_str());
  return rid;
}

std::string delta_of(const std::string &log_text)
{
  TempDir d("qnrid");
  write_file(d.file("log"), log_text);
  char rid[QN_RID_SIZE], delta[QN_RID_SIZE];
  get_rid(rid, delta, d.file("log").c_str());
  return delta;
}

} // namespace

// Introduce, check out and check in: the store is a valid SCCS file whose
// versions and comments are what was sent, and the work directory keeps
// nothing of the exchange.
TEST_F(VersionCommands, IntroduceCheckOutCheckIn)
{
  const std::string text = "int a; /* %I% */\nint b;\n";
  answer a = intro("src/a.c", text);
  ASSERT_EQ(a.status, 0) << a.log;
  EXPECT_EQ(a.log_read, 0);
  EXPECT_EQ(cssc("val", {sfile("src/a.c")}).status, 0);
  EXPECT_EQ(latest("src/a.c"), "1.1\n");
  EXPECT_TRUE(left_in_tmp(",a.c").empty());
  EXPECT_TRUE(left_in_tmp("a.c").empty());

  answer e = exchange(request(11, "src/a.c", "1.1"), nullptr, true);
  ASSERT_EQ(e.status, 0) << e.log;
  ASSERT_TRUE(e.got_file);
  EXPECT_EQ(e.file, text);
  EXPECT_NE(cssc("sact", {sfile("src/a.c")}).out.find("1.1 1.2"), std::string::npos);

  const std::string title = "fix \"quotes\" $HOME `id` back\\slash";
  answer c = check_in("src/a.c", "int a; /* %I% */\nint c;\n", "1.1", title);
  ASSERT_EQ(c.status, 0) << c.log;
  EXPECT_EQ(rid_of(c.log), "1.2");
  EXPECT_EQ(prs("src/a.c", ":C:").rfind(title + "\n\ndate and time created", 0), 0u) << prs("src/a.c", ":C:");
  EXPECT_EQ(cssc("sact", {sfile("src/a.c")}).out, "");
  EXPECT_EQ(cssc("val", {sfile("src/a.c")}).status, 0);
  EXPECT_TRUE(left_in_tmp("a.c.DELTA").empty());
}

// A get expands keywords only when asked, reads removed files from the
// deleted-files archive, and answers a failure with the status and the log
// alone: the next command on the connection is served in step.
TEST_F(VersionCommands, GetKeywordsDeletedAndFailure)
{
  ASSERT_EQ(intro("src/k.c", "v %I%\n").status, 0);
  answer raw = get("src/k.c", "", 0);
  ASSERT_EQ(raw.status, 0) << raw.log;
  EXPECT_EQ(raw.file, "v %I%\n");
  answer expanded = get("src/k.c", "1.1", 1);
  ASSERT_EQ(expanded.status, 0) << expanded.log;
  EXPECT_EQ(expanded.file, "v 1.1\n");

  // A removed file's history lives under Archive/Delete/Archive.
  make_dirs(archive() + "/Delete/Archive/SCCS/src");
  fs::copy_file(sfile("src/k.c"), archive() + "/Delete/Archive/SCCS/src/s.k.c.77");
  answer gone = get("src/k.c.77", "1.1", 0, 0, "DELETED");
  ASSERT_EQ(gone.status, 0) << gone.log;
  EXPECT_EQ(gone.file, "v %I%\n");

  answer missing = get("src/none.c");
  EXPECT_NE(missing.status, 0);
  EXPECT_FALSE(missing.got_file);
  EXPECT_EQ(missing.log_read, 0);
  EXPECT_NE(missing.log.find("s.none.c"), std::string::npos) << missing.log;
  // The versions sent are removed from the daemon's work directory by the
  // time it answers its next request.
  for (const auto &e : fs::recursive_directory_iterator(rig.u.tmp, fs::directory_options::skip_permission_denied))
    EXPECT_TRUE(e.path().filename() != "k.c" && e.path().filename() != "k.c.77") << e.path();
  answer again = get("src/k.c", "", 0);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.file, "v %I%\n");

  // An empty version travels as size 0 without a data block.
  ASSERT_EQ(intro("src/empty.c", "").status, 0);
  answer empty = get("src/empty.c");
  EXPECT_EQ(empty.status, 0) << empty.log;
  EXPECT_TRUE(empty.got_file);
  EXPECT_EQ(empty.file, "");
  EXPECT_EQ(empty.log_read, 0);
}

// The other commands on real s-files.
TEST_F(VersionCommands, UndoRevertBranchBumpAndList)
{
  ASSERT_EQ(intro("t.c", "one\n").status, 0);
  ASSERT_EQ(check_in("t.c", "two\n", "1.1").status, 0);
  ASSERT_EQ(latest("t.c"), "1.2\n");

  // 15: a check-out of 1.2 is undone as its new delta 1.3; nothing pending
  // is no failure.
  ASSERT_EQ(exchange(request(11, "t.c", "1.2"), nullptr, true).status, 0);
  answer undo = exchange(request(15, "t.c", "1.2"));
  EXPECT_EQ(undo.status, 0) << undo.log;
  EXPECT_EQ(cssc("sact", {sfile("t.c")}).out, "");
  EXPECT_EQ(exchange(request(15, "t.c", "1.2")).status, 0);

  // 16: the text of 1.1 becomes the latest.
  answer revert = exchange(request(16, "t.c", "1.1", "1.2", "back"));
  ASSERT_EQ(revert.status, 0) << revert.log;
  EXPECT_EQ(latest("t.c"), "1.3\n");
  EXPECT_EQ(get("t.c").file, "one\n");

  // 18: a branch at 1.2 with the branch flag set.
  answer branch = exchange(request(18, "t.c", "1.2", "", "branch"));
  ASSERT_EQ(branch.status, 0) << branch.log;
  EXPECT_NE(branch.log.find("new delta 1.2.1.1"), std::string::npos) << branch.log;
  EXPECT_NE(prs("t.c").find("1.2.1.1\n"), std::string::npos);
  EXPECT_EQ(cssc("prs", {"-d:FL:", sfile("t.c")}).out.find("branch"), 0u);
  EXPECT_EQ(get("t.c", "1.2.1.1").file, "two\n");

  // 15 of a check-out on the branch ungets the branch's next delta.
  ASSERT_EQ(exchange(request(11, "t.c", "1.2.1.1"), nullptr, true).status, 0);
  EXPECT_NE(cssc("sact", {sfile("t.c")}).out.find("1.2.1.2"), std::string::npos);
  ASSERT_EQ(exchange(request(15, "t.c", "1.2.1.1")).status, 0);
  EXPECT_EQ(cssc("sact", {sfile("t.c")}).out, "");

  // 37: 1.3 raised to release 2.
  answer bump = exchange(request(37, "t.c", "1.3", "2", "bump"));
  ASSERT_EQ(bump.status, 0) << bump.log;
  EXPECT_EQ(delta_of(bump.log), "2.1");
  EXPECT_EQ(rid_of(bump.log), "2.1");
  EXPECT_EQ(latest("t.c"), "2.1\n");
  EXPECT_EQ(get("t.c").file, "one\n");

  // 42: the version list, the last made first.
  answer list = exchange(request(42, "t.c"), nullptr, true);
  ASSERT_EQ(list.status, 0) << list.log;
  std::vector<std::string> sids;
  for (size_t at = 0; at < list.file.size();) {
    size_t nl = list.file.find('\n', at);
    sids.push_back(list.file.substr(at, list.file.find('\t', at) - at));
    at = nl + 1;
  }
  EXPECT_EQ(sids, (std::vector<std::string>{"2.1", "1.2.1.1", "1.3", "1.2", "1.1"})) << list.file;
  EXPECT_EQ(cssc("val", {sfile("t.c")}).status, 0);

  answer unknown = exchange(request(99, "t.c"));
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.log.find("Unknown command [99]"), std::string::npos) << unknown.log;
}

// Issue texts: long key lines are stored split with their marks and come
// back joined; a new history starts again at 1.1; a modification of an
// older version checks the text in until it is one above it.
TEST_F(VersionCommands, IssueHistories)
{
  const std::string key(1200, 'k');
  const std::string text = "TITLE\t" + key + "\n#=#=#=#=#=#=#=#=#=# --- PROBLEM! --- #=#=#=#=#=#=#=#=#=#\nbroken\n";
  ASSERT_EQ(intro("17", "first\n", 0, Issues).status, 0);
  answer inc = exchange(request(46, "17", "", "", "Promote", 0, 0, Issues), &text);
  ASSERT_EQ(inc.status, 0) << inc.log;
  EXPECT_EQ(prs("17", ":I:", Issues), "1.2\n1.1\n");
  const std::string stored = cssc("get", {"-p", "-k", sfile("17", Issues)}).out;
  EXPECT_NE(stored.find("<QNBR>"), std::string::npos) << stored;
  answer back = get("17", "", 0, 0, "", Issues);
  ASSERT_EQ(back.status, 0) << back.log;
  EXPECT_EQ(back.file, text);

  answer fresh = exchange(request(47, "17", "", "", "", 0, 0, Issues), &text);
  ASSERT_EQ(fresh.status, 0) << fresh.log;
  EXPECT_EQ(prs("17", ":I:", Issues), "1.1\n");

  ASSERT_EQ(exchange(request(46, "17", "", "", "t", 0, 0, Issues), &text).status, 0);
  ASSERT_EQ(exchange(request(46, "17", "", "", "t", 0, 0, Issues), &text).status, 0);
  answer mod = exchange(request(48, "17", "1.5", "1.3", "mod", 0, 0, Issues), &text);
  ASSERT_EQ(mod.status, 0) << mod.log;
  EXPECT_EQ(cssc("prs", {"-d:I:", sfile("17", Issues)}).out, "1.6\n");
  answer none = exchange(request(48, "17", "1.2", "1.6", "mod", 0, 0, Issues), &text);
  EXPECT_EQ(none.status, 0) << none.log;
  EXPECT_EQ(cssc("prs", {"-d:I:", sfile("17", Issues)}).out, "1.6\n");
  EXPECT_EQ(cssc("sact", {sfile("17", Issues)}).out, "");
}

// Binary files: the store keeps a placeholder, the bytes live compressed in
// BINARY under the version CSSC made, and come back exactly.
TEST_F(VersionCommands, BinaryStore)
{
  const std::string bytes = all_bytes();
  answer a = intro("img/logo.gif", bytes, 1);
  ASSERT_EQ(a.status, 0) << a.log;
  EXPECT_EQ(cssc("get", {"-p", "-k", sfile("img/logo.gif")}).out, "BINARY FILE\n");
  const std::string v11 = archive() + "/BINARY/img/logo.gif@1.1.Z";
  ASSERT_TRUE(file_exists(v11));
  RunResult unz = run({"gunzip", "-c", v11}, Env());
  EXPECT_EQ(unz.out, bytes);

  std::string changed = bytes;
  changed[10] = 'X';
  answer c = check_in("img/logo.gif", changed, "1.1", "bin", 1);
  ASSERT_EQ(c.status, 0) << c.log;
  EXPECT_EQ(rid_of(c.log), "1.2");
  EXPECT_EQ(run({"gunzip", "-c", archive() + "/BINARY/img/logo.gif@1.2.Z"}, Env()).out, changed);

  answer e = exchange(request(11, "img/logo.gif", "1.2", "", "", 1), nullptr, true);
  ASSERT_EQ(e.status, 0) << e.log;
  EXPECT_EQ(e.file, changed);
  ASSERT_EQ(exchange(request(15, "img/logo.gif", "1.2", "", "", 1)).status, 0);
  answer g = get("img/logo.gif", "1.1", 0, 1);
  ASSERT_EQ(g.status, 0) << g.log;
  EXPECT_EQ(g.file, bytes);

  // A branch copies the bytes of its source version.
  answer b = exchange(request(18, "img/logo.gif", "1.1", "", "br", 1));
  ASSERT_EQ(b.status, 0) << b.log;
  EXPECT_EQ(run({"gunzip", "-c", archive() + "/BINARY/img/logo.gif@1.1.1.1.Z"}, Env()).out, bytes);

  // A removed file's version is renamed once on its first expansion.
  make_dirs(archive() + "/Delete/Archive/SCCS/img");
  make_dirs(archive() + "/Delete/Archive/BINARY/img");
  fs::copy_file(sfile("img/logo.gif"), archive() + "/Delete/Archive/SCCS/img/s.logo.gif.1234");
  const std::string stored = archive() + "/Delete/Archive/BINARY/img/logo.gif@1.2.Z.1234";
  fs::copy_file(archive() + "/BINARY/img/logo.gif@1.2.Z", stored);
  for (int round = 0; round < 2; round++) {
    answer d = get("img/logo.gif.1234", "1.2", 0, 1, "DELETED");
    ASSERT_EQ(d.status, 0) << d.log;
    EXPECT_EQ(d.file, changed);
    EXPECT_FALSE(file_exists(stored));
    EXPECT_TRUE(file_exists(stored + ".Z"));
  }
}

// Text a plain s-file cannot hold: an introduction encodes it and it comes
// back byte for byte; a check-in into a plain s-file is refused and the
// check-out undone; a missing last newline is kept on entry and added, with
// a warning, on a check-in into a plain s-file.
TEST_F(VersionCommands, TextsPlainSccsCannotHold)
{
  const std::string nul("a\0b\n", 4), soh = "x\n\001y\n", open_end = "no newline";
  for (const auto &[name, text] : std::vector<std::pair<std::string, std::string>>{
           {"nul.c", nul}, {"soh.c", soh}, {"open.c", open_end}}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(intro(name, text).status, 0);
    EXPECT_NE(cssc("prs", {"-d:FL:", sfile(name)}).out.find("encoded"), std::string::npos);
    EXPECT_EQ(get(name).file, text);
  }
  ASSERT_EQ(intro("plain.c", "one\n").status, 0);
  answer refused = check_in("plain.c", nul, "1.1");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.log.find("plain.c: text holds a NUL byte or a line starting with byte 001 and cannot be "
                             "checked in"),
            std::string::npos)
      << refused.log;
  EXPECT_EQ(cssc("sact", {sfile("plain.c")}).out, "");
  EXPECT_EQ(latest("plain.c"), "1.1\n");

  answer added = check_in("plain.c", "two", "1.1");
  ASSERT_EQ(added.status, 0) << added.log;
  EXPECT_NE(added.log.find("did not end with a newline; one was added"), std::string::npos) << added.log;
  EXPECT_EQ(get("plain.c").file, "two\n");
  EXPECT_EQ(check_in("nul.c", soh + nul, "1.1").status, 0);
  EXPECT_EQ(get("nul.c").file, soh + nul);
}

// File names with the shell's special characters reach the store as they
// are; a version with a command in it is one argument and runs nothing.
TEST_F(VersionCommands, NamesAndVersionsStayOneArgument)
{
  const std::string name = "odd dir/a $b `c` \"d\";e*f\\g.c";
  answer a = intro(name, "text\n");
  ASSERT_EQ(a.status, 0) << a.log;
  EXPECT_TRUE(file_exists(sfile(name)));
  ASSERT_EQ(check_in(name, "more\n", "1.1").status, 0);
  EXPECT_EQ(get(name, "1.2").file, "more\n");
  EXPECT_EQ(get(name, "1.1").file, "text\n");

  answer quote = intro("it's.c", "x\n");
  EXPECT_EQ(quote.status, 1);
  EXPECT_NE(quote.log.find("single quote"), std::string::npos) << quote.log;

  answer cmd = get(name, "1.1;touch X");
  EXPECT_NE(cmd.status, 0);
  EXPECT_NE(cmd.log.find("1.1;touch X: not a version"), std::string::npos) << cmd.log;
  EXPECT_TRUE(left_in_tmp("X").empty());
}

// Malformed exchanges end their connection and lose nothing; the daemon
// serves its borrower's next connection.
TEST_F(VersionCommands, BadInput)
{
  ASSERT_EQ(intro("keep.c", "keep\n").status, 0);

  // A record cut short.
  ASSERT_EQ(send_request(sock, request_t{VCS_COMMAND, 0, 0, 0}), 0);
  ASSERT_EQ(send_all(sock, "\0\0\0\x0c", 4, 0), 0);
  shutdown(sock, SHUT_WR);
  char byte;
  EXPECT_EQ(recv(sock, &byte, 1, 0), 0);
  close(sock);
  sock = -1;
  ASSERT_TRUE(wait_until([&] {
    if (sock > 0)
      close(sock);
    connect_daemon();
    return exchange(request(12, "keep.c"), nullptr, true).status == 0;
  }));

  // A file whose block is not the size announced: nothing stored, the
  // connection ends.
  vcs_request_t r = request(13, "short.c");
  ASSERT_EQ(send_request(sock, request_t{VCS_COMMAND, 0, 0, 0}), 0);
  ASSERT_EQ(send_vcs_request(sock, &r), 0);
  ASSERT_EQ(qn_send_num(sock, NUMERIC_RESPONSE, 100), 0);
  // The daemon may have closed already: it reads the block's header first.
  testing::internal::CaptureStderr();
  qn_send_data(sock, 50, std::string(50, 'x').data());
  testing::internal::GetCapturedStderr();
  EXPECT_LE(recv(sock, &byte, 1, 0), 0);
  EXPECT_FALSE(file_exists(sfile("short.c")));
  close(sock);
  sock = -1;
  connect_daemon();

  // A version field filled to its end without a NUL.
  vcs_request_t full = request(12, "keep.c");
  memset(full.rev, '1', sizeof full.rev);
  answer cut = exchange(full, nullptr, true);
  EXPECT_NE(cut.status, 0);
  EXPECT_NE(cut.log.find("not a version"), std::string::npos) << cut.log;
  vcs_request_t full2 = request(37, "keep.c", "1.1");
  memset(full2.rev2, '2', sizeof full2.rev2);
  answer cut2 = exchange(full2);
  EXPECT_NE(cut2.status, 0);
  EXPECT_EQ(cssc("sact", {sfile("keep.c")}).out, "");

  // Names that leave the group are refused before any file is read.
  answer outside = get("../../x.c");
  EXPECT_EQ(outside.status, 1);
  EXPECT_NE(outside.log.find("'..'"), std::string::npos) << outside.log;
  answer sent_outside = intro("../x.c", "x\n");
  EXPECT_EQ(sent_outside.status, 1);
  EXPECT_FALSE(file_exists(archive() + "/x.c"));
  answer no_group = exchange(request(12, "keep.c", "", "", "", 0, 0, "x/vgrp"), nullptr, true);
  EXPECT_EQ(no_group.status, 1);
  EXPECT_NE(no_group.log.find("group name with a '/'"), std::string::npos) << no_group.log;

  // A large file goes both ways whole.
  std::string big;
  for (int i = 0; big.size() < 20u * 1024 * 1024; i++)
    big += "line " + std::to_string(i) + " of a rather large text file\n";
  answer in = intro("big.txt", big);
  ASSERT_EQ(in.status, 0) << in.log;
  answer out = get("big.txt", "", 0);
  ASSERT_EQ(out.status, 0) << out.log;
  EXPECT_TRUE(out.file == big);
  EXPECT_EQ(get("keep.c").file, "keep\n");
}

// The universe's own compress and zcat scripts, when the daemon may run
// them; a compressor that warns with 2 but wrote its output succeeds, one
// that writes nothing fails the command.
class BinaryScripts : public VersionCommands {
 protected:
  void SetUp() override {}
};

TEST_F(BinaryScripts, UniverseScriptsAreUsed)
{
  const std::string scripts = rig.universe + "/Scripts";
  const std::string seen = rig.u.root() + "/seen";
  const std::string env_seen = rig.u.root() + "/env_seen";
  write_file(scripts + "/compress",
             "#!/bin/sh\necho compress >> " + seen + "\necho \"$QUARN_PID $QUARN_USER $LOGNAME\" >> " + env_seen +
                 "\ngzip \"$@\"\nexit 2\n",
             0755);
  write_file(scripts + "/zcat", "#!/bin/sh\necho zcat >> " + seen + "\ngunzip -c \"$@\"\n", 0644);
  // The connection is the user vlent's; the record then names vtester.
  setenv("USER", "vlent", 1);
  start({});
  setenv("USER", "vtester", 1);
  const std::string bytes = all_bytes();
  answer a = intro("b.bin", bytes, 1);
  ASSERT_EQ(a.status, 0) << a.log;
  answer g = get("b.bin", "", 0, 1);
  ASSERT_EQ(g.status, 0) << g.log;
  EXPECT_EQ(g.file, bytes);
  EXPECT_EQ(read_file(seen), "compress\n") << "the zcat script may not be run, gunzip is";
  // The request's pid 0 stands for the daemon's own; the user is the one
  // the server lent the daemon to, not the one the record names.
  const std::vector<int> daemons = rig.daemon_pids();
  const std::string line = read_file(env_seen);
  const int pid = atoi(line.c_str());
  EXPECT_NE(std::find(daemons.begin(), daemons.end(), pid), daemons.end()) << line;
  EXPECT_EQ(line.substr(line.find(' ')), " vlent vlent\n");

  write_file(scripts + "/compress", "#!/bin/sh\nexit 0\n", 0755);
  answer none = intro("c.bin", bytes, 1);
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.log.find("Compress did not create "), std::string::npos) << none.log;
  EXPECT_FALSE(file_exists(archive() + "/BINARY/c.bin@1.1.Z"));
}

// With the header's scramble flag every byte after it travels scrambled,
// both ways; the next header is plain again.
TEST_F(VersionCommands, ScrambledExchanges)
{
  scramble = true;
  const std::string bytes = all_bytes();
  answer a = intro("s.bin", bytes, 1);
  ASSERT_EQ(a.status, 0) << a.log;
  answer g = get("s.bin", "", 0, 1);
  ASSERT_EQ(g.status, 0) << g.log;
  EXPECT_EQ(g.file, bytes);
  scramble = false;
  EXPECT_EQ(get("s.bin", "", 0, 1).file, bytes);
}

// The binary store's folders are made without a shell: a folder name with
// a '$' makes exactly that directory.
TEST_F(VersionCommands, BinaryFolderNamesAreTakenAsTheyAre)
{
  answer a = intro("d$HOME x/f.bin", "bytes\n", 1);
  ASSERT_EQ(a.status, 0) << a.log;
  EXPECT_TRUE(file_exists(archive() + "/BINARY/d$HOME x/f.bin@1.1.Z"));
  EXPECT_EQ(get("d$HOME x/f.bin", "", 0, 1).file, "bytes\n");
}

// A CSSC program that hangs fails its request at the tool's time limit;
// the daemon serves the next one.
class HungStore : public VersionCommands {
 protected:
  void SetUp() override {}
};

TEST_F(HungStore, RequestFailsAndTheDaemonServesOn)
{
  TempDir fake("qnfakecssc");
  for (const char *p : {"admin", "delta", "prs", "sact", "unget", "val"})
    fs::create_symlink(cssc_dir() + "/" + p, fake.file(p));
  // get hangs only for the file named hang.c.
  write_file(fake.file("get"),
             "#!/bin/sh\ncase \"$*\" in *s.hang.c) sleep 120;; esac\nexec " + cssc_dir() + "/get \"$@\"\n", 0755);
  start({{"QUARN_CSSC_DIR", fake.path()}, {"QUARN_SCCS_TIME_LIMIT", "2"}});
  ASSERT_EQ(intro("hang.c", "x\n").status, 0);
  ASSERT_EQ(intro("fine.c", "y\n").status, 0);
  answer hung = get("hang.c");
  EXPECT_NE(hung.status, 0);
  EXPECT_NE(hung.log.find("did not end within 2 s; stopped"), std::string::npos) << hung.log;
  answer next = get("fine.c");
  EXPECT_EQ(next.status, 0) << next.log;
  EXPECT_EQ(next.file, "y\n");
}

// Without an Actions file the issue operations run no script and no mail
// without an address: 49 enters, 50 answers the new version, 51 answers
// nothing, and the connection stays in step.
TEST_F(VersionCommands, IssueScriptCommandsKeepTheConnectionInStep)
{
  ASSERT_EQ(intro("keep.c", "keep\n").status, 0);
  write_file(rig.u.root() + "/issue", "issue text\n");
  for (int cmd : {49, 51, 50}) {
    SCOPED_TRACE(cmd);
    vcs_request_t r = request(cmd, "12", "", "", "", 0, 0, Issues);
    ASSERT_EQ(send_request(sock, request_t{VCS_COMMAND, 0, 0, 0}), 0);
    ASSERT_EQ(send_vcs_request(sock, &r), 0);
    ASSERT_EQ(send_vcs_file(sock, (rig.u.root() + "/issue").c_str(), 0, 0), 0);
    ASSERT_EQ(qn_send_string(sock, ""), 0);
    if (cmd == 51)
      continue;
    info_type_t nature;
    int32_t status = -1;
    char *text = nullptr;
    ASSERT_EQ(qn_recv_num(sock, &nature, &status), 0);
    EXPECT_EQ(status, 0);
    if (cmd == 50) {
      ASSERT_EQ(qn_recv_string(sock, &text), 0);
      EXPECT_STREQ(text, "1.2");
    }
    ASSERT_EQ(qn_recv_string(sock, &text), 0);
    free(text);
  }
  EXPECT_EQ(prs("12", ":I:", Issues), "1.2\n1.1\n");
  EXPECT_EQ(get("keep.c").file, "keep\n");
}
