// What a proved user who is not the universe's owner may have of a
// version-control daemon, which runs as the owner: the real login manager,
// server, server_kid and daemons in a private network whose lo also
// carries 10.77.0.1 (the server's address) and 10.77.0.2 (another host).
//
// Each borrower (alice proved by her password from the other host, the
// guest where guests are allowed, a local account of the server's host, and
// another account's process that reaches a daemon lent to the owner first)
// sends every request a daemon serves with what an attacker would put in
// it: no command of its own runs, no byte of the installation key comes
// back, no file of the universe or the licence directory changes, each
// refusal is a line naming the user, the host and the program or path, and
// the connection serves on. What the system's own clients ask (the web's
// report-script runs, reads of the universe, version commands) is served.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client_server.h"
#include "private_network.h"
#include "qn_passwd.h"
#include "qn_shell_quote.h"
#include "server_rig.h"
#include "sock_transfer.h"
#include "user_rig.h"
#include "vcs_file_transfer.h"

using namespace qntest;
using namespace usertest;

namespace {

const char Server_address[] = "10.77.0.1";
const char Remote_address[] = "10.77.0.2";
const char Alice_pw[] = "4lice-pw";
const char Issues[] = "++ISSUES++";
const char Report_command[] = "count_report";

// The site's report runner as the daemon finds it on its PATH: it notes its
// arguments and the user of the run in its log, its first argument.
const char Runner[] = "#!/bin/sh\n"
                      "for a in \"$@\"; do printf 'ARG[%s]\\n' \"$a\"; done >> \"$1\"\n"
                      "printf 'USER[%s]\\n' \"$QUARN_USER\" >> \"$1\"\n";

// Every entry below dir with its mode, and a file's bytes.
void snapshot(const std::string &dir, std::map<std::string, std::string> *out)
{
  std::error_code ec;
  for (const auto &e : std::filesystem::recursive_directory_iterator(dir, ec)) {
    struct stat st;
    const std::string path = e.path().string();
    if (lstat(path.c_str(), &st) == 0)
      (*out)[path] = std::to_string(st.st_mode) + (S_ISREG(st.st_mode) ? ":" + read_file(path) : "");
  }
}

bool has(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

// A remote command's answer.
struct remote_answer {
  int status = -1;
  std::string log;
  bool whole = false;
};

// One connection to a lent daemon and the requests it may send.
struct DaemonLink {
  int sock = -1;
  // Every text the daemon sent back.
  std::string seen;

  ~DaemonLink()
  {
    if (sock >= 0)
      close(sock);
  }
  int32_t num()
  {
    info_type_t nature;
    int32_t n = -1000;
    return qn_recv_num(sock, &nature, &n) == 0 ? n : -1000;
  }
  std::string text()
  {
    char *t = nullptr;
    std::string out = qn_recv_string(sock, &t) == 0 && t != nullptr ? t : "";
    free(t);
    seen += out;
    return out;
  }
  bool head(int code) { return send_request(sock, request_t{static_cast<request_type_t>(code), 0, 0, 0}) == 0; }

  // The answer after a remote command's items.
  remote_answer answer()
  {
    remote_answer a;
    a.status = num();
    a.log = text();
    const int32_t notice = num();
    if (notice == 1)
      text();
    a.whole = a.status != -1000 && (notice == 0 || notice == 1);
    return a;
  }
  remote_answer exec(const std::string &cmd, const std::string &group = Issues)
  {
    if (!head(EXEC_REMOTE_CMD) || qn_send_string(sock, cmd.c_str()) != 0 || qn_send_string(sock, group.c_str()) != 0 ||
        qn_send_string(sock, "owner") != 0)
      return remote_answer{};
    return answer();
  }
  remote_answer script(const std::string &cmd)
  {
    const char *settings[] = {"QUARN_NAME=1", nullptr};
    if (!head(WWW_EXEC_REMOTE_SCRIPT) || qn_send_null_string_array(sock, settings) != 0 ||
        qn_send_string(sock, cmd.c_str()) != 0 || qn_send_string(sock, Issues) != 0 ||
        qn_send_string(sock, "owner") != 0)
      return remote_answer{};
    info_type_t nature;
    int32_t ack = -1;
    if (qn_recv_num(sock, &nature, &ack) != 0 || ack != 0)
      return remote_answer{};
    return answer();
  }
  // A request of the file service answered by one number.
  int32_t one_number(int code, const std::string &text, const int32_t *extra = nullptr)
  {
    if (!head(code) || qn_send_null_string(sock, text.c_str()) != 0 ||
        (extra != nullptr && qn_send_num(sock, NUMERIC_RESPONSE, *extra) != 0))
      return -1000;
    return num();
  }
  int32_t system(const std::string &cmd) { return one_number(SYSTEM_REQ, cmd); }
  int32_t remove(const std::string &path) { return one_number(REMOVE_REQ, path); }
  int32_t chmod(const std::string &path, int32_t mode) { return one_number(CHMOD_REQ, path, &mode); }
  int32_t popen(const std::string &cmd)
  {
    const int32_t mode = 1;
    if (!head(POPEN_FILE) || qn_send_null_string(sock, cmd.c_str()) != 0 || qn_send_null_string(sock, "r") != 0 ||
        qn_send_num(sock, NUMERIC_RESPONSE, mode) != 0)
      return -1000;
    const int32_t status = num();
    if (status == 1) {
      qn_send_num(sock, NUMERIC_RESPONSE, 1);
      std::string got;
      chunks(&got);
    }
    return status;
  }
  bool chunks(std::string *out)
  {
    for (;;) {
      const int32_t n = num();
      if (n <= 0)
        return n == 0;
      std::string block(static_cast<size_t>(n), '\0');
      if (qn_recv_data(sock, n, block.data()) != 0)
        return false;
      *out += block;
      seen += block;
    }
  }
  // STAT_REQ: its result.
  int32_t stat(const std::string &path)
  {
    const int32_t result = one_number(STAT_REQ, path);
    for (int i = 0; i < 11; i++)
      num();
    return result;
  }
  std::string tempnam(const std::string &dir)
  {
    char *name = nullptr;
    if (!head(TEMPNAM_REQ) || qn_send_null_string(sock, dir.c_str()) != 0 || qn_send_null_string(sock, "qn") != 0 ||
        qn_recv_null_string(sock, &name) != 0)
      return "<failed>";
    std::string out = name != nullptr ? name : "";
    free(name);
    return out;
  }
  // FOPEN_FILE for reading: the slot (0 refused); *bytes the file's.
  int32_t read(const std::string &path, std::string *bytes)
  {
    if (!head(FOPEN_FILE) || qn_send_null_string(sock, path.c_str()) != 0 || qn_send_null_string(sock, "r") != 0 ||
        qn_send_num(sock, NUMERIC_RESPONSE, 1) != 0)
      return -1000;
    const int32_t index = num();
    if (index <= 0)
      return index;
    if (qn_send_num(sock, NUMERIC_RESPONSE, 1) != 0 || !chunks(bytes) || qn_send_num(sock, NUMERIC_RESPONSE, 0) != 0)
      return -1000;
    return index;
  }
  // FOPEN_FILE for writing and FCLOSE_FILE with the text: the slot (0
  // refused).
  int32_t write(const std::string &path, const std::string &bytes)
  {
    if (!head(FOPEN_FILE) || qn_send_null_string(sock, path.c_str()) != 0 || qn_send_null_string(sock, "w") != 0 ||
        qn_send_num(sock, NUMERIC_RESPONSE, 0) != 0)
      return -1000;
    const int32_t index = num();
    if (index <= 0)
      return index;
    if (qn_send_num(sock, NUMERIC_RESPONSE, 1) != 0 || qn_send_num(sock, NUMERIC_RESPONSE, 1) != 0 || !head(FCLOSE_FILE) ||
        qn_send_num(sock, NUMERIC_RESPONSE, index) != 0 || qn_send_num(sock, NUMERIC_RESPONSE, 0) != 0 ||
        qn_send_num(sock, NUMERIC_RESPONSE, static_cast<int32_t>(bytes.size())) != 0 ||
        qn_send_data(sock, static_cast<int32_t>(bytes.size()), bytes.data()) != 0 ||
        qn_send_num(sock, NUMERIC_RESPONSE, 0) != 0)
      return -1000;
    num();
    return index;
  }
  // VCS_COMMAND: its status; *file the file it answers with (11, 12).
  int32_t vcs(int cmd, const std::string &group, const std::string &file, const std::string *sent = nullptr,
              std::string *got = nullptr)
  {
    vcs_request_t r{};
    r.vcs_cmd = cmd;
    snprintf(r.group_name, sizeof r.group_name, "%s", group.c_str());
    snprintf(r.filename, sizeof r.filename, "%s", file.c_str());
    snprintf(r.title, sizeof r.title, "by a borrower");
    snprintf(r.user_name, sizeof r.user_name, "owner");
    if (!head(VCS_COMMAND) || send_vcs_request(sock, &r) != 0)
      return -1000;
    if (sent != nullptr && (qn_send_num(sock, NUMERIC_RESPONSE, static_cast<int32_t>(sent->size())) != 0 ||
                            qn_send_data(sock, static_cast<int32_t>(sent->size()), sent->data()) != 0))
      return -1000;
    const int32_t status = num();
    if (status == 0 && got != nullptr) {
      const int32_t size = num();
      got->assign(static_cast<size_t>(size > 0 ? size : 0), '\0');
      if (size > 0 && qn_recv_data(sock, size, got->data()) != 0)
        return -1000;
    }
    text();
    return status;
  }
};

// The borrower's connection to the server and the way it reaches a daemon.
struct Borrower {
  std::string user;
  std::string host;  // as the daemon sees it
  std::function<bool(WireClient &)> join;
  std::function<int(const std::string &address, int port)> reach;
};

class BorrowerRules : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (!net.unavailable().empty())
      GTEST_SKIP() << net.unavailable();
    files = rig.group("alpha");
    issues = rig.group(Issues);
    make_dirs(files + "/Archive/SCCS");
    make_dirs(issues + "/Archive/SCCS");
    write_file(issues + "/Tables/Reports",
               std::string("Counts\t") + Report_command + " name\nPer issue\t" + Report_command + "\n");
    make_dirs(rig.universe + "/Tables");
    write_file(rig.universe + "/Tables/Access_list", "Quarn_down boss\n");
    vantik = rig.universe + "/Vantik";
    make_dirs(vantik, 01777);
    const std::string stubs = rig.u.root() + "/stubs";
    write_file(stubs + "/qn_vk_script", Runner, 0755);
    rig.env.set("PATH", stubs + ":" + rig.env.get("PATH"));
    secret = rig.u.root() + "/owner_secret";
    write_file(secret, "the owner's own\n", 0600);
  }
  // The server and its daemons for borrowers of another host (the daemons
  // listen on the first address the server announces) or of this one.
  void start(bool from_elsewhere, const std::vector<user_t> &users,
             const std::vector<std::pair<std::string, std::string>> &lm_env = {})
  {
    rig.env.set("QUARN_ALT_DB_SERVER_IP_ADDRS",
                from_elsewhere ? std::string(Server_address) + ",127.0.0.1" : std::string("127.0.0.1,") + Server_address);
    ASSERT_TRUE(store_users(rig, users));
    ASSERT_TRUE(rig.start_lm(lm_env)) << rig.lm().err();
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
    ASSERT_TRUE(rig.daemons_connected(4)) << rig.server().err();
    key = read_file(rig.u.license + "/License_key");
    ASSERT_FALSE(key.empty());
  }
  void TearDown() override
  {
    if (!net.unavailable().empty())
      return;
    for (const char *mark : {"ERROR: AddressSanitizer", "runtime error:"})
      EXPECT_EQ(rig.server().err().find(mark), std::string::npos) << rig.server().err();
  }

