// quarn_d's start-up as its administration tool meets it: the connection
// back, the exchange of process ids, the out-of-band connection, requests
// on the daemon's own state, and its end; a tool that breaks the exchange
// and a standard input that names nobody to prove. No login manager runs.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>

#include "client_server.h"
#include "tool_rig.h"

using namespace admintest;

namespace {

const int Exit_fatal = 255;  // exit(-1)

std::string working_dir(pid_t pid)
{
  char buf[PATH_MAX] = {};
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

std::string real_path(const std::string &path)
{
  char buf[PATH_MAX] = {};
  return realpath(path.c_str(), buf) != nullptr ? buf : path;
}

} // namespace

// The exchange, the working directory, both status requests before any
// universe (also without QUARN_UNIVERSE_DIR), a code the daemon does not
// serve, and ADMIN_SHUTDOWN.
TEST(QuarnDStart, ConnectsBackAndServesUntilShutdown)
{
  TempUniverse u;
  Env env = u.env();
  env.unset("QUARN_UNIVERSE_DIR");
  ToolRig tool;
  ASSERT_EQ(tool.start(env), "");
  // It moves there right after the out-of-band connection is made.
  EXPECT_TRUE(wait_until([&] { return working_dir(tool.daemon().pid()) == real_path(u.tmp); }, 5000))
      << working_dir(tool.daemon().pid());

  EXPECT_EQ(tool.ask(QUARN_DB_STATUS_REQ), -2);
  EXPECT_EQ(tool.ask(QUARN_LM_STATUS_REQ), -1);
  // Nothing answers an unknown code; the next request is served.
  ASSERT_EQ(tool.send_request(1200), 0);
  EXPECT_EQ(tool.ask(QUARN_DB_STATUS_REQ), -2);
  EXPECT_TRUE(tool.daemon().wait_for_err("handle_request: The client on socket"));
  EXPECT_NE(tool.daemon().err().find("    sent a bizzarre request... 1200\n"), std::string::npos);
  // A universe that is no string, or one the library cannot take, selects
  // nothing; the daemon goes on.
  ASSERT_EQ(tool.send_request(QUARN_DB_SELECT), 0);
  ASSERT_EQ(qn_send_null_string(tool.sock(), nullptr), 0);
  EXPECT_EQ(tool.ask(QUARN_DB_STATUS_REQ), -2);
  EXPECT_NE(tool.daemon().err().find("QUARN_DB_SELECT, ret=803\n"), std::string::npos) << tool.daemon().err();
  EXPECT_EQ(tool.select_universe("/" + std::string(5000, 'u')), -2);
  EXPECT_NE(tool.daemon().err().find("cannot be selected"), std::string::npos) << tool.daemon().err();
  EXPECT_EQ(tool.ask(QUARN_DB_STATUS_REQ), -2);
  // Nothing else came on either connection.
  EXPECT_EQ(tool.notices(200), "");

  ASSERT_EQ(tool.send_request(ADMIN_SHUTDOWN), 0);
  EXPECT_EQ(tool.end_status(), 0);
  expect_clean(tool.daemon());
}

// The tool's end: the daemon follows it at once.
TEST(QuarnDStart, EndsWhenTheToolCloses)
{
  TempUniverse u;
  ToolRig tool;
  ASSERT_EQ(tool.start(u.env()), "");
  EXPECT_EQ(tool.ask(QUARN_DB_STATUS_REQ), -2);
  tool.close_tool();
  EXPECT_EQ(tool.end_status(1500), Exit_fatal);
  expect_clean(tool.daemon());
}

// Each row a way the start goes wrong: what the tool does (nothing, once
// the daemon's connection is taken), what the daemon prints and its status.
TEST(QuarnDStart, FailedStartsEndTheDaemon)
{
  struct Row {
    const char *name;
    std::vector<std::string> args;  // empty: the tool's address and port, debug 0
    std::function<void(ToolRig &, int sock)> tool;
    const char *text;
    int status;
    bool connects;  // whether the daemon connects at all
  };
  auto send_pid = [](int sock) { return qn_send_num(sock, DATA_RESPONSE, 4242); };
  auto take_pid = [](int sock) {
    info_type_t nature;
    int32_t pid;
    return qn_recv_num(sock, &nature, &pid);
  };
  const Row rows[] = {
      {"two arguments", {"127.0.0.1", "1"}, nullptr, "Usage: quarn_d <host> <port> <debug>\n", Exit_fatal, false},
      {"a host name", {"localhost", "1", "0"}, nullptr,
       "DururUvoz: problems converting ip-address for\n    'localhost'\n", 1, false},
      {"nothing listening", {"127.0.0.1", "1", "0"}, nullptr, "DururUvoz: unable to connect to parent\n", Exit_fatal,
       false},
      {"a port that is none", {"127.0.0.1", "70000", "0"}, nullptr, "DururUvoz: '70000' is no port\n", Exit_fatal,
       false},
      {"the tool closes after the pid", {},
       [&](ToolRig &, int sock) {
         take_pid(sock);
         shutdown(sock, SHUT_RDWR);
       },
       "Recv pid of parent, ret=", Exit_fatal, true},
      {"the pid cut short", {},
       [&](ToolRig &, int sock) {
         take_pid(sock);
         ASSERT_EQ(send(sock, "\0\0\1\x31\0\0", 6, 0), 6);
         shutdown(sock, SHUT_RDWR);
       },
       "Recv pid of parent, ret=", Exit_fatal, true},
      {"a string for the pid", {},
       [&](ToolRig &, int sock) {
         take_pid(sock);
         qn_send_string(sock, "4242");
       },
       "Recv pid of parent, ret=802\n", Exit_fatal, true},
      {"a pid announcing 10 MB", {},
       [&](ToolRig &, int sock) {
         take_pid(sock);
         qn_send_num(sock, STRING_RESPONSE, 10 * 1024 * 1024);
       },
       "Recv pid of parent, ret=802\n", Exit_fatal, true},
      {"the port cut short", {},
       [&](ToolRig &, int sock) {
         take_pid(sock);
         send_pid(sock);
         ASSERT_EQ(send(sock, "\0\0\1\x31", 4, 0), 4);
         shutdown(sock, SHUT_RDWR);
       },
       "Recv oob port, ret=", Exit_fatal, true},
      {"a string for the port", {},
       [&](ToolRig &, int sock) {
         take_pid(sock);
         send_pid(sock);
         qn_send_num(sock, STRING_RESPONSE, 10 * 1024 * 1024);
       },
       "Recv oob port, ret=802\n", Exit_fatal, true},
      {"port 0", {},
       [&](ToolRig &, int sock) {
         take_pid(sock);
         send_pid(sock);
         qn_send_num(sock, DATA_RESPONSE, 0);
       },
       "DururUvoz: the tool's out-of-band port 0 is out of range\n", Exit_fatal, true},
      {"port 70000", {},
       [&](ToolRig &, int sock) {
         take_pid(sock);
         send_pid(sock);
         qn_send_num(sock, DATA_RESPONSE, 70000);
       },
       "DururUvoz: the tool's out-of-band port 70000 is out of range\n", Exit_fatal, true},
      {"no out-of-band listener", {},
       [&](ToolRig &tool, int sock) {
         take_pid(sock);
         send_pid(sock);
         // A port nothing listens on any more.
         int gone = peer_listen(0);
         int port = bound_port(gone);
         close(gone);
         qn_send_num(sock, DATA_RESPONSE, port);
         (void)tool;
       },
       "DururUvoz: unable to connect to parent\n", Exit_fatal, true},
  };
  TempUniverse u;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ToolRig tool;
    ASSERT_TRUE(tool.launch(u.env(), "", row.args));
    int sock = accept_within(tool.listener(), row.connects ? 20000 : 0, 20);
    if (row.connects) {
      ASSERT_GE(sock, 0) << tool.daemon().err();
      row.tool(tool, sock);
    }
    EXPECT_EQ(tool.end_status(), row.status) << tool.daemon().err();
    EXPECT_NE(tool.daemon().err().find(row.text), std::string::npos) << tool.daemon().err();
    if (!row.connects) {
      EXPECT_LT(accept_within(tool.listener(), 0), 0);
    }
    // The out-of-band listener never saw the daemon.
    EXPECT_LT(accept_within(tool.oob_listener(), 0), 0);
    expect_clean(tool.daemon());
    if (sock >= 0)
      close(sock);
  }
}

