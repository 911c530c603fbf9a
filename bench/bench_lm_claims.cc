// A central server's registration at the login manager: 1,000 registrations
// with the proof of installation should cost at most 1.5 times 1,000 over the
// claim path without it (the claim, the check of the universe's holder, the
// connection back and the entry). The login manager's own request units
// serve both in this process, one request at a time as its loop does; a
// forked child is the server each time: it connects, subscribes, claims,
// proves itself or not, and greets the connection back.
#include "bench_ratio.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "client_server.h"
#include "installation_key.h"
#include "lm_claims.h"
#include "lm_connections.h"
#include "lm_dispatch.h"
#include "lm_loop.h"
#include "lm_peers.h"
#include "lm_registry.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "serve_loop.h"
#include "server_startup.h"
#include "sock_transfer.h"

namespace {

namespace fs = std::filesystem;

const int Registrations = 1000;
const int Block = 50;
const char Universe[] = "/u/bench";

int listen_loopback(int *port)
{
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    if (fd >= 0)
      close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// The server's side of one registration; false when a step failed.
bool register_once(int lm_port, int greeter, int greeter_port, bool prove, const qn_installation_key &key)
{
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(lm_port));
  int one = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  info_t welcome;
  info_type_t nature;
  int32_t answer = -1, extra = 0;
  const std::string id = std::string("benchhost ") + Universe + " qn_server " + std::to_string(getpid()) + " v5.4 0";
  bool ok = connect(sock, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && recv_response(sock, &welcome) == 0 &&
            send_request(sock, request_t{SUBSCRIBE, 0, 0, 0}) == 0 && qn_send_string(sock, id.c_str()) == 0 &&
            qn_recv_num(sock, &nature, &answer) == 0 && answer == 0 && qn_recv_num(sock, &nature, &extra) == 0;
  // As the server sends them: the claim and its proof together.
  buffer_send_data_enable();
  ok = ok && send_request(sock, request_t{SET_DB_SERVER_INFO, 0, 0, 0}) == 0 &&
       qn_send_null_string(sock, Universe) == 0 && qn_send_null_string(sock, "127.0.0.1") == 0 &&
       qn_send_num(sock, NUMERIC_RESPONSE, greeter_port) == 0 && qn_send_num(sock, NUMERIC_RESPONSE, 0) == 0 &&
       qn_send_num(sock, NUMERIC_RESPONSE, 0) == 0;
  std::string text;
  if (ok && prove)
    ok = prove_db_server(sock, key, Universe, &text) == QN_PROOF_ACCEPTED;
  ok = flush_send_buffer() == 0 && ok;
  buffer_send_data_disable();
  if (ok) {
    const int check = accept(greeter, nullptr, nullptr);
    ok = check >= 0 && qn_send_num(check, WELCOME_ABOARD, check) == 0 &&
         qn_send_num(check, NUMERIC_RESPONSE, 4711) == 0;
    if (check >= 0)
      close(check);
  }
  close(sock);
  return ok;
}

// The forked server: one registration per byte it reads from the order
// pipe ('p' with the proof, 'c' without); it answers each with a byte, 'y'
// or 'n'.
void serve_as_server(int orders, int results, int lm_port)
{
  int greeter_port = 0;
  const int greeter = listen_loopback(&greeter_port);
  qn_installation_key key;
  std::string why;
  const bool keyed = read_installation_key(installation_key_path(), &key, &why) == 0;
  char order;
  while (read(orders, &order, 1) == 1) {
    const bool ok = greeter >= 0 && keyed && register_once(lm_port, greeter, greeter_port, order == 'p', key);
    const char result = ok ? 'y' : 'n';
    if (write(results, &result, 1) != 1)
      break;
  }
  _exit(0);
}

// One request of a connection, as the loop serves it: under the wait limit,
// its answers flushed.
void serve_one(int fd)
{
  qn_wait_limit limit(SERVE_REQUEST_LIMIT);
  buffer_send_data_enable();
  handle_lm_incoming(fd);
  flush_send_buffer();
}

struct Rig {
  bool ready = false;
  std::string dir;
  int listener = -1;
  int orders = -1, results = -1;
  pid_t server = -1;
  int quiet = -1;  // the login manager's lines go here during a run
  int err = -1;

  bool start()
  {
    char templ[] = "/tmp/qnbenchclaims.XXXXXX";
    if (mkdtemp(templ) == nullptr)
      return false;
    dir = templ;
    for (const char *sub : {"home", "license", "universe", "tmp"})
      fs::create_directories(dir + "/" + sub);
    setenv("QUARN_HOME", (dir + "/home").c_str(), 1);
    setenv("QUARN_LICENSE_DIR", (dir + "/license").c_str(), 1);
    setenv("QUARN_UNIVERSE_DIR", (dir + "/universe").c_str(), 1);
    setenv("QUARN_TMP", (dir + "/tmp").c_str(), 1);
    std::string path, why;
    bool made = false;
    if (qn_dir_prep() != 0 || lm_installation_key(&path, &made, &why) != 0)
      return false;
    Max_files_open = QN_LM_MAX_CONNECTIONS;
    prepare_lm_connections();
    Published_ips = "127.0.0.1";
    int port = 0;
    listener = listen_loopback(&port);
    int to_server[2], from_server[2];
    if (listener < 0 || pipe(to_server) != 0 || pipe(from_server) != 0)
      return false;
    server = fork();
    if (server == 0) {
      close(to_server[1]);
      close(from_server[0]);
      close(listener);
      serve_as_server(to_server[0], from_server[1], port);
    }
    close(to_server[0]);
    close(from_server[1]);
    orders = to_server[1];
    results = from_server[0];
    quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    err = dup(STDERR_FILENO);
    ready = server > 0 && quiet >= 0 && err >= 0;
    return ready;
  }

  // The login manager's side of one registration; false when the server
  // reported a failed step.
  bool registration(bool prove)
  {
    const char order = prove ? 'p' : 'c';
    if (write(orders, &order, 1) != 1)
      return false;
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0 || fd >= Max_files_open)
      return false;
    lm_open_connection(fd);
    serve_one(fd);  // SUBSCRIBE
    serve_one(fd);  // SET_DB_SERVER_INFO
    if (prove) {
      serve_one(fd);  // DB_SERVER_PROOF, then the connection back and the entry
    } else {
      qn_wait_limit limit(SERVE_REQUEST_LIMIT);
      lm_list_claim(fd);
    }
    const bool listed = check_db_server_list(Universe) == fd;
    // The server hangs up: its end, as the loop reads it.
    serve_one(fd);
    char result = 'n';
    return read(results, &result, 1) == 1 && result == 'y' && listed && !Connection[fd].connected;
  }

  ~Rig()
  {
    if (orders >= 0)
      close(orders);
    if (server > 0) {
      kill(server, SIGKILL);
      waitpid(server, nullptr, 0);
    }
    if (!dir.empty())
      fs::remove_all(dir);
  }
};

Rig The_rig;

// Each side's 1,000 registrations come in blocks between blocks of the other
// side's, which take turns going first, so that a change in the machine's
// load weighs on both alike; only the side's own blocks are timed.
void run(benchmark::State &state, bool prove)
{
  using Clock = std::chrono::steady_clock;
  if (!The_rig.ready && !The_rig.start()) {
    state.SkipWithError("the benchmark's login manager units could not be set up");
    return;
  }
  for (auto _ : state) {
    dup2(The_rig.quiet, STDERR_FILENO);
    bool ok = true;
    double own_seconds = 0;
    for (int block = 0; ok && block < Registrations / Block; block++) {
      const bool first = block % 2 == 0 ? prove : !prove;
      for (const bool side : {first, !first}) {
        const auto t0 = Clock::now();
        for (int i = 0; ok && i < Block; i++)
          ok = The_rig.registration(side);
        if (side == prove)
          own_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
      }
    }
    dup2(The_rig.err, STDERR_FILENO);
    if (!ok) {
      state.SkipWithError("a registration failed");
      break;
    }
    state.SetIterationTime(own_seconds);
  }
}

void BM_RegistrationsWithProof(benchmark::State &state)
{
  run(state, true);
}

void BM_RegistrationsWithoutProof(benchmark::State &state)
{
  run(state, false);
}

} // namespace

// The median of five runs each: a spike of the machine's load weighs on one
// run, not on the figure.
BENCHMARK(BM_RegistrationsWithProof)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistrationsWithoutProof)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
QN_BENCH_RATIO("registrations with proof / without",
               "BM_RegistrationsWithProof/iterations:1/repeats:5/manual_time_median",
               "BM_RegistrationsWithoutProof/iterations:1/repeats:5/manual_time_median");
QN_BENCH_MAIN();
