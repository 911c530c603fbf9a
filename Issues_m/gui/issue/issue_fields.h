#ifndef ISSUE_FIELDS_H
#define ISSUE_FIELDS_H

// An issue's values between its record and the window's attribute panel,
// the state choice guarded by the group's Permissions table, the fields the
// Insensitive table makes read-only, and the time-stamp fields.

#include <X11/Intrinsic.h>

#include "qn_attr_types.h"
#include "qn_sum_types.h"

struct issue_form;

// make_fields_insensitive's reset: restore the values of fields that become
// read-only, or leave them.
enum { SENS_RESTORE = 101, SENS_KEEP = 102 };

// Shows the item's values in the panel (state labels, pane labels, the
// read-only fields); returns 0.
int item_to_panel(struct issue_form *ip, file_summary_t *item);
// Reads the panel into the item; the versions of the states after the
// chosen one are dropped. Returns 0.
int panel_to_item(struct issue_form *ip, file_summary_t *item);
// Fills one field (its input widget w) from the window's item.
void set_field(Widget w, attr_desc_t *attr, struct issue_form *ip);

// Value-changed callback of each state toggle (client data: the window).
void attempted_state_change(Widget w, XtPointer client_data, XtPointer call_data);

// Once per freshly built panel: the controlling fields call insensitive_cb
// (client data: the panel).
void attach_sensitivity_callbacks(Widget attr_panel, attr_desc_t **attr_desc);
void insensitive_cb(Widget w, XtPointer client_data, XtPointer call_data);
// Derives the read-only fields afresh from the panel's values; returns 0.
int make_fields_insensitive(Widget attr_panel, int reset);

// The state toggles of the panel on or off.
void enable_state_item(Widget form);
void disable_state_item(Widget form);

// Time-stamp fields: now + inc days; emptied, then preloaded; set when a
// modification begins; checked before a submission (1: stop).
void load_time_stamp(Widget w, time_attr_desc_t *time_info);
void init_time_stamp(Widget w, time_attr_desc_t *time_info);
void update_time_stamps(Widget form);
int verify_time_stamps(Widget form);

// The Review/Modify switch: value-changed callback of both toggles (client
// data: the window); allow_review gives the issue's reservation back and
// shows the stored issue, allow_modify reserves it and opens the window for
// editing.
void toggle_control(Widget w, XtPointer client_data, XtPointer call_data);
void allow_review(struct issue_form *ip, file_summary_t *issue_item);
void allow_modify(struct issue_form *ip, file_summary_t *issue_item);

#endif
