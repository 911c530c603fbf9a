#ifndef BUSY_CURSOR_H
#define BUSY_CURSOR_H

// Busy windows: while an operation runs, a top-level window (shell) shows
// the watch cursor and ignores the user's keys, buttons and pointer motion
// but keeps redrawing. Masking removes those events from the event masks of
// every window of the shell's widget tree (the pull-down menus behind its
// cascade buttons included) and remembers the old masks; unmasking writes
// them back. Commands ask is_busy first and do nothing while their window is
// busy.

#include <X11/Intrinsic.h>

// The events a busy window does not take: KeyPress, ButtonPress,
// ButtonRelease, PointerMotion and ButtonMotion (key releases still come).
enum { QN_BUSY_EVENTS = 0x204D };

// flag 1: busy; any other value: not busy. A null widget, a non-widget or a
// widget that is not a shell is refused with a message; a shell without a
// window yet is ignored (and not recorded busy).
void QN_FRAME_BUSY(Widget shell, int flag);
// The same for count shells at once, each checked and refused as above; made
// busy, all their windows' masks are read in one wait for the display
// instead of one wait for each shell.
void QN_FRAMES_BUSY(const Widget *shells, int count, int flag);
// The same as QN_FRAMES_BUSY with flag 1, in two halves, so that the caller
// can do other work while the display answers: BEGIN puts up the watch
// cursors and sends the queries of the windows' masks; FINISH waits for the
// answers (what came meanwhile is read without waiting) and masks the
// windows. Every other call here (and every notice) finishes a begun one
// first, so none sees the windows half busy. No widget of the shells' trees
// may be destroyed in between.
void QN_FRAMES_BUSY_BEGIN(const Widget *shells, int count);
void QN_FRAMES_BUSY_FINISH();
// Only the watch cursor (flag non-zero) or the inherited one; input is not
// masked.
void QN_CURSOR_BUSY(Widget shell, int flag);
// 1 while the widget's window is masked, else 0.
int is_busy(Widget w);

#endif
