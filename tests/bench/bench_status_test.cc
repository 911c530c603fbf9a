// A benchmark program fails when any of its runs reports an error, and names
// the benchmark, so that a benchmark whose server did not start cannot pass a
// smoke run. The failing benchmark exists only while QUARN_BENCH_FAIL is set.
#include <gtest/gtest.h>

#include <string>

#include "qn_test_support.h"

using namespace qntest;

namespace {

#ifdef QN_TEST_BENCH_DIR
const std::string Bench_dir = QN_TEST_BENCH_DIR;
#else
const std::string Bench_dir;
#endif

const char Failure_line[] = "bench: BM_deliberate_failure: failed on purpose (QUARN_BENCH_FAIL)\n";

} // namespace

TEST(BenchStatus, AnErrorAmongGoodRunsFailsTheProgram)
{
  if (Bench_dir.empty())
    GTEST_SKIP() << "benchmarks are not built";
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "with the failing benchmark" : "good runs alone");
    Env env;
    if (fail)
      env.set("QUARN_BENCH_FAIL", "1");
    RunResult r = run({Bench_dir + "/bench_diag", "--benchmark_filter=BM_EmptyCall|BM_deliberate_failure",
                       "--benchmark_min_time=0.01"},
                      env, 120000);
    EXPECT_EQ(r.status, fail ? 1 : 0) << r.err;
    EXPECT_NE(r.out.find("BM_EmptyCall"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("BM_deliberate_failure") != std::string::npos, fail) << r.out;
    EXPECT_EQ(r.err.find(Failure_line) != std::string::npos, fail) << r.err;
  }
}
