#ifndef REPORT_FILTER_FORM_H
#define REPORT_FILTER_FORM_H

// The Report Filter window's widgets, which its units share (the window
// itself: Rpt_filter, report_current.h), and what they read of them alike.

#include <X11/Intrinsic.h>

#include "panel_items.h"
#include "qn_attr_types.h"

// The window's widgets. Option widgets of another group kind than the one
// the window was built for are null.
struct rpt_filter_form_t {
  Widget shell;
  Widget f1; // main form; its user data holds the footer pair
  // Issues groups.
  Widget b_invert_order, b_sort_by_mod_date;
  // File groups: the modified range's "Disable".
  Widget b_date_disable;
  Widget b_match_type;
  // File groups: file name pattern; thread groups: name pattern.
  Widget t_pattern;
  Widget t_checked_by;
  Widget t_trunk, t_branch;
  Widget t_mod_since;
  Widget s_regex;
  Widget s_availability;
  Widget b_case;
  Widget b_binary, b_ignore_binary;
  Widget f2; // the attribute panel's form; its user data is the panel chain
  Widget rpt_filter_menu;
  Widget cb_rpt_filter;
  Widget cb_rpt_database_filter, cb_rpt_personal_filter;
  Widget cb_delete;
  Widget rpt_database_filter_menu, rpt_personal_filter_menu;
  Widget b_reset;
  Widget b_save, mb_save, b_saveas;
  Widget b_modify_database, b_modify_personal;
  Widget b_all, b_clear;
  Widget b_checked_in, b_checked_out, b_by_me, b_by_who;
  Widget message_text;
  Widget l_available, l_output;
  Widget b_copy_up, b_copy_down, b_copy_right, b_copy_left;
  // Not shown: the group kind the window was built for (0 issues, 1 files,
  // 2 threads and projects) and the descriptors its panel was built from.
  int kind;
  attr_desc_t **panel_attrs;
  int panel_num_attrs;
};

enum { RPT_FILTER_ISSUES = 0, RPT_FILTER_FILES = 1, RPT_FILTER_THREADS = 2 };

// The items of Rpt_filter's attribute panel, in order (the user data of its
// form f2); null before the window or its panel exists.
panel_item_t *rpt_filter_panel_items();
// An attribute of this type has a column, a sort menu and a value in a
// saved filter: all but labels and text panes.
bool rpt_filter_column_type(int type);

#endif
