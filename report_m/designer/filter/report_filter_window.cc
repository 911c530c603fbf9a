// The Report Filter window made: its menus, the column lists, the options
// of the group kind, the pane of the attribute panel and the button row.
#include "report_filter_window.h"

#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PanedW.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <string>

#include "help_window.h"
#include "panel_items.h"
#include "qn_errors.h"
#include "report_current.h"
#include "report_engine.h"
#include "report_filter.h"
#include "report_filter_actions.h"
#include "report_filter_controls.h"
#include "report_filter_panel.h"
#include "report_filter_selections.h"
#include "report_menus.h"
#include "time_dialogs.h"
#include "win_toolbox.h"
#include "window_frame.h"

namespace {

// Builds the Report Filter window once, as a tree of Motif widgets recorded in one
// rpt_filter_form_t that Rpt_filter points to. CreateReportFilterAndSort makes the frame, then the
// menus and the foot, and hangs three panes between them: the column lists, the options and the
// attribute panel. The group kind picks the options, so some fields of the record stay null and
// code using them must allow for that. Apart from closing and help, which pass through small
// wrappers here, the callbacks belong to other units and are only attached here. Builders attach
// widgets to earlier siblings, so the order of creation matters.
char *name_of(const char *name)
{
  // The XmCreate functions declare the name as a plain char *, so the cast only meets their
  // signature.
  return const_cast<char *>(name);
}

// The last argument of XmToggleButtonSetState is False, so setting a toggle here does not run its
// value-changed callbacks. A null widget is passed over, which suits toggles that a group kind
// does not have.
void set_toggle(Widget w, bool on)
{
  if (w != nullptr)
    XmToggleButtonSetState(w, on ? True : False, False);
}

// ---- the menus and buttons

Widget pulldown(Widget bar, const char *cascade_name, const char *label, const char *menu_name, char mnemonic,
                Widget *cascade, bool radio = false)
{
  // Both slots are used only by a radio menu; otherwise n stays 0 and the menu is created with no
  // arguments.
  Arg args[2];
  Cardinal n = 0;
  // With radio behavior, setting one toggle of the menu clears the others of the same menu. It
  // does not reach into a sibling menu.
  if (radio) {
    XtSetArg(args[n], XmNradioBehavior, True), n++;
    XtSetArg(args[n], XmNpacking, XmPACK_COLUMN), n++;
  }
  // The menu is made before its cascade button, because the button takes the menu as its
  // XmNsubMenuId. Both get bar as parent, which may itself be a pulldown, and so submenus are
  // nested.
  Widget menu = XmCreatePulldownMenu(bar, name_of(menu_name), args, n);
  *cascade = XtVaCreateManagedWidget(cascade_name, xmCascadeButtonWidgetClass, bar, XmNsubMenuId, menu, nullptr);
  // Without a label the cascade shows its widget name, as "File" and "View" do.
  if (label != nullptr)
    QnSetLabelString(*cascade, label);
  // XmNmnemonic is a KeySym, which is wider than the int a char would be promoted to in a variable
  // argument list, hence the cast. 0 means no mnemonic.
  if (mnemonic != 0)
    XtVaSetValues(*cascade, XmNmnemonic, static_cast<KeySym>(mnemonic), nullptr);
  return menu;
}

// Adds one managed entry to a menu, with the name serving as its label. The accelerator string is
// what the toolkit reacts to, while accelerator_text is only what the entry displays; the text is
// used only when there is an accelerator, so the two must be given together and kept in step.
Widget entry(Widget menu, WidgetClass kind, const char *name, char mnemonic, const char *accelerator,
             const char *accelerator_text, XtCallbackProc callback)
{
  Widget w = XtVaCreateManagedWidget(name, kind, menu, nullptr);
  if (mnemonic != 0)
    XtVaSetValues(w, XmNmnemonic, static_cast<KeySym>(mnemonic), nullptr);
  if (accelerator != nullptr) {
    XtVaSetValues(w, XmNaccelerator, accelerator, nullptr);
    QnSetAcceleratorText(w, accelerator_text);
  }
  // A toggle reports through value-changed and a push button through activate. Callbacks added
  // here get null client data; an entry whose callback needs some passes null and adds its own, as
  // the two Delete entries do.
  if (callback != nullptr)
    XtAddCallback(w, kind == xmToggleButtonWidgetClass ? XmNvalueChangedCallback : XmNactivateCallback, callback,
                  nullptr);
  return w;
}

// A 12x12 arrow pointing by (dx, dy).
Pixmap arrow_pixmap(Widget w, int dx, int dy)
{
  // Twelve bits need two whole bytes per row, so the bitmap takes 24 bytes and the last four bits
  // of each row stay 0.
  const int size = 12, row = 2;
  std::string bits(static_cast<size_t>(row * size), '\0');
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      // Distance along the arrow's way and across it, from its tip.
      int along = dx > 0 ? size - 1 - x : dx < 0 ? x : dy > 0 ? size - 1 - y : y;
      int across = dx != 0 ? y : x;
      int mid = size / 2;
      // The arrow widens by one pixel on either side for every two steps from its tip. Pointing
      // right (dx 1), column 9 has along 2 and half 1, so rows 5 and 6 are set; column 1 has along
      // 10 and half 5, so rows 1 to 10 are set. Bits count from the low end of each byte, as X
      // bitmap data requires: column 9 of row 5 is bit 1 of byte 11.
      int half = along / 2;
      if (along >= 1 && along <= 10 && across >= mid - half && across < mid + half)
        bits[static_cast<size_t>(y * row + x / 8)] |= static_cast<char>(1 << (x % 8));
    }
  Pixel fg = 0, bg = 0;
  // The colours come from the widget itself, so the arrow matches the button it is drawn on.
  XtVaGetValues(w, XmNforeground, &fg, XmNbackground, &bg, nullptr);
  return XCreatePixmapFromBitmapData(XtDisplay(w), RootWindowOfScreen(XtScreen(w)), bits.data(), size, size, fg, bg,
                                     DefaultDepthOfScreen(XtScreen(w)));
}

