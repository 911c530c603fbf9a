// The Issues program's main window: its widgets and menus, its tool bar
// and what the other units ask of it.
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

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "access_lists.h"
#include "app_resources.h"
#include "busy_cursor.h"
#include "compose.h"
#include "drawn_pictures.h"
#include "drag_drop.h"
#include "gui_client.h"
#include "help_window.h"
#include "issues_globals.h"
#include "lists_and_choices.h"
#include "main_pictures.h"
#include "main_view_record.h"
#include "menu_items.h"
#include "printing.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_group_kinds.h"
#include "qn_list.h"
#include "report_designer.h"
#include "win_toolbox.h"
#include "window_drops.h"

// The window that the functions without a window argument act on. Building a window does not set
// it, main_view_use() does, so the builders below work on the record they are given.
issues_main_w1_objects *Issues_main_w1 = nullptr;

namespace {

// ---- what the window's entries do

void no_callback(Widget, XtPointer, XtPointer) {}
void no_list_call(Widget) {}
void no_row_call(Widget, int, XtPointer) {}
void no_drag() {}

// Each action starts as a function that does nothing, so the code below can call or register it
// without testing for null.
main_view_actions_t Actions = {no_callback, no_callback, no_callback,  no_callback, no_callback,
                               no_callback, no_callback, no_callback,  no_list_call, no_list_call,
                               no_row_call, no_row_call, no_drag};

// ---- the tool bar's state

Boolean Hide_toolbar = False;
// Read together with Hide_toolbar: the drag target shows only while this is 1 and the tool bar is
// not hidden. follow_dnd_setting() settles it from the groups and the resources.
int Dnd_enabled = 1;
// This and the next switch must agree with the View menu's toggles, so each callback that changes
// one brings the other side into line.
int Display_date_modified = 0;
int Display_days_modified = 0;
// The tallest heights in pixels, from which list_offset() works out the room needed above the
// list. This one only grows, also across windows.
unsigned int Tallest_toolbar_pix = 0;
unsigned int Tallest_dnd_pix = 0;
Pixmap Dnd_normal_pix = None;
Pixmap Dnd_empty_pix = None;
// Drawn for the first window and used again for later ones.
Pixmap Icon_pix = None;
// The column buttons' images: [button][state].
Pixmap Date_pix[2] = {None, None};
// Loaded by toggle_pushbutton() when a state is first shown and kept for later windows. An image
// that could not be read stays None and is tried again at the next switch.
Pixmap Days_pix[2] = {None, None};

// The pixels the window gains or loses for one extra column.
constexpr int Width_step = 100;

// Motif's creators take names as plain char pointers, though they only read them; this lets
// literals be passed.
char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

// For widgets whose user data was allocated for them: the form's footer record and the Groups
// menu's title. It must not be added to the tool-bar buttons, whose user data is a literal.
void free_user_data(Widget w, XtPointer, XtPointer)
{
  XtPointer data = nullptr;
  XtVaGetValues(w, XmNuserData, &data, nullptr);
  free(data);
}

void set_label_pixmap(Widget w, Pixmap pixmap)
{
  XtVaSetValues(w, XmNlabelType, XmPIXMAP, XmNlabelPixmap, pixmap, nullptr);
}

// The drag target's picture changes in place: a label of the same size as
// before does not draw its new picture until it is exposed, so it is
// exposed at once.
void show_drag_pixmap(Widget w, Pixmap pixmap)
{
  // Selection changes can ask for the same picture many times; comparing first avoids a needless
  // redraw.
  Pixmap shown = None;
  XtVaGetValues(w, XmNlabelPixmap, &shown, nullptr);
  if (shown == pixmap)
    return;
  set_label_pixmap(w, pixmap);
  // A width and height of 0 reach to the window's far edges, and True asks the server for the
  // exposure. A widget that is not realized has no window to clear.
  if (XtIsRealized(w))
    XClearArea(XtDisplay(w), XtWindow(w), 0, 0, 0, 0, True);
}

// A tool-bar image; the tallest one read sets the tool bar's height.
Pixmap xpm_pixmap(Widget w, const char *file)
{
  unsigned int height = 0;
  Pixmap pix = glyph_pixmap(w, file, &height);
  if (pix != None && height > Tallest_toolbar_pix)
    Tallest_toolbar_pix = height;
  return pix;
}

// A column button's image for the state: the named "off" file, or that name
// with ".set" for "on". 0, or -1 (an unknown button, no image) with the
// button as it was.
int toggle_pushbutton(Widget button, issues_main_w1_objects *rec, int state, const char *file)
{
  // The button picks its pair of images by comparison with the record's own two, so it must belong
  // to the same window as the record.
  Pixmap *images = nullptr;
  if (rec != nullptr && button == rec->toolbar_date)
    images = Date_pix;
  else if (rec != nullptr && button == rec->toolbar_days)
    images = Days_pix;
  else {
    eprintf("toggle_pushbutton() - Unknown widget specified - %s\n", button != nullptr ? XtName(button) : "(null)");
    return -1;
  }
  if (file == nullptr)
    return -1;
  const int on = state ? 1 : 0;
  // The "on" name is built by appending: "b_date.xpm" is read from "b_date.xpm.set". The temporary
  // string lives until the call has returned.
  if (images[on] == None)
    images[on] = xpm_pixmap(button, on ? (std::string(file) + ".set").c_str() : file);
  if (images[on] == None)
    return -1;
  set_label_pixmap(button, images[on]);
  // Sends the new image now, before the caller goes on to refilter the list.
  XFlush(XtDisplay(button));
  return 0;
}

// The list's distance below the tool bar: more than 5 when the drag target
// beside the tool bar reaches lower.
int list_offset(issues_main_w1_objects *rec)
{
  // Heights come from the images, not from the widgets' current size. With 20-pixel images, no top
  // offset and margins of 3 the tool bar takes 26; the drag target takes 32 + 1 = 33, so the list
  // starts 33 - 26 + 1 = 8 below the tool bar.
  int top = 0;
  Dimension margin = 0;
  XtVaGetValues(rec->tool_bar, XmNtopOffset, &top, XmNmarginHeight, &margin, nullptr);
  const int tool_bar_h = static_cast<int>(Tallest_toolbar_pix) + top + 2 * margin;
  int dnd_top = 0;
  XtVaGetValues(rec->dt_main, XmNtopOffset, &dnd_top, nullptr);
  const int dnd_h = static_cast<int>(Tallest_dnd_pix) + dnd_top;
  return tool_bar_h < dnd_h ? dnd_h - tool_bar_h + 1 : 5;
}

// The list hangs below the tool bar, or below the menu bar while the tool
// bar is hidden.
void place_list(issues_main_w1_objects *rec)
{
  // The list's parent, the scrolled window, is the form's child and so carries the attachments.
  // Call this after each change of Hide_toolbar or Dnd_enabled, since both decide the result.
  Widget sw = XtParent(rec->l_issues);
  if (Hide_toolbar)
    XtVaSetValues(sw, XmNtopWidget, rec->menu_bar, XmNtopOffset, 5, nullptr);
  else
    XtVaSetValues(sw, XmNtopWidget, rec->tool_bar, XmNtopOffset, Dnd_enabled ? list_offset(rec) : 5, nullptr);
}

// With the tool bar hidden the list hangs below the widget.
void hang_list_below(issues_main_w1_objects *rec, Widget above)
{
  // With the tool bar shown there is nothing to do, as the list stays attached to it.
  if (Hide_toolbar)
    XtVaSetValues(XtParent(rec->l_issues), XmNtopWidget, above, XmNtopOffset, 5, nullptr);
}

void adjust_width(issues_main_w1_objects *rec, int on)
{
  Dimension width = 0;
  XtVaGetValues(rec->w1, XmNwidth, &width, nullptr);
  // Worked out as an int because Dimension is unsigned: a window 80 wide losing a column gives
  // -20, which becomes 1, since a window's width may not be 0.
  int w = static_cast<int>(width) + (on ? Width_step : -Width_step);
  XtVaSetValues(rec->w1, XmNwidth, static_cast<Dimension>(w > 1 ? w : 1), nullptr);
}

bool busy_window(issues_main_w1_objects *rec)
{
  // Having no window counts as busy, so a caller needs only this one test before it acts.
  return rec == nullptr || is_busy(rec->w1);
}

// A column switch changed: the list gets or loses the column, the window
// grows or shrinks with it.
void column_changed(issues_main_w1_objects *rec, int on)
{
  // The action gets no widget and no data. The switch must already have its new value here, so
  // that a refilter asking display_date_modified() or display_days_modified() sees it.
  Actions.refilter(nullptr, nullptr, nullptr);
  adjust_width(rec, on);
}

// A tool-bar button's image follows its switch; without an image it goes.
void follow_switch(issues_main_w1_objects *rec, Widget button, int state, const char *file)
{
  // Only the button goes when its image is missing; the switch keeps its new state and can still
  // be changed from the View menu.
  if (toggle_pushbutton(button, rec, state, file) != 0)
    XtUnmanageChild(button);
}

void load_button(Widget button, const char *file)
{
  // Without an image the button stays unmanaged, as tool_button() made it, and leaves no blank
  // place in the tool bar.
  Pixmap pix = xpm_pixmap(button, file);
  if (pix == None)
    return;
  set_label_pixmap(button, pix);
  XtManageChild(button);
}

// 1 when the database has a group that is no issues group.
int allow_dnd()
{
  // The first group of another kind settles it. With no groups, or with issues groups only, the
  // answer is 0 and follow_dnd_setting() leaves dragging off.
  for (int i = 0; i < Num_groups; i++)
    if (Group != nullptr && Group[i] != nullptr && !is_issues_group(Group[i]))
      return 1;
  return 0;
}

void enable_dnd()
{
  // Set before the calls below, because place_list() and set_drag_target() read it. It is kept
  // even without a window, and a window built later follows it.
  Dnd_enabled = 1;
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr)
    return;
  if (!Hide_toolbar)
    XtManageChild(rec->dt_main);
  place_list(rec);
  set_drag_target();
}

