// The mail compose windows, the mail body file and the run of the site's
// mail script.
#include "compose.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "busy_cursor.h"
#include "equal_space_row.h"
#include "error_log.h"
#include "form_builder.h"
#include "help_window.h"
#include "notices.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "qn_shell_quote.h"
#include "win_toolbox.h"

// Keeps two reusable mail windows, one for log mails and one for comments, each built on its first
// opening and afterwards only hidden and refilled. These two pointers hold their records, and a
// record's in_progress flag tells whether a draft is open, which decides if a new opening must ask
// first. Ok gathers the fields, writes the body to a temporary file, runs the mail script with it,
// removes the file and hides the window; a failure leaves the draft on screen. Cancel, the window
// manager's close and a successful send share one way out.
compose_w1_objects *Compose_log_w1 = nullptr;
compose_w1_objects *Compose_comment_w1 = nullptr;

namespace {

// Stands in the body file between the user's text and the log.
constexpr const char *Separator = "--------------------------------------------------------------- LOG TEXT\n";

// Motif's create and set functions take a plain char *, so this drops the const; the result must
// not be written through.
char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

// A right-aligned label 100 pixels wide, top_offset under top (the form's
// top when top is NULL), and its text field beside it up to 85 % of the
// form's width.
Widget labelled_field(Widget form, const char *label_text, const char *field_name, Widget top, int top_offset)
{
  // The fixed width with XmNrecomputeSize off keeps the label at 100 pixels whatever its text, so
  // the right-aligned labels of stacked rows end at the same x.
  Widget label = XtVaCreateManagedWidget(
      label_text, xmLabelWidgetClass, form, XmNtopAttachment, top != nullptr ? XmATTACH_WIDGET : XmATTACH_FORM,
      XmNtopWidget, top, XmNtopOffset, top_offset, XmNleftAttachment, XmATTACH_FORM, XmNwidth, 100,
      XmNrecomputeSize, False, XmNalignment, XmALIGNMENT_END, nullptr);
  Widget field = XtVaCreateManagedWidget(field_name, xmTextFieldWidgetClass, form, XmNleftOffset, 5,
                                         XmNrightAttachment, XmATTACH_POSITION, XmNrightPosition, 85, nullptr);
  center_label_and_widget(label, field);
  return field;
}

// A label 10 pixels under top, 5 from the left.
Widget area_label(Widget form, const char *text, Widget top)
{
  return XtVaCreateManagedWidget(text, xmLabelWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                                 top, XmNtopOffset, 10, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5,
                                 nullptr);
}

// Widgets and texts stay as they are; with in_progress at 0 the next opening resets them without
// asking.
void popdown(compose_w1_objects *rec)
{
  if (rec == nullptr)
    return;
  XtPopdown(rec->w1);
  rec->in_progress = 0;
}

// Puts the cursor behind a default text, so that typing continues it.
void to_end(Widget field)
{
  XmTextFieldSetInsertionPosition(field, XmTextFieldGetLastPosition(field));
}

// Opens a window for a new message; log_text is the text widget of the
// log window the log comes from, log_shell the shell the question goes
// over.
void open_compose(int is_error_log, Widget log_shell, Widget log_text)
{
  // A reference to the global pointer, so the record made below by CreateCompose is kept for later
  // openings.
  compose_w1_objects *&rec = is_error_log ? Compose_log_w1 : Compose_comment_w1;
  // Only an open draft needs the question; answering no (0) leaves it untouched.
  if (rec != nullptr && rec->in_progress) {
    const char *question = is_error_log ? "You are actively composing a log.\nWould you like to destroy it?"
                                        : "You are actively composing a comment.\nWould you like to destroy it?";
    Widget over = is_error_log && log_shell != nullptr ? log_shell : QnMainWin();
    if (notice_yes_no(over, question) == 0)
      return;
  }
  // A reused window gets back the field texts saved at its creation, and an empty body.
  if (rec != nullptr) {
    QnSetString(rec->t_to, rec->default_to);
    QnSetString(rec->t_subj, rec->default_subj);
    QnSetString(rec->t_cc, rec->default_cc);
    XmTextSetString(rec->text, name_of(""));
  } else {
    rec = CreateCompose(QnMainWin(), is_error_log);
  }
  rec->in_progress = 1;
  // The log is copied once, at opening; output that reaches the log window later does not appear
  // in the mail.
  if (is_error_log && rec->error_txt != nullptr) {
    char *log = log_text != nullptr ? XmTextGetString(log_text) : nullptr;
    XmTextSetString(rec->error_txt, log != nullptr ? log : name_of(""));
    XtFree(log);
  }
  to_end(rec->t_to);
  to_end(rec->t_subj);
  to_end(rec->t_cc);
  QnShowItem(rec->w1);
  QnSetFocus(rec->t_to);
}

// The widget's text, NULL when empty; the caller frees it with XtFree.
char *text_or_null(Widget w)
{
  // XmTextGetString returns an allocated string even for an empty widget, so the empty one is
  // freed before NULL replaces it.
  char *text = XmTextGetString(w);
  if (text != nullptr && text[0] == '\0') {
    XtFree(text);
    return nullptr;
  }
  return text;
}

// The exit status of a script run through the shell; a status that is not
// an exit is shown as it came.
int exit_status_of(int status)
{
  // With the usual encoding, a script ending with exit 2 gives status 512 and is shown as 2; one
  // killed by signal 9 is shown as 9. -1 means that no status was obtained and is kept out of the
  // macros.
  if (status != -1 && WIFEXITED(status))
    return WEXITSTATUS(status);
  return status;
}

// Why a mail did not go, over its window (which is not busy then, so that
// the notice can be answered).
void tell(compose_w1_objects *rec, const char *text)
{
  notice_continue(rec->w1, text);
}

} // namespace