// The window's icon: an output list beside a funnel.
Pixmap icon_pixmap(Widget w)
{
  // The width is a multiple of 8, so a row is exactly 8 bytes; another size would need rounding
  // up.
  const int size = 64, row = size / 8;
  std::string bits(static_cast<size_t>(row * size), '\0');
  // Sets one pixel with no range check, so callers must keep x and y within 0 to 63. The shapes
  // below span x 2 to 61 and y 8 to 56.
  auto set = [&](int x, int y) { bits[static_cast<size_t>(y * row + x / 8)] |= static_cast<char>(1 << (x % 8)); };
  // The sloping sides of the funnel close in around x 24. At y 8 half is 22, giving x 2 and 46; at
  // y 22 it is 14, giving 10 and 38; at y 36 it is 6, giving 18 and 30, where the spout begins.
  for (int y = 8; y <= 36; y++) {
    int half = 22 - (y - 8) * 16 / 28;
    set(24 - half, y);
    set(24 + half, y);
  }
  // The rim joins the two upper ends of the sides, so its x range follows from the half of 22 at y
  // 8.
  for (int x = 2; x <= 46; x++)
    set(x, 8);
  // The spout runs straight down from the lower ends of the sides; its columns must change with
  // the slope above.
  for (int y = 36; y <= 56; y++) {
    set(18, y);
    set(30, y);
  }
  // Six strokes, 12 pixels wide and 8 rows apart, at y 12 to 52.
  for (int line = 0; line < 6; line++)
    for (int x = 50; x <= 61; x++)
      set(x, 12 + line * 8);
  Pixel fg = 0, bg = 0;
  XtVaGetValues(w, XmNforeground, &fg, XmNbackground, &bg, nullptr);
  return XCreatePixmapFromBitmapData(XtDisplay(w), RootWindowOfScreen(XtScreen(w)), bits.data(), size, size, fg, bg,
                                     DefaultDepthOfScreen(XtScreen(w)));
}

// The button must exist before its picture, because arrow_pixmap asks it for colours, display and
// screen. The pixmap label type then shows the arrow in place of the name.
Widget arrow_button(Widget column, const char *name, int dx, int dy, XtCallbackProc callback)
{
  Widget b = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, column, nullptr);
  XtVaSetValues(b, XmNlabelType, XmPIXMAP, XmNlabelPixmap, arrow_pixmap(b, dx, dy), nullptr);
  XtAddCallback(b, XmNactivateCallback, callback, nullptr);
  return b;
}

