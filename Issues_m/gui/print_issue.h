#ifndef PRINT_ISSUE_H
#define PRINT_ISSUE_H

// Printing: an issue through the site's print script on the agent's side,
// and any file through the user's print command on this host.

#include <X11/Intrinsic.h>

// The Print button of an issue window (client data: the window).
void print_form(Widget w, XtPointer client_data, XtPointer call_data);
// Prints the file with the user's print command, run on this host; a file
// on the agent's side (file_locale 1) is copied here first. Nothing is
// printed while no command is set. The command's first line of output, if
// any, is shown in a notice.
void print_file(Widget w, const char *file, int file_locale);

#endif
