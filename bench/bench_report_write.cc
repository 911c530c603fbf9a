// Running a saved report by name over 50,000 issues of 12 attributes held in
// memory: the definition, format and filter fetched from a stand-in central
// server over loopback, the items filtered on Priority and State, sorted by
// Priority, then Title, then name, and written tab-separated with a label
// row. The baseline is the sqlite3 command-line program writing the same
// file from a prepared database of the same rows (one SELECT with the same
// WHERE and ORDER BY). Both files are checked equal byte for byte first.
#include "bench_ratio.h"
#include "report_bench.h"

#include <string>

using namespace qnbench::report;

namespace {

std::string definitions()
{
  return definitions_file("*.*.report_format.Tabbed:\t",
                          {"Report.Format:\tFile", "Report.Attr_names:\t1", "Report.Record_delim:\t\\n",
                           "Report.Field_delim:\t\\t", "Report.Item_delim:\t, ", "Report.Value_delim:\t",
                           "Report.Date_format:\t%m/%d/%Y"},
                          "*.++ISSUES++.report_filter.Bench:\t",
                          {"ReportOrder.-- Issue --:\t-1", "ReportOrder.Title:\t0", "ReportOrder.Priority:\t1",
                           "ReportOrder.State:\t2", "ReportOrder.Component:\t3", "ReportOrder.Assignee:\t4",
                           "Report.MatchTyping:\t0", "Report.CaseMatch:\t0", "Report.InvertOrder:\t0",
                           "Report.SortByModDate:\t0", "Title:\t2\t*", "Priority:\t1\tLow, High, ",
                           "State:\t0\tnew, open, ", "Component:\t0\t*", "Assignee:\t0\t*", "Platform:\t0\t*",
                           "Customer:\t0\t2:", "Due:\t0\t*", "Severity:\t0\t*", "Release:\t0\t*", "Area:\t0\t*",
                           "Notes:\t0\t*"},
                          "*.++ISSUES++.report_definition.Bench:\t",
                          {"Report.Report_title:\tBench", "Report.Format:\tTabbed", "Report.FormatLocale:\t1",
                           "Report.Filter:\tBench\t1", "Report.FilterLocale:\t1"});
}

const char Select[] = ".mode tabs\n.headers on\n"
                     "SELECT name AS \"Issue\", title AS \"Title\", priority AS \"Priority\", state AS "
                     "\"State\", component AS \"Component\", assignee AS \"Assignee\" FROM issues "
                     "WHERE priority IN ('Low', 'High') AND state IN ('new', 'open') "
                     "ORDER BY priority_index, title, name;\n";

ReportBench &fixture()
{
  static ReportBench f(definitions(), Select, "Bench");
  return f;
}

void BM_ReportByName(benchmark::State &state)
{
  run_side(state, fixture(), &ReportBench::report);
}
BENCHMARK(BM_ReportByName)->Unit(benchmark::kMillisecond);

void BM_Sqlite3Select(benchmark::State &state)
{
  run_side(state, fixture(), &ReportBench::sqlite);
}
BENCHMARK(BM_Sqlite3Select)->Unit(benchmark::kMillisecond);

} // namespace

QN_BENCH_RATIO("saved report by name over 50,000 issues / sqlite3 writing the same file", "BM_ReportByName",
               "BM_Sqlite3Select");

QN_BENCH_MAIN()
