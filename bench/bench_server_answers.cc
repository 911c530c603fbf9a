// A multi-item answer of the real central server: GIMME_CLIENTS while 20
// identified clients are connected (three string arrays, one item each),
// against a bare select-loop server that answers the same 24-byte request
// with the very same bytes in one send. The client reads both the same way,
// item by item; what differs is how the server's items reach the wire.
#include "bench_ratio.h"
#include "bench_turns.h"
#include "loopback_link.h"
#include "server_bench_rig.h"

#include <netinet/tcp.h>
#include <sys/select.h>

#include "client_server.h"

namespace {

const int Clients = 20;

// Reads one GIMME_CLIENTS answer: three string arrays.
bool read_answer(int sock, char **lists[3])
{
  for (int i = 0; i < 3; i++) {
    int32_t n = 0;
    lists[i] = nullptr;
    if (qn_recv_string_array(sock, &lists[i], &n) != 0)
      return false;
  }
  return true;
}

void free_answer(char **lists[3])
{
  for (int i = 0; i < 3; i++)
    qn_free_string_array(lists[i]);
}

// The bytes of an answer as they travel, encoded by the same senders.
std::string answer_bytes(char **lists[3])
{
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
    return "";
  for (int i = 0; i < 3; i++)
    qn_send_string_array(sv[0], lists[i]);
  close(sv[0]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(sv[1], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<size_t>(n));
  close(sv[1]);
  return out;
}

struct Rig {
  qnbench::ServerBenchRig rig;
  std::vector<int> clients;
  int asker = -1;
  std::string answer;  // the bytes of one answer
  std::string failed = "the rig was not made";  // the step that failed, empty when none did
  Rig()
  {
    rig.make_group("alpha");
    if (!rig.start_lm()) {
      failed = "the login manager did not start";
      return;
    }
    if (!rig.start_server()) {
      failed = "the server did not start";
      return;
    }
    for (int i = 0; i < Clients; i++) {
      int s = qnbench::connect_port(rig.port);
      info_type_t k;
      int32_t n;
      std::string id = "benchhost bench Issues " + std::to_string(2000 + i) + " v5.4 0";
      if (s < 0 || qn_recv_num(s, &k, &n) != 0 || qn_recv_num(s, &k, &n) != 0 ||
          send_request(s, request_t{IDENTIFY, 0, 0, 0}) != 0 || qn_send_string(s, id.c_str()) != 0 ||
          qn_recv_num(s, &k, &n) != 0 || n <= 0) {
        failed = "client " + std::to_string(i) + " was not identified";
        return;
      }
      clients.push_back(s);
    }
    asker = clients.back();
    // The server's own daemons are listed until they have joined its pool.
    for (int tries = 0; tries < 300; tries++) {
      char **lists[3];
      if (send_request(asker, request_t{GIMME_CLIENTS, 0, 0, 0}) != 0 || !read_answer(asker, lists)) {
        failed = "GIMME_CLIENTS was not answered";
        return;
      }
      int listed = 0;
      while (lists[0][listed] != nullptr)
        listed++;
      answer = answer_bytes(lists);
      free_answer(lists);
      failed = listed == Clients ? "" : "the server listed " + std::to_string(listed) + " clients";
      if (failed.empty())
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~Rig()
  {
    for (int s : clients)
      close(s);
  }
};

Rig &server_rig()
{
  static Rig r;
  return r;
}

// One GIMME_CLIENTS round trip on the connection, its answer read item by
// item.
bool ask(int sock)
{
  char **lists[3];
  if (send_request(sock, request_t{GIMME_CLIENTS, 0, 0, 0}) != 0 || !read_answer(sock, lists))
    return false;
  free_answer(lists);
  return true;
}

// The baseline: one select loop that answers every 24-byte request with
// the answer's bytes in one send.
[[noreturn]] void echo_server(int listener, const std::string &answer)
{
  std::vector<int> conns;
  for (;;) {
    fd_set r;
    FD_ZERO(&r);
    FD_SET(listener, &r);
    int width = listener + 1;
    for (int c : conns) {
      FD_SET(c, &r);
      width = std::max(width, c + 1);
    }
    if (select(width, &r, nullptr, nullptr, nullptr) < 0)
      continue;
    if (FD_ISSET(listener, &r)) {
      int c = accept(listener, nullptr, nullptr);
      int one = 1;
      setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      if (c >= 0)
        conns.push_back(c);
    }
    for (size_t i = 0; i < conns.size();) {
      int c = conns[i];
      char buf[24];
      const auto whole = static_cast<ssize_t>(answer.size());
      if (FD_ISSET(c, &r) && (recv(c, buf, sizeof buf, MSG_WAITALL) != 24 ||
                              send(c, answer.data(), answer.size(), MSG_NOSIGNAL) != whole)) {
        close(c);
        conns.erase(conns.begin() + static_cast<long>(i));
        continue;
      }
      i++;
    }
  }
}

// The server's round trips and the echo's take turns (bench_turns.h):
// Rounds blocks each, made once by the benchmark that runs first.
const int Rounds = 20;

const qnbench::ProgramClientTurns &turns()
{
  static qnbench::ProgramClientTurns t = [] {
    qnbench::ProgramClientTurns made;
    Rig &r = server_rig();
    if (!r.failed.empty()) {
      made.failed = r.failed;
      return made;
    }
    const std::string answer = r.answer;
    qnbench::LoopbackServer echo([&answer](int listener) { echo_server(listener, answer); });
    const int s = echo.port > 0 ? qnbench::connect_port(echo.port) : -1;
    if (s < 0) {
      made.failed = "the echo server did not answer";
      return made;
    }
    made = qnbench::round_trips_in_turns(
        Rounds, 2000 / Rounds, [&](bool measured) { return ask(measured ? r.asker : s); }, "round trip failed");
    close(s);
    return made;
  }();
  return t;
}

void BM_server_gimme_clients(benchmark::State &state)
{
  qnbench::report_recorded_side(state, turns().program, turns().failed);
}
BENCHMARK(BM_server_gimme_clients)->Iterations(Rounds)->UseManualTime();

void BM_echo_same_bytes(benchmark::State &state)
{
  qnbench::report_recorded_side(state, turns().client, turns().failed);
}
BENCHMARK(BM_echo_same_bytes)->Iterations(Rounds)->UseManualTime();

QN_BENCH_RATIO("server GIMME_CLIENTS of 20 clients / bare echo of the same bytes (aim <= 1.5)",
               "BM_server_gimme_clients/iterations:20/manual_time", "BM_echo_same_bytes/iterations:20/manual_time");

} // namespace

QN_BENCH_MAIN();
