#ifndef ISSUE_FORM_LIFE_H
#define ISSUE_FORM_LIFE_H

// The life of an issue window: opening an existing issue, composing a new
// one, the Reset, Cancel and panel buttons, the return to review after a
// submission and the windows' reaction to the list refreshes. OK and Apply
// are the submissions' (issue_apply.h).

#include <X11/Intrinsic.h>

#include "issue_window.h"

// Opens an existing issue: raises its window when one is open (returns 0),
// else fetches its pane texts and shows it.
int get_and_display(file_summary_t *item);
// Shows an existing issue whose pane texts were fetched; the window takes
// both texts.
void display_old_issue(char **pane_text, file_summary_t *item);
// Opens a window composing a new issue (refused while an edit is under way).
void create_new_issue();
// Timer callbacks of the server's notices: the issue named (a heap string
// the call frees), and a new issue.
void popup_issue(XtPointer client_data, XtIntervalId *id);
void popup_new_issue(XtPointer client_data, XtIntervalId *id);
// The named issue's window opened, as popup_issue does.
void popup_issue_named(const char *issue_name);

// Callbacks of the window's buttons; the client data is the window.
void reset_issue_form(Widget w, XtPointer client_data, XtPointer call_data);
void IssuesFormDestroy(Widget w, XtPointer client_data, XtPointer call_data);
void ShowActivity(Widget w, XtPointer client_data, XtPointer call_data);
void ShowObjects(Widget w, XtPointer client_data, XtPointer call_data);
void showFileAttachments(Widget w, XtPointer client_data, XtPointer call_data);

// A window back in review after its submission; refresh 1 fills it again.
void back_to_review(issue_form_t *ip, int refresh);
// After a list refresh: a modified issue clears the guilt of its open window,
// or, without guilt, makes it complain, and its mark goes back to ORIGINAL;
// then each open window is pointed at its issue's refreshed record, and one
// whose issue came in new forgets its guilt.
void note_changed_issue_windows();

#endif
