// Debug calls sit on every path of the library: with debugging off one must
// cost about as much as a call that does nothing.
#include "bench_ratio.h"

#include "qn_diag.h"

__attribute__((noinline)) static void empty_call(int v)
{
  benchmark::DoNotOptimize(v);
}

static void BM_EmptyCall(benchmark::State &state)
{
  int i = 0;
  for (auto _ : state)
    empty_call(i++);
}
BENCHMARK(BM_EmptyCall);

static void BM_DprintfOff(benchmark::State &state)
{
  set_debug(0);
  int i = 0;
  for (auto _ : state) {
    dprintf("value %d of %s\n", i++, "nothing");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DprintfOff);

QN_BENCH_RATIO("dprintf off / empty call", "BM_DprintfOff", "BM_EmptyCall");

QN_BENCH_MAIN()
