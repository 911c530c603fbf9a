// The agent runtime of the real issues_kid: handshake, environment, whole-file
// transfer, the record dispatch, the switches, and how the agent ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "agent_peer.h"
#include "sock_transfer.h"

using namespace qntest;
using namespace agenttest;

namespace {

std::string pattern(size_t n, unsigned seed)
{
  std::string s(n, '\0');
  unsigned v = seed;
  for (size_t i = 0; i < n; i++) {
    v = v * 1103515245u + 12345u;
    s[i] = static_cast<char>(v >> 24);
  }
  return s;
}

std::optional<std::string> get_env(AgentPeer &p, const std::optional<std::string> &name)
{
  p.request(GET_ENVIRONMENT);
  p.text(name);
  return p.recv_text();
}

// A whole file to the agent's host: the status, then the blocks.
int32_t put_file(AgentPeer &p, const std::string &path, const std::string &content, int32_t binary = 1)
{
  p.request(PUT_FILE_REMOTE);
  p.string(path);
  p.num(binary);
  int32_t status = p.recv_num();
  if (status == 0)
    p.chunks(content, 131072);
  return status;
}

int32_t get_file(AgentPeer &p, const std::string &path, std::string *content, int32_t binary = 1)
{
  p.request(GET_FILE_REMOTE);
  p.string(path);
  p.num(binary);
  int32_t status = p.recv_num();
  if (status == 0)
    *content = p.recv_chunks();
  return status;
}

void expect_serving(AgentPeer &p)
{
  p.request(INIT_STAT_REQ);
  EXPECT_EQ(p.recv_num(), 2048);
  for (int i = 1; i < 21; i++)
    p.recv_num();
}

} // namespace

TEST(AgentRuntime, HandshakeAndEnvironment)
{
  TempUniverse u;
  AgentPeer p(u, {}, Settings{{"QN_SOME_SETTING", "some value"}});
  ASSERT_TRUE(p.connected());
  EXPECT_EQ(p.kid_pid_sent(), p.kid().pid());
  EXPECT_EQ(get_env(p, std::string("QUARN_PID")), std::to_string(getpid()));
  EXPECT_EQ(get_env(p, std::string("QUARN_UNIVERSE_DIR")), u.universe);
  EXPECT_EQ(get_env(p, std::string("QN_SOME_SETTING")), "some value");
  EXPECT_EQ(get_env(p, std::string("QN_NOT_SET_ANYWHERE")), std::nullopt);
  EXPECT_EQ(get_env(p, std::nullopt), std::nullopt);
  // Local mode: no remote mark, and the work directory is QUARN_TMP.
  EXPECT_EQ(get_env(p, std::string("QUARN_REMOTE_KID")), std::nullopt);
  EXPECT_EQ(get_env(p, std::string("QUARN_TMP")), u.tmp);
  p.request(SYSTEM_REQ);
  p.text("pwd > here");
  EXPECT_EQ(p.recv_num(), 0);
  EXPECT_EQ(read_file(u.tmp + "/here"), u.tmp + "\n");
}

TEST(AgentRuntime, RemoteModeTakesTheUserDisplayAndWorkDirectory)
{
  TempUniverse u;
  AgentPeer p(u, {"jdoe", "staff"}, {}, "gui.example:0.0");
  ASSERT_TRUE(p.connected());
  EXPECT_EQ(get_env(p, std::string("QUARN_REMOTE_KID")), "1");
  EXPECT_EQ(get_env(p, std::string("DISPLAY")), "gui.example:0.0");
  EXPECT_EQ(get_env(p, std::string("QUARN_USER")), "jdoe");
  EXPECT_EQ(get_env(p, std::string("QUARN_USER_GROUP")), "staff");
  std::string work = u.tmp + "/QNTMP_jdoe." + std::to_string(getpid());
  EXPECT_EQ(get_env(p, std::string("QUARN_TMP")), work);
  EXPECT_TRUE(file_exists(work + "/QN_REMOTE"));
  // The file table serves in remote mode as well.
  p.request(FOPEN_FILE);
  p.text(work + "/x");
  p.text(std::string("w"));
  p.num(2);
  EXPECT_EQ(p.recv_num(), 1);
  p.num(1);
  p.num(1);
  // Nothing of the agent reaches the terminal unless debugging.
  p.request(static_cast<request_type_t>(4242));
  expect_serving(p);
  p.hang_up();
  ASSERT_TRUE(p.kid().wait());
  EXPECT_EQ(p.kid().exit_status(), 255);
  EXPECT_EQ(p.kid().err(), "");
}

