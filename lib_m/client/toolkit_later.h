#ifndef TOOLKIT_LATER_H
#define TOOLKIT_LATER_H

// Toolkit units that the client start-up, the dialogs and the list filter
// once called before they were built; each has its own header now, included
// here for the callers that found them here.

#include <X11/Intrinsic.h>

#include "qn_attr_types.h"
#include "qn_sum_types.h"

// The start-up window (its own unit now; included for the callers that
// found it here).
#include "startup_window.h"

// The remote login dialogs (their own unit now; included for the callers
// that found them here).
#include "remote_login.h"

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
