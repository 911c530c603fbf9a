// The universe load, the item queries and the client notices of the real
// central server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "qn_server_conn.h"
#include "server_rig.h"
#include "summary_netform.h"

using namespace qntest;

namespace {

// Lays out small universes on disk, starts the login manager and the server on them, and checks
// the result over client sockets, in the server's output and in the files it leaves behind. The
// text built here becomes an item's Info file, so its fields decide what the server later reports;
// read_block() and be32() take the binary answers apart. Files must be in place before the server
// starts, because the load reads them then, and a client must SUBSCRIBE to a group before item
// queries find anything. The ServerLoad tests use a rig of their own to vary the layout.
std::string info(long modified, const std::string &extra = "", bool terminated = false)
{
  return "LATEST_VERSION\t1.1\nLAST_MODIFIED\t" + std::to_string(modified) + "\tx\nTIME_CHECKED_IN\t-1\tx\n" +
         "CHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t" + (terminated ? "1" : "0") +
         "\nCHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t0\nEXPAND_KEYWORDS\t1\n" + extra;
}

// Moves on by one character after a hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t occurrences(const std::string &text, const std::string &part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

// One cache block: its plain byte count, compression flag and the bytes
// (as they came).
struct Block {
  // Size before compression. Stays -1 if nothing could be read; 0 means that no flag and no bytes
  // follow.
  int n = -1;
  // 0 for plain bytes, anything else for compressed ones; stays -1 for an empty block.
  int flag = -1;
  // Holds n bytes when the flag is 0, otherwise the compressed length that came after the flag.
  std::string bytes;
};

// Reads in wire order: plain count, flag, the compressed length only when the flag is set, then
// the bytes. The caller must already have read the found flag or item count that precedes the
// block.
bool read_block(WireClient &c, Block *b)
{
  if (c.recv_num(&b->n) != 0)
    return false;
  if (b->n == 0)
    return true;
  if (c.recv_num(&b->flag) != 0)
    return false;
  int len = b->n;
  if (b->flag != 0 && c.recv_num(&len) != 0)
    return false;
  b->bytes.assign(static_cast<size_t>(len), '\0');
  // MSG_WAITALL keeps a large block from coming back in pieces; an early close or an error gives
  // fewer bytes and so false.
  return recv(c.sock(), b->bytes.data(), b->bytes.size(), MSG_WAITALL) == len;
}

// Reads a number in network byte order, so the bytes 00 00 00 2a give 42. The memcpy allows any
// alignment; the caller must make sure that off + 4 lies within the string.
int32_t be32(const std::string &b, size_t off)
{
  uint32_t v;
  memcpy(&v, b.data() + off, 4);
  return static_cast<int32_t>(ntohl(v));
}

// Every test gets a freshly written universe and its own pair of processes, so no test sees the
// items or connections of another. The universe mixes good items with entries that the load has to
// skip, correct or repair.
class ServerItems : public ::testing::Test {
 protected:
  void SetUp() override
  {
    now = time(nullptr);
    rig.group("alpha");
    rig.group("+zeta");
    // A directory with a leading dot must not become a group; the group list expected in the load
    // test leaves it out.
    make_dirs(rig.universe + "/DOMAIN_01/.hidden");
    std::string iss = rig.group("++ISSUES++");
    // Written out of sort order on purpose of the checks below: answers must list 1, 7, 42, and
    // the highest number is neither the first nor the last one written. QN0007 alone is
    // terminated.
    for (const char *n : {"QN0001", "QN0042", "QN0007"})
      write_file(iss + "/Info/" + n, info(now - 100, "ATTRIBUTE\tTitle\t\tissue " + std::string(n) + "\n",
                                          std::string(n) == "QN0007"));
    // This dot file and the unparsable QN0100 must both be left out. If QN0100 counted, the
    // highest issue number would be 100 instead of 42.
    write_file(iss + "/Info/.cache", "junk");
    write_file(iss + "/Info/QN0100", "garbage\tline\n");
    std::string files = rig.group("files");
    make_dirs(files + "/Info/src");
    write_file(files + "/Info/src/a.c", info(now - 50));
    // The link points back to its own directory, so a walk that followed it would find
    // src/loop/a.c, src/loop/loop/a.c and so on. The Mapping check expects src/a.c alone.
    symlink(".", (files + "/Info/src/loop").c_str());
    // Eleven items a day ahead: ten warnings, then one line for the rest.
    for (int i = 1; i <= 11; i++) {
      char name[16];
      snprintf(name, sizeof name, "later%02d.c", i);
      write_file(files + "/Info/" + name, info(now + 86400));
    }
    // The older layout of the deletion area, and no Latest in the issues group.
    make_dirs(files + "/Archive/Delete/SCCS");
    write_file(files + "/Archive/Delete/SCCS/s.x", "x");
    rmdir((iss + "/Latest").c_str());
    // The load test expects this text to turn up in the universe's own
    // Report_definitions/Database.
    write_file(rig.u.home + "/templates/Report_definitions/Database", "default reports\n");
    ASSERT_TRUE(rig.start_lm());
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
    // Notices arrive over a second connection to this port, so open_kid() can only be used once
    // the port is known.
    ASSERT_TRUE(wait_until([&] { return rig.kid_port() != 0; }));
  }
  // A group's number is its position in the GIMME_GROUPS answer, so the name is looked up there
  // first: with this fixture "files" is 1 and "++ISSUES++" is 2. An unknown name is sent as -1.
  // The answer to SUBSCRIBE is read here so that the next reply on the connection starts at its
  // own first number.
  int subscribe(WireClient &c, const std::string &group)
  {
    std::vector<std::string> groups;
    EXPECT_EQ(c.request(GIMME_GROUPS), 0);
    EXPECT_EQ(c.recv_array(&groups), 0);
    int g = -1;
    for (size_t i = 0; i < groups.size(); i++)
      if (groups[i] == group)
        g = static_cast<int>(i);
    int v = -1;
    EXPECT_EQ(c.request(SUBSCRIBE, g), 0);
    EXPECT_EQ(c.recv_num(&v), 0);
    return g;
  }
  // Taken before the first file is written; the items' stamps are offsets from it, and the tests
  // compare served times with it.
  time_t now = 0;
  ServerRig rig;
};

} // namespace

