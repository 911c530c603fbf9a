// The searches of a text widget and the shared Find Text dialog.
#include "find_text.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <cstdlib>
#include <cstring>

#include "equal_space_row.h"
#include "help_window.h"
#include "notices.h"
#include "qn_errors.h"
#include "text_match.h"
#include "win_toolbox.h"

// Searches run from a text widget's cursor on a private copy of its text, then select what they
// find and put the cursor behind it. The regular-expression search learns only whether a piece of
// text holds a match, so it locates the match by probing shorter and shorter cuts: first its end,
// then its start. The dialog half keeps one record and one target widget for the process; opening
// the dialog or focusing a text sets the target, and the buttons search whichever target is
// current. Destroying the target clears it, so a button pressed afterwards finds nothing to
// search.
findtext_p1_objects *Findtext_p1 = nullptr;

namespace {

Widget Target = nullptr;

// Xt and Motif declare many name parameters as plain char *; the cast changes the type only, so
// nothing reached through it may write to the string.
char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

void bell(Widget w)
{
  XBell(XtDisplayOfObject(w), 100);
}

// The whole text of a widget as the caller's own buffer (XtFree).
struct widget_text {
  // text can be null, and len is then 0; callers test len before they read through text.
  explicit widget_text(Widget w) : text(XmTextGetString(w)), len(text != nullptr ? strlen(text) : 0) {}
  ~widget_text() { XtFree(text); }
  widget_text(const widget_text &) = delete;
  widget_text &operator=(const widget_text &) = delete;
  char *text;
  size_t len;
};

// The insertion position of the widget, within the text.
size_t insertion_of(Widget w, size_t len)
{
  XmTextPosition pos = XmTextGetInsertionPosition(w);
  if (pos < 0)
    return 0;
  return static_cast<size_t>(pos) > len ? len : static_cast<size_t>(pos);
}

// Selects [from, to) and leaves the insertion position at its end, so that
// the next search starts behind the match.
void select_range(Widget w, size_t from, size_t to)
{
  // Taking over the selection needs a server time, so the time of the last event processed is
  // used.
  const Time when = XtLastTimestampProcessed(XtDisplayOfObject(w));
  XmTextSetInsertionPosition(w, static_cast<XmTextPosition>(to));
  XmTextSetSelection(w, static_cast<XmTextPosition>(from), static_cast<XmTextPosition>(to), when);
  XmTextShowPosition(w, static_cast<XmTextPosition>(from));
}

// Whether text[from, to) holds a match of the expression held compiled.
// The text is cut in place for the call and mended afterwards.
bool holds(const char *expression, char *text, size_t from, size_t to)
{
  const char kept = text[to];
  // to may equal the text's length: the terminator is then overwritten with itself and put back.
  text[to] = '\0';
  const bool found = search_expression(expression, text + from) == 1;
  text[to] = kept;
  return found;
}

// Anchors make "holds a match" depend on where the text is cut, not only on
// how much of it is kept: such patterns are scanned a character at a time.
bool is_anchored(const char *expression)
{
  // A caret inside brackets, as in [^a], also counts as an anchor. That costs only speed, since
  // the character-by-character scan needs no assumption about how cuts behave.
  for (const char *p = expression; *p != '\0'; p++) {
    if (*p == '^' || *p == '$')
      return true;
    // An escaped character is skipped together with its backslash, so \^ is no anchor and the
    // second backslash of a pair does not start a new escape. The test for the end of the string
    // matters because strchr would also find the terminating NUL.
    if (*p == '\\' && p[1] != '\0') {
      if (strchr("<>bB'`", p[1]) != nullptr)
        return true;
      p++;
    }
  }
  return false;
}

// The last character of the first-ending match in text[pos, len), known to
// hold one.
size_t match_end(const char *expression, char *text, size_t pos, size_t len, bool anchored)
{
  // With "a$" the cut "a" holds a match but the longer "ab" does not, so halving could step past
  // the answer; every cut is tried in order instead. The whole remainder needs no probe, because
  // the caller has already matched it.
  if (anchored) {
    for (size_t i = pos; i + 1 < len; i++)
      if (holds(expression, text, pos, i + 1))
        return i;
    return len - 1;
  }
  // Keeping more of the text never loses a match: halve towards the
  // shortest cut that still holds one.
  size_t lo = pos, hi = len - 1;
  // With "ab" in "xxabc" from 0: the cut at 2, "xxa", fails and lo becomes 3; the cut at 3,
  // "xxab", holds and hi becomes 3, so 3 is returned.
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (holds(expression, text, pos, mid + 1))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// The start of the shortest match ending at end: the last i in (pos, end]
// whose text[i, end] holds a match, else pos.
size_t match_start(const char *expression, char *text, size_t pos, size_t end, bool anchored)
{
  if (anchored) {
    for (size_t i = end; i > pos; i--)
      if (holds(expression, text, i, end + 1))
        return i;
    return pos;
  }
  // This probe establishes what the halving relies on, that the text from lo up to end holds a
  // match. If it fails, the match must begin at pos itself.
  if (end == pos || !holds(expression, text, pos + 1, end + 1))
    return pos;
  size_t lo = pos + 1, hi = end;
  while (lo < hi) {
    // Rounding up is what ends the loop: with lo 2 and hi 3, rounding down would give 2 again and
    // lo = mid would change nothing. For "ab" in "xxabc" with end 3, mid 2 holds, mid 3 ("b")
    // fails, and the start is 2.
    const size_t mid = lo + (hi - lo + 1) / 2;
    if (holds(expression, text, mid, end + 1))
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

// Runs as the target's destroy callback, so Target is cleared before anyone can use the dead
// widget.
void forget_target(Widget, XtPointer, XtPointer)
{
  Target = nullptr;
}

// The callback is registered on the current target alone. Returning early for the same widget
// avoids adding it twice, and removing it from the old one keeps that widget's later destruction
// from clearing the new target.
void set_target(Widget w)
{
  if (w == Target)
    return;
  if (Target != nullptr)
    XtRemoveCallback(Target, XmNdestroyCallback, forget_target, nullptr);
  Target = w;
  if (Target != nullptr)
    XtAddCallback(Target, XmNdestroyCallback, forget_target, nullptr);
}

void pop_down(findtext_p1_objects *ip)
{
  if (ip != nullptr && ip->p1 != nullptr)
    XtPopdown(ip->p1);
}

// The shell's delete response is to do nothing, so closing from the window manager takes effect
// only through this callback, and does what Cancel does.
void wm_close(Widget w, XtPointer client_data, XtPointer call_data)
{
  FindTextCancel(w, client_data, call_data);
}

Widget toggle(Widget form, const char *name, const char *label, Widget above, Widget caption)
{
  XmString s = XmStringCreateLocalized(name_of(label));
  Widget t = XtVaCreateManagedWidget(name, xmToggleButtonWidgetClass, form, XmNlabelString, s, XmNtopAttachment,
                                     XmATTACH_WIDGET, XmNtopWidget, above, XmNtopOffset, 15, XmNleftAttachment,
                                     XmATTACH_WIDGET, XmNleftWidget, caption, XmNleftOffset, 5, nullptr);
  XmStringFree(s);
  return t;
}

} // namespace

void highlight_match(Widget tp_text, char *patt, int case_insensitive)
{
  if (tp_text == nullptr)
    return;
  if (patt == nullptr) {
    bell(tp_text);
    return;
  }
  if (*patt == '\0')
    return;
  // The case rewriting works through the address of the pointer, so it gets a heap copy and the
  // caller's pattern stays as it was.
  char *expression = qn_strdup(patt);
  if (case_insensitive)
    make_case_insensitive(&expression);
  widget_text t(tp_text);
  const size_t pos = insertion_of(tp_text, t.len);
  // Nothing after the cursor to select, an expression that does not
  // compile, or no match in the rest of the text.
  if (t.len == 0 || pos >= t.len || search_expression(expression, t.text + pos) != 1) {
    free(expression);
    bell(tp_text);
    return;
  }
  // From here on a match in the rest of the text is certain, which both locating functions take
  // for granted.
  const bool anchored = is_anchored(expression);
  const size_t end = match_end(expression, t.text, pos, t.len, anchored);
  const size_t start = match_start(expression, t.text, pos, end, anchored);
  free(expression);
  // end is the index of the match's last character, while select_range wants the position behind
  // it.
  select_range(tp_text, start, end + 1);
}

void highlight_match_raw(Widget tp_text, char *str)
{
  if (tp_text == nullptr || str == nullptr || *str == '\0')
    return;
  widget_text t(tp_text);
  if (t.len == 0)
    return;
  // With the cursor at the very end, the search runs on an empty remainder and rings the bell; it
  // does not wrap round to the beginning.
  const size_t pos = insertion_of(tp_text, t.len);
  const char *found = strstr(t.text + pos, str);
  if (found == nullptr) {
    bell(tp_text);
    return;
  }
  const size_t start = static_cast<size_t>(found - t.text);
  select_range(tp_text, start, start + strlen(str));
}

// Only the sensitivity changes. The case toggle keeps its setting while greyed out, and
// FindTextApply reads it only when the expression toggle is set.
void RegexToggled(Widget w, XtPointer b_case, XtPointer)
{
  if (w == nullptr || b_case == nullptr)
    return;
  XtSetSensitive(static_cast<Widget>(b_case), XmToggleButtonGetState(w));
}

void ShowFindText(Widget, Widget text_w)
{
  // Set before the early return below, so the target is recorded even when no shell can be found
  // to build the dialog on.
  set_target(text_w);
  if (Findtext_p1 == nullptr) {
    Widget parent = QnMainWin();
    if (parent == nullptr && text_w != nullptr)
      parent = text_w;
    // A popup is to hang from a shell, so a text widget given as parent is climbed from until one
    // is reached.
    while (parent != nullptr && !XtIsShell(parent))
      parent = XtParent(parent);
    if (parent == nullptr)
      return;
    findtext_p1_objects_initialize(parent);
  }
  QnSetTitle(Findtext_p1->p1, "Text find...");
  QnShowItem(Findtext_p1->p1);
}

void TextattrFocus(Widget w)
{
  set_target(w);
}

Widget find_text_target()
{
  return Target;
}

// A missing target needs no test here, since both searches return quietly on a null widget.
void FindTextApply(Widget, XtPointer client_data, XtPointer)
{
  auto *ip = static_cast<findtext_p1_objects *>(client_data);
  if (ip == nullptr)
    return;
  char *pattern = XmTextFieldGetString(ip->t_text);
  if (pattern == nullptr || *pattern == '\0') {
    notice_continue(ip->c1, "No pattern specified.");
  } else if (XmToggleButtonGetState(ip->b_regex)) {
    highlight_match(Target, pattern, XmToggleButtonGetState(ip->b_case) ? 1 : 0);
  } else {
    highlight_match_raw(Target, pattern);
  }
  XtFree(pattern);
}

// The dialog goes down whether or not the search found anything.
void FindTextOk(Widget w, XtPointer client_data, XtPointer call_data)
{
  FindTextApply(w, client_data, call_data);
  pop_down(static_cast<findtext_p1_objects *>(client_data));
}

void FindTextCancel(Widget, XtPointer client_data, XtPointer)
{
  pop_down(static_cast<findtext_p1_objects *>(client_data));
}

void add_find_options(Widget form, Widget above, Widget caption, Widget *b_regex, Widget *b_case)
{
  *b_regex = toggle(form, "RegEx", "Use Regular Expressions For Matching", above, caption);
  *b_case = toggle(form, "CaseInsensitiveMatching", "Case insensitive matching", *b_regex, caption);
  XtAddCallback(*b_regex, XmNvalueChangedCallback, RegexToggled, *b_case);
  // Resources can preset the expression toggle, and no callback has run yet to bring the case
  // toggle into line with it.
  if (!XmToggleButtonGetState(*b_regex)) {
    XmToggleButtonSetState(*b_case, False, False);
    XtSetSensitive(*b_case, False);
  }
}

// The help file's name is kept as a bare pointer for the Help callback, so the string must live as
// long as the dialog; data must too.
void add_find_buttons(Widget form, XtCallbackProc ok, XtCallbackProc apply, XtCallbackProc cancel, XtPointer data,
                      const char *help_file)
{
  // The row below reaches 40 up from the form's bottom (offset 10, height 30), which leaves 5
  // between it and this line.
  XtVaCreateManagedWidget("Separator", xmSeparatorWidgetClass, form, XmNleftAttachment, XmATTACH_FORM,
                          XmNleftOffset, 2, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 2,
                          XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 45, nullptr);
  Arg args[8];
  Cardinal n = 0;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftOffset, 10), n++;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNrightOffset, 10), n++;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNbottomOffset, 10), n++;
  XtSetArg(args[n], XmNheight, 30), n++;
  Widget row = XmCreateEqualSpaceRow(form, name_of("EsRow"), args, n);
  struct {
    const char *name;
    XtCallbackProc cb;
    XtPointer data;
  } buttons[] = {{"Ok", ok, data}, {"Apply", apply, data}, {"Cancel", cancel, data}, {"Help", ShowHelp, name_of(help_file)}};
  Widget made[4] = {};
  for (size_t i = 0; i < 4; i++) {
    made[i] = XtVaCreateManagedWidget(buttons[i].name, xmPushButtonWidgetClass, row, nullptr);
    XtAddCallback(made[i], XmNactivateCallback, buttons[i].cb, buttons[i].data);
  }
  XtManageChild(row);
  // The indexes follow the order of the table above: 1 is Apply and 2 is Cancel, so reordering the
  // buttons means changing these as well.
  XtVaSetValues(form, XmNdefaultButton, made[1], XmNcancelButton, made[2], nullptr);
}

