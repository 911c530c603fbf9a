// The file and directory chooser window.
#include "chooser.h"

// The one-at-a-time interface of the C library's regex: one compiled
// expression for the process.
#define _REGEX_RE_COMP
#include <regex.h>

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <X11/Shell.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "busy_cursor.h"
#include "equal_space_row.h"
#include "form_builder.h"
#include "gui_client.h"
#include "lists_and_choices.h"
#include "notices.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_path_expand.h"
#include "toolbox_strings.h"
#include "toolkit_later.h"
#include "win_toolbox.h"

// Keeps one chooser window for the process, made once by init_chooser() and then popped up and
// down. Current_dir is the directory shown; text in the directory field is a step from there,
// which display_avail() applies before it reads the directory and fills both lists through their
// patterns. Typing Return, toggling hidden files and double-clicking a directory all lead to
// display_avail(). Ok and Apply hand Current_dir and a file name to the installed callback.
// Browsing moves only Current_dir; the program's base directory changes in change_dir() alone.
chooser_p1_objects *Chooser_p1 = nullptr;
// Starts as a copy of base_dir() and drifts from it while the user browses; sync_chooser_dir()
// brings it back.
char Current_dir[QN_PATH_BUF_SIZE];

namespace {

// Both callbacks belong to the process, not to an opening of the window, so one set by an earlier
// user stays in force until it is replaced. Either may be NULL, and then nothing is called.
chooser_cb_t Callback_func = nullptr;
chooser_cancel_cb_t spCancelBtnCallbackFunc = nullptr;

// Read by the entry selection during a scan.
bool Show_dots = false;

constexpr int Dir_field_max = 1024;
constexpr int Pattern_max = 80;
constexpr int Icon_size = 64;

char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

// A NULL directory becomes "", and one too long for the buffer is cut. Do not pass Current_dir
// itself: snprintf() must not read from the buffer it writes.
void set_current_dir(const char *dir)
{
  snprintf(Current_dir, sizeof Current_dir, "%s", dir != nullptr ? dir : "");
}

// The 64 x 64 icon: a folder with a sheet sticking out of it.
bool icon_ink(int x, int y)
{
  // The tab on the folder's back.
  if (y >= 12 && y <= 18 && x >= 6 && x <= 26 && (y == 12 || x == 6 || x == 26))
    return true;
  // The sheet, with three lines of writing.
  if (x >= 16 && x <= 50 && y >= 8 && y <= 30) {
    // Blank parts of the sheet fall through to the folder test below. At (30, 18) the folder's top
    // edge is therefore drawn across the sheet, while (30, 16) lies above the folder and stays
    // blank.
    if (y == 8 || x == 16 || x == 50)
      return true;
    if ((y == 14 || y == 19 || y == 24) && x >= 21 && x <= 45)
      return true;
  }
  // The folder's body.
  if (x >= 6 && x <= 58 && y >= 18 && y <= 54)
    return y == 18 || y == 54 || x == 6 || x == 58 || y == 19 || y == 53;
  return false;
}

Pixmap make_icon(Widget w)
{
  constexpr int Row = Icon_size / 8;
  // Eight bytes a row, 512 in all, starting blank. The leftmost pixel of a byte is its lowest bit,
  // as X bitmap data wants: x = 10 in row 2 sets bit 2 of byte 17.
  std::string bits(static_cast<size_t>(Row * Icon_size), '\0');
  for (int y = 0; y < Icon_size; y++)
    for (int x = 0; x < Icon_size; x++)
      if (icon_ink(x, y))
        bits[static_cast<size_t>(y * Row + x / 8)] |= static_cast<char>(1 << (x % 8));
  // The colours come from the widget passed in, so the icon follows the form's resources rather
  // than plain black and white.
  Pixel fg = 0, bg = 0;
  XtVaGetValues(w, XmNforeground, &fg, XmNbackground, &bg, nullptr);
  return XCreatePixmapFromBitmapData(XtDisplay(w), RootWindowOfScreen(XtScreen(w)), bits.data(), Icon_size,
                                     Icon_size, fg, bg, DefaultDepthOfScreen(XtScreen(w)));
}

Pixmap Icon = None;

std::string field_text(Widget w)
{
  // The toolkit's copy is released here, so callers have no buffer to free. A NULL result reads as
  // an empty field.
  char *s = XmTextFieldGetString(w);
  std::string out = s != nullptr ? s : "";
  XtFree(s);
  return out;
}

void set_field(Widget w, const char *text)
{
  XmTextFieldSetString(w, name_of(text != nullptr ? text : ""));
}

// The field's text expanded on this host, also in remote mode.
std::string expanded_field(Widget t_dir)
{
  std::string text = field_text(t_dir);
  // expand_path() takes its input as a writable char pointer, so it gets a private, NUL-terminated
  // copy of the field.
  std::vector<char> in(text.begin(), text.end());
  in.push_back('\0');
  char out[QN_EXPAND_BUF_SIZE];
  expand_path(in.data(), out, QN_MODE_LOCAL);
  return out;
}

Widget shell_of(Widget w)
{
  // A widget that is itself a shell is returned as it is; NULL comes back when the chain of
  // parents holds no shell.
  while (w != nullptr && !XtIsShell(w))
    w = XtParent(w);
  return w;
}

// Entry selection of the scan: never ".", dot files only when asked
// ("..": always), never names beginning with "...".
int select_entry(const struct qn_direct *entry)
{
  // The scan's selection function receives nothing but the entry, which is why the toggle's state
  // travels in Show_dots. With it off, ".profile" is dropped and ".." kept; "...x" is dropped in
  // both settings.
  const char *name = entry->d_name;
  if (strcmp(name, ".") == 0)
    return 0;
  if (!Show_dots && name[0] == '.' && strcmp(name, "..") != 0)
    return 0;
  return strncmp(name, "...", 3) != 0 ? 1 : 0;
}

// Compiles the expression of a list's pattern: ".*" for an empty one, a
// regular expression as typed, a wildcard pattern anchored; a bad one is
// reported and everything is listed.
void compile_pattern(Widget radio, Widget pattern_field)
{
  // Relies on the order in which dir_pattern_radio() makes the toggles: 0 is "Pattern", 1 is
  // "Regex".
  const bool regex = QnGetOneOfMany(radio) == 1;
  const std::string pattern = field_text(pattern_field);
  std::string expression;
  if (pattern.empty()) {
    expression = ".*";
  } else if (regex) {
    expression = pattern;
  } else {
    // Gives convert_to_expr() two bytes for each pattern character and four more: "*.c" gets a
    // buffer of 10.
    std::vector<char> out(2 * pattern.size() + 4);
    convert_to_expr(pattern.c_str(), out.data());
    expression = out.data();
  }
  // re_comp() returns NULL on success and a message otherwise. It replaces the one expression of
  // the process, so code between this call and the last re_exec() of a list must not compile
  // another.
  if (const char *error = re_comp(expression.c_str())) {
    eprintf("Error in expression.\n%s\n", error);
    re_comp(".*");
  }
}

// One entry of the shown directory.
struct entry_t {
  std::string name;
  bool is_dir;
};

// The entries of dir that the selection passes, in byte order of their
// names, each with whether it is a directory. The directory is read and
// each status taken once for both lists; a directory that cannot be read
// gives none, an entry whose status cannot be read is left out (the
// system's reason while debugging).
std::vector<entry_t> read_entries(const char *dir)
{
  std::vector<entry_t> out;
  struct qn_direct **names = nullptr;
  const int count = qn_scandir(dir, &names, select_entry, qn_alphasort, QN_MODE_LOCAL);
  if (count < 0) {
    if (debug())
      perror(dir);
    return out;
  }
  out.reserve(static_cast<size_t>(count));
  const size_t dir_len = strlen(dir);
  // One string is reused for the paths: it is cut back to the directory part and the next name is
  // added. For "/usr" that part is "/usr/", 5 characters; "/" already ends in a slash and stays 1
  // long.
  std::string path = dir;
  if (dir_len == 0 || dir[dir_len - 1] != '/')
    path += '/';
  const size_t base = path.size();
  for (int i = 0; i < count; i++) {
    const char *name = names[i]->d_name;
    path.resize(base);
    path += name;
    struct qn_stat st;
    if (qn_stat(path.c_str(), &st, QN_MODE_LOCAL) != 0) {
      if (debug())
        perror(path.c_str());
      // Happens, for example, when a file is removed between the scan and this call.
      continue;
    }
    out.push_back({name, qn_S_ISDIR(st.st_mode, QN_MODE_LOCAL) != 0});
  }
  // The names were copied into the entries, so the scan's own array can go.
  free_qn_scandir(count, names);
  return out;
}

enum { DIRECTORY_LIST = 0, FILE_LIST = 1 };

// Fills one list with the entries its pattern matches: directories
// ("name/", row data 1) or the others (row data 0). The list's expression
// is compiled and used up before the next list compiles its own.
void list_entries(Widget list, Widget radio, Widget pattern_field, const std::vector<entry_t> &entries, int which)
{
  compile_pattern(radio, pattern_field);
  QnClearList(list);
  // Kept unmanaged while the rows go in, so that the form need not lay itself out again for one
  // row after another.
  XtUnmanageChild(list);
  const bool dirs = which == DIRECTORY_LIST;
  std::string row;
  for (const entry_t &e : entries) {
    // The name is matched before its slash is added, so a pattern for directories is written
    // without one. re_exec() finds a match anywhere in the name: the regular expression "ab" also
    // lists "cabin" unless the user anchors it.
    if (e.is_dir != dirs || re_exec(e.name.c_str()) != 1)
      continue;
    if (dirs) {
      row.assign(e.name);
      row += '/';
      // The 1 stored with the row is what ChooserTraverse() later reads to tell a directory from a
      // file.
      QnListInsert(list, 0, row.c_str(), 1);
    } else {
      QnListInsert(list, 0, e.name.c_str(), 0);
    }
  }
  XtManageChild(list);
}

void dir_pattern_radio(Widget radio, const char *pattern_name, const char *regex_name)
{
  struct {
    const char *name, *label;
  } choices[] = {{pattern_name, "Pattern"}, {regex_name, "Regex"}};
  // "Pattern" is made first and set, so wildcards are the starting mode of both lists.
  for (int i = 0; i < 2; i++) {
    XmString s = qn_xmstring(choices[i].label);
    XtVaCreateManagedWidget(choices[i].name, xmToggleButtonWidgetClass, radio, XmNlabelString, s, XmNset,
                            i == 0 ? True : False, nullptr);
    XmStringFree(s);
  }
  XtManageChild(radio);
}

void wm_close(Widget, XtPointer, XtPointer)
{
  // Takes the same path as the Cancel button, so the installed cancel callback also runs when the
  // window manager closes the window.
  ChooserCancel(nullptr, Chooser_p1, nullptr);
}

} // namespace

