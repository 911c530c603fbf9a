#ifndef REPORT_CURRENT_H
#define REPORT_CURRENT_H

// What the report designer's windows share: the three windows (each made
// once, null before), the definition, filter and format each has open, and
// what a window lends the others when it is made. A window sets its own
// entries here; the others ask here rather than reach into it.
//
// A name has at most 63 characters ("" when the window holds a new, unsaved
// entry); a locale is 0 User or 1 Database.

#include <X11/Intrinsic.h>

struct rpt_define_form_t;
struct rpt_filter_form_t;
struct rpt_format_form_t;

// The Definition, Filter and Format windows.
extern rpt_define_form_t *Rpt_define;
extern rpt_filter_form_t *Rpt_filter;
extern rpt_format_form_t *Rpt_format;

// ---- the entries open

// The Definition window's entry, and the name under which it was loaded or
// last saved.
void set_current_define(const char *name, int locale);
const char *get_current_define();
int get_current_define_locale();
void set_rpt_define_name(const char *name);
const char *current_rpt_define_name();
// The locale of the definition the Definition window shows (its Save
// stores into that file); -1 none.
extern int Define_form_locale;

// The filter the Filter window edits.
void set_current_filter(const char *name, int locale);
const char *get_current_filter();
int get_current_filter_locale();
// The locale of the filter chosen from the Filter window's Open menu; -1
// while the window is closed.
extern int Filter_form_locale;

// The format the Format window edits.
void set_current_format(const char *name, int locale);
const char *get_current_format();
int get_current_format_locale();

// ---- what the windows lend each other

// The Definition window as the others see it: its shell (busy while it
// works), its form (whose left footer they clear), its lists of saved
// formats and filters (a row's text the name, " *" after a Database one,
// the locale as row data) and the recomputation of its buttons'
// sensitivity, which every window that changes what it reads calls.
struct rpt_define_view_t {
  Widget shell = nullptr;
  Widget footer_form = nullptr;
  Widget format_list = nullptr;
  Widget filter_list = nullptr;
  void (*buttons)() = nullptr;
};

// Installed by the Definition window when it is made; before, the widgets
// are null and the buttons' call does nothing.
void set_rpt_define_view(const rpt_define_view_t &view);
const rpt_define_view_t &rpt_define_view();
// Its left footer (nothing before it exists), and whether it is busy.
void rpt_define_footer(const char *text);
bool rpt_define_busy();

// The "Open" and "Delete" cascades of the window of report_type (RPT_FORMAT,
// RPT_FILTER, RPT_DEFINITION) brought in line with its Open menus: each
// window installs its own when it is made.
void set_rpt_cascades(int report_type, void (*cascades)());
// Those of every window made: the Definition window's, the Filter window's
// and the Format window's, in this order.
void set_rpt_cascade_menus();

#endif