TEST(AgentRuntime, WholeFilesRoundTrip)
{
  TempUniverse u;
  AgentPeer p(u);
  ASSERT_TRUE(p.connected());
  std::string content = pattern(300000, 7);
  EXPECT_EQ(put_file(p, u.tmp + "/up", content), 0);
  // The blocks are not answered; an answered request shows they are written.
  expect_serving(p);
  EXPECT_TRUE(read_file(u.tmp + "/up") == content);
  std::string back;
  EXPECT_EQ(get_file(p, u.tmp + "/up", &back), 0);
  EXPECT_TRUE(back == content);

  // Empty files both ways.
  EXPECT_EQ(put_file(p, u.tmp + "/empty", ""), 0);
  expect_serving(p);
  EXPECT_TRUE(file_exists(u.tmp + "/empty"));
  EXPECT_EQ(read_file(u.tmp + "/empty"), "");
  EXPECT_EQ(get_file(p, u.tmp + "/empty", &back, 0), 0);
  EXPECT_EQ(back, "");

  // Files that cannot be opened answer 1 and nothing more.
  EXPECT_EQ(put_file(p, u.tmp + "/no/such/dir/f", "x"), 1);
  EXPECT_EQ(get_file(p, u.tmp + "/absent", &back), 1);
  expect_serving(p);
}

TEST(AgentRuntime, ScrambledAndCompressedTransfers)
{
  TempUniverse u;
  AgentPeer p(u);
  ASSERT_TRUE(p.connected());
  p.request(BUFFER_DATA_REQ);
  p.request(COMPRESS_DATA_REQ);
  p.request(ENCRYPT_DATA_REQ);
  encrypt_data_enable(p.sock());
  std::string text;
  for (int i = 0; i < 20000; i++)
    text += "line " + std::to_string(i % 97) + "\n";
  std::string back;
  EXPECT_EQ(get_file(p, u.tmp + "/absent", &back), 1);
  EXPECT_EQ(put_file(p, u.tmp + "/t", text), 0);
  EXPECT_EQ(get_file(p, u.tmp + "/t", &back), 0);
  EXPECT_TRUE(back == text);
  p.request(ENCRYPT_DATA_OFF_REQ);
  encrypt_data_disable();
  p.request(COMPRESS_DATA_OFF_REQ);
  p.request(BUFFER_DATA_OFF_REQ);
  EXPECT_EQ(get_file(p, u.tmp + "/t", &back), 0);
  EXPECT_TRUE(back == text);
}

TEST(AgentRuntime, ExpandActionAcknowledgesThenAnswersTheText)
{
  TempUniverse u;
  AgentPeer p(u, {}, Settings{{"QN_PART", "inner"}});
  ASSERT_TRUE(p.connected());
  p.request(HANDLE_QN_REQUEST_FMT);
  p.record(make_request(55, "  ${QN_PART}/x/$QN_PART  "));
  info_type_t nature;
  EXPECT_EQ(p.recv_num(&nature), 1);
  EXPECT_EQ(nature, DATA_RESPONSE);
  EXPECT_EQ(p.recv_text(), "inner/x/inner");
  // No answer record follows unless asked for.
  p.request(HANDLE_QN_REQUEST_FMT);
  qn_request_t r = make_request(55, "$HOME/notes");
  r.response = 1;
  p.record(r);
  EXPECT_EQ(p.recv_num(), 1);
  EXPECT_EQ(p.recv_text(), u.user_home + "/notes");
  qn_response_t resp;
  ASSERT_EQ(recv_qn_response(p.sock(), &resp), 0);
  EXPECT_EQ(resp.flag, 0);
  // An action this agent does not serve yet answers 1.
  p.request(HANDLE_QN_REQUEST_FMT);
  r = make_request(12);
  r.response = 1;
  p.record(r);
  EXPECT_EQ(p.recv_num(), 1);
  ASSERT_EQ(recv_qn_response(p.sock(), &resp), 0);
  EXPECT_EQ(resp.flag, 1);
  expect_serving(p);
}

TEST(AgentRuntime, DaemonLinkClosesOnRelease)
{
  TempUniverse u;
  Listener daemon;
  AgentPeer p(u);
  ASSERT_TRUE(p.connected());
  // Without a daemon the release only logs.
  p.request(REL_VCS_DAEMON);
  expect_serving(p);

  p.request(HANDLE_QN_REQUEST_FMT);
  qn_request_t r = make_request(55, "x");
  r.vcsd_port = daemon.port();
  snprintf(r.vcsd_ip, sizeof r.vcsd_ip, "127.0.0.1");
  p.record(r);
  int link = daemon.accept_one();
  ASSERT_GE(link, 0);
  EXPECT_EQ(p.recv_num(), 1);
  EXPECT_EQ(p.recv_text(), "x");

  p.request(REL_VCS_DAEMON);
  expect_serving(p);
  char byte;
  EXPECT_EQ(recv(link, &byte, 1, 0), 0);
  close(link);

  // A daemon that cannot be reached: the action is not carried out.
  p.request(HANDLE_QN_REQUEST_FMT);
  r.response = 1;
  r.vcsd_port = 1;
  p.record(r);
  EXPECT_EQ(p.recv_num(), 1);
  qn_response_t resp;
  ASSERT_EQ(recv_qn_response(p.sock(), &resp), 0);
  EXPECT_EQ(resp.flag, 1);
}

TEST(AgentRuntime, ExternalApplicationAndHeartbeatAreNotAnswered)
{
  TempUniverse u;
  AgentPeer p(u);
  ASSERT_TRUE(p.connected());
  p.request(STARTING_EXT_APP_EXE);
  p.request(HEARTBEAT);
  p.request(STOPPING_EXT_APP_EXE);
  // The first bytes back belong to this request.
  expect_serving(p);
}

