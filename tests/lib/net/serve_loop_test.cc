// The serving loop driven in-process: before each wait the test plays one
// step of a script (a wake-up byte, a client's connect or bytes) and records
// what the loop hands to the hooks. The programs' time-out ladders rest on
// what a pass reports, which no end-to-end test can watch in useful time.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qn_parent_watch.h"
#include "serve_loop.h"
#include "sock_transfer.h"

namespace {

struct Step {
  std::function<void()> act;
  int seconds;  // the wait that follows; 0 for a pass expected idle
};

struct LoopRig {
  LoopRig()
  {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ok = listener >= 0 && bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(listener, 8) == 0 &&
         getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) == 0 && qn_wake_pipe(wake) == 0;
    port = ntohs(a.sin_port);
  }
  ~LoopRig()
  {
    for (int fd : clients)
      close(fd);
    for (int fd : open)
      close(fd);
    for (int fd : {listener, wake[0], wake[1]})
      if (fd >= 0)
        close(fd);
  }
  // A client connected to the listener, on a socket made here unless one
  // is given (its descriptor, -1 on failure).
  int connect_client(int fd = -1)
  {
    if (fd < 0)
      fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
    clients.push_back(fd);
    return fd;
  }
  int run(int table_size);

  bool ok = false;
  int listener = -1;
  int port = 0;
  int wake[2] = {-1, -1};
  std::vector<int> clients;
  std::vector<Step> script;
  size_t step = 0;
  std::vector<serve_pass_t> passes;
  std::vector<int> accepted;
  std::vector<int> served;
  std::set<int> open;
  // With sweeping on, the loop learns who identified (a byte 'i') and may
  // drop connections.
  bool sweeping = false;
  std::set<int> identified;
  std::vector<int> dropped;
  // With it on, the loop tells whole requests from half ones: a
  // connection is served only once its request has come whole, and its
  // requests waiting behind the one served are served in the same pass.
  bool serve_waiting = false;
  // The requests served before each pass's tick.
  std::vector<size_t> served_at_tick;
  // With it on, a byte 'h' holds its connection's answer for two seconds.
  bool holding = false;
  std::map<int, int64_t> held;
  // The bytes served and the releases, in their order.
  std::vector<std::string> events;
};

LoopRig *Rig = nullptr;

// The script's end stops the loop with this status; a byte 'q' with 42.
const int Script_done = 99;
const int Asked_to_stop = 42;

bool on_is_open(int fd)
{
  return Rig->open.count(fd) != 0;
}

int on_wait(int *seconds)
{
  if (Rig->step == Rig->script.size())
    return Script_done;
  Step &s = Rig->script[Rig->step++];
  s.act();
  *seconds = s.seconds;
  return 0;
}

int on_tick(const serve_pass_t &pass)
{
  Rig->passes.push_back(pass);
  Rig->served_at_tick.push_back(Rig->served.size());
  return 0;
}

void on_accepted(int fd)
{
  Rig->accepted.push_back(fd);
  Rig->open.insert(fd);
}

int on_readable(int fd)
{
  Rig->served.push_back(fd);
  // Through the library's receive, which gives out first what the loop
  // took in ahead of it.
  char byte = 0;
  if (recv_all(fd, &byte, 1, 0) != 0) {
    close(fd);
    Rig->open.erase(fd);
    return 0;
  }
  Rig->events.push_back(std::string(1, byte));
  if (byte == 'h')
    Rig->held[fd] = serve_clock_ms() + 2000;
  if (byte == 'i')
    Rig->identified.insert(fd);
  // The start of a request whose three more bytes may never come.
  if (byte == 'w') {
    char rest[3];
    recv_all(fd, rest, sizeof rest, 0);
  }
  return byte == 'q' ? Asked_to_stop : 0;
}

bool on_identified(int fd)
{
  return Rig->identified.count(fd) != 0;
}

void on_drop(int fd, const char *)
{
  Rig->dropped.push_back(fd);
  close(fd);
  Rig->open.erase(fd);
  Rig->identified.erase(fd);
}