// Uses one connection for all queries and changes its group with a second SUBSCRIBE. The repairs
// are then checked on disk and in the server's output.
TEST_F(ServerItems, LoadGroupsItemsAndRepairs)
{
  WireClient c;
  ASSERT_TRUE(c.open(rig.server_port()));
  std::vector<std::string> groups;
  ASSERT_EQ(c.request(GIMME_GROUPS), 0);
  ASSERT_EQ(c.recv_array(&groups), 0);
  // Names starting with a plus sign come after the ordinary ones, unlike in plain byte order,
  // where '+' sorts before letters.
  EXPECT_EQ(groups, (std::vector<std::string>{"alpha", "files", "++ISSUES++", "+zeta"}));

  // Before a subscription no item is found.
  int v = -1;
  ASSERT_EQ(c.request(GIMME_ITEM), 0);
  ASSERT_EQ(c.send_string("QN0042"), 0);
  ASSERT_EQ(c.recv_num(&v), 0);
  EXPECT_EQ(v, 0);

  subscribe(c, "++ISSUES++");
  ASSERT_EQ(c.request(GET_HIGHEST_ISSUE_NUM), 0);
  ASSERT_EQ(c.recv_num(&v), 0);
  EXPECT_EQ(v, 42);
  // A dot file, an unparsable item, a wrong-case name and a mere prefix of QN0042: a lookup must
  // match the whole name exactly.
  for (const char *name : {".cache", "QN0100", "qn0042", "QN004"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(c.request(GIMME_ITEM), 0);
    ASSERT_EQ(c.send_string(name), 0);
    ASSERT_EQ(c.recv_num(&v), 0);
    EXPECT_EQ(v, 0);
  }
  EXPECT_NE(rig.server().err().find("QN0100"), std::string::npos);

  // A terminated item is an item, with its flag.
  ASSERT_EQ(c.request(GIMME_ITEM), 0);
  ASSERT_EQ(c.send_string("QN0007"), 0);
  ASSERT_EQ(c.recv_num(&v), 0);
  // Must be fatal: a block follows only after a 1, and reading one that never comes would wait on
  // the socket.
  ASSERT_EQ(v, 1);
  Block ended;
  ASSERT_TRUE(read_block(c, &ended));
  EXPECT_EQ(ended.bytes[50], 1);  // is_terminated
  EXPECT_STREQ(ended.bytes.c_str() + 68, "QN0007");

  subscribe(c, "files");
  // An item from the future is served with the load's start.
  ASSERT_EQ(c.request(GIMME_ITEM), 0);
  // The eleventh future item gets no warning of its own, yet its time must be corrected like the
  // others.
  ASSERT_EQ(c.send_string("later11.c"), 0);
  ASSERT_EQ(c.recv_num(&v), 0);
  ASSERT_EQ(v, 1);
  Block b;
  ASSERT_TRUE(read_block(c, &b));
  EXPECT_EQ(b.flag, 0);
  // The first four bytes are the modification time. The file says now + 86400, so a value between
  // now - 5 and the present shows that it was replaced.
  EXPECT_LE(be32(b.bytes, 0), static_cast<int32_t>(time(nullptr)));
  EXPECT_GE(be32(b.bytes, 0), static_cast<int32_t>(now) - 5);
  const std::string err = rig.server().err();
  EXPECT_NE(err.find("\nWARNING: Item 'later01.c' in group 'files'\nhas a LAST_MODIFIED time in the future!\n"
                     "Please check the time setting on this machine.\n"),
            std::string::npos)
      << err;
  // Eleven items lie in the future: the first ten are warned about one by one, and the eleventh
  // brings the closing line, once.
  EXPECT_EQ(occurrences(err, "has a LAST_MODIFIED time in the future!\n"), 10u);
  EXPECT_EQ(occurrences(err, "\nThere may be more, but I'm tired of complaining for this group.\n"), 1u);

  for (const char *name : {"src", "src/a.c"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(c.request(GIMME_ITEM), 0);
    ASSERT_EQ(c.send_string(name), 0);
    ASSERT_EQ(c.recv_num(&v), 0);
    ASSERT_EQ(v, 1);
    Block item;
    ASSERT_TRUE(read_block(c, &item));
    bool dir = std::string(name) == "src";
    EXPECT_EQ(be32(item.bytes, 32), dir ? 0 : 1);  // level
    EXPECT_EQ(item.bytes[48], dir ? 1 : 0);        // is_dir
  }

  std::string iss = rig.universe + "/DOMAIN_01/++ISSUES++";
  struct stat st;
  // SetUp removed this directory, so finding it shows that the server created it. The mask below
  // drops the file type bits and leaves the permissions.
  ASSERT_EQ(stat((iss + "/Latest").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_NE(err.find("The 'Latest' directory does not exist within issues group [++ISSUES++].\n\n"
                     "Run:\n\t$QUARN_HOME/scripts/qn_issue_build_latest ++ISSUES++\n\n"
                     "as the owner of this database (while the database server is up)\n"
                     "to create and populate this directory.\n\n"),
            std::string::npos)
      << err;
  std::string del = rig.universe + "/DOMAIN_01/files/Archive/Delete";
  // The s.x file was written to Delete/SCCS; the update must move it one level down, under
  // Delete/Archive, and leave nothing at the old place.
  EXPECT_TRUE(file_exists(del + "/Archive/SCCS/s.x"));
  EXPECT_FALSE(file_exists(del + "/SCCS"));
  // Zero-filled because readlink() adds no terminating NUL; the 4 it returns is the length of
  // "SCCS".
  char link[64] = "";
  EXPECT_EQ(readlink((del + "/Archive/QN_VCS").c_str(), link, sizeof link - 1), 4);
  EXPECT_STREQ(link, "SCCS");
  EXPECT_NE(rig.server().out().find("Updating Archive/Delete directory for group files\n"), std::string::npos);
  EXPECT_NE(rig.server().out().find("Update for group files complete.\n"), std::string::npos);
  EXPECT_EQ(read_file(rig.universe + "/Report_definitions/Database"), "default reports\n");
  // The items of the file group got their ids in item order.
  std::string mapping;
  // The Info files all carry the id 000000000, and the load hands out real ones: later01.c to
  // later11.c get 1 to 11, and src/a.c gets 12. The directory src and the issues get no line.
  for (int i = 1; i <= 11; i++) {
    char line[64];
    snprintf(line, sizeof line, "%09d\tfiles\tlater%02d.c\n", i, i);
    mapping += line;
  }
  EXPECT_EQ(read_file(rig.universe + "/Mapping"), mapping + "000000012\tfiles\tsrc/a.c\n");
  ASSERT_EQ(stat((rig.universe + "/Mapping").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST_F(ServerItems, SinceAnswersChangedItemsInOneBlock)
{
  WireClient c;
  ASSERT_TRUE(c.open(rig.server_port()));
  // Before SUBSCRIBE nothing is answered.
  int v = -1;
  // The refusal is a bare 0 without a block, so the next request can follow at once.
  ASSERT_EQ(c.request(GIMME_SINCE, 0, 0, 0), 0);
  ASSERT_EQ(c.recv_num(&v), 0);
  EXPECT_EQ(v, 0);
  subscribe(c, "++ISSUES++");
  ASSERT_EQ(c.request(GIMME_SINCE, 0, 0, 0), 0);
  ASSERT_EQ(c.recv_num(&v), 0);
  // The terminated QN0007 is counted; .cache and QN0100 are not.
  EXPECT_EQ(v, 3);
  Block plain;
  ASSERT_TRUE(read_block(c, &plain));
  EXPECT_EQ(plain.flag, 0);
  EXPECT_EQ(plain.n, static_cast<int>(plain.bytes.size()));
  // Items in sort order: the first name follows the 68-byte fixed part.
  EXPECT_STREQ(plain.bytes.c_str() + 68, "QN0001");

  // The library's receiver decodes the same answer into the Info contents.
  {
    WireClient lib;
    ASSERT_TRUE(lib.open(rig.server_port()));
    subscribe(lib, "++ISSUES++");
    // The attribute descriptions must be fetched first, since the receiver below is given them
    // along with the items to fill in. The fixture's issues have a single attribute, Title.
    ASSERT_EQ(lib.request(GIMME_ATTR_DESC_ARRAY), 0);
    attr_desc_t **attr = nullptr;
    int num_attr = 0;
    ASSERT_EQ(qn_recv_attr_desc_array(lib.sock(), &attr, &num_attr), 0);
    ASSERT_EQ(num_attr, 1);
    // qn_get_summary_array_since() takes no socket, so the library has to be told beforehand which
    // connection to use.
    set_db_sock(lib.sock(), 0, lib.welcome());
    file_summary_t **items = nullptr;
    int num = 0;
    ASSERT_EQ(qn_get_summary_array_since(attr, &items, &num, 0, 0), 0);
    ASSERT_EQ(num, 3);
    // Sorted order, not the order of writing; this puts the terminated QN0007 at index 1.
    const char *names[] = {"QN0001", "QN0007", "QN0042"};
    for (int i = 0; i < 3; i++) {
      SCOPED_TRACE(names[i]);
      EXPECT_STREQ(items[i]->filename, names[i]);
      EXPECT_STREQ(items[i]->latest_version, "1.1");
      EXPECT_EQ(items[i]->last_modified_sec, now - 100);
      EXPECT_STREQ(items[i]->attr_val[0].text_string, ("issue " + std::string(names[i])).c_str());
      EXPECT_EQ(items[i]->is_terminated, i == 1 ? 1 : 0);
    }
    // The items go first: freeing them still needs the attribute descriptions.
    qn_free_summary_array(attr, items);
    qn_free_attr_desc_array(attr);
  }

  // The newest stamp: nothing newer, no block.
  ASSERT_EQ(c.request(GIMME_SINCE, 0, static_cast<long>(time(nullptr)) + 10, 0), 0);
  ASSERT_EQ(c.recv_num(&v), 0);
  EXPECT_EQ(v, 0);
  int t = 0;
  // A proper answer here shows that no stray block bytes were left in the stream after the 0.
  ASSERT_EQ(c.request(SERVER_TIME), 0);
  ASSERT_EQ(c.recv_num(&t), 0);

  // Compression is this connection's alone.
  WireClient other;
  ASSERT_TRUE(other.open(rig.server_port()));
  subscribe(other, "++ISSUES++");
  // No answer is read for this request; the query follows it directly.
  ASSERT_EQ(c.request(COMPRESS_DATA_REQ), 0);
  ASSERT_EQ(c.request(GIMME_SINCE, 0, 0, 0), 0);
  ASSERT_EQ(c.recv_num(&v), 0);
  Block packed;
  ASSERT_TRUE(read_block(c, &packed));
  EXPECT_EQ(packed.flag, 1);
  // The count stays that of the plain data even when the block is compressed; only the bytes on
  // the wire become fewer.
  EXPECT_EQ(packed.n, plain.n);
  EXPECT_LT(packed.bytes.size(), plain.bytes.size());
  // Asked after the first connection switched to compression, so a setting shared by the whole
  // server would show up here.
  ASSERT_EQ(other.request(GIMME_SINCE, 0, 0, 0), 0);
  ASSERT_EQ(other.recv_num(&v), 0);
  Block again;
  ASSERT_TRUE(read_block(other, &again));
  EXPECT_EQ(again.flag, 0);
  EXPECT_EQ(again.bytes, plain.bytes);
}

// Both windows belong to the same user, and only the one with the lower socket number is to get
// the pop-up. The notice byte just says that something waits; the issue name is then fetched with
// GIMME_ISSUE_NUM.
TEST_F(ServerItems, PopUpsReachTheUsersIssuesGui)
{
  WireClient gui1, gui2, cmd, stranger, unsub;
  std::string id1 = identity("Issues", 101), id2 = identity("Issues", 102);
  ASSERT_TRUE(gui1.open(rig.server_port()));
  ASSERT_TRUE(gui2.open(rig.server_port()));
  ASSERT_GT(gui1.identify(id1), 0);
  ASSERT_GT(gui2.identify(id2), 0);
  ASSERT_TRUE(gui1.open_kid(rig.kid_port(), id1));
  ASSERT_TRUE(gui2.open_kid(rig.kid_port(), id2));
  subscribe(gui1, "++ISSUES++");
  subscribe(gui2, "++ISSUES++");
  // The later expectations on gui1 and gui2 rest on this order.
  ASSERT_LT(gui1.welcome(), gui2.welcome());
  ASSERT_TRUE(cmd.open(rig.server_port()));
  ASSERT_GT(cmd.identify(identity("quarn", 103)), 0);

  auto popup = [](WireClient &c, const std::string &text) {
    // Lies outside the answers 0 to 6, so a failed receive cannot pass for one of them.
    int v = -99;
    EXPECT_EQ(c.request(POPUP_ISSUE), 0);
    EXPECT_EQ(c.send_string(text), 0);
    EXPECT_EQ(c.recv_num(&v), 0);
    return v;
  };
  EXPECT_EQ(popup(cmd, "QN0042"), 0);
  EXPECT_EQ(gui1.kid_byte(), 'D');
  // -1 means that no byte came within the 300 ms.
  EXPECT_EQ(gui2.kid_byte(300), -1);
  std::string name;
  ASSERT_EQ(gui1.request(GIMME_ISSUE_NUM), 0);
  ASSERT_EQ(gui1.recv_string(&name), 0);
  EXPECT_EQ(name, "QN0042");

  ASSERT_TRUE(stranger.open(rig.server_port()));
  // The refusals, in turn: 2 for a sender that has not identified itself, 3 for a user without an
  // Issues window, 4 for an unknown issue, 5 for an existing group that does not hold the issue, 6
  // for an unknown group.
  EXPECT_EQ(popup(stranger, "QN0042"), 2);
  ASSERT_GT(stranger.identify(identity("quarn", 104, "nobody_else")), 0);
  EXPECT_EQ(popup(stranger, "QN0042"), 3);
  EXPECT_EQ(popup(cmd, "QN9999"), 4);
  EXPECT_EQ(popup(cmd, "QN0042:alpha"), 5);
  EXPECT_EQ(popup(cmd, "QN0042:nosuch"), 6);
  // Overlong names, digits and groups, an empty text and bare colons. Which refusal each one gets
  // is left open; it only has to be one of 1 to 6, never the 0 of a delivered pop-up.
  for (const std::string &bad : {std::string(600, 'Q'), std::string("QN00000000000042"), "QN1:" + std::string(300, 'g'),
                                 std::string(""), std::string(":::")}) {
    SCOPED_TRACE(bad.substr(0, 20));
    int code = popup(cmd, bad);
    EXPECT_GE(code, 1);
    EXPECT_LE(code, 6);
  }
  // None of the refused requests may have reached the window.
  EXPECT_EQ(gui1.kid_byte(300), -1);

  int v = -1;
  ASSERT_EQ(cmd.request(NEW_ISSUE), 0);
  ASSERT_EQ(cmd.send_string("++ISSUES++"), 0);
  ASSERT_EQ(cmd.recv_num(&v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(gui1.kid_byte(), 'C');
}

// The notice takes two routes: clients with a kid connection get the byte 'E' there, while the web
// agent gets a number on its main socket. The requester b is notified as well, although it never
// subscribed.
TEST_F(ServerItems, EverybodyGetsTheUpdateNotice)
{
  WireClient a, b, web;
  std::string ida = identity("Issues", 201), idb = identity("quarn", 202);
  ASSERT_TRUE(a.open(rig.server_port()));
  ASSERT_TRUE(b.open(rig.server_port()));
  ASSERT_GT(a.identify(ida), 0);
  ASSERT_GT(b.identify(idb), 0);
  ASSERT_TRUE(a.open_kid(rig.kid_port(), ida));
  ASSERT_TRUE(b.open_kid(rig.kid_port(), idb));
  subscribe(a, "++ISSUES++");
  ASSERT_TRUE(web.open(rig.server_port()));
  ASSERT_EQ(web.identify(identity("QuarnGroupServerKidAgent", 203), nullptr, WWW_IDENTIFY), 1);
  time_t before = time(nullptr);
  ASSERT_EQ(b.request(EVERYBODY_OOB), 0);
  EXPECT_EQ(a.kid_byte(), 'E');
  EXPECT_EQ(b.kid_byte(), 'E');
  info_type_t nature;
  int32_t when = 0;
  // This arrives unasked; its type is what tells it apart from the answer to a request.
  ASSERT_EQ(qn_recv_num(web.sock(), &nature, &when), 0);
  EXPECT_EQ(nature, WWW_OOB_RESPONSE);
  EXPECT_GE(when, static_cast<int32_t>(before));
}

// A web agent whose notice cannot be sent is let go; the pass goes on to
// the clients after it, and the requester stays.
TEST_F(ServerItems, FailingWebAgentIsLetGo)
{
  WireClient asker, web, later;
  std::string lid = identity("Issues", 211);
  ASSERT_TRUE(asker.open(rig.server_port()));
  ASSERT_GT(asker.identify(identity("quarn", 210)), 0);
  ASSERT_TRUE(web.open(rig.server_port()));
  ASSERT_EQ(web.identify(identity("QuarnGroupServerKidAgent", 212), nullptr, WWW_IDENTIFY), 1);
  ASSERT_TRUE(later.open(rig.server_port()));
  ASSERT_GT(later.identify(lid), 0);
  ASSERT_TRUE(later.open_kid(rig.kid_port(), lid));
  // Served in socket order within one pass.
  ASSERT_LT(asker.welcome(), web.welcome());
  ASSERT_LT(web.welcome(), later.welcome());

  // The broadcast comes in and the web agent resets its connection while
  // the server stands still: its next pass serves the broadcast first,
  // which then meets the reset.
  ASSERT_EQ(kill(rig.server().pid(), SIGSTOP), 0);
  ASSERT_EQ(asker.request(EVERYBODY_OOB), 0);
  // Lingering switched on with a time of zero makes close() reset the connection instead of ending
  // it in order, so that the server's send fails.
  linger reset{1, 0};
  setsockopt(web.sock(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  web.close();
  ASSERT_EQ(kill(rig.server().pid(), SIGCONT), 0);
  int v = -1;

  // This client comes after the web agent in socket order, so its byte shows that the pass went on
  // beyond the failure.
  EXPECT_EQ(later.kid_byte(), 'E');
  EXPECT_TRUE(rig.server().wait_for_err("signal_clients, ret="));
  ASSERT_EQ(asker.request(SERVER_TIME), 0);
  EXPECT_EQ(asker.recv_num(&v), 0);
  EXPECT_TRUE(rig.server().running());
}

TEST(ServerLoad, LongIssueNumbersStayInRange)
{
  ServerRig rig;
  std::string iss = rig.group("++ISSUES++");
  // Forty nines are far beyond an int; the highest number must stop at INT_MAX instead of wrapping
  // round.
  write_file(iss + "/Info/QN" + std::string(40, '9'),
             "LATEST_VERSION\t1.1\nLAST_MODIFIED\t100\tx\n");
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  WireClient c;
  ASSERT_TRUE(c.open(rig.server_port()));
  int v = -1;
  ASSERT_EQ(c.request(SUBSCRIBE, 0), 0);
  ASSERT_EQ(c.recv_num(&v), 0);
  ASSERT_EQ(c.request(GET_HIGHEST_ISSUE_NUM), 0);
  ASSERT_EQ(c.recv_num(&v), 0);
  EXPECT_EQ(v, INT_MAX);
}

// The last line of the error output.
static std::string last_line(const std::string &text)
{
  // Trailing newlines are skipped first. For "a\nb\n", end is 2 and the newline before it is at 1,
  // so one character from position 2 is taken: "b". Text without an earlier newline is taken from
  // position 0.
  size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos)
    return "";
  size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// A load that fails ends the server with a last line that names the folder
// and the file it could not read, not with an unknown error code.
TEST(ServerLoad, AFailedLoadNamesTheFolderAndFileLast)
{
  ServerRig rig;
  rig.group("files");
  const std::string domain = rig.universe + "/DOMAIN_01";
  ASSERT_TRUE(rig.start_lm());
  struct row_t {
    const char *name;
    // Returns void, as the ASSERT macros inside the lambdas require.
    std::function<void()> arrange;
    std::string last;
  };
  // The order of the rows matters: each one first removes the fault of the row before, so that a
  // run meets only its own. All of them work on the same universe.
  const row_t rows[] = {
      {"a folder without Tables/Attributes", [&] { make_dirs(domain + "/stray"); },
       "read_universe(): the folder '" + domain + "/stray' has no Tables/Attributes file."},
      {"an Attributes file with a bad line",
       [&] {
         ASSERT_EQ(rmdir((domain + "/stray").c_str()), 0);
         write_file(rig.group("bad") + "/Tables/Attributes", "TEXT_FIELD only\n");
       },
       "read_universe(): the Tables/Attributes file of the folder '" + domain + "/bad' cannot be loaded."},
      {"an Info that is no directory",
       [&] {
         // An empty Attributes file is acceptable, which lets the load get past "bad" and stop at
         // the Info of "files".
         write_file(domain + "/bad/Tables/Attributes", "");
         ASSERT_EQ(rmdir((domain + "/files/Info").c_str()), 0);
         write_file(domain + "/files/Info", "not a directory\n");
       },
       "read_universe(): the Info folder '" + domain + "/files/Info' cannot be read."},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    row.arrange();
    // Runs the server to its end and collects its status and output, since no serving process is
    // expected here.
    RunResult r = rig.run_server(rig.env);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(last_line(r.err), row.last) << r.err;
    EXPECT_EQ(r.err.find("Unknown error code"), std::string::npos) << r.err;
  }
}

// A group directory without its Info directory is a group without items; an
// Info that is no directory still stops the load.
TEST(ServerLoad, GroupWithoutInfoIsEmpty)
{
  ServerRig rig;
  std::string bare = rig.group("bare");
  std::string iss = rig.group("++ISSUES++");
  ASSERT_EQ(rmdir((bare + "/Info").c_str()), 0);
  ASSERT_EQ(rmdir((iss + "/Info").c_str()), 0);
  std::string files = rig.group("files");
  write_file(files + "/Info/a.c", info(time(nullptr) - 10));
  ASSERT_TRUE(rig.start_lm());
  ASSERT_TRUE(rig.start_server()) << rig.server().err();
  WireClient c;
  ASSERT_TRUE(c.open(rig.server_port()));
  std::vector<std::string> groups;
  ASSERT_EQ(c.request(GIMME_GROUPS), 0);
  ASSERT_EQ(c.recv_array(&groups), 0);
  ASSERT_EQ(groups, (std::vector<std::string>{"bare", "files", "++ISSUES++"}));
  // In the order of the group list above: bare, files, ++ISSUES++.
  const int expected_items[] = {0, 1, 0};
  for (int g = 0; g < 3; g++) {
    SCOPED_TRACE(groups[static_cast<size_t>(g)]);
    int v = -1;
    ASSERT_EQ(c.request(SUBSCRIBE, g), 0);
    ASSERT_EQ(c.recv_num(&v), 0);
    ASSERT_EQ(v, 0);
    ASSERT_EQ(c.request(GIMME_SINCE, 0, 0, 0), 0);
    ASSERT_EQ(c.recv_num(&v), 0);
    EXPECT_EQ(v, expected_items[g]);
    // A block follows only a count above zero. It has to be read off, or its bytes would be taken
    // for the answer to the next SUBSCRIBE.
    if (v > 0) {
      Block b;
      ASSERT_TRUE(read_block(c, &b));
    }
  }
  // The second run uses the same universe, so the first server has to be gone before Info is
  // replaced.
  rig.stop_server();

  write_file(bare + "/Info", "not a directory\n");
  RunResult r = rig.run_server(rig.env);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("'" + bare + "/Info'\n"), std::string::npos) << r.err;
  // "bare" is first in the group list, hence the number 0 in the message.
  EXPECT_NE(r.err.find("read_universe: Problems reading the\n    file summary for group 0, 'bare'.\n"),
            std::string::npos)
      << r.err;
}
