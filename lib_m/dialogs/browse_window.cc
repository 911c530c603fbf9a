// The browse windows, the list of those open, and the shared "Save to a
// File" dialog.
#include "browse_window.h"

#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_globals.h"
#include "equal_space_row.h"
#include "help_window.h"
#include "notices.h"
#include "printing.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "qn_path_expand.h"
#include "win_toolbox.h"

// Builds top-level text windows from a table of kinds and keeps a linked list of them, so that a
// disconnect can destroy the whole set. Each window's heap record is the client data of its close
// callback; for kinds other than 3 that callback unlinks the node, destroys the shell and frees
// the record. Kind 3 stays off the list and is popped down, ready to be shown again. A single save
// dialog is shared: a window's "Save..." button stores its text widget in the dialog's record, and
// Ok reads that widget and writes the file.
browse_list_t *Browse_list = nullptr;
// NULL until the first "Save..." and again after destroy_file_save_panel(), so a user of it has to
// test it first.
file_save_p1_objects *File_save_p1 = nullptr;

namespace {

char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

// ---- the 64 x 64 icons of kinds 1, 2, 4 and 5

constexpr int Icon_size = 64;
// Bytes per row: 64 pixels at 8 to a byte give 8, so an icon takes 8 * 64 = 512 bytes.
constexpr int Icon_row = Icon_size / 8;
using icon_t = std::array<unsigned char, Icon_row * Icon_size>;

enum class picture { browse, script, report };

// A magnifying glass over a page.
constexpr bool browse_ink(int x, int y)
{
  const bool page_edge = (x >= 6 && x <= 44 && (y == 4 || y == 5 || y == 58 || y == 59) && y <= 59) ||
                         ((x == 6 || x == 7 || x == 43 || x == 44) && y >= 4 && y <= 59);
  // Lines two pixels thick, six apart: rows 12 and 13, then 18 and 19, down to 48 and 49.
  const bool page_line = x >= 12 && x <= 38 && y >= 12 && y <= 50 && (y - 12) % 6 < 2;
  const int dx = x - 38, dy = y - 34;
  const int r2 = dx * dx + dy * dy;
  const bool ring = r2 >= 11 * 11 && r2 <= 14 * 14;
  const bool handle = x >= 47 && x <= 61 && y >= 43 && y <= 57 && (x - y >= 1 && x - y <= 7);
  // Tested before the page is drawn, so that its edge and lines do not show through the glass. The
  // lens is centred on (38, 34); its ring covers the radii from 11 to 14.
  if (r2 < 11 * 11)
    return false; // the glass is clear
  return page_edge || page_line || ring || handle;
}

// A scroll: a sheet between two rolls, with lines of script.
constexpr bool script_ink(int x, int y)
{
  const bool rolls = x >= 8 && x <= 55 && ((y >= 4 && y <= 9) || (y >= 54 && y <= 59));
  const bool sides = (x == 12 || x == 13 || x == 50 || x == 51) && y >= 9 && y <= 54;
  // The right end varies with y / 6, which gives ragged lines: row 16 has 16 / 6 = 2 and ends at x
  // = 36, row 22 has 3 and ends at 42, row 28 has 4 % 4 = 0 and ends at 24. Both rows of a line
  // share the same quotient, so they are equally long.
  const bool lines = y >= 16 && y <= 48 && (y - 16) % 6 < 2 && x >= 18 && x <= 18 + 6 + ((y / 6) % 4) * 6;
  return rolls || sides || lines;
}

// A report: a framed chart with four bars.
constexpr bool report_ink(int x, int y)
{
  const bool frame = (x >= 4 && x <= 59 && (y == 4 || y == 5 || y == 58 || y == 59)) ||
                     ((x == 4 || x == 5 || x == 58 || x == 59) && y >= 4 && y <= 59);
  const bool axis = (x == 12 && y >= 12 && y <= 52) || (y == 52 && x >= 12 && x <= 54);
  const int heights[4] = {18, 30, 12, 24};
  bool bar = false;
  for (int i = 0; i < 4; i++) {
    // Bars are six pixels wide with gaps of three: they start at x = 17, 26, 35 and 44. A height
    // of 18 fills rows 34 to 51, just above the axis at row 52.
    const int left = 17 + i * 9;
    if (x >= left && x <= left + 5 && y < 52 && y >= 52 - heights[i])
      bar = true;
  }
  return frame || axis || bar;
}

constexpr icon_t icon_bits(picture p)
{
  icon_t bits{};
  for (int y = 0; y < Icon_size; y++)
    for (int x = 0; x < Icon_size; x++) {
      const bool ink = p == picture::browse ? browse_ink(x, y) : p == picture::script ? script_ink(x, y)
                                                                                     : report_ink(x, y);
      // X bitmap data puts the leftmost pixel in the lowest bit. The pixel (10, 2) goes to byte 2
      // * 8 + 1 = 17, bit 2, which is the value 4.
      if (ink)
        bits[static_cast<size_t>(y * Icon_row + x / 8)] |= static_cast<unsigned char>(1 << (x % 8));
    }
  return bits;
}

// Computed at compile time. The addresses of these three arrays also serve as the keys of the
// cache in icon_pixmap(), so they must stay single objects and not be passed as copies.
constexpr icon_t Browse_bits = icon_bits(picture::browse);
constexpr icon_t Script_bits = icon_bits(picture::script);
constexpr icon_t Report_bits = icon_bits(picture::report);

// Black on white at the screen's depth, made once per picture and display;
// None when it cannot be made.
Pixmap icon_pixmap(const icon_t &bits)
{
  struct made {
    Display *d;
    const icon_t *bits;
    Pixmap pixmap;
  };
  // One slot for each of the three pictures. Kinds 4 and 5 both point to Report_bits and so share
  // a pixmap.
  static made cache[3] = {};
  Display *d = display;
  for (made &m : cache)
    if (m.d == d && m.bits == &bits)
      return m.pixmap;
  const int scr = DefaultScreen(d);
  const Pixmap p = XCreatePixmapFromBitmapData(d, RootWindow(d, scr),
                                               reinterpret_cast<char *>(const_cast<unsigned char *>(bits.data())),
                                               Icon_size, Icon_size, BlackPixel(d, scr), WhitePixel(d, scr),
                                               static_cast<unsigned>(DefaultDepth(d, scr)));
  // Slots fill from the front, so a picture that already has a slot is met before an empty one.
  // Asked for on another display, it takes over its old slot, and three slots remain enough.
  for (made &m : cache)
    if (m.bits == nullptr || m.bits == &bits) {
      m = made{d, &bits, p};
      break;
    }
  return p;
}

struct browse_kind {
  const char *title;
  const char *form;
  const icon_t *icon; // NULL: none
  bool save;
  bool print;
};

// Indexed by type - 1, so the order is part of the interface: a row moved here changes what a
// caller's type number opens.
const browse_kind Kinds[] = {
    {"Browse", "Browse", &Browse_bits, false, true},
    {"Script", "Script", &Script_bits, true, false},
    {"Errors/Warnings", "Errors", nullptr, false, false},
    {"Command Output", "Commands", &Report_bits, true, true},
    {"Report Output", "Reports", &Report_bits, true, true},
};

// The shell's destroy callback: its node leaves the list.
void browse_shell_destroyed(Widget w, XtPointer, XtPointer)
{
  remove_from_browse_list(w);
}

Widget row_button(Widget row, const char *name, const char *label, XtCallbackProc cb, XtPointer data)
{
  // The button keeps its own copy of the label string, so this one can be freed as soon as the
  // widget exists.
  XmString s = XmStringCreateLocalized(name_of(label));
  Widget b = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, row, XmNlabelString, s, nullptr);
  XmStringFree(s);
  XtAddCallback(b, XmNactivateCallback, cb, data);
  return b;
}

