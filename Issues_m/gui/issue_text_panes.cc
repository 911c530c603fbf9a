// The issue window's two text panes (issue_text_panes.h).
#include "issue_text_panes.h"

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PanedW.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app_resources.h"
#include "issue_form.h"
#include "issue_sections.h"
#include "later_standins.h"
#include "options_table.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "roles.h"
#include "win_toolbox.h"

// Builds, fills and reads back the two text panes of an issue window. A pane is one editable Motif
// text or, for some users, a read-only text above an editable one. build_text_panes decides on
// that split from the options, and the later functions recognise it by a readonly_text[n] that is
// not null. load_text_areas puts the stored texts in, the header functions add the change header,
// and get_issue_text joins the two parts again. Current_text is set when a text takes the focus;
// the popup menu and the chooser's callback work on it.
Widget Current_text = nullptr;

namespace {

// One field of an option; false when the option cannot be read.
bool option_field(const std::string &name, int index, std::string *value)
{
  char **vals = nullptr;
  if (get_option(name.c_str(), &vals) != 0 || vals == nullptr)
    return false;
  *value = vals[index] != nullptr ? vals[index] : "";
  // The field is already copied into *value, so the array can go. A null field comes back as an
  // empty string with true, which lets callers tell it from an option that cannot be read.
  free_option_vals(&vals);
  return true;
}

// Panes count from 0 in the code and from 1 in option names: pane 0 with suffix "AnnotateMods"
// gives "IssueText1AnnotateMods".
std::string pane_option(int pane_num, const char *suffix = "")
{
  return "IssueText" + std::to_string(pane_num + 1) + suffix;
}

// Whether pane pane_num gets a read-only part for the login user.
bool append_only_for_user(int pane_num)
{
  char **vals = nullptr;
  if (get_option(pane_option(pane_num).c_str(), &vals) != 0 || vals == nullptr)
    return false;
  const char *user = getenv("USER");
  // Field 0 is the mode and field 2 the member list. A user who is not on the list gets one
  // undivided pane even in AppendOnly mode, a case that addTextPaneModHeaders handles apart.
  const bool yes = vals[0] != nullptr && strcmp(vals[0], "AppendOnly") == 0 &&
                   user_is_member(vals[2] != nullptr ? vals[2] : "", user != nullptr ? user : "") == 1;
  free_option_vals(&vals);
  return yes;
}

// The annotation switch of a pane: true when a header is wanted. caller
// names the function in the message for an option that cannot be read.
bool annotated(int pane_num, const char *caller)
{
  const std::string name = pane_option(pane_num, "AnnotateMods");
  std::string val;
  if (!option_field(name, 0, &val)) {
    eprintf("%s Unable to obtain [%s] option value\n", caller, name.c_str());
    return false;
  }
  dprintf("%s optionName [%s] optionVal[%s]\n", caller, name.c_str(), val.c_str());
  // Just the exact word FALSE turns the header off; an empty or unknown value leaves it on.
  return val != "FALSE";
}

// Appends eight resources from args[*k] on and moves *k past them. The caller's array must have
// the room: the paned window fills 8 of 8, and scrolled_text needs at most 4 + 8 = 12 of its 16.
void attach_all(Arg *args, Cardinal *k)
{
  XtSetArg(args[*k], XmNtopAttachment, XmATTACH_FORM), (*k)++;
  XtSetArg(args[*k], XmNbottomAttachment, XmATTACH_FORM), (*k)++;
  XtSetArg(args[*k], XmNleftAttachment, XmATTACH_FORM), (*k)++;
  XtSetArg(args[*k], XmNrightAttachment, XmATTACH_FORM), (*k)++;
  XtSetArg(args[*k], XmNtopOffset, 0), (*k)++;
  XtSetArg(args[*k], XmNbottomOffset, 0), (*k)++;
  XtSetArg(args[*k], XmNleftOffset, 0), (*k)++;
  XtSetArg(args[*k], XmNrightOffset, 0), (*k)++;
}

Widget scrolled_text(Widget parent, const std::string &name, bool attach, bool read_only)
{
  Arg args[16];
  Cardinal k = 0;
  XtSetArg(args[k], XmNeditMode, XmMULTI_LINE_EDIT), k++;
  XtSetArg(args[k], XmNcolumns, 80), k++;
  if (read_only) {
    XtSetArg(args[k], XmNeditable, False), k++;
    XtSetArg(args[k], XmNcursorPositionVisible, False), k++;
  }
  if (attach)
    attach_all(args, &k);
  // The call returns the text widget, not the scrolled window made around it; the attachments in
  // args are for that outer window, which is the form's child.
  Widget text = XmCreateScrolledText(parent, const_cast<char *>(name.c_str()), args, k);
  XtManageChild(text);
  return text;
}

void focus_cb(Widget w, XtPointer, XtPointer)
{
  got_focus_cb(w);
}

void include_activate(Widget w, XtPointer client_data, XtPointer)
{
  include_file(w, static_cast<Widget>(client_data));
}

void find_activate(Widget w, XtPointer client_data, XtPointer)
{
  ShowTextFind(w, static_cast<issue_form *>(client_data));
}

void menu_handler(Widget w, XtPointer client_data, XEvent *event, Boolean *)
{
  // The handler is registered for ButtonPressMask, so the xbutton member is the valid one to read.
  issues_show_menu(w, static_cast<Widget>(client_data), &event->xbutton);
}

// A pane that already holds the text is not set again: a set wraps and
// draws all its lines once more.
void set_text(Widget w, const char *s)
{
  if (w != nullptr)
    QnTextSetStringIfChanged(w, s);
}

// get_issue_text through the widgets' own copies of their texts.
char *get_issue_text_copied(Widget readonly_text, Widget text)
{
  char *piece[2] = {readonly_text != nullptr ? XmTextGetString(readonly_text) : nullptr,
                    text != nullptr ? XmTextGetString(text) : nullptr};
  size_t len[2] = {0, 0};
  // Starts at 1 for the closing NUL. With "abc" and "de\n" the total is 1 + (3 + 1) + 3 = 8, which
  // holds "abc\nde\n" and its NUL.
  size_t total = 1;
  for (int i = 0; i < 2; i++) {
    len[i] = piece[i] != nullptr ? strlen(piece[i]) : 0;
    total += len[i] + (len[i] > 0 && piece[i][len[i] - 1] != '\n' ? 1 : 0);
  }
  char *out = static_cast<char *>(malloc(total));
  size_t at = 0;
  for (int i = 0; i < 2; i++) {
    if (out != nullptr && len[i] > 0) {
      memcpy(out + at, piece[i], len[i]);
      at += len[i];
      if (piece[i][len[i] - 1] != '\n')
        out[at++] = '\n';
    }
    XtFree(piece[i]);
  }
  if (out != nullptr)
    out[at] = '\0';
  return out;
}

// The pane's stored text followed by its change header, the insertion point
// behind them.
void show_with_header(issue_form *ip, int n)
{
  // Starts from the stored text, not from what the widget shows, so a repeated call does not stack
  // up headers, and typing not yet stored is replaced. mod_header[n] must not be null here.
  const std::string joined = std::string(ip->pane_text[n] != nullptr ? ip->pane_text[n] : "") + ip->mod_header[n];
  set_text(ip->text[n], joined.c_str());
  XmTextSetInsertionPosition(ip->text[n], XmTextGetLastPosition(ip->text[n]));
}

} // namespace

