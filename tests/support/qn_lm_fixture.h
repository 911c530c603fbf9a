#ifndef QN_LM_FIXTURE_H
#define QN_LM_FIXTURE_H

// The real login manager for a test, and a wire client to talk to it.
//
// quarn_lm refuses a second instance on its host (it counts login-manager
// processes) and refuses an executable without a set-id bit. LoginManager
// installs a set-user-id copy into the universe's $QUARN_HOME/bin and, as
// root, starts it inside a private process namespace with its own /proc, so
// that tests run in parallel while the rule stays. Elsewhere it runs the
// program directly; the test folders then hold a CTest RESOURCE_LOCK
// (tests/support/lm_lock.cmake).

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "qn_test_support.h"

namespace qntest {

// Whether login managers of this run get their own process namespace.
bool lm_private_namespace();

class LoginManager {
 public:
  explicit LoginManager(const TempUniverse &universe);
  ~LoginManager();
  LoginManager(const LoginManager &) = delete;
  LoginManager &operator=(const LoginManager &) = delete;

  // The environment it starts with: the universe's, 127.0.0.1 as its only
  // published address, and "localhost" as its host name. Change before start().
  Env &env() { return env_; }
  // The first port it tries (QUARN_LM_PORT): the universe's, unless a
  // closing connection of an earlier test still holds it or the next two
  // it would try (a listener without address reuse cannot bind there);
  // then one of a block of its own.
  int base_port() const { return base_port_; }
  // The installed set-user-id copy.
  const std::string &binary() const { return binary_; }
  std::string status_file() const;
  // The installation key file of its licence directory, which it makes at
  // its first start.
  std::string key_file() const;

  // Starts it as another user (a real user id and group other than this
  // process's), as someone who is not its owner would; needs root and
  // setpriv. False when that cannot be done here.
  bool run_as(uid_t uid, gid_t gid);
  // Starts it with the options and waits for "quarn_lm ready to serve!" and
  // its status file. False when it did not get there (see out()/err()).
  bool start(const std::vector<std::string> &options = {}, int timeout_ms = 20000);
  // How the started program's first process ended (after it detached or
  // failed); -1 when unknown.
  int launcher_status() const;
  // The port from its status file (0 before start).
  int port() const { return port_; }
  // The daemonised login manager's pid as this test sees it (0: none).
  pid_t pid() const { return pid_; }
  bool running() const;
  // Everything it printed before and after detaching.
  std::string out() const;
  std::string err() const;

  // Runs a program where the login manager runs (the same namespace).
  RunResult run_beside(const std::vector<std::string> &argv, const Env &env, int timeout_ms = 30000);

  // SIGTERM, then waits for the end; false when it did not end.
  bool terminate(int timeout_ms = 10000);
  // Ends everything this object started.
  void stop();

 private:
  pid_t find_daemon() const;
  const TempUniverse &universe_;
  Env env_;
  std::string binary_;
  std::unique_ptr<PortBlock> own_ports_;
  int base_port_ = 0;
  // The setpriv command that starts it as another user, or nothing.
  std::vector<std::string> run_as_;
  Process *launcher_ = nullptr;
  pid_t pid_ = 0;
  int port_ = 0;
};

// A client connection to a login manager on 127.0.0.1. Every receive gives
// up after a bound, so a silent peer fails the test instead of hanging it.
class LmConnection {
 public:
  LmConnection() = default;
  ~LmConnection();
  LmConnection(const LmConnection &) = delete;
  LmConnection &operator=(const LmConnection &) = delete;

  // Connects and reads the welcome; false when either fails.
  bool open(int port, int timeout_ms = 5000);
  // The same from one local address to another (inside a PrivateNetwork).
  bool open_from(const std::string &from, const std::string &to, int port);
  // Takes a connection made elsewhere (connect_loopback_as) and reads the
  // welcome.
  bool adopt(int sock);
  int sock() const { return sock_; }
  // The welcome's number (the login manager's socket for this connection).
  int welcome() const { return welcome_; }
  int welcome_kind() const { return welcome_kind_; }
  void close();

