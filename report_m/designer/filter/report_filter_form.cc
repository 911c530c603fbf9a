// What the Report Filter window's units read of its widgets alike.
#include "report_filter_form.h"

#include "report_current.h"
#include "win_toolbox.h"

panel_item_t *rpt_filter_panel_items()
{
  if (Rpt_filter == nullptr || Rpt_filter->f2 == nullptr)
    return nullptr;
  return static_cast<panel_item_t *>(QnGetUserData(Rpt_filter->f2));
}

bool rpt_filter_column_type(int type)
{
  return type != LABEL && type != TEXT_PANE;
}
