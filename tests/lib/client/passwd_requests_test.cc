// User and password requests: byte for byte against a scripted peer standing
// in for the login manager and the central server's relay
// (tests/progs/qn_script_peer.cc), failing peers, the choice of connection,
// secrets kept out of every output, and the real login manager for the
// requests it serves.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "client_server.h"
#include "model_fixture.h"
#include "qn_cipher.h"
#include "qn_connect.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_lm_connect.h"
#include "qn_lm_fixture.h"
#include "qn_passwd.h"
#include "qn_server_conn.h"
#include "qn_test_support.h"
#include "wire_test_util.h"

using namespace qntest;
using wiretest::hex;
using wiretest::unhex;

namespace {

// ------------------------------------------------------------ wire bytes

std::string word(uint32_t v)
{
  std::string out(4, '\0');
  for (int i = 0; i < 4; i++)
    out[i] = static_cast<char>(v >> (24 - 8 * i));
  return out;
}

// A request header; a time goes into both slots as its low 32 bits and 4
// zero bytes.
std::string req(int32_t code, uint32_t time_low = 0)
{
  std::string slot = word(time_low) + std::string(4, '\0');
  return word(static_cast<uint32_t>(code)) + word(0) + slot + slot;
}

std::string num(int32_t n)
{
  return wiretest::header(NUMERIC_RESPONSE, n);
}

std::string str(const std::string &text)
{
  return wiretest::header(STRING_RESPONSE, static_cast<int32_t>(text.size() + 1)) + text + std::string(1, '\0');
}

// A user or password field as the receiver gets it: the first 16
// characters, each byte rotated right by 2 bits.
std::string field(const std::string &text)
{
  std::string out = text.substr(0, 16);
  for (char &c : out) {
    auto b = static_cast<unsigned char>(c);
    c = static_cast<char>(static_cast<unsigned char>((b >> 2) | (b << 6)));
  }
  return str(out);
}

// ------------------------------------------------------------ the peer

// Which connections the process holds. The peer's first connection ('S')
// is the login manager's on the lm and both roads and the server's on the
// server road; on the both road the second ('K') is the server's.
enum class Road { lm, server, both };

const char *road_name(Road r)
{
  return r == Road::lm ? "login manager" : r == Road::server ? "server" : "both";
}

// One block of ports serves the peers of a whole test in turn: a peer
// listens with address reuse, so the connections its predecessor closed do
// not keep it from the port.
class PasswdPeer {
 public:
  PasswdPeer(Road road, const PortBlock &ports) : road_(road), ports_(ports) {}
  ~PasswdPeer()
  {
    drop();
    if (proc_ != nullptr)
      proc_->stop();
  }
  PasswdPeer(const PasswdPeer &) = delete;
  PasswdPeer &operator=(const PasswdPeer &) = delete;

  void expect(char conn, const std::string &bytes) { steps_.push_back({conn, "expect", bytes}); }
  void send(char conn, const std::string &bytes) { steps_.push_back({conn, "send", bytes}); }
  void close(char conn) { steps_.push_back({conn, "close", ""}); }

  // Starts the peer and, unless told otherwise, adopts its connections as
  // the process's own.
  bool start(bool adopt = true)
  {
    std::string script;
    for (const Step &s : steps_)
      script += std::string(1, s.conn) + " " + s.verb + " " + hex(s.bytes) + "\n";
    write_file(dir_.file("script"), script);
    std::vector<std::string> argv{bin("qn_script_peer"), dir_.file("script"), std::to_string(ports_.base())};
    if (road_ == Road::both)
      argv.push_back(std::to_string(ports_.base() + 1));
    proc_ = std::make_unique<Process>(argv, Env());
    if (!proc_->start() || !proc_->wait_for_out("listening\n"))
      return false;
    if (!adopt)
      return true;
    int first = connect_loopback(ports_.base());
    if (first < 0)
      return false;
    if (road_ == Road::server) {
      set_db_sock(first, 0, 7);
      return true;
    }
    set_lm_sock(first);
    if (road_ == Road::both) {
      int second = connect_loopback(ports_.base() + 1);
      if (second < 0)
        return false;
      set_db_sock(second, 0, 7);
    }
    return true;
  }

