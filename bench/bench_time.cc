// Stored time stamps are read back by the library's own parser; it must keep
// up with the C library's strptime on the standard time text.
#include "bench_ratio.h"

#include <ctime>

#include "qn_time.h"

namespace {

const char Text[] = "2024/03/15,13:45:30";
const char Fmt[] = "%Y/%m/%d,%H:%M:%S";
constexpr int Parses = 1000000;

void BM_QnStrptime(benchmark::State &state)
{
  for (auto _ : state) {
    for (int i = 0; i < Parses; i++) {
      struct tm tmv = {};
      const char *end = qn_strptime(Text, Fmt, &tmv);
      benchmark::DoNotOptimize(end);
      benchmark::DoNotOptimize(tmv);
    }
  }
}
BENCHMARK(BM_QnStrptime)->Unit(benchmark::kMillisecond);

void BM_LibcStrptime(benchmark::State &state)
{
  for (auto _ : state) {
    for (int i = 0; i < Parses; i++) {
      struct tm tmv = {};
      const char *end = strptime(Text, Fmt, &tmv);
      benchmark::DoNotOptimize(end);
      benchmark::DoNotOptimize(tmv);
    }
  }
}
BENCHMARK(BM_LibcStrptime)->Unit(benchmark::kMillisecond);

} // namespace

QN_BENCH_RATIO("qn_strptime / C library strptime, 1e6 parses", "BM_QnStrptime", "BM_LibcStrptime");

QN_BENCH_MAIN()
