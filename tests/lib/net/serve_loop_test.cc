// The serving loop driven in-process: before each wait the test plays one
// step of a script (a wake-up byte, a client's connect or bytes) and records
// what the loop hands to the hooks. The programs' time-out ladders rest on
// what a pass reports, which no end-to-end test can watch in useful time.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "qn_parent_watch.h"
#include "serve_loop.h"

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
  char byte = 0;
  ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
  if (n <= 0) {
    close(fd);
    Rig->open.erase(fd);
    return 0;
  }
  return byte == 'q' ? Asked_to_stop : 0;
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
    .identified = nullptr,
    .drop = nullptr,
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