  int port() const { return ports_.base(); }

  // What the peer prints when every expected byte came and nothing more.
  std::string wanted() const
  {
    std::string out = "listening\n";
    for (const Step &s : steps_)
      if (strcmp(s.verb, "expect") == 0)
        out += std::string(1, s.conn) + " got " + hex(s.bytes) + "\n";
    out += "done\nS closed\n";
    return road_ == Road::both ? out + "K closed\n" : out;
  }

  // Closes the process's connections and returns the peer's report.
  std::string finish()
  {
    drop();
    proc_->wait(20000);
    return proc_->out();
  }

 private:
  struct Step {
    char conn;
    const char *verb;
    std::string bytes;
  };
  static void drop()
  {
    if (lm_socket() != 0)
      disconnect_lm();
    if (server_socket() != 0)
      disconnect_server();
  }
  Road road_;
  TempDir dir_{"qnpasswd"};
  const PortBlock &ports_;
  std::vector<Step> steps_;
  std::unique_ptr<Process> proc_;
};

// The one CHECK_RET line of this unit in an error text, or "" when there is
// not exactly one.
std::string own_check_ret(const std::string &err)
{
  static const std::regex line("CHECK_RET in qn_passwd, line [0-9]+: ([A-Za-z_]+), ret=([0-9]+)\n");
  auto begin = std::sregex_iterator(err.begin(), err.end(), line);
  if (std::distance(begin, std::sregex_iterator()) != 1)
    return "";
  return (*begin)[1].str() + " " + (*begin)[2].str();
}

class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value) : name_(name) { setenv(name, value, 1); }
  ~ScopedEnv() { unsetenv(name_); }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  const char *name_;
};

std::string taken(char *text)
{
  std::string out = text != nullptr ? text : "(null)";
  free(text);
  return out;
}

} // namespace

// ------------------------------------------------------------ requests

TEST(PasswdRequests, EachRequestOnEachRoad)
{
  PortBlock ports(2);
  struct Row {
    const char *name;
    std::string sent;
    std::string answered;
    std::function<void()> call;
    bool lm_only;
  };
  const std::vector<Row> rows = {
      {"VALIDATE_USER", req(VALIDATE_USER) + field("alice") + field("s3cret"), num(USER_PWD_VALID),
       [] { EXPECT_EQ(qn_validate_user("alice", "s3cret"), USER_PWD_VALID); }, false},
      {"VALIDATE_USER, long name, empty password",
       req(VALIDATE_USER) + field("abcdefghijklmnopqrst") + str(""), num(INVALID_PWD),
       [] { EXPECT_EQ(qn_validate_user("abcdefghijklmnopqrst", ""), INVALID_PWD); }, false},
      {"PASSWD_FILE_EXISTS", req(PASSWD_FILE_EXISTS), num(1),
       [] {
         int exists = -1;
         EXPECT_EQ(qn_passwd_file_exists(&exists), 0);
         EXPECT_EQ(exists, 1);
       },
       false},
      {"GET_USER_GROUP", req(GET_USER_GROUP) + str("alice"), str("staff"),
       [] {
         char *group = nullptr;
         EXPECT_EQ(qn_user_group("alice", &group), 0);
         EXPECT_EQ(taken(group), "staff");
       },
       false},
      {"GET_USER_GROUP, unknown user", req(GET_USER_GROUP) + str("nobody here"), str(""),
       [] {
         char *group = nullptr;
         EXPECT_EQ(qn_user_group("nobody here", &group), 1);
         EXPECT_EQ(taken(group), "");
       },
       false},
      {"GET_PWD_MODE", req(GET_PWD_MODE), num(USE_BOTH_PASSWORD_FILES),
       [] {
         int mode = -1;
         EXPECT_EQ(qn_pwd_mode(&mode), 0);
         EXPECT_EQ(mode, USE_BOTH_PASSWORD_FILES);
       },
       false},
      {"SET_USER_PW_INFO", req(SET_USER_PW_INFO) + field("bob") + field("new pass word 1234") + str("dev group"),
       num(1), [] { EXPECT_EQ(qn_set_passwd("bob", "new pass word 1234", "dev group"), 1); }, false},
      {"GET_LM_INFO", req(GET_LM_INFO), str("127.0.0.1,10.1.2.3"),
       [] {
         char *addresses = nullptr;
         EXPECT_EQ(qn_GetLmInfo(&addresses), 0);
         EXPECT_EQ(taken(addresses), "127.0.0.1,10.1.2.3");
       },
       true},
      {"GET_LM_INFO, empty answer", req(GET_LM_INFO), str(""),
       [] {
         char *addresses = nullptr;
         EXPECT_EQ(qn_GetLmInfo(&addresses), 1);
         EXPECT_EQ(taken(addresses), "");
       },
       true},
  };
  for (Road road : {Road::lm, Road::server, Road::both}) {
    for (const Row &r : rows) {
      if (r.lm_only && road == Road::server)
        continue;
      SCOPED_TRACE(std::string(r.name) + " on " + road_name(road));
      PasswdPeer peer(road, ports);
      peer.expect('S', r.sent);
      peer.send('S', r.answered);
      ASSERT_TRUE(peer.start());
      r.call();
      EXPECT_EQ(peer.finish(), peer.wanted());
    }
  }
}

