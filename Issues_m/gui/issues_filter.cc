// The Issues side of the main-list filter.
#include "issues_filter.h"

#include <Xm/Xm.h>

#include "app_resources.h"
#include "busy_cursor.h"
#include "issue_list_line.h"
#include "issues_globals.h"
#include "issue_form.h"
#include "later_standins.h"
#include "list_filter.h"
#include "main_window.h"
#include "report_filter.h"
#include "row_glyphs.h"
#include "win_toolbox.h"

namespace {

// A main-list row: the issue's line with the window's two column switches.
void main_list_line(file_summary_t *issue, char *line)
{
  format_line(issue, Attr != nullptr && Attr_num > 0 ? Attr[0] : nullptr, line, QN_FILTER_LINE_SIZE,
              display_date_modified(), display_days_modified());
}

} // namespace

void populate_filter_form(int first_time)
{
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr)
    return;
  // The Filter & Sort window's panel and fields join the binding once that
  // window exists; until then every issue passes.
  prime_filter(rec->c1, rec->l_issues, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, state_matcher,
               main_list_line, &Summary, &Summary_num, &Attr, &Attr_num);
  if (first_time)
    set_sort_func(issue_sorter);
  // The list's pictures are the group's: its Bitmaps table.
  init_glyphs(XtDisplay(rec->l_issues), rec->l_issues, Attr, Attr_num);
  disable_dnd();
  if (allow_dnd() && App_resource.enable_dnd)
    enable_dnd();
}

void my_do_filter()
{
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr)
    return;
  QnSetLeftFooter(rec->c1, "Updating main list...");
  do_filter();
  set_drag_target();
  note_changed_issue_windows();
}

void IssuesFilterApply(Widget, XtPointer, XtPointer)
{
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr || is_busy(rec->w1))
    return;
  filter_busy(1);
  my_do_filter();
  if (XtIsRealized(rec->w1))
    XRaiseWindow(XtDisplay(rec->w1), XtWindow(rec->w1));
  filter_busy(0);
}

int state_matcher(file_summary_t *issue, int states)
{
  return rpt_filter_state_matcher(issue, states);
}
