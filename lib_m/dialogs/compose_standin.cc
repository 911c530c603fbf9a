// Stands in for the compose windows until they exist: the log windows'
// "Email to support..." buttons only say what they asked for.
#include "toolkit_later.h"

#include "qn_diag.h"

void ShowCompose(int type)
{
  dprintf("ShowCompose(%d) - no compose window yet\n", type);
}

void ShowDetailsCompose(int type)
{
  dprintf("ShowDetailsCompose(%d) - no compose window yet\n", type);
}
