// Stands in for the Find Text dialog until it exists: opening it and a text
// gaining the focus only record the target text and say so in the debug
// output.
#include "toolkit_later.h"

#include <X11/Intrinsic.h>

#include "qn_diag.h"

namespace {

Widget Find_target = nullptr;

} // namespace

void ShowFindText(Widget, Widget text_w)
{
  Find_target = text_w;
  dprintf("ShowFindText() - no Find Text dialog yet for %s\n", text_w != nullptr ? XtName(text_w) : "");
}

void TextattrFocus(Widget w)
{
  Find_target = w;
  dprintf("TextattrFocus() - %s is the Find Text target\n", w != nullptr ? XtName(w) : "");
}
