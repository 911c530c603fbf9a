// The universe load: a central server start over 20,000 items in ten groups,
// up to its first greeting, against reading the same Info files with cat.
// Also the bytes GIMME_SINCE (0,0) puts on the wire for one group of 2,000
// items, plain and compressed.
#include "bench_ratio.h"
#include "server_bench_rig.h"

#include "client_server.h"
#include "qn_diag.h"

namespace {

// The ratio's label at the end says 20,000 items, which is 10 * 2,000, so a change to either count
// must be carried into that text by hand.
const int Groups = 10;
const int Items_per_group = 2000;

// The benchmarks share this one data set: the Info files are written once, then the login manager
// is started, and the benchmarks that need a central server start it themselves.
struct LoadRig {
  qnbench::ServerBenchRig rig;
  bool ok = false;
  LoadRig()
  {
    for (int g = 0; g < Groups; g++) {
      std::string dir = rig.make_group("++ISSUES++.g" + std::to_string(g)) + "/Info/";
      for (int i = 0; i < Items_per_group; i++) {
        char name[32];
        // Names run from QN000001 to QN002000 and repeat in each group; the group's directory
        // keeps them apart.
        snprintf(name, sizeof name, "QN%06d", i + 1);
        qnbench::write_text(dir + name, "LATEST_VERSION\t1.1\nLAST_MODIFIED\t" + std::to_string(1700000000 + i) +
                                            "\t2023/11/14,22:13:20\nTIME_CHECKED_IN\t-1\t\nCHECKSUM\t0\n"
                                            "FILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\n"
                                            "CHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t0\n"
                                            "NUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n"
                                            "ATTRIBUTE\tTitle\t\tThe printer on floor " +
                                            std::to_string(i % 7) + " jams when a long report is sent\n");
      }
    }
    ok = rig.start_lm();
  }
};

LoadRig &load_rig()
{
  // Built on the first call, which each benchmark makes before its timed loop, so writing the
  // files is not measured.
  static LoadRig r;
  return r;
}

void BM_server_load(benchmark::State &state)
{
  LoadRig &r = load_rig();
  if (!r.ok) {
    state.SkipWithError("the login manager did not start");
    return;
  }
  for (auto _ : state) {
    if (!r.rig.start_server()) {
      state.SkipWithError("the server did not start");
      return;
    }
    int s = r.rig.wait_greeting();
    // Closing the connection and stopping the server stay off the clock, and the next iteration
    // starts a fresh server that must load again.
    state.PauseTiming();
    if (s < 0) {
      state.SkipWithError("no greeting");
      return;
    }
    close(s);
    r.rig.stop_server();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_server_load)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_cat_info_files(benchmark::State &state)
{
  LoadRig &r = load_rig();
  // The "+" hands many names to each cat, so the baseline is mostly reading, not process starts.
  std::string cmd = "find '" + r.rig.universe + "/DOMAIN_01' -path '*/Info/*' -type f -exec cat {} + > /dev/null";
  for (auto _ : state)
    if (system(cmd.c_str()) != 0)
      state.SkipWithError("cat failed");
}
BENCHMARK(BM_cat_info_files)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Wire bytes of one whole-group GIMME_SINCE, as counters.
void BM_since_bytes(benchmark::State &state)
{
  LoadRig &r = load_rig();
  if (!r.ok || !r.rig.start_server()) {
    state.SkipWithError("the server did not start");
    return;
  }
  int s = r.rig.wait_greeting();
  if (s < 0) {
    state.SkipWithError("no greeting");
    r.rig.stop_server();
    return;
  }
  double plain = 0, packed = 0;
  for (auto _ : state) {
    // The plain pass must come first: the second turns compression on over the same connection,
    // and nothing here turns it off.
    for (int compress = 0; compress < 2; compress++) {
      request_t req{};
      if (compress) {
        req.nature = COMPRESS_DATA_REQ;
        send_request(s, req);
      }
      req.nature = SUBSCRIBE;
      req.num = 0;
      info_type_t k;
      int32_t n = 0, bytes = 0, flag = 0, packed_len = 0;
      if (send_request(s, req) != 0 || qn_recv_num(s, &k, &n) != 0) {
        state.SkipWithError("SUBSCRIBE failed");
        break;
      }
      req = request_t{};
      req.nature = GIMME_SINCE;
      // The answer is read strictly in order: two numbers, a flag, a packed length only when the
      // flag is nonzero, then the block.
      if (send_request(s, req) != 0 || qn_recv_num(s, &k, &n) != 0 || qn_recv_num(s, &k, &bytes) != 0 ||
          qn_recv_num(s, &k, &flag) != 0) {
        state.SkipWithError("GIMME_SINCE failed");
        break;
      }
      int32_t len = bytes;
      if (flag != 0 && qn_recv_num(s, &k, &packed_len) == 0)
        len = packed_len;
      std::string buf(static_cast<size_t>(len > 0 ? len : 0), '\0');
      // A length of zero or less is refused before recv; MSG_WAITALL gathers a block that arrives
      // in pieces, so a short count means failure.
      if (len <= 0 || recv(s, buf.data(), buf.size(), MSG_WAITALL) != static_cast<ssize_t>(len)) {
        state.SkipWithError("the group's block did not come whole");
        break;
      }
      (compress ? packed : plain) = len;
    }
  }
  close(s);
  r.rig.stop_server();
  state.counters["plain_bytes"] = plain;
  state.counters["compressed_bytes"] = packed;
  // Without a plain size the ratio is reported as 0 instead of dividing by zero; 400,000 plain and
  // 100,000 packed bytes would give 0.25.
  state.counters["compressed_over_plain"] = plain > 0 ? packed / plain : 0;
}
BENCHMARK(BM_since_bytes)->Iterations(1)->UseRealTime();

// These names carry the registered iteration count and real-time suffix, so changing Iterations(3)
// above means changing them too.
QN_BENCH_RATIO("load of 20,000 items / cat of their Info files", "BM_server_load/iterations:3/real_time",
               "BM_cat_info_files/iterations:3/real_time");

} // namespace

QN_BENCH_MAIN();
