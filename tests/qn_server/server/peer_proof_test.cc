// Who a peer of the central server is, and what that lets it do, with the
// real server, server_kid, daemons and login manager. The programs run in a
// private network whose lo also carries 10.77.0.1 (the server's address)
// and 10.77.0.2 (another host to them).
//
// A peer on another host that only names a user gets time, groups and
// summaries, and nothing it could change anything with; the same requests
// work for a user it proved with a password on its connection, or from a
// host the universe trusts, where a user may make them. On this host the
// kernel names the peer's account, and only root and the universe owner
// (and the mail gateways) may name another user.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client_server.h"
#include "item_client.h"
#include "private_network.h"
#include "qn_passwd.h"
#include "qn_session.h"
#include "server_rig.h"
#include "user_rig.h"

using namespace qntest;
using namespace usertest;

namespace {

const char Server_address[] = "10.77.0.1";
const char Remote_address[] = "10.77.0.2";
const char Alice_pw[] = "4lice-pw";
const char Boss_pw[] = "B0ss-pw";

// Every regular file and link below dir, with its bytes.
void snapshot(const std::string &dir, std::map<std::string, std::string> *out)
{
  DIR *d = opendir(dir.c_str());
  if (d == nullptr)
    return;
  while (dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
      continue;
    if (S_ISDIR(st.st_mode)) {
      (*out)[path + "/"] = std::to_string(st.st_mode);
      snapshot(path, out);
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096] = "";
      ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
      (*out)[path] = "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else {
      (*out)[path] = std::to_string(st.st_mode) + ":" + read_file(path);
    }
  }
  closedir(d);
}

// The answer number on c, -1 when none came.
int ask_num(WireClient &c, int code)
{
  int n = -1;
  return c.request(code) == 0 && c.recv_num(&n) == 0 ? n : -1;
}

int put_db_file(WireClient &c, const std::string &path, const std::string &text)
{
  int first = -1, second = -1;
  if (c.request(PUT_DB_FILE) != 0 || c.send_string(path) != 0 || c.recv_num(&first) != 0)
    return -1;
  if (first != 0)
    return first;
  return c.send_string(text) == 0 && c.recv_num(&second) == 0 ? second : -1;
}

int upload(WireClient &c, const std::string &path, const std::string &bytes)
{
  int first = -1;
  if (c.request(UPLOAD_DB_FILE) != 0 || c.send_string(path) != 0 || c.send_num(1) != 0 || c.recv_num(&first) != 0)
    return -1;
  if (first != 0)
    return first;
  if (c.send_num(static_cast<int>(bytes.size())) != 0 ||
      qn_send_data(c.sock(), static_cast<int32_t>(bytes.size()), bytes.data()) != 0 || c.send_num(0) != 0)
    return -1;
  // The upload has no answer after its blocks: a round trip shows it done.
  return ask_num(c, SERVER_TIME) > 0 ? 0 : -1;
}

int one_path(WireClient &c, int code, const std::string &path)
{
  int n = -9;
  return c.request(code) == 0 && c.send_string(path) == 0 && c.recv_num(&n) == 0 ? n : -9;
}

int two_paths(WireClient &c, int code, const std::string &from, const std::string &to)
{
  int n = -9;
  return c.request(code) == 0 && c.send_string(from) == 0 && c.send_string(to) == 0 && c.recv_num(&n) == 0 ? n
                                                                                                               : -9;
}

int spawn(WireClient &c, const std::string &user, const std::string &command)
{
  int n = -1;
  return c.request(SPAWN_REMOTE_KID) == 0 && c.send_string(user) == 0 && c.send_string(command) == 0 &&
                 c.recv_num(&n) == 0
             ? n
             : -1;
}

// A daemon's port from REQ_VCS_DAEMON, 0 for none, -1 when nothing came.
int borrow(WireClient &c)
{
  int port = -1;
  std::string address;
  return c.request(REQ_VCS_DAEMON) == 0 && c.recv_num(&port) == 0 && c.recv_string(&address) == 0 ? port : -1;
}

// Writes its arguments to a file named for its pid.
const char Recording_launcher[] = "#!/bin/sh\n"
                                  "printf '%s\\n' \"$@\" > \"$QN_LAUNCH_RECORDS/argv.$$\"\n";