// The record starts zeroed, so error_txt stays NULL in a window without a log area; open_compose
// and ComposeApply test that pointer to tell the two kinds apart.
compose_w1_objects *CreateCompose(Widget parent, int include_error_log)
{
  auto *rec = static_cast<compose_w1_objects *>(calloc(1, sizeof(compose_w1_objects)));
  // XmDO_NOTHING leaves the window manager's close to ComposeCancel alone. Motif must not destroy
  // the shell, since the record and its widgets are used again.
  rec->w1 = XtVaCreatePopupShell("Compose", xmDialogShellWidgetClass, parent, XmNtitle, "Compose",
                                 XmNmappedWhenManaged, False, XmNdeleteResponse, XmDO_NOTHING, nullptr);
  Atom wm_delete = XmInternAtom(XtDisplay(rec->w1), name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(rec->w1, wm_delete, ComposeCancel, reinterpret_cast<XtPointer>(rec));

  // Created unmanaged, because managing the child of a dialog shell pops it up. With
  // XmNautoUnmanage off a button press does not close the form by itself, so a failed send can
  // keep the window.
  rec->form = XtVaCreateWidget("ComposeForm", xmFormWidgetClass, rec->w1, XmNautoUnmanage, False, XmNmarginWidth,
                               0, XmNmarginHeight, 0, nullptr);
  rec->t_to = labelled_field(rec->form, "To:", "ComposeTo", nullptr, 25);
  rec->t_subj = labelled_field(rec->form, "Subject:", include_error_log ? "ComposeLogSubject"
                                                                        : "ComposeCommentSubject",
                               rec->t_to, 10);
  rec->t_cc = labelled_field(rec->form, "Cc:", "ComposeCc", rec->t_subj, 10);

  Arg args[12];
  Cardinal n = 0;
  Widget above = rec->t_cc;
  if (include_error_log) {
    Widget label = area_label(rec->form, "Log output...", rec->t_cc);
    XtSetArg(args[n], XmNcolumns, 80), n++;
    XtSetArg(args[n], XmNrows, 8), n++;
    XtSetArg(args[n], XmNeditMode, XmMULTI_LINE_EDIT), n++;
    XtSetArg(args[n], XmNeditable, False), n++;
    rec->error_txt = XmCreateScrolledText(rec->form, name_of("ComposeError"), args, n);
    // XmCreateScrolledText returns the text widget, but the form's child is the scrolled window
    // around it, so the attachments go to the parent.
    XtVaSetValues(XtParent(rec->error_txt), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, label,
                  XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, XmNrightAttachment, XmATTACH_FORM,
                  XmNrightOffset, 5, nullptr);
    XtManageChild(rec->error_txt);
    // The next label needs a sibling in the form to attach to, hence the scrolled window and not
    // the text.
    above = XtParent(rec->error_txt);
  }
  Widget label = area_label(rec->form, include_error_log ? "Tell us what happened..." : "Your questions/comments...",
                            above);
  // args is reused from the start for each widget; the longest list, the button row's, takes 7 of
  // its 12 places.
  n = 0;
  XtSetArg(args[n], XmNcolumns, 72), n++;
  XtSetArg(args[n], XmNrows, 8), n++;
  XtSetArg(args[n], XmNeditMode, XmMULTI_LINE_EDIT), n++;
  XtSetArg(args[n], XmNeditable, True), n++;
  // Motif wraps words only when horizontal scrolling is off, so these two settings belong
  // together.
  XtSetArg(args[n], XmNwordWrap, True), n++;
  XtSetArg(args[n], XmNscrollHorizontal, False), n++;
  rec->text = XmCreateScrolledText(rec->form, name_of("ComposeText"), args, n);
  // The bottom offset leaves room for the button row: 5 pixels below it plus its height of 30 make
  // 35, so 55 keeps a gap of 20. Being attached at top and bottom, this area takes up the height
  // when the window is resized.
  XtVaSetValues(XtParent(rec->text), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, label, XmNleftAttachment,
                XmATTACH_FORM, XmNleftOffset, 5, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5,
                XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 55, nullptr);
  XtManageChild(rec->text);

  n = 0;
  XtSetArg(args[n], XmNheight, 30), n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 25), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightOffset, 25), n++;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNbottomOffset, 5), n++;
  Widget row = XmCreateEqualSpaceRow(rec->form, name_of("EsRow"), args, n);
  Widget ok = XtVaCreateManagedWidget("Ok", xmPushButtonWidgetClass, row, nullptr);
  XtAddCallback(ok, XmNactivateCallback, ComposeApply, reinterpret_cast<XtPointer>(rec));
  Widget cancel = XtVaCreateManagedWidget("Cancel", xmPushButtonWidgetClass, row, nullptr);
  XtAddCallback(cancel, XmNactivateCallback, ComposeCancel, reinterpret_cast<XtPointer>(rec));
  Widget help = XtVaCreateManagedWidget("Help", xmPushButtonWidgetClass, row, nullptr);
  XtAddCallback(help, XmNactivateCallback, ShowHelp, const_cast<char *>("Quarn_compose.help"));
  XtManageChild(row);
  // Escape cancels. No default button: Return in a field must not send a
  // half-written mail.
  XtVaSetValues(rec->form, XmNcancelButton, cancel, nullptr);

  rec->in_progress = 0;
  rec->include_env = 1;
  // Read before the user can type, so these are the texts the fields were created with, such as
  // values from X resources; open_compose restores them.
  rec->default_to = QnGetString(rec->t_to);
  rec->default_subj = QnGetString(rec->t_subj);
  rec->default_cc = QnGetString(rec->t_cc);
  return rec;
}

