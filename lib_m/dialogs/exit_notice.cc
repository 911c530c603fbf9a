// The exit notice.
#include "exit_notice.h"

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>

#include "qn_errors.h"
#include "win_toolbox.h"

// Asks whether to exit, in a single shell that is built on the first call and reused.
// show_exit_notice stores the two callbacks and returns at once; the answer comes later from the
// event loop. While Done is 0 the shell is mapped again when unmapped, and it is raised when
// covered. Neither answer handler takes the window down here.
exit_notice_p1_objects *Exit_ip = nullptr;

namespace {

// 0 while the question waits, 1 once it was cancelled.
int Done = 0;
// Both are replaced at every showing, and either may be NULL.
exit_ok_fn Ok_cb = nullptr;
exit_cancel_fn Cancel_cb = nullptr;

char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

const char Translations[] = "\t\t\t\t<VisibilityNotify>:exit_notice_expose()\n"
                            "\t\t\t\t<UnmapNotify> : exit_notice_unmap()\n";

void wm_close(Widget w, XtPointer, XtPointer)
{
  // Hands over Exit_ip, so the cancel callback gets the same record as from the Cancel button.
  ExitNoticeCancel(w, Exit_ip, nullptr);
}

exit_notice_p1_objects *build(Display *display, const char *app_name, const char *app_class)
{
  auto *rec = static_cast<exit_notice_p1_objects *>(qn_calloc(1, sizeof(exit_notice_p1_objects)));
  // XmDO_NOTHING leaves the close to wm_close; the default would destroy the shell while Exit_ip
  // still points to it.
  rec->p1 = XtVaAppCreateShell(app_name, app_class, transientShellWidgetClass, display, XmNtitle, "Exit?",
                               XmNmappedWhenManaged, False, XmNdeleteResponse, XmDO_NOTHING, nullptr);
  Atom wm_delete = XmInternAtom(display, name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(rec->p1, wm_delete, wm_close, nullptr);

  static XtActionsRec actions[] = {
      {name_of("exit_notice_expose"), exit_notice_expose},
      {name_of("exit_notice_unmap"), exit_notice_unmap},
  };
  // The names registered here must match those in Translations.
  XtAppAddActions(XtDisplayToApplicationContext(display), actions, XtNumber(actions));
  static XtTranslations parsed = XtParseTranslationTable(Translations);
  // Overriding adds these two events and keeps the shell's other translations.
  XtOverrideTranslations(rec->p1, parsed);

  rec->form = XmCreateForm(rec->p1, name_of("form"), nullptr, 0);
  Arg args[5];
  Cardinal n = 0;
  XtSetArg(args[n], XmNdialogType, XmDIALOG_QUESTION), n++;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  rec->m1 = XmCreateMessageBox(rec->form, name_of("c1"), args, n);
  XtUnmanageChild(XmMessageBoxGetChild(rec->m1, XmDIALOG_HELP_BUTTON));
  XtAddCallback(rec->m1, XmNokCallback, ExitNoticeOk, rec);
  XtAddCallback(rec->m1, XmNcancelCallback, ExitNoticeCancel, rec);
  XtManageChild(rec->m1);
  return rec;
}

} // namespace

void show_exit_notice(Display *display, const char *app_name, const char *app_class, exit_ok_fn ok,
                      exit_cancel_fn cancel, const char *message)
{
  // The display and the names matter on the first call only; later calls reuse the shell.
  if (Exit_ip == nullptr)
    Exit_ip = build(display, app_name, app_class);
  exit_notice_p1_objects *rec = Exit_ip;
  Ok_cb = ok;
  Cancel_cb = cancel;
  // A cancelled question left this at 1, which would keep exit_notice_unmap from bringing the new
  // one back.
  Done = 0;

  XtUnmanageChild(rec->form);
  // XmStringCreateLtoR turns newlines in the message into separate lines.
  XmString text = XmStringCreateLtoR(name_of(message != nullptr ? message : ""), name_of("charset"));
  XtVaSetValues(rec->m1, XmNmessageString, text, nullptr);
  // The message box keeps its own copy of the string.
  XmStringFree(text);
  Widget label = XmMessageBoxGetChild(rec->m1, XmDIALOG_MESSAGE_LABEL);
  // The shell is sized from the new message: a 200 x 30 label gives 290 x 115, the rest being room
  // for the icon, buttons and margins.
  const Dimension width = QnGetWidth(label), height = QnGetHeight(label);
  XtVaSetValues(rec->p1, XmNwidth, static_cast<Dimension>(width + 90), XmNheight, static_cast<Dimension>(height + 85),
                nullptr);
  XtManageChild(rec->form);
  // The exclusive grab keeps input from the program's other windows.
  XtPopup(rec->p1, XtGrabExclusive);
  XtMapWidget(rec->p1);
}

void ExitNoticeOk(Widget, XtPointer, XtPointer)
{
  if (Ok_cb != nullptr)
    Ok_cb(1);
}

void ExitNoticeCancel(Widget w, XtPointer record, XtPointer)
{
  // Set before the callback, which may take the window down; with 0 the unmap action would map it
  // again.
  Done = 1;
  if (Cancel_cb != nullptr)
    Cancel_cb(w, static_cast<exit_notice_p1_objects *>(record));
}

void exit_notice_unmap(Widget, XEvent *, String *, Cardinal *)
{
  if (Done == 0 && Exit_ip != nullptr)
    XtMapWidget(Exit_ip->p1);
}

void exit_notice_expose(Widget, XEvent *event, String *, Cardinal *)
{
  // The event is a union, so its type is checked before xvisibility is read.
  if (event == nullptr || event->type != VisibilityNotify || Exit_ip == nullptr)
    return;
  if (event->xvisibility.state != VisibilityUnobscured)
    XRaiseWindow(XtDisplay(Exit_ip->p1), XtWindow(Exit_ip->p1));
}
