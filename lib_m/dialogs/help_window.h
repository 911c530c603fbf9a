#ifndef HELP_WINDOW_H
#define HELP_WINDOW_H

// The help windows: each Help button opens a top-level window of its own
// showing one plain text file of the installation's help directory. Any
// number may be open at once, also on the same file; the program keeps them
// in a list so that it can destroy them all when it leaves.

#include <X11/Intrinsic.h>

// One open help window (its shell); Help_list holds them, newest first.
typedef struct help_list {
  Widget w;
  struct help_list *next;
} help_list_t;
extern help_list_t *Help_list;

// The Help buttons' activate callback: the client data is the help file's
// name ("Find.help"; "VERSION.help" shows the installation's version file).
void ShowHelp(Widget w, XtPointer client_data, XtPointer call_data);
// Builds and shows one help window, its own Help button enabled or not,
// adds it to the list and returns its text widget.
Widget create_help(int help_enabled);
// Destroys every open help window.
void destroy_help_panels();
void add_to_help_list(Widget shell);
// A help window's destroy callback: unlinks and frees its entry.
void remove_from_help_list(Widget shell, XtPointer client_data, XtPointer call_data);
// Cancel and the window manager's close: the help window (the client data,
// its shell) goes.
void UnmanageHelpDialog(Widget w, XtPointer shell, XtPointer call_data);

#endif
