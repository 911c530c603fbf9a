/* Preloaded into a program under test: counts its calls of write (to regular
 * files), fsync and rename (renameat2 counts as rename) that concern paths
 * below QN_CRASH_DIR, and kills the process with SIGKILL just before the
 * call QN_CRASH_AT names ("write:N", "fsync:N" or "rename:N", counted from
 * 1). Only the program named by QN_CRASH_PROGRAM is touched; its helpers run
 * unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

/* The values double as indexes into counts, so a new kind needs a larger array too. */
enum { CALL_NONE, CALL_WRITE, CALL_FSYNC, CALL_RENAME };

static int armed = -1; /* -1 not yet decided, 0 off, 1 on */
static int target_call = CALL_NONE;
static long target_count = 0;
static long counts[4];
static char dir[4096];
static size_t dir_len;

static void decide(void)
{
  if (armed >= 0)
    return;
  /* Set before the checks, so an early return below leaves the shim off for the rest of the
     process. */
  armed = 0;
  const char *prog = getenv("QN_CRASH_PROGRAM");
  const char *at = getenv("QN_CRASH_AT");
  const char *d = getenv("QN_CRASH_DIR");
  if (prog == NULL || at == NULL || d == NULL || strcmp(prog, program_invocation_short_name) != 0)
    return;
  const char *colon = strchr(at, ':');
  /* The longest directory taken is 4095 characters, which leaves strcpy room for the NUL. */
  if (colon == NULL || strlen(d) >= sizeof dir)
    return;
  /* Length of the name before the colon, 6 for "rename:3"; comparing it too keeps "writes:1" from
     passing as write. */
  size_t kind = (size_t)(colon - at);
  if (kind == 5 && strncmp(at, "write", 5) == 0)
    target_call = CALL_WRITE;
  else if (kind == 5 && strncmp(at, "fsync", 5) == 0)
    target_call = CALL_FSYNC;
  else if (kind == 6 && strncmp(at, "rename", 6) == 0)
    target_call = CALL_RENAME;
  else
    return;
  target_count = atol(colon + 1);
  strcpy(dir, d);
  dir_len = strlen(dir);
  /* atol gives 0 for text that is no number, which leaves the shim off, as a negative count does. */
  armed = target_count > 0;
}

static int below_dir(const char *path)
{
  /* The slash test keeps /tmp/dbx from counting as below /tmp/db; dir must therefore be given
     without a trailing slash. */
  return strncmp(path, dir, dir_len) == 0 && path[dir_len] == '/';
}

static int fd_below_dir(int fd, int regular_only)
{
  struct stat st;
  /* write asks for regular files, which leaves out pipes and sockets; fsync does not, so syncing a
     directory counts as well. */
  if (regular_only && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)))
    return 0;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0)
    return 0;
  /* readlink adds no NUL, hence the byte kept free above. */
  path[n] = '\0';
  return below_dir(path);
}

static void count(int call)
{
  /* With "write:3" two writes reach the file and the third does not, as the signal comes before
     the real call. */
  if (call == target_call && ++counts[call] == target_count)
    kill(getpid(), SIGKILL);
}

ssize_t write(int fd, const void *buf, size_t len)
{
  static ssize_t (*real)(int, const void *, size_t);
  if (real == NULL)
    real = (ssize_t (*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
  /* fstat and readlink may set errno; it is put back so that the caller sees what the real write
     does to it. */
  int saved = errno;
  decide();
  if (armed == 1 && target_call == CALL_WRITE && fd_below_dir(fd, 1))
    count(CALL_WRITE);
  errno = saved;
  return real(fd, buf, len);
}

int fsync(int fd)
{
  static int (*real)(int);
  if (real == NULL)
    real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  decide();
  if (armed == 1 && target_call == CALL_FSYNC && fd_below_dir(fd, 0))
    count(CALL_FSYNC);
  return real(fd);
}

int rename(const char *from, const char *to)
{
  static int (*real)(const char *, const char *);
  if (real == NULL)
    real = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
  decide();
  /* The new name decides, compared as passed: a relative path does not count. */
  if (armed == 1 && target_call == CALL_RENAME && to != NULL && below_dir(to))
    count(CALL_RENAME);
  return real(from, to);
}

int renameat2(int olddir, const char *from, int newdir, const char *to, unsigned int flags)
{
  static int (*real)(int, const char *, int, const char *, unsigned int);
  if (real == NULL)
    real = (int (*)(int, const char *, int, const char *, unsigned int))dlsym(RTLD_NEXT, "renameat2");
  decide();
  if (armed == 1 && target_call == CALL_RENAME && to != NULL && below_dir(to))
    count(CALL_RENAME);
  return real(olddir, from, newdir, to, flags);
}
