// Issue-form requests to a running Issues GUI. Not served yet: each request
// is refused here, before anything is sent.
#include "issue_gui_requests.h"

#include <cstdio>

#include "quarn_startup.h"

int new_issue(const char *)
{
  fprintf(stderr, "quarn: new_issue is not available in this version.\n");
  return QUARN_USAGE;
}

int popup_issue(const char *)
{
  fprintf(stderr, "quarn: popup_issue is not available in this version.\n");
  return QUARN_USAGE;
}