// A column list under its caption, right of left (the form's edge when
// null).
Widget column_list(Widget form, const char *name, Widget caption, Widget left, XtCallbackProc double_click)
{
  // Nine of the twelve slots are filled. XtSetArg does not check bounds, so adding more than three
  // resources means enlarging the array.
  Arg args[12];
  Cardinal n = 0;
  XtSetArg(args[n], XmNwidth, 220), n++;
  XtSetArg(args[n], XmNvisibleItemCount, 8), n++;
  XtSetArg(args[n], XmNselectionPolicy, XmEXTENDED_SELECT), n++;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, caption), n++;
  XtSetArg(args[n], XmNleftAttachment, left != nullptr ? XmATTACH_WIDGET : XmATTACH_FORM), n++;
  // A null left goes with XmATTACH_FORM above, and a form does not look at the left widget for
  // that kind of attachment.
  XtSetArg(args[n], XmNleftWidget, left), n++;
  XtSetArg(args[n], XmNleftOffset, 10), n++;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  // XmCreateScrolledList puts the list inside a scrolled window and returns the list. The form's
  // child is that scrolled window, so the attachments in args take effect there, and a sibling
  // that attaches to the list must name XtParent(list).
  Widget list = XmCreateScrolledList(form, name_of(name), args, n);
  // The default action is a double click, or its keyboard equivalent, on an item.
  XtAddCallback(list, XmNdefaultActionCallback, double_click, nullptr);
  XtManageChild(list);
  return list;
}

// Places a toggle in a form, right of left and below top; a null for either attaches that side to
// the form's edge. The null may stand in the argument list because only a null resource name ends
// it, not a null value. The parent must be a form, since these are form constraints.
Widget option_toggle(Widget parent, const char *name, const char *label, Widget left, Widget top,
                     XtCallbackProc callback)
{
  Widget t = XtVaCreateManagedWidget(name, xmToggleButtonWidgetClass, parent, XmNleftAttachment,
                                     left != nullptr ? XmATTACH_WIDGET : XmATTACH_FORM, XmNleftWidget, left,
                                     XmNleftOffset, 10, XmNtopAttachment,
                                     top != nullptr ? XmATTACH_WIDGET : XmATTACH_FORM, XmNtopWidget, top, nullptr);
  QnSetLabelString(t, label);
  if (callback != nullptr)
    XtAddCallback(t, XmNvalueChangedCallback, callback, nullptr);
  return t;
}

// Given to make_window_frame as the closed callback, so that closing the window takes the same
// path as the Cancel button and the Close entry.
void window_closed(Widget, XtPointer, XtPointer)
{
  ReportFilterCancel(nullptr, nullptr, nullptr);
}

// Supplies the help file's name itself, because entry() registers callbacks with null client data.
void help_cb(Widget w, XtPointer, XtPointer call_data)
{
  ShowHelp(w, name_of("ReportFilter.help"), call_data);
}

// ---- the parts of the window

