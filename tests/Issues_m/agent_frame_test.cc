// The request frame the tool agents share, through the real agents and a
// small test agent on the same frame: the acknowledgement before the action,
// the stop, the command log, the group's scripts, the daemon connection and
// its scrambling, and the command action.
#include <gtest/gtest.h>
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "agent_peer.h"
#include "sock_transfer.h"

using namespace qntest;
using namespace agenttest;

namespace {

const char *const Agents[] = {"issues_kid", "versions_kid", "threads_kid"};

AgentStart program(const std::string &name)
{
  AgentStart s;
  s.program = name;
  return s;
}

// The files of a directory whose names begin with the prefix.
std::vector<std::string> files_with(const std::string &dir, const std::string &prefix)
{
  std::vector<std::string> out;
  DIR *d = opendir(dir.c_str());
  while (struct dirent *e = d ? readdir(d) : nullptr)
    if (std::string(e->d_name).rfind(prefix, 0) == 0)
      out.push_back(e->d_name);
  if (d)
    closedir(d);
  return out;
}

qn_request_t with_daemon(qn_request_t r, int port, const std::string &ip = "127.0.0.1")
{
  r.vcsd_port = port;
  snprintf(r.vcsd_ip, sizeof r.vcsd_ip, "%s", ip.c_str());
  return r;
}

qn_request_t answered(qn_request_t r)
{
  r.response = 1;
  return r;
}

std::optional<std::string> get_env(AgentPeer &p, const std::string &name)
{
  p.request(GET_ENVIRONMENT);
  p.text(name);
  return p.recv_text();
}

// Bytes that arrive within the bound, until n are there.
std::string read_bytes(int fd, size_t n, int ms = 10000)
{
  std::string out;
  char buf[4096];
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1)
      break;
    ssize_t r = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (r <= 0)
      break;
    out.append(buf, static_cast<size_t>(r));
  }
  return out;
}

uint32_t be32_at(const std::string &b, size_t at)
{
  return (static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

std::string unscrambled(std::string b)
{
  for (char &c : b) {
    auto v = static_cast<unsigned char>(c);
    c = static_cast<char>(static_cast<unsigned char>((v << 2) | (v >> 6)));
  }
  return b;
}

std::string scrambled(std::string b)
{
  for (char &c : b) {
    auto v = static_cast<unsigned char>(c);
    c = static_cast<char>(static_cast<unsigned char>((v >> 2) | (v << 6)));
  }
  return b;
}

std::string be32(uint32_t v)
{
  std::string out(4, '\0');
  for (int i = 0; i < 4; i++)
    out[i] = static_cast<char>(v >> (24 - 8 * i));
  return out;
}

std::string item(int32_t kind, int32_t num)
{
  return be32(static_cast<uint32_t>(kind)) + be32(static_cast<uint32_t>(num)) + std::string(8, '\0');
}

// Header, vcs_request_t and the QUARN_ISSUES string, as a daemon reads them.
const size_t Header_size = 24;

} // namespace

// The acknowledgement leaves before the action runs: the action waits for
// a file the test makes only once the acknowledgement has come.
TEST(AgentFrame, AcknowledgedBeforeTheActionRuns)
{
  TempUniverse u;
  AgentPeer p(u, program("qn_test_agent"));
  ASSERT_TRUE(p.connected());
  const std::string go = u.root() + "/go";
  p.submit(answered(make_request(60, go)));
  write_file(go, "");
  EXPECT_EQ(p.answer().flag, 0);
}

// -99 ends each agent with status 0 and its own debug line; an action none
// of them knows answers 1 and the agent serves on.
TEST(AgentFrame, StopAndUnknownActions)
{
  const char *const lines[] = {"(Issues_kid down, do be do down down)", "(Versions_kid down, do be do down down)",
                               "(Threads_kid down, do be do down down)"};
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE(Agents[i]);
    TempUniverse u;
    AgentStart s = program(Agents[i]);
    s.debug = "1";
    AgentPeer p(u, s);
    ASSERT_TRUE(p.connected());
    for (int action : {12, 0, 77, 99999}) {
      p.submit(answered(make_request(action)));
      EXPECT_EQ(p.answer().flag, 1) << action;
    }
    p.submit(make_request(-99));
    ASSERT_TRUE(p.kid().wait());
    EXPECT_EQ(p.kid().exit_status(), 0);
    EXPECT_NE(p.kid().out().find(lines[i]), std::string::npos) << p.kid().out();
  }
}

