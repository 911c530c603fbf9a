// The foot of the remote-mode login dialogs.
#include "login_dialog_foot.h"

#include <Xm/Xm.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>

#include "equal_space_row.h"

void finish_login_dialog(Widget shell, Widget form, XtCallbackProc ok_cb, XtCallbackProc cancel_cb)
{
  XtVaCreateManagedWidget("es row", xmSeparatorWidgetClass, form, XmNleftAttachment, XmATTACH_FORM,
                          XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 50,
                          nullptr);
  Arg args[10];
  Cardinal n = 0;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNbottomOffset, 7), n++;
  XtSetArg(args[n], XmNheight, 35), n++;
  char row_name[] = "es row";
  Widget row = XmCreateEqualSpaceRow(form, row_name, args, n);
  Widget ok = XtVaCreateManagedWidget("Ok", xmPushButtonWidgetClass, row, XmNshowAsDefault, 1, nullptr);
  XtAddCallback(ok, XmNactivateCallback, ok_cb, nullptr);
  Widget cancel = XtVaCreateManagedWidget("Cancel", xmPushButtonWidgetClass, row, nullptr);
  XtAddCallback(cancel, XmNactivateCallback, cancel_cb, nullptr);
  XtManageChild(row);
  // Ok is only shown as the default: the text fields' Return runs it
  // already, and a default button would run it a second time.
  XtVaSetValues(form, XmNcancelButton, cancel, nullptr);
  XtManageChild(form);
  XtRealizeWidget(shell);
  XtPopup(shell, XtGrabNone);
}