// Validation results reach the caller as they came.
TEST(PasswdRequests, ValidationResults)
{
  PortBlock ports(2);
  for (int result : {USER_PWD_VALID, INVALID_USER, INVALID_PWD, USER_PWD_MUST_CHANGE, ACCT_LOCKED, INVALID_INPUT}) {
    SCOPED_TRACE(result);
    PasswdPeer peer(Road::lm, ports);
    peer.send('S', num(result));
    ASSERT_TRUE(peer.start());
    EXPECT_EQ(qn_validate_user("carol", "pw"), result);
    peer.finish();
  }
}

// The fields the receiver unscrambles give back the texts, cut to 16.
TEST(PasswdRequests, FieldsUnscrambleToTheTexts)
{
  PortBlock ports(2);
  PasswdPeer peer(Road::lm, ports);
  const std::string sent = req(VALIDATE_USER) + field("abcdefghijklmnopqrst") + field("Pass word!");
  peer.expect('S', sent);
  peer.send('S', num(0));
  ASSERT_TRUE(peer.start());
  EXPECT_EQ(qn_validate_user("abcdefghijklmnopqrst", "Pass word!"), 0);
  const std::string out = peer.finish();
  ASSERT_EQ(out, peer.wanted());

  // After the request header, each string item: its header, the text, the NUL.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("S got ([0-9A-F]+)\n"))) << out;
  std::string got = unhex(m[1].str()).substr(24);
  std::vector<std::string> texts;
  while (got.size() >= 16) {
    size_t n = static_cast<unsigned char>(got[7]);
    std::string text = got.substr(16, n - 1);
    decrypt_socket_data(text.data(), static_cast<int>(text.size()));
    texts.push_back(text);
    got = got.substr(16 + n);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"abcdefghijklmnop", "Pass word!"}));
}