// The save dialog's shell, destroyed once the disconnect's callback has
// returned.
void destroy_shell_later(XtPointer shell, XtIntervalId *)
{
  XtDestroyWidget(static_cast<Widget>(shell));
}

} // namespace

browse_w1_objects *browse_w1_objects_initialize(int type)
{
  if (type < 1 || type > 5) {
    eprintf("browse_w1_objects_initialize(): no browse window of type %d.\n", type);
    type = 1;
  }
  const browse_kind &kind = Kinds[type - 1];
  auto *b = static_cast<browse_w1_objects *>(calloc(1, sizeof(browse_w1_objects)));
  // The one failure a caller sees as NULL; a wrong type still yields a window, of kind 1.
  if (b == nullptr)
    return nullptr;
  const Pixmap icon = kind.icon != nullptr ? icon_pixmap(*kind.icon) : None;

  b->w1 = XtVaAppCreateShell(App_name != nullptr ? App_name : "browse", App_class != nullptr ? App_class : "Browse",
                             topLevelShellWidgetClass, display, XmNtitle, kind.title, XmNdeleteResponse,
                             XmDO_NOTHING, XmNiconic, False, nullptr);
  Atom delete_window = XmInternAtom(XtDisplay(b->w1), name_of("WM_DELETE_WINDOW"), False);
  // The window manager's close and the Cancel button share this callback, so both leave the record
  // in the same state. XmNdeleteResponse is XmDO_NOTHING because Motif would otherwise destroy the
  // shell by itself, without freeing the record or, for kind 3, keeping the window.
  XtCallbackProc close = type == 3 ? ErrorCancel : BrowseDestroy;
  XmAddWMProtocolCallback(b->w1, delete_window, close, b);
  // Covers a shell destroyed by another route than BrowseDestroy(), so that no dead widget stays
  // listed. After BrowseDestroy() it runs as well, finds no node and changes nothing. The node is
  // looked up by the shell, so no client data is needed.
  if (type != 3)
    XtAddCallback(b->w1, XmNdestroyCallback, browse_shell_destroyed, nullptr);
  if (icon != None)
    QnCreateIconWindow(b->w1, icon);

  Widget form = XtVaCreateManagedWidget(kind.form, xmFormWidgetClass, b->w1, XmNmarginWidth, 0, XmNmarginHeight,
                                        0, nullptr);
  Arg args[] = {
      {name_of(XmNeditMode), XmMULTI_LINE_EDIT},
      {name_of(XmNeditable), False},
      {name_of(XmNwordWrap), True},
  };
  b->tp_browse = XmCreateScrolledText(form, name_of("Text"), args, XtNumber(args));
  // The attachments belong on the scrolled window, the text's parent. The button row below takes
  // up 5 to 35 pixels from the bottom edge, and the offset of 45 leaves a gap of 10 above it.
  XtVaSetValues(XtParent(b->tp_browse), XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 45,
                nullptr);
  XtManageChild(b->tp_browse);

  Widget row = XmCreateEqualSpaceRow(form, name_of("EsRow"), nullptr, 0);
  XtVaSetValues(row, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 15, XmNrightAttachment, XmATTACH_FORM,
                XmNrightOffset, 15, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 5, XmNheight, 30, nullptr);
  // The buttons receive the text widget, not the record: BrowseSaveFile() and PrintBrowse() cast
  // their client data to Widget.
  if (kind.save)
    row_button(row, "SaveFile", "Save...", BrowseSaveFile, b->tp_browse);
  if (kind.print)
    row_button(row, "Print", "Print", PrintBrowse, b->tp_browse);
  b->b_cancel = row_button(row, "Cancel", "Cancel", close, b);
  row_button(row, "Help", "Help", ShowHelp,
             const_cast<char *>(type == 3 ? "Versions_errors.help" : "Versions_browse.help"));
  XtManageChild(row);
  // Makes Escape in the form act as a press of Cancel.
  XtVaSetValues(form, XmNcancelButton, b->b_cancel, nullptr);

  // Kind 3 outlives its closing and is left out, so destroy_browse_panels() does not touch it.
  if (type != 3)
    add_to_browse_list(b->w1, b);
  return b;
}

