#ifndef NOTICES_H
#define NOTICES_H

// Modal notices and the one-line prompt. Each runs a local event loop: for
// its caller a notice is a plain call that shows the text, waits and returns
// the button pressed, while timers, socket input and the redrawing of other
// windows go on (so callbacks may run during the call). Pointer and key
// input reach only the dialog; the window manager's close does nothing, and
// the parent shell cannot be closed while the dialog waits.
//
// Buttons by place: the OK place carries the first label (answer 1), the
// Cancel place the second (0), the Help place the third (2). Texts are in
// the locale's multibyte encoding; a newline starts a new line. Each open
// dialog has an answer of its own, so a notice raised while another waits
// ends only itself. A null parent stands for the main window.

#include <X11/Intrinsic.h>

typedef struct prompt_data_s {
  int answer; // -1 while waiting, 1 OK, 0 Cancel
  char *text; // the typed text on OK, owned here; NULL otherwise
} prompt_data_t;

// One button per non-null label; 1, 0 or 2.
int notice_main(Widget parent, const char *str, const char *yes_str, const char *no_str, const char *maybe_str);
// "Continue"; 1.
int notice(Widget w, const char *txt);
int notice_continue(Widget w, const char *txt);
// "Yes" 1, "No" 0.
int notice_yes_no(Widget w, const char *txt);
int notice_prompt(Widget w, const char *txt, const char *yes, const char *no);
int notice_prompt3(Widget w, const char *txt, const char *yes, const char *no, const char *maybe);

// The print-command prompt ("PrintSetup", titled "Print Setup"): a label, a
// text field preloaded with preload, and the buttons given. Help opens the
// help window for "Print_setup.help" and leaves the prompt waiting. The
// record returned is this module's; its text stays valid until the next
// prompt is answered.
prompt_data_t *prompt_main(Widget parent, const char *label, const char *preload, const char *yes_str,
                           const char *no_str, const char *maybe_str);
// "OK", "Cancel", "Help": 1 with a copy of the text in *query_text (the
// caller frees it; "" for an empty field), or 0 leaving *query_text alone.
int prompt_query(Widget w, const char *label, const char *preload, char **query_text);

// The button callbacks; client data is the open dialog's answer.
void notice_cb(Widget w, XtPointer client_data, XtPointer call_data);
void prompt_cb(Widget w, XtPointer client_data, XtPointer call_data);

#endif
