// Test program for the path and file helpers that print or end the process:
//   basename-null            basename(NULL)
//   notice <command>         runs the command, then notice_file(its status)
//   init-base-gone <dir>     init_base_dir() in a directory that was removed
//   browse <file>            browse_file(file)
//   browse-text <text>       browse_text(text)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "qn_diag.h"
#include "qn_browser.h"
#include "qn_chooser_path.h"
#include "qn_file.h"
#include "qn_futil.h"

int main(int argc, char **argv)
{
  if (argc < 2)
    return 2;
  const char *what = argv[1];
  if (strcmp(what, "basename-null") == 0) {
    basename(nullptr);
    return 0;
  }
  if (argc < 3)
    return 2;
  if (strcmp(what, "notice") == 0) {
    int st = qn_system(argv[2], QN_MODE_LOCAL);
    int code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    int shown = notice_file(code);
    printf("status %d result %d\n", code, shown);
    return 0;
  }
  if (strcmp(what, "init-base-gone") == 0) {
    if (mkdir(argv[2], 0700) != 0 || chdir(argv[2]) != 0 || rmdir(argv[2]) != 0)
      return 2;
    init_base_dir();
    printf("base %s\n", base_dir());
    return 0;
  }
  if (strcmp(what, "browse") == 0) {
    printf("status %d\n", browse_file(argv[2]));
    return 0;
  }
  if (strcmp(what, "browse-text") == 0) {
    browse_text(argv[2]);
    printf("done\n");
    return 0;
  }
  return 2;
}
