// Check-in and check-out by the command-line client on a 2,000-line file.
// Check-in: 100 revisions, 20 lines changed in each, each put in by quarn
// -c ci (the quarn -c co and the edit before it are not timed), against
// CSSC's own get -e and delta of the same revisions on a second s-file in
// the same run. Check-out: quarn -c co of an item at revision 300 against
// one at revision 10 (the un_co after each is not timed); CSSC's own get -p
// of the same two s-files is measured beside them.
#include "bench_ratio.h"
#include "quarn_cli_rig.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/wait.h>

namespace {

using qnbench::build_sfile;
using qnbench::cssc;
using qnbench::quiet;

const int Lines = 2000;
const int Changed = 20;
const int Revisions = 100;

// Revision r of the text: its own 20 lines changed.
std::string revision(int r)
{
  return qnbench::source_revision(r, Lines, Lines / Changed);
}

// The texts of the prepared s-files: the first revision holds revision 0.
std::string first_text(int r)
{
  return revision(r == 1 ? 0 : r);
}

struct Rig : qnbench::QuarnCliRig {
  bool ok = false;
  Rig()
  {
    const std::string archive = group + "/Archive";
    if (!build_sfile(archive, "ci.c", 1, first_text) || !build_sfile(archive, "r10.c", 10, first_text) ||
        !build_sfile(archive, "r300.c", 300, first_text))
      return;
    qnbench::write_text(group + "/Info/ci.c", qnbench::item_info(1, 1));
    qnbench::write_text(group + "/Info/r10.c", qnbench::item_info(10, 2));
    qnbench::write_text(group + "/Info/r300.c", qnbench::item_info(300, 3));
    ok = start();
  }
};

Rig &bench_rig()
{
  static Rig r;
  return r;
}

void BM_quarn_checkins(benchmark::State &state)
{
  Rig &r = bench_rig();
  if (!r.ok) {
    state.SkipWithError("the server, its daemon or CSSC did not serve");
    return;
  }
  for (auto _ : state) {
    for (int i = 1; i <= Revisions; i++) {
      state.PauseTiming();
      if (r.quarn({"-c", "co", "-f", "ci.c", "-g", "alpha", "-t", "bench", "-o"}) != 0) {
        state.SkipWithError("quarn -c co failed");
        return;
      }
      qnbench::write_text(r.work + "/ci.c", revision(i));
      state.ResumeTiming();
      if (r.quarn({"-c", "ci", "-f", "ci.c", "-g", "alpha", "-t", "bench"}) != 0) {
        state.SkipWithError("quarn -c ci failed");
        return;
      }
    }
  }
}
BENCHMARK(BM_quarn_checkins)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_raw_cssc_checkins(benchmark::State &state)
{
  Rig &r = bench_rig();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string name = "f" + std::to_string(round++) + ".c";
    const std::string sfile = "SCCS/s." + name;
    std::filesystem::create_directories(r.raw + "/SCCS");
    qnbench::write_text(r.raw + "/" + name, revision(0));
    if (cssc(r.raw, "admin", {"-i" + name, sfile}) != 0) {
      state.SkipWithError("admin failed");
      return;
    }
    std::filesystem::remove(r.raw + "/" + name);
    state.ResumeTiming();
    for (int i = 1; i <= Revisions; i++) {
      if (cssc(r.raw, "get", {"-e", sfile}) != 0) {
        state.SkipWithError("get -e failed");
        return;
      }
      state.PauseTiming();
      qnbench::write_text(r.raw + "/" + name, revision(i));
      state.ResumeTiming();
      if (cssc(r.raw, "delta", {"-ybench", sfile}) != 0) {
        state.SkipWithError("delta failed");
        return;
      }
    }
  }
}
BENCHMARK(BM_raw_cssc_checkins)->Iterations(1)->Unit(benchmark::kMillisecond);

// One check-out of the item per iteration; its undoing is not timed.
void check_out_at(benchmark::State &state, const char *name)
{
  Rig &r = bench_rig();
  if (!r.ok) {
    state.SkipWithError("the server, its daemon or CSSC did not serve");
    return;
  }
  for (auto _ : state) {
    if (r.quarn({"-c", "co", "-f", name, "-g", "alpha", "-t", "bench", "-o"}) != 0) {
      state.SkipWithError("quarn -c co failed");
      return;
    }
    state.PauseTiming();
    if (r.quarn({"-c", "un_co", "-f", name, "-g", "alpha"}) != 0) {
      state.SkipWithError("quarn -c un_co failed");
      return;
    }
    state.ResumeTiming();
  }
}

void BM_quarn_co_rev300(benchmark::State &state)
{
  check_out_at(state, "r300.c");
}
BENCHMARK(BM_quarn_co_rev300)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_quarn_co_rev10(benchmark::State &state)
{
  check_out_at(state, "r10.c");
}
BENCHMARK(BM_quarn_co_rev10)->Iterations(5)->Unit(benchmark::kMillisecond);

void raw_get(benchmark::State &state, const char *name)
{
  Rig &r = bench_rig();
  const std::string sfile = r.group + "/Archive/SCCS/s." + name;
  for (auto _ : state)
    if (cssc(r.raw, "get", {"-p", sfile}) != 0) {
      state.SkipWithError("get -p failed");
      return;
    }
}

void BM_raw_get_rev300(benchmark::State &state)
{
  raw_get(state, "r300.c");
}
BENCHMARK(BM_raw_get_rev300)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_raw_get_rev10(benchmark::State &state)
{
  raw_get(state, "r10.c");
}
BENCHMARK(BM_raw_get_rev10)->Iterations(5)->Unit(benchmark::kMillisecond);

QN_BENCH_RATIO("100 quarn -c ci of 2,000 lines / raw CSSC get -e and delta (aim <= 1.5)",
               "BM_quarn_checkins/iterations:1", "BM_raw_cssc_checkins/iterations:1");
QN_BENCH_RATIO("quarn -c co at revision 300 / at revision 10 (aim <= 1.5)", "BM_quarn_co_rev300/iterations:5",
               "BM_quarn_co_rev10/iterations:5");
QN_BENCH_RATIO("raw CSSC get -p at revision 300 / at revision 10 (for comparison)", "BM_raw_get_rev300/iterations:5",
               "BM_raw_get_rev10/iterations:5");

} // namespace

QN_BENCH_MAIN();