// The File, View and Help menus.
void build_menus(rpt_filter_form_t *fw, Widget bar)
{
  // Receives the File and View cascades, which nothing needs later; those that are used again go
  // into fw instead.
  Widget cascade = nullptr;
  Widget file = pulldown(bar, "File", nullptr, "FilePullDown", 'F', &cascade);
  fw->rpt_filter_menu = pulldown(file, "Open", nullptr, "ReportFilterPullDown", 'F', &fw->cb_rpt_filter);
  // The Database and User menus under Open are radio menus and get no entries here. Each is a menu
  // of its own, so radio behavior keeps one mark per menu and not one across both.
  fw->rpt_database_filter_menu = pulldown(fw->rpt_filter_menu, "ReportFormatDatabaseCascade", "Database",
                                          "ReportFormatDatabasePulldown", 'D', &fw->cb_rpt_database_filter, true);
  fw->rpt_personal_filter_menu = pulldown(fw->rpt_filter_menu, "ReportFormatPersonalCascade", "User",
                                          "ReportFormatPersonalPulldown", 'P', &fw->cb_rpt_personal_filter, true);
  fw->mb_save = entry(file, xmPushButtonWidgetClass, "Save", 0, nullptr, nullptr, rpt_filter_save_setup);
  entry(file, xmPushButtonWidgetClass, "Save As...", 0, nullptr, nullptr, rpt_filter_save_setup_as);
  Widget del = pulldown(file, "ReportFilterDeleteCascade", "Delete", "Delete Filters", 'D', &fw->cb_delete);
  fw->b_modify_database = entry(del, xmPushButtonWidgetClass, "Database...", 'D', nullptr, nullptr, nullptr);
  // The locale travels as a pointer into ilocales and not to a local variable, because the
  // callback runs long after this function has returned. The const_cast is needed only because
  // XtPointer is not const.
  XtAddCallback(fw->b_modify_database, XmNactivateCallback, mod_rpt_filter,
                const_cast<int *>(&ilocales[RPT_LOCALE_DATABASE]));
  fw->b_modify_personal = entry(del, xmPushButtonWidgetClass, "User...", 'P', nullptr, nullptr, nullptr);
  XtAddCallback(fw->b_modify_personal, XmNactivateCallback, mod_rpt_filter,
                const_cast<int *>(&ilocales[RPT_LOCALE_USER]));
  // The XmCreate functions return unmanaged widgets, so the separator has to be managed explicitly
  // to appear.
  XtManageChild(XmCreateSeparator(file, name_of("Separator"), nullptr, 0));
  entry(file, xmPushButtonWidgetClass, "Close", 'C', "Ctrl<Key>x", "Ctrl+x", ReportFilterCancel);

  Widget view = pulldown(bar, "View", nullptr, "OptionsPullDown", 'V', &cascade);
  fw->b_match_type = entry(view, xmToggleButtonWidgetClass, "Match while typing", 'M', "Ctrl<Key>m", "Ctrl+m",
                           ReportFilterOptionToggled);
  // Keeps the indicator drawn while the toggle is off, so the entry can be told from a plain
  // command.
  XtVaSetValues(fw->b_match_type, XmNvisibleWhenOff, True, nullptr);
  fw->b_all = entry(view, xmPushButtonWidgetClass, "Include all attributes", 'I', "Ctrl<Key>i", "Ctrl+i",
                    SetReportFilterAll);
  fw->b_clear = entry(view, xmPushButtonWidgetClass, "Exclude all attributes", 'E', "Ctrl<Key>e", "Ctrl+e",
                      ClearReportFilterAll);
  entry(view, xmPushButtonWidgetClass, "Clear all", 0, nullptr, nullptr, clear_rpt_filter);

  // Help keeps its cascade in a variable of its own, because the menu bar must be told which one
  // is the help entry; Motif sets that one apart at the end of the bar.
  Widget help_cascade = nullptr;
  Widget help = pulldown(bar, "Help", nullptr, "HelpPullDown", 'H', &help_cascade);
  entry(help, xmPushButtonWidgetClass, "On Report Filter", 'O', nullptr, nullptr, help_cb);
  XtVaSetValues(bar, XmNmenuHelpWidget, help_cascade, nullptr);
  XtManageChild(bar);
}

// The footers, the button row and a separator, from the bottom up; the
// separator.
Widget build_foot(rpt_filter_form_t *fw)
{
  // The left footer is kept as the message line and is also what the button row is placed against,
  // so the footers come first.
  fw->message_text = make_window_footers(fw->f1, "message_text", "right_footer")->left_footer;
  Widget row = make_window_button_row(fw->f1, "apply", fw->message_text, 0);
  // Uses row from the enclosing function, so the row must be made before the first call. Buttons
  // appear in the order of the calls.
  auto button = [&](const char *name, XtCallbackProc cb) {
    Widget b = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, row, nullptr);
    XtAddCallback(b, XmNactivateCallback, cb, nullptr);
    return b;
  };
  fw->b_save = button("Save", rpt_filter_save_setup);
  // The blanks belong to the widget name, which is also the label, and make the button wider.
  // Resource settings that address the button by name must include them.
  fw->b_saveas = button("    Save As...    ", rpt_filter_save_setup_as);
  fw->b_reset = button("Reset", reset_rpt_filter);
  Widget cancel = button("Cancel", ReportFilterCancel);
  XtManageChild(row);
  // Makes the form's cancel key, normally Escape, activate this button.
  XtVaSetValues(fw->f1, XmNcancelButton, cancel, nullptr);
  Widget sep = make_window_separator(fw->f1, row, 0);
  return sep;
}

