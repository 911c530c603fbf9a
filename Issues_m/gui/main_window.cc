// The Issues program's main window.
#include "main_window.h"

#include <Xm/Xm.h>
#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>

#include "gui_client.h"
#include "later_standins.h"
#include "qn_errors.h"
#include "win_toolbox.h"

// Builds the widget tree of the main window: a shell, a form inside it, a menu bar with the File
// and Groups menus along the top and two footer labels along the bottom.
// issues_main_w1_objects_initialize creates the widgets parent first, records them in one
// structure and returns it; it does not set Issues_main_w1 itself. The global display must be open
// before the call. The form and the Groups pull-down carry data for other code in XmNuserData.
issues_main_w1_objects *Issues_main_w1 = nullptr;

namespace {

// A pull-down and its cascade button on the menu bar.
Widget add_menu(Widget menu_bar, const char *cascade_name, const char *pulldown_name, char mnemonic,
                Widget *cascade, Arg *pulldown_args = nullptr, Cardinal num_args = 0)
{
  // The pull-down comes first because the cascade button refers to it by XmNsubMenuId. It is
  // returned unmanaged; Motif manages it when the menu is posted.
  Widget pulldown = XmCreatePulldownMenu(menu_bar, const_cast<char *>(pulldown_name), pulldown_args, num_args);
  Arg args[2];
  XtSetArg(args[0], XmNsubMenuId, pulldown);
  XtSetArg(args[1], XmNmnemonic, static_cast<KeySym>(mnemonic));
  *cascade = XmCreateCascadeButton(menu_bar, const_cast<char *>(cascade_name), args, 2);
  XtManageChild(*cascade);
  return pulldown;
}

// An empty footer label along the bottom edge, at the left or the right.
Widget footer(Widget form, bool right)
{
  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], right ? XmNrightAttachment : XmNleftAttachment, XmATTACH_FORM), n++;
  // Without an explicit empty string Motif would display the widget's name as its label. The label
  // keeps its own copy, so the string is freed after creation.
  XmString empty = XmStringCreateLocalized(const_cast<char *>(""));
  XtSetArg(args[n], XmNlabelString, empty), n++;
  Widget label = XmCreateLabel(form, const_cast<char *>("Label136"), args, n);
  XmStringFree(empty);
  XtManageChild(label);
  return label;
}

} // namespace

issues_main_w1_objects *issues_main_w1_objects_initialize()
{
  // Members not set below, such as the reports_pull_down that load_report_menu tests for null,
  // rely on this memory being zeroed.
  auto *rec = static_cast<issues_main_w1_objects *>(qn_calloc(1, sizeof(issues_main_w1_objects)));

  // XmDO_NOTHING stops Motif from destroying the shell on a close request, so the WM_DELETE_WINDOW
  // callback decides, through the same IssuesExit as the Exit entry.
  rec->w1 = XtVaAppCreateShell(App_name, App_class, applicationShellWidgetClass, display, XmNdeleteResponse,
                               XmDO_NOTHING, nullptr);
  Atom wm_delete = XmInternAtom(display, const_cast<char *>("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(rec->w1, wm_delete, IssuesExit, nullptr);

  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNmarginWidth, 0), n++;
  XtSetArg(args[n], XmNmarginHeight, 0), n++;
  rec->c1 = XmCreateForm(rec->w1, const_cast<char *>("MainWindow"), args, n);

  n = 0;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  rec->menu_bar = XmCreateMenuBar(rec->c1, const_cast<char *>("MenuBar"), args, n);

  Widget file_cascade = nullptr;
  Widget file_menu = add_menu(rec->menu_bar, "File", "FilePulldown", 'F', &file_cascade);
  n = 0;
  XtSetArg(args[n], XmNmnemonic, static_cast<KeySym>('x')), n++;
  XtSetArg(args[n], XmNaccelerator, "Ctrl<Key>x"), n++;
  XmString accel_text = XmStringCreateLocalized(const_cast<char *>("Ctrl+x"));
  XtSetArg(args[n], XmNacceleratorText, accel_text), n++;
  Widget exit_button = XmCreatePushButton(file_menu, const_cast<char *>("Exit"), args, n);
  XmStringFree(accel_text);
  XtAddCallback(exit_button, XmNactivateCallback, IssuesExit, nullptr);
  XtManageChild(exit_button);

  n = 0;
  // One group button is on at a time, and radioAlwaysOne keeps a click on the active one from
  // switching it off.
  XtSetArg(args[n], XmNradioBehavior, True), n++;
  XtSetArg(args[n], XmNradioAlwaysOne, True), n++;
  XtSetArg(args[n], XmNpacking, XmPACK_COLUMN), n++;
  rec->s_group = add_menu(rec->menu_bar, "Groups", "GroupPullDown", 'G', &rec->b_group, args, n);
  XtManageChild(rec->menu_bar);

  rec->left_footer = footer(rec->c1, false);
  rec->right_footer = footer(rec->c1, true);
  // On the heap because XmNuserData stores only the pointer, which must outlive this function.
  auto *footers = static_cast<window_t *>(qn_calloc(1, sizeof(window_t)));
  footers->left_footer = rec->left_footer;
  footers->right_footer = rec->right_footer;
  XtVaSetValues(rec->c1, XmNuserData, footers, nullptr);
  XtManageChild(rec->c1);

  // Group switching composes titles from the shell's own.
  String title = nullptr;
  XtVaGetValues(rec->w1, XmNtitle, &title, nullptr);
  // The shell returns a pointer to its own title string, which a later title change may free,
  // hence the copy.
  XtVaSetValues(rec->s_group, XmNuserData, qn_strdup(title != nullptr ? title : App_name), nullptr);
  return rec;
}