// ---- installing and opening

void init_chooser(Widget owner, const char *app_name, const char *app_class, chooser_cb_t func)
{
  // A second call changes nothing, not even the callback; a later user installs its own with
  // set_chooser_cb().
  if (Chooser_p1 != nullptr)
    return;
  Callback_func = func;
  spCancelBtnCallbackFunc = nullptr;
  set_current_dir(base_dir());
  Chooser_p1 = chooser_p1_objects_initialize(owner, app_name, app_class);
}

void set_chooser_cb(chooser_cb_t func)
{
  Callback_func = func;
}

void set_chooser_cancel_cb(chooser_cancel_cb_t func)
{
  spCancelBtnCallbackFunc = func;
}

void chooser(Widget parent, int)
{
  chooser_p1_objects *ip = Chooser_p1;
  if (ip == nullptr) {
    eprintf("chooser() - the chooser was never made.\n");
    return;
  }
  // Owned by the window it serves: owned by another, raising it would raise
  // that one over the window in use.
  QnSetOwner(ip->p1, parent);
  // Emptied before display_avail() runs, so that leftover text does not move the chooser: it opens
  // on Current_dir as it stands.
  set_field(ip->t_dir, "");
  if (!XtIsManaged(ip->c1))
    XtManageChild(ip->c1);
  // XtPopup() realizes the shell, and XtWindow() below has no window to give before that.
  XtPopup(ip->p1, XtGrabNone);
  XtMapWidget(ip->p1);
  XRaiseWindow(XtDisplay(ip->p1), XtWindow(ip->p1));
  display_avail(ip);
  QnSetFocus(ip->t_dir);
}

