// Web sessions and reconnect entries against the real central server, login
// manager and server_kid: the web program's login, session check, stored
// files and logout, a full table, lapsing registrations and sessions, and
// clients that leave for a while and come back.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <set>
#include <string>
#include <vector>

#include "server_rig.h"
#include "web_client.h"

using namespace qntest;
using namespace webtest;

namespace {

const char Sep[] = "*=*=*=*=*=";

mode_t mode_of(const std::string &path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::set<std::string> entries(const std::string &dir)
{
  std::set<std::string> out;
  if (DIR *d = opendir(dir.c_str())) {
    while (struct dirent *e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        out.insert(e->d_name);
    closedir(d);
  }
  return out;
}

class WebSessions : public ::testing::Test {
 protected:
  void SetUp() override
  {
    rig.group("++ISSUES++");
    ASSERT_TRUE(rig.start_lm()) << rig.lm().out() << rig.lm().err();
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
    ASSERT_TRUE(wait_until([&] { return rig.kid_port() != 0; }));
    vantik = rig.universe + "/Vantik";
  }
  void TearDown() override
  {
    for (const char *mark : {"ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer"})
      EXPECT_EQ(rig.server().err().find(mark), std::string::npos) << rig.server().err();
  }
  int port() { return rig.server_port(); }

  ServerRig rig;
  std::string vantik;
};

} // namespace

// A login takes slot 1, registers the web program's identity, and gives a
// zid that the session check takes back; the user's saved filter is made
// empty and copied for the session. A logout ends all of it.
TEST_F(WebSessions, LoginCheckAndLogout)
{
  WireClient web;
  ASSERT_TRUE(web.open(port()));
  const std::string id = web_identity(42, "ann");
  const time_t before = time(nullptr);
  login_t l = z_identify(web, id, "ann", 60, 1440);
  const time_t after = time(nullptr);
  ASSERT_TRUE(l.whole);
  EXPECT_GT(l.number, 0);
  EXPECT_EQ(l.status, 0);
  const std::string head = std::string("ann") + Sep + "1" + Sep;
  ASSERT_EQ(l.zid.rfind(head, 0), 0u) << l.zid;
  const long long when = atoll(l.zid.c_str() + head.size());
  EXPECT_GE(when, before);
  EXPECT_LE(when, after);
  EXPECT_EQ(lm_lists(rig, id), 1);

  EXPECT_EQ(mode_of(vantik), 01777u);
  EXPECT_EQ(mode_of(vantik + "/user"), 0755u);
  ASSERT_TRUE(file_exists(vantik + "/user/filter_sort.ann"));
  EXPECT_EQ(read_file(vantik + "/user/filter_sort.ann"), "");
  ASSERT_TRUE(file_exists(vantik + "/filter_sort.1"));
  EXPECT_EQ(mode_of(vantik + "/filter_sort.1"), 0644u);

  EXPECT_EQ(z_verify(web, l.zid), (verified_t{0, "ann", 1, "filter_sort.1"}));

  // A second user's login starts from that user's saved filter.
  write_file(vantik + "/user/filter_sort.bob", "State=Open\n");
  WireClient web2;
  ASSERT_TRUE(web2.open(port()));
  login_t bob = z_identify(web2, web_identity(43, "bob"), "bob", 60, 1440);
  ASSERT_EQ(bob.status, 0);
  EXPECT_EQ(bob.zid.rfind(std::string("bob") + Sep + "2" + Sep, 0), 0u) << bob.zid;
  EXPECT_EQ(read_file(vantik + "/filter_sort.2"), "State=Open\n");

  // Session ids that do not match a slot in use: refused, naming nobody.
  std::string changed = l.zid;
  changed.back() = changed.back() == '0' ? '1' : '0';
  const std::string stale = head + std::to_string(when - 1) + l.zid.substr(l.zid.rfind(Sep));
  const std::string other_slot = std::string("ann") + Sep + "2" + bob.zid.substr(bob.zid.find(Sep, 4));
  struct {
    const char *name;
    std::string zid;
    verified_t expect;
  } const refused[] = {
    {"changed", changed, {1, "", 1, ""}},
    {"stale", stale, {1, "", 1, ""}},
    {"another user's slot", other_slot, {1, "", 2, ""}},
    {"without separators", "ann12345", {1, "", 0, ""}},
    {"2000 characters", l.zid + std::string(2000 - l.zid.size(), 'x'), {1, "", 1, ""}},
    {"slot 0", std::string("ann") + Sep + "0" + Sep + "1", {1, "", 0, ""}},
    {"slot 1024", std::string("ann") + Sep + "1024" + Sep + "1", {1, "", 1024, ""}},
    {"slot -1", std::string("ann") + Sep + "-1" + Sep + "1", {1, "", -1, ""}},
    {"empty", "", {1, "", 0, ""}},
  };
  for (const auto &r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(z_verify(web, r.zid), r.expect);
  }

  // A logout serves only the slot whose id the connection showed last:
  // web showed bob's. A free slot, no slot, or ann's slot is refused and
  // changes nothing.
  ASSERT_EQ(z_verify(web, bob.zid).result, 0);
  EXPECT_EQ(z_disconnect(web, 9999), 1);
  EXPECT_EQ(z_disconnect(web, 7), 1);
  EXPECT_EQ(z_disconnect(web, 0), 1);
  EXPECT_EQ(z_disconnect(web, 1), 1);
  {
    // Nor may a connection that showed no id, or whose last id was refused.
    WireClient other;
    ASSERT_TRUE(other.open(port()));
    EXPECT_EQ(z_disconnect(other, 1), 1);
    ASSERT_EQ(z_verify(other, l.zid).result, 0);
    ASSERT_EQ(z_verify(other, changed).result, 1);
    EXPECT_EQ(z_disconnect(other, 1), 1);
  }
  EXPECT_EQ(z_verify(web, l.zid).result, 0);
  EXPECT_EQ(z_verify(web, bob.zid).result, 0);

  ASSERT_EQ(z_verify(web, l.zid).result, 0);
  EXPECT_EQ(z_disconnect(web, 1), 0);
  EXPECT_EQ(z_disconnect(web, 1), 1) << "the slot's proof ends with its session";
  EXPECT_EQ(z_verify(web, l.zid), (verified_t{1, "", 1, ""}));
  EXPECT_FALSE(file_exists(vantik + "/filter_sort.1"));
  EXPECT_TRUE(file_exists(vantik + "/user/filter_sort.ann"));
  EXPECT_TRUE(wait_until([&] { return lm_lists(rig, id) == 0; }, 5000));
  EXPECT_EQ(lm_lists(rig, web_identity(43, "bob")), 1);
  EXPECT_EQ(z_verify(web, bob.zid).result, 0);

  // The freed slot is taken again, under another zid.
  login_t again = z_identify(web, web_identity(44, "ann"), "ann", 60, 1440);
  ASSERT_EQ(again.status, 0);
  EXPECT_EQ(again.zid.rfind(head, 0), 0u);
  EXPECT_NE(again.zid, l.zid);
  EXPECT_EQ(z_disconnect(web, 1), 1) << "the slot's new session is not the one web showed";
  EXPECT_EQ(z_verify(web, l.zid).result, 1);
  EXPECT_EQ(z_verify(web, again.zid).result, 0);
}

// The web program's files are stored under the names it is told, copied
// only from inside Vantik and only for a slot in use.
TEST_F(WebSessions, StoredFiles)
{
  WireClient web;
  ASSERT_TRUE(web.open(port()));
  login_t l = z_identify(web, web_identity(42, "ann"), "ann", 60, 1440);
  ASSERT_EQ(l.status, 0);
  WireClient web2;
  ASSERT_TRUE(web2.open(port()));
  login_t bob = z_identify(web2, web_identity(43, "bob"), "bob", 60, 1440);
  ASSERT_EQ(bob.status, 0);
  const std::string written = vantik + "/vk_page.tmp";
  // Only a connection that showed the session's id stores for its slot.
  EXPECT_EQ(z_store(web, 1, written, 1), "");
  ASSERT_EQ(z_verify(web, l.zid).result, 0);
  write_file(written, "Priority=High\n", 0666);

  struct {
    int kind;
    const char *name;
  } const kinds[] = {{0, "user/filter_sort.ann"}, {1, "filter_sort.1"}, {2, "user/vk.options.ann"}};
  for (const auto &k : kinds) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(z_store(web, 1, written, k.kind), k.name);
    EXPECT_EQ(read_file(vantik + "/" + k.name), "Priority=High\n");
    EXPECT_EQ(mode_of(vantik + "/" + k.name), 0644u);
  }

  // Refused: nothing is copied and the name is empty.
  const std::string outside = rig.universe + "/outside.txt";
  write_file(outside, "secret\n");
  symlink(outside.c_str(), (vantik + "/link_out").c_str());
  write_file(vantik + "/other.tmp", "Other=1\n");
  struct {
    const char *name;
    int slot;
    std::string path;
    int kind;
  } const refused[] = {
    {"a file outside", 1, outside, 1},
    {"a link inside to a file outside", 1, vantik + "/link_out", 1},
    {"a path out through ..", 1, vantik + "/user/../../outside.txt", 1},
    {"a missing file", 1, vantik + "/none.tmp", 1},
    // Inside, but no file to copy: a copy that fails is no stored file.
    {"a directory inside", 1, vantik + "/user", 1},
    {"a directory inside, startup kind", 1, vantik + "/user", 0},
    {"a free slot", 7, vantik + "/other.tmp", 1},
    {"another session's slot", 2, vantik + "/other.tmp", 1},
    {"slot 5000", 5000, vantik + "/other.tmp", 1},
    {"slot 0", 0, vantik + "/other.tmp", 1},
    {"kind 7", 1, vantik + "/other.tmp", 7},
    {"kind -1", 1, vantik + "/other.tmp", -1},
  };
  for (const auto &r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(z_store(web, r.slot, r.path, r.kind), "");
    EXPECT_EQ(read_file(vantik + "/filter_sort.1"), "Priority=High\n");
  }
  EXPECT_FALSE(file_exists(vantik + "/filter_sort.7"));
  EXPECT_EQ(read_file(vantik + "/filter_sort.2"), "");

  // A link planted where the session file goes is replaced, not written
  // through.
  const std::string victim = rig.universe + "/victim.txt";
  write_file(victim, "untouched\n");
  ASSERT_EQ(unlink((vantik + "/filter_sort.1").c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), (vantik + "/filter_sort.1").c_str()), 0);
  EXPECT_EQ(z_store(web, 1, vantik + "/other.tmp", 1), "filter_sort.1");
  EXPECT_EQ(read_file(victim), "untouched\n");
  EXPECT_EQ(read_file(vantik + "/filter_sort.1"), "Other=1\n");
  struct stat st;
  ASSERT_EQ(lstat((vantik + "/filter_sort.1").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  // The server still serves after every refusal.
  EXPECT_EQ(z_verify(web, l.zid).result, 0);
}

// A link planted where the user directory goes is not written through.
TEST_F(WebSessions, PlantedUserDirectoryLink)
{
  const std::string elsewhere = rig.universe + "/elsewhere";
  make_dirs(elsewhere);
  make_dirs(vantik);
  ASSERT_EQ(chmod(vantik.c_str(), 01777), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), (vantik + "/user").c_str()), 0);
  WireClient web;
  ASSERT_TRUE(web.open(port()));
  login_t l = z_identify(web, web_identity(42, "ann"), "ann", 60, 1440);
  ASSERT_TRUE(l.whole);
  EXPECT_EQ(l.status, 0);
  ASSERT_EQ(z_verify(web, l.zid).result, 0);
  write_file(vantik + "/vk_page.tmp", "x\n");
  // Nothing could be stored, so no name is answered.
  EXPECT_EQ(z_store(web, 1, vantik + "/vk_page.tmp", 2), "");
  EXPECT_EQ(entries(elsewhere), std::set<std::string>{});
  EXPECT_EQ(z_verify(web, l.zid).result, 0);
}

