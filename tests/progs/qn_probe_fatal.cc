// Test program for result codes and the fatal-signal report.
//   qn_probe_fatal out CODE TEXT      qn_error_out(CODE, TEXT)
//   qn_probe_fatal strings CODE       prints each message line as [line]
//   qn_probe_fatal crash HOW [self]   init_exceptions, a work directory under
//       QUARN_TMP (with its remote area), a sleeping child as Child_pid (with
//       "self": its own pid instead), then dies: HOW is segv (a real fault),
//       abort, or bus, fpe, ill, trap (raised)
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_tmpdir.h"

namespace {

[[noreturn]] void die(const char *how)
{
  if (strcmp(how, "segv") == 0) {
    long page = sysconf(_SC_PAGESIZE);
    void *p = mmap(nullptr, static_cast<size_t>(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED)
      *static_cast<volatile int *>(p) = 1;
  } else if (strcmp(how, "abort") == 0) {
    abort();
  } else if (strcmp(how, "bus") == 0) {
    raise(SIGBUS);
  } else if (strcmp(how, "fpe") == 0) {
    raise(SIGFPE);
  } else if (strcmp(how, "ill") == 0) {
    raise(SIGILL);
  } else if (strcmp(how, "trap") == 0) {
    raise(SIGTRAP);
  }
  fprintf(stderr, "qn_probe_fatal: still alive after '%s'\n", how);
  exit(4);
}

} // namespace

int main(int argc, char **argv)
{
  if (argc >= 4 && strcmp(argv[1], "out") == 0)
    qn_error_out(atoi(argv[2]), argv[3]);
  if (argc >= 3 && strcmp(argv[1], "strings") == 0) {
    for (const char **l = qn_error_strings(atoi(argv[2])); *l != nullptr; l++)
      cprintf("[%s]\n", *l);
    return 0;
  }
  if (argc >= 3 && strcmp(argv[1], "crash") == 0) {
    // No core files from the runs that keep the default action.
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    init_exceptions("qn_probe_fatal");
    const char *dir = set_quarn_tmp(getpid(), 1);
    pid_t child = fork();
    if (child == 0) {
      for (;;)
        pause();
    }
    Child_pid = (argc >= 4 && strcmp(argv[3], "self") == 0) ? getpid() : child;
    cprintf("child %d\nworkdir %s\n", static_cast<int>(child), dir);
    die(argv[2]);
  }
  fprintf(stderr, "usage: qn_probe_fatal out CODE TEXT | strings CODE | crash HOW [self]\n");
  return 2;
}