findtext_p1_objects *findtext_p1_objects_initialize(Widget parent)
{
  auto *ip = static_cast<findtext_p1_objects *>(qn_calloc(1, static_cast<int>(sizeof(findtext_p1_objects))));
  ip->p1 = XtVaCreatePopupShell("Find Text", xmDialogShellWidgetClass, parent, XmNtitle, "Find Text",
                                XmNmappedWhenManaged, False, XmNdeleteResponse, XmDO_NOTHING, nullptr);
  Atom delete_window = XmInternAtom(XtDisplay(ip->p1), name_of("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(ip->p1, delete_window, wm_close, ip);

  // Without autoUnmanage off, Motif would take the form down on a button press, and Apply has to
  // leave it up. The form stays unmanaged because managing the child of a dialog shell pops the
  // shell up.
  ip->c1 = XtVaCreateWidget("FindTextForm", xmFormWidgetClass, ip->p1, XmNautoUnmanage, False, XmNmarginWidth,
                            10, XmNmarginHeight, 10, nullptr);
  Widget caption = XtVaCreateManagedWidget("Find:", xmLabelWidgetClass, ip->c1, XmNwidth, 60, XmNrecomputeSize,
                                           False, XmNalignment, XmALIGNMENT_END, XmNtopAttachment, XmATTACH_FORM,
                                           XmNtopOffset, 15, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 15,
                                           nullptr);
  ip->t_text = XtVaCreateManagedWidget("FindText", xmTextFieldWidgetClass, ip->c1, XmNtopAttachment,
                                       XmATTACH_FORM, XmNtopOffset, 15, XmNleftAttachment, XmATTACH_WIDGET,
                                       XmNleftWidget, caption, XmNleftOffset, 5, XmNrightAttachment, XmATTACH_FORM,
                                       XmNrightOffset, 15, nullptr);
  add_find_options(ip->c1, ip->t_text, caption, &ip->b_regex, &ip->b_case);

  add_find_buttons(ip->c1, FindTextOk, FindTextApply, FindTextCancel, ip, "Find.help");
  Findtext_p1 = ip;
  return ip;
}