size_t occurrences(const std::string &text, const std::string &part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

// The group names a connection is told.
std::vector<std::string> groups_of(WireClient &c)
{
  std::vector<std::string> groups;
  if (c.request(GIMME_GROUPS) != 0 || c.recv_array(&groups) != 0)
    groups.clear();
  return groups;
}

// The library's requests over a raw connection, subscribed to a group,
// with the group's descriptors and items as anyone may fetch them.
struct Library {
  attr_desc_t **attr = nullptr;
  int num_attr = 0;
  file_summary_t **items = nullptr;
  Library(WireClient &c, const std::vector<std::string> &groups, const std::string &group)
  {
    set_server_sockets(c.sock(), 0);
    set_server_conn_number(c.welcome());
    set_server_connected(1);
    const auto at = std::find(groups.begin(), groups.end(), group);
    int n = -1, count = 0;
    if (at == groups.end() || c.request(SUBSCRIBE, static_cast<int>(at - groups.begin())) != 0 || c.recv_num(&n) != 0 ||
        n != 0 || qn_get_attr_desc_array(&attr, &num_attr) != 0 ||
        qn_get_summary_array_since(attr, &items, &count, 0, 0) != 0)
      return;
  }
  ~Library()
  {
    qn_free_summary_array(attr, items);
    qn_free_attr_desc_array(attr);
    set_server_sockets(0, 0);
  }
};

class PeerProof : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (!net.unavailable().empty())
      GTEST_SKIP() << net.unavailable();
    files = rig.group("alpha");
    issues = rig.group("++ISSUES++");
    write_file(files + "/Info/a.c", "LATEST_VERSION\t1.1\nLAST_MODIFIED\t1000\tx\nTIME_CHECKED_IN\t990\tx\n");
    write_file(files + "/History/a.c", "OLD\n\n");
    make_dirs(files + "/Tables");
    write_file(files + "/Tables/Actions", "# the group's actions\n");
    make_dirs(files + "/Archive/SCCS");
    write_file(files + "/Archive/SCCS/s.a.c", "archive bytes\n");
    make_dirs(issues + "/Latest");
    make_dirs(files + "/Latest");
    make_dirs(issues + "/Attachments/I...-..1");
    write_file(issues + "/Attachments/I...-..1/old.txt", "attached\n");
    for (const char *issue : {"I...-..1", "I...-..2"})
      write_file(issues + "/Info/" + issue, itemtest::info_text(1000));
    make_dirs(rig.universe + "/Tables");
    write_file(rig.universe + "/Tables/Access_list", "Quarn_down boss\n");
    make_dirs(records);
    write_file(rig.u.home + "/scripts/qn_remote_kid", Recording_launcher, 0755);
    rig.env.set("QN_LAUNCH_RECORDS", records);
    // The server listens on the addresses it announces: this host's and the
    // one the other host reaches it on.
    rig.env.set("QUARN_ALT_DB_SERVER_IP_ADDRS", std::string("127.0.0.1,") + Server_address);
    ASSERT_TRUE(store_users(rig, {{"alice", Alice_pw, "staff"}, {"boss", Boss_pw, "admins"}}));
  }
  void start(const std::vector<std::pair<std::string, std::string>> &settings = {})
  {
    for (const auto &[name, value] : settings)
      rig.env.set(name, value);
    ASSERT_TRUE(rig.start_lm());
    lm_started = true;
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
    ASSERT_TRUE(wait_until([&] { return rig.kid_port() != 0; }));
    ASSERT_TRUE(rig.daemons_connected(4)) << rig.server().err();
    // A client of this host and its notice connection.
    ASSERT_TRUE(local.open(rig.server_port()));
    ASSERT_GT(local.identify(identity("Issues", 51)), 0);
    ASSERT_TRUE(local.open_kid(rig.kid_port(), identity("Issues", 51)));
  }
  void TearDown() override
  {
    if (!net.unavailable().empty())
      return;
    for (const char *mark : {"ERROR: AddressSanitizer", "runtime error:"}) {
      EXPECT_EQ(rig.server().err().find(mark), std::string::npos) << rig.server().err();
    }
    rig.stop_server();
    if (lm_started)
      rig.lm().stop();
  }
  bool open_remote(WireClient &c) { return c.open_from(Remote_address, Server_address, rig.server_port()); }
  // A remote connection that proved the user's password and then
  // identified as that user: the number answered.
  int proved(WireClient &c, const std::string &user, const std::string &passwd, int pid)
  {
    if (!open_remote(c) || validate(c, user, passwd) != USER_PWD_VALID)
      return -1;
    return c.identify(identity("Issues", pid, user, "farhost"));
  }
  std::map<std::string, std::string> files_now()
  {
    std::map<std::string, std::string> all;
    snapshot(rig.universe, &all);
    snapshot(rig.u.license, &all);
    return all;
  }
  // What the login manager lists.
  std::vector<std::string> lm_clients()
  {
    LmConnection lm;
    if (!lm.open(rig.lm().port()) || lm.subscribe(identity("Lister", 7)) != 0)
      return {"<failed>"};
    return lm.clients();
  }
  bool lm_lists(const std::string &part)
  {
    for (const std::string &line : lm_clients())
      if (line.find(part) != std::string::npos)
        return true;
    return false;
  }
  // The time asked by the client of this host: answered within a second.
  bool local_served()
  {
    const auto t0 = std::chrono::steady_clock::now();
    const int t = ask_num(local, SERVER_TIME);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    return t > 0 && ms < 1000;
  }
  size_t launches()
  {
    size_t n = 0;
    DIR *d = opendir(records.c_str());
    while (dirent *e = d ? readdir(d) : nullptr)
      n += strncmp(e->d_name, "argv.", 5) == 0;
    if (d)
      closedir(d);
    return n;
  }

  PrivateNetwork net;
  ServerRig rig;
  bool lm_started = false;
  WireClient local;
  std::string files, issues;
  const std::string records = rig.u.root() + "/launches";
};

} // namespace

// Every hostile sequence, sent by a peer on another host that identified
// with any five words and the right version, and proved nothing: each is
// refused, and after it every file of the universe and of the login
// manager is byte for byte as it was, the server and its helper are up, the
// administration mode is off, the client of this host got no notice, was
// not dropped and is answered within a second, no agent was started, no
// daemon was lent or added, and the login manager lists nothing of the peer.
TEST_F(PeerProof, HostileSequencesFromAnotherHostChangeNothing)
{
  start();
  const std::string U = rig.universe, D = rig.universe + "/DOMAIN_01";
  const std::map<std::string, std::string> before = files_now();
  const size_t daemons = rig.daemon_pids().size();
  struct row_t {
    const char *name;
    std::function<void(WireClient &)> send;
  };
  const row_t rows[] = {
    {"debug output", [](WireClient &c) { c.request(QUARN_TOGGLE_DEBUG); ask_num(c, SERVER_TIME); }},
    {"the monitor slot", [](WireClient &c) {
       EXPECT_EQ(ask_num(c, ADMIN_SUBSCRIBE), 0);
       EXPECT_TRUE(c.closed_by_peer());
     }},
    {"the client lists", [](WireClient &c) {
       c.request(GIMME_CLIENTS);
       EXPECT_TRUE(c.closed_by_peer());
     }},
    {"a notice to every client", [](WireClient &c) { c.request(EVERYBODY_OOB); ask_num(c, SERVER_TIME); }},
    {"administration mode", [](WireClient &c) {
       c.request(ADMIN_MODE_ON);
       ask_num(c, SERVER_TIME);
     }},
    {"the server down", [](WireClient &c) { c.request(QUARN_SERVER_DOWN); ask_num(c, SERVER_TIME); }},
    {"the monitor's identity", [](WireClient &c) {
       std::string why;
       EXPECT_EQ(c.identify(identity("DururUvoz", 611, "root", "evil"), &why), 0);
       EXPECT_EQ(ask_num(c, ADMIN_SUBSCRIBE), 0);
     }},
    {"a daemon loan", [](WireClient &c) {
       c.request(REQ_VCS_DAEMON);
       EXPECT_TRUE(c.closed_by_peer());
     }},
    {"an agent that connects where the peer says, for universe /", [](WireClient &c) {
       EXPECT_NE(spawn(c, "root", "qn_remote_kid\tissues_kid\t10.77.0.2\t4242\t/\t0\t10.77.0.1"), SPAWN_SUCCESS);
     }},
    {"a group's Actions table", [](WireClient &c) {
       put_db_file(c, "alpha/Tables/Actions", "CHECKOUT.APPLY\ttouch /tmp/owned\n");
       EXPECT_TRUE(c.closed_by_peer());
     }},
    {"an archive replaced", [&](WireClient &c) {
       upload(c, D + "/alpha/Archive/SCCS/s.a.c", "forged");
       EXPECT_TRUE(c.closed_by_peer());
     }},
    {"a file removed", [&](WireClient &c) {
       one_path(c, DELETE_FILE, D + "/alpha/History/a.c");
       EXPECT_TRUE(c.closed_by_peer());
     }},
    {"a file moved", [&](WireClient &c) {
       two_paths(c, RENAME_FILE, D + "/alpha/Info/a.c", D + "/alpha/Info/b.c");
       EXPECT_TRUE(c.closed_by_peer());
     }},
    {"Server_status", [](WireClient &c) {
       put_db_file(c, "../Server_status", "DB_SERVER_IP: 10.77.0.2\n");
       EXPECT_TRUE(c.closed_by_peer());
     }},
    {"every item held", [&](WireClient &c) {
       int result = 99;
       const Library lib(c, groups_of(c), "alpha");
       EXPECT_NE(qn_mod_request(lib.items, lib.attr, lib.num_attr, &result), 0);
       EXPECT_TRUE(c.closed_by_peer());
       // Nothing is held: a client of this host reserves the items.
       itemtest::ItemClient mine(rig, "alpha", 5100);
       ASSERT_TRUE(mine.ok());
       EXPECT_EQ(mine.mod_request({"a.c"}), 0);
       EXPECT_EQ(mine.release_lock(), 0);
     }},
    {"a History record", [&](WireClient &c) {
       const Library lib(c, groups_of(c), "alpha");
       ASSERT_NE(lib.items, nullptr);
       const char *reasons[] = {"CHECK-IN\troot\t7.7\tActive\t2001/01/01,00:00:00", nullptr};
       const char *issues[] = {"../../etc/passwd", nullptr};
       EXPECT_NE(qn_mod_update(lib.items[0], lib.attr, lib.num_attr, const_cast<char **>(reasons),
                               const_cast<char **>(issues)),
                 0);
       EXPECT_TRUE(c.closed_by_peer());
     }},
    {"a web login", [](WireClient &c) {
       std::string why;
       EXPECT_EQ(c.identify(identity("IssueVantik", 612, "root", "evil"), &why, Z_IDENTIFY), 0);
       EXPECT_NE(why.find("only for the web program of the server's host"), std::string::npos) << why;
     }},
    {"connections of one address filling the table", [&](WireClient &) {
       std::vector<std::unique_ptr<WireClient>> flood;
       int opened = 0, refused = 0;
       for (int i = 0; i < 70; i++) {
         flood.push_back(std::make_unique<WireClient>());
         if (open_remote(*flood.back()))
           opened++;
         else
           refused += flood.back()->welcome_kind() == SERVER_FULL;
       }
       // The row's own connection is one of the 64.
       EXPECT_LE(opened, 63);
       EXPECT_EQ(opened + refused, 70);
       EXPECT_TRUE(local_served());
       WireClient here;
       EXPECT_TRUE(here.open(rig.server_port()));
     }},
  };
  int pid = 700;
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    const std::string id = identity("Issues", pid++, "root", "evil");
    {
      WireClient c;
      ASSERT_TRUE(open_remote(c));
      std::string why;
      EXPECT_EQ(c.identify(id, &why), 0);
      EXPECT_NE(why.find("only after it proved that user's password"), std::string::npos) << why;
      // Time, groups and summaries are anyone's.
      EXPECT_GT(ask_num(c, SERVER_TIME), 0);
      std::vector<std::string> groups;
      ASSERT_EQ(c.request(GIMME_GROUPS), 0);
      ASSERT_EQ(c.recv_array(&groups), 0);
      EXPECT_EQ(groups.size(), 2u);
      r.send(c);
    }
    ASSERT_TRUE(rig.server().running()) << rig.server().err();
    EXPECT_TRUE(pid_alive(rig.kid_pid()));
    EXPECT_TRUE(local_served());
    EXPECT_EQ(local.kid_byte(200), -1);
    EXPECT_EQ(ask_num(local, HOW_MANY_MAX_CLIENTS) > 0, true);
    WireClient asker;
    ASSERT_TRUE(asker.open(rig.server_port()));
    EXPECT_EQ(ask_num(asker, GIMME_ADMIN_MODE), 0);
    EXPECT_EQ(files_now(), before);
    EXPECT_FALSE(lm_lists("evil root"));
  }
  EXPECT_EQ(launches(), 0u);
  EXPECT_EQ(rig.daemon_pids().size(), daemons);
  EXPECT_EQ(rig.server().out().find("Activity on socket"), std::string::npos);
}

