// The command dispatcher of command-form runs. No command is served yet:
// each one is refused as unknown.
#include "cmd_line.h"

#include <cstdio>

int do_cmd_line(const char *cmd, const char *, const char *, const char *, const char *, const char *, const char *,
                const char *, const char *, const char *, int, const char *, const char *, const char *, int, int, int,
                int, int, const char *, int, const char *, const char *, const char *)
{
  fprintf(stderr, "Bad command entered: %s\n", cmd != nullptr ? cmd : "");
  return 1;
}
