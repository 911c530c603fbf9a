#ifndef TOOLKIT_LATER_H
#define TOOLKIT_LATER_H

// Toolkit units that the client start-up, the dialogs and the list filter
// call and that are not built yet: the browse windows. Until a unit exists,
// a stand-in answers its calls (the program's
// stand-in unit; the browse windows' in dialogs/browse_standin.cc); the
// unit, once built, takes its declarations from here into a header of its
// own.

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

// The browse windows (stand-in in dialogs/browse_standin.cc): a read-only
// text in a top-level shell titled by its kind (1 "Browse", 2 "Script",
// 3 "Errors/Warnings", 4 "Command Output", 5 "Report Output"), built hidden;
// the caller titles it, loads the text and shows it. Its Cancel destroys
// the window and frees the record.
typedef struct {
  Widget w1;
  Widget tp_browse;
  Widget message_text;
  Widget b_cancel;
} browse_w1_objects;
browse_w1_objects *browse_w1_objects_initialize(int type);

// The compose windows that mail a log to support (stand-in in
// dialogs/compose_standin.cc): 1 mails the Error Log's, the Details Log's.
void ShowCompose(int type);
void ShowDetailsCompose(int type);

// The folder tree and the row glyphs of the toolkit's list (their own
// units now; included for the callers that found them here).
#include "folder_tree.h"
#include "row_glyphs.h"

#endif