void disable_dnd()
{
  // Cleared before the list is placed, so that the list no longer leaves room for the drag target
  // and returns to an offset of 5.
  Dnd_enabled = 0;
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr)
    return;
  XtUnmanageChild(rec->dt_main);
  place_list(rec);
}

// ---- the callbacks of the tool bar and the View menu

void IssuesToggleControl(Widget, XtPointer, XtPointer)
{
  // The tool bar is left alone while the window is busy, and also when there is no window.
  if (busy_window(Issues_main_w1))
    return;
  set_hide_toolbar(!Hide_toolbar);
}

void DateModified(Widget w, XtPointer client_data, XtPointer)
{
  auto *rec = static_cast<issues_main_w1_objects *>(client_data);
  // Motif has already turned the toggle when this runs, so its state is the new one. The order
  // matters: first the switch, then the button's image, then the list and the width.
  Display_date_modified = XmToggleButtonGetState(w) ? 1 : 0;
  follow_switch(rec, rec->toolbar_date, Display_date_modified, "b_date.xpm");
  column_changed(rec, Display_date_modified);
}

void DaysModified(Widget w, XtPointer client_data, XtPointer)
{
  auto *rec = static_cast<issues_main_w1_objects *>(client_data);
  // Same order as in DateModified(), for the other column.
  Display_days_modified = XmToggleButtonGetState(w) ? 1 : 0;
  follow_switch(rec, rec->toolbar_days, Display_days_modified, "b_days.xpm");
  column_changed(rec, Display_days_modified);
}

