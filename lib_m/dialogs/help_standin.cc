// Stands in for the help windows until they exist: a Help button does no
// more than say which help file it asked for.
#include "toolkit_later.h"

#include <X11/Intrinsic.h>

#include "qn_diag.h"

void ShowHelp(Widget, XtPointer client_data, XtPointer)
{
  const char *file = static_cast<const char *>(client_data);
  dprintf("ShowHelp() - no help window yet for %s\n", file != nullptr ? file : "");
}
