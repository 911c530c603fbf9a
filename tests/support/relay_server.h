#ifndef RELAY_SERVER_H
#define RELAY_SERVER_H

// A central server of the tests' own in front of the rig's real one
// (tests/progs/qn_relay_server.cc): it hands every connection on and
// answers the requests its rule names otherwise than the real server does.
// While it runs, the universe's Server_status names its port, so clients
// started from then on (and the rig's own clients) come through it; the
// file's first text comes back when it is stopped.

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "qn_test_support.h"
#include "server_rig.h"

namespace qntest {

class RelayServer {
 public:
  // rule: as the program takes it, e.g. "intro=77" or "intro=close".
  RelayServer(ServerRig &rig, const std::string &rule) : rig_(rig), rule_(rule) {}
  ~RelayServer() { stop(); }
  RelayServer(const RelayServer &) = delete;
  RelayServer &operator=(const RelayServer &) = delete;

  // Starts it once the server and server_kid have written their ports,
  // and points Server_status at it.
  bool start()
  {
    if (!wait_until([this] { return rig_.server_port() > 0 && rig_.kid_port() > 0; }))
      return false;
    p_ = std::make_unique<Process>(
        std::vector<std::string>{bin("qn_relay_server"), std::to_string(rig_.server_port()), rule_}, Env());
    if (!p_->start() || !p_->wait_for_out("\n"))
      return false;
    const std::string out = p_->out();
    if (out.rfind("listening ", 0) != 0)
      return false;
    port_ = atoi(out.c_str() + 10);
    status_ = read_file(rig_.status_file());
    const std::string key = "QUARN_PORT_NUMBER:\t";
    const size_t at = status_.find(key);
    if (at == std::string::npos)
      return false;
    const size_t end = status_.find('\n', at);
    std::string text = status_;
    text.replace(at + key.size(), end - at - key.size(), std::to_string(port_));
    return rewrite(text);
  }

  void stop()
  {
    if (!status_.empty())
      rewrite(status_);
    status_.clear();
    if (p_)
      p_->stop();
  }

  int port() const { return port_; }
  std::string out() const { return p_ ? p_->out() : ""; }

 private:
  // In place: the server tells its clients the file's inode, and they
  // compare it with the file they read.
  bool rewrite(const std::string &text)
  {
    const int fd = open(rig_.status_file().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
      return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
  }

  ServerRig &rig_;
  std::string rule_;
  std::unique_ptr<Process> p_;
  std::string status_;
  int port_ = 0;
};

} // namespace qntest

#endif
