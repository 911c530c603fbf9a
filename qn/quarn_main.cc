// quarn: the command-line client. One run performs one sub-command, or one
// operation of the command form (-c), then ends.
#include <cstdio>
#include <cstdlib>

#include "cmd_form.h"
#include "local_cmds.h"
#include "quarn_startup.h"
#include "quarn_version.h"
#include "server_session.h"
#include "user_cmds.h"

namespace {

const char Hint[] = "Use: 'quarn -h' for a list of valid commands.\n";

} // namespace

int main(int argc, char **argv)
{
  // Before anything else: the password of a user command leaves the
  // process list.
  hide_password_argument(argc, argv);
  quarn_startup(argc, argv);
  if (argc < 2) {
    if (dump_version_file(stderr) != 0)
      fprintf(stderr, "\nQuarn %s\n\n", qn_version());
    fprintf(stderr, "%s\n", Hint);
    return QUARN_USAGE;
  }

  int status = QUARN_OK;
  if (run_local_subcommand(argc, argv, &status))
    return status;

  connect_to_universe(quarn_prog());
  if (is_server_subcommand(argv[1]))
    return run_server_subcommand(argc, argv);
  if (argv[1][0] == '-')
    return run_cmd_form(argc, argv);
  fprintf(stderr, "Unrecognized command '%s'.\n", argv[1]);
  fprintf(stderr, "%s\n", Hint);
  return QUARN_USAGE;
}
