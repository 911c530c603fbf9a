#ifndef REPORT_SUMMARY_H
#define REPORT_SUMMARY_H

// The summary shape of a report: the count report (every distinct value of
// each output column with the number of passing items that have it) and the
// state-time report (the average time between consecutive states), and the
// count tables they leave for the chart page.

#include "report_counts.h"
#include "report_writer.h"


// One count table per output column (Rpt_output_size + 1 slots), each of
// its column's max_values entries; NULL when no summary report made them.
extern rpt_filter_summary_t **rpt_filter_summary;
// Count tables made, and rows written, by the last summary report.
extern int Num_sets;
extern int records;
// Items the last summary report counted: passing items that are not
// folders, and every folder that is not terminated.
extern int files;

// Writes the summary report of the loaded format: 1 with "Output %d %ss (out
// of %d)." in Rpt_error_msg, or -1 with the error there.
int rpt_write_summary(RptWriter &w);
// Frees the count tables of the last summary report.
void rpt_free_summary();
// The average time of a state step as the report writes it: years, months,
// weeks, days, hours and minutes parts (only those above 0), then the whole
// seconds that remain.
std::string rpt_duration_text(float seconds);
// Rewrites the report file as a chart page of kind "Pie" or "Bar" from the
// count tables of the last summary report (no rows when there are none): 1
// when written, 0 when there is nothing to chart, -1 on an error; the
// message in Rpt_error_msg.
int rpt_chart_step(const char *chart_kind, const char *report_file_name);

#endif
