// Test program for the command log of a fresh process:
//   run <command>   do_cmd without choosing a log first; prints the result
//                   and the log's path
#include <cstdio>
#include <cstring>

#include "command_log.h"

int main(int argc, char **argv)
{
  if (argc != 3 || strcmp(argv[1], "run") != 0)
    return 2;
  int r = do_cmd(argv[2]);
  printf("result %d\nlog %s\n", r, log_filename());
  return 0;
}
