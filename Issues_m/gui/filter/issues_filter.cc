// The Issues side of the main-list filter.
#include "issues_filter.h"

#include <Xm/Xm.h>

#include <cstdlib>
#include <string>

#include "app_resources.h"
#include "busy_cursor.h"
#include "form_builder.h"
#include "issue_form_life.h"
#include "issue_number.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_sum_types.h"
#include "startup_window.h"
#include "time_dialogs.h"
#include "issue_list_line.h"
#include "issues_globals.h"
#include "issue_window.h"
#include "list_filter.h"
#include "main_view.h"
#include "report_filter.h"
#include "row_glyphs.h"
#include "win_toolbox.h"

namespace {

// A main-list row: the issue's line with the window's two column switches,
// and its length.
int main_list_line_length(file_summary_t *issue, char *line)
{
  return format_line(issue, Attr != nullptr && Attr_num > 0 ? Attr[0] : nullptr, line, QN_FILTER_LINE_SIZE,
                     display_date_modified(), display_days_modified());
}

void main_list_line(file_summary_t *issue, char *line)
{
  main_list_line_length(issue, line);
}

// What a main-list row shows besides its item: the two date columns, which
// read the clock (such rows are never kept), and the order.
bool main_list_key(std::string *key)
{
  if (display_date_modified() || display_days_modified())
    return false;
  *key = issue_sort_key_text();
  return true;
}

} // namespace

bool bind_list_filter(const filter_controls_t &controls, int first_time)
{
  Widget list = main_view_list();
  if (list == nullptr)
    return false;
  set_startup_status(Startup_w1, "Loading glyphs...");
  // The list's pictures are the group's: its Bitmaps table.
  init_glyphs(XtDisplay(list), list, Attr, Attr_num);
  set_startup_status(Startup_w1, "Loading filter settings...");
  set_time_range_cb(reinterpret_cast<XtPointer>(ShowTimeRange));
  prime_filter(main_view_form(), list, controls.form, controls.panel, nullptr, controls.name, nullptr, nullptr,
               nullptr, state_matcher, main_list_line, &Summary, &Summary_num, &Attr, &Attr_num);
  set_row_length_formatter(main_list_line_length);
  filter_case_toggle(controls.case_toggle);
  if (first_time) {
    set_sort_func(issue_sorter);
    set_sort_check(issue_sort_keys, isorter);
    set_row_key(main_list_key);
  }
  return true;
}

void my_do_filter()
{
  if (main_view() == nullptr)
    return;
  QnSetLeftFooter(main_view_form(), "Updating main list...");
  do_filter();
  list_refreshed();
}

void list_refreshed()
{
  set_drag_target();
  note_changed_issue_windows();
}

void set_name(Widget text_field)
{
  char *text = QnGetString(text_field);
  // Names grow past six digits: the limit is the largest number the
  // group's issues carry.
  long long largest = 0;
  const char *group = qn_group_name();
  for (int i = 0; Summary != nullptr && i < Summary_num; i++)
    if (Summary[i] != nullptr && Summary[i]->filename != nullptr) {
      const long long n = issue_digits(Summary[i]->filename, 1LL << 40);
      if (n > largest)
        largest = n;
    }
  const long long number = issue_digits(text != nullptr ? text : "", largest + 1, 30);
  free(text);
  if (number <= 0 || number > largest || number > 0x7fffffffLL || group == nullptr) {
    QnSetString(text_field, "");
    return;
  }
  char name[QN_ISSUENAME_SIZE];
  make_issuename_string(name, static_cast<int>(number), group);
  QnSetString(text_field, name);
}

void IssuesFilterApply(Widget, XtPointer, XtPointer)
{
  if (main_view_shell() == nullptr || is_busy(main_view_shell()))
    return;
  filter_busy(1);
  my_do_filter();
  main_view_raise();
  filter_busy(0);
}

int state_matcher(file_summary_t *issue, int states)
{
  return rpt_filter_state_matcher(issue, states);
}
