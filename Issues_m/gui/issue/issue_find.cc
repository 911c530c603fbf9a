// The Find dialog of an issue window.
#include "issue_find.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <string>

#include "busy_cursor.h"
#include "equal_space_row.h"
#include "find_text.h"
#include "issue_window.h"
#include "notices.h"
#include "qn_errors.h"
#include "win_toolbox.h"

namespace {

// Searches one of an issue window's two editable texts from a dialog that is built on first use
// and then kept. ShowTextFind stores the window's current pane widgets in the dialog's record,
// sets the title and the pane toggle, and shows the shell. FindApply later reads that record, so a
// search runs in the widgets stored at the last opening. The record is the client data of the
// three buttons and of the window manager's close; OK is an Apply followed by the popdown that
// Cancel does alone.
char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

// The two pane toggles of the radio box.
bool pane_toggles(find_p1_objects *ip, Widget *first, Widget *second)
{
  // Relies on the children being in creation order, as find_p1_objects_initialize makes them. With
  // fewer than two, the outputs are left untouched.
  WidgetList kids = nullptr;
  if (ip->rc_which == nullptr || QnGetKids(ip->rc_which, &kids) < 2)
    return false;
  *first = kids[0];
  *second = kids[1];
  return true;
}

int pane_choice(find_p1_objects *ip)
{
  Widget first = nullptr, second = nullptr;
  if (!pane_toggles(ip, &first, &second))
    return 0;
  // Gives 1 only when the second toggle alone is set. Both, neither or no toggles at all give 0,
  // so FindApply has a definite pane in each case.
  return XmToggleButtonGetState(second) && !XmToggleButtonGetState(first) ? 1 : 0;
}

void choose_pane(find_p1_objects *ip, int which)
{
  Widget first = nullptr, second = nullptr;
  if (!pane_toggles(ip, &first, &second))
    return;
  // Both states are written because False sends no notification, and without one the radio box
  // does not clear the other toggle.
  XmToggleButtonSetState(first, which == 0, False);
  XmToggleButtonSetState(second, which == 1, False);
}

void pop_down(find_p1_objects *ip)
{
  if (ip != nullptr && ip->p1 != nullptr)
    XtPopdown(ip->p1);
}

void wm_close(Widget w, XtPointer client_data, XtPointer call_data)
{
  // The shell is created with XmDO_NOTHING, so this callback is what makes a close hide the
  // dialog; the widgets survive for the next opening.
  FindCancel(w, client_data, call_data);
}

Widget caption(Widget form, const char *name)
{
  // The fixed width, with recomputeSize off, lines up both rows: 15 of margin, 60 of caption and a
  // gap of 5 start each field at 80, whatever the length of the caption.
  return XtVaCreateManagedWidget(name, xmLabelWidgetClass, form, XmNwidth, 60, XmNrecomputeSize, False,
                                 XmNalignment, XmALIGNMENT_END, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset,
                                 15, nullptr);
}

// The text widget whose pop-up menu holds the entry: entry, menu, menu
// shell, text.
Widget menu_owner(Widget entry)
{
  Widget w = entry;
  // A chain shorter than three parents ends as NULL, which ShowTextFind takes as no wish for a
  // particular pane.
  for (int i = 0; i < 3 && w != nullptr; i++)
    w = XtParent(w);
  return w;
}

} // namespace

void ShowTextFind(Widget w, issue_form *ip)
{
  static bool running = false;
  // The flag is shared by all windows and stops a second call from entering while one is still
  // building or showing a dialog. Any return added below must clear it, or Find stays dead for the
  // whole program.
  if (running || ip == nullptr || ip->shell == nullptr)
    return;
  running = true;
  bool made_busy = false;
  // Only the first opening builds the dialog and marks the window busy; made_busy makes sure that
  // the mark is taken off exactly when it was put on.
  if (ip->find_dialog == nullptr) {
    QN_FRAME_BUSY(ip->shell, 1);
    made_busy = true;
    ip->find_dialog = find_p1_objects_initialize(ip->shell);
  }
  find_p1_objects *fp = ip->find_dialog;
  // The panes of the window as it is now.
  fp->tp_prob = ip->text[0];
  fp->tp_sol = ip->text[1];
  std::string title = "Find - New Issue";
  // An existing issue is titled by its item's filename, else by the window's issue name, else by
  // nothing after the dash.
  if (ip->status != ISSUE_BEING_CREATED)
    title = std::string("Find - ") + (ip->item != nullptr && ip->item->filename != nullptr ? ip->item->filename
                                      : ip->issue_name != nullptr                          ? ip->issue_name
                                                                                           : "");
  QnSetTitle(fp->p1, title.c_str());
  const Widget owner = w != nullptr ? menu_owner(w) : nullptr;
  // When the entry belongs to neither pane, or w is NULL, the toggles keep the user's last choice.
  if (owner != nullptr && owner == fp->tp_prob)
    choose_pane(fp, 0);
  else if (owner != nullptr && owner == fp->tp_sol)
    choose_pane(fp, 1);
  QnShowItem(fp->p1);
  // The shell is created with mappedWhenManaged off, so managing it does not put it on the screen;
  // it is mapped here, once it has an X window that can take the icon name.
  if (XtIsRealized(fp->p1)) {
    // A dialog shell has no icon name resource: the window gets it itself.
    XSetIconName(XtDisplay(fp->p1), XtWindow(fp->p1), "Text Find");
    XtMapWidget(fp->p1);
  }
  if (made_busy)
    QN_FRAME_BUSY(ip->shell, 0);
  running = false;
}

