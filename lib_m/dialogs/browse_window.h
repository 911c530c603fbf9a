#ifndef BROWSE_WINDOW_H
#define BROWSE_WINDOW_H

// The browse windows: a read-only text in a top-level shell of its own,
// with buttons to save the text to a file, print it, close the window and
// get help. Five kinds:
//   1 "Browse"           form "Browse"    Print          destroyed on close
//   2 "Script"           form "Script"    Save...        destroyed on close
//   3 "Errors/Warnings"  form "Errors"                   only unmapped on close
//   4 "Command Output"   form "Commands"  Save..., Print destroyed on close
//   5 "Report Output"    form "Reports"   Save..., Print destroyed on close
// Every window but those of kind 3 is in the list of open browse windows
// while it lives, so that all can be closed at once when the program
// disconnects. One "Save to a File" dialog serves them all.
//
// A caller titles the new window, sets its icon name, loads its text, may
// add destroy and Cancel callbacks of its own and shows it with QnShowItem.

#include <X11/Intrinsic.h>

typedef struct {
  Widget w1;           // the top-level shell
  Widget tp_browse;    // the scrolled text
  Widget message_text; // not built; stays NULL
  Widget b_cancel;
} browse_w1_objects;

// A node of the list of open browse windows, newest first.
typedef struct _browse_list_ {
  Widget w;
  browse_w1_objects *ip;
  struct _browse_list_ *next;
} browse_list_t;
extern browse_list_t *Browse_list;

// The "Save to a File" dialog, built on first use and kept until a
// disconnect destroys it.
typedef struct {
  Widget p1; // transient shell
  Widget c1; // form
  Widget t_dir;
  Widget t_file;
  Widget l_files; // not built; stays NULL
  Widget b_ok;
  Widget b_cancel;
  Widget text; // the text the next Ok saves
} file_save_p1_objects;
extern file_save_p1_objects *File_save_p1;

// A new browse window of the type (1 to 5), not shown yet; its record is
// freed when the window goes through Cancel, the window manager's close or
// destroy_browse_panels.
browse_w1_objects *browse_w1_objects_initialize(int type);

// Cancel of kind 3: the window (client data: its record) is unmapped.
void ErrorCancel(Widget w, XtPointer client_data, XtPointer call_data);
// Cancel of the other kinds: the window (client data: its record) is
// destroyed, its record freed and the save dialog popped down.
void BrowseDestroy(Widget w, XtPointer client_data, XtPointer call_data);
// "Save...": the save dialog shows, set to save this text (client data).
void BrowseSaveFile(Widget w, XtPointer client_data, XtPointer call_data);
// "Print": the whole text (client data) through the user's print command.
void PrintBrowse(Widget w, XtPointer client_data, XtPointer call_data);

void add_to_browse_list(Widget w, browse_w1_objects *ip);
// Unlinks the shell's node (the record stays); an unknown shell is left.
void remove_from_browse_list(Widget w);
// Destroys every window of the list and frees their records.
void destroy_browse_panels();

file_save_p1_objects *file_save_p1_objects_initialize();
// Ok and Cancel of the save dialog (client data: the dialog).
void FileSaveOk(Widget w, XtPointer client_data, XtPointer call_data);
void FileSaveCancel(Widget w, XtPointer client_data, XtPointer call_data);
// A disconnect: the save dialog, when it exists, is popped down, its shell
// destroyed once the current callback has returned, and the record freed,
// so that the next "Save..." builds it again.
void destroy_file_save_panel();

#endif