void chooser_complete()
{
  if (Chooser_p1 != nullptr)
    XtPopdown(Chooser_p1->p1);
}

void chooser_setfilepattern(const char *filename)
{
  // Changes the field alone. The file list follows at the next display_avail(), so a pattern set
  // before chooser() is in effect when the window opens.
  if (Chooser_p1 != nullptr)
    set_field(Chooser_p1->t_file_pattern, filename);
}

void chooser_setdir(const char *dir)
{
  // chooser() empties this field, so a directory set before opening is lost. Set while the window
  // is up, it waits there until display_avail() takes it as a step from Current_dir.
  if (Chooser_p1 != nullptr)
    set_field(Chooser_p1->t_dir, dir);
}

char *chooser_getdir()
{
  // The caller gets a copy of its own, of "" when there is no chooser. This is the text in the
  // field, not the directory shown, which chooser_dir() gives.
  return qn_strdup(Chooser_p1 != nullptr ? field_text(Chooser_p1->t_dir).c_str() : "");
}

char *chooser_getfilename(chooser_p1_objects *ip)
{
  if (ip == nullptr || QnSizeOfList(ip->l_files) == 0)
    return nullptr;
  // With nothing selected the first row stands in, so NULL means that the list is empty or that
  // there is no chooser. do_cd() releases the returned string with free().
  int row = QnListFirstSelected(ip->l_files);
  return QnGetPanelListStr(ip->l_files, row > 0 ? row : 1);
}

