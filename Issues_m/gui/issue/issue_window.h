#ifndef ISSUE_WINDOW_H
#define ISSUE_WINDOW_H

// The issue window: one top-level window per issue opened, or per new issue
// being composed. It shows the issue's attribute panel (a generated form),
// its two text panes, the Review/Modify switch and the buttons for print,
// attachments, activity and objects. Windows that close go into a cache
// and are reused, widget tree and panel alike, by the next issue opened.
//
// Only one issue is edited (composed or modified) at a time in the whole
// program: Constipated is 1 meanwhile.

#include <X11/Intrinsic.h>
#include <vector>

#include "issue_fields.h"
#include "issue_find.h"
#include "qn_sum_types.h"

// Window statuses (issue_form_t.status); 0 is a window just allocated.
enum {
  FORM_IN_FLUX = 999,          // handed to a submission, or released into the cache
  ISSUE_BEING_REVIEWED = 1000, // an existing issue shown read-only
  ISSUE_BEING_CREATED = 1002,  // a new issue being composed
  ISSUE_BEING_MODIFIED = 1003, // an existing issue locked on the server and being modified
};

typedef struct form_status {
  // 1 from this program's own submission of the issue until the list
  // refresh reports the issue changed: the window does not complain about
  // its own change.
  int guilt;
  // The issue's state number (from 1) when the panel was last filled, and
  // the one chosen now.
  int orig_blessings;
  int new_blessings;
} form_status_t;

typedef struct issue_form {
  char *issue_name; // owned; "Under Construction" while composing; NULL in the cache
  Widget shell;
  Widget form; // "IssueForm", or "IssueForm<group>" in another issues group
  Widget modify_toggle;
  Widget review_toggle;
  Widget no_mod_label;
  Widget ok_button, apply_button, reset_button;
  Widget save_button; // none is built
  Widget text_button[2];
  Widget readonly_text[2];
  Widget text[2];
  Widget sw;        // "FormWorkArea"
  Widget work_area; // "WorkForm": the attribute panel; its user data is the panel-item chain
  Widget m_complaint_1;
  Widget m_pilbo;
  Widget s_edit;
  Widget drop_button; // none is built
  Widget activity_button, objects_button, print_button;
  // An existing issue: its record in Summary (not owned; the list refresh
  // points it at the refreshed record). A new issue: its own record.
  file_summary_t *item;
  char *pane_text[2]; // owned: the stored texts as last loaded
  int status;
  form_status_t form_status;
  struct issue_form *next, *prev;
  find_p1_objects *find_dialog; // owned, built on first use
  Widget attachments_button;
  // 1 while item is the window's own record (a new issue's, made by
  // make_new_item), which it frees when it closes.
  int owns_item;
  // Owned: the change header added after a pane's stored text when editing
  // began (NULL: none), which Reset shows again; the stored text itself
  // stays as it was, for Review.
  char *mod_header[2];
} issue_form_t;

typedef struct form_list {
  issue_form_t *ip;
  struct form_list *next;
} form_list_t;

// The open windows, newest first.
extern issue_form_t *Issue_form_list;

// What the window's buttons do, handed over at start-up (install_issues_hooks)
// before the first window is built; a member left null does nothing. The
// client data of each is the window.
struct issue_window_buttons_t {
  XtCallbackProc apply;         // Ok and Apply
  XtCallbackProc reset;         // Reset
  XtCallbackProc close;         // Cancel and the window manager's close
  XtCallbackProc review_modify; // the Review and Modify toggles
  XtCallbackProc print;         // Print
  XtCallbackProc attachments;   // Attach
  XtCallbackProc activity;      // Activity
  XtCallbackProc objects;       // Objects
};
void set_issue_window_buttons(const issue_window_buttons_t &buttons);
// The close callback, which a submission takes off the window manager's
// close while it runs.
XtCallbackProc issue_window_close();

// A window for a new use, at the head of the open list, not popped up yet:
// the most recently released one from the cache (*is_new 0, with its tree
// and panel) or a fresh one (*is_new 1, its panel still empty).
issue_form_t *IssuesCreateForm(int *is_new);

// flag 1: every other open window's Review/Modify box and Attach button
// insensitive; 0: sensitive again.
void restrict_other_forms(Widget this_edit, int flag);
// The buttons of a reused window, and of one whose issue another client
// changed.
void reset_controls(issue_form_t *ip);
void show_complaints(issue_form_t *ip);
// Into the cache, off the open list, popped down.
void ReleaseIssueForm(issue_form_t *ip);
// Empties the cache (before a group or database switch).
void free_form_cache();
// Before a group or database switch: every window released and the cache
// emptied; 1, with a notice over the parent, when a window is being edited
// (nothing closes then), else 0.
int close_issue_windows(Widget notice_parent);
// The shells of the open windows, added to shells in the list's order (the
// program's busy hook makes them busy with its other windows).
void issue_form_shells(std::vector<Widget> *shells);

// The list primitives.
issue_form_t *AllocIssueFormNode();
issue_form_t *AddIssueFormNode(issue_form_t *node, issue_form_t *list);
issue_form_t *ReleaseIssueFormNode(issue_form_t *node, issue_form_t *list);
void add_to_heap(issue_form_t *ip);
issue_form_t *get_used_form();
// The windows in the cache.
int form_cache_size();

#endif
