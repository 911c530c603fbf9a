#ifndef REPORT_DELETE_DIALOGS_H
#define REPORT_DELETE_DIALOGS_H

// The small dialog that deletes a saved definition, filter or format of one
// locale from the definitions files: one per kind, made on its first use
// over the window that asks and kept for both locales. Its Delete is the
// window's own, and what the kinds' Deletes share is here. A deletion that
// the file refuses is reported and changes nothing else, so the windows
// never show an entry as gone that is still stored. Its kinds are the Save
// dialog's (RPT_DIALOG_DEFINITION, _FILTER, _FORMAT: report_save_dialogs.h).

#include <X11/Intrinsic.h>

#include <string>

struct rpt_mod_w1_objects {
  Widget w1;     // the dialog shell
  Widget p1;     // its form
  Widget l_rpt;  // the saved names, the locale as row data
  Widget t_name; // the chosen name (the deletion uses the selected row)
};

extern rpt_mod_w1_objects *Rpt_define_mod;
extern rpt_mod_w1_objects *Rpt_filter_mod;
extern rpt_mod_w1_objects *Rpt_format_mod;

// Builds the dialog of that kind as a child of parent; remove is the
// kind's Delete (client data: the dialog's record).
rpt_mod_w1_objects *create_rpt_mod(Widget parent, int kind, XtCallbackProc remove);

// Opens the dialog of the kind on the saved entries of locale (0 User, 1
// Database), made on first use with remove; the row of the entry the window
// has open is preselected.
void show_mod_rpt(Widget parent, int kind, int locale, XtCallbackProc remove);

// Pops the dialog of the kind down when it exists.
void popdown_rpt_mod(int kind);

// The dialogs' list and Cancel.
void ReportModSelect(Widget w, XtPointer client_data, XtPointer call_data);
void ReportModCancel(Widget w, XtPointer client_data, XtPointer call_data);

// ---- for the kinds' Delete

// Keeps Report_locale at locale for the length of one operation.
class ReportLocaleKept {
 public:
  explicit ReportLocaleKept(int locale);
  ~ReportLocaleKept();
  ReportLocaleKept(const ReportLocaleKept &) = delete;
  ReportLocaleKept &operator=(const ReportLocaleKept &) = delete;

 private:
  int kept_;
};

// The selected row's name and locale; false with none selected.
bool rpt_mod_selected(rpt_mod_w1_objects *m, std::string *name, int *locale);
// The dialog reloaded after a deletion; when no entry of the locale is left
// it closes and the window's Delete entry for the locale greys (false then).
bool rpt_mod_reload_after(rpt_mod_w1_objects *m, int kind, int locale, Widget delete_entry);
// The menu entry gone from a locale's Open pulldown; its cascade shows only
// while entries remain.
void rpt_mod_drop_from_open_menu(Widget menu, Widget cascade, const char *name);
// A refused deletion: the writer's message over the dialog, and "Failed to
// delete <locale> report <kind_word> '<name>'!" in the window's footer.
void rpt_mod_failure(rpt_mod_w1_objects *m, Widget footer, const char *kind_word, int locale, const std::string &name);

#endif