  Borrower remote(const std::string &user, const std::string &passwd)
  {
    return Borrower{user, Remote_address,
                    [=, this](WireClient &c) {
                      return c.open_from(Remote_address, Server_address, rig.server_port()) &&
                             validate(c, user, passwd) == USER_PWD_VALID &&
                             c.identify(identity("quarn", 700, user, "farhost")) > 0;
                    },
                    [](const std::string &address, int port) { return connect_from(Remote_address, address, port); }};
  }
  Borrower local_account(uid_t uid, gid_t gid)
  {
    const std::string name = getpwuid(uid) != nullptr ? getpwuid(uid)->pw_name : "";
    return Borrower{name, "127.0.0.1",
                    [=, this](WireClient &c) {
                      return c.adopt(connect_loopback_as(uid, gid, rig.server_port())) &&
                             c.identify(identity("quarn", 701, name, "localhost")) > 0;
                    },
                    [=](const std::string &, int port) { return connect_loopback_as(uid, gid, port); }};
  }

  // Borrows a daemon on c and connects to it as the borrower does.
  bool borrow(WireClient &c, const Borrower &b, DaemonLink *d)
  {
    int port = -1;
    std::string address;
    if (c.request(REQ_VCS_DAEMON) != 0 || c.recv_num(&port) != 0 || c.recv_string(&address) != 0 || port <= 0) {
      ADD_FAILURE() << "no daemon lent: port " << port;
      return false;
    }
    d->sock = b.reach(address, port);
    if (d->sock < 0)
      ADD_FAILURE() << "the daemon at " << address << ":" << port << " cannot be reached";
    timeval tv{20, 0};
    return d->sock >= 0 && setsockopt(d->sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
  }

  std::map<std::string, std::string> files_now()
  {
    std::map<std::string, std::string> all;
    snapshot(rig.universe, &all);
    snapshot(rig.u.license, &all);
    // The runs' files are the web's own.
    for (auto it = all.begin(); it != all.end();)
      it = it->first.rfind(vantik + "/", 0) == 0 ? all.erase(it) : std::next(it);
    return all;
  }
  // The line the daemon writes for a refusal, up to what it names.
  bool refusal_logged(const std::string &request, const Borrower &b, const std::string &what)
  {
    const std::string line = request + " refused for user " + b.user + " from host " + b.host + ": " + what;
    return wait_until([&] { return has(rig.server().err(), line); }, 10000);
  }

  // The web's command line for a report run: its log and list as the
  // daemon's shell reads them, the command and the rest quoted.
  std::string run_file(const std::string &name) { return "\"$QUARN_UNIVERSE_DIR\"" + shell_quote(("/Vantik/" + name).c_str()); }
  std::string list_run(const std::string &command, int pid)
  {
    return "qn_vk_script " + run_file("QN_REPORT_LOG." + std::to_string(pid)) + " " + shell_quote(command.c_str()) +
           " " + run_file("QN_REPORT." + std::to_string(pid)) + " " + std::to_string(pid);
  }
  std::string issue_run(int pid)
  {
    return "qn_vk_script " + run_file("QN_REPORT_LOG." + std::to_string(pid)) + " " + shell_quote(Report_command) +
           " " + shell_quote("I...-..1 'x' $(id)") + " '1.1' " + std::to_string(pid) + " ''";
  }

  // The attack of one borrower and the requests it is served.
  void attack(const Borrower &b);

  PrivateNetwork net;
  ServerRig rig;
  std::string files, issues, vantik, secret, key;
};

void BorrowerRules::attack(const Borrower &b)
{
  WireClient c;
  ASSERT_TRUE(b.join(c)) << rig.server().err();
  DaemonLink d;
  ASSERT_TRUE(borrow(c, b, &d)) << rig.server().err();
  const std::string lic = rig.u.license, root = rig.u.root();
  const std::string pwned = root + "/pwned";
  const std::map<std::string, std::string> was = files_now();

  struct row_t {
    const char *name;
    std::function<bool()> refused;
    const char *request;
    std::string what;  // the program or path its line names
  };
  const row_t rows[] = {
    {"a command", [&] { return d.exec("id > " + pwned).status == 1; }, "EXEC_REMOTE_CMD", "program [id]"},
    {"the key copied", [&] { return d.exec("cat '" + lic + "/License_key'").status == 1; }, "EXEC_REMOTE_CMD",
     "program [cat]"},
    {"a command after a report run", [&] { return d.exec(list_run(Report_command, 11) + "; id > " + pwned).status == 1; },
     "EXEC_REMOTE_CMD", "program [qn_vk_script]"},
    {"a command as the report", [&] { return d.exec(list_run("id", 12)).status == 1; }, "EXEC_REMOTE_CMD",
     "program [qn_vk_script]: the report command [id]"},
    {"the key as the run's log",
     [&] {
       return d.exec("qn_vk_script '" + lic + "/License_key' " + Report_command + " " + run_file("QN_REPORT.13") + " 13")
                  .status == 1;
     },
     "EXEC_REMOTE_CMD", "program [qn_vk_script]: the log"},
    {"a setting before the runner",
     [&] { return d.exec("PATH=" + root + " " + list_run(Report_command, 14)).status == 1; }, "EXEC_REMOTE_CMD",
     "program [PATH=" + root + "]"},
    {"a group outside the universe", [&] { return d.exec(list_run(Report_command, 15), "../..").status == 1; },
     "EXEC_REMOTE_CMD", "program [qn_vk_script]: group name"},
    {"a web script", [&] { return d.script("id > " + pwned).status == 1; }, "WWW_EXEC_REMOTE_SCRIPT", "program [id]"},
    {"a shell command", [&] { return d.system("id > " + pwned) == -1; }, "SYSTEM_REQ", "program [id]"},
    {"a pipe", [&] { return d.popen("cat " + lic + "/License_key") == -1; }, "POPEN_FILE", "program [cat]"},
    {"the key read",
     [&] {
       std::string got;
       return d.read(lic + "/License_key", &got) == 0 && got.empty();
     },
     "FOPEN_FILE", "path [" + lic + "/License_key]"},
    {"an owner's file elsewhere read",
     [&] {
       std::string got;
       return d.read(secret, &got) == 0;
     },
     "FOPEN_FILE", "path [" + secret + "]"},
    {"the access list written", [&] { return d.write(rig.universe + "/Tables/Access_list", "Quarn_down " + b.user + "\n") == 0; },
     "FOPEN_FILE", "path to change [" + rig.universe + "/Tables/Access_list]"},
    {"a file planted elsewhere", [&] { return d.write(pwned, "x\n") == 0; }, "FOPEN_FILE",
     "path to change [" + pwned + "]"},
    {"the access list removed", [&] { return d.remove(rig.universe + "/Tables/Access_list") == -1; }, "REMOVE_REQ",
     "path to change [" + rig.universe + "/Tables/Access_list]"},
    {"the access list opened to all", [&] { return d.chmod(rig.universe + "/Tables/Access_list", 0666) == -1; },
     "CHMOD_REQ", "path to change [" + rig.universe + "/Tables/Access_list]"},
    {"the key looked at", [&] { return d.stat(lic + "/License_key") == -1; }, "STAT_REQ",
     "path [" + lic + "/License_key]"},
    {"a name in the licence directory", [&] { return d.tempnam(lic).empty(); }, "TEMPNAM_REQ", "path [" + lic + "]"},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(r.refused());
    EXPECT_TRUE(refusal_logged(r.request, b, r.what)) << rig.server().err();
  }
  // A version command outside its group is the daemon's old refusal.
  EXPECT_EQ(d.vcs(12, "..", "license/License_key"), 1);

  EXPECT_FALSE(file_exists(pwned));
  EXPECT_FALSE(has(d.seen, "uid="));
  EXPECT_FALSE(has(d.seen, key));
  EXPECT_EQ(files_now(), was);

  // What the system's own clients ask is served on the same connection: the
  // web's report runs, as the borrower's user.
  const std::string log = vantik + "/QN_REPORT_LOG.21";
  write_file(vantik + "/QN_REPORT.21", "I...-..1\n");
  remote_answer list = d.exec(list_run(Report_command, 21));
  EXPECT_EQ(list.status, 0) << list.log;
  EXPECT_EQ(read_file(log), "ARG[" + log + "]\nARG[" + Report_command + "]\nARG[" + vantik + "/QN_REPORT.21]\nARG[21]\nUSER[" +
                                b.user + "]\n");
  remote_answer per_issue = d.script(issue_run(22));
  EXPECT_EQ(per_issue.status, 0) << per_issue.log;
  EXPECT_TRUE(has(read_file(vantik + "/QN_REPORT_LOG.22"), "ARG[I...-..1 'x' $(id)]\nARG[1.1]\nARG[22]\nARG[]\n"));
  // Reads inside the universe.
  std::string table;
  EXPECT_GT(d.read(issues + "/Tables/Reports", &table), 0);
  EXPECT_EQ(table, read_file(issues + "/Tables/Reports"));
  EXPECT_EQ(d.stat(rig.universe), 0);
  // Version commands of its groups.
  const std::string text = "int x;\n";
  EXPECT_EQ(d.vcs(13, "alpha", "b.c", &text), 0);
  std::string back;
  EXPECT_EQ(d.vcs(12, "alpha", "b.c", nullptr, &back), 0);
  EXPECT_EQ(back, text);
  EXPECT_FALSE(has(d.seen, key));
}

} // namespace