void FindApply(Widget, XtPointer client_data, XtPointer)
{
  auto *ip = static_cast<find_p1_objects *>(client_data);
  if (ip == nullptr)
    return;
  // The text comes back as a copy that must go to XtFree on both ways out; XtFree accepts NULL.
  char *pattern = XmTextFieldGetString(ip->t_text);
  if (pattern == nullptr || *pattern == '\0') {
    notice_continue(ip->c1, "No pattern specified.");
    XtFree(pattern);
    return;
  }
  // The dialog is a popup child of the issue window's shell, so its parent is the window to mark
  // busy and to raise.
  Widget issue_shell = XtParent(ip->p1);
  QN_FRAME_BUSY(ip->p1, 1);
  QN_FRAME_BUSY(issue_shell, 1);
  Widget pane = pane_choice(ip) == 1 ? ip->tp_sol : ip->tp_prob;
  // Case matters only to the regular expression search; the plain search is given no case setting.
  if (XmToggleButtonGetState(ip->b_regex))
    highlight_match(pane, pattern, XmToggleButtonGetState(ip->b_case) ? 1 : 0);
  else
    highlight_match_raw(pane, pattern);
  XtFree(pattern);
  QN_FRAME_BUSY(ip->p1, 0);
  QN_FRAME_BUSY(issue_shell, 0);
  // Raising needs an X window, which exists only once the shell is realized.
  if (XtIsRealized(issue_shell))
    XRaiseWindow(XtDisplay(issue_shell), XtWindow(issue_shell));
}

void FindOk(Widget w, XtPointer client_data, XtPointer call_data)
{
  // The search comes first, while the dialog is still up; the popdown follows whatever its
  // outcome, a missing pattern included.
  FindApply(w, client_data, call_data);
  pop_down(static_cast<find_p1_objects *>(client_data));
}

void FindCancel(Widget, XtPointer client_data, XtPointer)
{
  pop_down(static_cast<find_p1_objects *>(client_data));
}

find_p1_objects *find_p1_objects_initialize(Widget parent)
{
  // Zeroed memory leaves tp_prob and tp_sol NULL until ShowTextFind fills them.
  auto *ip = static_cast<find_p1_objects *>(qn_calloc(1, static_cast<int>(sizeof(find_p1_objects))));
  ip->p1 = XtVaCreatePopupShell("TextFind", xmDialogShellWidgetClass, parent, XmNtitle, "Find Text",
                                XmNmappedWhenManaged, False, XmNdeleteResponse, XmDO_NOTHING,
                                nullptr);
  Atom delete_window = XmInternAtom(XtDisplay(ip->p1), name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(ip->p1, delete_window, wm_close, ip);

  // With autoUnmanage left on, Motif would take the form down at a button press, and Apply could
  // not keep the dialog open.
  ip->c1 = XtVaCreateWidget("MainForm", xmFormWidgetClass, ip->p1, XmNautoUnmanage, False, XmNmarginWidth, 0,
                            XmNmarginHeight, 0, nullptr);
  Widget find_label = caption(ip->c1, "Find:");
  XtVaSetValues(find_label, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 15, nullptr);
  ip->t_text = XtVaCreateManagedWidget("FindText", xmTextFieldWidgetClass, ip->c1, XmNtopAttachment,
                                       XmATTACH_FORM, XmNtopOffset, 15, XmNleftAttachment, XmATTACH_WIDGET,
                                       XmNleftWidget, find_label, XmNleftOffset, 5, XmNrightAttachment,
                                       XmATTACH_FORM, XmNrightOffset, 15, nullptr);
  Widget search_label = caption(ip->c1, "Search:");
  XtVaSetValues(search_label, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, ip->t_text, XmNtopOffset, 18,
                nullptr);

  Arg args[10];
  Cardinal n = 0;
  XtSetArg(args[n], XmNorientation, XmHORIZONTAL), n++;
  XtSetArg(args[n], XmNborderWidth, 1), n++;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, ip->t_text), n++;
  XtSetArg(args[n], XmNtopOffset, 15), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNleftWidget, search_label), n++;
  XtSetArg(args[n], XmNleftOffset, 5), n++;
  ip->rc_which = XmCreateRadioBox(ip->c1, name_of("WhichPanel"), args, n);
  Widget panes[2] = {};
  const char *pane_names[2][2] = {{"FirstAreaToggle", "First Text Area"}, {"SecondAreaToggle", "Second Text Area"}};
  for (int i = 0; i < 2; i++) {
    // The toggle keeps its own copy of the label, so the compound string is freed in each round.
    XmString s = XmStringCreateLocalized(name_of(pane_names[i][1]));
    panes[i] = XtVaCreateManagedWidget(pane_names[i][0], xmToggleButtonWidgetClass, ip->rc_which, XmNlabelString,
                                       s, nullptr);
    XmStringFree(s);
  }
  XtManageChild(ip->rc_which);
  // Resources may have set one; the first when both or neither.
  choose_pane(ip, XmToggleButtonGetState(panes[1]) && !XmToggleButtonGetState(panes[0]) ? 1 : 0);

  add_find_options(ip->c1, ip->rc_which, search_label, &ip->b_regex, &ip->b_case);

  add_find_buttons(ip->c1, FindOk, FindApply, FindCancel, ip, "Issues_find.help");
  return ip;
}
