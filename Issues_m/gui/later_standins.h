#ifndef LATER_STANDINS_H
#define LATER_STANDINS_H

// Windows and operations of the Issues program that start-up calls and that
// are not built yet. Each stands in here (later_standins.cc) until its own
// unit exists; that unit then takes its declaration from this header and
// its stand-in from later_standins.cc. The toolkit's own not-yet-built
// calls are declared in toolkit_later.h and stand in in the same unit.

#include <X11/Intrinsic.h>

#include "main_window.h"
#include "qn_sum_types.h"

// Exit, Disconnect and Reconnect (their own unit now; included for the
// callers that found them here).
#include "issues_exit.h"
// The issue number dialog (its own unit now).
#include "which_number.h"
// The mail compose windows, "Email comments..." among them (their own unit
// now).
#include "compose.h"

// The report designer, which "Create/Modify..." opens (its own unit now).
#include "report_designer.h"

// ---- what the issue window (issue_form.h) calls of units not built yet

struct issue_form;


// The two text panes (their own unit).
#include "issue_text_panes.h"

// A window's Find dialog (its own unit).
#include "issue_find.h"
// The file chooser (its own unit now; included for the callers that found
// it here).
#include "chooser.h"

// Printing (its own unit now; included for the callers that found it here).
#include "print_issue.h"
#include "printing.h"

// Submissions: a new issue, and a modification (their own units).
#include "issue_introduce.h"
#include "issue_modify.h"

// The Activity and Objects panels of an issue (their own unit).
#include "activity_panel.h"

// The attachment panel (its own unit).
#include "attach_panel.h"
// The View Attachment panel, and View and Export (their own units).
#include "attach_viewer.h"
#include "attach_view.h"
#include "attach_history.h"

// The Text Match dialog (its own unit now; included for the callers that
// found it here).
#include "text_match_window.h"

// Server notices (their own unit now; included for the callers that
// found them here).
#include "server_notices.h"

// Windows made at start-up (the shared Find Text dialog's and the Filter
// window in their own units).
#include "filter_window.h"
#include "find_text.h"

// The menus filled from tables (the Commands menu in its own unit now).
#include "command_menu.h"
// The report scripts menus (their own unit).
#include "report_scripts.h"
// The viewer associations (their own unit).
#include "assoc_viewers.h"

#endif