// Action 29 in each agent: the command sees QUARN_FILE_LIST, which is empty
// afterwards; the result is the command's exit status. Unanswered requests
// leave no command log; an answer names the log, which holds the output.
TEST(AgentFrame, CommandWithFileListAndItsLog)
{
  for (const char *agent : Agents) {
    SCOPED_TRACE(agent);
    TempUniverse u;
    AgentPeer p(u, program(agent));
    ASSERT_TRUE(p.connected());
    const std::string out = u.root() + "/seen";
    const std::vector<std::string> before = files_with(u.tmp, "QUARN");

    qn_request_t r = make_request(29, u.root() + "/my list 'x'");
    snprintf(r.dir_name, sizeof r.dir_name, "printf '%%s' \"$QUARN_FILE_LIST\" > '%s'; echo said-so; exit 7",
             out.c_str());
    p.submit(r);
    EXPECT_EQ(get_env(p, "QUARN_FILE_LIST"), "");
    EXPECT_EQ(read_file(out), u.root() + "/my list 'x'");
    EXPECT_EQ(files_with(u.tmp, "QUARN"), before);

    p.submit(answered(r));
    qn_response_t a = p.answer();
    EXPECT_EQ(a.flag, 7);
    EXPECT_EQ(a.flag2, 0);
    EXPECT_EQ(std::string(a.sccs_rid), "");
    ASSERT_TRUE(file_exists(a.log_file_name)) << a.log_file_name;
    EXPECT_NE(read_file(a.log_file_name).find("said-so"), std::string::npos);
    EXPECT_EQ(std::string(a.log_file_name).rfind(u.tmp + "/QUARN", 0), 0u) << a.log_file_name;
    EXPECT_EQ(get_env(p, "QUARN_FILE_LIST"), "");
  }
}

// The group's Actions file is read when a request names another group, not
// again for the same group; a changed script takes effect on the change.
TEST(AgentFrame, GroupChangeReloadsTheScripts)
{
  TempUniverse u;
  const std::string out = u.root() + "/ran";
  auto actions = [&](const std::string &group, const std::string &word) {
    write_file(u.make_group(group) + "/Tables/Actions",
               "# probe\nPROBE.APPLY\techo " + word + " >> " + out + "\tn/a\n" + "LONG\t" + std::string(5000, 'x') +
                   "\n");
  };
  actions("A", "a1");
  actions("B", "b1");
  AgentPeer p(u, program("qn_test_agent"));
  ASSERT_TRUE(p.connected());
  auto probe = [&](const std::string &group) {
    qn_request_t r = make_request(61);
    snprintf(r.group, sizeof r.group, "%s", group.c_str());
    p.submit(answered(r));
    EXPECT_EQ(p.answer().flag, 0);
  };
  probe("A");
  actions("A", "a2");
  probe("A");
  probe("B");
  probe("A");
  EXPECT_EQ(read_file(out), "a1\na1\nb1\na2\n");
  // The exports of the record are set for the scripts.
  qn_request_t r = make_request(64, "f.c");
  snprintf(r.group, sizeof r.group, "%s", "A");
  snprintf(r.issues, sizeof r.issues, "%s", "ISS-1");
  snprintf(r.title, sizeof r.title, "%s", "a title");
  p.submit(r);
  EXPECT_EQ(get_env(p, "QUARN_FILE"), "f.c");
  EXPECT_EQ(get_env(p, "QUARN_ISSUES"), "ISS-1");
  EXPECT_EQ(get_env(p, "QUARN_TITLE"), "a title");
  EXPECT_EQ(get_env(p, "QUARN_GROUP"), "A");
}