// SET_USER_INFO stamps both time slots of its header with the time it was
// sent; the numbers follow the plain group.
TEST(PasswdRequests, SetUserCarriesTheTimeAndThreeNumbers)
{
  PortBlock ports(2);
  for (Road road : {Road::lm, Road::server}) {
    SCOPED_TRACE(road_name(road));
    const std::string items = field("dave") + field("pw") + str("ops") + num(90) + num(0) + num(1);
    PasswdPeer peer(road, ports);
    peer.expect('S', req(SET_USER_INFO) + items);
    peer.send('S', num(0));
    ASSERT_TRUE(peer.start());
    const time_t before = time(nullptr);
    EXPECT_EQ(qn_set_user("dave", "pw", "ops", 90, 0, 1), 0);
    const time_t after = time(nullptr);
    const std::string out = peer.finish();

    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("S got ([0-9A-F]+)\n"))) << out;
    const std::string got = unhex(m[1].str());
    ASSERT_EQ(got.size(), 24 + items.size());
    const uint32_t stamp = (static_cast<uint32_t>(static_cast<unsigned char>(got[8])) << 24) |
                           (static_cast<uint32_t>(static_cast<unsigned char>(got[9])) << 16) |
                           (static_cast<uint32_t>(static_cast<unsigned char>(got[10])) << 8) |
                           static_cast<uint32_t>(static_cast<unsigned char>(got[11]));
    EXPECT_GE(stamp, static_cast<uint32_t>(before));
    EXPECT_LE(stamp, static_cast<uint32_t>(after));
    EXPECT_EQ(hex(got), hex(req(SET_USER_INFO, stamp) + items));
  }
}

// ------------------------------------------------------------ connections

TEST(PasswdRequests, NeitherConnection)
{
  struct Row {
    const char *first_line;
    std::function<int()> call;
  };
  int exists = 7, mode = 7;
  char kept[] = "kept";
  char *group = kept;
  const std::vector<Row> rows = {
      {"Unable to validate user/password.\n", [] { return qn_validate_user("alice", "pw"); }},
      {"Unable to determine if passwd file exists.\n", [&] { return qn_passwd_file_exists(&exists); }},
      {"Unable to determine user group.\n", [&] { return qn_user_group("alice", &group); }},
      {"Unable to determine user group.\n", [&] { return qn_pwd_mode(&mode); }},
      {"Unable to determine user group.\n", [] { return qn_set_passwd("alice", "pw", "staff"); }},
      {"Unable to determine user group.\n", [] { return qn_set_user("alice", "pw", "staff", 0, 0, 0); }},
  };
  ASSERT_EQ(lm_socket(), 0);
  ASSERT_EQ(server_socket(), 0);
  for (const Row &r : rows) {
    SCOPED_TRACE(r.first_line);
    model::Capture err(2);
    EXPECT_EQ(r.call(), 1);
    EXPECT_EQ(err.text(), std::string(r.first_line) + "Neither the quarn_lm nor database server is running.\n");
  }
  EXPECT_EQ(exists, 0);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(group, kept);

  char *addresses = kept;
  model::Capture err(2);
  EXPECT_EQ(qn_GetLmInfo(&addresses), 1);
  EXPECT_NE(err.text().find("quarn_lm does not seem to be running"), std::string::npos);
  EXPECT_EQ(addresses, kept);
}

// The server does not relay GET_LM_INFO: nothing is sent to it.
TEST(PasswdRequests, LmInfoIsNotAskedOfTheServer)
{
  PortBlock ports(2);
  PasswdPeer peer(Road::server, ports);
  ASSERT_TRUE(peer.start());
  char kept[] = "kept";
  char *addresses = kept;
  model::Capture err(2);
  EXPECT_EQ(qn_GetLmInfo(&addresses), 1);
  EXPECT_NE(err.text().find("quarn_lm does not seem to be running"), std::string::npos);
  EXPECT_EQ(addresses, kept);
  EXPECT_EQ(peer.finish(), peer.wanted());
}

// ------------------------------------------------------------ bad answers

