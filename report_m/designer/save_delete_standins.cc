// Stands in for the Save dialogs until they are built: none is ever shown,
// so none needs popping down.
#include "report_designer.h"

#include "qn_diag.h"

void show_rpt_define_save(Widget)
{
  dprintf("show_rpt_define_save() - no dialog yet\n");
}
void show_rpt_filter_save(Widget)
{
  dprintf("show_rpt_filter_save() - no dialog yet\n");
}
void show_rpt_format_save(Widget)
{
  dprintf("show_rpt_format_save() - no dialog yet\n");
}
void popdown_rpt_save(int) {}
