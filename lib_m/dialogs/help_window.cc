// The help windows and the list of those open.
#include "help_window.h"

#include <X11/Shell.h>
#include <Xm/Form.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_globals.h"
#include "equal_space_row.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "win_toolbox.h"

// Each help request builds a fresh top-level window, links it into a global list, shows it and
// then fills its text from a file or with a message saying why there is none. Closing happens in
// two steps: the window is popped down at once, and a zero-delay timer destroys it after the
// callback that asked has returned. The shell's destroy callback takes the entry off the list, so
// the list is also how the timer tells whether a window still exists. The icon and the help
// directory are worked out once and shared by all later windows.
help_list_t *Help_list = nullptr;

namespace {

constexpr const char *Help_about_help = "Help.help";
constexpr const char *Version_help = "VERSION.help";

// The help directory once a request found one; kept for the process.
std::string Help_dir;
// Set only on success, so a request that found no directory does not stop a later one from looking
// at the environment again.
bool Help_dir_known = false;
Pixmap Help_icon = None;

// The 64 x 64 icon: a page with a folded corner and lines of text.
constexpr int Icon_size = 64;
constexpr int Icon_row = Icon_size / 8;

// The corner is cut along a diagonal starting at x = 41: at x = 50 the page begins at y = 4 + 9 =
// 13, so (50, 10) is blank and (50, 13) is on the fold's edge. The text lines are two rows thick
// and start every six rows from 22, the one at 52 being cut to a single row by the lower limit.
constexpr bool icon_ink(int x, int y)
{
  const int left = 10, right = 53, top = 4, bottom = 59, fold = 12;
  const bool inside = x >= left && x <= right && y >= top && y <= bottom &&
                      !(x > right - fold && y < top + (x - (right - fold)));
  if (!inside)
    return false;
  // The outline, the fold's edge, and text lines.
  if (x <= left + 1 || x >= right - 1 || y <= top + 1 || y >= bottom - 1)
    return true;
  if (x - (right - fold) == y - top || (x == right - fold && y <= top + fold) || (y == top + fold && x >= right - fold))
    return true;
  return y >= 22 && y <= 52 && (y - 22) % 6 < 2 && x >= left + 6 && x <= right - 6;
}

// Uses the X bitmap layout, where the lowest bit of a byte is its leftmost pixel. Pixel (10, 4)
// lands in byte 4 * 8 + 1 = 33 as bit 2.
constexpr std::array<unsigned char, Icon_row * Icon_size> icon_bits()
{
  std::array<unsigned char, Icon_row * Icon_size> bits{};
  for (int y = 0; y < Icon_size; y++)
    for (int x = 0; x < Icon_size; x++)
      if (icon_ink(x, y))
        bits[static_cast<size_t>(y * Icon_row + x / 8)] |= static_cast<unsigned char>(1 << (x % 8));
  return bits;
}

constexpr std::array<unsigned char, Icon_row * Icon_size> Icon_bits = icon_bits();

char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

// QUARN_HELP_DIR when set and not empty, else QUARN_HOME; without its
// trailing "/". False while neither gives one.
bool help_dir_known()
{
  if (Help_dir_known)
    return true;
  const char *dir = getenv("QUARN_HELP_DIR");
  if (dir == nullptr || *dir == '\0')
    dir = getenv("QUARN_HOME");
  if (dir == nullptr || *dir == '\0')
    return false;
  Help_dir = dir;
  // "/opt/q//" becomes "/opt/q", while a lone "/" is kept so that the directory never becomes
  // empty.
  while (Help_dir.size() > 1 && Help_dir.back() == '/')
    Help_dir.pop_back();
  Help_dir_known = true;
  return true;
}

// A shell scheduled for destruction from its own callback, if it is still
// an open help window by then.
void destroy_later(XtPointer shell, XtIntervalId *)
{
  // The shell may have been destroyed between the timer's start and now, so the pointer is only
  // compared with the list's entries and is used once one matches.
  for (help_list_t *h = Help_list; h != nullptr; h = h->next)
    if (h->w == static_cast<Widget>(shell)) {
      XtDestroyWidget(h->w);
      return;
    }
}

// The file's bytes into the text, as the help window shows them.
void load_help(Widget text, const char *path)
{
  // The same mode goes to open, stat, read and close, so that all four treat the file alike.
  const int mode = get_client_mode();
  FILE *fp = qn_fopen(path, "r", mode);
  if (fp == nullptr) {
    XmTextSetString(text, name_of("No Help - Help file not found."));
    return;
  }
  struct qn_stat st {};
  const size_t size = qn_stat(path, &st, mode) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  char *buffer = static_cast<char *>(malloc(size + 1));
  if (buffer == nullptr) {
    qn_fclose(fp, mode);
    XmTextSetString(text, name_of("No Help - Low on memory."));
    return;
  }
  // One byte more than the size is requested, and the terminator never falls outside the buffer.
  // With a size of 100, reading 80 bytes ends the text at index 80, and reading 101 gives up the
  // last byte and ends it at 100.
  const size_t got = qn_fread(buffer, 1, size + 1, fp, mode);
  if (got == 0) {
    fputs("Error reading help file.\n", stderr);
  } else {
    // The file may have grown since its size was taken: what was read is
    // shown, up to the room the buffer has for its end.
    buffer[got < size + 1 ? got : size] = '\0';
    XmTextSetString(text, buffer);
  }
  free(buffer);
  qn_fclose(fp, mode);
}

} // namespace

