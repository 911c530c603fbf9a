// quarn_d forwards the login manager's notices to its administration tool:
// while 1,000 clients register at the real login manager, the tool should
// hold all 1,000 notice bytes at most about 1.2 times as late as a monitor
// connection of the benchmark's own has read the same notices whole.
#include "bench_ratio.h"
#include "lm_bench_rig.h"
#include "quarn_d_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client_server.h"

namespace {

using namespace qnbench;
using Clock = std::chrono::steady_clock;

const int Registrations = 1000;
const char Lm_count = 'C';

// Reads exactly n bytes; false on an end or error.
bool read_exact(int fd, void *to, size_t n)
{
  char *p = static_cast<char *>(to);
  while (n > 0) {
    ssize_t r = recv(fd, p, n, 0);
    if (r <= 0)
      return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool send_exact(int fd, const void *from, size_t n)
{
  const char *p = static_cast<const char *>(from);
  while (n > 0) {
    ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0)
      return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Items on raw bytes, so that the threads below share no library state.
bool recv_item(int fd, info_t *item)
{
  unsigned char wire[INFO_WIRE_SIZE];
  if (!read_exact(fd, wire, sizeof wire))
    return false;
  decode_info(wire, item);
  return true;
}

bool send_item(int fd, info_type_t nature, int32_t num)
{
  unsigned char wire[INFO_WIRE_SIZE];
  info_t item{nature, num, 0};
  encode_info(&item, wire);
  return send_exact(fd, wire, sizeof wire);
}

bool send_header(int fd, request_type_t code)
{
  unsigned char wire[REQUEST_WIRE_SIZE];
  request_t req{code, 0, 0, 0};
  encode_request(&req, wire);
  return send_exact(fd, wire, sizeof wire);
}

bool send_text(int fd, const std::string &text)
{
  return send_item(fd, STRING_RESPONSE, static_cast<int32_t>(text.size() + 1)) &&
         send_exact(fd, text.c_str(), text.size() + 1);
}

// One monitor notice of the login manager, read whole: the byte, five
// counts and the client list.
bool read_monitor_notice(int fd)
{
  char byte;
  info_t item;
  if (!read_exact(fd, &byte, 1) || byte != Lm_count)
    return false;
  for (int i = 0; i < 5; i++)
    if (!recv_item(fd, &item))
      return false;
  if (!recv_item(fd, &item))
    return false;
  std::vector<char> text;
  for (int32_t i = 0, n = item.num; i < n; i++) {
    info_t entry;
    if (!recv_item(fd, &entry) || entry.num < 0)
      return false;
    text.resize(static_cast<size_t>(entry.num));
    if (entry.num > 0 && !read_exact(fd, text.data(), text.size()))
      return false;
  }
  return true;
}

// The login manager, quarn_d with the benchmark as its tool, and the
// benchmark's own monitor; made once for both benchmarks.
struct Rig {
  Peer lm;
  QuarnDTool quarn_d;
  int &tool = quarn_d.tool;
  int &oob = quarn_d.oob;
  int monitor = -1;
  bool ok = false;

  Rig()
  {
    // A thousand client connections and their peers in the login manager.
    rlimit lim;
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < 4096 && lim.rlim_max >= 4096) {
      lim.rlim_cur = 4096;
      setrlimit(RLIMIT_NOFILE, &lim);
    }
    if (!start_lm(lm))
      return;
    ok = quarn_d.start(self_dir() + "/../bin/quarn_d", [](int tool, int notice_port) {
      info_t pid;
      return recv_item(tool, &pid) && send_item(tool, DATA_RESPONSE, getpid()) &&
             send_item(tool, DATA_RESPONSE, notice_port);
    });
    // The daemon's subscription: its connection, then the first count.
    char first[2];
    ok = ok && read_exact(oob, first, 2) && first[0] == 'A' && first[1] == Lm_count;
    if (!ok)
      return;
    monitor = connect_to(lm.port);
    info_t item;
    const std::string id = "benchhost bench watcher 4243 v5.4 0";
    ok = monitor >= 0 && recv_item(monitor, &item) && item.nature == WELCOME_ABOARD &&
         send_header(monitor, ADMIN_SUBSCRIBE) && send_text(monitor, id) && recv_item(monitor, &item) &&
         item.num == 0 && recv_item(monitor, &item) && send_item(monitor, NUMERIC_RESPONSE, 1) &&
         read_monitor_notice(monitor);
    // Whatever the benchmark's own subscription made the tool hear.
    for (pollfd p{oob, POLLIN, 0}; ok && poll(&p, 1, 300) == 1;) {
      char bytes[64];
      ok = recv(oob, bytes, sizeof bytes, 0) > 0;
    }
  }
  ~Rig()
  {
    if (monitor >= 0)
      close(monitor);
    quarn_d.stop();
    stop(lm);
  }

  // One round: every client registers; *tool_time and *monitor_time get
  // the seconds until each receiver held all of their notices. The clients
  // then go, their notices taken untimed.
  bool round(double *tool_time, double *monitor_time)
  {
    std::vector<int> clients;
    std::atomic<bool> failed{false};
    const auto start = Clock::now();
    std::thread registrar([&] {
      for (int i = 0; i < Registrations && !failed; i++) {
        int fd = connect_to(lm.port);
        info_t item;
        const std::string id = "benchhost user" + std::to_string(i) + " Issues " + std::to_string(10000 + i) +
                               " v5.4 0";
        if (fd < 0 || !recv_item(fd, &item) || !send_header(fd, IDENTIFY) || !send_text(fd, id) ||
            !recv_item(fd, &item) || item.num <= 0)
          failed = true;
        if (fd >= 0)
          clients.push_back(fd);
      }
    });
    std::thread watcher([&] {
      for (int i = 0; i < Registrations && !failed; i++)
        if (!read_monitor_notice(monitor))
          failed = true;
      *monitor_time = std::chrono::duration<double>(Clock::now() - start).count();
    });
    char bytes[4096];
    int held = 0;
    while (held < Registrations && !failed) {
      ssize_t n = recv(oob, bytes, std::min<size_t>(sizeof bytes, static_cast<size_t>(Registrations - held)), 0);
      if (n <= 0) {
        failed = true;
        break;
      }
      for (ssize_t i = 0; i < n; i++)
        if (bytes[i] != Lm_count)
          failed = true;
      held += static_cast<int>(n);
    }
    *tool_time = std::chrono::duration<double>(Clock::now() - start).count();
    registrar.join();
    watcher.join();

    // The clients leave: as many notices again, for both receivers.
    for (int fd : clients)
      close(fd);
    std::thread drain([&] {
      for (size_t i = 0; i < clients.size() && !failed; i++)
        if (!read_monitor_notice(monitor))
          failed = true;
    });
    for (size_t left = clients.size(); left > 0 && !failed;) {
      ssize_t n = recv(oob, bytes, std::min(sizeof bytes, left), 0);
      if (n <= 0)
        failed = true;
      else
        left -= static_cast<size_t>(n);
    }
    drain.join();
    return !failed;
  }
};

Rig &rig()
{
  static Rig r;
  return r;
}

void run_rounds(benchmark::State &state, bool time_tool)
{
  Rig &r = rig();
  if (!r.ok) {
    state.SkipWithError("login manager or quarn_d did not start");
    return;
  }
  for (auto _ : state) {
    double tool_time = 0, monitor_time = 0;
    if (!r.round(&tool_time, &monitor_time)) {
      state.SkipWithError("a round failed");
      break;
    }
    state.SetIterationTime(time_tool ? tool_time : monitor_time);
  }
}

void BM_ToolHoldsNotices(benchmark::State &state)
{
  run_rounds(state, true);
}
BENCHMARK(BM_ToolHoldsNotices)->Iterations(2)->UseManualTime();

void BM_OwnMonitorReadsNotices(benchmark::State &state)
{
  run_rounds(state, false);
}
BENCHMARK(BM_OwnMonitorReadsNotices)->Iterations(2)->UseManualTime();

} // namespace

QN_BENCH_RATIO("tool holds 1000 notices / own monitor read them", "BM_ToolHoldsNotices/iterations:2/manual_time",
               "BM_OwnMonitorReadsNotices/iterations:2/manual_time");

QN_BENCH_MAIN()
