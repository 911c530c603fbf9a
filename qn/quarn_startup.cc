// Start-up of the command-line client.
#include "quarn_startup.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "qn_tmpdir.h"

namespace {

// Prepares the process before the client looks at its command. quarn_startup() runs its steps in a
// fixed order and leaves two results in the file's static strings, the starting user and the
// program name, which the accessors below hand out. Two conditions end the process here: no usable
// working directory, and a QUARN_TMP that cannot be written.
std::string Start_user;
std::string Prog = "quarn";

// A working directory that cannot be read (removed under the shell) would
// make every relative path meaningless.
void check_working_dir()
{
  // getcwd() also fails when the path and its ending zero need more than 4096 bytes, so such a
  // directory is left for /tmp too.
  char buf[4096];
  if (getcwd(buf, sizeof buf) != nullptr)
    return;
  // PWD is used only in the message; it is the shell's idea of the directory getcwd() could not
  // name.
  const char *pwd = getenv("PWD");
  fprintf(stderr, "quarn: Working directory [%s] invalid, moving to [%s]\n", pwd != nullptr ? pwd : "", "/tmp");
  if (chdir("/tmp") != 0) {
    fprintf(stderr, "Unable to change directories to [%s]\n", "/tmp");
    exit(QUARN_USAGE);
  }
}

} // namespace

void get_debug_flag(int argc, char **argv)
{
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "-debug") == 0) {
      // The flag stays in argv, so code that parses the arguments later still meets it.
      set_debug(1);
      return;
    }
}

void quarn_startup(int argc, char **argv)
{
  if (argc > 0 && argv[0] != nullptr && *argv[0] != '\0') {
    char *base = basename(argv[0]);
    // Prog takes its own copy, so base can be freed at once.
    Prog = base;
    free(base);
  }
  platform_test();
  check_working_dir();
  // Comes before the QUARN_TMP step, whose debug message would otherwise be lost.
  get_debug_flag(argc, argv);
  tmpdir_control();
  const char *user = getenv("USER");
  // Copied before determine_quarn_user() runs, so a later change of USER does not alter it.
  Start_user = user != nullptr ? user : "";
  determine_quarn_user();
  init_exceptions("quarn");
  // Only an unset variable gets the default. An empty one is kept and goes to the check below.
  // Setting it in the environment lets child processes see the same directory.
  if (getenv("QUARN_TMP") == nullptr) {
    setenv("QUARN_TMP", "/tmp", 1);
    dprintf("QUARN_TMP is undefined; Using default tmp dir [%s]\n", "/tmp");
  }
  const char *tmp = getenv("QUARN_TMP");
  if (!dir_writeable(tmp)) {
    fprintf(stderr, "\nFATAL_ERROR: tmp directory [%s] does not exist and/or is not writeable.\n\n", tmp);
    exit(QUARN_USAGE);
  }
}

const char *start_user()
{
  // The pointer stays valid until Start_user is next assigned, which happens only in
  // quarn_startup().
  return Start_user.c_str();
}

const char *quarn_prog()
{
  return Prog.c_str();
}