void add_to_help_list(Widget shell)
{
  auto *entry = static_cast<help_list_t *>(calloc(1, sizeof(help_list_t)));
  entry->w = shell;
  entry->next = Help_list;
  Help_list = entry;
}

void remove_from_help_list(Widget shell, XtPointer, XtPointer)
{
  // Walking the links rather than the entries lets the head be unlinked like any other. A shell
  // that is not on the list changes nothing, which destroy_help_panels relies on.
  for (help_list_t **at = &Help_list; *at != nullptr; at = &(*at)->next)
    if ((*at)->w == shell) {
      help_list_t *gone = *at;
      *at = gone->next;
      free(gone);
      return;
    }
}

void UnmanageHelpDialog(Widget, XtPointer shell, XtPointer)
{
  auto w = static_cast<Widget>(shell);
  if (w == nullptr)
    return;
  // Closed from inside its own callback: down at once, destroyed once the
  // callback has returned.
  XtPopdown(w);
  XtAppAddTimeOut(XtWidgetToApplicationContext(w), 0, destroy_later, w);
}

void destroy_help_panels()
{
  // Each destroy callback unlinks its own entry.
  while (Help_list != nullptr) {
    Widget w = Help_list->w;
    XtDestroyWidget(w);
    // Inside event dispatch Xt puts off the destruction, so the callback has not run and the entry
    // is still at the head. Removing it here lets the loop end; the late callback then finds no
    // entry.
    if (Help_list != nullptr && Help_list->w == w)
      remove_from_help_list(w, nullptr, nullptr);
  }
}

Widget create_help(int help_enabled)
{
  Display *d = display;
  if (Help_icon == None) {
    const int scr = DefaultScreen(d);
    Help_icon = XCreatePixmapFromBitmapData(d, RootWindow(d, scr),
                                            reinterpret_cast<char *>(const_cast<unsigned char *>(Icon_bits.data())),
                                            Icon_size, Icon_size, BlackPixel(d, scr), WhitePixel(d, scr),
                                            static_cast<unsigned>(DefaultDepth(d, scr)));
  }
  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNgeometry, "500x500+0+0"), n++;
  // Motif leaves the shell alone on a close request, and the protocol callback below closes it the
  // same way as the Cancel button.
  XtSetArg(args[n], XmNdeleteResponse, XmDO_NOTHING), n++;
  Widget shell = XtAppCreateShell(App_name, App_class, applicationShellWidgetClass, d, args, n);
  Atom delete_window = XmInternAtom(d, name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(shell, delete_window, UnmanageHelpDialog, shell);
  XtAddCallback(shell, XtNdestroyCallback, remove_from_help_list, nullptr);
  QnCreateIconWindow(shell, Help_icon);

  Widget form = XtVaCreateWidget("HelpForm", xmFormWidgetClass, shell, nullptr);
  n = 0;
  Arg targs[8];
  XtSetArg(targs[n], XmNeditMode, XmMULTI_LINE_EDIT), n++;
  XtSetArg(targs[n], XmNeditable, False), n++;
  XtSetArg(targs[n], XmNcursorPositionVisible, False), n++;
  XtSetArg(targs[n], XmNheight, 460), n++;
  Widget text = XmCreateScrolledText(form, name_of("text"), targs, n);
  // The form's child is the scrolled window around the text, so the attachments go on the parent.
  // The 60 at the bottom keeps clear of the button row, which takes up 40.
  XtVaSetValues(XtParent(text), XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 10, XmNleftAttachment,
                XmATTACH_FORM, XmNleftOffset, 10, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 10,
                XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 60, nullptr);
  XtManageChild(text);

  n = 0;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 10), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightOffset, 10), n++;
  Widget row = XmCreateEqualSpaceRow(form, name_of("EsRow"), args, n);
  XtVaSetValues(row, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 10, XmNheight, 30, nullptr);
  Widget cancel = XtVaCreateManagedWidget("Cancel", xmPushButtonWidgetClass, row, nullptr);
  XtAddCallback(cancel, XmNactivateCallback, UnmanageHelpDialog, shell);
  Widget help = XtVaCreateManagedWidget("Help", xmPushButtonWidgetClass, row, nullptr);
  XtAddCallback(help, XmNactivateCallback, ShowHelp, name_of(Help_about_help));
  // ShowHelp passes 0 for the help about help, whose own Help button would only open the same page
  // again.
  XtSetSensitive(help, help_enabled != 0 ? True : False);
  XtManageChild(row);
  XtVaSetValues(form, XmNcancelButton, cancel, nullptr);
  XtManageChild(form);

  add_to_help_list(shell);
  QnShowItem(shell);
  return text;
}

void ShowHelp(Widget, XtPointer client_data, XtPointer)
{
  const char *file = static_cast<const char *>(client_data);
  if (file == nullptr)
    file = "";
  // The window is built before the directory is looked up, because the message about a missing
  // setting is shown in it.
  Widget text = create_help(strcmp(file, Help_about_help) != 0);
  if (!help_dir_known()) {
    XmTextSetString(text, name_of("The environment paramter QUARN_HOME must be set to display Help."));
    return;
  }
  // With the directory "/opt/q", "Find.help" is read from "/opt/q/help/Find.help", but
  // "VERSION.help" from "/opt/q/VERSION".
  const std::string path =
      strcmp(file, Version_help) == 0 ? Help_dir + "/VERSION" : Help_dir + "/help/" + file;
  load_help(text, path.c_str());
}