// Pane 1: the column lists and the buttons between them.
void build_columns(rpt_filter_form_t *fw, Widget pane)
{
  // Automatic scrolling lets the form inside keep its full size when the pane is made smaller than
  // the lists.
  Widget sw1 = XtVaCreateManagedWidget("FilterOutputOptionsWorkArea", xmScrolledWindowWidgetClass, pane,
                                       XmNscrollingPolicy, XmAUTOMATIC, XmNheight, 190, nullptr);
  // Left unmanaged until the children are in place, so the form works out its layout once and not
  // again for each child.
  Widget out_form = XtVaCreateWidget("ReportFilterOutputForm", xmFormWidgetClass, sw1, nullptr);
  Widget from = XtVaCreateManagedWidget("Select from:", xmLabelWidgetClass, out_form, XmNtopAttachment,
                                        XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10, nullptr);
  // Double clicking an available column does the same as the " > " button, and in l_output the
  // same as " < ".
  fw->l_available = column_list(out_form, "l_available", from, nullptr, CopyReportItemsRight);
  // Attached to the parent of l_available, because a form attachment must name a sibling and the
  // list itself sits one level deeper, in its scrolled window.
  Widget arrows = XtVaCreateManagedWidget("arrows", xmRowColumnWidgetClass, out_form, XmNorientation, XmVERTICAL,
                                          XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, from, XmNtopOffset, 20,
                                          XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget,
                                          XtParent(fw->l_available), XmNleftOffset, 10, nullptr);
  // The direction given is only what the arrow shows; what a button does rests on its callback, so
  // the two must be changed together.
  fw->b_copy_right = arrow_button(arrows, " > ", 1, 0, CopyReportItemsRight);
  fw->b_copy_left = arrow_button(arrows, " < ", -1, 0, CopyReportItemsLeft);
  fw->b_copy_up = arrow_button(arrows, " ^ ", 0, -1, CopyReportItemsUp);
  fw->b_copy_down = arrow_button(arrows, " v ", 0, 1, CopyReportItemsDown);
  Widget order = XtVaCreateManagedWidget("Output order:", xmLabelWidgetClass, out_form, XmNtopAttachment,
                                         XmATTACH_FORM, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, arrows,
                                         XmNleftOffset, 10, nullptr);
  fw->l_output = column_list(out_form, "l_output", order, arrows, CopyReportItemsLeft);
  XtManageChild(out_form);
}

