// Mail destinations cut to their room.
#include "mail_destinations.h"

#include <cstring>

int fit_destinations(char *list)
{
  return fit_destinations(list, MOD_DEST_SIZE);
}

int fit_destinations(char *list, size_t room)
{
  if (strlen(list) < room)
    return 0;
  // The last separator that leaves a whole address before it.
  size_t cut = 0;
  for (char *at = strstr(list, ", "); at != nullptr && static_cast<size_t>(at - list) < room;
       at = strstr(at + 2, ", "))
    cut = static_cast<size_t>(at - list);
  list[cut] = '\0';
  return 1;
}