void ErrorCancel(Widget, XtPointer client_data, XtPointer)
{
  // The record is not freed here, so the caller's pointer stays good and the same window can be
  // shown again.
  auto *b = static_cast<browse_w1_objects *>(client_data);
  if (b != nullptr && b->w1 != nullptr)
    XtPopdown(b->w1);
}

void BrowseDestroy(Widget, XtPointer client_data, XtPointer)
{
  auto *b = static_cast<browse_w1_objects *>(client_data);
  if (b == nullptr)
    return;
  // Unlinked now: from inside a callback the shell is only destroyed once
  // the callback returns, and the list must not keep a freed record.
  remove_from_browse_list(b->w1);
  XtDestroyWidget(b->w1);
  free(b);
  // The dialog may be set to save the text just destroyed, so it is popped down whichever window
  // it was serving. Its text pointer is not cleared; BrowseSaveFile() sets it anew before the
  // dialog is shown again.
  if (File_save_p1 != nullptr)
    XtPopdown(File_save_p1->p1);
}

void BrowseSaveFile(Widget, XtPointer client_data, XtPointer)
{
  // The first call builds the dialog, later ones get the same one. Pressing "Save..." in a second
  // window while it is up therefore redirects it to that window's text.
  file_save_p1_objects *p = file_save_p1_objects_initialize();
  if (p == nullptr)
    return;
  p->text = static_cast<Widget>(client_data);
  QnShowItem(p->p1);
  QnSetFocus(p->t_file);
}

