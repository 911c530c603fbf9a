// Test program: prints its arguments and the QUARN_ variables it sees, then
// either exits with the status given as its first argument or, given
// "sleep", waits until it is stopped.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "qn_diag.h"

int main(int argc, char **argv)
{
  for (int i = 1; i < argc; i++)
    printf("arg %d: %s\n", i, argv[i]);
  const char *u = getenv("QUARN_UNIVERSE_DIR");
  printf("universe: %s\n", u ? u : "(unset)");
  eprintf("probe error line\n");
  fflush(stdout);
  if (argc > 1 && strcmp(argv[1], "sleep") == 0) {
    printf("sleeping %d\n", static_cast<int>(getpid()));
    fflush(stdout);
    for (;;)
      pause();
  }
  return argc > 1 ? atoi(argv[1]) : 0;
}