void chooser_showdots(Boolean showdots)
{
  // The False keeps the toggle from calling its callback, so the lists stay as they are until the
  // next display_avail().
  if (Chooser_p1 != nullptr)
    XmToggleButtonSetState(Chooser_p1->b_show_dots, showdots, False);
}

char *chooser_dir()
{
  // This is the live buffer, not a copy: its text changes when the user moves on.
  return Current_dir;
}

int sync_chooser_dir()
{
  set_current_dir(base_dir());
  return 0;
}

// ---- moving

int validate_dir(Widget t_dir)
{
  const std::string dir = expanded_field(t_dir);
  if (!qn_dir_exists(dir.c_str(), QN_MODE_LOCAL))
    return 0;
  // The expanded path replaces what was typed, but neither Current_dir nor the lists change. A
  // failed check leaves the field untouched.
  set_field(t_dir, dir.c_str());
  return 1;
}

int change_dir(Widget t_dir)
{
  const std::string tail = expanded_field(t_dir);
  char joined[QN_PATH_BUF_SIZE];
  append_dir(Current_dir, tail.c_str(), joined);
  // set_base_dir() is tried only once the directory has been found. If either step fails, the user
  // is told, the field goes back to the directory shown and -1 is returned, with Current_dir
  // unchanged.
  if (!file_exists(joined, ".", 0, nullptr, QN_MODE_LOCAL) || set_base_dir(joined) != 0) {
    const std::string text = std::string("Directory ") + joined + " not found.";
    notice_continue(shell_of(t_dir), text.c_str());
    set_field(t_dir, Current_dir);
    return -1;
  }
  // Read back from base_dir() rather than taken from joined, so that the chooser and the program
  // agree on the same spelling of the path.
  set_current_dir(base_dir());
  set_field(t_dir, Current_dir);
  return 0;
}

void display_avail(chooser_p1_objects *ip)
{
  if (ip == nullptr)
    return;
  QN_CURSOR_BUSY(ip->p1, 1);
  const std::string tail = expanded_field(ip->t_dir);
  char joined[QN_PATH_BUF_SIZE];
  append_dir(Current_dir, tail.c_str(), joined);
  // A step that leads nowhere leaves Current_dir alone, and the lists are read again for the old
  // directory. Unlike change_dir(), this does not move the base directory.
  if (file_exists(joined, ".", 1, ip->p1, QN_MODE_LOCAL))
    set_current_dir(joined);
  // The step is now part of Current_dir. Left in the field, it would be applied a second time by
  // the next refresh, for instance when the user only toggles hidden files.
  set_field(ip->t_dir, "");
  // Must come before read_entries(), whose selection function reads this flag.
  Show_dots = XmToggleButtonGetState(ip->b_show_dots) != False;
  const std::vector<entry_t> entries = read_entries(Current_dir);
  list_entries(ip->l_dir, ip->s_dir_regex, ip->t_dir_pattern, entries, DIRECTORY_LIST);
  list_entries(ip->l_files, ip->s_file_regex, ip->t_file_pattern, entries, FILE_LIST);
  // Selects the first file, so that a plain Ok has a visible choice that matches the fallback in
  // chooser_getfilename().
  QnSelect(ip->l_files, 1);
  QnSetLeftFooter(ip->c1, abbrev_cwd("Directory shown:", Current_dir));
  QN_CURSOR_BUSY(ip->p1, 0);
}

