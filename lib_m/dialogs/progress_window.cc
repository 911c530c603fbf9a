// The progress window.
#include "progress_window.h"

#include <Xm/Xm.h>
#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>

#include <cstdio>

#include "gui_client.h"
#include "qn_errors.h"
#include "win_toolbox.h"
#include "window_pictures.h"

// Drives one modal status window that a long operation controls by plain calls: walker_up shows
// it, walker_msg and walker_guage_value rewrite its two labels, and walker_down hides it. These
// calls reach the window through walker(), which builds it on first need and then hands out the
// record kept in Walker_p1. Label changes are pushed to the screen by flush() rather than left for
// the event loop. Stop and the window manager's close share WalkerCancel, which hides the window
// and raises the stop flag.
walker_p1_objects *Walker_p1 = nullptr;

namespace {

int Low = 0;
// 0 means that no range is set, and the count then shows a blank. Hiding the window does not reset
// it.
int High = 0;

char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

walker_p1_objects *walker()
{
  return Walker_p1 != nullptr ? Walker_p1 : build_walker();
}

struct walker_resources {
  Boolean show_pilbo;
};

// With XmRImmediate the default is the pointer value itself, so showPilbo is True unless the
// application's resources say otherwise; False selects the plain picture.
XtResource Walker_resources[] = {
    {name_of("showPilbo"), name_of("ShowPilbo"), XmRBoolean, sizeof(Boolean), XtOffsetOf(walker_resources, show_pilbo),
     XmRImmediate, reinterpret_cast<XtPointer>(True)},
};

void flush(Widget w)
{
  // Sending the requests alone would not repaint the label: XmUpdateDisplay also handles the
  // pending exposures, so the new text appears before control returns to the event loop.
  XFlush(XtDisplay(w));
  XmUpdateDisplay(w);
}

} // namespace

walker_p1_objects *build_walker()
{
  // The record starts zeroed, so l_pilbo stays NULL when the picture cannot be made.
  auto *rec = static_cast<walker_p1_objects *>(qn_calloc(1, sizeof(walker_p1_objects)));
  Widget parent = QnMainWin();
  // XmDO_NOTHING keeps Motif from acting on a close by itself; the protocol callback added below
  // does the hiding.
  rec->shell = XtVaCreatePopupShell("Status", xmDialogShellWidgetClass, parent, XmNtitle, "Status",
                                    XmNmappedWhenManaged, False, XmNdeleteResponse, XmDO_NOTHING, nullptr);
  Atom wm_delete = XmInternAtom(XtDisplay(rec->shell), name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(rec->shell, wm_delete, WalkerCancel, nullptr);
  walker_resources res{True};
  XtGetApplicationResources(rec->shell, &res, Walker_resources, XtNumber(Walker_resources), nullptr, 0);

  Arg args[10];
  Cardinal n = 0;
  XtSetArg(args[n], XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL), n++;
  XtSetArg(args[n], XmNautoUnmanage, False), n++;
  XtSetArg(args[n], XmNmarginWidth, 0), n++;
  XtSetArg(args[n], XmNmarginHeight, 0), n++;
  rec->c1 = XmCreateForm(rec->shell, name_of("StatusForm"), args, n);

  Pixmap icon = picture_pixmap(rec->c1, res.show_pilbo ? progress_walker_bits() : progress_plain_bits(), QN_ICON_SIZE,
                               QN_ICON_SIZE);
  if (icon != None) {
    n = 0;
    XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNtopOffset, 5), n++;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNleftOffset, 5), n++;
    XtSetArg(args[n], XmNlabelType, XmPIXMAP), n++;
    XtSetArg(args[n], XmNlabelPixmap, icon), n++;
    rec->l_pilbo = XmCreateLabel(rec->c1, name_of("Pilbo"), args, n);
    XtManageChild(rec->l_pilbo);
  }

  XmString blank = XmStringCreateLocalized(name_of(" "));
  n = 0;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 5), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightOffset, 5), n++;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNtopOffset, 45), n++;
  XtSetArg(args[n], XmNalignment, XmALIGNMENT_CENTER), n++;
  XtSetArg(args[n], XmNrecomputeSize, False), n++;
  XtSetArg(args[n], XmNlabelString, blank), n++;
  rec->info = XmCreateLabel(rec->c1, name_of("WalkerInfo"), args, n);
  XtManageChild(rec->info);

  n = 0;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNbottomOffset, 5), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightOffset, 10), n++;
  rec->b_stop = XmCreatePushButton(rec->c1, name_of("Stop"), args, n);
  XtAddCallback(rec->b_stop, XmNactivateCallback, WalkerCancel, nullptr);
  XtManageChild(rec->b_stop);

  // Stop must exist before this label, whose right edge is attached to it. The ten settings fill
  // args exactly, so one more needs a larger array.
  n = 0;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNbottomOffset, 5), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 10), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNrightWidget, rec->b_stop), n++;
  XtSetArg(args[n], XmNrightOffset, 5), n++;
  XtSetArg(args[n], XmNalignment, XmALIGNMENT_BEGINNING), n++;
  XtSetArg(args[n], XmNrecomputeSize, False), n++;
  XtSetArg(args[n], XmNlabelString, blank), n++;
  rec->count = XmCreateLabel(rec->c1, name_of("WalkerCount"), args, n);
  XtManageChild(rec->count);
  // The labels hold their own copies of the string, so it is freed once the second one is made.
  XmStringFree(blank);

  Walker_p1 = rec;
  return rec;
}

void walker_up()
{
  walker_p1_objects *rec = walker();
  XtManageChild(rec->c1);
  QnShowItem(rec->shell);
  flush(rec->shell);
}

void walker_down()
{
  walker_p1_objects *rec = walker();
  XtUnmanageChild(rec->c1);
  XFlush(XtDisplay(rec->shell));
}

void walker_msg(const char *text)
{
  walker_p1_objects *rec = walker();
  QnSetString(rec->info, text != nullptr ? text : "");
  flush(rec->info);
}

void walker_guage_range(int low, int high)
{
  Low = low;
  High = high;
}

void walker_guage_value(int value)
{
  walker_p1_objects *rec = walker();
  char text[64] = " ";
  // After walker_guage_range(0, 250), a value of 12 gives "12 of 250".
  if (High != 0)
    snprintf(text, sizeof text, "%d of %d", value, High);
  QnSetLabelString(rec->count, text);
  flush(rec->count);
}

void WalkerCancel(Widget, XtPointer, XtPointer)
{
  // Nothing is interrupted here: the window goes at once, while the operation runs on until it
  // looks at the flag.
  walker_down();
  terminate_operation();
}