void toggle_date(Widget, XtPointer, XtPointer)
{
  issues_main_w1_objects *rec = Issues_main_w1;
  // A push button has no state of its own, so the switch itself is turned over.
  Display_date_modified = !Display_date_modified;
  follow_switch(rec, rec->toolbar_date, Display_date_modified, "b_date.xpm");
  // The last False keeps the toggle from calling DateModified(), which would refilter the list and
  // change the width a second time.
  XmToggleButtonSetState(rec->b_mod_date, Display_date_modified ? True : False, False);
  column_changed(rec, Display_date_modified);
}

void toggle_days(Widget, XtPointer, XtPointer)
{
  issues_main_w1_objects *rec = Issues_main_w1;
  Display_days_modified = !Display_days_modified;
  follow_switch(rec, rec->toolbar_days, Display_days_modified, "b_days.xpm");
  // Silent for the same reason as in toggle_date(): DaysModified() must not run as well.
  XmToggleButtonSetState(rec->b_mod_days, Display_days_modified ? True : False, False);
  column_changed(rec, Display_days_modified);
}

void toolbar_enter(Widget w, XEvent *, String *, Cardinal *)
{
  // The text was hung on the button by tool_button().
  const char *text = static_cast<const char *>(QnGetUserData(w));
  if (Issues_main_w1 == nullptr || text == nullptr)
    return;
  QnSetRightFooter(Issues_main_w1->c1, (std::string(text) + " ").c_str());
}

void toolbar_leave(Widget, XEvent *, String *, Cardinal *)
{
  // Puts the version back where toolbar_enter() showed the button's text.
  if (Issues_main_w1 != nullptr)
    QnSetRightFooter(Issues_main_w1->c1, version_string());
}

// A push button binds entering and leaving itself (to arm and disarm): an
// added table would be passed over for those events, so the button's own
// actions are kept in front of the footer's.
XtTranslations enter_leave_table()
{
  // Parsed at the first call and shared by the buttons of each later window. Both action names
  // must match those registered in issues_main_w1_objects_initialize().
  static XtTranslations table = nullptr;
  if (table == nullptr)
    table = XtParseTranslationTable("<EnterWindow>: Enter() toolbar_enter()\n<LeaveWindow>: Leave() toolbar_leave()");
  return table;
}

// ---- the builder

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
  // The label keeps its own copy of the string, so this one can be freed at once.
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
  // Only the pointer is stored, so the text must live as long as the button; the callers pass
  // literals.
  XtSetArg(args[n], XmNuserData, const_cast<char *>(text)), n++;
  Widget w = XmCreatePushButton(tool_bar, name_of(name), args, n);
  XtAddCallback(w, XmNactivateCallback, callback, nullptr);
  return w;
}

void file_menu(issues_main_w1_objects *rec)
{
  Widget cascade = nullptr;
  Widget menu = add_pulldown(rec->menu_bar, "File", "FilePulldown", 'F', &cascade);
  rec->b_create =
      menu_entry(menu, xmPushButtonWidgetClass, "New Issue...", 'N', "Ctrl<Key>n", "Ctrl+n", Actions.new_issue);
  rec->b_printsetup =
      menu_entry(menu, xmPushButtonWidgetClass, "Print Setup...", 'P', "Ctrl<Key>p", "Ctrl+p", PrintSetup, rec->w1);
  separator(menu);
  // Disconnecting is offered in remote mode only, the mode in which tool_bar() also makes the
  // Reconnect button.
  if (get_client_mode() == QN_MODE_REMOTE)
    menu_entry(menu, xmPushButtonWidgetClass, "Disconnect", 'D', nullptr, nullptr, Actions.disconnect);
  // Runs the same action as closing the window from the window manager.
  menu_entry(menu, xmPushButtonWidgetClass, "Exit", 'x', "Ctrl<Key>x", "Ctrl+x", Actions.exit);
}

