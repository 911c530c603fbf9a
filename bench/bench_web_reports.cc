// A saved report definition over 5,000 issues run from the Reports page
// behind lighttpd, timed to the end of the response, should cost at most 1.3
// times `quarn -c report` of the same definition onto its standard output.
#include "bench_ratio.h"
#include "bench_spawn.h"
#include "server_bench_rig.h"
#include "web_bench_rig.h"

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace qnbench;

constexpr int Issues = 5000;

// The string is three linked parts: the definition "Every issue" names the format Tabbed and the
// filter All, so renaming either one means changing both places. The delimiters are written with a
// doubled backslash, so the stored text holds the two characters \n or \t, while the single \n
// closes each record.
const char Definitions[] = "*.*.REPORT_FORMAT_LABEL:\tTabbed\n"
                           "*.*.report_format.Tabbed:\tReport.Format:\tFile\n"
                           "*.*.report_format.Tabbed:\tReport.Attr_names:\t1\n"
                           "*.*.report_format.Tabbed:\tReport.Record_delim:\t\\n\n"
                           "*.*.report_format.Tabbed:\tReport.Field_delim:\t\\t\n"
                           "*.++ISSUES++.REPORT_FILTER_LABEL:\tAll\n"
                           "*.++ISSUES++.report_filter.All:\tReportOrder.-- Issue --:\t-1\n"
                           "*.++ISSUES++.report_filter.All:\tReportOrder.Title:\t0\n"
                           "*.++ISSUES++.report_filter.All:\tReportOrder.Severity:\t1\n"
                           "*.++ISSUES++.report_filter.All:\tTitle:\t0\t*\n"
                           "*.++ISSUES++.report_filter.All:\tSeverity:\t0\tLow, Medium, High, \n"
                           "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tEvery issue\n"
                           "*.++ISSUES++.report_definition.Every issue:\tReport.Report_title:\tEvery issue\n"
                           "*.++ISSUES++.report_definition.Every issue:\tReport.Format:\tTabbed\t1\n"
                           "*.++ISSUES++.report_definition.Every issue:\tReport.FormatLocale:\t1\n"
                           "*.++ISSUES++.report_definition.Every issue:\tReport.Filter:\tAll\t1\n"
                           "*.++ISSUES++.report_definition.Every issue:\tReport.FilterLocale:\t1\n";

class Web {
 public:
  bool start()
  {
    const std::string g = make_web_issues_group(web.rig);
    for (int k = 1; k <= Issues; k++)
      write_text(g + "/Info/" + web_issue_name(k), web_issue_info(k, "The tray jams on page " + std::to_string(k)));
    // Both sides ask for the report by its name alone, so the definition has to be in place before
    // the first run() or quarn().
    write_text(web.rig.universe + "/Report_definitions/Database", Definitions);
    // The page offers the group's report scripts too: it needs the table.
    write_text(g + "/Tables/Reports", "# no scripts\n");
    // Guests may log in where there is no password file.
    setenv("QUARN_ALLOW_GUEST", "1", 1);
    if (!web.start())
      return false;
    cookie = web.guest_session("bench_web_reports");
    if (cookie.empty())
      return false;
    const std::string answer = run();
    const std::string page = body_of(answer);
    // The issue name, a tab and the title follow from the definition's field order and delimiter:
    // for issue 5000 the row must hold its name, a tab and "The tray jams on page 5000". A page
    // cut short or in another format fails here.
    const std::string last = web_issue_name(Issues) + "\tThe tray jams on page " + std::to_string(Issues);
    if (page.find(last) == std::string::npos || page.find("<PRE>") == std::string::npos) {
      fprintf(stderr, "bench_web_reports: the page does not show the report:\n%s\n", answer.substr(0, 3000).c_str());
      return false;
    }
    // The timed loop compares sizes only, so this figure is taken after the content has been
    // checked.
    expected_size = page.size();
    // One untimed run of the baseline, so that a failing command stops the benchmark before either
    // side is measured.
    if (quarn() != 0) {
      fprintf(stderr, "bench_web_reports: quarn -c report failed\n");
      return false;
    }
    return true;
  }
  std::string run() const
  {
    // The form encoding turns "Every+issue" into "Every issue", the label quarn() passes after -f;
    // the two must change together or the sides run different reports.
    return http_post(web.port, "/cgi-bin/IssueVantik", "Zcmd=report&database_report=Every+issue", cookie);
  }
  int quarn() const
  {
    const pid_t pid = spawn_quiet({programs_dir() + "/quarn", "-c", "report", "-f", "Every issue", "-g", "++ISSUES++",
                                   "-l", "d", "-z"},
                                  web.rig.root);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code; 128 stands in for it, so it counts as a failure
    // too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }
  WebBenchRig web;
  std::string cookie;
  size_t expected_size = 0;
};

using Served = ServedWeb<Web>;

void BM_ReportThroughLighttpd(benchmark::State &state)
{
  // Called ahead of the loop, so any setup it does stays out of the timing.
  Web *w = Served::ready(state);
  if (w == nullptr)
    return;
  for (auto _ : state)
    if (body_of(w->run()).size() != w->expected_size) {
      state.SkipWithError("the web interface gave another answer");
      // SkipWithError does not leave a range-based loop by itself.
      break;
    }
}
// Real time is needed because the work is done in other processes, whose processor time is not
// this one's. The fixed count becomes part of the benchmark's name.
BENCHMARK(BM_ReportThroughLighttpd)->Iterations(10)->UseRealTime();

void BM_QuarnReport(benchmark::State &state)
{
  Web *w = Served::ready(state);
  if (w == nullptr)
    return;
  for (auto _ : state)
    if (int r = w->quarn()) {
      state.SkipWithError(("quarn -c report failed: " + std::to_string(r)).c_str());
      break;
    }
}
BENCHMARK(BM_QuarnReport)->Iterations(10)->UseRealTime();

// The baseline here is quarn itself, so there is no client mode to run; the function only fills
// the argument Served::main takes, and reports failure.
int no_client()
{
  return 1;
}

} // namespace

// Both names must match the registered ones with their suffixes: changing Iterations(10) above
// means changing "iterations:10" here.
QN_BENCH_RATIO("Database report over 5,000 issues from the Reports page through lighttpd / quarn -c report",
               "BM_ReportThroughLighttpd/iterations:10/real_time", "BM_QuarnReport/iterations:10/real_time");

int main(int argc, char **argv)
{
  return Served::main(argc, argv, "--no-client", no_client);
}
