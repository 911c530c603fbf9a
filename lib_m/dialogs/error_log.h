#ifndef ERROR_LOG_H
#define ERROR_LOG_H

// How the outcome of an operation the agent ran reaches the user: a notice
// file a site script left is shown in a notice; otherwise a failure opens
// the Error Log window with the operation's log (a success only while
// debugging, as the "Debug Log"). The log is removed in every case. The
// Details Log is the same window for callers that fill it themselves.

#include <X11/Intrinsic.h>

#include <string>

#include "qn_daemon.h"

typedef struct {
  Widget shell;
  Widget form;
  Widget msg;
  Widget l_pilbo; // NULL but in the first window of its kind in a process
  Widget label;
  Widget text;
  Widget b_email;
  Widget l_mail_sent;
} error_log_t;
typedef error_log_t details_log_t;

// NULL until first built; then kept for the life of the process.
extern error_log_t *Error_log;
extern details_log_t *Details_log;

// filename labels the window; notice_parent NULL stands for the main
// window; msg, when given, is shown in a notice before the window.
void display_error_log(const char *filename, qn_response_t *response, Widget notice_parent, const char *msg);
// Appends the log's text lines to temp_file (marker lines "****- '" left
// out unless show_star_lines; blank lines only between text lines), then
// the delimiter line when output_delimiter and there was text, and shows
// the log as display_error_log does. 1 text appended, 0 none, -1 a file
// could not be opened (nothing shown, the log kept).
int parse_response_log_file(qn_response_t *response, const char *temp_file, int output_delimiter,
                            int show_star_lines);
// The same lines appended to *text instead of a file, for a caller that
// shows them at once; the same results (-1: the log could not be opened).
int parse_response_log_text(qn_response_t *response, std::string *text, int output_delimiter, int show_star_lines);

error_log_t *CreateErrorLog(Widget parent);
void ShowErrorLog();
void EmailErrorLog(Widget w, XtPointer client_data, XtPointer call_data);
void CancelErrorLog(Widget w, XtPointer client_data, XtPointer call_data);

details_log_t *CreateDetailsLog(Widget parent);
void ShowDetailsLog();
void EmailDetailsLog(Widget w, XtPointer client_data, XtPointer call_data);
void CancelDetailsLog(Widget w, XtPointer client_data, XtPointer call_data);

#endif
