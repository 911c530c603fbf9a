// The main window's entries by the access list.
#include "access_checks.h"

#include <Xm/Xm.h>

#include <initializer_list>

#include "access_lists.h"

namespace {

// A null widget is passed over, so a caller may hand in the result of a name lookup that found
// nothing.
void sensitive(Widget w, bool allowed)
{
  if (w != nullptr)
    XtSetSensitive(w, allowed ? True : False);
}

// Shown when allowed (once it has its image), removed when refused.
void tool(Widget w, bool allowed)
{
  // Being allowed changes nothing here: a button that never got its image must stay out of the
  // tool bar.
  if (w != nullptr && !allowed)
    XtUnmanageChild(w);
}

} // namespace

void check_user_access(issues_main_w1_objects *rec)
{
  if (rec == nullptr)
    return;
  // A nonzero answer from the access list means allowed.
  const bool create = user_on_access_list("Issue_create") != 0;
  sensitive(rec->b_create, create);
  tool(rec->toolbar_create, create);

  const bool view = user_on_access_list("Issue_view") != 0;
  sensitive(rec->b_view, view);
  // The record has no field for this menu button, so it is found by its widget name in the menu
  // bar.
  sensitive(XtNameToWidget(rec->menu_bar, "Reports"), view);
  for (Widget w : {rec->toolbar_issue_num, rec->toolbar_text_match, rec->toolbar_filter, rec->toolbar_days,
                   rec->toolbar_date})
    tool(w, view);

  sensitive(rec->b_cmd, user_on_access_list("Issue_commands") != 0);
  sensitive(rec->b_db, user_on_access_list("Issue_database") != 0);
}

void set_reports_menu()
{
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr)
    return;
  // Entries are only greyed, so one that is already grey for another reason stays that way.
  if (!user_on_access_list("Issue_reports_modify"))
    sensitive(rec->b_report_define, false);
  if (!user_on_access_list("Issue_reports_view"))
    sensitive(rec->b_global_reports, false);
  if (!user_on_access_list("User_reports"))
    sensitive(rec->b_personal_reports, false);
}
