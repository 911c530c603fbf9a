#ifndef LOGIN_DIALOG_FOOT_H
#define LOGIN_DIALOG_FOOT_H

// The foot both remote-mode login dialogs end with: a separator, the
// equal-space row with Ok and Cancel, Cancel as the form's cancel button;
// then the form is managed and the shell realized and popped up.

#include <X11/Intrinsic.h>

void finish_login_dialog(Widget shell, Widget form, XtCallbackProc ok, XtCallbackProc cancel);

#endif
