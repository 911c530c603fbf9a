#ifndef REPORT_FORMAT_WINDOW_H
#define REPORT_FORMAT_WINDOW_H

// The Report Format window: one report format (output kind, options and
// summaries, delimiters, adornments, date format, chart size) edited in a
// top-level shell built once and afterwards shown and hidden. It opens from
// the Definition window, loads saved formats from its "Open" menus, stores
// them through the definitions writer, and lends its unsaved settings to the
// engine while the Definition window previews with it open: its widgets
// (report_format_form.h), its controls (report_format_controls.h), what it
// does (report_format_actions.h) and what it decides without a display
// (report_format_rules.h) are units of their own.

#include <X11/Intrinsic.h>

#include "report_format_form.h"

// Builds the window (hidden) as a top-level shell of the application of
// parent, keeps it in Rpt_format and installs what it lends the designer's
// other units. Once only; a second call returns the window made first.
rpt_format_form_t *CreateReportFormat(Widget parent);

#endif
