#ifndef REPORT_ITEMS_H
#define REPORT_ITEMS_H

// The Issues program's side of the report designer: the report refresh of
// the item list (my_do_rpt_filter, report_program.h).

#include "report_program.h"

#endif