void traverse(chooser_p1_objects *ip, int is_dir, int, const char *str, int double_click)
{
  if (ip == nullptr || !is_dir)
    return;
  // A single click stops here: the name waits in the field and the lists stay. A double click goes
  // on to enter the directory, which empties the field again.
  set_field(ip->t_dir, str);
  if (double_click)
    display_avail(ip);
}

void do_cd()
{
  // The file is NULL when the file list is empty, so the callback must allow for that. It must
  // also copy what it keeps: the name is freed on return, and Current_dir changes with the next
  // move. Text still waiting in the directory field is not passed on.
  char *file = chooser_getfilename(Chooser_p1);
  if (Callback_func != nullptr)
    Callback_func(Current_dir, file);
  free(file);
}

void do_cancel()
{
  if (spCancelBtnCallbackFunc != nullptr)
    spCancelBtnCallbackFunc();
}

void init_chooser_glyphs(Display *, Widget) {}

// ---- callbacks

void ChooserTraverse(Widget, chooser_p1_objects *ip, XtPointer call_data, int double_click)
{
  auto *cbs = static_cast<XmListCallbackStruct *>(call_data);
  if (ip == nullptr || cbs == nullptr)
    return;
  char *text = cbs->item != nullptr ? qn_xmstring_text(cbs->item, XmFONTLIST_DEFAULT_TAG) : nullptr;
  if (text == nullptr) {
    dprintf("ChooserTraverse() - Unable to convert entry to string.\n");
    return;
  }
  // Read from l_dir whichever widget called, so this handler suits the directory list only.
  const int is_dir = QnGetListData(ip->l_dir, cbs->item_position);
  traverse(ip, is_dir, cbs->item_position, text, double_click);
  // The string is the toolkit's and can go now, since traverse() has used it to set the field.
  XtFree(text);
}

void ChooserSingleClick(Widget w, XtPointer client_data, XtPointer call_data)
{
  ChooserTraverse(w, static_cast<chooser_p1_objects *>(client_data), call_data, 0);
}

void ChooserDoubleClick(Widget w, XtPointer client_data, XtPointer call_data)
{
  ChooserTraverse(w, static_cast<chooser_p1_objects *>(client_data), call_data, 1);
}

void ChooserPattern(Widget, XtPointer client_data, XtPointer)
{
  // Shared by Return in the three text fields and by the hidden files toggle. display_avail()
  // reads those inputs afresh, so it need not know which of them changed.
  display_avail(static_cast<chooser_p1_objects *>(client_data));
}

void ChooserOk(Widget, XtPointer, XtPointer)
{
  // The callback runs while the window is still up. ChooserApply() makes the same call and leaves
  // the window open for another choice.
  do_cd();
  chooser_complete();
}

void ChooserApply(Widget, XtPointer, XtPointer)
{
  do_cd();
}

void ChooserCancel(Widget, XtPointer, XtPointer)
{
  // The cancel callback runs first, with the chooser still on the screen.
  do_cancel();
  chooser_complete();
}

// ---- the window

