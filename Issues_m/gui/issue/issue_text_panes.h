#ifndef ISSUE_TEXT_PANES_H
#define ISSUE_TEXT_PANES_H

// The two text panes of an issue window: their widgets, the edit mode and
// change header the group's options give each pane, the pop-up menu, the
// inclusion of a file and the reading back of a pane for submission.
//
// A pane whose option "IssueText<n>" is AppendOnly for the login user holds
// a read-only part ("AppendText<n>", the stored text) above its editable
// part ("Text<n>", the addition); any other pane is the editable part alone.

#include <X11/Intrinsic.h>

#include <cstdio>

struct issue_form;

// Builds both panes into the window's paned window (once per fresh window).
void build_text_panes(struct issue_form *ip, Widget main_pane);
// Shows the stored texts (either may be NULL), then scroll_to_bottom.
void load_text_areas(struct issue_form *ip, char **pane_text);
// The edit mode of pane pane_num (0 or 1) for a new issue or a modification.
void set_text_mode(Widget w, int pane_num);
// Scrolls each pane whose resource (problemToBottom, solutionToBottom) asks
// for it to its last character.
void scroll_to_bottom(struct issue_form *ip);
// The change header of each annotated pane as an edit begins.
void addTextPaneModHeaders(struct issue_form *ip);
// Reset's rule: a fresh header into each annotated append-only pane.
void reset_text_headers(struct issue_form *ip);

// The pop-up menu "IncludeMenu" of an editable text; button 3 shows it.
void attach_text_menu(Widget w, int show_include, struct issue_form *ip);
void issues_show_menu(Widget w, Widget menu, XButtonPressedEvent *event);

// Include file...: opens the file chooser with include_cb as its answer.
void include_file(Widget w, Widget text_w);
// The chooser's answer: the file dir/file into the current pane, over its
// selection or at the insertion point.
void include_cb(char *dir, char *file);

// The editable pane that last had the focus, in any window; NULL for none.
extern Widget Current_text;
void got_focus_cb(Widget text);
Widget current_text_focus();
void set_current_text_focus(Widget w);

// A pane's whole text for submission (a new string; free() it): the
// read-only part (may be NULL) and the editable part, each non-empty piece
// ending with a line end.
char *get_issue_text(Widget readonly_text, Widget text);
// Forgets the change headers added when editing began (Review, or the
// window closing).
void clear_mod_headers(struct issue_form *ip);
// Writes the text so that it ends with a line end; nothing when empty.
void write_text_to_fd(char *string, FILE *fp);
// 1 when the file can be opened for reading in the client mode, else 0.
int exists_and_readable(char *fname);

#endif
