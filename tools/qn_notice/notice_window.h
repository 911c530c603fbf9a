#ifndef NOTICE_WINDOW_H
#define NOTICE_WINDOW_H

// The notice window of qn_notice: an application shell holding the form
// "MainWindow" with the message label "QnMainLabel" (with a text or a
// file), one labelled text field per field name and the button row
// "apply". A button press prints the fields for the script and ends the
// program with the button's code; the window manager's close prints "0".
//
// Built on the display and application name and class that main opened
// and recorded (gui_client.h).

#include <X11/Intrinsic.h>

typedef struct {
  Widget shell;
  Widget form;
} qn_notice_objects;

// Exit statuses that are no button's.
enum {
  NOTICE_EXIT_CLOSED = 0,
  NOTICE_EXIT_NO_TOOLKIT = -1,
};

// buttons and fields end with a null pointer; any text may be null.
qn_notice_objects *create_qn_notice(const char *default_text, const char *text, const char *file, const char *title,
                                    char **buttons, char **fields, int center, int width);
// client_data: the button's code.
void notice_button_cb(Widget w, XtPointer client_data, XtPointer call_data);
void notice_close_cb(Widget w, XtPointer client_data, XtPointer call_data);
// The first 1024 bytes of a regular file as the label's text; anything
// else leaves the label as it is.
void load_notice_file(Widget label, const char *path);

// A button text's code: the number after its first ':', or without one the
// button's position among the buttons.
int notice_button_code(const char *button_text, int position);

#endif
