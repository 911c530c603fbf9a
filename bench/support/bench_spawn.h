#ifndef QN_BENCH_SPAWN_H
#define QN_BENCH_SPAWN_H

// Starting the programs a benchmark drives.

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qnbench {

// In a child: runs the program with its arguments (the first is its path);
// ends the child with 127 when it cannot.
[[noreturn]] inline void exec_args(const std::vector<std::string> &args)
{
  std::vector<char *> argv;
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// A program started in a process group of its own, in dir, its standard
// streams on /dev/null; its pid.
inline pid_t spawn_quiet(const std::vector<std::string> &args, const std::string &dir)
{
  pid_t p = fork();
  if (p == 0) {
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(dir.c_str()) != 0)
      _exit(126);
    exec_args(args);
  }
  return p;
}

} // namespace qnbench

#endif
