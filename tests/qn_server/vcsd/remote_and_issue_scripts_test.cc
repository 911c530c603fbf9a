// Remote commands and the issue operations with site scripts and mail, end
// to end: the real server lends a real qn_vcsd, the site's scripts and mail
// commands are stubs on the daemon's PATH that record their argument vector
// and environment, and CSSC's own prs and sact read the store afterwards.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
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
#include "qn_session.h"
#include "server_rig.h"
#include "sock_transfer.h"
#include "vcs_file_transfer.h"

using namespace qntest;
namespace fs = std::filesystem;

namespace {

RunResult cssc(const std::string &prog, const std::vector<std::string> &args)
{
  std::vector<std::string> argv{cssc_dir() + "/" + prog};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, Env(), 60000);
}

// What a remote command answers.
struct remote_answer {
  int ack = -1;     // WWW_EXEC_REMOTE_SCRIPT's first answer
  int status = -1;
  std::string log;
  int notice = -1;
  std::string notice_text;
  bool whole = false;  // every item arrived
};

// What an issue operation answers.
struct issue_answer {
  int status = -1;
  std::string version;  // 50 only
  std::string log;
  int notice = -1;
  std::string notice_text;
  bool whole = false;
};

// A stub that appends one record per call to <dir>/calls: its name, each
// argument in brackets, the variables scripts rely on and the text of its
// first argument when that is a file. It then waits for <dir>/gate.<name>
// when that is named in <dir>/hold, and exits with the number in
// <dir>/exit.<name> after writing the notice named there.
std::string stub_text(const std::string &dir, const std::string &name)
{
  return "#!/bin/sh\n"
         "d='" + dir + "'\n"
         "{ echo \"CALL " + name + "\"\n"
         "  for a in \"$@\"; do printf 'ARG[%s]\\n' \"$a\"; done\n"
         "  printf 'ACTION[%s] USER[%s] PID[%s] GROUP[%s] ISSUES[%s] PWD[%s]\\n' \"$QUARN_ACTION\" \"$QUARN_USER\" "
         "\"$QUARN_PID\" \"$QUARN_GROUP\" \"$QUARN_ISSUES\" \"$PWD\"\n"
         "  if [ -f \"$1\" ]; then printf 'TEXT['; cat \"$1\"; printf ']\\n'; fi\n"
         "} >> \"$d/calls\"\n"
         "if grep -qx " + name + " \"$d/hold\" 2>/dev/null; then\n"
         "  while [ ! -e \"$d/gate." + name + "\" ]; do sleep 0.05; done\n"
         "  [ -e \"$1\" ] && echo \"PRESENT " + name + "\" >> \"$d/calls\"\n"
         "fi\n"
         "if [ -f \"$d/exit." + name + "\" ]; then\n"
         "  code=$(cat \"$d/exit." + name + "\")\n"
         "  echo \"refused by " + name + "\" > \"Quarn_notice.$QUARN_PID.$code\"\n"
         "  echo \"the site refuses\"\n"
         "  exit \"$code\"\n"
         "fi\n"
         "echo \"" + name + " ran\"\n";
}

