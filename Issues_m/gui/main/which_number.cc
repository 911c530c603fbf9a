// The "Which Issue?" dialog.
#include "which_number.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>

#include <cstdlib>
#include <cstring>

#include "busy_cursor.h"
#include "equal_space_row.h"
#include "form_builder.h"
#include "help_window.h"
#include "issue_form_life.h"
#include "issue_window.h"
#include "issues_filter.h"
#include "issues_globals.h"
#include "main_view.h"
#include "notices.h"
#include "win_toolbox.h"

// The callbacks below reach the dialog through this pointer, not through their client data, and so
// each tests it for null first.
which_number_p1_objects *Which_number_p1 = nullptr;

namespace {

char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

// The item of the GUI's list with exactly that name, or NULL.
file_summary_t *listed(const char *name)
{
  // An empty field names no issue, so Apply answers it with the same notice as an unknown number.
  if (name == nullptr || *name == '\0')
    return nullptr;
  // The result points into Summary and is not a copy: the caller must not free it. The first match
  // wins, and empty slots are passed over.
  for (int i = 0; Summary != nullptr && i < Summary_num; i++)
    if (Summary[i] != nullptr && Summary[i]->filename != nullptr && strcmp(Summary[i]->filename, name) == 0)
      return Summary[i];
  return nullptr;
}

// Before the first main window there is no shell to ask, and that counts as not busy.
bool main_busy()
{
  return main_view_shell() != nullptr && is_busy(main_view_shell());
}

} // namespace

which_number_p1_objects *which_number_p1_objects_initialize(Widget parent)
{
  auto *ip = static_cast<which_number_p1_objects *>(calloc(1, sizeof(which_number_p1_objects)));
  // With XmDO_NOTHING Motif leaves the window manager's close to the protocol callback added
  // below, so closing runs the same steps as Cancel, emptying the field included.
  ip->p1 = XtVaCreatePopupShell("WhichNumber", xmDialogShellWidgetClass, parent, XmNtitle, "Which Issue?",
                                XmNmappedWhenManaged, False, XmNdeleteResponse, XmDO_NOTHING, nullptr);
  Atom delete_window = XmInternAtom(XtDisplay(ip->p1), name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(ip->p1, delete_window, WhichNumberCancel, nullptr);

  // Motif would otherwise unmanage the form itself when a button is pressed. With this off, Apply
  // leaves the dialog up for another number, and Cancel takes it down explicitly.
  ip->c1 = XtVaCreateWidget("MainForm", xmFormWidgetClass, ip->p1, XmNmarginWidth, 0, XmNmarginHeight, 0,
                            XmNautoUnmanage, False, nullptr);
  Widget label = XtVaCreateManagedWidget("Issue number:", xmLabelWidgetClass, ip->c1, XmNleftAttachment,
                                         XmATTACH_FORM, XmNleftOffset, 5, XmNtopAttachment, XmATTACH_FORM,
                                         XmNtopOffset, 10, nullptr);
  ip->t_name = XtVaCreateManagedWidget("IssueName", xmTextFieldWidgetClass, ip->c1, XmNleftAttachment,
                                       XmATTACH_WIDGET, XmNleftWidget, label, XmNleftOffset, 5, XmNtopAttachment,
                                       XmATTACH_FORM, XmNtopOffset, 5, XmNcolumns, 16, nullptr);
  XtAddCallback(ip->t_name, XmNactivateCallback, WhichNumberApply, nullptr);
  center_label_and_widget(label, ip->t_name);

  // The bottom offset of 40 leaves room for the button row: 30 pixels of height and 5 below it
  // make 35, so 5 remain between the row and the separator.
  XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, ip->c1, XmNleftAttachment, XmATTACH_FORM,
                          XmNleftOffset, 2, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 2, XmNtopAttachment,
                          XmATTACH_WIDGET, XmNtopWidget, ip->t_name, XmNtopOffset, 10, XmNbottomAttachment,
                          XmATTACH_FORM, XmNbottomOffset, 40, XmNheight, 5, nullptr);
  Arg args[8];
  Cardinal n = 0;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 5), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightOffset, 5), n++;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNbottomOffset, 5), n++;
  XtSetArg(args[n], XmNheight, 30), n++;
  // The row is created unmanaged and managed only after its three buttons exist, so that it is
  // laid out once with all of them.
  ip->es_row = XmCreateEqualSpaceRow(ip->c1, name_of("EsRow"), args, n);
  ip->b_apply = XtVaCreateManagedWidget("Apply", xmPushButtonWidgetClass, ip->es_row, nullptr);
  XtAddCallback(ip->b_apply, XmNactivateCallback, WhichNumberApply, nullptr);
  ip->b_cancel = XtVaCreateManagedWidget("Cancel", xmPushButtonWidgetClass, ip->es_row, nullptr);
  XtAddCallback(ip->b_cancel, XmNactivateCallback, WhichNumberCancel, nullptr);
  ip->b_help = XtVaCreateManagedWidget("Help", xmPushButtonWidgetClass, ip->es_row, nullptr);
  XtAddCallback(ip->b_help, XmNactivateCallback, ShowHelp, name_of("Issues_which_number.help"));
  XtManageChild(ip->es_row);
  // This is what makes Escape act as Cancel. It can only be set now, since the button has to exist
  // first.
  XtVaSetValues(ip->c1, XmNcancelButton, ip->b_cancel, nullptr);
  return ip;
}

