// The Issues program's report glue: the report refresh of the item list.
#include "report_items.h"

#include "issues_filter.h"
#include "report_designer.h"
#include "report_program.h"

void my_do_rpt_filter(int First_time)
{
  do_rpt_filter(First_time, 1);
  list_refreshed();
}
