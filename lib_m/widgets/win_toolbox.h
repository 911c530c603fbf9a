#ifndef WIN_TOOLBOX_H
#define WIN_TOOLBOX_H

// The toolbox: the Qn functions through which every window of the GUI
// programs touches Motif and the X Toolkit, so that window code never names
// a Motif resource itself. One call works across widget kinds (a label, a
// text field, a multi-line text).
//
// Kinds: a label is the Motif label widget class or a subclass (push buttons
// and toggles too); gadgets are not widgets and are refused where a widget
// is required. Strings returned by a getter are new copies the caller frees
// with free(). Misuse is reported on the error output and answered with a
// neutral result (a copy of "", 0, NULL or no change); nothing here ends the
// process but QnQuit.

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>
#include <Xm/ToggleB.h>

typedef XtAppContext QnAppContext;
typedef XmTextPosition QnTextPosition;
typedef XmToggleButtonCallbackStruct QnToggleButtonCallbackStruct;

// The footer pair of a window, kept as the user data of the widget callers
// pass to QnSetLeftFooter and QnSetRightFooter (the window's main form).
// Either member may be null. It lives as long as the window.
typedef struct {
  Widget left_footer;
  Widget right_footer;
} window_t;

// Directory of named pixmap images for GetPixmap; unset (null) by default.
extern char *icon_dir;

// ---- user data and geometry

XtPointer QnGetUserData(Widget w);
void QnSetUserData(Widget w, XtPointer data);
// An int kept in a heap cell of its own, whose address is the user data.
int QnGetIntData(Widget w);
void QnSetIntData(Widget w, int value);
void QnPrintUserData(Widget w);
Dimension QnGetHeight(Widget w);
void QnSetHeight(Widget w, Dimension height);
Dimension QnGetWidth(Widget w);
void QnSetWidth(Widget w, Dimension width);
void QnSetListWidth(Widget w, Dimension width);
Position QnGetX(Widget w);
void QnSetX(Widget w, Position x);
Position QnGetY(Widget w);
void QnSetY(Widget w, Position y);
void QnSetXY(Widget w, Position x, Position y);
void QnGetXY(Widget w, Position *x, Position *y);

// ---- text widgets

// load_file in the process's current client mode.
void QnTextLoadFile(Widget w, const char *file);
void QnTextReloadFile(Widget w, const char *file);
void QnTextAllowEdits(Widget w);
void QnTextDisallowEdits(Widget w);
void QnTextSetEditable(Widget w, Boolean editable);
void QnTextSetCursorPositionVisible(Widget w, Boolean visible);
void QnSetTextColumns(Widget w, int columns);
void QnSetTextRows(Widget w, int rows);
char *QnTextGetString(Widget w);
char *QnTextFieldGetString(Widget w);
// A text or text field left as a set of the text leaves it: the text, the
// insertion point at its start, no selection, its start in view. One that
// is already so is not set again (a set lays its lines out and draws them
// once more, shown or not); one with verify or value-changed callbacks is
// always set, since they hear of every set.
void QnTextSetStringIfChanged(Widget w, const char *text);
// Text typed or pasted at or after the insertion point arrives without its
// line breaks; a change that starts before it passes unchanged.
void QnPreventCr(Widget w);
void QnNoCr(Widget w, XtPointer client_data, XtPointer call_data);

// ---- labels, strings, titles

void QnSetString(Widget w, const char *text);
void QnSetLabelString(Widget w, const char *text);
// Whether the label (a label or any of its kind, gadgets too) shows s
// already: a label set again is measured, laid out and drawn again, even
// when it reads the same.
Boolean QnLabelShows(Widget w, XmString s);
// QnSetLabelString, leaving a label that shows the text already alone.
void QnSetLabelStringIfChanged(Widget w, const char *text);
void QnSetVersion(Widget w, const char *text);
void QnSetStringFont(Widget w, const char *text, const char *tag);
Boolean QnGetStringFont(Widget w, const char *tag, char **text);
char *QnGetLabelString(Widget w);
// Text, text field or label; NULL for a null widget or a non-widget.
char *QnGetString(Widget w);
void QnSetAcceleratorText(Widget w, const char *text);
// A shell's title; one it has already is left alone.
void QnSetTitle(Widget shell, const char *text);

// ---- footers

void QnSetLeftFooter(Widget w, const char *text);
void QnSetRightFooter(Widget w, const char *text);

// ---- windows, focus, menus, children, scroll bars

// A dialog shell: its first child managed, popped up and raised. A
// top-level shell: popped up, de-iconified and raised. Anything else:
// managed.
void QnShowItem(Widget w);
// Makes the window of owner (its shell; the main window when NULL) the
// owner of the transient shell. The window manager keeps a transient window
// above its owner and raises the two together, so a window opened for one
// window but owned by another would raise that other one over the window in
// use. A shell that shows is taken down first, since the window manager
// reads the owner when a window is mapped; its caller shows it again. When
// the owner closes (pops down) or is destroyed the shell goes back to the
// main window, and stays up if it showed.
void QnSetOwner(Widget shell, Widget owner);
void QnSetFocus(Widget w);
Widget QnCreateMenuItem(Widget menu, const char *name, XtCallbackProc callback, XtPointer client_data);
// The number of children; the widget's own child array through kids.
int QnGetKids(Widget w, WidgetList *kids);
void QnSetRcInsensitive(Widget rc, Boolean insensitive);
// The callback runs on any change of the input (client data null).
void QnAttachCounter(Widget w, XtCallbackProc callback);
void QnGetScrollBars(Widget scrolled_window, Widget *horizontal, Widget *vertical);
void QnScrollBarSetValues(Widget bar, int value, int slider_size, int increment, int page_increment, Boolean notify);
// Reads the minimum (not the value), slider size, increment and page
// increment.
void QnScrollBarGetValues(Widget bar, int *minimum, int *slider_size, int *increment, int *page_increment);
// The pixmap in the shell's icon window; one icon window per shell.
void QnCreateIconWindow(Widget shell, Pixmap pixmap);
void QnNullCb(Widget w, XtPointer client_data, XtPointer call_data);
void QnQuit();

// ---- start-up, resources and the text action

// Registers "quarn_cmd" and "quarn-cmd" and records the main window.
void QnInitWinToolbox(Widget main_shell);
Widget QnMainWin();
// Merges the universe's Xdefaults, then its file named after the
// application, over the display's resources (current client mode).
void QnSetResources(Display *display, const char *app_name);
// A number that changes whenever a merge changed the display's resources:
// what was built with the same number would be built the same again.
unsigned long QnResourceGeneration();
// The text action: runs the command given as its parameter over the
// selection (or with no input at the cursor) and puts its output there.
void QnQuarnCmd(Widget w, XEvent *event, String *params, Cardinal *num_params);

// ---- files into text widgets

// Replaces the text with the whole file read in the mode; empty when the
// file cannot be read.
void load_file(Widget w, const char *file, int mode);
// Inserts the file (read locally) at the position and leaves the insertion
// point behind it.
void insert_file(Widget w, XmTextPosition position, const char *file);

// ---- Motif utilities

Pixmap GetPixmap(const char *name);
Pixel GetColor(const char *name);
XmFontList GetFont(const char *name);
// An event handler (client data: the popup menu): button 3 posts the menu.
void PostIt(Widget w, XtPointer popup, XEvent *event, Boolean *continue_to_dispatch);
// Allocated with XtMalloc; the caller frees the array and its strings.
XmString *GetCompoundStringTable(char **texts, int count);
XtAccelerators GetAcceleratorTable(const char *text);
XtTranslations GetTranslationTable(const char *text);

#endif