void view_menu(issues_main_w1_objects *rec)
{
  // The menu button is kept in the record because check_user_access() greys the whole menu through
  // it.
  Widget menu = add_pulldown(rec->menu_bar, "View", "ViewPulldown", 'V', &rec->b_view);
  menu_entry(menu, xmPushButtonWidgetClass, "Filter & Sort...", 'F', "Ctrl<Key>f", "Ctrl+f", Actions.filter);
  // Managed later by main_view_show_text_match(), together with its tool-bar button if that is
  // wanted.
  rec->b_text_match = menu_entry(menu, xmPushButtonWidgetClass, "Text match...", 'T', "Ctrl<Key>t", "Ctrl+t",
                                 Actions.text_match, nullptr, nullptr, false);
  // Lower case, so that Ctrl+i fires as its text says.
  rec->b_issue_num = menu_entry(menu, xmPushButtonWidgetClass, "Issue number...", 'I', "Ctrl<Key>i", "Ctrl+i",
                                Actions.issue_number);
  // The record goes along as client data, so the callback changes the buttons of the window its
  // toggle belongs to.
  rec->b_mod_date = menu_entry(menu, xmToggleButtonWidgetClass, "ModificationDate", 'M', "Ctrl<Key>m", "Ctrl+m",
                               DateModified, rec, "Modification date");
  rec->b_mod_days = menu_entry(menu, xmToggleButtonWidgetClass, "DaysSinceLastMod", 'l', "Ctrl<Key>l", "Ctrl+l",
                               DaysModified, rec, "Days since last mod");
  separator(menu);
  rec->hide_toolbar = menu_entry(menu, xmPushButtonWidgetClass, "HideToolbar", 'B', "Ctrl<Key>b", "Ctrl+b",
                                 IssuesToggleControl, nullptr, "Hide Tool Bar");
  // The window is looked up when the entry is chosen, not when it is built, so this acts on the
  // window that is current at that moment.
  menu_entry(menu, xmPushButtonWidgetClass, "Select All Items", 'S', "Ctrl<Key>s", "Ctrl+s",
             [](Widget, XtPointer, XtPointer) { Actions.select_all(Issues_main_w1->l_issues); });
  menu_entry(menu, xmPushButtonWidgetClass, "Deselect All Items", 'D', "Ctrl<Key>d", "Ctrl+d",
             [](Widget, XtPointer, XtPointer) { Actions.deselect_all(Issues_main_w1->l_issues); });
}

void reports_menu(issues_main_w1_objects *rec)
{
  Widget cascade = nullptr;
  // The menu button goes into a local variable only. check_user_access() finds it by the name
  // "Reports", so the name must not change here alone.
  Widget menu = add_pulldown(rec->menu_bar, "Reports", "reports pull down", 'R', &cascade);
  rec->reports_main_pull_down = menu;
  rec->b_report_define =
      menu_entry(menu, xmPushButtonWidgetClass, "Create/Modify...", 'C', nullptr, nullptr, ReportDefineDisplay);
  separator(menu);
  // The three report menus are made without entries; other units reach them through
  // main_view_menu() and their buttons through main_view_cascade().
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
  // Radio behaviour with one toggle on at all times fits a choice of exactly one group.
  rec->s_group = add_pulldown(rec->menu_bar, "Groups", "GroupPullDown", 'G', &rec->b_group, args, n);
  // Passes 2 instead of n, so this menu gets the two radio settings but not the column packing.
  rec->db_pull_down = add_pulldown(rec->menu_bar, "Database", "DbPullDown", 'D', &rec->b_db, args, 2, false);

  Widget help = nullptr;
  Widget menu = add_pulldown(rec->menu_bar, "Help", "HelpPulldown", 'H', &help);
  // Motif sets the widget named here apart at the far end of the menu bar.
  XtVaSetValues(rec->menu_bar, XmNmenuHelpWidget, help, nullptr);
  // The name of the help file travels as client data, so one callback serves both entries.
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
  rec->toolbar_create = tool_button(rec->tool_bar, "New Issue...", "Create new issue", Actions.new_issue);
  rec->toolbar_filter = tool_button(rec->tool_bar, "Filter & Sort...", "Filter & Sort", Actions.filter);
  rec->toolbar_issue_num = tool_button(rec->tool_bar, "IssueNum", "Select issue number", Actions.issue_number);
  rec->toolbar_text_match = tool_button(rec->tool_bar, "TextMatch", "Text match", Actions.text_match);
  rec->toolbar_date = tool_button(rec->tool_bar, "ModDate", "Modification date/time", toggle_date);
  rec->toolbar_days = tool_button(rec->tool_bar, "ModDays", "Days since last change", toggle_days);
  // The tool bar is managed while its buttons are not; each of them appears once init_tool_bar()
  // has given it an image.
  XtManageChild(rec->tool_bar);

  // The drag target uses all six places of args; a further resource needs a larger array.
  n = 0;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, rec->menu_bar), n++;
  XtSetArg(args[n], XmNtopOffset, 1), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightOffset, 40), n++;
  XtSetArg(args[n], XmNlabelType, XmPIXMAP), n++;
  rec->dt_main = XmCreateLabel(rec->c1, name_of("DragTarget"), args, n);

  // In any other mode b_reconnect stays null, which the connection functions below test for. The
  // button sits in the same corner as the drag target, so the two should not show together.
  if (get_client_mode() == QN_MODE_REMOTE) {
    n = 0;
    XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
    XtSetArg(args[n], XmNtopWidget, rec->menu_bar), n++;
    XtSetArg(args[n], XmNtopOffset, 5), n++;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNrightOffset, 40), n++;
    rec->b_reconnect = XmCreatePushButton(rec->c1, name_of("Reconnect"), args, n);
    XtAddCallback(rec->b_reconnect, XmNactivateCallback, Actions.reconnect, nullptr);
  }
}