TEST(AgentRuntime, StopActionEndsWithZero)
{
  TempUniverse u;
  AgentPeer p(u);
  ASSERT_TRUE(p.connected());
  p.request(HANDLE_QN_REQUEST_FMT);
  p.record(make_request(-99));
  EXPECT_EQ(p.recv_num(), 1);
  ASSERT_TRUE(p.kid().wait());
  EXPECT_EQ(p.kid().exit_status(), 0);
}

TEST(AgentRuntime, EndsWhenTheGuiCloses)
{
  TempUniverse u;
  AgentPeer p(u);
  ASSERT_TRUE(p.connected());
  expect_serving(p);
  p.hang_up();
  ASSERT_TRUE(p.kid().wait());
  EXPECT_EQ(p.kid().exit_status(), 255);
  EXPECT_EQ(p.kid().err(), "");
}

TEST(AgentRuntime, BadInputIsReportedAndServingGoesOn)
{
  TempUniverse u;
  AgentPeer p(u);
  ASSERT_TRUE(p.connected());
  // An unknown code is reported and ignored.
  p.request(static_cast<request_type_t>(4242));
  expect_serving(p);
  // A chunk larger than the transfer buffer is refused before any of it is read.
  p.request(PUT_FILE_REMOTE);
  p.string(u.tmp + "/big");
  p.num(1);
  EXPECT_EQ(p.recv_num(), 0);
  p.num(1048577);
  expect_serving(p);
  p.request(FCLOSE_FILE);
  p.num(3);
  p.num(2);
  p.num(-5);
  expect_serving(p);
  // A request cut short by the GUI going away.
  p.request(FOPEN_FILE);
  info_t header{STRING_RESPONSE, 100, 0};
  ASSERT_EQ(send_response(p.sock(), header), 0);
  ASSERT_EQ(send_all(p.sock(), "only ten b", 10, 0), 0);
  p.hang_up();
  ASSERT_TRUE(p.kid().wait());
  EXPECT_EQ(p.kid().exit_status(), 255);
  std::string err = p.kid().err();
  EXPECT_NE(err.find("sent a really bizzarre request... 4242\n"), std::string::npos) << err;
  EXPECT_NE(err.find("put_file_remote: ERROR - chunk of 1048577 bytes refused"), std::string::npos) << err;
  EXPECT_NE(err.find("do_close_file: ERROR - chunk of -5 bytes refused"), std::string::npos) << err;
  EXPECT_NE(err.find("CHECK_RET in do_open_file, line "), std::string::npos) << err;
}

TEST(AgentRuntime, EndsWhenItsParentDies)
{
  // This process takes the orphans, so the agent is not handed to process 1.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TempUniverse u;
  Listener gui;
  Process parent({bin("qn_parent_probe"), "run", bin("issues_kid"), "127.0.0.1", std::to_string(gui.port()),
                  u.universe, "0", "127.0.0.1"},
                 u.env());
  ASSERT_TRUE(parent.start());
  ASSERT_TRUE(parent.wait_for_out("child "));
  pid_t kid = std::stoi(parent.out().substr(6));
  int sock = gui.accept_one();
  ASSERT_GE(sock, 0);
  info_type_t nature;
  int32_t pid;
  ASSERT_EQ(qn_recv_num(sock, &nature, &pid), 0);
  EXPECT_EQ(pid, kid);
  ASSERT_EQ(qn_send_num(sock, NUMERIC_RESPONSE, getpid()), 0);
  EXPECT_TRUE(pid_alive(kid));

  kill(parent.pid(), SIGKILL);
  // The connection to the GUI stays open: only the parent's death ends it.
  EXPECT_TRUE(wait_until([&] { return !pid_alive(kid); }));
  close(sock);
  parent.adopt(kid);
}

// A file that cannot be written whole: the write error is logged, the
// transfer is read to its end and the connection stays in step.
TEST(AgentRuntime, PutIntoAFileTooBigForTheLimit)
{
  TempUniverse u;
  AgentStart s;
  // 1 block of the limit: at most 1024 bytes.
  s.wrapper = {"/bin/sh", "-c", "ulimit -f 1 && exec \"$0\" \"$@\""};
  AgentPeer p(u, s);
  ASSERT_TRUE(p.connected());
  std::string content = pattern(3 * 131072 + 5, 3);
  EXPECT_EQ(put_file(p, u.tmp + "/big", content), 0);
  expect_serving(p);
  EXPECT_EQ(get_env(p, std::string("QUARN_PID")), std::to_string(getpid()));
  EXPECT_LT(read_file(u.tmp + "/big").size(), content.size());
  EXPECT_NE(p.kid().err().find("put_file_remote: ERROR - writing"), std::string::npos) << p.kid().err();
  // A small file still fits.
  EXPECT_EQ(put_file(p, u.tmp + "/small", "small\n"), 0);
  expect_serving(p);
  EXPECT_EQ(read_file(u.tmp + "/small"), "small\n");
  EXPECT_TRUE(p.kid().running());
}
