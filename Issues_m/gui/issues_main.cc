// The Issues program: the Motif client of the issue tracker.
#include "issues_startup.h"

int main(int argc, char **argv)
{
  start_issues(&argc, argv);
  return 0;
}