void build_text_panes(issue_form *ip, Widget main_pane)
{
  for (int n = 0; n < 2; n++) {
    const std::string num = std::to_string(n + 1);
    Widget label = XmCreateLabel(main_pane, const_cast<char *>(("TextLabel" + num).c_str()), nullptr, 0);
    XtManageChild(label);
    // The label keeps its own height when the sashes move.
    XtWidgetGeometry pref = {};
    XtQueryGeometry(label, nullptr, &pref);
    // Equal minimum and maximum leave a sash nothing to move: a preferred height of 20 pins the
    // label at 20. A height of 0 is no usable limit and is passed over.
    if (pref.height > 0)
      XtVaSetValues(label, XmNpaneMinimum, pref.height, XmNpaneMaximum, pref.height, nullptr);
    Widget form = XmCreateForm(main_pane, const_cast<char *>(("TextForm" + num).c_str()), nullptr, 0);
    XtManageChild(form);
    Widget text_parent = form;
    bool attach = true;
    // Null has to mean "not split" for the functions that run later, so it is set before the test.
    ip->readonly_text[n] = nullptr;
    if (append_only_for_user(n)) {
      Arg args[8];
      Cardinal k = 0;
      attach_all(args, &k);
      Widget pane = XmCreatePanedWindow(form, const_cast<char *>(("AppendPane" + num).c_str()), args, k);
      XtManageChild(pane);
      // Created before the editable text, so it becomes the upper of the two panes. It gets
      // neither the popup menu nor the focus callback below, so a click in it does not make it
      // Current_text that way.
      ip->readonly_text[n] = scrolled_text(pane, "AppendText" + num, false, true);
      text_parent = pane;
      attach = false;
    }
    ip->text_button[n] = label;
    ip->text[n] = scrolled_text(text_parent, "Text" + num, attach, false);
    attach_text_menu(ip->text[n], 1, ip);
    XtAddCallback(ip->text[n], XmNfocusCallback, focus_cb, nullptr);
  }
}

