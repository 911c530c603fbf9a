// The Issues program's main window: its widgets and menus.
#include "main_view.h"

#include <Xm/Xm.h>
#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/ToggleB.h>

#include <cstdlib>

#include "compose.h"
#include "filter_window.h"
#include "gui_client.h"
#include "help_window.h"
#include "issues_exit.h"
#include "menu_items.h"
#include "printing.h"
#include "qn_client_mode.h"
#include "qn_errors.h"
#include "qn_list.h"
#include "report_designer.h"
#include "text_match_window.h"
#include "which_number.h"
#include "win_toolbox.h"

issues_main_w1_objects *Issues_main_w1 = nullptr;

Widget main_view_shell()
{
  return Issues_main_w1 != nullptr ? Issues_main_w1->w1 : nullptr;
}

namespace {

char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

void free_user_data(Widget w, XtPointer, XtPointer)
{
  XtPointer data = nullptr;
  XtVaGetValues(w, XmNuserData, &data, nullptr);
  free(data);
}

void separator(Widget menu)
{
  XtManageChild(XmCreateSeparator(menu, name_of("Separator"), nullptr, 0));
}

// An empty footer label along the bottom edge, at the left or the right.
Widget footer(Widget form, bool right)
{
  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], right ? XmNrightAttachment : XmNleftAttachment, XmATTACH_FORM), n++;
  XmString empty = XmStringCreateLocalized(name_of(""));
  XtSetArg(args[n], XmNlabelString, empty), n++;
  Widget label = XmCreateLabel(form, name_of("Label136"), args, n);
  XmStringFree(empty);
  XtManageChild(label);
  return label;
}

// An image button of the tool bar; its text is its user data. It stays
// unmanaged until its image is set.
Widget tool_button(Widget tool_bar, const char *name, const char *text, XtCallbackProc callback)
{
  Arg args[2];
  Cardinal n = 0;
  XtSetArg(args[n], XmNlabelType, XmPIXMAP), n++;
  XtSetArg(args[n], XmNuserData, const_cast<char *>(text)), n++;
  Widget w = XmCreatePushButton(tool_bar, name_of(name), args, n);
  XtAddCallback(w, XmNactivateCallback, callback, nullptr);
  return w;
}

void file_menu(issues_main_w1_objects *rec)
{
  Widget cascade = nullptr;
  Widget menu = add_pulldown(rec->menu_bar, "File", "FilePulldown", 'F', &cascade);
  rec->b_create = menu_entry(menu, xmPushButtonWidgetClass, "New Issue...", 'N', "Ctrl<Key>n", "Ctrl+n", IssuesNewIssue);
  rec->b_printsetup =
      menu_entry(menu, xmPushButtonWidgetClass, "Print Setup...", 'P', "Ctrl<Key>p", "Ctrl+p", PrintSetup, rec->w1);
  separator(menu);
  if (get_client_mode() == QN_MODE_REMOTE)
    menu_entry(menu, xmPushButtonWidgetClass, "Disconnect", 'D', nullptr, nullptr, IssuesDisconnect);
  menu_entry(menu, xmPushButtonWidgetClass, "Exit", 'x', "Ctrl<Key>x", "Ctrl+x", IssuesExit);
}

void view_menu(issues_main_w1_objects *rec)
{
  Widget menu = add_pulldown(rec->menu_bar, "View", "ViewPulldown", 'V', &rec->b_view);
  menu_entry(menu, xmPushButtonWidgetClass, "Filter & Sort...", 'F', "Ctrl<Key>f", "Ctrl+f", IssuesFilterDisplay);
  rec->b_text_match = menu_entry(menu, xmPushButtonWidgetClass, "Text match...", 'T', "Ctrl<Key>t", "Ctrl+t",
                            ShowTextMatch, nullptr, nullptr, false);
  // Lower case, so that Ctrl+i fires as its text says.
  rec->b_issue_num =
      menu_entry(menu, xmPushButtonWidgetClass, "Issue number...", 'I', "Ctrl<Key>i", "Ctrl+i", IssueNumberDisplay);
  rec->b_mod_date = menu_entry(menu, xmToggleButtonWidgetClass, "ModificationDate", 'M', "Ctrl<Key>m", "Ctrl+m",
                          DateModified, rec, "Modification date");
  rec->b_mod_days = menu_entry(menu, xmToggleButtonWidgetClass, "DaysSinceLastMod", 'l', "Ctrl<Key>l", "Ctrl+l",
                          DaysModified, rec, "Days since last mod");
  separator(menu);
  rec->hide_toolbar = menu_entry(menu, xmPushButtonWidgetClass, "HideToolbar", 'B', "Ctrl<Key>b", "Ctrl+b",
                            IssuesToggleControl, nullptr, "Hide Tool Bar");
  menu_entry(menu, xmPushButtonWidgetClass, "Select All Items", 'S', "Ctrl<Key>s", "Ctrl+s",
        [](Widget, XtPointer, XtPointer) { main_select_all(Issues_main_w1->l_issues); });
  menu_entry(menu, xmPushButtonWidgetClass, "Deselect All Items", 'D', "Ctrl<Key>d", "Ctrl+d",
        [](Widget, XtPointer, XtPointer) { main_deselect_all(Issues_main_w1->l_issues); });
}

