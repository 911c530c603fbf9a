// Session requests byte for byte against a scripted peer standing in for the
// central server and server_kid (tests/progs/qn_script_peer.cc): what each
// request sends, what it reads back, and what the caller gets.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client_server.h"
#include "model_fixture.h"
#include "qn_client_mode.h"
#include "qn_connect.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_host.h"
#include "qn_session.h"
#include "qn_test_support.h"
#include "script_peer.h"
#include "wire_test_util.h"

using namespace qntest;
using namespace scriptpeer;
using wiretest::hex;

namespace {

// Copies up to count entries and stops early at a null one, so an array that is too short gives a
// vector that fails the caller's comparison instead of a read through null. A null array gives an
// empty vector. The strings are copied; the array still belongs to the caller, who frees it
// afterwards.
std::vector<std::string> list_of(char **array, int count)
{
  std::vector<std::string> out;
  for (int i = 0; i < count && array != nullptr && array[i] != nullptr; i++)
    out.push_back(array[i]);
  if (array != nullptr) {
    // The array needs count + 1 slots, the last one null: qn_free_string_array is handed the array
    // without a count.
    EXPECT_EQ(array[count], nullptr);
  }
  return out;
}

// ------------------------------------------------------------ the table

struct Row {
  const char *name;
  // Compared as raw bytes, so it holds the request header and its arguments in wire order.
  std::string sent;     // what the request puts on the server connection
  // Empty for a request that gets no answer; the test then scripts no send for the row.
  std::string answered; // what the peer sends back
  // Makes the client call and checks its outputs. A failed ASSERT leaves just this function, so
  // the rows after it still run.
  std::function<void()> call;
};

// The rows share one connection and one script, queued in full before the client connects. A call
// that reads too little or too much of its answer therefore puts the rows after it out of step as
// well, so look at the first failing row first.
TEST(SessionRequests, EveryRequestOfTheTable)
{
  std::vector<Row> rows = {
      {"SUBSCRIBE", req(SUBSCRIBE, 3), num(77),
       [] { EXPECT_EQ(qn_subscribe(3), 0); }},
      {"GIMME_CLIENTS", req(GIMME_CLIENTS), strs({"host alice Issues 1 v5.4 0", "b"}) + strs({"c"}) + strs({}),
       [] {
         char **c = nullptr, **d = nullptr, **i = nullptr;
         // The counts start at -1 so that the 0 expected for the third list can only come from the
         // call.
         int nc = -1, nd = -1, ni = -1;
         ASSERT_EQ(qn_get_clients(&c, &nc, &d, &nd, &i, &ni), 0);
         EXPECT_EQ(list_of(c, nc), (std::vector<std::string>{"host alice Issues 1 v5.4 0", "b"}));
         EXPECT_EQ(list_of(d, nd), (std::vector<std::string>{"c"}));
         EXPECT_EQ(ni, 0);
         // An empty list still gives an array, holding just its terminating null, and it is freed
         // like the other two.
         ASSERT_NE(i, nullptr);
         EXPECT_EQ(i[0], nullptr);
         qn_free_string_array(c);
         qn_free_string_array(d);
         qn_free_string_array(i);
       }},
      {"HOW_MANY_MAX_CLIENTS", req(HOW_MANY_MAX_CLIENTS), num(50),
       [] {
         int n = -1;
         ASSERT_EQ(qn_get_max_num_clients(&n), 0);
         EXPECT_EQ(n, 50);
       }},
      {"HOW_MANY_OTHER_CLIENTS", req(HOW_MANY_OTHER_CLIENTS), num(3),
       [] {
         int n = -1;
         ASSERT_EQ(qn_get_num_clients(&n), 0);
         EXPECT_EQ(n, 3);
       }},
      {"GIMME_GROUPS", req(GIMME_GROUPS), strs({"++ISSUES++Bugs", "tools"}),
       [] {
         char **g = nullptr;
         int n = -1;
         ASSERT_EQ(qn_get_groups(&g, &n), 0);
         EXPECT_EQ(list_of(g, n), (std::vector<std::string>{"++ISSUES++Bugs", "tools"}));
         qn_free_string_array(g);
       }},
      {"GIMME_THREADS with a NULL name", req(GIMME_THREADS) + str("tools") + str(""), strs({"main", "rel-2"}),
       [] {
         char **t = nullptr;
         int n = -1;
         // The null second name goes out as an empty string, not as a null string: the bytes
         // expected for this row end in str("").
         ASSERT_EQ(qn_get_threads("tools", nullptr, &t, &n), 0);
         EXPECT_EQ(list_of(t, n), (std::vector<std::string>{"main", "rel-2"}));
         qn_free_string_array(t);
       }},
      {"GIMME_THREADS", req(GIMME_THREADS) + str("tools") + str("rel-2"), strs({}),
       [] {
         char **t = nullptr;
         int n = -1;
         ASSERT_EQ(qn_get_threads("tools", "rel-2", &t, &n), 0);
         EXPECT_EQ(n, 0);
         qn_free_string_array(t);
       }},
      {"GIMME_ATTR_DESC_ARRAY", req(GIMME_ATTR_DESC_ARRAY),
       num(3) + num(STATE_TEXT) + str("St") + num(BINARY) + str("Old") + num(ONE_OF_MANY) + str("Pri") +
           strs({"low", "high"}) + num(0) + num(2),
       [] {
         attr_desc_t **a = nullptr;
         int n = -1;
         ASSERT_EQ(qn_get_attr_desc_array(&a, &n), 0);
         ASSERT_EQ(n, 3);
         EXPECT_EQ(a[3], nullptr);
         // The first two descriptions, STATE_TEXT and BINARY, carry nothing after their label, so
         // their info pointers must be null rather than left unset.
         for (int k = 0; k < 2; k++) {
           EXPECT_EQ(a[k]->l_info, nullptr);
           EXPECT_EQ(a[k]->t_info, nullptr);
           EXPECT_EQ(a[k]->c_info, nullptr);
         }
         EXPECT_EQ(a[0]->type, STATE_TEXT);
         EXPECT_STREQ(a[1]->label, "Old");
         // The ONE_OF_MANY entry is followed by its choices, a 0 and a 2. The two choices give
         // num_choices 2, the 0 leaves choice_file_list null and the 2 arrives as num_rows.
         ASSERT_NE(a[2]->l_info, nullptr);
         EXPECT_EQ(a[2]->l_info->num_choices, 2);
         EXPECT_STREQ(a[2]->l_info->choice_string[1], "high");
         EXPECT_EQ(a[2]->l_info->choice_file_list, nullptr);
         EXPECT_EQ(a[2]->l_info->num_rows, 2);
         qn_free_attr_desc_array(a);
       }},
      {"GIMME_ATTR_DESC_ARRAY of none", req(GIMME_ATTR_DESC_ARRAY), num(0),
       [] {
         attr_desc_t **a = nullptr;
         int n = -1;
         ASSERT_EQ(qn_get_attr_desc_array(&a, &n), 0);
         EXPECT_EQ(n, 0);
         // No descriptions is a success with an allocated array that holds just the terminator, so
         // callers can loop over it and free it as usual.
         ASSERT_NE(a, nullptr);
         EXPECT_EQ(a[0], nullptr);
         qn_free_attr_desc_array(a);
       }},
      {"SPAWN_REMOTE_KID", req(SPAWN_REMOTE_KID) + str("j_doe") + str("qn_remote_kid\tissues_kid\thostA\t4242\t/u/x\t1\t10.0.0.9"),
       num(SPAWN_INVALID_PASSWD),
       [] {
         // The first string of the request is the user taken from USER, which is why the row fixes
         // it. The second is the command, its arguments joined by tabs in the order of the call.
         ScopedEnv user("USER", "j_doe");
         // The peer's answer itself is the return value here, so a nonzero result can be a spawn
         // status and not a transfer failure.
         EXPECT_EQ(qn_spawn_remote_kid("issues_kid", "hostA", 4242, "/u/x", 1, "10.0.0.9"), SPAWN_INVALID_PASSWD);
       }},
      {"SERVER_INSTANCE", req(SERVER_INSTANCE), num(1650000000),
       [] {
         time_t t = 0;
         ASSERT_EQ(qn_get_server_instance(&t), 0);
         EXPECT_EQ(t, 1650000000);
       }},
      {"REMOTE_DISCONNECT", req(REMOTE_DISCONNECT) + num(15), num(1),
       [] { EXPECT_EQ(qn_remote_disconnect(15), 0); }},
      {"REQ_VCS_DAEMON", req(REQ_VCS_DAEMON), num(17011) + str("192.168.7.3"),
       [] {
         int port = -1;
         char *ip = nullptr;
         // The call returns 0 once the answer has been read; the address is an allocated string
         // that the caller frees.
         ASSERT_EQ(qn_request_vcs_daemon(&port, &ip), 0);
         EXPECT_EQ(port, 17011);
         EXPECT_STREQ(ip, "192.168.7.3");
         free(ip);
       }},
      {"REQ_VCS_DAEMON with none lent", req(REQ_VCS_DAEMON), num(0) + str(""),
       [] {
         int port = -1;
         char *ip = nullptr;
         // With no daemon lent the call still returns 0, so a caller has to look at the port as
         // well as the result.
         ASSERT_EQ(qn_request_vcs_daemon(&port, &ip), 0);
         EXPECT_EQ(port, 0); // the caller's operation fails on it
         free(ip);
       }},
      {"REL_VCS_DAEMON", req(REL_VCS_DAEMON), "",
       [] { EXPECT_EQ(qn_release_vcs_daemon(), 0); }},
      {"GIMME_ADMIN_MODE", req(GIMME_ADMIN_MODE), num(1) + str("root"),
       [] {
         int mode = -1;
         char *user = nullptr;
         ASSERT_EQ(qn_get_admin_mode(&mode, &user), 0);
         EXPECT_EQ(mode, 1);
         EXPECT_STREQ(user, "root");
         free(user);
       }},
      {"GIMME_ADMIN_MODE off", req(GIMME_ADMIN_MODE), num(0) + null_str(),
       [] {
         int mode = -1;
         // An impossible pointer instead of null, so the check below shows that the null string in
         // the answer was stored. It must not be dereferenced or freed.
         char *user = reinterpret_cast<char *>(1);
         ASSERT_EQ(qn_get_admin_mode(&mode, &user), 0);
         EXPECT_EQ(mode, 0);
         EXPECT_EQ(user, nullptr);
       }},
      {"STARTING_EXT_APP_EXE", req(STARTING_EXT_APP_EXE), "",
       [] { EXPECT_EQ(qnReqSuspendHeartbeatChk(), 0); }},
      {"STOPPING_EXT_APP_EXE", req(STOPPING_EXT_APP_EXE), "",
       [] { EXPECT_EQ(qnReqResumeHeartbeatChk(), 0); }},
      {"GET_ERROR_STRINGS", req(GET_ERROR_STRINGS), str("Group is locked"),
       [] {
         char *s = nullptr;
         ASSERT_EQ(qn_get_error_strings("Check-in failed", &s), 0);
         // The caller's own message comes first, then a newline, then the server's text.
         EXPECT_STREQ(s, "Check-in failed\nGroup is locked");
         free(s);
       }},
      {"GET_ERROR_STRINGS with no server text", req(GET_ERROR_STRINGS), str(""),
       [] {
         char *s = nullptr;
         ASSERT_EQ(qn_get_error_strings("Check-in failed", &s), 0);
         // The newline stays even when the server has nothing to add.
         EXPECT_STREQ(s, "Check-in failed\n");
         free(s);
       }},
  };
  // A process that is itself a server asks nobody for the time: the row
  // holds only where this process is a client.
  if (!server_status_flag())
    rows.insert(rows.begin() + 2, Row{"SERVER_TIME", req(SERVER_TIME), num(1700000123), [] {
                                        time_t t = 0;
                                        ASSERT_EQ(qn_get_server_time(&t), 0);
                                        EXPECT_EQ(t, 1700000123);
                                      }});

  // The rows must be final by now: the loop that writes the script and the loop that makes the
  // calls walk the same vector, and a row added between them would be called without being
  // scripted.
  ScriptPeer peer;
  for (const Row &row : rows) {
    // 'S' is the server connection and 'K' the one to server_kid.
    peer.expect('S', row.sent);
    if (!row.answered.empty())
      peer.send('S', row.answered);
  }
  ASSERT_TRUE(peer.connect());
  // With an agent socket set, some of these requests would also go to the agent, as the AgentToo
  // tests show. Those tests put the socket back to 0 for this reason.
  ASSERT_EQ(kid_sock(), 0);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    row.call();
  }
  // Compares what the peer saw with what the script wanted; a request that sends wrong bytes shows
  // up here even if its own row passed.
  EXPECT_EQ(peer.finish(), peer.wanted());
}

