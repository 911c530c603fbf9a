#ifndef ACCESS_CHECKS_H
#define ACCESS_CHECKS_H

// The main window's entries greyed or removed by the access list: what the
// user may not do is not offered.

#include "main_view.h"

// New Issue, View, Reports, Commands and Database by "Issue_create",
// "Issue_view", "Issue_commands" and "Issue_database"; the tool-bar buttons
// of what is refused are removed.
void check_user_access(issues_main_w1_objects *record);
// The report entries by "Issue_reports_modify", "Issue_reports_view" and
// "User_reports"; it never makes an entry sensitive.
void set_reports_menu();

#endif