// The settings of file groups under the name pattern: availability,
// checked out by whom, trunk or branch versions, the modified range and
// binary files.
void build_file_settings(rpt_filter_form_t *fw, Widget settings)
{
  // Hangs below t_pattern, so build_options must have created that field before it calls this
  // function.
  Widget avail = XtVaCreateManagedWidget("Availability", xmFormWidgetClass, settings, XmNtopAttachment,
                                         XmATTACH_WIDGET, XmNtopWidget, fw->t_pattern, XmNleftAttachment,
                                         XmATTACH_FORM, nullptr);
  fw->s_availability = avail;
  Widget al = XtVaCreateManagedWidget("Availability:", xmLabelWidgetClass, avail, XmNtopAttachment,
                                      XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10,
                                      nullptr);
  // The three toggles form a chain, each attached to the one on its left, so they must be created
  // in this order. They are not a radio group: several can be set at once.
  fw->b_checked_in = option_toggle(avail, "CheckedIn", "Checked in", al, nullptr, rpt_filter_count_cb);
  fw->b_checked_out = option_toggle(avail, "CheckedOut", "Checked out", fw->b_checked_in, nullptr,
                                    rpt_filter_count_cb);
  fw->b_by_me = option_toggle(avail, "CheckedOutByMe", "Checked out by me", fw->b_checked_out, nullptr,
                              rpt_filter_count_cb);
  fw->b_by_who = option_toggle(settings, "CheckedOutBy", "Checked out by user(s):", nullptr, avail,
                               ReportCheckedByToggled);
  // Starts read-only and without a visible cursor; the toggle beside it reports to
  // ReportCheckedByToggled. The field has a callback for each change of text and another for
  // losing the focus.
  fw->t_checked_by = XtVaCreateManagedWidget("CheckedByText", xmTextFieldWidgetClass, settings,
                                             XmNeditable, False, XmNcursorPositionVisible, False,
                                             XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, avail,
                                             XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, fw->b_by_who,
                                             nullptr);
  XtAddCallback(fw->t_checked_by, XmNvalueChangedCallback, ReportCheckedByTextEntered, nullptr);
  XtAddCallback(fw->t_checked_by, XmNlosingFocusCallback, ReportCheckedByTextFocus, nullptr);
  Widget apply = XtVaCreateManagedWidget("ApplyToLabel", xmLabelWidgetClass, settings, XmNtopAttachment,
                                         XmATTACH_WIDGET, XmNtopWidget, fw->t_checked_by, XmNleftAttachment,
                                         XmATTACH_FORM, XmNleftOffset, 10, nullptr);
  QnSetLabelString(apply, "Apply to:");
  Widget type_rc = XtVaCreateManagedWidget("TypeForm", xmRowColumnWidgetClass, settings, XmNorientation,
                                           XmHORIZONTAL, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                                           fw->t_checked_by, XmNleftAttachment, XmATTACH_WIDGET,
                                           XmNleftWidget, apply, nullptr);
  // Made directly and not through option_toggle, because the parent is a row column, which
  // arranges its children itself, and not a form.
  fw->t_trunk = XtVaCreateManagedWidget("TrunkVersion", xmToggleButtonWidgetClass, type_rc, nullptr);
  QnSetLabelString(fw->t_trunk, "Trunk version");
  fw->t_branch = XtVaCreateManagedWidget("BranchVersion", xmToggleButtonWidgetClass, type_rc, nullptr);
  QnSetLabelString(fw->t_branch, "Branch version");
  for (Widget t : {fw->t_trunk, fw->t_branch})
    XtAddCallback(t, XmNvalueChangedCallback, rpt_filter_count_cb, nullptr);
  Widget range = XtVaCreateManagedWidget("ModifiedRange", xmPushButtonWidgetClass, settings, XmNtopAttachment,
                                         XmATTACH_WIDGET, XmNtopWidget, type_rc, XmNleftAttachment,
                                         XmATTACH_FORM, XmNleftOffset, 10, nullptr);
  QnSetLabelString(range, "Modified range:");
  // The user cannot type here: the range is set through the button beside it. Motif calls
  // value-changed for text set by the program too, so ReportDateRangeChanged also hears of such
  // changes.
  fw->t_mod_since = XtVaCreateManagedWidget("ModSince", xmTextFieldWidgetClass, settings, XmNcolumns, 35,
                                            XmNeditable, False, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                                            type_rc, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, range,
                                            nullptr);
  XtAddCallback(fw->t_mod_since, XmNvalueChangedCallback, ReportDateRangeChanged, nullptr);
  fw->b_date_disable = option_toggle(settings, "Disable", "Disable", fw->t_mod_since, type_rc,
                                     ReportDateDisableToggled);
  // Starts with the range disabled. ReportDateDisableToggled is not called for this, since
  // set_toggle gives no notice.
  set_toggle(fw->b_date_disable, true);
  // Comes after t_mod_since has been created, because that widget is stored as the place the
  // dialog writes to.
  rpt_add_time_range_cb(range, fw->t_mod_since);
  Widget bl = XtVaCreateManagedWidget("Binary:", xmLabelWidgetClass, settings, XmNtopAttachment,
                                      XmATTACH_WIDGET, XmNtopWidget, fw->t_mod_since, XmNleftAttachment,
                                      XmATTACH_FORM, XmNleftOffset, 10, nullptr);
  Widget brc = XtVaCreateManagedWidget("BinaryRC", xmRowColumnWidgetClass, settings, XmNorientation,
                                       XmHORIZONTAL, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                                       fw->t_mod_since, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, bl,
                                       nullptr);
  fw->b_binary = XtVaCreateManagedWidget("Binary", xmToggleButtonWidgetClass, brc, nullptr);
  // A blank label leaves just the indicator, as the "Binary:" caption already stands to its left.
  QnSetLabelString(fw->b_binary, " ");
  fw->b_ignore_binary = XtVaCreateManagedWidget("Ignore", xmToggleButtonWidgetClass, brc, nullptr);
  // Ignore is the starting choice. Its count callback is attached only afterwards, and set_toggle
  // would not call it anyway.
  set_toggle(fw->b_ignore_binary, true);
  for (Widget t : {fw->b_binary, fw->b_ignore_binary})
    XtAddCallback(t, XmNvalueChangedCallback, rpt_filter_count_cb, nullptr);
}

