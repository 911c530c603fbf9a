#ifndef REPORT_MENUS_H
#define REPORT_MENUS_H

// Menus of saved report entries: the main window's "Run user reports" and
// "Run database reports" and the designer windows' "Open" menus, filled
// from the report definitions file that Report_locale chooses, and the
// operations on a pulldown's entries that the designer shares.

#include <X11/Intrinsic.h>

// Fills the pulldown menu with one entry per saved entry of the kind
// menu_string names, sorted by name (byte order):
//   "PREVIEW"    definitions of the current group, push buttons that run
//                rpt_preview_pushbutton_cb on activation;
//   "DEFINITION" definitions, "FILTER" filters of the current group,
//   "FORMAT"     formats: toggles that run the action of their kind
//                (set_rpt_menu_action) on a value change.
// Each entry's client data is the address of its locale in ilocales: the
// locale of the file filled from (Report_locale 1, else 0). Entries of an
// earlier filling are reused, and those beyond the new names are hidden.
// The toggles are set off but for the first whose name is id (NULL: none).
// The menu gets one column per 20 entries (at least one). When ret_default
// is given, *ret_default becomes a new string (the caller frees it; what it
// held is freed first): id, or else the first name in file order, or "".
// -1 when the file cannot be fetched, 1 when it names no entry of the kind
// (menu_button is made insensitive in both cases and the menu's entries are
// hidden in the second), 0 when it does (menu_button made sensitive).
int populate_rpt_menu(const char *id, Widget menu, Widget menu_button, char **ret_default, const char *menu_string);

// The value-changed callback of the toggles of a kind ("DEFINITION",
// "FILTER" or "FORMAT"): the designer's window of that kind installs its own
// when it is made, and the toggles filled later run it; until then they run
// none. A toggle's client data is the address of its locale in ilocales,
// and the callback acts only when the toggle became set.
void set_rpt_menu_action(const char *menu_string, XtCallbackProc action);

// A designer window's Open pulldown of one locale filled as above
// (Report_locale is left at that locale), its cascade shown and the entry
// that deletes the locale's entries sensitive exactly when it names any;
// true then.
bool fill_locale_open_menu(int locale, const char *id, Widget menu, Widget cascade, Widget remove,
                           const char *menu_string, char **ret_default = nullptr);

// Sets every toggle of the pulldown off, without callbacks.
void clear_menu_toggles(Widget menu);
// The position (from 0, over all the pulldown's children) of its first
// shown entry with that label; -1 when none.
int GetMenuItem(Widget menu, const char *label);
// The number of the pulldown's shown entries.
int GetMenuCount(Widget menu);
// Hides and destroys every shown entry with that label; the number of shown
// entries left.
int RemoveMenuItem(Widget menu, const char *label);

#endif