void issue_list(issues_main_w1_objects *rec)
{
  Arg args[10];
  Cardinal n = 0;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  // Only the starting position: place_list() moves the list to the menu bar when the tool bar is
  // hidden.
  XtSetArg(args[n], XmNtopWidget, rec->tool_bar), n++;
  XtSetArg(args[n], XmNtopOffset, 5), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 5), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightOffset, 5), n++;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNbottomOffset, 40), n++;
  qn_list_widget *list = QnCreateScrolledList(rec->c1, "MainList", rec->w1, args, n, 1, Actions.row_selected,
                                              Actions.row_opened, rec);
  // The record keeps the list itself, not the scrolled window around it; XtParent() leads from one
  // to the other.
  rec->l_issues = list->list_da;
  XtManageChild(list->sw);
  // The list's record, rows and drawing resources go with the window.
  XtAddCallback(rec->l_issues, XmNdestroyCallback, [](Widget w, XtPointer, XtPointer) { QnDestroyScrolledList(w); },
                nullptr);
}

// The images of the tool bar and the drag target.
void init_tool_bar(issues_main_w1_objects *rec)
{
  if (Icon_pix == None)
    Icon_pix = ink_picture(rec->c1, MAIN_ICON_SIZE, main_icon_ink);
  // Gives the shell its icon window from the shared picture.
  QnCreateIconWindow(rec->w1, Icon_pix);

  load_button(rec->toolbar_create, "b_new.xpm");
  load_button(rec->toolbar_filter, "b_filter.xpm");
  load_button(rec->toolbar_issue_num, "b_num.xpm");
  // Shown once the text-match window exists; its image is ready for then.
  Pixmap text_pix = xpm_pixmap(rec->toolbar_text_match, "b_text.xpm");
  // The button is not managed here, unlike those of load_button(); main_view_show_text_match()
  // does that.
  if (text_pix != None)
    set_label_pixmap(rec->toolbar_text_match, text_pix);

  // The column switches start from their toggles' own state.
  Display_date_modified = XmToggleButtonGetState(rec->b_mod_date) ? 1 : 0;
  Display_days_modified = XmToggleButtonGetState(rec->b_mod_days) ? 1 : 0;
  // The image is chosen by the switches just read, and a button whose image is missing stays out
  // of the tool bar.
  if (toggle_pushbutton(rec->toolbar_date, rec, Display_date_modified, "b_date.xpm") == 0)
    XtManageChild(rec->toolbar_date);
  if (toggle_pushbutton(rec->toolbar_days, rec, Display_days_modified, "b_days.xpm") == 0)
    XtManageChild(rec->toolbar_days);

  XtTranslations table = enter_leave_table();
  for (Widget b : {rec->toolbar_create, rec->toolbar_filter, rec->toolbar_issue_num, rec->toolbar_text_match,
                   rec->toolbar_date, rec->toolbar_days})
    XtOverrideTranslations(b, table);

  Dnd_normal_pix = ink_picture(rec->c1, DRAG_PICTURE_SIZE, drag_loaded_ink);
  Dnd_empty_pix = ink_picture(rec->c1, DRAG_PICTURE_SIZE, drag_empty_ink);
  // Must be set before place_list() below, which measures the drag target by it.
  Tallest_dnd_pix = DRAG_PICTURE_SIZE;
  // A new list has no selection, so the target starts with the empty frame.
  set_label_pixmap(rec->dt_main, Dnd_empty_pix);
  if (Dnd_enabled && !Hide_toolbar)
    XtManageChild(rec->dt_main);
  // The drag target is a drag site whose start hands over the selected
  // issues; the cursor is a one-bit copy of the loaded image.
  Pixmap cursor = XCreatePixmapFromBitmapData(XtDisplay(rec->c1), RootWindowOfScreen(XtScreen(rec->c1)),
                                              const_cast<char *>(picture_bits(DRAG_PICTURE_SIZE, drag_loaded_ink).data()),
                                              DRAG_PICTURE_SIZE, DRAG_PICTURE_SIZE, 1, 0, 1);
  enable_drag_site(rec->dt_main, Actions.drag_begins, nullptr, cursor);
  // Comes last because the offset depends on the heights of the images loaded above.
  place_list(rec);
}

