#ifndef REPORT_SUMMARY_H
#define REPORT_SUMMARY_H

// The summary shape of a report (count and state-time reports) and the
// chart page made from it, as the report driver calls them.

#include "report_writer.h"

// Writes the summary report of the loaded format: 1, or -1 with the message
// in Rpt_error_msg.
int rpt_write_summary(RptWriter &w);
// Frees the tables of the last summary report.
void rpt_free_summary();
// Rewrites the report file as a chart page of kind "Pie" or "Bar" from the
// last summary report: 1 when written, 0 when there is nothing to chart,
// -1 on an error; the message in Rpt_error_msg.
int rpt_chart_step(const char *chart_kind, const char *report_file_name);

#endif
