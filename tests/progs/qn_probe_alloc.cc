// Test program for the checked allocation wrappers: limits its own address
// space to what it uses plus 1 MiB, then asks one wrapper (malloc, calloc,
// realloc or strdup) for more. Prints "survived" if the wrapper returned.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

#include "qn_diag.h"
#include "qn_errors.h"

namespace {

const int Big = 64 << 20;
const int Text_len = 2 << 20;

bool limit_address_space()
{
  FILE *f = fopen("/proc/self/statm", "r");
  if (f == nullptr)
    return false;
  unsigned long pages = 0;
  int got = fscanf(f, "%lu", &pages);
  fclose(f);
  if (got != 1)
    return false;
  rlim_t lim = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1 << 20);
  struct rlimit rl = {lim, lim};
  return setrlimit(RLIMIT_AS, &rl) == 0;
}

} // namespace

int main(int argc, char **argv)
{
  if (argc < 2)
    return 2;
  const char *mode = argv[1];
  // What the error report needs (time zone, stream buffers) is loaded
  // before the limit, so that only the wrapper's request fails.
  tzset();
  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  cprintf("limiting\n");
  char *text = nullptr;
  void *block = qn_malloc(16);
  if (strcmp(mode, "strdup") == 0) {
    text = static_cast<char *>(qn_malloc(Text_len + 1));
    memset(text, 'x', Text_len);
    text[Text_len] = '\0';
  }
  if (!limit_address_space()) {
    fprintf(stderr, "qn_probe_alloc: cannot limit the address space\n");
    return 5;
  }
  void *p = nullptr;
  if (strcmp(mode, "malloc") == 0)
    p = qn_malloc(Big);
  else if (strcmp(mode, "calloc") == 0)
    p = qn_calloc(Big / 1024, 1024);
  else if (strcmp(mode, "realloc") == 0)
    p = qn_realloc(block, Big);
  else if (strcmp(mode, "strdup") == 0)
    p = qn_strdup(text);
  else
    return 2;
  cprintf("survived %p\n", p);
  return 0;
}
