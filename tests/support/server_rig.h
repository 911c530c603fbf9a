#ifndef SERVER_RIG_H
#define SERVER_RIG_H

// The real central server with the real login manager and server_kid in a
// temporary universe, and raw wire clients for it.

#include <memory>
#include <string>
#include <vector>

#include "client_server.h"
#include "qn_lm_fixture.h"
#include "qn_test_support.h"

namespace qntest {

class WireClient;

class ServerRig {
 public:
  // A universe at its usual place, or under a longer path when given.
  explicit ServerRig(const std::string &universe_leaf = "");
  ~ServerRig();

  TempUniverse u;
  std::string universe;  // QUARN_UNIVERSE_DIR of the server
  Env env;               // the server's environment
  // Variables for the login manager at every start, before start_lm's own.
  std::vector<std::pair<std::string, std::string>> lm_settings;

  // Starts the login manager (extra variables for it first, and its
  // command-line options).
  bool start_lm(const std::vector<std::pair<std::string, std::string>> &lm_env = {},
                const std::vector<std::string> &options = {});
  LoginManager &lm() { return *lm_; }
  // The options every start_server passes to qn_server (such as -debug).
  std::vector<std::string> server_options;
  // Starts qn_server and waits for "ready to serve!"; false when it ended
  // or did not get there (see server()).
  bool start_server(int timeout_ms = 30000);
  // Starts qn_server and waits for its end.
  RunResult run_server(const Env &e, int timeout_ms = 30000);
  Process &server() { return *server_; }
  void stop_server();

  std::string group(const std::string &name);
  std::string status_file() const { return universe + "/Server_status"; }
  int server_port() const;
  int kid_port() const;
  // server_kid's pid (0 none).
  int kid_pid();
  // The version-control daemons server_kid started (their pids).
  std::vector<int> daemon_pids();
  // Waits until count daemons have joined the server: that many clients
  // each borrow one at once, then give it back. The ports lent, or nothing.
  std::vector<int> daemons_ready(int count = 4);
  // Waits until count daemons run and each holds its connection to the
  // server, without borrowing any (a borrow may make the pool grow). A
  // client that connects after this is greeted after every daemon.
  bool daemons_connected(int count = 4);
  // Waits until the server counts no client but the one asking (own, or
  // else a probe of its own): daemons joining at start are counted as
  // clients until they have announced their ports, and one that has not
  // connected yet would be counted later, when the client under test asks.
  bool settled(WireClient *own = nullptr);

 private:
  std::unique_ptr<LoginManager> lm_;
  std::unique_ptr<Process> server_;
};

// This process's library connection (the one the client requests use) to
// the rig's server and its server_kid, identified as `program`, with every
// receive bounded. "" or what failed.
std::string join_server(ServerRig &rig, const char *program = "Issues");
// Closes that connection; what the library says about it is dropped.
void leave_server();

// A client of the central server over raw wire items; every receive gives up
// after a bound.
class WireClient {
 public:
  WireClient() = default;
  ~WireClient();
  WireClient(const WireClient &) = delete;
  WireClient &operator=(const WireClient &) = delete;

  // Connects over loopback and reads the two greeting numbers.
  bool open(int port);
  // The same from one local address to another (inside a PrivateNetwork).
  bool open_from(const std::string &from, const std::string &to, int port);
  // Takes a connection made elsewhere (connect_loopback_as) and reads the
  // greeting.
  bool adopt(int sock);
  int sock() const { return sock_; }
  int welcome() const { return welcome_; }
  int welcome_kind() const { return welcome_kind_; }
  int inode() const { return inode_; }
  void close();

  int request(int code, int num = 0, long sec = 0, long inc = 0);
  int send_num(int value);
  int send_string(const std::string &text);
  int recv_num(int *value);
  int recv_string(std::string *text);
  int recv_array(std::vector<std::string> *lines);
  // IDENTIFY (or another code): the number; *reason the refusal text.
  int identify(const std::string &identity, std::string *reason = nullptr, int code = IDENTIFY);
  // Whether the server closed this connection within the bound.
  bool closed_by_peer(int timeout_ms = 5000);

  // The second connection, to server_kid, identified with the same text.
  bool open_kid(int port, const std::string &identity);
  // One notice byte from server_kid, -1 when none came within the bound.
  int kid_byte(int timeout_ms = 5000);
  int kid_sock() const { return kid_; }

 private:
  bool greeted();
  int sock_ = -1;
  int kid_ = -1;
  int welcome_ = -1;
  int welcome_kind_ = 0;
  int inode_ = -1;
};

// Live children of a process that run the named program (their pids).
std::vector<int> children_named(int parent, const std::string &name);

// An identity string as clients send it.
std::string identity(const std::string &program, int pid = 1234, const std::string &user = "tester",
                     const std::string &host = "testhost", const std::string &version = "v5.4");

} // namespace qntest

#endif
