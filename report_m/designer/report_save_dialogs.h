#ifndef REPORT_SAVE_DIALOGS_H
#define REPORT_SAVE_DIALOGS_H
// The Save dialog of the report designer: a name and a file (Database or
// User) for the content of one of its windows. One dialog per kind, made on
// its first use over the window that asks and kept; its Ok and Cancel are
// the window's own, and what they share is here.
#include <X11/Intrinsic.h>

#include <string>

// The kinds of the designer's Save and Delete dialogs.
enum { RPT_DIALOG_DEFINITION = 0, RPT_DIALOG_FILTER = 1, RPT_DIALOG_FORMAT = 2 };

struct rpt_save_w1_objects {
  Widget w1;             // the dialog shell
  Widget p1;             // its form
  Widget t_name;         // "Name:"
  Widget b_database;     // "Database"
  Widget b_personal;     // "User"
  int type;              // 0 definition, 1 filter, 2 format
  int kept_locale;       // Report_locale when the dialog was shown
  Widget parent;         // the window that asked
  XtCallbackProc cancel; // its kind's Cancel, which the window manager's close runs too
};

extern rpt_save_w1_objects *Rpt_define_save;
extern rpt_save_w1_objects *Rpt_filter_save;
extern rpt_save_w1_objects *Rpt_format_save;

// The dialog of the type over parent (the window's shell), which stays busy
// while the dialog is shown: the name of the window's current entry
// proposed, the locale Report_locale holds chosen. Made with the kind's Ok
// and Cancel (client data: the dialog's record) on its first use.
rpt_save_w1_objects *show_rpt_save(Widget parent, int type, XtCallbackProc ok, XtCallbackProc cancel);
rpt_save_w1_objects *create_rpt_save(Widget parent, int type, XtCallbackProc ok, XtCallbackProc cancel);
// Pops down the dialog of the type when it is shown.
void popdown_rpt_save(int type);

// ---- for the kinds' Ok and Cancel

// The name typed, and the locale chosen.
std::string rpt_save_name(const rpt_save_w1_objects *s);
int rpt_save_locale(const rpt_save_w1_objects *s);
// A pasted TAB or line break would split the entry's lines in the file,
// and the lists' decorations would be cut from a name ending in one: such a
// name is refused with a notice over over (true then).
bool rpt_save_name_refused(Widget over, const std::string &name);
// The checks common to the filter's and the format's Ok: a name given and
// not refused, and, when the chosen locale's Open pulldown has an entry of
// that name, the question whether to store over it ("<kind_word> '<name>'
// already exists, save anyways?"). The name to store, or "" when the
// dialog stays open.
std::string rpt_save_checked(rpt_save_w1_objects *s, const char *empty_notice, Widget database_menu,
                             Widget personal_menu, const char *kind_word);
// Stores the window's entry (store: its writer, given the name) in the
// chosen locale's file, the dialog busy meanwhile. A refused store shows the
// writer's message over shell and says so in the footer of footer_form; the
// dialog stays up (still busy) for the caller to leave. True when stored.
bool rpt_save_stored(rpt_save_w1_objects *s, const std::string &name, int locale, int (*store)(char *id),
                     const char *kind, Widget shell, Widget footer_form);
// The window's footer after a store.
void rpt_save_say_saved(Widget footer_form, int locale, const char *kind, const std::string &name);
// The Definition window's lists after a store: both refilled, the saved
// name selected in the format list (format_saved) or the filter list, and
// the other's row selected again.
void rpt_save_refill_definition_lists(bool format_saved, const std::string &name);
// The last steps of a store: the Definition window's buttons follow, the
// window's Open menu shows the stored entry (reset_open_menu) and the dialog
// goes.
void rpt_save_close_stored(rpt_save_w1_objects *s, void (*reset_open_menu)());
// Cancel: the dialog goes and the left footer of footer_form (when given)
// is cleared.
void rpt_save_cancel(rpt_save_w1_objects *s, Widget footer_form);
// The dialog put away, and the locale in force before it back: every way
// out of a dialog leaves it.
void rpt_save_pop_down(rpt_save_w1_objects *s);
void rpt_save_leave(rpt_save_w1_objects *s);

#endif
