#ifndef CHOOSER_H
#define CHOOSER_H

// The file and directory chooser: one "Chooser" window per process that
// lists the subdirectories and the other entries of its current directory
// on this host (also in remote mode), each list filtered by its own
// wildcard pattern or regular expression, optionally with hidden files.
// The user moves by typing a path (Return) or double-clicking a
// directory; Ok and Apply hand the shown directory and the chosen file name
// to the completion callback that the caller installed, Cancel calls the
// cancel callback. The window is built once and only hidden afterwards;
// its directory survives between openings.

#include <X11/Intrinsic.h>

#include "qn_chooser_path.h"

// The completion callback (directory, file name or NULL) and the cancel
// callback.
typedef void (*chooser_cb_t)(char *dir, char *file);
typedef void (*chooser_cancel_cb_t)();

// The window's widgets; c2 and message_text are never made (NULL).
typedef struct chooser_p1_objects {
  Widget p1;             // the transient shell
  Widget c1;             // "ChooserMainForm"
  Widget t_dir;          // the directory field
  Widget l_dir;          // the directories
  Widget l_files;        // the other entries
  Widget c2;
  Widget b_show_dots;    // "Show hidden files"
  Widget t_dir_pattern;
  Widget t_file_pattern;
  Widget s_dir_regex;    // Pattern (0) or Regex (1) for each list
  Widget s_file_regex;
  Widget b_apply;
  Widget b_dismiss;      // Cancel
  Widget message_text;
} chooser_p1_objects;

// The window, NULL until init_chooser built it; kept for the process.
extern chooser_p1_objects *Chooser_p1;
// The directory the lists show (QN_PATH_BUF_SIZE bytes).
extern char Current_dir[QN_PATH_BUF_SIZE];

// The first call installs func, clears the cancel callback, starts from
// the base directory and builds the window with the application's name
// and class on owner's display; later calls do nothing.
void init_chooser(Widget owner, const char *app_name, const char *app_class, chooser_cb_t func);
void set_chooser_cb(chooser_cb_t func);
// NULL for none.
void set_chooser_cancel_cb(chooser_cancel_cb_t func);

// Shows the window listing Current_dir, the focus in its empty directory
// field, above the window of parent (a widget of the window it is opened
// for; NULL: the main window), which owns it from then on. The second
// argument is not used.
void chooser(Widget parent, int not_used_choosertype);
// Hides the window.
void chooser_complete();
void chooser_setfilepattern(const char *filename);
void chooser_setdir(const char *dir);
// A copy of the directory field (free() it).
char *chooser_getdir();
// A copy of the first selected file row, row 1 when none is selected,
// NULL for an empty list (free() it).
char *chooser_getfilename(chooser_p1_objects *ip);
// Sets the hidden-files toggle without refreshing.
void chooser_showdots(Boolean showdots);
// Current_dir itself.
char *chooser_dir();
// Current_dir := the base directory; 0.
int sync_chooser_dir();

// 1, with the expanded path written back into the field, when the field's
// text names a directory here; else 0, without a notice.
int validate_dir(Widget t_dir);
// Joins the field's text to Current_dir and makes that directory the
// process's base (and working) directory: 0, with the new base in the
// field and in Current_dir; -1 after the "Directory ... not found." notice,
// Current_dir back in the field.
int change_dir(Widget t_dir);
// Moves to the directory the field names relative to Current_dir (the
// notice when it is missing) and lists it anew.
void display_avail(chooser_p1_objects *ip);
// A click on a directory row: its text into the field, and on a double
// click the move there.
void traverse(chooser_p1_objects *ip, int is_dir, int row, const char *str, int double_click);
// Hands Current_dir and the chosen file to the completion callback.
void do_cd();
void do_cancel();

chooser_p1_objects *chooser_p1_objects_initialize(Widget parent, const char *app_name, const char *app_class);
// The lists are Motif lists, which show no glyphs: nothing to do.
void init_chooser_glyphs(Display *display, Widget list);

// The window's callbacks (client data: the record, except ChooserCancel
// from the window manager, which reads none).
void ChooserSingleClick(Widget w, XtPointer client_data, XtPointer call_data);
void ChooserDoubleClick(Widget w, XtPointer client_data, XtPointer call_data);
void ChooserTraverse(Widget w, chooser_p1_objects *ip, XtPointer call_data, int double_click);
void ChooserPattern(Widget w, XtPointer client_data, XtPointer call_data);
void ChooserOk(Widget w, XtPointer client_data, XtPointer call_data);
void ChooserApply(Widget w, XtPointer client_data, XtPointer call_data);
void ChooserCancel(Widget w, XtPointer client_data, XtPointer call_data);

#endif
