// What the benchmarks that set the client against the SCCS programs share:
// where the installed programs stand, and a run with its output thrown away.
#ifndef CSSC_BENCH_H
#define CSSC_BENCH_H

#include <fcntl.h>
#include <glob.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Runs one SCCS program in dir with its output thrown away; its exit status.
inline int cssc(const std::string &dir, const std::string &prog, const std::vector<std::string> &args)
{
  std::vector<std::string> all{cssc_dir() + "/" + prog};
  all.insert(all.end(), args.begin(), args.end());
  return quiet(all, dir);
}

// An s-file of the given number of revisions in dir/SCCS, revision i
// holding text(i); false when an SCCS program failed.
inline bool build_sfile(const std::string &dir, const std::string &name, int revisions,
                        const std::function<std::string(int)> &text)
{
  std::filesystem::create_directories(dir + "/SCCS");
  const std::string sfile = "SCCS/s." + name;
  const std::string work = dir + "/" + name;
  auto write = [&](int i) { std::ofstream(work, std::ios::binary | std::ios::trunc) << text(i); };
  write(1);
  if (cssc(dir, "admin", {"-i" + name, sfile}) != 0)
    return false;
  std::filesystem::remove(work);
  for (int i = 2; i <= revisions; i++) {
    if (cssc(dir, "get", {"-e", sfile}) != 0)
      return false;
    write(i);
    if (cssc(dir, "delta", {"-ybench", sfile}) != 0)
      return false;
  }
  return true;
}

// Revision r of a source file of lines lines: the lines whose number is r
// modulo every carry the revision's mark.
inline std::string source_revision(int r, int lines, int every)
{
  std::string text;
  for (int i = 0; i < lines; i++) {
    text += "line " + std::to_string(i);
    if (i % every == r % every)
      text += " changed in revision " + std::to_string(r);
    text += " of a source file under version control\n";
  }
  return text;
}

// The Info file of a stored item at trunk revision 1.revisions, of file id
// id, checked in, not checked out.
inline std::string item_info(int revisions, int id)
{
  char idtext[16];
  snprintf(idtext, sizeof idtext, "%09d", id);
  return "LATEST_VERSION\t1." + std::to_string(revisions) +
         "\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t1700000000\tx\nCHECKSUM\t0\nFILE_ID\t\t" + idtext +
         "\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t0\n"
         "EXPAND_KEYWORDS\t0\n";
}

} // namespace qnbench

#endif