void PrintBrowse(Widget w, XtPointer client_data, XtPointer)
{
  auto text = static_cast<Widget>(client_data);
  if (text == nullptr)
    return;
  // XmTextGetString() returns a copy that the caller must release with XtFree().
  char *data = XmTextGetString(text);
  if (data == nullptr)
    return;
  print_text(w, data, strlen(data));
  XtFree(data);
}

void add_to_browse_list(Widget w, browse_w1_objects *ip)
{
  auto *node = static_cast<browse_list_t *>(calloc(1, sizeof(browse_list_t)));
  // Without memory for a node the window still works, but destroy_browse_panels() will not find
  // it.
  if (node == nullptr)
    return;
  node->w = w;
  node->ip = ip;
  node->next = Browse_list;
  Browse_list = node;
}

void remove_from_browse_list(Widget w)
{
  // Walks the links rather than the nodes, so that removing the first node updates Browse_list
  // itself with no special case. The link is moved past the node before the node is freed.
  for (browse_list_t **at = &Browse_list; *at != nullptr; at = &(*at)->next)
    if ((*at)->w == w) {
      browse_list_t *gone = *at;
      *at = gone->next;
      free(gone);
      return;
    }
}

void destroy_browse_panels()
{
  while (Browse_list != nullptr) {
    // Both are copied out first: when the destruction is carried out at once, the shell's destroy
    // callback frees this node before XtDestroyWidget() returns. The removal below then finds
    // nothing. In either case the head is gone after each pass, which is what ends the loop.
    Widget w = Browse_list->w;
    browse_w1_objects *ip = Browse_list->ip;
    XtDestroyWidget(w);
    // Called from a callback the destruction waits for its end, and with
    // it the destroy callback that unlinks the node: unlinked here then.
    remove_from_browse_list(w);
    free(ip);
  }
}

