#ifndef FIND_TEXT_H
#define FIND_TEXT_H

// Finding text in a multi-line text widget: a plain string (case counts) or
// a regular expression of the C library's one-at-a-time syntax (re_comp),
// letters of either case when asked. A search starts at the widget's
// insertion position and selects the next match, leaving the insertion
// position at its end so that the next search goes on from there; a search
// that finds nothing rings the bell and changes nothing.
//
// The shared "Find Text" dialog searches one target text: the last one it
// was opened for or that took the focus (the TEXT fields of generated
// forms). A target that is destroyed is forgotten.

#include <X11/Intrinsic.h>

typedef struct {
  Widget p1;     // the dialog shell
  Widget c1;     // its form
  Widget b_case; // "CaseInsensitiveMatching"
  Widget b_regex; // "RegEx"
  Widget t_text; // the pattern
} findtext_p1_objects;

// NULL until built (findtext_p1_objects_initialize); kept for the process.
extern findtext_p1_objects *Findtext_p1;

// The match whose end comes first after the insertion position and, of
// those, the shortest. A NULL pattern, one that does not compile, an empty
// text or no match rings the bell; an empty pattern does nothing.
void highlight_match(Widget tp_text, char *patt, int case_insensitive);
// The next occurrence of the string. An empty string or an empty text does
// nothing; no occurrence rings the bell.
void highlight_match_raw(Widget tp_text, char *str);

// Value-changed callback of a regular-expression toggle (client data: the
// case toggle): the case toggle is sensitive exactly while it is set.
void RegexToggled(Widget w, XtPointer b_case, XtPointer call_data);

// Makes text_w the target and shows the dialog (built on the main window
// when start-up did not build it).
void ShowFindText(Widget w, Widget text_w);
// Focus callback: w becomes the target.
void TextattrFocus(Widget w);
// The current target, NULL when none (or it was destroyed).
Widget find_text_target();

// The dialog's buttons (client data: the dialog's record).
void FindTextApply(Widget w, XtPointer ip, XtPointer call_data);
void FindTextOk(Widget w, XtPointer ip, XtPointer call_data);
void FindTextCancel(Widget w, XtPointer ip, XtPointer call_data);

// The options of a find dialog's form, below above and right of caption:
// the "RegEx" and "CaseInsensitiveMatching" toggles, the case toggle
// sensitive (and set) only while the other is set.
void add_find_options(Widget form, Widget above, Widget caption, Widget *b_regex, Widget *b_case);
// The foot of a find dialog's form: a separator, then an equal-space row
// of Ok, Apply (the default button), Cancel (the cancel button) and Help,
// the first three called with data, Help with the help file's name.
void add_find_buttons(Widget form, XtCallbackProc ok, XtCallbackProc apply, XtCallbackProc cancel, XtPointer data,
                      const char *help_file);

// Builds the dialog, hidden, as a transient of parent; sets Findtext_p1.
findtext_p1_objects *findtext_p1_objects_initialize(Widget parent);

#endif
