// A count report run by name over 50,000 issues held in memory: the items
// filtered on Priority and State and counted by Title (5,000 distinct
// texts), each text once in order of first appearance, with a label row.
// The baseline is the sqlite3 command-line program writing the same file
// from a prepared database of the same rows (one SELECT with the same WHERE,
// grouped by title in the order of each title's first row). Both files are
// checked equal byte for byte first.
#include "bench_ratio.h"
#include "report_bench.h"

#include <string>

using namespace qnbench::report;

namespace {

ReportBench &fixture()
{
  static ReportBench f(title_counts_definitions(), Title_counts_select, "Title counts");
  return f;
}

void BM_CountReportByName(benchmark::State &state)
{
  run_side(state, fixture(), &ReportBench::report);
}
BENCHMARK(BM_CountReportByName)->Unit(benchmark::kMillisecond);

void BM_Sqlite3GroupBy(benchmark::State &state)
{
  run_side(state, fixture(), &ReportBench::sqlite);
}
BENCHMARK(BM_Sqlite3GroupBy)->Unit(benchmark::kMillisecond);

} // namespace

QN_BENCH_RATIO("count report by a text of 5,000 values over 50,000 issues / sqlite3 GROUP BY writing the same file",
               "BM_CountReportByName", "BM_Sqlite3GroupBy");

QN_BENCH_MAIN()
