#ifndef ADMIN_TOOL_RIG_H
#define ADMIN_TOOL_RIG_H

// The administration tool as the daemon's tests play it: listeners for the
// request connection and the out-of-band connection, quarn_d started with
// the tool's address, port and debug flag and a standard input of the
// test's choosing, the start-up exchange, requests on raw wire items and
// the notice bytes as they arrive.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_server.h"
#include "peer_listen.h"
#include "qn_lm_fixture.h"
#include "qn_test_support.h"

namespace admintest {

using namespace qntest;

// The port a listener got.
inline int bound_port(int fd)
{
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
    return 0;
  return ntohs(a.sin_port);
}

class ToolRig {
 public:
  explicit ToolRig(const std::string &address = "127.0.0.1") : address_(address)
  {
    listener_ = peer_listen(0, address.c_str());
    oob_listener_ = peer_listen(0, address.c_str());
  }
  ~ToolRig()
  {
    close_tool();
    for (int fd : {listener_, oob_listener_})
      if (fd >= 0)
        close(fd);
  }
  ToolRig(const ToolRig &) = delete;
  ToolRig &operator=(const ToolRig &) = delete;

  int port() const { return bound_port(listener_); }
  int oob_port() const { return bound_port(oob_listener_); }
  int listener() const { return listener_; }
  int oob_listener() const { return oob_listener_; }
  // The out-of-band connection takes this few bytes before the daemon's
  // sends would block (0: the system's own size). Set before start.
  void small_oob_buffer(int bytes) { oob_rcvbuf_ = bytes; }
  // The daemon runs as the first process of a process namespace of its
  // own, where the login managers it starts are alone (where private
  // namespaces can be made, as for LoginManager); the namespace and all in
  // it end with the daemon. Set before start.
  void own_namespace() { namespaced_ = lm_private_namespace(); }
  bool namespaced() const { return namespaced_; }

