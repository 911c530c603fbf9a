#ifndef PRINT_ISSUE_H
#define PRINT_ISSUE_H

// Printing: an issue through the site's print script on the agent's side,
// and any file through the user's print command on this host.

#include <X11/Intrinsic.h>

// The Print button of an issue window (client data: the window).
void print_form(Widget w, XtPointer client_data, XtPointer call_data);
// Files are printed with the user's print command (printing.h).
#include "printing.h"

#endif