// Null is passed over, which covers a failed lookup by name in check_user_access().
void sensitive(Widget w, bool allowed)
{
  if (w != nullptr)
    XtSetSensitive(w, allowed ? True : False);
}

// Shown when allowed (once it has its image), removed when refused.
void tool(Widget w, bool allowed)
{
  // A permitted button is left as it is, since managing it here could show one that has no image.
  if (w != nullptr && !allowed)
    XtUnmanageChild(w);
}

void set_connected_look(issues_main_w1_objects *rec, bool connected)
{
  // Insensitivity passes down to the children, so three calls cover the buttons, the menus and the
  // list. The Reconnect button is a child of the form and stays usable.
  XtSetSensitive(rec->tool_bar, connected ? True : False);
  XtSetSensitive(rec->menu_bar, connected ? True : False);
  XtSetSensitive(XtParent(rec->l_issues), connected ? True : False);
}

} // namespace

void set_main_view_actions(const main_view_actions_t &actions)
{
  // The whole set is replaced: an action left null goes back to doing nothing and does not keep
  // its former function. Call this before a window is built, because most widgets take the
  // function pointer when they are made; only refilter, select_all and deselect_all are looked up
  // at each use.
  auto pick = [](auto given, auto fallback) { return given != nullptr ? given : fallback; };
  Actions.new_issue = pick(actions.new_issue, no_callback);
  Actions.disconnect = pick(actions.disconnect, no_callback);
  Actions.exit = pick(actions.exit, no_callback);
  Actions.reconnect = pick(actions.reconnect, no_callback);
  Actions.filter = pick(actions.filter, no_callback);
  Actions.text_match = pick(actions.text_match, no_callback);
  Actions.issue_number = pick(actions.issue_number, no_callback);
  Actions.refilter = pick(actions.refilter, no_callback);
  Actions.select_all = pick(actions.select_all, no_list_call);
  Actions.deselect_all = pick(actions.deselect_all, no_list_call);
  Actions.row_selected = pick(actions.row_selected, no_row_call);
  Actions.row_opened = pick(actions.row_opened, no_row_call);
  Actions.drag_begins = pick(actions.drag_begins, no_drag);
}

issues_main_w1_objects *issues_main_w1_objects_initialize()
{
  // Zeroed memory matters: widgets that are not made in this mode stay null, and later code tests
  // for that.
  auto *rec = static_cast<issues_main_w1_objects *>(qn_calloc(1, sizeof(issues_main_w1_objects)));
  static XtActionsRec actions[] = {
      {name_of("toolbar_enter"), toolbar_enter},
      {name_of("toolbar_leave"), toolbar_leave},
  };
  // The action names must be known by the time the buttons' translations are bound to them.
  XtAppAddActions(XtDisplayToApplicationContext(display), actions, XtNumber(actions));

  rec->w1 = XtVaAppCreateShell(App_name, App_class, applicationShellWidgetClass, display, XmNdeleteResponse,
                               XmDO_NOTHING, nullptr);
  // The shell does nothing by itself when the window manager asks it to close, so the exit action
  // alone decides what happens.
  Atom wm_delete = XmInternAtom(display, name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(rec->w1, wm_delete, Actions.exit, nullptr);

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
  // The order of building follows the attachments and the data: the tool bar hangs from the menu
  // bar and the list from the tool bar, while init_tool_bar() reads the View menu's toggles and
  // needs all of them.
  file_menu(rec);
  view_menu(rec);
  reports_menu(rec);
  other_menus(rec);
  XtManageChild(rec->menu_bar);

  tool_bar(rec);
  issue_list(rec);

  rec->left_footer = footer(rec->c1, false);
  rec->right_footer = footer(rec->c1, true);
  // The two labels are noted in a record on the form, the widget that toolbar_enter() and
  // toolbar_leave() hand to QnSetRightFooter(). The form owns the record and frees it when
  // destroyed.
  auto *footers = static_cast<window_t *>(qn_calloc(1, sizeof(window_t)));
  footers->left_footer = rec->left_footer;
  footers->right_footer = rec->right_footer;
  XtVaSetValues(rec->c1, XmNuserData, footers, nullptr);
  // What the widgets' user data holds goes with them.
  XtAddCallback(rec->c1, XmNdestroyCallback, free_user_data, nullptr);

  init_tool_bar(rec);
  // Managed after its children, so that the form lays them out together.
  XtManageChild(rec->c1);

  // Group switching composes titles from the shell's own.
  String title = nullptr;
  XtVaGetValues(rec->w1, XmNtitle, &title, nullptr);
  // A copy is needed because the shell's title changes later through main_view_set_title().
  // Without a title the program's name serves as the base.
  XtVaSetValues(rec->s_group, XmNuserData, qn_strdup(title != nullptr ? title : App_name), nullptr);
  XtAddCallback(rec->s_group, XmNdestroyCallback, free_user_data, nullptr);
  // The window is neither realized nor current yet; the caller does both, the latter with
  // main_view_use().
  return rec;
}

// ---- the current window

issues_main_w1_objects *main_view()
{
  return Issues_main_w1;
}

// Only the pointer changes: the window used before is neither hidden nor freed and remains the
// caller's to end, as main_view_drop() does.
void main_view_use(issues_main_w1_objects *window)
{
  Issues_main_w1 = window;
}

void main_view_drop(issues_main_w1_objects *window)
{
  if (window == nullptr)
    return;
  // The shell is destroyed from the event loop, not here, so a callback of that same window can
  // finish first. The timer holds the shell and not the record, which is why the record can be
  // freed at once. The current window is not changed, so another one should be in use by then.
  XtAppAddTimeOut(Ctx, 0, destroy_it, window->w1);
  free(window);
}

void main_view_destroy()
{
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr)
    return;
  // Done while the list widget still exists.
  cleanup_list_resources(rec->l_issues);
  XtDestroyWidget(rec->w1);
}