// A null w skips the busy test, so code without a widget at hand can open the dialog too.
void IssueNumberDisplay(Widget w, XtPointer, XtPointer)
{
  if (w != nullptr && is_busy(w))
    return;
  if (Which_number_p1 != nullptr) {
    QnShowItem(Which_number_p1->p1);
  } else {
    Which_number_p1 = which_number_p1_objects_initialize(QnMainWin());
    QnShowItem(Which_number_p1->p1);
    // As wide as the buttons' row needs, once it is laid out.
    Position x = 0;
    Dimension width = 0;
    // Help is the last button, so its right edge is where the row ends. With x at 150 and a width
    // of 60, the shell becomes 150 + 60 + 10 = 220 pixels wide. This is done only on the first
    // showing; later ones keep the shell's size.
    XtVaGetValues(Which_number_p1->b_help, XmNx, &x, XmNwidth, &width, nullptr);
    XtVaSetValues(Which_number_p1->p1, XmNwidth, static_cast<Dimension>(x + width + 10), nullptr);
  }
  QnSetFocus(Which_number_p1->t_name);
}

void WhichNumberApply(Widget, XtPointer, XtPointer)
{
  which_number_p1_objects *ip = Which_number_p1;
  if (ip == nullptr || main_busy())
    return;
  // This must come before the text is read: it works on the field itself, and the lookup compares
  // full names, which a bare number would not match.
  set_name(ip->t_name);
  char *name = QnGetString(ip->t_name);
  file_summary_t *item = listed(name);
  // The text can go before item is used, because item points to the list's record and not into
  // this string.
  free(name);
  if (item != nullptr) {
    // The busy state is set and cleared as a pair around the opening; a return added between the
    // two would leave the dialog busy.
    QN_FRAME_BUSY(ip->p1, 1);
    get_and_display(item);
    QN_FRAME_BUSY(ip->p1, 0);
    return;
  }
  notice_continue(ip->p1, "Invalid Issue number specified.");
  QnSetString(ip->t_name, "");
}

void WhichNumberCancel(Widget, XtPointer, XtPointer)
{
  which_number_p1_objects *ip = Which_number_p1;
  if (ip == nullptr)
    return;
  // The dialog is popped down but not destroyed, so the next IssueNumberDisplay reuses it and
  // finds the field empty.
  QnSetString(ip->t_name, "");
  XtPopdown(ip->p1);
}
