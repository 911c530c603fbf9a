#ifndef FILTER_SETUPS_H
#define FILTER_SETUPS_H

// Saved setups of the list filter's attribute panel: one per-user text file,
// "<home>/.quarn-init" (".quarn-init.<user>" when QUARN_USER is set and not
// empty), always on this host, also in remote mode. Setups of several
// programs (P, the X application name) and groups (G, the current group)
// share it, told apart by the key prefix "P.G.":
//
//   P.G.FILTER_LABEL:<TAB>id             a named setup; these order the menu
//   P.G.FILTER_DEFAULT:<TAB>id           the default setup of P in G
//   key<TAB>ModDate<TAB>text             the modified-since field (when bound)
//   key<TAB>label:<TAB>value<TAB>sort    one attribute of the panel
//   # ...                                a comment
//
// with the key "P.G.filter.id:" (named) or "P.G.filter:" (the unnamed setup).
// Values: a text ("*" for an empty one), a check box's two toggle bits as a
// number, a choice input's bit set as num_choices / 32 + 1 words "%d:"; the
// sort is the index of the item's sort menu, 0 without one. Lines that do
// not have these fields, comments and the lines of other programs and
// groups are kept as they are by every rewrite.
//
// A rewrite keeps the file whole: the new text goes to "<file>.TMP", is
// flushed and renamed over the file, and the file as it was before becomes
// "<file>.BAK" (a link to the old file, or a copy). A step that fails
// changes nothing. Texts holding CR, LF or TAB are written with blanks.
//
// Every operation but load_filter_list works on the panel bound to the list
// filter (prime_filter) and refuses to run before that.

#include <X11/Intrinsic.h>
#include <Xm/ToggleB.h>

// What populate_filter_menu copies into the caller's buffer at most, the
// closing zero included: a longer id is cut.
enum { QN_FILTER_SETUP_ID_SIZE = 256 };

// Saves the panel as setup id (NULL or "": the unnamed setup); is_default
// makes it the default of P in G (the unnamed setup only drops the other
// default lines). 0, or -1.
int save_filter_setup(const char *prog_name, const char *id, int is_default);
// Renames setup old_name to new_name, in place; make_default 1 makes it the
// default of P in G, 0 drops old_name's default line. 0, or -1.
int modify_filter(const char *prog_name, const char *old_name, const char *new_name, int make_default);
// Drops setup name with its label and default lines. 0, or -1.
int delete_filter(const char *prog_name, const char *name);
// Sets the panel from setup id (NULL or "": the unnamed setup) with the
// match counter suspended; items the setup has no line for keep their state.
// 0 (also when nothing matched), -1 before binding or without a file.
int load_filter_setup(const char *prog_name, const char *id);
// Fills the pulldown with one toggle per setup of P in G in file order
// (reusing the toggles it has), sets the toggle of id (NULL: of the default
// setup) without notice, labels the save button "Save Filter - '<id>'" and
// copies the id chosen into ret_default (when given; "" for none). 0 with
// setups, 1 without, -1 before binding or without a file.
int populate_filter_menu(const char *prog_name, const char *id, Widget menu, Widget save_button,
                         char *ret_default);
// The value-changed callback of the menu's toggles: a toggle that becomes
// set loads its setup, relabels the save button and counts again.
void filter_sel_cb(Widget w, XtPointer save_button, XtPointer call_data);
// Fills the list with the ids of P in G in file order, row data 1 for the
// default one, 0 for the others. 0, or -1 without a file.
int load_filter_list(const char *prog_name, Widget list);

// The file's path and its backup's; each call overwrites the text the
// previous one returned.
const char *getUserFilterFile();
const char *getUserFilterFileBackup();

#endif
