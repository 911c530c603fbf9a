// Stands in for the Delete dialogs until they are built: none is ever
// shown, so none needs popping down.
#include "report_designer.h"

#include "qn_diag.h"

void show_mod_rpt_define(Widget, int)
{
  dprintf("show_mod_rpt_define() - no dialog yet\n");
}
void show_mod_rpt_filter(Widget, int)
{
  dprintf("show_mod_rpt_filter() - no dialog yet\n");
}
void show_mod_rpt_format(Widget, int)
{
  dprintf("show_mod_rpt_format() - no dialog yet\n");
}
void popdown_rpt_mod(int) {}
