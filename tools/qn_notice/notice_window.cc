// The notice window of qn_notice and its two ways out.
#include "notice_window.h"

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "equal_space_row.h"
#include "form_builder.h"
#include "gui_client.h"
#include "notice_icon.h"
#include "notice_output.h"
#include "qn_file.h"
#include "win_toolbox.h"

namespace {

// The message shows at most this much of a file.
constexpr size_t File_text_max = 1024;
// A width the window takes from the command line must exceed this.
constexpr int Least_width = 150;
constexpr int Offset = 5;
constexpr int Field_right_offset = 10;
constexpr int Row_height = 30;
// Field captions are as wide as the widest one and this much more.
constexpr int Caption_extra = 15;
constexpr long Widest_window = 32767;

char *cname(const char *s)
{
  return const_cast<char *>(s);
}

// Places w below previous, or at the form's top without one.
void attach_below(Widget w, Widget previous)
{
  if (previous != nullptr)
    XtVaSetValues(w, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, previous, XmNtopOffset, Offset, nullptr);
  else
    XtVaSetValues(w, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, Offset, nullptr);
}

// The icon picture, made once per run in the screen's depth: black on white.
Pixmap notice_icon(Widget shell)
{
  static Pixmap icon = 0;
  if (icon == 0) {
    Display *d = XtDisplay(shell);
    int s = DefaultScreen(d);
    icon = XCreatePixmapFromBitmapData(d, RootWindow(d, s),
                                       reinterpret_cast<char *>(const_cast<unsigned char *>(Notice_icon_bits)),
                                       NOTICE_ICON_WIDTH, NOTICE_ICON_HEIGHT, BlackPixel(d, s), WhitePixel(d, s),
                                       static_cast<unsigned>(DefaultDepth(d, s)));
  }
  return icon;
}

// The button's widget name: its text up to the first ':'.
std::string button_name(const char *text)
{
  const char *colon = strchr(text, ':');
  return colon != nullptr ? std::string(text, static_cast<size_t>(colon - text)) : std::string(text);
}

// The row keeps the size it is given and asks for none: it is made as wide
// as its buttons side by side, Offset apart, so that a form with nothing
// wider still shows them all. Attached to both sides of the form, it
// stretches with a wider form.
void size_row(Widget row)
{
  WidgetList kids = nullptr;
  const int count = QnGetKids(row, &kids);
  long width = 0;
  for (int i = 0; i < count; i++)
    width += kids[i]->core.width + 2 * kids[i]->core.border_width + (i > 0 ? Offset : 0);
  // No X window is wider.
  QnSetWidth(row, static_cast<Dimension>(std::min<long>(std::max<long>(width, 1), Widest_window)));
}

} // namespace

int notice_button_code(const char *button_text, int position)
{
  const char *colon = strchr(button_text, ':');
  if (colon == nullptr)
    return position;
  // Decimal up to the end of the text, as atoi reads it; a number beyond an
  // int keeps its low bits (the exit status keeps only eight of them).
  return static_cast<int>(strtoll(colon + 1, nullptr, 10));
}

void load_notice_file(Widget label, const char *path)
{
  // Only a regular file: opening a FIFO or a device would wait for a
  // writer before the window ever shows.
  struct qn_stat st{};
  if (path == nullptr || qn_stat(path, &st, QN_MODE_LOCAL) != 0 || !qn_S_ISREG(st.st_mode, QN_MODE_LOCAL))
    return;
  FILE *fp = qn_fopen(path, "r", QN_MODE_LOCAL);
  if (fp == nullptr)
    return;
  const long long size = static_cast<long long>(st.st_size);
  const size_t want = size > 0 ? static_cast<size_t>(std::min<long long>(size, File_text_max)) : 0;
  char buffer[File_text_max + 1];
  size_t got = want > 0 ? qn_fread(buffer, 1, want, fp, QN_MODE_LOCAL) : 0;
  qn_fclose(fp, QN_MODE_LOCAL);
  if (got == 0)
    return;
  buffer[got] = '\0';
  QnSetLabelString(label, buffer);
}

void notice_button_cb(Widget w, XtPointer client_data, XtPointer)
{
  const int code = static_cast<int>(reinterpret_cast<intptr_t>(client_data));
  // The form is the row's parent.
  Widget form = XtParent(XtParent(w));
  WidgetList kids = nullptr;
  const int count = QnGetKids(form, &kids);
  for (int i = 0; i < count; i++) {
    if (!XmIsTextField(kids[i]))
      continue;
    char *value = QnTextFieldGetString(kids[i]);
    fputs(notice_field_line(XtName(kids[i]), value).c_str(), stdout);
    free(value);
  }
  exit(code);
}

void notice_close_cb(Widget, XtPointer, XtPointer)
{
  printf("0\n");
  exit(NOTICE_EXIT_CLOSED);
}