// The daemon the record names: connected for the action, kept across
// requests; a second one replaces it (noted in the log); unreachable or
// garbled addresses are logged and answer 1.
TEST(AgentFrame, DaemonConnection)
{
  TempUniverse u;
  Listener daemon;
  AgentPeer p(u, program("qn_test_agent"));
  ASSERT_TRUE(p.connected());
  p.submit(answered(with_daemon(make_request(64), daemon.port())));
  int first = daemon.accept_one();
  ASSERT_GE(first, 0);
  EXPECT_EQ(p.answer().flag, 11);  // local mode: scrambled, connection open
  p.submit(answered(make_request(64)));
  EXPECT_EQ(p.answer().flag, 11);

  p.submit(answered(with_daemon(make_request(64), daemon.port())));
  int second = daemon.accept_one();
  ASSERT_GE(second, 0);
  qn_response_t a = p.answer();
  EXPECT_EQ(a.flag, 11);
  EXPECT_NE(read_file(a.log_file_name).find("Socket to Vcs Daemon still active!!"), std::string::npos);
  EXPECT_EQ(read_bytes(first, 1, 5000), "");  // closed
  close(first);

  p.request(REL_VCS_DAEMON);
  p.submit(answered(make_request(64)));
  EXPECT_EQ(p.answer().flag, 0);
  EXPECT_EQ(read_bytes(second, 1, 5000), "");
  close(second);

  int closed_port = 0;
  {
    Listener gone;
    closed_port = gone.port();
  }
  struct {
    const char *name;
    std::string ip;
    int port;
    std::string logged;
  } rows[] = {
      {"refused", "127.0.0.1", closed_port,
       "Vcs Daemon Connect Failure: ip[127.0.0.1], port[" + std::to_string(closed_port) + "]"},
      {"garbage", std::string(64, '\x7f'), daemon.port(), "Vcs Daemon Connect Failure: ip["},
      {"no end", std::string(64, 'z'), 7, "Vcs Daemon Connect Failure: ip[" + std::string(64, 'z') + "], port[7]"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    qn_request_t r = answered(make_request(64));
    r.vcsd_port = row.port;
    memcpy(r.vcsd_ip, row.ip.data(), std::min(row.ip.size(), sizeof r.vcsd_ip));
    p.submit(r);
    a = p.answer();
    EXPECT_EQ(a.flag, 1);
    EXPECT_NE(read_file(a.log_file_name).find(row.logged), std::string::npos) << read_file(a.log_file_name);
  }
  p.request(HEARTBEAT);
  EXPECT_EQ(get_env(p, "QUARN_PID"), std::to_string(getpid()));
}

// On the GUI's host a request's version commands go scrambled (header
// number 1, then rotated bytes); scrambling is off once the request is done,
// whatever the action left. A remote agent sends them plain.
TEST(AgentFrame, VersionCommandsScrambledOnlyInLocalMode)
{
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    TempUniverse u;
    Listener daemon;
    AgentStart s = program("qn_test_agent");
    if (remote)
      s.extra = {"tester", "staff"};
    AgentPeer p(u, s);
    ASSERT_TRUE(p.connected());
    qn_request_t r = answered(with_daemon(make_request(62, "src/very-own-name.c"), daemon.port()));
    snprintf(r.dir_name, sizeof r.dir_name, "%s/got", u.root().c_str());
    p.submit(r);
    int d = daemon.accept_one();
    ASSERT_GE(d, 0);
    std::string header = read_bytes(d, Header_size);
    ASSERT_EQ(header.size(), Header_size);
    EXPECT_EQ(be32_at(header, 0), static_cast<uint32_t>(VCS_COMMAND));
    EXPECT_EQ(be32_at(header, 4), remote ? 0u : 1u);
    // The record of 1476 bytes holding the name.
    std::string rec = read_bytes(d, 1476);
    ASSERT_EQ(rec.size(), 1476u);
    std::string seen = remote ? rec : unscrambled(rec);
    EXPECT_NE(seen.find("src/very-own-name.c"), std::string::npos);
    if (!remote) {
      EXPECT_EQ(rec.find("src/very-own-name.c"), std::string::npos);
    }
    // QUARN_ISSUES: the record's empty issues field, exported.
    std::string issues = read_bytes(d, 16);
    ASSERT_EQ(issues.size(), 16u);
    EXPECT_EQ(be32_at(remote ? issues : unscrambled(issues), 4), 1u);
    EXPECT_EQ(read_bytes(d, 1), std::string(1, '\0'));
    // Status 5 and its log text, as a daemon sends them.
    std::string log = "no such file here";
    std::string reply = item(NUMERIC_RESPONSE, 5) + item(STRING_RESPONSE, static_cast<int32_t>(log.size() + 1)) +
                        log + std::string(1, '\0');
    std::string wire = remote ? reply : scrambled(reply);
    ASSERT_EQ(send(d, wire.data(), wire.size(), 0), static_cast<ssize_t>(wire.size()));
    qn_response_t a = p.answer();
    EXPECT_EQ(a.flag, 5);
    EXPECT_NE(read_file(a.log_file_name).find(log), std::string::npos);

    // An action that leaves scrambling on: the next request's bytes are plain.
    if (!remote) {
      p.submit(answered(make_request(65)));
      EXPECT_EQ(p.answer().flag, 0);
    }
    p.submit(answered(make_request(63)));
    EXPECT_EQ(p.answer().flag, 0);
    std::string plain = read_bytes(d, 16 + 6);
    EXPECT_EQ(plain.substr(16), std::string("plain") + '\0');
    close(d);
  }
}

