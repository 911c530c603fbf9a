#ifndef SCRIPT_PEER_H
#define SCRIPT_PEER_H

// The client request tests' stand-in for the central server and server_kid:
// a scripted peer (tests/progs/qn_script_peer.cc) that expects exact bytes
// and sends exact answers, and the wire bytes of request headers and items.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_server.h"
#include "model_fixture.h"
#include "qn_diag.h"
#include "qn_connect.h"
#include "qn_server_conn.h"
#include "qn_test_support.h"
#include "wire_test_util.h"

namespace scriptpeer {

using qntest::bin;
using qntest::Env;
using qntest::PortBlock;
using qntest::Process;
using qntest::TempDir;
using qntest::write_file;
using wiretest::hex;

inline std::string req(int32_t code, int32_t num = 0)
{
  std::string out(24, '\0');
  for (int i = 0; i < 4; i++) {
    out[i] = static_cast<char>(static_cast<uint32_t>(code) >> (24 - 8 * i));
    out[4 + i] = static_cast<char>(static_cast<uint32_t>(num) >> (24 - 8 * i));
  }
  return out;
}

inline std::string num(int32_t n)
{
  return wiretest::header(NUMERIC_RESPONSE, n);
}

inline std::string str(const std::string &text)
{
  return wiretest::header(STRING_RESPONSE, static_cast<int32_t>(text.size() + 1)) + text + std::string(1, '\0');
}

inline std::string null_str()
{
  return wiretest::header(STRING_RESPONSE, 0);
}

inline std::string strs(const std::vector<std::string> &list)
{
  std::string out = num(static_cast<int32_t>(list.size()));
  for (const std::string &s : list)
    out += str(s);
  return out;
}

// A data block with compression off: {n}{0} and the bytes.
inline std::string data_block(const std::string &bytes)
{
  return wiretest::header(DATA_RESPONSE, static_cast<int32_t>(bytes.size())) + wiretest::header(DATA_RESPONSE, 0) +
         bytes;
}

struct Step {
  char conn;
  const char *verb;
  std::string bytes;
};

// The peer runs its script while the test makes its calls on the process's
// server connection; the output shows what reached each connection.
class ScriptPeer {
 public:
  // The connection number the peer's welcome gives this client.
  static constexpr int Conn_number = 7;

  ScriptPeer() : ports_(2) {}
  ~ScriptPeer()
  {
    disconnect_server();
    if (proc_ != nullptr)
      proc_->stop();
  }
  void expect(char conn, const std::string &bytes) { steps_.push_back({conn, "expect", bytes}); }
  void send(char conn, const std::string &bytes) { steps_.push_back({conn, "send", bytes}); }
  // The peer sends nothing more on that connection.
  void close(char conn) { steps_.push_back({conn, "close", ""}); }

  // Starts the peer and connects to it as a client of a central server.
  bool connect()
  {
    std::string script;
    script += "S send " + hex(wiretest::header(WELCOME_ABOARD, Conn_number) + num(0)) + "\n";
    for (const Step &s : steps_)
      script += std::string(1, s.conn) + " " + s.verb + " " + hex(s.bytes) + "\n";
    write_file(dir_.file("script"), script);
    proc_ = std::make_unique<Process>(std::vector<std::string>{bin("qn_script_peer"), dir_.file("script"),
                                                               std::to_string(ports_.base()),
                                                               std::to_string(ports_.base() + 1)},
                                      Env());
    if (!proc_->start() || !proc_->wait_for_out("listening\n"))
      return false;
    setenv("QUARN_IGNORE_INODE", "", 1);
    int r = connect_server("127.0.0.1", ports_.base(), ports_.base() + 1, 0);
    unsetenv("QUARN_IGNORE_INODE");
    if (r != 0)
      return false;
    // A request that waits for more than the script sends fails instead of
    // hanging the test.
    timeval tv{10, 0};
    setsockopt(server_socket(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(server_kid_socket(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return true;
  }

  // What the peer prints when every expected byte came and nothing more.
  std::string wanted() const
  {
    std::string out = "listening\n";
    for (const Step &s : steps_)
      if (strcmp(s.verb, "expect") == 0)
        out += std::string(1, s.conn) + " got " + hex(s.bytes) + "\n";
    return out + "done\nS closed\nK closed\n";
  }

  // Closes the connections and returns the peer's report.
  std::string finish()
  {
    disconnect_server();
    proc_->wait(20000);
    return proc_->out();
  }

 private:
  TempDir dir_{"qnscript"};
  PortBlock ports_;
  std::vector<Step> steps_;
  std::unique_ptr<Process> proc_;
};

class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value) : name_(name)
  {
    const char *old = getenv(name);
    had_ = old != nullptr;
    if (had_)
      old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv()
  {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
 private:
  const char *name_;
  bool had_ = false;
  std::string old_;
};

// One exchange: what the client must send, then what the peer answers.
struct Talk {
  std::string sent;
  std::string answered;
};

// Puts the exchanges on the server connection's script.
inline void play(ScriptPeer &peer, const std::vector<Talk> &talk)
{
  for (const Talk &t : talk) {
    peer.expect('S', t.sent);
    if (!t.answered.empty())
      peer.send('S', t.answered);
  }
}

// The report of a failed step: the CHECK_RET line of the unit naming the
// function and its code.
inline void expect_check_ret(const std::string &text, const std::string &unit, const std::string &who, int ret)
{
  EXPECT_NE(text.find("CHECK_RET in " + unit + ", line "), std::string::npos) << text;
  EXPECT_NE(text.find(": " + who + ", ret=" + std::to_string(ret) + "\n"), std::string::npos) << text;
}

struct Row {
  const char *name;
  std::vector<Talk> talk;
  std::function<void()> call;
  std::string debug_line; // a line the call prints while debugging ("" none)
};

// Runs the rows in order on one connection, with debugging on; each call's
// debug output must hold its line, and the peer must have seen exactly the
// bytes of every row.
inline void run(const std::vector<Row> &rows)
{
  ScriptPeer peer;
  for (const Row &row : rows)
    play(peer, row.talk);
  ASSERT_TRUE(peer.connect());
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    set_debug(1);
    model::Capture out(1);
    row.call();
    std::string text = out.text();
    set_debug(0);
    if (!row.debug_line.empty()) {
      EXPECT_NE(text.find(row.debug_line), std::string::npos) << text;
    }
  }
  EXPECT_EQ(peer.finish(), peer.wanted());
}

} // namespace scriptpeer

#endif