Widget main_view_shell()
{
  return main_view_shell_of(Issues_main_w1);
}

Widget main_view_form()
{
  return Issues_main_w1 != nullptr ? Issues_main_w1->c1 : nullptr;
}

Widget main_view_list()
{
  return main_view_list_of(Issues_main_w1);
}

Widget main_view_shell_of(const issues_main_w1_objects *window)
{
  // Null in gives null out, so callers can pass the current window without testing it.
  return window != nullptr ? window->w1 : nullptr;
}

Widget main_view_list_of(const issues_main_w1_objects *window)
{
  return window != nullptr ? window->l_issues : nullptr;
}

Widget main_view_menu(main_menu_t menu)
{
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr)
    return nullptr;
  switch (menu) {
  case MAIN_MENU_COMMANDS:
    return rec->cmd_pull_down;
  case MAIN_MENU_GROUPS:
    return rec->s_group;
  case MAIN_MENU_DATABASES:
    return rec->db_pull_down;
  case MAIN_MENU_SCRIPT_REPORTS:
    return rec->reports_pull_down;
  case MAIN_MENU_USER_REPORTS:
    return rec->s_personal_reports;
  case MAIN_MENU_DATABASE_REPORTS:
    return rec->s_global_reports;
  }
  // Reached only for a value outside the cases above; a new menu needs a case both here and in
  // main_view_cascade().
  return nullptr;
}

// Gives the button that opens the pull-down main_view_menu() returns for the same value, so the
// two switches must stay in step.
Widget main_view_cascade(main_menu_t menu)
{
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr)
    return nullptr;
  switch (menu) {
  case MAIN_MENU_COMMANDS:
    return rec->b_cmd;
  case MAIN_MENU_GROUPS:
    return rec->b_group;
  case MAIN_MENU_DATABASES:
    return rec->b_db;
  case MAIN_MENU_SCRIPT_REPORTS:
    return rec->b_reports;
  case MAIN_MENU_USER_REPORTS:
    return rec->b_personal_reports;
  case MAIN_MENU_DATABASE_REPORTS:
    return rec->b_global_reports;
  }
  return nullptr;
}

void main_view_renew_script_reports_menu()
{
  issues_main_w1_objects *rec = Issues_main_w1;
  // The record takes the new pull-down. Code that fetched the old one from main_view_menu() must
  // ask again. A current window is required.
  rec->reports_pull_down = replace_pulldown(rec->reports_main_pull_down, "ReportsPulldown", rec->b_reports,
                                        rec->reports_pull_down);
}

void main_view_renew_command_menu()
{
  issues_main_w1_objects *rec = Issues_main_w1;
  // The Commands button shows only when its menu has entries.
  const bool commands_shown = XtIsManaged(rec->b_cmd);
  rec->cmd_pull_down = replace_pulldown(rec->menu_bar, "CmdPullDown", rec->b_cmd, rec->cmd_pull_down);
  // The button's state was read before the replacement and is put back here, so an empty menu does
  // not bring the button into view.
  if (!commands_shown)
    XtUnmanageChild(rec->b_cmd);
}

const char *main_view_base_title()
{
  char *base = nullptr;
  if (Issues_main_w1 != nullptr)
    XtVaGetValues(Issues_main_w1->s_group, XmNuserData, &base, nullptr);
  // The string belongs to the Groups menu and must not be freed by the caller; without a window
  // the result is null.
  return base;
}

void main_view_set_title(const char *title)
{
  // Changes only what the shell shows; the base title kept with the Groups menu stays as it was.
  if (Issues_main_w1 != nullptr)
    XtVaSetValues(Issues_main_w1->w1, XmNtitle, title, nullptr);
}