// A failing step: the transfer code, the CHECK_RET line, nothing for the
// caller.
TEST(SessionRequests, PeerGoneMidAnswer)
{
  ScriptPeer peer;
  peer.expect('S', req(REQ_VCS_DAEMON));
  peer.send('S', num(17011)); // and no address
  peer.close('S');
  ASSERT_TRUE(peer.connect());
  int port = -1;
  // A marker the call must leave alone, compared below and not freed.
  char *ip = reinterpret_cast<char *>(1);
  model::Capture err(2);
  int r = qn_request_vcs_daemon(&port, &ip);
  std::string text = err.text();
  // Transfer failures are reported as codes from 800 to 807, apart from the answers a server can
  // give in the table above.
  EXPECT_GE(r, 800);
  EXPECT_LE(r, 807);
  // The port 17011 did arrive, yet the caller's variable still holds -1: the outputs are set after
  // the whole answer has been read, not piece by piece.
  EXPECT_EQ(port, -1);
  EXPECT_EQ(ip, reinterpret_cast<char *>(1));
  EXPECT_NE(text.find("CHECK_RET in qn_session, line "), std::string::npos) << text;
  // The report must carry the same code that the caller got.
  EXPECT_NE(text.find(": qn_request_vcs_daemon, ret=" + std::to_string(r) + "\n"), std::string::npos) << text;
}