// Pane 2: the options of the group kind.
void build_options(rpt_filter_form_t *fw, Widget pane)
{
  Widget sw2 = XtVaCreateManagedWidget("FilterOptionsFormWorkArea", xmScrolledWindowWidgetClass, pane,
                                       XmNscrollingPolicy, XmAUTOMATIC, nullptr);
  Widget opt = XtVaCreateWidget("ReportFilterOptionsForm", xmFormWidgetClass, sw2, nullptr);
  Widget crit = XtVaCreateManagedWidget("Additional filter/sort criteria:", xmLabelWidgetClass, opt,
                                        XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);
  Widget match = XtVaCreateManagedWidget("Match:", xmLabelWidgetClass, opt, XmNtopAttachment, XmATTACH_WIDGET,
                                         XmNtopWidget, crit, XmNtopOffset, 8, XmNleftAttachment, XmATTACH_FORM,
                                         XmNleftOffset, 10, nullptr);
  // Issues get matching and sorting toggles; the other two kinds get a pattern field, and files
  // get further settings below it. Fields of the branch not taken keep the null they were
  // allocated with.
  if (fw->kind == RPT_FILTER_ISSUES) {
    fw->b_case = option_toggle(opt, "CaseInsensitiveMatching", "Case insensitive", match, crit,
                               ReportFilterOptionToggled);
    Widget sort = XtVaCreateManagedWidget("Sort:", xmLabelWidgetClass, opt, XmNtopAttachment, XmATTACH_WIDGET,
                                          XmNtopWidget, fw->b_case, XmNtopOffset, 8, XmNleftAttachment,
                                          XmATTACH_FORM, XmNleftOffset, 10, nullptr);
    // Both sort toggles take b_case as their top, which puts them on one line beside the "Sort:"
    // caption.
    fw->b_invert_order = option_toggle(opt, "InvertSortOrder", "Invert order", sort, fw->b_case,
                                       ReportFilterOptionToggled);
    fw->b_sort_by_mod_date = option_toggle(opt, "SortByModificationDate", "By modification date",
                                           fw->b_invert_order, fw->b_case, ReportFilterOptionToggled);
  } else {
    fw->s_regex = option_toggle(opt, "RegEx", "Use RegEx for filename pattern", match, crit,
                                ReportFilterOptionToggled);
    Widget settings = XtVaCreateManagedWidget("ReportFilterSettings", xmFormWidgetClass, opt, XmNtopAttachment,
                                              XmATTACH_WIDGET, XmNtopWidget, fw->s_regex, XmNleftAttachment,
                                              XmATTACH_FORM, nullptr);
    Widget caption = XtVaCreateManagedWidget(fw->kind == RPT_FILTER_FILES ? "Filename pattern:" : "Name pattern:",
                                             xmLabelWidgetClass, settings, XmNtopAttachment, XmATTACH_FORM,
                                             XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10, nullptr);
    fw->t_pattern = XtVaCreateManagedWidget("t_pattern", xmTextFieldWidgetClass, settings, XmNcolumns, 40,
                                            XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_WIDGET,
                                            XmNleftWidget, caption, nullptr);
    // Value-changed fires on each edit, so rpt_filter_count_cb runs while the user is typing and
    // not only when the field is left.
    XtAddCallback(fw->t_pattern, XmNvalueChangedCallback, rpt_filter_count_cb, nullptr);
    if (fw->kind == RPT_FILTER_FILES)
      build_file_settings(fw, settings);
  }
  XtManageChild(opt);
}

} // namespace

