#ifndef REPORT_PROGRAM_H
#define REPORT_PROGRAM_H

// What the program that the report designer runs in supplies at link time
// (the Issues program: its globals and its report refresh).

#include "qn_attr_types.h"
#include "qn_sum_types.h"

// The main window's items and the current group's attribute descriptors,
// whose addresses the report engine is bound to.
extern file_summary_t **Summary;
extern int Summary_num;
extern attr_desc_t **Attr;
extern int Attr_num;

// The report refresh of the item list: with First_time 1 it brings the
// engine's view of the items up to date and writes no report.
void my_do_rpt_filter(int First_time);

// The main window's menu of saved definitions of the current locale
// (Report_locale 1: "Run database reports", else "Run user reports"):
// AddReportItem adds an entry for the definition name, keeping the menu
// sorted, and makes its cascade sensitive; DeleteReportItem removes every
// entry of that name and makes the cascade insensitive when none is left.
void AddReportItem(const char *name);
void DeleteReportItem(const char *name);
// Byte-wise order of two strings, given by their addresses (for qsort).
int my_cmp(const void *a, const void *b);

#endif
