// The toolbox's text operations: editability, size, contents and the
// line-break filter.
#include "win_toolbox.h"

#include <Xm/Text.h>
#include <Xm/TextF.h>

#include <cstring>

#include "qn_errors.h"

namespace {

bool is_text_field(Widget w)
{
  return w != nullptr && XtIsWidget(w) && XmIsTextField(w);
}

bool is_text(Widget w)
{
  return w != nullptr && XtIsWidget(w) && XmIsText(w);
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
  char *copy = qn_strdup(text != nullptr ? text : "");
  XtFree(text);
  return copy;
}

char *QnTextFieldGetString(Widget w)
{
  return QnTextGetString(w);
}

void QnPreventCr(Widget w)
{
  XtAddCallback(w, XmNmodifyVerifyCallback, QnNoCr, nullptr);
}

void QnNoCr(Widget, XtPointer, XtPointer call_data)
{
  auto *cbs = static_cast<XmTextVerifyCallbackStruct *>(call_data);
  if (cbs == nullptr || cbs->startPos < cbs->currInsert || cbs->text == nullptr || cbs->text->ptr == nullptr)
    return;
  char *p = cbs->text->ptr;
  int kept = 0;
  for (int i = 0; i < cbs->text->length; i++)
    if (p[i] != '\n')
      p[kept++] = p[i];
  if (kept < cbs->text->length)
    p[kept] = '\0';
  cbs->text->length = kept;
}
