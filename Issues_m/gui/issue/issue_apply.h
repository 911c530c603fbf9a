#ifndef ISSUE_APPLY_H
#define ISSUE_APPLY_H

// OK and Apply of an issue window: a window composing a new issue hands it
// to its submission (issue_introduce.h), one modifying an issue to the
// modification (issue_modify.h); OK closes the window after a successful
// end. The client data is the window.

#include <X11/Intrinsic.h>

void apply_issue_form(Widget w, XtPointer client_data, XtPointer call_data);

#endif
