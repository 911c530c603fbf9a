#ifndef ACTIVITY_BROWSE_H
#define ACTIVITY_BROWSE_H

// Browsing a file version listed in the Activity panel: the server says
// where the file lives now, the agent fetches that version from the store
// of its group with a borrowed daemon, and the copy goes to the editor
// named by QUARN_EDITOR or into a browse window. One browse at a time.

#include <X11/Intrinsic.h>

#include "qn_daemon.h"

// The row list's double click (client data: the panel).
void ActivityBrowse(Widget list, int row, XtPointer client_data);
// The answers of the fetch.
void ActivityBrowseSuccess(qn_response_t *response);
void ActivityBrowseFailure(qn_response_t *response);
// A browse window opened from the panel has gone (client data: its shell).
void RemoveFromBrowseList(Widget w, XtPointer client_data, XtPointer call_data);

#endif
