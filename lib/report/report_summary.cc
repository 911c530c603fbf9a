// The summary shape of a report and its chart page. Count and state-time
// reports are not written yet; a chart has only the rows of a summary
// report to show, so after any other report there is nothing to chart.
#include "report_summary.h"

#include <cstdio>

#include "report_engine.h"

int rpt_write_summary(RptWriter &w)
{
  (void)w;
  snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "Count and state-time reports are not available.");
  return -1;
}

void rpt_free_summary() {}

int rpt_chart_step(const char *chart_kind, const char *report_file_name)
{
  (void)chart_kind;
  (void)report_file_name;
  const rpt_format_t &f = rpt_format_settings;
  if (!(f.count > 0 || f.min || f.max || f.avg || f.sum))
    snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "Nothing to chart!");
  else
    snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "No data to chart!");
  return 0;
}