void load_text_areas(issue_form *ip, char **pane_text)
{
  for (int n = 0; n < 2; n++) {
    if (ip->text[n] == nullptr)
      continue;
    const char *stored = pane_text != nullptr ? pane_text[n] : nullptr;
    const bool has_text = stored != nullptr && *stored != '\0';
    // A text set replaces the whole value, insertion point, top line and
    // selection included: a pane that takes the stored text itself is not
    // emptied first (that laid its lines out and drew it once more).
    if (!has_text || ip->readonly_text[n] != nullptr)
      set_text(ip->text[n], "");
    // In a split pane the stored text goes to the read-only part and the editable part stays empty
    // for the addition. Without stored text both parts are emptied, so nothing of an earlier issue
    // remains.
    if (has_text)
      set_text(ip->readonly_text[n] != nullptr ? ip->readonly_text[n] : ip->text[n], stored);
    else
      set_text(ip->readonly_text[n], "");
  }
  // Has to come last, because setting a text also moves its top line.
  scroll_to_bottom(ip);
}

void set_text_mode(Widget w, int pane_num)
{
  std::string mode;
  // An option that cannot be read leaves the pane editable, as does any mode other than Readonly.
  if (option_field(pane_option(pane_num), 0, &mode) && mode == "Readonly")
    QnTextDisallowEdits(w);
  else
    QnTextAllowEdits(w);
}

void scroll_to_bottom(issue_form *ip)
{
  const bool wanted[2] = {App_resource.prob_to_bottom != 0, App_resource.sol_to_bottom != 0};
  for (int n = 0; n < 2; n++) {
    Widget w = ip->readonly_text[n] != nullptr ? ip->readonly_text[n] : ip->text[n];
    if (!wanted[n] || w == nullptr)
      continue;
    const XmTextPosition last = XmTextGetLastPosition(w);
    // The last position lies behind the final character. For "a\nb\n" it is 4, on the empty line
    // after the text, while 3 still lies on the line of "b", so that line is brought into view.
    XmTextShowPosition(w, last > 0 ? last - 1 : 0);
  }
}

