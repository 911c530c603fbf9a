// The start-up window.
#include "startup_window.h"

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>

#include <cstdlib>
#include <string>

#include "qn_errors.h"
#include "win_toolbox.h"
#include "window_pictures.h"

// Shows a small window with two logos and a status line while a program starts.
// startup_w1_objects_initialize builds it from top to bottom, pops it up and returns the record
// that the status calls take. set_startup_status draws its message before returning, while
// note_startup_status only changes the label and leaves the drawing for later. Closing the window
// ends the program through StartupExit.
startup_w1_objects *Startup_w1 = nullptr;

namespace {

char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

// A logo label along the top or the bottom edge; managed only when its
// picture could be made.
Widget logo(Widget form, bool top, const unsigned char *bits, Widget *made)
{
  Arg args[8];
  Cardinal n = 0;
  XtSetArg(args[n], top ? XmNtopAttachment : XmNbottomAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], top ? XmNtopOffset : XmNbottomOffset, 10), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 10), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightOffset, 10), n++;
  XtSetArg(args[n], XmNlabelType, XmPIXMAP), n++;
  // The label is made and handed back even without a picture, since the status line is attached to
  // the top one; only the managing depends on the pixmap.
  Widget label = XmCreateLabel(form, name_of("StartupLogo"), args, n);
  Pixmap p = picture_pixmap(form, bits, QN_LOGO_WIDTH, QN_LOGO_HEIGHT);
  if (p != None) {
    XtVaSetValues(label, XmNlabelPixmap, p, nullptr);
    XtManageChild(label);
  }
  *made = label;
  return label;
}

} // namespace

void StartupExit(Widget, XtPointer, XtPointer)
{
  // The program ends inside the callback, so control does not return to the start-up code.
  exit(0);
}

startup_w1_objects *startup_w1_objects_initialize(Display *display, const char *app_name, const char *app_class)
{
  auto *rec = static_cast<startup_w1_objects *>(qn_calloc(1, sizeof(startup_w1_objects)));
  // A null name counts as empty, which gives the title "Starting ...".
  const std::string title = std::string("Starting ") + (app_name != nullptr ? app_name : "") + "...";
  rec->w1 = XtVaAppCreateShell(app_name, app_class, applicationShellWidgetClass, display, XmNgeometry,
                               "320x145+400+200", XmNdeleteResponse, XmDO_NOTHING, XmNtitle, title.c_str(), nullptr);
  Atom wm_delete = XmInternAtom(display, name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(rec->w1, wm_delete, StartupExit, nullptr);

  Arg args[8];
  Cardinal n = 0;
  XtSetArg(args[n], XmNmarginWidth, 0), n++;
  XtSetArg(args[n], XmNmarginHeight, 0), n++;
  rec->c1 = XmCreateForm(rec->w1, name_of("StartupForm"), args, n);

  logo(rec->c1, true, startup_top_logo_bits(), &rec->msg1);

  XmString text = XmStringCreateLocalized(name_of("Startup in progress..."));
  // These eight settings fill args exactly, which is why the label string is set in a call of its
  // own after the label is made.
  n = 0;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, rec->msg1), n++;
  XtSetArg(args[n], XmNtopOffset, 0), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 2), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightOffset, 5), n++;
  XtSetArg(args[n], XmNalignment, XmALIGNMENT_CENTER), n++;
  rec->left_footer = XmCreateLabel(rec->c1, name_of("StartupInfo"), args, n);
  XtVaSetValues(rec->left_footer, XmNlabelString, text, nullptr);
  XmStringFree(text);
  XtManageChild(rec->left_footer);

  logo(rec->c1, false, startup_bottom_logo_bits(), &rec->msg2);

  XtManageChild(rec->c1);
  // XtPopup realizes the shell when needed, and XtGrabNone leaves input to other windows
  // unrestricted.
  XtPopup(rec->w1, XtGrabNone);
  // Waits until the server has processed the requests so far; False keeps the events already
  // queued.
  XSync(display, False);
  return rec;
}

void set_startup_status(startup_w1_objects *record, const char *message)
{
  if (record == nullptr || record->left_footer == nullptr)
    return;
  QnSetLabelString(record->left_footer, message != nullptr ? message : "");
  // Drawn before the work it announces: the update waits for the X server
  // to have done all asked of it and handles the exposures that brought.
  XmUpdateDisplay(record->left_footer);
}

void note_startup_status(startup_w1_objects *record, const char *message)
{
  if (record == nullptr || record->left_footer == nullptr)
    return;
  QnSetLabelString(record->left_footer, message != nullptr ? message : "");
}
