#ifndef REPORT_DETAILED_H
#define REPORT_DETAILED_H

// The detailed shape of a report: title and header, the label row, one row
// per passing item, the Min, Max, Avg and Sum rows, the Total row and the
// footer, over the items the engine took (Rpt_Sum) with the loaded format,
// filter and output columns.

#include "report_writer.h"

// Resolves each output column of an attribute by its label (a label no
// attribute has keeps the stored index).
void rpt_resolve_columns();
// The label row's heading of an output column: the label, or for a special
// column the label without its three-character frame ("-- Issue --" gives
// "Issue").
std::string rpt_column_heading(int column);

// Writes the detailed report; 1, with "Output %d %ss (out of %d)." in
// Rpt_error_msg.
int rpt_write_detailed(RptWriter &w);

#endif