  // Starts quarn_d with the arguments (the tool's address, port and debug
  // flag unless given) and standard input.
  bool launch(const Env &env, const std::string &input = "", std::vector<std::string> args = {})
  {
    if (args.empty())
      args = {address_, std::to_string(port()), "0"};
    args.insert(args.begin(), bin("quarn_d"));
    if (namespaced_)
      args.insert(args.begin(), {"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "--kill-child"});
    daemon_ = std::make_unique<Process>(args, env);
    if (oob_rcvbuf_ > 0)
      setsockopt(oob_listener_, SOL_SOCKET, SO_RCVBUF, &oob_rcvbuf_, sizeof oob_rcvbuf_);
    return daemon_->start(input);
  }

  // launch, then the exchange: the daemon's pid, the tool's pid and the
  // out-of-band port, and the out-of-band connection. "" or what failed.
  std::string start(const Env &env, const std::string &input = "", const std::string &debug = "0")
  {
    if (!launch(env, input, {address_, std::to_string(port()), debug}))
      return "not started";
    sock_ = accept_within(listener_, 20000, 20);
    if (sock_ < 0)
      return "no connection back: " + daemon_->err();
    info_type_t nature;
    int32_t pid = 0;
    if (qn_recv_num(sock_, &nature, &pid) != 0)
      return "no pid";
    // In a namespace of its own the daemon knows itself by the pid it has
    // there.
    if (nature != DATA_RESPONSE || (!namespaced_ && pid != daemon_->pid()))
      return "pid item " + std::to_string(nature) + " " + std::to_string(pid);
    if (qn_send_num(sock_, DATA_RESPONSE, getpid()) != 0 || qn_send_num(sock_, DATA_RESPONSE, oob_port()) != 0)
      return "exchange";
    oob_ = accept_within(oob_listener_, 20000, 20);
    return oob_ < 0 ? "no out-of-band connection: " + daemon_->err() : "";
  }

  Process &daemon() { return *daemon_; }
  // The daemon's pid as this process sees it: in a namespace of its own it
  // is the namespace starter's child. 0 when there is none.
  pid_t daemon_pid() const
  {
    if (!daemon_)
      return 0;
    if (!namespaced_)
      return daemon_->pid();
    const std::string p = std::to_string(daemon_->pid());
    return static_cast<pid_t>(atoi(read_file("/proc/" + p + "/task/" + p + "/children").c_str()));
  }
  int sock() const { return sock_; }
  int oob() const { return oob_; }
  void close_tool()
  {
    for (int *fd : {&sock_, &oob_})
      if (*fd >= 0) {
        close(*fd);
        *fd = -1;
      }
  }

  int send_request(int code) { return ::send_request(sock_, request_t{static_cast<request_type_t>(code), 0, 0, 0}); }
  // A request whose answer is one number: the number, or -9999 when
  // no whole DATA_RESPONSE item came.
  int ask(int code)
  {
    if (send_request(code) != 0)
      return -9999;
    return answer();
  }
  int answer()
  {
    info_type_t nature;
    int32_t n = 0;
    if (qn_recv_num(sock_, &nature, &n) != 0 || nature != DATA_RESPONSE)
      return -9999;
    return n;
  }
  int send_text(const char *text) { return qn_send_null_string(sock_, text); }
  int send_number(int value) { return qn_send_num(sock_, DATA_RESPONSE, value); }
  // A request with null-string items; its one-number answer.
  int ask_with(int code, const std::vector<const char *> &texts)
  {
    if (send_request(code) != 0)
      return -9999;
    for (const char *t : texts)
      if (send_text(t) != 0)
        return -9999;
    return answer();
  }
  // One null string of the daemon; "<NULL>" for a NULL, "<failed>" when
  // none came.
  std::string text_answer()
  {
    char *text = nullptr;
    if (qn_recv_null_string(sock_, &text) != 0)
      return "<failed>";
    std::string out = text != nullptr ? text : "<NULL>";
    free(text);
    return out;
  }
  // Whether no byte at all arrives on the request connection within the
  // time (the daemon answered nothing).
  bool silent(int timeout_ms = 300)
  {
    pollfd p{sock_, POLLIN, 0};
    return poll(&p, 1, timeout_ms) == 0;
  }
  int select_universe(const std::string &universe)
  {
    if (send_request(QUARN_DB_SELECT) != 0 || qn_send_string(sock_, universe.c_str()) != 0)
      return -9999;
    return answer();
  }
  // Polls a status request until it answers what pred accepts.
  bool status_until(int code, const std::function<bool(int)> &pred, int timeout_ms = 20000)
  {
    return wait_until([&] { return pred(ask(code)); }, timeout_ms, 50);
  }

  // Every notice byte that arrives within timeout_ms.
  std::string notices(int timeout_ms)
  {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      pollfd p{oob_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1)
        return got;
      char buf[256];
      ssize_t n = recv(oob_, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0)
        return got;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  // Reads notice bytes until those not in `ignore` make up `wanted` (then
  // true) or nothing more comes within timeout_ms; *seen gets every byte.
  bool expect_notices(const std::string &wanted, const std::string &ignore, std::string *seen = nullptr,
                      int timeout_ms = 20000)
  {
    std::string all, kept;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (kept.size() < wanted.size()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      pollfd p{oob_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1)
        break;
      char byte;
      if (recv(oob_, &byte, 1, 0) != 1)
        break;
      all += byte;
      if (ignore.find(byte) == std::string::npos)
        kept += byte;
    }
    if (seen != nullptr)
      *seen = all;
    return kept == wanted;
  }

  // Waits for the daemon's end; its exit status, or -1000 when it runs on.
  int end_status(int timeout_ms = 20000)
  {
    if (!daemon_->wait(timeout_ms))
      return -1000;
    return daemon_->exit_status();
  }

 private:
  std::string address_;
  int listener_ = -1;
  int oob_listener_ = -1;
  int oob_rcvbuf_ = 0;
  bool namespaced_ = false;
  int sock_ = -1;
  int oob_ = -1;
  std::unique_ptr<Process> daemon_;
};

// A sanitizer report in the daemon's output fails the test.
inline void expect_clean(Process &p)
{
  for (const char *mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
    EXPECT_EQ(p.err().find(mark), std::string::npos) << p.err();
}

} // namespace admintest

#endif
