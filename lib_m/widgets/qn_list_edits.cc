// The toolkit list's operations that change what it shows and draw it again:
// the clear and the selection changes.
#include <Xm/Xm.h>

#include "qn_diag.h"
#include "qn_list_p.h"

void qn_list_clear(Widget w)
{
  qn_list_widget *list = list_record_or_report(w, "_qn_list_clear_()");
  if (list == nullptr)
    return;
  // The rows are kept for the inserts that usually refill the list at once,
  // and can be put back as they are until one of them is taken.
  drop_cleared(list);
  if (list->info != nullptr) {
    list->tail->next = list->spare;
    list->spare = list->info;
    if (list->num_selected == 0) {
      list->cleared_tail = list->tail;
      list->cleared_rows = list->rows;
      list->cleared_lookup = list->lookup_table;
      list->cleared_changes = list->changes;
      list->lookup_table = nullptr;
    }
  }
  list->changes++;
  list->info = list->tail = nullptr;
  free_lookup_table(list);
  list->rows = 0;
  list->num_selected = 0;
  list->last_selected_row = 0;
  list->sb_v_pos = 0;
  if (list->vsb != nullptr)
    XtVaSetValues(list->vsb, XmNvalue, 0, nullptr);
  Current_level = 0;
  // Drawn as refresh_list would, but the spare rows stay for the refill.
  refresh_record(list);
}

void qn_list_select(Widget w, int row, int refresh)
{
  qn_list_widget *list = list_record_or_report(w, "_qn_list_select_()");
  if (list == nullptr)
    return;
  if (!valid_list_row(list, row)) {
    eprintf("_qn_list_select_() - Invalid row number specified - %d\n", row);
    return;
  }
  list_info_t *r = get_info_row(list, row);
  if (!r->selected)
    list->num_selected++;
  r->selected = 1;
  list->last_selected_row = row;
  if (refresh)
    refresh_list(w);
}

void qn_list_deselect(Widget w, int row)
{
  qn_list_widget *list = list_record_or_report(w, "_qn_list_deselect_()");
  if (list == nullptr)
    return;
  if (!valid_list_row(list, row)) {
    eprintf("_qn_list_deselect_() - Invalid row number specified - %d\n", row);
    return;
  }
  list_info_t *r = get_info_row(list, row);
  if (r->selected)
    list->num_selected--;
  r->selected = 0;
  list->last_selected_row = 0;
  refresh_list(w);
}

void qn_list_select_all(Widget w)
{
  qn_list_widget *list = list_record_or_report(w, "_qn_list_select_all_()");
  if (list == nullptr)
    return;
  for (list_info_t *r = list->info; r != nullptr; r = r->next)
    r->selected = 1;
  list->num_selected = list->rows;
  list->last_selected_row = list->rows;
  list->selected_row = 0;
  refresh_list(w);
}

void qn_list_deselect_all(Widget w)
{
  qn_list_widget *list = list_record_or_report(w, "_qn_list_deselect_all_()");
  if (list == nullptr)
    return;
  for (list_info_t *r = list->info; r != nullptr; r = r->next)
    r->selected = 0;
  list->num_selected = 0;
  list->last_selected_row = 0;
  list->selected_row = 0;
  refresh_list(w);
}
