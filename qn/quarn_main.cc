// quarn: the command-line client. This build serves the info sub-command,
// the report of every running database that the central server reads at
// start-up.
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "lm_info.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_futil.h"

namespace {

void usage(const char *prog)
{
  fprintf(stderr, "usage: %s info\n", prog);
}

} // namespace

int main(int argc, char **argv)
{
  char *prog = basename(argc > 0 && argv[0] != nullptr ? argv[0] : "quarn");
  init_exceptions(prog);
  if (argc < 2 || strcasecmp(argv[1], "info") != 0) {
    usage(prog);
    free(prog);
    return 1;
  }
  // The report needs no universe of its own.
  setenv("QUARN_UNIVERSE_DIR", "NOT_NEEDED", 1);
  int ret = qn_dir_prep();
  if (ret != 0)
    qn_error_out(ret, prog);
  int result = 0;
  int status = do_lm_cmd(argc, argv, &result);
  free(prog);
  return status == 0 ? 0 : 1;
}