chooser_p1_objects *chooser_p1_objects_initialize(Widget parent, const char *app_name, const char *app_class)
{
  auto *ip = static_cast<chooser_p1_objects *>(qn_calloc(1, static_cast<int>(sizeof(chooser_p1_objects))));
  // The parent lends its display and the window the chooser stays above.
  if (parent == nullptr)
    parent = QnMainWin();
  Widget owner = shell_of(parent);
  // The shell starts unmapped, so managing the form at the end does not show it; chooser() does
  // that. XmDO_NOTHING stops Motif from destroying the shell on a window manager's close, which
  // would leave Chooser_p1 pointing at dead widgets.
  ip->p1 = XtVaAppCreateShell(app_name, app_class, transientShellWidgetClass, XtDisplay(parent), XmNtitle,
                              "Chooser", XmNiconName, "Chooser", XmNtransientFor, owner, XmNmappedWhenManaged,
                              False, XmNdeleteResponse, XmDO_NOTHING, nullptr);
  Atom wm_delete = XmInternAtom(XtDisplay(ip->p1), name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(ip->p1, wm_delete, wm_close, nullptr);

  ip->c1 = XtVaCreateWidget("ChooserMainForm", xmFormWidgetClass, ip->p1, XmNautoUnmanage, False, XmNmarginWidth,
                            0, XmNmarginHeight, 0, nullptr);
  // Made from the form, whose colours it takes, and kept for the life of the process.
  if (Icon == None)
    Icon = make_icon(ip->c1);
  QnCreateIconWindow(ip->p1, Icon);
  // Attached to the form now, while its left_footer is filled in near the end, once the separator
  // it sits on exists.
  auto *footers = static_cast<window_t *>(qn_calloc(1, static_cast<int>(sizeof(window_t))));
  QnSetUserData(ip->c1, footers);

  auto label = [&](const char *name, const char *text) {
    XmString s = qn_xmstring(text);
    Widget w = XtVaCreateManagedWidget(name, xmLabelWidgetClass, ip->c1, XmNlabelString, s, nullptr);
    XmStringFree(s);
    return w;
  };
  Widget label0 = label("Label0", "Directory:");
  XtVaSetValues(label0, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 15, XmNleftAttachment, XmATTACH_FORM,
                XmNleftOffset, 10, nullptr);
  ip->t_dir = XtVaCreateManagedWidget("t_dir", xmTextFieldWidgetClass, ip->c1, XmNtopAttachment, XmATTACH_FORM,
                                      XmNtopOffset, 13, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, label0,
                                      XmNleftOffset, 5, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 20,
                                      XmNmaxLength, Dir_field_max, nullptr);
  XtAddCallback(ip->t_dir, XmNactivateCallback, ChooserPattern, ip);

  Widget label2 = label("Label2", "Directories:");
  XtVaSetValues(label2, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, label0, XmNtopOffset, 15,
                XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, nullptr);
  Widget label4 = label("Label4", "Files:");
  XtVaSetValues(label4, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, label0, XmNtopOffset, 15,
                XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, 50, nullptr);
  {
    XmString s = qn_xmstring("Show hidden files");
    ip->b_show_dots = XtVaCreateManagedWidget(
        "ShowDots", xmToggleButtonWidgetClass, ip->c1, XmNlabelString, s, XmNtopAttachment, XmATTACH_WIDGET,
        XmNtopWidget, label0, XmNtopOffset, 15, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 10,
        XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
    XmStringFree(s);
  }
  XtAddCallback(ip->b_show_dots, XmNvalueChangedCallback, ChooserPattern, ip);

  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNvisibleItemCount, 8), n++;
  XtSetArg(args[n], XmNselectionPolicy, XmSINGLE_SELECT), n++;
  ip->l_dir = XmCreateScrolledList(ip->c1, name_of("l_dir"), args, n);
  // XmCreateScrolledList() returns the list, but the form's child is the scrolled window around
  // it. The attachments, here and for the neighbours below, therefore name the parent.
  Widget dir_sw = XtParent(ip->l_dir);
  XtVaSetValues(dir_sw, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, label2, XmNtopOffset, 1, XmNleftAttachment,
                XmATTACH_FORM, XmNleftOffset, 5, XmNrightAttachment, XmATTACH_POSITION, XmNrightPosition, 45,
                XmNwidth, 250, nullptr);
  XtAddCallback(ip->l_dir, XmNsingleSelectionCallback, ChooserSingleClick, ip);
  XtAddCallback(ip->l_dir, XmNdefaultActionCallback, ChooserDoubleClick, ip);
  XtManageChild(ip->l_dir);
  init_chooser_glyphs(XtDisplay(ip->l_dir), ip->l_dir);

  // The argument array is used again from its start. No selection policy is given this time, so
  // the file list has Motif's default, browse selection.
  n = 0;
  XtSetArg(args[n], XmNvisibleItemCount, 8), n++;
  ip->l_files = XmCreateScrolledList(ip->c1, name_of("l_files"), args, n);
  Widget files_sw = XtParent(ip->l_files);
  XtVaSetValues(files_sw, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, label4, XmNtopOffset, 1,
                XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, 50, XmNrightAttachment, XmATTACH_FORM,
                XmNrightOffset, 5, nullptr);
  XtManageChild(ip->l_files);
  init_chooser_glyphs(XtDisplay(ip->l_files), ip->l_files);

  Widget label6 = label("Label6", "Pattern:");
  XtVaSetValues(label6, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, dir_sw, XmNtopOffset, 15,
                XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, nullptr);
  ip->t_dir_pattern = XtVaCreateManagedWidget(
      "t_dir_pattern", xmTextFieldWidgetClass, ip->c1, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, dir_sw,
      XmNtopOffset, 13, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, label6, XmNleftOffset, 5, XmNcolumns, 14,
      XmNmaxLength, Pattern_max, nullptr);
  XtAddCallback(ip->t_dir_pattern, XmNactivateCallback, ChooserPattern, ip);
  Widget label8 = label("Label8", "Pattern:");
  XtVaSetValues(label8, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, files_sw, XmNtopOffset, 15,
                XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, dir_sw, XmNleftOffset, 25, nullptr);
  ip->t_file_pattern = XtVaCreateManagedWidget(
      "t_file_pattern", xmTextFieldWidgetClass, ip->c1, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, files_sw,
      XmNtopOffset, 13, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, label8, XmNleftOffset, 5, XmNcolumns, 14,
      XmNmaxLength, Pattern_max, nullptr);
  XtAddCallback(ip->t_file_pattern, XmNactivateCallback, ChooserPattern, ip);

  n = 0;
  XtSetArg(args[n], XmNorientation, XmHORIZONTAL), n++;
  ip->s_dir_regex = XmCreateRadioBox(ip->c1, name_of("s_dir_regex"), args, n);
  XtVaSetValues(ip->s_dir_regex, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, ip->t_dir_pattern, XmNtopOffset,
                5, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, label6, XmNleftOffset, 5, nullptr);
  dir_pattern_radio(ip->s_dir_regex, "TButton12", "TButton13");
  // Takes the same arguments as the box before it; n still counts the one orientation entry.
  ip->s_file_regex = XmCreateRadioBox(ip->c1, name_of("s_file_regex"), args, n);
  XtVaSetValues(ip->s_file_regex, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, ip->t_file_pattern,
                XmNtopOffset, 5, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, label8, XmNleftOffset, 5,
                nullptr);
  dir_pattern_radio(ip->s_file_regex, "TButton16", "TButton17");

  Widget separator = XtVaCreateManagedWidget(
      "Separator", xmSeparatorWidgetClass, ip->c1, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5,
      XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 50,
      nullptr);
  // Could not be set when the lists were made, as the separator did not exist yet. The 110 pixels
  // between lists and separator hold the pattern fields and their radio boxes; the lists take up
  // what height is left.
  for (Widget sw : {dir_sw, files_sw})
    XtVaSetValues(sw, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, separator, XmNbottomOffset, 110,
                  nullptr);

  n = 0;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNheight, 30), n++;
  Widget row = XmCreateEqualSpaceRow(ip->c1, name_of("es row"), args, n);
  XtVaSetValues(row, XmNleftOffset, 5, XmNrightOffset, 5, XmNbottomOffset, 5, nullptr);
  // The order matters below: made[1] has to be Apply and made[2] Cancel.
  struct {
    const char *name;
    XtCallbackProc cb;
    XtPointer data;
  } buttons[] = {{"Ok", ChooserOk, ip},
                 {"Apply", ChooserApply, ip},
                 {"Cancel", ChooserCancel, ip},
                 {"Help", ShowHelp, name_of("Chooser.help")}};
  Widget made[4] = {};
  for (int i = 0; i < 4; i++) {
    made[i] = XtVaCreateManagedWidget(buttons[i].name, xmPushButtonWidgetClass, row, nullptr);
    XtAddCallback(made[i], XmNactivateCallback, buttons[i].cb, buttons[i].data);
  }
  XtManageChild(row);
  ip->b_apply = made[1];
  ip->b_dismiss = made[2];
  // Return belongs to the fields (it moves or filters), so the form has
  // no default button; Escape cancels.
  XtVaSetValues(ip->c1, XmNcancelButton, made[2], nullptr);

  footers->left_footer = XtVaCreateManagedWidget(
      "LeftFooter", xmLabelWidgetClass, ip->c1, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, separator,
      XmNbottomOffset, 5, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, XmNrightAttachment, XmATTACH_FORM,
      XmNrightOffset, 5, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);

  // Done last, when the labels and their fields both exist.
  center_label_and_widget(label0, ip->t_dir);
  center_label_and_widget(label6, ip->t_dir_pattern);
  center_label_and_widget(label8, ip->t_file_pattern);
  XtManageChild(ip->c1);
  return ip;
}