// With every slot in use a login gets Z_NO_SLOT and an empty zid, its
// connection is closed and its registration withdrawn; a user name that
// would leave the user directory gets Z_INVALID_USER the same way.
TEST_F(WebSessions, FullTableAndBadUserNames)
{
  // Logins in batches, each on its own connection: one that does not
  // identify is not kept for long.
  WireClient web;
  std::string zid500;
  for (int slot = 1; slot <= 1023; slot++) {
    if (slot % 100 == 1) {
      web.close();
      ASSERT_TRUE(web.open(port()));
      // The items of a login go out as they are written.
      int one = 1;
      setsockopt(web.sock(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    login_t l = z_identify(web, web_identity(1000 + slot, "user" + std::to_string(slot)), "user" + std::to_string(slot), 60, 1440);
    ASSERT_TRUE(l.whole) << slot;
    ASSERT_EQ(l.status, 0) << slot;
    ASSERT_EQ(l.zid.rfind("user" + std::to_string(slot) + Sep + std::to_string(slot) + Sep, 0), 0u);
    if (slot == 500)
      zid500 = l.zid;
  }

  {
    WireClient late;
    ASSERT_TRUE(late.open(port()));
    const std::string id = web_identity(5000, "zoe");
    login_t l = z_identify(late, id, "zoe", 60, 1440);
    ASSERT_TRUE(l.whole);
    EXPECT_GT(l.number, 0);
    EXPECT_EQ(l.status, 5);
    EXPECT_EQ(l.zid, "");
    EXPECT_TRUE(late.closed_by_peer());
    EXPECT_TRUE(wait_until([&] { return lm_lists(rig, id) == 0; }, 5000));
    EXPECT_FALSE(file_exists(vantik + "/user/filter_sort.zoe"));
  }

  // A slot freed is the next login's.
  ASSERT_EQ(z_verify(web, zid500).result, 0);
  ASSERT_EQ(z_disconnect(web, 500), 0);
  // Names that cannot be file names, and a user other than the one the
  // identity names (and proved).
  for (const char *user : {"a/b", "..", "x..y", ".hidden", "tab\there", "", "/abs", "root"}) {
    SCOPED_TRACE(user);
    WireClient c;
    ASSERT_TRUE(c.open(port()));
    const std::string id = web_identity(6000);
    login_t l = z_identify(c, id, user, 60, 1440);
    ASSERT_TRUE(l.whole);
    EXPECT_EQ(l.status, 3);
    EXPECT_EQ(l.zid, "");
    EXPECT_TRUE(c.closed_by_peer());
    EXPECT_TRUE(wait_until([&] { return lm_lists(rig, id) == 0; }, 5000));
  }
  EXPECT_EQ(entries(vantik + "/user").count("filter_sort.a"), 0u);
  WireClient c;
  ASSERT_TRUE(c.open(port()));
  login_t l = z_identify(c, web_identity(7000, "zoe"), "zoe", 60, 1440);
  EXPECT_EQ(l.status, 0);
  EXPECT_EQ(l.zid.rfind(std::string("zoe") + Sep + "500" + Sep, 0), 0u) << l.zid;
}

// A restart ends every session: Vantik keeps its user directory and dot
// files, and no old zid is taken.
TEST_F(WebSessions, RestartEndsEverySession)
{
  std::string zid;
  {
    WireClient web;
    ASSERT_TRUE(web.open(port()));
    login_t l = z_identify(web, web_identity(42, "ann"), "ann", 60, 1440);
    ASSERT_EQ(l.status, 0);
    zid = l.zid;
    ASSERT_EQ(z_verify(web, zid).result, 0);
    write_file(vantik + "/vk_page.tmp", "x\n");
    write_file(vantik + "/.keep", "");
    make_dirs(vantik + "/charts");
    ASSERT_EQ(z_store(web, 1, vantik + "/vk_page.tmp", 2), "user/vk.options.ann");
  }
  rig.stop_server();
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  EXPECT_EQ(entries(vantik), (std::set<std::string>{"user", ".keep", "charts"}));
  EXPECT_EQ(entries(vantik + "/user"), (std::set<std::string>{"filter_sort.ann", "vk.options.ann"}));
  EXPECT_EQ(z_verify_once(port(), zid), (verified_t{1, "", 1, ""}));
}

// A client that leaves for a while keeps its registration and number in an
// entry: it is not told to exit, is listed as disconnected, and comes back
// under its old number without registering anew.
TEST_F(WebSessions, ReconnectEntryKeepsTheNumber)
{
  const std::string id = identity("Issues", 71, "carl");
  int number = 0;
  {
    WireClient c;
    ASSERT_TRUE(c.open(port()));
    number = c.identify(id);
    ASSERT_GT(number, 0);
    ASSERT_TRUE(c.open_kid(rig.kid_port(), id));
    int answer = -1;
    ASSERT_EQ(c.request(REMOTE_DISCONNECT), 0);
    ASSERT_EQ(c.send_num(5), 0);
    ASSERT_EQ(c.recv_num(&answer), 0);
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(c.closed_by_peer());
    EXPECT_EQ(c.kid_byte(1000), -1);
  }
  EXPECT_EQ(lm_lists(rig, id), 1);
  client_lists_t lists = gimme_clients(port());
  EXPECT_TRUE(listed(lists.lists[1], id));
  EXPECT_FALSE(listed(lists.lists[0], id));

  WireClient back;
  ASSERT_TRUE(back.open(port()));
  EXPECT_EQ(back.identify(id), number);
  EXPECT_EQ(lm_lists(rig, id), 1);
  lists = gimme_clients(port());
  EXPECT_FALSE(listed(lists.lists[1], id));
  EXPECT_TRUE(listed(lists.lists[0], id));

  // An identity that differs in its pid is another client.
  const std::string other = identity("Issues", 72, "carl");
  {
    WireClient c;
    ASSERT_TRUE(c.open(port()));
    ASSERT_GT(c.identify(other), 0);
    int answer = -1;
    ASSERT_EQ(c.request(REMOTE_DISCONNECT), 0);
    ASSERT_EQ(c.send_num(5), 0);
    ASSERT_EQ(c.recv_num(&answer), 0);
  }
  WireClient stranger;
  ASSERT_TRUE(stranger.open(port()));
  ASSERT_GT(stranger.identify(identity("Issues", 73, "carl")), 0);
  EXPECT_TRUE(listed(gimme_clients(port()).lists[1], other));

  // Without minutes the leave is an ordinary close: exit notice, no entry,
  // no registration.
  const std::string brief = identity("Issues", 74, "dora");
  {
    WireClient c;
    ASSERT_TRUE(c.open(port()));
    ASSERT_GT(c.identify(brief), 0);
    ASSERT_TRUE(c.open_kid(rig.kid_port(), brief));
    int answer = -1;
    ASSERT_EQ(c.request(REMOTE_DISCONNECT), 0);
    ASSERT_EQ(c.send_num(0), 0);
    ASSERT_EQ(c.recv_num(&answer), 0);
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(c.closed_by_peer());
    EXPECT_EQ(c.kid_byte(), 65);
  }
  EXPECT_TRUE(wait_until([&] { return lm_lists(rig, brief) == 0; }, 5000));
  EXPECT_FALSE(listed(gimme_clients(port()).lists[1], brief));
}

// A registration shorter than its session drops out of the login manager;
// the session is listed as inactive, a check registers it again, and the
// session ends at its own time-out with its file.
TEST_F(WebSessions, RegistrationLapsesBeforeTheSession)
{
  const std::string id = web_identity(42, "ann");
  login_t l;
  {
    WireClient web;
    ASSERT_TRUE(web.open(port()));
    l = z_identify(web, id, "ann", 1, 3);
    ASSERT_EQ(l.status, 0);
  }
  const time_t start = time(nullptr);
  ASSERT_TRUE(wait_until([&] { return lm_lists(rig, id) == 0; }, 150000, 1000));
  EXPECT_LE(time(nullptr) - start, 130);
  client_lists_t lists = gimme_clients(port());
  EXPECT_TRUE(listed(lists.lists[2], id));
  EXPECT_FALSE(listed(lists.lists[0], id));

  EXPECT_EQ(z_verify_once(port(), l.zid), (verified_t{0, "ann", 1, "filter_sort.1"}));
  const time_t checked = time(nullptr);
  EXPECT_EQ(lm_lists(rig, id), 1);
  lists = gimme_clients(port());
  EXPECT_TRUE(listed(lists.lists[0], id));
  EXPECT_FALSE(listed(lists.lists[2], id));

  ASSERT_TRUE(wait_until([&] { return !file_exists(vantik + "/filter_sort.1"); }, 300000, 1000));
  EXPECT_GE(time(nullptr) - checked, 180);
  EXPECT_EQ(z_verify_once(port(), l.zid).result, 1);
  EXPECT_EQ(lm_lists(rig, id), 0);
}

// An entry that runs out takes the registration with it: the client is
// registered anew when it comes back.
TEST_F(WebSessions, ReconnectEntryRunsOut)
{
  const std::string id = identity("Issues", 81, "erin");
  {
    WireClient c;
    ASSERT_TRUE(c.open(port()));
    ASSERT_GT(c.identify(id), 0);
    int answer = -1;
    ASSERT_EQ(c.request(REMOTE_DISCONNECT), 0);
    ASSERT_EQ(c.send_num(1), 0);
    ASSERT_EQ(c.recv_num(&answer), 0);
  }
  ASSERT_TRUE(listed(gimme_clients(port()).lists[1], id));
  ASSERT_TRUE(wait_until([&] { return lm_lists(rig, id) == 0; }, 150000, 1000));
  EXPECT_FALSE(listed(gimme_clients(port()).lists[1], id));
  WireClient back;
  ASSERT_TRUE(back.open(port()));
  EXPECT_GT(back.identify(id), 0);
  EXPECT_EQ(lm_lists(rig, id), 1);
}