class RemoteAndIssueScripts : public ::testing::Test {
 protected:
  void SetUp() override
  {
    stubs = rig.u.root() + "/stubs";
    for (const char *name : {"before", "after", "qn_issue_intro_mail", "qn_issue_mod_mail"})
      write_file(stubs + "/" + name, stub_text(stubs, name), 0755);
    rig.group(Issues);
    rig.env.set("QUARN_VCSD_STARTUP", "1");
    rig.env.set("PATH", stubs + ":" + rig.env.get("PATH"));
    ASSERT_TRUE(rig.start_lm()) << rig.lm().err();
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
    setenv("QUARN_UNIVERSE_DIR", rig.universe.c_str(), 1);
    setenv("QUARN_HOME", rig.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", rig.u.license.c_str(), 1);
    setenv("QUARN_TMP", rig.u.tmp.c_str(), 1);
    // The daemon learns the user and the issues group from the sender's
    // environment.
    setenv("USER", "ursula", 1);
    setenv("QUARN_ISSUES", "bugs", 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    ASSERT_EQ(qn_set_group(Issues), 0);
    ASSERT_EQ(join_server(rig), "");
    create_log_file();
    connect_daemon();
  }
  void TearDown() override
  {
    if (sock > 0)
      close(sock);
    leave_server();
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
    timeval tv{30, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  void reconnect()
  {
    close(sock);
    sock = -1;
    connect_daemon();
  }

  // The rest of a remote command's answer, after its header and items.
  void read_remote(remote_answer *a)
  {
    info_type_t nature;
    int32_t n = -1;
    if (qn_recv_num(sock, &nature, &n) != 0)
      return;
    a->status = n;
    char *text = nullptr;
    if (qn_recv_string(sock, &text) != 0)
      return;
    a->log = text != nullptr ? text : "";
    free(text);
    text = nullptr;
    if (qn_recv_num(sock, &nature, &n) != 0)
      return;
    a->notice = n;
    if (n == 1) {
      if (qn_recv_string(sock, &text) != 0)
        return;
      a->notice_text = text != nullptr ? text : "";
      free(text);
    }
    a->whole = true;
  }

  remote_answer remote(const std::string &cmd, const std::string &group = Issues, const std::string &user = "rita")
  {
    remote_answer a;
    if (send_request(sock, request_t{EXEC_REMOTE_CMD, 0, 0, 0}) != 0 || qn_send_string(sock, cmd.c_str()) != 0 ||
        qn_send_string(sock, group.c_str()) != 0 || qn_send_string(sock, user.c_str()) != 0)
      return a;
    read_remote(&a);
    return a;
  }

  // WWW_EXEC_REMOTE_SCRIPT up to its acknowledgement.
  int script_request(const std::vector<const char *> &settings, const std::string &cmd,
                     const std::string &user = "webuser")
  {
    std::vector<const char *> list = settings;
    list.push_back(nullptr);
    if (send_request(sock, request_t{WWW_EXEC_REMOTE_SCRIPT, 0, 0, 0}) != 0 ||
        qn_send_null_string_array(sock, list.data()) != 0 || qn_send_string(sock, cmd.c_str()) != 0 ||
        qn_send_string(sock, Issues) != 0 || qn_send_string(sock, user.c_str()) != 0)
      return -1;
    info_type_t nature = NUMERIC_RESPONSE;
    int32_t n = -1;
    if (qn_recv_num(sock, &nature, &n) != 0 || nature != SUCCESS_RESPONSE)
      return -1;
    return n;
  }

  vcs_request_t issue_request(int cmd, const std::string &file, int operation, const std::string &rev = "",
                              const std::string &title = "")
  {
    vcs_request_t r{};
    r.vcs_cmd = cmd;
    r.operation = operation;
    r.pid = Pid;
    snprintf(r.group_name, sizeof r.group_name, "%s", Issues);
    snprintf(r.rev, sizeof r.rev, "%s", rev.c_str());
    snprintf(r.title, sizeof r.title, "%s", title.c_str());
    snprintf(r.filename, sizeof r.filename, "%s", file.c_str());
    return r;
  }

  // Sends a version command with an issue text and, unless null, an
  // address.
  bool send_issue(const vcs_request_t &r, const std::string &text, const char *email)
  {
    const std::string path = rig.u.root() + "/outgoing";
    write_file(path, text);
    return send_request(sock, request_t{VCS_COMMAND, 0, 0, 0}) == 0 && send_vcs_request(sock, &r) == 0 &&
           send_vcs_file(sock, path.c_str(), 0, 0) == 0 && (email == nullptr || qn_send_string(sock, email) == 0);
  }

  issue_answer read_issue(int cmd)
  {
    issue_answer a;
    info_type_t nature;
    int32_t n = -1;
    if (qn_recv_num(sock, &nature, &n) != 0)
      return a;
    a.status = n;
    char *text = nullptr;
    if (n == 0 && cmd == 50) {
      if (qn_recv_string(sock, &text) != 0)
        return a;
      a.version = text;
      free(text);
      text = nullptr;
    }
    if (qn_recv_string(sock, &text) != 0)
      return a;
    a.log = text;
    free(text);
    text = nullptr;
    if (n != 0) {
      if (qn_recv_num(sock, &nature, &n) != 0)
        return a;
      a.notice = n;
      if (n == 1) {
        if (qn_recv_string(sock, &text) != 0)
          return a;
        a.notice_text = text;
        free(text);
      }
    }
    a.whole = true;
    return a;
  }

  issue_answer issue(int cmd, const std::string &file, int operation, const std::string &text,
                     const std::string &email, const std::string &rev = "")
  {
    vcs_request_t r = issue_request(cmd, file, operation, rev, "by web");
    if (!send_issue(r, text, email.c_str()))
      return issue_answer{};
    return read_issue(cmd);
  }

  // A plain version command (13 introduce, 46 increment) in the issues
  // group: its status.
  int plain(int cmd, const std::string &file, const std::string &text)
  {
    vcs_request_t r = issue_request(cmd, file, 0, "", "plain");
    if (!send_issue(r, text, nullptr))
      return -1;
    issue_answer a = read_issue(cmd);
    return a.whole ? a.status : -1;
  }

  void actions(const std::string &text) { write_file(rig.universe + "/DOMAIN_01/" + Issues + "/Tables/Actions", text); }
  std::string calls() { return file_exists(stubs + "/calls") ? read_file(stubs + "/calls") : ""; }
  void forget_calls() { fs::remove(stubs + "/calls"); }

  std::string sfile(const std::string &file) const
  {
    return rig.universe + "/DOMAIN_01/" + Issues + "/Archive/SCCS/s." + file;
  }
  std::string latest(const std::string &file) { return cssc("prs", {"-d:I:", sfile(file)}).out; }

  // The daemon's work directory, as a command there sees it.
  std::string work_dir()
  {
    remote_answer a = remote("pwd");
    size_t cmd = a.log.find("'pwd'\n");
    if (cmd == std::string::npos)
      return "";
    size_t from = cmd + 6;
    return a.log.substr(from, a.log.find('\n', from) - from);
  }
  // Names in that directory that start with one of the prefixes.
  std::vector<std::string> left(const std::string &dir, const std::vector<std::string> &prefixes)
  {
    std::vector<std::string> found;
    for (auto &e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      for (const std::string &p : prefixes)
        if (name.rfind(p, 0) == 0)
          found.push_back(name);
    }
    return found;
  }
  std::string stub_dir_path(const std::string &name) const { return stubs + "/" + name; }

  static constexpr const char *Issues = "++ISSUES++bugs";
  static constexpr int Pid = 31337;
  ServerRig rig;
  std::string stubs;
  int sock = -1;
};

bool is_daemon(ServerRig &rig, int pid)
{
  std::vector<int> pids = rig.daemon_pids();
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// The text between "<key>[" and the next "]\n" of a record line.
std::string field(const std::string &record, const std::string &key)
{
  size_t at = record.find(key + "[");
  if (at == std::string::npos)
    return "(none)";
  at += key.size() + 1;
  return record.substr(at, record.find(']', at) - at);
}

std::vector<std::string> args_of(const std::string &record)
{
  std::vector<std::string> out;
  for (size_t at = record.find("ARG["); at != std::string::npos; at = record.find("ARG[", at)) {
    at += 4;
    size_t end = record.find("]\n", at);
    out.push_back(record.substr(at, end - at));
    at = end;
  }
  return out;
}

// One stub's record among the calls, "" when it was not called.
std::string record_of(const std::string &calls, const std::string &name)
{
  size_t at = calls.find("CALL " + name + "\n");
  if (at == std::string::npos)
    return "";
  size_t end = calls.find("CALL ", at + 5);
  return calls.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

const std::string Odd_email = "O'Brien \"Bob\" <bob@example.org>; $(touch X) `id`";

} // namespace

// A command runs in the daemon's work directory with the borrower's user
// (the one the daemon was lent to, not the one the request names), the
// daemon's pid and the group; its output comes back in the log. A notice it
// leaves under its status travels after the log, and nothing of the run
// stays behind.
TEST_F(RemoteAndIssueScripts, RemoteCommandAnswersStatusLogAndNotice)
{
  remote_answer a = remote("printf 'user=%s pid=%s group=%s dir=%s\\n' \"$QUARN_USER\" \"$QUARN_PID\" "
                           "\"$QUARN_GROUP\" \"$PWD\"; echo to stderr >&2");
  ASSERT_TRUE(a.whole);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.notice, 0);
  EXPECT_NE(a.log.find("Executing Command..."), std::string::npos) << a.log;
  EXPECT_NE(a.log.find("to stderr\n"), std::string::npos) << a.log;
  const size_t at = a.log.find("user=ursula pid=");
  ASSERT_NE(at, std::string::npos) << a.log;
  const int pid = atoi(a.log.c_str() + at + 16);
  EXPECT_TRUE(is_daemon(rig, pid)) << a.log;
  EXPECT_NE(a.log.find(" group=" + std::string(Issues) + " dir=" + rig.u.tmp), std::string::npos) << a.log;

  remote_answer n = remote("echo 'please read this' > Quarn_notice.$QUARN_PID.5; echo partial; exit 5");
  ASSERT_TRUE(n.whole);
  EXPECT_EQ(n.status, 5);
  EXPECT_NE(n.log.find("partial\n"), std::string::npos) << n.log;
  EXPECT_EQ(n.notice, 1);
  EXPECT_EQ(n.notice_text, "please read this\n");

  // A notice under another status is not this run's.
  remote_answer other = remote("echo x > Quarn_notice.$QUARN_PID.4; exit 6");
  EXPECT_EQ(other.status, 6);
  EXPECT_EQ(other.notice, 0);

  const std::string dir = work_dir();
  ASSERT_FALSE(dir.empty());
  std::vector<std::string> stay = left(dir, {"QUARN", "Quarn_notice"});
  EXPECT_EQ(stay, std::vector<std::string>{"Quarn_notice." + std::to_string(pid) + ".4"});
}

// Long commands, groups and users: served whole (the user read and passed
// over for the borrower's own), or a too-long group refused; nothing
// overruns and the connection serves on.
TEST_F(RemoteAndIssueScripts, LongValues)
{
  const std::string xs(4990, 'x');
  remote_answer cmd = remote("echo " + xs);
  ASSERT_TRUE(cmd.whole);
  EXPECT_EQ(cmd.status, 0);
  EXPECT_NE(cmd.log.find(xs + "\n"), std::string::npos);

  remote_answer user = remote("printf '[%s]\\n' \"$QUARN_USER\"", Issues, std::string(5000, 'u'));
  ASSERT_TRUE(user.whole);
  EXPECT_NE(user.log.find("\n[ursula]\n"), std::string::npos) << user.log;

  remote_answer group = remote("echo ran", std::string(5000, 'g'));
  ASSERT_TRUE(group.whole);
  EXPECT_EQ(group.status, 1);
  EXPECT_NE(group.log.find("group name too long"), std::string::npos) << group.log;
  EXPECT_EQ(group.log.find("ran\n"), std::string::npos) << group.log;
  EXPECT_EQ(remote("true").status, 0);
}

// The web request acknowledges its parameters before the command runs, puts
// only item variables into the environment, and those last as long as the
// borrower's connection.
TEST_F(RemoteAndIssueScripts, WebScriptAcknowledgesFirstAndKeepsOnlyItemSettings)
{
  const std::string gate = rig.u.root() + "/go";
  ASSERT_EQ(script_request({"QUARN_ATTR_Priority=high", "", "PATH=/evil", "LD_PRELOAD=/evil.so", "FOO=bar",
                            "QUARN_NAME=17"},
                           "while [ ! -e '" + gate + "' ]; do sleep 0.05; done; printf '[%s|%s|%s|%s|%s|%s]\\n' "
                           "\"$QUARN_ATTR_Priority\" \"$QUARN_NAME\" \"${LD_PRELOAD-unset}\" \"${FOO-unset}\" "
                           "\"$QUARN_USER\" \"$(command -v before)\""),
            0);
  // The command is still waiting for the gate: the acknowledgement came
  // before it ended.
  pollfd p{sock, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 200), 0);
  write_file(gate, "");
  remote_answer a;
  read_remote(&a);
  ASSERT_TRUE(a.whole);
  EXPECT_EQ(a.status, 0);
  EXPECT_NE(a.log.find("[high|17|unset|unset|ursula|" + stub_dir_path("before") + "]\n"), std::string::npos)
      << a.log;

  // Later requests of the same borrower see them.
  EXPECT_NE(remote("echo \"[$QUARN_ATTR_Priority]\"").log.find("[high]\n"), std::string::npos);
  // The next connection starts without them.
  reconnect();
  remote_answer next = remote("echo \"[$QUARN_ATTR_Priority|$QUARN_NAME]\"");
  EXPECT_NE(next.log.find("[|]\n"), std::string::npos) << next.log;
}

// Settings arrays cut short or announcing millions end that connection;
// the daemon serves the next one.
TEST_F(RemoteAndIssueScripts, BadSettingsArraysEndTheConnection)
{
  ASSERT_EQ(send_request(sock, request_t{WWW_EXEC_REMOTE_SCRIPT, 0, 0, 0}), 0);
  ASSERT_EQ(qn_send_num(sock, NUMERIC_RESPONSE, 1), 0);
  ASSERT_EQ(qn_send_num(sock, NUMERIC_RESPONSE, 20000000), 0);
  char byte;
  EXPECT_EQ(recv(sock, &byte, 1, 0), 0);
  reconnect();
  EXPECT_EQ(remote("true").status, 0);

  ASSERT_EQ(send_request(sock, request_t{WWW_EXEC_REMOTE_SCRIPT, 0, 0, 0}), 0);
  ASSERT_EQ(qn_send_num(sock, NUMERIC_RESPONSE, 1), 0);
  ASSERT_EQ(qn_send_num(sock, NUMERIC_RESPONSE, 3), 0);
  ASSERT_EQ(qn_send_string(sock, "QUARN_NAME=cut"), 0);
  shutdown(sock, SHUT_WR);
  EXPECT_EQ(recv(sock, &byte, 1, 0), 0);
  reconnect();
  remote_answer a = remote("echo \"[$QUARN_NAME]\"");
  EXPECT_EQ(a.status, 0);
  EXPECT_NE(a.log.find("[]\n"), std::string::npos) << a.log;
}

// 49: the before-script sees the copy and the address as one word each and
// may refuse with a notice; an accepted issue is entered at 1.1, formatted,
// and mailed about; no copy stays.
TEST_F(RemoteAndIssueScripts, CreateRunsBeforeScriptAndMail)
{
  actions("# issues\ncreate.apply\tbefore\tn/a\n");
  const std::string key(700, 'k');
  const std::string text = "TITLE\t" + key + "\nbody line\n";
  write_file(stubs + "/exit.before", "3\n");
  issue_answer refused = issue(49, "12", 0, text, Odd_email);
  ASSERT_TRUE(refused.whole);
  EXPECT_EQ(refused.status, 3);
  EXPECT_NE(refused.log.find("the site refuses"), std::string::npos) << refused.log;
  EXPECT_EQ(refused.notice, 1);
  EXPECT_EQ(refused.notice_text, "refused by before\n");
  EXPECT_FALSE(file_exists(sfile("12")));
  const std::string record = record_of(calls(), "before");
  EXPECT_EQ(field(record, "ACTION"), "ISSUE_CREATE_BEFORE");
  EXPECT_EQ(field(record, "PID"), std::to_string(Pid));
  EXPECT_EQ(field(record, "USER"), "ursula");
  EXPECT_EQ(field(record, "GROUP"), Issues);
  EXPECT_EQ(field(record, "ISSUES"), "bugs");
  EXPECT_EQ(field(record, "TEXT"), text);
  const std::string dir = field(record, "PWD");
  EXPECT_EQ(args_of(record), (std::vector<std::string>{dir + "/12#" + std::to_string(Pid), Odd_email}));
  EXPECT_EQ(record_of(calls(), "qn_issue_intro_mail"), "");
  EXPECT_TRUE(left(dir, {"12", "Quarn_notice", "X"}).empty());

  fs::remove(stubs + "/exit.before");
  forget_calls();
  issue_answer ok = issue(49, "12", 0, text, Odd_email);
  ASSERT_TRUE(ok.whole);
  EXPECT_EQ(ok.status, 0) << ok.log;
  EXPECT_NE(ok.log.find("before ran"), std::string::npos) << ok.log;
  EXPECT_NE(ok.log.find("qn_issue_intro_mail ran"), std::string::npos) << ok.log;
  EXPECT_EQ(latest("12"), "1.1\n");
  EXPECT_NE(cssc("get", {"-p", "-k", sfile("12")}).out.find("<QNBR>"), std::string::npos);
  const std::string mail = record_of(calls(), "qn_issue_intro_mail");
  EXPECT_EQ(args_of(mail), (std::vector<std::string>{"12", Odd_email, "1.1", std::to_string(Pid)}));
  EXPECT_EQ(field(mail, "TEXT"), "(none)") << "the mail gets the name, not the copy";
  EXPECT_TRUE(left(dir, {"12", ",12", "X"}).empty());

  // No address: no mail and no copy.
  forget_calls();
  issue_answer quiet = issue(49, "13", 0, text, "");
  EXPECT_EQ(quiet.status, 0) << quiet.log;
  EXPECT_EQ(latest("13"), "1.1\n");
  EXPECT_NE(record_of(calls(), "before"), "");
  EXPECT_EQ(record_of(calls(), "qn_issue_intro_mail"), "");
  EXPECT_TRUE(left(dir, {"13"}).empty());
}

// 50: the new version comes before the log and the mail names it; a
// refusing before-script leaves the store as it was, with nothing checked
// out.
TEST_F(RemoteAndIssueScripts, ModifyAnswersNewVersionAndMails)
{
  ASSERT_EQ(plain(13, "7", "one\n"), 0);
  ASSERT_EQ(plain(46, "7", "two\n"), 0);
  ASSERT_EQ(plain(46, "7", "three\n"), 0);
  ASSERT_EQ(latest("7"), "1.3\n");
  actions("MODIFY.APPLY\tbefore\tafter\n");

  write_file(stubs + "/exit.before", "9\n");
  issue_answer refused = issue(50, "7", 1, "four\n", "m@example.org", "1.3");
  ASSERT_TRUE(refused.whole);
  EXPECT_EQ(refused.status, 9);
  EXPECT_EQ(refused.notice, 1);
  EXPECT_EQ(field(record_of(calls(), "before"), "ACTION"), "ISSUE_MODIFY_BEFORE");
  EXPECT_EQ(latest("7"), "1.3\n");
  EXPECT_EQ(cssc("sact", {sfile("7")}).out, "");

  fs::remove(stubs + "/exit.before");
  forget_calls();
  issue_answer ok = issue(50, "7", 1, "four\n", Odd_email, "1.3");
  ASSERT_TRUE(ok.whole);
  EXPECT_EQ(ok.status, 0) << ok.log;
  EXPECT_EQ(ok.version, "1.4");
  EXPECT_EQ(latest("7"), "1.4\n");
  EXPECT_EQ(cssc("get", {"-p", "-k", sfile("7")}).out, "four\n");
  EXPECT_EQ(cssc("sact", {sfile("7")}).out, "");
  EXPECT_EQ(field(record_of(calls(), "before"), "TEXT"), "four\n");
  EXPECT_EQ(args_of(record_of(calls(), "qn_issue_mod_mail")),
            (std::vector<std::string>{"7", Odd_email, "1.4", std::to_string(Pid)}));
  EXPECT_EQ(record_of(calls(), "after"), "") << "the after-script is the client's to ask for";
  const std::string dir = field(record_of(calls(), "before"), "PWD");
  EXPECT_TRUE(left(dir, {"7", "X"}).empty());
}

// 51 is never answered: the after-script runs in the background with the
// file and the address, while the connection serves on; the file goes when
// the script ends. Other operations run nothing, and a file that cannot be
// written runs nothing either.
TEST_F(RemoteAndIssueScripts, AfterScriptRunsInTheBackground)
{
  actions("CREATE.APPLY\tn/a\tafter\nModify.Apply\tn/a\tafter\n");
  write_file(stubs + "/hold", "after\n");
  const std::string dir = work_dir();
  ASSERT_FALSE(dir.empty());
  const std::string copy = dir + "/5#" + std::to_string(Pid);
  const char *actions_by_op[] = {"ISSUE_CREATE_AFTER", "ISSUE_MODIFY_AFTER"};
  for (int op : {0, 1}) {
    SCOPED_TRACE(op);
    forget_calls();
    fs::remove(stubs + "/gate.after");
    ASSERT_TRUE(send_issue(issue_request(51, "5", op), "after text\n", Odd_email.c_str()));
    // Served at once while the script waits.
    remote_answer next = remote("echo next");
    ASSERT_TRUE(next.whole);
    EXPECT_NE(next.log.find("next\n"), std::string::npos);
    ASSERT_TRUE(wait_until([&] { return record_of(calls(), "after") != ""; }));
    EXPECT_TRUE(file_exists(copy));
    write_file(stubs + "/gate.after", "");
    ASSERT_TRUE(wait_until([&] { return !file_exists(copy); }));
    const std::string record = record_of(calls(), "after");
    EXPECT_EQ(args_of(record), (std::vector<std::string>{copy, Odd_email}));
    EXPECT_EQ(field(record, "ACTION"), actions_by_op[op]);
    EXPECT_EQ(field(record, "TEXT"), "after text\n");
    EXPECT_NE(record.find("PRESENT after"), std::string::npos) << record;
  }
  EXPECT_TRUE(left(dir, {"X"}).empty());

  fs::remove(stubs + "/hold");
  forget_calls();
  ASSERT_TRUE(send_issue(issue_request(51, "5", 2), "x\n", "a@b"));
  EXPECT_EQ(remote("true").status, 0);
  EXPECT_FALSE(file_exists(copy));

  // The copy's name is taken by a directory: the text cannot be written.
  fs::create_directory(copy);
  ASSERT_TRUE(send_issue(issue_request(51, "5", 0), "x\n", "a@b"));
  remote_answer served = remote("echo served");
  EXPECT_NE(served.log.find("served\n"), std::string::npos) << served.log;
  fs::remove(copy);
  EXPECT_EQ(calls(), "");
}

// Remote slots are loaded and never run; the slots are read again for every
// operation, so a changed Actions file counts at the next request.
TEST_F(RemoteAndIssueScripts, RemoteSlotsNeverRunAndActionsAreReadEachTime)
{
  actions("CREATE.REMOTE\tbefore\tafter\nMODIFY.REMOTE\tbefore\tafter\n");
  EXPECT_EQ(issue(49, "20", 0, "a\n", "").status, 0);
  EXPECT_EQ(issue(50, "20", 1, "b\n", "").status, 0);
  ASSERT_TRUE(send_issue(issue_request(51, "20", 0), "c\n", ""));
  EXPECT_EQ(remote("true").status, 0);
  EXPECT_EQ(calls(), "");

  actions("CREATE.APPLY\tbefore\tn/a\n");
  EXPECT_EQ(issue(49, "21", 0, "a\n", "").status, 0);
  EXPECT_NE(record_of(calls(), "before"), "");
  // Operation 1 has no create script, and an unknown one no scripts.
  forget_calls();
  EXPECT_EQ(issue(49, "22", 1, "a\n", "").status, 0);
  EXPECT_EQ(issue(49, "23", 5, "a\n", "").status, 0);
  EXPECT_EQ(latest("23"), "1.1\n");
  EXPECT_EQ(calls(), "");
}

// An issue operation whose address never comes fails, enters nothing, and
// ends the connection; the daemon serves the borrower's next one.
TEST_F(RemoteAndIssueScripts, MissingAddress)
{
  vcs_request_t r = issue_request(49, "30", 0);
  ASSERT_TRUE(send_issue(r, "text\n", nullptr));
  shutdown(sock, SHUT_WR);
  info_type_t nature;
  int32_t status = 0;
  ASSERT_EQ(qn_recv_num(sock, &nature, &status), 0) << rig.server().err();
  EXPECT_NE(status, 0);
  char *log = nullptr;
  EXPECT_EQ(qn_recv_string(sock, &log), 0);
  free(log);
  EXPECT_FALSE(file_exists(sfile("30")));
  EXPECT_TRUE(wait_until([&] {
    return rig.server().err().find("CHECK_RET in vcs_commands.c, line ") != std::string::npos &&
           rig.server().err().find(": qn_recv_string, error receiving email, ret=") != std::string::npos;
  })) << rig.server().err();
  reconnect();
  EXPECT_EQ(remote("true").status, 0);
}
