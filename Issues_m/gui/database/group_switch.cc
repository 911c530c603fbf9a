// The Groups menu and the switch to another issues group of the current
// database.
#include "database_switch.h"

#include <Xm/Xm.h>
#include <Xm/ToggleB.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "access_lists.h"
#include "app_resources.h"
#include "command_menu.h"
#include "filter_window.h"
#include "group_setting.h"
#include "issue_window.h"
#include "issues_exit.h"
#include "issues_filter.h"
#include "issues_globals.h"
#include "issues_startup.h"
#include "lists_and_choices.h"
#include "main_view.h"
#include "program_busy.h"
#include "qn_diag.h"
#include "qn_group_kinds.h"
#include "report_engine.h"
#include "report_items.h"
#include "report_scripts.h"
#include "startup_window.h"
#include "text_match_window.h"
#include "win_toolbox.h"
#include "window_drops.h"

namespace {

// Fills the Groups menu with one radio toggle per issues group and moves the program from one
// group to another. A choice in the menu reaches change_group_callback, which runs change_group;
// that asks for permission first and only then sets the group, remakes its menus and filters the
// list again. The toggles carry their index into Group, and Issue_group_num tells which of them is
// current. When a switch is refused, the menu is put back on that current group. Filling the menu
// ends the program when no issues group exists.
void no_issues_groups()
{
  eprintf("\n\nSorry, but you do not have any ISSUES groups ");
  eprintf("defined.\nUse 'qn_add_issues_group <group name>' to add an ");
  eprintf("issues group.\n\n");
  exit(1);
}

// The Groups menu shows the current group selected again.
void select_current_group()
{
  Widget menu = main_view_menu(MAIN_MENU_GROUPS);
  if (menu == nullptr)
    return;
  WidgetList kids = nullptr;
  Cardinal count = 0;
  XtVaGetValues(menu, XmNchildren, &kids, XmNnumChildren, &count, nullptr);
  for (Cardinal i = 0; i < count; i++) {
    XtPointer data = nullptr;
    XtVaGetValues(kids[i], XmNuserData, &data, nullptr);
    // The last argument False keeps the toggle from calling change_group_callback, so restoring
    // the choice starts no second switch.
    XmToggleButtonSetState(kids[i], static_cast<int>(reinterpret_cast<long>(data)) == Issue_group_num, False);
  }
}

} // namespace

int load_group_menu(const char *wanted)
{
  set_startup_status(Startup_w1, "Loading group menu...");
  Widget menu = main_view_menu(MAIN_MENU_GROUPS);
  WidgetList old = nullptr;
  Cardinal old_count = 0;
  XtVaGetValues(menu, XmNchildren, &old, XmNnumChildren, &old_count, nullptr);
  // Going from the last child down keeps the lower indexes valid even when a destroyed child
  // leaves the menu's array at once.
  for (Cardinal i = old_count; i > 0; i--)
    XtDestroyWidget(old[i - 1]);

  int selected = -1;
  Widget selected_toggle = nullptr;
  for (int i = 0; i < Num_groups; i++) {
    if (!is_issues_group(Group[i]))
      continue;
    const char *label = group_label(Group[i]);
    XmString text = XmStringCreateLocalized(const_cast<char *>(label));
    Arg args[2];
    XtSetArg(args[0], XmNlabelString, text);
    XtSetArg(args[1], XmNindicatorType, XmONE_OF_MANY);
    Widget toggle = XmCreateToggleButton(menu, const_cast<char *>(label), args, 2);
    XmStringFree(text);
    XtAddCallback(toggle, XmNvalueChangedCallback, change_group_callback, reinterpret_cast<XtPointer>(static_cast<long>(i)));
    // A refused switch selects the current group's choice again by it.
    XtVaSetValues(toggle, XmNuserData, reinterpret_cast<XtPointer>(static_cast<long>(i)), nullptr);
    XtManageChild(toggle);
    // The first issues group is taken provisionally and gives way to the first one named wanted.
    // With bugs, tools and wanted "tools", bugs is selected at index 0 and replaced at index 1; a
    // later group of the same name changes nothing.
    if (selected < 0 || (wanted != nullptr && strcmp(Group[i], wanted) == 0 && strcmp(Group[selected], wanted) != 0)) {
      selected = i;
      selected_toggle = toggle;
    }
  }
  int count = issues_group_count();
  // Past this check at least one toggle is expected, so selected_toggle can be set below without a
  // test.
  if (count == 0)
    no_issues_groups();

  // Without a configured column count, each full twenty groups add a column: 19 groups give 1, 20
  // give 2 and 45 give 3.
  short columns = static_cast<short>(App_resource.group_columns > 0 ? App_resource.group_columns : count / 20 + 1);
  XtVaSetValues(menu, XmNnumColumns, columns, nullptr);
  if (count == 1)
    XtUnmanageChild(main_view_cascade(MAIN_MENU_GROUPS));
  else
    XmToggleButtonSetState(selected_toggle, True, False);
  return selected;
}

void init_group_setting(int index)
{
  // An index outside Group becomes a null name, which selects the first issues group. The returned
  // index goes to set_group, as it can differ from the one passed in.
  set_group(load_group_menu(index >= 0 && index < Num_groups ? Group[index] : nullptr));
}

void reload_group_menus()
{
  main_view_renew_script_reports_menu();
  renew_match_report_menu();
  load_report_menu();
  main_view_renew_command_menu();
  // The Commands menu and its button are looked up after the renewal, not held from before it.
  load_command_menu(main_view_menu(MAIN_MENU_COMMANDS), main_view_cascade(MAIN_MENU_COMMANDS), main_view_list());
}

int change_group(int index)
{
  // Both refusals come before anything is changed, so a return of 1 leaves the old group in force.
  if (refuse_while_report_dialog_open())
    return 1;
  if (close_issue_windows(main_view_shell()) != 0)
    return 1;
  free_rpt_info();

  set_group(index);
  // Bound to the fields of the group left; the others of the group's
  // dialogs are not built.
  drop_time_dialogs();

  reload_group_menus();

  busy(1);
  QnClearList(main_view_list());
  QnSetLeftFooter(main_view_form(), "");
  IssuesCreateFilterAndSort(main_view_shell());
  populate_filter_form(1);
  my_do_filter();

  fill_report_definition_menus();
  if (Match_p1 != nullptr)
    main_view_show_text_match(user_on_access_list("Issue_view") != 0);
  busy(0);
  return 0;
}

void change_group_callback(Widget, XtPointer client_data, XtPointer call_data)
{
  auto *cb = static_cast<XmToggleButtonCallbackStruct *>(call_data);
  // In a radio menu the toggle being switched off reports too; only the one switched on counts.
  if (cb != nullptr && !cb->set)
    return;
  const int index = static_cast<int>(reinterpret_cast<long>(client_data));
  if (index == Issue_group_num)
    return;
  if (change_group(index) != 0)
    select_current_group();
  check_user_access();
}