// A peer that fails mid-exchange: the transfer code after one CHECK_RET line
// of this unit, out-values as they were before the answer, the connection
// still open. A validation that fails so is never read as a wrong user or
// password.
TEST(PasswdRequests, BadAnswers)
{
  PortBlock ports(2);
  struct Ask {
    const char *name;
    bool string_answer;
    // Calls the function; *kept tells whether its out-value is as it was
    // before the answer.
    std::function<int(bool *kept)> call;
  };
  const std::vector<Ask> asks = {
      {"qn_validate_user", false, [](bool *kept) { *kept = true; return qn_validate_user("alice", "pw"); }},
      {"qn_passwd_file_exists", false,
       [](bool *kept) {
         int exists = 7;
         int r = qn_passwd_file_exists(&exists);
         *kept = exists == 0;
         return r;
       }},
      {"qn_pwd_mode", false,
       [](bool *kept) {
         int mode = 7;
         int r = qn_pwd_mode(&mode);
         *kept = mode == 0;
         return r;
       }},
      {"qn_set_passwd", false, [](bool *kept) { *kept = true; return qn_set_passwd("alice", "pw", "staff"); }},
      {"qn_set_user", false,
       [](bool *kept) { *kept = true; return qn_set_user("alice", "pw", "staff", 1, 0, 0); }},
      {"qn_user_group", true,
       [](bool *kept) {
         char before[] = "kept";
         char *group = before;
         int r = qn_user_group("alice", &group);
         *kept = group == before;
         return r;
       }},
      {"qn_GetLmInfo", true,
       [](bool *kept) {
         char before[] = "kept";
         char *addresses = before;
         int r = qn_GetLmInfo(&addresses);
         *kept = addresses == before;
         return r;
       }},
  };
  struct Failure {
    const char *name;
    const char *number_answer; // hex; NULL: the row is for string answers only
    const char *string_answer; // hex; NULL: for number answers only
    bool close;
    int code;
  };
  const std::string n0 = hex(num(0)), s = hex(str("staff"));
  const std::string half_n0 = n0.substr(0, 16), half_s = s.substr(0, 40);
  const std::string wrong_kind_n = hex(str("0")), wrong_kind_s = hex(num(0));
  const std::string size0 = hex(wiretest::header(STRING_RESPONSE, 0));
  const std::string size_neg = hex(wiretest::header(STRING_RESPONSE, -4));
  const std::vector<Failure> failures = {
      {"closes before answering", "", "", true, QN_NOTHING_RECEIVED},
      {"closes mid-answer", half_n0.c_str(), half_s.c_str(), true, QN_NOTHING_RECEIVED},
      {"answers another kind", wrong_kind_n.c_str(), wrong_kind_s.c_str(), false, QN_WRONG_NATURE},
      {"string of size 0", nullptr, size0.c_str(), false, QN_WRONG_SIZE},
      {"string of negative size", nullptr, size_neg.c_str(), false, QN_WRONG_SIZE},
      {"never answers", "", "", false, QN_RECV_FAILED},
  };
  ScopedEnv wait("QUARN_PASSWD_REQ_TO", "1");
  for (const Ask &a : asks) {
    for (const Failure &f : failures) {
      const char *answer = a.string_answer ? f.string_answer : f.number_answer;
      if (answer == nullptr)
        continue;
      SCOPED_TRACE(std::string(a.name) + ": " + f.name);
      PasswdPeer peer(Road::lm, ports);
      peer.send('S', unhex(answer));
      if (f.close)
        peer.close('S');
      ASSERT_TRUE(peer.start());
      const int sock = lm_socket();
      bool kept = false;
      model::Capture err(2);
      const int r = a.call(&kept);
      const std::string text = err.text();
      EXPECT_EQ(r, f.code);
      EXPECT_EQ(own_check_ret(text), std::string(a.name) + " " + std::to_string(f.code)) << text;
      EXPECT_TRUE(kept);
      EXPECT_EQ(lm_socket(), sock);
      EXPECT_NE(fcntl(sock, F_GETFD), -1);
      peer.finish();
    }
  }
}

// ------------------------------------------------------------ secrets