  // Each returns the transfer result (0 ok).
  int request(int code, int num = 0);
  int send_num(int value);
  int send_string(const std::string &text);
  int send_null_string(const char *text);
  int recv_num(int *value);
  int recv_string(std::string *text);
  int recv_null_string(std::string *text, bool *is_null);
  int recv_array(std::vector<std::string> *lines);

  // SUBSCRIBE with an identity; *second gets the number after an accepted one,
  // *reason the text after a refusal. The answer, or -1 on a transfer failure.
  int subscribe(const std::string &identity, int *second = nullptr, std::string *reason = nullptr);
  // ADMIN_SUBSCRIBE; *mode gets the password mode. The answer or -1.
  int admin_subscribe(const std::string &identity, int flag, int *mode = nullptr, std::string *reason = nullptr);
  // IDENTIFY: the registration number, or -1.
  int identify(const std::string &registration);
  // SET_DB_SERVER_INFO: announces a database server; no answer comes.
  int announce(const std::string &universe, const std::string &hosts, int port, int kid = 0, int inode = 0);
  // DB_SERVER_PROOF for the universe announced, made with the installation
  // key of the login manager started on the port this connection was opened
  // to: its answer (0 proved, 1 the claim refused, 2 the proof not
  // accepted), -1 on a transfer failure; *text the refusal.
  int prove(const std::string &universe, std::string *text = nullptr);
  int de_register(const std::string &pattern);
  // A round trip: everything sent before on this connection has been served.
  int sync();
  // GIMME_CLIENTS: the client list.
  std::vector<std::string> clients();

  // One raw byte, waiting at most timeout_ms; -1 when none came.
  int recv_byte(int timeout_ms = 5000);
  // Whether the peer closed (end of file within timeout_ms).
  bool closed_by_peer(int timeout_ms = 5000);
  // Whether nothing arrives within timeout_ms.
  bool quiet(int timeout_ms = 300);

 private:
  bool greeted(bool connected = true);
  int sock_ = -1;
  int port_ = 0;
  int welcome_ = -1;
  int welcome_kind_ = 0;
};

// Stands in for a central server when the login manager checks a claim to
// serve a universe: it listens on a local address and greets connections as
// a central server does (WELCOME_ABOARD, then an inode number).
class ServerStandIn {
 public:
  explicit ServerStandIn(const std::string &address = "127.0.0.1");
  ~ServerStandIn();
  ServerStandIn(const ServerStandIn &) = delete;
  ServerStandIn &operator=(const ServerStandIn &) = delete;
  bool ok() const { return fd_ >= 0; }
  const std::string &address() const { return address_; }
  int port() const { return port_; }
  // Greets the first connection that comes within timeout_ms, and closes
  // it; false when none came. With greet false it is taken in silence and
  // kept open (a peer that never greets).
  bool answer(bool greet = true, int timeout_ms = 5000);
  // How many connections are waiting to be taken now.
  int waiting(int timeout_ms = 0);

 private:
  std::string address_;
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> kept_;
};

// A central server's identity for a universe, as SUBSCRIBE carries it.
std::string lm_server_identity(const std::string &universe);
// Makes c the connection of a central server of the universe whose claim
// the login manager listed: subscribes as one, announces the stand-in's
// address and port, proves itself with the installation key, lets the
// stand-in greet the check, and waits for one round trip.
bool become_server(LmConnection &c, ServerStandIn &stand_in, const std::string &universe, int kid = 0,
                   int inode = 0);

// The monitor message: the notice byte, five counts and the client list.
struct MonitorMessage {
  int byte = -1;
  int connections = -1;
  int issues = -1;
  int versions = -1;
  int threads = -1;
  int others = -1;
  std::vector<std::string> clients;
};

// Reads one monitor message; false when it did not come whole.
bool read_monitor_message(LmConnection &monitor, MonitorMessage *message, int timeout_ms = 5000);

// An identity as programs send it with SUBSCRIBE/ADMIN_SUBSCRIBE.
std::string lm_identity(const std::string &program, const std::string &version = "v5.4");

} // namespace qntest

#endif
