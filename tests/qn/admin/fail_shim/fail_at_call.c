/* Preloaded into a program under test: counts its calls of rename and
 * renameat2 whose target lies below QN_FAIL_DIR and makes the call that
 * QN_FAIL_AT names ("rename:N", counted from 1) fail with EIO, doing
 * nothing. Only the program named by QN_FAIL_PROGRAM is touched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int armed = -1; /* -1 not yet decided, 0 off, 1 on */
static long target_count = 0;
static long count = 0;
static char dir[4096];
static size_t dir_len;

static void decide(void)
{
  if (armed >= 0)
    return;
  armed = 0;
  const char *prog = getenv("QN_FAIL_PROGRAM");
  const char *at = getenv("QN_FAIL_AT");
  const char *d = getenv("QN_FAIL_DIR");
  if (prog == NULL || at == NULL || d == NULL || strcmp(prog, program_invocation_short_name) != 0)
    return;
  if (strncmp(at, "rename:", 7) != 0 || strlen(d) >= sizeof dir)
    return;
  target_count = atol(at + 7);
  strcpy(dir, d);
  dir_len = strlen(dir);
  armed = target_count > 0;
}

static int fails(const char *to)
{
  decide();
  if (armed != 1 || to == NULL || strncmp(to, dir, dir_len) != 0 || to[dir_len] != '/')
    return 0;
  return ++count == target_count;
}

int rename(const char *from, const char *to)
{
  static int (*real)(const char *, const char *);
  if (real == NULL)
    real = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
  if (fails(to)) {
    errno = EIO;
    return -1;
  }
  return real(from, to);
}

int renameat2(int olddir, const char *from, int newdir, const char *to, unsigned int flags)
{
  static int (*real)(int, const char *, int, const char *, unsigned int);
  if (real == NULL)
    real = (int (*)(int, const char *, int, const char *, unsigned int))dlsym(RTLD_NEXT, "renameat2");
  if (fails(to)) {
    errno = EIO;
    return -1;
  }
  return real(olddir, from, newdir, to, flags);
}