void reports_menu(issues_main_w1_objects *rec)
{
  Widget cascade = nullptr;
  Widget menu = add_pulldown(rec->menu_bar, "Reports", "reports pull down", 'R', &cascade);
  rec->reports_main_pull_down = menu;
  rec->b_report_define =
      menu_entry(menu, xmPushButtonWidgetClass, "Create/Modify...", 'C', nullptr, nullptr, ReportDefineDisplay);
  separator(menu);
  rec->s_global_reports = add_pulldown(menu, "ReportGlobalCascade", "ReportGlobalPulldown", 'd', &rec->b_global_reports);
  QnSetLabelString(rec->b_global_reports, "Run database reports");
  rec->s_personal_reports =
      add_pulldown(menu, "ReportPersonalCascade", "ReportPersonalPulldown", 'u', &rec->b_personal_reports);
  QnSetLabelString(rec->b_personal_reports, "Run user reports");
  separator(menu);
  rec->reports_pull_down = add_pulldown(menu, "ReportScriptsCascade", "ReportScriptsPulldown", 's', &rec->b_reports);
  QnSetLabelString(rec->b_reports, "Run script reports");
}

void other_menus(issues_main_w1_objects *rec)
{
  rec->cmd_pull_down = add_pulldown(rec->menu_bar, "Commands", "CmdPullDown", 'C', &rec->b_cmd, nullptr, 0, false);

  Arg args[3];
  Cardinal n = 0;
  XtSetArg(args[n], XmNradioBehavior, True), n++;
  XtSetArg(args[n], XmNradioAlwaysOne, True), n++;
  XtSetArg(args[n], XmNpacking, XmPACK_COLUMN), n++;
  rec->s_group = add_pulldown(rec->menu_bar, "Groups", "GroupPullDown", 'G', &rec->b_group, args, n);
  rec->db_pull_down = add_pulldown(rec->menu_bar, "Database", "DbPullDown", 'D', &rec->b_db, args, 2, false);

  Widget help = nullptr;
  Widget menu = add_pulldown(rec->menu_bar, "Help", "HelpPulldown", 'H', &help);
  XtVaSetValues(rec->menu_bar, XmNmenuHelpWidget, help, nullptr);
  menu_entry(menu, xmPushButtonWidgetClass, "On Application", 'A', nullptr, nullptr, ShowHelp,
        const_cast<char *>("Issues.help"));
  menu_entry(menu, xmPushButtonWidgetClass, "On Version", 'V', nullptr, nullptr, ShowHelp,
        const_cast<char *>("VERSION.help"));
  menu_entry(menu, xmPushButtonWidgetClass, "Email comments...", 'm', "Ctrl<Key>e", "Ctrl+e", ShowEmail);
}

void tool_bar(issues_main_w1_objects *rec)
{
  Arg args[6];
  Cardinal n = 0;
  XtSetArg(args[n], XmNorientation, XmHORIZONTAL), n++;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, rec->menu_bar), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 10), n++;
  rec->tool_bar = XmCreateRowColumn(rec->c1, name_of("ToolBar"), args, n);
  rec->toolbar_create = tool_button(rec->tool_bar, "New Issue...", "Create new issue", IssuesNewIssue);
  rec->toolbar_filter = tool_button(rec->tool_bar, "Filter & Sort...", "Filter & Sort", IssuesFilterDisplay);
  rec->toolbar_issue_num = tool_button(rec->tool_bar, "IssueNum", "Select issue number", IssueNumberDisplay);
  rec->toolbar_text_match = tool_button(rec->tool_bar, "TextMatch", "Text match", ShowTextMatch);
  rec->toolbar_date = tool_button(rec->tool_bar, "ModDate", "Modification date/time", toggle_date);
  rec->toolbar_days = tool_button(rec->tool_bar, "ModDays", "Days since last change", toggle_days);
  XtManageChild(rec->tool_bar);

  n = 0;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, rec->menu_bar), n++;
  XtSetArg(args[n], XmNtopOffset, 1), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightOffset, 40), n++;
  XtSetArg(args[n], XmNlabelType, XmPIXMAP), n++;
  rec->dt_main = XmCreateLabel(rec->c1, name_of("DragTarget"), args, n);

  if (get_client_mode() == QN_MODE_REMOTE) {
    n = 0;
    XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
    XtSetArg(args[n], XmNtopWidget, rec->menu_bar), n++;
    XtSetArg(args[n], XmNtopOffset, 5), n++;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNrightOffset, 40), n++;
    rec->b_reconnect = XmCreatePushButton(rec->c1, name_of("Reconnect"), args, n);
    XtAddCallback(rec->b_reconnect, XmNactivateCallback, IssuesReconnect, nullptr);
  }
}