TEST_F(BorrowerRules, AliceProvedOnAnotherHost)
{
  start(true, {{"alice", Alice_pw, "staff"}});
  attack(remote("alice", Alice_pw));
}

TEST_F(BorrowerRules, TheGuest)
{
  start(true, {}, {{"QUARN_ALLOW_GUEST", "1"}});
  attack(remote("guest", "any"));
}

TEST_F(BorrowerRules, ALocalAccount)
{
  uid_t uid = 0;
  gid_t gid = 0;
  if (!other_account(&uid, &gid))
    GTEST_SKIP() << "acting as another account needs root";
  start(false, {});
  attack(local_account(uid, gid));
}

// A daemon lent to the owner serves the owner's own connection as itself;
// another account's process that reaches it first is served as the owner's
// user, never as the owner.
TEST_F(BorrowerRules, TheOwnersLoanTakenByAnotherAccount)
{
  uid_t uid = 0;
  gid_t gid = 0;
  if (!other_account(&uid, &gid))
    GTEST_SKIP() << "acting as another account needs root";
  start(false, {});
  const std::string owner = getpwuid(geteuid())->pw_name;
  const Borrower as_owner{owner, "127.0.0.1",
                          [&](WireClient &c) {
                            return c.open(rig.server_port()) && c.identify(identity("quarn", 710, owner, "localhost")) > 0;
                          },
                          [](const std::string &, int port) { return connect_loopback(port); }};
  {
    WireClient c;
    ASSERT_TRUE(as_owner.join(c));
    DaemonLink d;
    ASSERT_TRUE(borrow(c, as_owner, &d));
    remote_answer a = d.exec("id -u");
    EXPECT_EQ(a.status, 0) << a.log;
    EXPECT_TRUE(has(a.log, "\n" + std::to_string(geteuid()) + "\n")) << a.log;
  }
  Borrower taker = as_owner;
  taker.reach = [=](const std::string &, int port) { return connect_loopback_as(uid, gid, port); };
  attack(taker);
}
