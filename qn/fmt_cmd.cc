// The fmt sub-command.
#include "fmt_cmd.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn_fmt.h"
#include "qn_futil.h"

namespace {

int Line_width = 80;
int Tab_width = 8;

// The decimal number that starts the text, when there is one.
bool number_at(const char *text, int *value)
{
  if (!isdigit(static_cast<unsigned char>(*text)))
    return false;
  errno = 0;
  long v = strtol(text, nullptr, 10);
  *value = errno == ERANGE || v > INT_MAX ? INT_MAX : static_cast<int>(v);
  return true;
}

} // namespace

int do_qn_fmt(int argc, char **argv)
{
  std::string file;
  for (int i = 2; i < argc; i++) {
    const char *arg = argv[i];
    if (strncmp(arg, "-h", 2) == 0) {
      char *prog = basename(argv[0]);
      printf("\nUsage:  %s%s [ -width ] [ File ]\n\n", prog, " fmt");
      printf("Formats text and preserves indentation.  Default line width is 80 characters.\n\n");
      free(prog);
      return 1;
    }
    if (strncmp(arg, "-t", 2) == 0) {
      number_at(arg + 2, &Tab_width);
      if (Tab_width < 1 || Tab_width > 32) {
        fprintf(stderr, "Ridiculous tab width specified.\n");
        fprintf(stderr, "Tab width must be between 1 and 32.\n");
        return -1;
      }
    } else if (arg[0] == '-') {
      number_at(arg + 1, &Line_width);
      if (Line_width < 8 || Line_width > 256) {
        fprintf(stderr, "Ridiculous width specified.\n");
        fprintf(stderr, "Width must be between 8 and 256.\n");
        return -1;
      }
    } else {
      file = arg;
    }
  }
  // The formatter says it cannot read the file but reports nothing back;
  // the check here lets a missing file end the run with a failure status.
  if (!file.empty()) {
    struct stat st;
    FILE *fp = fopen(file.c_str(), "r");
    bool readable = fp != nullptr && fstat(fileno(fp), &st) == 0 && !S_ISDIR(st.st_mode);
    int err = fp == nullptr ? errno : EISDIR;
    if (fp != nullptr)
      fclose(fp);
    if (!readable) {
      fprintf(stderr, "quarn fmt: cannot read %s: %s\n", file.c_str(), strerror(err));
      return 1;
    }
  }
  qn_fmt(file.c_str(), Line_width, Tab_width, QN_FMT_STDOUT, QN_FMT_FILE);
  return 0;
}