// The same requests from a user proved on the connection: those the Parts
// give to a user work, each only in its places; administration stays with
// root, the owner and the administrators of the access list.
TEST_F(PeerProof, AProvedUserOfAnotherHostIsServedAsAUser)
{
  start();
  const std::string U = rig.universe, D = rig.universe + "/DOMAIN_01";
  WireClient c;
  ASSERT_GT(proved(c, "alice", Alice_pw, 801), 0) << rig.server().err();
  EXPECT_TRUE(lm_lists("farhost alice Issues 801"));

  // A daemon is lent, one at a time.
  EXPECT_GT(borrow(c), 0);
  EXPECT_GT(borrow(c), 0);
  ASSERT_EQ(c.request(REL_VCS_DAEMON), 0);

  // The agent starts for alice, back to this very peer, on this universe.
  const std::string good = "qn_remote_kid\tissues_kid\t10.77.0.2\t4242\t" + U + "\t0\t10.77.0.1";
  EXPECT_EQ(spawn(c, "alice", good), SPAWN_SUCCESS);
  EXPECT_TRUE(wait_until([&] { return launches() == 1; }));
  EXPECT_EQ(spawn(c, "root", good), SPAWN_INVALID_USER);
  EXPECT_EQ(spawn(c, "alice", "qn_remote_kid\tissues_kid\t10.77.0.9\t4242\t" + U + "\t0\t10.77.0.1"),
            SPAWN_FILE_ERROR);
  EXPECT_EQ(spawn(c, "alice", "qn_remote_kid\tissues_kid\t10.77.0.2\t4242\t/\t0\t10.77.0.1"), SPAWN_FILE_ERROR);

  // alice changes the issues: their files are hers to write meanwhile.
  const Library lib(c, groups_of(c), "++ISSUES++");
  ASSERT_NE(lib.items, nullptr);
  int reserved = -1;
  ASSERT_EQ(qn_mod_request(lib.items, lib.attr, lib.num_attr, &reserved), 0);
  ASSERT_EQ(reserved, 0);

  // Each writing request in its own places, and no other.
  struct row_t {
    const char *name;
    std::function<int()> send;
    int want;
    const char *file;  // what it writes, relative to the domain; "" none
  };
  const std::string attach = D + "/++ISSUES++/Attachments/I...-..1/";
  const row_t rows[] = {
    {"a text pane", [&] { return put_db_file(c, "++ISSUES++/Latest/I...-..1.1", "pane\n"); }, 0,
     "++ISSUES++/Latest/I...-..1.1"},
    {"an attachment manifest", [&] { return put_db_file(c, "++ISSUES++/Attachments/I...-..1/qnAttachManifest", "m\n"); },
     0, "++ISSUES++/Attachments/I...-..1/qnAttachManifest"},
    {"the shared report definitions", [&] { return put_db_file(c, "../Report_definitions/Database", "r\n"); }, 0,
     "../Report_definitions/Database"},
    {"alice's report definitions", [&] { return put_db_file(c, "../Report_definitions/definitions.alice", "r\n"); },
     0, "../Report_definitions/definitions.alice"},
    {"another user's report definitions",
     [&] { return put_db_file(c, "../Report_definitions/definitions.boss", "r\n"); }, 3, ""},
    {"a group's Actions table", [&] { return put_db_file(c, "alpha/Tables/Actions", "CHECKOUT.APPLY\tx\n"); }, 3, ""},
    {"Server_status", [&] { return put_db_file(c, "../Server_status", "x\n"); }, 3, ""},
    {"an Info file", [&] { return put_db_file(c, "alpha/Info/a.c", "x\n"); }, 3, ""},
    {"a pane of a file group", [&] { return put_db_file(c, "alpha/Latest/a.c.1", "x\n"); }, 3, ""},
    {"an attachment", [&] { return upload(c, attach + "new.bin", "bytes"); }, 0,
     "++ISSUES++/Attachments/I...-..1/new.bin"},
    {"an archive", [&] { return upload(c, D + "/alpha/Archive/SCCS/s.a.c", "forged"); }, 1, ""},
    {"the Mapping file", [&] { return upload(c, U + "/Mapping", "forged"); }, 1, ""},
    {"an attachment renamed", [&] { return two_paths(c, RENAME_FILE, attach + "new.bin", attach + "qn.1.new.bin"); },
     0, "++ISSUES++/Attachments/I...-..1/qn.1.new.bin"},
    {"an attachment moved out", [&] { return two_paths(c, RENAME_FILE, attach + "old.txt", D + "/alpha/Info/x"); },
     -1, ""},
    {"a History file moved", [&] { return two_paths(c, RENAME_FILE, D + "/alpha/History/a.c", attach + "h"); }, -1,
     ""},
    {"an attachment removed", [&] { return one_path(c, DELETE_FILE, attach + "qn.1.new.bin"); }, 0, ""},
    {"a History file removed", [&] { return one_path(c, DELETE_FILE, D + "/alpha/History/a.c"); }, -1, ""},
    {"a file copied", [&] { return two_paths(c, COPY_FILE, attach + "old.txt", attach + "copy.txt"); }, -1, ""},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    const std::map<std::string, std::string> was = files_now();
    const size_t refusals = occurrences(rig.server().err(), "refused on socket [");
    EXPECT_EQ(r.send(), r.want);
    if (r.want == 0) {
      if (*r.file != '\0') {
        EXPECT_TRUE(file_exists(D + "/" + r.file));
      }
    } else {
      EXPECT_EQ(files_now(), was);
      EXPECT_TRUE(wait_until([&] { return occurrences(rig.server().err(), "refused on socket [") == refusals + 1; }))
          << rig.server().err();
    }
  }
  EXPECT_EQ(read_file(D + "/alpha/Tables/Actions"), "# the group's actions\n");

  // An issues group's attachment folders are made (an issue's for the
  // issue alice changes); no other folder is.
  struct {
    const char *sub;
    int want;
  } dirs[] = {{"Attachments/I...-..2", 0}, {"Attachments/I...-..3", 1}, {"Tables", 1}, {"Latest/x", 1}};
  for (const auto &d : dirs) {
    SCOPED_TRACE(d.sub);
    int n = -1;
    ASSERT_EQ(c.request(NEW_DIR), 0);
    ASSERT_EQ(c.send_string("++ISSUES++"), 0);
    ASSERT_EQ(c.send_string(d.sub), 0);
    ASSERT_EQ(c.recv_num(&n), 0);
    EXPECT_EQ(n, d.want);
  }

  // A web agent's work directory: the proved user's own, made and removed;
  // another user's neither.
  auto make_work = [&](const std::string &user, std::string *path) {
    int status = -1, made = -1;
    if (c.request(WWW_MAKE_REMOTE_DIR) != 0 || c.send_string(user) != 0 || c.send_string("7") != 0 ||
        c.recv_num(&status) != 0 || status != 0 || c.recv_num(&made) != 0)
      return -99;
    if (made == 0 && c.recv_string(path) != 0)
      return -99;
    return made;
  };
  auto is_dir = [](const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  std::string work;
  ASSERT_EQ(make_work("alice", &work), 0);
  EXPECT_TRUE(is_dir(work));
  const std::string others = work.substr(0, work.rfind('/')) + "/QN_TMP_boss.7";
  EXPECT_EQ(make_work("boss", nullptr), -1);
  EXPECT_FALSE(is_dir(others));
  make_dirs(others);
  EXPECT_EQ(one_path(c, WWW_REMOVE_REMOTE_DIR, others), 10);
  EXPECT_TRUE(is_dir(others));
  EXPECT_EQ(one_path(c, WWW_REMOVE_REMOTE_DIR, work), 0);
  EXPECT_FALSE(is_dir(work));

  // Administration is not a user's.
  for (int code : {QUARN_TOGGLE_DEBUG, EVERYBODY_OOB, ADMIN_MODE_ON, QUARN_SERVER_DOWN}) {
    SCOPED_TRACE(code);
    ASSERT_EQ(c.request(code), 0);
    EXPECT_GT(ask_num(c, SERVER_TIME), 0);
  }
  EXPECT_EQ(local.kid_byte(200), -1);
  EXPECT_TRUE(rig.server().running());
  EXPECT_EQ(rig.server().out().find("Activity on socket"), std::string::npos);
  EXPECT_NE(rig.server().err().find("its user is no administrator of this server"), std::string::npos);
  EXPECT_EQ(ask_num(c, ADMIN_SUBSCRIBE), 0);
}

// A proved user that the access list makes an administrator (an explicit
// Quarn_down rule) administers the server from another host.
TEST_F(PeerProof, AnAdministratorOfTheAccessList)
{
  start();
  WireClient boss;
  ASSERT_GT(proved(boss, "boss", Boss_pw, 901), 0) << rig.server().err();
  std::vector<std::string> lists[3];
  ASSERT_EQ(boss.request(GIMME_CLIENTS), 0);
  for (auto &l : lists)
    ASSERT_EQ(boss.recv_array(&l), 0);
  EXPECT_NE(std::find(lists[0].begin(), lists[0].end(), identity("Issues", 51)), lists[0].end());
  ASSERT_EQ(boss.request(EVERYBODY_OOB), 0);
  EXPECT_EQ(local.kid_byte(), 'E');
  ASSERT_EQ(boss.request(QUARN_TOGGLE_DEBUG), 0);
  EXPECT_GT(ask_num(boss, SERVER_TIME), 0);
  EXPECT_TRUE(wait_until([&] { return rig.server().out().find("Activity on socket") != std::string::npos; }));
  // A password proved, but for another user than the identity names.
  WireClient mixed;
  ASSERT_TRUE(open_remote(mixed));
  ASSERT_EQ(validate(mixed, "alice", Alice_pw), USER_PWD_VALID);
  std::string why;
  EXPECT_EQ(mixed.identify(identity("Issues", 902, "boss", "farhost"), &why), 0);
  EXPECT_FALSE(lm_lists("farhost boss Issues 902"));
}

// From a host the universe trusts, a client is taken for the user it names.
TEST_F(PeerProof, ATrustedClientHost)
{
  start({{"QUARN_TRUSTED_CLIENT_HOSTS", std::string("10.77.0.9, ") + Remote_address}});
  WireClient c;
  ASSERT_TRUE(open_remote(c));
  EXPECT_GT(c.identify(identity("Issues", 1001, "alice", "farhost")), 0) << rig.server().err();
  EXPECT_GT(borrow(c), 0);
  {
    const Library lib(c, groups_of(c), "++ISSUES++");
    int reserved = -1;
    ASSERT_EQ(qn_mod_request(lib.items, lib.attr, lib.num_attr, &reserved), 0);
    ASSERT_EQ(reserved, 0);
  }
  EXPECT_EQ(put_db_file(c, "++ISSUES++/Latest/I...-..1.2", "pane\n"), 0);
  EXPECT_EQ(put_db_file(c, "alpha/Tables/Actions", "x\n"), 3);
  // Naming root buys root's name, not root's rights on this host.
  WireClient r;
  ASSERT_TRUE(open_remote(r));
  EXPECT_GT(r.identify(identity("Issues", 1002, "root", "farhost")), 0);
  ASSERT_EQ(r.request(QUARN_TOGGLE_DEBUG), 0);
  EXPECT_GT(ask_num(r, SERVER_TIME), 0);
  EXPECT_EQ(rig.server().out().find("Activity on socket"), std::string::npos);
}

// On this host the kernel names the peer's account: another account may be
// no other user, root and the owner may be any.
TEST_F(PeerProof, ALocalClientOfAnotherAccount)
{
  uid_t other = 0;
  gid_t other_group = 0;
  if (!other_account(&other, &other_group))
    GTEST_SKIP() << "acting as another account needs root";
  start();
  const std::string account = getpwuid(other) != nullptr ? getpwuid(other)->pw_name : "";
  struct row_t {
    const char *name;
    std::string user;
    bool admitted;
  } rows[] = {
    {"claiming the owner", getpwuid(geteuid())->pw_name, false},
    {"claiming root", "root", false},
    {"claiming another user", "alice", false},
    {"its own account", account, true},
  };
  int pid = 1100;
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    WireClient c;
    ASSERT_TRUE(c.adopt(connect_loopback_as(other, other_group, rig.server_port())));
    std::string why;
    const std::string id = identity("Issues", pid, r.user, "localhost");
    const int n = c.identify(id, &why);
    EXPECT_EQ(n > 0, r.admitted) << why;
    EXPECT_EQ(lm_lists("localhost " + r.user + " Issues " + std::to_string(pid)), r.admitted);
    if (!r.admitted) {
      EXPECT_NE(why.find("but this client runs as the account " + account), std::string::npos) << why;
    }
    // Administration stays with root and the owner.
    ASSERT_EQ(c.request(QUARN_TOGGLE_DEBUG), 0);
    EXPECT_GT(ask_num(c, SERVER_TIME), 0);
    pid++;
  }
  EXPECT_EQ(rig.server().out().find("Activity on socket"), std::string::npos);
  // A mail gateway account acts for the senders of its mails.
  rig.stop_server();
  rig.env.set("QUARN_MAIL_GATEWAY_USERS", "postfix, " + account);
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  WireClient gw;
  ASSERT_TRUE(gw.adopt(connect_loopback_as(other, other_group, rig.server_port())));
  EXPECT_GT(gw.identify(identity("quarn", 1200, "alice", "localhost")), 0);
}

