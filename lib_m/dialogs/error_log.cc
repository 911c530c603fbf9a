// The Error Log and Details Log windows and the display of an agent
// operation's outcome.
#include "error_log.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "compose.h"
#include "notices.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "win_toolbox.h"

// Turns the log an agent operation leaves behind into something the user sees, in two kinds of
// window built by the same code. display_error_log takes a response, looks for a notice file
// first, and otherwise loads the log into the Error Log window, which it builds when first needed.
// The two parse functions read and clean the log through filter_log and only then pass the
// response to display_error_log, because that call may remove the log. Error_log and Details_log
// are the shared state: the show and cancel functions do nothing while they are NULL.
error_log_t *Error_log = nullptr;
details_log_t *Details_log = nullptr;

namespace {

// Most bytes taken from a notice file: of a 3000-byte notice only the first 1024 are shown.
constexpr size_t Notice_max = 1024;
// Compared with the first seven bytes of a line; the same text further along a line does not
// count.
constexpr const char *Star_marker = "****- '";
// Added once after a log's text, not between its lines.
constexpr const char *Delimiter = "\n\t=======================================================\n\n";

// The names of one kind of log window.
struct log_kind_t {
  const char *shell;
  const char *title;
  const char *msg;
  const char *label;
  const char *text;
  XtCallbackProc cancel;
  XtCallbackProc email;
  // None also serves as the "not drawn yet" mark that create_log tests.
  Pixmap icon;  // made on the first build of the kind, kept
  Pixmap logo;
};

// The initialisers go by position, so they must keep the field order of log_kind_t.
log_kind_t Error_kind = {"ErrorLog", "Error Log", "ErrorLogMsg", "ErrorLogLabel", "ErrorText",
                         CancelErrorLog, EmailErrorLog, None, None};
log_kind_t Details_kind = {"DetailsLog", "Details Log", "DetailsLogMsg", "DetailsLogLabel", "DetailsText",
                           CancelDetailsLog, EmailDetailsLog, None, None};

struct pilbo_res_t {
  Boolean show_pilbo;
};

// An immediate default of True: with no showPilbo setting the window gets the face icon, and
// setting it to False selects the logo.
XtResource Pilbo_res[] = {
    {const_cast<char *>("showPilbo"), const_cast<char *>("ShowPilbo"), XmRBoolean, sizeof(Boolean),
     XtOffsetOf(pilbo_res_t, show_pilbo), XmRImmediate, reinterpret_cast<XtPointer>(True)},
};

// A one-bit picture of width x height drawn by ink, in the widget's
// colours.
Pixmap picture(Widget w, int width, int height, bool (*ink)(int x, int y))
{
  // Bitmap rows are padded to whole bytes, with the lowest bit leftmost: a width of 32 takes 4
  // bytes a row, and the pixel x = 10 is bit 2 of byte 1.
  const int row = (width + 7) / 8;
  std::string bits(static_cast<size_t>(row * height), '\0');
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      if (ink(x, y))
        bits[static_cast<size_t>(y * row + x / 8)] |= static_cast<char>(1 << (x % 8));
  Pixel fg = 0, bg = 0;
  XtVaGetValues(w, XmNforeground, &fg, XmNbackground, &bg, nullptr);
  // The pixmap has the screen's full depth and the two colours as they are now; a later colour
  // change of the widget does not reach it. The bits are copied during the call, so the local
  // string may go afterwards.
  return XCreatePixmapFromBitmapData(XtDisplay(w), RootWindowOfScreen(XtScreen(w)), bits.data(),
                                     static_cast<unsigned>(width), static_cast<unsigned>(height), fg, bg,
                                     DefaultDepthOfScreen(XtScreen(w)));
}

// The 32 x 32 icon: a round face with two eyes.
bool pilbo_ink(int x, int y)
{
  // Squared distances 169 to 225 are radii 13 to 15, a ring about the centre (16, 16): on the row
  // y = 16 it covers x = 1 to 3 and 29 to 31.
  const int dx = x - 16, dy = y - 16, r2 = dx * dx + dy * dy;
  if (r2 >= 169 && r2 <= 225)
    return true;
  // The eyes are discs of radius 2 about (11, 12) and (21, 12).
  const int ex = (x - 11) * (x - 11), ex2 = (x - 21) * (x - 21), ey = (y - 12) * (y - 12);
  if (ex + ey <= 4 || ex2 + ey <= 4)
    return true;
  // The mouth, a straight line of 11 pixels.
  return y == 21 && x >= 11 && x <= 21;
}

// The 128 x 48 logo: a framed band with a row of blocks.
bool logo_ink(int x, int y)
{
  // The frame is two pixels thick on every side: columns 0, 1, 126, 127 and rows 0, 1, 46, 47.
  if (x <= 1 || x >= 126 || y <= 1 || y >= 46)
    return true;
  // Blocks 12 pixels wide repeat every 18: the first covers x = 10 to 21, the second 28 to 39, the
  // sixth and last 100 to 111.
  return y >= 16 && y <= 31 && x >= 10 && x <= 117 && (x - 10) % 18 < 12;
}

// Motif's create calls take a plain char * for names that they only read.
char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

// Builds one window from the kind's names without showing it. The record is zeroed, so a widget
// that is not made stays NULL. The order of creation matters: each child is attached to siblings
// that must exist already (label under msg, Cancel by label, the mail button by Cancel, "Email
// sent." above that).
error_log_t *create_log(Widget parent, log_kind_t &kind)
{
  auto *log = static_cast<error_log_t *>(calloc(1, sizeof(error_log_t)));
  // XmUNMAP makes the window manager's close hide the window instead of destroying it, so the
  // widgets in the record stay valid for the next showing.
  log->shell = XtVaCreatePopupShell(kind.shell, xmDialogShellWidgetClass, parent, XmNtitle, kind.title,
                                    XmNmappedWhenManaged, False, XmNdeleteResponse, XmUNMAP, nullptr);
  pilbo_res_t res{};
  XtGetApplicationResources(log->shell, &res, Pilbo_res, XtNumber(Pilbo_res), nullptr, 0);

  // Without XmNautoUnmanage False the form would take itself down when a button in it is pressed,
  // the mail button included.
  log->form = XtVaCreateWidget("form", xmFormWidgetClass, log->shell, XmNautoUnmanage, False, XmNmarginWidth, 0,
                               XmNmarginHeight, 0, nullptr);
  log->msg = XtVaCreateManagedWidget(kind.msg, xmLabelWidgetClass, log->form, XmNtopAttachment, XmATTACH_FORM,
                                     XmNtopOffset, 25, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 25,
                                     XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
  log->label = XtVaCreateManagedWidget(kind.label, xmLabelWidgetClass, log->form, XmNtopAttachment,
                                       XmATTACH_WIDGET, XmNtopWidget, log->msg, XmNtopOffset, 15,
                                       XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, XmNalignment,
                                       XmALIGNMENT_BEGINNING, nullptr);
  // The picture label comes only with its pixmap, on the first build.
  const bool icon = res.show_pilbo != False;
  // A reference into the kind, so that the pixmap drawn below is remembered there for later
  // windows.
  Pixmap &pix = icon ? kind.icon : kind.logo;
  if (pix == None) {
    pix = icon ? picture(log->form, 32, 32, pilbo_ink) : picture(log->form, 128, 48, logo_ink);
    log->l_pilbo = XtVaCreateManagedWidget("Pilbo", xmLabelWidgetClass, log->form, XmNlabelType, XmPIXMAP,
                                           XmNlabelPixmap, pix, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset,
                                           icon ? 15 : 5, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 40,
                                           nullptr);
  }
  Widget cancel = XtVaCreateManagedWidget("Cancel", xmPushButtonWidgetClass, log->form, XmNrightAttachment,
                                          XmATTACH_FORM, XmNrightOffset, 40, XmNbottomAttachment,
                                          XmATTACH_OPPOSITE_WIDGET, XmNbottomWidget, log->label, XmNbottomOffset,
                                          5, nullptr);
  XtAddCallback(cancel, XmNactivateCallback, kind.cancel, nullptr);
  log->b_email = XtVaCreateManagedWidget("Email to support...", xmPushButtonWidgetClass, log->form,
                                         XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, cancel,
                                         XmNrightOffset, 20, XmNbottomAttachment, XmATTACH_OPPOSITE_WIDGET,
                                         XmNbottomWidget, cancel, XmNbottomOffset, 0, nullptr);
  XtAddCallback(log->b_email, XmNactivateCallback, kind.email, nullptr);
  // Managed here, but show_log hides it at each opening, so a newly opened log does not claim that
  // mail was sent.
  log->l_mail_sent = XtVaCreateManagedWidget("Email sent.", xmLabelWidgetClass, log->form, XmNbottomAttachment,
                                             XmATTACH_WIDGET, XmNbottomWidget, log->b_email, XmNbottomOffset, 15,
                                             XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget,
                                             log->b_email, nullptr);

  Arg args[12];
  Cardinal n = 0;
  // XtSetArg is a macro that uses its first argument twice, so n++ must stay a step of its own.
  XtSetArg(args[n], XmNcolumns, 80), n++;
  XtSetArg(args[n], XmNrows, 8), n++;
  XtSetArg(args[n], XmNeditMode, XmMULTI_LINE_EDIT), n++;
  // Stops the user's typing only; the program can still insert text, as display_error_log does.
  XtSetArg(args[n], XmNeditable, False), n++;
  XtSetArg(args[n], XmNscrollHorizontal, True), n++;
  log->text = XmCreateScrolledText(log->form, name_of(kind.text), args, n);
  // XmCreateScrolledText returns the text widget, but the form's child is the scrolled window
  // around it, so the attachments go to the parent.
  XtVaSetValues(XtParent(log->text), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, log->label, XmNtopOffset, 5,
                XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, XmNrightAttachment, XmATTACH_FORM,
                XmNrightOffset, 5, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 5, nullptr);
  XtManageChild(log->text);
  // Lets the cancel key, usually Escape, act as a press of Cancel.
  XtVaSetValues(log->form, XmNcancelButton, cancel, nullptr);
  return log;
}

void show_log(error_log_t *log)
{
  if (log == nullptr)
    return;
  XtManageChild(log->form);
  XtUnmanageChild(log->l_mail_sent);
  // XtGrabNone leaves the program's other windows usable while the log is up.
  XtPopup(log->shell, XtGrabNone);
  // Sends the requests to the server now, not at the next turn of the event loop, since the caller
  // goes on to load a file.
  XFlush(XtDisplay(log->shell));
}

// The notice file's first bytes; "" when it cannot be opened, nullopt-like
// false when opened but nothing could be read.
bool read_notice(const char *path, int mode, bool *opened, std::string *text)
{
  *opened = false;
  FILE *fp = qn_fopen(path, "r", mode);
  if (fp == nullptr)
    return false;
  *opened = true;
  struct qn_stat st{};
  size_t size = 0;
  // When the size cannot be had it stays 0, nothing is read, and the notice counts as opened but
  // unreadable.
  if (qn_stat(path, &st, mode) == 0 && st.st_size > 0)
    size = static_cast<size_t>(st.st_size);
  if (size > Notice_max)
    size = Notice_max;
  std::string buf(size + 1, '\0');
  size_t got = size > 0 ? qn_fread(buf.data(), 1, size, fp, mode) : 0;
  qn_fclose(fp, mode);
  // Cuts the buffer to the bytes that came, so a short read leaves no zero bytes at the end.
  buf.resize(got);
  *text = buf;
  return got > 0;
}

} // namespace

error_log_t *CreateErrorLog(Widget parent)
{
  // A pointer kept from an earlier call is dead after this. On the first build the argument is
  // NULL, which free ignores.
  free(Error_log);
  Error_log = create_log(parent, Error_kind);
  return Error_log;
}

void ShowErrorLog()
{
  show_log(Error_log);
}

void EmailErrorLog(Widget, XtPointer, XtPointer)
{
  ShowCompose(1);
}

void CancelErrorLog(Widget, XtPointer, XtPointer)
{
  // Only hides the window; the record and its widgets are kept for the next ShowErrorLog.
  if (Error_log != nullptr)
    XtPopdown(Error_log->shell);
}

details_log_t *CreateDetailsLog(Widget parent)
{
  free(Details_log);
  Details_log = create_log(parent, Details_kind);
  return Details_log;
}

void ShowDetailsLog()
{
  show_log(Details_log);
}

void EmailDetailsLog(Widget, XtPointer, XtPointer)
{
  dprintf("EmailDetailsLog()\n");
  ShowDetailsCompose(1);
}

void CancelDetailsLog(Widget, XtPointer, XtPointer)
{
  if (Details_log != nullptr)
    XtPopdown(Details_log->shell);
}

// Goes through stages, any of which may end the call: no response, a success outside debugging, a
// notice with text, no log name, and last the window itself. msg is reached only in the last
// stage, so a notice file takes its place.
void display_error_log(const char *filename, qn_response_t *response, Widget notice_parent, const char *msg)
{
  const int mode = get_client_mode();
  if (response == nullptr) {
    eprintf("display_error_log() No response available [%s]\n", filename != nullptr ? filename : "");
    return;
  }
  // A flag of -999 is treated as success, just like 0.
  const bool success = response->flag == 0 || response->flag == -999;
  if (success && !debug()) {
    qn_remove(response->log_file_name, mode);
    return;
  }

  Widget parent = notice_parent != nullptr ? notice_parent : QnMainWin();
  const char *tmp = getenv("QUARN_TMP");
  char notice_file[1200];
  // The name joins the directory, this process's id and the flag: /tmp, process 4321 and flag 2
  // give /tmp/Quarn_notice.4321.2. Whatever writes the notice must form the same name.
  snprintf(notice_file, sizeof notice_file, "%s/Quarn_notice.%d.%d", tmp != nullptr ? tmp : "",
           static_cast<int>(getpid()), response->flag);
  bool opened = false;
  std::string text;
  if (read_notice(notice_file, mode, &opened, &text)) {
    notice_continue(parent, text.c_str());
    // Removed once shown, or a later operation of this process with the same flag would show it
    // again.
    qn_remove(notice_file, mode);
    if (response->log_file_name[0] != '\0')
      qn_remove(response->log_file_name, mode);
    return;
  }
  // An empty notice is reported, and the log is then handled as if there were no notice; a file
  // that could not be opened passes silently.
  if (opened)
    eprintf("Unable to read %s\n", notice_file);

  if (response->log_file_name[0] == '\0')
    return;
  if (msg != nullptr)
    notice_continue(parent, msg);

  if (Error_log == nullptr) {
    if (QnMainWin() == nullptr) {
      eprintf("display_error_log(): Sorry QnMainWin() ");
      eprintf("not initialized.\n");
      exit(-1);
    }
    // The parent is the main window even when notice_parent was given, because the log window is
    // kept beyond this call.
    CreateErrorLog(QnMainWin());
  }

  const char *title = success ? "Debug Log" : "Error Log";
  const char *message = success ? "No errors have occurred.\nYour log output is shown below.\n"
                                : "One or more errors have occurred during the last operation.\n"
                                  "Please report the following information to support personnel.";
  std::string label = std::string(success ? "DEBUG LOG:  " : "ERROR LOG:  ") + (filename != nullptr ? filename : "");
  QnSetTitle(Error_log->shell, title);
  QnSetLabelString(Error_log->msg, message);
  ShowErrorLog();
  QnSetLabelString(Error_log->label, label.c_str());
  // Must come before the banner and the scrolling, which work on the loaded text, and before the
  // removal of the file.
  load_file(Error_log->text, response->log_file_name, mode);
  // The debug banner goes in at position 0, ahead of the log; an error log is scrolled to its end
  // instead.
  if (success)
    XmTextInsert(Error_log->text, 0, const_cast<char *>("***DEBUG OUTPUT***\n"));
  else
    XmTextShowPosition(Error_log->text, XmTextGetLastPosition(Error_log->text));
  qn_remove(response->log_file_name, mode);
}

namespace {

// The next line of a log held in memory (its newline kept), taken as the
// stream would give it through 1 KB line reads: pieces of at most 1023
// bytes, each kept up to a NUL in it.
bool next_line(const std::string &raw, size_t *pos, std::string *line)
{
  line->clear();
  while (*pos < raw.size()) {
    // A 1500-byte line is taken as pieces of 1023 and 477 bytes, joined again in *line.
    const size_t n = std::min<size_t>(1023, raw.size() - *pos);
    const char *p = raw.data() + *pos;
    const auto *nl = static_cast<const char *>(memchr(p, '\n', n));
    const size_t piece = nl != nullptr ? static_cast<size_t>(nl - p) + 1 : n;
    // A NUL drops the rest of its piece, the newline too, so the following line is joined on:
    // "ab", NUL, "cd\n", "ef\n" comes out as "abef\n".
    const auto *nul = static_cast<const char *>(memchr(p, '\0', piece));
    line->append(p, nul != nullptr ? static_cast<size_t>(nul - p) : piece);
    *pos += piece;
    if (!line->empty() && line->back() == '\n')
      return true;
  }
  // A last line without a newline is still handed out; the next call finds nothing left and
  // returns false.
  return !line->empty();
}

// The cleaning of a log read into memory, line by line into *text.
bool clean_lines(const std::string &raw, std::string *text, int show_star_lines)
{
  std::string line;
  int blanks = 0;
  bool had_output = false;
  const size_t marker_len = strlen(Star_marker);
  size_t pos = 0;
  while (next_line(raw, &pos, &line)) {
    // A marker line discards the blank lines held before it, shown or not. When shown it gets a
    // second newline, and it never counts as output, so a log of marker lines alone returns false.
    if (line.compare(0, marker_len, Star_marker) == 0) {
      blanks = 0;
      if (show_star_lines)
        text->append(line).push_back('\n');
    } else if (line == "\n") {
      // Blank lines are only counted here and written when a text line follows: "\na\n\n\nb\n\n"
      // becomes "\na\n\n\nb\n", losing just the blank at the end.
      blanks++;
    } else {
      text->append(static_cast<size_t>(blanks), '\n');
      blanks = 0;
      text->append(line);
      had_output = true;
    }
  }
  return had_output;
}

// The same cleaning where no line grows and none has a NUL, done in place
// over the log's bytes at text[from..]: what is kept only moves forwards.
bool clean_in_place(std::string *text, size_t from)
{
  char *base = text->data();
  const size_t end = text->size();
  const size_t marker_len = strlen(Star_marker);
  // r reads and w writes, and w plus the held blanks never passes r, so no unread byte is
  // overwritten. Bytes before from are not touched.
  size_t r = from, w = from;
  size_t blanks = 0;
  bool had_output = false;
  while (r < end) {
    const auto *nl = static_cast<const char *>(memchr(base + r, '\n', end - r));
    const size_t len = nl != nullptr ? static_cast<size_t>(nl - (base + r)) + 1 : end - r;
    // The length is tested first, so that memcmp does not run past the end on a short last line.
    if (len >= marker_len && memcmp(base + r, Star_marker, marker_len) == 0) {
      blanks = 0;
    } else if (len == 1 && base[r] == '\n') {
      blanks++;
    } else {
      // The blank lines held back lie just before this line, so they fit.
      memset(base + w, '\n', blanks);
      w += blanks;
      blanks = 0;
      // While nothing has been dropped w equals r and no bytes move; after that the ranges may
      // overlap, hence memmove and not memcpy.
      if (w != r)
        memmove(base + w, base + r, len);
      w += len;
      had_output = true;
    }
    r += len;
  }
  // Cuts off what was left behind, such as blank lines at the end.
  text->resize(w);
  return had_output;
}

// The log's text lines appended to *text, by the rules of
// parse_response_log_file. true when there was text.
bool filter_log(FILE *in, const char *log, int mode, std::string *text, int output_delimiter, int show_star_lines)
{
  // The whole log is read straight into the text's room and cleaned there:
  // a 1 MB output then costs one read and one pass, with no copy a line.
  const size_t from = text->size();
  size_t expected = 0;
  struct qn_stat st {};
  if (qn_stat(log, &st, mode) == 0 && st.st_size > 0)
    expected = static_cast<size_t>(st.st_size);
  // Room past the size as it was seen, so that its end is met in the first
  // read and a log that grew meanwhile is still read whole.
  const size_t slack = 4096;
  // The delimiter's length is included, so that appending it to a log of the expected size needs
  // no new allocation.
  text->reserve(from + expected + slack + strlen(Delimiter));
  text->resize(from + expected + slack);
  size_t got = from;
  for (;;) {
    // Reached when the log outgrew the room, or had no known size and is over 4096 bytes. The size
    // is never 0 here, so doubling always makes room.
    if (got == text->size())
      text->resize(text->size() * 2);
    const size_t n = qn_fread(text->data() + got, 1, text->size() - got, in, mode);
    // End of file and a read error both end the loop; the bytes read so far are used.
    if (n == 0)
      break;
    got += n;
  }
  // Drops the unused room before cleaning, since clean_in_place works up to the string's end and
  // would take the zero filler for text.
  text->resize(got);
  bool had_output = false;
  // The in-place way needs output no longer than its input. Shown marker lines gain a newline and
  // NULs call for the joining in next_line, so either sends the log through a separate copy.
  if (!show_star_lines && memchr(text->data() + from, '\0', got - from) == nullptr) {
    had_output = clean_in_place(text, from);
  } else {
    const std::string raw = text->substr(from);
    // Back to the caller's own text, as clean_lines appends its result.
    text->resize(from);
    had_output = clean_lines(raw, text, show_star_lines);
  }
  if (output_delimiter && had_output)
    text->append(Delimiter);
  return had_output;
}

} // namespace

int parse_response_log_file(qn_response_t *response, const char *temp_file, int output_delimiter,
                            int show_star_lines)
{
  const int mode = get_client_mode();
  // Append mode keeps what is already in temp_file, so several logs can be collected in one file.
  FILE *out = qn_fopen(temp_file, "a+", mode);
  if (out == nullptr) {
    eprintf("Unable to open output file: %s.\n", temp_file);
    return -1;
  }
  FILE *in = qn_fopen(response->log_file_name, "r", mode);
  if (in == nullptr) {
    eprintf("Unable to open output file: %s.\n", response->log_file_name);
    qn_fclose(out, mode);
    return -1;
  }
  std::string text;
  const bool had_output = filter_log(in, response->log_file_name, mode, &text, output_delimiter, show_star_lines);
  // Closed before display_error_log, which may remove this file or load it into the window.
  qn_fclose(in, mode);
  // The whole text in one write rather than a write a line.
  if (!text.empty())
    qn_fwrite(text.data(), 1, text.size(), out, mode);
  qn_fclose(out, mode);
  // After a plain success this only removes the log; "Issue" labels the window when one is opened.
  display_error_log("Issue", response, nullptr, nullptr);
  return had_output ? 1 : 0;
}

int parse_response_log_text(qn_response_t *response, std::string *text, int output_delimiter, int show_star_lines)
{
  const int mode = get_client_mode();
  FILE *in = qn_fopen(response->log_file_name, "r", mode);
  if (in == nullptr) {
    eprintf("Unable to open output file: %s.\n", response->log_file_name);
    // *text is left as it was on this path.
    return -1;
  }
  // What *text already holds stays in front of the new lines, and by itself does not make the
  // result 1.
  const bool had_output = filter_log(in, response->log_file_name, mode, text, output_delimiter, show_star_lines);
  qn_fclose(in, mode);
  display_error_log("Issue", response, nullptr, nullptr);
  return had_output ? 1 : 0;
}
