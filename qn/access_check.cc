// Access checks of the command-line client.
#include "access_check.h"

#include <cstdio>

#include "access_lists.h"

// Asks user_on_access_list about one operation and turns a refusal into a message and status 1.
int check_access(const char *operation)
{
  if (user_on_access_list(operation))
    return 0;
  fprintf(stderr, "Sorry, the configured Access_list does not allow ");
  fprintf(stderr, "you to perform\nthis operation.\n");
  return 1;
}
