#ifndef REPORT_ITEMS_H
#define REPORT_ITEMS_H

// The Issues program's side of the report designer: the main window's
// menus of saved definitions kept in step as definitions are saved and
// deleted, and the report refresh of the item list. install_issues_hooks
// (issues_startup.h) hands them to the designer (report_host.h).

// With First_time 1 the engine's view of the items is brought up to date
// and no report is written.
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
