// qn_sccs: options, then the sub-command, then its name:
//   qn_sccs -d ARCHIVE -n NEW ren NAME
//   qn_sccs -d ARCHIVE -n NEW ren_folder FOLDER
//   qn_sccs -d ARCHIVE rmdir FOLDER
//   qn_sccs -d ARCHIVE [-p BASE] -n DEST mv NAME     (cp alike)
//   qn_sccs vcs_dir
//   qn_sccs serve   (layout sub-commands read one after another, see store_serve.cc)
// and the version sub-commands, run in the working directory that holds the
// working copy <base>:
//   qn_sccs -d ARCHIVE [-p FOLDER] [-r VERSION] [-n DEST] [-k] get NAME
//   qn_sccs -d ARCHIVE [-p FOLDER] [-r VERSION] [-n DEST] get_edit NAME
//   qn_sccs -d ARCHIVE [-p FOLDER] [-r VERSION] co|branch|un_co NAME
//   qn_sccs -d ARCHIVE [-p FOLDER] [-t TITLE] [-r VERSION] [-R RELEASE] ci|ci_bump|branch_ci NAME
//   qn_sccs -d ARCHIVE [-V BASE] [-p FOLDER] enter NAME
//   qn_sccs -d ARCHIVE [-p FOLDER] [-n DEST] dump_ver NAME
//   qn_sccs -d ARCHIVE [-p FOLDER] rm NAME
//   qn_sccs -d ARCHIVE [-p FOLDER] [-r VERSION [-o]] settle NAME
// A live CSSC lock is waited for QUARN_SCCS_LOCK_WAIT seconds (default 10);
// a CSSC program may run QUARN_SCCS_TIME_LIMIT seconds (default 300).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vcs_store.h"

namespace {

constexpr int Default_lock_wait = 10;
constexpr int Max_lock_wait = 3600;
constexpr int Default_time_limit = 300;
constexpr int Max_time_limit = 86400;

// What a sub-command takes besides its name.
enum : unsigned {
  NEEDS_ARCHIVE = 1,
  NEEDS_NEW = 2,
  TAKES_BASE = 4,
  TAKES_NAME = 8,
  TAKES_NEW = 16,
  TAKES_REV = 32,
  TAKES_REV2 = 64,
  TAKES_TITLE = 128,
  TAKES_K = 256,
  TAKES_STORE = 512,
  TAKES_O = 1024,
  VERSION_CMD = NEEDS_ARCHIVE | TAKES_BASE | TAKES_NAME,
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
    {"get", store_get, VERSION_CMD | TAKES_REV | TAKES_NEW | TAKES_K},
    {"get_edit", store_get_edit, VERSION_CMD | TAKES_REV | TAKES_NEW},
    {"co", store_co, VERSION_CMD | TAKES_REV | TAKES_NEW},
    {"ci", store_ci, VERSION_CMD | TAKES_TITLE | TAKES_REV},
    {"ci_bump", store_ci_bump, VERSION_CMD | TAKES_TITLE | TAKES_REV | TAKES_REV2},
    {"branch_ci", store_branch_ci, VERSION_CMD | TAKES_TITLE | TAKES_REV},
    {"un_co", store_un_co, VERSION_CMD | TAKES_REV},
    {"branch", store_branch, VERSION_CMD | TAKES_REV},
    {"enter", store_enter, VERSION_CMD | TAKES_STORE},
    {"dump_ver", store_dump_ver, VERSION_CMD | TAKES_NEW},
    {"rm", store_rm, VERSION_CMD},
    {"settle", store_settle_version, VERSION_CMD | TAKES_REV | TAKES_O},
};

int usage(const char *problem, const char *what)
{
  fprintf(stderr,
          "qn_sccs: %s%s (usage: qn_sccs -d ARCHIVE [-p BASE] [-n NEW] [-V BASE] [-t TITLE] [-r VERSION] "
          "[-R RELEASE] [-k] [-o] SUB-COMMAND NAME, or qn_sccs vcs_dir)\n",
          problem, what);
  return STORE_FAILED;
}

int seconds_setting(const char *name, int low, int high, int fallback)
{
  const char *text = getenv(name);
  if (text == nullptr || *text == '\0')
    return fallback;
  char *end = nullptr;
  long v = strtol(text, &end, 10);
  if (*end != '\0' || v < low || v > high) {
    fprintf(stderr, "qn_sccs: %s=%s is no number of seconds from %d to %d; %d used\n", name, text, low, high,
            fallback);
    return fallback;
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
  if (strcmp(opt, "-V") == 0)
    return &a.store_base;
  if (strcmp(opt, "-t") == 0)
    return &a.title;
  if (strcmp(opt, "-r") == 0)
    return &a.rev;
  if (strcmp(opt, "-R") == 0)
    return &a.rev2;
  return nullptr;
}

} // namespace

int run_sub_command(int argc, char **argv)
{
  store_args a;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i++) {
    if (strcmp(argv[i], "-k") == 0) {
      a.no_keywords = true;
      continue;
    }
    if (strcmp(argv[i], "-o") == 0) {
      a.checked_out = true;
      continue;
    }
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
  if (!(cmd->takes & (NEEDS_NEW | TAKES_NEW)) && a.new_name != nullptr)
    return usage("-n not taken by ", a.sub);
  if (!(cmd->takes & TAKES_BASE) && a.base != nullptr)
    return usage("-p not taken by ", a.sub);
  if (!(cmd->takes & TAKES_STORE) && a.store_base != nullptr)
    return usage("-V not taken by ", a.sub);
  if (!(cmd->takes & TAKES_TITLE) && a.title != nullptr)
    return usage("-t not taken by ", a.sub);
  if (!(cmd->takes & TAKES_REV) && a.rev != nullptr)
    return usage("-r not taken by ", a.sub);
  if (!(cmd->takes & TAKES_REV2) && a.rev2 != nullptr)
    return usage("-R not taken by ", a.sub);
  if (!(cmd->takes & TAKES_K) && a.no_keywords)
    return usage("-k not taken by ", a.sub);
  if (!(cmd->takes & TAKES_O) && a.checked_out)
    return usage("-o not taken by ", a.sub);
  a.lock_wait = seconds_setting("QUARN_SCCS_LOCK_WAIT", 0, Max_lock_wait, Default_lock_wait);
  a.time_limit = seconds_setting("QUARN_SCCS_TIME_LIMIT", 1, Max_time_limit, Default_time_limit);
  return cmd->run(a);
}

int main(int argc, char **argv)
{
  if (argc == 2 && strcmp(argv[1], "serve") == 0)
    return store_serve();
  return run_sub_command(argc, argv);
}
