// The Report Definition window's Preview of a saved definition over 50,000
// issues: the definition picked from Open > Database, then the Preview
// button's callback run as a click runs it, up to the report file written;
// against generate_report_from_cmd_line of the same definition over the same
// items, in the same run, on a display of the benchmark's own. Both report
// files are checked equal byte for byte first, and after every Preview.
#include "bench_ratio.h"
#include "report_window_bench.h"

#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/ToggleB.h>

#include <filesystem>
#include <string>

#include "gui_client.h"
#include "report_current.h"
#include "report_define_window.h"
#include "report_designer.h"
#include "report_entries.h"
#include "report_run.h"
#include "win_toolbox.h"

using namespace qnbench::report;

namespace {

// The program's report refresh, as the Issues program hands it over. The
// report is written and not shown: the time measured ends with the file.
void refresh_items(int First_time)
{
  do_rpt_filter(First_time, 0);
}

std::string definitions()
{
  const std::string f = "*.*.report_format.Tabbed:\t", p = "*.++ISSUES++.report_filter.Bench:\t",
                    d = "*.++ISSUES++.report_definition.Bench:\t";
  std::string out = "# Report definitions\n";
  out += "*.*.REPORT_FORMAT_LABEL:\tTabbed\n*.++ISSUES++.REPORT_FILTER_LABEL:\tBench\n"
         "*.++ISSUES++.REPORT_DEFINITION_LABEL:\tBench\n";
  for (const char *line : {"Report.Format:\tFile", "Report.Attr_names:\t1", "Report.Record_delim:\t\\n",
                           "Report.Field_delim:\t\\t", "Report.Item_delim:\t, ", "Report.Value_delim:\t",
                           "Report.Date_format:\t%m/%d/%Y"})
    out += f + line + "\n";
  for (const char *line :
       {"ReportOrder.-- Issue --:\t-1", "ReportOrder.Title:\t0", "ReportOrder.Priority:\t1", "ReportOrder.State:\t2",
        "ReportOrder.Component:\t3", "ReportOrder.Assignee:\t4", "Report.MatchTyping:\t0", "Report.CaseMatch:\t0",
        "Report.InvertOrder:\t0", "Report.SortByModDate:\t0", "Title:\t2\t*", "Priority:\t1\tLow, High, ",
        "State:\t0\tnew, open, ", "Component:\t0\t*", "Assignee:\t0\t*", "Platform:\t0\t*", "Customer:\t0\t2:",
        "Due:\t0\t*", "Severity:\t0\t*", "Release:\t0\t*", "Area:\t0\t*", "Notes:\t0\t*"})
    out += p + line + "\n";
  for (const char *line : {"Report.Report_title:\tBench", "Report.Format:\tTabbed\t1", "Report.FormatLocale:\t1",
                           "Report.Filter:\tBench\t1", "Report.FilterLocale:\t1"})
    out += d + line + "\n";
  return out;
}

const char Select[] = ".mode tabs\n.headers on\n"
                      "SELECT name AS \"Issue\", title AS \"Title\", priority AS \"Priority\", state AS "
                      "\"State\", component AS \"Component\", assignee AS \"Assignee\" FROM issues "
                      "WHERE priority IN ('Low', 'High') AND state IN ('new', 'open') "
                      "ORDER BY priority_index, title, name;\n";

struct Window : DesignerBench {
  std::string expected;

  Window() : DesignerBench(definitions(), Select, "Bench", refresh_items)
  {
    if (!error.empty())
      return;
    expected = read_text(f.ours);
    Report_locale = -1;
    // Reports > Create/Modify..., then Open > Database > "Bench".
    ReportDefineDisplay(main, nullptr, nullptr);
    if (Rpt_define == nullptr) {
      error = "no Definition window";
      return;
    }
    Widget pick = entry(Rpt_define->rpt_database_define_menu, "Bench");
    if (pick == nullptr) {
      error = "no \"Bench\" under Open > Database";
      return;
    }
    XmToggleButtonSetState(pick, True, True);
    qnbench::settle_toolkit(d, ctx);
    if (!XtIsSensitive(Rpt_define->b_preview)) {
      error = "Preview is not sensitive after the definition was opened";
      return;
    }
    std::string first;
    if (!preview(&first))
      return;
    if (first != expected)
      error = "the two reports differ (" + std::to_string(first.size()) + " and " + std::to_string(expected.size()) +
              " bytes)";
  }

  static Widget entry(Widget menu, const char *label)
  {
    WidgetList kids = nullptr;
    const int n = QnGetKids(menu, &kids);
    for (int i = 0; i < n; i++) {
      char *s = QnGetLabelString(kids[i]);
      const bool same = s != nullptr && std::string(s) == label;
      free(s);
      if (same && XmIsToggleButton(kids[i]))
        return kids[i];
    }
    return nullptr;
  }

  // The Preview button's callback; the report file it wrote (the only one
  // in the temporary directory) read into *text and removed.
  bool preview(std::string *text)
  {
    XtCallCallbacks(Rpt_define->b_preview, XmNactivateCallback, nullptr);
    return take_report(text);
  }

  bool take_report(std::string *text)
  {
    int found = 0;
    for (const auto &e : std::filesystem::directory_iterator(f.root + "/tmp")) {
      if (e.path().filename().string().rfind("QNRPT", 0) != 0)
        continue;
      found++;
      *text = read_text(e.path().string());
    }
    delete_temp_report_files();
    if (found != 1) {
      error = "Preview left " + std::to_string(found) + " report files";
      return false;
    }
    return true;
  }
};

Window &window()
{
  static Window w;
  return w;
}

bool once(Window &w, bool own, double *seconds)
{
  std::string text;
  if (own) {
    const double t0 = qnbench::cpu_seconds();
    XtCallCallbacks(Rpt_define->b_preview, XmNactivateCallback, nullptr);
    *seconds = qnbench::cpu_seconds() - t0;
    return w.take_report(&text) && text == w.expected;
  }
  const double t0 = qnbench::cpu_seconds();
  const bool ok = w.f.report();
  *seconds = qnbench::cpu_seconds() - t0;
  return ok && read_text(w.f.ours) == w.expected;
}

void run(benchmark::State &state, bool own)
{
  run_in_turns(state, window(), own, 8, once, "a report differed");
}

void BM_DefinitionWindowPreview(benchmark::State &state)
{
  run(state, true);
}
BENCHMARK(BM_DefinitionWindowPreview)->Apply(qnbench::median_of_five_runs);

void BM_ReportFromCommandLine(benchmark::State &state)
{
  run(state, false);
}
BENCHMARK(BM_ReportFromCommandLine)->Apply(qnbench::median_of_five_runs);

} // namespace

QN_BENCH_RATIO("Definition window's Preview of a saved definition over 50,000 issues / the same definition run "
               "by name",
               "BM_DefinitionWindowPreview/iterations:1/repeats:5/manual_time_median",
               "BM_ReportFromCommandLine/iterations:1/repeats:5/manual_time_median");

QN_BENCH_MAIN()
