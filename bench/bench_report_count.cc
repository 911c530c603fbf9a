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

std::string definitions()
{
  const std::string f = "*.*.report_format.Counted:\t", p = "*.++ISSUES++.report_filter.Titles:\t",
                    d = "*.++ISSUES++.report_definition.Title counts:\t";
  std::string out = "# Report definitions\n";
  for (const char *line : {"Report.Format:\tFile", "Report.Attr_names:\t1", "Report.Summary.Count:\t1",
                           "Report.Record_delim:\t\\n", "Report.Field_delim:\t\\t", "Report.Item_delim:\t, ",
                           "Report.Value_delim:\t", "Report.Date_format:\t%m/%d/%Y"})
    out += f + line + "\n";
  for (const char *line :
       {"ReportOrder.Title:\t0", "Report.MatchTyping:\t0", "Report.CaseMatch:\t0", "Report.InvertOrder:\t0",
        "Report.SortByModDate:\t0", "Title:\t0\t*", "Priority:\t0\tLow, High, ", "State:\t0\tnew, open, ",
        "Component:\t0\t*", "Assignee:\t0\t*", "Platform:\t0\t*", "Customer:\t0\t2:", "Due:\t0\t*", "Severity:\t0\t*",
        "Release:\t0\t*", "Area:\t0\t*", "Notes:\t0\t*"})
    out += p + line + "\n";
  for (const char *line : {"Report.Report_title:\tTitle counts", "Report.Format:\tCounted", "Report.FormatLocale:\t1",
                           "Report.Filter:\tTitles\t1", "Report.FilterLocale:\t1"})
    out += d + line + "\n";
  return out;
}

const char Select[] = ".mode tabs\n.headers on\n"
                      "SELECT title AS \"Title\", COUNT(*) AS \"Count(Title)\" FROM issues "
                      "WHERE priority IN ('Low', 'High') AND state IN ('new', 'open') "
                      "GROUP BY title ORDER BY MIN(rowid);\n";

ReportBench &fixture()
{
  static ReportBench f(definitions(), Select, "Title counts");
  return f;
}

void BM_CountReportByName(benchmark::State &state)
{
  ReportBench &f = fixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  for (auto _ : state)
    if (!f.report()) {
      state.SkipWithError(f.error.c_str());
      break;
    }
}
BENCHMARK(BM_CountReportByName)->Unit(benchmark::kMillisecond);

void BM_Sqlite3GroupBy(benchmark::State &state)
{
  ReportBench &f = fixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  for (auto _ : state)
    if (!f.sqlite()) {
      state.SkipWithError(f.error.c_str());
      break;
    }
}
BENCHMARK(BM_Sqlite3GroupBy)->Unit(benchmark::kMillisecond);

} // namespace

QN_BENCH_RATIO("count report by a text of 5,000 values over 50,000 issues / sqlite3 GROUP BY writing the same file",
               "BM_CountReportByName", "BM_Sqlite3GroupBy");

QN_BENCH_MAIN()