void addTextPaneModHeaders(issue_form *ip)
{
  static const char *const me = "addTextPaneModHeaders()";
  for (int n = 0; n < 2; n++) {
    if (ip->text[n] == nullptr || !annotated(n, me))
      continue;
    const std::string name = pane_option(n);
    std::string mode;
    if (!option_field(name, 0, &mode)) {
      eprintf("%s Unable to obtain [%s] option value\n", me, name.c_str());
      continue;
    }
    dprintf("%s optionName [%s] optionVal[%s]\n", me, name.c_str(), mode.c_str());
    if (mode == "Readonly")
      continue;
    // In a split pane the header stands alone in the editable part and is not kept in mod_header.
    // An AppendOnly pane without a split takes the next branch, like a Writeable one.
    if (mode == "AppendOnly" && ip->readonly_text[n] != nullptr) {
      set_text(ip->text[n], annotation_line().c_str());
    } else if (mode == "Writeable" || mode == "AppendOnly") {
      // The header from an earlier call is released first; free accepts the null of a pane that
      // had none.
      free(ip->mod_header[n]);
      ip->mod_header[n] = strdup(annotation_line().c_str());
      show_with_header(ip, n);
    } else {
      eprintf("%s Invalid option value [%s] for optionName [%s] \n", me, mode.c_str(), name.c_str());
    }
  }
}

void clear_mod_headers(issue_form *ip)
{
  // Setting the pointers to null makes a second call harmless and stops reset_text_headers from
  // showing a freed header.
  for (char *&header : ip->mod_header) {
    free(header);
    header = nullptr;
  }
}

void reset_text_headers(issue_form *ip)
{
  static const char *const me = "reset_issue_form()";
  for (int n = 0; n < 2; n++) {
    // A header after the stored text is the same one again.
    if (ip->text[n] != nullptr && ip->readonly_text[n] == nullptr && ip->mod_header[n] != nullptr) {
      show_with_header(ip, n);
      continue;
    }
    // What remains is the split pane, whose editable part gets a newly made header line in place
    // of whatever was typed there.
    if (ip->text[n] == nullptr || ip->readonly_text[n] == nullptr || !annotated(n, me))
      continue;
    std::string mode;
    if (!option_field(pane_option(n), 0, &mode)) {
      eprintf("%s Unable to obtain [%s] option value\n", me, pane_option(n).c_str());
      continue;
    }
    if (mode == "AppendOnly")
      set_text(ip->text[n], annotation_line().c_str());
  }
}

void attach_text_menu(Widget w, int show_include, issue_form *ip)
{
  Arg args[2];
  Cardinal k = 0;
  // The handler below decides when the menu shows.
  XtSetArg(args[k], XmNpopupEnabled, XmPOPUP_DISABLED), k++;
  Widget menu = XmCreatePopupMenu(w, const_cast<char *>("IncludeMenu"), args, k);
  // The callbacks expect different client data: the text widget for the include entry, the issue
  // form for the find entry.
  const struct {
    const char *name, *label;
    XtCallbackProc cb;
    XtPointer data;
  } entries[] = {{"IncludeFile", "Include file...", include_activate, w},
                 {"FindText", "Find text...", find_activate, ip}};
  for (const auto &e : entries) {
    if (!show_include && strcmp(e.name, "IncludeFile") == 0)
      continue;
    XmString s = XmStringCreate(const_cast<char *>(e.label), const_cast<char *>("StandardFont"));
    Widget b = XtVaCreateManagedWidget(e.name, xmPushButtonWidgetClass, menu, XmNlabelString, s, nullptr);
    // The button has its own copy of the label by now.
    XmStringFree(s);
    XtAddCallback(b, XmNactivateCallback, e.cb, e.data);
  }
  XtAddEventHandler(w, ButtonPressMask, False, menu_handler, menu);
}

void issues_show_menu(Widget w, Widget menu, XButtonPressedEvent *event)
{
  if (event == nullptr || event->button != Button3)
    return;
  // Taking the focus runs focus_cb, which makes w the Current_text. The menu stays away if that
  // did not happen, because include_cb would then insert into another text.
  XmProcessTraversal(w, XmTRAVERSE_CURRENT);
  if (Current_text != w)
    return;
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(menu, XmNchildren, &children, XmNnumChildren, &count, nullptr);
  if (count == 0) {
    XtSetSensitive(menu, False);
  } else {
    // The entry is missing when attach_text_menu was called with show_include 0, hence the null
    // test.
    Widget include = XtNameToWidget(menu, "IncludeFile");
    if (include != nullptr)
      XtSetSensitive(include, XmTextGetEditable(w));
  }
  XmMenuPosition(menu, event);
  XtManageChild(menu);
}