// Without an error log window the question goes over the main window and the log area starts
// empty.
void ShowCompose(int is_error_log)
{
  open_compose(is_error_log, Error_log != nullptr ? Error_log->shell : nullptr,
               Error_log != nullptr ? Error_log->text : nullptr);
}

// Uses the same two windows as ShowCompose, so a draft begun there brings up the question here
// too; only the source of the log differs.
void ShowDetailsCompose(int is_error_log)
{
  dprintf("ShowDetailsCompose()\n");
  open_compose(is_error_log, Details_log != nullptr ? Details_log->shell : nullptr,
               Details_log != nullptr ? Details_log->text : nullptr);
}

void ShowEmail(Widget, XtPointer, XtPointer)
{
  ShowCompose(0);
}

// Each outcome after the busy cursor is set runs through the same cleanup; why stays NULL only
// when the mail went out.
void ComposeApply(Widget, XtPointer client_data, XtPointer)
{
  auto *rec = static_cast<compose_w1_objects *>(client_data);
  if (rec == nullptr)
    return;
  QN_FRAME_BUSY(rec->w1, 1);
  // Read once, so that writing, mailing and removing the body file all use the same mode.
  const int mode = get_client_mode();
  char *msg = text_or_null(rec->text);
  // A window without a log area sends one blank as its log.
  char *log = rec->error_txt != nullptr ? text_or_null(rec->error_txt) : XtNewString(" ");
  char *to = QnGetString(rec->t_to);
  char *cc = QnGetString(rec->t_cc);
  char *subj = QnGetString(rec->t_subj);

  const char *why = nullptr;
  // Declared out here because why may point into it until the notice has been shown.
  std::string failed;
  char *file = nullptr;
  if (to == nullptr || to[0] == '\0') {
    why = "Please enter a recipient.";
  } else {
    // A result of 3 (no message text) is no error: file is NULL then and the mail goes without a
    // body file. A result of 0 with no file means that no temporary name could be had.
    const int written = WriteEmailBodyFile(msg, log, &file, mode);
    if (written == 1 || (written == 0 && file == nullptr)) {
      why = "The mail text could not be written.";
    } else {
      const int status = SendEmailCompose(mode, to, cc, subj, file, rec->include_env);
      if (status != 0) {
        failed = "The mail could not be sent (status " + std::to_string(exit_status_of(status)) + ").";
        why = failed.c_str();
      }
    }
  }
  // The script has returned by now, so its body file can go, whether or not the mail was sent.
  if (file != nullptr) {
    qn_remove(file, mode);
    free(file);
  }
  // The texts from Motif and XtNewString need XtFree, those from QnGetString free; this is why the
  // blank log is made with XtNewString and not passed as a literal.
  XtFree(msg);
  XtFree(log);
  free(to);
  free(cc);
  free(subj);
  QN_FRAME_BUSY(rec->w1, 0);
  if (why != nullptr) {
    // The window and its text stay for another try.
    tell(rec, why);
    return;
  }
  if (Error_log != nullptr)
    XtManageChild(Error_log->l_mail_sent);
  ComposeCancel(nullptr, reinterpret_cast<XtPointer>(rec), nullptr);
}