// ------------------------------------------------------------ identify

std::string identity(const std::string &user, const std::string &prog)
{
  // Builds the identity string the client is expected to send: host, user, program, process id,
  // version and a 0, parted by blanks, as in "hostA alice Issues 4242 v5.4 0".
  char host[QN_IDENT_HOST_FIELD] = "";
  gethostname(host, sizeof host);
  // gethostname may leave a name that was cut to fit without its terminator.
  host[sizeof host - 1] = '\0';
  // A blank in the host name would add a field to the string. The expected name goes through the
  // same function as the client's, so these tests do not judge that function; HostNamesWithBlanks
  // does.
  check_hostname(host, sizeof host);
  return std::string(host) + " " + user + " " + prog + " " + std::to_string(getpid()) + " v5.4 0";
}

// One qn_identify call introduces the program twice with the same string, first to the server and
// then to server_kid, and returns 0 when both answer with a nonzero number.
TEST(Identify, BothConnections)
{
  struct Case {
    const char *name;
    // Null selects the 100-character name built below the table.
    const char *user;
    const char *prog;
    std::string want_user;
    std::string want_prog;
  } cases[] = {
      {"named program", "alice", "Issues", "alice", "Issues"},
      {"no program name", "alice", nullptr, "alice", "Mystery-guest"},
      {"empty program name", "alice", "", "alice", "Mystery-guest"},
      {"blank in USER", "j doe", "quarn", "j_doe", "quarn"},
      {"over-long USER", nullptr, "quarn", std::string(63, 'u'), "quarn"},
  };
  // Longer than the identity may carry: the client keeps the first 63 characters, which is what
  // want_user holds for that case.
  const std::string long_user(100, 'u');
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv user("USER", c.user != nullptr ? c.user : long_user.c_str());
    std::string id = identity(c.want_user, c.want_prog);
    // A new peer for each case, since identifying is done once on a connection pair.
    ScriptPeer peer;
    peer.expect('S', req(IDENTIFY) + str(id));
    peer.send('S', num(12));
    peer.expect('K', req(IDENTIFY) + str(id));
    peer.send('K', num(5));
    ASSERT_TRUE(peer.connect());
    char *err = nullptr;
    // The connection number is printed when debugging is on. It is switched on after the ASSERT
    // above, so a failed connect does not leave it set for later tests.
    set_debug(1);
    model::Capture out(1);
    int r = qn_identify(c.prog, &err);
    std::string text = out.text();
    set_debug(0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(err, nullptr);
    // 12 is the server's number; the 5 from server_kid is not the one shown.
    EXPECT_NE(text.find("Connection number for this program: 12\n"), std::string::npos) << text;
    EXPECT_EQ(peer.finish(), peer.wanted());
  }
}

