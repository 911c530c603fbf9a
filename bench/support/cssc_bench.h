// What the benchmarks that set the client against the SCCS programs share:
// where the installed programs stand, and a run with its output thrown away.
#ifndef CSSC_BENCH_H
#define CSSC_BENCH_H

#include <fcntl.h>
#include <glob.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qnbench {

// The directory of the installed SCCS programs.
inline std::string cssc_dir()
{
  glob_t g{};
  std::string dir = "/usr/lib/cssc";
  if (glob("/usr/lib/*-linux-gnu*/cssc/get", 0, nullptr, &g) == 0 && g.gl_pathc > 0)
    dir = std::filesystem::path(g.gl_pathv[0]).parent_path().string();
  globfree(&g);
  return dir;
}

// Runs a program in dir with its output thrown away; its exit status.
inline int quiet(std::vector<std::string> args, const std::string &dir)
{
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0)
      _exit(126);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

} // namespace qnbench

#endif
