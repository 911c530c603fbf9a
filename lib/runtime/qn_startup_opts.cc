// Start-up options of the client programs and the run-control file name.
#include "qn_startup_opts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"

namespace {

// Owned here: startup_group hands out this pointer, and the next process_cmdline frees it.
char *Startup_group = nullptr;

// Options that take the next word as their value.
bool takes_value(const char *arg)
{
  return strcmp(arg, "-log") == 0 || strcmp(arg, "-universe") == 0 || strcmp(arg, "-group") == 0 ||
         strcmp(arg, "-rc") == 0;
}

} // namespace

void show_usage(const char *prog_name)
{
  eprintf("\nUsage:\n");
  eprintf("    %s [-universe <universe_dir>] [-rc <filename>] [-group <group>] [-remote] [-debug] [-log <filename>]\n",
          prog_name ? prog_name : "");
  eprintf("\n");
}

char *startup_group()
{
  return Startup_group;
}

int process_cmdline(int *argc, char **argv, char **prog_name, char **rc_filename, char **universe_dir)
{
  *prog_name = qn_strdup(*argc > 0 && argv[0] ? argv[0] : "");

  const char *universe = nullptr;
  const char *group = nullptr;
  const char *rc = nullptr;
  int i = 1;
  // After a removal i stays, because the next argument has moved into its place; it advances only
  // past words left for the toolkit.
  while (i < *argc) {
    const char *arg = argv[i];
    int words = 0;
    if (strcmp(arg, "-debug") == 0) {
      set_debug(1);
      words = 1;
    } else if (strcmp(arg, "-remote") == 0) {
      set_client_mode(QN_MODE_REMOTE);
      words = 1;
    } else if (takes_value(arg)) {
      if (i + 1 >= *argc) {
        show_usage(*prog_name);
        exit(QN_EXIT_FAILURE);
      }
      // Taken whatever it looks like, so "-group -debug" names a group "-debug".
      const char *value = argv[i + 1];
      if (strcmp(arg, "-log") == 0)
        logging_on(*prog_name, value);
      else if (strcmp(arg, "-universe") == 0)
        universe = value;
      else if (strcmp(arg, "-group") == 0)
        group = value;
      else
        rc = value;
      // Option and value leave argv together: with *argc 5 and i 1, 5 - 1 - 2 + 1 = 3 pointers
      // move down, two arguments and the NULL.
      words = 2;
    }
    if (words == 0) {
      i++;
      continue;
    }
    // Close the gap, the terminating NULL included.
    memmove(&argv[i], &argv[i + words], static_cast<size_t>(*argc - i - words + 1) * sizeof(char *));
    *argc -= words;
  }

  // Asked after the loop, so "-remote" counts wherever it stands on the line.
  int remote = get_client_mode() == QN_MODE_REMOTE;
  if (universe != nullptr) {
    *universe_dir = qn_strdup(universe);
  } else if (remote) {
    *universe_dir = nullptr;
  } else {
    // Without this variable *universe_dir keeps what the caller put there.
    const char *env = getenv("QUARN_UNIVERSE_DIR");
    if (env != nullptr)
      *universe_dir = qn_strdup(env);
  }

  free(Startup_group);
  Startup_group = group ? qn_strdup(group) : nullptr;
  *rc_filename = rc ? qn_strdup(rc) : nullptr;

  // A remote GUI's universe lies on the agent's host; only a local one is
  // handed on to the programs this one starts.
  if (universe != nullptr && !remote) {
    // setenv copies the text and replaces an existing value, so the option wins over the inherited
    // environment.
    if (setenv("QUARN_UNIVERSE_DIR", universe, 1) != 0) {
      eprintf("Error setting QUARN_UNIVERSE_DIR\n");
      exit(QN_EXIT_FATAL);
    }
  }
  return 0;
}

void get_rc_filename(char **rc_filename)
{
  if (*rc_filename != nullptr)
    return;
  std::string home = quarn_local_home();
  // An empty HOME names no directory, as for quarn_local_home.
  const char *env_home = getenv("HOME");
  if (env_home == nullptr || *env_home == '\0') {
    dprintf("$HOME not set, using current directory.\n");
    // With a null buffer getcwd allocates one of the needed size, which is freed once copied.
    char *cwd = getcwd(nullptr, 0);
    if (cwd != nullptr) {
      home = cwd;
      free(cwd);
    } else {
      home = "/tmp";
      eprintf("Unable to determine HOME directory...  ");
      eprintf("  using [%s] as HOME.\n", home.c_str());
    }
    // Exported so that programs started from here look in the same directory.
    setenv("HOME", home.c_str(), 1);
  }
  std::string name = home + "/.quarnrc";
  // "/h" as home and "op" as QUARN_USER give "/h/.quarnrc.op", which keeps the files of users
  // sharing one home apart.
  const char *user = getenv("QUARN_USER");
  if (user != nullptr && *user != '\0') {
    name += ".";
    name += user;
  }
  *rc_filename = qn_strdup(name.c_str());
}
