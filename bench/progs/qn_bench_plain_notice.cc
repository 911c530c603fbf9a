// The benchmark's plain counterpart of the notice window: one label and one
// push button in a form, with the notice program's fallback resources, shown
// the same way.
#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>

#include <cstdio>

#include "notice_fallbacks.h"

int main(int argc, char **argv)
{
  XtToolkitInitialize();
  XtAppContext ctx = XtCreateApplicationContext();
  XtAppSetFallbackResources(ctx, Notice_fallbacks);
  Display *d = XtOpenDisplay(ctx, nullptr, nullptr, "QnNotice", nullptr, 0, &argc, argv);
  if (d == nullptr) {
    printf("Unable to open the display.\n");
    return 255;
  }
  Widget shell = XtAppCreateShell("Qn_notice", "QnNotice", applicationShellWidgetClass, d, nullptr, 0);
  Widget form = XtVaCreateManagedWidget("MainWindow", xmFormWidgetClass, shell, nullptr);
  Widget label = XtVaCreateManagedWidget("QnMainLabel", xmLabelWidgetClass, form, XmNtopAttachment, XmATTACH_FORM,
                                         XmNleftAttachment, XmATTACH_FORM, nullptr);
  XtVaCreateManagedWidget("Ok", xmPushButtonWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                          label, XmNleftAttachment, XmATTACH_FORM, nullptr);
  XtPopup(shell, XtGrabNone);
  XtAppMainLoop(ctx);
  return 0;
}
