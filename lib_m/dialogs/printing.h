#ifndef PRINTING_H
#define PRINTING_H

// Printing on this host through the user's own print command: the command
// reads the text on its standard input; the first line it prints, if any,
// is shown in a notice. The command is asked for once ("Print command:")
// and kept in Rc_param.print_setup and in the user's rc file under the key
// "print_setup".

#include <X11/Intrinsic.h>

#include <cstddef>

// Prints len bytes of data.
void print_text(Widget w, const char *data, size_t len);
// Prints the file; file_locale 1 when it lies on the agent's side (it is
// copied here first), else 0. Nothing is printed while no command is set
// after the prompt. Notices go on the main window.
void print_file(Widget w, const char *file, int file_locale);
// Asks for the print command, preloaded with the current one; OK stores
// it and rewrites the rc file (notices on the shell given as client data).
void PrintSetup(Widget w, XtPointer parent, XtPointer call_data);
// Rewrites the rc file with the one "print_setup" line for cmd, after the
// file's other keys; 0 on success.
int write_cmd_to_rc(Widget panel, const char *cmd);

#endif
