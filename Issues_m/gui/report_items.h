#ifndef REPORT_ITEMS_H
#define REPORT_ITEMS_H

// The Issues program's side of the report designer: the main window's
// menus of saved definitions kept in step (AddReportItem, DeleteReportItem,
// my_cmp) and the report refresh of the item list (my_do_rpt_filter), all
// declared in report_program.h, where the designer finds them.

#include "report_program.h"

#endif