rpt_filter_form_t *CreateReportFilterAndSort(Widget parent)
{
  // The kind and the widgets are settled by the first call; later calls ignore parent and return
  // the same record.
  if (Rpt_filter != nullptr)
    return Rpt_filter;
  // The zeroed memory is what makes the fields of widgets that this kind does not build null. The
  // record is kept for good, and Rpt_filter points to it while it is still being filled.
  auto *fw = static_cast<rpt_filter_form_t *>(qn_calloc(1, sizeof(rpt_filter_form_t)));
  Rpt_filter = fw;
  // The tests run in this order, and a program that is neither for issues nor for versions gets
  // the threads kind.
  fw->kind = is_issues_program() ? RPT_FILTER_ISSUES : is_versions_program() ? RPT_FILTER_FILES : RPT_FILTER_THREADS;

  Arg shell_args[1];
  XtSetArg(shell_args[0], XtNiconic, False);
  Arg form_args[2];
  XtSetArg(form_args[0], XmNwidth, 625);
  XtSetArg(form_args[1], XmNheight, 650);
  const window_frame frame = make_window_frame(
      parent, {.shell_class = applicationShellWidgetClass, .title = "Report Filter Definition",
               .shell_args = shell_args, .num_shell_args = 1, .form_name = "ReportFilterForm", .form_args = form_args,
               .num_form_args = 2, .icon = icon_pixmap, .menu_bar_name = "MenuBar", .closed = window_closed});
  fw->shell = frame.shell;
  fw->f1 = frame.form;
  Widget bar = frame.menu_bar;
  // The menu bar and the foot come before the panes, because the paned window is attached to the
  // bar above and to the separator below.
  build_menus(fw, bar);
  Widget sep = build_foot(fw);

  // Stays unmanaged until all three panes are in it. Panes stack in the order they are created, so
  // the order of the build calls is the order on the screen.
  Widget pane = XtVaCreateWidget("FormPane", xmPanedWindowWidgetClass, fw->f1, XmNtopAttachment, XmATTACH_WIDGET,
                                 XmNtopWidget, bar, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, sep,
                                 XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);

  build_columns(fw, pane);
  build_options(fw, pane);

  // Pane 3: the attribute panel.
  Widget sw3 = XtVaCreateManagedWidget("ReportFilterScrolledWindow", xmScrolledWindowWidgetClass, pane,
                                       XmNscrollingPolicy, XmAUTOMATIC, nullptr);
  fw->f2 = make_rpt_filter_panel_form(sw3);
  XtManageChild(fw->f2);
  // Managing goes from the inside out and the shell is realized last, so the sizes are worked out
  // with all children present.
  XtManageChild(pane);
  XtManageChild(fw->f1);
  XtRealizeWidget(fw->shell);
  // What the window lends the designer's other units.
  set_rpt_cascades(RPT_FILTER, rpt_filter_cascade_menus);
  // The tag names the kind of menu this callback serves; the format window fills its own Open
  // menus under "FORMAT".
  set_rpt_menu_action("FILTER", rpt_filter_sel_cb);
  return fw;
}

void rpt_add_time_range_cb(Widget button, Widget text)
{
  // These are made on the first call and kept for the rest of the run, because the button's
  // callback refers to the item long after this returns.
  static attr_desc_t *desc = nullptr;
  static time_attr_desc_t *time_info = nullptr;
  static panel_item_t *item = nullptr;
  if (item == nullptr) {
    time_info = static_cast<time_attr_desc_t *>(qn_calloc(1, sizeof(time_attr_desc_t)));
    time_info->fmt = qn_strdup("%m/%d/%Y, %T");
    time_info->has_time = 1;
    desc = static_cast<attr_desc_t *>(qn_calloc(1, sizeof(attr_desc_t)));
    // The item is described by hand as a time stamp attribute with a time of day, so that
    // ShowTimeRange can treat the text field like an item of the attribute panel.
    desc->type = TIME_STAMP;
    desc->label = qn_strdup("Modified range");
    desc->time_info = time_info;
    item = new_panel_item(nullptr);
    item->attr_desc = desc;
  }
  // There is a single item for all calls, so a later call with another text moves the target for
  // earlier buttons as well. One button and text pair is all it can serve.
  item->widget_id = text;
  XtAddCallback(button, XmNactivateCallback, ShowTimeRange, item);
}
