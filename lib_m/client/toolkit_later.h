#ifndef TOOLKIT_LATER_H
#define TOOLKIT_LATER_H

// Toolkit units that the client start-up, the dialogs and the list filter
// call and that are not built yet: the remote login dialogs and the browse
// windows. Until a unit exists, a stand-in answers its calls (the program's
// stand-in unit); the unit, once built, takes its declarations from here
// into a header of its own.

#include <X11/Intrinsic.h>

#include "qn_attr_types.h"
#include "qn_sum_types.h"

// The start-up window (its own unit now; included for the callers that
// found it here).
#include "startup_window.h"

// Remote mode: the connection dialog that starts it, and the end of the
// user login dialog once the agent runs.
void show_lm_login_info();
void destroy_usr_login_info();

// The help windows (their own unit now; included for the callers that
// found them here).
#include "help_window.h"

// The Find Text dialog (its own unit now; included for the callers that
// found it here).
#include "find_text.h"

// The browse windows (their own unit now; included for the callers that
// found them here).
#include "browse_window.h"

// The compose windows (their own unit now; included for the callers that
// found them here).
#include "compose.h"

// The folder tree and the row glyphs of the toolkit's list (their own
// units now; included for the callers that found them here).
#include "folder_tree.h"
#include "row_glyphs.h"

#endif
