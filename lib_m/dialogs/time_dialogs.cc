// The Time Entry and Time Range dialogs.
#include "time_dialogs.h"

#include <Xm/Xm.h>
#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "busy_cursor.h"
#include "equal_space_row.h"
#include "help_window.h"
#include "lists_and_choices.h"
#include "notices.h"
#include "panel_items.h"
#include "qn_attr_types.h"
#include "qn_diag.h"
#include "qn_time.h"
#include "win_toolbox.h"

// Lets the user pick a time, or a from-to pair, for a text field of another window. A Show
// callback binds the target field and its format, builds the dialog on first use, fills the rows
// from the field's text and shows it. Quick menus refill a row through quick_time and init_time,
// while the month, year and digit callbacks keep the day list and the typed numbers in bounds. Ok
// formats the rows back into the target; Clear empties it and Cancel leaves it alone. The dialogs
// and their bindings are kept in globals, one set for each type, so init_time needs the record
// stored before it runs.
time_p1_objects *Time_range_p1 = nullptr;
time_p1_objects *Time_entry_p1 = nullptr;

namespace {

// year_ok enforces these bounds when Ok is pressed, and its message spells them out as text, so
// the two must change together.
constexpr int Min_year = 1970;
constexpr int Max_year = 2037;
constexpr const char *Fixed_fmt = "%m/%d/%Y, %T";
constexpr const char *Min_time = "01/01/1970, 00:00:00";
constexpr const char *Min_time_end = "01/01/1970, 23:59:59";
constexpr const char *Max_time_start = "12/31/2037, 00:00:00";
constexpr const char *Max_time = "12/31/2037, 23:59:59";
constexpr const char *Row_fmt = "%m %d %Y %H %M %S";
// TimeRangeOk joins the two times with this text and init_range_time splits at it, so a range
// written by the dialog can be read back.
constexpr const char *Range_sep = " to ";

const int Days_per_month[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const char *const Month_names[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
// Item numbers are one above the index here: quick_time's item 10 is "Today", the last entry. The
// menus show the items in another order.
const char *const Quick_items[10] = {"Current time",      "Min time",     "Max time",
                                     "Tomorrow",          "Yesterday",    "One week from now",
                                     "One week ago",      "Four weeks from now", "Four weeks ago",
                                     "Today"};

// The current targets, rebound at every opening.
Widget RangeText = nullptr;
std::string RangeFmt;
Widget EntryText = nullptr;
std::string EntryFmt;

// Set while a Show callback is at work, so that a second press arriving meanwhile is ignored
// instead of rebinding the target halfway.
bool Opening = false;
// Made once, with the colours of the first dialog built, and shared by both.
Pixmap Icon = None;

char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

std::string taken(char *text)
{
  // Takes over a malloc'd string: the text is copied and the original freed, and null becomes "".
  std::string s = text != nullptr ? text : "";
  free(text);
  return s;
}

std::string text_of(Widget w)
{
  return taken(QnGetString(w));
}

int leap(int year)
{
  // 2000 is a leap year through the last test, while 1900 fails it and is not.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The number of days of a month (0 for January) in a year.
int month_length(int month, int year)
{
  // An index outside the twelve months, such as -1, keeps the full 31 days and never reaches the
  // table.
  if (month < 0 || month > 11)
    return 31;
  return month == 1 && leap(year) ? 29 : Days_per_month[month];
}

// The 64 x 64 icon: a clock face with its hands at ten past ten.
bool icon_ink(int x, int y)
{
  // Offsets from the centre at (32, 32), with y growing downwards. The first test compares squared
  // distances and inks a ring from radius 27 to 30; the next inks the hub.
  const int dx = x - 32, dy = y - 32, r2 = dx * dx + dy * dy;
  if (r2 >= 27 * 27 && r2 <= 30 * 30)
    return true;
  if (r2 <= 4)
    return true;
  // The minute hand towards 2 o'clock, the hour hand towards 10.
  if (dx >= 0 && dx <= 18 && dy <= 0 && std::abs(2 * dx + 3 * dy) <= 2)
    return true;
  // Points near the line through the centre where 2*dx equals 3*dy are inked. For (20, 24), dx is
  // -12 and dy is -8, so the sum is 24 - 24 = 0 and the point belongs to the hand.
  return dx <= 0 && dx >= -13 && dy <= 0 && std::abs(-2 * dx + 3 * dy) <= 2;
}

Pixmap make_icon(Widget w)
{
  constexpr int Size = 64, Row = Size / 8;
  // One bit for each pixel, eight bytes to a row, with the lowest bit leftmost as X bitmap data
  // requires. Pixel (10, 1) is bit 2 of byte 1 * 8 + 1 = 9.
  std::string bits(static_cast<size_t>(Row * Size), '\0');
  for (int y = 0; y < Size; y++)
    for (int x = 0; x < Size; x++)
      if (icon_ink(x, y))
        bits[static_cast<size_t>(y * Row + x / 8)] |= static_cast<char>(1 << (x % 8));
  Pixel fg = 0, bg = 0;
  XtVaGetValues(w, XmNforeground, &fg, XmNbackground, &bg, nullptr);
  // The pixmap has the screen's default depth and is filled from the data during the call, so the
  // local buffer may go afterwards.
  return XCreatePixmapFromBitmapData(XtDisplay(w), RootWindowOfScreen(XtScreen(w)), bits.data(), Size, Size, fg,
                                     bg, DefaultDepthOfScreen(XtScreen(w)));
}

Widget shell_of(Widget w)
{
  while (w != nullptr && !XtIsShell(w))
    w = XtParent(w);
  return w;
}

// The row's widgets.
struct row_t {
  Widget month_pulldown, month_menu, day_menu, year, hour, min, sec;
};
row_t row_of(time_p1_objects *rec, int row)
{
  // The entry dialog has no second row: its row 2 fields are null from the zeroed record, and
  // callers that try both rows must allow for that.
  if (row == 2)
    return {rec->month2, rec->month_menu2, rec->day_menu2, rec->year2, rec->hour2, rec->min2, rec->sec2};
  return {rec->month1, rec->month_menu1, rec->day_menu1, rec->year1, rec->hour1, rec->min1, rec->sec1};
}

// set_days with the month given (a toggle that has just turned on may not
// be the option menu's choice yet).
void set_days_of(Widget day_menu, int month, Widget year_field)
{
  // An empty year field reads as 0, which leap() accepts, so February offers 29 days until a year
  // is typed.
  const int year = atoi(text_of(year_field).c_str());
  const int length = month_length(month, year);
  Widget pulldown = QnGetPanelItemMenu(day_menu);
  if (pulldown == nullptr)
    return;
  // The 31 toggles are kept and only relabelled: those past the month's end go blank and
  // insensitive. A day's index therefore stays its number minus one.
  WidgetList kids = nullptr;
  const int n = QnGetKids(pulldown, &kids);
  for (int i = 0; i < n; i++) {
    const bool in_month = i < length;
    char label[12];
    snprintf(label, sizeof label, "%d", i + 1);
    QnSetLabelString(kids[i], in_month ? label : "");
    XtSetSensitive(kids[i], in_month ? True : False);
  }
  // The choice is pulled back to the last day of a shorter month. With the 31st chosen (index 30),
  // a change to February 2023 gives length 28 and index 27, which is the 28th.
  int day = QnGetOneOfMany(day_menu);
  if (day >= length)
    day = length - 1;
  // Set again so that the option menu shows the (re)labelled choice.
  QnSetOneOfMany(day_menu, day);
}

void set_days(Widget day_menu, Widget month_pulldown, Widget year_field)
{
  set_days_of(day_menu, QnGetOneOfMany(month_pulldown), year_field);
}

// Fills the row's fields from six numbers.
void fill_row(time_p1_objects *rec, int row, int month, int day, const std::string &year, const std::string &hour,
              const std::string &min, const std::string &sec)
{
  row_t r = row_of(rec, row);
  // The verify callbacks judge the current text with the inserted one:
  // new values go only into empty fields.
  for (Widget w : {r.year, r.hour, r.min, r.sec})
    XmTextFieldSetString(w, name_of(""));
  // The year goes in before the month and the days, because set_days reads it to find the length
  // of February.
  XmTextFieldSetString(r.year, name_of(year.c_str()));
  QnSetOneOfMany(r.month_menu, month - 1);
  // The day list is first fitted to the new month, so that the day chosen next has its label and
  // is sensitive. The second call, after the choice, limits the day to the month and makes the
  // option menu show it.
  set_days(r.day_menu, r.month_pulldown, r.year);
  QnSetOneOfMany(r.day_menu, day - 1);
  set_days(r.day_menu, r.month_pulldown, r.year);
  XmTextFieldSetString(r.hour, name_of(hour.c_str()));
  XmTextFieldSetString(r.min, name_of(min.c_str()));
  XmTextFieldSetString(r.sec, name_of(sec.c_str()));
}

// Fills a row with a time. A time the formatter cannot show (unread, or
// before 1970 in local time) shows the minimum in row 1 and the maximum in
// row 2, so that a row always holds a valid date.
void init_time(time_t t, int row, int type)
{
  time_p1_objects *rec = type == TIME_RANGE_DIALOG ? Time_range_p1 : Time_entry_p1;
  if (rec == nullptr)
    return;
  int month = 0, day = 0, year = 0, hour = 0, min = 0, sec = 0;
  // The time is split by formatting it as six numbers and scanning them back. "03 07 2024 09 05
  // 00" gives month 3, day 7, year 2024, 9:05:00; %d reads "09" as decimal in spite of the leading
  // zero.
  const std::string text = t >= 0 ? taken(qn_fmt_time(t, Row_fmt)) : std::string();
  if (text.empty() ||
      sscanf(text.c_str(), "%d %d %d %d %d %d", &month, &day, &year, &hour, &min, &sec) != 6 ||
      month < 1 || month > 12 || day < 1 || day > 31) {
    if (row == 2)
      fill_row(rec, row, 12, 31, "2037", "23", "59", "59");
    else
      fill_row(rec, row, 1, 1, "1970", "00", "00", "00");
    return;
  }
  char y[16], h[8], m[8], s[8];
  // The scan dropped the leading zeros, so hour, minute and second are padded again to two digits;
  // the year is written as it is.
  snprintf(y, sizeof y, "%d", year);
  snprintf(h, sizeof h, "%02d", hour);
  snprintf(m, sizeof m, "%02d", min);
  snprintf(s, sizeof s, "%02d", sec);
  fill_row(rec, row, month, day, y, h, m, s);
}

// Both rows of the range dialog from its field's text.
void init_range_time()
{
  // Without the separator the whole text is the start and the end defaults to the maximum, so an
  // empty field gives the full range. "A to B" is cut at the first " to ", and the second part
  // starts four characters after that point.
  const std::string text = text_of(RangeText);
  const size_t at = text.find(Range_sep);
  const std::string from = at == std::string::npos ? text : text.substr(0, at);
  const bool has_to = at != std::string::npos;
  const std::string to = has_to ? text.substr(at + strlen(Range_sep)) : std::string();
  // The built-in limits are written in Fixed_fmt and must be read with it; text from the field is
  // read with the field's own format.
  time_t from_t = from.empty() ? qn_timeval(Min_time, Fixed_fmt) : qn_timeval(from.c_str(), RangeFmt.c_str());
  time_t to_t = !has_to ? qn_timeval(Max_time, Fixed_fmt) : qn_timeval(to.c_str(), RangeFmt.c_str());
  init_time(from_t, 1, TIME_RANGE_DIALOG);
  init_time(to_t, 2, TIME_RANGE_DIALOG);
}

std::string field_or_00(Widget w)
{
  std::string s = text_of(w);
  // An emptied hour, minute or second counts as zero, so the user may clear these fields and still
  // press Ok.
  return s.empty() ? "00" : s;
}

// A row's time in the target's format.
std::string get_time_str(time_p1_objects *rec, int row, int type)
{
  row_t r = row_of(rec, row);
  char text[128];
  // Menu indexes start at 0, so 1 is added to month and day to match Row_fmt. The time fields are
  // read even when hidden; the target's format decides what is shown of them.
  snprintf(text, sizeof text, "%d %d %s %s %s %s", QnGetOneOfMany(r.month_menu) + 1, QnGetOneOfMany(r.day_menu) + 1,
           text_of(r.year).c_str(), field_or_00(r.hour).c_str(), field_or_00(r.min).c_str(),
           field_or_00(r.sec).c_str());
  const time_t t = qn_timeval(text, Row_fmt);
  const std::string &fmt = type == TIME_RANGE_DIALOG ? RangeFmt : EntryFmt;
  return taken(qn_fmt_time(t, fmt.c_str()));
}

// The row's year when it lies in the bounds; otherwise the notice, and
// false.
bool year_ok(time_p1_objects *rec, int row, const char *which)
{
  // An empty field reads as 0 and is refused like any other year out of bounds. The Ok callbacks
  // call this before get_time_str, so the year is in range when the text is built.
  const int year = atoi(text_of(row_of(rec, row).year).c_str());
  if (year >= Min_year && year <= Max_year)
    return true;
  char message[128];
  snprintf(message, sizeof message, "Invalid entry in Year%s - %d\nValid range is 1970..2037", which, year);
  notice_continue(rec->p1, message);
  return false;
}

void show_time_fields(time_p1_objects *rec, int has_time)
{
  for (Widget w : {rec->hour_label, rec->hour1, rec->hour2, rec->min_label, rec->min1, rec->min2, rec->sec_label,
                   rec->sec1, rec->sec2}) {
    // The second-row fields are null in the entry dialog.
    if (w == nullptr)
      continue;
    if (has_time)
      XtManageChild(w);
    else
      XtUnmanageChild(w);
  }
}

void pos_of(Widget w, Position *x, Position *y, Dimension *width, Dimension *height)
{
  XtVaGetValues(w, XmNx, x, XmNy, y, XmNwidth, width, XmNheight, height, nullptr);
}

void fit_time_fields(time_p1_objects *rec, Widget last, Widget year)
{
  Position x = 0, y = 0;
  Dimension w = 0, h = 0;
  // Room is left for the last field plus 25 to the right and 80 below, where the separator (45
  // from the bottom) and the button row go. A field at x 400 and 40 wide gives a width of 465.
  if (XtIsManaged(last)) {
    pos_of(last, &x, &y, &w, &h);
    XtVaSetValues(rec->p1, XmNwidth, x + w + 25, XmNheight, y + h + 80, nullptr);
    return;
  }
  // With the time fields hidden the year is the last field in the row, and the Help button's width
  // takes the place of the field's own.
  pos_of(year, &x, &y, &w, &h);
  Dimension help_w = 0;
  XtVaGetValues(rec->b_help, XmNwidth, &help_w, nullptr);
  XtVaSetValues(rec->p1, XmNwidth, x + help_w + 25, XmNheight, y + h + 80, nullptr);
}

void resize_range(XtPointer, XtIntervalId *)
{
  if (Time_range_p1 != nullptr)
    fit_time_fields(Time_range_p1, Time_range_p1->sec2, Time_range_p1->year2);
}

void resize_entry(XtPointer, XtIntervalId *)
{
  if (Time_entry_p1 != nullptr)
    fit_time_fields(Time_entry_p1, Time_entry_p1->sec1, Time_entry_p1->year1);
}

// "Time Entry - Due" from the caption "DueLabel"; a name without "Label",
// or one that begins with it, stays whole.
std::string title_of(const char *kind, Widget w)
{
  std::string name = XtName(w);
  // Everything from the last "Label" onwards is cut, so "DueLabel2" also gives "Due".
  const size_t at = name.rfind("Label");
  if (at != std::string::npos && at > 0)
    name.resize(at);
  return std::string(kind) + " - " + name;
}

const time_attr_desc_t *time_info_of(const panel_item_t *item)
{
  // The whole chain down to the format is checked here, so the Show callbacks can use the field
  // and the format once this returns non-null.
  if (item == nullptr || item->widget_id == nullptr || item->attr_desc == nullptr ||
      item->attr_desc->time_info == nullptr || item->attr_desc->time_info->fmt == nullptr) {
    eprintf("Time dialog opened without a time-stamp field\n");
    return nullptr;
  }
  return item->attr_desc->time_info;
}

// The dialog of the type, built on first use while the caller's window is
// busy.
time_p1_objects *dialog_for(Widget pressed, int type)
{
  // A reference to the global itself, so the assignment below keeps the new dialog for later
  // openings. Until then the global is null, and callbacks that search the records pass over a
  // dialog still being built.
  time_p1_objects *&rec = type == TIME_RANGE_DIALOG ? Time_range_p1 : Time_entry_p1;
  if (rec != nullptr)
    return rec;
  Widget shell = shell_of(pressed);
  if (shell != nullptr)
    QN_FRAME_BUSY(shell, 1);
  Widget parent = QnMainWin() != nullptr ? QnMainWin() : shell;
  rec = time_p1_objects_initialize(parent, type);
  if (shell != nullptr)
    QN_FRAME_BUSY(shell, 0);
  return rec;
}

void show_dialog(time_p1_objects *rec, const std::string &title, XtTimerCallbackProc resizer)
{
  QnSetTitle(rec->p1, title.c_str());
  QnShowItem(rec->p1);
  // The shell was created with XmNmappedWhenManaged False, so realizing it does not put it on the
  // screen; it is mapped explicitly here.
  XtMapWidget(rec->p1);
  // A zero timeout runs the resizer from the event loop, after this call has returned, rather than
  // in the middle of showing the dialog.
  XtAppAddTimeOut(XtWidgetToApplicationContext(rec->p1), 0, resizer, nullptr);
}

void set_clear(time_p1_objects *rec, int type)
{
  // The dialog is reused, so the old callback is removed first; otherwise each opening would add
  // another one and a press of Clear would run them all.
  XtRemoveAllCallbacks(rec->b_clear, XmNactivateCallback);
  XtAddCallback(rec->b_clear, XmNactivateCallback, clear_time_text, reinterpret_cast<XtPointer>(intptr_t{type}));
}

// Builders of the dialog.

Widget make_pulldown(Widget parent, const char *name, int columns, unsigned char orientation)
{
  Arg a[6];
  Cardinal n = 0;
  XtSetArg(a[n], XmNradioBehavior, True), n++;
  XtSetArg(a[n], XmNradioAlwaysOne, True), n++;
  XtSetArg(a[n], XmNpacking, XmPACK_COLUMN), n++;
  // For a vertical menu this counts columns, for a horizontal one rows: the months stand in 3
  // columns of 4, the days in 5 rows of up to 7.
  XtSetArg(a[n], XmNnumColumns, columns), n++;
  XtSetArg(a[n], XmNorientation, orientation), n++;
  return XmCreatePulldownMenu(parent, name_of(name), a, n);
}

Widget make_option_menu(Widget parent, const char *name, Widget pulldown, Widget top, Widget left)
{
  Arg a[8];
  Cardinal n = 0;
  XmString empty = XmStringCreateLocalized(name_of(""));
  XtSetArg(a[n], XmNsubMenuId, pulldown), n++;
  XtSetArg(a[n], XmNlabelString, empty), n++;
  XtSetArg(a[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(a[n], XmNtopWidget, top), n++;
  // Null means the first widget in the row, which is placed against the form's edge.
  if (left != nullptr) {
    XtSetArg(a[n], XmNleftAttachment, XmATTACH_WIDGET), n++;
    XtSetArg(a[n], XmNleftWidget, left), n++;
  } else {
    XtSetArg(a[n], XmNleftAttachment, XmATTACH_FORM), n++;
    XtSetArg(a[n], XmNleftOffset, 10), n++;
  }
  Widget w = XmCreateOptionMenu(parent, name_of(name), a, n);
  XmStringFree(empty);
  XtManageChild(w);
  return w;
}

// The twelve month toggles, January set.
Widget create_month_selections(Widget form, const char *name, Widget top, Widget *pulldown)
{
  *pulldown = make_pulldown(form, "Month", 3, XmVERTICAL);
  // The months are added in calendar order, because a toggle's position in the menu is used as the
  // month number, with January as 0.
  for (const char *m : Month_names)
    QnAddChoice(*pulldown, m, MonthToggled, 0);
  Widget menu = make_option_menu(form, name, *pulldown, top, nullptr);
  QnSetOneOfMany(menu, 0);
  return menu;
}

// The 31 day toggles, the first set.
Widget create_day_selections(Widget form, const char *name, Widget top, Widget left)
{
  Widget pulldown = make_pulldown(form, "Day", 5, XmHORIZONTAL);
  for (int d = 1; d <= 31; d++) {
    char label[8];
    snprintf(label, sizeof label, "%d", d);
    QnAddChoice(pulldown, label, nullptr, 0);
  }
  Widget menu = make_option_menu(form, name, pulldown, top, left);
  QnSetOneOfMany(menu, 0);
  return menu;
}

Widget make_field(Widget form, const char *name, int columns, Widget top, Widget left, XtCallbackProc verify,
                  XtPointer verify_data)
{
  // The field lines up with the top of the widget given as top and stands to the right of left.
  // XmNmaxLength limits the length, while the verify callback judges the characters before they
  // are accepted.
  Widget w = XtVaCreateManagedWidget(name, xmTextFieldWidgetClass, form, XmNcolumns, columns, XmNmaxLength, columns,
                                     XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, top,
                                     XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, left, XmNleftOffset, 5,
                                     nullptr);
  XtAddCallback(w, XmNmodifyVerifyCallback, verify, verify_data);
  return w;
}

// A column's heading, over the row-1 widget of its column.
Widget make_heading(Widget form, const char *name, Widget top)
{
  return XtVaCreateManagedWidget(name, xmLabelWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, top,
                                 XmNtopOffset, 10, nullptr);
}

void head_column(Widget label, Widget column)
{
  // Attached in a separate step, because the month and day menus hang below their headings and so
  // are created after them.
  XtVaSetValues(label, XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget, column, nullptr);
}

} // namespace

time_t quick_time(int item, int end_of_day, time_t now)
{
  switch (item) {
  // The current time is returned as it is, whatever end_of_day says; the other items give the
  // start or the end of a day.
  case 1:
    return now;
  case 2:
    return qn_timeval(end_of_day ? Min_time_end : Min_time, Fixed_fmt);
  case 3:
    return qn_timeval(end_of_day ? Max_time : Max_time_start, Fixed_fmt);
  default:
    break;
  }
  int days = 0;
  switch (item) {
  case 4: days = 1; break;
  case 5: days = -1; break;
  case 6: days = 7; break;
  case 7: days = -7; break;
  case 8: days = 28; break;
  case 9: days = -28; break;
  case 10: days = 0; break;
  // An unknown item gives -1, which init_time treats as a time it cannot show.
  default: return -1;
  }
  // Today's date is taken from now, and the clock part is replaced. At 15:30 on 03/09/2024, item 4
  // starts from "03/09/2024 00:00:00" and ends at midnight on 03/10/2024; with end_of_day it would
  // be 23:59:59 on that day.
  const std::string today = taken(qn_fmt_time(now, "%m/%d/%Y")) + (end_of_day ? " 23:59:59" : " 00:00:00");
  time_t t = qn_timeval(today.c_str(), "%m/%d/%Y %T");
  if (days == 0 || t < 0)
    return t;
  // Calendar days, normalised by the system: the same wall-clock time on
  // the day moved to, whatever daylight saving does meanwhile.
  struct tm tmv {};
  if (localtime_r(&t, &tmv) == nullptr)
    return t;
  // The day may leave its month here: 30 January plus 7 is day 37, which mktime turns into 6
  // February.
  tmv.tm_mday += days;
  // Makes mktime work out daylight saving for the new day. The flag of the starting day could move
  // the result by an hour.
  tmv.tm_isdst = -1;
  return mktime(&tmv);
}

time_p1_objects *time_p1_objects_initialize(Widget parent, int type)
{
  const bool range = type == TIME_RANGE_DIALOG;
  // Zeroed, so in the entry dialog the second-row widgets stay null; show_time_fields and
  // MonthToggled test for that.
  auto *rec = static_cast<time_p1_objects *>(calloc(1, sizeof(time_p1_objects)));
  const char *app_name = nullptr, *app_class = nullptr;
  // The shell is created with the running application's own name and class, so the same resource
  // settings apply to it.
  XtGetApplicationNameAndClass(XtDisplay(parent), const_cast<String *>(&app_name), const_cast<String *>(&app_class));
  rec->p1 = XtVaAppCreateShell(app_name, app_class, topLevelShellWidgetClass, XtDisplay(parent), XmNtitle,
                               "Time Range", XmNiconName, range ? "Range" : "Entry", XmNmappedWhenManaged, False,
                               XmNdeleteResponse, XmDO_NOTHING, nullptr);
  Atom wm_delete = XmInternAtom(XtDisplay(rec->p1), name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(rec->p1, wm_delete, TimeCancel, reinterpret_cast<XtPointer>(rec));

  rec->c1 = XtVaCreateWidget("TimeForm", xmFormWidgetClass, rec->p1, XmNmarginWidth, 0, XmNmarginHeight, 0,
                             XmNautoUnmanage, False, nullptr);
  if (Icon == None)
    Icon = make_icon(rec->c1);
  QnCreateIconWindow(rec->p1, Icon);

  // The quick menus.
  rec->menu_bar = XmCreateMenuBar(rec->c1, name_of("MenuBar"), nullptr, 0);
  XtVaSetValues(rec->menu_bar, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                XmATTACH_FORM, nullptr);
  XtManageChild(rec->menu_bar);
  // A menu item's code is its kind times 100 plus the item number: 1xx fills the From row, 2xx the
  // To row and 3xx the entry dialog. TimeToggled takes it apart again.
  const int first = range ? 101 : 301;
  // The items in menu order with their codes' last two digits.
  const int order[10] = {1, 2, 3, 10, 4, 5, 6, 7, 8, 9};
  auto quick_menu = [&](const char *pulldown_name, const char *cascade, char mnemonic, int base) {
    Widget menu = XmCreatePulldownMenu(rec->menu_bar, name_of(pulldown_name), nullptr, 0);
    // The code follows the item number and not the place in the menu: "Today" stands fourth, but
    // in the To menu it carries 201 + 10 - 1 = 210.
    for (int item : order)
      QnCreateMenuItem(menu, Quick_items[item - 1], TimeToggled,
                       reinterpret_cast<XtPointer>(intptr_t{base + item - 1}));
    XtVaCreateManagedWidget(cascade, xmCascadeButtonWidgetClass, rec->menu_bar, XmNsubMenuId, menu, XmNmnemonic,
                            static_cast<KeySym>(mnemonic), nullptr);
  };
  quick_menu("Row1Menu", range ? "From" : "Time", range ? 'F' : 'T', first);
  if (range)
    quick_menu("Row2Menu", "To", 'T', 201);

  // Headings and row 1.
  Widget month_label = make_heading(rec->c1, "Month", rec->menu_bar);
  rec->month_menu1 = create_month_selections(rec->c1, "Month1", month_label, &rec->month1);
  head_column(month_label, rec->month_menu1);
  Widget day_label = make_heading(rec->c1, "Day", rec->menu_bar);
  rec->day_menu1 = create_day_selections(rec->c1, "Day1", day_label, rec->month_menu1);
  head_column(day_label, rec->day_menu1);
  rec->day1 = QnGetPanelItemMenu(rec->day_menu1);

  Widget year_label = make_heading(rec->c1, "Year", rec->menu_bar);
  rec->year1 = make_field(rec->c1, "Year1", 4, rec->day_menu1, rec->day_menu1, YearChange, nullptr);
  // Two callbacks share the work: YearChange can refuse characters before they go in, and YearMod
  // refits the days once the new text is in the field.
  XtAddCallback(rec->year1, XmNvalueChangedCallback, YearMod, nullptr);
  head_column(year_label, rec->year1);
  rec->hour_label = make_heading(rec->c1, "Hour", rec->menu_bar);
  // The client data is the largest value allowed, from which TimeChange also derives the number of
  // digits.
  rec->hour1 = make_field(rec->c1, "Hour1", 2, rec->day_menu1, rec->year1, TimeChange,
                          reinterpret_cast<XtPointer>(intptr_t{23}));
  head_column(rec->hour_label, rec->hour1);
  rec->min_label = make_heading(rec->c1, "Min", rec->menu_bar);
  rec->min1 = make_field(rec->c1, "Min1", 2, rec->day_menu1, rec->hour1, TimeChange,
                         reinterpret_cast<XtPointer>(intptr_t{59}));
  head_column(rec->min_label, rec->min1);
  rec->sec_label = make_heading(rec->c1, "Sec", rec->menu_bar);
  rec->sec1 = make_field(rec->c1, "Sec1", 2, rec->day_menu1, rec->min1, TimeChange,
                         reinterpret_cast<XtPointer>(intptr_t{59}));
  head_column(rec->sec_label, rec->sec1);

  // The separator hangs below the last row of menus, which is row 2 when there is one.
  Widget last_row = rec->month_menu1;
  if (range) {
    rec->month_menu2 = create_month_selections(rec->c1, "Month2", rec->month_menu1, &rec->month2);
    rec->day_menu2 = create_day_selections(rec->c1, "Day2", rec->month_menu1, rec->month_menu2);
    rec->day2 = QnGetPanelItemMenu(rec->day_menu2);
    rec->year2 = make_field(rec->c1, "Year2", 4, rec->day_menu2, rec->day_menu2, YearChange, nullptr);
    XtAddCallback(rec->year2, XmNvalueChangedCallback, YearMod, nullptr);
    rec->hour2 = make_field(rec->c1, "Hour2", 2, rec->day_menu2, rec->year2, TimeChange,
                            reinterpret_cast<XtPointer>(intptr_t{23}));
    rec->min2 = make_field(rec->c1, "Min2", 2, rec->day_menu2, rec->hour2, TimeChange,
                           reinterpret_cast<XtPointer>(intptr_t{59}));
    rec->sec2 = make_field(rec->c1, "Sec2", 2, rec->day_menu2, rec->min2, TimeChange,
                           reinterpret_cast<XtPointer>(intptr_t{59}));
    last_row = rec->month_menu2;
  }

  // The buttons under a separator.
  XtVaCreateManagedWidget("es row", xmSeparatorWidgetClass, rec->c1, XmNleftAttachment,
                                             XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment,
                                             XmATTACH_FORM, XmNbottomOffset, 45, XmNtopAttachment, XmATTACH_WIDGET,
                                             XmNtopWidget, last_row, XmNtopOffset, 10, nullptr);
  Arg a[8];
  Cardinal n = 0;
  XtSetArg(a[n], XmNheight, 30), n++;
  XtSetArg(a[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(a[n], XmNleftOffset, 10), n++;
  XtSetArg(a[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(a[n], XmNrightOffset, 10), n++;
  XtSetArg(a[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  XtSetArg(a[n], XmNbottomOffset, 10), n++;
  rec->es_row = XmCreateEqualSpaceRow(rec->c1, name_of("es row"), a, n);
  Widget ok = XtVaCreateManagedWidget("Ok", xmPushButtonWidgetClass, rec->es_row, nullptr);
  XtAddCallback(ok, XmNactivateCallback, range ? TimeRangeOk : TimeEntryOk, reinterpret_cast<XtPointer>(rec));
  rec->b_clear = XtVaCreateManagedWidget("Clear", xmPushButtonWidgetClass, rec->es_row, nullptr);
  Widget cancel = XtVaCreateManagedWidget("Cancel", xmPushButtonWidgetClass, rec->es_row, nullptr);
  XtAddCallback(cancel, XmNactivateCallback, TimeCancel, reinterpret_cast<XtPointer>(rec));
  rec->b_help = XtVaCreateManagedWidget("Help", xmPushButtonWidgetClass, rec->es_row, nullptr);
  XtAddCallback(rec->b_help, XmNactivateCallback, ShowHelp,
                const_cast<char *>(range ? "Issues_time_range.help" : "Issues_time_entry.help"));
  XtManageChild(rec->es_row);
  // Enter then activates Ok, and Escape activates Cancel.
  XtVaSetValues(rec->c1, XmNcancelButton, cancel, XmNdefaultButton, ok, nullptr);
  XtManageChild(rec->c1);
  // Realized while still unmapped, so the windows exist but nothing appears until show_dialog.
  XtRealizeWidget(rec->p1);
  return rec;
}

void ShowTimeRange(Widget w, XtPointer client_data, XtPointer)
{
  auto *item = static_cast<panel_item_t *>(client_data);
  if (Opening)
    return;
  const time_attr_desc_t *info = time_info_of(item);
  // A field that is insensitive gets no dialog. Both checks come before Opening is set, so these
  // returns leave the flag clear.
  if (info == nullptr || !XtIsSensitive(item->widget_id))
    return;
  Opening = true;
  // Target and format are bound before the rows are filled, since init_range_time reads both. The
  // dialog must exist by then too, because init_time finds it through the global.
  RangeText = item->widget_id;
  RangeFmt = info->fmt;
  time_p1_objects *rec = dialog_for(w, TIME_RANGE_DIALOG);
  set_clear(rec, TIME_RANGE_DIALOG);
  init_range_time();
  show_time_fields(rec, info->has_time);
  show_dialog(rec, title_of("Time Range", w), resize_range);
  Opening = false;
}

void ShowTimeEntry(Widget w, XtPointer client_data, XtPointer)
{
  auto *item = static_cast<panel_item_t *>(client_data);
  if (Opening)
    return;
  const time_attr_desc_t *info = time_info_of(item);
  if (info == nullptr || !XtIsSensitive(item->widget_id))
    return;
  Opening = true;
  EntryText = item->widget_id;
  EntryFmt = info->fmt;
  time_p1_objects *rec = dialog_for(w, TIME_ENTRY_DIALOG);
  set_clear(rec, TIME_ENTRY_DIALOG);
  show_time_fields(rec, info->has_time);
  const std::string title = title_of("Time Entry", w);
  QnSetTitle(rec->p1, title.c_str());
  time_t t = qn_timeval(text_of(EntryText).c_str(), EntryFmt.c_str());
  // An empty field, text that gives no time, and time 0 all start the dialog at the present
  // moment.
  if (t < 1)
    t = time(nullptr);
  init_time(t, 1, TIME_ENTRY_DIALOG);
  show_dialog(rec, title, resize_entry);
  Opening = false;
}

void TimeToggled(Widget, XtPointer client_data, XtPointer)
{
  const int code = static_cast<int>(reinterpret_cast<intptr_t>(client_data));
  // Code 210 splits into kind 2 and item 10, which is "Today" for the To row.
  const int kind = code / 100, item = code % 100;
  if (kind < 1 || kind > 3 || item < 1 || item > 10) {
    eprintf("Unknown type - %d\n", code);
    return;
  }
  // The To row asks for the end of the day and the other rows for its start, so choosing "Today"
  // in both menus covers 00:00:00 to 23:59:59.
  const int row = kind == 2 ? 2 : 1;
  init_time(quick_time(item, row == 2, time(nullptr)), row, kind == 3 ? TIME_ENTRY_DIALOG : TIME_RANGE_DIALOG);
}

void TimeEntryOk(Widget, XtPointer client_data, XtPointer)
{
  auto *rec = static_cast<time_p1_objects *>(client_data);
  // The field may have become insensitive while the dialog was open, so it is tested again before
  // it is written. A refusal here, or a bad year below, leaves the dialog up.
  if (EntryText == nullptr || !XtIsSensitive(EntryText))
    return;
  if (!year_ok(rec, 1, ""))
    return;
  QnSetString(EntryText, get_time_str(rec, 1, TIME_ENTRY_DIALOG).c_str());
  XtPopdown(rec->p1);
}

void TimeRangeOk(Widget, XtPointer client_data, XtPointer)
{
  auto *rec = static_cast<time_p1_objects *>(client_data);
  if (RangeText == nullptr || !XtIsSensitive(RangeText))
    return;
  // The second row is checked only when the first has passed, so one press brings up at most one
  // notice.
  if (!year_ok(rec, 1, "(1)") || !year_ok(rec, 2, "(2)"))
    return;
  const std::string text =
      get_time_str(rec, 1, TIME_RANGE_DIALOG) + Range_sep + get_time_str(rec, 2, TIME_RANGE_DIALOG);
  QnSetString(RangeText, text.c_str());
  XtPopdown(rec->p1);
}

void TimeCancel(Widget, XtPointer client_data, XtPointer)
{
  // Serves both the Cancel button and the window manager's close. The dialog is only popped down;
  // its record stays for the next opening.
  auto *rec = static_cast<time_p1_objects *>(client_data);
  if (rec != nullptr)
    XtPopdown(rec->p1);
}

void clear_time_text(Widget, XtPointer client_data, XtPointer)
{
  const int type = static_cast<int>(reinterpret_cast<intptr_t>(client_data));
  // The type in the client data selects the field and the dialog together. The target's text goes,
  // but the dialog's rows keep their values.
  Widget target = type == TIME_RANGE_DIALOG ? RangeText : EntryText;
  time_p1_objects *rec = type == TIME_RANGE_DIALOG ? Time_range_p1 : Time_entry_p1;
  if (target == nullptr || rec == nullptr || !XtIsSensitive(target))
    return;
  QnSetString(target, "");
  XtPopdown(rec->p1);
}

void MonthToggled(Widget w, XtPointer, XtPointer call_data)
{
  auto *cbs = static_cast<XmToggleButtonCallbackStruct *>(call_data);
  // In a radio menu the toggle being turned off reports as well; only the one turned on matters.
  if (cbs == nullptr || !cbs->set)
    return;
  Widget pulldown = XtParent(w);
  // The callback carries no client data, so the row is found by comparing the toggle's parent with
  // the month menus of both dialogs.
  for (time_p1_objects *rec : {Time_range_p1, Time_entry_p1}) {
    if (rec == nullptr)
      continue;
    for (int row = 1; row <= 2; row++) {
      row_t r = row_of(rec, row);
      if (r.month_pulldown == nullptr || r.month_pulldown != pulldown)
        continue;
      WidgetList kids = nullptr;
      const int n = QnGetKids(pulldown, &kids);
      // The toggle's position is the month, handed over directly because the option menu may still
      // report the previous choice.
      for (int i = 0; i < n; i++)
        if (kids[i] == w)
          set_days_of(r.day_menu, i, r.year);
      return;
    }
  }
}

void YearMod(Widget w, XtPointer, XtPointer)
{
  for (time_p1_objects *rec : {Time_range_p1, Time_entry_p1}) {
    if (rec == nullptr || (w != rec->year1 && w != rec->year2))
      continue;
    // The field's widget name tells the rows apart, so "Year1" must stay the name of the first
    // row's field.
    row_t r = row_of(rec, strcmp(XtName(w), "Year1") == 0 ? 1 : 2);
    // Index 1 is February, the only month whose length depends on the year.
    if (QnGetOneOfMany(r.month_menu) == 1)
      set_days(r.day_menu, r.month_pulldown, r.year);
    return;
  }
}

void YearChange(Widget, XtPointer, XtPointer call_data)
{
  auto *cbs = static_cast<XmTextVerifyCallbackStruct *>(call_data);
  // Deletions insert nothing and pass, so the field can be emptied.
  if (cbs == nullptr || cbs->text == nullptr || cbs->text->length == 0)
    return;
  // Only digits are tested here, because a year half typed, such as "20", is out of bounds and
  // must still be allowed; year_ok checks the range at Ok.
  for (int i = 0; i < cbs->text->length; i++)
    if (!isdigit(static_cast<unsigned char>(cbs->text->ptr[i]))) {
      cbs->doit = False;
      return;
    }
}

void TimeChange(Widget w, XtPointer client_data, XtPointer call_data)
{
  auto *cbs = static_cast<XmTextVerifyCallbackStruct *>(call_data);
  if (cbs == nullptr || cbs->text == nullptr || cbs->text->length == 0 || cbs->text->ptr == nullptr)
    return;
  const int max = static_cast<int>(reinterpret_cast<intptr_t>(client_data));
  // A limit of 23 or 59 gives two digits, and a longer insertion is refused before its value is
  // looked at.
  const int digits = static_cast<int>(std::to_string(max).size());
  const std::string inserted(cbs->text->ptr, static_cast<size_t>(cbs->text->length));
  bool ok = static_cast<int>(inserted.size()) <= digits;
  for (char c : inserted)
    ok = ok && isdigit(static_cast<unsigned char>(c));
  // The candidate is the current text followed by the insertion, wherever
  // the cursor stands.
  if (ok) {
    // With a limit of 23, "2" followed by "3" gives 23 and passes, while "2" followed by "4" gives
    // 24 and is refused. Setting "23" over an old "05" would be judged as "0523", which is why
    // fill_row empties the fields first.
    const std::string candidate = text_of(w) + inserted;
    // At most nine digits reach atol, so the value cannot overflow.
    ok = candidate.size() <= 9 && atol(candidate.c_str()) <= max;
  }
  if (!ok)
    cbs->doit = False;
}
