#ifndef MAIN_VIEW_RECORD_H
#define MAIN_VIEW_RECORD_H

// The main window's record: the main view's own (main_view.cc) and its
// tests'. Every other unit asks the main view (main_view.h). m_pilbo,
// b_filter and s_script_reports stay null.

#include <X11/Intrinsic.h>

struct issues_main_w1_objects {
  Widget w1;
  Widget c1;
  Widget menu_bar;
  Widget hide_toolbar;
  Widget dt_main;
  Widget m_pilbo;
  Widget b_filter;
  Widget tool_bar;
  Widget b_create;
  Widget b_report_define;
  Widget b_printsetup;
  Widget toolbar_create;
  Widget b_issue_num;
  Widget toolbar_issue_num;
  Widget b_view;
  Widget cmd_pull_down;
  Widget b_cmd;
  Widget db_pull_down;
  Widget b_db;
  Widget reports_pull_down;
  Widget b_reports;
  Widget b_mod_days;
  Widget toolbar_days;
  Widget b_mod_date;
  Widget toolbar_date;
  Widget b_text_match;
  Widget toolbar_text_match;
  Widget toolbar_filter;
  Widget s_group;
  Widget b_group;
  Widget l_issues;
  Widget left_footer;
  Widget right_footer;
  Widget b_reconnect;
  Widget s_script_reports;
  Widget s_global_reports;
  Widget s_personal_reports;
  Widget b_global_reports;
  Widget b_personal_reports;
  Widget reports_main_pull_down;
};

// The current database's main window.
extern issues_main_w1_objects *Issues_main_w1;

#endif
