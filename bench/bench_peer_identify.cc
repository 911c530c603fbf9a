// IDENTIFY and SERVER_TIME, each pair on a new connection, against the real
// central server and login manager: from a client of this host, whose user
// the server checks against the account the kernel's socket table names for
// the client's end, and from a client of a trusted host, whose identity the
// server takes as claimed, as it took every identity before it checked
// accounts. The programs run in a private network whose lo also carries
// 10.77.0.1 and 10.77.0.2; the trusted client connects from the second to
// the first. Needs root.
#include "bench_ratio.h"
#include "private_network.h"
#include "server_bench_rig.h"

#include <chrono>
#include <memory>

#include "client_server.h"
#include "qn_diag.h"

namespace {

const char Server_address[] = "10.77.0.1";
const char Trusted_address[] = "10.77.0.2";
const int Pairs = 1000;
const int Block = 50;

struct Rig {
  std::unique_ptr<qntest::PrivateNetwork> net;
  std::unique_ptr<qnbench::ServerBenchRig> rig;
  std::string why;
  int pid = 1000;
  bool start()
  {
    net = std::make_unique<qntest::PrivateNetwork>();
    if (!net->unavailable().empty()) {
      why = net->unavailable();
      return false;
    }
    rig = std::make_unique<qnbench::ServerBenchRig>();
    rig->make_group("alpha");
    setenv("QUARN_TRUSTED_CLIENT_HOSTS", Trusted_address, 1);
    // The server listens on the addresses it announces.
    setenv("QUARN_ALT_DB_SERVER_IP_ADDRS", (std::string("127.0.0.1,") + Server_address).c_str(), 1);
    if (!rig->start_lm() || !rig->start_server()) {
      why = "the servers did not start";
      return false;
    }
    if (!rig->loaded()) {
      why = "the server did not greet";
      return false;
    }
    return true;
  }
  // One connection: the greeting, IDENTIFY, SERVER_TIME.
  bool pair(bool local)
  {
    int s = local ? qnbench::connect_port(rig->port)
                  : qntest::connect_from(Trusted_address, Server_address, rig->port);
    if (s < 0)
      return false;
    info_type_t k;
    int32_t n = 0;
    bool ok = qn_recv_num(s, &k, &n) == 0 && qn_recv_num(s, &k, &n) == 0;
    request_t r{};
    r.nature = IDENTIFY;
    const std::string id = "benchhost root Issues " + std::to_string(pid++) + " v5.4 0";
    ok = ok && send_request(s, r) == 0 && qn_send_string(s, id.c_str()) == 0 && qn_recv_num(s, &k, &n) == 0 && n > 0;
    r.nature = SERVER_TIME;
    ok = ok && send_request(s, r) == 0 && qn_recv_num(s, &k, &n) == 0 && n > 0;
    close(s);
    return ok;
  }
  ~Rig()
  {
    // The servers end inside the network they were started in.
    rig.reset();
    net.reset();
  }
};

Rig &the_rig()
{
  static Rig r;
  static bool started = r.start();
  (void)started;
  return r;
}

// Each side's pairs come in blocks between blocks of the other side's,
// which take turns going first, so that a change in the machine's load
// weighs on both alike; only the side's own blocks are timed.
void run(benchmark::State &state, bool local)
{
  using Clock = std::chrono::steady_clock;
  Rig &r = the_rig();
  if (!r.why.empty()) {
    state.SkipWithError(r.why.c_str());
    return;
  }
  for (auto _ : state) {
    bool ok = true;
    double own_seconds = 0;
    for (int block = 0; ok && block < Pairs / Block; block++) {
      const bool first = block % 2 == 0 ? local : !local;
      for (const bool side : {first, !first}) {
        const auto t0 = Clock::now();
        for (int i = 0; ok && i < Block; i++)
          ok = r.pair(side);
        if (side == local)
          own_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
      }
    }
    if (!ok) {
      state.SkipWithError("an identification failed");
      break;
    }
    state.SetIterationTime(own_seconds);
  }
}

void BM_IdentifyWithAccountLookup(benchmark::State &state)
{
  run(state, true);
}

void BM_IdentifyTakenAsClaimed(benchmark::State &state)
{
  run(state, false);
}

} // namespace

// The median of five runs each.
BENCHMARK(BM_IdentifyWithAccountLookup)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdentifyTakenAsClaimed)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
QN_BENCH_RATIO("IDENTIFY+SERVER_TIME with the account look-up / taken as claimed (aim <= 1.3)",
               "BM_IdentifyWithAccountLookup/iterations:1/repeats:5/manual_time_median",
               "BM_IdentifyTakenAsClaimed/iterations:1/repeats:5/manual_time_median");
QN_BENCH_MAIN();
