#ifndef COMPOSE_H
#define COMPOSE_H

// The mail compose windows: a report of a failed operation with its log
// (the log window, opened from the Error and Details Logs) and a comment
// for support (the comment window, the main window's "Email comments...").
// The program sends no mail itself: it writes the body into a temporary
// file and hands the addresses, the subject and that file to the site's
// mail script (qn_mail_comments, or qn_mail_message for a window whose
// include_env is 0), run in the client mode (on the agent's host in remote
// mode).

#include <X11/Intrinsic.h>

typedef struct {
  Widget w1; // dialog shell "Compose"
  Widget form;
  Widget t_to;
  Widget t_subj;
  Widget t_cc;
  Widget t_bcc;     // never built
  Widget error_txt; // the log area; NULL in a window without one
  Widget text;      // the message area
  int in_progress;  // 1 from an opening until the mail is sent or cancelled
  int include_env;  // 1 sends through qn_mail_comments, 0 qn_mail_message
  char *default_to; // the field values right after the build
  char *default_subj;
  char *default_cc;
} compose_w1_objects;

// Both NULL until first opened, then kept.
extern compose_w1_objects *Compose_log_w1;
extern compose_w1_objects *Compose_comment_w1;

// A new window under parent, with a log area when include_error_log is
// set; idle, sending through qn_mail_comments.
compose_w1_objects *CreateCompose(Widget parent, int include_error_log);
// Opens the log window (1, the log taken from the Error Log) or the comment
// window (0) for a new message, asking first when one is being composed.
void ShowCompose(int is_error_log);
// The same, the log taken from the Details Log.
void ShowDetailsCompose(int is_error_log);
// The main window's "Email comments..." entry.
void ShowEmail(Widget w, XtPointer client_data, XtPointer call_data);
// "Ok": sends the mail and closes the window; when the mail cannot go (no
// recipient, the body not written, the script failed) the window stays
// with its text and a notice says why. Client data: the window's record.
void ComposeApply(Widget w, XtPointer client_data, XtPointer call_data);
// "Cancel" and the window manager's close: pops the window down and ends
// the composing; the text stays until the next opening.
void ComposeCancel(Widget w, XtPointer client_data, XtPointer call_data);
// A disconnect: the log and comment windows that are being composed go
// down and stop composing.
void dismiss_compose_panel();

// Writes the mail body (the message, then for a log an empty line, the
// separator line and the log, each ended by a newline) into a new
// temporary file of QUARN_TMP; *retFile gets its name (the caller frees
// it). 0 written (also when no name could be made: *retFile stays NULL),
// 1 the file could not be written, 3 no message text (nothing written).
int WriteEmailBodyFile(const char *txt, const char *error_txt, char **retFile, int client_mode);
// Runs the mail script with the recipient, subject and copy quoted for
// the shell (one argument each) and the body file name as a fourth word
// (a blank fileName gives three arguments). 2 without a recipient (nothing
// runs), else qn_system's status (0 success).
int SendEmailCompose(int client_mode, const char *to, const char *cc, const char *subj, const char *fileName,
                     int include_env);

#endif