// Three ways to fail, each with a message in err that the caller frees. A refusal by either side
// gives QN_IDENT_REFUSED, a broken connection gives the transfer code.
TEST(Identify, Refusals)
{
  ScopedEnv user("USER", "alice");
  const std::string id = identity("alice", "quarn");
  {
    SCOPED_TRACE("server refuses: its reason, server_kid never asked");
    ScriptPeer peer;
    peer.expect('S', req(IDENTIFY) + str(id));
    // Connection number 0 means refused, and the reason follows it. An accepted client gets a
    // nonzero number with no text after it.
    peer.send('S', num(0) + str("Too many users"));
    ASSERT_TRUE(peer.connect());
    char *err = nullptr;
    EXPECT_EQ(qn_identify("quarn", &err), QN_IDENT_REFUSED);
    EXPECT_STREQ(err, "Too many users");
    free(err);
    // The script has no 'K' step, so this also checks that the client stopped after the server's
    // refusal.
    EXPECT_EQ(peer.finish(), peer.wanted());
  }
  {
    SCOPED_TRACE("server_kid refuses");
    ScriptPeer peer;
    peer.expect('S', req(IDENTIFY) + str(id));
    peer.send('S', num(4));
    peer.expect('K', req(IDENTIFY) + str(id));
    // Here the 0 comes without a text, so the message expected below is the client's own.
    peer.send('K', num(0));
    ASSERT_TRUE(peer.connect());
    char *err = nullptr;
    EXPECT_EQ(qn_identify("quarn", &err), QN_IDENT_REFUSED);
    EXPECT_STREQ(err, "Error connecting to server_kid");
    free(err);
    EXPECT_EQ(peer.finish(), peer.wanted());
  }
  {
    SCOPED_TRACE("transfer failure keeps the first message");
    ScriptPeer peer;
    peer.expect('S', req(IDENTIFY) + str(id));
    // The peer takes the identity and closes without a number, so the client fails while reading.
    peer.close('S');
    ASSERT_TRUE(peer.connect());
    char *err = nullptr;
    model::Capture quiet(2);
    int r = qn_identify("quarn", &err);
    EXPECT_GE(r, 800);
    EXPECT_LE(r, 807);
    EXPECT_STREQ(err, "Identify error");
    free(err);
  }
}