// Whether the bytes hold a whole request: one byte, or four for one that
// begins with 'w'.
bool on_whole(int, const unsigned char *bytes, size_t n)
{
  return n >= (bytes[0] == 'w' ? 4u : 1u);
}

int64_t on_held_until(int fd)
{
  auto at = Rig->held.find(fd);
  return at != Rig->held.end() ? at->second : 0;
}

void on_release(int fd)
{
  Rig->events.push_back("release");
  Rig->held.erase(fd);
}

int LoopRig::run(int table_size)
{
  Rig = this;
  serve_hooks_t hooks = {
    .name = "loop_test:",
    .listener = listener,
    .table_size = table_size,
    .wakes = {wake[0], -1},
    .extras = {-1, -1},
    .is_open = on_is_open,
    .wait = on_wait,
    .tick = on_tick,
    .accepted = on_accepted,
    .readable = on_readable,
    .identified = sweeping ? on_identified : nullptr,
    .drop = sweeping ? on_drop : nullptr,
    .whole = serve_waiting ? on_whole : nullptr,
    .turns = 4,
    .held_until = holding ? on_held_until : nullptr,
    .release = holding ? on_release : nullptr,
  };
  int status = serve_loop(hooks);
  Rig = nullptr;
  return status;
}

std::string flags(const serve_pass_t &p)
{
  return std::string(p.idle ? "idle" : "") + (p.woken ? "woken" : "") + (p.busy ? "busy" : "");
}

} // namespace

// Each row a step and what the pass after it reports: a wake-up is no work,
// urgent data is work once and then taken out, so the next wait runs out.
TEST(ServeLoop, PassesTellIdleWakeUpAndWork)
{
  LoopRig r;
  ASSERT_TRUE(r.ok);
  int a = -1;
  struct Row {
    const char *step;
    std::function<void()> act;
    int seconds;
    const char *expected;
  };
  const std::vector<Row> rows = {
    {"nothing", [] {}, 0, "idle"},
    {"wake-up byte", [&] { ASSERT_EQ(write(r.wake[1], "x", 1), 1); }, 5, "woken"},
    {"nothing after the wake-up", [] {}, 0, "idle"},
    {"connect", [&] { a = r.connect_client(); }, 5, "busy"},
    {"urgent byte", [&] { ASSERT_EQ(send(a, "!", 1, MSG_OOB), 1); }, 5, "busy"},
    {"nothing after the urgent byte", [] {}, 0, "idle"},
    {"a byte of data", [&] { ASSERT_EQ(send(a, "x", 1, 0), 1); }, 5, "busy"},
    {"wake-up and data at once", [&] {
       ASSERT_EQ(write(r.wake[1], "x", 1), 1);
       ASSERT_EQ(send(a, "y", 1, 0), 1);
     }, 5, "wokenbusy"},
  };
  for (const Row &row : rows)
    r.script.push_back({row.act, row.seconds});
  r.script.push_back({[&] { ASSERT_EQ(send(a, "q", 1, 0), 1); }, 5});

  EXPECT_EQ(r.run(FD_SETSIZE), Asked_to_stop);
  ASSERT_EQ(r.passes.size(), rows.size() + 1);
  for (size_t i = 0; i < rows.size(); i++)
    EXPECT_EQ(flags(r.passes[i]), rows[i].expected) << rows[i].step;
  ASSERT_EQ(r.accepted.size(), 1u);
  // Data, the second byte, then the stop: the urgent byte never reached a hook.
  EXPECT_EQ(r.served, std::vector<int>(3, r.accepted[0]));
}

