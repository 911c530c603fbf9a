#ifndef REPORT_CHART_H
#define REPORT_CHART_H

// The chart page of "Pie Chart" and "Bar Chart" reports: one chart applet
// per output column over the count tables of a count report, each with a
// plain table of the same counts inside it for browsers that run no applets,
// and the chart directory the applets are loaded from.

#include "report_counts.h"

// Sample colours, used in turn by a value's index in its count table.
extern const char *const chart_colors[8];

// Sets the chart directory from the program's name (argv[0]) on the first
// call only: the program file's directory with "/.." behind it, or "Failure
// determining Chart dir." when it cannot be found. A bare name is looked up
// in PATH (when that is empty, in the blank-separated `path`).
void set_chart_dir(const char *program);
// Sets the chart directory to the value of QUARN_HOME.
void set_vk_chart_dir();
// The chart directory ("" until set).
const char *rpt_chart_dir();

// Rewrites report_file_name as the chart page ("Bar" bar charts, anything
// else pie charts) of the first num_sets count tables: 1 when written, 0
// when there is nothing to chart (no summary kind in the format, or no rows)
// and the file is left alone, -1 when it cannot be written; the message in
// Rpt_error_msg.
int generate_chart(int records, int num_sets, const char *report_file_name, rpt_filter_summary_t **tables,
                   const char *chart_type);

#endif
