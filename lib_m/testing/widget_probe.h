#ifndef WIDGET_PROBE_H
#define WIDGET_PROBE_H

// The widget probe: a dump of every widget of the program, for tests that
// read a window's state without reading pixels.
//
// Inert unless the environment variable QUARN_WIDGET_PROBE names a file.
// Then SIGUSR2 asks for a dump: the signal handler only notes the request
// and wakes the event loop through a pipe of its own; the event loop writes
// the dump to "<file>.tmp" and renames it to the file, so a reader sees a
// whole dump or none. A dump that cannot be written is
// reported in one line and the program goes on.
//
// One line per widget (popup shells and menus included, reached through
// each widget's popup list), fields separated by '|':
//
//   path|class=C|win=0x..|x=X|y=Y|w=W|h=H|bw=B|managed=0/1|sensitive=0/1|viewable=0/1|...
//
// The path is the widget names from the top-level shell down, joined by
// '.'; x and y are root coordinates of the widget's inside, within its
// border of bw pixels, as the X server has them (right under a window
// manager also before the toolkit hears where it put a shell); a gadget reports its
// parent's window. The class is the widget class's name (the toolkit's own
// classes, such as XmEqualSpaceRow, by theirs). Further fields by kind:
//   labels and buttons   label=, mnemonic= (key name), accel= (text),
//                        accelerator= (the translation, when set),
//                        pixmap=0x.. (its picture, for a picture label),
//                        align=begin/center/end
//   toggles              set=0/1
//   text and text field  value=, columns=, rows= (text), maxlen=,
//                        editable=0/1, cursor=0/1 (cursor shown),
//                        insert= (the insertion position); a text also
//                        selfrom=, selto= (the selection, both 0 when none)
//   row-columns          rctype=work/pulldown/option/popup/bar, orient=h/v,
//                        numcols= (rows when horizontal), radio=0/1
//   Motif widgets and gadgets  ud= (user data as a number)
//   message boxes        message=
//   shells               title=, busy=0/1 (input masked, busy_cursor.h)
//   widgets and gadgets  bg=#rrggbb (background colour)
//   lists                items=a,b,c  selected=2,3  rows=N:x,y,w,h;...
//                        (rows: each visible row's root bounds),
//                        visible= (rows shown), policy=browse/single/
//                        multiple/extended
//   toolkit lists        the same three, and data=1,2,3 (each row's integer),
//                        anchor=N, offset=N (rows scrolled past),
//                        extend=0/1 (extended selection)
// In every value '\', '|' and newline are written "\\", "\|" and "\n"; in a
// path component also '.' ("\."), and in a list item also ',' ("\,").

#include <X11/Intrinsic.h>

// Arms the probe when QUARN_WIDGET_PROBE is set; otherwise does nothing.
void qn_widget_probe_init(XtAppContext ctx);
// Writes a dump of the context's widgets to the file now (also without the
// environment variable); 0, or -1 after a one-line report.
int qn_widget_probe_dump(XtAppContext ctx, const char *path);

#endif