// Identities and requests that are malformed or name what is not theirs:
// each refused with its reason, and nothing registered.
TEST_F(PeerProof, BadInput)
{
  start();
  struct row_t {
    const char *name;
    bool remote;
    std::string identity;
    const char *reason;
  } rows[] = {
    {"four words", true, "farhost alice Issues 1301", "No version passed"},
    {"six words, unproved", true, "farhost alice Issues 1302 v5.4 0", "only after it proved"},
    {"four words from this host", false, "localhost alice Issues 1303", "No version passed"},
    {"a path for the user", false, "localhost ../../x Issues 1304 v5.4 0", "is not an account name"},
    {"an option for the user", false, "localhost -rf Issues 1305 v5.4 0", "is not an account name"},
    {"a role for the user", false, "localhost %admins Issues 1306 v5.4 0", "is not an account name"},
    {"a who-list for the user", false, "localhost alice,boss Issues 1307 v5.4 0", "is not an account name"},
  };
  for (const row_t &r : rows) {
    SCOPED_TRACE(r.name);
    WireClient c;
    ASSERT_TRUE(r.remote ? open_remote(c) : c.open(rig.server_port()));
    std::string why;
    EXPECT_EQ(c.identify(r.identity, &why), 0);
    EXPECT_NE(why.find(r.reason), std::string::npos) << why;
    EXPECT_FALSE(lm_lists(r.identity.substr(0, r.identity.find(" v5.4"))));
    EXPECT_GT(ask_num(c, SERVER_TIME), 0);
  }
  // An address list naming others: the agent would serve someone else.
  WireClient c;
  ASSERT_GT(proved(c, "alice", Alice_pw, 1310), 0);
  const std::string U = rig.universe;
  for (const std::string &command :
       {"qn_remote_kid\tissues_kid\t10.77.0.1\t1\t" + U + "\t0\t10.77.0.1",
        "qn_remote_kid\tissues_kid\t10.77.0.2\t1\t" + U + "\t0\t10.77.0.2",
        "qn_remote_kid\tissues_kid\t10.77.0.2,10.77.0.3\t1\t" + U + "\t0\t10.77.0.1"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(spawn(c, "alice", command), SPAWN_FILE_ERROR);
  }
  EXPECT_EQ(launches(), 0u);
}

// The caps: connections of one address of another host, daemons in the
// pool, and web sessions, which only the web program of this host or a web
// host opens.
TEST_F(PeerProof, Caps)
{
  start({{"QUARN_MAX_HOST_CONNECTIONS", "8"}, {"QUARN_VCSD_MAX", "6"}, {"QUARN_VCSD_INCREMENT", "2"}});
  std::vector<std::unique_ptr<WireClient>> held;
  for (int i = 0; i < 8; i++) {
    held.push_back(std::make_unique<WireClient>());
    ASSERT_TRUE(open_remote(*held.back())) << i;
  }
  WireClient ninth;
  EXPECT_FALSE(open_remote(ninth));
  EXPECT_EQ(ninth.welcome_kind(), SERVER_FULL);
  EXPECT_NE(rig.server().err().find("holds 8 connections already (QUARN_MAX_HOST_CONNECTIONS)"), std::string::npos);
  EXPECT_TRUE(local_served());
  // This host is bounded by the table alone.
  std::vector<std::unique_ptr<WireClient>> here;
  for (int i = 0; i < 12; i++) {
    here.push_back(std::make_unique<WireClient>());
    ASSERT_TRUE(here.back()->open(rig.server_port())) << i;
  }
  held.clear();
  here.clear();

  // Twenty loans by twenty users' connections grow the pool to six at most;
  // the rest wait for a daemon to come free.
  std::vector<std::unique_ptr<WireClient>> users;
  for (int i = 0; i < 20; i++) {
    users.push_back(std::make_unique<WireClient>());
    WireClient &u = *users.back();
    ASSERT_TRUE(u.open(rig.server_port()));
    ASSERT_GT(u.identify(identity("Issues", 1400 + i, "user" + std::to_string(i))), 0);
    ASSERT_EQ(u.request(REQ_VCS_DAEMON), 0);
  }
  std::vector<bool> answered(users.size(), false);
  int lent = 0;
  wait_until(
      [&] {
        for (size_t i = 0; i < users.size(); i++) {
          pollfd p{users[i]->sock(), POLLIN, 0};
          int port = -1;
          std::string address;
          if (!answered[i] && poll(&p, 1, 0) == 1 && users[i]->recv_num(&port) == 0 &&
              users[i]->recv_string(&address) == 0) {
            answered[i] = true;
            lent += port > 0;
          }
        }
        return lent >= 6;
      },
      20000, 50);
  EXPECT_EQ(lent, 6);
  EXPECT_LE(rig.daemon_pids().size(), 6u);
  EXPECT_NE(rig.server().err().find("its largest size (QUARN_VCSD_MAX)"), std::string::npos);
  EXPECT_TRUE(local_served());
}

// Web slots: from another host only when it is a web host, and then only
// for a user proved on the connection.
TEST_F(PeerProof, WebLoginsComeFromWebHosts)
{
  start({{"QUARN_WEB_HOSTS", Remote_address}});
  std::string zid;
  auto z_login = [&](WireClient &c, const std::string &user, int pid, int *status) {
    std::string why;
    const int n = c.identify("farhost " + user + " IssueVantik " + std::to_string(pid) + ", v5.4 0", &why,
                             Z_IDENTIFY);
    if (n <= 0)
      return n;
    if (c.send_string(user) != 0 || c.send_num(60) != 0 || c.send_num(10000000) != 0 || c.recv_num(status) != 0 ||
        c.recv_string(&zid) != 0)
      return -1;
    return n;
  };
  int status = -1;
  WireClient unproved;
  ASSERT_TRUE(open_remote(unproved));
  EXPECT_EQ(z_login(unproved, "alice", 1501, &status), 0);
  EXPECT_FALSE(lm_lists("IssueVantik 1501"));

  WireClient web;
  ASSERT_TRUE(open_remote(web));
  ASSERT_EQ(validate(web, "alice", Alice_pw), USER_PWD_VALID);
  EXPECT_GT(z_login(web, "alice", 1502, &status), 0);
  EXPECT_EQ(status, Z_SUCCESS);
  EXPECT_TRUE(lm_lists("IssueVantik 1502"));
  // A later page's connection acts for the session's user once it showed
  // the session id, and not before.
  WireClient page, other_page;
  ASSERT_TRUE(open_remote(page));
  int result = -1, slot = -1;
  std::string user, fs;
  ASSERT_EQ(page.request(Z_VERIFY_ZID), 0);
  ASSERT_EQ(page.send_string(zid), 0);
  ASSERT_EQ(page.recv_num(&result), 0);
  ASSERT_EQ(page.recv_string(&user), 0);
  ASSERT_EQ(page.recv_num(&slot), 0);
  ASSERT_EQ(page.recv_string(&fs), 0);
  ASSERT_EQ(result, Z_SUCCESS);
  // A pane of an issue the page's run changes.
  {
    const Library lib(page, groups_of(page), "++ISSUES++");
    int reserved = -1;
    ASSERT_EQ(qn_mod_request(lib.items, lib.attr, lib.num_attr, &reserved), 0);
    ASSERT_EQ(reserved, 0);
  }
  EXPECT_EQ(put_db_file(page, "++ISSUES++/Latest/I...-..1.1", "from the web\n"), 0);
  EXPECT_EQ(put_db_file(page, "alpha/Tables/Actions", "x\n"), 3);
  ASSERT_TRUE(open_remote(other_page));
  put_db_file(other_page, "++ISSUES++/Latest/I...-..1.2", "x\n");
  EXPECT_TRUE(other_page.closed_by_peer());
  EXPECT_FALSE(file_exists(rig.universe + "/DOMAIN_01/++ISSUES++/Latest/I...-..1.2"));
}

// A web session and a reconnect entry last no longer than the longest
// session allowed, whatever the client asks for.
TEST_F(PeerProof, SessionLengthsAreCapped)
{
  start({{"QUARN_WEB_SESSION_MAX_MINUTES", "1"}});
  WireClient web;
  ASSERT_TRUE(web.open(rig.server_port()));
  const std::string id = "localhost alice IssueVantik 1601, v5.4 0";
  std::string zid;
  int status = -1;
  ASSERT_GT(web.identify(id, nullptr, Z_IDENTIFY), 0);
  ASSERT_EQ(web.send_string("alice"), 0);
  ASSERT_EQ(web.send_num(10000000), 0);
  ASSERT_EQ(web.send_num(10000000), 0);
  ASSERT_EQ(web.recv_num(&status), 0);
  ASSERT_EQ(web.recv_string(&zid), 0);
  ASSERT_EQ(status, Z_SUCCESS);
  const std::string away = identity("Issues", 1602, "alice");
  {
    WireClient c;
    ASSERT_TRUE(c.open(rig.server_port()));
    ASSERT_GT(c.identify(away), 0);
    int n = -1;
    ASSERT_EQ(c.request(REMOTE_DISCONNECT), 0);
    ASSERT_EQ(c.send_num(100000), 0);
    ASSERT_EQ(c.recv_num(&n), 0);
  }
  EXPECT_TRUE(lm_lists("IssueVantik 1601"));
  EXPECT_TRUE(lm_lists("Issues 1602"));
  // The expiry check runs once a minute: both are gone within two.
  EXPECT_TRUE(wait_until(
      [&] {
        ask_num(local, SERVER_TIME);
        return !lm_lists("IssueVantik 1601") && !lm_lists("Issues 1602");
      },
      150000, 1000));
  // (A later page shows the id on a connection of its own.)
  WireClient page;
  ASSERT_TRUE(page.open(rig.server_port()));
  int result = -1;
  ASSERT_EQ(page.request(Z_VERIFY_ZID), 0);
  ASSERT_EQ(page.send_string(zid), 0);
  ASSERT_EQ(page.recv_num(&result), 0);
  EXPECT_EQ(result, Z_LOGIN_REQUIRED);
}

// Failed password checks of a connection from another host, relayed to the
// login manager: each answer waits longer than the one before (1, 2, 4, 8,
// then 10 s), each is logged with the user and the address, never the
// password, and the fifth ends the connection once its answer has gone. A
// metrics login's failure counts as one. A wait holds nobody else; a right
// password after the waits is proved as always. The login manager holds
// nothing of the server's relays.
TEST_F(PeerProof, FailedPasswordChecksWaitLongerAndTheFifthEnds)
{
  start();
  WireClient guesser, user;
  ASSERT_TRUE(open_remote(guesser));
  ASSERT_TRUE(open_remote(user));
  // The longest wait is longer than the rig's receive bound.
  for (WireClient *c : {&guesser, &user}) {
    timeval tv{60, 0};
    setsockopt(c->sock(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  auto send_check = [](WireClient &c, const std::string &passwd) {
    return c.request(VALIDATE_USER) == 0 && c.send_string(scrambled("alice")) == 0 &&
           c.send_string(scrambled(passwd)) == 0;
  };
  auto send_tally = [](WireClient &c, const char *passwd) {
    return c.request(TALLY_PORT) == 0 && qn_send_null_string(c.sock(), "alice") == 0 &&
           qn_send_null_string(c.sock(), passwd) == 0;
  };
  const int waits[] = {1, 2, 4, 8, 10};
  for (int n = 1; n <= 5; n++) {
    SCOPED_TRACE(n);
    const auto sent = std::chrono::steady_clock::now();
    const std::string guess = "Guess" + std::to_string(n);
    ASSERT_TRUE(n == 3 ? send_tally(guesser, guess.c_str()) : send_check(guesser, guess));
    if (n <= 3)
      ASSERT_TRUE(send_check(user, n < 3 ? "Nope" + std::to_string(n) : std::string(Alice_pw)));
    if (n == 4) {
      // The answer held for 8 s holds nobody else: the client of this host
      // is answered while it is still on its way.
      EXPECT_GT(ask_num(local, SERVER_TIME), 0);
      pollfd p{guesser.sock(), POLLIN, 0};
      EXPECT_EQ(poll(&p, 1, 0), 0) << "the held answer came first";
    }
    int answer = -1;
    ASSERT_EQ(guesser.recv_num(&answer), 0);
    // TALLY_PORT's answer for a wrong password.
    EXPECT_EQ(answer, n == 3 ? 310 : INVALID_PWD);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_GE(waited, waits[n - 1] * 1000 - 5);
    const std::string line = std::string(n == 3 ? "TALLY_PORT" : "VALIDATE_USER") + ": failed password check " +
                             std::to_string(n) + " of 5 for user [alice] from [" + Remote_address + "]";
    EXPECT_NE(rig.server().err().find(line), std::string::npos) << rig.server().err();
    EXPECT_NE(rig.server().err().find("; the answer waits " + std::to_string(waits[n - 1]) + " s"),
              std::string::npos);
    if (n <= 3) {
      ASSERT_EQ(user.recv_num(&answer), 0);
      EXPECT_EQ(answer, n < 3 ? INVALID_PWD : USER_PWD_VALID);
    }
  }
  EXPECT_TRUE(guesser.closed_by_peer(5000));
  EXPECT_NE(rig.server().err().find("after 5 failed password checks"), std::string::npos);
  // The proved user is taken for alice.
  EXPECT_GT(user.identify(identity("Issues", 1701, "alice", "farhost")), 0) << rig.server().err();
  EXPECT_TRUE(rig.server().running());
  EXPECT_EQ(rig.lm().err().find("failed password check"), std::string::npos) << rig.lm().err();
  for (const char *secret : {"Guess1", "Guess3", "Guess5", "Nope1", Alice_pw})
    EXPECT_EQ((rig.server().out() + rig.server().err()).find(secret), std::string::npos) << secret;
}

namespace {

// The library's reservation and introduction requests over w, subscribed to
// the issues group for them.
struct IssueWork {
  WireClient &w;
  // 0 reserved, else the server's outcome or -99.
  int reserve(const std::string &issue)
  {
    const Library lib(w, groups_of(w), "++ISSUES++");
    file_summary_t *one[2] = {nullptr, nullptr};
    for (int i = 0; lib.items != nullptr && lib.items[i] != nullptr; i++)
      if (issue == lib.items[i]->filename)
        one[0] = lib.items[i];
    int result = -99;
    return one[0] != nullptr && qn_mod_request(one, lib.attr, lib.num_attr, &result) == 0 ? result : -99;
  }
  int complete()
  {
    const Library lib(w, groups_of(w), "++ISSUES++");
    return qn_mod_complete();
  }
  int release()
  {
    const Library lib(w, groups_of(w), "++ISSUES++");
    return qn_release_lock();
  }
  // Proposes the new issue: 0 accepted. With finish, completes it too.
  int introduce(const std::string &issue, bool finish)
  {
    const Library lib(w, groups_of(w), "++ISSUES++");
    file_summary_t *it = nullptr;
    make_new_item(&it, lib.attr, lib.num_attr);
    free(it->filename);
    it->filename = qn_strdup(issue.c_str());
    free(it->sortname);
    it->sortname = sortname(issue.c_str());
    it->level = dir_level(issue.c_str());
    file_summary_t *one[2] = {it, nullptr};
    int result = -99;
    int r = qn_intro_request(one, lib.attr, lib.num_attr, &result);
    if (r == 0 && result == 0 && finish) {
      const char *reasons[] = {"INTRODUCE\talice\t1.1\tNew", nullptr};
      char *no_issues[] = {nullptr};
      int recorded = 0;
      r = qn_intro_complete(one, lib.attr, lib.num_attr, const_cast<char **>(reasons), no_issues, &recorded);
      if (r == 0 && !recorded)
        r = -98;
    }
    qn_free_summary_item(lib.attr, it);
    return r != 0 ? r : result;
  }
  int abandon()
  {
    const Library lib(w, groups_of(w), "++ISSUES++");
    file_summary_t *none[1] = {nullptr};
    return qn_intro_complete(none, lib.attr, lib.num_attr, nullptr, nullptr);
  }
};

} // namespace

// An issue's text panes, attachments, manifest and attachment folder are
// written by the connection that holds the issue's reservation or proposed
// it for introduction, and by the one that completed either last until
// anybody reserves the issue again; not by another connection of the same
// user, and not after the reservation was given up. A refused write leaves
// every file as it was and logs its reason.
TEST_F(PeerProof, AnIssuesFilesAreWrittenOnlyByTheConnectionThatChangesIt)
{
  start();
  const std::string D = rig.universe + "/DOMAIN_01";
  for (const char *issue : {"I...-..1", "I...-..5", "I...-..6"})
    write_file(issues + "/Attachments/" + issue + "/old.txt", "attached\n");
  WireClient c, other;
  ASSERT_GT(proved(c, "alice", Alice_pw, 1801), 0) << rig.server().err();
  ASSERT_GT(proved(other, "alice", Alice_pw, 1802), 0);
  IssueWork mine{c}, theirs{other};
  int serial = 0;
  struct op_t {
    const char *name;
    std::function<int(const std::string &attach, const std::string &issue)> send;
  };
  const op_t ops[] = {
    {"a text pane", [&](const std::string &, const std::string &issue) {
       return put_db_file(c, "++ISSUES++/Latest/" + issue + ".1", "pane " + std::to_string(++serial) + "\n");
     }},
    {"the manifest", [&](const std::string &, const std::string &issue) {
       return put_db_file(c, "++ISSUES++/Attachments/" + issue + "/qnAttachManifest", "# m\n#\n");
     }},
    {"an attachment", [&](const std::string &attach, const std::string &) {
       return upload(c, attach + "a.bin", "bytes " + std::to_string(++serial));
     }},
    {"the history", [&](const std::string &attach, const std::string &) {
       return upload(c, attach + "qnAttachHistory", "ADD   \ta.bin\talice\tt\t/x\n");
     }},
    {"an attachment renamed and back", [&](const std::string &attach, const std::string &) {
       const int r = two_paths(c, RENAME_FILE, attach + "old.txt", attach + "moved.txt");
       return r != 0 ? r : two_paths(c, RENAME_FILE, attach + "moved.txt", attach + "old.txt");
     }},
    {"an attachment removed", [&](const std::string &attach, const std::string &) {
       return one_path(c, DELETE_FILE, attach + "doomed");
     }},
  };
  struct state_t {
    const char *name;
    const char *issue;
    std::function<void()> setup;
    bool writes;
  };
  const state_t states[] = {
    {"nothing reserved", "I...-..1", [] {}, false},
    {"another connection holds it", "I...-..1", [&] { ASSERT_EQ(theirs.reserve("I...-..1"), 0); }, false},
    {"holding it", "I...-..1", [&] {
       ASSERT_EQ(theirs.release(), 0);
       ASSERT_EQ(mine.reserve("I...-..1"), 0);
     }, true},
    {"just completed", "I...-..1", [&] { ASSERT_EQ(mine.complete(), 0); }, true},
    {"reserved since by another", "I...-..1", [&] {
       ASSERT_EQ(theirs.reserve("I...-..1"), 0);
       ASSERT_EQ(theirs.release(), 0);
     }, false},
    {"given up", "I...-..1", [&] {
       ASSERT_EQ(mine.reserve("I...-..1"), 0);
       ASSERT_EQ(mine.release(), 0);
     }, false},
    {"proposing it", "I...-..5", [&] { ASSERT_EQ(mine.introduce("I...-..5", false), 0); }, true},
    {"introduced it", "I...-..5", [&] { ASSERT_EQ(mine.abandon(), 0); ASSERT_EQ(mine.introduce("I...-..5", true), 0); },
     true},
    {"another connection proposes it", "I...-..6", [&] { ASSERT_EQ(theirs.introduce("I...-..6", false), 0); },
     false},
  };
  for (const state_t &st : states) {
    SCOPED_TRACE(st.name);
    st.setup();
    const std::string attach = D + "/++ISSUES++/Attachments/" + st.issue + "/";
    for (const op_t &op : ops) {
      SCOPED_TRACE(op.name);
      write_file(attach + "doomed", "x\n");
      const std::map<std::string, std::string> was = files_now();
      const size_t refusals = occurrences(rig.server().err(), "is not reserved or introduced by this connection");
      const int r = op.send(attach, st.issue);
      if (st.writes) {
        EXPECT_EQ(r, 0);
        continue;
      }
      EXPECT_NE(r, 0);
      EXPECT_EQ(files_now(), was);
      EXPECT_TRUE(wait_until([&] {
        return occurrences(rig.server().err(), "is not reserved or introduced by this connection") == refusals + 1;
      })) << rig.server().err();
    }
  }
  EXPECT_EQ(theirs.abandon(), 0);

  // The attachment folder of an issue, likewise.
  auto new_dir = [](WireClient &w, const std::string &sub) {
    int n = -1;
    return w.request(NEW_DIR) == 0 && w.send_string("++ISSUES++") == 0 && w.send_string(sub) == 0 &&
                   w.recv_num(&n) == 0
               ? n
               : -9;
  };
  EXPECT_EQ(new_dir(c, "Attachments/I...-..2"), 1);
  EXPECT_FALSE(file_exists(issues + "/Attachments/I...-..2"));
  ASSERT_EQ(mine.reserve("I...-..2"), 0);
  EXPECT_EQ(new_dir(c, "Attachments/I...-..2"), 0);
  EXPECT_TRUE(file_exists(issues + "/Attachments/I...-..2"));
  // What the connection held goes with it: a new connection on its
  // descriptor holds nothing.
  c.close();
  WireClient next;
  ASSERT_GT(proved(next, "alice", Alice_pw, 1803), 0);
  EXPECT_EQ(put_db_file(next, "++ISSUES++/Latest/I...-..2.1", "x\n"), 3);
  EXPECT_FALSE(file_exists(issues + "/Latest/I...-..2.1"));
}

// One upload stores QUARN_ATTACHMENT_MAX_MB MiB at most, for every peer: a
// larger one is read to its end and dropped, the file of that name stays as
// it was, the client's error text and the log say why, and the connection
// goes on. An attachment's name follows the one rule of attachment_names.h,
// for administrators too; the history keeps its own name.
TEST_F(PeerProof, AttachmentsHaveACapAndOneRuleForTheirNames)
{
  start({{"QUARN_ATTACHMENT_MAX_MB", "1"}});
  const std::string attach = rig.universe + "/DOMAIN_01/++ISSUES++/Attachments/I...-..1/";
  WireClient alice;
  ASSERT_GT(proved(alice, "alice", Alice_pw, 1901), 0) << rig.server().err();
  ASSERT_EQ(IssueWork{alice}.reserve("I...-..1"), 0);
  const int MiB = 1048576;
  for (WireClient *c : {&alice, &local}) {
    SCOPED_TRACE(c == &local ? "the owner's client" : "alice");
    write_file(attach + "big.bin", "the old bytes\n");
    // Two blocks, the second one byte past the cap.
    int first = -1;
    ASSERT_EQ(c->request(UPLOAD_DB_FILE), 0);
    ASSERT_EQ(c->send_string(attach + "big.bin"), 0);
    ASSERT_EQ(c->send_num(1), 0);
    ASSERT_EQ(c->recv_num(&first), 0);
    ASSERT_EQ(first, 0);
    const std::string block(MiB / 2 + 1, 'b');
    for (int i = 0; i < 2; i++) {
      ASSERT_EQ(c->send_num(static_cast<int>(block.size())), 0);
      ASSERT_EQ(qn_send_data(c->sock(), static_cast<int32_t>(block.size()), block.data()), 0);
    }
    ASSERT_EQ(c->send_num(0), 0);
    std::string why;
    ASSERT_EQ(c->request(GET_ERROR_STRINGS), 0);
    ASSERT_EQ(c->recv_string(&why), 0);
    EXPECT_EQ(why, "The file " + attach + "big.bin is larger than the 1 MiB an attachment may hold; nothing was "
                                          "stored.\n");
    EXPECT_EQ(read_file(attach + "big.bin"), "the old bytes\n");
    EXPECT_NE(rig.server().err().find("larger than the 1 MiB a file may hold here (QUARN_ATTACHMENT_MAX_MB)"),
              std::string::npos);
    // Exactly the cap is stored.
    EXPECT_EQ(upload(*c, attach + "big.bin", std::string(MiB, 'c')), 0);
    EXPECT_EQ(read_file(attach + "big.bin").size(), static_cast<size_t>(MiB));
  }

  struct row_t {
    std::string name;
    bool stored;
  } const rows[] = {
    {"report.txt", true},        {"a b", true},           {"a-b.txt", true},          {"qn.17.x", true},
    {"qnAttachHistory", true},   {"a\nb", false},         {"a\tb", false},            {"a\x01" "b", false},
    {"a\x7f" "b", false},        {"-rf", false},          {"#x", false},              {" x", false},
    {"qnAttachManifest", false}, {std::string(256, 'n'), false},
  };
  for (WireClient *c : {&alice, &local}) {
    for (const row_t &r : rows) {
      SCOPED_TRACE((c == &local ? "owner: [" : "alice: [") + r.name + "]");
      const std::string path = attach + r.name;
      unlink(path.c_str());
      const bool manifest = r.name == "qnAttachManifest";
      if (manifest)
        write_file(path, "# the manifest\n#\n");
      EXPECT_EQ(upload(*c, path, "named\n") == 0, r.stored);
      if (r.name.size() < 256)
        EXPECT_EQ(read_file(path), r.stored ? "named\n" : manifest ? "# the manifest\n#\n" : "");
      // A rename to the name, likewise.
      write_file(attach + "from.txt", "renamed\n");
      if (r.name != "qnAttachHistory" && r.name.size() < 256) {
        unlink(path.c_str());
        EXPECT_EQ(two_paths(*c, RENAME_FILE, attach + "from.txt", path) == 0, r.stored);
        EXPECT_EQ(file_exists(path), r.stored);
      }
    }
  }
}
