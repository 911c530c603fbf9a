#ifndef AGENT_PEER_H
#define AGENT_PEER_H

// The GUI's side of an agent connection for the agent tests: a loopback
// listener, the real issues_kid started against it, the process-id
// handshake, and the typed items the GUI sends and expects.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client_server.h"
#include "qn_daemon.h"
#include "qn_test_support.h"

namespace agenttest {

using Settings = std::vector<std::pair<std::string, std::string>>;

// A loopback listener on a port the kernel picks.
class Listener {
 public:
  Listener();
  ~Listener();
  int port() const { return port_; }
  // The next connection, or -1 after the bound.
  int accept_one(int timeout_ms = 20000);
 private:
  int fd_ = -1;
  int port_ = 0;
};

// How an agent is started: the program, the address of argument 5, words
// put before the program (a wrapper) and after the six of local mode.
struct AgentStart {
  std::string program = "issues_kid";
  std::string bind = "127.0.0.1";
  std::string debug = "0";
  std::vector<std::string> wrapper;
  std::vector<std::string> extra;
  Settings settings;
  std::string display;
};

class AgentPeer {
 public:
  AgentPeer(const qntest::TempUniverse &u, const AgentStart &start);
  // Starts issues_kid for this test's universe with these settings added to
  // its environment; extra words follow the six of local mode (user and group
  // select remote mode).
  AgentPeer(const qntest::TempUniverse &u, const std::vector<std::string> &extra = {}, const Settings &settings = {},
            const std::string &display = "");
  ~AgentPeer();
  bool connected() const { return sock_ >= 0; }
  int sock() const { return sock_; }
  qntest::Process &kid() { return *kid_; }
  int kid_pid_sent() const { return kid_pid_; }
  void hang_up();

  void request(request_type_t code);
  void num(int32_t value);
  void text(const std::optional<std::string> &value);  // a possibly-NULL string
  void string(const std::string &value);
  void data(const std::string &bytes);
  void record(const qn_request_t &req);
  // Chunks of at most `chunk` bytes, then the number 0.
  void chunks(const std::string &bytes, size_t chunk = 1048576);

  int32_t recv_num(info_type_t *nature = nullptr);
  std::optional<std::string> recv_text();
  std::string recv_data(int32_t size);
  // Chunks until the number 0; every chunk at most 1,048,576 bytes.
  std::string recv_chunks(int *count = nullptr);
  // HANDLE_QN_REQUEST_FMT with the record; the acknowledgement is checked.
  void submit(const qn_request_t &req);
  // The answer record of the request before.
  qn_response_t answer();
 private:
  void start(const qntest::TempUniverse &u, const AgentStart &start);
  Listener listener_;
  std::unique_ptr<qntest::Process> kid_;
  int sock_ = -1;
  int kid_pid_ = 0;
};

// A record with the action and the text in filename.
qn_request_t make_request(int32_t action, const std::string &filename = "");

} // namespace agenttest

#endif
