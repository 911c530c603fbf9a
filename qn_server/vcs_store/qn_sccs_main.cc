// qn_sccs: options, then the sub-command, then its name:
//   qn_sccs -d ARCHIVE -n NEW ren NAME
//   qn_sccs -d ARCHIVE -n NEW ren_folder FOLDER
//   qn_sccs -d ARCHIVE rmdir FOLDER
//   qn_sccs -d ARCHIVE [-p BASE] -n DEST mv NAME     (cp alike)
//   qn_sccs vcs_dir
// A live CSSC lock is waited for QUARN_SCCS_LOCK_WAIT seconds (default 10).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vcs_store.h"

namespace {

constexpr int Default_lock_wait = 10;
constexpr int Max_lock_wait = 3600;

// What a sub-command takes besides its name.
enum : unsigned {
  NEEDS_ARCHIVE = 1,
  NEEDS_NEW = 2,
  TAKES_BASE = 4,
  TAKES_NAME = 8,
};

struct sub_command {
  const char *name;
  int (*run)(const store_args &);
  unsigned takes;
};

const sub_command Sub_commands[] = {
    {"vcs_dir", store_vcs_dir, 0},
    {"ren", store_ren, NEEDS_ARCHIVE | NEEDS_NEW | TAKES_NAME},
    {"ren_folder", store_ren_folder, NEEDS_ARCHIVE | NEEDS_NEW | TAKES_NAME},
    {"rmdir", store_rmdir, NEEDS_ARCHIVE | TAKES_NAME},
    {"mv", store_mv, NEEDS_ARCHIVE | NEEDS_NEW | TAKES_BASE | TAKES_NAME},
    {"cp", store_cp, NEEDS_ARCHIVE | NEEDS_NEW | TAKES_BASE | TAKES_NAME},
};

int usage(const char *problem, const char *what)
{
  fprintf(stderr,
          "qn_sccs: %s%s (usage: qn_sccs -d ARCHIVE [-p BASE] [-n NEW] ren|ren_folder|rmdir|mv|cp NAME, "
          "or qn_sccs vcs_dir)\n",
          problem, what);
  return STORE_FAILED;
}

int lock_wait_setting()
{
  const char *text = getenv("QUARN_SCCS_LOCK_WAIT");
  if (text == nullptr || *text == '\0')
    return Default_lock_wait;
  char *end = nullptr;
  long v = strtol(text, &end, 10);
  if (*end != '\0' || v < 0 || v > Max_lock_wait) {
    fprintf(stderr, "qn_sccs: QUARN_SCCS_LOCK_WAIT=%s is no number of seconds from 0 to %d; %d used\n", text,
            Max_lock_wait, Default_lock_wait);
    return Default_lock_wait;
  }
  return static_cast<int>(v);
}

const char **option_slot(const char *opt, store_args &a)
{
  if (strcmp(opt, "-d") == 0)
    return &a.archive;
  if (strcmp(opt, "-n") == 0)
    return &a.new_name;
  if (strcmp(opt, "-p") == 0)
    return &a.base;
  return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
  store_args a;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i++) {
    const char **slot = option_slot(argv[i], a);
    if (slot == nullptr)
      return usage("unknown option ", argv[i]);
    if (i + 1 >= argc)
      return usage("no value after ", argv[i]);
    *slot = argv[++i];
  }
  if (i >= argc)
    return usage("no sub-command", "");
  a.sub = argv[i++];
  const sub_command *cmd = nullptr;
  for (const sub_command &c : Sub_commands)
    if (strcmp(c.name, a.sub) == 0)
      cmd = &c;
  if (cmd == nullptr)
    return usage("unknown sub-command ", a.sub);
  if (cmd->takes & TAKES_NAME) {
    if (i >= argc)
      return usage("no name after ", a.sub);
    a.name = argv[i++];
  }
  if (i < argc)
    return usage("unexpected argument ", argv[i]);
  if ((cmd->takes & NEEDS_ARCHIVE) && a.archive == nullptr)
    return usage("-d ARCHIVE missing for ", a.sub);
  if ((cmd->takes & NEEDS_NEW) && a.new_name == nullptr)
    return usage("-n missing for ", a.sub);
  if (!(cmd->takes & NEEDS_NEW) && a.new_name != nullptr)
    return usage("-n not taken by ", a.sub);
  if (!(cmd->takes & TAKES_BASE) && a.base != nullptr)
    return usage("-p not taken by ", a.sub);
  a.lock_wait = lock_wait_setting();
  return cmd->run(a);
}