void ComposeCancel(Widget, XtPointer client_data, XtPointer)
{
  popdown(static_cast<compose_w1_objects *>(client_data));
}

// Hides open drafts without asking; the next opening starts from the defaults.
void dismiss_compose_panel()
{
  for (compose_w1_objects *rec : {Compose_log_w1, Compose_comment_w1})
    if (rec != nullptr && rec->in_progress)
      popdown(rec);
}

// Returns 0 when the file is written, 1 when writing failed and 3 when txt is empty, whatever
// error_txt holds. On success *retFile gets the name, which the caller frees after removing the
// file; in the other cases it is NULL, also when 0 is returned because no name could be made.
int WriteEmailBodyFile(const char *txt, const char *error_txt, char **retFile, int client_mode)
{
  if (retFile != nullptr)
    *retFile = nullptr;
  if (txt == nullptr || txt[0] == '\0')
    return 3;
  char *name = qn_tempnam(getenv("QUARN_TMP"), "QUARN", client_mode);
  if (name == nullptr)
    return 0;
  FILE *fp = qn_fopen(name, "w", client_mode);
  if (fp == nullptr) {
    free(name);
    return 1;
  }
  // txt is known to be non-empty here, which back() requires.
  std::string body = txt;
  if (body.back() != '\n')
    body += '\n';
  // A single blank counts as a log: "Hi" with the log " " becomes "Hi", an empty line, the
  // separator and a line holding one blank.
  if (error_txt != nullptr && error_txt[0] != '\0') {
    body += '\n';
    body += Separator;
    body += error_txt;
    if (body.back() != '\n')
      body += '\n';
  }
  // A body cut short is not sent: the file goes and the caller is told.
  const bool whole = qn_fwrite(body.data(), 1, body.size(), fp, client_mode) == body.size();
  // The close comes first in the test so that it runs even after a short write; buffered data may
  // also fail only at this point.
  if (qn_fclose(fp, client_mode) != 0 || !whole) {
    eprintf("WriteEmailBodyFile(): could not write %s\n", name);
    qn_remove(name, client_mode);
    free(name);
    return 1;
  }
  if (retFile != nullptr)
    *retFile = name;
  else
    free(name);
  return 0;
}

// Returns 2 without running anything when there is no recipient, else the status from qn_system
// undecoded, which exit_status_of turns into a number for the notice.
int SendEmailCompose(int client_mode, const char *to, const char *cc, const char *subj, const char *fileName,
                     int include_env)
{
  if (to == nullptr || to[0] == '\0')
    return 2;
  std::string cmd = include_env ? "qn_mail_comments" : "qn_mail_message";
  cmd += " " + shell_quote(to);
  // The script's arguments go by position (recipient, subject, cc, file), so a missing subject or
  // cc is passed as a quoted blank to keep the later ones in place.
  cmd += " " + shell_quote(subj != nullptr ? subj : " ");
  cmd += " " + shell_quote(cc != nullptr ? cc : " ");
  // The body file's name is quoted too (its directory comes from the
  // environment); without a file the script gets three arguments.
  if (fileName != nullptr && strcmp(fileName, " ") != 0 && fileName[0] != '\0')
    cmd += " " + shell_quote(fileName);
  dprintf("SendEmailCompose(): %s\n", cmd.c_str());
  return qn_system(cmd.c_str(), client_mode);
}