// A tool that stops talking in the middle of the exchange ends the daemon
// once the library's wait limit has passed.
TEST(QuarnDStart, SilentToolEndsTheDaemon)
{
  TempUniverse u;
  ToolRig tool;
  ASSERT_TRUE(tool.launch(u.env()));
  int sock = accept_within(tool.listener(), 20000, 20);
  ASSERT_GE(sock, 0);
  info_type_t nature;
  int32_t pid;
  ASSERT_EQ(qn_recv_num(sock, &nature, &pid), 0);
  EXPECT_EQ(tool.end_status(40000), Exit_fatal);
  EXPECT_NE(tool.daemon().err().find("DururUvoz: the tool was silent for 15 seconds: Recv pid of parent\n"),
            std::string::npos)
      << tool.daemon().err();
  close(sock);
}

// Standard input that names nobody to prove: the daemon says so and serves.
TEST(QuarnDStart, StandardInputWithoutTwoLinesProvesNobody)
{
  struct Row {
    const char *name;
    std::string input;
    const char *why;
  };
  const Row rows[] = {
      {"nothing", "", "no user and password on standard input"},
      {"one line", "alice\n", "standard input does not hold two whole lines"},
      {"no final line end", "alice\nsecret", "standard input does not hold two whole lines"},
      {"a 10,000-byte line", "alice\n" + std::string(10000, 'x') + "\n", "standard input is too long"},
      {"a user of 17 characters", "abcdefghijklmnopq\nsecret\n", "the user is not one word of at most 16"},
      {"a user with a blank", "al ice\nsecret\n", "the user is not one word of at most 16"},
  };
  TempUniverse u;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ToolRig tool;
    ASSERT_EQ(tool.start(u.env(), row.input), "");
    EXPECT_EQ(tool.ask(QUARN_LM_STATUS_REQ), -1);
    EXPECT_NE(tool.daemon().err().find(std::string("DururUvoz: nobody is proved: ") + row.why), std::string::npos)
        << tool.daemon().err();
    EXPECT_EQ(tool.daemon().err().find("xxxxxxxx"), std::string::npos);
    EXPECT_EQ(tool.daemon().err().find("secret"), std::string::npos);
    tool.close_tool();
    EXPECT_EQ(tool.end_status(), Exit_fatal);
    expect_clean(tool.daemon());
  }
}