// A request record cut short ends the agent with status 1 and its line.
TEST(AgentFrame, RecordCutShort)
{
  const char *const lines[] = {"*** Issues_kid ... problem receiving", "*** Versions_kid ... problem receiving",
                               "*** Threads_kid ... problem receiving"};
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE(Agents[i]);
    TempUniverse u;
    AgentPeer p(u, program(Agents[i]));
    ASSERT_TRUE(p.connected());
    p.request(HANDLE_QN_REQUEST_FMT);
    std::string part(1000, 'a');
    ASSERT_EQ(send(p.sock(), part.data(), part.size(), 0), static_cast<ssize_t>(part.size()));
    shutdown(p.sock(), SHUT_WR);
    ASSERT_TRUE(p.kid().wait());
    EXPECT_EQ(p.kid().exit_status(), 1);
    EXPECT_NE(p.kid().err().find(lines[i]), std::string::npos) << p.kid().err();
  }
}

// The Versions and Threads agents serve the runtime's own requests as the
// Issues agent does: whole files both ways, the environment, file-layer
// requests, unknown codes.
TEST(AgentFrame, EveryAgentServesTheRuntimeRequests)
{
  for (const char *agent : Agents) {
    SCOPED_TRACE(agent);
    TempUniverse u;
    AgentPeer p(u, program(agent));
    ASSERT_TRUE(p.connected());
    EXPECT_GT(p.kid_pid_sent(), 0);
    const std::string path = u.tmp + "/up file";
    p.request(PUT_FILE_REMOTE);
    p.string(path);
    p.num(0);
    ASSERT_EQ(p.recv_num(), 0);
    p.chunks("some text\n");
    p.request(GET_FILE_REMOTE);
    p.string(path);
    p.num(0);
    ASSERT_EQ(p.recv_num(), 0);
    EXPECT_EQ(p.recv_chunks(), "some text\n");
    p.request(static_cast<request_type_t>(4242));
    p.request(INIT_STAT_REQ);
    EXPECT_EQ(p.recv_num(), 2048);
    for (int i = 1; i < 21; i++)
      p.recv_num();
    EXPECT_EQ(get_env(p, "QUARN_PID"), std::to_string(getpid()));
    p.hang_up();
    ASSERT_TRUE(p.kid().wait());
    EXPECT_EQ(p.kid().exit_status(), 255);
    EXPECT_NE(p.kid().err().find("sent a really bizzarre request... 4242"), std::string::npos) << p.kid().err();
  }
}