void include_file(Widget, Widget text)
{
  // The insertion happens later, when the chooser calls include_cb. That callback is given no
  // widget and relies on Current_text.
  set_chooser_cb(include_cb);
  // Above the issue window of the text, not the main window.
  chooser(text, 0);
}

void include_cb(char *dir, char *file)
{
  Widget w = Current_text;
  if (w == nullptr || !XmTextGetEditable(w) || dir == nullptr || file == nullptr)
    return;
  const size_t len = strlen(dir);
  // Both "/tmp/" and "/tmp" with file "a" give "/tmp/a".
  const std::string path = len > 0 && dir[len - 1] == '/' ? std::string(dir) + file : std::string(dir) + "/" + file;
  XmTextPosition left = 0, right = 0;
  XmTextPosition at = XmTextGetInsertionPosition(w);
  // The file replaces a selection. With characters 10 to 15 selected and the cursor at 15, the
  // removal shifts the text, so the insertion point has to be 10.
  if (XmTextGetSelectionPosition(w, &left, &right) && left != right) {
    XmTextRemove(w);
    at = left;
  }
  insert_file(w, at, path.c_str());
}

void got_focus_cb(Widget text)
{
  set_current_text_focus(text);
}

Widget current_text_focus()
{
  return Current_text;
}

void set_current_text_focus(Widget w)
{
  Current_text = w;
}

char *get_issue_text(Widget readonly_text, Widget text)
{
  // The pieces are copied straight into the result: the texts may be
  // megabytes long, and a copy of each first would double the work. A
  // character takes at most MB_CUR_MAX bytes; pages never written cost
  // nothing.
  Widget piece[2] = {readonly_text, text};
  XmTextPosition len[2] = {0, 0};
  size_t room[2] = {0, 0};
  size_t total = 1;
  for (int i = 0; i < 2; i++) {
    len[i] = piece[i] != nullptr ? XmTextGetLastPosition(piece[i]) : 0;
    // An upper bound in bytes with the NUL: 1000 characters at an MB_CUR_MAX of 4 need 4001. The
    // extra 1 added to total is for a newline the piece may lack.
    room[i] = static_cast<size_t>(len[i]) * MB_CUR_MAX + 1;
    total += room[i] + 1;
  }
  char *out = static_cast<char *>(malloc(total));
  if (out == nullptr)
    return nullptr;
  size_t at = 0;
  for (int i = 0; i < 2; i++) {
    if (len[i] <= 0)
      continue;
    // The second piece starts at out + at and so overwrites the NUL that ended the first.
    if (XmTextGetSubstring(piece[i], 0, static_cast<int>(len[i]), static_cast<int>(room[i]), out + at) !=
        XmCOPY_SUCCEEDED) {
      free(out);
      return get_issue_text_copied(readonly_text, text);
    }
    // A text holding a NUL ends there, as the widget's own string would.
    const size_t got = strlen(out + at);
    at += got;
    if (got > 0 && out[at - 1] != '\n')
      out[at++] = '\n';
  }
  // Two empty panes give an empty string; null is returned when memory runs out. The caller owns
  // the result and releases it with free.
  out[at] = '\0';
  return out;
}

void write_text_to_fd(char *string, FILE *fp)
{
  if (string == nullptr || *string == '\0' || fp == nullptr)
    return;
  const int mode = get_client_mode();
  // The text goes through "%s" so that percent signs in an issue are not taken for format
  // directives.
  qn_fprintf(mode, fp, "%s", string);
  if (string[strlen(string) - 1] != '\n')
    qn_fprintf(mode, fp, "\n");
}

int exists_and_readable(char *fname)
{
  if (fname == nullptr)
    return 0;
  const int mode = get_client_mode();
  // The test is a real open in the client mode, so it answers for the place where that mode reads
  // files.
  FILE *fp = qn_fopen(fname, "r", mode);
  if (fp == nullptr)
    return 0;
  qn_fclose(fp, mode);
  return 1;
}
