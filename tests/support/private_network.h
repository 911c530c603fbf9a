#ifndef PRIVATE_NETWORK_H
#define PRIVATE_NETWORK_H

// A private network namespace for tests that need a peer the programs take
// for another host. Tests never send to the host's own network addresses;
// a "remote" peer is a socket bound to a second address of the namespace's
// own loopback interface, talking to programs started inside it.

#include <string>
#include <vector>

namespace qntest {

class PrivateNetwork {
 public:
  // Moves this process into a new network namespace: its own lo is brought
  // up (127.0.0.1) and carries the given addresses too, each as a /32. Every
  // child started from then on runs there. Needs root.
  explicit PrivateNetwork(const std::vector<std::string> &addresses = {"10.77.0.1", "10.77.0.2"});
  // Back to the namespace the process came from; children started inside
  // stay where they are (stop them first).
  ~PrivateNetwork();
  PrivateNetwork(const PrivateNetwork &) = delete;
  PrivateNetwork &operator=(const PrivateNetwork &) = delete;

  // Empty when the namespace is ready; otherwise why not (for GTEST_SKIP).
  const std::string &unavailable() const { return why_; }
  // The addresses given, in their order.
  const std::vector<std::string> &addresses() const { return addresses_; }

 private:
  std::vector<std::string> addresses_;
  std::string why_;
  int home_ = -1;  // the namespace this process came from
};

// A TCP connection from one local address to a port of another, retried
// until timeout_ms while nothing listens there yet; -1 on failure.
int connect_from(const std::string &from, const std::string &to, int port, int timeout_ms = 5000);

} // namespace qntest

#endif
