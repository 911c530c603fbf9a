#ifndef PROGRAM_BUSY_H
#define PROGRAM_BUSY_H

// The Issues program's busy state: all of its windows locked (1) or
// unlocked (0) at once, the main window first. The main window is the main
// view's; the others (the issue windows and the Which Issue? dialog) come
// from the hook the start-up installs. The end of a busy spell starts a list
// refresh that was held back meanwhile (held_refresh.h). The toolkit's busy
// hook (gui_hooks.h) is busy().

#include <X11/Intrinsic.h>

#include <vector>

// 1 while the program is busy.
extern int Is_busy;

// The windows made busy with the main window, added to shells in their
// order; until a program installs its own there are none.
typedef void (*busy_windows_fn)(std::vector<Widget> *shells);
void set_busy_windows(busy_windows_fn add_windows);

// Locks (1) or unlocks (0) all of the program's windows at once; the
// windows' server notices held meanwhile are acted on when it ends.
void busy(int flag);

// busy(1), except that a main window not shown (one a database switch is
// about to show again) takes no input and is left unmasked, as a new one
// without a window yet is; busy(0) ends it as ever.
void busy_but_hidden_main();

// busy(1) whose windows' masks are read while the caller goes on (a request
// to the server, say): busy_finish() waits for them, as does anything that
// asks whether a window is busy or shows a notice.
void busy_begin();
void busy_finish();

#endif
