// Removal of terminated items. The Delete area is not kept yet: every
// removal is refused with its reason, and the item stays as it was.
#include "item_removal.h"

#include <cstdio>

#include "qn_diag.h"
#include "qn_server.h"

namespace {

int refuse(const char *who, const char *group, const char *name)
{
  char text[8192];
  snprintf(text, sizeof text, "%s: '%s' in group '%s' cannot be removed: this server keeps no Delete area yet\n", who,
           name != nullptr ? name : "", group != nullptr ? group : "");
  eprintf("%s: '%s' in group '%s' cannot be removed: this server keeps no Delete area yet\n", who,
          name != nullptr ? name : "", group != nullptr ? group : "");
  append_error_string(text);
  return 1;
}

} // namespace

int remove_from_db(const char *group, const char *name, const char *, int, int, int)
{
  return refuse("remove_from_db", group, name);
}

int remove_folder_from_db(const char *group, const char *folder)
{
  return refuse("remove_folder_from_db", group, folder);
}
