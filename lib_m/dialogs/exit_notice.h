#ifndef EXIT_NOTICE_H
#define EXIT_NOTICE_H

// The exit notice "Exit?": a modal question whether to quit, which cannot be
// iconified, hidden or buried under other windows while it waits. One
// window, built on the first call and reused with each call's message and
// callbacks; it is sized to its message.

#include <X11/Intrinsic.h>

typedef struct exit_notice_p1_objects {
  Widget p1;   // the shell, named after the application
  Widget form; // "form"
  Widget m1;   // the question box "c1"
  Widget controls1; // not used
  Widget m_pilbo;   // not used
  Widget m2;        // not used
  Widget b_continue; // not used
} exit_notice_p1_objects;

// The notice's record, NULL until built.
extern exit_notice_p1_objects *Exit_ip;

// OK calls ok with 1. Cancel (and the window manager's close) calls cancel
// with the button and the record; cancel pops the notice down.
typedef void (*exit_ok_fn)(int answer);
typedef void (*exit_cancel_fn)(Widget w, exit_notice_p1_objects *record);

// Shows the question (newlines start new lines) with an exclusive grab.
void show_exit_notice(Display *display, const char *app_name, const char *app_class, exit_ok_fn ok,
                      exit_cancel_fn cancel, const char *message);

// The buttons (client data: the record).
void ExitNoticeOk(Widget w, XtPointer record, XtPointer call_data);
void ExitNoticeCancel(Widget w, XtPointer record, XtPointer call_data);
// The shell's actions: a window covered by another is raised; one unmapped
// (iconified) while the question waits is mapped again.
void exit_notice_expose(Widget w, XEvent *event, String *params, Cardinal *num_params);
void exit_notice_unmap(Widget w, XEvent *event, String *params, Cardinal *num_params);

#endif
