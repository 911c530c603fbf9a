#ifndef DRAG_DROP_H
#define DRAG_DROP_H

// Drag and drop between the GUI programs of one display, through two
// properties of the root window: QN_DND (INTEGER, format 32) tells the state
// of the current drag, QN_DND_STR (STRING, format 8, no terminating zero)
// carries the dragged text. Any client of the display may watch and read
// them; the last writer wins.
//
// A drag source is an XmList or a label (push buttons and other subclasses
// included) registered as a drag site. Pressing button 1 or 2 on a label
// site, or moving with button 2 held on a list site, starts a drag: QN_DND
// becomes 101, the site's start function writes the text (set_dnd_string,
// then append_dnd_string per item) and the pointer shows the drag pixmap.
// Releasing the button drops it: QN_DND becomes 102, and 100 ms later 103
// with the text emptied. A target reads the text while QN_DND is 102.

#include <X11/Intrinsic.h>

// A site's start function.
typedef void (*DND_FUNC)();

// The states QN_DND goes through for every drag.
constexpr int Dnd_started = 101;
constexpr int Dnd_dropped = 102;
constexpr int Dnd_cleared = 103;

// The longest text get_dnd_string reads.
constexpr int Dnd_string_max = 16384;

// Registers a drag site; the pixmap (one bit deep) becomes the drag cursor
// of every site. The end function is not kept: the end of a drag calls
// none. 0 registered; 1 for a widget of another kind ("Illegal drag site
// specified - <name>"), a widget registered already (debug "<name> -
// Already defined as a drag site.") or a full table (32 sites).
int enable_drag_site(Widget w, DND_FUNC start_func, DND_FUNC end_func, Pixmap pixmap);
// Frees the widget's site and gives it back the translations it had before;
// a drag from it in progress is ended without a drop.
void disable_drag_site(Widget w);
// 1 from the start of a drag of this process to its end.
int drag_in_progress();

// QN_DND of the root window of the widget's screen.
void set_dnd_data(Widget w, int value);
// 0 when the property is missing or not one INTEGER of format 32.
int get_dnd_data(Widget w);
// QN_DND_STR of the root window of the main window's screen (QnMainWin),
// replaced by or appended to with the text.
void set_dnd_string(const char *text);
void append_dnd_string(const char *text);
// A copy (the caller frees it) of QN_DND_STR of the root window of the
// widget's screen, at most Dnd_string_max characters; NULL when the
// property is missing or not a STRING of format 8.
char *get_dnd_string(Widget w);
// QN_DND to 103 and QN_DND_STR emptied, on the main window's screen.
void clear_dnd();

// The actions the sites' translations call.
void drag(Widget w, XEvent *event, String *params, Cardinal *num_params);
void drag_complete(Widget w, XEvent *event, String *params, Cardinal *num_params);

#endif