file_save_p1_objects *file_save_p1_objects_initialize()
{
  if (File_save_p1 != nullptr)
    return File_save_p1;
  Widget parent = QnMainWin();
  if (parent == nullptr)
    return nullptr;
  auto *p = static_cast<file_save_p1_objects *>(calloc(1, sizeof(file_save_p1_objects)));
  if (p == nullptr)
    return nullptr;
  // XmDO_NOTHING leaves the window manager's close to FileSaveCancel(), which pops the dialog down
  // and keeps it for the next use.
  p->p1 = XtVaCreatePopupShell(App_name != nullptr ? App_name : "save", transientShellWidgetClass, parent,
                               XmNtitle, "Save to a File", XmNmappedWhenManaged, False, XmNdeleteResponse,
                               XmDO_NOTHING, nullptr);
  Atom delete_window = XmInternAtom(XtDisplay(p->p1), name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(p->p1, delete_window, FileSaveCancel, p);

  p->c1 = XtVaCreateWidget("FileSaveForm", xmFormWidgetClass, p->p1, XmNautoUnmanage, False, XmNmarginWidth, 10,
                           XmNmarginHeight, 10, nullptr);
  XmString s = XmStringCreateLocalized(name_of("Directory:"));
  Widget l_dir = XtVaCreateManagedWidget("Directory:", xmLabelWidgetClass, p->c1, XmNlabelString, s,
                                         XmNalignment, XmALIGNMENT_END, XmNtopAttachment, XmATTACH_FORM,
                                         XmNtopOffset, 12, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10,
                                         nullptr);
  XmStringFree(s);
  // "$HOME" stays in the field as plain text; FileSaveOk() passes it through expand_path() when
  // the file is saved.
  p->t_dir = XtVaCreateManagedWidget("Directory", xmTextFieldWidgetClass, p->c1, XmNvalue, "$HOME", XmNcolumns, 40,
                                     XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 10, XmNleftAttachment,
                                     XmATTACH_WIDGET, XmNleftWidget, l_dir, XmNleftOffset, 2, XmNrightAttachment,
                                     XmATTACH_FORM, XmNrightOffset, 15, nullptr);
  s = XmStringCreateLocalized(name_of("Filename:"));
  Widget l_file = XtVaCreateManagedWidget("Filename:", xmLabelWidgetClass, p->c1, XmNlabelString, s,
                                          XmNalignment, XmALIGNMENT_END, XmNtopAttachment, XmATTACH_WIDGET,
                                          XmNtopWidget, p->t_dir, XmNtopOffset, 12, XmNrightAttachment,
                                          XmATTACH_OPPOSITE_WIDGET, XmNrightWidget, l_dir, nullptr);
  XmStringFree(s);
  p->t_file = XtVaCreateManagedWidget("Filename", xmTextFieldWidgetClass, p->c1, XmNvalue, "", XmNcolumns, 40,
                                      XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, p->t_dir, XmNtopOffset, 10,
                                      XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, l_file, XmNleftOffset, 2,
                                      XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 15, nullptr);
  Widget row = XmCreateEqualSpaceRow(p->c1, name_of("EsRow"), nullptr, 0);
  XtVaSetValues(row, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10, XmNrightAttachment, XmATTACH_FORM,
                XmNrightOffset, 10, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 10, XmNheight, 30,
                nullptr);
  p->b_ok = row_button(row, "Ok", "Ok", FileSaveOk, p);
  p->b_cancel = row_button(row, "Cancel", "Cancel", FileSaveCancel, p);
  row_button(row, "Help", "Help", ShowHelp, const_cast<char *>("Quarn_file_save.help"));
  XtManageChild(row);
  XtVaSetValues(p->c1, XmNcancelButton, p->b_cancel, nullptr);
  XtManageChild(p->c1);
  // Published once the dialog is complete, so the early returns above leave the pointer NULL and
  // the next "Save..." tries again.
  File_save_p1 = p;
  return p;
}

void FileSaveOk(Widget, XtPointer client_data, XtPointer)
{
  auto *p = static_cast<file_save_p1_objects *>(client_data);
  if (p == nullptr)
    return;
  char *dir = XmTextFieldGetString(p->t_dir);
  char *file = XmTextFieldGetString(p->t_file);
  // Copied into strings so that the toolkit's buffers can be released before the early returns
  // below.
  const std::string d = dir != nullptr ? dir : "";
  const std::string f = file != nullptr ? file : "";
  XtFree(dir);
  XtFree(file);
  if (d.empty()) {
    notice_continue(p->p1, "Please enter a directory.");
    return;
  }
  if (f.empty()) {
    notice_continue(p->p1, "Please enter a filename.");
    return;
  }
  // A slash is added where the directory lacks one: "/tmp" and "/tmp/" with "a.txt" both give
  // "/tmp/a.txt".
  std::string joined = d.back() == '/' ? d + f : d + "/" + f;
  if (joined.size() >= QN_EXPAND_BUF_SIZE)
    joined.resize(QN_EXPAND_BUF_SIZE - 1);
  char in[QN_EXPAND_BUF_SIZE];
  char path[QN_EXPAND_BUF_SIZE] = "";
  snprintf(in, sizeof in, "%s", joined.c_str());
  expand_path(in, path, QN_MODE_LOCAL);

  // Mode "w" empties an existing file at once, before the text is fetched, and no question is
  // asked first.
  FILE *fp = qn_fopen(path, "w", QN_MODE_LOCAL);
  if (fp == nullptr) {
    char message[QN_EXPAND_BUF_SIZE + 32];
    snprintf(message, sizeof message, "Unable to open\n\t%s.", path);
    notice_continue(p->p1, message);
    return;
  }
  char *text = p->text != nullptr ? XmTextGetString(p->text) : nullptr;
  const size_t len = text != nullptr ? strlen(text) : 0;
  // An empty text skips the write and counts as 0 of 0 bytes, so saving it makes an empty file and
  // succeeds.
  const size_t wrote = len > 0 ? qn_fwrite(text, 1, len, fp, QN_MODE_LOCAL) : 0;
  XtFree(text);
  // The close comes first in the condition so that it runs even after a short write. Its result
  // matters because buffered data may reach the disk only then. On failure the dialog stays up,
  // and the user can try another place.
  if (qn_fclose(fp, QN_MODE_LOCAL) != 0 || wrote != len) {
    // A full disk must not pass for a saved file.
    char message[QN_EXPAND_BUF_SIZE + 32];
    snprintf(message, sizeof message, "Unable to write\n\t%s.", path);
    notice_continue(p->p1, message);
    return;
  }
  XtPopdown(p->p1);
}

void FileSaveCancel(Widget, XtPointer client_data, XtPointer)
{
  auto *p = static_cast<file_save_p1_objects *>(client_data);
  if (p != nullptr)
    XtPopdown(p->p1);
}

void destroy_file_save_panel()
{
  if (File_save_p1 == nullptr)
    return;
  XtPopdown(File_save_p1->p1);
  // The timer is given the shell widget itself, because the record is freed on the next line, long
  // before the event loop runs the timer. With the pointer cleared, a "Save..." in between builds
  // a new dialog.
  XtAppAddTimeOut(XtWidgetToApplicationContext(File_save_p1->p1), 0, destroy_shell_later, File_save_p1->p1);
  free(File_save_p1);
  File_save_p1 = nullptr;
}
