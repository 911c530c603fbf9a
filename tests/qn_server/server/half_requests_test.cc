// Half requests hold nobody: while many connections from one address each
// hold the first 10 bytes of a request to the central server, its login
// manager and its helper, renewing them whenever a program lets one go, a
// second client's SERVER_TIME, the login manager's GET_PID and the helper's
// IDENTIFY are each answered within a second, probe after probe.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client_server.h"
#include "serve_loop.h"
#include "server_rig.h"
#include "sock_transfer.h"
#include "stall_peer.h"

using namespace qntest;
using Clock = std::chrono::steady_clock;

namespace {

// The most a probe may wait for its answer.
const long Answer_bound_ms = 1000;

// Connections that each hold the first 10 bytes of a request header.
class HalfRequests {
 public:
  HalfRequests(int port, int code, int count) : port_(port), half_(request_header(code).substr(0, 10))
  {
    for (int i = 0; i < count; i++)
      fds_.push_back(open_one());
  }
  ~HalfRequests()
  {
    for (int fd : fds_)
      if (fd >= 0)
        close(fd);
  }
  HalfRequests(const HalfRequests &) = delete;
  HalfRequests &operator=(const HalfRequests &) = delete;

  bool all_held() const
  {
    for (int fd : fds_)
      if (fd < 0)
        return false;
    return true;
  }
  // Opens again every connection the program let go; how many it did.
  int renew()
  {
    int renewed = 0;
    for (int &fd : fds_) {
      if (fd >= 0 && !ended(fd))
        continue;
      if (fd >= 0)
        close(fd);
      fd = open_one();
      renewed++;
    }
    renewed_ += renewed;
    return renewed;
  }
  int renewed() const { return renewed_; }

 private:
  int open_one()
  {
    int fd = connect_loopback(port_);
    if (fd >= 0 && send(fd, half_.data(), half_.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(half_.size())) {
      close(fd);
      fd = -1;
    }
    return fd;
  }
  // The program closed it: what came before the end (a greeting) is read.
  static bool ended(int fd)
  {
    char buf[256];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 0) != 1)
        return false;
      ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0)
        return true;
    }
  }

  int port_;
  std::string half_;
  std::vector<int> fds_;
  int renewed_ = 0;
};

bool number_after_greeting(int sock, int greeting_items)
{
  info_type_t k;
  int32_t n = 0;
  for (int i = 0; i < greeting_items; i++)
    if (qn_recv_num(sock, &k, &n) != 0)
      return false;
  return true;
}

struct Probe {
  const char *name;
  std::function<int(ServerRig &)> port;
  int half_code;  // the request the half requests begin
  std::function<bool(int sock)> exchange;
};

const Probe Probes[] = {
    {"SERVER_TIME of the central server", [](ServerRig &rig) { return rig.server_port(); }, SERVER_TIME,
     [](int s) {
       info_type_t k;
       int32_t t = 0;
       return number_after_greeting(s, 2) && send_request(s, request_t{SERVER_TIME, 0, 0, 0}) == 0 &&
              qn_recv_num(s, &k, &t) == 0 && t > 0;
     }},
    {"GET_PID of the login manager", [](ServerRig &rig) { return rig.lm().port(); }, GET_PID,
     [](int s) {
       info_type_t k;
       int32_t pid = 0;
       return number_after_greeting(s, 1) && send_request(s, request_t{GET_PID, 0, 0, 0}) == 0 &&
              qn_recv_num(s, &k, &pid) == 0 && pid > 0;
     }},
    {"IDENTIFY of the helper", [](ServerRig &rig) { return rig.kid_port(); }, IDENTIFY,
     [](int s) {
       info_type_t k;
       int32_t n = 0;
       const std::string id = identity("Issues", 4700);
       return send_request(s, request_t{IDENTIFY, 0, 0, 0}) == 0 && qn_send_string(s, id.c_str()) == 0 &&
              qn_recv_num(s, &k, &n) == 0 && n > 0;
     }},
};

// Holds `count` half requests to each program for `seconds`, probing each
// program in turn; every probe must be answered within the bound.
void hold_and_probe(int count, int seconds)
{
  ServerRig rig;
  rig.group("alpha");
  ASSERT_TRUE(rig.start_lm()) << rig.lm().err();
  ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
  ASSERT_TRUE(wait_until([&] { return rig.kid_port() != 0; }));
  std::vector<std::unique_ptr<HalfRequests>> holders;
  for (const Probe &p : Probes) {
    holders.push_back(std::make_unique<HalfRequests>(p.port(rig), p.half_code, count));
    ASSERT_TRUE(holders.back()->all_held()) << p.name;
  }
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  std::vector<int> probes(std::size(Probes), 0);
  long slowest = 0;
  while (Clock::now() < end) {
    for (size_t i = 0; i < std::size(Probes); i++) {
      const Probe &p = Probes[i];
      SCOPED_TRACE(p.name);
      long ms = answered_after(p.port(rig), p.exchange, Clock::now());
      ASSERT_NE(ms, Not_answered);
      EXPECT_LE(ms, Answer_bound_ms);
      slowest = std::max(slowest, ms);
      probes[i]++;
      holders[i]->renew();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (size_t i = 0; i < std::size(Probes); i++)
    EXPECT_GE(probes[i], seconds) << Probes[i].name;
  // A minute outlasts every program's limit for a half request: each let
  // its holders go, and they came back.
  if (seconds > SERVE_IDENTIFY_LIMIT) {
    for (size_t i = 0; i < std::size(Probes); i++)
      EXPECT_GE(holders[i]->renewed(), count) << Probes[i].name;
  }
  ::testing::Test::RecordProperty("slowest_ms", static_cast<int>(slowest));
  EXPECT_TRUE(rig.server().running());
  EXPECT_TRUE(rig.lm().running());
}

} // namespace

TEST(HalfRequests, EightAndAHundredFromOneAddressHoldNobody)
{
  for (int count : {8, 100}) {
    SCOPED_TRACE(std::to_string(count) + " half requests to each program");
    hold_and_probe(count, 6);
  }
}

// The same for a whole minute (label slow).
TEST(HalfRequests, HeldForAMinuteTheyHoldNobody)
{
  for (int count : {8, 100}) {
    SCOPED_TRACE(std::to_string(count) + " half requests to each program");
    hold_and_probe(count, 60);
  }
}
