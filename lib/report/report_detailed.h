#ifndef REPORT_DETAILED_H
#define REPORT_DETAILED_H

// The detailed shape of a report: title and header, the label row, one row
// per passing item, the Min, Max, Avg and Sum rows, the Total row and the
// footer, over the items the engine took (Rpt_Sum) with the loaded format,
// filter and output columns.

#include <ctime>
#include <string>

#include "qn_attr_types.h"
#include "report_writer.h"

// Resolves each output column of an attribute by its label (a label no
// attribute has keeps the stored index).
void rpt_resolve_columns();
// The label row's heading of an output column: the label, or for a special
// column the label without its three-character frame ("-- Issue --" gives
// "Issue").
std::string rpt_column_heading(int column);

// The text of choice `index` of a list descriptor ("" when out of range).
const char *rpt_choice_text(const attr_desc_t *d, long long index);
// The leading decimal number of a text (a formatted date); 0 for none.
long long rpt_leading_number(const char *text);
// A time in the loaded format's date format.
std::string rpt_date_text(time_t t);

// Writes the detailed report; 1, with "Output %d %ss (out of %d)." in
// Rpt_error_msg.
int rpt_write_detailed(RptWriter &w);

#endif
