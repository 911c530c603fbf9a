// Runs calls of the access units in a process of its own, so that each test
// chooses the user (USER, QUARN_USER_GROUP) and the tables the process sees:
//   qn_access_probe COMMAND...   (the commands of access_probe.h)
#include "access_probe.h"

int main(int argc, char **argv)
{
  if (!access_probe::prepare())
    return 3;
  return access_probe::run(argc, argv, 1);
}