void issue_list(issues_main_w1_objects *rec)
{
  Arg args[10];
  Cardinal n = 0;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, rec->tool_bar), n++;
  XtSetArg(args[n], XmNtopOffset, 5), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 5), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightOffset, 5), n++;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNbottomOffset, 40), n++;
  qn_list_widget *list =
      QnCreateScrolledList(rec->c1, "MainList", rec->w1, args, n, 1, SingleSelection, main_list_selected, rec);
  rec->l_issues = list->list_da;
  XtManageChild(list->sw);
  // The list's record, rows and drawing resources go with the window.
  XtAddCallback(rec->l_issues, XmNdestroyCallback, [](Widget w, XtPointer, XtPointer) { QnDestroyScrolledList(w); },
                nullptr);
}

} // namespace

Widget recreate_main_report_menu(Widget old_pulldown, Widget parent, Widget cascade)
{
  Widget menu = XmCreatePulldownMenu(parent, name_of("ReportsPulldown"), nullptr, 0);
  XtVaSetValues(cascade, XmNsubMenuId, menu, nullptr);
  XtManageChild(cascade);
  if (old_pulldown != nullptr)
    XtDestroyWidget(old_pulldown);
  return menu;
}

Widget recreate_command_menu(Widget old_pulldown, Widget menu_bar, Widget cascade)
{
  Widget menu = XmCreatePulldownMenu(menu_bar, name_of("CmdPullDown"), nullptr, 0);
  XtVaSetValues(cascade, XmNsubMenuId, menu, nullptr);
  XtManageChild(cascade);
  if (old_pulldown != nullptr)
    XtDestroyWidget(old_pulldown);
  return menu;
}

issues_main_w1_objects *issues_main_w1_objects_initialize()
{
  auto *rec = static_cast<issues_main_w1_objects *>(qn_calloc(1, sizeof(issues_main_w1_objects)));
  static XtActionsRec actions[] = {
      {name_of("toolbar_enter"), toolbar_enter},
      {name_of("toolbar_leave"), toolbar_leave},
  };
  XtAppAddActions(XtDisplayToApplicationContext(display), actions, XtNumber(actions));

  rec->w1 = XtVaAppCreateShell(App_name, App_class, applicationShellWidgetClass, display, XmNdeleteResponse,
                               XmDO_NOTHING, nullptr);
  Atom wm_delete = XmInternAtom(display, name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(rec->w1, wm_delete, IssuesExit, nullptr);

  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNmarginWidth, 0), n++;
  XtSetArg(args[n], XmNmarginHeight, 0), n++;
  rec->c1 = XmCreateForm(rec->w1, name_of("MainWindow"), args, n);

  n = 0;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  rec->menu_bar = XmCreateMenuBar(rec->c1, name_of("MenuBar"), args, n);
  file_menu(rec);
  view_menu(rec);
  reports_menu(rec);
  other_menus(rec);
  XtManageChild(rec->menu_bar);

  tool_bar(rec);
  issue_list(rec);

  rec->left_footer = footer(rec->c1, false);
  rec->right_footer = footer(rec->c1, true);
  auto *footers = static_cast<window_t *>(qn_calloc(1, sizeof(window_t)));
  footers->left_footer = rec->left_footer;
  footers->right_footer = rec->right_footer;
  XtVaSetValues(rec->c1, XmNuserData, footers, nullptr);
  // What the widgets' user data holds goes with them.
  XtAddCallback(rec->c1, XmNdestroyCallback, free_user_data, nullptr);

  init_tool_bar(rec);
  XtManageChild(rec->c1);

  // Group switching composes titles from the shell's own.
  String title = nullptr;
  XtVaGetValues(rec->w1, XmNtitle, &title, nullptr);
  XtVaSetValues(rec->s_group, XmNuserData, qn_strdup(title != nullptr ? title : App_name), nullptr);
  XtAddCallback(rec->s_group, XmNdestroyCallback, free_user_data, nullptr);
  return rec;
}
