// Selection with the pointer in the toolkit list: the three actions its
// translations bind, with each list's own double-click clock.
#include <Xm/Xm.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "qn_diag.h"
#include "qn_list_p.h"

namespace {

// Turns button and motion events on the drawing area into changes of the rows' selected flags. The
// select and extend actions look up the record, map the event's y to a row, change flags and count
// together, redraw the touched rows in the pixmap, copy it to the window and then call back.
// During a press selected_row holds the row handled last, so that motion within it does nothing,
// until the release sets it to 0. last_selected_row outlives the release and serves as the anchor
// for extending and in the double-click test.
bool pointer_y(const XEvent *event, int *y)
{
  if (event == nullptr)
    return false;
  switch (event->type) {
  case ButtonPress:
  case ButtonRelease:
    *y = event->xbutton.y;
    return true;
  case MotionNotify:
    *y = event->xmotion.y;
    return true;
  default:
    return false;
  }
}

int row_under(const qn_list_widget *list, int y)
{
  // With 10 rows scrolled off, a row height of 16 and y = 40, this is 10 + 2 + 1 = row 13. The
  // clamp needs at least one row, so callers turn empty lists away first.
  const int row = list->sb_v_pos + (list->row_h > 0 ? y / list->row_h : 0) + 1;
  return std::clamp(row, 1, list->rows);
}

bool argument_is(String *params, Cardinal *num_params, const char *value)
{
  return num_params != nullptr && *num_params > 0 && params != nullptr && strcmp(params[0], value) == 0;
}

// Server times are 32-bit milliseconds that wrap around about every 49.7
// days: the time between two of them is their difference modulo 2^32.
bool within(Time now, Time then, int limit_ms)
{
  // A press at 4294967290 followed by one at 5 gives 11 ms. The casts matter where Time is wider
  // than 32 bits.
  const uint32_t elapsed = static_cast<uint32_t>(now) - static_cast<uint32_t>(then);
  return limit_ms >= 0 && elapsed <= static_cast<uint32_t>(limit_ms);
}

// Draws the row where it is shown now, if it is.
void redraw(qn_list_widget *list, int pos, list_info_t *r)
{
  if (list->pix == 0 || list->row_h <= 0 || pos <= list->sb_v_pos)
    return;
  // For row 13 with 10 scrolled off and a height of 16, top is 32 and the stored y is 48, the
  // row's lower edge.
  const int top = (pos - list->sb_v_pos - 1) * list->row_h;
  if (top >= static_cast<int>(list->pix_h))
    return;
  r->y = top + list->row_h;
  qn_list_draw_string(list, r);
}

void toggle(qn_list_widget *list, int pos, list_info_t *r)
{
  r->selected = !r->selected;
  list->num_selected += r->selected ? 1 : -1;
  redraw(list, pos, r);
}

} // namespace

void list_button_select(Widget w, XEvent *event, String *params, Cardinal *num_params)
{
  qn_list_widget *list = list_record_or_report(w, "list_button_select()");
  int y = 0;
  if (list == nullptr || list->rows == 0 || !pointer_y(event, &y))
    return;
  if (list->pix == 0)
    refresh_record(list);
  const int row = row_under(list, y);
  bool double_click = false;
  // Argument 2, bound to Ctrl and the second button, skips this block: the row is toggled without
  // deselecting the others, and the double-click clock is left alone.
  if (event->type == ButtonPress && event->xbutton.button == Button1 && !argument_is(params, num_params, "2")) {
    const Time now = event->xbutton.time;
    double_click = row == list->last_selected_row && list->press_recorded &&
                   within(now, list->last_press_time, List_resource.double_click_time) &&
                   list->double_click_cb != nullptr;
    list->last_press_time = now;
    list->press_recorded = 1;
    qn_list_deselect_all(w);
  }
  toggle(list, row, get_info_row(list, row));
  list->selected_row = row;
  list->last_selected_row = row;
  copy_pixmap_to_window(list);
  if (double_click) {
    // A third press starts afresh.
    list->press_recorded = 0;
    list->double_click_cb(w, row, list->cb_data);
  } else if (list->select_cb != nullptr) {
    list->select_cb(w, row, list->cb_data);
  }
}

void list_button_extend(Widget w, XEvent *event, String *params, Cardinal *num_params)
{
  qn_list_widget *list = list_record_or_report(w, "list_button_extend()");
  int y = 0;
  if (list == nullptr || list->rows == 0 || !pointer_y(event, &y))
    return;
  Dimension height = 0;
  XtVaGetValues(w, XmNheight, &height, nullptr);
  if (y < 0 || y >= static_cast<int>(height))
    return;
  if (list->pix == 0)
    refresh_record(list);
  const int row = row_under(list, y);
  if (row == list->selected_row)
    return;
  if (argument_is(params, num_params, "3")) {
    // From the anchor to the row, the anchor itself left as it is.
    const int anchor = list->last_selected_row;
    // With the anchor at 5, row 8 covers 6 to 8 and row 2 covers 2 to 4. An anchor of 0, as in a
    // new list, makes row 3 cover 1 to 3.
    const int from = std::max(1, row > anchor ? anchor + 1 : row);
    const int to = std::min(list->rows, row > anchor ? row : anchor - 1);
    list_info_t *r = from <= to ? get_info_row(list, from) : nullptr;
    for (int pos = from; pos <= to && r != nullptr; pos++, r = r->next) {
      if (!r->selected) {
        r->selected = 1;
        list->num_selected++;
      }
      redraw(list, pos, r);
    }
  } else {
    toggle(list, row, get_info_row(list, row));
  }
  list->selected_row = row;
  list->last_selected_row = row;
  copy_pixmap_to_window(list);
  if (list->select_cb != nullptr)
    list->select_cb(w, row, list->cb_data);
}

void list_button_up(Widget w, XEvent *, String *, Cardinal *)
{
  qn_list_widget *list = list_record_or_report(w, "list_button_up()");
  if (list != nullptr)
    list->selected_row = 0;
}
