/*
 * Plays the GUI's end of an agent connection over loopback: a listener is opened first, the agent
 * is started with its port as an argument, and the one accepted socket then carries all traffic.
 * Senders and receivers work directly on that socket with no buffering here, so a test must call
 * them in the order the agent reads and writes. Failures are recorded as gtest failures inside the
 * helpers, and a start that fails shows only as connected() being false.
 */
#include "agent_peer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "sock_transfer.h"

using namespace qntest;

namespace agenttest {

// Port 0 lets the kernel choose, and getsockname reads the choice back. If a step fails, port_
// stays 0.
Listener::Listener()
{
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(fd_, 4) == 0 &&
      getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port_ = ntohs(a.sin_port);
}

Listener::~Listener()
{
  close(fd_);
}

// Returns -1 on a timeout or a failed poll or accept; otherwise the caller owns the socket and
// must close it.
int Listener::accept_one(int timeout_ms)
{
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) != 1)
    return -1;
  int s = accept(fd_, nullptr, nullptr);
  if (s >= 0) {
    // An agent that does not answer fails the test instead of hanging it.
    timeval tv{20, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Many small items, each answered: send them at once.
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return s;
}

AgentPeer::AgentPeer(const TempUniverse &u, const std::vector<std::string> &extra, const Settings &settings,
                     const std::string &display)
{
  AgentStart s;
  s.extra = extra;
  s.settings = settings;
  s.display = display;
  start(u, s);
}

AgentPeer::AgentPeer(const TempUniverse &u, const AgentStart &s)
{
  start(u, s);
}

// The handshake order is fixed: the agent's process id comes in, this process's id goes out, then
// the display if extra words were given.
void AgentPeer::start(const TempUniverse &u, const AgentStart &s)
{
  Env env = u.env();
  for (const auto &[name, value] : s.settings)
    env.set(name, value);
  std::vector<std::string> argv = s.wrapper;
  for (const std::string &word : {bin(s.program), std::string("127.0.0.1"), std::to_string(listener_.port()),
                                  u.universe, s.debug, s.bind})
    argv.push_back(word);
  argv.insert(argv.end(), s.extra.begin(), s.extra.end());
  kid_ = std::make_unique<Process>(argv, env);
  if (!kid_->start())
    return;
  // An agent that connects before this call waits in the listen queue, so nothing is lost.
  sock_ = listener_.accept_one();
  if (sock_ < 0)
    return;
  info_type_t nature;
  kid_pid_ = recv_num(&nature);
  EXPECT_EQ(nature, DATA_RESPONSE);
  num(static_cast<int32_t>(getpid()));
  // An empty display goes out as a NULL string, not as an empty one.
  if (!s.extra.empty())
    text(s.display.empty() ? std::nullopt : std::optional<std::string>(s.display));
}

AgentPeer::~AgentPeer()
{
  hang_up();
  kid_->stop();
}

// Resetting sock_ lets a test hang up early without the destructor closing a descriptor number
// that may since have been reused.
void AgentPeer::hang_up()
{
  if (sock_ >= 0)
    close(sock_);
  sock_ = -1;
}

// A failed ASSERT leaves only this helper; the calling test goes on.
void AgentPeer::request(request_type_t code)
{
  request_t r{};
  r.nature = code;
  ASSERT_EQ(send_request(sock_, r), 0);
}

void AgentPeer::num(int32_t value)
{
  ASSERT_EQ(qn_send_num(sock_, NUMERIC_RESPONSE, value), 0);
}

void AgentPeer::text(const std::optional<std::string> &value)
{
  ASSERT_EQ(qn_send_null_string(sock_, value ? value->c_str() : nullptr), 0);
}

void AgentPeer::string(const std::string &value)
{
  ASSERT_EQ(qn_send_string(sock_, value.c_str()), 0);
}

void AgentPeer::data(const std::string &bytes)
{
  ASSERT_EQ(qn_send_data(sock_, static_cast<int32_t>(bytes.size()), bytes.data()), 0);
}

void AgentPeer::record(const qn_request_t &req)
{
  ASSERT_EQ(send_qn_request(sock_, &req), 0);
}

// With the default chunk, 2,500,000 bytes go as 1048576, 1048576 and 402848, then 0; empty input
// sends just the 0. A chunk of 0 would never advance.
void AgentPeer::chunks(const std::string &bytes, size_t chunk)
{
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    std::string part = bytes.substr(at, chunk);
    num(static_cast<int32_t>(part.size()));
    data(part);
  }
  num(0);
}

int32_t AgentPeer::recv_num(info_type_t *nature)
{
  info_type_t n = NUMERIC_RESPONSE;
  // An unlikely start value, so that a failed receive is not taken for a real number.
  int32_t v = -12345;
  EXPECT_EQ(qn_recv_num(sock_, &n, &v), 0);
  if (nature != nullptr)
    *nature = n;
  return v;
}

std::optional<std::string> AgentPeer::recv_text()
{
  char *t = nullptr;
  EXPECT_EQ(qn_recv_null_string(sock_, &t), 0);
  if (t == nullptr)
    return std::nullopt;
  std::string s(t);
  free(t);
  return s;
}

std::string AgentPeer::recv_data(int32_t size)
{
  std::string buf(static_cast<size_t>(size), '\0');
  EXPECT_EQ(qn_recv_data(sock_, size, buf.data()), 0);
  return buf;
}

// A failed receive yields -12345 and so ends the loop too. An oversized chunk is left unread,
// which puts the stream out of step for later calls.
std::string AgentPeer::recv_chunks(int *count)
{
  std::string all;
  int n = 0;
  for (;;) {
    int32_t size = recv_num();
    if (size <= 0) {
      EXPECT_EQ(size, 0);
      break;
    }
    EXPECT_LE(size, 1048576);
    if (size > 1048576)
      break;
    all += recv_data(size);
    n++;
  }
  if (count != nullptr)
    *count = n;
  return all;
}

// Reads only the acknowledgement, the number 1; the result record is still to be fetched with
// answer().
void AgentPeer::submit(const qn_request_t &req)
{
  request(HANDLE_QN_REQUEST_FMT);
  record(req);
  info_type_t nature;
  EXPECT_EQ(recv_num(&nature), 1);
  EXPECT_EQ(nature, DATA_RESPONSE);
}

qn_response_t AgentPeer::answer()
{
  qn_response_t resp;
  memset(&resp, 0, sizeof resp);
  resp.flag = -12345;
  EXPECT_EQ(recv_qn_response(sock_, &resp), 0);
  return resp;
}

qn_request_t make_request(int32_t action, const std::string &filename)
{
  qn_request_t r;
  memset(&r, 0, sizeof r);
  r.action = action;
  // Text too long for the field is cut, with its NUL kept.
  snprintf(r.filename, sizeof r.filename, "%s", filename.c_str());
  return r;
}

} // namespace agenttest
