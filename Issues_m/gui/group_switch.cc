// The switch to another issues group of the current database.
#include "database_switch.h"

#include <Xm/Xm.h>
#include <Xm/ToggleB.h>

#include <string>

#include "access_checks.h"
#include "group_setting.h"
#include "issue_form.h"
#include "issues_filter.h"
#include "issues_globals.h"
#include "issues_startup.h"
#include "lists_and_choices.h"
#include "issues_exit.h"
#include "notices.h"
#include "report_engine.h"
#include "access_lists.h"
#include "win_toolbox.h"

namespace {

// The Groups menu shows the current group selected again.
void select_current_group()
{
  // Without a main window there is no menu to correct, so the call does nothing.
  if (Issues_main_w1 == nullptr)
    return;
  WidgetList kids = nullptr;
  Cardinal count = 0;
  XtVaGetValues(Issues_main_w1->s_group, XmNchildren, &kids, XmNnumChildren, &count, nullptr);
  for (Cardinal i = 0; i < count; i++) {
    XtPointer data = nullptr;
    XtVaGetValues(kids[i], XmNuserData, &data, nullptr);
    // Notify is False, so setting the toggles here runs no value-changed callback and cannot start
    // another switch.
    XmToggleButtonSetState(kids[i], static_cast<int>(reinterpret_cast<long>(data)) == Issue_group_num, False);
  }
}

} // namespace

// The recreate calls take the old menu and hand back its successor, which replaces the pointer in
// the record, so code elsewhere must not hold on to a menu widget across this call. The Text Match
// part runs just when that dialog has been built.
void reload_group_menus(issues_main_w1_objects *rec)
{
  rec->reports_pull_down = recreate_main_report_menu(rec->reports_pull_down, rec->reports_main_pull_down,
                                                     rec->b_reports);
  if (Match_p1 != nullptr) {
    XtPopdown(Match_p1->p1);
    Match_p1->reports_pull_down =
        recreate_match_report_menu(Match_p1->reports_pull_down, Match_p1->menu_bar, Match_p1->b_reports);
  }
  load_report_menu();
  // The Commands button shows only when its menu has entries.
  const bool commands_shown = XtIsManaged(rec->b_cmd);
  rec->cmd_pull_down = recreate_command_menu(rec->cmd_pull_down, rec->menu_bar, rec->b_cmd);
  if (!commands_shown)
    XtUnmanageChild(rec->b_cmd);
  load_command_menu(rec->cmd_pull_down, rec->b_cmd, rec->l_issues);
}

// Returns 1 when the switch is refused and 0 when it is done. Both checks come before anything is
// released, so a refusal leaves the open windows, the caches and the group as they were.
int change_group(int index)
{
  if (refuse_while_report_dialog_open())
    return 1;
  // Any status but ISSUE_BEING_REVIEWED blocks the switch, FORM_IN_FLUX included.
  for (issue_form_t *ip = Issue_form_list; ip != nullptr; ip = ip->next)
    if (ip->status != ISSUE_BEING_REVIEWED) {
      std::string text = std::string("Issue ") + (ip->issue_name != nullptr ? ip->issue_name : "") +
                         " is being modified.  Please complete the modification and try again.";
      notice_continue(Issues_main_w1->w1, text.c_str());
      return 1;
    }
  // The head is read again on each pass, so the loop relies on the release taking that window off
  // the list.
  while (Issue_form_list != nullptr)
    ReleaseIssueForm(Issue_form_list);
  free_form_cache();
  free_rpt_info();

  set_group(index);
  // Bound to the fields of the group left; the others of the group's
  // dialogs are not built.
  drop_time_dialogs();

  issues_main_w1_objects *rec = Issues_main_w1;
  reload_group_menus(rec);

  // No return lies between this and busy(0); an early exit added in between would leave the window
  // busy.
  busy(1);
  QnClearList(rec->l_issues);
  QnSetLeftFooter(rec->c1, "");
  IssuesCreateFilterAndSort(rec->w1);
  populate_filter_form(1);
  my_do_filter();

  fill_report_definition_menus();
  if (Match_p1 != nullptr) {
    XtManageChild(rec->b_text_match);
    if (user_on_access_list("Issue_view"))
      XtManageChild(rec->toolbar_text_match);
  }
  busy(0);
  return 0;
}

void change_group_callback(Widget, XtPointer client_data, XtPointer call_data)
{
  // A toggle going off is ignored, so one choice in the menu leads to one switch.
  auto *cb = static_cast<XmToggleButtonCallbackStruct *>(call_data);
  if (cb != nullptr && !cb->set)
    return;
  const int index = static_cast<int>(reinterpret_cast<long>(client_data));
  if (index == Issue_group_num)
    return;
  // The click has already moved the toggle, so a refusal has to put the mark back on the group
  // still in force.
  if (change_group(index) != 0)
    select_current_group();
  check_user_access(Issues_main_w1);
}
