// Loads a group's options and action scripts as a program does, in local
// mode, and prints what it got (steps: tables_probe_steps.h).
//   qn_tables_probe [-debug] [-group GROUP] STEP...
#include "tables_probe_steps.h"

int main(int argc, char **argv)
{
  if (!probe::start(&argc, argv))
    return 3;
  return probe::run_steps(1, argc, argv);
}
