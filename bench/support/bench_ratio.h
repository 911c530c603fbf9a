#ifndef QN_BENCH_RATIO_H
#define QN_BENCH_RATIO_H

// Each benchmark program measures what it judges and its baseline in one run
// and prints the ratio of the two. QN_BENCH_RATIO(name, measured, baseline)
// declares a pair by benchmark names; QN_BENCH_MAIN() replaces BENCHMARK_MAIN,
// or a program's own main calls qnbench::run_benchmarks.
//
// A run that reports an error (SkipWithError: a server that did not start, a
// failed exchange) fails the program: it names the benchmark on standard
// error and exits 1, so that scripts/bench fails too. With QUARN_BENCH_FAIL
// set, one more benchmark, BM_deliberate_failure, is registered and always
// reports an error: the check that a failure is not lost
// (QUARN_BENCH_FAIL=1 scripts/bench --smoke must exit non-zero).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace qnbench {

struct RatioPair {
  std::string name, measured, baseline;
  bool higher_is_better; // throughput figures: measured/baseline of rates
};

inline std::vector<RatioPair> &pairs()
{
  static std::vector<RatioPair> p;
  return p;
}

struct RegisterPair {
  RegisterPair(const char *name, const char *measured, const char *baseline, bool rate)
  {
    pairs().push_back({name, measured, baseline, rate});
  }
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override
  {
    for (const auto &r : runs) {
      if (r.error_occurred)
        failed_.push_back(r.benchmark_name() + ": " + r.error_message);
      else if (r.iterations > 0)
        times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // "<benchmark>: <error>" of every run that reported an error.
  const std::vector<std::string> &failed() const { return failed_; }
  void Finalize() override
  {
    ConsoleReporter::Finalize();
    for (const auto &p : pairs()) {
      auto m = times_.find(p.measured), b = times_.find(p.baseline);
      if (m == times_.end() || b == times_.end() || b->second <= 0 || m->second <= 0) {
        printf("RATIO %s: not measured\n", p.name.c_str());
        continue;
      }
      // Time ratios: measured time over baseline time (lower is better).
      // Rate ratios: baseline time over measured time (higher is better).
      double ratio = p.higher_is_better ? b->second / m->second : m->second / b->second;
      printf("RATIO %s: %.3f (%s vs %s)\n", p.name.c_str(), ratio, p.measured.c_str(), p.baseline.c_str());
    }
    fflush(stdout);
  }
 private:
  std::map<std::string, double> times_;
  std::vector<std::string> failed_;
};

// Runs the benchmarks selected on the command line with the ratio reporter.
// 0, or 1 when the arguments are wrong or any run reported an error.
inline int run_benchmarks(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  if (getenv("QUARN_BENCH_FAIL") != nullptr)
    benchmark::RegisterBenchmark("BM_deliberate_failure", [](benchmark::State &state) {
      state.SkipWithError("failed on purpose (QUARN_BENCH_FAIL)");
    });
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const std::string &f : reporter.failed())
    fprintf(stderr, "bench: %s\n", f.c_str());
  return reporter.failed().empty() ? 0 : 1;
}

} // namespace qnbench

#define QN_BENCH_CAT2(a, b) a##b
#define QN_BENCH_CAT(a, b) QN_BENCH_CAT2(a, b)
// Time ratio: measured time / baseline time.
#define QN_BENCH_RATIO(name, measured, baseline) \
  static qnbench::RegisterPair QN_BENCH_CAT(qn_ratio_, __LINE__)(name, measured, baseline, false)
// Rate ratio: measured throughput / baseline throughput.
#define QN_BENCH_RATE_RATIO(name, measured, baseline) \
  static qnbench::RegisterPair QN_BENCH_CAT(qn_ratio_, __LINE__)(name, measured, baseline, true)

#define QN_BENCH_MAIN()                          \
  int main(int argc, char **argv)                \
  {                                              \
    return qnbench::run_benchmarks(argc, argv);  \
  }

#endif