// A password reaches none of the process's outputs, with debugging on and a
// log file, in answers or in failures.
TEST(PasswdRequests, PasswordsStayOutOfEveryOutput)
{
  PortBlock ports(2);
  const std::string marker = "Zq8MarkerPw";
  std::string scrambled = marker;
  encrypt_socket_data(scrambled.data(), static_cast<int>(scrambled.size()));
  for (Road road : {Road::lm, Road::server}) {
    SCOPED_TRACE(road_name(road));
    TempDir dir("qnpwlog");
    const std::string log = dir.file("probe.log");
    PasswdPeer peer(road, ports);
    peer.send('S', num(0) + num(0) + num(0));
    peer.close('S');
    ASSERT_TRUE(peer.start(false));
    RunResult run_result = run({bin("qn_passwd_probe"), "-debug", "-log", log, road == Road::lm ? "lm" : "server",
                                std::to_string(peer.port()), "erin", marker, "staff"},
                               Env(), 30000);
    peer.finish();
    EXPECT_EQ(run_result.status, 0) << run_result.err;
    // Answers came, and the last request failed with its CHECK_RET line.
    EXPECT_NE(run_result.out.find("qn_validate_user: validation result [0]"), std::string::npos) << run_result.out;
    EXPECT_NE(run_result.out.find("results 0 0 0 804\n"), std::string::npos) << run_result.out;
    const std::string log_text = read_file(log);
    EXPECT_NE(log_text.find("CHECK_RET in qn_passwd"), std::string::npos) << log_text;
    for (const std::string &output : {run_result.out, run_result.err, log_text}) {
      EXPECT_EQ(output.find(marker), std::string::npos) << output;
      EXPECT_EQ(output.find(scrambled), std::string::npos) << output;
      EXPECT_EQ(output.find(hex(scrambled)), std::string::npos) << output;
    }
  }
}

// ------------------------------------------------------------ login manager

class PasswdWithLoginManager : public ::testing::Test {
 protected:
  void SetUp() override
  {
    setenv("QUARN_HOME", u_.home.c_str(), 1);
    setenv("QUARN_UNIVERSE_DIR", u_.universe.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", u_.license.c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
  }
  // The library's connection closes before the login manager goes.
  void TearDown() override
  {
    if (lm_socket() != 0)
      disconnect_lm();
    lm_.reset();
  }
  void start(const std::vector<std::string> &options)
  {
    lm_ = std::make_unique<LoginManager>(u_);
    ASSERT_TRUE(lm_->start(options)) << lm_->out() << lm_->err();
    char *reason = nullptr;
    ASSERT_EQ(connect_lm("quarn", "127.0.0.1", lm_->port(), &reason), 0) << taken(reason);
  }
  TempUniverse u_;
  std::unique_ptr<LoginManager> lm_;
};

TEST_F(PasswdWithLoginManager, WhatItServesToday)
{
  start({});
  int exists = -1, mode = -1;
  EXPECT_EQ(qn_passwd_file_exists(&exists), 0);
  EXPECT_EQ(exists, 0);
  write_file(qn_passwd_file(), std::string(66, 'x'));
  EXPECT_EQ(qn_passwd_file_exists(&exists), 0);
  EXPECT_EQ(exists, 1);
  EXPECT_EQ(qn_pwd_mode(&mode), 0);
  EXPECT_EQ(mode, USE_QN_PASSWD);
  char *addresses = nullptr;
  EXPECT_EQ(qn_GetLmInfo(&addresses), 0);
  EXPECT_EQ(taken(addresses), "127.0.0.1");
}

TEST_F(PasswdWithLoginManager, BothPasswordFiles)
{
  write_file(u_.license + "/License.conf", "LOCAL_PASSWORD_FILE\n");
  start({"-P"});
  int mode = -1;
  EXPECT_EQ(qn_pwd_mode(&mode), 0);
  EXPECT_EQ(mode, USE_BOTH_PASSWORD_FILES);
}