qn_notice_objects *create_qn_notice(const char *default_text, const char *text, const char *file, const char *title,
                                    char **buttons, char **fields, int center, int width)
{
  qn_notice_objects *notice = static_cast<qn_notice_objects *>(calloc(1, sizeof(qn_notice_objects)));
  if (notice == nullptr) {
    fprintf(stderr, "create_qn_notice - Not enough memory.\n");
    exit(NOTICE_EXIT_NO_TOOLKIT);
  }

  notice->shell = XtVaAppCreateShell(App_name, App_class, applicationShellWidgetClass, display, XmNdeleteResponse,
                                     XmDO_NOTHING, nullptr);
  Atom delete_window = XmInternAtom(display, cname("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(notice->shell, delete_window, notice_close_cb, nullptr);
  if (width > Least_width)
    QnSetWidth(notice->shell, static_cast<Dimension>(width));
  QnCreateIconWindow(notice->shell, notice_icon(notice->shell));
  if (title != nullptr)
    QnSetTitle(notice->shell, title);

  Widget form = XtVaCreateWidget("MainWindow", xmFormWidgetClass, notice->shell, XmNmarginHeight, 0, XmNmarginWidth,
                                 0, nullptr);
  notice->form = form;
  Widget previous = nullptr;
  Widget message = nullptr;

  if (text != nullptr || file != nullptr) {
    Widget label = XtVaCreateManagedWidget(
        "QnMainLabel", xmLabelWidgetClass, form, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, Offset,
        XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, Offset, XmNalignment,
        center ? XmALIGNMENT_CENTER : XmALIGNMENT_BEGINNING, nullptr);
    attach_below(label, previous);
    if (file != nullptr)
      load_notice_file(label, file);
    else
      QnSetLabelString(label, text);
    previous = message = label;
  }

  int field_count = 0;
  Dimension widest = 0;
  for (; fields != nullptr && fields[field_count] != nullptr; field_count++) {
    const char *name = fields[field_count];
    const std::string caption_name = std::string(name) + ":";
    Widget caption = XtVaCreateManagedWidget(caption_name.c_str(), xmLabelWidgetClass, form, XmNalignment,
                                             XmALIGNMENT_END, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset,
                                             Offset, nullptr);
    attach_below(caption, previous);
    Widget field = XtVaCreateManagedWidget(name, xmTextFieldWidgetClass, form, XmNleftAttachment, XmATTACH_WIDGET,
                                           XmNleftWidget, caption, XmNleftOffset, Offset, XmNrightAttachment,
                                           XmATTACH_FORM, XmNrightOffset, Field_right_offset, nullptr);
    attach_below(field, previous);
    if (label_width(caption) > widest)
      widest = label_width(caption);
    previous = field;
  }
  // The captions line up their colons. The message keeps the width of its
  // text: stretched across the form by its attachments anyway, it would
  // only lose its end where it is wider than the fields.
  if (field_count > 0) {
    WidgetList kids = nullptr;
    const int count = QnGetKids(form, &kids);
    for (int i = 0; i < count; i++)
      if (XtClass(kids[i]) == xmLabelWidgetClass && kids[i] != message)
        QnSetWidth(kids[i], static_cast<Dimension>(widest + Caption_extra));
  }

  Widget row = XmCreateEqualSpaceRow(form, cname("apply"), nullptr, 0);
  XtVaSetValues(row, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, Offset, XmNrightAttachment, XmATTACH_FORM,
                XmNrightOffset, Offset, XmNheight, Row_height, nullptr);
  attach_below(row, previous);

  Widget default_button = nullptr;
  if (buttons == nullptr || buttons[0] == nullptr) {
    Widget ok = XtVaCreateManagedWidget("Ok", xmPushButtonWidgetClass, row, nullptr);
    XtAddCallback(ok, XmNactivateCallback, notice_button_cb, reinterpret_cast<XtPointer>(static_cast<intptr_t>(0)));
    default_button = ok;
  } else {
    for (int i = 0; buttons[i] != nullptr; i++) {
      Widget b = XtVaCreateManagedWidget(button_name(buttons[i]).c_str(), xmPushButtonWidgetClass, row, nullptr);
      XtAddCallback(b, XmNactivateCallback, notice_button_cb,
                    reinterpret_cast<XtPointer>(static_cast<intptr_t>(notice_button_code(buttons[i], i))));
      if (default_text != nullptr && default_button == nullptr && strcmp(buttons[i], default_text) == 0)
        default_button = b;
    }
  }
  size_row(row);
  XtManageChild(row);
  if (default_button != nullptr) {
    XtVaSetValues(form, XmNdefaultButton, default_button, nullptr);
    // Return presses the button that has the focus when a default is set:
    // without fields the focus starts on the default, not on the first
    // button.
    if (field_count == 0) {
      XtVaSetValues(form, XmNinitialFocus, row, nullptr);
      XtVaSetValues(row, XmNinitialFocus, default_button, nullptr);
    }
  }
  XtManageChild(form);
  return notice;
}