// check_hostname rewrites the name in place: a name without blanks is kept, and one with blanks
// becomes either the selected address or the same name with underscores.
TEST(Identify, HostNamesWithBlanks)
{
  struct Case {
    const char *name;
    const char *host;
    bool remote;
    const char *want;
  } cases[] = {
      {"no blank", "build-host.example", false, "build-host.example"},
      {"blank, local mode, name unresolvable", "my host", false, "my_host"},
      {"blanks, remote mode: the selected address", "my big host", true, "10.1.2.3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    set_alt_host_ip_addrs("10.9.9.9,10.1.2.3");
    set_selected_internet_addr(1);
    set_client_mode(c.remote ? QN_MODE_REMOTE : QN_MODE_LOCAL);
    char host[QN_IDENT_HOST_FIELD];
    // A writable copy of full field size, because the replacement may be longer than the name it
    // replaces.
    snprintf(host, sizeof host, "%s", c.host);
    model::Capture quiet(2);
    check_hostname(host, sizeof host);
    // Mode and address list belong to the process, so they are put back before the next case or
    // test.
    set_client_mode(QN_MODE_LOCAL);
    free_ip_addresses();
    EXPECT_STREQ(host, c.want);
  }
}

// ------------------------------------------------------------ the agent too

TEST(AgentToo, ReleaseAndExternalProgram)
{
  // The socket pair plays the agent: the client writes to near_end and the test reads far_end,
  // while the scripted peer plays the server.
  wiretest::SocketPair agent;
  ScriptPeer peer;
  peer.expect('S', req(REL_VCS_DAEMON));
  peer.expect('S', req(STARTING_EXT_APP_EXE));
  peer.expect('S', req(STOPPING_EXT_APP_EXE));
  ASSERT_TRUE(peer.connect());
  // From here on these requests go to the agent as well as to the server.
  set_kid_socket(agent.near_end);
  EXPECT_EQ(qn_release_vcs_daemon(), 0);
  // 24 bytes is one request header without arguments; the 48 read below are two.
  EXPECT_EQ(hex(wiretest::read_exact(agent.far_end, 24)), hex(req(REL_VCS_DAEMON)));
  EXPECT_EQ(qnReqSuspendHeartbeatChk(), 0);
  // The agent gets a HEARTBEAT right after the request. The server does not: its script lists just
  // the three requests.
  EXPECT_EQ(hex(wiretest::read_exact(agent.far_end, 48)), hex(req(STARTING_EXT_APP_EXE) + req(HEARTBEAT)));
  EXPECT_EQ(qnReqResumeHeartbeatChk(), 0);
  EXPECT_EQ(hex(wiretest::read_exact(agent.far_end, 48)), hex(req(STOPPING_EXT_APP_EXE) + req(HEARTBEAT)));
  // The socket belongs to the process and the pair ends with this test, so later tests must not
  // find it set.
  set_kid_socket(0);
  EXPECT_EQ(peer.finish(), peer.wanted());
}

// The agent hears of the release first: when it cannot, the server is not
// told either.
TEST(AgentToo, ReleaseStopsAtAGoneAgent)
{
  wiretest::SocketPair agent;
  // Closed before the call, so that the send to the agent fails.
  agent.close_far();
  ScriptPeer peer;
  ASSERT_TRUE(peer.connect());
  set_kid_socket(agent.near_end);
  model::Capture quiet(2);
  int r = qn_release_vcs_daemon();
  set_kid_socket(0);
  EXPECT_EQ(r, QN_SEND_FAILED);
  // Nothing was scripted, so this holds just when the server received nothing.
  EXPECT_EQ(peer.finish(), peer.wanted());
}

// A process marked as a server answers from its own clock. The flag is not cleared here, which is
// why the table test looks at it before adding its SERVER_TIME row.
TEST(ServerProcess, TimeWithoutTraffic)
{
  ScriptPeer peer;
  ASSERT_TRUE(peer.connect());
  set_server_status_flag();
  // Taken before the call; together with the time read after it, this brackets the result without
  // depending on the clock standing still.
  time_t before = time(nullptr), t = 0;
  EXPECT_EQ(qn_get_server_time(&t), 0);
  EXPECT_GE(t, before);
  EXPECT_LE(t, time(nullptr));
  EXPECT_EQ(peer.finish(), peer.wanted());
}

TEST(SessionRequests, SpawnCommandTooLongIsNotSent)
{
  ScriptPeer peer;
  ASSERT_TRUE(peer.connect());
  // The directory alone is longer than the 2048 bytes the command may take.
  std::string dir(3000, 'd');
  model::Capture err(2);
  // The command is refused whole rather than cut, with a result that tells the caller nothing was
  // sent.
  EXPECT_EQ(qn_spawn_remote_kid("issues_kid", "h", 1, dir.c_str(), 0, "10.0.0.1"), QN_ZERO_SEND);
  EXPECT_NE(err.text().find("qn_spawn_remote_kid: ERROR - the command does not fit 2048 bytes"), std::string::npos);
  EXPECT_EQ(peer.finish(), peer.wanted());
}

} // namespace
