// Calls every qn file layer function in remote mode in a program that never
// installed the remote layer and prints each result as "= <function>
// <result>"; with --debug the refusals of the stream calls show on the debug
// output (standard output). A file named by --file exists locally, to show
// that nothing touches it. --agent-constants asks for the agent host's mode
// constants alone.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn_diag.h"
#include "qn_file.h"

namespace {

const int R = QN_MODE_REMOTE;

void show(const char *fn, long value)
{
  printf("= %s %ld\n", fn, value);
  fflush(stdout);
}

void show_ptr(const char *fn, const void *p)
{
  printf("= %s %s\n", fn, p == nullptr ? "NULL" : "non-NULL");
  fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
  std::string file = "/nonexistent";
  bool constants_only = false;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--debug") == 0)
      set_debug(1);
    else if (strcmp(argv[i], "--file") == 0 && i + 1 < argc)
      file = argv[++i];
    else if (strcmp(argv[i], "--agent-constants") == 0)
      constants_only = true;
  }
  if (constants_only) {
    show("init_remote_stat_fields", init_remote_stat_fields());
    return 0;
  }
  const char *f = file.c_str();
  // A local stream, to show that the refused calls leave it alone.
  FILE *local = fopen(f, "r");

  show_ptr("qn_fopen", qn_fopen(f, "r", R));
  show("qn_fclose", qn_fclose(local, R));
  show_ptr("qn_popen", qn_popen("echo hi", "r", R));
  show("qn_pclose", qn_pclose(local, R));
  char line[64];
  show_ptr("qn_fgets", qn_fgets(line, sizeof line, local, R));
  show("qn_fprintf", qn_fprintf(R, stdout, "never shown\n"));
  show("qn_fread", static_cast<long>(qn_fread(line, 1, sizeof line, local, R)));
  show("qn_fwrite", static_cast<long>(qn_fwrite("x", 1, 1, stdout, R)));
  qn_rewind(local, R);
  show("qn_rewind", 0);

  struct qn_stat st;
  show("qn_stat", qn_stat(f, &st, R));
  show("qn_S_ISUID", qn_S_ISUID(R));
  show("qn_S_IRWXU", qn_S_IRWXU(R));
  show("qn_S_IXOTH", qn_S_IXOTH(R));
  show("qn_S_ISFIFO", qn_S_ISFIFO(S_IFIFO, R));
  show("qn_S_ISCHR", qn_S_ISCHR(S_IFCHR, R));
  show("qn_S_ISDIR", qn_S_ISDIR(S_IFDIR, R));
  show("qn_S_ISREG", qn_S_ISREG(S_IFREG, R));
  show_ptr("qn_getpwnam", qn_getpwnam("root", R));
  show("qn_getegid", qn_getegid(R));
  show("qn_geteuid", qn_geteuid(R));
  show_ptr("qn_tempnam", qn_tempnam(nullptr, "X", R));
  show("qn_remove", qn_remove(f, R));
  show("qn_rename", qn_rename(f, "/tmp/never", R));
  show("qn_chmod", qn_chmod(f, 0, R));
  show("qn_system", qn_system("exit 0", R));
  show_ptr("qn_getenv", qn_getenv("PATH", R));
  char out[64] = "unchanged";
  show("qn_expand_path", qn_expand_path("$HOME", out, sizeof out));
  printf("= expanded %s\n", out);
  struct qn_direct **list = nullptr;
  show("qn_scandir", qn_scandir(".", &list, nullptr, nullptr, R));
  show_ptr("qn_opendir", qn_opendir(".", R));
  show_ptr("qn_readdir", qn_readdir(nullptr, R));
  show("qn_closedir", qn_closedir(nullptr, R));
  qn_rewinddir(nullptr, R);
  // The local stream is still whole.
  show("still_open", local != nullptr && fgetc(local) != EOF ? 1 : 0);
  if (local != nullptr)
    fclose(local);
  return 0;
}