// The table is indexed by descriptor: a connection landing beyond it is
// closed with one line and never handed to the program; the others are.
TEST(ServeLoop, DescriptorBeyondTheTableIsRefusedWithOneLine)
{
  LoopRig r;
  ASSERT_TRUE(r.ok);
  testing::internal::CaptureStderr();
  // The clients' sockets first; then the loop's first accept takes the
  // lowest free descriptor, and the table ends right after it.
  const int a = socket(AF_INET, SOCK_STREAM, 0), b = socket(AF_INET, SOCK_STREAM, 0);
  const int first = dup(0);
  close(first);
  const int table = first + 1;
  r.script = {
    {[&] { ASSERT_EQ(r.connect_client(a), a); }, 5},
    {[&] { ASSERT_EQ(r.connect_client(b), b); }, 5},
  };
  int status = r.run(table);
  std::string err = testing::internal::GetCapturedStderr();

  ASSERT_EQ(status, Script_done);
  EXPECT_EQ(r.accepted, std::vector<int>{first});
  EXPECT_NE(err.find("loop_test: Refusing socket "), std::string::npos) << err;
  EXPECT_NE(err.find(": beyond the connection table of " + std::to_string(table) + "\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("Refusing"), err.rfind("Refusing")) << err;
  // The refused client sees its connection end; the accepted one stays.
  pollfd p[2] = {{b, POLLIN, 0}, {a, POLLIN, 0}};
  ASSERT_EQ(poll(p, 2, 5000), 1);
  char byte;
  EXPECT_EQ(recv(b, &byte, 1, 0), 0);
  EXPECT_EQ(p[1].revents, 0);
}

namespace {

// Whether the peer of a client socket has closed it (end of file at once).
bool closed_by_loop(int fd)
{
  pollfd p{fd, POLLIN, 0};
  char byte;
  return poll(&p, 1, 5000) == 1 && recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

size_t count(const std::string &text, const std::string &part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

// The lines of an error output without the time banners and blank lines.
std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.rfind("*****", 0) != 0)
      out.push_back(line);
    start = end + 1;
  }
  return out;
}

} // namespace

// A request whose bytes stop coming holds the loop for the limit only: its
// connection is dropped with one line, and the others are served after it.
TEST(ServeLoop, RequestPastTheLimitIsDroppedWithOneLineAndTheLoopGoesOn)
{
  LoopRig r;
  ASSERT_TRUE(r.ok);
  r.sweeping = true;
  int a = -1, b = -1;
  r.script = {
    {[&] { a = r.connect_client(); }, 5},
    {[&] { ASSERT_EQ(send(a, "i", 1, 0), 1); }, 5},
    {[&] {
       b = r.connect_client();
       ASSERT_EQ(send(b, "w", 1, 0), 1);
     }, 5},
    {[] {}, 5},
    {[&] { ASSERT_EQ(send(a, "q", 1, 0), 1); }, 5},
  };
  testing::internal::CaptureStderr();
  int status = r.run(FD_SETSIZE);
  std::string err = testing::internal::GetCapturedStderr();

  ASSERT_EQ(status, Asked_to_stop) << err;
  ASSERT_EQ(r.accepted.size(), 2u);
  const int served_b = r.accepted[1];
  EXPECT_EQ(r.dropped, std::vector<int>{served_b});
  EXPECT_EQ(lines_of(err), std::vector<std::string>{"loop_test: Dropping socket " + std::to_string(served_b) +
                                                     ": its peer held a transfer past the time limit"});
  EXPECT_TRUE(closed_by_loop(b));
  EXPECT_EQ(r.open.count(r.accepted[0]), 1u);
}

// A connection that has not identified itself 30 s after it was accepted is
// closed, and the wait is cut short for it; one that identified stays.
TEST(ServeLoop, ConnectionThatNeverIdentifiesIsClosedAfterThirtySeconds)
{
  LoopRig r;
  ASSERT_TRUE(r.ok);
  r.sweeping = true;
  int a = -1, b = -1;
  time_t started = 0, swept = 0;
  r.script = {
    {[&] { a = r.connect_client(); }, 5},
    {[&] { ASSERT_EQ(send(a, "i", 1, 0), 1); }, 5},
    {[&] {
       b = r.connect_client();
       started = time(nullptr);
     }, 5},
    {[] {}, 100},
    {[&] { swept = time(nullptr); }, 5},
    {[&] { ASSERT_EQ(send(a, "q", 1, 0), 1); }, 5},
  };
  testing::internal::CaptureStderr();
  int status = r.run(FD_SETSIZE);
  std::string err = testing::internal::GetCapturedStderr();

  ASSERT_EQ(status, Asked_to_stop) << err;
  ASSERT_EQ(r.accepted.size(), 2u);
  EXPECT_EQ(r.dropped, std::vector<int>{r.accepted[1]});
  EXPECT_NE(err.find("loop_test: Closing socket " + std::to_string(r.accepted[1]) + ": not identified within 30 s\n"),
            std::string::npos)
      << err;
  EXPECT_TRUE(closed_by_loop(b));
  // Closed near its limit, not at the end of a long wait.
  EXPECT_GE(swept - started, 29);
  EXPECT_LE(swept - started, 40);
  EXPECT_EQ(r.open.count(r.accepted[0]), 1u);
}

// When a newcomer's descriptor lies beyond the table, the oldest connection
// that has not identified gives way and the newcomer takes its slot; when
// every connection has identified, the newcomer is refused with a line.
TEST(ServeLoop, OldestUnidentifiedGivesWayToANewcomer)
{
  LoopRig r;
  ASSERT_TRUE(r.ok);
  r.sweeping = true;
  testing::internal::CaptureStderr();
  // The clients' sockets first; the loop's accepts then take three free
  // descriptors from the lowest on, and the table ends after them.
  std::vector<int> c;
  for (int i = 0; i < 5; i++)
    c.push_back(socket(AF_INET, SOCK_STREAM, 0));
  const int first = dup(0);
  close(first);
  const int table = first + 3;
  r.script = {
    {[&] { ASSERT_EQ(r.connect_client(c[0]), c[0]); }, 5},
    {[&] { ASSERT_EQ(r.connect_client(c[1]), c[1]); }, 5},
    {[&] { ASSERT_EQ(r.connect_client(c[2]), c[2]); }, 5},
    {[&] { ASSERT_EQ(send(c[1], "i", 1, 0), 1); }, 5},
    {[&] { ASSERT_EQ(r.connect_client(c[3]), c[3]); }, 5},
    {[&] {
       ASSERT_EQ(send(c[2], "i", 1, 0), 1);
       ASSERT_EQ(send(c[3], "i", 1, 0), 1);
     }, 5},
    {[&] { ASSERT_EQ(r.connect_client(c[4]), c[4]); }, 5},
  };
  int status = r.run(table);
  std::string err = testing::internal::GetCapturedStderr();

  ASSERT_EQ(status, Script_done) << err;
  EXPECT_EQ(r.accepted, (std::vector<int>{first, first + 1, first + 2, first}));
  EXPECT_EQ(r.dropped, std::vector<int>{first});
  EXPECT_NE(err.find("loop_test: Closing socket " + std::to_string(first) +
                     ", the oldest not identified, to make room for a new connection\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(count(err, "make room"), 1u) << err;
  EXPECT_EQ(count(err, ": beyond the connection table of " + std::to_string(table) + "\n"), 1u) << err;
  EXPECT_TRUE(closed_by_loop(c[0]));
  EXPECT_TRUE(closed_by_loop(c[4]));
  EXPECT_EQ(r.open, (std::set<int>{first, first + 1, first + 2}));
}

// With no descriptor left the accept itself fails: the oldest connection
// that has not identified gives way all the same, and with none to give
// way the newcomer is taken on the reserve descriptor and closed at once,
// so that the listener does not stay ready and the loop does not spin.
TEST(ServeLoop, NoDescriptorLeftMakesRoomOrRefusesTheNewcomer)
{
  LoopRig r;
  ASSERT_TRUE(r.ok);
  r.sweeping = true;
  testing::internal::CaptureStderr();
  std::vector<int> c;
  for (int i = 0; i < 4; i++)
    c.push_back(socket(AF_INET, SOCK_STREAM, 0));
  // The three lowest free descriptors stay free below the lowered limit:
  // the loop's reserve and two connections.
  int free_fds[3];
  for (int &fd : free_fds)
    fd = dup(0);
  for (int fd : free_fds)
    close(fd);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = static_cast<rlim_t>(free_fds[2] + 1);
  r.script = {
    {[&] { ASSERT_EQ(r.connect_client(c[0]), c[0]); }, 5},
    {[&] { ASSERT_EQ(r.connect_client(c[1]), c[1]); }, 5},
    {[&] { ASSERT_EQ(send(c[1], "i", 1, 0), 1); }, 5},
    {[&] { ASSERT_EQ(r.connect_client(c[2]), c[2]); }, 5},
    {[&] { ASSERT_EQ(send(c[2], "i", 1, 0), 1); }, 5},
    {[&] { ASSERT_EQ(r.connect_client(c[3]), c[3]); }, 5},
    {[] {}, 1},
  };
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  int status = r.run(FD_SETSIZE);
  setrlimit(RLIMIT_NOFILE, &old);
  std::string err = testing::internal::GetCapturedStderr();

  ASSERT_EQ(status, Script_done) << err;
  EXPECT_EQ(r.accepted, (std::vector<int>{free_fds[1], free_fds[2], free_fds[1]}));
  EXPECT_EQ(r.dropped, std::vector<int>{free_fds[1]});
  EXPECT_EQ(count(err, "to make room for a new connection\n"), 1u) << err;
  EXPECT_EQ(count(err, "loop_test: Refusing a connection: no descriptor left and every connection identified\n"), 1u)
      << err;
  // A newcomer left waiting would fail every accept after it.
  EXPECT_EQ(err.find("Accepting"), std::string::npos) << err;
  EXPECT_TRUE(closed_by_loop(c[0]));
  EXPECT_TRUE(closed_by_loop(c[3]));
}

// Requests sent together by one client are served in one pass, four at
// most, and a second client with a request waiting is served in that pass
// as well; the rest of the first client's requests come in the next pass.
// Without the whole hook a pass serves one request per connection.
TEST(ServeLoop, RequestsWaitingBehindTheServedOneAreServedInTheSamePass)
{
  for (bool waiting : {true, false}) {
    SCOPED_TRACE(waiting ? "whole hook" : "no whole hook");
    LoopRig r;
    ASSERT_TRUE(r.ok);
    r.serve_waiting = waiting;
    int a = -1, b = -1;
    r.script.push_back({[&] { a = r.connect_client(); }, 5});
    r.script.push_back({[&] { b = r.connect_client(); }, 5});
    // On loopback the bytes are queued at the server's end once sent.
    r.script.push_back({[&] {
                          ASSERT_EQ(send(a, "xxxxxx", 6, 0), 6);
                          ASSERT_EQ(send(b, "y", 1, 0), 1);
                        },
                        5});
    r.script.push_back({[] {}, 5});
    r.run(FD_SETSIZE);
    ASSERT_EQ(r.accepted.size(), 2u);
    const int fa = r.accepted[0], fb = r.accepted[1];
    ASSERT_EQ(r.served_at_tick.size(), 4u);
    // What each pass after the sending served.
    auto pass = [&](size_t k) {
      size_t end = k + 1 < r.served_at_tick.size() ? r.served_at_tick[k + 1] : r.served.size();
      return std::vector<int>(r.served.begin() + static_cast<long>(r.served_at_tick[k]),
                              r.served.begin() + static_cast<long>(end));
    };
    if (waiting) {
      EXPECT_EQ(pass(2), (std::vector<int>{fa, fa, fa, fa, fb}));
      EXPECT_EQ(pass(3), (std::vector<int>{fa, fa}));
    } else {
      EXPECT_EQ(pass(2), (std::vector<int>{fa, fb}));
      EXPECT_EQ(pass(3), (std::vector<int>{fa}));
    }
  }
}

// With the whole hook a half request holds nobody: the loop serves the
// others at once while it waits, is not woken again for it until more
// comes, serves it once it is whole and lets a peer that ends inside one
// see its end; one that stays half sent is dropped after the limit with
// the loop's one line, counted from its first byte.
TEST(ServeLoop, HalfRequestIsServedOnlyOnceWholeAndDroppedAfterTheLimit)
{
  LoopRig r;
  ASSERT_TRUE(r.ok);
  r.serve_waiting = true;
  r.sweeping = true;
  int a = -1, completes = -1, ends = -1, stalls = -1;
  time_t stalled_at = 0;
  r.script = {
    // One connection accepted a pass.
    {[&] { a = r.connect_client(); }, 5},
    {[&] { completes = r.connect_client(); }, 5},
    {[&] { ends = r.connect_client(); }, 5},
    {[&] { stalls = r.connect_client(); }, 5},
    {[&] {
       for (int fd : {a, completes, ends, stalls})
         ASSERT_EQ(send(fd, "i", 1, 0), 1);
     }, 5},
    {[&] {
       ASSERT_EQ(send(completes, "w", 1, 0), 1);
       ASSERT_EQ(send(ends, "w", 1, 0), 1);
       ASSERT_EQ(send(stalls, "ww", 2, 0), 2);
       stalled_at = time(nullptr);
       ASSERT_EQ(send(a, "x", 1, 0), 1);
     }, 5},
    {[&] {
       ASSERT_EQ(send(completes, "ww", 2, 0), 2);
       ASSERT_EQ(send(a, "x", 1, 0), 1);
     }, 5},
    {[&] {
       ASSERT_EQ(send(completes, "w", 1, 0), 1);
       shutdown(ends, SHUT_WR);
     }, 5},
    {[&] { ASSERT_EQ(send(stalls, "w", 1, 0), 1); }, 5},
    // The wait is cut short for the limit.
    {[] {}, 60},
    {[&] { ASSERT_EQ(send(a, "q", 1, 0), 1); }, 5},
  };
  testing::internal::CaptureStderr();
  int status = r.run(FD_SETSIZE);
  std::string err = testing::internal::GetCapturedStderr();

  ASSERT_EQ(status, Asked_to_stop) << err;
  ASSERT_EQ(r.accepted.size(), 4u);
  const int fa = r.accepted[0], fc = r.accepted[1], fe = r.accepted[2], fs = r.accepted[3];
  auto pass = [&](size_t k) {
    size_t end = k + 1 < r.served_at_tick.size() ? r.served_at_tick[k + 1] : r.served.size();
    return std::vector<int>(r.served.begin() + static_cast<long>(r.served_at_tick[k]),
                            r.served.begin() + static_cast<long>(end));
  };
  // The pass after the half requests came serves only the whole one; the
  // next serves the request completed meanwhile, the one after it the
  // peer's end.
  EXPECT_EQ(pass(5), (std::vector<int>{fa}));
  EXPECT_EQ(pass(6), (std::vector<int>{fa}));
  EXPECT_EQ(pass(7), (std::vector<int>{fc, fe, fe}));
  EXPECT_EQ(pass(8), (std::vector<int>{}));
  // Its fourth byte came, but it holds a request and a half: dropped.
  EXPECT_EQ(r.dropped, std::vector<int>{fs});
  EXPECT_EQ(std::count(r.served.begin(), r.served.end(), fs), 1);
  EXPECT_EQ(lines_of(err), std::vector<std::string>{"loop_test: Dropping socket " + std::to_string(fs) +
                                                     ": its peer held a transfer past the time limit"});
  // Closed by the loop: the peer sees its end.
  pollfd p{stalls, POLLIN, 0};
  char byte;
  EXPECT_TRUE(poll(&p, 1, 5000) == 1 && recv(stalls, &byte, 1, MSG_DONTWAIT) <= 0);
  EXPECT_GE(time(nullptr) - stalled_at, SERVE_REQUEST_LIMIT);
  EXPECT_EQ(r.open.count(fa), 1u);
}

// A program that listens on nothing: its three descriptors of its own are
// served when readable, each in turn, and a pass with none ready is idle.
// Descriptor 0 in the list stands for none and is never served.
TEST(ServeLoop, WithoutListenerServesTheProgramsOwnDescriptors)
{
  int pairs[3][2];
  for (auto &p : pairs)
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, p), 0);
  static std::vector<int> served;
  static std::vector<serve_pass_t> passes;
  static std::vector<std::function<void()>> script;
  static size_t step;
  served.clear();
  passes.clear();
  step = 0;
  script = {
      [&] { ASSERT_EQ(send(pairs[1][1], "b", 1, 0), 1); },
      [&] {
        ASSERT_EQ(send(pairs[0][1], "a", 1, 0), 1);
        ASSERT_EQ(send(pairs[2][1], "c", 1, 0), 1);
      },
      [] {},
  };
  serve_hooks_t hooks = {
    .name = "loop_test:",
    .listener = -1,
    .table_size = 0,
    .wakes = {-1, -1},
    .extras = {pairs[0][0], pairs[1][0], pairs[2][0]},
    .is_open = [](int) { return false; },
    .wait = [](int *seconds) {
      if (step == script.size())
        return Script_done;
      script[step++]();
      *seconds = 0;
      return 0;
    },
    .tick = [](const serve_pass_t &pass) {
      passes.push_back(pass);
      return 0;
    },
    .accepted = [](int) { ADD_FAILURE() << "nothing listens"; },
    .readable = [](int fd) {
      served.push_back(fd);
      char byte;
      recv(fd, &byte, 1, MSG_DONTWAIT);
      return 0;
    },
  };
  EXPECT_EQ(serve_loop(hooks), Script_done);
  EXPECT_EQ(served, (std::vector<int>{pairs[1][0], pairs[0][0], pairs[2][0]}));
  ASSERT_EQ(passes.size(), 3u);
  EXPECT_TRUE(passes[0].busy && passes[1].busy);
  EXPECT_TRUE(passes[2].idle);

  // Descriptor 0 in the list is no descriptor of the program's.
  ASSERT_EQ(send(pairs[0][1], "a", 1, 0), 1);
  served.clear();
  passes.clear();
  step = 0;
  script = {[] {}};
  hooks.extras[0] = 0;
  hooks.extras[1] = pairs[0][0];
  hooks.extras[2] = -1;
  EXPECT_EQ(serve_loop(hooks), Script_done);
  EXPECT_EQ(served, std::vector<int>{pairs[0][0]});
  for (auto &p : pairs) {
    close(p[0]);
    close(p[1]);
  }
}

// A connection whose answer the program holds is neither read nor served
// until the time it named: the others are served meanwhile, the wait ends
// for the release however long the program asked to wait, and the request
// sent right behind the held one is served after the release, not before.
TEST(ServeLoop, HeldAnswerHoldsOnlyItsConnection)
{
  LoopRig r;
  ASSERT_TRUE(r.ok);
  r.serve_waiting = true;
  r.holding = true;
  int a = -1, b = -1;
  r.script.push_back({[&] {
                        a = r.connect_client();
                        b = r.connect_client();
                      },
                      60});
  r.script.push_back({[&] { ASSERT_EQ(send(a, "hx", 2, 0), 2); }, 60});
  r.script.push_back({[&] { ASSERT_EQ(send(b, "y", 1, 0), 1); }, 60});
  // Each pass from here on waits a minute unless something comes.
  for (int i = 0; i < 10; i++)
    r.script.push_back({[&] {
                          if (std::count(r.events.begin(), r.events.end(), "x") == 1)
                            ASSERT_EQ(send(b, "q", 1, 0), 1);
                        },
                        60});
  EXPECT_EQ(r.run(FD_SETSIZE), Asked_to_stop);
  EXPECT_EQ(r.events, (std::vector<std::string>{"h", "y", "release", "x", "q"}));
}
