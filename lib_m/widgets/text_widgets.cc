// The toolbox's text operations: editability, size, contents and the
// line-break filter.
#include "win_toolbox.h"

#include <Xm/Text.h>
#include <Xm/TextF.h>

#include <cstring>

#include "qn_errors.h"

namespace {

// Works on Motif text widgets of both kinds, the single-line field and the full text widget,
// choosing the matching Motif call by class. QnTextSetStringIfChanged is the involved part: it
// skips a set only when nobody listens, nothing is selected, the text is the same and its start is
// in view. The small helpers above it each answer one of those questions. QnPreventCr attaches
// QnNoCr, which takes newlines out of text before the widget accepts it.
bool is_text_field(Widget w)
{
  return w != nullptr && XtIsWidget(w) && XmIsTextField(w);
}

bool is_text(Widget w)
{
  return w != nullptr && XtIsWidget(w) && XmIsText(w);
}

// A widget that has no callback list of this name counts as not heard, just like one whose list is
// empty.
bool heard(Widget w, const char *callbacks)
{
  return XtHasCallbacks(w, const_cast<String>(callbacks)) == XtCallbackHasSome;
}

XmTextPosition insertion_of(Widget w, bool field)
{
  return field ? XmTextFieldGetInsertionPosition(w) : XmTextGetInsertionPosition(w);
}

bool has_selection(Widget w, bool field)
{
  XmTextPosition left = 0, right = 0;
  return field ? XmTextFieldGetSelectionPosition(w, &left, &right) != False
               : XmTextGetSelectionPosition(w, &left, &right) != False;
}

// Whether the text's start is where a set puts it: the first line at the
// top, its first character against the margin (not scrolled to the left).
bool start_in_view(Widget w, bool field)
{
  Position x = 0, y = 0;
  if (!field && XmTextGetTopCharacter(w) != 0)
    return false;
  if (!(field ? XmTextFieldPosToXY(w, 0, &x, &y) : XmTextPosToXY(w, 0, &x, &y)))
    return false;
  Dimension margin = 0, shadow = 0, highlight = 0;
  XtVaGetValues(w, XmNmarginWidth, &margin, XmNshadowThickness, &shadow, XmNhighlightThickness, &highlight,
                nullptr);
  // Unscrolled, the first character stands just inside the borders: margin 5, shadow 2 and
  // highlight 2 put it at x = 9. A field scrolled to the left gives a smaller x.
  return x == static_cast<Position>(margin + shadow + highlight);
}

bool holds(Widget w, bool field, const char *text)
{
  // The length is compared first to spare copying the text. A character takes at least one byte,
  // so 10 characters in the widget cannot equal a 3-byte string.
  const XmTextPosition last = field ? XmTextFieldGetLastPosition(w) : XmTextGetLastPosition(w);
  if (last < 0 || static_cast<size_t>(last) > strlen(text))
    return false;
  char *now = field ? XmTextFieldGetString(w) : XmTextGetString(w);
  const bool same = now != nullptr && strcmp(now, text) == 0;
  XtFree(now);
  return same;
}

} // namespace

void QnTextAllowEdits(Widget w)
{
  XtVaSetValues(w, XmNeditable, True, XmNcursorPositionVisible, True, nullptr);
}

void QnTextDisallowEdits(Widget w)
{
  XtVaSetValues(w, XmNeditable, False, XmNcursorPositionVisible, False, nullptr);
}

void QnTextSetEditable(Widget w, Boolean editable)
{
  XtVaSetValues(w, XmNeditable, editable, nullptr);
}

void QnTextSetCursorPositionVisible(Widget w, Boolean visible)
{
  XtVaSetValues(w, XmNcursorPositionVisible, visible, nullptr);
}

void QnSetTextColumns(Widget w, int columns)
{
  XtVaSetValues(w, XmNcolumns, static_cast<short>(columns), nullptr);
}

void QnSetTextRows(Widget w, int rows)
{
  XtVaSetValues(w, XmNrows, static_cast<short>(rows), nullptr);
}

char *QnTextGetString(Widget w)
{
  char *text = nullptr;
  if (is_text_field(w))
    text = XmTextFieldGetString(w);
  else if (is_text(w))
    text = XmTextGetString(w);
  // The caller gets a qn_strdup copy, and Motif's own string is released here. A widget of neither
  // text class gives an empty string.
  char *copy = qn_strdup(text != nullptr ? text : "");
  XtFree(text);
  return copy;
}

char *QnTextFieldGetString(Widget w)
{
  return QnTextGetString(w);
}

void QnTextSetStringIfChanged(Widget w, const char *text)
{
  const bool field = is_text_field(w);
  if (!field && !is_text(w))
    return;
  const char *t = text != nullptr ? text : "";
  const bool listened = heard(w, XmNmodifyVerifyCallback) || heard(w, XmNmodifyVerifyCallbackWcs) ||
                        heard(w, XmNmotionVerifyCallback) || heard(w, XmNvalueChangedCallback);
  // With a listener the set must go ahead, since its callbacks are expected even for equal text. A
  // selection also forces the set, which clears it.
  if (!listened && !has_selection(w, field) && holds(w, field, t)) {
    // Only the insertion point moved (the focus puts it at the end of a
    // field): moved back, it brings the start into view as a set would.
    if (insertion_of(w, field) != 0) {
      if (field)
        XmTextFieldSetInsertionPosition(w, 0);
      else
        XmTextSetInsertionPosition(w, 0);
    }
    // If the text is still scrolled after the cursor moved, control falls through to the full set.
    if (start_in_view(w, field))
      return;
  }
  if (field)
    XmTextFieldSetString(w, const_cast<char *>(t));
  else
    XmTextSetString(w, const_cast<char *>(t));
}

void QnPreventCr(Widget w)
{
  XtAddCallback(w, XmNmodifyVerifyCallback, QnNoCr, nullptr);
}

void QnNoCr(Widget, XtPointer, XtPointer call_data)
{
  auto *cbs = static_cast<XmTextVerifyCallbackStruct *>(call_data);
  // A change that starts before the insertion point passes unfiltered, as does one that brings no
  // text, such as a deletion.
  if (cbs == nullptr || cbs->startPos < cbs->currInsert || cbs->text == nullptr || cbs->text->ptr == nullptr)
    return;
  char *p = cbs->text->ptr;
  int kept = 0;
  // The kept characters are moved down in place, which works because kept never runs ahead of i.
  // "a\nb\n" of length 4 becomes "ab" with length 2.
  for (int i = 0; i < cbs->text->length; i++)
    if (p[i] != '\n')
      p[kept++] = p[i];
  // The NUL is written only when something was dropped, so it stays within the given length.
  if (kept < cbs->text->length)
    p[kept] = '\0';
  cbs->text->length = kept;
}