void main_view_show_text_match(bool with_tool_bar_button)
{
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr)
    return;
  // The menu entry appears in either case, the tool-bar button only on request, so a caller can
  // respect a refused "Issue_view".
  XtManageChild(rec->b_text_match);
  if (with_tool_bar_button)
    XtManageChild(rec->toolbar_text_match);
}

void check_user_access()
{
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr)
    return;
  // Menu entries are set both ways, so a right granted later takes effect on them, whereas the
  // tool-bar buttons are only taken away.
  const bool create = user_on_access_list("Issue_create") != 0;
  sensitive(rec->b_create, create);
  tool(rec->toolbar_create, create);

  const bool view = user_on_access_list("Issue_view") != 0;
  sensitive(rec->b_view, view);
  // Relies on the widget name given in reports_menu().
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
  // Each right can only grey its entry; one granted again later does not bring the entry back in
  // the same window.
  if (!user_on_access_list("Issue_reports_modify"))
    sensitive(rec->b_report_define, false);
  if (!user_on_access_list("Issue_reports_view"))
    sensitive(rec->b_global_reports, false);
  if (!user_on_access_list("User_reports"))
    sensitive(rec->b_personal_reports, false);
}

void main_view_show_disconnected()
{
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr)
    return;
  set_connected_look(rec, false);
  // Makes room for the Reconnect button, which is placed in the same corner.
  XtUnmanageChild(rec->dt_main);
  if (rec->b_reconnect != nullptr) {
    XtManageChild(rec->b_reconnect);
    // With the tool bar hidden the list reaches up to the menu bar and would lie under the button,
    // so it is moved below it.
    hang_list_below(rec, rec->b_reconnect);
  }
}

void main_view_show_reconnected()
{
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr)
    return;
  set_connected_look(rec, true);
  // The list goes back to the menu bar before the button it hangs from is taken away.
  hang_list_below(rec, rec->menu_bar);
  if (rec->b_reconnect != nullptr)
    XtUnmanageChild(rec->b_reconnect);
}

void main_view_raise()
{
  Widget shell = main_view_shell();
  // A shell that is not realized has no X window to raise.
  if (shell != nullptr && XtIsRealized(shell))
    XRaiseWindow(XtDisplay(shell), XtWindow(shell));
}

// ---- the column switches and the tool bar

int display_date_modified()
{
  return Display_date_modified;
}

int display_days_modified()
{
  return Display_days_modified;
}

void init_width()
{
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr)
    return;
  // Each column switched on adds one step, so both together widen the window by 200 pixels. Call
  // this once for a window, as every call adds the steps again.
  if (Display_date_modified)
    adjust_width(rec, 1);
  if (Display_days_modified)
    adjust_width(rec, 1);
}

Boolean get_hide_toolbar()
{
  return Hide_toolbar;
}

void set_hide_toolbar(Boolean hide)
{
  // Any nonzero value becomes True. The setting is kept even when there is no window to apply it
  // to.
  Hide_toolbar = hide ? True : False;
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr)
    return;
  if (Hide_toolbar) {
    XtUnmanageChild(rec->tool_bar);
    // The drag target goes and comes with the tool bar, but only while dragging is enabled;
    // otherwise it is already out of view.
    if (Dnd_enabled)
      XtUnmanageChild(rec->dt_main);
  } else {
    XtManageChild(rec->tool_bar);
    if (Dnd_enabled)
      XtManageChild(rec->dt_main);
  }
  // Follows the change of Hide_toolbar, which decides whether the list hangs from the menu bar or
  // the tool bar.
  place_list(rec);
  // A window shown again mostly has the label already.
  QnSetLabelStringIfChanged(rec->hide_toolbar, Hide_toolbar ? "Show Tool Bar" : "Hide Tool Bar");
}

void follow_dnd_setting()
{
  // Starting from the disabled state makes the outcome depend only on the present groups and the
  // resource, not on what was set before.
  disable_dnd();
  if (allow_dnd() && App_resource.enable_dnd)
    enable_dnd();
}

void set_drag_target()
{
  issues_main_w1_objects *rec = Issues_main_w1;
  if (rec == nullptr)
    return;
  // The loaded picture needs both dragging enabled and at least one selected row.
  Pixmap pix = Dnd_enabled && QnNumSelected(rec->l_issues) > 0 ? Dnd_normal_pix : Dnd_empty_pix;
  // If the picture could not be made, the target keeps the one it has.
  if (pix != None)
    show_drag_pixmap(rec->dt_main, pix);
}

// The loaded and the empty image for Select All and Deselect All.
void show_drag_image(bool loaded)
{
  issues_main_w1_objects *rec = Issues_main_w1;
  // The caller states the outcome, so the selection is not counted here as it is in
  // set_drag_target().
  Pixmap pix = loaded ? Dnd_normal_pix : Dnd_empty_pix;
  if (rec != nullptr && pix != None)
    show_drag_pixmap(rec->dt_main, pix);
}
