#ifndef TIME_DIALOGS_H
#define TIME_DIALOGS_H

// The Time Entry and Time Range dialogs behind the caption buttons of
// settable time-stamp fields. The entry dialog writes one time into its
// field, the range dialog "<from> to <to>"; each side in the attribute's own
// format. One dialog of each kind is built on its first opening and serves
// every field of its kind: each opening rebinds it to the calling field,
// refills its rows from the field's text and re-titles it. OK, Clear and
// Cancel only pop it down. Years are bound to 1970..2037.

#include <X11/Intrinsic.h>

#include <ctime>

// The widgets of one dialog; row 2 is the range dialog's alone (null in the
// entry dialog). month1/month2 and day1/day2 are the pulldowns of toggles,
// month_menu*/day_menu* the option menus that show them.
typedef struct time_p1_objects {
  Widget p1; // the shell
  Widget c1; // its form
  Widget menu_bar;
  Widget b_clear;
  Widget month1;
  Widget month2;
  Widget month_menu1;
  Widget month_menu2;
  Widget day1;
  Widget day2;
  Widget day_menu1;
  Widget day_menu2;
  Widget year1;
  Widget year2;
  Widget hour_label;
  Widget hour1;
  Widget hour2;
  Widget min_label;
  Widget min1;
  Widget min2;
  Widget sec_label;
  Widget sec1;
  Widget sec2;
  Widget es_row;
  Widget b_help;
} time_p1_objects;

enum { TIME_ENTRY_DIALOG = 1, TIME_RANGE_DIALOG = 2 };

// The two dialogs, null until first opened.
extern time_p1_objects *Time_range_p1;
extern time_p1_objects *Time_entry_p1;

// Activate callbacks of a time-stamp caption button; client data: the
// field's panel_item_t. ShowTimeEntry may also be called with the text
// field itself as w (the title then names the field whole).
void ShowTimeRange(Widget w, XtPointer client_data, XtPointer call_data);
void ShowTimeEntry(Widget w, XtPointer client_data, XtPointer call_data);

// Builds a dialog (type 2 range, 1 entry) as a top-level shell of the
// program's name and class on parent's display; hidden until opened.
time_p1_objects *time_p1_objects_initialize(Widget parent, int type);

// The dialog's callbacks.
void TimeToggled(Widget w, XtPointer client_data, XtPointer call_data);   // quick items; code
void TimeRangeOk(Widget w, XtPointer client_data, XtPointer call_data);   // the record
void TimeEntryOk(Widget w, XtPointer client_data, XtPointer call_data);   // the record
void TimeCancel(Widget w, XtPointer client_data, XtPointer call_data);
void clear_time_text(Widget w, XtPointer client_data, XtPointer call_data); // the type
void MonthToggled(Widget w, XtPointer client_data, XtPointer call_data);
void YearMod(Widget w, XtPointer client_data, XtPointer call_data);
void YearChange(Widget w, XtPointer client_data, XtPointer call_data);
void TimeChange(Widget w, XtPointer client_data, XtPointer call_data);    // the field's maximum

// The time a quick item stands for (item: the code's last two digits, 1 to
// 10; end_of_day for the range's to-row), counted from now; -1 for an
// unknown item. The relative items move by calendar days from today's
// midnight or end of day, so a change of daylight saving time between does
// not shift the hour.
time_t quick_time(int item, int end_of_day, time_t now);

#endif
